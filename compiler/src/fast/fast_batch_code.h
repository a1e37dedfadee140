// Generated vector code for evaluation over arrays: the operation list
// becomes one loop over the points, a vector of points per pass, with the
// values in vector registers (AVX-512 zmm, AVX2 ymm or SSE xmm), glibc's
// vector math library called directly for the elementary functions it has,
// and a helper (fast_batch.cpp) called for the rarer operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fast/fast_program.h"

namespace fast {

enum class TVectorSet : uint8_t { Sse, Avx2, Avx512 };

// The generated function: Output[i] = formula(Inputs[k][i]) for Bytes / 8
// points (a positive multiple of the lane count). Splats holds one value
// per splat slot, repeated over the lanes, every slot 64 bytes apart.
// Streaming (nonzero) stores the results past the caches (non-temporal
// stores), for an output aligned to the vector's size.
using TBatchEntry = void (*)(const double *const *Inputs, double *Output,
                             size_t Bytes, const double *Splats,
                             uint64_t Streaming);

// What the helper computes on Values (three vectors: the operands in order,
// the result written over the first), called by the generated code for
// the operations it has no instructions for.
using TBatchHelper = void (*)(double *Values, uint64_t Operation,
                              uint64_t Shortcut);

// Slot sizes of the splat table, whatever the width.
constexpr size_t SplatStride = 64;

struct TBatchSplat {
  double *Cell = nullptr; // read once per call; else Value
  double Value = 0.0;
};

struct TBatchTranslation {
  std::vector<uint8_t> Code;
  std::vector<TBatchSplat> Splats;
};

// Translates Program, whose steps are all covered (no random numbers,
// integrals or access by address). InputOf gives the input span of a
// parameter index or -1 for a cell, CellOf the cell's address.
bool TranslateBatch(const TProgram &Program, TVectorSet Set,
                    TBatchHelper Helper,
                    const std::function<int32_t(int32_t)> &InputOf,
                    const std::function<double *(int32_t)> &CellOf,
                    TBatchTranslation &Result, std::string &Error);

} // namespace fast
