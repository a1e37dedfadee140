// Error message tables: every code in the three languages, the fallback
// for codes without a row, and the BIG5 transport form checked against
// glibc's iconv as an independent code page oracle.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <climits>
#include <optional>
#include <set>
#include <string>

#include "object/error_record.h"
#include "tcompile/TCompile.h"

namespace {

// Converts Text between two iconv encodings; nullopt when iconv refuses a
// character.
std::optional<std::string> Convert(const std::string &Text, const char *From,
                                   const char *To) {
  iconv_t Cd = iconv_open(To, From);
  if (Cd == reinterpret_cast<iconv_t>(-1))
    return std::nullopt;
  std::string In = Text;
  std::string Out(In.size() * 4 + 16, '\0');
  char *InPtr = In.data();
  size_t InLeft = In.size();
  char *OutPtr = Out.data();
  size_t OutLeft = Out.size();
  const size_t Result = iconv(Cd, &InPtr, &InLeft, &OutPtr, &OutLeft);
  iconv_close(Cd);
  if (Result == static_cast<size_t>(-1) || InLeft != 0)
    return std::nullopt;
  Out.resize(Out.size() - OutLeft);
  return Out;
}

struct TMessageRow {
  int32_t Code;
  const char *GB;
  const char *Traditional; // before the transport conversion
  const char *English;
};

void PrintTo(const TMessageRow &Row, std::ostream *Out) {
  *Out << "code " << Row.Code;
}

const char *const Unknown = "Can not find the error code opposite describe.";

const TMessageRow Rows[] = {
    {1, "不知道的错误!", "不知道的錯誤!", "Not knowing error."},
    {2, "找不到错误号所对应的错误描述!", "找不到錯誤號所對應的錯誤描述!",
     Unknown},
    {3, "编译时指令的十六进制代码错误!", "編譯時指令的十六進制代碼錯誤!",
     "The CPU instruction's HEX code error, when compile the text."},
    {4, "编译时传入指令长度错误!", "編譯時傳入指令長度錯誤!",
     "Stream into the instruction length is error, when compile the text."},
    {5, "编译得到参数名称时发生错误!", "編譯得到參數名稱時發生錯誤!",
     "Find a error when do compile to get the parameters's name."},
    {6, "编译得到函数名称时发生错误!", "編譯得到函數名稱時發生錯誤!",
     "Find a error when do compile to get the functions's name."},
    {7, "语法发生错误!", "語法發生錯誤!", "Wording error!"},
    {8, "语法错误,在 ( ) 处!", "語法錯誤,在 ( ) 處!",
     "Wording error for the \"( )\" ."},
    {9, "编译优化时发生错误!", "編譯优化時發生錯誤!",
     "Find a error when do the compile optimize."},
    {10, "函数编译错误(或超出定义域)!", "函數編譯錯誤(或超出定義域)!",
     "Get the error when compile then function, or overstep the define "
     "extent."},
    {11, "函数书写格式错误!", "函數書寫格式錯誤!",
     "The Function's writeing format error."},
    {12, "积分函数书写格式错误!", "積分函數書寫格式錯誤!",
     "The integral function's writeing format error."},
    {13, "编译读取常数数字时发生错误!", "編譯讀取常數數字時發生錯誤!",
     "Find a error when do compile to get the constant's character."},
    {14, "编译读取标识符时发生错误!", "編譯讀取標識符時發生錯誤!",
     "Find a error when do compile to get the marking's character."},
    {15, "语法错误,有不识别的字符!", "語法錯誤,有不識別的字符!",
     "Wording error,have characters did not define."},
    {16, "注释符号不匹配!  { } 或 /*  */", "注釋符號不匹配!  { } 或 /*  */",
     "Note match error!  { } or /*  */"},
    {17, "参数列表错误!", "參數列表錯誤!", "Function parameter List Error."},
    {18, "If函数书写格式错误!", "If函數書寫格式錯誤!",
     "The 'If' function's writeing format error."},
    // Codes without a row answer with the row of code 2.
    {19, "找不到错误号所对应的错误描述!", "找不到錯誤號所對應的錯誤描述!",
     Unknown},
    {-1, "找不到错误号所对应的错误描述!", "找不到錯誤號所對應的錯誤描述!",
     Unknown},
    {INT_MIN, "找不到错误号所对应的错误描述!", "找不到錯誤號所對應的錯誤描述!",
     Unknown},
    {INT_MAX, "找不到错误号所对应的错误描述!", "找不到錯誤號所對應的錯誤描述!",
     Unknown},
};

class MessageTable : public testing::TestWithParam<TMessageRow> {};

TEST_P(MessageTable, SimplifiedAndEnglishTextsAreExact) {
  const TMessageRow &Row = GetParam();
  EXPECT_EQ(TCompile::GetErrorGB(Row.Code), Row.GB);
  EXPECT_EQ(TCompile::GetErrorEnglish(Row.Code), Row.English);
}

// Reading the transport string back as code page 936 must give the BIG5
// bytes of the traditional text. Encoding: glibc CP950. Code page 936
// with its private-use assignments: glibc GB18030, which agrees with it
// on every byte pair these messages use (its CP936 table refuses them).
TEST_P(MessageTable, Big5TransportFormGivesTheBig5BytesUnderCodePage936) {
  const TMessageRow &Row = GetParam();
  const std::optional<std::string> Big5 =
      Convert(Row.Traditional, "UTF-8", "CP950");
  ASSERT_TRUE(Big5.has_value()) << "iconv has no CP950 table";
  const std::string Transport = TCompile::GetErrorBIG5(Row.Code);
  EXPECT_EQ(Convert(Transport, "UTF-8", "GB18030"), Big5);
  EXPECT_EQ(Convert(*Big5, "GB18030", "UTF-8"), Transport);
}

INSTANTIATE_TEST_SUITE_P(AllCodes, MessageTable, testing::ValuesIn(Rows),
                         [](const testing::TestParamInfo<TMessageRow> &Info) {
                           const int64_t Code = Info.param.Code;
                           return (Code < 0 ? "CodeMinus" : "Code") +
                                  std::to_string(Code < 0 ? -Code : Code);
                         });

TEST(ErrorMessages, CodeZeroHasNoMessageInAnyLanguage) {
  EXPECT_EQ(TCompile::GetErrorGB(0), "");
  EXPECT_EQ(TCompile::GetErrorBIG5(0), "");
  EXPECT_EQ(TCompile::GetErrorEnglish(0), "");
}

TEST(ErrorMessages, Big5TransportOfCode7) {
  EXPECT_EQ(TCompile::GetErrorBIG5(7), "粂猭祇ネ岿粇!");
  // Code 17 reads as private-use characters only, apart from its ASCII.
  EXPECT_EQ(TCompile::GetErrorBIG5(17), "把计\uE6A9\uE04C岿粇!");
}

TEST(ObjectError, GetErrorFollowsTheErrorCode) {
  TCompile Compiler;
  EXPECT_EQ(Compiler.GetErrorCode(), 0);
  EXPECT_EQ(Compiler.GetError(), "");

  ASSERT_TRUE(Compiler.SetText("1+2", "", true));
  EXPECT_EQ(Compiler.GetErrorCode(), 0);
  EXPECT_EQ(Compiler.GetError(), "");

  // An unbalanced bracket is error 8.
  EXPECT_FALSE(Compiler.SetText("(1+2", "", true));
  EXPECT_EQ(Compiler.GetErrorCode(), 8);
  EXPECT_EQ(Compiler.GetError(), "语法错误,在 ( ) 处!");
}

} // namespace

// --- the error type and the place of an error -------------------------------

TEST(ErrorType, EveryNamedCodeHasItsOwnMessage) {
  const std::string NoDescription = TCompile::GetErrorEnglish(
      static_cast<int32_t>(TCompileError::NoDescription));
  for (int32_t Code = 1; Code <= TCompileErrorLast; ++Code) {
    EXPECT_FALSE(TCompile::GetErrorGB(Code).empty()) << Code;
    if (Code != static_cast<int32_t>(TCompileError::NoDescription)) {
      EXPECT_NE(TCompile::GetErrorEnglish(Code), NoDescription) << Code;
    }
  }
  EXPECT_EQ(TCompile::GetErrorEnglish(TCompileErrorLast + 1), NoDescription);
}

// The offset counts bytes in the stored text (GetText); -1 where the place
// is not known and when there is no error.
TEST(ErrorType, CodeAndPlaceOfTheError) {
  const struct {
    const char *Text;
    TCompileError Code;
    int32_t Offset;
  } Cases[] = {
      {"1+2", TCompileError::None, -1},
      {"(1+2", TCompileError::Brackets, 0},
      {"1+(2*(3)", TCompileError::Brackets, 2},
      {"1+2)*(3", TCompileError::Brackets, 3},
      // the first bracket still open, after groups that closed
      {"(1)+((2)*(3)", TCompileError::Brackets, 4},
      {"((1)+(2)", TCompileError::Brackets, 0},
      {"sin(x)+/* open", TCompileError::Comment, 7},
      {"1 {+2", TCompileError::Comment, 2},
      {"1+2#3", TCompileError::UnknownCharacter, 3},
      {"{c} 1+2#3", TCompileError::UnknownCharacter, -1}, // moved
      {"sqrt(-1)", TCompileError::Function, -1},
      {"1+*2", TCompileError::Syntax, -1},
      {"1.2.3", TCompileError::Syntax, -1},
  };
  for (const auto &Case : Cases) {
    TCompile C;
    C.SetText(Case.Text, "X", true);
    EXPECT_EQ(C.GetErrorCode(), static_cast<int32_t>(Case.Code)) << Case.Text;
    EXPECT_EQ(C.GetErrorOffset(), Case.Offset) << Case.Text;
  }
}

// The first error of a compilation stays: a fold that fails and then two
// tokens that may not follow each other report the fold.
TEST(ErrorType, TheFirstErrorStays) {
  TCompile C;
  EXPECT_FALSE(C.SetText("sqrt(-1)5", "", true));
  EXPECT_EQ(C.GetErrorCode(), static_cast<int32_t>(TCompileError::Function));
  EXPECT_FALSE(C.Compile());
  EXPECT_EQ(C.GetErrorCode(), static_cast<int32_t>(TCompileError::Function));
  EXPECT_TRUE(C.SetText("1", "", true));
  EXPECT_EQ(C.GetErrorCode(), 0);
  EXPECT_EQ(C.GetErrorOffset(), -1);
}

// The recorder every stage writes through: the first error stays.
TEST(ErrorRecord, KeepsTheFirstErrorAndItsOffset) {
  TErrorRecord Record;
  EXPECT_FALSE(Record.Failed());
  Record.Set(TCompileError::None, 3); // no error is no record
  EXPECT_EQ(Record.Code, 0);
  Record.Set(TCompileError::Brackets, 4);
  Record.Set(TCompileError::Syntax, 9);
  EXPECT_TRUE(Record.Failed());
  EXPECT_EQ(Record.Code, static_cast<int32_t>(TCompileError::Brackets));
  EXPECT_EQ(Record.Offset, 4);
  Record.Clear();
  Record.Set(TCompileError::Number, int64_t{1} << 40); // not representable
  EXPECT_EQ(Record.Code, static_cast<int32_t>(TCompileError::Number));
  EXPECT_EQ(Record.Offset, -1);
}

namespace {

struct TFaultRow {
  TRunFault Fault;
  const char *GB, *Traditional, *English;
};

// Every fault a run can end with, in the order of TRunFault.
const TFaultRow FaultRows[] = {
    {TRunFault::InvalidOperation, "无效运算", "無效運算", "invalid operation"},
    {TRunFault::DivisionByZero, "除数为零", "除數為零", "division by zero"},
    {TRunFault::Overflow, "溢出", "溢出", "overflow"},
    {TRunFault::BadAddress, "数组下标越界", "陣列下標越界",
     "array index out of range"},
    {TRunFault::Stopped, "计算已停止", "計算已停止", "calculation stopped"},
    {TRunFault::NotCompiled, "无法运行编译结果", "無法執行編譯結果",
     "the compiled code cannot run"},
};

} // namespace

TEST(RunFaultMessages, EveryFaultHasItsTextInEveryLanguage) {
  static_assert(std::size(FaultRows) ==
                static_cast<size_t>(TRunFault::NotCompiled));
  for (size_t i = 0; i < std::size(FaultRows); ++i) {
    const TFaultRow &Row = FaultRows[i];
    SCOPED_TRACE(Row.English);
    ASSERT_EQ(static_cast<size_t>(Row.Fault), i + 1);
    EXPECT_EQ(TCompile::GetRunFaultGB(Row.Fault), Row.GB);
    EXPECT_EQ(TCompile::GetRunFaultEnglish(Row.Fault), Row.English);
    const std::optional<std::string> Big5 =
        Convert(Row.Traditional, "UTF-8", "CP950");
    ASSERT_TRUE(Big5.has_value()) << "iconv has no CP950 table";
    const std::string Transport = TCompile::GetRunFaultBIG5(Row.Fault);
    EXPECT_FALSE(Transport.empty());
    EXPECT_EQ(Convert(Transport, "UTF-8", "GB18030"), Big5);
  }
  for (const TRunFault Silent :
       {TRunFault::None, static_cast<TRunFault>(-1),
        static_cast<TRunFault>(static_cast<int>(TRunFault::NotCompiled) + 1)}) {
    EXPECT_EQ(TCompile::GetRunFaultGB(Silent), "");
    EXPECT_EQ(TCompile::GetRunFaultBIG5(Silent), "");
    EXPECT_EQ(TCompile::GetRunFaultEnglish(Silent), "");
  }
}

// --- plain English ----------------------------------------------------------

// What the user reads for a text that fails: the plain text of its code,
// told closer from the character the compiler stopped at.
TEST(PlainMessages, TextsGiveMessagesInPlainEnglish) {
  const struct {
    std::string_view Text;
    TCompileError Code;
    const char *Message;
  } Cases[] = {
      {"2*(3+4", TCompileError::Brackets, "Missing ')'"},
      {"1+2)*(3", TCompileError::Brackets, "')' without a matching '('"},
      {"2 # 3", TCompileError::UnknownCharacter, "Unknown character '#'"},
      {"sqrt(-1)", TCompileError::Function, "Square root of a negative number"},
      {"1+ln(0)", TCompileError::Function,
       "Logarithm of a number that is not positive"},
      {"exp(1000)", TCompileError::Function, "Result too large"},
      {"2*10^400", TCompileError::Function, "Result too large"},
      {"(-8)^0.5", TCompileError::Function,
       "Negative number to a fractional power"},
      {"asin(2)", TCompileError::Function,
       "Arcsine or arccosine of a number outside -1 to 1"},
      {"x/1e-320", TCompileError::Function, "Result too large"},
      {"1,2", TCompileError::FunctionFormat,
       "Misplaced comma, or a function called with the wrong operands"},
      {"1E", TCompileError::Number, "Malformed number"},
      {"1+*2", TCompileError::Syntax,
       "Syntax error: an operand or operator is missing or out of place"},
      {"1 {+2", TCompileError::Comment, "Comment not closed: { } or /* */"},
      {"FF(0,1)", TCompileError::IntegralFormat,
       "Wrong integral: write FF(from, to, x, expression)"},
      {"IF(1,2)", TCompileError::IfFormat,
       "Wrong IF: write IF(condition, a, b)"},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Text);
    TCompile C;
    C.SetText(std::string(Case.Text), "", true);
    ASSERT_EQ(C.GetErrorCode(), static_cast<int32_t>(Case.Code));
    EXPECT_EQ(C.GetErrorPlain(), Case.Message);
    // Without the operation of a fold, the text and place tell the rest.
    if (Case.Code != TCompileError::Function) {
      EXPECT_EQ(TCompile::GetErrorPlain(C.GetErrorCode(), C.GetText(),
                                        C.GetErrorOffset()),
                Case.Message);
    }
  }
  // A fold that fails and is then compiled again tells the same; a
  // compilation that succeeds has no message.
  TCompile C;
  C.SetText("sqrt(-1)", "", true);
  EXPECT_FALSE(C.Compile());
  EXPECT_EQ(C.GetErrorPlain(), "Square root of a negative number");
  ASSERT_TRUE(C.SetText("sqrt(4)", "", true));
  EXPECT_EQ(C.GetErrorPlain(), "");
}

// Every code has a plain text of its own, in ASCII; without the text or
// the place, a code gives its plain text.
TEST(PlainMessages, EveryCodeHasItsPlainText) {
  const std::string NoDescription = TCompile::GetErrorPlain(
      static_cast<int32_t>(TCompileError::NoDescription));
  EXPECT_EQ(NoDescription, "Unknown error");
  EXPECT_EQ(TCompile::GetErrorPlain(0), "");
  EXPECT_EQ(TCompile::GetErrorPlain(TCompileErrorLast + 1), NoDescription);
  EXPECT_EQ(TCompile::GetErrorPlain(-1), NoDescription);
  std::set<std::string> Seen;
  for (int32_t Code = 1; Code <= TCompileErrorLast; ++Code) {
    const std::string Plain = TCompile::GetErrorPlain(Code);
    EXPECT_TRUE(Seen.insert(Plain).second) << Code;
    EXPECT_NE(Plain, TCompile::GetErrorEnglish(Code)) << Code;
    for (const char c : Plain)
      EXPECT_TRUE(c >= 0x20 && c < 0x7F) << Code;
    EXPECT_EQ(TCompile::GetErrorPlain(Code, "(", -1), Plain) << Code;
  }
  // An offset past the text tells nothing more.
  EXPECT_EQ(TCompile::GetErrorPlain(8, "(", 1), "Unbalanced brackets");
  EXPECT_EQ(TCompile::GetErrorPlain(15, "#", 5), "Unknown character");
  EXPECT_EQ(TCompile::GetErrorPlain(15, "\xE4", 0),
            "Unknown character (byte 0xE4)");
  EXPECT_EQ(TCompile::GetErrorPlain(15, "1+\xC3\xA9", 2),
            "Unknown character '\xC3\xA9'");
}
