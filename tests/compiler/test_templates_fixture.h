// Hand-built code images for the template, random-number and integration
// tests: a prologue, operand loads as the compile loop appends them, the
// code under test, and "C3".
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "host/host_code.h"
#include "object/compile_impl.h"
#include "tcompile/TCompile.h"

struct TCompileTestAccess {
  static void AppendHex(TCompile &C, const std::string &Hex) {
    C.Impl->AppendExeHex(Hex);
  }
  static void Spill(TCompile &C) { C.Impl->PushExeSpill(); }
  static void PushConst(TCompile &C, double Value) {
    C.Impl->PushExeConst(Value);
  }
  // The operand load of a named parameter.
  static void LoadParameter(TCompile &C, const std::string &Name) {
    C.Impl->AppendExeHex("B8");
    C.Impl->AddExeParameterAddress(Name);
    C.Impl->AppendExeHex("00000000");
    C.Impl->AppendExeHex("DD00");
  }
  static void Template(TCompile &C, TOperation Operation) {
    C.Impl->EmitTemplate(Operation);
  }
  static void Random(TCompile &C) { C.Impl->EmitRandom(); }
  static void Head(TCompile &C, int32_t Level) {
    C.Impl->EmitIntegrationHead(Level);
  }
  static void Tail(TCompile &C, int32_t Level) {
    C.Impl->EmitIntegrationTail(Level);
  }

  static int32_t Length(const TCompile &C) { return C.Impl->PExeAddressCode; }
  static const uint8_t *Code(const TCompile &C) {
    return C.Impl->ExeAddressCode.data();
  }
  static int32_t Error(const TCompile &C) { return C.Impl->ErrorCode; }
  static int32_t Depth(const TCompile &C) { return C.Impl->ValueStackDepth; }
  static uint64_t Seed(const TCompile &C) { return C.Impl->RndSeed; }
  static const void *SeedAddress(const TCompile &C) { return &C.Impl->RndSeed; }
  static const uint8_t *Temp(const TCompile &C) {
    return C.Impl->ExeAddressTempData;
  }
  static std::vector<TExeAddressPMList> Records(const TCompile &C) {
    return {C.Impl->ExeAddressPMList.begin(),
            C.Impl->ExeAddressPMList.begin() + C.Impl->PExeAddressPMList};
  }
  static std::vector<int32_t> CodeSlots(const TCompile &C) {
    return {C.Impl->ExeAddressList.begin(),
            C.Impl->ExeAddressList.begin() + C.Impl->PExeAddressList};
  }
  static std::vector<int32_t> SeedPlaces(const TCompile &C) {
    return C.Impl->RandomSeedPlaces;
  }
  static THostCode &Host(TCompile &C) { return *C.Impl->HostCode; }

  // "C3", then what Compile does after the loop: mark the code compiled and
  // run the patch pass, which lowers it for the host.
  static void Finish(TCompile &C) {
    C.Impl->AppendExeHex("C3");
    C.Impl->Compiled = true;
    C.Impl->RefreshExeAddressCodeInPointer();
  }
};
using Access = TCompileTestAccess;

// Upper-case hex of code bytes [From, To).
inline std::string HexOf(const TCompile &C, int32_t From, int32_t To) {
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

  TCompile C;

private:
  void SpillUnlessFirst() {
    if (!First)
      Access::Spill(C);
    First = false;
  }
  bool First = true;
  bool Finished = false;
};
