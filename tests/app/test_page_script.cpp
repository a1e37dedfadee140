// The page as a script: definition lines, the last result, the checks of
// definitions, their messages and the live preview, without a display.
#include <gtest/gtest.h>

#include <numbers>
#include <set>
#include <string>
#include <vector>

#include "core/page_script.h"
#include "core/result_format.h"
#include "core/settings_keys.h"

namespace {

using namespace std::string_literals;
using Lines = std::vector<std::string>;

// Enter on every line from the top, as the window does it: a value is
// appended to its line, everything else leaves the line as it is.
struct TPageRun {
  // The page as it stands after every Enter, with each value appended.
  Lines Page;
  // One outcome per line, in page order, whatever its kind.
  std::vector<TPageOutcome> Outcomes;
};

// Evaluates each line against the page as rewritten so far, so a later ans reads the results
// already appended above it, as they are written. The page is taken by value and changed in place.
// Decimals 0 gives the spelling FormatGeneral produces, as the expectations below assume.
TPageRun RunPage(Lines Page, int Decimals = 0) {
  TPageRun Run;
  for (size_t i = 0; i < Page.size(); ++i) {
    TPageOutcome Outcome = EvaluatePageLine(Page, i, Decimals);
    if (Outcome.Kind == TPageLineKind::Value)
      Page[i] += "=" + Outcome.Text;
    Run.Outcomes.push_back(std::move(Outcome));
  }
  Run.Page = std::move(Page);
  return Run;
}

// Formats an expected value the way results are written with no fixed decimals, so expectations
// need not hard-code long digit strings.
std::string General(double Value) {
  return FormatGeneral(Value);
}

constexpr double Pi = std::numbers::pi;

} // namespace

// --- the new syntax is an error today -------------------------------------

TEST(PageSyntax, EveryDefinitionLineFailsToCompileOnItsOwn) {
  // The compiler alone gives ":=" no meaning. Wherever the sign appears (at the start, inside
  // brackets, arguments or braces, after comment-like text, or in a line the page would refuse,
  // such as "ans := 1"), plain EvaluateText reports an error; only the page layer reads
  // definitions.
  const char *const Cases[] = {
      "r := 2.5",   "area(x) := PI*x^2", "a:=1",           ":=",
      "x :=",       "f(x, y) := x+y",    "1 := 2",         "a := b := 1",
      "  r:=2",     "IF(1:=2, 1, 2)",    "FF(0,1,x,x:=2)", "2*(a:=3)",
      "a {x} := 1", "a /* */ := 1",      "a // := 1",      "max(1, b:=2)",
      "ans := 1",   "sin(x) := x",       "r :=2.5=2.5",    "(a) := 1",
  };
  for (const char *Line : Cases)
    EXPECT_EQ(EvaluateText(Line, 0).Kind, TLineKind::Error) << Line;
}

// The page layer must leave these lines alone: the compiled text equals the input, and the text,
// error code and fault match EvaluateText exactly, including for the failing "1+" and "1/0". The
// names above that the lines do not use, k and g, change nothing, and r and x are not defined
// above at all.
TEST(PageSyntax, LinesWithoutTheNewSyntaxEvaluateAsOnTheirOwn) {
  // Definitions above whose names a line does not use change nothing.
  const Lines Above = {"; a note", "1+2=3", "k := 4", "g(t) := t*2",
                       "语法发生错误!"};
  const char *const Cases[] = {"1+2",         "sin(1)*2",    "x+1", "2 mod 3",
                               "FF(0,1,x,x)", "IF(1<2,3,4)", "1/0", "Arr(3)",
                               "3×4÷2",       "r*2",         "1+",  "1e5+.5"};
  for (const char *Text : Cases) {
    Lines Page = Above;
    Page.push_back(Text);
    // Both sides use two decimals, so their results are spelled alike.
    const TPageOutcome Outcome = EvaluatePageLine(Page, Page.size() - 1, 2);
    const TLineOutcome Alone = EvaluateText(Text, 2);
    EXPECT_EQ(Outcome.Compiled, Text);
    EXPECT_EQ(Outcome.Text, Alone.Text) << Text;
    EXPECT_EQ(Outcome.ErrorCode, Alone.ErrorCode) << Text;
    EXPECT_EQ(Outcome.Fault, Alone.Fault) << Text;
    // The error-message line and the note above are not definitions, so nothing is reported as
    // ignored.
    EXPECT_TRUE(Outcome.Ignored.empty()) << Text;
  }
}

// Each line gets a fresh scope; a note is skipped however much it looks like a definition or uses
// ans.
TEST(PageSyntax, EmptyLinesAndNotesAreSkipped) {
  for (const char *Line : {"", "; r := 2", ";ans"}) {
    TPageScope Scope;
    EXPECT_EQ(EvaluatePageLine(Scope, Line, 0).Kind, TPageLineKind::Skipped);
  }
}

// --- a page and the rules of order ----------------------------------------

TEST(PageScript, DefinitionsTheLastResultAndARedefinition) {
  const TPageRun Run =
      RunPage({"r := 2.5", "area(x) := PI*x^2", "area(r)", "ans*2", "r := 3",
               "area(r)", "ans + zz", "zz"});
  // Area is the written spelling of the first result. The next expectation doubles that spelling,
  // parsed back, rather than PI*12.5, because ans reads what the page shows.
  const std::string Area = General(Pi * 2.5 * 2.5);
  const Lines Expected = {
      "r := 2.5",
      "area(x) := PI*x^2",
      "area(r)=" + Area,
      "ans*2=" + General(std::stod(Area) * 2),
      "r := 3",
      "area(r)=" + General(Pi * 9),
      "ans + zz=" + General(Pi * 9), // an unknown name counts as 0
      "zz=0",
  };
  EXPECT_EQ(Run.Page, Expected);
  // The outcome of a named value's definition carries its value, "2.5" here and later "3"; a
  // function definition's outcome has none.
  EXPECT_EQ(Run.Outcomes[0].Kind, TPageLineKind::Definition);
  EXPECT_EQ(Run.Outcomes[0].Text, "2.5");
  EXPECT_EQ(Run.Outcomes[1].Kind, TPageLineKind::Definition);
  EXPECT_EQ(Run.Outcomes[1].Text, "");
  EXPECT_EQ(Run.Outcomes[4].Text, "3");
}

// One page whose last line is evaluated with no fixed decimals; What labels a failure.
struct PageCase {
  const char *What;
  Lines Page; // the last line is evaluated
  // The expected result text.
  const char *Value;
};

TEST(PageScript, EachTextSeesTheDefinitionsAboveIt) {
  // Each definition is fixed as it stood: a named value or a function body uses the definitions
  // above it, never those below. With k := 3, f(x) := k*x and k := 10, f(2)+k is 2*3 + 10 = 16.
  // The line itself sees the newest definitions: after x := 7, f(x) is f(7) = 14. In f(f(k)), k is
  // 5 in the line but 1 inside f, so the inner call gives 6 and the outer one 7.
  const PageCase Cases[] = {
      {"a later definition wins", {"r := 1", "r := 2", "r*10"}, "20"},
      {"a definition uses an earlier one", {"r := 2", "d := r*2", "d+1"}, "5"},
      {"a redefinition below does not change an earlier definition",
       {"r := 2", "d := r*2", "r := 100", "d+r"},
       "104"},
      {"a function uses a named value as it stood above the function",
       {"k := 3", "f(x) := k*x", "k := 10", "f(2)+k"},
       "16"},
      {"a parameter hides a named value",
       {"x := 5", "f(x) := x*2", "f(3)"},
       "6"},
      {"an argument sees the line's definitions",
       {"x := 5", "f(y) := y*2", "x := 7", "f(x)"},
       "14"},
      {"a function uses an earlier function",
       {"sq(x) := x*x", "cube(x) := sq(x)*x", "cube(3)"},
       "27"},
      {"two operands", {"h(a, b) := sqrt(a^2+b^2)", "h(3, 4)"}, "5"},
      {"nested calls", {"sq(x) := x*x", "sq(sq(2))+sq(1+1)"}, "20"},
      {"names ignore case", {"Rate := 2", "RATE*rate"}, "4"},
      {"a definition forward in the page is not seen yet",
       {"a := b+1", "b := 5", "a"},
       "1"},
      {"the signs × and ÷ in a definition", {"r := 6÷3×2", "r"}, "4"},
      {"a named value is evaluated once", {"x := rnd(1)", "x-x"}, "0"},
      {"a value keeps its full precision", {"t := 1/3", "t*3"}, "1"},
      {"a negative value", {"n := -4", "n^2"}, "16"},
      {"a tiny value", {"n := 1e-300", "n*1e300"}, "1"},
      {"if inside a function", {"m(a, b) := IF(a>b, a, b)", "m(2, 7)"}, "7"},
      {"the array", {"i := 2", "Arr(i)+1"}, "1"},
      {"a named value in a function head's place",
       {"f := 2", "f(x) := x+1", "f(1)"},
       "2"},
      {"a name that a called function leaves unknown is no parameter",
       {"g(y) := y+x", "f(x) := g(x*2)", "f(3)"},
       "6"},
      {"a function called inside its own operand",
       {"k := 1", "f(x) := x+k", "k := 5", "f(f(k))"},
       "7"},
  };
  for (const PageCase &c : Cases) {
    const TPageOutcome Outcome = EvaluatePageLine(c.Page, c.Page.size() - 1, 0);
    // A named value enters the line as its computed result: x := rnd(1) is drawn once, so x-x is
    // 0, and t := 1/3 keeps full precision, so t*3 is 1. A called function's free name is not
    // captured by the caller's parameters: in g(y) := y+x, x stays unknown and counts as 0, so
    // f(3) = g(6) = 6.
    EXPECT_EQ(Outcome.Kind, TPageLineKind::Value) << c.What;
    // Compiled shows the text after the definitions were put in, which a failing case needs in
    // order to explain itself.
    EXPECT_EQ(Outcome.Text, c.Value) << c.What << ": " << Outcome.Compiled;
  }
}

// The third argument of FF is the integral's own variable: a named value or parameter of that name
// is put into the limits but not in its place or into the body. With y := 2, the outer limit y
// becomes 2 while the inner integral over y keeps its y. In F1(x) := FF(0,x,x,x*2), F1(1) replaces
// only the upper limit.
TEST(PageScript, TheVariableOfAnIntegralIsItsOwn) {
  // Each integral gives the value it gives alone, whatever x is above.
  struct Case {
    Lines Page;
    const char *Alone;
  };
  // The lower-case "ff", written with a blank before its bracket and five operands, is handled in
  // the same way.
  const Case Cases[] = {
      {{"x := 5", "FF(0,1,x,x)"}, "FF(0,1,x,x)"},
      {{"x := 5", "ff (0, 1, x, 10, x*x)"}, "ff (0, 1, x, 10, x*x)"},
      {{"x := 5", "y := 2", "FF(0,y,x,FF(0,x,y,x*y))"},
       "FF(0,2,x,FF(0,x,y,x*y))"},
      {{"x := 5", "F1(t) := FF(0,t,x,x*2)", "F1(1)+x"}, "FF(0,1,x,x*2)+5"},
      {{"x := 5", "F1(x) := FF(0,x,x,x*2)", "F1(1)"}, "FF(0,1,x,x*2)"},
  };
  for (const Case &c : Cases) {
    const TPageOutcome Outcome = EvaluatePageLine(c.Page, c.Page.size() - 1, 0);
    EXPECT_EQ(Outcome.Kind, TPageLineKind::Value) << c.Alone;
    // Each page must give what the hand-expanded text gives when compiled on its own.
    EXPECT_EQ(Outcome.Text, EvaluateText(c.Alone, 0).Text)
        << c.Alone << ": " << Outcome.Compiled;
  }
}

// ans is the number after the last "=" of the nearest line above whose text before that sign
// compiles with the definitions above it, taken as written: after "1/3=0.33", ans*100 gives 33. A
// definition takes ans as it stood above the definition itself: t := ans*2 is 20, so with the
// later "1=1", t+ans is 21. INF, notes, definitions, error messages, blank lines, and lines such
// as "1+=2", or "f(1)=3" above the definition of f, are passed over.
TEST(PageScript, AnsIsTheValueOfTheNearestEvaluatedLine) {
  const PageCase Cases[] = {
      {"no line above", {"ans+1"}, "1"},
      {"the nearest one", {"1+1=2", "5=5", "ans*10"}, "50"},
      {"as written in the page", {"1/3=0.33", "ans*100"}, "33"},
      {"a comma as the decimal point", {"x=2,5", "ans*2"}, "5"},
      {"an exponent", {"x=1.5E-7", "ans*1e7"}, "1.5"},
      {"a negative value", {"x=-2", "ans*3"}, "-6"},
      {"notes, definitions, errors and empty lines are passed over",
       {"2+2=4", "; x=9", "r := 7", "语法发生错误!", "", "1+", "ans"},
       "4"},
      {"a line that is not evaluated", {"3=3", "1+", "ans"}, "3"},
      {"what follows the last = counts", {"(1=1)=1", "ans+1"}, "2"},
      {"INF is no number", {"2=2", "1/0=INF", "ans"}, "2"},
      {"in a definition: the result above the definition",
       {"10=10", "t := ans*2", "1=1", "t+ans"},
       "21"},
      {"in a function: the result above the function",
       {"10=10", "f(x) := x+ans", "1=1", "f(0)"},
       "10"},
      {"a line whose text does not compile is no result",
       {"7=7", "1+=2", "ans"},
       "7"},
      {"nor one that only a definition below would let compile",
       {"5=5", "f(1)=3", "f(x) := x", "ans"},
       "5"},
      {"a result that uses ans counts",
       {"1=1", "ans+1=2", "1+=9", "ans*10"},
       "20"},
      {"a result that uses a definition", {"r := 2", "r*3=6", "ans+1"}, "7"},
  };
  for (const PageCase &c : Cases) {
    const TPageOutcome Outcome = EvaluatePageLine(c.Page, c.Page.size() - 1, 0);
    EXPECT_EQ(Outcome.Kind, TPageLineKind::Value) << c.What;
    EXPECT_EQ(Outcome.Text, c.Value) << c.What << ": " << Outcome.Compiled;
  }
}

TEST(PageScript, OnlyALineThatEvaluatedGivesAns) {
  // Grown with the outcomes, as the command line grows it: a line that
  // failed gives nothing, whatever follows its "=".
  TPageScope Scope;
  // "7" gives 7 and is added as "7=7". "1+=2" does not compile. "sqrt(zz-1)=5" compiles but fails
  // when run, since zz counts as 0, so its "=5" is no result either. "r := 1/0" is a wrong
  // definition.
  const Lines Page = {"7", "1+=2", "sqrt(zz-1)=5", "r := 1/0", "ans"};
  std::vector<TPageOutcome> Outcomes;
  for (const std::string &Line : Page) {
    Outcomes.push_back(EvaluatePageLine(Scope, Line, 0));
    // AddLine gets the text as the window would leave it, together with the outcome, which tells
    // the scope whether the line evaluated.
    Scope.AddLine(Outcomes.back().Kind == TPageLineKind::Value
                      ? Line + "=" + Outcomes.back().Text
                      : Line,
                  &Outcomes.back());
  }
  EXPECT_EQ(Outcomes[1].Kind, TPageLineKind::Error);
  EXPECT_EQ(Outcomes[2].Kind, TPageLineKind::Fault);
  EXPECT_EQ(Outcomes.back().Text, "7");
}

// The s suffix makes std::string literals keep their embedded NULs, where a plain C string would
// end. "\0005" is one NUL followed by the digit 5, since an octal escape takes at most three
// digits. Wherever the NUL stands, the line fails with UnknownCharacter.
TEST(PageScript, ANulIsAnUnknownCharacterWherever) {
  const int32_t Unknown = static_cast<int32_t>(TCompileError::UnknownCharacter);
  for (const std::string &Line : {"\0"s, "\0\0\0"s, "5\0"s, "\0005"s, "r\0"s}) {
    const TPageOutcome Outcome = EvaluatePageLine(Lines{"r := 1", Line}, 1, 0);
    // Printing the size rather than the line keeps failure messages readable.
    EXPECT_EQ(Outcome.Kind, TPageLineKind::Error) << Line.size();
    EXPECT_EQ(Outcome.ErrorCode, Unknown) << Line.size();
  }
  // A NUL at the end of a definition's body makes the definition itself wrong, with the same code.
  const TPageOutcome Defined = EvaluatePageLine(Lines{"r := 2\0"s, "r"}, 0, 0);
  EXPECT_EQ(Defined.Kind, TPageLineKind::DefinitionError);
  EXPECT_EQ(Defined.ErrorCode, Unknown);
}

// ResultOf reads only the number after the last "=". Blanks around it are accepted, a comma
// decimal point comes back as a dot, and an exponent comes back with a capital E. A bare leading
// or trailing point, INF, NAN, a number too large for a double, text, two numbers, notes,
// definitions and lines without "=" give no result.
TEST(PageScript, ResultOfReadsOnlyResults) {
  struct Case {
    const char *Line;
    const char *Result; // null: none
  };
  const Case Cases[] = {
      {"1+2=3", "3"},           {"x= 2,5 ", "2.5"},   {"a=1E20", "1E20"},
      {"a=-1.5e-7", "-1.5E-7"}, {"a=", nullptr},      {"a=x", nullptr},
      {"a=1.", nullptr},        {"a=.5", nullptr},    {"a=INF", nullptr},
      {"a=NAN", nullptr},       {"a=1E999", nullptr}, {"r := 2=2", nullptr},
      {";x=1", nullptr},        {"3", nullptr},       {"a=1 2", nullptr},
  };
  for (const Case &c : Cases) {
    const std::optional<std::string> Result = ResultOf(c.Line);
    // value_or("none") turns a missing result into a readable mismatch instead of an exception.
    if (c.Result)
      EXPECT_EQ(Result.value_or("none"), c.Result) << c.Line;
    else
      EXPECT_FALSE(Result) << c.Line;
  }
}

TEST(PageScript, DefinitionLinesAreCheckedAndShowTheirValue) {
  // Above builds a scope from the first n lines of the list, here the single definition of r.
  TPageScope Scope = TPageScope::Above(Lines{"r := 2"}, 1);
  TPageOutcome Outcome = EvaluatePageLine(Scope, "d := r/3", 2);
  EXPECT_EQ(Outcome.Kind, TPageLineKind::Definition);
  EXPECT_EQ(Outcome.Text, "0.67"); // shown with the decimals of results
  // PageStatusText takes the outcome, the line number counted from 1, and whether to use English.
  // A named value's status is "name = value" in either language.
  EXPECT_EQ(PageStatusText(Outcome, 2, false), "d = 0.67");
  Outcome = EvaluatePageLine(Scope, "f(x) := x*r", 2);
  EXPECT_EQ(Outcome.Kind, TPageLineKind::Definition);
  // A function's status names it together with its parameters.
  EXPECT_EQ(PageStatusText(Outcome, 2, true), "Function f(x) defined");
}

// --- errors ---------------------------------------------------------------

struct ErrorCase {
  // The definition line to check.
  const char *Line;
  // The kind of problem it must report.
  TPageError Error;
  // The name the problem names, or empty when the head cannot be read.
  const char *Name;
};

// Built-in names are matched without regard to case and are refused as parameters as well; the
// reserved names include ans, arr, the TCmSYS_ prefix and e5. A definition that uses its own name,
// directly or through recursion, is refused, as is a parameter named twice in any case or one that
// repeats the function's name. sqrt(0-1), made only of numbers, fails at compile time, while
// 1/zero, with the unknown zero counting as 0, fails only when run.
TEST(PageErrors, WrongDefinitionLines) {
  const ErrorCase Cases[] = {
      {"sin(x) := x", TPageError::BuiltinName, "sin"},
      {"HYPOT := 1", TPageError::BuiltinName, "HYPOT"},
      {"pi := 3", TPageError::BuiltinName, "pi"},
      {"e := 3", TPageError::BuiltinName, "e"},
      {"if(a, b, c) := 1", TPageError::BuiltinName, "if"},
      {"sh(x) := x", TPageError::BuiltinName, "sh"},
      {"asinh := 1", TPageError::BuiltinName, "asinh"},
      {"f(cos) := 1", TPageError::BuiltinName, "cos"},
      {"ans := 1", TPageError::ReservedName, "ans"},
      {"arr(i) := i", TPageError::ReservedName, "arr"},
      {"TCmSYS_x := 1", TPageError::ReservedName, "TCmSYS_x"},
      {"e5 := 1", TPageError::ReservedName, "e5"},
      {"f(ans) := ans*2", TPageError::ReservedName, "ans"},
      {"r := r+1", TPageError::SelfReference, "r"},
      {"f(n) := n*f(n-1)", TPageError::SelfReference, "f"},
      {"f(x, X) := x", TPageError::DuplicateParameter, "X"},
      {"f(f) := 1", TPageError::DuplicateParameter, "f"},
      {"r :=", TPageError::EmptyBody, "r"},
      {"r :=   ", TPageError::EmptyBody, "r"},
      {"2r := 1", TPageError::MalformedHead, ""},
      {"f() := 1", TPageError::MalformedHead, ""},
      {"f(x := 1", TPageError::MalformedHead, ""},
      {"f(x) y := 1", TPageError::MalformedHead, ""},
      {"a b := 1", TPageError::MalformedHead, ""},
      {":= 1", TPageError::MalformedHead, ""},
      {"f(x,) := 1", TPageError::MalformedHead, ""},
      {"r := 1+", TPageError::CompileError, "r"},
      {"f(x) := x+*2", TPageError::CompileError, "f"},
      {"r := 2 := 3", TPageError::CompileError, "r"},
      {"r := sqrt(0-1)", TPageError::CompileError, "r"},
      {"r := 1/zero", TPageError::RunFault, "r"},
      {"r := Arr(5000)", TPageError::RunFault, "r"},
      {"r := sq(2)", TPageError::CompileError, "r"},
  };
  // A fresh scope for each case, so no earlier case's definition is in sight; sq, for one, is
  // unknown here.
  for (const ErrorCase &c : Cases) {
    TPageScope Scope;
    const TPageOutcome Outcome = EvaluatePageLine(Scope, c.Line, 0);
    EXPECT_EQ(Outcome.Kind, TPageLineKind::DefinitionError) << c.Line;
    EXPECT_EQ(Outcome.Problem.Error, c.Error) << c.Line;
    EXPECT_EQ(Outcome.Problem.Name, c.Name) << c.Line;
    // Every problem has a message in both languages.
    EXPECT_FALSE(PageProblemText(Outcome.Problem, false).empty()) << c.Line;
    EXPECT_FALSE(PageProblemText(Outcome.Problem, true).empty()) << c.Line;
  }
}

// acot, atan2, lg and pow are built-in names of the page as of the
// compiler: known, completed and highlighted. A page that defined one of
// them before they were built in keeps its definition and its values.
TEST(PageScript, LateShortSpellings) {
  // Each row gives a name, in mixed case to show that lookup ignores case, and its operand count.
  const struct {
    const char *Name;
    int Operands;
  } Names[] = {{"acot", 1}, {"ATAN2", 2}, {"Lg", 1}, {"pow", 2}};
  // Each name must be a completed built-in function with that operand count.
  for (const auto &Name : Names) {
    const TBuiltinName *Builtin = FindBuiltinName(Name.Name);
    ASSERT_NE(Builtin, nullptr) << Name.Name;
    EXPECT_EQ(Builtin->Kind, TBuiltinKind::Function) << Name.Name;
    EXPECT_EQ(Builtin->Operands, Name.Operands) << Name.Name;
    EXPECT_TRUE(Builtin->Completed) << Name.Name;
  }
  // Each spelling is checked by subtracting the long form, which must give 0. Unlike sin, these
  // names may still be defined on the page, and the page's definition then wins.
  const PageCase Cases[] = {
      {"lg is log", {"lg(1000)"}, "3"},
      {"pow is ^", {"pow(2, 10)-2^10"}, "0"},
      {"acot is arcctg", {"acot(0.5)-arcctg(0.5)"}, "0"},
      {"atan2 is arctan2", {"atan2(1, -2)-arctan2(1, -2)"}, "0"},
      {"a defined value", {"lg := 5", "lg*2"}, "10"},
      {"a defined function", {"pow(a, b) := a*b", "pow(2, 3)"}, "6"},
      {"a parameter", {"f(atan2) := atan2+1", "f(2)"}, "3"},
  };
  for (const PageCase &c : Cases) {
    const TPageOutcome Outcome = EvaluatePageLine(c.Page, c.Page.size() - 1, 0);
    EXPECT_EQ(Outcome.Kind, TPageLineKind::Value) << c.What;
    EXPECT_EQ(Outcome.Text, c.Value) << c.What << ": " << Outcome.Compiled;
  }
}

// A refused definition is passed over: the one before it stays, a name without an earlier
// definition counts as 0, and a built-in keeps its meaning. In the last case k := 1/0 is refused,
// so d := k*3 uses k = 2 and gives 6.
TEST(PageErrors, AWrongDefinitionChangesNothingBelow) {
  const PageCase Cases[] = {
      {"the one before stays", {"r := 2", "r := r+1", "r*10"}, "20"},
      {"without one before the name counts as 0", {"r := 1/0", "r+5"}, "5"},
      {"a built-in keeps its meaning", {"sqrt(x) := 0", "sqrt(16)"}, "4"},
      {"a wrong function", {"f(x) := x+", "g(x) := x*2", "g(2)"}, "4"},
      {"used by a right one", {"k := 2", "k := 1/0", "d := k*3", "d"}, "6"},
  };
  for (const PageCase &c : Cases) {
    const TPageOutcome Outcome = EvaluatePageLine(c.Page, c.Page.size() - 1, 0);
    EXPECT_EQ(Outcome.Kind, TPageLineKind::Value) << c.What;
    EXPECT_EQ(Outcome.Text, c.Value) << c.What;
  }
  // The status bar says which definition was passed over and why.
  const Lines Page = {"r := 2", "r := r+1", "r*10"};
  const TPageOutcome Outcome = EvaluatePageLine(Page, 2, 0);
  ASSERT_EQ(Outcome.Ignored.size(), 1u);
  EXPECT_EQ(Outcome.Ignored[0].Line, 1);
  EXPECT_EQ(Outcome.Ignored[0].Error, TPageError::SelfReference);
  EXPECT_EQ(PageStatusText(Outcome, 3, true),
            "line 2 ignored: The definition of r refers to itself");
  EXPECT_EQ(PageStatusText(Outcome, 3, false),
            "已忽略第 2 行：r 的定义引用了它自身");
}

// Any use of area other than with one operand in brackets is a page error. That includes "area
// (1,(2))": a blank before the bracket and nested brackets still leave two operands.
TEST(PageErrors, AFunctionUsedWithOtherOperands) {
  for (const char *Use : {"area(1, 2)", "area", "2*area+1", "area (1,(2))"}) {
    const Lines Page = {"area(x) := PI*x^2", Use};
    const TPageOutcome Outcome = EvaluatePageLine(Page, 1, 0);
    EXPECT_EQ(Outcome.Kind, TPageLineKind::ScriptError) << Use;
    EXPECT_EQ(Outcome.Problem.Error, TPageError::ArgumentCount) << Use;
    EXPECT_EQ(Outcome.Problem.Name, "area") << Use;
    EXPECT_EQ(PageStatusText(Outcome, 2, true),
              "Line 2: area is used with the wrong number of operands or "
              "without brackets");
  }
}

// When the line's own text does not compile, the outcome is an Error carrying the compiler's
// message unchanged; the status only puts the line number in front of it.
TEST(PageErrors, ACompileErrorOfTheLineIsTheCompilers) {
  const Lines Page = {"r := 2", "r+"};
  const TPageOutcome Outcome = EvaluatePageLine(Page, 1, 0);
  EXPECT_EQ(Outcome.Kind, TPageLineKind::Error);
  EXPECT_EQ(Outcome.Text, TCompile::GetErrorGB(Outcome.ErrorCode));
  EXPECT_EQ(PageStatusText(Outcome, 2, false),
            "第 2 行：" + TCompile::GetErrorGB(Outcome.ErrorCode));
}

TEST(PageErrors, TextsThatGrowWithoutBoundAreRefused) {
  // Every function makes eight copies of the text of the one above it.
  Lines Page = {"f0(x) := x"};
  // Eleven more functions follow, f1 to f11.
  for (int i = 1; i < 12; ++i) {
    const std::string Use = "f" + std::to_string(i - 1) + "(x)";
    std::string Body = Use;
    // Seven copies after the first make eight, so fully expanding f11 would take 8^11 =
    // 8,589,934,592 copies of f0; the page refuses the line as too long instead.
    for (int k = 1; k < 8; ++k)
      Body += "+" + Use;
    Page.push_back("f" + std::to_string(i) + "(x) := " + Body);
  }
  Page.push_back("f11(1)");
  const TPageOutcome Outcome = EvaluatePageLine(Page, Page.size() - 1, 0);
  EXPECT_EQ(Outcome.Kind, TPageLineKind::ScriptError);
  EXPECT_EQ(Outcome.Problem.Error, TPageError::TooLong);
}

TEST(PageErrors, LongChainsOfDefinitions) {
  // Each named value uses the one above: built at once or grown line by
  // line (each definition checked when it arrives, as the command line
  // does), the chain is evaluated without nesting.
  Lines Page = {"a0 := 1"};
  // 101 definitions, from a0 = 1 through a100 = 101.
  for (int i = 1; i <= 100; ++i)
    Page.push_back("a" + std::to_string(i) + " := a" + std::to_string(i - 1) +
                   "+1");
  TPageScope Grown;
  for (const std::string &Line : Page) {
    const TPageOutcome Checked = EvaluatePageLine(Grown, Line, 0);
    ASSERT_EQ(Checked.Kind, TPageLineKind::Definition) << Line;
    // Each checked definition is added together with its outcome, as the command line adds it.
    Grown.AddLine(Line, &Checked);
  }
  EXPECT_EQ(EvaluatePageLine(Grown, "a100", 0).Text, "101");
  Page.push_back("a100*2");
  // The same chain built at once from the page gives 101 * 2 = 202.
  EXPECT_EQ(EvaluatePageLine(Page, Page.size() - 1, 0).Text, "202");
}

TEST(PageErrors, ExpandingTakesStepsInProportionToThePage) {
  // A chain of functions, each calling the one above: the line at the end
  // expands every one of them. Each function is expanded once, so the
  // steps of the evaluation (each asks whether to stop) grow with the
  // chain, not with its square.
  constexpr int Count = 300;
  Lines Page = {"f0(x) := x"};
  for (int i = 1; i < Count; ++i)
    Page.push_back("f" + std::to_string(i) + "(x) := f" +
                   std::to_string(i - 1) + "(x)+1");
  TPageScope Scope = TPageScope::Above(Page, Page.size());
  int Steps = 0;
  // The last argument is asked at every step whether to stop. ++Steps < 0 never stops; it only
  // counts the steps.
  const TPageOutcome Outcome =
      EvaluatePageLine(Scope, "f" + std::to_string(Count - 1) + "(1)", 0, ".",
                       {}, nullptr, [&Steps] { return ++Steps < 0; });
  // f0(1) is 1, and each of the 299 functions above it adds 1, which gives 300.
  EXPECT_EQ(Outcome.Text, std::to_string(Count));
  // Fewer than 3000 steps for 300 functions. Expanding each function again for every caller would
  // take on the order of 300 * 300 / 2 = 45,000 steps.
  EXPECT_LT(Steps, 10 * Count);
}

TEST(PageErrors, AStopAtAnyStepEndsTheLineUnrun) {
  // A time limit or a newer request ends the work between two steps: at
  // any of them the line ends stopped, and its own code never runs (only
  // the named value a may have run).
  const Lines Page = {"a := 1", "f(x) := x+a", "g(x) := f(x)*2", "g(a)"};
  // Each call builds the scope of the three definitions and evaluates "g(a)" with a runner that
  // counts its runs and a stop test that answers true only on step StopAt.
  auto Evaluate = [&Page](int StopAt, int &Steps, int &Runs) {
    TPageScope Scope = TPageScope::Above(Page, 3);
    return EvaluatePageLine(
        Scope, Page[3], 0, ".",
        [&Runs](TCompile &Compiler) {
          ++Runs;
          return Compiler.RunChecked();
        },
        nullptr, [&Steps, StopAt] { return ++Steps == StopAt; });
  };
  int AllSteps = 0, AllRuns = 0;
  // StopAt 0 is never reached, since Steps is already 1 at the first question, so this run goes to
  // the end. g(a) = f(1)*2 = (1+1)*2 = 4, with two runs, one for a and one for the line; AllSteps
  // ends up counting every step.
  EXPECT_EQ(Evaluate(0, AllSteps, AllRuns).Text, "4");
  EXPECT_EQ(AllRuns, 2);
  // Stopping at each step in turn, from the first to the last, must end the line as stopped, with
  // at most one run.
  for (int StopAt = 1; StopAt <= AllSteps; ++StopAt) {
    int Steps = 0, Runs = 0;
    const TPageOutcome Outcome = Evaluate(StopAt, Steps, Runs);
    EXPECT_EQ(Outcome.Kind, TPageLineKind::Fault) << StopAt;
    EXPECT_EQ(Outcome.Fault, TRunFault::Stopped) << StopAt;
    EXPECT_LE(Runs, 1) << StopAt;
  }
}

TEST(PageErrors, AStoppedDefinitionStopsTheLine) {
  const Lines Page = {"r := 2", "r+1"};
  // The runner stops every run, starting with the one that computes r, so the line ends stopped
  // before r+1 can give a value.
  const TPageOutcome Outcome =
      EvaluatePageLine(Page, 1, 0, ".", [](TCompile &) {
        return TRunResult{0, TRunFault::Stopped};
      });
  EXPECT_EQ(Outcome.Kind, TPageLineKind::Fault);
  EXPECT_EQ(Outcome.Fault, TRunFault::Stopped);
}

// --- scope ----------------------------------------------------------------

TEST(PageScope, AStreamKeepsOnlyTheNewestDefinitionOfEachName) {
  // Grown with outcomes, as the command line grows it from an endless
  // stream: a redefined name, a refused definition repeated, results.
  TPageScope Scope;
  // Adds a line as the command line does: the text, with the result appended for a value line; the
  // outcome; and "line" as the label of its source.
  auto Add = [&Scope](const std::string &Line) {
    const TPageOutcome Outcome = EvaluatePageLine(Scope, Line, 0);
    Scope.AddLine(
        Outcome.Kind == TPageLineKind::Value ? Line + "=" + Outcome.Text : Line,
        &Outcome, "line");
    return Outcome;
  };
  Add("k := 2");
  Add("f(x) := x*k");
  Add("y := 1/zero");
  // Five hundred rounds redefine x, g and k, repeat a refused definition of sin and add one result
  // each time.
  for (int i = 0; i < 500; ++i) {
    Add("x := " + std::to_string(i));
    Add("sin := " + std::to_string(i));
    Add("g(t) := f(t)+x");
    Add("x+1");
    Add("k := 100");
  }
  // k, f, y, x, sin, g and one result.
  EXPECT_EQ(Scope.HeldEntries(), 7u);
  // The later k := 100 does not reach f, which keeps the k = 2 it was defined with.
  EXPECT_EQ(Add("g(1)+ans").Text, "1001"); // 1*2 + 499, and 499+1
  // y's definition was refused, so using y reports it as ignored, and SourceOf gives back the
  // label that line was added under.
  const TPageOutcome Refused = Add("y+1");
  ASSERT_EQ(Refused.Ignored.size(), 1u);
  EXPECT_EQ(Scope.SourceOf(Refused.Ignored[0].Line), "line");
}

// Adding lines one by one, without outcomes, must give the same scope as building it from the page
// at once.
TEST(PageScope, GrownLineByLineAsBuiltAtOnce) {
  const Lines Page = {"r := 2.5",    "; note",         "f(x) := x*r", "1+1=2",
                      "sin(x) := 1", "g(a, b) := a-b", "r := 4",      "3=3"};
  TPageScope Grown;
  for (const std::string &Line : Page)
    Grown.AddLine(Line);
  TPageScope Built = TPageScope::Above(Page, Page.size());
  // LineCount counts every line, notes and refused definitions included.
  EXPECT_EQ(Grown.LineCount(), 8);
  EXPECT_EQ(Built.LineCount(), 8);
  // The last result comes from the "3=3" at the end.
  EXPECT_EQ(Built.LastResult().value_or("none"), "3");
  const std::vector<TDefinedName> Names = Built.DefinedNames();
  ASSERT_EQ(Names.size(), 3u); // sin is no name of the page
  EXPECT_EQ(Names[0].Name, "f");
  EXPECT_EQ(Names[1].Name, "g");
  EXPECT_EQ(Names[1].Parameters, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(Names[2].Name, "r");
  // r keeps only its newest definition, at index 6.
  EXPECT_EQ(Names[2].Line, 6);
  for (const char *Line : {"f(2)+ans", "g(r, 1)", "r"})
    EXPECT_EQ(EvaluatePageLine(Grown, Line, 0).Text,
              EvaluatePageLine(Built, Line, 0).Text)
        << Line;
  // f(x) := x*r took r = 2.5 when it was defined, so f(2) is 5 despite r := 4. ans is 3, so the
  // line gives 8.
  EXPECT_EQ(EvaluatePageLine(Built, "f(2)+ans", 0).Text, "8");
}

// With the third argument true, "=" typed after ":" stays "=", so that ":=" can be typed; after
// any other character, or with none before it, it becomes "+". With the fourth argument true, "]"
// and "*" type the times sign.
TEST(PageKeys, LaptopModeTypesTheDefinitionSign) {
  EXPECT_EQ(TranslatePageKey(U'=', U':', true, false), U'=');
  EXPECT_EQ(TranslatePageKey(U'=', U'a', true, false), U'+');
  EXPECT_EQ(TranslatePageKey(U'=', 0, true, false), U'+');
  EXPECT_EQ(TranslatePageKey(U'=', U':', false, false), U'=');
  EXPECT_EQ(TranslatePageKey(U']', U':', true, true), TimesSign);
  EXPECT_EQ(TranslatePageKey(U'*', U':', false, true), TimesSign);
}

// For each built-in function, the bare name is compiled first. A name the compiler does not know
// compiles as a parameter of the text, and it must then be one of the listed new aliases. A known
// name must compile when called with its operand count, using (1) or (1,2).
TEST(PageNames, TheBuiltinTableAgreesWithTheCompiler) {
  // Aliases that may not have reached the compiler's table yet.
  const std::set<std::string> NewAliases = {"SH",    "CH",    "TH",   "CTH",
                                            "Sign",  "ASin",  "ACos", "ATan",
                                            "ASinH", "ACosH", "ATanH"};
  for (const TBuiltinName &Name : BuiltinNames()) {
    if (Name.Kind != TBuiltinKind::Function)
      continue;
    // A name the compiler does not know is a parameter of the text.
    TCompile Bare;
    Bare.SetText(Name.Name, "", true);
    const bool Known =
        !(Bare.GetErrorCode() == 0 && Bare.IfHaveParameter(Name.Name));
    if (!Known) {
      EXPECT_TRUE(NewAliases.contains(Name.Name)) << Name.Name;
      continue;
    }
    const std::string Call =
        std::string(Name.Name) + (Name.Operands == 1 ? "(1)" : "(1,2)");
    TCompile Compiler;
    Compiler.SetText(Call, "", true);
    EXPECT_EQ(Compiler.GetErrorCode(), 0) << Call;
  }
  // Lookup ignores case: HYPOT and hypot find the same entry, with two operands. A page name such
  // as area is not a built-in.
  EXPECT_TRUE(FindBuiltinName("HYPOT"));
  EXPECT_EQ(FindBuiltinName("hypot")->Operands, 2);
  EXPECT_FALSE(FindBuiltinName("area"));
}

// The compiler's exact messages count in either language, including "Unknown character" followed
// by a quoted character or a byte. The same words followed by anything else do not count, nor does
// a message without its final "!", nor an empty line.
TEST(PageNames, ErrorMessageLines) {
  EXPECT_TRUE(IsErrorMessageLine("语法发生错误!"));
  EXPECT_TRUE(IsErrorMessageLine("Wording error!"));
  EXPECT_TRUE(IsErrorMessageLine("Missing ')'"));
  EXPECT_TRUE(IsErrorMessageLine("Unknown character '#'"));
  EXPECT_TRUE(IsErrorMessageLine("Unknown character '€'"));
  EXPECT_TRUE(IsErrorMessageLine("Unknown character (byte 0x00)"));
  EXPECT_FALSE(IsErrorMessageLine("Unknown character soon"));
  EXPECT_TRUE(IsErrorMessageLine(TCompile::GetErrorPlain(10)));
  // What a failed fold says, as Enter writes it for 1/0.
  EXPECT_TRUE(IsErrorMessageLine("Division by zero"));
  EXPECT_TRUE(IsErrorMessageLine("Square root of a negative number"));
  EXPECT_TRUE(IsErrorMessageLine(TCompile::GetErrorGB(16)));
  EXPECT_FALSE(IsErrorMessageLine("语法发生错误"));
  EXPECT_FALSE(IsErrorMessageLine(""));
}

// --- the Enter of the window ----------------------------------------------

namespace {

// The editor operations the Enter uses, over a list of lines.
class PageEditor : public TEditorOperations {
public:
  // The page as a list of lines, changed in place by the Enter.
  Lines Page;
  // Index of the line the Enter acts on.
  int Caret = 0;

  int CaretLine() const override { return Caret; }
  std::string GetLine(int Index) const override {
    // Past the last line an empty string is returned instead of reading outside the list.
    return Index < int(Page.size()) ? Page[size_t(Index)] : "";
  }
  void SetLine(int Index, const std::string &Text) override {
    Page[size_t(Index)] = Text;
  }
  void InsertLineAfter(int Index, const std::string &Text) override {
    // The new line goes in right after Index.
    Page.insert(Page.begin() + Index + 1, Text);
  }
  void AppendLine(const std::string &Text) override { Page.push_back(Text); }
  // The whole-text, selection, scrolling and painting operations do nothing here; the test checks
  // only what the line operations leave in Page.
  std::string GetText() const override { return {}; }
  void SetText(const std::string &) override {}
  int GetSelStart() const override { return 0; }
  void SetSelStart(int) override {}
  int GetSelLength() const override { return 0; }
  void SetSelLength(int) override {}
  int GetFirstVisibleLine() const override { return 0; }
  void ScrollLines(int) override {}
  void SuspendPaint() override {}
  void ResumePaint() override {}
};

} // namespace

TEST(PageLineEvaluation, EnterOnEveryLineOfThePage) {
  PageEditor Editor;
  Editor.Page = {"r := 2.5", "area(x) := PI*x^2", "area(r)",
                 "ans*2",    "r := 1/zero",       "r+"};
  TSettingsStore Settings;
  // First-run defaults go in first, then two decimals and copying of results.
  WriteFirstRunDefaults(Settings);
  WriteSetting(Settings, KeyDecimals, "2");
  WriteSetting(Settings, KeyCopyResult, "1");
  int Snapshots = 0;
  TLineEvaluation Context;
  Context.Editor = &Editor;
  Context.Settings = &Settings;
  // Counts the snapshots the Enter takes.
  Context.TakeSnapshot = [&](TEditorOperations &) { ++Snapshots; };
  std::vector<std::string> Status;
  // One Enter on each of the six lines in turn; each status is built with the line number counted
  // from 1, in Chinese.
  for (Editor.Caret = 0; Editor.Caret < 6; ++Editor.Caret)
    Status.push_back(
        PageStatusText(PageLineEvaluation(Context), Editor.Caret + 1, false));
  // Definition lines stay as they are; values are appended; a compile
  // error becomes the last line.
  const Lines Expected = {"r := 2.5",
                          "area(x) := PI*x^2",
                          "area(r)=19.63",
                          "ans*2=39.26",
                          "r := 1/zero",
                          "r+",
                          TCompile::GetErrorGB(7)};
  // The compile error of "r+" is added as a new last line. "ans*2" gives 39.26, double the written
  // 19.63; doubling the full-precision value would round to 39.27.
  EXPECT_EQ(Editor.Page, Expected);
  // One snapshot per Enter.
  EXPECT_EQ(Snapshots, 6);
  // The status of a named value shows the set number of decimals: 2.50.
  EXPECT_EQ(Status[0], "r = 2.50");
  EXPECT_EQ(Status[1], "函数 area(x) 已定义");
  // A plain value line has an empty status.
  EXPECT_EQ(Status[2], "");
  EXPECT_EQ(Status[4], "第 5 行：计算 r 时出错：除数为零");
  EXPECT_EQ(Status[5], "第 6 行：" + TCompile::GetErrorGB(7) +
                           "；已忽略第 5 行：计算 r 时出错：除数为零");
}

// --- preview --------------------------------------------------------------

TEST(PagePreview, ValueErrorAndDefinitionTexts) {
  const TPageScope Scope =
      TPageScope::Above(Lines{"r := 2.5", "area(x) := PI*x^2"}, 2);
  // The arguments are the scope, the text, the decimals, the English switch and a time limit in
  // milliseconds. Value holds the bare number; Text puts "= " before it.
  TPreview Preview = PreviewPageLine(Scope, "area(r)", 2, false, 500);
  EXPECT_EQ(Preview.Kind, TPageLineKind::Value);
  EXPECT_EQ(Preview.Value, "19.63");
  EXPECT_EQ(Preview.Text, "= 19.63");
  Preview = PreviewPageLine(Scope, "area(r)+", 2, false, 500);
  EXPECT_EQ(Preview.Kind, TPageLineKind::Error);
  // The error is numbered as the third line and carries the compiler's message.
  EXPECT_EQ(Preview.Text, "第 3 行：" + TCompile::GetErrorGB(7));
  Preview = PreviewPageLine(Scope, "d := r*2", 0, true, 500);
  EXPECT_EQ(Preview.Kind, TPageLineKind::Definition);
  // r*2 is 5 with no decimals.
  EXPECT_EQ(Preview.Text, "d = 5");
  Preview = PreviewPageLine(Scope, "; note", 0, true, 500);
  // A note has no preview text.
  EXPECT_EQ(Preview.Text, "");
  // A run that goes on too long is stopped by the time limit.
  Preview =
      PreviewPageLine(Scope, "FF(0,1,x,1e9,FF(0,1,y,1e9,x*y))", 0, true, 50);
  // A 50 ms limit ends the nested integral; the message is in English because the switch is on.
  EXPECT_EQ(Preview.Kind, TPageLineKind::Fault);
  EXPECT_EQ(Preview.Text, "Line 3: calculation stopped");
}

// A compile error names the column where the compiler found it, counted in
// characters of the line as typed, when it can tell the place.
TEST(PageErrors, StatusNamesTheColumnOfACompileError) {
  // Columns count from 1 in characters of the typed line, so the "×", two bytes in UTF-8, counts
  // as one: column 3 is the bracket that is never closed.
  const TPageOutcome Outcome = EvaluatePageLine(Lines{"2×(3+4"}, 0, 0);
  ASSERT_EQ(Outcome.Kind, TPageLineKind::Error);
  EXPECT_EQ(Outcome.ErrorColumn, 3);
  EXPECT_EQ(PageStatusText(Outcome, 4, false),
            "第 4 行第 3 列：" + TCompile::GetErrorGB(8));
  EXPECT_EQ(PageStatusText(Outcome, 4, true), "Line 4, column 3: Missing ')'");
  // Without a known place the line number alone, as before.
  const TPageOutcome Unplaced = EvaluatePageLine(Lines{"1+"}, 0, 0);
  ASSERT_EQ(Unplaced.Kind, TPageLineKind::Error);
  EXPECT_EQ(Unplaced.ErrorColumn, 0);
  EXPECT_EQ(PageStatusText(Unplaced, 2, true),
            "Line 2: " + TCompile::GetErrorPlain(7));
  EXPECT_EQ(PageStatusText(Unplaced, 2, false),
            "第 2 行：" + TCompile::GetErrorGB(7));
}

// The definitions rewrite the text before the compiler sees it; the place
// it finds is told in the line as typed, at the call where it lies in
// what a definition put there.
TEST(PageErrors, TheColumnSurvivesTheDefinitions) {
  // Each line uses defined names, so the compiled text differs from the typed one and the
  // compiler's position must be mapped back. In "rent×(months+2", column 6 is the open bracket. In
  // "ans+rent)*(2", column 9 is the stray ")". In "sq (rent)*CUBE(2)+(1", column 19 is the last
  // bracket, with CUBE matched without regard to case.
  const Lines Above = {"rent := 750", "months := 12", "sq(x) := x*x",
                       "cube(x) := x*sq(x)", "half(x) := sqrt(x)/2"};
  const struct {
    const char *Line;
    int Column;
    const char *Plain;
  } Cases[] = {
      {"rent×(months+2", 6, "Missing ')'"},
      {"(3×rent", 1, "Missing ')'"},
      {"rent+sq(months) # 2", 17, "Unknown character '#'"},
      {"sq (rent)*CUBE(2)+(1", 19, "Missing ')'"},
      {"ans+rent)*(2", 9, "')' without a matching '('"},
      {"FF(0,1,x,x*rent)+(months", 18, "Missing ')'"},
      // a fold has no place of its own
      {"1+half(-4)", 0, "Square root of a negative number"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Line);
    Lines Page = Above;
    // A result above the line gives ans a value.
    Page.push_back("2+3=5");
    Page.push_back(Case.Line);
    const TPageOutcome Outcome = EvaluatePageLine(Page, Page.size() - 1, 0);
    ASSERT_EQ(Outcome.Kind, TPageLineKind::Error);
    // Shows that the definitions rewrote the text before it was compiled.
    EXPECT_NE(Outcome.Compiled, Case.Line);
    EXPECT_EQ(Outcome.Plain, Case.Plain);
    EXPECT_EQ(Outcome.ErrorColumn, Case.Column);
    const std::string Column = std::to_string(Case.Column);
    EXPECT_EQ(PageStatusText(Outcome, 19, true),
              (Case.Column > 0 ? "Line 19, column " + Column + ": "
                               : std::string("Line 19: ")) +
                  Case.Plain);
    EXPECT_EQ(PageStatusText(Outcome, 19, false),
              (Case.Column > 0 ? "第 19 行第 " + Column + " 列："
                               : std::string("第 19 行：")) +
                  TCompile::GetErrorGB(Outcome.ErrorCode));
  }
  // A definition that does not compile says why in plain English.
  for (const char *Wrong : {"b := sqrt(-1)", "f(x) := x+ln(0)"}) {
    const TPageOutcome Outcome = EvaluatePageLine(Lines{Wrong}, 0, 0);
    ASSERT_EQ(Outcome.Kind, TPageLineKind::DefinitionError) << Wrong;
    EXPECT_EQ(PageStatusText(Outcome, 1, true).substr(0, 8), "Line 1: ");
    EXPECT_TRUE(PageStatusText(Outcome, 1, true)
                    .ends_with(Wrong[0] == 'b'
                                   ? ": Square root of a negative number"
                                   : ": Logarithm of a number that is not "
                                     "positive"))
        << PageStatusText(Outcome, 1, true);
  }
  // A text the definitions did not make tells no place.
  EXPECT_EQ(OffsetInLine("r*(3", "(2)*(4", 5), -1);
  // OffsetInLine maps a 0-based offset in the compiled text back to the typed line. "(2)*(3" is
  // "r*(3" with r written out as "(2)". Offset 4, the last "(", maps to 2. Offset 1, inside what r
  // became, maps to 0, where r starts. Offset 6, past the end, gives -1, as does any offset in a
  // compiled text such as "(2)*(4" that is not the typed line rewritten.
  EXPECT_EQ(OffsetInLine("r*(3", "(2)*(3", 6), -1);
  EXPECT_EQ(OffsetInLine("r*(3", "(2)*(3", 4), 2);
  EXPECT_EQ(OffsetInLine("r*(3", "(2)*(3", 1), 0);
}

// --- names that count as 0 ------------------------------------------------

std::string Joined(const std::vector<std::string> &Names) {
  // Joins the names with single blanks, so an empty list gives an empty string.
  std::string Text;
  for (const std::string &Name : Names)
    Text += (Text.empty() ? "" : " ") + Name;
  return Text;
}

// Unknown lists each name once, in the spelling first written, ignoring case: "b+Ax+a+AX+b" gives
// "b Ax a". Names reached through a function or a named value count too, while built-ins, ans, an
// integral's variable and a function's own operand do not. e5 is a name but 2e5 is the number
// 200000. The name of a refused definition is unknown below it.
TEST(PageUnknownNames, TheNamesAValueCountsAsZeroThroughDefinitions) {
  struct Case {
    const char *What;
    Lines Page; // the last line is evaluated
    const char *Value;
    const char *Unknown; // as written, separated by blanks
  };
  const Case Cases[] = {
      {"a typo", {"rent := 1000", "rnet*12"}, "0", "rnet"},
      {"known names", {"rent := 1000", "rent*12"}, "12000", ""},
      {"built-ins, constants, E and Arr",
       {"sin(PI)+E*0+TRUE+Arr(2)+max(1, 2)"},
       "3",
       ""},
      {"ans without a line above", {"ans+1"}, "1", ""},
      {"the variable of an integral", {"FF(0, 1, t, t*2)"}, "1", ""},
      {"each name once, in the order of the line, as first written",
       {"b+Ax+a+AX+b"},
       "0",
       "b Ax a"},
      {"e5 is a name, 2e5 a number", {"e5+2e5"}, "200000", "e5"},
      {"through a function", {"f(x) := x+zz", "f(2)"}, "2", "zz"},
      {"through a function a function calls",
       {"g(y) := y*k", "f(x) := g(x)+1", "f(2)"},
       "1",
       "k"},
      {"through a named value", {"r := qq+1", "r*2"}, "2", "qq"},
      {"a named value through a function",
       {"f(x) := x+w", "r := f(1)", "r+v"},
       "1",
       "v w"},
      {"a function's operand is known", {"f(x) := x*2", "f(3)"}, "6", ""},
      {"the name of an ignored definition", {"r := 1+", "r+1"}, "1", "r"},
  };
  for (const Case &c : Cases) {
    const TPageOutcome Outcome = EvaluatePageLine(c.Page, c.Page.size() - 1, 0);
    EXPECT_EQ(Outcome.Kind, TPageLineKind::Value) << c.What;
    EXPECT_EQ(Outcome.Text, c.Value) << c.What;
    EXPECT_EQ(Joined(Outcome.Unknown), c.Unknown) << c.What;
  }
  // A definition line names what its own value counted as 0.
  const Lines Page{"r := qq*2+1"};
  // A definition line's outcome lists the names its own value counted as 0.
  const TPageOutcome Defined = EvaluatePageLine(Page, 0, 0);
  EXPECT_EQ(Defined.Kind, TPageLineKind::Definition);
  EXPECT_EQ(Joined(Defined.Unknown), "qq");
}

TEST(PageUnknownNames, TheStatusBarWarnsInBothLanguages) {
  const Lines Page{"rent := 1000", "rnet*months"};
  const TPageOutcome Outcome = EvaluatePageLine(Page, 1, 0);
  ASSERT_EQ(Outcome.Kind, TPageLineKind::Value);
  EXPECT_EQ(Outcome.Text, "0");
  // Several names are joined with commas in English and with the Chinese enumeration comma.
  EXPECT_EQ(PageStatusText(Outcome, 2, true),
            "rnet, months are not defined, counted as 0");
  EXPECT_EQ(PageStatusText(Outcome, 2, false),
            "rnet、months 未定义，按 0 计算");
  EXPECT_EQ(UnknownNamesText({"rnet"}, true),
            "rnet is not defined, counted as 0");
  // Beyond three names, the English text gives the first three and counts the rest, 5 - 3 = 2,
  // while the Chinese text gives the total, 5.
  EXPECT_EQ(UnknownNamesText({"a", "b", "c", "d", "e2"}, true),
            "a, b, c and 2 more are not defined, counted as 0");
  EXPECT_EQ(UnknownNamesText({"a", "b", "c", "d", "e2"}, false),
            "a、b、c 等 5 个名称未定义，按 0 计算");
  // A value without unknown names says nothing, as before.
  const Lines Known{"rent := 1000", "rent*12"};
  EXPECT_EQ(PageStatusText(EvaluatePageLine(Known, 1, 0), 2, true), "");
}

TEST(PageUnknownNames, StrictNamesRefuseTheLineAndTheDefinition) {
  // Builds a scope with strict names, adds every line but the last without outcomes, then
  // evaluates the last line.
  auto Strict = [](const Lines &Page) {
    TPageScope Scope;
    Scope.SetStrictNames(true);
    for (size_t i = 0; i + 1 < Page.size(); ++i)
      Scope.AddLine(Page[i]);
    return EvaluatePageLine(Scope, Page.back(), 0);
  };
  // Refused before it runs: no fault, no value.
  const TPageOutcome Refused = Strict({"rent := 1000", "1/rnet"});
  // The line is a ScriptError with UnknownName, not a Fault, since it never ran.
  EXPECT_EQ(Refused.Kind, TPageLineKind::ScriptError);
  EXPECT_EQ(Refused.Problem.Error, TPageError::UnknownName);
  EXPECT_EQ(PageStatusText(Refused, 2, true), "Line 2: rnet is not defined");
  EXPECT_EQ(PageStatusText(Refused, 2, false), "第 2 行：rnet 未定义");
  // Through a function: the function is refused where it is defined.
  EXPECT_EQ(Strict({"f(x) := x+zz"}).Kind, TPageLineKind::DefinitionError);
  // A definition with an unknown name is wrong; the lines below do
  // without it.
  const TPageOutcome Definition = Strict({"r := qq+1"});
  EXPECT_EQ(Definition.Kind, TPageLineKind::DefinitionError);
  EXPECT_EQ(PageStatusText(Definition, 1, true), "Line 1: qq is not defined");
  // With r's definition refused, "r*2" is refused too, and the refusal above it is reported in
  // Ignored with its own message.
  const TPageOutcome Below = Strict({"r := qq+1", "r*2"});
  EXPECT_EQ(Below.Kind, TPageLineKind::ScriptError);
  ASSERT_EQ(Below.Ignored.size(), 1u);
  EXPECT_EQ(PageProblemText(Below.Ignored[0], true), "qq is not defined");
  // Known names evaluate as ever.
  for (const Lines &Page : {Lines{"rent := 1000", "rent*12"}, Lines{"ans+1"},
                            Lines{"FF(0, 1, t, t*2)+E*0+Arr(1)"},
                            Lines{"f(x) := x*2", "r := f(3)", "r+f(1)"}}) {
    // Every kind of known name (ans, an integral's variable, E, Arr, and a named value through a
    // function) still evaluates with nothing unknown.
    const TPageOutcome Outcome = Strict(Page);
    EXPECT_EQ(Outcome.Kind, TPageLineKind::Value) << Page.back();
    EXPECT_TRUE(Outcome.Unknown.empty()) << Page.back();
  }
}
