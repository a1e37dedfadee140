// The fast back end: native x86-64 code translated from the operation list
// (fast_program.h) with scalar SSE2 arithmetic (SSE4.1 rounding), values
// kept in xmm registers, constant integer powers unrolled, glibc's libm
// for the elementary functions (called directly where no special value of
// the exact back end can arise) and the integration loops' sum, variable,
// step width and counter in registers (in frame slots for loops nested
// deeper than the registers allow).
//
// The contract of fast mode (which results may differ from the exact back
// end and by how much, faults, NaN, special values, what is not covered)
// is written in the README's "Fast mode" section and summed up in
// tcompile/TCompile.h.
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
  // Where Build stores the code: a mapping of its own unless a placer is
  // set (a compiler object lends its host layer's mapping, so that one
  // switch to executable covers both codes). The placer returns where the
  // code will run, or null with the reason.
  using TPlacer =
      std::function<TEntryPoint(const uint8_t *, size_t, std::string &)>;
  void SetPlacer(TPlacer Placer);
  void Clear();
  // The table of exterior arrays (the host layer's, same guest addresses):
  // a cell load by computed address reaches the one whose guest base its
  // step names, a store none.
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
