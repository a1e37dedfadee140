// Evaluation over arrays: the batch evaluator of the fast back end over
// the recorded operation list, with a point-by-point run of the compiled
// code where the translation is refused.
#include <algorithm>
#include <limits>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "fast/fast_batch.h"
#include "fast/fast_state.h"
#include "object/compile_impl.h"

TRunFault TCompileImpl::Evaluate(const std::vector<std::string> &Names,
                                 std::span<const double *const> Inputs,
                                 double *Output, size_t Count) {
  try {
    if (!Compiled)
      return TRunFault::NotCompiled;
    if (Names.size() != Inputs.size() || (Count != 0 && Output == nullptr))
      return TRunFault::NotCompiled;
    std::vector<int32_t> Varying;
    Varying.reserve(Names.size());
    for (size_t k = 0; k < Names.size(); ++k) {
      const int32_t Index = Parameters.Find(Names[k]);
      // a constant was folded into the code: an input for it would be
      // ignored without a word
      if (Index < 0 || Parameters.ParameterList[Index].IsConst)
        return TRunFault::NotCompiled;
      if (Count != 0 && Inputs[k] == nullptr)
        return TRunFault::NotCompiled;
      // a name given twice (in any case) would take only one of its inputs
      for (int32_t Earlier : Varying)
        if (Earlier == Index)
          return TRunFault::NotCompiled;
      Varying.push_back(Index);
    }
    if (Count == 0)
      return TRunFault::None;

    const TCheckedCall Call(Stops);
    const fast::TStopCheck Stop{&Call.Requests(), Call.StartMark()};
    auto Stopped = [&](size_t From) {
      std::fill(Output + From, Output + Count,
                std::numeric_limits<double>::quiet_NaN());
      return TRunFault::Stopped;
    };
    if (Call.Stopped())
      return Stopped(0);

    if (Fast->Recorded) {
      // The evaluator built for these names runs under the shared lock,
      // its vector code on several threads at once; building it for
      // other names takes the exclusive lock, and the call that built it
      // runs it before letting go.
      auto RunBatch = [&]() {
        if (!Fast->Batch.RunsPointByPoint())
          return Fast->Batch.Run(Inputs, Output, Count, Stop);
        const std::lock_guard<std::mutex> Lock(RunLock);
        return Fast->Batch.Run(Inputs, Output, Count, Stop);
      };
      {
        const std::shared_lock<std::shared_mutex> Shared(BatchLock);
        if (Fast->BatchBuilt && Fast->BatchVarying == Varying)
          return RunBatch();
      }
      const std::unique_lock<std::shared_mutex> Exclusive(BatchLock);
      if (!Fast->BatchBuilt || Fast->BatchVarying != Varying) {
        uint32_t ArrayCount = 0;
        const THostArrayEntry *Arrays = HostCode->ArrayTable(ArrayCount);
        Fast->Batch.SetArrays(Arrays, ArrayCount);
        Fast->BatchBuilt = Fast->Batch.Build(
            Fast->Program, [this](int32_t i) { return FastCellOf(i); }, Varying,
            &RndSeed);
        Fast->BatchVarying = Varying;
      }
      if (Fast->BatchBuilt)
        return RunBatch();
    }

    // Point by point through the cells; they get their values back. The
    // cells and the code's work areas are the object's: one call at a time.
    const std::lock_guard<std::mutex> Lock(RunLock);
    std::vector<double> Saved;
    Saved.reserve(Varying.size());
    for (int32_t Index : Varying)
      Saved.push_back(*Parameters.CellAddress(Index));
    TRunFault Worst = TRunFault::None;
    size_t Done = 0;
    bool Cut = false;
    while (Done < Count && !(Cut = Call.Stopped())) {
      for (size_t k = 0; k < Varying.size(); ++k)
        *Parameters.CellAddress(Varying[k]) = Inputs[k][Done];
      const TRunResult Result = RunLocked(0);
      Output[Done++] = Result.Value;
      if ((Cut = Result.Fault == TRunFault::Stopped))
        break;
      Worst = fast::MoreSeriousFault(Worst, Result.Fault);
    }
    for (size_t k = 0; k < Varying.size(); ++k)
      *Parameters.CellAddress(Varying[k]) = Saved[k];
    return Cut ? Stopped(Done) : Worst;
  } catch (...) {
    return TRunFault::NotCompiled;
  }
}
