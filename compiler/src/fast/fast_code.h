// The fast back end: native x86-64 code translated from the operation list
// (fast_program.h) with scalar SSE2 arithmetic (SSE4.1 rounding), values
// kept in xmm registers, constant integer powers unrolled, glibc's libm
// for the elementary functions and the integration loops' sum, variable,
// step width and counter in registers.
//
// Contract of fast mode (what may differ from the exact back end):
// - Values. Arithmetic runs in double precision instead of the x87's
//   64-bit significand, and the elementary functions are glibc's (correctly
//   rounded or within 1 ulp) instead of the x87 instructions and templates.
//   Measured against the exact back end over 20000 random arguments each:
//   sin, cos, tan, atan, asin, ln, sqrt on their usual ranges differ on
//   0.03-0.3 % of arguments by 1 ulp (sin next to its zeros by up to 29
//   ulp, where the x87 is the less accurate); exp over [-5, 5] on 0.07 %
//   and over [-700, 700] on 5.3 %, log10 on 3.6 %, by 1 ulp; sinh and
//   tanh, which the exact back end builds from its exponential, on 11-26 %
//   by up to 2 ulp. Whole formulas differ in their last bits on many
//   inputs. Tests hold fast results to a relative 1e-12 of the exact ones
//   for single operations and 1e-6 for random formulas of up to seven
//   levels (cancellation and steps of FLOOR or comparisons magnify any
//   rounding difference).
// - Large trigonometric arguments are reduced exactly by the C library.
//   The x87 reduces with a 66-bit pi (for arguments of 1e3 to 1e6 the two
//   differ on 89 % of arguments, by a relative 3.4e-10 at most) and leaves
//   arguments of 2^63 and more unreduced (sin(1e20) gives 1e20 there);
//   fast mode gives the true sine.
// - Mod is the exact remainder (fmod); the x87 template does one partial
//   remainder step, which differs for quotients of 2^64 and more.
// - Integer division truncates the exact quotient (a quotient that rounds
//   up to a whole number is corrected by its exact residual), where the
//   x87 truncates the quotient rounded to 64 bits: they differ only when
//   that rounding reaches a whole number.
// - Integer powers square and multiply in double precision: the relative
//   difference grows with the exponent, about 1e-16 per squaring and
//   multiplication, so 1e-7 for exponents near 2^31.
// - Integrals: the step width and the first midpoint are computed at the
//   x87's precision, as the exact code does, and the steps add the width
//   in double precision as its cells do, so both meet the same points
//   (an IF on a variable that steps onto 0 decides alike); the variable's
//   cell ends at the value the exact code leaves there.
// - Faults. A checked run reports the same kinds as the exact one, from
//   the SSE status (MXCSR) instead of the x87 status word: invalid
//   operation first, then division by zero, then overflow; a bad array
//   address and a stop (RequestStop or the deadline, checked at every
//   integration step) end the run with NaN as in exact mode. Which of
//   several faults of one formula comes first can differ where the exact
//   back end computes through a different intermediate (a hyperbolic sine
//   that overflows reports overflow here, division by zero there). The
//   logic operations (AND, OR, XOR) test both operands where the x87 code
//   may stop after the first, so a NaN in the second can add an invalid
//   fault.
// - NaN comparisons behave as the x87 flags make them: a comparison with a
//   NaN raises invalid and gives 1 for =, <, <= and 0 for <>, >, >=; NaN
//   counts as 0 for AND, OR, XOR, NOT and an IF condition; SGN and TANH of
//   NaN give 1, ARCCTG of NaN pi/2, ARCSINH and ARCTANH of NaN 0. MAX and MIN
//   with a NaN (or zeros of both signs) give the operand the x87 code
//   gives, which depends on its operand join: the operation list records
//   the order (TStep::Shortcut) and fast code follows it.
// - Special values kept from the exact back end: the power's branches
//   (0^0 = 1, a^0 = 1 for a <= 0 even for a NaN exponent, 0^b = 0 for
//   b > 0, a negative base to a whole power is the signed power, a
//   negative base to a broken power NaN, 0 to a negative power NaN with
//   invalid, and an infinite b*ln(a) NaN with invalid), EXP, SINH and COSH
//   of an infinity NaN (invalid), the saturations of TANH, ARCTANH,
//   ARCCOSH, and IntPower's exponent rounded to a 32-bit integer (out of
//   range: -2^31 with invalid).
// - Not covered (the translation is refused and the exact code runs):
//   integrals nested more than three deep (each open level keeps three
//   xmm registers and a general register), and processors without SSE4.1.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "fast/fast_program.h"
#include "host/lowering.h"
#include "tcompile/TCompile.h"

namespace fast {

// Parameter index -> address of its cell, as the patch pass left it.
using TCellResolver = std::function<double *(int32_t)>;

// Memory shared by a run of fast code and the host.
struct TRunState {
  uint32_t Stop = 0;  // set from any thread to end an integration loop
  uint32_t Fault = 0; // TRunFault recorded by an abort, 0 = none
  const THostArrayEntry *Arrays = nullptr;
  uint32_t ArrayCount = 0;
};

class TFastCode {
public:
  TFastCode();
  ~TFastCode();
  TFastCode(const TFastCode &) = delete;
  TFastCode &operator=(const TFastCode &) = delete;

  // True when this processor runs fast code (SSE4.1).
  static bool Supported();

  // Translates Program; RndSeed is the generator state the code advances
  // (the compiler object's). False with GetError() when the program is
  // malformed or not covered; the entry is then null.
  bool Build(TProgram &Program, const TCellResolver &CellOf, uint64_t *RndSeed);
  void Clear();
  // The table of exterior arrays that cell loads and stores by computed
  // address may reach (the host layer's, same guest addresses).
  void SetArrays(const THostArrayEntry *Arrays, uint32_t Count);

  // Callable as `double (*)()`; null before a successful Build.
  TEntryPoint GetEntry() const;
  // Runs with MXCSR at round to nearest, all exceptions masked, sticky
  // flags cleared; reports the first fault; restores the caller's MXCSR.
  TRunResult RunChecked(int TimeoutMs = 0);
  void RequestStop();
  const std::string &GetError() const;
  // Bytes of machine code (for tests and measurements).
  size_t CodeSize() const;

private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

} // namespace fast
