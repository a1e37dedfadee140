// The tokeniser and its two scanners: token text, the entries it registers,
// literal conversion and its errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <locale>
#include <string>

#include "front/text_preparation.h"
#include "tcompile/TCompile.h"
#include "text_util.h"

struct Access {
  struct TResult {
    std::string Tokens; // upper case, as the compile loop receives them
    int32_t Error;
  };
  // The tokeniser with the table it registers names and literals in.
  struct TStage {
    TErrorRecord Errors;
    TParameterTable Table;
    TTextPreparation Preparation{{}, Errors};
    TStage() { Table.Reset(1024); }

    double Value(const std::string &Name) const {
      const int32_t Index = Table.Find(Name);
      EXPECT_GE(Index, 0) << Name;
      return Index < 0 ? 0.0 : *Table.CellAddress(Index);
    }
    int32_t UserCount() const {
      int32_t Count = 0;
      for (int32_t i = 0; i < Table.PParameterList; ++i)
        Count += Table.ParameterList[i].IsConst ? 0 : 1;
      return Count;
    }
  };
  // Tokenises Text (followed by end marks).
  static TResult Tokens(TStage &c, const std::string &Text) {
    std::string Out;
    c.Preparation.Tokenize(Out, Text + "#######", c.Table);
    for (char &Ch : Out)
      Ch = Ch >= 'a' && Ch <= 'z' ? Ch - 32 : Ch;
    if (c.Errors.Code == 0) {
      // One operation for every "@" token, in the compile loop's order.
      EXPECT_EQ(c.Preparation.GetOperations().size(),
                static_cast<size_t>(std::count(Out.begin(), Out.end(), '@')))
          << Text;
    }
    return {Out, c.Errors.Code};
  }
  static size_t Number(const std::string &Text, size_t Start) {
    return TTextPreparation::ScanNumber(Text, Start);
  }
};

namespace {

using TStage = Access::TStage;

std::string Tokens(const std::string &Text) {
  TStage c;
  const auto Result = Access::Tokens(c, Text);
  EXPECT_EQ(Result.Error, 0) << Text;
  return Result.Tokens;
}

int32_t TokenError(const std::string &Text) {
  TStage c;
  return Access::Tokens(c, Text).Error;
}

TEST(ScanNumber, Automaton) {
  const struct {
    const char *Text;
    size_t Start, Last;
  } Cases[] = {
      {"12", 1, 2},
      {"12.", 1, 3},
      {"12.5", 1, 4},
      {".5", 1, 2},
      {"1E5", 1, 3},
      {"1.5E-3", 1, 6},
      {".5e+2", 1, 5},
      {"007", 1, 3},
      {".", 1, 0},
      {"1E", 1, 0},
      {"1E+", 1, 0},
      {".E1", 1, 0},
      {"1EX", 1, 0},
      {"1E5X", 1, 3},
      {"1e5.5", 1, 3},
      {"1.E2", 1, 4},
      // A second "." ends the literal; the rest is a literal of its own.
      {"1.2.3", 1, 3},
      {"1.2.3", 4, 5},
      {"X12+", 2, 3},
      {"12#", 1, 2},
      {"X", 1, 0},
      {"12", 0, 0},
      {"12", 3, 0},
      {"", 1, 0},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Access::Number(Case.Text, Case.Start), Case.Last)
        << Case.Text << " from " << Case.Start;
}

// Positions are 0-based; no identifier gives Begin back.
TEST(IdentifierEnd, RunsOverWordCharacters) {
  EXPECT_EQ(text::IdentifierEnd("X1_Y+", 0), 4u);
  EXPECT_EQ(text::IdentifierEnd("_", 0), 1u);
  EXPECT_EQ(text::IdentifierEnd("ab", 1), 2u);
  EXPECT_EQ(text::IdentifierEnd("+ab", 1), 3u);
  EXPECT_EQ(text::IdentifierEnd("1X", 0), 0u);
  EXPECT_EQ(text::IdentifierEnd("A", 1), 1u);
  EXPECT_EQ(text::IdentifierEnd("A", 5), 5u);
}

TEST(Tokenize, TokenText) {
  const struct {
    const char *Text;
    const char *Tokens;
  } Cases[] = {
      {"SIN(X)", "@SIN&X@)"},
      {"sin(x)", "@SIN&X@)"},
      {"SIN+1", "@SIN@ADD&TCMSYS_CONST_0"},
      {"NOT(A)", "@NOT&A@)"},
      {"((1)MAX(2))",
       "@BRACKET@BRACKET&TCMSYS_CONST_0@)@MAX@BRACKET&TCMSYS_CONST_1@)@)"},
      // A two-operand name written as a call keeps its "(" as a bracket.
      {"TCMSYS_BOOLEANLT(A)", "@TCMSYS_BOOLEANLT@BRACKET&A@)"},
      {"A+B-C*D/E\\F%G^H", "&A@ADD&B@SUB&C@MUL&D@DIV&E@DIVE&F@MOD&G@POWER&H"},
      {"A>=B", "&A@TCMSYS_BOOLEANGE&B"},
      {"A=<B", "&A@TCMSYS_BOOLEANEQ@TCMSYS_BOOLEANLT&B"},
      {"A<>B<=C<D>E=F", "&A@TCMSYS_BOOLEANNE&B@TCMSYS_BOOLEANLE&C@TCMSYS_"
                        "BOOLEANLT&D@TCMSYS_BOOLEANGT&E@TCMSYS_BOOLEANEQ&F"},
      {"A=>B><C==D", "&A@TCMSYS_BOOLEANEQ@TCMSYS_BOOLEANGT&B@TCMSYS_BOOLEANGT@"
                     "TCMSYS_BOOLEANLT&C@TCMSYS_BOOLEANEQ@TCMSYS_BOOLEANEQ&D"},
      {"A<", "&A@TCMSYS_BOOLEANLT"},
      {"X1_Y", "&X1_Y"},
      {"2X", "&TCMSYS_CONST_0&X"},
      {"1.2.3", "&TCMSYS_CONST_0&TCMSYS_CONST_1"},
      {"(1)TCmSYS_FF_1_0002(2)", "@BRACKET&TCMSYS_CONST_0@)@TCMSYS_FF_1_0002@"
                                 "BRACKET&TCMSYS_CONST_1@)"},
      {"TCmSYS_FF_5", "&TCMSYS_FF_5"},
      {"SINE(1)", "&SINE@BRACKET&TCMSYS_CONST_1@)"},
      {"", ""},
      {"1#2", "&TCMSYS_CONST_0"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Tokens(Case.Text), Case.Tokens) << Case.Text;
}

// Literals and names enter the table in the order met: here PI takes index
// 1, so the literal 6 is constant 2.
TEST(Tokenize, WorkedExampleAndTableOrder) {
  TStage c;
  const auto Result = Access::Tokens(c, "2*SIN(PI/6)+((1)MAX(0-3))");
  ASSERT_EQ(Result.Error, 0);
  EXPECT_EQ(Result.Tokens,
            "&TCMSYS_CONST_0@MUL@SIN&PI@DIV&TCMSYS_CONST_2@)@ADD@BRACKET@"
            "BRACKET&TCMSYS_CONST_3@)@MAX@BRACKET&TCMSYS_CONST_4@SUB&TCMSYS_"
            "CONST_5@)@)");
  const std::vector<TParameterList> Table(c.Table.ParameterList.begin(),
                                          c.Table.ParameterList.begin() +
                                              c.Table.PParameterList);
  ASSERT_EQ(Table.size(), 6u);
  EXPECT_EQ(Table[1].CName, "&PI");
  EXPECT_TRUE(Table[1].IsConst);
  const double Values[] = {2, M_PI, 6, 1, 0, 3};
  for (size_t i = 0; i < 6; ++i)
    EXPECT_EQ(*Table[i].CAddress, Values[i]) << i;
}

TEST(Tokenize, RepeatedNamesAreRegisteredOnceLiteralsEveryTime) {
  TStage c;
  ASSERT_EQ(Access::Tokens(c, "X*X+1+1+E").Error, 0);
  EXPECT_EQ(c.Table.PParameterList, 4);
  EXPECT_EQ(c.UserCount(), 2); // X and E
  EXPECT_DOUBLE_EQ(c.Value("E"), M_E);
}

TEST(Tokenize, LiteralValues) {
  const struct {
    const char *Text;
    double Value;
  } Cases[] = {
      {"1.5E+3", 1500},
      {".5e+2", 50},
      {"12.", 12},
      {"0.1", 0.1},
      {"1E-5", 1e-5},
      {"1.7976931348623157E308", 1.7976931348623157e308},
      {"4.9E-324", 4.9e-324},
      // Too small for a double: the nearest value, 0.
      {"1E-400", 0.0},
      {"0.0000000000000000000000000000001E-300", 0.0},
      {"0E99999", 0.0},
  };
  for (const auto &Case : Cases) {
    TStage c;
    ASSERT_EQ(Access::Tokens(c, Case.Text).Error, 0) << Case.Text;
    EXPECT_EQ(c.Value("TCMSYS_CONST_0"), Case.Value) << Case.Text;
  }
}

// The decimal point is "." whatever locale the host has installed.
TEST(Tokenize, LiteralsIgnoreTheGlobalLocale) {
  struct TCommaPoint : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
  };
  const std::locale Saved =
      std::locale::global(std::locale(std::locale::classic(), new TCommaPoint));
  TStage c;
  const auto Result = Access::Tokens(c, "1.5");
  std::locale::global(Saved);
  EXPECT_EQ(Result.Error, 0);
  EXPECT_EQ(c.Value("TCMSYS_CONST_0"), 1.5);
}

TEST(Tokenize, Errors) {
  const struct {
    std::string Text;
    int32_t Error;
  } Cases[] = {
      {".", 13},
      {"1E", 13},
      {"2E+", 13},
      {".E1", 13},
      {"1+.", 13},
      {"1,2", 15},
      {"A B", 15},
      {" 1", 15},
      {"!", 15},
      {"$", 15},
      {";", 15},
      {"{", 15},
      {"[1]", 15},
      {"A\tB", 15},
      {std::string("1\0", 2), 15},
      {"\x80", 15},
      {"X\xC3\xA9", 15}, // a letter outside ASCII
      {"1E309", 15},     // beyond the double range
      {"1" + std::string(400, '0'), 15},
      // The spelling of an anonymous constant would shadow that constant.
      {"TCMSYS_CONST_3", 5},
      {"1+tcmsys_const_12", 5},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(TokenError(Case.Text), Case.Error) << Case.Text;
}

TEST(Tokenize, OtherGeneratedNamesStayUsable) {
  EXPECT_EQ(Tokens("TCMSYS_CONST_FF_X_0"), "&TCMSYS_CONST_FF_X_0");
  EXPECT_EQ(Tokens("TCMSYS_CONST_"), "&TCMSYS_CONST_");
  EXPECT_EQ(Tokens("TCMSYS_CONST_1A"), "&TCMSYS_CONST_1A");
  EXPECT_EQ(Tokens("TCMSYS_ARRAYADDRESS_ARR"), "&TCMSYS_ARRAYADDRESS_ARR");
}

// Entries registered before a failure stay in the table.
TEST(Tokenize, FailureKeepsEarlierEntries) {
  TStage c;
  EXPECT_EQ(Access::Tokens(c, "X+2+Y!Z").Error, 15);
  EXPECT_GE(c.Table.Find("X"), 0);
  EXPECT_GE(c.Table.Find("Y"), 0);
  EXPECT_LT(c.Table.Find("Z"), 0);
  EXPECT_EQ(c.Table.PParameterList, 3);
}

} // namespace
