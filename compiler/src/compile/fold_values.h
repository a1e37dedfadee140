// Values of constant operations, computed while compiling. Shared by the
// dispatch, which decides when to fold, and the folding code.
#pragma once

#include "tcompile/TCompile.h"

namespace fold {

enum class TFoldKind : uint8_t {
  None, // never folded (IF, integrals, random numbers, cell access)
  One,  // folded from the newest value alone
  Two,  // folded from the two newest values
};

TFoldKind KindOf(TOperation Operation);

// The folded value of a two-operand operation with left operand A and
// right operand B, computed with 80-bit intermediates and rounded to double
// once. False when the computation raises invalid operation, division by
// zero or overflow (the rounding to double included).
bool FoldTwo(TOperation Operation, double A, double B, double &Value);

// The same for a one-operand operation of B.
bool FoldOne(TOperation Operation, double B, double &Value);

} // namespace fold
