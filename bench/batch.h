// The batch section of the benchmark: one formula over arrays of points.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// A plain C++ loop over the points (batch_loops.inc, compiled twice with
// flags of its own).
using TBatchLoop = void (*)(const double *X, const double *Y, double *Out,
                            size_t N);

// A peer's evaluation of one formula over arrays of x and y.
class TBatchPeer {
public:
  virtual ~TBatchPeer() = default;
  virtual std::string Name() const = 0;
  // Text in the peer's syntax; false with Why when it does not parse.
  virtual bool Prepare(const std::string &Text, std::string &Why) = 0;
  virtual void Run(const double *X, const double *Y, double *Out, size_t N) = 0;
  // Called after every timed run, outside the timing: lets worker threads
  // that spin after their work go idle before the next evaluator is timed.
  virtual void Settle() {}
};

std::unique_ptr<TBatchPeer> MakeExprtkBatch();
std::unique_ptr<TBatchPeer> MakeMuparserBatch();

// Times the batch cases over Points points, Reps repetitions, prints the
// table and appends the figures to Rows as CSV lines.
void RunBatchSection(size_t Points, int Reps, std::vector<std::string> &Rows);

} // namespace bench
