// Checked calls on one compiled object: a stop request ends the batch call
// on each of its paths as it ends a single run, a request made before a
// call ends that call, and calls from several threads at once give the
// values of single-threaded calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <latch>
#include <limits>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "fast/fast_code.h"
#include "fast/fast_state.h"
#include "object/compile_impl.h"
#include "test_samples.h"

namespace {

// The ways a batch call runs: the vector code, the scalar fast code point
// by point (integrals, random numbers, arrays), and the exact code point
// by point, which runs where the translation is refused (here: made to by
// dropping the recorded operation list, as a processor without SSE4.1
// would).
enum class TPath { Vector, ScalarFast, Exact };

struct TObjectCase {
  const char *Name;
  std::string Text; // in X and Y, perhaps the array A of 8 cells
  TPath Path;
  bool FastMode; // RunChecked runs the fast code
};
void PrintTo(const TObjectCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

// Compiles Case.Text in X and Y, with the checked array A bound to Cells.
void CompileCase(TCompileImpl &C, const TObjectCase &Case, double *Cells) {
  C.SetEnabledFastCode(Case.FastMode);
  ASSERT_TRUE(C.SetText(Case.Text, "X,Y", false)) << Case.Text;
  ASSERT_TRUE(C.SetExteriorArrayParameter("A", Cells, 8));
  ASSERT_TRUE(C.Compile()) << C.GetError();
  if (Case.Path == TPath::Exact)
    C.Fast->Recorded = false;
}

bool IsFastPath(TPath Path) {
  return Path != TPath::Exact;
}

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// --- stop requests -----------------------------------------------------------

class StopEndsTheCall : public ::testing::TestWithParam<TObjectCase> {
protected:
  void SetUp() override {
    if (IsFastPath(GetParam().Path) && !fast::TFastCode::Supported())
      GTEST_SKIP() << "no SSE4.1";
    CompileCase(C, GetParam(), Cells);
  }
  TCompileImpl C;
  double Cells[8] = {1, 2, 3, 4, 5, 6, 7, 8};
};

// A request made before the call ends it at once: every point is NaN.
// The call takes the request with it, so the next one runs in full.
TEST_P(StopEndsTheCall, ARequestBeforeTheCallEndsIt) {
  const size_t N = 100;
  const std::vector<double> X = Sample(N, 0, 1, 1), Y = Sample(N, 1, 2, 2);
  const double *Inputs[] = {X.data(), Y.data()};
  std::vector<double> Out(N, 0.0);
  C.RequestStop();
  EXPECT_EQ(C.Evaluate({"X", "Y"}, Inputs, Out.data(), N), TRunFault::Stopped);
  EXPECT_TRUE(std::all_of(Out.begin(), Out.end(),
                          [](double v) { return std::isnan(v); }));
  ASSERT_EQ(C.Evaluate({"X", "Y"}, Inputs, Out.data(), N), TRunFault::None);
  EXPECT_FALSE(std::isnan(Out[N - 1]));

  C.RequestStop();
  EXPECT_EQ(C.RunChecked().Fault, TRunFault::Stopped);
  EXPECT_EQ(C.RunChecked().Fault, TRunFault::None);

  // A new compilation drops a request no call has taken.
  C.RequestStop();
  ASSERT_TRUE(C.Compile());
  if (GetParam().Path == TPath::Exact)
    C.Fast->Recorded = false;
  EXPECT_EQ(C.Evaluate({"X", "Y"}, Inputs, Out.data(), N), TRunFault::None);
}

// A request from another thread while the call runs ends it: Stopped, and
// the points it did not reach are NaN (the last of 2000 points of an
// integral of a million steps each is never reached in the time it takes).
// The next call is correct.
class StopEndsALongCall : public StopEndsTheCall {};

TEST_P(StopEndsALongCall, ARequestDuringTheCallEndsIt) {
  const size_t N = 2000;
  std::vector<double> X(N, 1.0), Y(N, 1e6), Out(N, 0.0);
  const double *Inputs[] = {X.data(), Y.data()};
  ASSERT_TRUE(C.SetText("FF(0,X,T,Y,T)", "X,Y", true));
  if (GetParam().Path == TPath::Exact)
    C.Fast->Recorded = false;
  std::thread Stopper([this] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    C.RequestStop();
  });
  const TRunFault Fault = C.Evaluate({"X", "Y"}, Inputs, Out.data(), N);
  Stopper.join();
  EXPECT_EQ(Fault, TRunFault::Stopped);
  EXPECT_TRUE(std::isnan(Out[N - 1]));
  // What was computed before the request is right.
  for (size_t i = 0; i < N && !std::isnan(Out[i]); ++i)
    ASSERT_NEAR(Out[i], 0.5, 1e-9) << "point " << i;

  Y.assign(N, 10.0);
  ASSERT_EQ(C.Evaluate({"X", "Y"}, Inputs, Out.data(), N), TRunFault::None);
  EXPECT_NEAR(Out[N - 1], 0.5, 1e-12);
}

const TObjectCase StopCases[] = {
    {"Vector", "SIN(X)*Y+X/3", TPath::Vector, false},
    {"ScalarFast", "FF(0,X,T,20,T*Y)", TPath::ScalarFast, true},
    {"Exact", "FF(0,X,T,20,T*Y)", TPath::Exact, false},
};
INSTANTIATE_TEST_SUITE_P(Paths, StopEndsTheCall, ::testing::ValuesIn(StopCases),
                         [](const auto &Info) { return Info.param.Name; });
// The paths that take integrals.
INSTANTIATE_TEST_SUITE_P(Paths, StopEndsALongCall,
                         ::testing::ValuesIn(StopCases + 1, StopCases + 3),
                         [](const auto &Info) { return Info.param.Name; });

// --- several threads ---------------------------------------------------------

class ThreadsShareOneObject : public ::testing::TestWithParam<TObjectCase> {};

// Threads each evaluate their own points and run the code checked, again
// and again, all on one object: every value has the bits the same calls
// give on one thread. The first calls of the threads build the batch
// evaluator at the same time.
TEST_P(ThreadsShareOneObject, ValuesAreThoseOfOneThread) {
  const TObjectCase &Case = GetParam();
  if (IsFastPath(Case.Path) && !fast::TFastCode::Supported())
    GTEST_SKIP() << "no SSE4.1";
  constexpr int Threads = 4, Rounds = 400;
  constexpr size_t N = 67; // vectors and a partial one
  double Cells[8] = {0.5, -1.25, 2, 3.5, -4, 5.75, 6, 7.5};
  TCompileImpl C;
  CompileCase(C, Case, Cells);
  C.SetParameter("X", 0.375);
  C.SetParameter("Y", 1.5);

  std::vector<std::vector<double>> X, Y, Expected;
  for (int t = 0; t < Threads; ++t) {
    X.push_back(Sample(N, 0, 1, 10 + t));
    Y.push_back(Sample(N, 1, 2, 20 + t));
  }
  // The reference of each thread's call, on a second object on this thread.
  TCompileImpl Reference;
  CompileCase(Reference, Case, Cells);
  Reference.SetParameter("X", 0.375);
  Reference.SetParameter("Y", 1.5);
  for (int t = 0; t < Threads; ++t) {
    const double *Inputs[] = {X[t].data(), Y[t].data()};
    Expected.emplace_back(N);
    ASSERT_EQ(Reference.Evaluate({"X", "Y"}, Inputs, Expected[t].data(), N),
              TRunFault::None);
  }
  const TRunResult Single = Reference.RunChecked();
  ASSERT_EQ(Single.Fault, TRunFault::None);

  std::vector<int> Wrong(Threads, 0);
  std::vector<std::thread> Pool;
  std::latch Start(Threads);
  for (int t = 0; t < Threads; ++t)
    Pool.emplace_back([&, t] {
      Start.arrive_and_wait();
      const double *Inputs[] = {X[t].data(), Y[t].data()};
      std::vector<double> Out(N);
      for (int Round = 0; Round < Rounds; ++Round) {
        if (C.Evaluate({"X", "Y"}, Inputs, Out.data(), N) != TRunFault::None)
          ++Wrong[t];
        for (size_t i = 0; i < N; ++i)
          if (std::bit_cast<uint64_t>(Out[i]) !=
              std::bit_cast<uint64_t>(Expected[t][i]))
            ++Wrong[t];
        const TRunResult Run = C.RunChecked();
        if (Run.Fault != TRunFault::None ||
            std::bit_cast<uint64_t>(Run.Value) !=
                std::bit_cast<uint64_t>(Single.Value))
          ++Wrong[t];
      }
    });
  for (std::thread &Thread : Pool)
    Thread.join();
  for (int t = 0; t < Threads; ++t)
    EXPECT_EQ(Wrong[t], 0) << "thread " << t;
  // The exact path put the cells back.
  EXPECT_EQ(C.GetParameterValue("X"), 0.375);
  EXPECT_EQ(C.GetParameterValue("Y"), 1.5);
}

// X*1.5+Y*2.5+X*3.5+...: a splat table larger than a call keeps on its
// stack.
std::string ManyConstants() {
  std::string Text = "0";
  for (int k = 0; k < 80; ++k)
    Text += (k % 2 ? "+Y*" : "+X*") + std::to_string(k) + ".5";
  return Text;
}

const TObjectCase ThreadCases[] = {
    {"Vector", "SIN(X)*Y+X/3-Y*Y", TPath::Vector, false},
    {"VectorFastMode", "SIN(X)*Y+X/3-Y*Y", TPath::Vector, true},
    {"VectorManyConstants", ManyConstants(), TPath::Vector, false},
    {"Integral", "FF(0,X,T,40,T*Y)+X", TPath::ScalarFast, false},
    {"IntegralFastMode", "FF(0,X,T,40,T*Y)+X", TPath::ScalarFast, true},
    {"Array", "A(FLOOR(X*7.99))*Y+X", TPath::ScalarFast, false},
    {"ArrayFastMode", "A(FLOOR(X*7.99))*Y+X", TPath::ScalarFast, true},
    {"ExactIntegral", "FF(0,X,T,40,T*Y)+X", TPath::Exact, false},
    {"ExactArray", "A(FLOOR(X*7.99))*Y+X", TPath::Exact, false},
};
INSTANTIATE_TEST_SUITE_P(Paths, ThreadsShareOneObject,
                         ::testing::ValuesIn(ThreadCases),
                         [](const auto &Info) { return Info.param.Name; });

} // namespace
