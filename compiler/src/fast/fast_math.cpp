// Scalar semantics of the fast back end (see fast_math.h).
#include "fast/fast_math.h"

#include <bit>
#include <cmath>
#include <limits>

namespace fast {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double HalfPi = std::bit_cast<double>(0x3FF921FB54442D18ULL);
// The double nearest to 1 / 4294967295, as the exact back end uses it.
constexpr double StateScale = std::bit_cast<double>(0x3DF0000000100000ULL);

} // namespace

TFlags CompareFlags(double a, double b) {
  TFlags Flags;
#if defined(__x86_64__)
  // comisd signals invalid for a quiet NaN as the x87 fcom does.
  uint8_t Below = 0, Equal = 0;
  asm volatile("comisd %3, %2\n\tsetb %0\n\tsete %1"
               : "=q"(Below), "=q"(Equal)
               : "x"(a), "x"(b)
               : "cc");
  Flags.Below = Below != 0;
  Flags.Equal = Equal != 0;
#else
  const bool Unordered = std::isnan(a) || std::isnan(b);
  Flags.Below = Unordered || a < b;
  Flags.Equal = Unordered || a == b;
#endif
  return Flags;
}

double InvalidNaN() {
  volatile double Zero = 0.0;
  return Zero / Zero;
}

double NextRandom(uint64_t &State) {
  const uint32_t Next = static_cast<uint32_t>(State) * 134775813u + 1u;
  State = (State & ~uint64_t{0xFFFFFFFF}) | Next;
  return static_cast<double>(Next) * StateScale;
}

int32_t IntPowerExponent(double b) {
#if defined(__x86_64__)
  int32_t n = 0;
  asm volatile("cvtsd2si %1, %0" : "=r"(n) : "x"(b));
  return n;
#else
  if (!(b >= -2147483648.5 && b < 2147483647.5))
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(std::nearbyint(b));
#endif
}

extern "C" {

// e^(b ln a) with the exact back end's branches for a <= 0: b = 0 gives 1,
// 0 to a positive power 0, a negative base with a whole exponent the
// signed power, anything else the logarithm's NaN. An infinite b ln a
// gives NaN (invalid) there, and does here.
double TallixFastPower(double a, double b) {
  const TFlags ZeroA = CompareFlags(0.0, a);
  auto Exponential = [](double Base, double Exponent) {
    const double t = Exponent * std::log(Base);
    if (std::isnan(t))
      return t;
    if (std::isinf(t))
      return InvalidNaN();
    return std::pow(Base, Exponent);
  };
  if (ZeroA.Below) // 0 < a, or a is NaN
    return std::isnan(a) ? a : Exponential(a, b);
  if (CompareFlags(0.0, b).Equal)
    return 1.0;
  if (a == 0.0 && b > 0.0)
    return 0.0;
  // From 2^64 on the x87's one partial remainder step cannot tell a whole
  // exponent; the exact back end then takes the logarithm of a <= 0.
  if (std::isinf(b) || std::fabs(b) >= 0x1p64)
    return InvalidNaN();
  if (std::fmod(b, 1.0) != 0.0)
    return Exponential(a, b); // NaN: the logarithm of a <= 0
  if (a == 0.0) {
    (void)std::log(0.0); // division by zero, as the logarithm of 0 gives
    return InvalidNaN();
  }
  const double r = Exponential(-a, b);
  return std::fmod(b, 2.0) != 0.0 ? -r : r;
}

// Square and multiply over the bits of the rounded exponent, after the
// reciprocal for a negative one, in the exact back end's order.
double TallixFastIntPower(double a, double b) {
  int32_t n = IntPowerExponent(b);
  uint32_t Bits = static_cast<uint32_t>(n);
  double Base = a;
  if (n < 0) {
    Base = 1.0 / Base;
    Bits = 0u - Bits;
  }
  double p = 1.0;
  while (Bits != 0) {
    if (Bits & 1u)
      p *= Base;
    Bits >>= 1;
    if (Bits != 0)
      Base *= Base;
  }
  return p;
}

// The exact back end's exponential splits x log2(e) into whole and
// fractional parts; for an infinite x that is inf - inf, a NaN.
double TallixFastExp(double x) {
  if (std::isinf(x))
    return InvalidNaN();
  return std::exp(x);
}

// + 0.0: the exact back end's (e^x - e^-x) / 2 gives +0 at -0.
double TallixFastSinH(double x) {
  if (std::isinf(x))
    return InvalidNaN();
  return std::sinh(x) + 0.0;
}

double TallixFastCosH(double x) {
  if (std::isinf(x))
    return InvalidNaN();
  return std::cosh(x);
}

// 1 above the saturation (and for NaN), -1 below its negative.
double TallixFastTanH(double x) {
  if (CompareFlags(TanHLimit, x).Below)
    return 1.0;
  if (CompareFlags(x, -TanHLimit).Below)
    return -1.0;
  return std::tanh(x) + 0.0; // +0 at -0, as (e^2x - 1) / (e^2x + 1)
}

// The integration head's arithmetic in the x87's extended precision, as
// the exact back end does it, so that the steps meet the same points: n is
// the step count rounded in the current mode, h = (second - first) / n
// rounded once to double, x0 = first + h / 2 with h at 64 bits. Returns
// how often the body runs: once unless n > 1, at most 2^63 - 1 times.
int64_t TallixFastLoop(double First, double Second, double Count, double *Step,
                       double *Start) {
  const long double n = std::nearbyintl(Count);
  const long double h = (static_cast<long double>(Second) - First) / n;
  *Step = static_cast<double>(h);
  *Start = static_cast<double>(First + h / 2);
  if (!(n > 1))
    return 1;
  if (n >= 0x1p63L)
    return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(n);
}

// The square root of a^2 + b^2 without overflow; NaN when either is NaN
// (the C library gives infinity for an infinite partner).
double TallixFastHypot(double a, double b) {
  if (std::isnan(a) || std::isnan(b))
    return a + b;
  return std::hypot(a, b);
}

// a / b truncated towards zero. A quotient that rounds up to a whole
// number in double precision is corrected by its exact residual, so that
// 2 DIVE 0.001 is 1999 as with the x87's longer significand.
double TallixFastDivE(double a, double b) {
  const double q = a / b;
  const double t = std::trunc(q);
  if (t == q && q != 0.0 && std::fabs(q) < 0x1p52) {
    const double r = std::fma(-q, b, a); // a - q b, exactly
    const bool Below = r != 0.0 && ((r < 0.0) != (b < 0.0));
    if (q > 0.0 && Below)
      return t - 1.0;
    if (q < 0.0 && r != 0.0 && !Below)
      return t + 1.0;
  }
  return t;
}

// pi/2 at 0 (and for NaN).
double TallixFastArcCtg(double x) {
  if (CompareFlags(0.0, x).Equal)
    return HalfPi;
  return std::atan(1.0 / x);
}

// 0 at 0 (and for NaN).
double TallixFastArcSinH(double x) {
  if (CompareFlags(0.0, x).Equal)
    return 0.0;
  return std::asinh(x);
}

// 0 for every x <= 1.
double TallixFastArcCosH(double x) {
  if (!CompareFlags(1.0, x).Below)
    return 0.0;
  return std::acosh(x);
}

// 0 at 0 (and for NaN), the saturation with x's sign for |x| >= 1.
double TallixFastArcTanH(double x) {
  if (CompareFlags(0.0, x).Equal)
    return 0.0;
  if (std::fabs(x) >= 1.0)
    return x < 0 ? -TanHLimit : TanHLimit;
  return std::atanh(x);
}

double TallixFastArcSecH(double x) {
  return std::log((1.0 + std::sqrt(1.0 - x * x)) / x);
}

double TallixFastArcCotH(double x) {
  return 0.5 * std::log((x + 1.0) / (x - 1.0));
}

// ARCSINH of 1/x, as the exact code runs it.
double TallixFastArcCscH(double x) {
  return TallixFastArcSinH(1.0 / x);
}

// 1 above 0 (and for NaN), -1 below, else 0.
double TallixFastSgn(double x) {
  if (CompareFlags(0.0, x).Below)
    return 1.0;
  if (CompareFlags(x, 0.0).Below)
    return -1.0;
  return 0.0;
}

} // extern "C"

double MaxMin(bool IsMax, bool Shortcut, double a, double b) {
  const double P = Shortcut ? b : a; // ST0
  const double Q = Shortcut ? a : b; // ST1
  const bool Below = CompareFlags(P, Q).Below;
  return IsMax ? (Below ? Q : P) : (Below ? P : Q);
}

double Unary(TOperation Operation, double x) {
  using enum TOperation;
  switch (Operation) {
  case Bracket:
    return x;
  case Sqr:
    return x * x;
  case Sqr3:
    return x * x * x;
  case Sqr4: {
    const double s = x * x;
    return s * s;
  }
  case Sqrt:
    return std::sqrt(x);
  case Rev:
    return 1.0 / x;
  case Sin:
    return std::sin(x);
  case Cos:
    return std::cos(x);
  case Tan:
    return std::tan(x);
  case Ctg:
    return 1.0 / std::tan(x);
  case Sec:
    return 1.0 / std::cos(x);
  case Csc:
    return 1.0 / std::sin(x);
  case ArcSin:
    return std::asin(x);
  case ArcCos:
    return std::acos(x);
  case ArcTan:
    return std::atan(x);
  case ArcCsc:
    return std::asin(1.0 / x);
  case ArcSec:
    return std::acos(1.0 / x);
  case ArcCtg:
    return TallixFastArcCtg(x);
  case Ln:
    return std::log(x);
  case Log:
    return std::log10(x);
  case Log2:
    return std::log2(x);
  case Exp:
    return TallixFastExp(x);
  case Abs:
    return std::fabs(x);
  case Floor:
    return std::floor(x);
  case Trunc:
    return std::trunc(x);
  case Ceil:
    return std::ceil(x);
  case Round:
    return std::nearbyint(x);
  case Sgn:
    return TallixFastSgn(x);
  case SinH:
    return TallixFastSinH(x);
  case CosH:
    return TallixFastCosH(x);
  case TanH:
    return TallixFastTanH(x);
  case CscH:
    return 1.0 / TallixFastSinH(x);
  case SecH:
    return 1.0 / TallixFastCosH(x);
  case CtgH:
    return 1.0 / TallixFastTanH(x);
  case ArcSinH:
    return TallixFastArcSinH(x);
  case ArcCosH:
    return TallixFastArcCosH(x);
  case ArcTanH:
    return TallixFastArcTanH(x);
  case ArcCscH:
    return TallixFastArcCscH(x);
  case ArcSecH:
    return TallixFastArcSecH(x);
  case ArcCotH:
    return TallixFastArcCotH(x);
  case Not:
    return CompareFlags(0.0, x).Equal ? 1.0 : 0.0;
  default:
    return NaN;
  }
}

double Binary(TOperation Operation, double a, double b) {
  using enum TOperation;
  switch (Operation) {
  case Add:
    return a + b;
  case Sub:
    return a - b;
  case Mul:
    return a * b;
  case Div:
    return a / b;
  case DivE:
    return TallixFastDivE(a, b);
  case Mod:
    return std::fmod(a, b);
  case Power:
    return TallixFastPower(a, b);
  case IntPower:
    return TallixFastIntPower(a, b);
  case Max:
    return MaxMin(true, true, a, b);
  case Min:
    return MaxMin(false, true, a, b);
  case ArcTan2:
    return std::atan2(a, b);
  case Hypot:
    return TallixFastHypot(a, b);
  case SqrAdd:
    return a * a + b * b;
  case And:
    return !CompareFlags(0.0, a).Equal && !CompareFlags(0.0, b).Equal ? 1.0
                                                                      : 0.0;
  case Or:
    return !CompareFlags(0.0, a).Equal || !CompareFlags(0.0, b).Equal ? 1.0
                                                                      : 0.0;
  case Xor:
    return CompareFlags(0.0, a).Equal != CompareFlags(0.0, b).Equal ? 1.0 : 0.0;
  case BooleanEQ:
    return CompareFlags(a, b).Equal ? 1.0 : 0.0;
  case BooleanNE:
    return CompareFlags(a, b).Equal ? 0.0 : 1.0;
  case BooleanLT:
    return CompareFlags(a, b).Below ? 1.0 : 0.0;
  case BooleanGE:
    return CompareFlags(a, b).Below ? 0.0 : 1.0;
  case BooleanGT: {
    const TFlags F = CompareFlags(a, b);
    return F.Below || F.Equal ? 0.0 : 1.0;
  }
  case BooleanLE: {
    const TFlags F = CompareFlags(a, b);
    return F.Below || F.Equal ? 1.0 : 0.0;
  }
  default:
    return NaN;
  }
}

} // namespace fast
