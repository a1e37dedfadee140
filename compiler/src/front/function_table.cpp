// Built-in function table: the names the tokeniser recognises as operators
// and functions, their operand counts and the operation each compiles to.
#include <iterator>
#include <type_traits>

#include "front/function_table.h"
#include "object/compile_impl.h"
#include "text_util.h"

namespace {

// Each row is passed to AddFunction in table order. Aliases such as "@tg" and "@Tan" become
// separate slots that share one operation.
struct TFunctionRow {
  const char *Name;
  TOperation Operation;
  uint8_t Count;
  // A name added after texts could already use it as a parameter: a
  // parameter the host registered under it keeps the name.
  bool YieldsToParameter = false;
};

using enum TOperation;

// Filled in this order; aliases share their operation.
constexpr TFunctionRow FunctionRows[] = {
    {"@Add", Add, 2},
    {"@Sub", Sub, 2},
    {"@Mul", Mul, 2},
    {"@Div", Div, 2},
    {"@DivE", DivE, 2},
    {"@Mod", Mod, 2},
    {"@Power", Power, 2},
    {"@IntPower", IntPower, 2},
    {"@Max", Max, 2},
    {"@Min", Min, 2},
    {"@Bracket", Bracket, 1},
    {"@Sqr", Sqr, 1},
    {"@Sqr3", Sqr3, 1},
    {"@Sqr4", Sqr4, 1},
    {"@Sqrt", Sqrt, 1},
    {"@Rev", Rev, 1},
    {"@Sin", Sin, 1},
    {"@Cos", Cos, 1},
    {"@Tan", Tan, 1},
    {"@tg", Tan, 1},
    {"@ArcSin", ArcSin, 1},
    {"@ArcCos", ArcCos, 1},
    {"@ArcTan", ArcTan, 1},
    {"@Arctg", ArcTan, 1},
    {"@ArcTan2", ArcTan2, 2},
    {"@Arctg2", ArcTan2, 2},
    {"@Ln", Ln, 1},
    {"@Log", Log, 1},
    {"@Log10", Log, 1},
    {"@Log2", Log2, 1},
    {"@TCmSYS_Fld_Value", FldValue, 1},
    {"@Abs", Abs, 1},
    {"@Floor", Floor, 1},
    {"@Int", Floor, 1},
    {"@Trunc", Trunc, 1},
    {"@Round", Round, 1},
    {"@Ceil", Ceil, 1},
    {"@Sgn", Sgn, 1},
    {"@Exp", Exp, 1},
    {"@Ctg", Ctg, 1},
    {"@Cot", Ctg, 1},
    {"@Sec", Sec, 1},
    {"@Csc", Csc, 1},
    {"@Hypot", Hypot, 2},
    {"@TCmSYS_Fstp_Value", FstpValue, 2},
    {"@TCmSYS_IF_0", If0, 2},
    {"@TCmSYS_IF_1", If1, 2},
    {"@SqrAdd", SqrAdd, 2},
    {"@SinH", SinH, 1},
    {"@CosH", CosH, 1},
    {"@TanH", TanH, 1},
    {"@tgH", TanH, 1},
    {"@ArcCosH", ArcCosH, 1},
    {"@ArcSinH", ArcSinH, 1},
    {"@ArcTanH", ArcTanH, 1},
    {"@ArctgH", ArcTanH, 1},
    {"@SecH", SecH, 1},
    {"@CscH", CscH, 1},
    {"@CtgH", CtgH, 1},
    {"@CotH", CtgH, 1},
    {"@ArcSec", ArcSec, 1},
    {"@ArcCsc", ArcCsc, 1},
    {"@ArcCtg", ArcCtg, 1},
    {"@ArcCot", ArcCtg, 1},
    {"@ArcSecH", ArcSecH, 1},
    {"@ASecH", ArcSecH, 1},
    {"@ArcCscH", ArcCscH, 1},
    {"@ACscH", ArcCscH, 1},
    {"@ArcCotH", ArcCotH, 1},
    {"@ACotH", ArcCotH, 1},
    {"@RND", Rnd, 1},
    {"@Rand", Rnd, 1},
    {"@Random", Rnd, 1},
    {"@TCmSYS_FF_0", FF0, 2},
    {"@TCmSYS_FF_1", FF1, 2},
    {"@TCmSYS_FF_2", FF2, 2},
    {"@AND", And, 2},
    {"@OR", Or, 2},
    {"@XOR", Xor, 2},
    {"@NOT", Not, 1},
    {"@TCmSYS_BooleanEQ", BooleanEQ, 2},
    {"@TCmSYS_BooleanNE", BooleanNE, 2},
    {"@TCmSYS_BooleanLT", BooleanLT, 2},
    {"@TCmSYS_BooleanGT", BooleanGT, 2},
    {"@TCmSYS_BooleanLE", BooleanLE, 2},
    {"@TCmSYS_BooleanGE", BooleanGE, 2},
    {"@SH", SinH, 1, true},
    {"@CH", CosH, 1, true},
    {"@TH", TanH, 1, true},
    {"@CTH", CtgH, 1, true},
    {"@SIGN", Sgn, 1, true},
    {"@ASIN", ArcSin, 1, true},
    {"@ACOS", ArcCos, 1, true},
    {"@ATAN", ArcTan, 1, true},
    {"@ASINH", ArcSinH, 1, true},
    {"@ACOSH", ArcCosH, 1, true},
    {"@ATANH", ArcTanH, 1, true},
};

// Pins the row count so that adding or removing a row fails to compile. YieldsToParameter depends
// on row positions, which such a change would shift; the eleven flagged rows, "@SH" to "@ATANH",
// take positions 86 to 96.
static_assert(std::size(FunctionRows) == 97);

} // namespace

// The table is filled in the order of the rows.
bool YieldsToParameter(int32_t Index) {
  // A row's position equals its FunctionList slot because InitFunctionList adds the rows from slot
  // 0 in order. Index 86 is "@SH" and gives true; a negative index or any slot past the 97 rows
  // gives false.
  return Index >= 0 && static_cast<size_t>(Index) < std::size(FunctionRows) &&
         FunctionRows[Index].YieldsToParameter;
}

void TCompileImpl::InitFunctionList() {
  // Fails to compile when the rows outgrow the fixed FunctionList array.
  static_assert(std::size(FunctionRows) <=
                std::extent_v<decltype(FunctionList)>);
  // Every slot is reset, including those past the rows, so a second call leaves no stale entries.
  for (TFunctionList &Entry : FunctionList)
    Entry = TFunctionList{};
  // PFunctionList is the next free slot. It starts at 0, so the rows land in slots 0 to 96.
  PFunctionList = 0;
  for (const TFunctionRow &Row : FunctionRows)
    AddFunction(Row.Name, Row.Operation, Row.Count);
}

// No capacity check: the fixed rows above fit the 128 slots (asserted).
void TCompileImpl::AddFunction(const std::string &Name, TOperation Emitter,
                               uint8_t Count) {
  // The entry is written at PFunctionList and the counter then advances, so successive calls fill
  // consecutive slots.
  TFunctionList &Entry = FunctionList[PFunctionList];
  // Stored upper-cased, so "@tg" is kept as "@TG" and "@TanH" as "@TANH".
  Entry.FName = text::UpperAscii(Name);
  Entry.FAddress = Emitter;
  Entry.FCCount = Count;
  PFunctionList += 1;
}
