// The fast back end against the exact one: every operation of the function
// table over a table of arguments, the special values the exact back end
// defines, integrals, random numbers, array bounds and faults.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "fast/fast_code.h"
#include "fast/fast_math.h"
#include "fast/fast_program.h"
#include "tcompile/TCompile.h"

namespace {

using fast::TProgram;
using O = TOperation;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double Inf = std::numeric_limits<double>::infinity();

// Parameter cells the hand-built programs load by index.
struct TCells {
  double Cell[8] = {};
  uint64_t Seed = 0;
  fast::TCellResolver Resolver() {
    return [this](int32_t Index) -> double * {
      return Index >= 0 && Index < 8 ? &Cell[Index] : nullptr;
    };
  }
};

// Runs a program checked; fails the test when it does not translate.
TRunResult RunFast(TProgram &Program, TCells &Cells,
                   fast::TFastCode *Code = nullptr) {
  fast::TFastCode Local;
  fast::TFastCode &C = Code != nullptr ? *Code : Local;
  EXPECT_TRUE(C.Build(Program, Cells.Resolver(), &Cells.Seed)) << C.GetError();
  return C.RunChecked();
}

// A formula of A and B compiled once by the exact back end, unfolded.
class TExactFormula {
public:
  explicit TExactFormula(const std::string &Text) {
    Compiler.SetEnabledOptimizeConst(false);
    EXPECT_TRUE(Compiler.SetText(Text, "A,B", true)) << Text;
    A = Compiler.GetParameterAddress("A");
    B = Compiler.GetParameterAddress("B");
  }
  TRunResult Run(double a, double b) {
    *A = a;
    *B = b;
    return Compiler.RunChecked();
  }

private:
  TCompile Compiler;
  double *A = nullptr;
  double *B = nullptr;
};

// Same value within the documented tolerance, NaN matching NaN.
::testing::AssertionResult Near(double Exact, double Fast) {
  if (std::isnan(Exact) && std::isnan(Fast))
    return ::testing::AssertionSuccess();
  if (Exact == Fast)
    return ::testing::AssertionSuccess();
  const double Scale = std::max(std::fabs(Exact), 1e-300);
  if (std::isfinite(Exact) && std::fabs(Exact - Fast) <= 1e-12 * Scale)
    return ::testing::AssertionSuccess();
  if (std::isfinite(Exact) && std::fabs(Exact - Fast) <= 1e-15)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "exact " << Exact << " fast " << Fast;
}

struct TUnaryCase {
  const char *Name;
  O Operation;
};

const TUnaryCase UnaryCases[] = {
    {"SQR", O::Sqr},         {"SQR3", O::Sqr3},       {"SQR4", O::Sqr4},
    {"SQRT", O::Sqrt},       {"REV", O::Rev},         {"SIN", O::Sin},
    {"COS", O::Cos},         {"TAN", O::Tan},         {"ARCSIN", O::ArcSin},
    {"ARCCOS", O::ArcCos},   {"ARCTAN", O::ArcTan},   {"LN", O::Ln},
    {"LOG", O::Log},         {"LOG2", O::Log2},       {"ABS", O::Abs},
    {"FLOOR", O::Floor},     {"TRUNC", O::Trunc},     {"ROUND", O::Round},
    {"CEIL", O::Ceil},       {"SGN", O::Sgn},         {"EXP", O::Exp},
    {"CTG", O::Ctg},         {"SEC", O::Sec},         {"CSC", O::Csc},
    {"SINH", O::SinH},       {"COSH", O::CosH},       {"TANH", O::TanH},
    {"ARCCOSH", O::ArcCosH}, {"ARCSINH", O::ArcSinH}, {"ARCTANH", O::ArcTanH},
    {"SECH", O::SecH},       {"CSCH", O::CscH},       {"CTGH", O::CtgH},
    {"ARCSEC", O::ArcSec},   {"ARCCSC", O::ArcCsc},   {"ARCCTG", O::ArcCtg},
    {"ARCSECH", O::ArcSecH}, {"ARCCSCH", O::ArcCscH}, {"ARCCOTH", O::ArcCotH},
    {"NOT", O::Not},         {"", O::Bracket},
};

const double UnaryArguments[] = {0.0,   -0.0, 0.5,  -0.5,   1.0,   -1.0,
                                 2.5,   -2.5, 3.5,  0.3,    -0.7,  7.25,
                                 -7.25, 100,  1e-5, 6000.0, -6000, 1e10,
                                 2e10,  NaN,  Inf,  -Inf,   700.0, -700.0};

TEST(FastCode, EveryOneOperandOperationMatchesTheExactBackEnd) {
  for (const TUnaryCase &Case : UnaryCases) {
    const std::string Text = std::string(Case.Name) + "(A)";
    TExactFormula Exact(Text);
    TCells Cells;
    // The operation as the last one (a call becomes a tail call) and
    // with a multiplication by 1 after it (a call returns here).
    for (const bool Last : {true, false}) {
      TProgram Program;
      Program.LoadParameter(0);
      Program.Apply(Case.Operation);
      if (!Last) {
        Program.LoadConst(1);
        Program.Apply(O::Mul);
      }
      fast::TFastCode Code;
      ASSERT_TRUE(Code.Build(Program, Cells.Resolver(), &Cells.Seed));
      for (double x : UnaryArguments) {
        // Large arguments of the trigonometric functions are reduced
        // differently on purpose; the contract covers them.
        const bool Trigonometric =
            Case.Operation == O::Sin || Case.Operation == O::Cos ||
            Case.Operation == O::Tan || Case.Operation == O::Ctg ||
            Case.Operation == O::Sec || Case.Operation == O::Csc;
        if (Trigonometric && std::fabs(x) > 1000)
          continue;
        const TRunResult Want = Exact.Run(x, 0);
        Cells.Cell[0] = x;
        const TRunResult Fast = Code.RunChecked();
        EXPECT_TRUE(Near(Want.Value, Fast.Value)) << Text << " at " << x;
        // Overflowing hyperbolic functions report their fault through a
        // different intermediate (documented).
        const bool Hyperbolic =
            Case.Operation == O::SinH || Case.Operation == O::CosH ||
            Case.Operation == O::CscH || Case.Operation == O::SecH;
        if (!(Hyperbolic && std::fabs(x) >= 700)) {
          EXPECT_EQ(Want.Fault, Fast.Fault) << Text << " at " << x;
        }
        EXPECT_TRUE(Near(Want.Value, fast::Unary(Case.Operation, x)))
            << Text << " (scalar semantics) at " << x;
      }
    }
  }
}

// sinh and tanh of -0 are +0 in the exact back end (it builds them from
// its exponential); the C library's -0 must not get through, whether the
// call ends the code or returns into it.
TEST(FastCode, HyperbolicFunctionsOfMinusZeroArePlusZero) {
  for (const O Operation : {O::SinH, O::TanH}) {
    for (const bool Last : {true, false}) {
      TCells Cells;
      TProgram Program;
      Program.LoadParameter(0);
      Program.Apply(Operation);
      if (!Last) {
        Program.LoadConst(1);
        Program.Apply(O::Mul);
      }
      Cells.Cell[0] = -0.0;
      const TRunResult Fast = RunFast(Program, Cells);
      EXPECT_EQ(0.0, Fast.Value);
      EXPECT_FALSE(std::signbit(Fast.Value))
          << static_cast<int>(Operation) << (Last ? " last" : "");
    }
  }
}

struct TBinaryCase {
  const char *Text;
  O Operation;
};

const TBinaryCase BinaryCases[] = {
    {"A+B", O::Add},
    {"A-B", O::Sub},
    {"A*B", O::Mul},
    {"A/B", O::Div},
    {"A%B", O::Mod},
    {"A^B", O::Power},
    {"INTPOWER(A,B)", O::IntPower},
    {"MAX(A,B)", O::Max},
    {"MIN(A,B)", O::Min},
    {"ARCTAN2(A,B)", O::ArcTan2},
    {"HYPOT(A,B)", O::Hypot},
    {"SQRADD(A,B)", O::SqrAdd},
    {"AND(A,B)", O::And},
    {"OR(A,B)", O::Or},
    {"XOR(A,B)", O::Xor},
    {"A=B", O::BooleanEQ},
    {"A<>B", O::BooleanNE},
    {"A<B", O::BooleanLT},
    {"A>B", O::BooleanGT},
    {"A<=B", O::BooleanLE},
    {"A>=B", O::BooleanGE},
    {"DIVE(A,B)", O::DivE},
};

const double BinaryArguments[] = {0.0,  -0.0,  1.0,  -1.0, 2.0,  -2.0,
                                  3.0,  0.5,   -0.5, 2.5,  -7.0, 10,
                                  1e-3, 1e300, NaN,  Inf,  -Inf, 1.0 / 3};

TEST(FastCode, EveryTwoOperandOperationMatchesTheExactBackEnd) {
  for (const TBinaryCase &Case : BinaryCases) {
    TExactFormula Exact(Case.Text);
    TCells Cells;
    // Last (a tail call) and followed by a multiplication by 1.
    for (const bool Last : {true, false}) {
      TProgram Program;
      Program.LoadParameter(0);
      Program.LoadParameter(1);
      Program.Apply(Case.Operation);
      if (!Last) {
        Program.LoadConst(1);
        Program.Apply(O::Mul);
      }
      fast::TFastCode Code;
      ASSERT_TRUE(Code.Build(Program, Cells.Resolver(), &Cells.Seed));
      for (double a : BinaryArguments) {
        for (double b : BinaryArguments) {
          // The x87 squares in extended precision, without overflow, and
          // its remainder is partial for quotients from 2^64 on.
          const bool Beyond =
              (Case.Operation == O::SqrAdd || Case.Operation == O::Mod) &&
              (std::fabs(a) == 1e300 || std::fabs(b) == 1e300);
          if (Beyond)
            continue;
          const TRunResult Want = Exact.Run(a, b);
          Cells.Cell[0] = a;
          Cells.Cell[1] = b;
          const TRunResult Fast = Code.RunChecked();
          const std::string Where = std::string(Case.Text) + " at " +
                                    std::to_string(a) + ", " +
                                    std::to_string(b);
          EXPECT_TRUE(Near(Want.Value, Fast.Value)) << Where;
          const bool Logic = Case.Operation == O::And ||
                             Case.Operation == O::Or ||
                             Case.Operation == O::Xor;
          if (!Logic) {
            EXPECT_EQ(Want.Fault, Fast.Fault) << Where;
          }
          EXPECT_TRUE(Near(Want.Value, fast::Binary(Case.Operation, a, b)))
              << Where << " (scalar semantics)";
        }
      }
    }
  }
}

// A constant base or exponent of the power settles its part of the test
// that sends the call to the C library when translating.
TEST(FastCode, PowersWithAConstantOperandMatchTheExactBackEnd) {
  TExactFormula Exact("A^B");
  for (double c : BinaryArguments) {
    for (const bool ConstantBase : {true, false}) {
      TCells Cells;
      TProgram Program;
      if (ConstantBase) {
        Program.LoadConst(c);
        Program.LoadParameter(1);
      } else {
        Program.LoadParameter(0);
        Program.LoadConst(c);
      }
      Program.Apply(O::Power);
      fast::TFastCode Code;
      ASSERT_TRUE(Code.Build(Program, Cells.Resolver(), &Cells.Seed));
      for (double v : BinaryArguments) {
        const double a = ConstantBase ? c : v, b = ConstantBase ? v : c;
        Cells.Cell[0] = a;
        Cells.Cell[1] = b;
        const TRunResult Want = Exact.Run(a, b);
        const TRunResult Fast = Code.RunChecked();
        EXPECT_TRUE(Near(Want.Value, Fast.Value)) << a << " ^ " << b;
        EXPECT_EQ(Want.Fault, Fast.Fault) << a << " ^ " << b;
      }
    }
  }
}

// IntPower with a constant exponent is unrolled: every exponent's bits and
// sign, against the loop of the exact back end.
TEST(FastCode, UnrolledIntegerPowersMatchTheLoop) {
  const double Exponents[] = {0,   1,   2,    3,    4,     5,           7,  8,
                              13,  31,  32,   63,   -1,    -2,          -3, -10,
                              2.5, 3.5, -2.5, 1e10, -1e10, 2147483647.0};
  const double Bases[] = {2.0, -2.0, 0.5, 1.0000001, -3.0, 0.0, NaN};
  TExactFormula Power("INTPOWER(A,B)");
  for (double n : Exponents) {
    for (double a : Bases) {
      TCells Cells;
      Cells.Cell[0] = a;
      TProgram Program;
      Program.LoadParameter(0);
      Program.LoadConst(n);
      Program.Apply(O::IntPower);
      const TRunResult Fast = RunFast(Program, Cells);
      const TRunResult Exact = Power.Run(a, n);
      // Repeated squaring in double precision loses about an ulp a round.
      if (std::fabs(n) < 64) {
        EXPECT_TRUE(Near(Exact.Value, Fast.Value)) << a << "^" << n;
      } else if (std::isfinite(Exact.Value) && Exact.Value != 0) {
        EXPECT_NEAR(1.0, Fast.Value / Exact.Value, 1e-6) << a << "^" << n;
      }
      EXPECT_EQ(Exact.Fault, Fast.Fault) << a << "^" << n;
    }
  }
}

// The exact back end's own special values, written out.
TEST(FastCode, SpecialValuesOfTheExactBackEndAreKept) {
  struct TCase {
    O Operation;
    double a, b, Expected;
    TRunFault Fault;
  };
  const TCase Cases[] = {
      {O::Power, 2, 10, 1024, TRunFault::None},
      {O::Power, -2, 3, -8, TRunFault::None},
      {O::Power, -2, 2, 4, TRunFault::None},
      {O::Power, 0, 0, 1, TRunFault::None},
      {O::Power, -5, 0, 1, TRunFault::None},
      {O::Power, 0, 5, 0, TRunFault::None},
      {O::Power, 0, -1, NaN, TRunFault::InvalidOperation},
      {O::Power, 0, -2, NaN, TRunFault::InvalidOperation},
      {O::Power, -8, 1.0 / 3, NaN, TRunFault::InvalidOperation},
      {O::Power, 0, NaN, 1, TRunFault::InvalidOperation},
      {O::Power, Inf, 1, NaN, TRunFault::InvalidOperation},
      {O::IntPower, 2, -2, 0.25, TRunFault::None},
      {O::IntPower, 2, 2.5, 4, TRunFault::None},
      {O::IntPower, 2, 3.5, 16, TRunFault::None},
      {O::IntPower, 0, -1, Inf, TRunFault::DivisionByZero},
      {O::IntPower, 1, NaN, 1, TRunFault::InvalidOperation},
      {O::DivE, -7, 2, -3, TRunFault::None},
      {O::Mod, -7, 3, -1, TRunFault::None},
      {O::Mod, 7, -3, 1, TRunFault::None},
      {O::Max, 3, 3, 3, TRunFault::None},
      {O::Max, NaN, 1, NaN, TRunFault::InvalidOperation},
      {O::Max, 1, NaN, 1, TRunFault::InvalidOperation},
      {O::Min, NaN, 1, 1, TRunFault::InvalidOperation},
      {O::Min, 1, NaN, NaN, TRunFault::InvalidOperation},
      {O::BooleanEQ, NaN, 1, 1, TRunFault::InvalidOperation},
      {O::BooleanNE, NaN, 1, 0, TRunFault::InvalidOperation},
      {O::BooleanLT, 1, NaN, 1, TRunFault::InvalidOperation},
      {O::BooleanGT, 1, NaN, 0, TRunFault::InvalidOperation},
      {O::BooleanLE, NaN, NaN, 1, TRunFault::InvalidOperation},
      {O::BooleanGE, NaN, 0, 0, TRunFault::InvalidOperation},
      {O::And, 2, 0, 0, TRunFault::None},
      {O::Or, 0, -1, 1, TRunFault::None},
      {O::Xor, 3, 4, 0, TRunFault::None},
      {O::Hypot, 3, 4, 5, TRunFault::None},
  };
  for (const TCase &Case : Cases) {
    TCells Cells;
    Cells.Cell[0] = Case.a;
    Cells.Cell[1] = Case.b;
    TProgram Program;
    Program.LoadParameter(0);
    Program.LoadParameter(1);
    Program.Apply(Case.Operation);
    const TRunResult Fast = RunFast(Program, Cells);
    EXPECT_TRUE(Near(Case.Expected, Fast.Value))
        << static_cast<int>(Case.Operation) << " " << Case.a << " " << Case.b;
    EXPECT_EQ(Case.Fault, Fast.Fault)
        << static_cast<int>(Case.Operation) << " " << Case.a << " " << Case.b;
  }
  struct TOneCase {
    O Operation;
    double x, Expected;
  };
  const TOneCase OneCases[] = {
      {O::Floor, -2.5, -3},
      {O::Trunc, -2.5, -2},
      {O::Ceil, -2.5, -2},
      {O::Round, 2.5, 2},
      {O::Round, 3.5, 4},
      {O::Round, -0.5, -0.0},
      {O::Sgn, -3, -1},
      {O::Sgn, 0, 0},
      {O::Sgn, 3, 1},
      {O::Sgn, NaN, 1},
      {O::TanH, 6000, 1},
      {O::TanH, -6000, -1},
      {O::TanH, NaN, 1},
      {O::CtgH, 6000, 1},
      {O::ArcCosH, 0.5, 0},
      {O::ArcCosH, 1, 0},
      {O::ArcTanH, 1, 5678.22249441322},
      {O::ArcTanH, -2, -5678.22249441322},
      {O::ArcTanH, 0, 0},
      {O::ArcSinH, 0, 0},
      {O::ArcSinH, NaN, 0},
      {O::ArcCtg, 0, std::acos(0.0)},
      {O::ArcCtg, -1, -std::atan(1.0)},
      {O::ArcCtg, NaN, std::acos(0.0)},
      {O::Not, 0, 1},
      {O::Not, NaN, 1},
      {O::Sqr4, 2, 16},
      {O::Exp, Inf, NaN},
      {O::Exp, -Inf, NaN},
  };
  for (const TOneCase &Case : OneCases) {
    TCells Cells;
    Cells.Cell[0] = Case.x;
    TProgram Program;
    Program.LoadParameter(0);
    Program.Apply(Case.Operation);
    const TRunResult Fast = RunFast(Program, Cells);
    EXPECT_TRUE(Near(Case.Expected, Fast.Value))
        << static_cast<int>(Case.Operation) << " " << Case.x;
    if (!std::isnan(Case.Expected)) {
      EXPECT_EQ(std::signbit(Case.Expected), std::signbit(Fast.Value))
          << static_cast<int>(Case.Operation) << " " << Case.x;
    }
  }
}

// IF keeps the first value when the condition is not 0 and not NaN.
TEST(FastCode, IfSelectsByTheCondition) {
  const double Conditions[] = {1, 0, -0.0, NaN, -3};
  const double Expected[] = {2, 3, 3, 3, 2};
  for (size_t i = 0; i < std::size(Conditions); ++i) {
    TCells Cells;
    Cells.Cell[0] = 2;
    Cells.Cell[1] = 3;
    Cells.Cell[2] = Conditions[i];
    TProgram Program;
    Program.LoadParameter(0);
    Program.Apply(O::If0);
    Program.LoadParameter(1);
    Program.Apply(O::If1);         // recorded after its condition's load
    EXPECT_FALSE(Program.Check()); // the condition is missing
    Program.Clear();
    Program.LoadParameter(0);
    Program.Apply(O::If0);
    Program.LoadParameter(1);
    Program.LoadParameter(2);
    Program.Apply(O::If1);
    EXPECT_EQ(Expected[i], RunFast(Program, Cells).Value) << Conditions[i];
  }
}

// An IF whose condition is a comparison branches on the comparison's
// flags: the same values and faults as the exact code, NaN included.
TEST(FastCode, IfOfAComparisonMatchesTheExactBackEnd) {
  struct TCase {
    const char *Symbol;
    O Operation;
  };
  const TCase Cases[] = {{"=", O::BooleanEQ}, {"<>", O::BooleanNE},
                         {"<", O::BooleanLT}, {">=", O::BooleanGE},
                         {">", O::BooleanGT}, {"<=", O::BooleanLE}};
  for (const TCase &Case : Cases) {
    const std::string Text = std::string("IF(A") + Case.Symbol + "B,A*2,B-1)";
    TExactFormula Exact(Text);
    TCells Cells;
    TProgram Program;
    Program.LoadParameter(0);
    Program.LoadConst(2);
    Program.Apply(O::Mul);
    Program.Apply(O::If0);
    Program.LoadParameter(1);
    Program.LoadConst(1);
    Program.Apply(O::Sub);
    Program.LoadParameter(0);
    Program.LoadParameter(1);
    Program.Apply(Case.Operation);
    Program.Apply(O::Bracket);
    Program.Apply(O::If1);
    fast::TFastCode Code;
    ASSERT_TRUE(Code.Build(Program, Cells.Resolver(), &Cells.Seed));
    for (double a : BinaryArguments)
      for (double b : BinaryArguments) {
        Cells.Cell[0] = a;
        Cells.Cell[1] = b;
        const TRunResult Want = Exact.Run(a, b);
        const TRunResult Fast = Code.RunChecked();
        EXPECT_TRUE(Near(Want.Value, Fast.Value))
            << Text << " " << a << " " << b;
        EXPECT_EQ(Want.Fault, Fast.Fault) << Text << " " << a << " " << b;
      }
  }
}

// Deep expressions outgrow the registers and spill; calls in between save
// the live values.
TEST(FastCode, DeepExpressionsSpillAndSurviveCalls) {
  TCells Cells;
  Cells.Cell[0] = 0.7;
  // x + (x + (x + ... + sin(x))) with 40 pending values, and the same
  // nesting with a call at the bottom.
  for (bool WithCall : {false, true}) {
    TProgram Program;
    double Expected = WithCall ? std::sin(0.7) : 0.7;
    for (int i = 0; i < 40; ++i)
      Program.LoadParameter(0);
    Program.LoadConst(1.5);
    Program.Apply(O::Mul);
    if (WithCall)
      Program.Apply(O::Sin);
    Expected = WithCall ? std::sin(0.7 * 1.5) : 0.7 * 1.5;
    for (int i = 0; i < 39; ++i) {
      Program.Apply(i % 2 == 0 ? O::Add : O::Sub);
      Expected = i % 2 == 0 ? 0.7 + Expected : 0.7 - Expected;
    }
    // The loads pending below are combined from the top down.
    const TRunResult Fast = RunFast(Program, Cells);
    EXPECT_TRUE(Near(Expected, Fast.Value)) << WithCall;
  }
}

// FF(First, Second, X, N, integrand) as the compile loop records it.
void Integral(TProgram &Program, double First, double Second, double Steps,
              int32_t Level, int32_t Variable,
              const std::function<void()> &Integrand) {
  Program.LoadConst(First);
  Program.Apply(O::FF0);
  Program.LoadConst(Second);
  Program.LoadConst(Steps);
  Program.IntegralHead(Level, Variable);
  Integrand();
  Program.IntegralTail(Level);
}

TEST(FastCode, IntegralsFollowTheMidpointRule) {
  struct TCase {
    double First, Second, Steps, Expected;
  };
  // x^2 over [First, Second]: the midpoint sums written out.
  auto Midpoint = [](double First, double Second, double Steps) {
    double n = std::nearbyint(Steps);
    const double h = (Second - First) / n;
    double x = First + h / 2, Sum = 0;
    const int64_t Count = n > 1 ? static_cast<int64_t>(n) : 1;
    for (int64_t i = 0; i < Count; ++i, x += h)
      Sum += x * x;
    return Sum * h;
  };
  const TCase Cases[] = {
      {0, 1, 1000, 0.33333325}, {0, 1, 1, 0.25}, {0, 1, 2.5, 0},
      {0, 1, 3.5, 0},           {0, 1, -3, 0},   {1, 0, 10, 0},
      {0, 2, 2.4, 0},
  };
  // Constant limits and count are worked out when translating, others
  // (here read from cells 4 to 6) when the code runs; a constant count
  // with limits from cells is rounded when translating.
  for (const int FromCells : {0, 1, 2})
    for (const TCase &Case : Cases) {
      TCells Cells;
      TProgram Program;
      Integral(Program, Case.First, Case.Second, Case.Steps, 0, 3, [&] {
        Program.LoadParameter(3);
        Program.Apply(O::Sqr);
      });
      if (FromCells) {
        Program.Clear();
        Program.LoadParameter(4);
        Program.Apply(O::FF0);
        Program.LoadParameter(5);
        if (FromCells == 2)
          Program.LoadParameter(6);
        else
          Program.LoadConst(Case.Steps);
        Program.IntegralHead(0, 3);
        Program.LoadParameter(3);
        Program.Apply(O::Sqr);
        Program.IntegralTail(0);
        Cells.Cell[4] = Case.First;
        Cells.Cell[5] = Case.Second;
        Cells.Cell[6] = Case.Steps;
      }
      const TRunResult Fast = RunFast(Program, Cells);
      const double Expected =
          Case.Expected != 0 ? Case.Expected
                             : Midpoint(Case.First, Case.Second, Case.Steps);
      EXPECT_NEAR(Expected, Fast.Value, 1e-12 * std::fabs(Expected) + 1e-15)
          << Case.First << " " << Case.Second << " " << Case.Steps;
      EXPECT_EQ(TRunFault::None, Fast.Fault);
    }
}

TEST(FastCode, IntegralsMatchTheExactBackEnd) {
  // Nested integrals with calls in the integrand (which save the loop
  // state), pending values below the loop, and siblings of one level.
  const char *Text =
      "1+FF(0,1,X,200,SIN(X)*FF(0,X,Y,50,EXP(X*Y)+Y))+FF(0,2,T,100,T*T)";
  TCompile Exact;
  ASSERT_TRUE(Exact.SetText(Text, "", true));
  const TRunResult Want = Exact.RunChecked();

  TCells Cells;
  TProgram Program;
  Program.LoadConst(1);
  Integral(Program, 0, 1, 200, 0, 0, [&] {
    Program.LoadParameter(0);
    Program.Apply(O::Sin);
    Program.LoadConst(0);
    Program.Apply(O::FF0);
    Program.LoadParameter(0); // the outer variable as a limit
    Program.LoadConst(50);
    Program.IntegralHead(1, 1);
    Program.LoadParameter(0);
    Program.LoadParameter(1);
    Program.Apply(O::Mul);
    Program.Apply(O::Exp);
    Program.LoadParameter(1);
    Program.Apply(O::Add);
    Program.IntegralTail(1);
    Program.Apply(O::Mul);
  });
  Program.Apply(O::Add);
  Integral(Program, 0, 2, 100, 0, 0, [&] {
    Program.LoadParameter(0);
    Program.LoadParameter(0);
    Program.Apply(O::Mul);
  });
  Program.Apply(O::Add);
  const TRunResult Fast = RunFast(Program, Cells);
  EXPECT_NEAR(Want.Value, Fast.Value, 1e-11 * std::fabs(Want.Value));
  EXPECT_EQ(TRunFault::None, Fast.Fault);
  // The variable's cell ends where the exact back end leaves it.
  EXPECT_NEAR(2 + 0.01, Cells.Cell[0], 1e-12);
}

// Beyond the loops that fit in registers the state lives in frame slots;
// every level reads its variable, the innermost calls out, and a value
// waits below each loop.
TEST(FastCode, IntegralsNestedDeeplyKeepTheirStateInFrameSlots) {
  for (int Depth : {4, 5, 6, 8}) {
    TCells Cells;
    TProgram Program;
    std::function<void(int)> Nest = [&](int Level) {
      if (Level == Depth) {
        Program.LoadParameter(0);
        Program.Apply(O::Sin);
        for (int i = 1; i < Depth; ++i) {
          Program.LoadParameter(i % 8);
          Program.Apply(O::Add);
        }
        return;
      }
      Program.LoadConst(1); // pending below the loop
      Integral(Program, 0, 1, 2, Level, Level % 8, [&] { Nest(Level + 1); });
      Program.Apply(O::Add);
    };
    Nest(0);
    // Over [0, 1]^Depth with two midpoints a level: the sum of the
    // variables gives 1/2 each; every level adds the pending 1.
    const double Sine = (std::sin(0.25) + std::sin(0.75)) / 2;
    const double Expected = Depth + Sine + 0.5 * (Depth - 1);
    const TRunResult Fast = RunFast(Program, Cells);
    EXPECT_NEAR(Expected, Fast.Value, 1e-13) << Depth << " deep";
    EXPECT_EQ(TRunFault::None, Fast.Fault) << Depth << " deep";
  }
}

// Cells are read relative to the first parameter's cell where they lie
// within 2 GiB of it, else by their full address; both survive calls and
// loop steps.
TEST(FastCode, CellsNearAndFarFromTheFirstAreRead) {
  static double Far = 0;
  double Near[2] = {};
  auto Resolver = [&](int32_t Index) -> double * {
    return Index == 0 ? &Near[0] : Index == 1 ? &Near[1] : &Far;
  };
  uint64_t Seed = 0;
  TProgram Program; // FF(0,1,N1,4,N0*N1+SIN(F)-F) + N0 - F
  Program.LoadConst(0);
  Program.Apply(O::FF0);
  Program.LoadConst(1);
  Program.LoadConst(4);
  Program.IntegralHead(0, 1);
  Program.LoadParameter(0);
  Program.LoadParameter(1);
  Program.Apply(O::Mul);
  Program.LoadParameter(2);
  Program.Apply(O::Sin);
  Program.Apply(O::Add);
  Program.LoadParameter(2);
  Program.Apply(O::Sub);
  Program.IntegralTail(0);
  Program.LoadParameter(0);
  Program.Apply(O::Add);
  Program.LoadParameter(2);
  Program.Apply(O::Sub);
  fast::TFastCode Code;
  ASSERT_TRUE(Code.Build(Program, Resolver, &Seed)) << Code.GetError();
  Near[0] = 3;
  Far = 0.5;
  const double Expected = 3 * 0.5 + std::sin(0.5) - 0.5 + 3 - 0.5;
  const TRunResult Fast = Code.RunChecked();
  EXPECT_NEAR(Expected, Fast.Value, 1e-14);
  EXPECT_EQ(TRunFault::None, Fast.Fault);
  EXPECT_EQ(1.125, Near[1]); // where the last step leaves the variable
}

TEST(FastCode, RandomNumbersFollowTheGenerator) {
  TCells Cells;
  TProgram Program;
  Program.LoadConst(1);
  Program.Apply(O::Rnd);
  fast::TFastCode Code;
  ASSERT_TRUE(Code.Build(Program, Cells.Resolver(), &Cells.Seed));
  Cells.Seed = 0xABCD000000000000ULL; // the high half is left alone
  const double Want[] = {2.3283064e-10, 0.0313799395, 0.8610484674};
  const uint32_t States[] = {1, 134775814, 3698175007u};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(Want[i], Code.GetEntry()(), 1e-10);
    EXPECT_EQ(States[i], static_cast<uint32_t>(Cells.Seed));
  }
  EXPECT_EQ(0xABCD0000u, Cells.Seed >> 32);
  // The same numbers as the exact back end from the same seed, with an
  // operand that scales them.
  TCompile Exact;
  ASSERT_TRUE(Exact.SetText("RND(7)", "", true));
  Exact.SetRandomize(12345);
  Cells.Seed = 12345;
  TProgram Seven;
  Seven.LoadConst(7);
  Seven.Apply(O::Rnd);
  ASSERT_TRUE(Code.Build(Seven, Cells.Resolver(), &Cells.Seed));
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(Near(Exact.GetValue(), Code.GetEntry()())) << i;
}

// A load reaches only the array its step names, within that array's
// range; a store by address reaches none.
TEST(FastCode, ArrayAccessIsCheckedAgainstItsOwnArray) {
  double Values[4] = {10, 11, 12, 13};
  double Other[1] = {99};
  const THostArrayEntry Arrays[] = {
      {0x10000000, 32, reinterpret_cast<uintptr_t>(Values)},
      {0x10010000, 8, reinterpret_cast<uintptr_t>(Other)}};
  struct TCase {
    double Address;
    double Expected;
    TRunFault Fault;
    uint32_t Array = 0x10000000;
  };
  const TCase Cases[] = {
      {0x10000000, 10, TRunFault::None},
      {0x10000000 + 24, 13, TRunFault::None},
      {0x10000000 + 24.4, 13, TRunFault::None}, // rounded to the cell
      {0x10000000 + 32, NaN, TRunFault::BadAddress},
      {0x10000000 - 8, NaN, TRunFault::BadAddress},
      {0x10000000 + 4, NaN, TRunFault::BadAddress},
      {0x10010000, NaN, TRunFault::BadAddress}, // the other array's cell
      {0x10010000, 99, TRunFault::None, 0x10010000},
      {0x10000000, NaN, TRunFault::BadAddress, 0},          // no array
      {0x10000000, NaN, TRunFault::BadAddress, 0x10020000}, // none there
      {1e300, NaN, TRunFault::BadAddress},
      {NaN, NaN, TRunFault::BadAddress},
  };
  for (const TCase &Case : Cases) {
    TCells Cells;
    Cells.Cell[0] = Case.Address;
    // FldValue(address) + 1
    TProgram Load;
    Load.LoadConst(1);
    Load.LoadParameter(0);
    Load.Apply(O::FldValue, Case.Array);
    Load.Apply(O::Add);
    fast::TFastCode Code;
    Code.SetArrays(Arrays, 2);
    const TRunResult Got = RunFast(Load, Cells, &Code);
    EXPECT_TRUE(Near(Case.Expected + 1, Got.Value)) << Case.Address;
    EXPECT_EQ(Case.Fault, Got.Fault) << Case.Address;
  }
  for (const TCase &Case : Cases) {
    TCells Cells;
    Cells.Cell[0] = Case.Address;
    Cells.Cell[1] = 2;
    // B + FstpValue(address, 5)
    TProgram Store;
    Store.LoadParameter(1);
    Store.LoadParameter(0);
    Store.LoadConst(5);
    Store.Apply(O::FstpValue);
    Store.Apply(O::Add);
    fast::TFastCode Code;
    Code.SetArrays(Arrays, 2);
    EXPECT_EQ(TRunFault::BadAddress, RunFast(Store, Cells, &Code).Fault)
        << Case.Address;
  }
  EXPECT_EQ(10, Values[0]);
  EXPECT_EQ(13, Values[3]);
  EXPECT_EQ(99, Other[0]);
}

TEST(FastCode, FaultsComeFromTheSseStatus) {
  struct TCase {
    O Operation;
    double x;
    TRunFault Fault;
  };
  const TCase Cases[] = {
      {O::Sqrt, -1, TRunFault::InvalidOperation},
      {O::Ln, 0, TRunFault::DivisionByZero},
      {O::Rev, 0, TRunFault::DivisionByZero},
      {O::Exp, 1000, TRunFault::Overflow},
      {O::Sqr, 1e200, TRunFault::Overflow},
      {O::Sin, Inf, TRunFault::InvalidOperation},
      {O::Sqrt, 4, TRunFault::None},
  };
  for (const TCase &Case : Cases) {
    TCells Cells;
    Cells.Cell[0] = Case.x;
    TProgram Program;
    Program.LoadParameter(0);
    Program.Apply(Case.Operation);
    EXPECT_EQ(Case.Fault, RunFast(Program, Cells).Fault)
        << static_cast<int>(Case.Operation) << " " << Case.x;
  }
  // The caller's MXCSR comes back unchanged: rounding up stays set.
  uint32_t Before = 0, After = 0;
  asm volatile("stmxcsr %0" : "=m"(Before));
  const uint32_t Up = (Before & ~0x6000u) | 0x4000u;
  asm volatile("ldmxcsr %0" : : "m"(Up));
  TCells Cells;
  Cells.Cell[0] = -1;
  TProgram Program;
  Program.LoadParameter(0);
  Program.Apply(O::Sqrt);
  RunFast(Program, Cells);
  asm volatile("stmxcsr %0" : "=m"(After));
  asm volatile("ldmxcsr %0" : : "m"(Before));
  EXPECT_EQ(Up, After);
}

TEST(FastCode, TheDeadlineStopsAnIntegral) {
  TCells Cells;
  TProgram Program;
  Integral(Program, 0, 1, 1e18, 0, 0, [&] {
    Program.LoadParameter(0);
    Program.Apply(O::Sin);
  });
  fast::TFastCode Code;
  ASSERT_TRUE(Code.Build(Program, Cells.Resolver(), &Cells.Seed));
  const TRunResult Result = Code.RunChecked(50);
  EXPECT_EQ(TRunFault::Stopped, Result.Fault);
  EXPECT_TRUE(std::isnan(Result.Value));
}

TEST(FastCode, MalformedProgramsAreRefused) {
  TCells Cells;
  fast::TFastCode Code;
  std::vector<std::function<void(TProgram &)>> Builders = {
      [](TProgram &) {},
      [](TProgram &P) { P.Apply(O::Add); },
      [](TProgram &P) {
        P.LoadConst(1);
        P.LoadConst(2);
      },
      [](TProgram &P) {
        P.LoadConst(1);
        P.LoadConst(2);
        P.LoadConst(3);
        P.IntegralHead(0, 0);
      },
      [](TProgram &P) {
        P.LoadConst(1);
        P.IntegralTail(0);
      },
      [](TProgram &P) {
        P.LoadParameter(0);
        P.ReplaceByConstant(2, 1.0); // one load for a fold of two
      },
      [](TProgram &P) {
        P.LoadParameter(99); // no cell
      },
  };
  for (size_t i = 0; i < Builders.size(); ++i) {
    TProgram Program;
    Builders[i](Program);
    EXPECT_FALSE(Code.Build(Program, Cells.Resolver(), &Cells.Seed)) << i;
    EXPECT_FALSE(Code.GetError().empty()) << i;
    EXPECT_EQ(TRunFault::NotCompiled, Code.RunChecked().Fault) << i;
  }
}

TEST(FastCode, FoldsReplaceTheirConstantLoads) {
  TCells Cells;
  Cells.Cell[0] = 4;
  TProgram Program;
  Program.LoadParameter(0);
  Program.LoadConst(2);
  Program.LoadConst(3);
  Program.ReplaceByConstant(2, 6); // 2*3 folded
  Program.Apply(O::Add);
  Program.LoadConst(4);
  Program.ReplaceByConstant(1, 0.25); // x/4 as x*0.25
  Program.Apply(O::Mul);
  EXPECT_EQ(2.5, RunFast(Program, Cells).Value);
}

} // namespace

namespace {

// A formula written both as text for the exact compiler and as the
// operation list the compile loop would record for it.
struct TFormula {
  std::string Text;
  std::function<void(TProgram &)> Emit;
};

class TFormulaMaker {
public:
  TFormulaMaker(unsigned Seed, bool Loops)
      : Generator(Seed), WithLoops(Loops) {}

  TFormula Make(int Depth) {
    if (Depth <= 0 || Pick(4) == 0)
      return Leaf();
    if (WithLoops && Open < 2 && Pick(5) == 0)
      return Integral(Depth);
    switch (Pick(6)) {
    case 0:
    case 1: {
      struct TOp {
        const char *Symbol;
        O Operation;
      };
      static const TOp Ops[] = {{"+", O::Add},       {"-", O::Sub},
                                {"*", O::Mul},       {"/", O::Div},
                                {">", O::BooleanGT}, {"<=", O::BooleanLE}};
      const TOp &Op = Ops[Pick(std::size(Ops))];
      return Binary(Op.Symbol, Op.Operation, Make(Depth - 1), Make(Depth - 1));
    }
    case 2: {
      struct TFn {
        const char *Name;
        O Operation;
      };
      static const TFn Fns[] = {{"SIN", O::Sin},       {"COS", O::Cos},
                                {"ARCTAN", O::ArcTan}, {"ABS", O::Abs},
                                {"SQR", O::Sqr},       {"TANH", O::TanH},
                                {"FLOOR", O::Floor},   {"SGN", O::Sgn}};
      const TFn &Fn = Fns[Pick(std::size(Fns))];
      TFormula x = Make(Depth - 1);
      return {std::string(Fn.Name) + "(" + x.Text + ")", [x, Fn](TProgram &P) {
                x.Emit(P);
                P.Apply(Fn.Operation);
              }};
    }
    case 3: {
      TFormula a = Make(Depth - 1), b = Make(Depth - 1);
      const char *Name = Pick(2) == 0 ? "MAX" : "MIN";
      const O Operation = Name[1] == 'A' ? O::Max : O::Min;
      return {std::string(Name) + "(" + a.Text + "," + b.Text + ")",
              [a, b, Operation](TProgram &P) {
                a.Emit(P);
                b.Emit(P);
                P.Apply(Operation);
              }};
    }
    case 4: {
      TFormula a = Make(Depth - 1), b = Make(Depth - 1), c = Make(Depth - 1);
      return {"IF(" + c.Text + "," + a.Text + "," + b.Text + ")",
              [a, b, c](TProgram &P) {
                a.Emit(P);
                P.Apply(O::If0);
                b.Emit(P);
                c.Emit(P);
                P.Apply(O::If1);
              }};
    }
    default: {
      TFormula a = Make(Depth - 1);
      const int n = static_cast<int>(Pick(7)) - 2;
      return {"INTPOWER(" + a.Text + "," + std::to_string(n) + ")",
              [a, n](TProgram &P) {
                a.Emit(P);
                P.LoadConst(n);
                P.Apply(O::IntPower);
              }};
    }
    }
  }

private:
  size_t Pick(size_t n) { return Generator() % n; }
  // FF(first, second, variable, steps, integrand): variable T at level 0
  // and U at level 1, cells 2 and 3 of the operation list.
  TFormula Integral(int Depth) {
    TFormula First = Make(Depth - 2), Second = Make(Depth - 2);
    const int Steps = 1 + static_cast<int>(Pick(12));
    const int Level = Open;
    ++Open;
    TFormula Body = Make(Depth - 1);
    --Open;
    const std::string Variable = Level == 0 ? "T" : "U";
    return {"FF(" + First.Text + "," + Second.Text + "," + Variable + "," +
                std::to_string(Steps) + "," + Body.Text + ")",
            [=](TProgram &P) {
              First.Emit(P);
              P.Apply(O::FF0);
              Second.Emit(P);
              P.LoadConst(Steps);
              P.IntegralHead(Level, 2 + Level);
              Body.Emit(P);
              P.IntegralTail(Level);
            }};
  }

  TFormula Leaf() {
    if (WithLoops && Pick(8) == 0)
      return {"RND(1)", [](TProgram &P) {
                P.LoadConst(1);
                P.Apply(O::Rnd);
              }};
    if (Open > 0 && Pick(2) == 0) {
      const int Level = static_cast<int>(Pick(Open));
      return {Level == 0 ? "T" : "U",
              [Level](TProgram &P) { P.LoadParameter(2 + Level); }};
    }
    switch (Pick(3)) {
    case 0:
      return {"A", [](TProgram &P) { P.LoadParameter(0); }};
    case 1:
      return {"B", [](TProgram &P) { P.LoadParameter(1); }};
    default: {
      const double Value = static_cast<double>(Pick(19)) / 4 - 2;
      return {"(" + std::to_string(Value) + ")",
              [Value](TProgram &P) { P.LoadConst(Value); }};
    }
    }
  }
  static TFormula Binary(const char *Symbol, O Operation, TFormula a,
                         TFormula b) {
    return {"(" + a.Text + ")" + Symbol + "(" + b.Text + ")",
            [a, b, Operation](TProgram &P) {
              a.Emit(P);
              b.Emit(P);
              P.Apply(Operation);
            }};
  }
  std::mt19937 Generator;
  bool WithLoops = false;
  int Open = 0; // integrals around the formula being made
};

// Random formulas deep enough to spill and to call out with many values
// pending: the fast code computes what the exact compiler computes.
void CompareRandomFormulas(bool WithLoops, int Count, int Depth) {
  TFormulaMaker Maker(20261215, WithLoops);
  const double Points[][2] = {{0.75, -1.5}, {2.0, 0.3}, {-3.25, 4.5}};
  int Compared = 0;
  for (int i = 0; i < Count; ++i) {
    const TFormula Formula = Maker.Make(Depth);
    TCompile Exact;
    Exact.SetEnabledOptimizeConst(false);
    ASSERT_TRUE(Exact.SetText(Formula.Text, "A,B", true))
        << Formula.Text << ": " << Exact.GetError();
    TCells Cells;
    TProgram Program;
    Formula.Emit(Program);
    fast::TFastCode Code;
    ASSERT_TRUE(Code.Build(Program, Cells.Resolver(), &Cells.Seed))
        << Formula.Text << ": " << Code.GetError();
    for (const auto &Point : Points) {
      Exact.SetParameter("A", Point[0]);
      Exact.SetParameter("B", Point[1]);
      Cells.Cell[0] = Point[0];
      Cells.Cell[1] = Point[1];
      // Both generators from the same state, so RND draws alike.
      Exact.SetRandomize(i);
      Cells.Seed = static_cast<uint32_t>(i);
      const TRunResult Want = Exact.RunChecked();
      const TRunResult Got = Code.RunChecked();
      // Rounding differences can flip a comparison or a FLOOR far down
      // the formula; such points say nothing about the translation.
      if (!std::isfinite(Want.Value) || !std::isfinite(Got.Value)) {
        EXPECT_EQ(std::isnan(Want.Value), std::isnan(Got.Value))
            << Formula.Text;
        continue;
      }
      const double Scale = 1 + std::fabs(Want.Value);
      if (std::fabs(Want.Value - Got.Value) > 1e-6 * Scale) {
        ADD_FAILURE() << Formula.Text << " at " << Point[0] << ", " << Point[1]
                      << ": exact " << Want.Value << " fast " << Got.Value;
      }
      ++Compared;
    }
  }
  EXPECT_GT(Compared, Count);
}

TEST(FastCode, RandomFormulasMatchTheExactCompiler) {
  CompareRandomFormulas(false, 300, 7);
}

// Nested integrals with values pending around them, calls in their
// integrands and random numbers drawn step by step.
TEST(FastCode, RandomIntegralsMatchTheExactCompiler) {
  CompareRandomFormulas(true, 150, 6);
}

} // namespace

namespace {

// MAX and MIN of a NaN or of zeros of both signs depend on the operand
// order that the x87 code's join gives them.
TEST(FastCode, MaxAndMinFollowTheOperandJoin) {
  const double Pairs[][2] = {{NaN, 1},    {1, NaN}, {0.0, -0.0},
                             {-0.0, 0.0}, {2, 3},   {3, 2}};
  for (bool OptimizeStack : {true, false}) {
    for (bool Computed : {false, true}) {
      for (O Operation : {O::Max, O::Min}) {
        const std::string Name = Operation == O::Max ? "MAX" : "MIN";
        // The right operand a single load (the shortcut) or computed.
        const std::string Text =
            Name + "(A," + (Computed ? "ABS(B)*SGN(B)+0" : "B") + ")";
        TCompile Exact;
        Exact.SetEnabledOptimizeConst(false);
        Exact.SetEnabledOptimizeStack(OptimizeStack);
        ASSERT_TRUE(Exact.SetText(Text, "A,B", true));
        TCells Cells;
        TProgram Program;
        Program.SetOptimizeStack(OptimizeStack);
        Program.LoadParameter(0);
        Program.LoadParameter(1);
        if (Computed) {
          Program.Apply(O::Abs);
          Program.LoadParameter(1);
          Program.Apply(O::Sgn);
          Program.Apply(O::Mul);
          Program.LoadConst(0);
          Program.Apply(O::Add);
        }
        Program.Apply(Operation);
        fast::TFastCode Code;
        ASSERT_TRUE(Code.Build(Program, Cells.Resolver(), &Cells.Seed));
        for (const auto &Pair : Pairs) {
          Exact.SetParameter("A", Pair[0]);
          Exact.SetParameter("B", Pair[1]);
          Cells.Cell[0] = Pair[0];
          Cells.Cell[1] = Pair[1];
          const double Want = Exact.RunChecked().Value;
          const double Got = Code.RunChecked().Value;
          const std::string Where = Text + " at " + std::to_string(Pair[0]) +
                                    ", " + std::to_string(Pair[1]) +
                                    (OptimizeStack ? "" : " unoptimised");
          EXPECT_EQ(std::isnan(Want), std::isnan(Got)) << Where;
          if (!std::isnan(Want)) {
            EXPECT_EQ(Want, Got) << Where;
            EXPECT_EQ(std::signbit(Want), std::signbit(Got)) << Where;
          }
        }
      }
    }
  }
}

} // namespace
