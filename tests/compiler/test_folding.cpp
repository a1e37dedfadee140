// Constant folding: the folded values (80-bit intermediates, one rounding
// to double), the failing computations, and what ReplaceByConstant leaves
// in the code buffer and the constancy records.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include "codegen/code_buffer.h"
#include "compile/fold_values.h"
#include "compile/folding.h"
#include "fast/fast_program.h"
#include "object/error_record.h"
#include "object/parameter_table.h"
#include "tcompile/TCompile.h"

using O = TOperation;

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double Pi = std::numbers::pi;

struct TTwoCase {
  O Operation;
  double A, B, Expected;
};

struct TOneCase {
  O Operation;
  double B, Expected;
};

// Distance in units of the last place between two finite doubles.
double UlpDistance(double Got, double Want) {
  if (Got == Want)
    return 0;
  return std::fabs(Got - Want) /
         (std::nextafter(std::fabs(Want), Inf) - std::fabs(Want));
}

} // namespace

TEST(FoldTwo, ExactValues) {
  const TTwoCase Cases[] = {
      {O::Add, 2, 3, 5},
      {O::Sub, 1, 3, -2},
      {O::Mul, -2, 3, -6},
      {O::Div, 7, 2, 3.5},
      {O::DivE, -7, 2, -3},
      {O::Mod, -7, 3, -1},
      {O::Mod, 7, -3, 1},
      {O::Mod, 7.5, 2, 1.5},
      {O::Power, 2, 10, 1024},
      {O::Power, -2, 3, -8},
      {O::Power, 2, -2, 0.25},
      {O::Power, 0, 0, 1},
      {O::Power, 0, 0.5, 0},
      {O::Power, 4, 0.5, 2},
      {O::IntPower, 2, 3.5, 16}, // the exponent rounds to even: 4
      {O::IntPower, 2, 2.5, 4},
      {O::IntPower, 0, 0, 1},
      {O::Max, 2, 2, 2},
      {O::Max, -1, 3, 3},
      {O::Min, -1, 3, -1},
      {O::Hypot, 3, 4, 5},
      {O::SqrAdd, 3, 4, 25},
      {O::ArcTan2, 0, -1, Pi},
      {O::And, 2, 0, 0},
      {O::And, 2, -1, 1},
      {O::Or, 0, -1, 1},
      {O::Or, 0, 0, 0},
      {O::Xor, 3, 4, 0},
      {O::Xor, 3, 0, 1},
      {O::BooleanEQ, 2, 2, 1},
      {O::BooleanNE, 2, 2, 0},
      {O::BooleanLT, 1, 2, 1},
      {O::BooleanGT, 1, 2, 0},
      {O::BooleanLE, 2, 2, 1},
      {O::BooleanGE, 1, 2, 0},
      // 80-bit intermediates: the squares leave the double range, the
      // result does not.
      {O::Hypot, std::ldexp(3, 700), std::ldexp(4, 700), std::ldexp(5, 700)},
      // quotients beyond 2^64: the exact remainder (fprem until complete)
      // and the whole quotient, as the code computes them
      {O::Mod, 1e22, 7, 4},
      {O::Mod, 1e30, 3, 1},
      {O::Mod, -1e300, 1e-10, -5.476641984772742e-11},
      {O::DivE, 1e19, 1, 1e19},
  };
  for (const TTwoCase &Case : Cases) {
    double Value = -12345;
    SCOPED_TRACE(testing::Message() << "operation " << int(Case.Operation)
                                    << " (" << Case.A << ", " << Case.B << ")");
    ASSERT_TRUE(fold::FoldTwo(Case.Operation, Case.A, Case.B, Value));
    EXPECT_EQ(Value, Case.Expected);
  }
}

TEST(FoldTwo, PowersOfNonWholeExponents) {
  const TTwoCase Cases[] = {
      {O::Power, 2, 0.5, std::sqrt(2.0)},
      {O::Power, 10, 2.5, std::pow(10.0, 2.5)},
      {O::Power, 0.3, -1.7, std::pow(0.3, -1.7)},
      {O::Power, 2, 1e10, Inf}, // not a 32-bit exponent: overflows below
  };
  for (const TTwoCase &Case : Cases) {
    double Value = 0;
    if (Case.Expected == Inf) {
      EXPECT_FALSE(fold::FoldTwo(Case.Operation, Case.A, Case.B, Value));
      continue;
    }
    ASSERT_TRUE(fold::FoldTwo(Case.Operation, Case.A, Case.B, Value));
    EXPECT_LE(UlpDistance(Value, Case.Expected), 1) << Case.A << "^" << Case.B;
  }
}

TEST(FoldTwo, FailsExactlyOnInvalidDivisionByZeroOrOverflow) {
  const TTwoCase Cases[] = {
      {O::Mod, 1, 0, 0},          // division by zero
      {O::Mod, 0, 0, 0},          // 0/0: invalid
      {O::Div, 1, 0, 0},          // a zero divisor divides by zero
      {O::Div, -1, 0, 0},         //
      {O::Div, 0, 0, 0},          // 0/0: invalid
      {O::DivE, 7, 0, 0},         // likewise before the truncation
      {O::DivE, 0, 0, 0},         //
      {O::Power, 0, -1, 0},       // 1/0
      {O::Power, 0, -0.5, 0},     // zero base, negative exponent
      {O::Power, 0, -1e10, 0},    // also beyond the 32-bit exponents
      {O::Power, -8, 1.0 / 3, 0}, // logarithm of a negative base
      {O::Power, 10, 400, 0},     // overflow
      {O::IntPower, 2, 3e9, 0},   // exponent outside 32 bits
      {O::IntPower, 0, -1, 0},    // 1/0
      {O::Add, Inf, -Inf, 0},     // invalid
      {O::Mul, Inf, 0, 0},        // invalid
      {O::Mul, 1e200, 1e200, 0},  // fits 80 bits, overflows the double
      {O::SqrAdd, 1e200, 0, 0},   // likewise
  };
  for (const TTwoCase &Case : Cases) {
    double Value = 0;
    EXPECT_FALSE(fold::FoldTwo(Case.Operation, Case.A, Case.B, Value))
        << "operation " << int(Case.Operation) << " (" << Case.A << ", "
        << Case.B << ") gave " << Value;
  }
}

TEST(FoldOne, ExactValues) {
  const TOneCase Cases[] = {
      {O::Not, 0, 1},
      {O::Not, -2, 0},
      {O::Bracket, 2.5, 2.5},
      {O::Sqr, -3, 9},
      {O::Sqr3, -2, -8},
      {O::Sqr4, 2, 16},
      {O::Sqrt, 2.25, 1.5},
      {O::Rev, 4, 0.25},
      {O::Abs, -3, 3},
      {O::Floor, -2.5, -3},
      {O::Floor, -2, -2},
      {O::Floor, 2.5, 2},
      {O::Trunc, -2.5, -2},
      {O::Round, 2.5, 2}, // ties to even
      {O::Round, 3.5, 4},
      {O::Round, -2.5, -2},
      {O::Ceil, 2.1, 3},
      {O::Ceil, -2.5, -2},
      {O::Ceil, 3e9, 3e9},
      {O::Sgn, 0, 0},
      {O::Sgn, -3, -1},
      {O::Sgn, 3, 1},
      {O::Sin, 0, 0},
      {O::Cos, 0, 1},
      {O::Tan, 0, 0},
      {O::ArcSin, 1, Pi / 2},
      {O::ArcCos, -1, Pi},
      {O::ArcTan, 1, Pi / 4},
      {O::ArcCtg, -1, -Pi / 4},
      {O::ArcSec, 1, 0},
      {O::ArcCsc, 1, Pi / 2},
      {O::Ln, 1, 0},
      {O::Log, 100, 2},
      {O::Log, 1000, 3},
      {O::Log2, 8, 3},
      {O::Exp, 0, 1},
      // the odd hyperbolic functions of tiny arguments are the argument
      {O::SinH, 1e-17, 1e-17},
      {O::SinH, -1e-19, -1e-19},
      {O::CscH, 1e-19, 1e19},
      {O::TanH, 1e-17, 1e-17},
      {O::ArcSinH, -1e-19, -1e-19},
      {O::ArcTanH, 1e-19, 1e-19},
      {O::CosH, 1e-17, 1},
      {O::TanH, 1000, 1}, // e^1000 stays inside the 80-bit range
      {O::ArcCosH, 1, 0},
      {O::ArcSinH, 0, 0},
      {O::ArcTanH, 0, 0},
      {O::ArcTanH, 1, Inf},
      {O::ArcTanH, -1, -Inf},
      {O::ArcCotH, 1, Inf},
      // arguments of 2^63 and more, which fsin, fcos and fptan leave
      // unreduced, are reduced as the code reduces them: correctly rounded
      {O::Sin, 1e19, -0.9270631660486504},
      {O::Cos, -1e19, -0.37490516955071784},
      {O::Sec, 1e19, -2.6673411871017647},
      {O::Sin, 1e20, -0.6452512852657808},
      {O::Tan, 1e20, -0.8446024630198843},
      {O::Ctg, 1e20, -1.1839889697035577},
      // rounding of whole numbers beyond 64-bit integers, as frndint does
      {O::Floor, 1e20, 1e20},
      {O::Ceil, -1e20, -1e20},
      {O::Trunc, 1e300, 1e300},
      {O::Round, 1e20, 1e20},
  };
  for (const TOneCase &Case : Cases) {
    double Value = -12345;
    SCOPED_TRACE(testing::Message() << "operation " << int(Case.Operation)
                                    << " (" << Case.B << ")");
    ASSERT_TRUE(fold::FoldOne(Case.Operation, Case.B, Value));
    EXPECT_EQ(Value, Case.Expected);
  }
}

TEST(FoldOne, TranscendentalValuesMatchTheLibrary) {
  const TOneCase Cases[] = {
      {O::Sin, 1, std::sin(1.0)},         {O::Cos, 2, std::cos(2.0)},
      {O::Tan, 0.5, std::tan(0.5)},       {O::Ctg, 0.5, 1 / std::tan(0.5)},
      {O::Sec, 1, 1 / std::cos(1.0)},     {O::Csc, 1, 1 / std::sin(1.0)},
      {O::ArcSin, 0.3, std::asin(0.3)},   {O::ArcCos, 0.3, std::acos(0.3)},
      {O::ArcTan, -3, std::atan(-3.0)},   {O::ArcSec, 2, std::acos(0.5)},
      {O::ArcCsc, 2, std::asin(0.5)},     {O::ArcCtg, 2, std::atan(0.5)},
      {O::Ln, 10, std::log(10.0)},        {O::Log, 7, std::log10(7.0)},
      {O::Log2, 10, std::log2(10.0)},     {O::Exp, 1, std::exp(1.0)},
      {O::Exp, -20.5, std::exp(-20.5)},   {O::SinH, 1.5, std::sinh(1.5)},
      {O::CosH, -1.5, std::cosh(-1.5)},   {O::TanH, 0.7, std::tanh(0.7)},
      {O::SecH, 0.7, 1 / std::cosh(0.7)}, {O::CscH, 0.7, 1 / std::sinh(0.7)},
      {O::CtgH, 0.7, 1 / std::tanh(0.7)}, {O::ArcSinH, 2, std::asinh(2.0)},
      {O::ArcCosH, 2, std::acosh(2.0)},   {O::ArcTanH, 0.5, std::atanh(0.5)},
      {O::ArcSecH, 0.5, std::acosh(2.0)}, {O::ArcCscH, 2, std::asinh(0.5)},
      {O::ArcCotH, 2, std::atanh(0.5)},
  };
  for (const TOneCase &Case : Cases) {
    double Value = 0;
    ASSERT_TRUE(fold::FoldOne(Case.Operation, Case.B, Value))
        << "operation " << int(Case.Operation);
    EXPECT_LE(UlpDistance(Value, Case.Expected), 2)
        << "operation " << int(Case.Operation) << " (" << Case.B
        << "): " << Value << " vs " << Case.Expected;
  }
}

TEST(FoldOne, FailsExactlyOnInvalidDivisionByZeroOrOverflow) {
  const TOneCase Cases[] = {
      {O::Sqrt, -1, 0},     {O::Ln, 0, 0},        {O::Ln, -1, 0},
      {O::Log, 0, 0},       {O::Log2, -2, 0},     {O::ArcSin, 2, 0},
      {O::ArcCos, -1.5, 0}, {O::Csc, 0, 0},       {O::Ctg, 0, 0},
      {O::CscH, 0, 0},      {O::CtgH, 0, 0},      {O::ArcSec, 0, 0},
      {O::ArcCtg, 0, 0},    {O::ArcCosH, 0.5, 0}, {O::ArcCosH, -1, 0},
      {O::ArcTanH, 2, 0},   {O::ArcSecH, 0, 0},   {O::Exp, 1000, 0},
      {O::SinH, 1000, 0},   {O::CosH, -1000, 0},  {O::Sqr, 1e200, 0},
      {O::Rev, 0, 0},       {O::Rev, -0.0, 0},
  };
  for (const TOneCase &Case : Cases) {
    double Value = 0;
    EXPECT_FALSE(fold::FoldOne(Case.Operation, Case.B, Value))
        << "operation " << int(Case.Operation) << " (" << Case.B << ") gave "
        << Value;
  }
}

TEST(Fold, NeverFoldsRandomIfIntegralsOrCellAccess) {
  double Value = 0;
  for (O Operation : {O::Rnd, O::FldValue})
    EXPECT_FALSE(fold::FoldOne(Operation, 1, Value));
  for (O Operation : {O::If0, O::If1, O::FF0, O::FF1, O::FF2, O::FstpValue})
    EXPECT_FALSE(fold::FoldTwo(Operation, 1, 2, Value));
}

// The fold runs with round to nearest and a 64-bit significand whatever
// the caller's mode, and leaves the caller's mode and flags as they were.
TEST(Fold, KeepsTheCallersFloatingPointEnvironment) {
  const double Tiny = std::ldexp(1.0, -60);
  ASSERT_EQ(fesetround(FE_UPWARD), 0);
  feclearexcept(FE_ALL_EXCEPT);
  double Value = 0;
  EXPECT_TRUE(fold::FoldTwo(O::Add, 1, Tiny, Value));
  EXPECT_EQ(Value, 1.0); // rounded to nearest, not up
  EXPECT_FALSE(fold::FoldOne(O::Sqrt, -1, Value));
  EXPECT_EQ(fegetround(), FE_UPWARD);
  EXPECT_EQ(fetestexcept(FE_ALL_EXCEPT), 0);
  fesetround(FE_TONEAREST);
}

// The caller's x87 control word comes back bit for bit, including the
// bits that the C library's environment functions do not restore.
TEST(Fold, KeepsTheCallersX87ControlWordExactly) {
  auto Store = [] {
    uint16_t Word;
    asm volatile("fnstcw %0" : "=m"(Word));
    return Word;
  };
  auto Load = [](uint16_t Word) { asm volatile("fldcw %0" : : "m"(Word)); };
  const uint16_t Original = Store();
  Load(0x1332);
  const uint16_t Before = Store();
  double Value = 0;
  EXPECT_TRUE(fold::FoldTwo(O::Add, 1, 2, Value));
  const uint16_t AfterFold = Store();
  TCompile C;
  EXPECT_TRUE(C.SetText("2+3*x", "X", true));
  const uint16_t AfterCompile = Store();
  EXPECT_TRUE(C.DefineConst("K", "sin(1)+2"));
  const uint16_t AfterDefineConst = Store();
  Load(Original);
  EXPECT_EQ(AfterFold, Before);
  EXPECT_EQ(AfterCompile, Before);
  EXPECT_EQ(AfterDefineConst, Before);
}

// Inverse hyperbolic sines of large negative constants fold on the
// magnitude with the sign restored, as the template computes them, so the
// folded value and the run-time value agree and keep their digits.
TEST(FoldOne, InverseHyperbolicSinesOfNegativeConstantsAgreeWithRunTime) {
  const struct {
    const char *Function;
    double B, True;
  } Cases[] = {
      {"ARCSINH", -1000001.0, -14.50865873852397},
      {"ARCSINH", -6.59705E7, -18.697865410932945},
      {"ARCSINH", -1E10, -23.7189981105004},
      {"ARCSINH", -1E12, -28.32416829648849},
      {"ARCSINH", 1000001.0, 14.50865873852397},
      {"ARCSINH", -0.5, -0.48121182505960347},
      {"ARCSINH", -3, -1.8184464592320668},
      {"ARCCSCH", -1E-8, -19.11382792451231},
      {"ARCCSCH", -2, -0.48121182505960347},
  };
  for (const auto &Case : Cases) {
    double Values[2] = {};
    for (const bool Fold : {true, false}) {
      TCompile C;
      char Literal[64];
      std::snprintf(Literal, sizeof Literal, "%.17g", Case.B);
      const std::string Text =
          std::string(Case.Function) + "(" + (Fold ? Literal : "X") + ")";
      ASSERT_TRUE(C.SetText(Text, "X", false));
      ASSERT_TRUE(C.Compile()) << Text << " error " << C.GetErrorCode();
      C.SetParameter("X", Case.B);
      const TRunResult R = C.RunChecked();
      ASSERT_EQ(R.Fault, TRunFault::None) << Text;
      Values[Fold ? 0 : 1] = R.Value;
    }
    EXPECT_EQ(Values[0], Values[1]) << Case.Function << "(" << Case.B << ")";
    EXPECT_LE(UlpDistance(Values[0], Case.True), 4)
        << Case.Function << "(" << Case.B << ") = " << Values[0];
  }
}

// x / c is compiled as x * (1 / c): a reciprocal that overflows or divides
// by zero fails like any other failing fold.
TEST(Fold, DivisionByAConstantWhoseReciprocalFailsFails) {
  const struct {
    const char *Text;
    int32_t Error;
  } Cases[] = {
      {"X/1E-320", 10}, {"X/(-1E-320)", 10}, {"REV(1E-320)", 10},
      {"X/0", 10},      {"X/(-0)", 10},      {"X/(1-1)", 10},
      {"X/1E-300", 0},  {"X/2.5E-308", 0},
  };
  for (const auto &Case : Cases) {
    TCompile C;
    C.SetText(Case.Text, "X", true);
    EXPECT_EQ(C.GetErrorCode(), Case.Error) << Case.Text;
  }
}

// White-box: what a fold leaves in the code buffer, on the value stack and
// in the operand records, on the stages alone.
struct FoldBuffer {
  TErrorRecord Errors;
  TParameterTable Parameters;
  uint64_t Seed = 0;
  TCodeBuffer Code{Errors, Parameters, &Seed};
  fast::TProgram Program;
  TOperandRecords Operands;

  FoldBuffer() {
    Parameters.Reset(1024);
    Parameters.Add("X");
    Code.Reset(1024);
    Operands.Reset(1024);
    Code.AppendHex("b900000000");
    Code.AppendHex("ba00000000");
  }
  // An operand load as the compile loop appends it: every load but the
  // first spills the value before it.
  void Load(const std::string &Name) {
    const int32_t Index = Parameters.Find(Name);
    ASSERT_GE(Index, 0);
    TT_PTrue Record;
    Record.IsConst = Parameters.ParameterList[Index].IsConst;
    Record.dValue = *Parameters.CellAddress(Index);
    if (Operands.Loads++ > 0)
      Code.Spill();
    Code.Load(Name);
    Operands.Shift(Record);
    if (Record.IsConst)
      Program.LoadConst(Record.dValue);
    else
      Program.LoadParameter(Index);
  }
  void LoadConstant(double Value) {
    std::string Name;
    Parameters.AddConstant(Name, Value);
    Load(Name);
  }
  void Replace(int Count, double Value) {
    fold::ReplaceByConstant(Count, Value, Operands, Code, Program);
  }
  int32_t Length() const { return Code.Length(); }
  int32_t Records() const {
    return static_cast<int32_t>(Code.Records().size());
  }
  int32_t Depth() const { return Code.Depth(); }
  int32_t Loads() const { return Operands.Loads; }
  TT_PTrue Now() const { return Operands.Now; }
  TT_PTrue Old() const { return Operands.Old; }
  // The cell address recorded for the last load must name the new constant.
  double LastLoadValue() const {
    const TExeAddressPMList &Record = Code.Records().back();
    return *Parameters.CellAddress(Parameters.Find(Record.PName));
  }
};

TEST(ReplaceByConstant, FirstTwoLoadsBecomeOneLoadWithoutSpill) {
  FoldBuffer F;
  F.LoadConstant(2);
  F.LoadConstant(3);
  ASSERT_EQ(F.Length(), 10 + 7 + 12);
  ASSERT_EQ(F.Depth(), 1);
  F.Replace(2, 6);
  EXPECT_EQ(F.Length(), 10 + 7);
  EXPECT_EQ(F.Records(), 1);
  EXPECT_EQ(F.Depth(), 0);
  EXPECT_EQ(F.Loads(), 1);
  EXPECT_TRUE(F.Now().IsConst);
  EXPECT_EQ(F.Now().dValue, 6);
  EXPECT_FALSE(F.Old().IsConst);
  EXPECT_EQ(F.LastLoadValue(), 6);
  // the next operand is loaded with a spill, as after a first load of 6
  F.Load("X");
  EXPECT_EQ(F.Length(), 10 + 7 + 12);
  EXPECT_EQ(F.Depth(), 1);
}

TEST(ReplaceByConstant, LaterLoadsKeepTheirSpillAndTheRecordBeneath) {
  FoldBuffer F;
  F.LoadConstant(5);
  F.LoadConstant(2);
  F.LoadConstant(3);
  ASSERT_EQ(F.Length(), 10 + 7 + 12 + 12);
  ASSERT_EQ(F.Depth(), 2);
  F.Replace(2, 6);
  EXPECT_EQ(F.Length(), 10 + 7 + 12);
  EXPECT_EQ(F.Depth(), 1);
  EXPECT_EQ(F.Loads(), 2);
  // the value beneath is the constant 5 again, so 5 and 6 can fold next
  EXPECT_TRUE(F.Old().IsConst);
  EXPECT_EQ(F.Old().dValue, 5);
  F.Replace(2, 11);
  EXPECT_EQ(F.Length(), 10 + 7);
  EXPECT_EQ(F.Depth(), 0);
  EXPECT_EQ(F.LastLoadValue(), 11);
}

TEST(ReplaceByConstant, OneOperandKeepsTheSizeOfTheLoad) {
  FoldBuffer F;
  F.LoadConstant(4);
  F.Replace(1, 2);
  EXPECT_EQ(F.Length(), 10 + 7);
  EXPECT_EQ(F.Depth(), 0);
  F.Load("X");
  F.LoadConstant(9);
  F.Replace(1, 3);
  EXPECT_EQ(F.Length(), 10 + 7 + 12 + 12);
  EXPECT_EQ(F.Depth(), 2);
  EXPECT_EQ(F.Loads(), 3);
  EXPECT_FALSE(F.Old().IsConst); // X
  EXPECT_EQ(F.LastLoadValue(), 3);
}
