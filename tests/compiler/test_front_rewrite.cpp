// The three rewriting stages (integrals, IF, argument lists): worked
// examples, errors, the integral level limit, and agreement with plain
// "rewrite the first construct, search again" versions on generated texts.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "front/text_preparation.h"
#include "tcompile/TCompile.h"

// Each wrapper makes its own TStage, so no error code or level counter carries over from one call
// to the next.
struct Access {
  struct TResult {
    std::string Text;
    int32_t Error;
  };
  // A preparation with its own error record for every call.
  struct TStage {
    TErrorRecord Errors;
    // Errors is declared before Preparation, so it is already constructed when Preparation is
    // given it.
    TTextPreparation Preparation{{}, Errors};
  };
  // Runs only the integral stage on Text as given; callers append the end marks themselves.
  static TResult Integrals(const std::string &Text) {
    TStage Stage;
    std::string Out;
    Stage.Preparation.ExpandIntegrals(Out, Text);
    // Checked after every call, failed ones included: the nesting counter must be back at 0
    // whichever way the stage returned.
    EXPECT_EQ(Stage.Preparation.GetIntegralLevel(), 0)
        << "level counter not restored";
    return {Out, Stage.Errors.Code};
  }
  static TResult If(const std::string &Text) {
    TStage Stage;
    std::string Out;
    Stage.Preparation.ExpandIf(Out, Text);
    return {Out, Stage.Errors.Code};
  }
  static TResult Lists(const std::string &Text) {
    TStage Stage;
    std::string Out;
    Stage.Preparation.RewriteArgumentLists(Out, Text);
    return {Out, Stage.Errors.Code};
  }
  // The three stages in the order of the preparation pipeline.
  static TResult All(const std::string &Text) {
    TStage Stage;
    TTextPreparation &c = Stage.Preparation;
    std::string A, B, C;
    // Each stage's input gets end marks and they pass through to its output, so C ends in runs of
    // '#' and cutting at the first one leaves the rewritten text. All three stages are called even
    // after one fails, and they share one error record.
    c.ExpandIntegrals(A, Text + "########");
    c.ExpandIf(B, A + "#######");
    c.RewriteArgumentLists(C, B + "#######");
    if (Stage.Errors.Code != 0)
      return {"", Stage.Errors.Code};
    return {C.substr(0, C.find('#')), 0};
  }
};

namespace {

const std::string Marks = "#######";

// --- plain versions: rewrite the first construct, then search again ----------

constexpr size_t npos = std::string::npos;

// Lower-case letters count here, so "aFF(" is no integral and a lower-case name before '(' still
// names a list.
bool IsWord(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_';
}
// Lower-case letters are left out: only an upper-case word character before "IF" stops it being a
// call, so "aIF(" is rewritten while "DIF(" is not.
bool IsUpperWord(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// ASCII letters only; every other byte is returned unchanged.
char Upper(char c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

// The ")" closing the "(" at Open: the first that leaves its level.
size_t Close(const std::string &T, size_t Open) {
  // Depth counts the '(' opened after Open; the postfix decrement compares before lowering, so a
  // ')' met at depth 0 is the match. For "(a(b)c)" with Open 0, the ')' at 4 brings the depth back
  // to 0 and the one at 6 is returned. An unclosed bracket gives npos, and T[Open] itself is never
  // read.
  int Depth = 0;
  for (size_t i = Open + 1; i < T.size(); ++i) {
    if (T[i] == '(')
      ++Depth;
    else if (T[i] == ')' && Depth-- == 0)
      return i;
  }
  return npos;
}

// The first comma at the starting level in [From, To).
size_t Comma(const std::string &T, size_t From, size_t To) {
  // An npos bound gives npos, so callers can chain K1, K2 and K3 without checking each one.
  if (From == npos || To == npos)
    return npos;
  int Depth = 0;
  for (size_t i = From; i < To; ++i) {
    if (T[i] == '(')
      ++Depth;
    else if (T[i] == ')')
      --Depth;
    else if (T[i] == ',' && Depth == 0)
      return i;
  }
  return npos;
}

// Reference rewriter: each method finds the first construct in the whole text, rewrites it and
// searches again from the start. Level is the integral nesting depth while an expression is
// renamed; Error keeps the first error code (12 for integrals, 18 for IF, 11 for lists) and stops
// further work.
struct TPlain {
  int Level = 0;
  int Error = 0;

  std::string Substitute(const std::string &E, const std::string &V) {
    // The name takes the current level, which is then raised so that integrals inside this
    // expression get the next level and the next name.
    const std::string Name = "TCMSYS_CONST_FF_X_" + std::to_string(Level++);
    std::string S = "(" + E + ")";
    // The bounds skip the added brackets. An identifier starts only at a letter or '_', so in "2t"
    // the t is still matched after the digit is passed, while "ft" and "t2" are different words;
    // the match ignores case.
    for (size_t i = 1; i + 1 < S.size();) {
      const char c = S[i];
      if (!((Upper(c) >= 'A' && Upper(c) <= 'Z') || c == '_')) {
        ++i;
        continue;
      }
      size_t e = i;
      while (e < S.size() && IsWord(S[e]))
        ++e;
      std::string Id = S.substr(i, e - i), U = Id, UV = V;
      for (char &x : U)
        x = Upper(x);
      for (char &x : UV)
        x = Upper(x);
      if (U == UV) {
        S.replace(i, e - i, Name);
        // Skips past the inserted name so that it is not scanned again.
        i += Name.size();
      } else {
        i = e;
      }
    }
    // Inner integrals are expanded only after the renaming, so an outer variable in their limits
    // already has the outer name, and a variable called FF has turned each inner "FF(" into a
    // plain name.
    Integrals(S);
    --Level;
    return S;
  }

  void Integrals(std::string &T) {
    for (;;) {
      if (Error)
        return;
      size_t p = npos;
      for (size_t i = 0; i + 2 < T.size(); ++i) {
        // Case is ignored, but any word character before the first 'F', lower case included, makes
        // this part of a longer name.
        if (Upper(T[i]) == 'F' && Upper(T[i + 1]) == 'F' && T[i + 2] == '(' &&
            (i == 0 || !IsWord(T[i - 1]))) {
          p = i;
          break;
        }
      }
      if (p == npos)
        return;
      const size_t O = p + 2, C = Close(T, O);
      const size_t K1 = Comma(T, O + 1, C);
      const size_t K2 = Comma(T, K1 == npos ? npos : K1 + 1, C);
      const size_t K3 = Comma(T, K2 == npos ? npos : K2 + 1, C);
      // No closing bracket, fewer than three top-level commas, or a depth beyond 255 (the 257th
      // nested integral) gives error 12.
      if (C == npos || K3 == npos || Level > 255) {
        Error = 12;
        return;
      }
      const std::string V = T.substr(K2 + 1, K3 - K2 - 1);
      // The variable must be a nonempty word that does not start with a digit: "X Y", "" and "1X"
      // all fail.
      bool Single = !V.empty() && !(V[0] >= '0' && V[0] <= '9');
      for (char c : V)
        Single = Single && IsWord(c);
      if (!Single) {
        Error = 12;
        return;
      }
      const size_t K4 = Comma(T, K3 + 1, C);
      // A fourth argument is the count, else 1000. Any further comma stays inside the expression,
      // where the list stage refuses it.
      const std::string Count =
          K4 == npos ? "1000" : T.substr(K3 + 1, K4 - K3 - 1);
      const size_t Start = (K4 == npos ? K3 : K4) + 1;
      char D[8];
      // Four digits hold every level that passed the 255 check.
      std::snprintf(D, sizeof D, "%04d", Level);
      // "FF(0,PI,T,50,SIN(T))" at level 0 becomes
      // "((0)TCmSYS_FF_0_0000(PI)TCmSYS_FF_1_0000(50)TCmSYS_FF_2_0000((SIN(TCMSYS_CONST_FF_X_0))))".
      // The limits are copied unchanged, and any integral in them is found by the next search at
      // this same level.
      const std::string Rewritten =
          "((" + T.substr(O + 1, K1 - O - 1) + ")TCmSYS_FF_0_" + D + "(" +
          T.substr(K1 + 1, K2 - K1 - 1) + ")TCmSYS_FF_1_" + D + "(" + Count +
          ")TCmSYS_FF_2_" + D + "(" +
          Substitute(T.substr(Start, C - Start), V) + "))";
      // Set by an integral nested in the expression; this call is then not rewritten.
      if (Error)
        return;
      T.replace(p, C - p + 1, Rewritten);
    }
  }

  void If(std::string &T) {
    for (size_t Pos = 0;;) {
      // Only upper-case "IF" is searched for, so "if(1,2,3)" is left as it is.
      const size_t I = T.find("IF", Pos);
      if (I == npos)
        return;
      const char After = I + 2 < T.size() ? T[I + 2] : '\0';
      // Skipped when an upper-case word character comes before it, or anything but a blank or '('
      // comes after. An "IF" at the very end reads '\0' and is skipped too, so "1+IF" followed by
      // marks is no call.
      if ((I > 0 && IsUpperWord(T[I - 1])) ||
          !(IsBlank(After) || After == '(')) {
        Pos = I + 2;
        continue;
      }
      size_t O = I + 2;
      while (O < T.size() && IsBlank(T[O]))
        ++O;
      // After the blanks there must be a '(' with its closing bracket and two top-level commas,
      // else error 18: "IF X", "IF " and "IF(A,B)" all fail.
      const size_t C = O < T.size() && T[O] == '(' ? Close(T, O) : npos;
      const size_t K1 = C == npos ? npos : Comma(T, O + 1, C);
      const size_t K2 = Comma(T, K1 == npos ? npos : K1 + 1, C);
      if (K2 == npos) {
        Error = 18;
        return;
      }
      // The condition moves to the end, and everything after the first comma stays together, its
      // commas and any extra arguments included, for the list stage.
      T.replace(I, C - I + 1,
                "TCmSYS_IF_1(TCmSYS_IF_0(" + T.substr(K1 + 1, C - K1 - 1) +
                    ")," + T.substr(O + 1, K1 - O - 1) + ")");
      Pos = I;
    }
  }

  void Lists(std::string &T) {
    for (;;) {
      // This is the first comma in the whole text, searched for again after each rewrite.
      const size_t K = T.find(',');
      if (K == npos)
        return;
      const size_t C = Close(T, K); // from K + 1, as for a bracket at K
      size_t O = npos;
      // Walks back from the comma to the '(' it sits in, passing over bracket pairs; with no such
      // '(' O stays npos.
      for (size_t i = K, Depth = 0; i-- > 0;) {
        if (T[i] == ')')
          ++Depth;
        else if (T[i] == '(' && Depth-- == 0) {
          O = i;
          break;
        }
      }
      size_t P = O;
      while (P != npos && P > 0 && IsWord(T[P - 1]))
        --P;
      // A bracket with no word right before it, as in "(1,2)", "+(1,2)" or "MAX((1,2))", gives
      // error 11, as do unbalanced brackets.
      if (C == npos || O == npos || P == O) {
        Error = 11;
        return;
      }
      // Only the first argument is split off and the rest keeps its commas: "MAX(A,B,D)" gives
      // "((A)MAX(B,D))", then "((A)((B)MAX(D)))".
      T.replace(P, C - P + 1,
                "((" + T.substr(O + 1, K - O - 1) + ")" + T.substr(P, O - P) +
                    "(" + T.substr(K + 1, C - K - 1) + "))");
    }
  }
};

// --- generated texts
// -----------------------------------------------------------

class TGenerator {
public:
  // A fixed seed gives the same texts on every run.
  explicit TGenerator(uint32_t Seed) : Random(Seed) {}

  // Mostly well-formed nested calls, with a few slips.
  std::string Expression(int Depth) {
    // At depth 0 or below only kinds 0 to 2 are picked, and none of them recurses, so the
    // recursion ends.
    const int Kind = Pick(Depth <= 0 ? 3 : 12);
    switch (Kind) {
    case 0:
      return Atom();
    case 1:
      return Atom() + "*" + Atom();
    case 2:
      return std::to_string(Pick(10));
    case 3:
    case 4:
      return Expression(Depth - 1) + "+" + Expression(Depth - 1);
    case 5:
      return "(" + Expression(Depth - 1) + ")";
    case 6:
      return Name() + "(" + Arguments(Depth - 1, 2 + Pick(2)) + ")";
    case 7:
    case 8:
      // One IF in six gets no bracket or only two arguments.
      if (Pick(6) == 0)
        return Pick(2) ? "IF " + Atom() : "IF(" + Arguments(Depth - 1, 2) + ")";
      return "IF(" + Arguments(Depth - 1, 3 + Pick(2)) + ")";
    case 9:
    case 10: {
      std::string Call = Pick(4) ? "FF(" : "ff(";
      Call += Expression(Depth - 1) + "," + Expression(Depth - 1) + ",";
      // One time in six the variable is an expression, which can fail the single-word check.
      Call += Pick(6) ? Atom() : Expression(Depth - 1);
      Call += "," + Arguments(Depth - 1, 1 + Pick(2)) + ")";
      return Call;
    }
    default:
      // Kind 11: one time in six a slip such as a stray comma, a lone bracket or an integral with
      // too few arguments.
      return Pick(6) == 0 ? Slip() : Atom();
    }
  }

  // Any sequence of the pieces these stages care about.
  std::string Soup() {
    // Includes lower-case "ff", blanks, tabs, and "2FF(" and "AIF(", where a word character comes
    // before the construct.
    static const char *Pieces[] = {
        "FF(", "IF(", "IF", " ", "MAX(", "G(", "(",    ")",    ",",  "X",
        "Y",   "1",   "+",  "F", "I",    "_",  "2FF(", "AIF(", "ff", "\t"};
    std::string T;
    // Up to 24 pieces, and none at all when Pick gives 0.
    for (int n = Pick(25); n > 0; --n)
      T += Pieces[Pick(std::size(Pieces))];
    return T;
  }

private:
  int Pick(size_t n) { return static_cast<int>(Random() % n); }
  std::string Atom() {
    static const char *Atoms[] = {"X", "Y", "T", "XX", "FF", "IF", "x", "MAX"};
    return Atoms[Pick(std::size(Atoms))];
  }
  std::string Name() {
    static const char *Names[] = {"MAX", "G", "AND", "H2", "_"};
    return Names[Pick(std::size(Names))];
  }
  std::string Arguments(int Depth, int Count) {
    std::string T = Expression(Depth);
    for (int i = 1; i < Count; ++i)
      T += "," + Expression(Depth);
    return T;
  }
  std::string Slip() {
    static const char *Slips[] = {",",     "(",     ")",          "FF(1,2)",
                                  "IF(1)", "(1,2)", "FF(0,1,2,X)"};
    return Slips[Pick(std::size(Slips))];
  }
  std::mt19937 Random;
};

// --- worked examples
// ------------------------------------------------------------

struct TStageCase {
  const char *Text;
  const char *Expected;
};

TEST(Rewrite, WorkedExamplesThroughAllThreeStages) {
  // IF goes before lists: "IF(X>0,1,2)" first becomes "TCmSYS_IF_1(TCmSYS_IF_0(1,2),X>0)". The
  // list stage then splits the comma in the inner call, then the one before X>0.
  const TStageCase Cases[] = {
      {"MAX(A,B)", "((A)MAX(B))"},
      {"IF(X>0,1,2)", "((((1)TCmSYS_IF_0(2)))TCmSYS_IF_1(X>0))"},
      {"FF(0,1,X,X*X)",
       "((0)TCmSYS_FF_0_0000(1)TCmSYS_FF_1_0000(1000)TCmSYS_FF_2_0000(("
       "TCMSYS_CONST_FF_X_0*TCMSYS_CONST_FF_X_0)))"},
      {"FF(0,PI,T,50,SIN(T))",
       "((0)TCmSYS_FF_0_0000(PI)TCmSYS_FF_1_0000(50)TCmSYS_FF_2_0000(("
       "SIN(TCMSYS_CONST_FF_X_0))))"},
      {"MAX(A,B,D)", "((A)((B)MAX(D)))"},
      {"MAX(MIN(A,B),D)", "((((A)MIN(B)))MAX(D))"},
      {"G(1,2)", "((1)G(2))"},
      {"2*SIN(PI/6)+MAX(1,0-3)", "2*SIN(PI/6)+((1)MAX(0-3))"},
      // The inner integral is one level deeper; the outer variable in its
      // limits was renamed before it was expanded.
      {"FF(0,1,X,FF(0,X,Y,X*Y))",
       "((0)TCmSYS_FF_0_0000(1)TCmSYS_FF_1_0000(1000)TCmSYS_FF_2_0000((((0)"
       "TCmSYS_FF_0_0001(TCMSYS_CONST_FF_X_0)TCmSYS_FF_1_0001(1000)TCmSYS_FF_"
       "2_0001((TCMSYS_CONST_FF_X_0*TCMSYS_CONST_FF_X_1))))))"},
  };
  for (const TStageCase &Case : Cases) {
    const auto Result = Access::All(Case.Text);
    EXPECT_EQ(Result.Error, 0) << Case.Text;
    EXPECT_EQ(Result.Text, Case.Expected) << Case.Text;
  }
}

TEST(Rewrite, IfStageAloneKeepsTheCommasForTheListStage) {
  EXPECT_EQ(Access::If("IF(X>0,1,2)" + Marks).Text,
            "TCmSYS_IF_1(TCmSYS_IF_0(1,2),X>0)" + Marks);
  // Blanks before the bracket go with the call; extra arguments stay in the
  // first part; IFs inside the arguments are rewritten as well.
  EXPECT_EQ(Access::If("IF (A,B,C,D)" + Marks).Text,
            "TCmSYS_IF_1(TCmSYS_IF_0(B,C,D),A)" + Marks);
  // The outer IF is rewritten first; the search then goes on from its start and meets IF(B,3,4)
  // before IF(A,1,2), which now sits at the end.
  EXPECT_EQ(Access::If("IF(IF(A,1,2),IF(B,3,4),5)" + Marks).Text,
            "TCmSYS_IF_1(TCmSYS_IF_0(TCmSYS_IF_1(TCmSYS_IF_0(3,4),B),5),"
            "TCmSYS_IF_1(TCmSYS_IF_0(1,2),A))" +
                Marks);
}

TEST(Rewrite, IntegralLevelsSiblingsAndLimits) {
  // Side by side, and inside the limits of another: all level 0.
  const auto Siblings = Access::Integrals("FF(0,1,X,X)+FF(0,1,X,X)" + Marks);
  EXPECT_EQ(Siblings.Error, 0);
  EXPECT_EQ(Siblings.Text.find("_0001"), std::string::npos);
  // The outer call is rewritten first with its limits copied; the next search finds the integral
  // in its lower limit at level 0, so both name their variable TCMSYS_CONST_FF_X_0.
  const auto InLimit = Access::Integrals("FF(FF(0,1,Y,Y),2,X,3,X)" + Marks);
  EXPECT_EQ(InLimit.Text,
            "((((0)TCmSYS_FF_0_0000(1)TCmSYS_FF_1_0000(1000)TCmSYS_FF_2_0000(("
            "TCMSYS_CONST_FF_X_0))))TCmSYS_FF_0_0000(2)TCmSYS_FF_1_0000(3)"
            "TCmSYS_FF_2_0000((TCMSYS_CONST_FF_X_0)))" +
                Marks);
  // A sixth argument stays in the expression (the list stage refuses it).
  EXPECT_EQ(Access::Integrals("FF(0,1,X,5,X,Y)" + Marks).Error, 0);
  // After the integral stage the expression is "(X,Y)" inside an extra bracket, a comma whose
  // enclosing '(' has no name before it.
  EXPECT_EQ(Access::All("FF(0,1,X,5,X,Y)").Error, 11);
}

// A name inside nested integrands is renamed level by level: an inner
// variable that is the outer one gets the outer name first, and a variable
// called FF turns an inner "FF(" into a plain name.
TEST(Rewrite, NestedRenamingFollowsTheLevels) {
  // Each text is checked against TPlain, whose renaming runs before any inner expansion.
  for (const char *Text :
       {"FF(0,1,X,FF(0,X,X,X*x))", "FF(0,1,FF,FF(0,1,Y,FF))",
        "FF(0,1,X,FF(0,1,Y,FF(X,Y,Z,X*Y*Z)))", "ff(0,1,t,2t+ft+t2)"}) {
    TPlain Plain;
    std::string Expected = Text + Marks;
    Plain.Integrals(Expected);
    ASSERT_EQ(Plain.Error, 0) << Text;
    EXPECT_EQ(Access::Integrals(Text + Marks).Text, Expected) << Text;
  }
  EXPECT_EQ(Access::Integrals("FF(0,1,FF,FF(0,1,Y,FF))" + Marks).Text,
            "((0)TCmSYS_FF_0_0000(1)TCmSYS_FF_1_0000(1000)TCmSYS_FF_2_0000(("
            "TCMSYS_CONST_FF_X_0(0,1,Y,TCMSYS_CONST_FF_X_0))))" +
                Marks);
}

TEST(Rewrite, TextsThatAreNotIntegralsOrIfCalls) {
  // Each has a word character before "FF", no '(' after it, or a blank inside it, so none is an
  // integral.
  for (const char *Text : {"AFF(1,2,X,X)", "2FF(1,2,X,X)", "_FF(1,2,X,X)", "FF",
                           "FF+1", "F F(1,2,X,X)"}) {
    const auto Result = Access::Integrals(Text + Marks);
    EXPECT_EQ(Result.Error, 0) << Text;
    EXPECT_EQ(Result.Text, Text + Marks) << Text;
  }
  // Each has a word character before "IF", no blank or '(' after it, or is in lower case.
  for (const char *Text : {"IF+1", "IF", "A+IF", "DIF(1,2,3)", "_IF(1,2,3)",
                           "2IF(1,2,3)", "TCmSYS_IF_0(1,2)", "if(1,2,3)"}) {
    const auto Result = Access::If(Text + Marks);
    EXPECT_EQ(Result.Error, 0) << Text;
    EXPECT_EQ(Result.Text, Text + Marks) << Text;
  }
  // A lower-case letter before IF is no word character for this test.
  EXPECT_EQ(Access::If("aIF(1,2,3)" + Marks).Text,
            "aTCmSYS_IF_1(TCmSYS_IF_0(2,3),1)" + Marks);
}

TEST(Rewrite, MalformedConstructsGiveTheirErrors) {
  const struct {
    const char *Text;
    int32_t Error;
  } Cases[] = {
      {"FF(0,1,2,X)", 12},     {"FF(0,1,X)", 12},
      {"FF(0,1,X Y,2)", 12},   {"FF(0,1,,X)", 12},
      {"FF(0,1,X,2", 12},      {"1+FF(0,1,1X,X)", 12},
      {"FF(0,1,X,FF(0))", 12}, {"IF X", 18},
      {"IF(A,B)", 18},         {"IF ", 18},
      {"IF(A,B", 18},          {"IF(A,B,C", 18},
      {"(1,2)", 11},           {"1,2", 11},
      {"MAX(1,2", 11},         {"MAX((1,2))", 11},
      {"+(1,2)", 11},          {"MAX(1,2)(3,4)", 11},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Access::All(Case.Text).Error, Case.Error) << Case.Text;
}

TEST(Rewrite, EndMarksPassThroughAndEndTheText) {
  // The list stage copies the marks unchanged, here two runs of them; a text without marks is
  // rewritten as well.
  EXPECT_EQ(Access::Lists("MAX(A,B)" + Marks + Marks).Text,
            "((A)MAX(B))" + Marks + Marks);
  EXPECT_EQ(Access::Lists("MAX(A,B)").Text, "((A)MAX(B))");
  // An IF right before the marks is not a call; "(" after them is not seen.
  EXPECT_EQ(Access::If("1+IF" + Marks).Error, 0);
  // The '#' between FF and '(' keeps this from being a call.
  EXPECT_EQ(Access::Integrals("FF#(0,1,X,X)").Text, "FF#(0,1,X,X)");
  EXPECT_EQ(Access::Integrals("").Text, "");
}

// Levels 0..255 have room in the integration scratch area; an integral
// that would get level 256 is refused.
TEST(Rewrite, IntegralNestingStopsAtLevel255) {
  // Count integrals, each nested in the expression of the one before, giving levels 0 to Count -
  // 1.
  auto Nested = [](int Count) {
    std::string Text;
    for (int i = 0; i < Count; ++i)
      Text += "FF(0,1,X,";
    Text += "X";
    Text.append(Count, ')');
    return Text;
  };
  const auto Deepest = Access::Integrals(Nested(256) + Marks);
  EXPECT_EQ(Deepest.Error, 0);
  EXPECT_NE(Deepest.Text.find("TCmSYS_FF_2_0255(("), std::string::npos);
  EXPECT_NE(Deepest.Text.find("TCMSYS_CONST_FF_X_255"), std::string::npos);
  EXPECT_EQ(Deepest.Text.find("_0256"), std::string::npos);
  // The 257th nested call would need level 256.
  EXPECT_EQ(Access::Integrals(Nested(257) + Marks).Error, 12);
  // Integrals in the limits do not raise the level.
  std::string InLimits = "X";
  for (int i = 0; i < 300; ++i)
    InLimits = "FF(" + InLimits + ",1,X,X)";
  EXPECT_EQ(Access::Integrals(InLimits + Marks).Error, 0);
}

// The single-pass stages must give exactly what rewriting the first
// construct and searching again gives, errors included.
TEST(Rewrite, AgreesWithRewriteAndSearchAgain) {
  // Every third round is a soup of pieces and the others are nested expressions of depth 4, each
  // followed by end marks.
  TGenerator Generator(20240601);
  for (int Round = 0; Round < 6000; ++Round) {
    const std::string Text =
        (Round % 3 == 0 ? Generator.Soup() : Generator.Expression(4)) + Marks;
    {
      TPlain Plain;
      std::string Expected = Text;
      Plain.Integrals(Expected);
      const auto Got = Access::Integrals(Text);
      // The error codes must agree every time; the texts are compared only when no error came.
      ASSERT_EQ(Got.Error, Plain.Error) << Text;
      if (Plain.Error == 0) {
        ASSERT_EQ(Got.Text, Expected) << Text;
      }
    }
    {
      TPlain Plain;
      std::string Expected = Text;
      Plain.If(Expected);
      const auto Got = Access::If(Text);
      ASSERT_EQ(Got.Error, Plain.Error) << Text;
      if (Plain.Error == 0) {
        ASSERT_EQ(Got.Text, Expected) << Text;
      }
    }
    {
      TPlain Plain;
      std::string Expected = Text;
      Plain.Lists(Expected);
      const auto Got = Access::Lists(Text);
      ASSERT_EQ(Got.Error, Plain.Error) << Text;
      if (Plain.Error == 0) {
        ASSERT_EQ(Got.Text, Expected) << Text;
      }
    }
  }
}

} // namespace
