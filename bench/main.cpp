// tallix_bench: times our compiled formulas beside native code and the
// other expression evaluators that are installed, prints a table per
// category and the figures to quote, and writes the same as CSV.
//
// Protocol per expression: every evaluator's value is checked against
// native code at both variable states first (relative 1e-6; one that
// fails is marked and not timed); 1000 untimed warm-up rounds; then Reps
// repetitions, interleaved across the evaluators, of N rounds of
// `sum += eval(); swap(a,b); swap(x,y);`. Compile time is the median of
// fresh compilations. Times are the thread's CPU time.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <thread>

#include <tcompile/TCompile.h>

#include "batch.h"
#include "bench.h"
#include "stats.h"

namespace bench {
namespace {

// Settings from the command line. ParseOptions clamps each numeric value, and Measure divides
// Rounds by each case's Work, so Rounds is a budget per case and not an exact count.
struct TOptions {
  int64_t Rounds = 1000000;
  int Reps = 5;
  int CompileReps = 21;
  // ParseOptions rounds this down to an even number, so the warm-up's swaps also end on the
  // starting state; for example 1001 becomes 1000.
  int64_t Warmup = 1000;
  std::string Category; // substring filter; empty for all
  std::string CsvDir;
  // With this set, main returns 1 when "ours" or "ours-fast" ended any measured case with a status
  // other than Ok.
  bool Check = false;
};

// WriteCsv uses static_cast<int>(Status) as an index into {"ok", "n/a", "error", "wrong"}, so the
// order of these values must match that array.
enum class TStatus { Ok, NotExpressible, Error, Wrong };

// Outcome of one runner on one case. Status starts as Error and is set by Measure. CompileUs stays
// NaN unless compile times were taken, and WriteCsv leaves that column empty for NaN.
struct TResult {
  TStatus Status = TStatus::Error;
  std::string Why;
  std::vector<double> Ns; // per evaluation, one per repetition
  // Overwritten by every repetition, so it holds the last repetition's sum. Measure compares it
  // against native-call's sum.
  double Sum = 0.0;
  double CompileUs = std::nan("");
};

struct TCaseResult {
  const TCase *Case = nullptr;
  int64_t Rounds = 0;
  std::vector<TResult> ByRunner;
};

// The exact test comes first because the relative bound alone fails two cases. Equal infinities
// give inf minus inf, which is NaN. A reference of 0 gets a bound of 0. NaN never matches, not
// even NaN. Worked example: reference 2.0 accepts 2.000002, since the difference of 2e-6 is not
// above 1e-6 * 2.
bool Close(double Value, double Reference) {
  return Value == Reference ||
         std::fabs(Value - Reference) <= 1e-6 * std::fabs(Reference);
}

// Pads to Width characters on the screen (UTF-8: continuation bytes take
// no room).
std::string Pad(const std::string &Text, size_t Width) {
  // Counts every byte except UTF-8 continuation bytes (10xxxxxx). For example, "±" is two bytes
  // but counts as one.
  size_t Shown = 0;
  for (unsigned char Ch : Text)
    Shown += (Ch & 0xC0) != 0x80;
  // Text already at or past Width still gets one trailing space, so adjacent columns never run
  // together.
  return Shown >= Width ? Text + " " : Text + std::string(Width - Shown, ' ');
}

// A field is quoted only when it holds a comma, a quote or a newline. Inner quotes are doubled, so
// a"b becomes "a""b".
std::string CsvField(const std::string &Text) {
  if (Text.find_first_of(",\"\n") == std::string::npos)
    return Text;
  std::string Quoted = "\"";
  for (char Ch : Text)
    Quoted += Ch == '"' ? std::string("\"\"") : std::string(1, Ch);
  return Quoted + "\"";
}

// Returns the text after the colon of the first "model name" line, with leading spaces dropped. If
// the file cannot be opened, as off Linux, the loop never runs and the fallback is returned.
std::string MachineName() {
  std::ifstream CpuInfo("/proc/cpuinfo");
  std::string Line;
  while (std::getline(CpuInfo, Line))
    if (Line.rfind("model name", 0) == 0) {
      const size_t Colon = Line.find(':');
      if (Colon != std::string::npos)
        return Line.substr(Line.find_first_not_of(' ', Colon + 1));
    }
  return "unknown processor";
}

std::string CompilerName() {
#if defined(__clang__)
  return "clang " __clang_version__;
#elif defined(__GNUC__)
  return "g++ " __VERSION__;
#else
  return "unknown compiler";
#endif
}

// The push order fixes the column order in every table and CSV row. Optional peers are added only
// when their macro is defined. Measure, Ratios and PrintCategory look up "native-call", "ours",
// "ours-fast" and "native-x87" by name and use the index unchecked, so those runners must always
// be present.
std::vector<std::unique_ptr<TRunner>> MakeRunners() {
  std::vector<std::unique_ptr<TRunner>> Runners;
  Runners.push_back(MakeOursRunner());
  Runners.push_back(MakeOursFastRunner());
  Runners.push_back(MakeNativeInlineRunner());
  Runners.push_back(MakeNativeCallRunner());
  Runners.push_back(MakeNativeX87Runner());
#ifdef TALLIX_BENCH_EXPRTK
  Runners.push_back(MakeExprtkRunner());
#endif
#ifdef TALLIX_BENCH_TINYCC
  Runners.push_back(MakeTinyccRunner());
#endif
#ifdef TALLIX_BENCH_MUPARSER
  Runners.push_back(MakeMuparserRunner());
#endif
#ifdef TALLIX_BENCH_FPARSER
  Runners.push_back(MakeFparserRunner());
#endif
  return Runners;
}

// Index of a runner by name, or -1.
int Find(const std::vector<std::unique_ptr<TRunner>> &Runners,
         const std::string &Name) {
  for (size_t I = 0; I < Runners.size(); ++I)
    if (Runners[I]->Name() == Name)
      return static_cast<int>(I);
  return -1;
}

// Per case: take native-call's reference values, check each runner at both variable states, warm
// up the ones that pass, time interleaved repetitions, cross-check the sums, then time fresh
// compilations. A runner that fails any step is skipped by the later steps.
TCaseResult Measure(const TCase &Case,
                    std::vector<std::unique_ptr<TRunner>> &Runners,
                    const TOptions &Options) {
  TCaseResult Out;
  Out.Case = &Case;
  // Cases that do more work per evaluation get fewer rounds. With 1000000 rounds and Work 3, this
  // gives 333333, which the next line raises to 333334; Work 1000000 or more still gives 2.
  Out.Rounds = std::max<int64_t>(2, Options.Rounds / Case.Work);
  Out.Rounds += Out.Rounds % 2; // even: the variables end where they began
  Out.ByRunner.resize(Runners.size());

  // The reference: native code at both variable states.
  const int Native = Find(Runners, "native-call");
  std::string Ignored;
  // The native runner is prepared here only to get the reference values. The loop below prepares
  // it again and records its Why like any other runner's.
  Runners[Native]->Prepare(Case, Ignored);
  const TVarCells NativeCells = Runners[Native]->Cells();
  // Reset, evaluate, swap, evaluate, reset. This yields the values at the first and second
  // variable states and leaves the cells at the start state.
  ResetVars(NativeCells);
  const double Reference1 = Runners[Native]->Evaluate();
  SwapVars(NativeCells);
  const double Reference2 = Runners[Native]->Evaluate();
  ResetVars(NativeCells);

  for (size_t I = 0; I < Runners.size(); ++I) {
    TRunner &Runner = *Runners[I];
    TResult &R = Out.ByRunner[I];
    // Only the exact reason text "not expressible" counts as NotExpressible. Every other failure
    // becomes Error, and PrintCategory lists its reason.
    if (!Runner.Prepare(Case, R.Why)) {
      R.Status =
          R.Why == "not expressible" ? TStatus::NotExpressible : TStatus::Error;
      continue;
    }
    const TVarCells Cells = Runner.Cells();
    ResetVars(Cells);
    const double Value1 = Runner.Evaluate();
    SwapVars(Cells);
    const double Value2 = Runner.Evaluate();
    ResetVars(Cells);
    // Both states must match, so an expression that ignores a swapped variable is still caught.
    // snprintf truncates the message to the 160-byte buffer.
    if (!Close(Value1, Reference1) || !Close(Value2, Reference2)) {
      char Text[160];
      std::snprintf(Text, sizeof Text,
                    "gives %.17g and %.17g, not %.17g and "
                    "%.17g",
                    Value1, Value2, Reference1, Reference2);
      R.Status = TStatus::Wrong;
      R.Why = Text;
      continue;
    }
    R.Status = TStatus::Ok;
    // Warm-up runs only after the values check. Resetting afterwards means the first timed
    // repetition starts from the same state as every later one.
    Runner.Run(Options.Warmup);
    ResetVars(Cells);
  }

  // Repetitions interleaved, so that a disturbance of the machine spreads
  // over all evaluators instead of hitting one.
  for (int Rep = 0; Rep < Options.Reps; ++Rep)
    for (size_t I = 0; I < Runners.size(); ++I) {
      TResult &R = Out.ByRunner[I];
      if (R.Status != TStatus::Ok)
        continue;
      const TVarCells Cells = Runners[I]->Cells();
      // Every repetition starts from the start state, so each run's sum should be the same. Ns
      // converts CPU seconds to nanoseconds per round; for example, 0.02 s over 1000000 rounds is
      // 20 ns.
      ResetVars(Cells);
      const double Start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      R.Sum = Runners[I]->Run(Out.Rounds);
      const double Stop = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      ResetVars(Cells);
      R.Ns.push_back((Stop - Start) * 1e9 / static_cast<double>(Out.Rounds));
    }

  // Every sum must agree with native code's: this also checks the loop
  // with the inlined expression, which has no single value to look at.
  const double NativeSum = Out.ByRunner[Native].Sum;
  for (TResult &R : Out.ByRunner)
    if (R.Status == TStatus::Ok && !Close(R.Sum, NativeSum)) {
      R.Status = TStatus::Wrong;
      R.Why = "sum " + std::to_string(R.Sum) + ", native " +
              std::to_string(NativeSum);
    }

  // Runners are skipped if they are not Ok or have no compile step, so their CompileUs stays NaN.
  // Compilations that return false are left out of the median.
  for (size_t I = 0; I < Runners.size(); ++I) {
    TResult &R = Out.ByRunner[I];
    if (R.Status != TStatus::Ok || !Runners[I]->HasCompileStep())
      continue;
    std::vector<double> Us;
    for (int Rep = 0; Rep < Options.CompileReps; ++Rep) {
      const double Start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      const bool Compiled = Runners[I]->CompileFresh(Case);
      const double Stop = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
      if (Compiled)
        Us.push_back((Stop - Start) * 1e6);
    }
    R.CompileUs = Median(Us);
  }
  return Out;
}

// Medians below 100 ns get two decimals, larger ones get one. Spread is shown as a whole
// percentage; for example, a Spread of 0.183 prints as "±18%".
std::string Cell(const TResult &R) {
  switch (R.Status) {
  case TStatus::Ok: {
    const double Mid = Median(R.Ns);
    return Fixed(Mid, Mid < 100 ? 2 : 1) + " ±" + Fixed(Spread(R.Ns) * 100, 0) +
           "%";
  }
  case TStatus::NotExpressible:
    return "n/a";
  case TStatus::Error:
    return "ERROR";
  case TStatus::Wrong:
    return "WRONG";
  }
  return "?";
}

// NaN for every status but Ok, so ratios and break-even figures built from a failed result come
// out NaN instead of a misleading number.
double NsOf(const TResult &R) {
  return R.Status == TStatus::Ok ? Median(R.Ns) : std::nan("");
}

// The per-category ratios that the summary quotes.
struct TRatios {
  // Each vector gets one entry per case, in result order, holding ours' median time divided by the
  // named runner's. Exprtk stays empty when no exprtk runner is built in.
  std::vector<double> NativeCall, NativeInline, NativeX87, Exprtk, BestPeer;
  // native-x87 / best peer: above 1, no x87 code beats that peer.
  std::vector<double> X87BestPeer;
  // fast mode / native call and / best peer
  std::vector<double> FastNativeCall, FastBestPeer;
};

// Prints three blocks for one category. The first holds per-case time cells. The second holds
// compile times for runners with a compile step, plus break-even counts of ours against each other
// such runner. The third lists each expression with the reasons of runners that were neither Ok
// nor NotExpressible.
void PrintCategory(const std::string &Category,
                   const std::vector<TCaseResult> &Results,
                   const std::vector<std::unique_ptr<TRunner>> &Runners,
                   const TOptions &Options) {
  const size_t Width = 15;
  std::printf("\n== %s: nanoseconds per evaluation, median of %d "
              "(±spread: (max-min)/median)\n",
              Category.c_str(), Options.Reps);
  std::printf("%s", Pad("", 5).c_str());
  for (const auto &Runner : Runners)
    std::printf("%s", Pad(Runner->Name(), Width).c_str());
  std::printf("\n");
  for (const TCaseResult &C : Results) {
    std::printf("%s", Pad(C.Case->Label, 5).c_str());
    for (const TResult &R : C.ByRunner)
      std::printf("%s", Pad(Cell(R), Width).c_str());
    std::printf("\n");
  }

  std::printf("-- compile, microseconds (median of %d), and break-even: "
              "evaluations after which ours is ahead\n",
              Options.CompileReps);
  const int Ours = Find(Runners, "ours");
  std::printf("%s", Pad("", 5).c_str());
  for (const auto &Runner : Runners)
    if (Runner->HasCompileStep())
      std::printf("%s", Pad(Runner->Name(), 10).c_str());
  for (const auto &Runner : Runners)
    if (Runner->HasCompileStep() && Runner->Name() != "ours")
      std::printf("%s", Pad("vs " + Runner->Name(), 13).c_str());
  std::printf("\n");
  for (const TCaseResult &C : Results) {
    std::printf("%s", Pad(C.Case->Label, 5).c_str());
    for (size_t I = 0; I < Runners.size(); ++I)
      if (Runners[I]->HasCompileStep())
        std::printf("%s", Pad(Fixed(C.ByRunner[I].CompileUs, 1), 10).c_str());
    const TResult &O = C.ByRunner[Ours];
    // Compile microseconds are multiplied by 1e3 so that they share nanoseconds with the
    // per-evaluation times BreakEven receives. A column shows "-" unless both ours and that runner
    // are Ok.
    for (size_t I = 0; I < Runners.size(); ++I) {
      if (!Runners[I]->HasCompileStep() || static_cast<int>(I) == Ours)
        continue;
      const TResult &P = C.ByRunner[I];
      std::string Text = "-";
      if (O.Status == TStatus::Ok && P.Status == TStatus::Ok)
        Text = FormatBreakEven(
            BreakEven(O.CompileUs * 1e3, NsOf(O), P.CompileUs * 1e3, NsOf(P)));
      std::printf("%s", Pad(Text, 13).c_str());
    }
    std::printf("\n");
  }

  std::printf("-- expressions (as ours reads them) and what was not timed\n");
  for (const TCaseResult &C : Results) {
    std::printf("%s%s\n", Pad(C.Case->Label, 5).c_str(), C.Case->Ours);
    for (size_t I = 0; I < Runners.size(); ++I) {
      const TResult &R = C.ByRunner[I];
      if (R.Status != TStatus::Ok && R.Status != TStatus::NotExpressible)
        std::printf("       %s: %s\n", Runners[I]->Name().c_str(),
                    R.Why.c_str());
    }
  }
}

// The best peer is the fastest runner that is not native, not ours and not ours-fast, and that has
// a finite time. While Best is NaN, !(Ns >= Best) is true, so the first finite time is taken;
// after that, only a strictly smaller one replaces it. Peers 30, NaN, 20 give Best 30, then 20.
// With no such peer, the peer ratios are NaN.
TRatios Ratios(const std::vector<TCaseResult> &Results,
               const std::vector<std::unique_ptr<TRunner>> &Runners) {
  TRatios Out;
  const int Ours = Find(Runners, "ours");
  const int Call = Find(Runners, "native-call");
  const int Inline = Find(Runners, "native-inline");
  const int X87 = Find(Runners, "native-x87");
  const int Exprtk = Find(Runners, "exprtk");
  const int Fast = Find(Runners, "ours-fast");
  for (const TCaseResult &C : Results) {
    const double O = NsOf(C.ByRunner[Ours]);
    const double F = NsOf(C.ByRunner[Fast]);
    Out.NativeCall.push_back(O / NsOf(C.ByRunner[Call]));
    Out.NativeInline.push_back(O / NsOf(C.ByRunner[Inline]));
    Out.NativeX87.push_back(O / NsOf(C.ByRunner[X87]));
    if (Exprtk >= 0)
      Out.Exprtk.push_back(O / NsOf(C.ByRunner[Exprtk]));
    double Best = std::nan("");
    for (size_t I = 0; I < Runners.size(); ++I) {
      const double Ns = NsOf(C.ByRunner[I]);
      if (!Runners[I]->IsNative() && static_cast<int>(I) != Ours &&
          static_cast<int>(I) != Fast && std::isfinite(Ns) && !(Ns >= Best))
        Best = Ns;
    }
    Out.BestPeer.push_back(O / Best);
    Out.X87BestPeer.push_back(NsOf(C.ByRunner[X87]) / Best);
    Out.FastNativeCall.push_back(F / NsOf(C.ByRunner[Call]));
    Out.FastBestPeer.push_back(F / Best);
  }
  return Out;
}

// Writes timings.csv with one row per case and runner, following Categories() order and skipping
// categories that were not measured. It then writes summary.csv from SummaryRows, whose rows main
// already built as figure,subject,value text.
void WriteCsv(const std::string &Dir,
              const std::map<std::string, std::vector<TCaseResult>> &All,
              const std::vector<std::unique_ptr<TRunner>> &Runners,
              const std::vector<std::string> &SummaryRows) {
  std::ofstream Timings(Dir + "/timings.csv");
  Timings << "category,label,evaluator,status,ns_median,ns_min,ns_max,"
             "spread,rounds,sum,compile_us,break_even,reason,expression\n";
  const int Ours = Find(Runners, "ours");
  for (const std::string &Category : Categories()) {
    const auto Found = All.find(Category);
    if (Found == All.end())
      continue;
    for (const TCaseResult &C : Found->second)
      for (size_t I = 0; I < Runners.size(); ++I) {
        const TResult &R = C.ByRunner[I];
        const bool Ok = R.Status == TStatus::Ok;
        const char *Status[] = {"ok", "n/a", "error", "wrong"};
        std::string Even;
        const TResult &O = C.ByRunner[Ours];
        // Break-even is filled only on rows of other runners with a compile step, when both that
        // runner and ours are Ok. It is the same figure PrintCategory shows.
        if (Ok && O.Status == TStatus::Ok && static_cast<int>(I) != Ours &&
            Runners[I]->HasCompileStep())
          Even = FormatBreakEven(BreakEven(O.CompileUs * 1e3, NsOf(O),
                                           R.CompileUs * 1e3, NsOf(R)));
        // The expression text is written only on the "ours" row, so it appears once per case.
        const std::string Text =
            Runners[I]->Name() == "ours" ? C.Case->Ours : "";
        Timings
            << CsvField(Category) << ',' << C.Case->Label << ','
            << Runners[I]->Name() << ',' << Status[static_cast<int>(R.Status)]
            << ',' << (Ok ? Fixed(Median(R.Ns), 3) : "") << ','
            << (Ok ? Fixed(*std::min_element(R.Ns.begin(), R.Ns.end()), 3) : "")
            << ','
            << (Ok ? Fixed(*std::max_element(R.Ns.begin(), R.Ns.end()), 3) : "")
            << ',' << (Ok ? Fixed(Spread(R.Ns), 4) : "") << ',' << C.Rounds
            << ',' << (Ok ? std::to_string(R.Sum) : "") << ','
            << (std::isfinite(R.CompileUs) ? Fixed(R.CompileUs, 3) : "") << ','
            << Even << ',' << CsvField(R.Why) << ',' << CsvField(Text) << '\n';
      }
  }
  std::ofstream Summary(Dir + "/summary.csv");
  Summary << "figure,subject,value\n";
  for (const std::string &Row : SummaryRows)
    Summary << Row << '\n';
}

void Usage() {
  std::printf(
      "usage: tallix_bench [--n ROUNDS] [--reps R] [--compile-reps K]\n"
      "                    [--warmup W] [--category TEXT] [--csv DIR] "
      "[--check]\n"
      "  --n            rounds per repetition (integrals: divided by their "
      "steps)\n"
      "  --category     only the categories whose name contains TEXT\n"
      "  --csv          also write DIR/timings.csv and DIR/summary.csv\n"
      "  --check        exit 1 when our compiler fails or miscomputes a "
      "case\n");
}

// Returns false for an unknown argument or for an option given last without its value, and main
// then prints usage and exits with 2. Values that atoll or atoi cannot read become 0 and are then
// clamped. Rounds is at least 2 and Reps and CompileReps at least 1. Warmup is at least 0 and
// even: -3 / 2 * 2 is -2, which becomes 0.
bool ParseOptions(int Argc, char **Argv, TOptions &Options) {
  for (int I = 1; I < Argc; ++I) {
    const std::string Arg = Argv[I];
    const bool HasValue = I + 1 < Argc;
    if (Arg == "--check")
      Options.Check = true;
    else if (Arg == "--n" && HasValue)
      Options.Rounds = std::max<int64_t>(2, std::atoll(Argv[++I]));
    else if (Arg == "--reps" && HasValue)
      Options.Reps = std::max(1, std::atoi(Argv[++I]));
    else if (Arg == "--compile-reps" && HasValue)
      Options.CompileReps = std::max(1, std::atoi(Argv[++I]));
    else if (Arg == "--warmup" && HasValue)
      Options.Warmup = std::max<int64_t>(0, std::atoll(Argv[++I]) / 2 * 2);
    else if (Arg == "--category" && HasValue)
      Options.Category = Argv[++I];
    else if (Arg == "--csv" && HasValue)
      Options.CsvDir = Argv[++I];
    else
      return false;
  }
  return true;
}

} // namespace
} // namespace bench

int main(int Argc, char **Argv) {
  using namespace bench;
  TOptions Options;
  if (!ParseOptions(Argc, Argv, Options)) {
    Usage();
    return 2;
  }
  std::vector<std::unique_ptr<TRunner>> Runners = MakeRunners();

  std::printf("Tallix formula benchmark\n");
  std::printf("machine:  %s, %u logical cores\n", MachineName().c_str(),
              std::thread::hardware_concurrency());
  std::printf("compiler: %s, -O2 (native code and the benchmark)\n",
              CompilerName().c_str());
  // Rows follow the figure,subject,value layout of summary.csv. Machine-wide figures leave the
  // subject empty.
  std::vector<std::string> SummaryRows = {
      "machine,," + CsvField(MachineName()),
      "compiler,," + CsvField(CompilerName() + " -O2"),
      "rounds,," + std::to_string(Options.Rounds),
      "repetitions,," + std::to_string(Options.Reps)};
  std::printf("evaluators:");
  for (const auto &Runner : Runners) {
    std::string Version = Runner->Version();
    std::printf(" %s%s%s", Runner->Name().c_str(), Version.empty() ? "" : " ",
                Version.c_str());
    SummaryRows.push_back("version," + Runner->Name() + "," +
                          CsvField(Version));
  }
  std::printf("\nrounds: %lld per repetition, %d repetitions, %lld warm-up; "
              "times are the thread's CPU time\n",
              static_cast<long long>(Options.Rounds), Options.Reps,
              static_cast<long long>(Options.Warmup));

  std::map<std::string, std::vector<TCaseResult>> All;
  bool OursFailed = false;
  const int Ours = Find(Runners, "ours");
  const int OursFast = Find(Runners, "ours-fast");
  for (const std::string &Category : Categories()) {
    // This filter is a substring test. An empty filter matches every category, since find("")
    // returns 0.
    if (Category.find(Options.Category) == std::string::npos)
      continue;
    // The category's entry is created even if no case belongs to it, so the figures and the CSV
    // still list it.
    std::vector<TCaseResult> &Results = All[Category];
    for (const TCase &Case : Cases())
      if (Case.Category == Category) {
        Results.push_back(Measure(Case, Runners, Options));
        // fast mode too: no case may fall back to the exact code
        OursFailed |= Results.back().ByRunner[Ours].Status != TStatus::Ok ||
                      Results.back().ByRunner[OursFast].Status != TStatus::Ok;
      }
    PrintCategory(Category, Results, Runners, Options);
  }

  // The figures to quote.
  std::printf("\n== Figures to quote: geometric means of ours / other "
              "(below 1: ours is faster); x87/best peer compares the\n"
              "   x87 reference with the best peer instead, the last two "
              "columns are fast mode's\n");
  // Ratio is a pointer to a TRatios member, so one loop can print and record every figure from the
  // same TRatios value.
  struct TFigure {
    const char *Name;    // column heading
    const char *CsvName; // figure in summary.csv
    std::vector<double> TRatios::*Ratio;
  };
  const TFigure Figures[] = {
      {"native-call", "ours/native-call", &TRatios::NativeCall},
      {"native-inline", "ours/native-inline", &TRatios::NativeInline},
      {"native-x87", "ours/native-x87", &TRatios::NativeX87},
      {"exprtk", "ours/exprtk", &TRatios::Exprtk},
      {"best peer", "ours/best-peer", &TRatios::BestPeer},
      {"x87/best peer", "native-x87/best-peer", &TRatios::X87BestPeer},
      {"fast/native", "ours-fast/native-call", &TRatios::FastNativeCall},
      {"fast/best peer", "ours-fast/best-peer", &TRatios::FastBestPeer}};
  std::printf("%s", Pad("category", 19).c_str());
  for (const TFigure &F : Figures)
    std::printf("%s", Pad(F.Name, 15).c_str());
  std::printf("\n");
  for (const std::string &Category : Categories()) {
    const auto Found = All.find(Category);
    if (Found == All.end())
      continue;
    const TRatios R = Ratios(Found->second, Runners);
    std::printf("%s", Pad(Category, 19).c_str());
    for (const TFigure &F : Figures) {
      const double Mean = GeometricMean(R.*F.Ratio);
      std::printf("%s", Pad(Fixed(Mean, 2), 15).c_str());
      SummaryRows.push_back(std::string(F.CsvName) + "," + CsvField(Category) +
                            "," + Fixed(Mean, 4));
    }
    std::printf("\n");
  }
  std::printf("median compile time, microseconds:");
  // The median is taken over every measured case in every category. Cases where this runner's
  // CompileUs is NaN are left out.
  for (size_t I = 0; I < Runners.size(); ++I) {
    if (!Runners[I]->HasCompileStep())
      continue;
    std::vector<double> Us;
    for (const auto &[Category, Results] : All)
      for (const TCaseResult &C : Results)
        if (std::isfinite(C.ByRunner[I].CompileUs))
          Us.push_back(C.ByRunner[I].CompileUs);
    const double Mid = Median(Us);
    std::printf(" %s %s", Runners[I]->Name().c_str(), Fixed(Mid, 1).c_str());
    SummaryRows.push_back("compile_us_median," + Runners[I]->Name() + "," +
                          Fixed(Mid, 3));
  }
  std::printf("\n");
  // Unlike the category filter, these two sections are matched exactly: they run only with no
  // filter or with exactly "batch" or "compile".
  if (Options.Category.empty() || Options.Category == "batch")
    RunBatchSection(static_cast<size_t>(Options.Rounds), Options.Reps,
                    SummaryRows);
  if (Options.Category.empty() || Options.Category == "compile")
    PrintCompileScaling(Options.Reps, SummaryRows);

  // WriteCsv is called only after the batch and compile sections, which are handed SummaryRows,
  // have run.
  if (!Options.CsvDir.empty()) {
    WriteCsv(Options.CsvDir, All, Runners, SummaryRows);
    std::printf("CSV: %s/timings.csv, %s/summary.csv\n", Options.CsvDir.c_str(),
                Options.CsvDir.c_str());
  }
  // Without --check, the exit status is 0 even when some evaluator failed or miscomputed.
  if (Options.Check && OursFailed) {
    std::printf("FAILED: our compiler did not compute every case (exact "
                "and fast mode)\n");
    return 1;
  }
  return 0;
}
