// Integration loop code: the midpoint rule as a loop around the
// integrand's own code. Level n keeps six 8-byte slots in the temp area at
// n * 64 + 16 and its variable in the parameter names::IntegralVariable(n).
//
//   slot 16 first limit    slot 24 second limit   slot 32 step count N
//   slot 40 step width h   slot 48 running sum    slot 56 steps done
//
// While the loop runs EBX holds the variable's cell address and the
// machine stack holds the caller's EBX, the caller's EAX and the loop
// start.
#include <cstdio>

#include "names/internal_names.h"
#include "object/compile_impl.h"

namespace {

// Two opcode bytes followed by the displacement k + 64 * Level, least
// significant byte first, as one hex piece.
std::string Slot(const char *Opcode, int32_t k, int32_t Level) {
  const auto Displacement = static_cast<uint32_t>(k + 64 * Level);
  char Text[16];
  std::snprintf(Text, sizeof Text, "%s%02X%02X%02X%02X", Opcode,
                Displacement & 0xFF, (Displacement >> 8) & 0xFF,
                (Displacement >> 16) & 0xFF, Displacement >> 24);
  return Text;
}

std::string Store(int32_t k, int32_t Level) { // fstp qword [edx + T(k)]
  return Slot("DD9A", k, Level);
}
std::string Fetch(int32_t k, int32_t Level) { // fld qword [edx + T(k)]
  return Slot("DD82", k, Level);
}

} // namespace

// Runs with the two limits pending (the second on top) and the step count
// in ST0; leaves a placeholder 0 in ST0 for the integrand's first load to
// spill.
void TCompileImpl::EmitIntegrationHead(int32_t Level) {
  if (Level < 0 || Level > names::MaxIntegralLevel) {
    if (ErrorCode == 0)
      SetError(TCompileError::Function); // the block would leave the temp area
    return;
  }
  const int32_t n = Level;
  AppendExeHex("d9fc"); // frndint: N in the caller's rounding mode
  PopExeStack();
  PopExeStack(); // ST0 = first, ST1 = second, ST2 = N
  AppendExeHex(Store(16, n));
  AppendExeHex(Store(24, n));
  AppendExeHex(Store(32, n));
  AppendExeHex("53"); // push ebx
  AppendExeHex("50"); // push eax

  // mov ebx, cell of the variable (registered here when the integrand
  // does not use it).
  const std::string Variable = names::IntegralVariable(n);
  int32_t Index = FindParameterIndex(Variable);
  if (Index < 0)
    Index = AddParameter(Variable);
  if (Index < 0) {
    if (ErrorCode == 0)
      SetError(TCompileError::Function);
    return;
  }
  AppendExeHex("BB");
  AddExeParameterAddress(ParameterList[Index].CName);
  const auto Address =
      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(CellAddress(Index)));
  for (int i = 0; i < 4; ++i)
    AppendExeByte(static_cast<uint8_t>(Address >> (8 * i)));

  // h = (second - first) / N
  AppendExeHex(Fetch(16, n));
  AppendExeHex(Fetch(24, n));
  AppendExeHex("dee1"); // fsubrp st(1),st(0)
  AppendExeHex(Fetch(32, n));
  AppendExeHex("def9"); // fdivp st(1),st(0)
  AppendExeHex("ddd1"); // fst st(1)
  AppendExeHex(Store(40, n));
  // variable = first + h / 2
  AppendExeHex("d9e8");
  AppendExeHex("d8c0"); // fld1; fadd st(0),st(0)
  AppendExeHex("def9");
  AppendExeHex(Fetch(16, n));
  AppendExeHex("dec1");
  AppendExeHex("DD1B"); // fstp qword [ebx]
  // sum = 0, steps = 0
  AppendExeHex("d9ee");
  AppendExeHex(Store(48, n));
  AppendExeHex("d9ee");
  AppendExeHex(Store(56, n));
  // mov eax, loop start (the instruction after this slot)
  AddExeCodeAddress();
  AppendExeHex("B8");
  AppendExeHex("00000000");
  // loop start: push eax; fldz (the placeholder)
  AppendExeHex("50");
  AppendExeHex("d9ee");
}

// Runs with the placeholder pending and the integrand's value f in ST0;
// leaves sum * h in ST0.
void TCompileImpl::EmitIntegrationTail(int32_t Level) {
  if (Level < 0 || Level > names::MaxIntegralLevel) {
    if (ErrorCode == 0)
      SetError(TCompileError::Function);
    return;
  }
  const int32_t n = Level;
  PopExeStack();
  AppendExeHex("d9c9");
  AppendExeHex("ddd9"); // fxch st(1); fstp st(1): f remains
  // sum += f
  AppendExeHex(Fetch(48, n));
  AppendExeHex("dec1");
  AppendExeHex(Store(48, n));
  // variable += h
  AppendExeHex("DD03");
  AppendExeHex(Fetch(40, n));
  AppendExeHex("dec1");
  AppendExeHex("DD1B");
  // steps += 1, kept in ST0 for the comparison
  AppendExeHex(Fetch(56, n));
  AppendExeHex("d9e8");
  AppendExeHex("dec1");
  AppendExeHex("ddd1");
  AppendExeHex(Store(56, n));
  // N compared with steps: fcompp; wait; fnstsw ax; sahf
  AppendExeHex(Fetch(32, n));
  AppendExeHex("ded9");
  AppendExeHex("9b");
  AppendExeHex("dfe0");
  AppendExeHex("9e");
  AppendExeHex("7603"); // jbe +3: N not above steps, leave
  AppendExeHex("58");
  AppendExeHex("ffe0"); // pop eax; jmp eax: back to the loop start
  // drop the loop start, restore EAX and EBX
  AppendExeHex("58");
  AppendExeHex("58");
  AppendExeHex("5b");
  // result = sum * h
  AppendExeHex(Fetch(48, n));
  AppendExeHex(Fetch(40, n));
  AppendExeHex("dec9");
}
