// The operator-precedence compile loop: token scanning, the priority grid,
// the adjacency check, operand loads, and whole texts compiled and run.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codegen/code_buffer.h"
#include "compile/compile_loop.h"
#include "fast/fast_program.h"
#include "names/internal_names.h"
#include "object/compile_impl.h"
#include "object/error_record.h"
#include "object/parameter_table.h"
#include "ops/operation_table.h"
#include "tcompile/TCompile.h"
#include "test_text.h"

namespace {

// The class the loop gives a token of a hand-written token text, resolved
// as the tokeniser resolves names.
ops::TClass ClassOf(const std::string &Token) {
  if (Token.empty() || Token == "@#")
    return ops::TClass::End;
  if (Token[0] == '&')
    return ops::TClass::Operand;
  if (Token == "@)")
    return ops::TClass::Close;
  return ops::RowOf(ops::Find(Token).Operation).Class;
}

} // namespace

struct Access {
  static size_t ScanToken(const std::string &Text, size_t Start) {
    return TCompileLoop::ScanToken(Text, Start);
  }
  static int Priority(const std::string &Top, const std::string &Incoming) {
    return TCompileLoop::ComparePriority(ClassOf(Top), ClassOf(Incoming));
  }
  // Errors.Code after CheckAdjacency on a fresh compiler.
  static int32_t Adjacency(const std::string &Previous,
                           const std::string &Current) {
    TCompileImpl C;
    C.SetText("0", "", false);
    C.Loop.CheckAdjacency(ClassOf(Previous), ClassOf(Current));
    return C.Errors.Code;
  }
  // Runs the loop on a token text after the prologue, as Compile does,
  // with its "@" tokens resolved as the tokeniser resolves them.
  static bool Loop(TCompileImpl &C, std::string TokenText) {
    std::vector<TOperation> Operations;
    for (size_t p = TokenText.find('@'); p != std::string::npos;
         p = TokenText.find('@', p + 1)) {
      const size_t End = TokenText.find_first_of("@&#", p + 1);
      const std::string Token = TokenText.substr(p, End - p);
      Operations.push_back(Token == "@)" ? TOperation::None
                                         : ops::Find(Token).Operation);
    }
    C.Code.AppendHex("b900000000");
    C.Code.AppendHex("ba00000000");
    return C.Loop.Run(TokenText, Operations);
  }
  static void Operand(TCompileImpl &C, const std::string &Name) {
    C.Loop.CompileOperand(Name);
  }
  static int32_t Error(const TCompileImpl &C) { return C.Errors.Code; }
  static int32_t Length(const TCompileImpl &C) { return C.Code.Length(); }
  static uint8_t Byte(const TCompileImpl &C, int32_t i) {
    return C.Code.Bytes()[i];
  }
  static std::vector<int32_t> RecordPositions(const TCompileImpl &C) {
    std::vector<int32_t> Positions;
    for (const TExeAddressPMList &Record : C.Code.Records())
      Positions.push_back(Record.ExeIndex);
    return Positions;
  }
  static int32_t Depth(const TCompileImpl &C) { return C.Code.Depth(); }
  static TT_PTrue Now(const TCompileImpl &C) { return C.Loop.Operands().Now; }
  static TT_PTrue Old(const TCompileImpl &C) { return C.Loop.Operands().Old; }
  static void Push(TCompileImpl &C, const std::string &Token) {
    C.Loop.PushFunction({Token});
  }
  static std::string Pop(TCompileImpl &C) { return C.Loop.PopFunction().Text; }
  static size_t StackSlots(const TCompileImpl &C) {
    return C.Loop.OperatorSlots();
  }
};

namespace {

struct TRun {
  bool Compiled = false;
  int32_t Error = 0;
  double Value = 0;
  TRunFault Fault = TRunFault::None;
  int32_t Length = 0;
};

// Compiles Text (parameters X, Y and R set to 1, 2 and 3 where declared)
// and runs it when it compiled. Stored puts the text in place as the
// stages and the array binding write theirs: SetText refuses a caller's
// text that spells the compiler's own operations.
TRun Evaluate(const std::string &Text, bool FoldConstants = true,
              bool Stored = false) {
  TCompileImpl C;
  C.SetEnabledOptimizeConst(FoldConstants);
  TRun Run;
  C.SetText(Stored ? "0" : Text, "X,Y,R", false);
  if (Stored)
    C.FExeText = Text;
  C.SetParameter("X", 1);
  C.SetParameter("Y", 2);
  C.SetParameter("R", 3);
  Run.Compiled = C.Compile();
  Run.Error = C.GetErrorCode();
  Run.Length = C.GetExeCodeLength();
  if (Run.Compiled) {
    const TRunResult Result = C.RunChecked();
    Run.Value = Result.Value;
    Run.Fault = Result.Fault;
  }
  return Run;
}

} // namespace

TEST(ScanToken, EndsAtTheNextSigilAndRejectsForeignCharacters) {
  struct {
    const char *Text;
    size_t Start, Last;
  } const Cases[] = {
      {"@ADD&X#", 2, 4}, {"@)@ADD", 2, 2}, {"&X1_Y(#", 2, 6}, {"&AB", 2, 3},
      {"&#", 2, 1},      {"&A$B#", 2, 0},  {"@SIN.#", 2, 0},  {"&X@MUL", 2, 2},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Access::ScanToken(Case.Text, Case.Start), Case.Last) << Case.Text;
}

TEST(IntegralOperatorNames, AreRecognisedAndCutToTheirTableName) {
  EXPECT_TRUE(names::IsIntegralOperator("@TCMSYS_FF_1_0003"));
  EXPECT_TRUE(names::IsIntegralOperator("tcmsys_ff_2_0000"));
  EXPECT_FALSE(names::IsIntegralOperator("TCMSYS_FF_"));
  EXPECT_FALSE(names::IsIntegralOperator("@TCMSYS_IF_0_0000"));
  EXPECT_EQ(names::IntegralOperatorBase("@TCMSYS_FF_1_0003"), "@TCMSYS_FF_1");
  EXPECT_EQ(names::IntegralOperatorBase("TCMSYS_FF_2_0013"), "@TCMSYS_FF_2");
  EXPECT_EQ(names::IntegralOperatorLevel("@TCMSYS_FF_1_0003"), 3);
  EXPECT_EQ(names::IntegralOperatorLevel("@TCMSYS_FF_1_0255"), 255);
  EXPECT_EQ(names::IntegralOperatorLevel("@TCMSYS_FF_1_03"), -1);
  EXPECT_EQ(names::IntegralOperatorLevel("@TCMSYS_FF_1_00x3"), -1);
}

TEST(ComparePriority, ClassesAssociationAndBrackets) {
  struct {
    const char *Top, *Incoming;
    int Expected;
  } const Cases[] = {
      {"@ADD", "@MUL", -1},    // higher priority waits on top
      {"@MUL", "@ADD", 1},     // lower priority reduces the top
      {"@SUB", "@ADD", 1},     // additive: left to right
      {"@DIV", "@MOD", 1},     // multiplicative: left to right
      {"@POWER", "@POWER", 1}, // power: left to right
      {"@MUL", "@POWER", -1},  //
      {"@TCMSYS_BOOLEANLT", "@TCMSYS_BOOLEANLT", -1}, // right to left
      {"@TCMSYS_BOOLEANEQ", "@ADD", -1},
      {"@ADD", "@TCMSYS_BOOLEANEQ", 1},
      {"@AND", "@MUL", 1}, // the logic operators rank with power
      {"@MAX", "@TCMSYS_IF_1", 1},
      {"@MUL", "@TCMSYS_FF_1_0000", -1}, // integral over a product: push
      {"@POWER", "@TCMSYS_FF_2_0003", -1},
      {"@TCMSYS_FF_0_0000", "@TCMSYS_FF_1_0000", 1}, // chain from the left
      {"@TCMSYS_FF_1_0007", "@MUL", -1},
      {"@ADD", "@SIN", -1}, // a group is always pushed
      {"@SIN", "@ADD", -1},
      {"@SIN", "@)", 0}, // ")" closes the group on top
      {"@MUL", "@)", 1},
      {"@BRACKET", "@#", -2}, // group still open at the end
      {"@#", "@)", -2},       // ")" without a group
      {"@#", "@#", 0},        // done
      {"@add", "@mul", -1},   // letter case does not matter
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Access::Priority(Case.Top, Case.Incoming), Case.Expected)
        << Case.Top << " / " << Case.Incoming;
}

TEST(CheckAdjacency, RefusesNeighboursThatCannotBothHaveTheirOperands) {
  struct {
    const char *Previous, *Current;
    bool Refused;
  } const Cases[] = {
      {"&A", "@ADD", false},
      {"&A", "&B", true},       // operand, operand
      {"&A", "@BRACKET", true}, // A(B)
      {"@)", "@SIN", true},
      {"@)", "@)", false},
      {"", "@)", true},
      {"@#", "@)", true},
      {"", "@MUL", true},              // «*2»
      {"", "@TCMSYS_BOOLEANLT", true}, // «<2»
      {"", "@SIN", false},
      {"", "&A", false},
      {"@ADD", "@MUL", true},
      {"@ADD", "@)", true},
      {"@ADD", "@#", true},
      {"@ADD", "@AND", false},
      {"@ADD", "@BRACKET", false},
      {"@BRACKET", "@)", true}, // «()»
      {"@SIN", "@#", true},
      {"@BRACKET", "@TCMSYS_BOOLEANLT", true}, // «(<2»
      {"@SIN", "@ADD", true},
      {"@BRACKET", "@TCMSYS_FF_0_0000", true},
      {"@BRACKET", "@AND", true},
      {"@BRACKET", "@BRACKET", false},
      {"@AND", "@BRACKET", false},
      {"@AND", "@MUL", true},
      {"@TCMSYS_FF_1_0002", "@ADD", true}, // numbered operator
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Access::Adjacency(Case.Previous, Case.Current),
              Case.Refused ? 7 : 0)
        << "'" << Case.Previous << "' then '" << Case.Current << "'";
}

TEST(CompileOperand, FirstLoadHasNoSpillAndConstantsAreNoted) {
  TCompileImpl C;
  C.SetText("0", "X", false);
  Access::Loop(C, "&X#######"); // «x»: prologue, load, C3
  EXPECT_EQ(Access::Length(C), 18);
  EXPECT_EQ(Access::RecordPositions(C), std::vector<int32_t>{11});
  EXPECT_EQ(Access::Byte(C, 10), 0xB8);
  EXPECT_EQ(Access::Byte(C, 17), 0xC3);

  TCompileImpl D;
  D.SetText("0", "X,PI", false); // PI is a preset constant
  Access::Operand(D, "&X");
  Access::Operand(D, "&PI");
  Access::Operand(D, "&X");
  // 7 for the first load, 12 (spill and load) for each later one
  EXPECT_EQ(Access::Length(D), 7 + 12 + 12);
  EXPECT_EQ(Access::RecordPositions(D), (std::vector<int32_t>{1, 13, 25}));
  EXPECT_EQ(Access::Depth(D), 2);
  EXPECT_FALSE(Access::Now(D).IsConst);
  EXPECT_TRUE(Access::Old(D).IsConst);
  EXPECT_DOUBLE_EQ(Access::Old(D).dValue, 3.141592653589793);
}

TEST(FunctionStack, DoublesBeforeItFillsAndPopsInReverse) {
  TCompileImpl C;
  C.SetText("0", "", false);
  for (int i = 0; i < 1022; ++i)
    Access::Push(C, "@T" + std::to_string(i));
  EXPECT_EQ(Access::StackSlots(C), 1024u);
  Access::Push(C, "@LAST");
  EXPECT_EQ(Access::StackSlots(C), 2048u);
  EXPECT_EQ(Access::Pop(C), "@LAST");
  EXPECT_EQ(Access::Pop(C), "@T1021");
}

TEST(CompileLoop, MalformedTokenTextsFail) {
  struct {
    const char *Tokens;
    int32_t Error;
  } const Cases[] = {
      {"&X$#", 5},                       // a character no token may hold
      {"@A$&X#", 6}, {"&#", 5},          // a sigil without a name
      {"&X&X#", 7},                      // two operands in a row
      {"@)#", 7},    {"@BRACKET&X#", 8}, // group still open at the end
      {"&X@)#", 8},                      // ")" without a group
      {"X#", 6},                         // text outside any token
  };
  for (const auto &Case : Cases) {
    TCompileImpl C;
    C.SetText("0", "X", false);
    EXPECT_FALSE(Access::Loop(C, Case.Tokens)) << Case.Tokens;
    EXPECT_EQ(Access::Error(C), Case.Error) << Case.Tokens;
  }
}

// The loop on its own, with the stages it writes to: the operation of each
// "@" token is the next one of the list it is given, never its spelling,
// and a token the list does not cover is refused.
TEST(CompileLoop, EachOperatorTakesTheNextOperationOfItsList) {
  struct {
    const char *Tokens;
    std::vector<TOperation> Operations;
    int32_t Error;
    std::vector<TOperation> Applied; // in the recorded operation list
  } const Cases[] = {
      {"&A@ADD&B#", {TOperation::Add}, 0, {TOperation::Add}},
      {"&A@ADD&B#", {TOperation::Sub}, 0, {TOperation::Sub}},
      // A - B / A: the division binds first
      {"&A@SUB&B@MUL&A#",
       {TOperation::Sub, TOperation::Div},
       0,
       {TOperation::Div, TOperation::Sub}},
      {"&A@ADD&B#", {}, 7, {}},
      {"&A@ADD&B@MUL&A#", {TOperation::Add}, 7, {}},
  };
  TErrorRecord Errors;
  TParameterTable Parameters;
  uint64_t Seed = 0;
  TCodeBuffer Code{Errors, Parameters, &Seed};
  fast::TProgram Program;
  TCompileLoop Loop{Errors, Parameters, Code, Program};
  Parameters.Reset(64);
  Parameters.Add("A");
  Parameters.Add("B");
  Code.Reset(64);
  Loop.Reset(64);
  for (const auto &Case : Cases) {
    Errors.Clear();
    Code.Rewind();
    Loop.Rewind();
    Program.Clear();
    Code.AppendHex("b900000000");
    Code.AppendHex("ba00000000");
    EXPECT_EQ(Loop.Run(Case.Tokens, Case.Operations), Case.Error == 0)
        << Case.Tokens;
    EXPECT_EQ(Errors.Code, Case.Error) << Case.Tokens;
    if (Case.Error != 0)
      continue;
    std::vector<TOperation> Applied;
    for (const fast::TStep &Step : Program.Steps()) {
      if (Step.Kind == fast::TStepKind::Apply)
        Applied.push_back(Step.Operation);
    }
    EXPECT_EQ(Applied, Case.Applied) << Case.Tokens;
    EXPECT_EQ(Code.Bytes()[Code.Length() - 1], 0xC3) << Case.Tokens;
  }
}

// --- whole texts -----------------------------------------------------------

TEST(CompiledText, PriorityAndAssociation) {
  struct {
    const char *Text;
    double Value;
  } const Cases[] = {
      {"2^3^2", 64},     {"2*3^2", 18},     {"8/4/2", 1},     {"1-2-3", -4},
      {"1<2<3", 0},      {"1+1=2", 1},      {"(1+2)*3", 9},   {"((1))", 1},
      {"MAX(1,2)*3", 6}, {"2*MAX(1,3)", 6}, {"Y^3^X", 8},     {"R-Y-X", 0},
      {"X<Y<R", 0},      {"Y*R^Y", 18},     {"R-X*Y^Y/4", 2}, {"X+Y=R", 1},
      {"SIN(0)+Y*R", 6}, {"-Y^2", -4},
  };
  for (bool Fold : {true, false}) {
    for (const auto &Case : Cases) {
      const TRun Run = Evaluate(Case.Text, Fold);
      ASSERT_TRUE(Run.Compiled)
          << Case.Text << " error " << Run.Error << " fold " << Fold;
      EXPECT_EQ(Run.Fault, TRunFault::None) << Case.Text;
      EXPECT_EQ(Run.Value, Case.Value) << Case.Text << " fold " << Fold;
    }
  }
}

TEST(CompiledText, OperatorsShortOfAnOperandFailBeforeRunning) {
  struct {
    const char *Text;
    int32_t Error;
  } const Cases[] = {
      {"SIN()", 7}, {"()", 7},     {"2+", 7},      {"X(Y)", 7},
      {"*2", 7},    {"<2", 7},     {"3+(<2)", 7},  {"SIN(<2)", 7},
      {"(*X)", 7},  {"X*(=Y)", 7}, {"SIN(X)Y", 7}, {"(1+2", 8},
      {"X^2^", 7},  {"AND(X)", 7}, {"SINE(1)", 7},
  };
  for (const auto &Case : Cases) {
    const TRun Run = Evaluate(Case.Text);
    EXPECT_FALSE(Run.Compiled) << Case.Text;
    EXPECT_EQ(Run.Error, Case.Error) << Case.Text;
  }
  const TRun HalfAnIf = Evaluate("TCMSYS_IF_1(X,Y)", true, /*Stored=*/true);
  EXPECT_FALSE(HalfAnIf.Compiled);
  EXPECT_EQ(HalfAnIf.Error, 7);
}

// The value stack has 2048 slots: «X-(X-(...(X)...))» with n groups keeps
// n values pending.
TEST(CompiledText, ValueStackLimitIsExact) {
  const auto Nested = [](int Groups) {
    return Repeat("X-(", Groups) + "X" + std::string(Groups, ')');
  };
  const TRun Full = Evaluate(Nested(2048));
  ASSERT_TRUE(Full.Compiled) << Full.Error;
  EXPECT_EQ(Full.Fault, TRunFault::None);
  EXPECT_EQ(Full.Value, 1); // 1-(1-(...)) with an even number of groups

  const TRun Over = Evaluate(Nested(2049));
  EXPECT_FALSE(Over.Compiled);
  EXPECT_EQ(Over.Error, 8);

  // constants fold away at the end, but their loads are pending first
  const TRun Constants =
      Evaluate(Repeat("1-(", 2049) + "1" + std::string(2049, ')'));
  EXPECT_EQ(Constants.Error, 8);
}

TEST(CompiledText, LongTextsCompileInOnePass) {
  // about 100 kB of tokens
  const TRun Sum = Evaluate("X" + Repeat("+X", 25000));
  ASSERT_TRUE(Sum.Compiled) << Sum.Error;
  EXPECT_EQ(Sum.Value, 25001);
  const TRun Mixed = Evaluate(Repeat("SIN(X)*0+Y-(R-X)+", 5000) + "0");
  ASSERT_TRUE(Mixed.Compiled) << Mixed.Error;
  EXPECT_EQ(Mixed.Value, 0);
}

// Every fold and every division rewrite gives back the value-stack slots
// of the spills it removes; a leak would end in a false error 8.
TEST(CompiledText, FoldsReleaseTheirValueStackSlots) {
  struct {
    std::string Text;
    double Value;
  } const Cases[] = {
      {"X" + Repeat("-(2*3)", 3000), 1 - 18000.0},
      {"X" + Repeat("+SQRT(4)", 3000), 6001},
      {"X" + Repeat("+Y/4", 3000), 1501},
      {Repeat("(2*3)+", 3000) + "X", 18001},
  };
  for (const auto &Case : Cases) {
    const TRun Run = Evaluate(Case.Text);
    ASSERT_TRUE(Run.Compiled) << Run.Error;
    EXPECT_EQ(Run.Value, Case.Value);
  }
}

TEST(CompiledText, WholeCommentCompilesLikeTheBlankText) {
  for (const char *Text : {"{note}", "", "  "}) {
    const TRun Run = Evaluate(Text);
    EXPECT_TRUE(Run.Compiled) << Text;
    EXPECT_EQ(Run.Value, 0) << Text;
    EXPECT_EQ(Run.Length, 18) << Text; // one load of 0.0
  }
}

TEST(CompiledText, CompileAgainWithoutSetText) {
  TCompile C;
  ASSERT_TRUE(C.SetText("X*2+SIN(0)", "X", true));
  const int32_t Length = C.GetExeCodeLength();
  ASSERT_TRUE(C.Compile()); // starts again from a clean loop
  EXPECT_EQ(C.GetExeCodeLength(), Length);
  C.SetParameter("X", 3);
  EXPECT_EQ(C.RunChecked().Value, 6);

  TCompile Failed;
  EXPECT_FALSE(Failed.SetText("SQRT(0-1)", "", true));
  EXPECT_EQ(Failed.GetErrorCode(), 10);
  EXPECT_FALSE(Failed.Compile()); // the error still stands
  EXPECT_EQ(Failed.GetErrorCode(), 10);
}

// Integral operators named directly must pair up as the integral
// expansion writes them, or the loop's machine-stack words would not
// balance.
TEST(CompiledText, IntegralOperatorsOutOfStructureFail) {
  struct {
    const char *Text;
    int32_t Error;
  } const Cases[] = {
      {"TCMSYS_FF_1_0000(1,2)", 12}, // head without its limits
      {"TCMSYS_FF_2_0000(1,2)", 12}, // tail without a head
      {"((0)TCMSYS_FF_0_0000(1)TCMSYS_FF_1_0000(10))", 12}, // never closed
      {"((0)TCMSYS_FF_0_0000(1)TCMSYS_FF_1_0000(10)TCMSYS_FF_2_0001(X))",
       12}, // tail of another level
      {"((0)TCMSYS_FF_0_0000(1)TCMSYS_FF_1_0000(10)TCMSYS_FF_1_0000(X))",
       12}, // second head of one level
      {"((0)TCMSYS_FF_0_0256(1)TCMSYS_FF_1_0256(10)TCMSYS_FF_2_0256(X))",
       12}, // level beyond the temp area
      {"((0)TCMSYS_FF_0(1)TCMSYS_FF_1(10)TCMSYS_FF_2(X))", 10}, // no level
  };
  for (const auto &Case : Cases) {
    const TRun Run = Evaluate(Case.Text, true, /*Stored=*/true);
    EXPECT_FALSE(Run.Compiled) << Case.Text;
    EXPECT_EQ(Run.Error, Case.Error) << Case.Text;
  }
  // the chain as the expansion writes it, and integrals nested in it
  const TRun Plain = Evaluate(
      "((0)TCMSYS_FF_0_0000(1)TCMSYS_FF_1_0000(10)TCMSYS_FF_2_0000(2))", true,
      /*Stored=*/true);
  ASSERT_TRUE(Plain.Compiled) << Plain.Error;
  EXPECT_EQ(Plain.Value, 2);
  struct {
    const char *Text;
    double Value;
  } const Valid[] = {
      {"FF(FF(0,1,T,T),1,X,X)", 0.375}, // level 0 inside level 0's limits
      {"IF(1,FF(0,1,X,X),2)", 0.5},
      {"FF(0,1,X,2*5,X)+FF(0,1,X,10,X)", 1},
  };
  for (const auto &Case : Valid) {
    const TRun Run = Evaluate(Case.Text);
    ASSERT_TRUE(Run.Compiled) << Case.Text << " error " << Run.Error;
    EXPECT_NEAR(Run.Value, Case.Value, 1e-12) << Case.Text;
  }
  const TRun Nested = Evaluate("FF(0,1,A,FF(0,A,B,4,B))+FF(0,2,C,10,C)");
  ASSERT_TRUE(Nested.Compiled) << Nested.Error;
  // the inner integral is A^2/2, exact with 4 steps; the outer midpoint
  // rule is 1/(24 * 1000^2) short of 1/6
  EXPECT_NEAR(Nested.Value, 2 + 1.0 / 6 - 1 / 24e6, 1e-12);
}

// Integration levels 0 to 255 have a block in the temp area.
TEST(CompiledText, IntegralNestingLimitIsExact) {
  const auto Nested = [](int Levels) {
    std::string Text = "1";
    for (int i = 0; i < Levels; ++i)
      Text = "FF(0,1,V" + std::to_string(i) + ",1," + Text + ")";
    return Text;
  };
  const TRun Deepest = Evaluate(Nested(256));
  ASSERT_TRUE(Deepest.Compiled) << Deepest.Error;
  EXPECT_EQ(Deepest.Value, 1);
  const TRun Over = Evaluate(Nested(257));
  EXPECT_FALSE(Over.Compiled);
  EXPECT_EQ(Over.Error, 12);
}
