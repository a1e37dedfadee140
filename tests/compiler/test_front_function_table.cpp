// The built-in names of the operation table and their look-up.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ops/operation_table.h"
#include "tcompile/TCompile.h"

namespace {

// Every name of a row: its token name, its aliases and its late aliases.
std::vector<std::string> NamesOf(const ops::TOperationRow &Row) {
  std::vector<std::string> Names;
  for (std::string_view List : {Row.Name, Row.Aliases, Row.LateAliases}) {
    while (!List.empty()) {
      const size_t Blank = List.find(' ');
      Names.emplace_back(List.substr(0, Blank));
      List = Blank == std::string_view::npos ? std::string_view{}
                                             : List.substr(Blank + 1);
    }
  }
  return Names;
}

const ops::TOperationRow &Entry(const std::string &Name) {
  const TOperation Operation = ops::Find(Name).Operation;
  EXPECT_NE(Operation, TOperation::None) << Name;
  return ops::RowOf(Operation);
}

std::string Upper(std::string Text) {
  for (char &c : Text)
    c = c >= 'a' && c <= 'z' ? c - 32 : c;
  return Text;
}

// Names are unique regardless of case, begin with "@", and each resolves
// to its own row; every operation but None has a name.
TEST(FunctionTable, NamesAreUniqueAndResolveToTheirRow) {
  std::set<std::string> Names;
  int Count = 0;
  for (const ops::TOperationRow &Row : ops::Rows()) {
    const std::vector<std::string> RowNames = NamesOf(Row);
    EXPECT_EQ(RowNames.empty(), Row.Operation == TOperation::None)
        << static_cast<int>(Row.Operation);
    for (const std::string &Name : RowNames) {
      ++Count;
      ASSERT_FALSE(Name.empty());
      EXPECT_EQ(Name[0], '@');
      EXPECT_TRUE(Names.insert(Upper(Name)).second) << Name;
      EXPECT_EQ(ops::Find(Name).Operation, Row.Operation) << Name;
      EXPECT_EQ(ops::Find(Name.substr(1)).Operation, Row.Operation) << Name;
    }
  }
  EXPECT_EQ(Count, 101);
}

// The token names the tokeniser writes for operator characters and the
// names the rewriting stages generate.
TEST(FunctionTable, GeneratedAndOperatorNames) {
  const struct {
    const char *Name;
    TOperation Operation;
  } Rows[] = {{"@ADD", TOperation::Add},
              {"@BRACKET", TOperation::Bracket},
              {"@TG", TOperation::Tan},
              {"@TCMSYS_FLD_VALUE", TOperation::FldValue},
              {"@TCMSYS_FSTP_VALUE", TOperation::FstpValue},
              {"@TCMSYS_IF_0", TOperation::If0},
              {"@RND", TOperation::Rnd},
              {"@TCMSYS_FF_0", TOperation::FF0},
              {"@AND", TOperation::And},
              {"@TCMSYS_BOOLEANGE", TOperation::BooleanGE}};
  for (const auto &Row : Rows)
    EXPECT_EQ(ops::Find(Row.Name).Operation, Row.Operation) << Row.Name;
}

// Every operation has a name, so every operation can be compiled.
TEST(FunctionTable, EveryOperationIsReachable) {
  std::set<TOperation> Seen;
  for (const ops::TOperationRow &Row : ops::Rows()) {
    for (const std::string &Name : NamesOf(Row))
      Seen.insert(ops::Find(Name).Operation);
  }
  for (int Op = static_cast<int>(TOperation::Add);
       Op <= static_cast<int>(TOperation::BooleanGE); ++Op)
    EXPECT_TRUE(Seen.count(static_cast<TOperation>(Op))) << Op;
}

TEST(FunctionTable, AliasesShareOperationAndOperandCount) {
  const std::pair<const char *, const char *> Aliases[] = {
      {"TG", "TAN"},        {"ARCTG", "ARCTAN"},   {"ARCTG2", "ARCTAN2"},
      {"LOG10", "LOG"},     {"INT", "FLOOR"},      {"COT", "CTG"},
      {"TGH", "TANH"},      {"ARCTGH", "ARCTANH"}, {"COTH", "CTGH"},
      {"ARCCOT", "ARCCTG"}, {"ASECH", "ARCSECH"},  {"ACSCH", "ARCCSCH"},
      {"ACOTH", "ARCCOTH"}, {"RAND", "RND"},       {"RANDOM", "RND"},
      {"SH", "SINH"},       {"CH", "COSH"},        {"TH", "TANH"},
      {"CTH", "CTGH"},      {"SIGN", "SGN"},       {"ASIN", "ARCSIN"},
      {"ACOS", "ARCCOS"},   {"ATAN", "ARCTAN"},    {"ASINH", "ARCSINH"},
      {"ACOSH", "ARCCOSH"}, {"ATANH", "ARCTANH"},  {"ACOT", "ARCCTG"},
      {"ATAN2", "ARCTAN2"}, {"LG", "LOG"},         {"POW", "POWER"},
  };
  for (const auto &[Alias, Name] : Aliases) {
    EXPECT_EQ(Entry(Alias).Operation, Entry(Name).Operation) << Alias;
    EXPECT_EQ(Entry(Alias).Count, Entry(Name).Count) << Alias;
  }
  EXPECT_NE(Entry("LOG2").Operation, Entry("LOG").Operation);
}

// A two-operand name is an infix operator; every other one absorbs its "(".
TEST(FunctionTable, TwoOperandNames) {
  const std::set<std::string> TwoOperands = {"@ADD",
                                             "@SUB",
                                             "@MUL",
                                             "@DIV",
                                             "@DIVE",
                                             "@MOD",
                                             "@POWER",
                                             "@INTPOWER",
                                             "@MAX",
                                             "@MIN",
                                             "@ARCTAN2",
                                             "@ARCTG2",
                                             "@ATAN2",
                                             "@POW",
                                             "@HYPOT",
                                             "@TCMSYS_FSTP_VALUE",
                                             "@TCMSYS_IF_0",
                                             "@TCMSYS_IF_1",
                                             "@SQRADD",
                                             "@TCMSYS_FF_0",
                                             "@TCMSYS_FF_1",
                                             "@TCMSYS_FF_2",
                                             "@AND",
                                             "@OR",
                                             "@XOR",
                                             "@TCMSYS_BOOLEANEQ",
                                             "@TCMSYS_BOOLEANNE",
                                             "@TCMSYS_BOOLEANLT",
                                             "@TCMSYS_BOOLEANGT",
                                             "@TCMSYS_BOOLEANLE",
                                             "@TCMSYS_BOOLEANGE"};
  for (const ops::TOperationRow &Row : ops::Rows()) {
    for (const std::string &Name : NamesOf(Row))
      EXPECT_EQ(Row.Count, TwoOperands.count(Upper(Name)) ? 2 : 1) << Name;
  }
}

// The short spellings compute exactly what their operations compute, folded
// and at run time.
TEST(FunctionTable, ShortSpellingsGiveTheirOperationsValues) {
  const struct {
    const char *Alias, *Name;
    double X;
  } Cases[] = {
      {"sh", "SinH", 0.75},    {"ch", "CosH", -1.25},
      {"th", "TanH", 0.4},     {"cth", "CtgH", 0.4},
      {"sign", "Sgn", -3},     {"sign", "Sgn", 0},
      {"asin", "ArcSin", 0.3}, {"acos", "ArcCos", -0.6},
      {"atan", "ArcTan", 7},   {"asinh", "ArcSinH", -2.5},
      {"acosh", "ArcCosH", 3}, {"atanh", "ArcTanH", 0.25},
  };
  for (const auto &Case : Cases) {
    for (const bool Fold : {false, true}) {
      double Values[2] = {};
      const std::string Names[2] = {Case.Alias, Case.Name};
      for (int k = 0; k < 2; ++k) {
        TCompile C;
        C.SetEnabledOptimizeConst(Fold);
        ASSERT_TRUE(
            C.SetText(Fold ? Names[k] + "(" + std::to_string(Case.X) + ")"
                           : Names[k] + "(X)",
                      "X", false));
        C.SetParameter("X", Case.X);
        ASSERT_TRUE(C.Compile()) << Names[k] << " " << C.GetErrorCode();
        C.SetParameter("X", Case.X);
        const TRunResult R = C.RunChecked();
        ASSERT_EQ(R.Fault, TRunFault::None) << Names[k];
        Values[k] = R.Value;
      }
      EXPECT_EQ(Values[0], Values[1])
          << Case.Alias << "(" << Case.X << ") folded " << Fold;
    }
  }
}

// acot, atan2, lg and pow compile to what their long forms compile to and
// give the same values, folded and at run time, in the exact and the fast
// back end; pow(a, b) is a^b.
TEST(FunctionTable, LateShortSpellingsEqualTheirLongForms) {
  const struct {
    const char *Alias, *Long;
    double X, Y;
  } Cases[] = {
      {"acot(X)", "arccot(X)", 0.75, 0},
      {"acot(X)", "arcctg(X)", -4, 0},
      {"atan2(X,Y)", "arctan2(X,Y)", 1, -2},
      {"lg(X)", "log(X)", 1000, 0},
      {"lg(X)", "log10(X)", 0.02, 0},
      {"pow(X,Y)", "power(X,Y)", 2, 0.5},
      {"pow(X,Y)", "X^Y", -2, 3},
      {"pow(X,Y)*2", "X^Y*2", 3, 2},
      {"2*pow(X,Y)", "2*X^Y", 9, 0.5},
      {"pow(X,Y)^2", "power(X,Y)^2", 2, 3},
  };
  auto Substitute = [](std::string Text, double X, double Y) {
    for (auto [Name, Value] : {std::pair{'X', X}, std::pair{'Y', Y}}) {
      for (size_t At; (At = Text.find(Name)) != std::string::npos;)
        Text.replace(At, 1, "(" + std::to_string(Value) + ")");
    }
    return Text;
  };
  for (const auto &Case : Cases) {
    for (const bool Fold : {false, true}) {
      for (const bool Fast : {false, true}) {
        double Values[2] = {};
        int32_t Lengths[2] = {};
        const char *Texts[2] = {Case.Alias, Case.Long};
        for (int k = 0; k < 2; ++k) {
          TCompile C;
          C.SetEnabledOptimizeConst(Fold);
          C.SetEnabledFastCode(Fast);
          const std::string Text =
              Fold ? Substitute(Texts[k], Case.X, Case.Y) : Texts[k];
          ASSERT_TRUE(C.SetText(Text, "X,Y", false)) << Text;
          ASSERT_TRUE(C.Compile()) << Text << " error " << C.GetErrorCode();
          C.SetParameter("X", Case.X);
          C.SetParameter("Y", Case.Y);
          const TRunResult R = C.RunChecked();
          ASSERT_EQ(R.Fault, TRunFault::None) << Text;
          Values[k] = R.Value;
          Lengths[k] = C.GetExeCodeLength();
        }
        EXPECT_EQ(Values[0], Values[1])
            << Case.Alias << " folded " << Fold << " fast " << Fast;
        EXPECT_EQ(Lengths[0], Lengths[1])
            << Case.Alias << " folded " << Fold << " fast " << Fast;
      }
    }
  }
}

// A short spelling that a host registered as a parameter before it became
// a built-in stays that parameter; everywhere else the name is the
// function, and a bare use of it is no longer a parameter.
TEST(FunctionTable, RegisteredParameterKeepsAShortSpelling) {
  {
    TCompile C; // declared in the parameter list
    ASSERT_TRUE(C.SetText("sh*2+sin(1)*0", "SH", false));
    C.SetParameter("SH", 3);
    ASSERT_TRUE(C.Compile());
    EXPECT_EQ(C.GetFunctionValue({3}), 6);
  }
  {
    TCompile C; // an exterior cell
    double Cell = 5;
    ASSERT_TRUE(C.SetText("sign+1", "", false));
    ASSERT_TRUE(C.SetExteriorParameter("SIGN", &Cell));
    ASSERT_TRUE(C.Compile());
    EXPECT_EQ(C.RunChecked().Value, 6);
  }
  {
    TCompile C; // a definition replaces the word before anything else
    ASSERT_TRUE(C.SetText("th+1", "", false));
    ASSERT_TRUE(C.Define("TH", "4"));
    ASSERT_TRUE(C.Compile());
    EXPECT_EQ(C.RunChecked().Value, 5);
  }
  {
    TCompile C; // a bare use of the unregistered name is refused
    EXPECT_FALSE(C.SetText("ch+1", "", true));
    EXPECT_NE(C.GetErrorCode(), 0);
  }
  {
    TCompile C; // a parameter of an older built-in's name did not work
    EXPECT_FALSE(C.SetText("sin+1", "SIN", true)); // before either
  }
}

TEST(FunctionTable, LookUp) {
  const struct {
    const char *Name;
    TOperation Expected;
  } Cases[] = {
      {"sin", TOperation::Sin},
      {"Sin", TOperation::Sin},
      {"@sIN", TOperation::Sin},
      {"SINE", TOperation::None},
      {"SI", TOperation::None},
      {"", TOperation::None},
      {"@", TOperation::None},
      {"@@SIN", TOperation::None},
      // Numbered integral operators are found by their first 12 characters.
      {"TCmSYS_FF_1_0002", TOperation::FF1},
      {"@tcmsys_ff_1_0255", TOperation::FF1},
      {"TCMSYS_FF_1", TOperation::FF1},
      {"TCMSYS_FF_5", TOperation::None},
      {"TCMSYS_FF_", TOperation::None},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(ops::Find(Case.Name).Operation, Case.Expected) << Case.Name;
  // The late names, and only they, give way to a registered parameter.
  EXPECT_TRUE(ops::Find("sh").Late);
  EXPECT_TRUE(ops::Find("ATANH").Late);
  EXPECT_FALSE(ops::Find("SINH").Late);
  EXPECT_FALSE(ops::Find("TG").Late);
}

} // namespace
