// Definitions: whole-word search and substitution, named texts, named
// functions, named constants and exterior arrays.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "front/definitions.h"
#include "tcompile/TCompile.h"
#include "test_text.h"

// The largest single request for memory while LargestRequestWatched is
// set: a definition that builds a huge text shows up here.
namespace {
std::atomic<bool> LargestRequestWatched{false};
std::atomic<size_t> LargestRequest{0};
} // namespace

void *operator new(size_t Size) {
  if (LargestRequestWatched.load(std::memory_order_relaxed) &&
      Size > LargestRequest.load(std::memory_order_relaxed))
    LargestRequest.store(Size, std::memory_order_relaxed);
  if (void *Block = std::malloc(Size == 0 ? 1 : Size))
    return Block;
  throw std::bad_alloc();
}
void operator delete(void *Block) noexcept {
  std::free(Block);
}
void operator delete(void *Block, size_t) noexcept {
  std::free(Block);
}
// The library's temporary buffers (std::stable_sort) come from the nothrow
// form: it must allocate where the replaced delete frees.
void *operator new(size_t Size, const std::nothrow_t &) noexcept {
  try {
    return operator new(Size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void *Block, const std::nothrow_t &) noexcept {
  std::free(Block);
}

namespace {

// --- FindWord ---------------------------------------------------------------

struct TFindCase {
  const char *Text;
  const char *Word;
  size_t Start;
  size_t Expected; // 1-based, 0 for none
};

TEST(FindWord, FindsOnlyWholeWordsFromTheStartPosition) {
  const TFindCase Cases[] = {
      {"K1+2K+K", "K", 1, 7}, // K1 and 2K are parts of other words
      {"AX X", "X", 1, 4},    // a skipped match does not stop the search
      {"_X+X_+X", "X", 1, 7}, // "_" is a word character
      {"x", "X", 1, 1},       // case is ignored, whole text is a word
      {"sq(2)", "SQ", 1, 1},
      {"X+X", "X", 2, 3}, // the start position counts
                          // from 1
      {"X+X", "X", 3, 3},
      {"X+X", "X", 4, 0},
      {"X+Y", "Z", 1, 0},
      {"", "X", 1, 0},
      {"X", "", 1, 0},
      {"AB", "ABC", 1, 0},
  };
  for (const TFindCase &Case : Cases) {
    EXPECT_EQ(definitions::FindWord(Case.Text, Case.Word, Case.Start),
              Case.Expected)
        << Case.Text << " / " << Case.Word << " from " << Case.Start;
  }
}

// --- ReplaceWord
// --------------------------------------------------------------

struct TReplaceCase {
  const char *Text;
  const char *Key;
  const char *Replacement;
  bool Accepted;
  const char *Expected; // Text afterwards
};

TEST(ReplaceWord, ReplacesWholeWordsAndUpperCasesTheText) {
  const TReplaceCase Cases[] = {
      {"k*k", "K", "(2+3)", true, "(2+3)*(2+3)"},
      {"k1+2k", "K", "9", true, "K1+2K"},       // no whole word: upper case
      {"k+k", "k", "k*k", true, "K*K+K*K"},     // inserted text not searched
      {"x", " \t\r\nX \n", "abc", true, "ABC"}, // blanks around the key
      {"a_b+a", "A", "1", true, "A_B+1"},
      {"x", "K L", "1", false, "x"},
      {"x", "1K", "1", false, "x"},
      {"x", "K+", "1", false, "x"},
      {"x", "", "1", false, "x"},
      {"x", "  ", "1", false, "x"},
  };
  for (const TReplaceCase &Case : Cases) {
    std::string Text = Case.Text;
    EXPECT_EQ(definitions::ReplaceWord(Text, Case.Key, Case.Replacement),
              Case.Accepted)
        << Case.Text << " / " << Case.Key;
    EXPECT_EQ(Text, Case.Expected) << Case.Text << " / " << Case.Key;
  }
}

// --- Define
// -------------------------------------------------------------------

struct TDefineCase {
  const char *Text;
  const char *Key;
  const char *Value;
  bool Accepted;
  const char *Expected; // stored text afterwards
};

void ExpectDefine(const TDefineCase &Case) {
  TCompile Compiler;
  ASSERT_TRUE(Compiler.SetText(Case.Text, "", false));
  EXPECT_EQ(Compiler.Define(Case.Key, Case.Value), Case.Accepted)
      << Case.Text << " with " << Case.Key << " = " << Case.Value;
  EXPECT_EQ(Compiler.GetText(), Case.Expected)
      << Case.Text << " with " << Case.Key << " = " << Case.Value;
}

TEST(Define, PlainNameIsReplacedByTheBracketedValue) {
  const TDefineCase Cases[] = {
      {"K*K", "K", "2+3", true, "(2+3)*(2+3)"},
      {"k1+2k", "K", "2+3", true, "K1+2K"},
      {"k", " K ", "1", true, "(1)"},
      {"k", "K L", "1", false, "k"},
      {"k", "", "1", false, "k"},
  };
  for (const TDefineCase &Case : Cases)
    ExpectDefine(Case);
}

TEST(Define, FunctionCallsAreExpanded) {
  const TDefineCase Cases[] = {
      {"sq(3)+sq(a+1)", "SQ(X)", "X*X", true, "((3)*(3))+((A+1)*(A+1))"},
      {"SQ (2)", "SQ(X)", "X*X", true, "((2)*(2))"},
      {"SQ(SQ(2))", "SQ(X)", "X*X", true, "((((2)*(2)))*(((2)*(2))))"},
      {"sq", "SQ(X)", "X*X", true, "SQ"},
      {"1+sq", "SQ(X)", "X*X", true, "1+SQ"},
      {"sq+1", "SQ(X)", "X*X", true, "SQ+1"},
      {"sq(1", "SQ(X)", "X*X", true, "SQ(1"},
      // One level of recursion; the inner call keeps its name.
      {"F(3)", "F(N)", "N*F(N-1)", true, "((3)*F((3)-1))"},
      // Argument counts must match; nested brackets hide their commas.
      {"G(1)", "G(A,B)", "A+B", true, "G(1)"},
      {"G(1,2,3)", "G(A,B)", "A+B", true, "G(1,2,3)"},
      {"G(1,2)", "G(A,B)", "A-B", true, "((1)-(2))"},
      {"G(H(1,2),3)", "G(A,B)", "A-B", true, "((H(1,2))-(3))"},
      // Arguments that use the other parameter's name stay apart.
      {"G(b,a)", "G(A,B)", "A-B", true, "((B)-(A))"},
      {"g(1,2)", " g ( a , b ) ", "a-b", true, "((1)-(2))"},
  };
  for (const TDefineCase &Case : Cases)
    ExpectDefine(Case);
}

TEST(Define, MalformedFunctionHeadsAreRejected) {
  const char *const Heads[] = {"F()",    "F(A",   "1F(X)",  "F A(X)",
                               "F(X) Y", "F)",    "H(A,A)", "H(H)",
                               "F(X,)",  "F(,X)", "F(X)(Y)"};
  for (const char *Head : Heads)
    ExpectDefine({"f(1)+h(2)", Head, "1", false, "f(1)+h(2)"});
}

// The stand-in for a function's own name must differ from the name, or
// its recursive calls would be expanded again without end.
TEST(Define, FunctionNamedLikeTheStandInExpandsOneLevel) {
  ExpectDefine({"tcmsys_definefpname_tempfname(2)",
                "TCmSYS_DefineFPName_TempFName(X)",
                "X+TCmSYS_DefineFPName_TempFName(X)", true,
                "((2)+TCMSYS_DEFINEFPNAME_TEMPFNAME((2)))"});
}

TEST(Define, TextThatWouldGrowWithoutBoundIsRefused) {
  std::string Text;
  for (int i = 0; i < 40; ++i)
    Text += "F(";
  Text += "1" + std::string(40, ')');
  ExpectDefine({Text.c_str(), "F(X)", "X+X", false, Text.c_str()});
}

// A long value over many occurrences is refused as soon as the text would
// pass its cap: the result is never built beyond it (it used to be built
// whole, here 200 MB, before the check).
TEST(Define, LongValueOverManyOccurrencesIsRefusedWithinTheCap) {
  const std::string Text = Repeat("K+", 20000) + "K";
  const std::string Value = Repeat("1+", 5000) + "1";
  for (const char *Key : {"K", "F(X)"}) {
    TCompile Compiler;
    const std::string Calls = Repeat("F(1)+", 20000) + "1";
    const std::string &Stored = Key[0] == 'K' ? Text : Calls;
    ASSERT_TRUE(Compiler.SetText(Stored, "", false));
    const std::string Body = Key[0] == 'K' ? Value : Value + "+X";
    LargestRequest = 0;
    LargestRequestWatched = true;
    const bool Accepted = Compiler.Define(Key, Body);
    LargestRequestWatched = false;
    EXPECT_FALSE(Accepted) << Key;
    EXPECT_EQ(Compiler.GetText(), Stored) << Key;
    EXPECT_LT(LargestRequest.load(), size_t(2) << 20) << Key;
  }
  // Up to the cap the text is still built.
  ExpectDefine({"K+K", "K", Repeat("1", 100000).c_str(), true,
                ("(" + Repeat("1", 100000) + ")+(" + Repeat("1", 100000) + ")")
                    .c_str()});
}

// The stand-ins Define writes while it expands a function must not be
// spelled by the caller: in the key, the value or the stored text such a
// word is refused instead of being taken for Define's own.
TEST(Define, GeneratedStandInsAreRefusedWhereverTheCallerSpellsThem) {
  const TDefineCase Cases[] = {
      {"F(10,3)", "F(A,TCmSYS_DefineFPName_000)", "A-TCmSYS_DefineFPName_000",
       false, "F(10,3)"},
      {"F(TCmSYS_DefineFPName_001,5)", "F(A,B)", "A+B", false,
       "F(TCmSYS_DefineFPName_001,5)"},
      {"F(1)", "F(A)", "A+tcmsys_definefpname_000", false, "F(1)"},
      {"F(1)+TCmSYS_DefineFPName_TempFName", "F(A)", "A", false,
       "F(1)+TCmSYS_DefineFPName_TempFName"},
      {"K+TCmSYS_DefineFPName_1000", "K", "1", false,
       "K+TCmSYS_DefineFPName_1000"},
      {"K", "TCmSYS_DefineFPName_000", "1", false, "K"},
      // Spellings Define never writes are ordinary names.
      {"F(TCmSYS_DefineFPName_01,5)", "F(A,B)", "A+B", true,
       "((TCMSYS_DEFINEFPNAME_01)+(5))"},
      {"F(TCmSYS_DefineFPName_0001,5)", "F(A,B)", "B", true, "((5))"},
      {"F(1)+TCmSYS_DefineFPName_TempFName", "K", "1", true,
       "F(1)+TCMSYS_DEFINEFPNAME_TEMPFNAME"},
  };
  for (const TDefineCase &Case : Cases)
    ExpectDefine(Case);
}

// In a text the stand-ins are refused as operands, like the names of
// anonymous constants; every other spelling keeps its value.
TEST(Define, TextSpellingAStandInDoesNotCompile) {
  const struct {
    const char *Text;
    int32_t Error;
  } Cases[] = {
      {"TCmSYS_DefineFPName_000+1", 5},  {"2*tcmsys_definefpname_123", 5},
      {"TCmSYS_DefineFPName_1000", 5},   {"TCmSYS_DefineFPName_12+1", 0},
      {"TCmSYS_DefineFPName_0001+1", 0}, {"TCmSYS_DefineFPName_TempFName+1", 0},
      {"TCmSYS_DefineFPName_000A+1", 0},
  };
  for (const auto &Case : Cases) {
    TCompile Compiler;
    Compiler.SetText(Case.Text, "", true);
    EXPECT_EQ(Compiler.GetErrorCode(), Case.Error) << Case.Text;
    if (Case.Error == 0) {
      EXPECT_EQ(Compiler.RunChecked().Value, 1) << Case.Text;
    }
  }
}

TEST(Define, SetTextReplacesWhatAnEarlierDefinitionWrote) {
  TCompile Compiler;
  Compiler.Define("K", "1");
  ASSERT_TRUE(Compiler.SetText("k", "", false));
  EXPECT_EQ(Compiler.GetText(), "k");
}

// --- DefineConst
// --------------------------------------------------------------

TEST(FormatConstantText, FifteenSignificantDigitsInGeneralFormat) {
  const struct {
    double Value;
    const char *Expected;
  } Cases[] = {
      {5.0, "5"},
      {-4.0, "-4"},
      {0.0, "0"},
      {-0.0, "0"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {1.5e-7, "1.5E-7"},
      {1e-5, "0.00001"},
      {9.9e-6, "9.9E-6"},
      {1e20, "1E20"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {-2.5e-300, "-2.5E-300"},
      {1234.5, "1234.5"},
      {3.141592653589793, "3.14159265358979"},
      {0.1 + 0.2, "0.3"},
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(definitions::FormatConstantText(Case.Value), Case.Expected)
        << Case.Value;
}

// The text function under DefineConst: a value without a literal, a key
// that is no identifier or a result past the length limit gives nothing.
TEST(ApplyConstant, WritesABracketedLiteralOrNothing) {
  const size_t Limit = definitions::MaxDefinedTextLength;
  const std::string Fits = "K+" + std::string(Limit - 4, 'A');
  const std::string TooLong = "K+" + std::string(Limit - 3, 'A');
  const struct {
    std::string Text, Key;
    double Value;
    std::optional<std::string> Expected;
  } Cases[] = {
      {"k*2+kk", " k ", 0.5, "(0.5)*2+KK"},
      {"K/K", "K", -1e20, "(-1E20)/(-1E20)"},
      {"X", "K", 1.0, "X"},
      {"K", "K K", 1.0, std::nullopt},
      {"K", "2K", 1.0, std::nullopt},
      {"K", "K", std::numeric_limits<double>::infinity(), std::nullopt},
      {"K", "K", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {Fits, "K", 1.0, "(1)" + Fits.substr(1)},
      {TooLong, "K", 1.0, std::nullopt},
  };
  for (const auto &Case : Cases) {
    EXPECT_EQ(definitions::ApplyConstant(Case.Text, Case.Key, Case.Value),
              Case.Expected)
        << Case.Text.substr(0, 20) << " / " << Case.Key;
  }
}

TEST(DefineConst, ValueIsComputedOnceAndWrittenAsLiteral) {
  const TDefineCase Cases[] = {
      {"R*2", "R", "2+3", true, "(5)*2"},
      {"r", "R", "1/3", true, "(0.333333333333333)"},
      {"r", "R", "2-6", true, "(-4)"},
      {"r", "R", "", true, "(0)"},
      {"r", "R", "X+1", false, "r"}, // a parameter is not a constant
      {"r", "R", "1+", false, "r"},  // the value does not compile
      {"r", "R", "1/0", false, "r"}, // no finite value
      {"r", "R", "0/0", false, "r"},
      {"r", "R S", "1", false, "r"}, // malformed key
  };
  for (const TDefineCase &Case : Cases) {
    TCompile Compiler;
    ASSERT_TRUE(Compiler.SetText(Case.Text, "", false));
    EXPECT_EQ(Compiler.DefineConst(Case.Key, Case.Value), Case.Accepted)
        << Case.Key << " = " << Case.Value;
    EXPECT_EQ(Compiler.GetText(), Case.Expected)
        << Case.Key << " = " << Case.Value;
    EXPECT_EQ(Compiler.GetErrorCode(), 0);
  }
}

// The written literal compiles back to the value rounded to 15 digits,
// the exponent form included.
TEST(DefineConst, WrittenLiteralCompilesBackToTheValue) {
  const struct {
    const char *Value;
    double Expected;
  } Cases[] = {
      {"1E20", 1e20},
      {"1.5E-7", 1.5e-7},
      {"2-6", -4.0},
      {"1/3", 0.333333333333333},
      {"123456789012345678", 1.23456789012346e17},
  };
  for (const auto &Case : Cases) {
    TCompile Compiler;
    ASSERT_TRUE(Compiler.SetText("R", "", false));
    ASSERT_TRUE(Compiler.DefineConst("R", Case.Value)) << Case.Value;
    ASSERT_TRUE(Compiler.Compile())
        << Compiler.GetText() << ": " << Compiler.GetError();
    EXPECT_EQ(Compiler.RunChecked().Value, Case.Expected) << Compiler.GetText();
  }
}

// --- exterior arrays
// ------------------------------------------------------------

TEST(ExteriorArray, ElementsAreReadThroughTheRoundedIndex) {
  double Array[] = {1.5, 2.5, 3.5};
  for (bool Checked : {false, true}) {
    TCompile Compiler;
    ASSERT_TRUE(Compiler.SetText("A(0)+A(1.6)", "", false));
    ASSERT_TRUE(Checked ? Compiler.SetExteriorArrayParameter("A", Array, 3)
                        : Compiler.SetExteriorArrayParameter("A", Array));
    ASSERT_TRUE(Compiler.Compile()) << Compiler.GetError();
    const TRunResult Run = Compiler.RunChecked();
    EXPECT_EQ(Run.Fault, TRunFault::None);
    EXPECT_EQ(Run.Value, 5.0); // elements 0 and 2
    // The cells are read at every run.
    Array[2] = 10.0;
    EXPECT_EQ(Compiler.RunChecked().Value, 11.5);
    Array[2] = 3.5;
  }
}

TEST(ExteriorArray, IndexOutsideACheckedArrayFailsTheRun) {
  double Array[] = {1.5, 2.5, 3.5};
  for (const char *Text : {"A(3)", "A(-1)", "A(2.5)+A(1e9)", "A(0-0.6)"}) {
    TCompile Compiler;
    ASSERT_TRUE(Compiler.SetText(Text, "", false));
    ASSERT_TRUE(Compiler.SetExteriorArrayParameter("A", Array, 3));
    ASSERT_TRUE(Compiler.Compile()) << Text << ": " << Compiler.GetError();
    EXPECT_EQ(Compiler.RunChecked().Fault, TRunFault::BadAddress) << Text;
  }
}

// The text computes addresses from a 32-bit guest base that the host
// layer hands out, not from the host pointer.
TEST(ExteriorArray, TextHoldsAGuestBaseInsteadOfTheHostAddress) {
  double Array[] = {1.5};
  TCompile Compiler;
  ASSERT_TRUE(Compiler.SetText("a(0)", "", false));
  ASSERT_TRUE(Compiler.SetExteriorArrayParameter("A", Array, 1));
  const std::string Text = Compiler.GetText();
  const std::string Head = "(TCMSYS_FLD_VALUE(ROUND((0))*08+(";
  ASSERT_EQ(Text.rfind(Head, 0), 0u) << Text;
  ASSERT_EQ(Text.substr(Text.size() - 3), ")))") << Text;
  const std::string Base =
      Text.substr(Head.size(), Text.size() - Head.size() - 3);
  ASSERT_FALSE(Base.empty());
  EXPECT_EQ(Base.find_first_not_of("0123456789"), std::string::npos) << Text;
  const unsigned long long Guest = std::stoull(Base);
  EXPECT_GT(Guest, 0u);
  EXPECT_LT(Guest, 1ull << 31);
}

TEST(ExteriorArray, BadArgumentsLeaveTheTextUnchanged) {
  double Array[] = {1.5};
  TCompile Compiler;
  ASSERT_TRUE(Compiler.SetText("a(0)", "", false));
  EXPECT_FALSE(Compiler.SetExteriorArrayParameter("A", nullptr));
  EXPECT_FALSE(Compiler.SetExteriorArrayParameter("", Array));
  EXPECT_FALSE(Compiler.SetExteriorArrayParameter("1A", Array));
  EXPECT_FALSE(Compiler.SetExteriorArrayParameter("A", Array, 0));
  EXPECT_EQ(Compiler.GetText(), "a(0)");
}

// The cell load and store by address and the other names the compiler
// writes for itself are not a caller's to spell: a text naming one does not
// compile (error 5, where it stands), in exact and fast mode, and no array
// cell changes, whether the array is checked or not.
TEST(ExteriorArray, TextSpellingAnInternalNameDoesNotCompile) {
  const struct {
    const char *Text;
    int32_t At;
  } Cases[] = {
      {"A(0)+TCmSYS_Fstp_Value(268435456,7)", 5},
      {"A(0)+TCmSYS_Fstp_Value(TCmSYS_ArrayAddress_A,7)", 5},
      {"TCmSYS_Fld_Value(268435456+80)", 0},
      {"1+tcmsys_fld_value(8)", 2},
      {"1+TCmSYS_ArrayAddress_A", 2},
      {"TCmSYS_IF_1(TCmSYS_IF_0(1,2),1)", 0},
      {"((0)TCmSYS_FF_0_0000(1)TCmSYS_FF_1_0000(10)TCmSYS_FF_2_0000(2))", 4},
  };
  for (const auto &Case : Cases) {
    for (bool Fast : {false, true}) {
      for (uint32_t Count : {10u, 0u}) {
        double Data[11] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
        TCompile Compiler;
        Compiler.SetEnabledFastCode(Fast);
        ASSERT_TRUE(Compiler.SetText(Case.Text, "", false));
        ASSERT_TRUE(Count == 0
                        ? Compiler.SetExteriorArrayParameter("A", Data)
                        : Compiler.SetExteriorArrayParameter("A", Data, Count));
        EXPECT_FALSE(Compiler.Compile()) << Case.Text;
        EXPECT_EQ(Compiler.GetErrorCode(), 5) << Case.Text;
        EXPECT_EQ(Compiler.RunChecked().Fault, TRunFault::NotCompiled);
        EXPECT_EQ(Data[0], 1) << Case.Text;
        EXPECT_EQ(Data[10], 11) << Case.Text;
      }
    }
    // Without a definition in between, the error names its place.
    TCompile Compiler;
    EXPECT_FALSE(Compiler.SetText(Case.Text, "", true));
    EXPECT_EQ(Compiler.GetErrorCode(), 5) << Case.Text;
    EXPECT_EQ(Compiler.GetErrorOffset(), Case.At) << Case.Text;
  }
}

// The same names in a parameter list, a definition, an array's name or a
// host cell's name are refused, and the stored text stays as it was.
TEST(ExteriorArray, InternalNamesAreRefusedInListsAndDefinitions) {
  double Data[2] = {1, 2};
  TCompile Compiler;
  for (const char *List :
       {"X,TCmSYS_Fld_Value", "tcmsys_fstp_value", "TCmSYS_IF_0",
        "TCmSYS_FF_1_0000", "TCmSYS_ArrayAddress_A"}) {
    EXPECT_FALSE(Compiler.SetText("1", List, true)) << List;
  }
  ASSERT_TRUE(Compiler.SetText("K+F(1)", "", false));
  const struct {
    const char *Key;
    const char *Value;
  } Definitions[] = {
      {"K", "TCmSYS_Fstp_Value(268435456,7)"}, {"TCmSYS_Fld_Value", "1"},
      {"F(X)", "TCmSYS_Fld_Value(X)"},         {"K", "TCmSYS_ArrayAddress_A"},
      {"TCmSYS_ArrayAddress_A", "1"},          {"K", "TCmSYS_IF_1(1,2)"},
  };
  for (const auto &Definition : Definitions) {
    EXPECT_FALSE(Compiler.Define(Definition.Key, Definition.Value))
        << Definition.Key << " = " << Definition.Value;
    EXPECT_FALSE(Compiler.DefineConst(Definition.Key, Definition.Value))
        << Definition.Key << " = " << Definition.Value;
  }
  EXPECT_FALSE(Compiler.SetExteriorArrayParameter("TCmSYS_Fld_Value", Data));
  EXPECT_FALSE(Compiler.SetExteriorArrayParameter("TCmSYS_IF_0", Data, 2));
  EXPECT_FALSE(Compiler.SetExteriorParameter("TCmSYS_Fld_Value", Data));
  EXPECT_EQ(Compiler.GetText(), "K+F(1)");
  // The binding's own rewriting still works.
  ASSERT_TRUE(Compiler.Define("K", "A(1)"));
  ASSERT_TRUE(Compiler.Define("F(X)", "X"));
  ASSERT_TRUE(Compiler.SetExteriorArrayParameter("A", Data, 2));
  ASSERT_TRUE(Compiler.Compile()) << Compiler.GetError();
  EXPECT_EQ(Compiler.RunChecked().Value, 3);
}

} // namespace
