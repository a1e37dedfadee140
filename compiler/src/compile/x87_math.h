// The x87 operations that constant folding shares with the generated code.
// Each helper runs the very instruction bytes of the matching template on
// an 80-bit value, so a folded constant and the value the code computes at
// run time agree, including the x87's own limits (fsin, fcos and fptan
// leave arguments of magnitude 2^63 and more unreduced).
//
// x86-64 with GCC or Clang only: long double is the x87 80-bit format.
#pragma once

#include <cstdint>

namespace x87 {

static_assert(sizeof(long double) >= 10, "long double must be x87 extended");

// fsin (D9 FE)
inline long double Sin(long double x) {
  asm(".byte 0xd9, 0xfe" : "+t"(x));
  return x;
}

// fcos (D9 FF)
inline long double Cos(long double x) {
  asm(".byte 0xd9, 0xff" : "+t"(x));
  return x;
}

// fptan (D9 F2) and the pop of its 1.0. Returns false when the argument
// was out of range: the x87 then sets C2 and pushes nothing, so the code
// "fptan; fstp st(0)" would pop the argument itself.
inline bool Tan(long double x, long double &Result) {
  uint16_t Status;
  asm(".byte 0xd9, 0xf2\n\t" // fptan
      "fnstsw %%ax\n\t"
      "testb $4, %%ah\n\t" // C2
      "jnz 1f\n\t"
      ".byte 0xdd, 0xd8\n" // fstp st(0)
      "1:"
      : "+t"(x), "=a"(Status)
      :
      : "st(1)");
  Result = x;
  return (Status & 0x0400) == 0;
}

// fpatan (D9 F3): the angle of the point (x, y), arctan(y / x).
inline long double Atan2(long double y, long double x) {
  long double Result;
  asm(".byte 0xd9, 0xf3" : "=t"(Result) : "0"(x), "u"(y) : "st(1)");
  return Result;
}

// fyl2x (D9 F1): y * log2(x).
inline long double Yl2x(long double y, long double x) {
  long double Result;
  asm(".byte 0xd9, 0xf1" : "=t"(Result) : "0"(x), "u"(y) : "st(1)");
  return Result;
}

// fsqrt (D9 FA)
inline long double Sqrt(long double x) {
  asm(".byte 0xd9, 0xfa" : "+t"(x));
  return x;
}

// fldln2; fxch st(1); fyl2x (the natural logarithm template)
inline long double Ln(long double x) {
  asm(".byte 0xd9, 0xed, 0xd9, 0xc9, 0xd9, 0xf1" : "+t"(x) : : "st(1)");
  return x;
}

// fldlg2; fxch st(1); fyl2x (the common logarithm template)
inline long double Log10(long double x) {
  asm(".byte 0xd9, 0xec, 0xd9, 0xc9, 0xd9, 0xf1" : "+t"(x) : : "st(1)");
  return x;
}

// fld1; fxch st(1); fyl2x (the base 2 logarithm template)
inline long double Log2(long double x) {
  asm(".byte 0xd9, 0xe8, 0xd9, 0xc9, 0xd9, 0xf1" : "+t"(x) : : "st(1)");
  return x;
}

// 2^t: t is split into n = round(t) and f = t - n; 2^f = f2xm1(f) + 1 is
// scaled by 2^n.
//   fld st(0); frndint; fsub st(1), st(0); fxch st(1); f2xm1; fld1;
//   faddp st(1), st(0); fscale; fstp st(1)
inline long double Exp2(long double t) {
  asm(".byte 0xd9, 0xc0, 0xd9, 0xfc, 0xdc, 0xe9, 0xd9, 0xc9, 0xd9, 0xf0\n\t"
      ".byte 0xd9, 0xe8, 0xde, 0xc1, 0xd9, 0xfd, 0xdd, 0xd9"
      : "+t"(t)
      :
      : "st(1)", "st(2)");
  return t;
}

// e^x, the exponential template: fldl2e; fmulp st(1), st(0); then Exp2.
inline long double Exp(long double x) {
  asm(".byte 0xd9, 0xea, 0xde, 0xc9\n\t"
      ".byte 0xd9, 0xc0, 0xd9, 0xfc, 0xdc, 0xe9, 0xd9, 0xc9, 0xd9, 0xf0\n\t"
      ".byte 0xd9, 0xe8, 0xde, 0xc1, 0xd9, 0xfd, 0xdd, 0xd9"
      : "+t"(x)
      :
      : "st(1)", "st(2)");
  return x;
}

// fistp qword: x rounded in the current rounding mode. A result that does
// not fit (and NaN) raises the invalid operation and gives INT64_MIN.
inline int64_t RoundToInt64(long double x) {
  int64_t Result;
  asm("fistpll %0" : "=m"(Result) : "t"(x) : "st");
  return Result;
}

// fistp qword under a copy of the control word with rounding toward zero;
// the control word is restored afterwards.
inline int64_t TruncToInt64(long double x) {
  int64_t Result;
  uint16_t Saved, Chopped;
  asm("fnstcw %1\n\t"
      "movzwl %1, %%eax\n\t"
      "orl $0x0c00, %%eax\n\t"
      "movw %%ax, %2\n\t"
      "fldcw %2\n\t"
      "fistpll %0\n\t"
      "fldcw %1"
      : "=m"(Result), "=m"(Saved), "=m"(Chopped)
      : "t"(x)
      : "st", "eax");
  return Result;
}

// The x87 control word: 64-bit significand, round to nearest, every
// exception masked (the flags still record what happened).
inline void LoadExtendedControlWord() {
  const uint16_t Word = 0x037F;
  asm volatile("fldcw %0" : : "m"(Word));
}

inline uint16_t StoreControlWord() {
  uint16_t Word;
  asm volatile("fnstcw %0" : "=m"(Word));
  return Word;
}

inline void LoadControlWord(uint16_t Word) {
  asm volatile("fldcw %0" : : "m"(Word));
}

} // namespace x87
