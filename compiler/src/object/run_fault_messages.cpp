// What the faults of a run mean, in the languages of the error messages:
// simplified Chinese, traditional Chinese (BIG5 transport form) and
// English. None has the empty text.
#include <array>
#include <cstddef>

#include "tcompile/TCompile.h"

namespace {

#include "object/run_fault_messages_big5.inc"

constexpr size_t FaultCount = static_cast<size_t>(TRunFault::NotCompiled);

// Rows of the faults from InvalidOperation to NotCompiled.
constexpr std::array<const char *, FaultCount> RunFaultMessagesGB = {
    "无效运算",     "除数为零",   "溢出",
    "数组下标越界", "计算已停止", "无法运行编译结果",
};

constexpr std::array<const char *, FaultCount> RunFaultMessagesEnglish = {
    "invalid operation",
    "division by zero",
    "overflow",
    "array index out of range",
    "calculation stopped",
    "the compiled code cannot run",
};

static_assert(std::size(RunFaultMessagesBIG5) == FaultCount,
              "one BIG5 text per run fault");

template <typename Table>
std::string LookUp(const Table &Messages, TRunFault Fault) {
  const auto Row = static_cast<size_t>(Fault);
  if (Row < 1 || Row > FaultCount)
    return {};
  return Messages[Row - 1];
}

} // namespace

std::string TCompile::GetRunFaultGB(TRunFault Fault) {
  return LookUp(RunFaultMessagesGB, Fault);
}

std::string TCompile::GetRunFaultBIG5(TRunFault Fault) {
  return LookUp(RunFaultMessagesBIG5, Fault);
}

std::string TCompile::GetRunFaultEnglish(TRunFault Fault) {
  return LookUp(RunFaultMessagesEnglish, Fault);
}
