// The batch section: TCompile::Evaluate over arrays of points against
// plain C++ loops (-O3 -march=native, and with -ffast-math), ExprTk with
// its variables set point by point and muparser's bulk mode. Times are the
// process's CPU time per point (all threads), median of the repetitions
// with the spread.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <map>

#include <tcompile/TCompile.h>

#include "batch.h"
#include "stats.h"

namespace bench {
namespace loops_native {
// Each loop takes the x array, the y array, the output array and the point count, in the order
// RunBatchSection passes them.
void Selects1(const double *, const double *, double *, size_t);
void Arithmetic1(const double *, const double *, double *, size_t);
void Arithmetic2(const double *, const double *, double *, size_t);
void Arithmetic3(const double *, const double *, double *, size_t);
void Transcendental1(const double *, const double *, double *, size_t);
void Transcendental2(const double *, const double *, double *, size_t);
void Transcendental3(const double *, const double *, double *, size_t);
} // namespace loops_native
namespace loops_fastmath {
// The same formulas as the native loops; Cases pairs each with its native twin of the same name.
void Selects1(const double *, const double *, double *, size_t);
void Arithmetic1(const double *, const double *, double *, size_t);
void Arithmetic2(const double *, const double *, double *, size_t);
void Arithmetic3(const double *, const double *, double *, size_t);
void Transcendental1(const double *, const double *, double *, size_t);
void Transcendental2(const double *, const double *, double *, size_t);
void Transcendental3(const double *, const double *, double *, size_t);
} // namespace loops_fastmath

namespace {

// One formula under test; Category groups the cases for the geometric means, and Native must
// compute the same formula as Ours because its output is the reference every column is checked
// against.
struct TBatchCase {
  const char *Category;
  const char *Ours;     // also ExprTk's text
  const char *Muparser; // where its names differ
  TBatchLoop Native, FastMath;
};

const TBatchCase Cases[] = {
    {"arithmetic", "x*x+y*3-x/y", "x*x+y*3-x/y", &loops_native::Arithmetic1,
     &loops_fastmath::Arithmetic1},
    {"arithmetic", "(x+y)*(x-y)/(x*y+7)", "(x+y)*(x-y)/(x*y+7)",
     &loops_native::Arithmetic2, &loops_fastmath::Arithmetic2},
    {"arithmetic", "x*y*0.5+x-y*y*2", "x*y*0.5+x-y*y*2",
     &loops_native::Arithmetic3, &loops_fastmath::Arithmetic3},
    {"transcendental", "sin(x)+ln(y)", "sin(x)+ln(y)",
     &loops_native::Transcendental1, &loops_fastmath::Transcendental1},
    {"transcendental", "exp(x/4)*cos(y)", "exp(x/4)*cos(y)",
     &loops_native::Transcendental2, &loops_fastmath::Transcendental2},
    {"transcendental", "atan(x)+sqrt(y)*log10(y)", "atan(x)+sqrt(y)*log10(y)",
     &loops_native::Transcendental3, &loops_fastmath::Transcendental3},
    {"selects", "max(x,y)*(x>0.5)+min(x,-y)", "max(x,y)*(x>0.5)+min(x,-y)",
     &loops_native::Selects1, &loops_fastmath::Selects1},
};

// Ns gets one nanoseconds-per-point time per repetition; a column whose Ok is false is neither
// timed nor printed, and shows Why, or "failed" when Why is empty.
struct TColumn {
  std::string Name;
  std::vector<double> Ns;
  bool Ok = true;
  std::string Why;
};

// ExprTk spells the natural logarithm log.
std::string ExprtkText(std::string Text) {
  // The search restarts at the replaced spot, which now reads "log(", so each occurrence is
  // rewritten once: "sin(x)+ln(y)" becomes "sin(x)+log(y)".
  for (size_t At = Text.find("ln("); At != std::string::npos;
       At = Text.find("ln(", At))
    Text.replace(At, 2, "log");
  return Text;
}

} // namespace

void RunBatchSection(size_t Points, int Reps, std::vector<std::string> &Rows) {
  // At least 16 points, so a Points of 0 still runs 16.
  const size_t N = std::max<size_t>(Points, 16);
  std::vector<double> Xs(N), Ys(N), Out(N), Ref(N);
  for (size_t I = 0; I < N; ++I) {
    // x runs from -3 to just under 3, and y from 4.5 down to just over 0.5, so ln, sqrt and log10
    // always get positive arguments; with N=16 and I=8, x is 0 and y is 2.5.
    Xs[I] = -3.0 + 6.0 * static_cast<double>(I) / static_cast<double>(N);
    Ys[I] = 0.5 + 4.0 * static_cast<double>(N - I) / static_cast<double>(N);
  }
  // With neither macro defined only the three fixed columns run.
  std::vector<std::unique_ptr<TBatchPeer>> Peers;
#ifdef TALLIX_BENCH_EXPRTK
  Peers.push_back(MakeExprtkBatch());
#endif
#ifdef TALLIX_BENCH_MUPARSER
  Peers.push_back(MakeMuparserBatch());
#endif
  std::printf("\n== batch: nanoseconds per point over %zu points (process CPU "
              "time), median of %d [min-max]; TCompile::Evaluate (%s) against "
              "C++ loops and the peers\n",
              N, Reps, "generated vector code");
  std::printf("%-26s %-20s %-20s %-20s", "formula", "ours", "-O3 native",
              "+fast-math");
  for (const auto &Peer : Peers)
    std::printf(" %-20s", Peer->Name().c_str());
  std::printf(" ours÷native ours÷fast-math");
  for (const auto &Peer : Peers)
    std::printf(" ours÷%s", Peer->Name().c_str());
  std::printf("\n");

  // Per category, one list of ratios per column, one entry per case; index 0 stays empty because
  // ours is the numerator.
  std::map<std::string, std::vector<std::vector<double>>> Ratios;
  for (const TBatchCase &Case : Cases) {
    TCompile Compiler;
    // Columns 0 to 2 are fixed; peer P is column 3+P in Columns, Runs, Settles and the ratio
    // lists.
    std::vector<TColumn> Columns(3 + Peers.size());
    Columns[0].Name = "ours";
    Columns[1].Name = "native";
    Columns[2].Name = "fastmath";
    // Settles default to doing nothing; only peers get a real one.
    std::vector<std::function<void()>> Runs(Columns.size()),
        Settles(Columns.size(), [] {});
    const double *Inputs[] = {Xs.data(), Ys.data()};
    // A formula that does not compile keeps its column out of the check and the timing, though
    // Runs[0] is still set.
    if (!Compiler.SetText(Case.Ours, "x,y", true)) {
      Columns[0].Ok = false;
      Columns[0].Why = "does not compile";
    }
    // A fault from any run drops the column from every later repetition and from the output.
    Runs[0] = [&] {
      if (Compiler.Evaluate({"x", "y"}, Inputs, Out.data(), N) !=
          TRunFault::None)
        Columns[0].Ok = false;
    };
    Runs[1] = [&] { Case.Native(Xs.data(), Ys.data(), Out.data(), N); };
    Runs[2] = [&] { Case.FastMath(Xs.data(), Ys.data(), Out.data(), N); };
    for (size_t P = 0; P < Peers.size(); ++P) {
      TColumn &Column = Columns[3 + P];
      Column.Name = Peers[P]->Name();
      const std::string Text =
          Column.Name == "ExprTk" ? ExprtkText(Case.Ours) : Case.Muparser;
      Column.Ok = Peers[P]->Prepare(Text, Column.Why);
      TBatchPeer *Peer = Peers[P].get();
      // Peer is captured by value because P changes with each loop pass.
      Runs[3 + P] = [&, Peer] {
        Peer->Run(Xs.data(), Ys.data(), Out.data(), N);
      };
      Settles[3 + P] = [Peer] { Peer->Settle(); };
    }
    // The -O3 loop's values are the reference (relative 1e-9).
    Case.Native(Xs.data(), Ys.data(), Ref.data(), N);
    // Out is filled with NaN first, so an evaluator that leaves a point unwritten fails the
    // negated comparison; the tolerance is absolute 1e-9 below 1 and relative above, 1e-6 when Ref
    // is 1000.
    for (size_t C = 0; C < Columns.size(); ++C) {
      if (!Columns[C].Ok)
        continue;
      std::fill(Out.begin(), Out.end(), std::nan(""));
      Runs[C]();
      Settles[C]();
      // The check stops at the first mismatch.
      for (size_t I = 0; I < N && Columns[C].Ok; ++I)
        if (!(std::fabs(Out[I] - Ref[I]) <=
              1e-9 * std::max(1.0, std::fabs(Ref[I])))) {
          Columns[C].Ok = false;
          Columns[C].Why = "wrong value";
        }
    }
    // Repetitions interleaved across the evaluators. Each timed run follows
    // an untimed one of the same evaluator, so that every one starts with
    // the arrays where its own last pass left them (in the last-level
    // cache when they fit): without it the first column would start
    // after the previous evaluator's settling pause, with the caches
    // taken over by whatever ran meanwhile, and the next ones after a
    // pass over the same arrays.
    for (int Rep = 0; Rep < Reps; ++Rep)
      for (size_t C = 0; C < Columns.size(); ++C) {
        if (!Columns[C].Ok)
          continue;
        Runs[C]();
        const double Start = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        // Only the second run is timed.
        Runs[C]();
        const double Stop = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        // Settling comes after Stop, so it is never part of the measured time.
        Settles[C]();
        // 0.002 s of CPU time over 1,000,000 points gives 2 ns per point.
        Columns[C].Ns.push_back((Stop - Start) * 1e9 / static_cast<double>(N));
      }
    std::printf("%-26s", Case.Ours);
    for (const TColumn &Column : Columns) {
      std::string Cell = Column.Why.empty() ? "failed" : Column.Why;
      if (Column.Ok) {
        const auto [Min, Max] =
            std::minmax_element(Column.Ns.begin(), Column.Ns.end());
        Cell = Fixed(Median(Column.Ns), 2) + " [" + Fixed(*Min, 2) + "-" +
               Fixed(*Max, 2) + "]";
      }
      std::printf(" %-20s", Cell.c_str());
      // One CSV row per working column: batch_ns, formula, column name, median.
      if (Column.Ok)
        Rows.push_back("batch_ns," + std::string(Case.Ours) + "," +
                       Column.Name + "," + Fixed(Median(Column.Ns), 4));
    }
    auto &CategoryRatios = Ratios[Case.Category];
    CategoryRatios.resize(Columns.size());
    // When ours failed, every ratio of the case is NaN.
    const double Ours = Columns[0].Ok ? Median(Columns[0].Ns) : std::nan("");
    for (size_t C = 1; C < Columns.size(); ++C) {
      // Above 1 means ours is slower: 4 ns against 2 ns prints 2.000.
      const double Ratio =
          Columns[C].Ok ? Ours / Median(Columns[C].Ns) : std::nan("");
      CategoryRatios[C].push_back(Ratio);
      std::printf(" %-11s", Fixed(Ratio, 3).c_str());
    }
    std::printf("\n");
  }
  std::printf("geometric means of ours ÷ the other, per category:\n");
  // The map orders categories alphabetically, not as in Cases.
  for (const auto &[Category, ByColumn] : Ratios) {
    std::printf("  %-16s", Category.c_str());
    // Names[0] is never read because column 0 is ours.
    const char *Names[] = {"", "native", "fast-math"};
    for (size_t C = 1; C < ByColumn.size(); ++C) {
      const std::string Name = C < 3 ? Names[C] : Peers[C - 3]->Name();
      const double Mean = GeometricMean(ByColumn[C]);
      std::printf(" ÷%s %s", Name.c_str(), Fixed(Mean, 3).c_str());
      Rows.push_back("batch_ratio," + Category + "," + Name + "," +
                     Fixed(Mean, 4));
    }
    std::printf("\n");
  }
}

} // namespace bench
