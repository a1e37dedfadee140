// Scalar semantics of the fast back end for the operations that its code
// calls out for (and for the batch evaluator): glibc's libm where it gives
// what the exact back end gives, and the exact back end's own special
// values (saturations, the power template's branches, NaN treated by the
// x87 comparison flags) where it does not.
#pragma once

#include <cstdint>

#include "tcompile/TCompile.h"

namespace fast {

// The x87 comparison flags of "a compared with b": Below (CF) and Equal
// (ZF) are both set when either is NaN, which also raises invalid.
struct TFlags {
  bool Below = false;
  bool Equal = false;
};
TFlags CompareFlags(double a, double b);

// Saturation of the exact back end's hyperbolic tangent and of its inverse.
inline constexpr double TanHLimit = 5678.22249441322;

// Raises the invalid-operation flag (a NaN produced on purpose).
double InvalidNaN();

// One generator step on State; returns the number drawn, 0 to 1.
double NextRandom(uint64_t &State);

// MAX and MIN as the x87 code gives them: it keeps ST0 when ST0 >= ST1
// (MAX) or ST0 < ST1 or unordered (MIN), and ST0 is the right operand b
// after the stack shortcut, the left one a otherwise.
double MaxMin(bool IsMax, bool Shortcut, double a, double b);

// One- and two-operand operations (MAX and MIN in the shortcut order, as
// for two cells); Unary and Binary take every operation
// of their arity except IF, the cell access and the random number.
double Unary(TOperation Operation, double x);
double Binary(TOperation Operation, double a, double b);

// Operations that generated code calls by address (System V, doubles in
// xmm0 and xmm1, result in xmm0).
extern "C" {
double TallixFastPower(double a, double b);
double TallixFastIntPower(double a, double b);
double TallixFastExp(double x);
double TallixFastSinH(double x);
double TallixFastCosH(double x);
double TallixFastTanH(double x);
double TallixFastArcCtg(double x);
double TallixFastArcSinH(double x);
double TallixFastArcCosH(double x);
double TallixFastArcTanH(double x);
double TallixFastArcSecH(double x);
double TallixFastArcCotH(double x);
double TallixFastArcCscH(double x);
double TallixFastSgn(double x);
double TallixFastDivE(double a, double b);
double TallixFastHypot(double a, double b);
int64_t TallixFastLoop(double First, double Second, double Count, double *Step,
                       double *Start);
}

// Whole exponent of IntPower: b rounded to nearest to a 32-bit integer,
// INT32_MIN (and invalid) when out of range or NaN, as the x87 stores it.
int32_t IntPowerExponent(double b);

} // namespace fast
