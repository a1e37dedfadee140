// Compile scaling: how compile time grows with the length of the text, in
// exact and in fast mode, and what a compile costs when every text differs
// from the one before (the compile table recompiles the same text, whose
// code the host layer finds already in place).
#include <tcompile/TCompile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "bench.h"
#include "stats.h"

namespace bench {
namespace {

// Terms of every kind in turn: a parameter, a call, a literal, a bracket
// with a power; the operators keep few values pending, as typed sums do.
std::string LongFormula(int Terms) {
  static const char *const Kinds[] = {"a", "sin(b)", "2.5", "(x-y)^2", "c/3"};
  static const char Operators[] = {'+', '-', '*', '+'};
  std::string Text;
  Text.reserve(static_cast<size_t>(Terms) * 6);
  for (int k = 0; k < Terms; ++k) {
    if (k > 0)
      Text += Operators[k % 4];
    Text += Kinds[k % 5];
  }
  return Text;
}

// Median microseconds of Reps compilations into one reused object; Texts
// are compiled in turn. NaN when a compilation fails.
double MedianCompileUs(bool FastCode, const std::vector<std::string> &Texts,
                       int Reps, double &Spread) {
  TCompile Compiler;
  Compiler.SetEnabledFastCode(FastCode);
  Compiler.SetText(Texts.back(), VariableNames, true); // warm-up
  std::vector<double> Us;
  for (int Rep = 0; Rep < Reps; ++Rep) {
    const std::string &Text = Texts[static_cast<size_t>(Rep) % Texts.size()];
    const double Start = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const bool Ok = Compiler.SetText(Text, VariableNames, true);
    const double Stop = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    if (!Ok || (FastCode && !Compiler.GetFastCodeActive())) {
      Spread = 0;
      return std::nan("");
    }
    Us.push_back((Stop - Start) * 1e6);
  }
  Spread = bench::Spread(Us);
  return Median(Us);
}

std::string Micro(double Us, double Spread) {
  if (!std::isfinite(Us))
    return "failed";
  char Text[64];
  std::snprintf(Text, sizeof Text, "%.1f ±%.0f%%", Us, Spread * 100);
  return Text;
}

} // namespace

void PrintCompileScaling(int Reps, std::vector<std::string> &SummaryRows) {
  std::printf("\n-- compile scaling, thread CPU microseconds (median of "
              "reps, ±spread), one reused object\n");
  std::printf("%-44s %-18s %-18s\n", "text", "ours", "ours-fast");
  struct TRow {
    std::string Label, Csv;
    std::vector<std::string> Texts;
    int Reps;
  };
  std::vector<TRow> Rows = {
      {"a + b, the same text again", "short_same", {"a + b"}, 21 * Reps},
      {"a + b, a * b, ... (a new text each time)",
       "short_new",
       {"a + b", "a * b", "a - b", "a / b"},
       21 * Reps}};
  const int Sizes[] = {200, 2000, 20000};
  for (int Terms : Sizes)
    Rows.push_back({std::to_string(Terms) + " terms (" +
                        std::to_string(LongFormula(Terms).size()) + " chars)",
                    "terms_" + std::to_string(Terms),
                    {LongFormula(Terms)},
                    Terms >= 20000 ? std::max(Reps, 5) : 3 * Reps});
  double ByMode[2][3] = {};
  for (const TRow &Row : Rows) {
    std::printf("%-44s", Row.Label.c_str());
    for (int Mode = 0; Mode < 2; ++Mode) {
      double Spread = 0;
      const double Us = MedianCompileUs(Mode == 1, Row.Texts, Row.Reps, Spread);
      std::printf(" %-18s", Micro(Us, Spread).c_str());
      SummaryRows.push_back(std::string("compile_scaling_us,") +
                            (Mode ? "ours-fast," : "ours,") + Row.Csv + "," +
                            std::to_string(Us));
      for (int k = 0; k < 3; ++k)
        if (Row.Csv == "terms_" + std::to_string(Sizes[k]))
          ByMode[Mode][k] = Us;
    }
    std::printf("\n");
  }
  std::printf("%-44s", "ratio 20000 / 2000 terms (10x the text)");
  for (int Mode = 0; Mode < 2; ++Mode) {
    const double Ratio = ByMode[Mode][2] / ByMode[Mode][1];
    char Text[32];
    std::snprintf(Text, sizeof Text, "%.1f", Ratio);
    std::printf(" %-18s", Text);
    SummaryRows.push_back(std::string("compile_scaling_ratio,") +
                          (Mode ? "ours-fast" : "ours") + ",20000/2000," +
                          std::to_string(Ratio));
  }
  std::printf("\n");
}

} // namespace bench
