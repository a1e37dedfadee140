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

#include "codegen/code_buffer.h"
#include "names/internal_names.h"
#include "object/parameter_table.h"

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
void codegen::EmitIntegrationHead(TCodeBuffer &Code, int32_t Level) {
  if (Level < 0 || Level > names::MaxIntegralLevel) {
    Code.Fail(TCompileError::Function); // the block would leave the temp area
    return;
  }
  const int32_t n = Level;
  Code.AppendHex("d9fc"); // frndint: N in the caller's rounding mode
  Code.Reload();
  Code.Reload(); // ST0 = first, ST1 = second, ST2 = N
  Code.AppendHex(Store(16, n));
  Code.AppendHex(Store(24, n));
  Code.AppendHex(Store(32, n));
  Code.AppendHex("53"); // push ebx
  Code.AppendHex("50"); // push eax

  // mov ebx, cell of the variable (registered here when the integrand
  // does not use it).
  const std::string Variable = names::IntegralVariable(n);
  TParameterTable &Parameters = Code.Cells();
  int32_t Index = Parameters.Find(Variable);
  if (Index < 0)
    Index = Parameters.Add(Variable);
  if (Index < 0) {
    Code.Fail(TCompileError::Function);
    return;
  }
  Code.AppendHex("BB");
  Code.AddParameterAddress(Parameters.ParameterList[Index].CName);
  Code.AppendWord(static_cast<uint32_t>(
      reinterpret_cast<uintptr_t>(Parameters.CellAddress(Index))));

  // h = (second - first) / N
  Code.AppendHex(Fetch(16, n));
  Code.AppendHex(Fetch(24, n));
  Code.AppendHex("dee1"); // fsubrp st(1),st(0)
  Code.AppendHex(Fetch(32, n));
  Code.AppendHex("def9"); // fdivp st(1),st(0)
  Code.AppendHex("ddd1"); // fst st(1)
  Code.AppendHex(Store(40, n));
  // variable = first + h / 2
  Code.AppendHex("d9e8");
  Code.AppendHex("d8c0"); // fld1; fadd st(0),st(0)
  Code.AppendHex("def9");
  Code.AppendHex(Fetch(16, n));
  Code.AppendHex("dec1");
  Code.AppendHex("DD1B"); // fstp qword [ebx]
  // sum = 0, steps = 0
  Code.AppendHex("d9ee");
  Code.AppendHex(Store(48, n));
  Code.AppendHex("d9ee");
  Code.AppendHex(Store(56, n));
  // mov eax, loop start (the instruction after this slot)
  Code.AddCodeAddress();
  Code.AppendHex("B8");
  Code.AppendHex("00000000");
  // loop start: push eax; fldz (the placeholder)
  Code.AppendHex("50");
  Code.AppendHex("d9ee");
}

// Runs with the placeholder pending and the integrand's value f in ST0;
// leaves sum * h in ST0.
void codegen::EmitIntegrationTail(TCodeBuffer &Code, int32_t Level) {
  if (Level < 0 || Level > names::MaxIntegralLevel) {
    Code.Fail(TCompileError::Function);
    return;
  }
  const int32_t n = Level;
  Code.Reload();
  Code.AppendHex("d9c9");
  Code.AppendHex("ddd9"); // fxch st(1); fstp st(1): f remains
  // sum += f
  Code.AppendHex(Fetch(48, n));
  Code.AppendHex("dec1");
  Code.AppendHex(Store(48, n));
  // variable += h
  Code.AppendHex("DD03");
  Code.AppendHex(Fetch(40, n));
  Code.AppendHex("dec1");
  Code.AppendHex("DD1B");
  // steps += 1, kept in ST0 for the comparison
  Code.AppendHex(Fetch(56, n));
  Code.AppendHex("d9e8");
  Code.AppendHex("dec1");
  Code.AppendHex("ddd1");
  Code.AppendHex(Store(56, n));
  // N compared with steps: fcompp; wait; fnstsw ax; sahf
  Code.AppendHex(Fetch(32, n));
  Code.AppendHex("ded9");
  Code.AppendHex("9b");
  Code.AppendHex("dfe0");
  Code.AppendHex("9e");
  Code.AppendHex("7603"); // jbe +3: N not above steps, leave
  Code.AppendHex("58");
  Code.AppendHex("ffe0"); // pop eax; jmp eax: back to the loop start
  // drop the loop start, restore EAX and EBX
  Code.AppendHex("58");
  Code.AppendHex("58");
  Code.AppendHex("5b");
  // result = sum * h
  Code.AppendHex(Fetch(48, n));
  Code.AppendHex(Fetch(40, n));
  Code.AppendHex("dec9");
}
