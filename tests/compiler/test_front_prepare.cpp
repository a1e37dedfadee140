// Text preparation: the normalising steps, the pipeline's token text, its
// errors, and texts that must end in a result or an error whatever they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "front/text_preparation.h"
#include "tcompile/TCompile.h"

struct Access {
  struct TResult {
    std::string Text;
    int32_t Error;
  };
  // The text after the normalising steps (before integrals, IF and lists).
  static TResult Normalised(const std::string &Text, bool Notes = true) {
    TErrorRecord Errors;
    TTextPreparation Preparation({Notes}, Errors);
    std::string Work = Text;
    Preparation.NormaliseText(Work);
    return {Work, Errors.Code};
  }
  // The prepared token text, as Compile makes it.
  static TResult Prepared(const std::string &Text, bool Notes = true) {
    TErrorRecord Errors;
    TParameterTable Table;
    Table.Reset(1024);
    TTextPreparation Preparation({Notes}, Errors);
    const std::optional<TPreparedText> Done = Preparation.Prepare(Text, Table);
    EXPECT_EQ(Done.has_value(), Errors.Code == 0);
    if (!Done)
      return {Text, Errors.Code};
    // One operation for every "@" token, for the compile loop to take.
    EXPECT_EQ(Done->Operations.size(),
              static_cast<size_t>(
                  std::count(Done->Tokens.begin(), Done->Tokens.end(), '@')))
        << Text;
    return {Done->Tokens, Errors.Code};
  }
};

namespace {

const std::string Marks = "#######";

TEST(Normalise, WorkedExamples) {
  const struct {
    const char *Text;
    const char *Expected;
  } Cases[] = {
      {"5 mod 3", "5%3"},
      {"2 ** 3", "2^3"},
      {"( 1 + 2 ) * 3", "(1+2)*3"},
      {"-2^2", "0-2^2"},
      {"max(+1, -2)", "MAX(1,0-2)"},
      {"2*-3", "2*-3"},
      {"1+2 {note} *3", "1+2*3"},
      {"sin (x) // angle", "SIN(X)"},
  };
  for (const auto &Case : Cases) {
    const auto Result = Access::Normalised(Case.Text);
    EXPECT_EQ(Result.Error, 0) << Case.Text;
    EXPECT_EQ(Result.Text, Case.Expected) << Case.Text;
  }
}

TEST(Normalise, OperatorSpellingsBlanksAndSigns) {
  const struct {
    const char *Text;
    const char *Expected;
  } Cases[] = {
      // MOD needs a real space (or the text's end) on both sides.
      {"mod 3", "%3"},
      {"5 MOD", "5%"},
      {"5 MOD MOD 3", "5%%3"},
      {"5 MOD(3)", "5 MOD(3)"},
      {"A MODE B", "A MODE B"},
      {"5\tMOD 3", "5 MOD 3"},
      {"5 MOD\r\n3", "5 MOD  3"},
      {"2***3", "2***3"},
      {"2****3", "2****3"},
      {"2**3**4", "2^3^4"},
      {"2 3", "2 3"},
      {"  1   +   2  ", "1+2"},
      {"A  B", "A  B"},
      {"\t1\t", "1"},
      {"1E-5", "1E-5"},
      {"2E+3", "2E+3"},
      {"(+x)", "(X)"},
      {"(-x)", "(0-X)"},
      {"+-1", "0-1"},
      {"--1", "0--1"},
      {"f(1,+2,-3)", "F(1,2,0-3)"},
      {"a=-1", "A=-1"},
      {"", ""},
      {"   ", ""},
      // Comments: "//" ends only at CR LF; a lone LF does not end it.
      {"1 // x\n+2", "1"},
      {"1 // x\r\n+2", "1+2"},
      {"1 /* x */ + 2", "1+2"},
      {"1+{a}{b}2", "1+2"},
      {"1 {x} 2", "1   2"},
      {"1 {#} +2", "1+2"},
      {"1}+2*/3", "1}+2*/3"},
      {"1/*/ */", "1"},
  };
  for (const auto &Case : Cases) {
    const auto Result = Access::Normalised(Case.Text);
    EXPECT_EQ(Result.Error, 0) << Case.Text;
    EXPECT_EQ(Result.Text, Case.Expected) << Case.Text;
  }
}

TEST(Normalise, CommentsSwitchedOff) {
  EXPECT_EQ(Access::Normalised("1/*x*/", false).Text, "1/*X*/");
  EXPECT_EQ(Access::Normalised("1 {x}", false).Text, "1 {X}");
  EXPECT_EQ(Access::Normalised("1 // x", false).Text, "1//X");
}

TEST(Prepare, WorkedExampleTokenText) {
  const auto Result = Access::Prepared("2*sin(pi/6)+max(1,-3)");
  EXPECT_EQ(Result.Error, 0);
  EXPECT_EQ(Result.Text,
            "&TCMSYS_CONST_0@MUL@SIN&PI@DIV&TCMSYS_CONST_2@)@ADD@BRACKET@"
            "BRACKET&TCMSYS_CONST_3@)@MAX@BRACKET&TCMSYS_CONST_4@SUB&TCMSYS_"
            "CONST_5@)@)" +
                Marks);
}

TEST(Prepare, StagesRunInOrder) {
  // The integral's limits hold an IF and a two-operand call; its expression
  // holds IF of the integration variable.
  const auto Result =
      Access::Prepared("ff(if(a,0,1), max(1,2), t, if(t>0,t,-t))");
  EXPECT_EQ(Result.Error, 0);
  EXPECT_EQ(Result.Text.find(','), std::string::npos);
  EXPECT_NE(Result.Text.find("@TCMSYS_FF_0_0000"), std::string::npos);
  EXPECT_NE(Result.Text.find("&TCMSYS_CONST_FF_X_0"), std::string::npos);
  EXPECT_NE(Result.Text.find("@TCMSYS_IF_1"), std::string::npos);
  EXPECT_EQ(Result.Text.find("&T@"), std::string::npos);
}

TEST(Prepare, OnlyCommentsGiveOnlyEndMarks) {
  EXPECT_EQ(Access::Prepared("{nothing}").Text, Marks);
  EXPECT_EQ(Access::Prepared("  // note").Text, Marks);
}

TEST(Prepare, Errors) {
  const struct {
    const char *Text;
    bool Notes;
    int32_t Error;
  } Cases[] = {
      {"(1", true, 8},
      {")(", true, 8},
      {"1+2 {(}", true, 8}, // brackets are counted before comments go
      {"1 /* x", true, 16},
      {"{ 1", true, 16},
      {"1#2", true, 15},
      {"1 {x}", false, 15},
      {"1 {#}", false, 15},
      {"2 3", true, 15},
      {"5 MOD(3)", true, 15},
      {"A MODE B", true, 15},
      {"A AND B", true, 15},
      {"FF(0,1,2,X)", true, 12},
      {"FF(0,1,X)", true, 12},
      {"IF X", true, 18},
      {"IF(A,B)", true, 18},
      {"(1,2)", true, 11},
      {"1,2", true, 11},
      {"1E+", true, 13},
      {"TCMSYS_CONST_0+1", true, 5},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Access::Prepared(Case.Text, Case.Notes).Error, Case.Error)
        << Case.Text;
}

// Besides the token text, the compile loop gets the operations in token
// order and every integral call with its level and where its limits end.
TEST(Prepare, HandsOnOperationsAndIntegralHeads) {
  TErrorRecord Errors;
  TParameterTable Table;
  Table.Reset(1024);
  TTextPreparation Preparation({}, Errors);
  const auto Simple = Preparation.Prepare("2*sin(x)-max(1,y)", Table);
  ASSERT_TRUE(Simple.has_value());
  const std::vector<TOperation> Operations = {
      TOperation::Mul,  TOperation::Sin,     TOperation::None,
      TOperation::Sub,  TOperation::Bracket, TOperation::Bracket,
      TOperation::None, TOperation::Max,     TOperation::Bracket,
      TOperation::None, TOperation::None};
  EXPECT_EQ(Simple->Operations, Operations);
  EXPECT_TRUE(Simple->Integrals.empty());

  // One call in the limits of another stays at its level; the one in the
  // expression is a level deeper.
  const auto Nested =
      Preparation.Prepare("FF(0,FF(1,2,U,U),T,T*FF(0,1,S,S))", Table);
  ASSERT_TRUE(Nested.has_value());
  ASSERT_EQ(Nested->Integrals.size(), 3u);
  const std::pair<int32_t, size_t> Heads[] = {{0, 16}, {0, 11}, {1, 27}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(Nested->Integrals[i].Level, Heads[i].first) << i;
    EXPECT_EQ(Nested->Integrals[i].LimitsEnd, Heads[i].second) << i;
  }
  // What Prepare handed on is not kept for the next text.
  EXPECT_TRUE(Preparation.GetIntegrals().empty());
  EXPECT_TRUE(Preparation.GetOperations().empty());
  EXPECT_EQ(Errors.Code, 0);
}

// Whatever the text, preparation ends with a token text or an error.
TEST(Prepare, HostileTextsEndInResultOrError) {
  std::vector<std::string> Texts = {
      "",
      "   ",
      "#",
      "########",
      std::string(3, '\0'),
      std::string(100000, '(') + "1" + std::string(100000, ')'),
      std::string(100000, '('),
      std::string(100000, ')'),
  };
  std::string Ones;
  for (int i = 0; i < 500000; ++i)
    Ones += "1+";
  Texts.push_back(Ones);
  std::string Ifs, Maxes, Commas;
  for (int i = 0; i < 20000; ++i) {
    Ifs += "IF(A,";
    Maxes += "MAX(1,";
    Commas += ",";
  }
  Texts.push_back(Ifs + "1,2" + std::string(20000, ')'));
  Texts.push_back(Maxes + "1" + std::string(20000, ')'));
  Texts.push_back("(" + Commas + ")");
  std::mt19937 Random(7);
  const std::string Alphabet = "FFIF(),,X1.E+-*/ #{}/*MOD\t\r\n";
  for (int i = 0; i < 300; ++i) {
    std::string Text;
    for (int n = Random() % 60; n > 0; --n)
      Text += i % 2 ? static_cast<char>(Random() % 256)
                    : Alphabet[Random() % Alphabet.size()];
    Texts.push_back(Text);
  }
  for (size_t i = 0; i < Texts.size(); ++i) {
    // The long texts once, the short ones with comments on and off.
    for (const bool Notes : {true, false}) {
      if (!Notes && Texts[i].size() > 1000)
        continue;
      const auto Result = Access::Prepared(Texts[i], Notes);
      if (Result.Error == 0) {
        ASSERT_GE(Result.Text.size(), Marks.size()) << i;
        EXPECT_EQ(Result.Text.substr(Result.Text.size() - Marks.size()), Marks)
            << i;
      } else {
        EXPECT_TRUE(Result.Error == 5 ||
                    (Result.Error >= 8 && Result.Error <= 18))
            << i << ": " << Result.Error;
      }
    }
  }
}

// The prepared text reaches the compile loop; these values come from the
// whole pipeline.
TEST(Prepare, CompiledValues) {
  const struct {
    const char *Text;
    double Value;
  } Cases[] = {
      {"2*sin(pi/6)+max(1,-3)", 2.0},
      {"7 mod 3", 1.0},
      {"2 ** 3", 8.0},
      {"-2^2", -4.0},
      {"max(+1, -2)", 1.0},
      {"if(1>2, 10, 20)", 20.0},
      {"if(2>1, 10, 20) + 1 {note}", 11.0},
      {"ff(0,1,x,x)", 0.5},
  };
  for (const auto &Case : Cases) {
    TCompile c;
    ASSERT_TRUE(c.SetText(Case.Text, "", true))
        << Case.Text << ": error " << c.GetErrorCode();
    const TRunResult Run = c.RunChecked();
    EXPECT_EQ(Run.Fault, TRunFault::None) << Case.Text;
    EXPECT_NEAR(Run.Value, Case.Value, 1e-9) << Case.Text;
  }
}

} // namespace
