// The operation table: one row per operation holds everything the compiler
// knows about it (its names, operand count, priority class, fold rule and
// x87 template). The tokeniser resolves a name to its operation once; the
// compile loop, folding, code generation and the fast back end's recorder
// read the row.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "tcompile/TCompile.h"

namespace ops {

// Priority class of a token in the compile loop. The first seven are the
// classes of operations; the last three belong to tokens that are no
// operation.
enum class TClass : uint8_t {
  Comparison,
  AddSub,
  Integral, // the additive class on top of the stack, its own column else
  Multiplicative,
  Power,
  Logic, // "@AND", "@OR", "@XOR": the power class, but always bracketed
  Group, // "@BRACKET" and every one-operand function
  Close, // "@)"
  End,   // "@#", and the empty previous token at the start
  Operand,
};

// How the code of an operation is emitted.
enum class TEmit : uint8_t {
  None,     // no operation
  Template, // the row's pieces (possibly none)
  Random,   // the random number generator's code
  Integral, // the integration head and tail
};

// How a template gets its operands onto the x87 stack
// (TCodeBuffer::OptimizeStack, or the reload when that fails).
enum class TJoin : uint8_t {
  None,      // one operand in ST0 (or no code at all)
  Swap,      // join without order: the shortcut leaves ST0 = b, ST1 = a
  Keep,      // join keeping order: ST0 = a, ST1 = b either way
  KeepTwice, // IF: two joins with KeepOrder, giving ST0 = a, ST1 = b, ST2 = c
};

// One piece of a template: a hex text appended as one AppendHex call,
// another template appended in full, a constant load (mov eax, cell;
// fld qword [eax]: 7 bytes), or the opcode "BA" followed by the address of
// a new constant's cell (mov edx, cell: 5 bytes, one patch record).
struct TPiece {
  enum class TKind : uint8_t { Hex, Template, ConstLoad, ConstCell };
  TKind Kind = TKind::Hex;
  const char *Hex = "";
  TOperation Sub = TOperation::None;
  double Value = 0.0;

  // Implicit, so that rows read as lists of hex pieces.
  TPiece(const char *Text) : Hex(Text) {}
  TPiece(TKind PieceKind, TOperation Operation, double Constant)
      : Kind(PieceKind), Sub(Operation), Value(Constant) {}
};

inline TPiece Sub(TOperation Operation) {
  return {TPiece::TKind::Template, Operation, 0.0};
}
inline TPiece Load(double Value) {
  return {TPiece::TKind::ConstLoad, TOperation::None, Value};
}
inline TPiece Cell(double Value) {
  return {TPiece::TKind::ConstCell, TOperation::None, Value};
}

// Constants the templates load or address. The literals must keep exactly
// these bit patterns.
constexpr double Half = 0.5;
constexpr double HalfPi = std::bit_cast<double>(0x3FF921FB54442D18ULL);
constexpr double ArcHLimit = 1E10;
constexpr double TanHLimit = 5678.22249441322;
// Below this magnitude sinh, tanh, arcsinh and arctanh of x round to x
// itself (their next term is x^3 / 3 at most), where the templates'
// formulas would cancel: the templates and the folds give x.
constexpr double TinyLimit = 1E-8;
// 2 * fldpi - 2 pi, as the sum of these two: the trigonometric templates
// reduce arguments the x87 leaves unreduced with it.
constexpr double ReduceHigh = 1.0033115225336665e-19;
constexpr double ReduceLow = -4.9173324685924834e-36;
static_assert(std::bit_cast<uint64_t>(Half) == 0x3FE0000000000000ULL);
static_assert(std::bit_cast<uint64_t>(ReduceHigh) == 0x3BFD9CCEBA3F91F2ULL);
static_assert(std::bit_cast<uint64_t>(ReduceLow) == 0xB89A252049C1114DULL);
static_assert(std::bit_cast<uint64_t>(ArcHLimit) == 0x4202A05F20000000ULL);
static_assert(std::bit_cast<uint64_t>(TanHLimit) == 0x40B62E38F564D453ULL);

// Fold rules compute with 80-bit intermediates; the caller rounds the
// result to double once and watches the floating-point flags. A rule sets
// Refused for an argument it cannot take without a fault flag.
using Extended = long double;
using TFoldOne = Extended (*)(Extended B, bool &Refused);
using TFoldTwo = Extended (*)(Extended A, Extended B, bool &Refused);

struct TOperationRow {
  TOperation Operation = TOperation::None;
  // The token spelling, "@" first; the tokeniser writes "@" and the name
  // as the text has it, for every name.
  const char *Name = "";
  const char *Aliases = ""; // further names, blank-separated
  // Names added after texts could already use them as parameters: a
  // parameter the host registered under one of them keeps the name.
  const char *LateAliases = "";
  uint8_t Count = 0; // operands: 1 absorbs the "(", 2 is an infix operator
  TClass Class = TClass::Group;
  TFoldOne FoldOne = nullptr; // at most one of the two; none: never folded
  TFoldTwo FoldTwo = nullptr;
  TEmit Emit = TEmit::Template;
  TJoin Join = TJoin::None;
  int32_t Bytes = 0;            // length of Pieces, without the reload
  std::vector<TPiece> Pieces{}; // after a reload, or the only form
  // After the shortcut of a Swap join, when the instructions differ.
  std::vector<TPiece> Shortcut{};
};

// The operations the table holds: every value of TOperation.
constexpr size_t OperationCount =
    static_cast<size_t>(TOperation::BooleanGE) + 1;

// Every row, in the order of TOperation.
std::span<const TOperationRow> Rows();

// The row of an operation; an empty row for a value outside the table.
const TOperationRow &RowOf(TOperation Operation);

struct TNamed {
  TOperation Operation = TOperation::None; // None: no built-in name
  bool Late = false;                       // one of the row's LateAliases
};

// The operation a name stands for: case-insensitive, "@" optional; a
// numbered integral operator such as "TCMSYS_FF_1_0003" by its first
// twelve characters.
TNamed Find(std::string_view Name);

} // namespace ops
