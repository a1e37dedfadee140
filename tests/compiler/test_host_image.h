// Hand-assembled IA-32 images for the host-layer tests: bytes plus the
// list of address immediates, as the code buffer would hand them over.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "host/host_code.h"

struct TImage {
  std::vector<uint8_t> Bytes;
  std::vector<THostImmediate> Immediates;

  int32_t Here() const { return static_cast<int32_t>(Bytes.size()); }

  // Appends hexadecimal text; blanks are skipped.
  TImage &Hex(std::string_view Text) {
    int High = -1;
    for (char c : Text) {
      int Digit = -1;
      if (c >= '0' && c <= '9')
        Digit = c - '0';
      else if (c >= 'a' && c <= 'f')
        Digit = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F')
        Digit = c - 'A' + 10;
      if (Digit < 0)
        continue;
      if (High < 0) {
        High = Digit;
      } else {
        Bytes.push_back(static_cast<uint8_t>(High * 16 + Digit));
        High = -1;
      }
    }
    return *this;
  }
  TImage &U32(uint32_t Value) {
    for (int i = 0; i < 4; ++i)
      Bytes.push_back(static_cast<uint8_t>(Value >> (8 * i)));
    return *this;
  }
  // Opcode and the low half of a host address, recorded as the compiler
  // records it.
  TImage &Host(uint8_t Opcode, const void *Address) {
    const auto Value = reinterpret_cast<uintptr_t>(Address);
    Bytes.push_back(Opcode);
    Immediates.push_back(
        {Here(), THostImmediate::TKind::HostAddress, uint64_t{Value}});
    return U32(static_cast<uint32_t>(Value));
  }
  // Code-address slot: mov eax, address of the next instruction.
  TImage &CodeSlot() {
    Bytes.push_back(0xB8);
    Immediates.push_back(
        {Here(), THostImmediate::TKind::CodeAddress, uint64_t(Here() + 4)});
    return U32(0);
  }
  // A rel32 jump (Opcode is "E9" or "0F82") whose target is set later.
  int32_t Jump32(std::string_view Opcode) {
    Hex(Opcode);
    U32(0);
    return Here() - 4;
  }
  void Land(int32_t Rel32At) {
    const uint32_t Rel = static_cast<uint32_t>(Here() - (Rel32At + 4));
    std::memcpy(Bytes.data() + Rel32At, &Rel, 4);
  }
  // Opcode bytes followed by a disp32.
  TImage &Disp(std::string_view Opcode, int32_t Displacement) {
    Hex(Opcode);
    return U32(static_cast<uint32_t>(Displacement));
  }
};

// The memory a compiler object provides to its code, and the shared
// fragments of the image.
struct TWorkAreas {
  alignas(16) uint8_t ValueStack[16384] = {};
  alignas(16) uint8_t Temp[16384] = {};

  void Prologue(TImage &I) {
    I.Host(0xB9, ValueStack); // mov ecx, value stack
    I.Host(0xBA, Temp);       // mov edx, temp area
  }
  static void Load(TImage &I, const double *Cell) {
    I.Host(0xB8, Cell).Hex("DD00"); // mov eax, cell; fld qword [eax]
  }
  static void Spill(TImage &I) { I.Hex("DD19 83C108"); }
  static void Reload(TImage &I) { I.Hex("83E908 DD01"); }
};

using TBody = std::function<void(TImage &)>;

// A whole function: the prologue, Body, and the return.
inline TImage BuildFunction(TWorkAreas &Areas, const TBody &Body) {
  TImage I;
  Areas.Prologue(I);
  Body(I);
  I.Hex("C3");
  return I;
}

// The midpoint-rule loop the integral operators build: head, the integrand
// Body, tail, at integration level Level.
inline void MidpointLoop(TImage &I, int Level, const double *First,
                         const double *Second, const double *Count,
                         const double *Variable, const TBody &Body) {
  auto Slot = [&](std::string_view Op, int k) { I.Disp(Op, k + 64 * Level); };
  TWorkAreas::Load(I, First);
  TWorkAreas::Spill(I);
  TWorkAreas::Load(I, Second);
  TWorkAreas::Spill(I);
  TWorkAreas::Load(I, Count);
  I.Hex("d9fc");
  TWorkAreas::Reload(I);
  TWorkAreas::Reload(I);
  Slot("DD9A", 16);
  Slot("DD9A", 24);
  Slot("DD9A", 32);
  I.Hex("53 50").Host(0xBB, Variable);
  Slot("DD82", 16);
  Slot("DD82", 24);
  I.Hex("dee1");
  Slot("DD82", 32);
  I.Hex("def9 ddd1");
  Slot("DD9A", 40);
  I.Hex("d9e8 d8c0 def9");
  Slot("DD82", 16);
  I.Hex("dec1 DD1B d9ee");
  Slot("DD9A", 48);
  I.Hex("d9ee");
  Slot("DD9A", 56);
  I.CodeSlot().Hex("50 d9ee");
  TWorkAreas::Spill(I);
  Body(I);
  TWorkAreas::Reload(I);
  I.Hex("d9c9 ddd9");
  Slot("DD82", 48);
  I.Hex("dec1");
  Slot("DD9A", 48);
  I.Hex("DD03");
  Slot("DD82", 40);
  I.Hex("dec1 DD1B");
  Slot("DD82", 56);
  I.Hex("d9e8 dec1 ddd1");
  Slot("DD9A", 56);
  Slot("DD82", 32);
  I.Hex("ded9 9b dfe0 9e 7603 58 ffe0 58 58 5b");
  Slot("DD82", 48);
  Slot("DD82", 40);
  I.Hex("dec9");
}
