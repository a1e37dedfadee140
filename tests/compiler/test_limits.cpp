// Limits of the compiler, each at its exact boundary: the boundary value
// compiles and runs, one more is refused with its error code. Then the
// limits of a run: a stop request or a deadline ends a loop, and the next
// run of the object is correct.
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <ostream>
#include <string>
#include <thread>

#include "object/compile_impl.h"
#include "tcompile/TCompile.h"
#include "test_text.h"

struct Access {
  // Steps completed by the integration loop of level 0 (slot 56 of its
  // block in the temp area), read while the code may be running.
  static double StepsDone(TCompileImpl &C) {
    auto *Cell = reinterpret_cast<uint64_t *>(C.Code.TempArea() + 56);
    return std::bit_cast<double>(
        std::atomic_ref<uint64_t>(*Cell).load(std::memory_order_relaxed));
  }
};

namespace {

struct TLimitCase {
  const char *Name;
  std::string AtLimit;   // compiles and runs to Value
  std::string OverLimit; // refused with Error
  int32_t Error;
  double Value;
};
void PrintTo(const TLimitCase &Case, std::ostream *Out) {
  *Out << Case.Name;
}

// X - (X - (... - X)) with Depth groups keeps Depth values pending; with
// X = 1 it is 1 for an even depth and 0 for an odd one.
std::string Pending(int Depth) {
  return Repeat("X-(", Depth) + "X" + std::string(Depth, ')');
}

// Depth integrals nested in each other, one step each: every level
// evaluates its integrand once, at 0.5.
std::string NestedIntegrals(int Depth) {
  return Repeat("ff(0,1,t,1,", Depth) + "t" + std::string(Depth, ')');
}

// A formula whose code is exactly Bytes long: the prologue and the first
// load of X (17 bytes) and the return (1), each further "+X" 9 bytes (load
// and faddp), each ABS 2 bytes (fabs). Its value is the number of X's.
std::string CodeOfLength(int32_t Bytes) {
  const int32_t Body = Bytes - 18;
  int32_t Abs = 0;
  while ((Body - 2 * Abs) % 9 != 0)
    ++Abs;
  return Repeat("abs(", Abs) + "X" + Repeat("+X", (Body - 2 * Abs) / 9) +
         std::string(Abs, ')');
}

// X followed by a comment, Length characters in all.
std::string TextOfLength(size_t Length) {
  return "X{" + std::string(Length - 3, 'c') + "}";
}

constexpr int32_t MaxPending = 2048;
constexpr int MaxIntegralDepth = 256; // levels 0 to 255
constexpr int32_t MaxCodeBytes = 1 << 20;
constexpr size_t MaxTextLength = size_t{1} << 20;

class Limits : public ::testing::TestWithParam<TLimitCase> {};

TEST_P(Limits, BoundaryCompilesAndOneMoreIsRefused) {
  const TLimitCase &Case = GetParam();
  for (const bool Optimise : {true, false}) {
    SCOPED_TRACE(Optimise ? "optimisations on" : "optimisations off");
    TCompile At;
    At.SetEnabledOptimizeStack(Optimise);
    At.SetEnabledOptimizeConst(Optimise);
    At.SetEnabledOptimizeDiv(Optimise);
    ASSERT_TRUE(At.SetText(Case.AtLimit, "X", true)) << At.GetErrorCode();
    At.SetParameter("X", 1);
    const TRunResult Run = At.RunChecked();
    EXPECT_EQ(Run.Fault, TRunFault::None);
    EXPECT_EQ(Run.Value, Case.Value);

    TCompile Over;
    Over.SetEnabledOptimizeStack(Optimise);
    Over.SetEnabledOptimizeConst(Optimise);
    Over.SetEnabledOptimizeDiv(Optimise);
    EXPECT_FALSE(Over.SetText(Case.OverLimit, "X", true));
    EXPECT_EQ(Over.GetErrorCode(), Case.Error);
    EXPECT_EQ(Over.RunChecked().Fault, TRunFault::NotCompiled);
  }
}

INSTANTIATE_TEST_SUITE_P(
    , Limits,
    ::testing::Values(TLimitCase{"PendingValues", Pending(MaxPending),
                                 Pending(MaxPending + 1), 8, 1},
                      TLimitCase{
                          "IntegralNesting", NestedIntegrals(MaxIntegralDepth),
                          NestedIntegrals(MaxIntegralDepth + 1), 12, 0.5},
                      TLimitCase{"TextLength", TextOfLength(MaxTextLength),
                                 TextOfLength(MaxTextLength + 1), 3, 1}),
    [](const auto &Info) { return std::string(Info.param.Name); });

// The code limit is checked on the code itself: the formula at the limit
// must really produce that many bytes (with the default options, which
// the byte count above assumes).
TEST(CodeLimit, CodeOfTheLimitCompilesAndOneByteMoreIsRefused) {
  TCompile At;
  ASSERT_TRUE(At.SetText(CodeOfLength(MaxCodeBytes), "X", true));
  EXPECT_EQ(At.GetExeCodeLength(), MaxCodeBytes);
  At.SetParameter("X", 1);
  const TRunResult Run = At.RunChecked();
  EXPECT_EQ(Run.Fault, TRunFault::None);
  EXPECT_EQ(Run.Value, (MaxCodeBytes - 18 - 2 * 2) / 9 + 1);

  TCompile Over;
  EXPECT_FALSE(Over.SetText(CodeOfLength(MaxCodeBytes + 1), "X", true));
  EXPECT_EQ(Over.GetErrorCode(), 3);
  EXPECT_LE(Over.GetExeCodeLength(), MaxCodeBytes);
  EXPECT_EQ(Over.RunChecked().Fault, TRunFault::NotCompiled);
  EXPECT_TRUE(Over.GetHostError().empty()); // refused before lowering

  // The refused object compiles the next text normally.
  ASSERT_TRUE(Over.SetText("X*3", "X", true));
  Over.SetParameter("X", 2);
  EXPECT_EQ(Over.RunChecked().Value, 6);
}

// --- run limits --------------------------------------------------------------

// An integral of t over 0..1 in N steps: 0.5 for every N >= 1.
class RunLimits : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(C.SetText("ff(0,1,t,N,t)", "N", true));
    C.SetParameter("N", 1e15); // days of work: only a stop ends it
  }
  void ExpectNextRunCorrect() {
    C.SetParameter("N", 1000);
    const TRunResult Next = C.RunChecked(60000);
    EXPECT_EQ(Next.Fault, TRunFault::None);
    EXPECT_NEAR(Next.Value, 0.5, 1e-12);
  }
  TCompileImpl C;
};

// One request, made while the loop runs, ends it at its next step: the
// loop tests the request on every back jump, so a stop takes one step of
// the integrand, not a share of the remaining work.
TEST_F(RunLimits, StopFromAnotherThreadEndsTheLoopAtItsNextStep) {
  double StepsAtRequest = -1;
  std::thread Stopper([&] {
    while (Access::StepsDone(C) < 1000)
      std::this_thread::yield();
    C.RequestStop();
    std::atomic_thread_fence(std::memory_order_seq_cst);
    StepsAtRequest = Access::StepsDone(C);
  });
  // The deadline is only a backstop, should the request be lost.
  const TRunResult Stopped = C.RunChecked(60000);
  Stopper.join();
  EXPECT_EQ(Stopped.Fault, TRunFault::Stopped);
  EXPECT_TRUE(std::isnan(Stopped.Value));
  EXPECT_GE(StepsAtRequest, 1000);
  // The step in progress and the one whose check raced the request may
  // still finish; nothing beyond them.
  EXPECT_LE(Access::StepsDone(C), StepsAtRequest + 2);
  ExpectNextRunCorrect();
}

// A request made before the run starts ends that run at once, and goes
// with it: the run after it completes.
TEST_F(RunLimits, StopBeforeTheRunEndsThatRunOnly) {
  C.RequestStop();
  const TRunResult Run = C.RunChecked(60000);
  EXPECT_EQ(Run.Fault, TRunFault::Stopped);
  EXPECT_TRUE(std::isnan(Run.Value));
  ExpectNextRunCorrect();
}

// The deadline ends the run, never before it has passed.
TEST_F(RunLimits, DeadlineEndsTheLoopNotBeforeItsTime) {
  constexpr int DeadlineMs = 30;
  const auto Start = std::chrono::steady_clock::now();
  const TRunResult Stopped = C.RunChecked(DeadlineMs);
  const auto Elapsed = std::chrono::steady_clock::now() - Start;
  EXPECT_EQ(Stopped.Fault, TRunFault::Stopped);
  EXPECT_GE(Elapsed, std::chrono::milliseconds(DeadlineMs));
  EXPECT_GT(Access::StepsDone(C), 0);
  ExpectNextRunCorrect();
}

} // namespace
