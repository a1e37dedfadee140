// Evaluation over arrays: one translated formula for N sets of parameter
// values, structure of arrays (one input span per varying parameter, one
// output span).
//
// The operation list becomes generated vector code (fast_batch_code.h): a
// loop over the points with the values in AVX-512, AVX2 or SSE registers
// (the widest this processor has, chosen at run time), glibc's vector math
// library for the elementary functions and no FMA contraction. The rarer
// operations call a helper that runs this file's vector kernels or the
// scalar semantics lane by lane, and so do vectors with an argument the
// vector library mishandles (NaN, infinities, huge trigonometric
// arguments). Formulas with random numbers, cell access by address or
// integrals run point by point through the scalar fast code, so that the
// generator advances point after point as in a loop of single runs.
// Results agree with the scalar fast code within the vector library's
// accuracy (4 ulp at most, as glibc documents it) and are the same bits
// for arithmetic, rounding, comparisons and logic. Faults are reported per
// call: the most serious kind met at any point, in the order one scalar
// run reports them (an abort, invalid, division by zero, overflow).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fast/fast_code.h"
#include "fast/fast_program.h"

namespace fast {

// The more serious of two faults in the order above: what a call over many
// points reports when its points fault differently.
TRunFault MoreSeriousFault(TRunFault A, TRunFault B);

// A call's view of its object's stop requests: RequestStop counts them in
// Requests from any thread, and the call ends once the count is no longer
// Mark, its value when the call started.
struct TStopCheck {
  const std::atomic<uint64_t> *Requests = nullptr;
  uint64_t Mark = 0;
  bool Requested() const {
    return Requests != nullptr &&
           Requests->load(std::memory_order_acquire) != Mark;
  }
};

class TFastBatch {
public:
  TFastBatch();
  ~TFastBatch();
  TFastBatch(const TFastBatch &) = delete;
  TFastBatch &operator=(const TFastBatch &) = delete;

  // Varying lists the parameter indices whose values come from the input
  // spans, in the order of the spans; every other parameter is read from
  // its cell once per call.
  bool Build(TProgram &Program, const TCellResolver &CellOf,
             const std::vector<int32_t> &Varying, uint64_t *RndSeed);
  void SetArrays(const THostArrayEntry *Arrays, uint32_t Count);

  // Output[i] = the formula at Inputs[k][i]; every span needs Count values
  // and Inputs one span per varying parameter. NotCompiled when not built
  // or the spans do not fit. Stopped when Stop is requested before the last
  // point: the points from the first one not computed on are NaN.
  // The vector code keeps its scratch on the caller's stack: calls from
  // several threads may run at once. The point-by-point code runs at most
  // one call at a time (its cells, run state and the generator state are
  // shared); the caller serialises those calls.
  TRunFault Run(std::span<const double *const> Inputs, double *Output,
                size_t Count, const TStopCheck &Stop = {});
  // True when Run goes point by point through the scalar fast code.
  bool RunsPointByPoint() const;
  // Ends a point-by-point run's integration loop; safe from any thread.
  void RequestStop();

  // "avx512", "avx2", "sse4.1" (vector code in zmm, ymm or xmm registers)
  // or "scalar" (point by point).
  const char *Method() const;
  const std::string &GetError() const;

  // For tests and measurements: use the kernels of Name ("avx512", "avx2",
  // "sse4.1", "scalar"; empty for the widest) from the next Build on.
  // False when this processor lacks them.
  static bool ForceMethodForTesting(const std::string &Name);

private:
  struct TImpl;
  std::unique_ptr<TImpl> Impl;
};

} // namespace fast
