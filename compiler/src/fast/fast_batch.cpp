// Evaluation over arrays (see fast_batch.h): block by block in vector
// registers, lane by lane for the rarer operations, or point by point
// through the scalar fast code.
#include "fast/fast_batch.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>

#include <immintrin.h>

#include "fast/fast_math.h"

namespace fast {
namespace {

#if defined(__x86_64__)

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512dq"))),      \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f,avx512dq")
#endif
#define KERNEL_NAMESPACE avx512
#define KERNEL_TARGET __attribute__((target("avx512f,avx512dq")))
#define KERNEL_BYTES 64
#define KERNEL_MVEC(f) _ZGVeN8v_##f
#define KERNEL_MVEC2(f) _ZGVeN8vv_##f
#define KERNEL_SQRT(v) ((TVector)_mm512_maskz_sqrt_pd(0xFF, (__m512d)(v)))
// roundscale: the low bits select the mode as roundsd does, bit 2 the
// current mode, bit 3 no precision exception.
#define KERNEL_ROUND(v, m)                                                     \
  ((TVector)_mm512_maskz_roundscale_pd(0xFF, (__m512d)(v), (m)))
#include "fast/fast_batch_kernels.inc"
#undef KERNEL_NAMESPACE
#undef KERNEL_TARGET
#undef KERNEL_BYTES
#undef KERNEL_MVEC
#undef KERNEL_MVEC2
#undef KERNEL_SQRT
#undef KERNEL_ROUND
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))),                  \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#define KERNEL_NAMESPACE avx2
#define KERNEL_TARGET __attribute__((target("avx2")))
#define KERNEL_BYTES 32
#define KERNEL_MVEC(f) _ZGVdN4v_##f
#define KERNEL_MVEC2(f) _ZGVdN4vv_##f
#define KERNEL_SQRT(v) ((TVector)_mm256_sqrt_pd((__m256d)(v)))
#define KERNEL_ROUND(v, m) ((TVector)_mm256_round_pd((__m256d)(v), (m)))
#include "fast/fast_batch_kernels.inc"
#undef KERNEL_NAMESPACE
#undef KERNEL_TARGET
#undef KERNEL_BYTES
#undef KERNEL_MVEC
#undef KERNEL_MVEC2
#undef KERNEL_SQRT
#undef KERNEL_ROUND
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("sse4.1"))),                \
                             apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("sse4.1")
#endif
#define KERNEL_NAMESPACE sse41
#define KERNEL_TARGET __attribute__((target("sse4.1")))
#define KERNEL_BYTES 16
#define KERNEL_MVEC(f) _ZGVbN2v_##f
#define KERNEL_MVEC2(f) _ZGVbN2vv_##f
#define KERNEL_SQRT(v) ((TVector)_mm_sqrt_pd((__m128d)(v)))
#define KERNEL_ROUND(v, m) ((TVector)_mm_round_pd((__m128d)(v), (m)))
#include "fast/fast_batch_kernels.inc"
#undef KERNEL_NAMESPACE
#undef KERNEL_TARGET
#undef KERNEL_BYTES
#undef KERNEL_MVEC
#undef KERNEL_MVEC2
#undef KERNEL_SQRT
#undef KERNEL_ROUND
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

// Points per block: the block's values stay in the first-level cache.
constexpr size_t BlockSize = 256;

struct TKernels {
  const char *Name = "scalar";
  bool (*Unary)(TOperation, const double *, double *, size_t) = nullptr;
  bool (*Binary)(TOperation, bool, const double *, const double *, double *,
                 size_t) = nullptr;
  void (*If)(const double *, const double *, const double *, double *,
             size_t) = nullptr;
  void (*IntPower)(const double *, uint32_t, bool, double *, size_t) = nullptr;
  size_t Lanes = 1;
};

// The kernels of each instruction set this processor has, widest first.
std::vector<TKernels> AvailableKernels() {
  std::vector<TKernels> List;
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
    List.push_back({"avx512", &avx512::Unary, &avx512::Binary, &avx512::If,
                    &avx512::IntPower, avx512::Lanes});
  if (__builtin_cpu_supports("avx2"))
    List.push_back({"avx2", &avx2::Unary, &avx2::Binary, &avx2::If,
                    &avx2::IntPower, avx2::Lanes});
  if (__builtin_cpu_supports("sse4.1"))
    List.push_back({"sse4.1", &sse41::Unary, &sse41::Binary, &sse41::If,
                    &sse41::IntPower, sse41::Lanes});
#endif
  List.push_back(TKernels{});
  return List;
}

const std::vector<TKernels> &Available() {
  static const std::vector<TKernels> List = AvailableKernels();
  return List;
}

std::atomic<size_t> Chosen{0};

const TKernels &Kernels() {
  return Available()[Chosen.load(std::memory_order_relaxed)];
}

// Where a value of the block program comes from.
struct TSource {
  enum class TKind : uint8_t { Input, Cell, Const };
  TKind Kind = TKind::Const;
  int32_t Input = 0;      // span number
  double *Cell = nullptr; // cell read once per call
  double Value = 0.0;
};

bool NeedsScalarCode(const TProgram &Program) {
  for (const TStep &Step : Program.Steps()) {
    if (Step.Kind == TStepKind::IntegralHead ||
        Step.Kind == TStepKind::IntegralTail)
      return true;
    if (Step.Kind == TStepKind::Apply &&
        (Step.Operation == TOperation::Rnd ||
         Step.Operation == TOperation::FldValue ||
         Step.Operation == TOperation::FstpValue))
      return true;
  }
  return false;
}

} // namespace

struct TFastBatch::TImpl {
  bool Built = false;
  bool PointByPoint = false;
  std::string Error;
  size_t InputCount = 0;
  // Block program: the steps with their sources resolved.
  std::vector<TStep> Steps;
  std::vector<TSource> Sources; // one per load step, in order
  size_t MaxDepth = 0;
  // Point by point: the scalar code reads the varying values from here.
  TFastCode Scalar;
  std::vector<double> ScalarCells;
  // Work memory of Run, kept from call to call: one buffer per stack
  // depth, the broadcasts of constant and cell sources, padded copies of
  // the inputs for a short last block.
  std::vector<double> Buffers, Broadcasts, Tail;
  std::vector<const double *> Stack;
};

TFastBatch::TFastBatch() : Impl(std::make_unique<TImpl>()) {}
TFastBatch::~TFastBatch() = default;

const char *TFastBatch::Method() const {
  return Impl->PointByPoint ? "scalar" : Kernels().Name;
}

bool TFastBatch::ForceMethodForTesting(const std::string &Name) {
  const std::vector<TKernels> &List = Available();
  for (size_t i = 0; i < List.size(); ++i)
    if (Name.empty() ? i == 0 : Name == List[i].Name) {
      Chosen.store(i, std::memory_order_relaxed);
      return true;
    }
  return false;
}

const std::string &TFastBatch::GetError() const {
  return Impl->Error;
}

void TFastBatch::SetArrays(const THostArrayEntry *Arrays, uint32_t Count) {
  Impl->Scalar.SetArrays(Arrays, Count);
}

bool TFastBatch::Build(TProgram &Program, const TCellResolver &CellOf,
                       const std::vector<int32_t> &Varying, uint64_t *RndSeed) {
  TImpl &H = *Impl;
  H.Built = false;
  H.PointByPoint = false;
  H.Error.clear();
  H.Steps.clear();
  H.Sources.clear();
  H.MaxDepth = 0;
  H.Scalar.Clear();
  if (!TFastCode::Supported()) {
    H.Error = "fast code needs an x86-64 processor with SSE4.1";
    return false;
  }
  if (!Program.Check()) {
    H.Error = Program.GetError();
    return false;
  }
  H.InputCount = Varying.size();
  auto InputOf = [&Varying](int32_t Index) {
    for (size_t k = 0; k < Varying.size(); ++k)
      if (Varying[k] == Index)
        return static_cast<int32_t>(k);
    return int32_t{-1};
  };
  try {
    if (NeedsScalarCode(Program) || Kernels().Lanes == 1) {
      H.PointByPoint = true;
      H.ScalarCells.assign(Varying.size(), 0.0);
      TCellResolver Redirect = [&](int32_t Index) -> double * {
        const int32_t k = InputOf(Index);
        return k >= 0 ? &H.ScalarCells[k] : CellOf(Index);
      };
      if (!H.Scalar.Build(Program, Redirect, RndSeed)) {
        H.Error = H.Scalar.GetError();
        return false;
      }
      H.Built = true;
      return true;
    }
    size_t Depth = 0;
    for (const TStep &Step : Program.Steps()) {
      if (Step.Kind == TStepKind::LoadConst) {
        H.Sources.push_back({TSource::TKind::Const, 0, nullptr, Step.Value});
        ++Depth;
      } else if (Step.Kind == TStepKind::LoadParameter) {
        const int32_t k = InputOf(Step.Index);
        if (k >= 0) {
          H.Sources.push_back({TSource::TKind::Input, k, nullptr, 0.0});
        } else {
          double *Cell = CellOf(Step.Index);
          if (Cell == nullptr) {
            H.Error = "no cell for a parameter";
            return false;
          }
          H.Sources.push_back({TSource::TKind::Cell, 0, Cell, 0.0});
        }
        ++Depth;
      } else {
        const TArity Arity = ArityOf(Step.Operation);
        Depth += Arity.Pushes - Arity.Pops;
      }
      H.MaxDepth = std::max(H.MaxDepth, Depth);
      H.Steps.push_back(Step);
    }
    H.Buffers.assign((H.MaxDepth + 1) * BlockSize, 0.0);
    H.Broadcasts.assign(H.Sources.size() * BlockSize, 0.0);
    H.Tail.assign(Varying.size() * BlockSize, 0.0);
    H.Stack.assign(H.MaxDepth + 1, nullptr);
    H.Built = true;
    return true;
  } catch (const std::exception &) {
    H.Error = "out of memory while translating to fast code";
    return false;
  }
}

TRunFault TFastBatch::Run(std::span<const double *const> Inputs, double *Output,
                          size_t Count) {
  TImpl &H = *Impl;
  if (!H.Built || Inputs.size() != H.InputCount ||
      (Count != 0 && Output == nullptr))
    return TRunFault::NotCompiled;
  for (const double *Input : Inputs)
    if (Count != 0 && Input == nullptr)
      return TRunFault::NotCompiled;

  if (H.PointByPoint) {
    TRunFault First = TRunFault::None;
    for (size_t i = 0; i < Count; ++i) {
      for (size_t k = 0; k < Inputs.size(); ++k)
        H.ScalarCells[k] = Inputs[k][i];
      const TRunResult Result = H.Scalar.RunChecked();
      Output[i] = Result.Value;
      if (First == TRunFault::None)
        First = Result.Fault;
    }
    return First;
  }

  const TKernels &K = Kernels();
  std::vector<double> &Buffers = H.Buffers, &Broadcasts = H.Broadcasts,
                      &Tail = H.Tail;
  std::vector<const double *> &Stack = H.Stack;
  for (size_t s = 0; s < H.Sources.size(); ++s) {
    const TSource &Source = H.Sources[s];
    if (Source.Kind == TSource::TKind::Input)
      continue;
    const double Value =
        Source.Kind == TSource::TKind::Const ? Source.Value : *Source.Cell;
    std::fill_n(&Broadcasts[s * BlockSize], BlockSize, Value);
  }

  uint32_t Saved = 0, After = 0;
  uint16_t Status = 0;
  asm volatile("stmxcsr %0" : "=m"(Saved));
  const uint32_t RunMxcsr = 0x1F80;
  asm volatile("ldmxcsr %0\n\tfnclex" : : "m"(RunMxcsr) : "memory");

  const size_t Last = H.Steps.size() - 1;
  for (size_t Start = 0; Start < Count; Start += BlockSize) {
    const size_t n = std::min(BlockSize, Count - Start);
    // A short block is padded with its last point, which raises no fault
    // that the point itself does not raise.
    const size_t Width = (n + K.Lanes - 1) / K.Lanes * K.Lanes;
    const bool Short = n < BlockSize;
    if (Short) {
      for (size_t k = 0; k < Inputs.size(); ++k) {
        double *To = &Tail[k * BlockSize];
        std::memcpy(To, Inputs[k] + Start, n * sizeof(double));
        std::fill(To + n, To + Width, Inputs[k][Start + n - 1]);
      }
    }
    size_t Depth = 0, NextSource = 0;
    for (size_t s = 0; s <= Last; ++s) {
      const TStep &Step = H.Steps[s];
      if (Step.Kind == TStepKind::LoadConst ||
          Step.Kind == TStepKind::LoadParameter) {
        const TSource &Source = H.Sources[NextSource];
        if (Source.Kind == TSource::TKind::Input)
          Stack[Depth] = Short ? &Tail[Source.Input * BlockSize]
                               : Inputs[Source.Input] + Start;
        else
          Stack[Depth] = &Broadcasts[NextSource * BlockSize];
        ++NextSource;
        ++Depth;
        continue;
      }
      const TArity Arity = ArityOf(Step.Operation);
      if (Arity.Pops == 0)
        continue;
      // The last operation of a whole block writes the output itself.
      double *Result = s == Last && !Short
                           ? Output + Start
                           : &Buffers[(Depth - Arity.Pops) * BlockSize];
      if (Arity.Pops == 1) {
        const double *x = Stack[Depth - 1];
        if (!K.Unary(Step.Operation, x, Result, Width))
          for (size_t i = 0; i < Width; ++i)
            Result[i] = fast::Unary(Step.Operation, x[i]);
      } else if (Arity.Pops == 2) {
        const double *a = Stack[Depth - 2], *b = Stack[Depth - 1];
        const size_t Source = NextSource - 1;
        const bool ConstExponent =
            Step.Operation == TOperation::IntPower &&
            b == &Broadcasts[Source * BlockSize] &&
            H.Sources[Source].Kind == TSource::TKind::Const &&
            std::fabs(H.Sources[Source].Value) < 2147483647.0;
        if (ConstExponent) {
          const int32_t e = IntPowerExponent(H.Sources[Source].Value);
          const uint32_t Bits =
              e < 0 ? 0u - static_cast<uint32_t>(e) : static_cast<uint32_t>(e);
          K.IntPower(a, Bits, e < 0, Result, Width);
        } else if (!K.Binary(Step.Operation, Step.Shortcut, a, b, Result,
                             Width)) {
          const bool Order = Step.Operation == TOperation::Max ||
                             Step.Operation == TOperation::Min;
          for (size_t i = 0; i < Width; ++i)
            Result[i] = Order ? MaxMin(Step.Operation == TOperation::Max,
                                       Step.Shortcut, a[i], b[i])
                              : fast::Binary(Step.Operation, a[i], b[i]);
        }
      } else { // IF
        K.If(Stack[Depth - 3], Stack[Depth - 2], Stack[Depth - 1], Result,
             Width);
      }
      Depth = Depth - Arity.Pops + 1;
      Stack[Depth - 1] = Result;
    }
    if (Stack[0] != Output + Start)
      std::memcpy(Output + Start, Stack[0], n * sizeof(double));
  }

  asm volatile("stmxcsr %0\n\tfnstsw %1"
               : "=m"(After), "=m"(Status)
               :
               : "memory");
  asm volatile("ldmxcsr %0" : : "m"(Saved) : "memory");
  if ((After & 0x01) || (Status & 0x01))
    return TRunFault::InvalidOperation;
  if ((After & 0x04) || (Status & 0x04))
    return TRunFault::DivisionByZero;
  if ((After & 0x08) || (Status & 0x08))
    return TRunFault::Overflow;
  return TRunFault::None;
}

} // namespace fast
