// Error codes and their messages in simplified Chinese, traditional Chinese
// (BIG5 transport form) and English. Code 0 means no error and has the
// empty message; every code without a row answers with the message of
// code 2 ("cannot find the description of the error code").
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "compile/fold_values.h"
#include "object/compile_impl.h"

namespace {

#include "object/error_messages_big5.inc"

constexpr int32_t LastErrorCode = TCompileErrorLast;
constexpr int32_t UnknownErrorCode =
    static_cast<int32_t>(TCompileError::NoDescription);

// Rows of the codes 1 to 18. Spacing and ASCII punctuation are part of
// the texts.
constexpr std::array<const char *, LastErrorCode> ErrorMessagesGB = {
    "不知道的错误!",
    "找不到错误号所对应的错误描述!",
    "编译时指令的十六进制代码错误!",
    "编译时传入指令长度错误!",
    "编译得到参数名称时发生错误!",
    "编译得到函数名称时发生错误!",
    "语法发生错误!",
    "语法错误,在 ( ) 处!",
    "编译优化时发生错误!",
    "函数编译错误(或超出定义域)!",
    "函数书写格式错误!",
    "积分函数书写格式错误!",
    "编译读取常数数字时发生错误!",
    "编译读取标识符时发生错误!",
    "语法错误,有不识别的字符!",
    "注释符号不匹配!  { } 或 /*  */",
    "参数列表错误!",
    "If函数书写格式错误!",
};

constexpr std::array<const char *, LastErrorCode> ErrorMessagesEnglish = {
    "Not knowing error.",
    "Can not find the error code opposite describe.",
    "The CPU instruction's HEX code error, when compile the text.",
    "Stream into the instruction length is error, when compile the text.",
    "Find a error when do compile to get the parameters's name.",
    "Find a error when do compile to get the functions's name.",
    "Wording error!",
    "Wording error for the \"( )\" .",
    "Find a error when do the compile optimize.",
    "Get the error when compile then function, or overstep the define "
    "extent.",
    "The Function's writeing format error.",
    "The integral function's writeing format error.",
    "Find a error when do compile to get the constant's character.",
    "Find a error when do compile to get the marking's character.",
    "Wording error,have characters did not define.",
    "Note match error!  { } or /*  */",
    "Function parameter List Error.",
    "The 'If' function's writeing format error.",
};

// Plain English for the user: what is wrong in the text, in the words of
// the text.
constexpr std::array<const char *, LastErrorCode> ErrorMessagesPlain = {
    "Unexpected error while reading the formula",
    "Unknown error",
    "Formula too long",
    "Internal error: an instruction of odd length",
    "A name or number that cannot be read",
    "An operator or function name that cannot be read",
    "Syntax error: an operand or operator is missing or out of place",
    "Unbalanced brackets",
    "Internal error while optimising",
    "A function's argument is outside its domain, or the result is too "
    "large",
    "Misplaced comma, or a function called with the wrong operands",
    "Wrong integral: write FF(from, to, x, expression)",
    "Malformed number",
    "Malformed name",
    "Unknown character",
    "Comment not closed: { } or /* */",
    "Wrong parameter list",
    "Wrong IF: write IF(condition, a, b)",
};

static_assert(std::size(ErrorMessagesBIG5) == LastErrorCode,
              "one BIG5 message per error code");
static_assert(static_cast<int32_t>(TCompileError::IfFormat) == LastErrorCode,
              "the last code has the last message");

template <typename Table>
std::string LookUp(const Table &Messages, int32_t Code) {
  if (Code == 0)
    return {};
  if (Code < 1 || Code > LastErrorCode)
    Code = UnknownErrorCode;
  return Messages[static_cast<size_t>(Code - 1)];
}

// The character that starts at byte Offset of Text, as it is written
// there when it is printable (a whole UTF-8 sequence); empty when there is
// none.
std::string CharacterAt(std::string_view Text, int32_t Offset) {
  if (Offset < 0 || static_cast<size_t>(Offset) >= Text.size())
    return {};
  const auto At = static_cast<size_t>(Offset);
  const auto Lead = static_cast<unsigned char>(Text[At]);
  if (Lead < 0x80)
    return Lead > 0x20 && Lead < 0x7F ? std::string(1, Text[At])
                                      : std::string();
  const size_t Length = Lead >= 0xF0   ? 4
                        : Lead >= 0xE0 ? 3
                        : Lead >= 0xC2 ? 2
                                       : 0;
  if (Length == 0 || At + Length > Text.size())
    return {};
  for (size_t k = 1; k < Length; ++k) {
    if ((static_cast<unsigned char>(Text[At + k]) & 0xC0) != 0x80)
      return {};
  }
  return std::string(Text.substr(At, Length));
}

// What a constant fold that failed did, in plain English: the texts
// GetErrorPlain() may give beside the per-code ones.
enum TFoldText : size_t {
  SquareRootOfNegative,
  LogarithmOfNonPositive,
  DivisionByZero,
  ResultTooLarge,
  NegativeToFractionalPower,
  ArcSineOutOfRange,
};
const char *const FoldTexts[] = {
    "Square root of a negative number",
    "Logarithm of a number that is not positive",
    "Division by zero",
    "Result too large",
    "Negative number to a fractional power",
    "Arcsine or arccosine of a number outside -1 to 1",
};

// Empty when the operation tells nothing closer than the code's own text.
std::string FoldFailure(TOperation Operation, double A, double B) {
  switch (Operation) {
  case TOperation::Sqrt:
    return FoldTexts[SquareRootOfNegative];
  case TOperation::Ln:
  case TOperation::Log:
  case TOperation::Log2:
    return FoldTexts[LogarithmOfNonPositive];
  case TOperation::Div:
  case TOperation::DivE:
  case TOperation::Mod:
    return FoldTexts[B == 0 ? DivisionByZero : ResultTooLarge];
  case TOperation::Power:
  case TOperation::IntPower:
    if (A < 0 && B != std::trunc(B))
      return FoldTexts[NegativeToFractionalPower];
    if (A == 0 && B < 0)
      return FoldTexts[DivisionByZero];
    break;
  case TOperation::ArcSin:
  case TOperation::ArcCos:
    return FoldTexts[ArcSineOutOfRange];
  default:
    break;
  }
  // Computed again: an infinite value overflowed, a value that is not a
  // number left the function's domain.
  double Value = 0;
  const bool Two = fold::KindOf(Operation) == fold::TFoldKind::Two;
  if (Two ? fold::FoldTwo(Operation, A, B, Value)
          : fold::FoldOne(Operation, B, Value))
    return {};
  if (std::isinf(Value))
    return FoldTexts[ResultTooLarge];
  return {};
}

} // namespace

std::string TCompileImpl::GetErrorPlain() const {
  if (Errors.Fold != TOperation::None) {
    std::string Text = FoldFailure(Errors.Fold, Errors.FoldA, Errors.FoldB);
    if (!Text.empty())
      return Text;
  }
  return TCompile::GetErrorPlain(Errors.Code, FExeText, GetErrorOffset());
}

int32_t TCompileImpl::GetErrorCode() const {
  return Errors.Code;
}

int32_t TCompileImpl::GetErrorOffset() const {
  return Errors.Code == 0 ? -1 : Errors.Offset;
}

std::string TCompileImpl::GetError() const {
  return TCompile::GetErrorGB(Errors.Code);
}

std::string TCompile::GetErrorGB(int32_t xErrorCode) {
  return LookUp(ErrorMessagesGB, xErrorCode);
}

std::string TCompile::GetErrorBIG5(int32_t xErrorCode) {
  return LookUp(ErrorMessagesBIG5, xErrorCode);
}

std::string TCompile::GetErrorEnglish(int32_t xErrorCode) {
  return LookUp(ErrorMessagesEnglish, xErrorCode);
}

std::string TCompile::GetErrorPlain(int32_t xErrorCode) {
  return LookUp(ErrorMessagesPlain, xErrorCode);
}

std::vector<std::string> TCompile::GetErrorPlainFoldTexts() {
  return {std::begin(FoldTexts), std::end(FoldTexts)};
}

std::string TCompile::GetErrorPlain(int32_t xErrorCode, std::string_view Text,
                                    int32_t Offset) {
  const auto Error = static_cast<TCompileError>(xErrorCode);
  if (Error == TCompileError::Brackets && Offset >= 0 &&
      static_cast<size_t>(Offset) < Text.size()) {
    // The bracket the compiler stopped at: one left open, or one that
    // closes nothing.
    if (Text[static_cast<size_t>(Offset)] == '(')
      return "Missing ')'";
    if (Text[static_cast<size_t>(Offset)] == ')')
      return "')' without a matching '('";
  }
  if (Error == TCompileError::UnknownCharacter && Offset >= 0 &&
      static_cast<size_t>(Offset) < Text.size()) {
    const std::string Shown = CharacterAt(Text, Offset);
    if (!Shown.empty())
      return "Unknown character '" + Shown + "'";
    char Code[32];
    std::snprintf(
        Code, sizeof Code, "Unknown character (byte 0x%02X)",
        static_cast<unsigned char>(Text[static_cast<size_t>(Offset)]));
    return Code;
  }
  return GetErrorPlain(xErrorCode);
}
