// Constant folding: an operation whose operands are constants is computed
// while compiling, the loads of its operands are taken out of the code
// again and one load of the result takes their place. The division by a
// constant is rewritten here too, as a multiplication by its reciprocal.
//
// Every value is computed with 80-bit intermediates under a known x87
// control word and rounded to double once; the transcendental functions
// run the same x87 instructions as their templates. A computation that
// raises invalid operation, division by zero or overflow (found through
// the sticky flags) is refused, and the compilation fails.
#include <cfenv>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "codegen/code_buffer.h"
#include "compile/fold_values.h"
#include "compile/folding.h"
#include "compile/x87_math.h"
#include "fast/fast_program.h"
#include "growable.h"
#include "ops/operation_table.h"

namespace {

using fold::Extended;
using fold::Infinity;

// The fold computations must stay between clearing and testing the
// floating-point flags; a function the optimiser cannot see into keeps
// them there.
#if defined(__clang__)
#define TALLIX_OPAQUE __attribute__((noinline))
#else
#define TALLIX_OPAQUE __attribute__((noipa))
#endif

// Magnitudes up to this count as zero in the hyperbolic functions.
constexpr Extended HyperbolicTiny = 1E-16;

// Beyond this magnitude the inverse hyperbolic templates take ln(2y).
constexpr double ArcHLimit = 1E10;

// Clears the flags and loads the extended control word; restores the
// caller's floating-point environment (control words and flags) on exit.
// fesetenv gives back only the masks, rounding and precision of the x87
// control word, so the word itself is restored afterwards, bit for bit.
class TFoldEnvironment {
public:
  TFoldEnvironment() {
    fegetenv(&Saved);
    SavedControlWord = x87::StoreControlWord();
    feclearexcept(FE_ALL_EXCEPT);
    x87::LoadExtendedControlWord();
  }
  ~TFoldEnvironment() {
    fesetenv(&Saved);
    x87::LoadControlWord(SavedControlWord);
  }
  TFoldEnvironment(const TFoldEnvironment &) = delete;
  TFoldEnvironment &operator=(const TFoldEnvironment &) = delete;

  static bool Faulted() {
    return fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0;
  }

private:
  fenv_t Saved;
  uint16_t SavedControlWord = 0;
};

bool IsWholeInt32(double Y) {
  return std::fabs(Y) <= 2147483647.0 &&
         Y == static_cast<double>(static_cast<int32_t>(Y));
}

} // namespace

namespace fold {

// X to the power n by squaring: R = 1, P = X; for each bit of |n| from
// the lowest, R := P * R when it is set, then P := P * P (skipped after
// the highest bit). A negative n gives 1 / R.
Extended IntegerPower(Extended X, int32_t n) {
  uint32_t Bits = n < 0 ? 0u - static_cast<uint32_t>(n) : n;
  Extended R = 1;
  Extended P = X;
  while (Bits != 0) {
    if (Bits & 1u)
      R = P * R;
    Bits >>= 1;
    if (Bits != 0)
      P = P * P;
  }
  return n < 0 ? 1 / R : R;
}

// Base X, exponent Y: a whole exponent of 32 bits takes the integer power;
// otherwise a zero base gives zero for a positive exponent and fails for a
// negative one (as the run-time code does); otherwise 2^(Y * log2 X),
// which is invalid for a negative base.
Extended Power(double X, double Y) {
  if (IsWholeInt32(Y))
    return IntegerPower(X, static_cast<int32_t>(Y));
  if (X == 0) {
    if (Y < 0)
      return 1 / static_cast<Extended>(X); // division by zero
    return X;
  }
  return x87::Exp2(x87::Yl2x(Y, X));
}

// Truncation toward zero, frndint as the Trunc template rounds: whole
// for every magnitude.
Extended Trunc(Extended x) {
  return x87::RoundToIntegral(x, 0x0C00);
}

// The odd functions are x itself up to ops::TinyLimit, as their templates
// give it (x + 0: 0 for -0, as the formulas give it).
Extended SinH(Extended x) {
  if (std::fabs(x) <= ops::TinyLimit)
    return x + 0;
  return (x87::Exp(x) - x87::Exp(-x)) / 2;
}

Extended CosH(Extended x) {
  if (std::fabs(x) <= HyperbolicTiny)
    return 1;
  return (x87::Exp(x) + x87::Exp(-x)) / 2;
}

Extended TanH(Extended x) {
  if (std::fabs(x) <= ops::TinyLimit)
    return x + 0;
  return SinH(x) / CosH(x);
}

// As the template computes it: on y = |x|, with the sign restored, so that
// a large negative x does not cancel; ln(2y) beyond the template's limit.
Extended ArcSinH(Extended x) {
  if (std::fabs(x) <= ops::TinyLimit)
    return x + 0;
  const Extended y = std::fabs(x);
  Extended r;
  if (y > static_cast<Extended>(ArcHLimit))
    r = x87::Ln(y + y);
  else
    r = x87::Ln(y * y / (x87::Sqrt(y * y + 1) + 1) + y + 1);
  return x < 0 ? -r : r;
}

Extended ArcCosH(Extended x) {
  return x87::Ln(x + (x + 1) * x87::Sqrt((x - 1) / (x + 1)));
}

Extended ArcTanH(Extended x) {
  if (std::fabs(x - 1) <= HyperbolicTiny)
    return Infinity;
  if (std::fabs(x + 1) <= HyperbolicTiny)
    return -Infinity;
  return x87::Ln((x + 1) / (1 - x)) / 2;
}

} // namespace fold

namespace {

// The rule of the operation's row between the caller's clearing and
// testing of the flags.
TALLIX_OPAQUE double TwoOperandValue(ops::TFoldTwo Rule,
                                     const volatile double &Left,
                                     const volatile double &Right,
                                     bool &Refused) {
  const double A = Left;
  const double B = Right;
  const Extended r = Rule(A, B, Refused);
  return static_cast<double>(r); // the one rounding to double
}

TALLIX_OPAQUE double OneOperandValue(ops::TFoldOne Rule,
                                     const volatile double &Operand,
                                     bool &Refused) {
  const Extended r = Rule(static_cast<double>(Operand), Refused);
  return static_cast<double>(r); // the one rounding to double
}

} // namespace

namespace fold {

TFoldKind KindOf(TOperation Operation) {
  const ops::TOperationRow &Row = ops::RowOf(Operation);
  if (Row.FoldTwo != nullptr)
    return TFoldKind::Two;
  return Row.FoldOne != nullptr ? TFoldKind::One : TFoldKind::None;
}

bool FoldTwo(TOperation Operation, double A, double B, double &Value) {
  if (KindOf(Operation) != TFoldKind::Two)
    return false;
  const volatile double Left = A;
  const volatile double Right = B;
  bool Refused = false;
  TFoldEnvironment Environment;
  Value = TwoOperandValue(ops::RowOf(Operation).FoldTwo, Left, Right, Refused);
  return !Refused && !TFoldEnvironment::Faulted();
}

bool FoldOne(TOperation Operation, double B, double &Value) {
  if (KindOf(Operation) != TFoldKind::One)
    return false;
  const volatile double Operand = B;
  bool Refused = false;
  TFoldEnvironment Environment;
  Value = OneOperandValue(ops::RowOf(Operation).FoldOne, Operand, Refused);
  return !Refused && !TFoldEnvironment::Faulted();
}

} // namespace fold

void TOperandRecords::Reset(size_t InitialLength) {
  ResetTable(T_PTrueNowList, PT_PTrueNowList, InitialLength);
  PT_PTrueNowList = 0;
  Now.IsConst = false;
  Old.IsConst = false;
  Loads = 0;
}

void TOperandRecords::Rewind() {
  PT_PTrueNowList = 0;
  Now = TT_PTrue{};
  Old = TT_PTrue{};
  Loads = 0;
}

void TOperandRecords::Shift(const TT_PTrue &Newest) {
  Push(Old);
  Old = Now;
  Now = Newest;
}

void TOperandRecords::Push(const TT_PTrue &Record) {
  GrowFor(T_PTrueNowList, PT_PTrueNowList);
  T_PTrueNowList[PT_PTrueNowList++] = Record;
}

TT_PTrue TOperandRecords::Pop() {
  if (PT_PTrueNowList <= 0)
    return {};
  return T_PTrueNowList[--PT_PTrueNowList];
}

namespace {

// A whole exponent that the integer power template takes.
bool IsIntPowerExponent(double B) {
  return std::fabs(B) < 2147483647.0 &&
         B == static_cast<double>(static_cast<int32_t>(B));
}

} // namespace

namespace fold {

bool Apply(TOperation &Operation, TOperandRecords &Operands, TCodeBuffer &Code,
           fast::TProgram &Program, const TOptions &Options) {
  // x / c -> x * (1 / c); the divisor's load (without its spill) is
  // replaced by the reciprocal's. A constant left operand is left to
  // folding.
  if (Options.Division && Operands.Now.IsConst && !Operands.Old.IsConst &&
      Operation == TOperation::Div) {
    if (!Code.EndsWithLoad())
      throw std::logic_error("divisor load missing");
    Operation = TOperation::Mul;
    const double B = Operands.Now.dValue;
    // The reciprocal is a fold: one of zero divides by zero and one that
    // overflows overflows, and either fails as every failing fold does.
    if (B == 0 || !std::isfinite(1.0 / B)) {
      Code.Fail(TCompileError::Function);
      return true;
    }
    Operands.Now.dValue = 1.0 / B;
    Code.UnEmitLoads(1, 0);
    Code.LoadConst(Operands.Now.dValue);
    Program.ReplaceByConstant(1, Operands.Now.dValue);
  }

  if (!Options.Constants || !Operands.Now.IsConst)
    return false;
  const double B = Operands.Now.dValue;
  const double A = Operands.Old.dValue;
  if (Operands.Old.IsConst && KindOf(Operation) == TFoldKind::Two) {
    double Value = 0;
    if (!FoldTwo(Operation, A, B, Value)) {
      Code.Fail(TCompileError::Function);
      return true;
    }
    ReplaceByConstant(2, Value, Operands, Code, Program);
    return true;
  }
  if (!Operands.Old.IsConst &&
      (Operation == TOperation::Power || Operation == TOperation::IntPower) &&
      IsIntPowerExponent(B))
    Operation = TOperation::IntPower;
  if (KindOf(Operation) == TFoldKind::One) {
    double Value = 0;
    if (!FoldOne(Operation, B, Value)) {
      Code.Fail(TCompileError::Function);
      return true;
    }
    ReplaceByConstant(1, Value, Operands, Code, Program);
    return true;
  }
  return false;
}

// Each load but the compilation's first came with a spill; every spill
// removed is one pending value fewer on the value stack.
void ReplaceByConstant(int Count, double Value, TOperandRecords &Operands,
                       TCodeBuffer &Code, fast::TProgram &Program) {
  if ((Count != 1 && Count != 2) || Operands.Loads < Count ||
      static_cast<int32_t>(Code.Records().size()) < Count)
    throw std::logic_error("fold without its constant loads");
  const int32_t Spills = Operands.Loads == Count ? Count - 1 : Count;
  Code.UnEmitLoads(Count, Spills);
  Operands.Loads -= Count;

  if (Operands.Loads == 0) {
    Operands.Loads = 1;
  } else {
    Operands.Loads += 1;
    Code.Spill();
  }
  Code.LoadConst(Value);

  if (Count == 2)
    Operands.Old = Operands.Pop();
  Operands.Now.IsConst = true;
  Operands.Now.dValue = Value;
  Program.ReplaceByConstant(Count, Value);
}

} // namespace fold
