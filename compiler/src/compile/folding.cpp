// Constant folding: an operation whose operands are constants is computed
// while compiling, the loads of its operands are taken out of the code
// again and one load of the result takes their place.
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

#include "compile/fold_values.h"
#include "compile/x87_math.h"
#include "fast/fast_state.h"
#include "object/compile_impl.h"

namespace {

using Extended = long double;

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

constexpr Extended Infinity = std::numeric_limits<Extended>::infinity();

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

bool IsWholeInt32(double Y) {
  return std::fabs(Y) <= 2147483647.0 &&
         Y == static_cast<double>(static_cast<int32_t>(Y));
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

// Truncation toward zero through a signed 64-bit integer.
Extended Trunc(Extended x) {
  return static_cast<Extended>(x87::TruncToInt64(x));
}

Extended SinH(Extended x) {
  if (std::fabs(x) <= HyperbolicTiny)
    return 0;
  return (x87::Exp(x) - x87::Exp(-x)) / 2;
}

Extended CosH(Extended x) {
  if (std::fabs(x) <= HyperbolicTiny)
    return 1;
  return (x87::Exp(x) + x87::Exp(-x)) / 2;
}

Extended TanH(Extended x) {
  if (std::fabs(x) <= HyperbolicTiny)
    return 0;
  return SinH(x) / CosH(x);
}

// As the template computes it: on y = |x|, with the sign restored, so that
// a large negative x does not cancel; ln(2y) beyond the template's limit.
Extended ArcSinH(Extended x) {
  if (x == 0)
    return 0;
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

TALLIX_OPAQUE double TwoOperandValue(TOperation Operation,
                                     const volatile double &Left,
                                     const volatile double &Right,
                                     bool &Refused) {
  const double A = Left;
  const double B = Right;
  const Extended a = A;
  const Extended b = B;
  Extended r = 0;
  switch (Operation) {
  case TOperation::And:
    r = (a != 0 && b != 0) ? 1 : 0;
    break;
  case TOperation::Or:
    r = (a != 0 || b != 0) ? 1 : 0;
    break;
  case TOperation::Xor:
    r = ((a != 0) != (b != 0)) ? 1 : 0;
    break;
  case TOperation::BooleanEQ:
    r = a == b ? 1 : 0;
    break;
  case TOperation::BooleanNE:
    r = a != b ? 1 : 0;
    break;
  case TOperation::BooleanLT:
    r = a < b ? 1 : 0;
    break;
  case TOperation::BooleanGT:
    r = a > b ? 1 : 0;
    break;
  case TOperation::BooleanLE:
    r = a <= b ? 1 : 0;
    break;
  case TOperation::BooleanGE:
    r = a >= b ? 1 : 0;
    break;
  case TOperation::Add:
    r = a + b;
    break;
  case TOperation::Sub:
    r = a - b;
    break;
  case TOperation::Mul:
    r = a * b;
    break;
  case TOperation::Div:
    // a zero divisor gives an infinity without dividing (0/0 too)
    if (b == 0)
      r = a >= 0 ? Infinity : -Infinity;
    else
      r = a / b;
    break;
  case TOperation::DivE:
    if (b == 0)
      r = a >= 0 ? Infinity : -Infinity;
    else
      r = Trunc(a / b);
    break;
  case TOperation::Mod:
    // a zero divisor is no special case: it fails in the division
    r = a - Trunc(a / b) * b;
    break;
  case TOperation::Power:
    r = Power(A, B);
    break;
  case TOperation::IntPower: {
    const int64_t n = x87::RoundToInt64(b); // to nearest, ties to even
    if (n < INT32_MIN || n > INT32_MAX)
      Refused = true;
    else
      r = IntegerPower(a, static_cast<int32_t>(n));
    break;
  }
  case TOperation::Max:
    r = a > b ? a : b;
    break;
  case TOperation::Min:
    r = a < b ? a : b;
    break;
  case TOperation::Hypot:
    r = x87::Sqrt(a * a + b * b);
    break;
  case TOperation::SqrAdd:
    r = a * a + b * b;
    break;
  case TOperation::ArcTan2:
    r = x87::Atan2(a, b); // A is y, B is x
    break;
  default:
    Refused = true;
    break;
  }
  return static_cast<double>(r); // the one rounding to double
}

TALLIX_OPAQUE double OneOperandValue(TOperation Operation,
                                     const volatile double &Operand,
                                     bool &Refused) {
  const Extended b = static_cast<double>(Operand);
  Extended r = 0;
  Extended t = 0;
  switch (Operation) {
  case TOperation::Not:
    r = b == 0 ? 1 : 0;
    break;
  case TOperation::Bracket:
    r = b;
    break;
  case TOperation::Sqr:
    r = b * b;
    break;
  case TOperation::Sqr3:
    r = (b * b) * b;
    break;
  case TOperation::Sqr4:
    r = (b * b) * (b * b);
    break;
  case TOperation::Sqrt:
    r = x87::Sqrt(b);
    break;
  case TOperation::Rev:
    r = b == 0 ? Infinity : 1 / b;
    break;
  case TOperation::Sin:
    r = x87::Sin(b);
    break;
  case TOperation::Cos:
    r = x87::Cos(b);
    break;
  case TOperation::Tan:
    // an unreduced argument would unbalance the run-time code: refuse
    Refused = !x87::Tan(b, r);
    break;
  case TOperation::Ctg:
    Refused = !x87::Tan(b, t);
    r = 1 / t;
    break;
  case TOperation::Sec:
    r = 1 / x87::Cos(b);
    break;
  case TOperation::Csc:
    r = 1 / x87::Sin(b);
    break;
  case TOperation::ArcSin:
    r = x87::Atan2(b, x87::Sqrt((1 + b) * (1 - b)));
    break;
  case TOperation::ArcCos:
    r = x87::Atan2(x87::Sqrt((1 + b) * (1 - b)), b);
    break;
  case TOperation::ArcTan:
    r = x87::Atan2(b, 1);
    break;
  case TOperation::ArcSec:
    t = 1 / b;
    r = x87::Atan2(x87::Sqrt((1 + t) * (1 - t)), t);
    break;
  case TOperation::ArcCsc:
    t = 1 / b;
    r = x87::Atan2(t, x87::Sqrt(1 - t * t));
    break;
  case TOperation::ArcCtg:
    r = x87::Atan2(1 / b, 1);
    break;
  case TOperation::Ln:
    r = x87::Ln(b);
    break;
  case TOperation::Log:
    r = x87::Log10(b);
    break;
  case TOperation::Log2:
    r = x87::Log2(b);
    break;
  case TOperation::Abs:
    r = std::fabs(b);
    break;
  case TOperation::Floor:
    t = Trunc(b);
    r = b - t < 0 ? t - 1 : t;
    break;
  case TOperation::Trunc:
    r = Trunc(b);
    break;
  case TOperation::Round:
    r = static_cast<Extended>(x87::RoundToInt64(b)); // ties to even
    break;
  case TOperation::Ceil:
    t = Trunc(b);
    r = b - t > 0 ? t + 1 : t;
    break;
  case TOperation::Sgn:
    r = b > 0 ? 1 : (b < 0 ? -1 : 0);
    break;
  case TOperation::Exp:
    r = x87::Exp(b);
    break;
  case TOperation::SinH:
    r = SinH(b);
    break;
  case TOperation::CosH:
    r = CosH(b);
    break;
  case TOperation::TanH:
    r = TanH(b);
    break;
  case TOperation::ArcSinH:
    r = ArcSinH(b);
    break;
  case TOperation::ArcCosH:
    r = ArcCosH(b);
    break;
  case TOperation::ArcTanH:
    r = ArcTanH(b);
    break;
  case TOperation::SecH:
    r = 1 / CosH(b);
    break;
  case TOperation::CscH:
    r = 1 / SinH(b);
    break;
  case TOperation::CtgH:
    r = 1 / TanH(b);
    break;
  case TOperation::ArcSecH:
    r = ArcCosH(1 / b);
    break;
  case TOperation::ArcCscH:
    r = ArcSinH(1 / b);
    break;
  case TOperation::ArcCotH:
    r = ArcTanH(1 / b);
    break;
  default:
    Refused = true;
    break;
  }
  return static_cast<double>(r); // the one rounding to double
}

} // namespace

namespace fold {

TFoldKind KindOf(TOperation Operation) {
  switch (Operation) {
  case TOperation::Add:
  case TOperation::Sub:
  case TOperation::Mul:
  case TOperation::Div:
  case TOperation::DivE:
  case TOperation::Mod:
  case TOperation::Power:
  case TOperation::IntPower:
  case TOperation::Max:
  case TOperation::Min:
  case TOperation::ArcTan2:
  case TOperation::Hypot:
  case TOperation::SqrAdd:
  case TOperation::And:
  case TOperation::Or:
  case TOperation::Xor:
  case TOperation::BooleanEQ:
  case TOperation::BooleanNE:
  case TOperation::BooleanLT:
  case TOperation::BooleanGT:
  case TOperation::BooleanLE:
  case TOperation::BooleanGE:
    return TFoldKind::Two;
  case TOperation::None:
  case TOperation::FldValue:
  case TOperation::FstpValue:
  case TOperation::If0:
  case TOperation::If1:
  case TOperation::Rnd:
  case TOperation::FF0:
  case TOperation::FF1:
  case TOperation::FF2:
    return TFoldKind::None;
  default:
    return TFoldKind::One;
  }
}

bool FoldTwo(TOperation Operation, double A, double B, double &Value) {
  if (KindOf(Operation) != TFoldKind::Two)
    return false;
  const volatile double Left = A;
  const volatile double Right = B;
  bool Refused = false;
  TFoldEnvironment Environment;
  Value = TwoOperandValue(Operation, Left, Right, Refused);
  return !Refused && !TFoldEnvironment::Faulted();
}

bool FoldOne(TOperation Operation, double B, double &Value) {
  if (KindOf(Operation) != TFoldKind::One)
    return false;
  const volatile double Operand = B;
  bool Refused = false;
  TFoldEnvironment Environment;
  Value = OneOperandValue(Operation, Operand, Refused);
  return !Refused && !TFoldEnvironment::Faulted();
}

} // namespace fold

// Replaces the loads of the Count newest operands (both constants) by one
// load of Value. Each load but the compilation's first came with a spill;
// every spill removed is one pending value fewer on the value stack.
void TCompileImpl::ReplaceByConstant(int Count, double Value) {
  if ((Count != 1 && Count != 2) || CompileInPFirst < Count ||
      PExeAddressPMList < Count)
    throw std::logic_error("fold without its constant loads");
  const int32_t Spills = CompileInPFirst == Count ? Count - 1 : Count;
  UnEmitLoads(Count, Spills);
  CompileInPFirst -= Count;

  if (CompileInPFirst == 0) {
    CompileInPFirst = 1;
  } else {
    CompileInPFirst += 1;
    PushExeSpill();
  }
  PushExeConst(Value);

  if (Count == 2)
    T_PTrueOld = PopPTrue();
  T_PTrueNow.IsConst = true;
  T_PTrueNow.dValue = Value;
  Fast->Program.ReplaceByConstant(Count, Value);
}
