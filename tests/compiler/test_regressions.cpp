// Inputs the fuzz targets reported, each kept as a named case.
//
// Values that differ with and without constant folding by design: the
// fuzz harness skips such formulas when it compares the optimisations, so
// these cases pin the reasons it relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "tcompile/TCompile.h"

namespace {

struct TRegression {
  const char *Name;
  const char *Text;
  double Folded;   // value with every optimisation on
  double Unfolded; // value with every optimisation off
};
void PrintTo(const TRegression &Case, std::ostream *Out) {
  *Out << Case.Name;
}

TRunResult CompileAndRun(const char *Text, bool Optimise) {
  TCompile C;
  C.SetEnabledOptimizeConst(Optimise);
  C.SetEnabledOptimizeDiv(Optimise);
  C.SetEnabledOptimizeStack(Optimise);
  if (!C.SetText(Text, "", true))
    return {std::nan(""), TRunFault::NotCompiled};
  return C.RunChecked();
}

class FoldedDiffersByDesign : public ::testing::TestWithParam<TRegression> {};

TEST_P(FoldedDiffersByDesign, BothCompileAndRunWithoutFault) {
  const TRegression &Case = GetParam();
  const TRunResult Folded = CompileAndRun(Case.Text, true);
  const TRunResult Unfolded = CompileAndRun(Case.Text, false);
  EXPECT_EQ(Folded.Fault, TRunFault::None);
  EXPECT_EQ(Unfolded.Fault, TRunFault::None);
  EXPECT_EQ(Folded.Value, Case.Folded);
  EXPECT_EQ(Unfolded.Value, Case.Unfolded);
}

INSTANTIATE_TEST_SUITE_P(
    , FoldedDiffersByDesign,
    ::testing::Values(
        // The inverse hyperbolic tangent folds to infinity at 1; the code
        // saturates at its threshold.
        TRegression{"ArcTanHAtOne", "ARCTANH(1)", INFINITY, 5678.22249441322},
        // Folded, both sides are the same double. Run, the left side is
        // spilled to the value stack (rounded to a double) and compared
        // with the right side still in ST0 with 64 significant bits.
        TRegression{"SpilledAgainstST0", "ARCTAN2(1,1)=ARCTAN2(1,1)", 1, 0}),
    [](const auto &Info) { return std::string(Info.param.Name); });

} // namespace
