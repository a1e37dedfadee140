// Fast mode through the compiler: texts compiled with the fast back end on
// and off agree within fast mode's tolerance, faults and array bounds are
// reported alike, the exact code stays the default, and the batch call
// agrees with single runs.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "fast/fast_code.h"
#include "tcompile/TCompile.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Equal within a relative Tolerance, or both NaN, or equal infinities.
::testing::AssertionResult Agree(double Exact, double FastValue,
                                 double Tolerance) {
  if (std::isnan(Exact) && std::isnan(FastValue))
    return ::testing::AssertionSuccess();
  if (Exact == FastValue)
    return ::testing::AssertionSuccess();
  if (std::isfinite(Exact) && std::isfinite(FastValue) &&
      std::fabs(Exact - FastValue) <=
          Tolerance * std::max(1.0, std::fabs(Exact)))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure()
         << "exact " << Exact << ", fast " << FastValue;
}

// One text compiled twice over the parameters X and Y, exact and fast.
struct TPair {
  TCompile Exact;
  TCompile Fast;
  explicit TPair(const std::string &Text) {
    Fast.SetEnabledFastCode(true);
    for (TCompile *C : {&Exact, &Fast})
      EXPECT_TRUE(C->SetText(Text, "X,Y", true))
          << Text << ": " << C->GetError();
  }
  void Set(double x, double y) {
    for (TCompile *C : {&Exact, &Fast}) {
      C->SetParameter("X", x);
      C->SetParameter("Y", y);
    }
  }
};

bool Supported() {
  return fast::TFastCode::Supported();
}

TEST(FastMode, IsOffUnlessSetAndLeavesTheExactCodeAlone) {
  for (const char *Text : {"X*X+Y*3-X/Y", "SIN(X)+LN(Y)", "IF(X>Y,X,Y)",
                           "FF(0,1,T,100,T*X)", "RND(1)+X"}) {
    TCompile Default;
    EXPECT_FALSE(Default.GetEnabledFastCode());
    TCompile Off;
    Off.SetEnabledFastCode(true);
    Off.SetEnabledFastCode(false);
    ASSERT_TRUE(Default.SetText(Text, "X,Y", true)) << Text;
    ASSERT_TRUE(Off.SetText(Text, "X,Y", true)) << Text;
    EXPECT_FALSE(Default.GetFastCodeActive()) << Text;
    EXPECT_FALSE(Off.GetFastCodeActive()) << Text;
    EXPECT_TRUE(Off.GetFastCodeError().empty()) << Text;
    EXPECT_EQ(Default.GetExeCodeLength(), Off.GetExeCodeLength()) << Text;
    Default.SetParameter("X", 0.7);
    Default.SetParameter("Y", 1.9);
    Off.SetParameter("X", 0.7);
    Off.SetParameter("Y", 1.9);
    const double A = Default.GetValue();
    const double B = Off.GetValue();
    EXPECT_TRUE(A == B || (std::isnan(A) && std::isnan(B))) << Text;
  }
}

// The whole text-to-code path: every kind of operation the compile loop
// records, with folding, the division rewrite and the integer power.
TEST(FastMode, AgreesWithTheExactCodeOverATableOfTexts) {
  if (!Supported())
    GTEST_SKIP() << "no SSE4.1";
  struct TCase {
    const char *Text;
    double Tolerance;
  };
  const TCase Cases[] = {
      {"X*X+Y*3-X/Y", 1e-12},
      {"X/4+Y/0.5", 1e-15},        // the division rewrite
      {"X^3+Y^(-2)+X^0.5", 1e-12}, // integer powers and the power template
      {"2*3+X*(4-1)", 1e-15},      // folding
      {"SIN(X)+COS(Y)+TAN(X/3)", 1e-12},
      {"LN(Y)+LOG(Y)+EXP(X)+SQRT(Y)", 1e-12},
      {"ARCTAN(X)+ARCSIN(X/2)+ARCCOS(X/2)", 1e-12},
      {"SINH(X)+COSH(Y)+TANH(X)", 1e-12},
      {"MAX(X,Y)-MIN(X,Y)+ABS(X-Y)", 1e-15},
      {"FLOOR(X*7)+CEIL(Y*3)+TRUNC(X-Y)+ROUND(Y*X)", 1e-15},
      {"X%0.3+Y\\0.7", 1e-12},
      // where the x87 instructions stop short and the templates finish
      {"SIN(X+1E20)+COS(Y+2E20)+TAN(X-1E21)", 1e-12},
      {"(X+1E22)%7+MOD(Y+1E30,3)", 0},
      {"SINH(X*1E-19)+TANH(Y*1E-19)+ARCSINH(X*1E-12)+ARCTANH(Y*1E-10)", 1e-15},
      {"IF(X>Y,X,Y)", 0},
      {"IF(X>Y,X^3,Y^(-2))*2", 1e-12},
      {"IF(AND(X<0.5,Y>1),1,IF(X=Y,2,3))", 0},
      {"FF(0,1,T,100,T*X)", 1e-12},
      {"FF(0,1,T,50,SIN(T)*FF(0,T,U,20,EXP(T*U)+Y))", 1e-10},
      {"FF(0,1,A,4,FF(0,A,B,4,FF(0,B,C,4,A+B+C)))", 1e-12}, // three deep
  };
  const double Points[][2] = {
      {0.7, 1.9}, {-1.25, 3.5}, {2.0, 2.0}, {0.1, 0.3}, {-0.4, 0.9}};
  for (const TCase &Case : Cases) {
    TPair Pair(Case.Text);
    EXPECT_TRUE(Pair.Fast.GetFastCodeActive())
        << Case.Text << ": " << Pair.Fast.GetFastCodeError();
    EXPECT_TRUE(Pair.Fast.GetFastCodeError().empty()) << Case.Text;
    for (const auto &P : Points) {
      Pair.Set(P[0], P[1]);
      const TRunResult E = Pair.Exact.RunChecked();
      const TRunResult F = Pair.Fast.RunChecked();
      EXPECT_TRUE(Agree(E.Value, F.Value, Case.Tolerance))
          << Case.Text << " at " << P[0] << ", " << P[1];
      EXPECT_EQ(E.Fault, F.Fault) << Case.Text << " at " << P[0];
      // GetValue is the fast entry too.
      EXPECT_TRUE(Agree(E.Value, Pair.Fast.GetValue(), Case.Tolerance))
          << Case.Text;
    }
  }
}

// Four and more levels, up to the language's 256: the outer loops keep
// their state in registers, the deeper ones in frame slots.
TEST(FastMode, IntegralsNestedDeeplyRunTheFastCode) {
  if (!Supported())
    GTEST_SKIP() << "no SSE4.1";
  std::vector<std::string> Texts;
  for (const char *Text :
       {"FF(0,1,A,2,FF(0,A,B,2,FF(0,B,C,2,FF(0,C,D,2,A+B+C+D))))",
        "FF(0,1,A,3,FF(0,A,B,2,FF(0,B,C,2,FF(0,C,D,2,"
        "FF(0,D,E,3,SIN(A*E)+B*C+X)))))",
        "1+FF(X,1,A,2,2*FF(0,A,B,2,FF(B,1,C,2,Y+FF(0,C,D,2,FF(0,D,E,2,"
        "FF(E,1,F,2,EXP(F)-A*D)+B)))))"}) {
    Texts.push_back(Text);
  }
  // The deepest nesting the language allows, two steps every 32 levels.
  std::string Deepest;
  for (int i = 0; i < 256; ++i)
    Deepest += "FF(0,1,V" + std::to_string(i) + "," + (i % 32 ? "1," : "2,");
  Deepest += "X*V0+SIN(V255)+V100";
  Deepest += std::string(256, ')');
  Texts.push_back(Deepest);
  for (const std::string &Text : Texts) {
    TPair Pair(Text);
    EXPECT_TRUE(Pair.Fast.GetFastCodeActive())
        << Text << ": " << Pair.Fast.GetFastCodeError();
    Pair.Set(0.3, -1.7);
    const TRunResult E = Pair.Exact.RunChecked();
    const TRunResult F = Pair.Fast.RunChecked();
    EXPECT_TRUE(Agree(E.Value, F.Value, 1e-12)) << Text;
    EXPECT_EQ(E.Fault, F.Fault) << Text;
  }
}

TEST(FastMode, RandomNumbersFollowTheSameSequence) {
  if (!Supported())
    GTEST_SKIP() << "no SSE4.1";
  TPair Pair("RND(1)+RND(X)");
  ASSERT_TRUE(Pair.Fast.GetFastCodeActive()) << Pair.Fast.GetFastCodeError();
  Pair.Set(5, 0);
  Pair.Exact.SetRandomize(12345);
  Pair.Fast.SetRandomize(12345);
  for (int i = 0; i < 50; ++i)
    EXPECT_TRUE(Agree(Pair.Exact.GetValue(), Pair.Fast.GetValue(), 1e-12))
        << "draw " << i;
}

TEST(FastMode, FaultsAreReportedAsTheExactCodeReportsThem) {
  if (!Supported())
    GTEST_SKIP() << "no SSE4.1";
  struct TCase {
    const char *Text;
    TRunFault Fault;
  };
  const TCase Cases[] = {
      {"SQRT(X-1)", TRunFault::InvalidOperation},
      {"LN(X-1)", TRunFault::InvalidOperation},
      {"LN(X-0.5)", TRunFault::DivisionByZero},
      {"Y/(X-0.5)", TRunFault::DivisionByZero},
      {"EXP(X*2000)", TRunFault::Overflow},
      {"X+Y", TRunFault::None},
  };
  for (const TCase &Case : Cases) {
    TPair Pair(Case.Text);
    ASSERT_TRUE(Pair.Fast.GetFastCodeActive()) << Case.Text;
    Pair.Set(0.5, 1);
    EXPECT_EQ(Pair.Exact.RunChecked().Fault, Case.Fault) << Case.Text;
    EXPECT_EQ(Pair.Fast.RunChecked().Fault, Case.Fault) << Case.Text;
  }
}

// Both values of an IF are computed; a fault raised only in the value not
// taken fails no run (exact and fast RunChecked, Evaluate), while one of
// the value taken, of the condition or of the code around the IF does.
TEST(FastMode, AnIfFailsOnlyByTheValueItTakes) {
  struct TCase {
    const char *Text;
    double Value; // at X = 0
    TRunFault Fault;
  };
  const TCase Cases[] = {
      {"IF(X<>0,1/X,5)", 5, TRunFault::None},
      {"IF(X>0,LN(X),5)", 5, TRunFault::None},
      {"IF(X<0,5,LN(X-1))", NaN, TRunFault::InvalidOperation},
      {"FF(-1,1,T,IF(T>0,SQRT(T),0))+X", 0.666672029363265, TRunFault::None},
      {"IF(X=0,1/X,5)", INFINITY, TRunFault::DivisionByZero},
      {"IF(1/X,1,2)", 1, TRunFault::DivisionByZero},
      {"SQRT(X-1)+IF(X<>0,1,5)", NaN, TRunFault::InvalidOperation},
      {"IF(X<>0,1,5)*SQRT(X-1)", NaN, TRunFault::InvalidOperation},
      {"IF(X<>0,IF(X>1,LN(X-2),1/X),IF(X=0,7,SQRT(X-1)))", 7, TRunFault::None},
      {"IF(X=0,IF(X<>0,1/X,SQRT(X-1)),2)", NaN, TRunFault::InvalidOperation},
      {"IF(X=0,1,(X+1E300)*1E300)", 1, TRunFault::None},
      {"IF(X<>0,1/X,5)+IF(X<>0,LN(X),6)", 11, TRunFault::None},
      {"IF(X<>0,FF(0,1,T,1/X),3)", 3, TRunFault::None},
      {"Y*IF(X,SQRT(X-1),ARCSIN(2+X))", NaN, TRunFault::InvalidOperation},
  };
  std::vector<double> Xs(37, 0.0), Ys(37, 1.0), Out(37);
  const double *Inputs[] = {Xs.data(), Ys.data()};
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(Case.Text);
    TPair Pair(Case.Text);
    Pair.Set(0, 1);
    for (TCompile *C : {&Pair.Exact, &Pair.Fast}) {
      const TRunResult R = C->RunChecked();
      EXPECT_EQ(R.Fault, Case.Fault) << (C == &Pair.Fast ? "fast" : "exact");
      EXPECT_TRUE(Agree(Case.Value, R.Value, 1e-6));
    }
    EXPECT_EQ(Pair.Exact.Evaluate({"X", "Y"}, Inputs, Out.data(), Out.size()),
              Case.Fault);
  }
}

TEST(FastMode, CheckedArraysKeepTheirBounds) {
  if (!Supported())
    GTEST_SKIP() << "no SSE4.1";
  double Array[] = {1.5, 2.5, 3.5};
  TCompile Compiler;
  Compiler.SetEnabledFastCode(true);
  ASSERT_TRUE(Compiler.SetText("A(X)+A(1.6)", "X", false));
  ASSERT_TRUE(Compiler.SetExteriorArrayParameter("A", Array, 3));
  ASSERT_TRUE(Compiler.Compile()) << Compiler.GetError();
  ASSERT_TRUE(Compiler.GetFastCodeActive()) << Compiler.GetFastCodeError();
  Compiler.SetParameter("X", 0);
  TRunResult Run = Compiler.RunChecked();
  EXPECT_EQ(Run.Fault, TRunFault::None);
  EXPECT_EQ(Run.Value, 5.0);
  Array[2] = 10.0; // read at every run
  EXPECT_EQ(Compiler.RunChecked().Value, 11.5);
  for (double Index : {3.0, -1.0, 1e9, -0.6}) {
    Compiler.SetParameter("X", Index);
    Run = Compiler.RunChecked();
    EXPECT_EQ(Run.Fault, TRunFault::BadAddress) << Index;
    EXPECT_TRUE(std::isnan(Run.Value)) << Index;
  }
}

// With two arrays bound, an index past the end of one array does not reach
// the next one's cells (their guest windows lie one after the other): it
// ends the run with BadAddress in exact and fast mode and in Evaluate. An
// unchecked array keeps to its own window as well.
TEST(FastMode, ArrayIndexStaysInItsOwnArray) {
  std::vector<double> A(10), B(10);
  for (int i = 0; i < 10; ++i) {
    A[i] = i;
    B[i] = 100 + i;
  }
  std::vector<double> Far, Near;
  for (int i = 8192; i < 8202; ++i)
    Far.push_back(i);
  for (int i = 0; i < 10; ++i)
    Near.push_back(i);
  for (bool Checked : {true, false}) {
    for (bool Fast : {false, true}) {
      if (Fast && !Supported())
        continue;
      SCOPED_TRACE(std::string(Checked ? "checked" : "unchecked") +
                   (Fast ? ", fast" : ", exact"));
      TCompile C;
      C.SetEnabledFastCode(Fast);
      ASSERT_TRUE(C.SetText("A(I)", "I", false));
      ASSERT_TRUE(Checked ? C.SetExteriorArrayParameter("A", A.data(), 10)
                          : C.SetExteriorArrayParameter("A", A.data()));
      ASSERT_TRUE(C.SetExteriorArrayParameter("B", B.data(), 10));
      ASSERT_TRUE(C.Compile()) << C.GetError();
      EXPECT_EQ(C.GetFastCodeActive(), Fast) << C.GetFastCodeError();
      for (int i = 0; i < 10; ++i) {
        C.SetParameter("I", i);
        const TRunResult Run = C.RunChecked();
        EXPECT_EQ(Run.Fault, TRunFault::None) << i;
        EXPECT_EQ(Run.Value, i);
      }
      if (Checked) {
        for (double i : Far) {
          C.SetParameter("I", i);
          const TRunResult Run = C.RunChecked();
          EXPECT_EQ(Run.Fault, TRunFault::BadAddress) << i;
          EXPECT_TRUE(std::isnan(Run.Value)) << i << ": " << Run.Value;
        }
      }
      std::vector<double> Out(10);
      const double *Inputs[] = {Near.data()};
      EXPECT_EQ(C.Evaluate({"I"}, Inputs, Out.data(), 10), TRunFault::None);
      EXPECT_EQ(Out, A);
      if (Checked) {
        const double *FarInputs[] = {Far.data()};
        EXPECT_EQ(C.Evaluate({"I"}, FarInputs, Out.data(), 10),
                  TRunFault::BadAddress);
        for (double Value : Out)
          EXPECT_TRUE(std::isnan(Value)) << Value;
      }
    }
  }
  // An unchecked array's window ends at 2^21 cells, where the next array's
  // begins.
  TCompile C;
  ASSERT_TRUE(C.SetText("A(I)", "I", false));
  ASSERT_TRUE(C.SetExteriorArrayParameter("A", A.data()));
  ASSERT_TRUE(C.SetExteriorArrayParameter("B", B.data(), 10));
  ASSERT_TRUE(C.Compile()) << C.GetError();
  C.SetParameter("I", 1 << 21);
  EXPECT_EQ(C.RunChecked().Fault, TRunFault::BadAddress);
}

// The fast code reads the cells the last patch pass bound, as the exact
// code does: it is rebuilt after SetExteriorParameter and the pass.
TEST(FastMode, HostCellsAreBoundByThePatchPass) {
  if (!Supported())
    GTEST_SKIP() << "no SSE4.1";
  double First = 2, Second = 7;
  TCompile Compiler;
  Compiler.SetEnabledFastCode(true);
  ASSERT_TRUE(Compiler.SetText("H*3+1", "", false));
  ASSERT_TRUE(Compiler.SetExteriorParameter("H", &First));
  ASSERT_TRUE(Compiler.Compile());
  ASSERT_TRUE(Compiler.GetFastCodeActive());
  EXPECT_EQ(Compiler.GetValue(), 7.0);
  First = 4;
  EXPECT_EQ(Compiler.GetValue(), 13.0);
  ASSERT_TRUE(Compiler.SetExteriorParameter("H", &Second));
  Compiler.RefreshExeAddressCodeInPointer();
  ASSERT_TRUE(Compiler.GetFastCodeActive());
  EXPECT_EQ(Compiler.GetValue(), 22.0);
  EXPECT_EQ(Compiler.RunChecked().Value, 22.0);
}

TEST(FastMode, ANewTextDropsTheFastCode) {
  TCompile Compiler;
  Compiler.SetEnabledFastCode(true);
  ASSERT_TRUE(Compiler.SetText("X+1", "X", true));
  ASSERT_TRUE(Compiler.SetText("X+2", "X", false));
  EXPECT_FALSE(Compiler.GetFastCodeActive());
  ASSERT_NE(Compiler.GetValue, nullptr);
  EXPECT_TRUE(std::isnan(Compiler.GetValue())); // the exact stub
  EXPECT_EQ(Compiler.RunChecked().Fault, TRunFault::NotCompiled);
}

TEST(FastMode, RequestStopEndsAFastIntegral) {
  if (!Supported())
    GTEST_SKIP() << "no SSE4.1";
  TCompile Compiler;
  Compiler.SetEnabledFastCode(true);
  ASSERT_TRUE(Compiler.SetText("FF(0,1,T,2000000000,T)", "", true));
  ASSERT_TRUE(Compiler.GetFastCodeActive());
  const TRunResult Run = Compiler.RunChecked(50);
  EXPECT_EQ(Run.Fault, TRunFault::Stopped);
  EXPECT_TRUE(std::isnan(Run.Value));
}

// The caller's floating-point state comes back after a checked run: the
// integration steps use the x87, and their flags are the run's, not the
// caller's.
TEST(FastMode, ACheckedRunLeavesTheCallersFloatingPointState) {
  if (!Supported())
    GTEST_SKIP() << "no SSE4.1";
  for (const char *Text : {"FF(0,1,T,T)", "FF(0,1,T,10,T/3)", "SQRT(X-1)"}) {
    TCompile Compiler;
    Compiler.SetEnabledFastCode(true);
    ASSERT_TRUE(Compiler.SetText(Text, "X", true)) << Text;
    ASSERT_TRUE(Compiler.GetFastCodeActive()) << Text;
    uint16_t Status = 0xFFFF;
    uint32_t Mxcsr = 0, MxcsrAfter = 0;
    asm volatile("fnclex\n\tstmxcsr %0" : "=m"(Mxcsr) : : "memory");
    Compiler.RunChecked();
    asm volatile("fnstsw %0\n\tstmxcsr %1"
                 : "=m"(Status), "=m"(MxcsrAfter)
                 :
                 : "memory");
    EXPECT_EQ(Status & 0x3F, 0) << Text;
    EXPECT_EQ(MxcsrAfter, Mxcsr) << Text;
  }
}

// --- evaluation over arrays ---------------------------------------------

TEST(Evaluate, AgreesWithSingleRuns) {
  if (!Supported())
    GTEST_SKIP() << "no SSE4.1";
  const char *Texts[] = {"X*X+Y*3-X/Y", "SIN(X)+LN(Y)", "IF(X>Y,X,Y^2)",
                         "FF(0,1,T,20,T*X)+Y", "MAX(X,Y)+FLOOR(Y*X)",
                         // refused by the translation: the exact code runs
                         "FF(0,1,A,2,FF(0,A,B,2,FF(0,B,C,2,FF(0,C,D,2,"
                         "A+B+C+D+X))))+Y"};
  const size_t N = 37; // blocks and a tail
  std::vector<double> Xs(N), Ys(N), Out(N);
  for (size_t i = 0; i < N; ++i) {
    Xs[i] = -2.0 + 0.11 * static_cast<double>(i);
    Ys[i] = 0.25 + 0.07 * static_cast<double>(i);
  }
  for (bool FastMode : {false, true}) {
    for (const char *Text : Texts) {
      TCompile C;
      C.SetEnabledFastCode(FastMode);
      ASSERT_TRUE(C.SetText(Text, "X,Y", true)) << Text;
      // the spans in the order the caller names them
      const double *Inputs[] = {Ys.data(), Xs.data()};
      ASSERT_EQ(C.Evaluate({"Y", "X"}, Inputs, Out.data(), N), TRunFault::None)
          << Text;
      TCompile Single;
      ASSERT_TRUE(Single.SetText(Text, "X,Y", true));
      for (size_t i = 0; i < N; ++i) {
        Single.SetParameter("X", Xs[i]);
        Single.SetParameter("Y", Ys[i]);
        EXPECT_TRUE(Agree(Single.GetValue(), Out[i], 1e-12))
            << Text << " point " << i;
      }
    }
  }
}

TEST(Evaluate, RefusesWhatItCannotRun) {
  double In[2] = {1, 2}, Out[2] = {};
  const double *Inputs[] = {In};
  TCompile C;
  EXPECT_EQ(C.Evaluate({"X"}, Inputs, Out, 2), TRunFault::NotCompiled);
  ASSERT_TRUE(C.SetText("X+PI", "X", true));
  EXPECT_EQ(C.Evaluate({"Z"}, Inputs, Out, 2), TRunFault::NotCompiled);
  EXPECT_EQ(C.Evaluate({"PI"}, Inputs, Out, 2), TRunFault::NotCompiled);
  EXPECT_EQ(C.Evaluate({"X", "X"}, Inputs, Out, 2), TRunFault::NotCompiled);
  // one name twice would take one of its two inputs without a word
  const double *Twice[] = {In, In};
  EXPECT_EQ(C.Evaluate({"X", "X"}, Twice, Out, 2), TRunFault::NotCompiled);
  EXPECT_EQ(C.Evaluate({"X", "x"}, Twice, Out, 2), TRunFault::NotCompiled);
  EXPECT_EQ(C.Evaluate({"X"}, Inputs, nullptr, 2), TRunFault::NotCompiled);
  EXPECT_EQ(C.Evaluate({"X"}, Inputs, Out, 0), TRunFault::None);
}

TEST(Evaluate, ReportsTheFirstFaultOfTheCall) {
  if (!Supported())
    GTEST_SKIP() << "no SSE4.1";
  TCompile C;
  ASSERT_TRUE(C.SetText("SQRT(X)", "X", true));
  const double In[] = {4, 9, -1, 16};
  double Out[4] = {};
  const double *Inputs[] = {In};
  EXPECT_EQ(C.Evaluate({"X"}, Inputs, Out, 4), TRunFault::InvalidOperation);
  EXPECT_EQ(Out[1], 3.0);
  EXPECT_TRUE(std::isnan(Out[2]));
  EXPECT_EQ(Out[3], 4.0);
}

TEST(Evaluate, RandomNumbersAdvanceAsInALoopOfRuns) {
  if (!Supported())
    GTEST_SKIP() << "no SSE4.1";
  TCompile Batch, Single;
  ASSERT_TRUE(Batch.SetText("RND(X)", "X", true));
  ASSERT_TRUE(Single.SetText("RND(X)", "X", true));
  Batch.SetRandomize(99);
  Single.SetRandomize(99);
  const double In[] = {1, 2, 3, 4, 5};
  double Out[5] = {};
  const double *Inputs[] = {In};
  ASSERT_EQ(Batch.Evaluate({"X"}, Inputs, Out, 5), TRunFault::None);
  for (int i = 0; i < 5; ++i) {
    Single.SetParameter("X", In[i]);
    EXPECT_TRUE(Agree(Single.GetValue(), Out[i], 1e-12)) << i;
  }
}

} // namespace
