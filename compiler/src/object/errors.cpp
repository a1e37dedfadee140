// Error codes and their messages in simplified Chinese, traditional Chinese
// (BIG5 transport form) and English. Code 0 means no error and has the
// empty message; every code without a row answers with the message of
// code 2 ("cannot find the description of the error code").
#include <array>
#include <cstdint>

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

} // namespace

int32_t TCompileImpl::GetErrorCode() const {
  return ErrorCode;
}

int32_t TCompileImpl::GetErrorOffset() const {
  return ErrorCode == 0 ? -1 : ErrorOffset;
}

void TCompileImpl::SetError(TCompileError Code, int64_t Offset) {
  if (ErrorCode != 0 || Code == TCompileError::None)
    return;
  ErrorCode = static_cast<int32_t>(Code);
  ErrorOffset =
      Offset >= 0 && Offset <= INT32_MAX ? static_cast<int32_t>(Offset) : -1;
}

std::string TCompileImpl::GetError() const {
  return TCompile::GetErrorGB(ErrorCode);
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
