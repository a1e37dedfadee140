// Hand-built code images for the template, random-number and integration
// tests: a prologue, operand loads as the compile loop appends them, the
// code under test, and "C3".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "codegen/code_buffer.h"
#include "host/host_code.h"
#include "object/compile_impl.h"
#include "tcompile/TCompile.h"

struct Access {
  static void AppendHex(TCompileImpl &C, const std::string &Hex) {
    C.Code.AppendHex(Hex);
  }
  static void Spill(TCompileImpl &C) { C.Code.Spill(); }
  static void PushConst(TCompileImpl &C, double Value) {
    C.Code.LoadConst(Value);
  }
  // The operand load of a named parameter.
  static void LoadParameter(TCompileImpl &C, const std::string &Name) {
    C.Code.Load(Name);
  }
  static void Template(TCompileImpl &C, TOperation Operation) {
    codegen::EmitTemplate(C.Code, Operation);
  }
  static void ArrayAccess(TCompileImpl &C, uint32_t GuestBase) {
    C.Code.AddArrayAccess(GuestBase);
  }
  static void Random(TCompileImpl &C) { codegen::EmitRandom(C.Code); }
  static void Head(TCompileImpl &C, int32_t Level) {
    codegen::EmitIntegrationHead(C.Code, Level);
  }
  static void Tail(TCompileImpl &C, int32_t Level) {
    codegen::EmitIntegrationTail(C.Code, Level);
  }

  static int32_t Length(const TCompileImpl &C) { return C.Code.Length(); }
  static const uint8_t *Code(const TCompileImpl &C) { return C.Code.Bytes(); }
  static int32_t Error(const TCompileImpl &C) { return C.Errors.Code; }
  static int32_t Depth(const TCompileImpl &C) { return C.Code.Depth(); }
  static uint64_t Seed(const TCompileImpl &C) { return C.RndSeed; }
  static const void *SeedAddress(const TCompileImpl &C) { return &C.RndSeed; }
  static const uint8_t *Temp(const TCompileImpl &C) {
    return C.Code.TempArea();
  }
  static std::vector<TExeAddressPMList> Records(const TCompileImpl &C) {
    return {C.Code.Records().begin(), C.Code.Records().end()};
  }
  static std::vector<int32_t> CodeSlots(const TCompileImpl &C) {
    return {C.Code.CodeSlots().begin(), C.Code.CodeSlots().end()};
  }
  static std::vector<int32_t> SeedPlaces(const TCompileImpl &C) {
    return C.Code.SeedPlaces();
  }
  static THostCode &Host(TCompileImpl &C) { return *C.HostCode; }

  // "C3", then what Compile does after the loop: mark the code compiled and
  // run the patch pass, which lowers it for the host.
  static void Finish(TCompileImpl &C) {
    C.Code.AppendHex("C3");
    C.Compiled = true;
    C.RefreshExeAddressCodeInPointer();
  }
};

// Upper-case hex of code bytes [From, To).
inline std::string HexOf(const TCompileImpl &C, int32_t From, int32_t To) {
  std::string Text;
  for (int32_t i = From; i < To; ++i) {
    char Byte[3];
    std::snprintf(Byte, sizeof Byte, "%02X", Access::Code(C)[i]);
    Text += Byte;
  }
  return Text;
}

// Hex written with blanks and in either case, as the expected side of a
// comparison.
inline std::string Hex(const std::string &Text) {
  std::string Result;
  for (char c : Text) {
    if (c != ' ')
      Result += (c >= 'a' && c <= 'f') ? static_cast<char>(c - 32) : c;
  }
  return Result;
}

// A code image under construction, from a freshly reset object.
class TImage {
public:
  explicit TImage(bool OptimizeStack = true,
                  const std::string &Parameters = "") {
    C.SetEnabledOptimizeStack(OptimizeStack);
    C.SetText("", Parameters, false);
    Access::AppendHex(C, "b900000000");
    Access::AppendHex(C, "ba00000000");
  }

  // An operand: every load but the first spills the value before it.
  TImage &Value(double V) {
    SpillUnlessFirst();
    Access::PushConst(C, V);
    return *this;
  }
  TImage &Parameter(const std::string &Name) {
    SpillUnlessFirst();
    Access::LoadParameter(C, Name);
    return *this;
  }
  TImage &Op(TOperation Operation) {
    Access::Template(C, Operation);
    return *this;
  }
  // A cell load by address of the array at GuestBase, as an array binding
  // compiles it.
  TImage &Load(uint32_t GuestBase) {
    Access::Template(C, TOperation::FldValue);
    Access::ArrayAccess(C, GuestBase);
    return *this;
  }
  TImage &Head(int32_t Level) {
    Access::Head(C, Level);
    return *this;
  }
  TImage &Tail(int32_t Level) {
    Access::Tail(C, Level);
    return *this;
  }
  TImage &Raw(const std::string &HexText) {
    Access::AppendHex(C, HexText);
    return *this;
  }

  // Pushes seven more values and drops them again before returning: a
  // template that left more than its one result overflows the eight x87
  // registers here, which the run reports as an invalid operation.
  TImage &ProbeStack() {
    for (int i = 0; i < 7; ++i)
      Access::AppendHex(C, "d9ee");
    for (int i = 0; i < 7; ++i)
      Access::AppendHex(C, "ddd8");
    return *this;
  }

  TRunResult Run() {
    if (!Finished) {
      Access::Finish(C);
      Finished = true;
    }
    return C.RunChecked();
  }

  int32_t Length() const { return Access::Length(C); }
  std::string Bytes(int32_t From) const {
    return HexOf(C, From, Access::Length(C));
  }

  TCompileImpl C;

private:
  void SpillUnlessFirst() {
    if (!First)
      Access::Spill(C);
    First = false;
  }
  bool First = true;
  bool Finished = false;
};
