// The batch evaluator against the scalar fast code: every operation over
// spans whose length leaves a short last block, the point-by-point path
// (random numbers, integrals, array access) and faults per call.
#include <gtest/gtest.h>

#include <bit>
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
#include "test_samples.h"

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
// Method, when given, is the instruction set the batch must have used.
TRunFault Compare(TProgram &Program, const std::vector<double> &X,
                  const std::vector<double> &Y, const std::string &What,
                  const char *Method = nullptr,
                  const std::function<bool(double, double)> &Same = Agree) {
  TSetup Setup;
  Setup.Cells[2] = 0.25;
  fast::TFastBatch Batch;
  EXPECT_TRUE(Batch.Build(Program, Setup.Resolver(), {0, 1}, &Setup.Seed))
      << What << ": " << Batch.GetError();
  if (Method != nullptr) {
    EXPECT_STREQ(Method, Batch.Method()) << What;
  }
  std::vector<double> Out(X.size(), -1.0);
  const double *Inputs[] = {X.data(), Y.data()};
  const TRunFault Fault = Batch.Run(Inputs, Out.data(), X.size());

  fast::TFastCode Scalar;
  EXPECT_TRUE(Scalar.Build(Program, Setup.Resolver(), &Setup.Seed)) << What;
  for (size_t i = 0; i < X.size(); ++i) {
    Setup.Cells[0] = X[i];
    Setup.Cells[1] = Y[i];
    const double Want = Scalar.RunChecked().Value;
    if (!Same(Want, Out[i])) {
      ADD_FAILURE() << What << " at " << X[i] << ", " << Y[i] << ": scalar "
                    << Want << " batch " << Out[i];
      break;
    }
  }
  return Fault;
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
// X*X+Y*3-X/Y as the compile loop records it.
void RecordArithmetic(TProgram &Program) {
  Program.LoadParameter(0);
  Program.LoadParameter(0);
  Program.Apply(O::Mul);
  Program.LoadParameter(1);
  Program.LoadConst(3);
  Program.Apply(O::Mul);
  Program.Apply(O::Add);
  Program.LoadParameter(0);
  Program.LoadParameter(1);
  Program.Apply(O::Div);
  Program.Apply(O::Sub);
}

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
    Compare(Program, X, Y, "operation " + std::to_string(Op), GetParam());
  }
}

// Each special argument alone: the batch reports the fault the scalar
// code reports for that point (NaN raises invalid where the scalar
// comparison does).
TEST_P(FastBatchMethods, EveryOperationFaultsAsTheScalarCode) {
  const double Specials[] = {0.0, -0.0, 1.0, -1.0, NaN, Inf, -Inf, 0.5, 1e300};
  for (int Op = static_cast<int>(O::Add); Op <= static_cast<int>(O::BooleanGE);
       ++Op) {
    const auto Operation = static_cast<O>(Op);
    const fast::TArity Arity = fast::ArityOf(Operation);
    if (Operation == O::Rnd || Operation == O::FldValue ||
        Operation == O::FstpValue || Operation == O::FF0 ||
        Operation == O::FF1 || Operation == O::FF2 || Arity.Pushes == 0)
      continue;
    TProgram Program;
    for (int k = 0; k < Arity.Pops; ++k)
      Program.LoadParameter(k);
    Program.Apply(Operation);
    TSetup Setup;
    fast::TFastBatch Batch;
    fast::TFastCode Scalar;
    ASSERT_TRUE(Batch.Build(Program, Setup.Resolver(), {0, 1, 2}, &Setup.Seed));
    ASSERT_TRUE(Scalar.Build(Program, Setup.Resolver(), &Setup.Seed));
    for (double a : Specials)
      for (double b : Specials) {
        const double c = b == 1.0 ? NaN : a;
        Setup.Cells[0] = a;
        Setup.Cells[1] = b;
        Setup.Cells[2] = c;
        const TRunResult Want = Scalar.RunChecked();
        double Out = 0;
        const double *Inputs[] = {&a, &b, &c};
        EXPECT_EQ(Want.Fault, Batch.Run(Inputs, &Out, 1))
            << "operation " << Op << " at " << a << ", " << b << ", " << c;
        EXPECT_TRUE(Agree(Want.Value, Out))
            << "operation " << Op << " at " << a << ", " << b << ", " << c
            << ": scalar " << Want.Value << " batch " << Out;
      }
  }
}

// The operations the vector code computes inline from comparisons and
// selects (comparisons with the legacy predicates alone under SSE), over every
// pair of special values (signed zeros, NaN of both signs, infinities,
// denormals): the same bits as the scalar code, NaN payloads and zero signs
// included, and the same fault point by point. Both operand orders of MAX and
// MIN (with and without the stack shortcut, which swaps what the x87 code
// compares).
TEST_P(FastBatchMethods, InlineSelectsAndTestsKeepTheScalarBits) {
  const double Denormal = std::numeric_limits<double>::denorm_min();
  const double Specials[] = {0.0,      -0.0,      NaN,      -NaN, Inf,  -Inf,
                             Denormal, -Denormal, 2.5e-310, 1.0,  -1.0, 3.0};
  std::vector<double> X, Y;
  for (double a : Specials)
    for (double b : Specials) {
      X.push_back(a);
      Y.push_back(b);
    }
  const O Operations[] = {
      O::And,       O::Or,        O::Xor,       O::Not,       O::Sgn,
      O::Max,       O::Min,       O::BooleanEQ, O::BooleanNE, O::BooleanLT,
      O::BooleanGE, O::BooleanGT, O::BooleanLE};
  auto Bits = [](double v) { return std::bit_cast<uint64_t>(v); };
  for (const O Operation : Operations)
    for (const bool OptimizeStack : {true, false}) {
      const bool Binary = fast::ArityOf(Operation).Pops == 2;
      if (!Binary && !OptimizeStack)
        continue;
      TProgram Program;
      Program.SetOptimizeStack(OptimizeStack);
      Program.LoadParameter(0);
      if (Binary)
        Program.LoadParameter(1);
      Program.Apply(Operation);
      const std::string What = "operation " +
                               std::to_string(static_cast<int>(Operation)) +
                               (OptimizeStack ? " shortcut" : "");
      TSetup Setup;
      fast::TFastBatch Batch;
      fast::TFastCode Scalar;
      ASSERT_TRUE(Batch.Build(Program, Setup.Resolver(), {0, 1}, &Setup.Seed))
          << What;
      EXPECT_STREQ(GetParam(), Batch.Method()) << What;
      ASSERT_TRUE(Scalar.Build(Program, Setup.Resolver(), &Setup.Seed));
      // All the pairs in one call: whole vectors and a partial last one.
      std::vector<double> Out(X.size());
      const double *Inputs[] = {X.data(), Y.data()};
      TRunFault Worst = TRunFault::None;
      for (size_t i = 0; i < X.size(); ++i) {
        Setup.Cells[0] = X[i];
        Setup.Cells[1] = Y[i];
        const TRunResult Want = Scalar.RunChecked();
        Worst = fast::MoreSeriousFault(Worst, Want.Fault);
        double One = 0;
        const double *Point[] = {&X[i], &Y[i]};
        EXPECT_EQ(Want.Fault, Batch.Run(Point, &One, 1))
            << What << " at " << X[i] << ", " << Y[i];
        EXPECT_EQ(Bits(Want.Value), Bits(One))
            << What << " at " << X[i] << ", " << Y[i] << ": scalar "
            << Want.Value << " batch " << One;
      }
      EXPECT_EQ(Worst, Batch.Run(Inputs, Out.data(), X.size())) << What;
      for (size_t i = 0; i < X.size(); ++i) {
        Setup.Cells[0] = X[i];
        Setup.Cells[1] = Y[i];
        EXPECT_EQ(Bits(Scalar.RunChecked().Value), Bits(Out[i]))
            << What << " at " << X[i] << ", " << Y[i];
      }
    }
}

// The elementary functions test their arguments before the vector
// library's routine: one special argument among ordinary ones in a whole
// vector sends that vector through the scalar routines, with the scalar
// code's value and fault; arguments at the edges of the tested ranges
// included.
TEST_P(FastBatchMethods, GuardedFunctionsTakeSpecialLanesToTheScalarCode) {
  const double SNaN = std::numeric_limits<double>::signaling_NaN();
  const double Max = std::numeric_limits<double>::max();
  const double Denormal = std::numeric_limits<double>::denorm_min();
  const double Specials[] = {NaN,      -NaN,    SNaN,     Inf,  -Inf,
                             Max,      -Max,    1e300,    -0.0, Denormal,
                             65535.75, 65536.0, -65536.0, 1e15, -1e15,
                             708.0,    709.0,   -745.5,   2.0,  -3.0};
  const O Operations[] = {O::Sin,    O::Cos,    O::Tan, O::Csc, O::ArcSin,
                          O::ArcCos, O::ArcTan, O::Ln,  O::Log, O::Log2,
                          O::Exp,    O::SinH,   O::CosH};
  for (const O Operation : Operations)
    for (const double Special : Specials) {
      TProgram Program;
      Program.LoadParameter(0);
      Program.Apply(Operation);
      std::vector<double> X(19, 0.5), Y(19, 0.0);
      X[3] = Special;
      const std::string What = "operation " +
                               std::to_string(static_cast<int>(Operation)) +
                               " at " + std::to_string(Special);
      TSetup Setup;
      fast::TFastCode Scalar;
      ASSERT_TRUE(Scalar.Build(Program, Setup.Resolver(), &Setup.Seed));
      Setup.Cells[0] = Special;
      const TRunFault Want = Scalar.RunChecked().Fault;
      EXPECT_EQ(Want, Compare(Program, X, Y, What, GetParam())) << What;
    }
}

TEST_P(FastBatchMethods, FormulasAgreeWithTheScalarCode) {
  const size_t n = 4096 + 17;
  const std::vector<double> X = Sample(n, 0.1, 10, 3),
                            Y = Sample(n, 0.1, 10, 4);
  std::vector<std::pair<std::string, std::function<void(TProgram &)>>> Cases = {
      {"X*X+Y*3-X/Y", RecordArithmetic},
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
    EXPECT_EQ(TRunFault::None, Compare(Program, X, Y, Name, GetParam()))
        << Name;
  }
}

// A random postfix program of Leaves loads; Exact draws only operations
// whose vector code computes what the scalar code computes bit for bit,
// else elementary functions of the loads joined by + and *.
void RandomProgram(std::mt19937 &Generator, int Leaves, bool Exact,
                   TProgram &Program) {
  const O ExactUnary[] = {O::Sqr,   O::Sqr3,  O::Sqrt,   O::Abs, O::Floor,
                          O::Round, O::Trunc, O::Ceil,   O::Rev, O::Sgn,
                          O::Not,   O::Sqr4,  O::Bracket};
  const O ExactBinary[] = {O::Add,       O::Sub,       O::Mul,      O::Div,
                           O::Max,       O::Min,       O::SqrAdd,   O::And,
                           O::BooleanLT, O::BooleanEQ, O::IntPower, O::Mod};
  const O Elementary[] = {O::Sin, O::Cos, O::ArcTan, O::Exp,
                          O::Ln,  O::Log, O::SinH,   O::Tan};
  auto Pick = [&Generator](auto &List) {
    return List[std::uniform_int_distribution<size_t>(0, std::size(List) -
                                                             1)(Generator)];
  };
  auto Chance = [&Generator](int Percent) {
    return std::uniform_int_distribution<int>(0, 99)(Generator) < Percent;
  };
  int Pending = 0;
  for (int Leaf = 0; Leaf < Leaves; ++Leaf) {
    if (Chance(15))
      Program.LoadConst(Chance(50) ? 3 : -0.5);
    else
      Program.LoadParameter(
          std::uniform_int_distribution<int>(0, 2)(Generator));
    if (Exact && Chance(30)) {
      Program.Apply(Pick(ExactUnary));
    } else if (!Exact) {
      Program.Apply(Pick(Elementary));
    }
    ++Pending;
    // Join now and then, so that values pile up in between.
    while (Pending > 1 && (Chance(40) || Leaf == Leaves - 1)) {
      if (Exact) {
        const O Operation = Pick(ExactBinary);
        if (Operation == O::IntPower) {
          Program.Apply(O::Add);
          Program.LoadConst(Chance(50) ? 3 : -2);
        }
        Program.Apply(Operation);
      } else {
        Program.Apply(Chance(50) ? O::Add : O::Mul);
      }
      --Pending;
    }
  }
}

bool Identical(double Scalar, double Batch) {
  return std::isnan(Scalar) ? std::isnan(Batch) : Scalar == Batch;
}

// Generated code against the scalar code over random formulas (many
// pending values, so that registers spill) and lengths that leave a
// partial last vector.
TEST_P(FastBatchMethods, RandomFormulasAgreeWithTheScalarCode) {
  std::mt19937 Generator(15);
  const size_t Lengths[] = {1, 2, 3, 5, 7, 9, 15, 17, 63, 101};
  for (int Round = 0; Round < 60; ++Round) {
    const bool Exact = Round % 3 != 2;
    const size_t n = Lengths[Round % std::size(Lengths)];
    std::vector<double> X = Sample(n, -4, 4, 7 + Round),
                        Y = Sample(n, -4, 4, 8 + Round);
    if (Exact && n > 3) {
      X[1] = 0.0;
      Y[2] = NaN;
    }
    TProgram Program;
    RandomProgram(Generator, 2 + Round % 30, Exact, Program);
    const std::string What = "random formula " + std::to_string(Round);
    Compare(
        Program, X, Y, What, GetParam(),
        Exact ? Identical : [](double Scalar, double Batch) {
          return std::isnan(Scalar)
                     ? std::isnan(Batch)
                     : std::fabs(Scalar - Batch) <=
                           1e-12 * std::max(1.0, std::fabs(Scalar));
        });
  }
}

// More values pending at once than the vector registers hold, and (300)
// more spill slots than a page of stack holds.
TEST_P(FastBatchMethods, DeepFormulasSpillAndAgree) {
  for (int Pending : {40, 300}) {
    TProgram Program;
    for (int i = 0; i < Pending; ++i) {
      Program.LoadParameter(i % 2);
      Program.LoadConst(i + 1);
      Program.Apply(O::Mul);
    }
    for (int i = 0; i < Pending - 1; ++i)
      Program.Apply(i % 3 == 0 ? O::Sub : O::Add);
    Program.Apply(O::Sin); // a call with nothing else pending
    const std::vector<double> X = Sample(29, -1, 1, 9),
                              Y = Sample(29, -1, 1, 10);
    EXPECT_EQ(TRunFault::None,
              Compare(Program, X, Y, std::to_string(Pending) + " pending",
                      GetParam()));
  }
}

// Six spans aligned to 8 bytes only: inputs beyond those kept in
// registers are memory operands, which SSE arithmetic wants aligned.
TEST_P(FastBatchMethods, SpansNeedNoAlignment) {
  double Cells[6] = {};
  auto Resolver = [&Cells](int32_t Index) -> double * {
    return Index >= 0 && Index < 6 ? &Cells[Index] : nullptr;
  };
  TProgram Program;
  Program.LoadParameter(0);
  for (int k = 1; k < 6; ++k) {
    Program.LoadParameter(k);
    Program.Apply(k % 2 ? O::Mul : O::Add);
  }
  uint64_t Seed = 0;
  fast::TFastBatch Batch;
  ASSERT_TRUE(Batch.Build(Program, Resolver, {0, 1, 2, 3, 4, 5}, &Seed));
  const size_t n = 21;
  std::vector<double> Storage(6 * (n + 1) + 1);
  const double *Inputs[6];
  for (int k = 0; k < 6; ++k) {
    double *Span = &Storage[1 + k * (n + 1)]; // odd offsets
    for (size_t i = 0; i < n; ++i)
      Span[i] = 0.5 * static_cast<double>(i) + k;
    Inputs[k] = Span;
  }
  std::vector<double> Out(n + 1);
  ASSERT_EQ(TRunFault::None, Batch.Run(Inputs, Out.data() + 1, n));
  for (size_t i = 0; i < n; ++i) {
    const double *v[6];
    for (int k = 0; k < 6; ++k)
      v[k] = &Inputs[k][i];
    EXPECT_EQ(((*v[0] * *v[1] + *v[2]) * *v[3] + *v[4]) * *v[5], Out[1 + i]);
  }
}

// Nine spans, more than the generated code keeps addresses of in
// registers, each read again after a call that clobbers those registers,
// over enough points for many passes of the loop.
TEST_P(FastBatchMethods, ManySpansAcrossCalls) {
  constexpr int Spans = 9;
  double Cells[Spans] = {};
  auto Resolver = [&Cells](int32_t Index) -> double * {
    return Index >= 0 && Index < Spans ? &Cells[Index] : nullptr;
  };
  // x0 + SIN(x1)*x0 + SIN(x2)*x1 + ... + SIN(x8)*x7, then * x8
  TProgram Program;
  Program.LoadParameter(0);
  for (int k = 1; k < Spans; ++k) {
    Program.LoadParameter(k);
    Program.Apply(O::Sin);
    Program.LoadParameter(k - 1);
    Program.Apply(O::Mul);
    Program.Apply(O::Add);
  }
  Program.LoadParameter(Spans - 1);
  Program.Apply(O::Mul);
  const size_t n = 77;
  std::vector<std::vector<double>> Values;
  std::vector<const double *> Inputs;
  std::vector<int32_t> Varying;
  for (int k = 0; k < Spans; ++k) {
    Values.push_back(Sample(n, -2, 2, 40 + k));
    Varying.push_back(k);
  }
  for (const std::vector<double> &Span : Values)
    Inputs.push_back(Span.data());
  uint64_t Seed = 0;
  fast::TFastBatch Batch;
  ASSERT_TRUE(Batch.Build(Program, Resolver, Varying, &Seed))
      << Batch.GetError();
  std::vector<double> Out(n);
  ASSERT_EQ(TRunFault::None, Batch.Run(Inputs, Out.data(), n));
  fast::TFastCode Scalar;
  ASSERT_TRUE(Scalar.Build(Program, Resolver, &Seed));
  for (size_t i = 0; i < n; ++i) {
    for (int k = 0; k < Spans; ++k)
      Cells[k] = Values[k][i];
    const double Want = Scalar.RunChecked().Value;
    ASSERT_TRUE(Agree(Want, Out[i]))
        << "point " << i << ": scalar " << Want << " batch " << Out[i];
  }
}

// X*X+Y*3-X/Y over spans at every offset from a vector's alignment: the
// points before the first aligned output vector, the whole vectors (an
// output of 4 MiB and more is streamed past the caches) and the last
// partial vector give the scalar code's bits, nothing outside the output
// is written, and a fault at the first or the last point is reported.
TEST_P(FastBatchMethods, EveryOutputOffsetAndLength) {
  TProgram Program;
  RecordArithmetic(Program);
  TSetup Setup;
  fast::TFastBatch Batch;
  ASSERT_TRUE(Batch.Build(Program, Setup.Resolver(), {0, 1}, &Setup.Seed));
  fast::TFastCode Scalar;
  ASSERT_TRUE(Scalar.Build(Program, Setup.Resolver(), &Setup.Seed));
  struct TCase {
    size_t Points;
    size_t OutputOffset, InputOffset; // in doubles from 64-byte alignment
    size_t ZeroAt;                    // Y = 0 there (division by zero)
  };
  constexpr size_t None = ~size_t{0};
  constexpr size_t Streamed = (size_t{4} << 20) / sizeof(double) + 13;
  std::vector<TCase> Cases;
  for (size_t Points : {1, 5, 31, 32, 33, 100})
    for (size_t OutputOffset = 0; OutputOffset < 8; ++OutputOffset)
      Cases.push_back({Points, OutputOffset, OutputOffset % 3, None});
  Cases.push_back({100, 5, 5, 0});
  Cases.push_back({100, 5, 5, 99});
  Cases.push_back({Streamed, 0, 0, None});
  Cases.push_back({Streamed, 3, 3, 0});
  Cases.push_back({Streamed, 7, 1, Streamed - 1});
  constexpr double Guard = -7.25;
  for (const TCase &Case : Cases) {
    if (Case.Points == Streamed && std::string(Batch.Method()) == "scalar")
      continue; // point by point: nothing to align or to stream
    const std::string What = std::to_string(Case.Points) + " points at " +
                             std::to_string(Case.OutputOffset) + ", " +
                             std::to_string(Case.InputOffset);
    // 64-byte aligned storage, so that the offsets are what they say
    std::vector<double> Storage(3 * (Case.Points + 16) + 8);
    double *Base = Storage.data();
    while (reinterpret_cast<uintptr_t>(Base) % 64 != 0)
      ++Base;
    double *X = Base + Case.InputOffset;
    double *Y = X + Case.Points + 8;
    double *Out = Y + Case.Points + 8;
    Out +=
        (Case.OutputOffset + 8 - reinterpret_cast<uintptr_t>(Out) / 8 % 8) % 8;
    for (size_t i = 0; i < Case.Points; ++i) { // spread over [0.5, 4)
      X[i] = 0.5 + std::fmod(static_cast<double>(i) * 0.7548776662, 3.5);
      Y[i] = 0.5 + std::fmod(static_cast<double>(i) * 0.5698402910, 3.5);
    }
    if (Case.ZeroAt != None)
      Y[Case.ZeroAt] = 0;
    Out[-1] = Out[Case.Points] = Guard;
    const double *Inputs[] = {X, Y};
    EXPECT_EQ(Case.ZeroAt == None ? TRunFault::None : TRunFault::DivisionByZero,
              Batch.Run(Inputs, Out, Case.Points))
        << What;
    EXPECT_EQ(Guard, Out[-1]) << What;
    EXPECT_EQ(Guard, Out[Case.Points]) << What;
    // Long spans: against runs over short pieces, which are checked
    // against the scalar code like the short cases (and faster).
    std::vector<double> Want(Case.Points);
    constexpr size_t Piece = 1000;
    for (size_t From = 0; Case.Points > Piece && From < Case.Points;
         From += Piece) {
      const double *Pieces[] = {X + From, Y + From};
      Batch.Run(Pieces, Want.data() + From,
                std::min(Piece, Case.Points - From));
    }
    for (size_t i = 0; i < Case.Points; ++i) {
      if (Case.Points <= Piece) {
        Setup.Cells[0] = X[i];
        Setup.Cells[1] = Y[i];
        Want[i] = Scalar.RunChecked().Value;
      }
      if (!Identical(Want[i], Out[i])) {
        ADD_FAILURE() << What << ", point " << i << ": expected " << Want[i]
                      << " batch " << Out[i];
        break;
      }
    }
  }
}

// The output may be one of the inputs (evaluation in place): every point
// is read before it is written over, partial vectors included.
TEST_P(FastBatchMethods, OutputOverAnInput) {
  TProgram Program;
  Program.LoadParameter(0);
  Program.LoadParameter(1);
  Program.Apply(O::Sub);
  Program.LoadParameter(0);
  Program.Apply(O::Mul);
  TSetup Setup;
  fast::TFastBatch Batch;
  ASSERT_TRUE(Batch.Build(Program, Setup.Resolver(), {0, 1}, &Setup.Seed));
  for (const size_t Points : {1, 5, 17, 31, 33, 100})
    for (const size_t Over : {0, 1})
      for (const size_t Offset : {0, 3}) {
        std::vector<double> Storage(2 * Points + 16);
        double *X = Storage.data() + Offset, *Y = X + Points + 8;
        for (size_t i = 0; i < Points; ++i) {
          X[i] = static_cast<double>(i) + 0.5;
          Y[i] = static_cast<double>(i % 7);
        }
        std::vector<double> Want(Points);
        for (size_t i = 0; i < Points; ++i)
          Want[i] = (X[i] - Y[i]) * X[i];
        const double *Inputs[] = {X, Y};
        double *Out = Over == 0 ? X : Y;
        EXPECT_EQ(TRunFault::None, Batch.Run(Inputs, Out, Points));
        for (size_t i = 0; i < Points; ++i)
          EXPECT_EQ(Want[i], Out[i])
              << Points << " points over input " << Over << ", point " << i;
      }
}

// Cells that do not vary are read once per call, not once per build.
TEST_P(FastBatchMethods, CellsAreReadAtEveryCall) {
  TSetup Setup;
  TProgram Program;
  Program.LoadParameter(0);
  Program.LoadParameter(2);
  Program.Apply(O::Mul);
  fast::TFastBatch Batch;
  ASSERT_TRUE(Batch.Build(Program, Setup.Resolver(), {0}, &Setup.Seed));
  const std::vector<double> X = {1, 2, 3, 4, 5};
  std::vector<double> Out(X.size());
  const double *Inputs[] = {X.data()};
  for (double Cell : {2.0, -3.0}) {
    Setup.Cells[2] = Cell;
    ASSERT_EQ(TRunFault::None, Batch.Run(Inputs, Out.data(), X.size()));
    for (size_t i = 0; i < X.size(); ++i)
      EXPECT_EQ(X[i] * Cell, Out[i]);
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
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 0.5, 2, Inf}, TRunFault::None},
      {{1, 0, 3}, TRunFault::DivisionByZero},
      {{1, -1, 0}, TRunFault::InvalidOperation},
      // the most serious kind, whichever point comes first
      {{1, 0, -1, 3}, TRunFault::InvalidOperation},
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

// The kinds of fault the scalar code reports, raised by inline vector
// instructions, the vector library and the helper alike; the fault lies
// in the partial last vector or in a whole one.
TEST_P(FastBatchMethods, FaultKindsMatchTheScalarCode) {
  struct TCase {
    const char *What;
    O Operation;
    double Bad;
    TRunFault Fault;
  };
  const TCase Cases[] = {
      {"X/Y", O::Div, 0.0, TRunFault::DivisionByZero},
      {"SQRT", O::Sqrt, -1.0, TRunFault::InvalidOperation},
      {"EXP of infinity", O::Exp, -Inf, TRunFault::InvalidOperation},
      {"EXP overflows", O::Exp, 1000.0, TRunFault::Overflow},
      {"SINH of infinity", O::SinH, Inf, TRunFault::InvalidOperation},
      {"X<Y with NaN", O::BooleanLT, NaN, TRunFault::InvalidOperation},
      {"X^Y", O::Power, -0.5, TRunFault::InvalidOperation},
  };
  for (const TCase &Case : Cases)
    for (size_t At : {3u, 17u}) {
      const bool Binary = fast::ArityOf(Case.Operation).Pops == 2;
      std::vector<double> X(19, 2.0), Y(19, 1.5);
      (Binary && Case.Operation != O::Power ? Y : X)[At] = Case.Bad;
      if (Case.Operation == O::Power)
        Y[At] = 0.5;
      TProgram Program;
      Program.LoadParameter(0);
      if (Binary)
        Program.LoadParameter(1);
      Program.Apply(Case.Operation);
      EXPECT_EQ(Case.Fault, Compare(Program, X, Y, Case.What, GetParam()))
          << Case.What << " at " << At;
      // The scalar code reports the same kind at that point.
      TSetup Setup;
      fast::TFastCode Scalar;
      ASSERT_TRUE(Scalar.Build(Program, Setup.Resolver(), &Setup.Seed));
      Setup.Cells[0] = X[At];
      Setup.Cells[1] = Y[At];
      EXPECT_EQ(Case.Fault, Scalar.RunChecked().Fault) << Case.What;
    }
}

// A call leaves the caller's MXCSR (rounding mode and sticky flags) and
// x87 status as it found them, whatever it raised inside.
TEST_P(FastBatchMethods, CallerFloatingPointStateComesBack) {
  TProgram Program;
  Program.LoadParameter(0);
  Program.Apply(O::Ln);
  TSetup Setup;
  fast::TFastBatch Batch;
  ASSERT_TRUE(Batch.Build(Program, Setup.Resolver(), {0}, &Setup.Seed));
  const std::vector<double> X = {1, 0, -1, 2, 3};
  std::vector<double> Out(X.size());
  const double *Inputs[] = {X.data()};
  const uint32_t Caller = 0x1F80 | 0x6000 | 0x20; // toward zero, inexact
  uint32_t Before = Caller, After = 0;
  uint16_t StatusBefore = 0, StatusAfter = 0;
  asm volatile("ldmxcsr %0" : : "m"(Before) : "memory");
  asm volatile("fnclex\n\tfld1\n\tfldz\n\tfdivrp\n\tfstp %%st(0)\n\t"
               "fnstsw %0"
               : "=m"(StatusBefore)
               :
               : "memory");
  EXPECT_EQ(TRunFault::InvalidOperation,
            Batch.Run(Inputs, Out.data(), X.size()));
  asm volatile("stmxcsr %0\n\tfnstsw %1"
               : "=m"(After), "=m"(StatusAfter)
               :
               : "memory");
  const uint32_t Default = 0x1F80;
  asm volatile("ldmxcsr %0\n\tfnclex" : : "m"(Default) : "memory");
  EXPECT_EQ(Caller, After);
  EXPECT_EQ(StatusBefore & 0x3F, StatusAfter & 0x3F);
  EXPECT_NE(0, StatusBefore & 0x04); // the caller's division by zero
}

// Whatever state the caller's MXCSR and x87 status are in (default, with
// flags already raised, another rounding mode), a call reports only the
// faults of its own points and leaves that state as it found it.
TEST_P(FastBatchMethods, CallerStatesComeBackAndDoNotLeakIntoTheFault) {
  struct TState {
    const char *What;
    uint32_t Mxcsr;
    bool X87DivisionByZero;
  };
  const TState States[] = {
      {"default", 0x1F80, false},
      {"precision flag", 0x1F80 | 0x20, false},
      {"invalid, overflow, division flags", 0x1F80 | 0x0D, false},
      {"toward zero", 0x1F80 | 0x6000, false},
      {"x87 division by zero", 0x1F80 | 0x20, true},
  };
  struct TRun {
    std::vector<double> X;
    TRunFault Fault;
  };
  const TRun Runs[] = {
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, TRunFault::None},
      {{1, 2, -1, 4, 5, 6, 7, 8, 9, 10, 11}, TRunFault::InvalidOperation},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0}, TRunFault::DivisionByZero},
      {{1, 2, 3, Inf, 5, 6, 7, 8, 9, 10, 11}, TRunFault::InvalidOperation},
  };
  TProgram Program;
  Program.LoadParameter(0);
  Program.Apply(O::Ln);
  Program.LoadConst(1);
  Program.LoadParameter(0);
  Program.Apply(O::Div);
  Program.Apply(O::Sub);
  Program.LoadParameter(0); // the library's remainder may use the x87
  Program.LoadConst(0.75);
  Program.Apply(O::Mod);
  Program.Apply(O::Add);
  TSetup Setup;
  fast::TFastBatch Batch;
  ASSERT_TRUE(Batch.Build(Program, Setup.Resolver(), {0}, &Setup.Seed));
  for (const TState &State : States)
    for (const TRun &Run : Runs) {
      std::vector<double> Out(Run.X.size());
      const double *Inputs[] = {Run.X.data()};
      uint32_t Before = State.Mxcsr, After = 0;
      uint16_t StatusBefore = 0, StatusAfter = 0;
      asm volatile("fnclex" : : : "memory");
      if (State.X87DivisionByZero)
        asm volatile("fld1\n\tfldz\n\tfdivrp\n\tfstp %%st(0)" : : : "memory");
      asm volatile("fnstsw %0\n\tldmxcsr %1"
                   : "=m"(StatusBefore)
                   : "m"(Before)
                   : "memory");
      const TRunFault Fault = Batch.Run(Inputs, Out.data(), Run.X.size());
      asm volatile("stmxcsr %0\n\tfnstsw %1"
                   : "=m"(After), "=m"(StatusAfter)
                   :
                   : "memory");
      const uint32_t Default = 0x1F80;
      asm volatile("ldmxcsr %0\n\tfnclex" : : "m"(Default) : "memory");
      EXPECT_EQ(Run.Fault, Fault) << State.What;
      EXPECT_EQ(State.Mxcsr, After) << State.What;
      EXPECT_EQ(StatusBefore & 0x7F, StatusAfter & 0x7F) << State.What;
    }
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
  Program.Apply(O::FldValue, 0x10000000);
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
