// Operation dispatch: the division rewrite, the fold decisions, the integer
// power switch and the code each choice leaves, checked on whole texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "object/compile_impl.h"
#include "tcompile/TCompile.h"

struct Access {
  // The code as upper-case hex with every patched address zeroed, so that
  // two compilations can be compared byte for byte.
  static std::string Image(const TCompileImpl &C) {
    std::vector<uint8_t> Code(C.Code.Bytes(), C.Code.Bytes() + C.Code.Length());
    auto Clear = [&](int32_t At) {
      for (int32_t i = At; i < At + 4 && i < C.Code.Length(); ++i)
        Code[i] = 0;
    };
    Clear(1);
    Clear(6);
    for (const TExeAddressPMList &Record : C.Code.Records())
      Clear(Record.ExeIndex);
    for (int32_t Slot : C.Code.CodeSlots())
      Clear(Slot + 1);
    std::string Text;
    for (uint8_t Byte : Code) {
      char Digits[3];
      std::snprintf(Digits, sizeof Digits, "%02X", Byte);
      Text += Digits;
    }
    return Text;
  }
  static int32_t LastRecord(const TCompileImpl &C) {
    return C.Code.Records().back().ExeIndex;
  }
};

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();

struct TOptions {
  bool Div = true, Stack = true, Const = true;
};

struct TResult {
  bool Compiled = false;
  int32_t Error = 0;
  int32_t Length = 0;
  int32_t LastRecord = 0;
  std::string Image;
  double Value = 0;
  TRunFault Fault = TRunFault::None;
};

// Compiles Text with the parameters X = 3, A = 5, B = 2, R = 2 and runs it.
TResult Compile(const std::string &Text, TOptions Options = {}) {
  TCompileImpl C;
  C.SetEnabledOptimizeDiv(Options.Div);
  C.SetEnabledOptimizeStack(Options.Stack);
  C.SetEnabledOptimizeConst(Options.Const);
  C.SetText(Text, "X,A,B,R", false);
  C.SetParameter("X", 3);
  C.SetParameter("A", 5);
  C.SetParameter("B", 2);
  C.SetParameter("R", 2);
  TResult Result;
  Result.Compiled = C.Compile();
  Result.Error = C.GetErrorCode();
  Result.Length = C.GetExeCodeLength();
  Result.Image = Access::Image(C);
  if (Result.Compiled) {
    Result.LastRecord = Access::LastRecord(C);
    const TRunResult Run = C.RunChecked();
    Result.Value = Run.Value;
    Result.Fault = Run.Fault;
  }
  return Result;
}

bool EndsWith(const std::string &Text, const std::string &Tail) {
  return Text.size() >= Tail.size() &&
         Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

bool Contains(const std::string &Text, const std::string &Piece) {
  return Text.find(Piece) != std::string::npos;
}

// The first bytes of the two power templates.
const std::string IntPowerCode = "DB1AD9E88B02D9C985C0";
const std::string PowerCode = "D9EED8D99BDFE09E0F828B000000";

} // namespace

TEST(Dispatch, CodeSizesOfTheBasicForms) {
  struct {
    const char *Text;
    TOptions Options;
    int32_t Length;
  } const Cases[] = {
      {"2+3", {}, 18},                  // one load of 5
      {"2*3+1", {}, 18},                // one load of 7
      {"X", {}, 18},                    // prologue, load, C3
      {"2+3", {true, true, false}, 27}, // two loads and "dec1"
      {"A-B", {}, 27},                  // the join: load, load, DE E9
      {"A-B", {true, false, true}, 37}, // spill and reload kept
  };
  for (const auto &Case : Cases) {
    const TResult R = Compile(Case.Text, Case.Options);
    ASSERT_TRUE(R.Compiled) << Case.Text << " error " << R.Error;
    EXPECT_EQ(R.Length, Case.Length) << Case.Text;
  }
  EXPECT_TRUE(EndsWith(Compile("A-B").Image, "DD00DEE9C3"));
  EXPECT_EQ(Compile("A-B").LastRecord, 18);
  EXPECT_TRUE(EndsWith(Compile("A-B", {true, false, true}).Image,
                       "DD1983C108B800000000DD0083E908DD01DEE1C3"));
  EXPECT_EQ(Compile("2*3+1").Value, 7);
  EXPECT_EQ(Compile("A-B", {true, false, true}).Value, 3);
}

// Folding works bottom-up as operators are reduced: only sub-expressions
// whose operands are all constant fold.
TEST(Dispatch, FoldsOnlyConstantSubExpressions) {
  const TResult Left = Compile("X+2+3");    // (X+2)+3
  const TResult Right = Compile("X+(2+3)"); // X+5
  EXPECT_EQ(Right.Image, Compile("X+5").Image);
  EXPECT_GT(Left.Length, Right.Length);
  EXPECT_EQ(Left.Value, 8);
  EXPECT_EQ(Right.Value, 8);

  EXPECT_EQ(Compile("2*PI*R").Length, Compile("6.25*R").Length);
  EXPECT_GT(Compile("R*2*PI").Length, Compile("R*6.25").Length);
  EXPECT_NEAR(Compile("R*2*PI").Value, Compile("2*PI*R").Value, 1e-15);

  // never folded, even with constant operands
  for (const char *Text : {"RND(1)", "IF(1,2,3)", "FF(0,1,T,2)"}) {
    const TResult R = Compile(Text);
    EXPECT_TRUE(R.Compiled) << Text << " error " << R.Error;
    EXPECT_GT(R.Length, 18) << Text;
  }
  EXPECT_EQ(Compile("IF(1,2,3)").Value, 2);
  EXPECT_EQ(Compile("IF(0,2,3)").Value, 3);
  // a fold inside the integrand keeps the head's placeholder spilled
  EXPECT_NEAR(Compile("FF(0,1,T,2*3)").Value, 6, 1e-12);
}

TEST(Dispatch, DivisionByAConstantBecomesAMultiplication) {
  const TResult Divided = Compile("X/4");
  EXPECT_EQ(Divided.Image, Compile("X*0.25").Image);
  EXPECT_EQ(Divided.Value, 0.75);
  // the reciprocal of 0 is a failing fold, whether or not folding is on;
  // without the rewrite the division is left to the run
  EXPECT_EQ(Compile("X/0").Error, 10);
  EXPECT_EQ(Compile("X/0", {true, true, false}).Error, 10);
  EXPECT_TRUE(Compile("X/0", {false, true, true}).Compiled);

  // with the switch off, or when the divisor is not a constant, the
  // division stays (fdivp after the join)
  EXPECT_TRUE(EndsWith(Compile("X/4", {false, true, true}).Image, "DEF9C3"));
  EXPECT_TRUE(EndsWith(Compile("X/(4)", {true, true, false}).Image, "DEF9C3"));
  EXPECT_TRUE(EndsWith(Compile("4/X").Image, "DEF9C3"));
  EXPECT_EQ(Compile("X/(4)", {true, true, false}).Value, 0.75);
  // a constant divided by a constant is left to folding
  EXPECT_EQ(Compile("8/2").Length, 18);
  // the rewrite keeps the spill before the divisor
  EXPECT_EQ(Compile("A-X/4").Value, 4.25);
}

TEST(Dispatch, ConstantWholeExponentTakesTheIntegerPower) {
  struct {
    const char *Text;
    bool IntegerPower;
  } const Cases[] = {
      {"X^2", true},           {"X^(-3)", true},  {"X^(1+1)", true},
      {"X^2.5", false},        {"X^1E19", false}, {"X^2147483647", false},
      {"INTPOWER(X,2)", true}, {"X^A", false},
  };
  for (const auto &Case : Cases) {
    const TResult R = Compile(Case.Text);
    ASSERT_TRUE(R.Compiled) << Case.Text << " error " << R.Error;
    EXPECT_EQ(Contains(R.Image, IntPowerCode), Case.IntegerPower) << Case.Text;
    EXPECT_EQ(Contains(R.Image, PowerCode), !Case.IntegerPower) << Case.Text;
  }
  EXPECT_EQ(Compile("X^2").Image, Compile("INTPOWER(X,2)").Image);
  // without folding the exponent is not known to be constant
  EXPECT_TRUE(Contains(Compile("X^2", {true, true, false}).Image, PowerCode));
  EXPECT_EQ(Compile("X^2").Value, 9);
  EXPECT_EQ(Compile("X^2", {true, true, false}).Value, 9);
  EXPECT_NEAR(Compile("X^(-3)").Value, 1.0 / 27, 1e-17);
}

TEST(Dispatch, FailingFoldsGiveError10OnlyWhenFolding) {
  const char *const Texts[] = {
      "SQRT(-1)", "LN(0)", "1%0", "0^(-1)", "0^(-0.5)", "(-8)^(1/3)",
      "EXP(1000)", "10^400", "CSCH(0)", "ARCSIN(2)", "INTPOWER(2,3E9)",
      "1E200*1E200", "CTG(0)", "LOG(0)", "X+SQRT(-1)",
      // a division by a constant zero, whatever the dividend
      "0/0", "1/0", "-1/0", "0\\0", "7\\0", "REV(0)", "2*X/(3-3)"};
  for (const char *Text : Texts) {
    const TResult Folded = Compile(Text);
    EXPECT_FALSE(Folded.Compiled) << Text;
    EXPECT_EQ(Folded.Error, 10) << Text;
    const TResult Emitted = Compile(Text, {true, true, false});
    EXPECT_TRUE(Emitted.Compiled) << Text << " error " << Emitted.Error;
  }
}

TEST(Dispatch, FoldedValuesOfTheZeroRules) {
  struct {
    const char *Text;
    double Value;
  } const Cases[] = {
      {"0^0", 1},
      {"0^0.5", 0},
      {"(-2)^3", -8},
      {"INTPOWER(2,3.5)", 16},
      {"INTPOWER(2,2.5)", 4},
      {"INT(-2.5)", -3},
      {"TRUNC(-2.5)", -2},
      {"ROUND(2.5)", 2},
      {"ROUND(3.5)", 4},
      {"CEIL(2.1)", 3},
      {"CEIL(3E9)", 3e9},
      {"ARCTANH(1)", Inf},
      {"SINH(1E-17)", 1e-17},
      {"MAX(2,2)", 2},
      {"1<2", 1},
      {"NOT(0)", 1},
      {"SGN(0)", 0},
      {"TRUE+FALSE", 1},
      {"-7%3", -1},
      {"7\\(-2)", -3},
  };
  for (const auto &Case : Cases) {
    const TResult R = Compile(Case.Text);
    ASSERT_TRUE(R.Compiled) << Case.Text << " error " << R.Error;
    EXPECT_EQ(R.Length, 18) << Case.Text; // folded to one load
    EXPECT_EQ(R.Value, Case.Value) << Case.Text;
  }
  EXPECT_EQ(Compile("ASECH(0.5)").Image, Compile("ARCSECH(0.5)").Image);
  EXPECT_EQ(Compile("ASECH(0.5)").Value, Compile("ARCSECH(0.5)").Value);
}

// A folded constant and the value the emitted code computes agree: the
// transcendental folds run the templates' own x87 instructions, with the
// same 80-bit intermediates and one rounding to double.
TEST(Dispatch, FoldedAndRunTimeValuesAgree) {
  struct {
    const char *Text;
    bool Exact; // same instructions; otherwise an equal formula
  } const Cases[] = {
      {"SIN(1)", true},
      {"COS(2)", true},
      {"TAN(0.5)", true},
      {"CTG(0.5)", true},
      {"SEC(2)", true},
      {"CSC(2)", true},
      {"SIN(1E19)", true},
      {"COS(-1E19)", true},
      {"LN(10)", true},
      {"LOG(7)", true},
      {"LOG2(10)", true},
      {"EXP(1)", true},
      {"EXP(-3.7)", true},
      {"SQRT(2)", true},
      {"ARCTAN(3)", true},
      {"ARCTAN2(1,2)", true},
      {"HYPOT(1,2)", true},
      {"7/3", true},
      {"1.1*1.3-0.2", true},
      {"SQR3(1.1)", true},
      {"SQR4(1.1)", true},
      {"FLOOR(-2.5)", true},
      {"CEIL(-2.5)", true},
      {"TRUNC(2.7)", true},
      {"ROUND(-3.5)", true},
      {"7\\2", true},
      {"SGN(-3)", true},
      {"-7%3", true},
      {"ARCSIN(0.3)", false},
      {"ARCCOS(0.3)", false},
      {"SINH(1.5)", false},
      {"COSH(1.5)", false},
      {"TANH(0.7)", false},
      {"ARCSINH(2)", false},
      {"ARCCOSH(2)", false},
      {"ARCTANH(0.5)", false},
      {"ASECH(0.5)", false},
      {"ACSCH(2)", false},
      {"ACOTH(2)", false},
      {"2^0.5", false},
      {"10^2.5", false},
      {"ARCCTG(2)", false},
      {"ARCSEC(2)", false},
      {"ARCCSC(2)", false},
      {"1.5^7", true},
      // beyond the x87's own limits: whole numbers past 64-bit integers,
      // unreduced trigonometric arguments, partial remainders, and the odd
      // hyperbolic functions of tiny arguments
      {"FLOOR(1E20)", true},
      {"CEIL(-1E20)", true},
      {"TRUNC(1E19)", true},
      {"ROUND(-1E19)", true},
      {"1E30\\3", true},
      {"1E22%7", true},
      {"1E30%3", true},
      {"SIN(1E20)", true},
      {"TAN(1E19)", true},
      {"CTG(-1E20)", true},
      {"SEC(1E300)", true},
      {"SINH(1E-19)", true},
      {"CSCH(1E-17)", true},
      {"TANH(-1E-9)", true},
      {"ARCSINH(1E-19)", true},
      {"ARCTANH(-1E-19)", true},
  };
  for (const auto &Case : Cases) {
    const TResult Folded = Compile(Case.Text);
    const TResult Emitted = Compile(Case.Text, {true, true, false});
    ASSERT_TRUE(Folded.Compiled) << Case.Text << " error " << Folded.Error;
    ASSERT_TRUE(Emitted.Compiled) << Case.Text << " error " << Emitted.Error;
    EXPECT_EQ(Folded.Length, 18) << Case.Text;
    EXPECT_EQ(Emitted.Fault, TRunFault::None) << Case.Text;
    if (Case.Exact)
      EXPECT_EQ(Folded.Value, Emitted.Value) << Case.Text;
    else
      EXPECT_NEAR(Folded.Value, Emitted.Value, 4e-16 * std::fabs(Emitted.Value))
          << Case.Text;
  }
}
