// Values of constant operations, computed while compiling. Shared by the
// dispatch, which decides when to fold, the folding code, and the fold
// rules of the operation table.
#pragma once

#include <limits>

#include "tcompile/TCompile.h"

namespace fold {

using Extended = long double;
constexpr Extended Infinity = std::numeric_limits<Extended>::infinity();

enum class TFoldKind : uint8_t {
  None, // never folded (IF, integrals, random numbers, cell access)
  One,  // folded from the newest value alone
  Two,  // folded from the two newest values
};

// From the operation's row: the fold rule it has, if any.
TFoldKind KindOf(TOperation Operation);

// The folded value of a two-operand operation with left operand A and
// right operand B, computed with 80-bit intermediates and rounded to double
// once. False when the computation raises invalid operation, division by
// zero or overflow (the rounding to double included).
bool FoldTwo(TOperation Operation, double A, double B, double &Value);

// The same for a one-operand operation of B.
bool FoldOne(TOperation Operation, double B, double &Value);

// The computations the fold rules share (folding.cpp), each on the
// operands as the run-time template takes them.
Extended IntegerPower(Extended X, int32_t n); // by squaring, 1 / R for n < 0
Extended Power(double X, double Y);
Extended Trunc(Extended x); // toward zero
Extended SinH(Extended x);
Extended CosH(Extended x);
Extended TanH(Extended x);
Extended ArcSinH(Extended x);
Extended ArcCosH(Extended x);
Extended ArcTanH(Extended x);

} // namespace fold
