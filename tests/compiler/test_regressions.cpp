// Inputs the fuzz targets reported, each kept as a named case.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "tcompile/TCompile.h"
#include "test_text.h"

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

// Values that differ with and without constant folding by design: the
// fuzz harness skips such formulas when it compares the optimisations, so
// these cases pin the reasons it relies on.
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

// Define looked for the closing bracket of every use of the name from that
// use to the end of the text, so unclosed or deeply nested uses made it
// take time in the square of the text: minutes for a text of a few hundred
// kilobytes. Such a definition is now refused and leaves the text as it was.
TEST(DefineScansBoundedly, UnclosedUsesAreRefused) {
  TCompile C;
  const std::string Text = Repeat("F(", 100000);
  ASSERT_TRUE(C.SetText(Text, "", false));
  EXPECT_FALSE(C.Define("F(X)", "1"));
  EXPECT_EQ(C.GetText(), Text);
}

TEST(DefineScansBoundedly, DeeplyNestedCallsAreRefused) {
  TCompile C;
  const std::string Text = Repeat("F(", 40000) + "1" + std::string(40000, ')');
  ASSERT_TRUE(C.SetText(Text, "", false));
  EXPECT_FALSE(C.Define("F(X)", "X"));
  EXPECT_EQ(C.GetText(), Text);
}

// Nesting as deep as a formula plausibly has still expands completely.
TEST(DefineScansBoundedly, NestingOfSomeHundredLevelsExpands) {
  TCompile C;
  ASSERT_TRUE(
      C.SetText(Repeat("F(", 300) + "1" + std::string(300, ')'), "", false));
  ASSERT_TRUE(C.Define("F(X)", "X+1"));
  ASSERT_TRUE(C.Compile());
  EXPECT_EQ(C.RunChecked().Value, 301);
}

// The input of the definitions target that ran past its time limit: the
// function is redefined with bodies that call it with unclosed brackets,
// so every definition leaves more unclosed uses for the next one.
TEST(DefineScansBoundedly, FuzzInputRedefiningWithUnclosedCalls) {
  const std::vector<std::pair<const char *, const char *>> Definitions = {
      {"F(X)", "FPILOOp'FF(F(Xp'\xBD\xD7"
               "F(H(X)))"},
      {"F(X)", "FPILOOp'F>F(F(Xp'F(F(F(X)))"},
      {"F(X)", "FzPILOOR\xA5XSQILOOp'F(F(F(Xp'F(F(F(X)))"},
      {"F(X)", "Fz>F(F(Xp'\xD7"
               "F(H(X)))"},
      {"F(X)", "FPILOOp'FF(F(Xp'\xBD\xD7"
               "F(H(X)))"},
      {"F(X)", "FPILOOp'F>F(F(Xp'FF(F(F(X)))"},
      {"F(X)", "FzPILOOR\xA5XSQILOOp'F(F(F(Xp'F(F(F(X)))"},
      {"F(X)", "FzPI\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
               "F(F\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFFX"},
  };
  TCompile C;
  ASSERT_TRUE(C.SetText("'Fp'\xBD\xD7(F(F(Xp'\xBD\xD7"
                        "F(H(X)))",
                        "X,Y", false));
  for (const auto &[Key, Value] : Definitions) {
    const std::string Before = C.GetText();
    if (!C.Define(Key, Value)) {
      EXPECT_EQ(C.GetText(), Before);
    }
  }
  EXPECT_LE(C.GetText().size(), size_t{1} << 18);
  EXPECT_FALSE(C.Compile()); // the brackets do not match
}

} // namespace
