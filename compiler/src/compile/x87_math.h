// The x87 operations that constant folding shares with the generated code.
// Each helper runs the very instruction bytes of the matching template on
// an 80-bit value, so a folded constant and the value the code computes at
// run time agree.
//
// x86-64 with GCC or Clang only: long double is the x87 80-bit format.
#pragma once

#include <cstdint>

namespace x87 {

static_assert(sizeof(long double) >= 10, "long double must be x87 extended");

// fsin, fcos and fptan leave an argument of magnitude 2^63 and more
// unreduced and say so in C2. The templates then reduce it by 2 pi and try
// again: P = 2 * fldpi exceeds 2 pi by E = ReduceHigh + ReduceLow (the
// constants of ops/operation_table.h, checked there); an fprem1
// loop gives r1 = x - q P exactly, q = (x - r1) / P is known to 64 bits, and
// r1 + q E is x reduced by q periods of the true 2 pi. Each round shrinks
// the argument by about 2^65, so a few rounds bring any value in range.
inline constexpr double ReduceHigh = 1.0033115225336665e-19;
inline constexpr double ReduceLow = -4.9173324685924834e-36;

// One round of the reduction, the templates' bytes:
//   fldpi; fadd st(0), st(0); fld st(1);
//   1: fprem1; fnstsw ax; sahf; jp 1b;
//   fsub st(2), st(0); fxch st(1); fdiv st(2), st(0); fstp st(0);
//   fld st(1); fld ReduceLow; fmulp; faddp; fxch st(1);
//   fld ReduceHigh; fmulp; faddp
// (here with "test ah, 4" for sahf, which long mode may lack).
#define TALLIX_X87_REDUCE                                                      \
  ".byte 0xd9, 0xeb, 0xd8, 0xc0, 0xd9, 0xc1\n"                                 \
  "2:\n\t"                                                                     \
  ".byte 0xd9, 0xf5\n\t"                                                       \
  "fnstsw %%ax\n\t"                                                            \
  "testb $4, %%ah\n\t"                                                         \
  "jnz 2b\n\t"                                                                 \
  ".byte 0xdc, 0xea, 0xd9, 0xc9, 0xdc, 0xfa, 0xdd, 0xd8, 0xd9, 0xc1\n\t"       \
  "fldl %1\n\t"                                                                \
  ".byte 0xde, 0xc9, 0xde, 0xc1, 0xd9, 0xc9\n\t"                               \
  "fldl %2\n\t"                                                                \
  ".byte 0xde, 0xc9, 0xde, 0xc1\n\t"

// Instruction (the bytes of fsin, fcos or fptan) on x, reduced and tried
// again while C2 is set, then the bytes After.
#define TALLIX_X87_REDUCED(Instruction, After)                                 \
  asm("1:\n\t"                                                                 \
      ".byte " Instruction "\n\t"                                              \
      "fnstsw %%ax\n\t"                                                        \
      "testb $4, %%ah\n\t"                                                     \
      "jz 3f\n\t" TALLIX_X87_REDUCE "jmp 1b\n"                                 \
      "3:" After                                                               \
      : "+t"(x)                                                                \
      : "m"(ReduceLow), "m"(ReduceHigh)                                        \
      : "ax", "cc", "st(1)", "st(2)", "st(3)")

// fsin (D9 FE)
inline long double Sin(long double x) {
  TALLIX_X87_REDUCED("0xd9, 0xfe", "");
  return x;
}

// fcos (D9 FF)
inline long double Cos(long double x) {
  TALLIX_X87_REDUCED("0xd9, 0xff", "");
  return x;
}

// fptan (D9 F2; it pushes nothing while C2 is set), and the pop of its 1.0.
inline long double Tan(long double x) {
  TALLIX_X87_REDUCED("0xd9, 0xf2", "\n\t.byte 0xdd, 0xd8");
  return x;
}

#undef TALLIX_X87_REDUCED
#undef TALLIX_X87_REDUCE

// fprem (D9 F8) until C2 clears: the exact remainder of x by y, with the
// sign of x (the Mod template).
inline long double Remainder(long double x, long double y) {
  asm("1:\n\t"
      ".byte 0xd9, 0xf8\n\t"
      "fnstsw %%ax\n\t"
      "testb $4, %%ah\n\t"
      "jnz 1b"
      : "+t"(x)
      : "u"(y)
      : "ax", "cc");
  return x;
}

// frndint (D9 FC) in the current rounding mode.
inline long double RoundToIntegral(long double x) {
  asm(".byte 0xd9, 0xfc" : "+t"(x));
  return x;
}

// frndint under a copy of the control word with the rounding bits Mode
// (0x0400 down, 0x0800 up, 0x0C00 toward zero) set; the control word is
// restored afterwards.
inline long double RoundToIntegral(long double x, uint16_t Mode) {
  uint16_t Saved, Changed;
  asm("fnstcw %1\n\t"
      "movzwl %1, %%eax\n\t"
      "orl %3, %%eax\n\t"
      "movw %%ax, %2\n\t"
      "fldcw %2\n\t"
      ".byte 0xd9, 0xfc\n\t"
      "fldcw %1"
      : "+t"(x), "=m"(Saved), "=m"(Changed)
      : "r"(static_cast<uint32_t>(Mode))
      : "eax");
  return x;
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
