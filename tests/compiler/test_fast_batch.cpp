// The batch evaluator against the scalar fast code: every operation over
// spans whose length leaves a short last block, the point-by-point path
// (random numbers, integrals, array access) and faults per call.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fast/fast_batch.h"
#include "fast/fast_code.h"
#include "fast/fast_math.h"
#include "fast/fast_program.h"

namespace {

using fast::TProgram;
using O = TOperation;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Parameters 0 and 1 vary (X and Y); parameter 2 is a cell.
struct TSetup {
  double Cells[3] = {};
  uint64_t Seed = 0;
  fast::TCellResolver Resolver() {
    return [this](int32_t Index) -> double * {
      return Index >= 0 && Index < 3 ? &Cells[Index] : nullptr;
    };
  }
};

// Values agree within the vector library's accuracy (a few ulp).
bool Agree(double Scalar, double Batch) {
  if (std::isnan(Scalar) || std::isnan(Batch))
    return std::isnan(Scalar) && std::isnan(Batch);
  if (Scalar == Batch)
    return true;
  return std::fabs(Scalar - Batch) <= 1e-14 * std::max(std::fabs(Scalar), 1.0);
}

// Evaluates Program over X and Y by batch and point by point, and checks
// that the values agree; returns the batch's fault.
TRunFault Compare(TProgram &Program, const std::vector<double> &X,
                  const std::vector<double> &Y, const std::string &What) {
  TSetup Setup;
  Setup.Cells[2] = 0.25;
  fast::TFastBatch Batch;
  EXPECT_TRUE(Batch.Build(Program, Setup.Resolver(), {0, 1}, &Setup.Seed))
      << What << ": " << Batch.GetError();
  std::vector<double> Out(X.size(), -1.0);
  const double *Inputs[] = {X.data(), Y.data()};
  const TRunFault Fault = Batch.Run(Inputs, Out.data(), X.size());

  fast::TFastCode Scalar;
  EXPECT_TRUE(Scalar.Build(Program, Setup.Resolver(), &Setup.Seed)) << What;
  for (size_t i = 0; i < X.size(); ++i) {
    Setup.Cells[0] = X[i];
    Setup.Cells[1] = Y[i];
    const double Want = Scalar.RunChecked().Value;
    if (!Agree(Want, Out[i])) {
      ADD_FAILURE() << What << " at " << X[i] << ", " << Y[i] << ": scalar "
                    << Want << " batch " << Out[i];
      break;
    }
  }
  return Fault;
}

std::vector<double> Sample(size_t n, double Low, double High, unsigned Seed) {
  std::mt19937_64 Generator(Seed);
  std::uniform_real_distribution<double> Uniform(Low, High);
  std::vector<double> Values(n);
  for (double &v : Values)
    v = Uniform(Generator);
  return Values;
}

// Every instruction set this processor has, in turn.
class FastBatchMethods : public ::testing::TestWithParam<const char *> {
protected:
  void SetUp() override {
    if (!fast::TFastBatch::ForceMethodForTesting(GetParam()))
      GTEST_SKIP() << GetParam() << " is not available here";
  }
  void TearDown() override { fast::TFastBatch::ForceMethodForTesting(""); }
};

INSTANTIATE_TEST_SUITE_P(AllMethods, FastBatchMethods,
                         ::testing::Values("avx512", "avx2", "sse4.1",
                                           "scalar"));

// Every operation over mixed arguments, NaN, infinities and zeros among
// them, with a length that leaves a short last block.
TEST_P(FastBatchMethods, EveryOperationAgreesWithTheScalarCode) {
  const size_t n = 1000 + 3;
  std::vector<double> X = Sample(n, -4, 4, 1), Y = Sample(n, -3, 5, 2);
  const double Specials[] = {0.0, -0.0, 1.0, -1.0, NaN, Inf, -Inf, 0.5, 2.0};
  for (size_t i = 0; i < std::size(Specials); ++i) {
    X[10 * i] = Specials[i];
    Y[10 * i + 1] = Specials[i];
    X[10 * i + 2] = Specials[i];
    Y[10 * i + 2] = Specials[(i + 3) % std::size(Specials)];
  }
  for (int Op = static_cast<int>(O::Add); Op <= static_cast<int>(O::BooleanGE);
       ++Op) {
    const auto Operation = static_cast<O>(Op);
    const fast::TArity Arity = fast::ArityOf(Operation);
    if (Operation == O::Rnd || Operation == O::FldValue ||
        Operation == O::FstpValue || Operation == O::FF0 ||
        Operation == O::FF1 || Operation == O::FF2 || Operation == O::If0 ||
        Operation == O::If1 || Arity.Pushes == 0)
      continue;
    TProgram Program;
    Program.LoadParameter(0);
    if (Arity.Pops == 2)
      Program.LoadParameter(1);
    Program.Apply(Operation);
    Compare(Program, X, Y, "operation " + std::to_string(Op));
  }
}

TEST_P(FastBatchMethods, FormulasAgreeWithTheScalarCode) {
  const size_t n = 4096 + 17;
  const std::vector<double> X = Sample(n, 0.1, 10, 3),
                            Y = Sample(n, 0.1, 10, 4);
  std::vector<std::pair<std::string, std::function<void(TProgram &)>>> Cases = {
      {"X*X+Y*3-X/Y",
       [](TProgram &P) {
         P.LoadParameter(0);
         P.LoadParameter(0);
         P.Apply(O::Mul);
         P.LoadParameter(1);
         P.LoadConst(3);
         P.Apply(O::Mul);
         P.Apply(O::Add);
         P.LoadParameter(0);
         P.LoadParameter(1);
         P.Apply(O::Div);
         P.Apply(O::Sub);
       }},
      {"SIN(X)+LN(Y)",
       [](TProgram &P) {
         P.LoadParameter(0);
         P.Apply(O::Sin);
         P.LoadParameter(1);
         P.Apply(O::Ln);
         P.Apply(O::Add);
       }},
      {"IF(X>Y,X^3,Y^-2)*C",
       [](TProgram &P) {
         P.LoadParameter(0);
         P.LoadConst(3);
         P.Apply(O::IntPower);
         P.Apply(O::If0);
         P.LoadParameter(1);
         P.LoadConst(-2);
         P.Apply(O::IntPower);
         P.LoadParameter(0);
         P.LoadParameter(1);
         P.Apply(O::BooleanGT);
         P.Apply(O::If1);
         P.LoadParameter(2); // a cell, not a span
         P.Apply(O::Mul);
       }},
      {"X^Y+MAX(X,Y)",
       [](TProgram &P) {
         P.LoadParameter(0);
         P.LoadParameter(1);
         P.Apply(O::Power);
         P.LoadParameter(0);
         P.LoadParameter(1);
         P.Apply(O::Max);
         P.Apply(O::Add);
       }},
  };
  for (auto &[Name, Build] : Cases) {
    TProgram Program;
    Build(Program);
    EXPECT_EQ(TRunFault::None, Compare(Program, X, Y, Name)) << Name;
  }
}

// Random numbers go point by point: the same sequence as single runs.
TEST(FastBatch, RandomNumbersAdvancePointByPoint) {
  TSetup Setup;
  TProgram Program;
  Program.LoadParameter(0);
  Program.Apply(O::Rnd);
  fast::TFastBatch Batch;
  ASSERT_TRUE(Batch.Build(Program, Setup.Resolver(), {0}, &Setup.Seed));
  EXPECT_STREQ("scalar", Batch.Method());
  const std::vector<double> X = {1, 1, 1, 2, 0};
  std::vector<double> Out(X.size());
  const double *Inputs[] = {X.data()};
  Setup.Seed = 0;
  EXPECT_EQ(TRunFault::None, Batch.Run(Inputs, Out.data(), X.size()));
  EXPECT_NEAR(2.3283064e-10, Out[0], 1e-15);
  EXPECT_NEAR(0.0313799395, Out[1], 1e-10);
  EXPECT_NEAR(0.8610484674, Out[2], 1e-10);
  EXPECT_EQ(0, Out[4]);
  // Five steps from 0, one per point.
  uint64_t State = 0;
  for (int i = 0; i < 5; ++i)
    fast::NextRandom(State);
  EXPECT_EQ(State, Setup.Seed);
}

// An integral over the spans' values as limits.
TEST(FastBatch, IntegralsRunThroughTheScalarCode) {
  TProgram Program;
  Program.LoadConst(0);
  Program.Apply(O::FF0);
  Program.LoadParameter(0);
  Program.LoadConst(100);
  Program.IntegralHead(0, 2);
  Program.LoadParameter(2);
  Program.LoadParameter(1);
  Program.Apply(O::Mul);
  Program.IntegralTail(0);
  const std::vector<double> X = Sample(37, 0, 3, 5), Y = Sample(37, -1, 1, 6);
  EXPECT_EQ(TRunFault::None, Compare(Program, X, Y, "FF(0,X,T,100,T*Y)"));
  for (size_t i = 0; i < X.size(); ++i) {
    TSetup Setup;
    fast::TFastBatch Batch;
    ASSERT_TRUE(Batch.Build(Program, Setup.Resolver(), {0, 1}, &Setup.Seed));
    double Out = 0;
    const double *Inputs[] = {&X[i], &Y[i]};
    Batch.Run(Inputs, &Out, 1);
    EXPECT_NEAR(X[i] * X[i] / 2 * Y[i], Out, 1e-9);
  }
}

TEST_P(FastBatchMethods, FaultsAreReportedPerCall) {
  TProgram Program;
  Program.LoadParameter(0);
  Program.Apply(O::Ln);
  TSetup Setup;
  fast::TFastBatch Batch;
  ASSERT_TRUE(Batch.Build(Program, Setup.Resolver(), {0}, &Setup.Seed));
  struct TCase {
    std::vector<double> X;
    TRunFault Fault;
  };
  std::vector<double> Long(1000, 2.0);
  Long[999] = 0; // in the short last block
  const TCase Cases[] = {
      {{1, 2, 3}, TRunFault::None},
      {{1, 0, 3}, TRunFault::DivisionByZero},
      {{1, -1, 0}, TRunFault::InvalidOperation},
      {Long, TRunFault::DivisionByZero},
      {{}, TRunFault::None},
  };
  for (const TCase &Case : Cases) {
    std::vector<double> Out(Case.X.size());
    const double *Inputs[] = {Case.X.data()};
    EXPECT_EQ(Case.Fault, Batch.Run(Inputs, Out.data(), Case.X.size()))
        << Case.X.size();
  }
  // A short block padded with its last point raises nothing new.
  std::vector<double> Three = {1, 2, 3};
  std::vector<double> Out(3);
  const double *Inputs[] = {Three.data()};
  EXPECT_EQ(TRunFault::None, Batch.Run(Inputs, Out.data(), 3));
  // The wrong number of spans, or none built.
  const double *Two[] = {Three.data(), Three.data()};
  EXPECT_EQ(TRunFault::NotCompiled, Batch.Run(Two, Out.data(), 3));
  fast::TFastBatch Empty;
  EXPECT_EQ(TRunFault::NotCompiled, Empty.Run(Inputs, Out.data(), 3));
}

TEST(FastBatch, ArrayAccessIsCheckedPointByPoint) {
  double Values[3] = {5, 6, 7};
  const THostArrayEntry Arrays[] = {
      {0x10000000, 24, reinterpret_cast<uintptr_t>(Values)}};
  TProgram Program;
  Program.LoadParameter(0);
  Program.LoadConst(8);
  Program.Apply(O::Mul);
  Program.LoadConst(0x10000000);
  Program.Apply(O::Add);
  Program.Apply(O::FldValue);
  TSetup Setup;
  fast::TFastBatch Batch;
  Batch.SetArrays(Arrays, 1);
  ASSERT_TRUE(Batch.Build(Program, Setup.Resolver(), {0}, &Setup.Seed));
  const std::vector<double> X = {0, 2, 3, 1};
  std::vector<double> Out(X.size());
  const double *Inputs[] = {X.data()};
  EXPECT_EQ(TRunFault::BadAddress, Batch.Run(Inputs, Out.data(), X.size()));
  EXPECT_EQ(5, Out[0]);
  EXPECT_EQ(7, Out[1]);
  EXPECT_TRUE(std::isnan(Out[2]));
  EXPECT_EQ(6, Out[3]);
}

} // namespace
