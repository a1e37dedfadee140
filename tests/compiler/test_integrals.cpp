// The integral query: which integrals a compiled text has, at which level,
// with which cell, and whether their limits are known constants.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tcompile/Formula.h"
#include "tcompile/TCompile.h"

namespace {

struct TExpected {
  int32_t Level;
  bool ConstantLimits;
  double From, To;
};

struct TCase {
  const char *Text;
  std::vector<TExpected> Integrals; // heads in text order
};

bool Compile(TCompile &C, const std::string &Text) {
  return C.SetText(Text, "", true) && C.Compile();
}

TEST(Integrals, LevelsLimitsAndCellsInTextOrder) {
  const std::vector<TCase> Cases = {
      {"FF(0,2,X,X*X)", {{0, true, 0, 2}}},
      {"ff(2,-1,t,t)", {{0, true, 2, -1}}},
      // folded limits are constants too, parameters are not
      {"FF(1+1,SIN(0)+3,T,T)", {{0, true, 2, 3}}},
      {"FF(0,Y,X,X)", {{0, false, 0, 0}}},
      {"FF(PI,2*Y,X,X)", {{0, false, 0, 0}}},
      // nested: the inner limit X is the outer variable
      {"FF(0,1,X,FF(0,X,Y,X*Y))", {{0, true, 0, 1}, {1, false, 0, 0}}},
      {"FF(0,1,X,100,FF(2,3,Y,X*Y))", {{0, true, 0, 1}, {1, true, 2, 3}}},
      {"FF(0,1,X,FF(0,1,Y,FF(4,5,Z,X+Y+Z)))",
       {{0, true, 0, 1}, {1, true, 0, 1}, {2, true, 4, 5}}},
      // an integral in a limit or in the count stays on its caller's level
      {"FF(FF(0,1,X,X),2,Y,Y)", {{0, false, 0, 0}, {0, true, 0, 1}}},
      {"FF(0,FF(3,4,X,X),Y,Y)", {{0, false, 0, 0}, {0, true, 3, 4}}},
      {"FF(0,1,Y,FF(0,3,X,10),Y)", {{0, true, 0, 1}, {0, true, 0, 3}}},
      {"FF(0,1,X,X)+FF(5,6,X,X)", {{0, true, 0, 1}, {0, true, 5, 6}}},
      {"1+2", {}},
      {"FFX+2", {}},
  };
  for (const TCase &Case : Cases) {
    TCompile C;
    ASSERT_TRUE(Compile(C, Case.Text)) << Case.Text << ": " << C.GetError();
    const std::vector<TIntegralInfo> Got = C.GetIntegrals();
    ASSERT_EQ(Got.size(), Case.Integrals.size()) << Case.Text;
    for (size_t i = 0; i < Got.size(); ++i) {
      const TExpected &Want = Case.Integrals[i];
      SCOPED_TRACE(std::string(Case.Text) + " #" + std::to_string(i));
      EXPECT_EQ(Got[i].Level, Want.Level);
      EXPECT_EQ(Got[i].ConstantLimits, Want.ConstantLimits);
      if (Want.ConstantLimits) {
        EXPECT_DOUBLE_EQ(Got[i].From, Want.From);
        EXPECT_DOUBLE_EQ(Got[i].To, Want.To);
      }
      ASSERT_NE(Got[i].Variable, nullptr);
      // one cell per level
      for (size_t j = 0; j < i; ++j)
        EXPECT_EQ(Got[i].Variable == Got[j].Variable,
                  Got[i].Level == Got[j].Level);
    }
  }
}

// The cell is the one the loop writes: after a run it holds the last
// midpoint inside the interval.
TEST(Integrals, VariableIsTheCellTheLoopWrites) {
  TCompile C;
  ASSERT_TRUE(Compile(C, "FF(2,4,X,10,X)"));
  const std::vector<TIntegralInfo> Integrals = C.GetIntegrals();
  ASSERT_EQ(Integrals.size(), 1u);
  *Integrals[0].Variable = -7;
  const TRunResult Result = C.RunChecked();
  ASSERT_EQ(Result.Fault, TRunFault::None);
  EXPECT_NEAR(Result.Value, 6.0, 1e-9);
  // the loop leaves it one step past the last midpoint
  EXPECT_NEAR(*Integrals[0].Variable, 4.1, 1e-9);
}

TEST(Integrals, NothingAfterAFailureOrBeforeCompile) {
  TCompile C;
  EXPECT_TRUE(C.GetIntegrals().empty());
  ASSERT_TRUE(Compile(C, "FF(0,1,X,X)"));
  EXPECT_EQ(C.GetIntegrals().size(), 1u);
  for (const char *Bad : {"FF(0,1,X", "FF(0,1,X,X)+", "FF(0,1,2,X)"}) {
    EXPECT_FALSE(Compile(C, Bad)) << Bad;
    EXPECT_TRUE(C.GetIntegrals().empty()) << Bad;
  }
  // set but not compiled yet
  ASSERT_TRUE(C.SetText("FF(0,1,X,X)", "", false));
  EXPECT_TRUE(C.GetIntegrals().empty());
  // compiling the same text again gives the same answer
  ASSERT_TRUE(C.Compile());
  ASSERT_TRUE(C.Compile());
  const std::vector<TIntegralInfo> Again = C.GetIntegrals();
  ASSERT_EQ(Again.size(), 1u);
  EXPECT_TRUE(Again[0].ConstantLimits);
  EXPECT_EQ(Again[0].To, 1.0);
}

TEST(Integrals, FormulaReportsThemToo) {
  tallix::Formula F;
  EXPECT_TRUE(F.Integrals().empty());
  ASSERT_TRUE(F.Compile("ff(0, a, t, ff(1, 2, u, t*u))", {"a"}));
  const std::vector<tallix::IntegralInfo> Integrals = F.Integrals();
  ASSERT_EQ(Integrals.size(), 2u);
  EXPECT_FALSE(Integrals[0].ConstantLimits);
  EXPECT_TRUE(Integrals[1].ConstantLimits);
  EXPECT_EQ(Integrals[1].Level, 1);
  EXPECT_FALSE(F.Compile("ff(0, a, t"));
  EXPECT_TRUE(F.Integrals().empty());
}

} // namespace

namespace {

// The cells stay where they are when the object moves.
TEST(Integrals, SurviveAMove) {
  TCompile C;
  ASSERT_TRUE(Compile(C, "FF(0,1,X,FF(2,3,Y,X*Y))"));
  const std::vector<TIntegralInfo> Before = C.GetIntegrals();
  TCompile Moved(std::move(C));
  const std::vector<TIntegralInfo> After = Moved.GetIntegrals();
  ASSERT_EQ(After.size(), 2u);
  for (size_t i = 0; i < After.size(); ++i) {
    EXPECT_EQ(After[i].Variable, Before[i].Variable);
    EXPECT_EQ(After[i].To, Before[i].To);
  }
  EXPECT_TRUE(C.GetIntegrals().empty()); // NOLINT: a moved-from object is new
}

} // namespace
