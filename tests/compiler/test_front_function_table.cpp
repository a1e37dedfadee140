// The built-in function table and its look-up.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "object/compile_impl.h"
#include "tcompile/TCompile.h"

struct Access {
  static const TFunctionList *Table(const TCompileImpl &c) {
    return c.FunctionList;
  }
  static int32_t Used(const TCompileImpl &c) { return c.PFunctionList; }
  static int32_t Find(const TCompileImpl &c, const std::string &Name) {
    return c.FindFunction(Name);
  }
};

namespace {

const TFunctionList &Entry(const TCompileImpl &c, const std::string &Name) {
  const int32_t Index = Access::Find(c, Name);
  EXPECT_GE(Index, 0) << Name;
  static const TFunctionList Missing{};
  return Index < 0 ? Missing : Access::Table(c)[Index];
}

TEST(FunctionTable, HoldsUniqueUpperCaseNamesAndEmptySlots) {
  const TCompileImpl c;
  ASSERT_EQ(Access::Used(c), 97);
  std::set<std::string> Names;
  for (int i = 0; i < 128; ++i) {
    const TFunctionList &F = Access::Table(c)[i];
    if (i >= 97) {
      EXPECT_TRUE(F.FName.empty());
      EXPECT_EQ(F.FAddress, TOperation::None);
      EXPECT_EQ(F.FCCount, 0);
      continue;
    }
    ASSERT_FALSE(F.FName.empty());
    EXPECT_EQ(F.FName[0], '@');
    EXPECT_EQ(F.FName.find_first_of("abcdefghijklmnopqrstuvwxyz"),
              std::string::npos)
        << F.FName;
    EXPECT_TRUE(Names.insert(F.FName).second) << F.FName;
    EXPECT_NE(F.FAddress, TOperation::None) << F.FName;
  }
}

TEST(FunctionTable, OrderOfFilling) {
  const TCompileImpl c;
  const struct {
    int Index;
    const char *Name;
  } Rows[] = {{0, "@ADD"},
              {10, "@BRACKET"},
              {19, "@TG"},
              {30, "@TCMSYS_FLD_VALUE"},
              {44, "@TCMSYS_FSTP_VALUE"},
              {45, "@TCMSYS_IF_0"},
              {70, "@RND"},
              {73, "@TCMSYS_FF_0"},
              {76, "@AND"},
              {85, "@TCMSYS_BOOLEANGE"}};
  for (const auto &Row : Rows)
    EXPECT_EQ(Access::Table(c)[Row.Index].FName, Row.Name);
}

// Every operation has a name, so every operation can be compiled.
TEST(FunctionTable, EveryOperationIsReachable) {
  const TCompileImpl c;
  std::set<TOperation> Seen;
  for (int i = 0; i < Access::Used(c); ++i)
    Seen.insert(Access::Table(c)[i].FAddress);
  for (int Op = static_cast<int>(TOperation::Add);
       Op <= static_cast<int>(TOperation::BooleanGE); ++Op)
    EXPECT_TRUE(Seen.count(static_cast<TOperation>(Op))) << Op;
}

TEST(FunctionTable, AliasesShareOperationAndOperandCount) {
  const TCompileImpl c;
  const std::pair<const char *, const char *> Aliases[] = {
      {"TG", "TAN"},        {"ARCTG", "ARCTAN"},   {"ARCTG2", "ARCTAN2"},
      {"LOG10", "LOG"},     {"INT", "FLOOR"},      {"COT", "CTG"},
      {"TGH", "TANH"},      {"ARCTGH", "ARCTANH"}, {"COTH", "CTGH"},
      {"ARCCOT", "ARCCTG"}, {"ASECH", "ARCSECH"},  {"ACSCH", "ARCCSCH"},
      {"ACOTH", "ARCCOTH"}, {"RAND", "RND"},       {"RANDOM", "RND"},
      {"SH", "SINH"},       {"CH", "COSH"},        {"TH", "TANH"},
      {"CTH", "CTGH"},      {"SIGN", "SGN"},       {"ASIN", "ARCSIN"},
      {"ACOS", "ARCCOS"},   {"ATAN", "ARCTAN"},    {"ASINH", "ARCSINH"},
      {"ACOSH", "ARCCOSH"}, {"ATANH", "ARCTANH"},
  };
  for (const auto &[Alias, Name] : Aliases) {
    EXPECT_EQ(Entry(c, Alias).FAddress, Entry(c, Name).FAddress) << Alias;
    EXPECT_EQ(Entry(c, Alias).FCCount, Entry(c, Name).FCCount) << Alias;
  }
  EXPECT_NE(Entry(c, "LOG2").FAddress, Entry(c, "LOG").FAddress);
}

// A two-operand name is an infix operator; every other one absorbs its "(".
TEST(FunctionTable, TwoOperandNames) {
  const TCompileImpl c;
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
  for (int i = 0; i < Access::Used(c); ++i) {
    const TFunctionList &F = Access::Table(c)[i];
    EXPECT_EQ(F.FCCount, TwoOperands.count(F.FName) ? 2 : 1) << F.FName;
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
  const TCompileImpl c;
  const int32_t Sin = Access::Find(c, "@SIN");
  ASSERT_GE(Sin, 0);
  const int32_t FF1 = Access::Find(c, "@TCMSYS_FF_1");
  ASSERT_GE(FF1, 0);
  const struct {
    const char *Name;
    int32_t Expected;
  } Cases[] = {
      {"sin", Sin},
      {"Sin", Sin},
      {"@sIN", Sin},
      {"SINE", -1},
      {"SI", -1},
      {"", -1},
      {"@", -1},
      {"@@SIN", -1},
      // Numbered integral operators are found by their first 12 characters.
      {"TCmSYS_FF_1_0002", FF1},
      {"@tcmsys_ff_1_0255", FF1},
      {"TCMSYS_FF_1", FF1},
      {"TCMSYS_FF_5", -1},
      {"TCMSYS_FF_", -1},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Access::Find(c, Case.Name), Case.Expected) << Case.Name;
}

} // namespace
