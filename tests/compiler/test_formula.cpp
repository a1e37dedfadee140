// tallix::Formula, the modern face: compiling with named parameters,
// errors as values with their place, calls with values, bound host
// variables, and moving compiled formulas around.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tcompile/Formula.h"

namespace {

using tallix::Error;
using tallix::Formula;
using tallix::RunFault;

TEST(Formula, CompilesWithNamedParametersAndCallsWithValues) {
  Formula F;
  EXPECT_FALSE(F.IsCompiled());
  // A formula that was never compiled reports NotCompiled in the result rather than computing a
  // value.
  EXPECT_EQ(F.Call({1}).Fault, RunFault::NotCompiled);
  const auto Result = F.Compile("x*x+y", {"x", "y"});
  ASSERT_TRUE(Result) << Result.Message;
  // A successful compile has no place and no text: Offset is -1 and Message is empty.
  EXPECT_EQ(Result.Offset, -1);
  EXPECT_TRUE(Result.Message.empty());
  // Call fills parameters in declared order, so x=3, y=1 gives 9+1=10; the next call passes only
  // x=2 and y stays 1, giving 4+1=5.
  EXPECT_EQ(F.Call({3, 1}).Value, 10);
  EXPECT_EQ(F.Call({2}).Value, 5); // y keeps its value
  const std::vector<double> Values = {0.5, 0.25};
  // A vector works as the value list too: 0.25+0.25 gives 0.5.
  EXPECT_EQ(F.Call(Values).Value, 0.5);
  // More values than declared parameters run nothing.
  const auto TooMany = F.Call({1, 2, 3});
  EXPECT_EQ(TooMany.Fault, RunFault::InvalidOperation);
  EXPECT_TRUE(std::isnan(TooMany.Value));
  // Faults of a run come back as values.
  ASSERT_TRUE(F.Compile("ln(x)", {"x"}));
  // ln(-1) compiles but fails when run, and a failed result converts to false.
  EXPECT_FALSE(F.Call({-1}));
  EXPECT_TRUE(F.Call({1}));
}

TEST(Formula, ErrorsSayWhatFailedAndWhere) {
  const struct {
    std::string_view Text;
    std::vector<std::string_view> Names;
    Error Code;
    int32_t Offset;
    const char *Message; // plain English
  } Cases[] = {
      {"x+(1", {"x"}, Error::Brackets, 2, "Missing ')'"},
      {"x+1 /* open",
       {"x"},
       Error::Comment,
       4,
       "Comment not closed: { } or /* */"},
      {"x # 3", {"x"}, Error::UnknownCharacter, 2, "Unknown character '#'"},
      {"sqrt(-1)", {}, Error::Function, -1, "Square root of a negative number"},
      {"exp(1000)+x", {"x"}, Error::Function, -1, "Result too large"},
      {"x", {"1x"}, Error::ParameterList, -1, "Wrong parameter list"},
      {"x", {"x", "X"}, Error::ParameterList, -1, "Wrong parameter list"},
      {"x", {""}, Error::ParameterList, -1, "Wrong parameter list"},
  };
  for (const auto &Case : Cases) {
    Formula F;
    const auto Result = F.Compile(Case.Text, Case.Names);
    EXPECT_FALSE(Result) << Case.Text;
    EXPECT_EQ(Result.Code, Case.Code) << Case.Text;
    EXPECT_EQ(Result.Offset, Case.Offset) << Case.Text;
    EXPECT_EQ(Result.Message, Case.Message) << Case.Text;
    // A failed compile leaves the formula uncompiled.
    EXPECT_FALSE(F.IsCompiled());
    EXPECT_EQ(F.Call().Fault, RunFault::NotCompiled);
  }
}

// With default options, { } is a comment, so "1+2{three}" gives 3. With Comments off, "{" becomes
// an unknown character.
TEST(Formula, OptionsReachTheCompiler) {
  Formula F;
  EXPECT_TRUE(F.Compile("1+2{three}"));
  EXPECT_EQ(F.Call().Value, 3);
  tallix::CompileOptions NoComments;
  NoComments.Comments = false;
  EXPECT_EQ(F.Compile("1+2{three}", {}, NoComments).Code,
            Error::UnknownCharacter);
  tallix::CompileOptions Plain;
  // With folding and both optimizations off, the result is unchanged: 2/4+sin(0)=0.5.
  Plain.FoldConstants = Plain.OptimizeDivision = Plain.OptimizeStack = false;
  ASSERT_TRUE(F.Compile("x/4+sin(0)", {"x"}, Plain));
  EXPECT_EQ(F.Call({2}).Value, 0.5);
}

// Bind keeps the variable's address, so each Call reads the value the variable holds at that
// moment. Names match regardless of case, so "Z" serves z.
TEST(Formula, BoundVariablesAreReadAtEveryCall) {
  double Y = 2;
  Formula F;
  ASSERT_TRUE(F.Bind("y", &Y)); // before Compile
  ASSERT_TRUE(F.Compile("x*y", {"x"}));
  EXPECT_EQ(F.Call({3}).Value, 6);
  Y = 5;
  EXPECT_EQ(F.Call({3}).Value, 15);

  double Z = 10;
  ASSERT_TRUE(F.Compile("x+z", {"x"}));
  ASSERT_TRUE(F.Bind("Z", &Z)); // after Compile
  EXPECT_EQ(F.Call({1}).Value, 11);
  Z = 20;
  EXPECT_EQ(F.Call({1}).Value, 21);
  // Bindings last over later compilations.
  ASSERT_TRUE(F.Compile("y+z"));
  // Both bindings are still read: y=5 and z=20 give 25.
  EXPECT_EQ(F.Call().Value, 25);

  // A null address is refused, and so is a name that starts with a digit or is empty.
  EXPECT_FALSE(F.Bind("w", nullptr));
  EXPECT_FALSE(F.Bind("1w", &Z));
  EXPECT_FALSE(F.Bind("", &Z));
}

TEST(Formula, ParametersCanBeSetReadAndListed) {
  Formula F;
  ASSERT_TRUE(F.Compile("a*b+c+ff(0,1,t,t)", {"b"}));
  // The integral's variable is the integral's own, not a parameter.
  EXPECT_EQ(F.Parameters(), (std::vector<std::string>{"B", "A", "C"}));
  EXPECT_TRUE(F.Set("a", 2));
  EXPECT_TRUE(F.Set("C", 1));
  EXPECT_FALSE(F.Set("nothing", 1));
  EXPECT_EQ(F.Get("a"), 2.0);
  EXPECT_EQ(F.Get("nothing"), std::nullopt);
  // With a=2, b=3 and c=1, the sum is 6+1 plus the integral of t over 0..1 (0.5), giving 7.5.
  EXPECT_NEAR(F.Call({3}).Value, 7.5, 1e-9);
}

// Compiled formulas move, into and inside containers, and keep working;
// a moved-from one can compile again.
TEST(Formula, CompiledFormulasMove) {
  std::vector<Formula> Formulas;
  for (int i = 0; i < 20; ++i) {
    Formula F;
    ASSERT_TRUE(F.Compile("x+" + std::to_string(i), {"x"}));
    Formulas.push_back(std::move(F)); // the vector grows and moves them
    // The moved-from F has no compiled code, yet it can still compile again.
    EXPECT_EQ(F.Call({1}).Fault, RunFault::NotCompiled);
    ASSERT_TRUE(F.Compile("2*x", {"x"}));
    EXPECT_EQ(F.Call({4}).Value, 8);
  }
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(Formulas[i].Call({1}).Value, 1 + i);
  // Both move construction and move assignment carry the compiled code, so the moved formula still
  // computes x+3.
  Formula Moved = std::move(Formulas[3]);
  EXPECT_EQ(Moved.Call({0}).Value, 3);
  Formulas[4] = std::move(Moved);
  EXPECT_EQ(Formulas[4].Call({0}).Value, 3);
}

// The classic interface of the same object.
TEST(Formula, ClassicInterfaceUnderneath) {
  Formula F;
  ASSERT_TRUE(F.Compile("x*2", {"x"}));
  // Classic returns a reference to the TCompile inside F, so writing x=4 through it gives 4*2=8.
  TCompile &C = F.Classic();
  EXPECT_EQ(C.GetFunctionPlistCount(), 1);
  *C.GetParameterAddress("x") = 4;
  EXPECT_EQ(C.GetValue(), 8);
}

} // namespace

namespace {

// Evaluate takes element i of each input span and writes the result to Out[i]. It must match
// single calls within a relative 1e-12, in both the exact and the fast back end.
TEST(Formula, EvaluatesOverArraysAsCallsDo) {
  for (bool Fast : {false, true}) {
    tallix::CompileOptions Options;
    Options.FastCode = Fast;
    tallix::Formula F;
    ASSERT_TRUE(F.Compile("x*x+y*3-x/y", {"x", "y"}, Options));
    EXPECT_EQ(F.Classic().GetEnabledFastCode(), Fast);
    const std::vector<double> Xs{1, 2, 3, -4, 0.5}, Ys{2, 4, 0.25, 8, 1};
    std::vector<double> Out(Xs.size());
    const std::span<const double> Inputs[] = {Xs, Ys};
    ASSERT_EQ(F.Evaluate(Inputs, Out), tallix::RunFault::None);
    for (size_t i = 0; i < Xs.size(); ++i) {
      const double Single = F.Call({Xs[i], Ys[i]}).Value;
      EXPECT_NEAR(Out[i], Single, 1e-12 * std::fabs(Single)) << i;
    }
    // one span per declared parameter, each as long as the output
    const std::span<const double> TooFew[] = {Xs};
    // Too few spans, or an output shorter than the inputs, is reported as NotCompiled.
    EXPECT_EQ(F.Evaluate(TooFew, Out), tallix::RunFault::NotCompiled);
    std::vector<double> Short(2);
    EXPECT_EQ(F.Evaluate(Inputs, Short), tallix::RunFault::NotCompiled);
  }
}

} // namespace
