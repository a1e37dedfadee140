// Evaluation over arrays (see fast_batch.h): the generated vector code
// and its helper built on the vector kernels, or point by point through
// the scalar fast code.
#include "fast/fast_batch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>

#include <immintrin.h>

#include "fast/fast_batch_code.h"
#include "fast/fast_math.h"
#include "host/executable_memory.h"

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
#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

#endif

// Outputs from this size on are streamed past the caches: about the
// second-level cache of four cores, beyond what stays cached for its
// reader.
constexpr size_t StreamingBytes = size_t{4} << 20;

// Points of the whole vectors between two looks at the stop requests: a
// multiple of every vector's lane count.
constexpr size_t PiecePoints = size_t{1} << 16;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Values of a call's scratch kept on the stack (4 KiB); a call that needs
// more takes it from the heap.
constexpr size_t LocalScratch = 512;

struct TKernels {
  const char *Name = "scalar";
  TVectorSet Set = TVectorSet::Sse;
  TBatchHelper Helper = nullptr;
  size_t Lanes = 1;
};

// The instruction sets this processor has, widest first.
std::vector<TKernels> AvailableKernels() {
  std::vector<TKernels> List;
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq"))
    List.push_back(
        {"avx512", TVectorSet::Avx512, &avx512::Helper, avx512::Lanes});
  if (__builtin_cpu_supports("avx2"))
    List.push_back({"avx2", TVectorSet::Avx2, &avx2::Helper, avx2::Lanes});
  if (__builtin_cpu_supports("sse4.1"))
    List.push_back({"sse4.1", TVectorSet::Sse, &sse41::Helper, sse41::Lanes});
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

// Random numbers advance one generator state point after point, and an
// access by address may end the run: both go through the scalar code, as
// do integrals (their loop counts differ from point to point).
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

// An IF computes both values in every lane; the vector code's sticky flags
// cannot tell which lane's fault was in the value not taken.
bool HasSelection(const TProgram &Program) {
  for (const TStep &Step : Program.Steps())
    if (Step.Kind == TStepKind::Apply && Step.Operation == TOperation::If1)
      return true;
  return false;
}

// The kinds in the order one run reports them, so that a call reports the
// same kind point by point as the vector code's sticky flags give: an
// abort first, then invalid, division by zero, overflow.
int Rank(TRunFault Fault) {
  switch (Fault) {
  case TRunFault::None:
    return 0;
  case TRunFault::Overflow:
    return 1;
  case TRunFault::DivisionByZero:
    return 2;
  case TRunFault::InvalidOperation:
    return 3;
  default:
    return 4;
  }
}

} // namespace

TRunFault MoreSeriousFault(TRunFault A, TRunFault B) {
  return Rank(B) > Rank(A) ? B : A;
}

struct TFastBatch::TImpl {
  bool Built = false;
  bool PointByPoint = false;
  std::string Error;
  size_t InputCount = 0;
  // Vector code: the loop over the points and what its splat table holds
  // (constants and the cells of the parameters that do not vary, broadcast
  // per call into a table of the call's own).
  std::unique_ptr<TExecutableMemory> Memory;
  TBatchEntry Entry = nullptr;
  size_t Lanes = 1;
  std::vector<TBatchSplat> Splats;
  // Point by point: the scalar code reads the varying values from here.
  TFastCode Scalar;
  std::vector<double> ScalarCells;
  // A formula with IF: a fault the vector code reports is found again
  // point by point by the scalar code, which keeps each IF's flags apart.
  bool Recheck = false;
  // The scalar code's cells and run state are shared: one point-by-point
  // run at a time, also when a vector call on another thread rechecks.
  std::mutex ScalarLock;
  TRunFault RunScalar(std::span<const double *const> Inputs, double *Output,
                      size_t Count, const TStopCheck &Stop);
};

TRunFault TFastBatch::TImpl::RunScalar(std::span<const double *const> Inputs,
                                       double *Output, size_t Count,
                                       const TStopCheck &Stop) {
  const std::lock_guard<std::mutex> Lock(ScalarLock);
  auto Stopped = [&](size_t From) {
    if (Output != nullptr)
      std::fill(Output + From, Output + Count, NaN);
    return TRunFault::Stopped;
  };
  TRunFault Worst = TRunFault::None;
  for (size_t i = 0; i < Count; ++i) {
    // A request that comes while a point runs ends its loop; one that
    // comes between two points (or whose flag the next entry cleared)
    // is seen here.
    if (Stop.Requested())
      return Stopped(i);
    for (size_t k = 0; k < Inputs.size(); ++k)
      ScalarCells[k] = Inputs[k][i];
    const TRunResult Result = Scalar.RunChecked();
    if (Output != nullptr)
      Output[i] = Result.Value;
    if (Result.Fault == TRunFault::Stopped)
      return Stopped(i);
    if (Rank(Result.Fault) > Rank(Worst))
      Worst = Result.Fault;
  }
  return Worst;
}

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
  H.Recheck = false;
  H.Error.clear();
  H.Memory.reset();
  H.Entry = nullptr;
  H.Splats.clear();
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
    const TKernels &K = Kernels();
    auto BuildScalar = [&] {
      H.ScalarCells.assign(Varying.size(), 0.0);
      TCellResolver Redirect = [&](int32_t Index) -> double * {
        const int32_t k = InputOf(Index);
        return k >= 0 ? &H.ScalarCells[k] : CellOf(Index);
      };
      return H.Scalar.Build(Program, Redirect, RndSeed);
    };
    if (NeedsScalarCode(Program) || K.Lanes == 1) {
      H.PointByPoint = true;
      if (!BuildScalar()) {
        H.Error = H.Scalar.GetError();
        return false;
      }
      H.Built = true;
      return true;
    }
    if (HasSelection(Program)) {
      if (!BuildScalar()) {
        H.Error = H.Scalar.GetError();
        return false;
      }
      H.Recheck = true;
    }
    TBatchTranslation Translation;
    if (!TranslateBatch(Program, K.Set, K.Helper, InputOf, CellOf, Translation,
                        H.Error))
      return false;
    auto Memory = std::make_unique<TExecutableMemory>();
    if (!Memory->Reserve(Translation.Code.size(), 0, H.Error) ||
        !Memory->Store(Translation.Code.data(), Translation.Code.size(),
                       H.Error))
      return false;
    H.Memory = std::move(Memory);
    H.Entry = reinterpret_cast<TBatchEntry>(H.Memory->Base());
    H.Lanes = K.Lanes;
    H.Splats = std::move(Translation.Splats);
    H.Built = true;
    return true;
  } catch (const std::exception &) {
    H.Error = "out of memory while translating to fast code";
    return false;
  }
}

bool TFastBatch::RunsPointByPoint() const {
  return Impl->PointByPoint;
}

void TFastBatch::RequestStop() {
  Impl->Scalar.RequestStop();
}

TRunFault TFastBatch::Run(std::span<const double *const> Inputs, double *Output,
                          size_t Count, const TStopCheck &Stop) {
  TImpl &H = *Impl;
  if (!H.Built || Inputs.size() != H.InputCount ||
      (Count != 0 && Output == nullptr))
    return TRunFault::NotCompiled;
  for (const double *Input : Inputs)
    if (Count != 0 && Input == nullptr)
      return TRunFault::NotCompiled;

  if (H.PointByPoint)
    return H.RunScalar(Inputs, Output, Count, Stop);
  if (Count == 0)
    return TRunFault::None;

  // The call's scratch: the splat table, a partial vector's padded inputs
  // and output, the input pointers. On the stack unless it is large, so
  // that calls on other threads have their own.
  constexpr size_t Stride = SplatStride / sizeof(double);
  const size_t SplatValues = std::max<size_t>(H.Splats.size(), 1) * Stride;
  const size_t Values = SplatValues + (Inputs.size() + 1) * H.Lanes;
  alignas(64) double LocalValues[LocalScratch];
  const double *LocalPointers[LocalScratch / 8];
  std::vector<double> HeapValues;
  std::vector<const double *> HeapPointers;
  double *Scratch = LocalValues;
  const double **Pointers = LocalPointers;
  if (Values > std::size(LocalValues)) {
    HeapValues.resize(Values);
    Scratch = HeapValues.data();
  }
  if (2 * Inputs.size() > std::size(LocalPointers)) {
    HeapPointers.resize(2 * Inputs.size());
    Pointers = HeapPointers.data();
  }
  double *const SplatTable = Scratch;
  double *const Tail = Scratch + SplatValues;
  double *const TailOutput = Tail + Inputs.size() * H.Lanes;
  const double **const TailInputs = Pointers;
  const double **const MainInputs = Pointers + Inputs.size();
  for (size_t k = 0; k < Inputs.size(); ++k)
    TailInputs[k] = &Tail[k * H.Lanes];
  for (size_t s = 0; s < H.Splats.size(); ++s) {
    const TBatchSplat &Splat = H.Splats[s];
    std::fill_n(&SplatTable[s * Stride], H.Lanes,
                Splat.Cell != nullptr ? *Splat.Cell : Splat.Value);
  }

  // Round to nearest, every exception masked, the flags the faults are
  // read from cleared; the caller's MXCSR and x87 environment come back
  // afterwards (the library routines may leave x87 flags). Loading MXCSR
  // and saving the whole x87 environment cost more than a short call's
  // points: a caller already in that state (the usual case) keeps it, and
  // only what the run changed is put back.
  constexpr uint32_t RunMxcsr = 0x1F80;
  // Denormal, underflow and precision flags: never read, left as they are.
  constexpr uint32_t Unread = 0x32;
  uint32_t Saved = 0, After = 0;
  uint16_t Control = 0, Before = 0, Status = 0;
  struct {
    uint16_t Words[14];
  } SavedX87{};
  asm volatile("stmxcsr %0\n\tfnstcw %1\n\tfnstsw %%ax"
               : "=m"(Saved), "=m"(Control), "=a"(Before)
               :
               : "memory");
  const bool LoadMxcsr = (Saved & ~Unread) != RunMxcsr;
  if (LoadMxcsr)
    asm volatile("ldmxcsr %0" : : "m"(RunMxcsr) : "memory");
  // Exception flags or stack fault set, or an exception unmasked:
  // fnstenv saves it all and masks every exception, fnclex clears.
  const bool WholeX87 = (Before & 0x7F) != 0 || (Control & 0x3F) != 0x3F;
  if (WholeX87)
    asm volatile("fnstenv %0\n\tfnclex" : "=m"(SavedX87) : : "memory");

  // Where no input shares memory with the output and there are enough
  // points, a partial vector is the whole one that ends at the last point
  // or starts at the first, overlapping its neighbour: its points are
  // computed twice, with the same values and faults, and nothing is
  // copied. Else (an input written over by the output would be read after
  // it changed) it is a copy padded with its last point, which raises no
  // fault that the point itself does not raise.
  const auto Overlaps = [&](const double *Input) {
    const auto In = reinterpret_cast<uintptr_t>(Input),
               Out = reinterpret_cast<uintptr_t>(Output);
    return In < Out + Count * sizeof(double) &&
           Out < In + Count * sizeof(double);
  };
  bool Overlapping = Count >= H.Lanes;
  for (const double *Input : Inputs)
    if (Overlaps(Input))
      Overlapping = false;
  // A fault found again reads the inputs after the output was written:
  // those the output overwrites are kept.
  std::vector<std::vector<double>> Kept;
  std::vector<const double *> RecheckInputs(Inputs.begin(), Inputs.end());
  if (H.Recheck)
    for (size_t k = 0; k < Inputs.size(); ++k)
      if (Overlaps(Inputs[k])) {
        Kept.emplace_back(Inputs[k], Inputs[k] + Count);
        RecheckInputs[k] = Kept.back().data();
      }
  auto Partial = [&](size_t From, size_t Length) {
    if (Overlapping) {
      From = std::min(From, Count - H.Lanes);
      for (size_t k = 0; k < Inputs.size(); ++k)
        MainInputs[k] = Inputs[k] + From;
      H.Entry(MainInputs, Output + From, H.Lanes * sizeof(double), SplatTable,
              0);
      return;
    }
    for (size_t k = 0; k < Inputs.size(); ++k) {
      double *To = &Tail[k * H.Lanes];
      std::memcpy(To, Inputs[k] + From, Length * sizeof(double));
      std::fill(To + Length, To + H.Lanes, Inputs[k][From + Length - 1]);
    }
    H.Entry(TailInputs, TailOutput, H.Lanes * sizeof(double), SplatTable, 0);
    std::memcpy(Output + From, TailOutput, Length * sizeof(double));
  };
  // The points before the first aligned output vector go as a partial
  // vector, so that the whole vectors' stores are aligned, and so are
  // their loads where the inputs share the output's offset (as arrays from
  // one allocator mostly do): a vector across two cache lines costs two
  // accesses. A large output is streamed past the caches, which saves
  // reading every line of it before it is written and keeps the inputs
  // cached; a smaller one is likely read again soon.
  const size_t VectorBytes = H.Lanes * sizeof(double);
  const auto Address = reinterpret_cast<uintptr_t>(Output);
  size_t Head = 0;
  if (Address % sizeof(double) == 0 && Count >= 4 * H.Lanes)
    Head = (VectorBytes - Address % VectorBytes) % VectorBytes / sizeof(double);
  if (Head != 0)
    Partial(0, Head);
  const size_t Whole = (Count - Head) / H.Lanes * H.Lanes;
  // The whole vectors go in pieces, with a look at the stop requests
  // between two pieces (a piece takes well under a millisecond).
  const bool Streaming = (Address + Head * sizeof(double)) % VectorBytes == 0 &&
                         Whole * sizeof(double) >= StreamingBytes;
  size_t Done = Head;
  bool Stopped = false;
  while (Done < Head + Whole) {
    if (Stop.Requested()) {
      Stopped = true;
      break;
    }
    const size_t Piece = std::min(PiecePoints, Head + Whole - Done);
    for (size_t k = 0; k < Inputs.size(); ++k)
      MainInputs[k] = Inputs[k] + Done;
    H.Entry(MainInputs, Output + Done, Piece * sizeof(double), SplatTable,
            Streaming ? 1 : 0);
    Done += Piece;
  }
  if (const size_t Rest = Count - Head - Whole; Rest != 0 && !Stopped)
    Partial(Head + Whole, Rest);
  if (Stopped)
    std::fill(Output + Done, Output + Count, NaN);

  asm volatile("stmxcsr %0\n\tfnstsw %%ax"
               : "=m"(After), "=a"(Status)
               :
               : "memory");
  if (After != Saved)
    asm volatile("ldmxcsr %0" : : "m"(Saved) : "memory");
  if (WholeX87)
    asm volatile("fldenv %0" : : "m"(SavedX87) : "memory");
  else if ((Status & 0x7F) != 0)
    asm volatile("fnclex" : : : "memory");
  if (Stopped)
    return TRunFault::Stopped;
  TRunFault Fault = TRunFault::None;
  if ((After & 0x01) || (Status & 0x01))
    Fault = TRunFault::InvalidOperation;
  else if ((After & 0x04) || (Status & 0x04))
    Fault = TRunFault::DivisionByZero;
  else if ((After & 0x08) || (Status & 0x08))
    Fault = TRunFault::Overflow;
  if (Fault != TRunFault::None && H.Recheck)
    return H.RunScalar(RecheckInputs, nullptr, Count, Stop);
  return Fault;
}

} // namespace fast
