// Constant folding over the code buffer: what it reads is the constancy of
// the newest operands (the operand records) and the options; what it does
// is take the loads of constant operands back out of the code and put one
// load of the result in their place, or record error 10 for a computation
// that fails. The values themselves are computed by compile/fold_values.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tcompile/TCompile.h"

class TCodeBuffer;
namespace fast {
class TProgram;
}

// What the compile loop knows of the values its code leaves pending: the
// newest (Now) and the one beneath it (Old) with their constancy, the
// older ones on a stack, and how many operand loads the code holds.
class TOperandRecords {
public:
  TT_PTrue Now;
  TT_PTrue Old;
  // Operand loads in the code; every load but the first spills first.
  int32_t Loads = 0;

  // Empty, with InitialLength records of room.
  void Reset(size_t InitialLength);
  // Empty again for the next compilation; the storage stays.
  void Rewind();
  // A new newest value: Old goes beneath, Now becomes Old.
  void Shift(const TT_PTrue &Newest);
  void Push(const TT_PTrue &Record);
  // The record beneath, or a non-constant one when there is none.
  TT_PTrue Pop();

private:
  std::vector<TT_PTrue> T_PTrueNowList;
  int32_t PT_PTrueNowList = 0;
};

namespace fold {

struct TOptions {
  bool Division = true;  // x / c becomes x * (1 / c)
  bool Constants = true; // constant operands are folded
};

// Before Operation's code is emitted: a division by a constant becomes a
// multiplication by its reciprocal (Operation turns into Mul), constant
// operands are folded, and a whole constant exponent takes the integer
// power (Operation turns into IntPower). True when nothing is left to
// emit: the operation was folded, or refused with error 10 recorded.
bool Apply(TOperation &Operation, TOperandRecords &Operands, TCodeBuffer &Code,
           fast::TProgram &Program, const TOptions &Options);

// Replaces the loads of the Count (1 or 2) newest operands, constants
// both, by one load of Value.
void ReplaceByConstant(int Count, double Value, TOperandRecords &Operands,
                       TCodeBuffer &Code, fast::TProgram &Program);

} // namespace fold
