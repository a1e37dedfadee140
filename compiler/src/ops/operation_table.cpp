// The operation table's rows and the look-up of names.
//
// A template row is one instruction a line, its assembly beside it. A
// two-operand template finds a pending on the value stack and b in ST0; it
// first joins them (TCodeBuffer::OptimizeStack, or the reload when that fails)
// and then appends its pieces. Every template leaves one value, its result, in
// ST0, and EDX, EBX and the machine stack as it found them. Each hex piece
// is appended by one AppendHex call; the bytes are the contract, since
// the emitted image must not change.
//
// A fold rule computes the value the template computes, with the same x87
// instructions for the transcendental functions (see folding.cpp).
#include "ops/operation_table.h"

#include <climits>
#include <cmath>
#include <string>
#include <type_traits>
#include <unordered_map>

#include "compile/fold_values.h"
#include "compile/x87_math.h"
#include "names/internal_names.h"
#include "text_util.h"

namespace ops {
namespace {

using O = TOperation;
using C = TClass;
using E = TEmit;
using J = TJoin;
using X = Extended;
using fold::ArcCosH;
using fold::ArcSinH;
using fold::ArcTanH;
using fold::CosH;
using fold::IntegerPower;
using fold::Power;
using fold::SinH;
using fold::TanH;
using fold::Trunc;

// clang-format off

// An argument the x87 left unreduced (C2 set, in PF after sahf) is reduced
// by 2 pi and the instruction runs again (see x87::Sin): 47 bytes of
// reduction, entered after "jnp +49" and left by "jmp" back to the
// instruction.
#define TALLIX_REDUCE_2PI                                              \
         "d9eb",         /* fldpi */                                   \
         "d8c0",         /* fadd st,st(0): P = 2 pi of the x87 */      \
         "d9c1",         /* fld st(1) */                               \
         "d9f5",         /* fprem1 */                                  \
         "dfe0",         /* fnstsw ax */                               \
         "9e",           /* sahf */                                    \
         "7af9",         /* jp -7: until the remainder r1 is complete */ \
         "dcea",         /* fsub st(2),st: x - r1 */                   \
         "d9c9",         /* fxch st(1) */                              \
         "dcfa",         /* fdiv st(2),st: q = (x - r1) / P */         \
         "ddd8",         /* fstp st(0) */                              \
         "d9c1",         /* fld st(1) */                               \
         Load(ReduceLow),/* mov eax, cell; fld qword [eax] */          \
         "dec9",         /* fmulp st(1),st */                          \
         "dec1",         /* faddp st(1),st */                          \
         "d9c9",         /* fxch st(1) */                              \
         Load(ReduceHigh),/* mov eax, cell; fld qword [eax] */         \
         "dec9",         /* fmulp st(1),st */                          \
         "dec1"          /* faddp st(1),st: r1 + q (P - 2 pi) */

// |x| <= TinyLimit: x + 0 is the result (0 for -0, as the formulas give
// it), the rest of the template (Skip bytes) is jumped over; fucompp lets a
// NaN go on to the formula without an invalid operation. 27 bytes.
#define TALLIX_TINY_GUARD(Skip)                                        \
         "ddd1",         /* fst st(1) */                               \
         "d9e1",         /* fabs */                                    \
         "52",           /* push edx */                                \
         Cell(TinyLimit),/* mov edx, cell */                           \
         "DD02",         /* fld qword [edx] */                         \
         "5a",           /* pop edx */                                 \
         "dae9",         /* fucompp */                                 \
         "9b",           /* fwait */                                   \
         "dfe0",         /* fnstsw ax */                               \
         "9e",           /* sahf */                                    \
         "7206",         /* jb +6: |x| > TinyLimit or NaN */           \
         "d9ee",         /* fldz */                                    \
         "dec1",         /* faddp st(1),st */                          \
         Skip            /* jmp over the formula */

const TOperationRow Table[] = {
    {.Operation = O::None, .Emit = E::None},
    {.Operation = O::Add, .Name = "@Add", .Count = 2, .Class = C::AddSub,
     .FoldTwo = [](X a, X b, bool &) -> X { return a + b; },
     .Join = J::Swap, .Bytes = 2,
     .Pieces = {
         "dec1",         // faddp st(1),st
     }},
    {.Operation = O::Sub, .Name = "@Sub", .Count = 2, .Class = C::AddSub,
     .FoldTwo = [](X a, X b, bool &) -> X { return a - b; },
     .Join = J::Swap, .Bytes = 2,
     .Pieces = {
         "dee1",         // fsubrp st(1),st
     },
     .Shortcut = {
         "dee9",         // fsubp st(1),st
     }},
    {.Operation = O::Mul, .Name = "@Mul", .Count = 2, .Class = C::Multiplicative,
     .FoldTwo = [](X a, X b, bool &) -> X { return a * b; },
     .Join = J::Swap, .Bytes = 2,
     .Pieces = {
         "dec9",         // fmulp st(1),st
     }},
    {.Operation = O::Div, .Name = "@Div", .Count = 2, .Class = C::Multiplicative,
     .FoldTwo = [](X a, X b, bool &) -> X { return a / b; },
     .Join = J::Swap, .Bytes = 2,
     .Pieces = {
         "def1",         // fdivrp st(1),st
     },
     .Shortcut = {
         "def9",         // fdivp st(1),st
     }},
    // the division, then truncation towards zero
    {.Operation = O::DivE, .Name = "@DivE", .Count = 2, .Class = C::Multiplicative,
     .FoldTwo = [](X a, X b, bool &) -> X { return Trunc(a / b); },
     .Join = J::Swap, .Bytes = 22,
     .Pieces = {
         "def1",         // fdivrp st(1),st
         Sub(O::Trunc),  // the Trunc template
     },
     .Shortcut = {
         "def9",         // fdivp st(1),st
         Sub(O::Trunc),  // the Trunc template
     }},
    // partial-remainder steps until C2 clears: the exact remainder, with
    // the sign of a
    {.Operation = O::Mod, .Name = "@Mod", .Count = 2, .Class = C::Multiplicative,
     .FoldTwo = [](X a, X b, bool &) -> X { return x87::Remainder(a, b); },
     .Join = J::Keep, .Bytes = 9,
     .Pieces = {
         "d9f8",         // fprem
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7af9",         // jp -7
         "ddd9",         // fstp st(1)
     }},
    // ST0 = a, ST1 = b.
    // 0: 0 < a ?                     -> 153 (jb rel32)
    // 14: b = 0 ?                     result 1, -> 183
    // 39: a = 0 and b > 0 ?           result 0, -> 183
    // 67: fractional part of b != 0 ? -> 153
    // 91: b whole, a < 0: r = e^(b ln -a), negated for odd b, -> 183
    // 153: e^(b ln a)
    {.Operation = O::Power, .Name = "@Power", .LateAliases = "@POW", .Count = 2, .Class = C::Power,
     .FoldTwo = [](X a, X b, bool &) -> X { return Power(static_cast<double>(a), static_cast<double>(b)); },
     .Join = J::Keep, .Bytes = 183,
     .Pieces = {
         "D9EE",         // fldz
         "D8D9",         // fcomp st(1)
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "0F828B000000", // jb +139
         "D9C9",         // fxch st(1)
         "D9EE",         // fldz
         "D8D9",         // fcomp st(1)
         "D9C9",         // fxch st(1)
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "750B",         // jne +11
         "D9E8",         // fld1
         "DDD9",         // fstp st(1)
         "DDD9",         // fstp st(1)
         "E990000000",   // jmp +144
         "D9EE",         // fldz
         "D8D9",         // fcomp st(1)
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7512",         // jne +18
         "D9EE",         // fldz
         "D8DA",         // fcomp st(2)
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7308",         // jae +8
         "D9EE",         // fldz
         "DDD9",         // fstp st(1)
         "DDD9",         // fstp st(1)
         "EB74",         // jmp +116
         "D9C1",         // fld st(1)
         "D9E8",         // fld1
         "D9C9",         // fxch st(1)
         "D9F8",         // fprem
         "DDD9",         // fstp st(1)
         "D9EE",         // fldz
         "D8D9",         // fcomp st(1)
         "D9C9",         // fxch st(1)
         "DDD9",         // fstp st(1)
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "753E",         // jne +62
         "D9E0",         // fchs
         "D9ED",         // fldln2
         "D9C9",         // fxch st(1)
         "D9F1",         // fyl2x
         "D8C9",         // fmul st,st(1)
         Sub(O::Exp),    // the Exp template
         "D9C9",         // fxch st(1)
         "D9E8",         // fld1
         "D8C0",         // fadd st,st(0)
         "D9C9",         // fxch st(1)
         "D9F8",         // fprem
         "DDD9",         // fstp st(1)
         "D9EE",         // fldz
         "D8D9",         // fcomp st(1)
         "D9C9",         // fxch st(1)
         "DDD9",         // fstp st(1)
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7422",         // je +34
         "D9E0",         // fchs
         "EB1E",         // jmp +30
         "D9ED",         // fldln2
         "D9C9",         // fxch st(1)
         "D9F1",         // fyl2x
         "DEC9",         // fmulp st(1),st
         Sub(O::Exp),    // the Exp template
     }},
    // After a reload fxch st(1) brings b to ST0 first. n = b as a 32-bit
    // integer, p = 1; a negative n takes 1 / base and -n; then p is
    // multiplied by base for each set bit of n while base is squared.
    {.Operation = O::IntPower, .Name = "@IntPower", .Count = 2, .Class = C::Power,
     .FoldTwo = [](X a, X b, bool &Refused) -> X { const int64_t n = x87::RoundToInt64(b); Refused = n < INT32_MIN || n > INT32_MAX; return Refused ? 0 : IntegerPower(a, static_cast<int32_t>(n)); },
     .Join = J::Swap, .Bytes = 36,
     .Pieces = {
         "D9C9",         // fxch st(1)
         "DB1A",         // fistp dword [edx]
         "D9E8",         // fld1
         "8B02",         // mov eax,dword [edx]
         "D9C9",         // fxch st(1)
         "85C0",         // test eax,eax
         "7414",         // je +20
         "7F0A",         // jg +10
         "D9E8",         // fld1
         "DEF1",         // fdivrp st(1),st
         "F7D8",         // neg eax
         "EB02",         // jmp +2
         "D8C8",         // fmul st,st(0)
         "D1E8",         // shr eax,1
         "73FA",         // jae -6
         "DCC9",         // fmul st(1),st
         "75F6",         // jne -10
         "DDD8",         // fstp st(0)
     },
     .Shortcut = {
         "DB1A",         // fistp dword [edx]
         "D9E8",         // fld1
         "8B02",         // mov eax,dword [edx]
         "D9C9",         // fxch st(1)
         "85C0",         // test eax,eax
         "7414",         // je +20
         "7F0A",         // jg +10
         "D9E8",         // fld1
         "DEF1",         // fdivrp st(1),st
         "F7D8",         // neg eax
         "EB02",         // jmp +2
         "D8C8",         // fmul st,st(0)
         "D1E8",         // shr eax,1
         "73FA",         // jae -6
         "DCC9",         // fmul st(1),st
         "75F6",         // jne -10
         "DDD8",         // fstp st(0)
     }},
    {.Operation = O::Max, .Name = "@Max", .Count = 2, .Class = C::Multiplicative,
     .FoldTwo = [](X a, X b, bool &) -> X { return a > b ? a : b; },
     .Join = J::Swap, .Bytes = 12,
     .Pieces = {
         "d8d1",         // fcom st(1)
         "9b",           // fwait
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7302",         // jae +2
         "d9c9",         // fxch st(1)
         "ddd9",         // fstp st(1)
     }},
    // as Max with jb +2
    {.Operation = O::Min, .Name = "@Min", .Count = 2, .Class = C::Multiplicative,
     .FoldTwo = [](X a, X b, bool &) -> X { return a < b ? a : b; },
     .Join = J::Swap, .Bytes = 12,
     .Pieces = {
         "d8d1",         // fcom st(1)
         "9b",           // fwait
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7202",         // jb +2
         "d9c9",         // fxch st(1)
         "ddd9",         // fstp st(1)
     }},
    {.Operation = O::Bracket, .Name = "@Bracket", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return b; },
     .Join = J::None, .Bytes = 0},
    {.Operation = O::Sqr, .Name = "@Sqr", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return b * b; },
     .Join = J::None, .Bytes = 2,
     .Pieces = {
         "d8c8",         // fmul st,st(0)
     }},
    {.Operation = O::Sqr3, .Name = "@Sqr3", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return (b * b) * b; },
     .Join = J::None, .Bytes = 6,
     .Pieces = {
         "D9C0",         // fld st(0)
         "D8C8",         // fmul st,st(0)
         "DEC9",         // fmulp st(1),st
     }},
    {.Operation = O::Sqr4, .Name = "@Sqr4", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return (b * b) * (b * b); },
     .Join = J::None, .Bytes = 4,
     .Pieces = {
         "d8c8",         // fmul st,st(0)
         "d8c8",         // fmul st,st(0)
     }},
    {.Operation = O::Sqrt, .Name = "@Sqrt", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::Sqrt(b); },
     .Join = J::None, .Bytes = 2,
     .Pieces = {
         "d9fa",         // fsqrt
     }},
    {.Operation = O::Rev, .Name = "@Rev", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return 1 / b; },
     .Join = J::None, .Bytes = 4,
     .Pieces = {
         "d9e8",         // fld1
         "def1",         // fdivrp st(1),st
     }},
    {.Operation = O::Sin, .Name = "@Sin", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::Sin(b); },
     .Join = J::None, .Bytes = 56,
     .Pieces = {
         "d9fe",         // fsin
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7b31",         // jnp +49
         TALLIX_REDUCE_2PI,
         "ebc8",         // jmp -56
     }},
    {.Operation = O::Cos, .Name = "@Cos", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::Cos(b); },
     .Join = J::None, .Bytes = 56,
     .Pieces = {
         "d9ff",         // fcos
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7b31",         // jnp +49
         TALLIX_REDUCE_2PI,
         "ebc8",         // jmp -56
     }},
    {.Operation = O::Tan, .Name = "@Tan", .Aliases = "@tg", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::Tan(b); },
     .Join = J::None, .Bytes = 58,
     .Pieces = {
         "d9f2",         // fptan
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7b31",         // jnp +49
         TALLIX_REDUCE_2PI,
         "ebc8",         // jmp -56
         "ddd8",         // fstp st(0)
     }},
    {.Operation = O::ArcSin, .Name = "@ArcSin", .LateAliases = "@ASIN", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::Atan2(b, x87::Sqrt((1 + b) * (1 - b))); },
     .Join = J::None, .Bytes = 12,
     .Pieces = {
         "ddd1",         // fst st(1)
         "d8c8",         // fmul st,st(0)
         "d9e8",         // fld1
         "dee1",         // fsubrp st(1),st
         "d9fa",         // fsqrt
         "d9f3",         // fpatan
     }},
    // as ArcSin with fxch st(1) before fpatan
    {.Operation = O::ArcCos, .Name = "@ArcCos", .LateAliases = "@ACOS", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::Atan2(x87::Sqrt((1 + b) * (1 - b)), b); },
     .Join = J::None, .Bytes = 14,
     .Pieces = {
         "ddd1",         // fst st(1)
         "d8c8",         // fmul st,st(0)
         "d9e8",         // fld1
         "dee1",         // fsubrp st(1),st
         "d9fa",         // fsqrt
         "d9c9",         // fxch st(1)
         "d9f3",         // fpatan
     }},
    {.Operation = O::ArcTan, .Name = "@ArcTan", .Aliases = "@Arctg", .LateAliases = "@ATAN", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::Atan2(b, 1); },
     .Join = J::None, .Bytes = 4,
     .Pieces = {
         "d9e8",         // fld1
         "d9f3",         // fpatan
     }},
    {.Operation = O::ArcTan2, .Name = "@ArcTan2", .Aliases = "@Arctg2", .LateAliases = "@ATAN2", .Count = 2, .Class = C::Multiplicative,
     .FoldTwo = [](X a, X b, bool &) -> X { return x87::Atan2(a, b); }, // a is y, b is x
     .Join = J::Swap, .Bytes = 4,
     .Pieces = {
         "d9c9",         // fxch st(1)
         "d9f3",         // fpatan
     },
     .Shortcut = {
         "d9f3",         // fpatan
     }},
    {.Operation = O::Ln, .Name = "@Ln", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::Ln(b); },
     .Join = J::None, .Bytes = 6,
     .Pieces = {
         "d9ed",         // fldln2
         "d9c9",         // fxch st(1)
         "d9f1",         // fyl2x
     }},
    {.Operation = O::Log, .Name = "@Log", .Aliases = "@Log10", .LateAliases = "@LG", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::Log10(b); },
     .Join = J::None, .Bytes = 6,
     .Pieces = {
         "d9ec",         // fldlg2
         "d9c9",         // fxch st(1)
         "d9f1",         // fyl2x
     }},
    {.Operation = O::Log2, .Name = "@Log2", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::Log2(b); },
     .Join = J::None, .Bytes = 6,
     .Pieces = {
         "d9e8",         // fld1
         "d9c9",         // fxch st(1)
         "d9f1",         // fyl2x
     }},
    {.Operation = O::FldValue, .Name = "@TCmSYS_Fld_Value", .Count = 1, .Class = C::Group,
     .Join = J::None, .Bytes = 6,
     .Pieces = {
         "DB1A",         // fistp dword [edx]
         "8B02",         // mov eax,dword [edx]
         "DD00",         // fld qword [eax]
     }},
    {.Operation = O::Abs, .Name = "@Abs", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return std::fabs(b); },
     .Join = J::None, .Bytes = 2,
     .Pieces = {
         "d9e1",         // fabs
     }},
    {.Operation = O::Floor, .Name = "@Floor", .Aliases = "@Int", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::RoundToIntegral(b, 0x0400); },
     .Join = J::None, .Bytes = 20,
     .Pieces = {
         "d93a",         // fnstcw word [edx]
         "d97a02",       // fnstcw word [edx+0x2]
         "9b",           // fwait
         "66814a020007", // or word [edx+0x2],0x700
         "d96a02",       // fldcw word [edx+0x2]
         "d9fc",         // frndint
         "9b",           // fwait
         "d92a",         // fldcw word [edx]
     }},
    {.Operation = O::Trunc, .Name = "@Trunc", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return Trunc(b); },
     .Join = J::None, .Bytes = 20,
     .Pieces = {
         "d93a",         // fnstcw word [edx]
         "d97a02",       // fnstcw word [edx+0x2]
         "9b",           // fwait
         "66814a02000f", // or word [edx+0x2],0xf00
         "d96a02",       // fldcw word [edx+0x2]
         "d9fc",         // frndint
         "9b",           // fwait
         "d92a",         // fldcw word [edx]
     }},
    // frndint in the caller's mode
    {.Operation = O::Round, .Name = "@Round", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::RoundToIntegral(b); }, // ties to even
     .Join = J::None, .Bytes = 2,
     .Pieces = {
         "d9fc",         // frndint
     }},
    {.Operation = O::Ceil, .Name = "@Ceil", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::RoundToIntegral(b, 0x0800); },
     .Join = J::None, .Bytes = 20,
     .Pieces = {
         "d93a",         // fnstcw word [edx]
         "d97a02",       // fnstcw word [edx+0x2]
         "9b",           // fwait
         "66814a02000B", // or word [edx+0x2],0xb00
         "d96a02",       // fldcw word [edx+0x2]
         "d9fc",         // frndint
         "9b",           // fwait
         "d92a",         // fldcw word [edx]
     }},
    // 0 < x: 1; 0 > x: -1; else 0. Each branch replaces x.
    {.Operation = O::Sgn, .Name = "@Sgn", .LateAliases = "@SIGN", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return b > 0 ? 1 : (b < 0 ? -1 : 0); },
     .Join = J::None, .Bytes = 38,
     .Pieces = {
         "D9EE",         // fldz
         "D8D9",         // fcomp st(1)
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7306",         // jae +6
         "D9E8",         // fld1
         "DDD9",         // fstp st(1)
         "EB16",         // jmp +22
         "D9EE",         // fldz
         "D8D9",         // fcomp st(1)
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7608",         // jbe +8
         "D9E8",         // fld1
         "D9E0",         // fchs
         "DDD9",         // fstp st(1)
         "EB04",         // jmp +4
         "D9EE",         // fldz
         "DDD9",         // fstp st(1)
     }},
    {.Operation = O::Exp, .Name = "@Exp", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::Exp(b); },
     .Join = J::None, .Bytes = 22,
     .Pieces = {
         "d9ea",         // fldl2e
         "dec9",         // fmulp st(1),st
         "d9c0",         // fld st(0)
         "d9fc",         // frndint
         "dce9",         // fsub st(1),st
         "d9c9",         // fxch st(1)
         "d9f0",         // f2xm1
         "d9e8",         // fld1
         "dec1",         // faddp st(1),st
         "d9fd",         // fscale
         "ddd9",         // fstp st(1)
     }},
    {.Operation = O::Ctg, .Name = "@Ctg", .Aliases = "@Cot", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return 1 / x87::Tan(b); },
     .Join = J::None, .Bytes = 58,
     .Pieces = {
         "d9f2",         // fptan
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7b31",         // jnp +49
         TALLIX_REDUCE_2PI,
         "ebc8",         // jmp -56
         "def1",         // fdivrp st(1),st
     }},
    {.Operation = O::Sec, .Name = "@Sec", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return 1 / x87::Cos(b); },
     .Join = J::None, .Bytes = 60,
     .Pieces = {
         Sub(O::Cos),    // the Cos template
         "d9e8",         // fld1
         "def1",         // fdivrp st(1),st
     }},
    {.Operation = O::Csc, .Name = "@Csc", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return 1 / x87::Sin(b); },
     .Join = J::None, .Bytes = 60,
     .Pieces = {
         Sub(O::Sin),    // the Sin template
         "d9e8",         // fld1
         "def1",         // fdivrp st(1),st
     }},
    // as SqrAdd, then fsqrt
    {.Operation = O::Hypot, .Name = "@Hypot", .Count = 2, .Class = C::Multiplicative,
     .FoldTwo = [](X a, X b, bool &) -> X { return x87::Sqrt(a * a + b * b); },
     .Join = J::Swap, .Bytes = 10,
     .Pieces = {
         "d8c8",         // fmul st,st(0)
         "d9c9",         // fxch st(1)
         "d8c8",         // fmul st,st(0)
         "dec1",         // faddp st(1),st
         Sub(O::Sqrt),   // the Sqrt template
     }},
    {.Operation = O::FstpValue, .Name = "@TCmSYS_Fstp_Value", .Count = 2, .Class = C::Multiplicative,
     .Join = J::Keep, .Bytes = 8,
     .Pieces = {
         "DB1A",         // fistp dword [edx]
         "D9C0",         // fld st(0)
         "8B02",         // mov eax,dword [edx]
         "DD18",         // fstp qword [eax]
     }},
    // Both operands stay: a pending, b in ST0.
    {.Operation = O::If0, .Name = "@TCmSYS_IF_0", .Count = 2, .Class = C::Multiplicative,
     .Join = J::None, .Bytes = 0},
    // ST0 = a, ST1 = b, ST2 = c: fxch st(2); fldz; fcompp; jne +4;
    // fstp st(1) (keeps b); jmp +2; fstp st(0) (keeps a)
    {.Operation = O::If1, .Name = "@TCmSYS_IF_1", .Count = 2, .Class = C::Multiplicative,
     .Join = J::KeepTwice, .Bytes = 18,
     .Pieces = {
         "D9CA",         // fxch st(2)
         "D9EE",         // fldz
         "DED9",         // fcompp
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7504",         // jne +4
         "DDD9",         // fstp st(1)
         "EB02",         // jmp +2
         "DDD8",         // fstp st(0)
     }},
    {.Operation = O::SqrAdd, .Name = "@SqrAdd", .Count = 2, .Class = C::Multiplicative,
     .FoldTwo = [](X a, X b, bool &) -> X { return a * a + b * b; },
     .Join = J::Swap, .Bytes = 8,
     .Pieces = {
         "D8C8",         // fmul st,st(0)
         "D9C9",         // fxch st(1)
         "D8C8",         // fmul st,st(0)
         "DEC1",         // faddp st(1),st
     }},
    // Exp; fld1; fdiv st(0),st(1); fsubp / faddp; load 0.5; fmulp
    {.Operation = O::SinH, .Name = "@SinH", .LateAliases = "@SH", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return SinH(b); },
     .Join = J::None, .Bytes = 64,
     .Pieces = {
         TALLIX_TINY_GUARD("eb25"), // jmp +37
         Sub(O::Exp),    // the Exp template
         "d9e8",         // fld1
         "d8f1",         // fdiv st,st(1)
         "dee9",         // fsubp st(1),st
         Load(Half),     // mov eax, cell; fld qword [eax]
         "dec9",         // fmulp st(1),st
     }},
    {.Operation = O::CosH, .Name = "@CosH", .LateAliases = "@CH", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return CosH(b); },
     .Join = J::None, .Bytes = 37,
     .Pieces = {
         Sub(O::Exp),    // the Exp template
         "d9e8",         // fld1
         "d8f1",         // fdiv st,st(1)
         "dec1",         // faddp st(1),st
         Load(Half),     // mov eax, cell; fld qword [eax]
         "dec9",         // fmulp st(1),st
     }},
    // 0: push edx; mov edx, cell of C; x > C: result 1, -> 84
    // 24: x < -C: result -1, -> 84
    // 46: E = e^2x; (E - 1) / (E + 1)
    // 84: pop edx
    {.Operation = O::TanH, .Name = "@TanH", .Aliases = "@tgH", .LateAliases = "@TH", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return TanH(b); },
     .Join = J::None, .Bytes = 112,
     .Pieces = {
         TALLIX_TINY_GUARD("eb55"), // jmp +85
         "52",           // push edx
         Cell(TanHLimit),// mov edx, cell
         "ddd1",         // fst st(1)
         "DD02",         // fld qword [edx]
         "ded9",         // fcompp
         "9b",           // fwait
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7306",         // jae +6
         "d9e8",         // fld1
         "ddd9",         // fstp st(1)
         "eb3c",         // jmp +60
         "ddd1",         // fst st(1)
         "DD02",         // fld qword [edx]
         "d9e0",         // fchs
         "ded9",         // fcompp
         "9b",           // fwait
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7608",         // jbe +8
         "d9e8",         // fld1
         "d9e0",         // fchs
         "ddd9",         // fstp st(1)
         "eb26",         // jmp +38
         Sub(O::Exp),    // the Exp template
         "d8c8",         // fmul st,st(0)
         "ddd1",         // fst st(1)
         "d9e8",         // fld1
         "dee9",         // fsubp st(1),st
         "d9c9",         // fxch st(1)
         "d9e8",         // fld1
         "dec1",         // faddp st(1),st
         "def9",         // fdivp st(1),st
         "5a",           // pop edx
     }},
    // 0: x <= 1: result 0, -> 63
    // 16: x > 1E10: r = ln(2x), -> 63
    // 45: r = ln(x + sqrt(x^2 - 1)); 63: fstp st(1)
    {.Operation = O::ArcCosH, .Name = "@ArcCosH", .LateAliases = "@ACOSH", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return ArcCosH(b); },
     .Join = J::None, .Bytes = 65,
     .Pieces = {
         "ddd1",         // fst st(1)
         "d9e8",         // fld1
         "ded9",         // fcompp
         "9b",           // fwait
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7204",         // jb +4
         "d9ee",         // fldz
         "eb2f",         // jmp +47
         "ddd1",         // fst st(1)
         "52",           // push edx
         Cell(ArcHLimit),// mov edx, cell
         "DD02",         // fld qword [edx]
         "5a",           // pop edx
         "ded9",         // fcompp
         "9b",           // fwait
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "730a",         // jae +10
         "d8c0",         // fadd st,st(0)
         "d9ed",         // fldln2
         "d9c9",         // fxch st(1)
         "d9f1",         // fyl2x
         "eb12",         // jmp +18
         "ddd1",         // fst st(1)
         "d8c8",         // fmul st,st(0)
         "d9e8",         // fld1
         "dee9",         // fsubp st(1),st
         "d9fa",         // fsqrt
         "dec1",         // faddp st(1),st
         "d9ed",         // fldln2
         "d9c9",         // fxch st(1)
         "d9f1",         // fyl2x
         "ddd9",         // fstp st(1)
     }},
    // 0: x = 0: result 0, -> 95
    // 16: save x at [edx]; y = |x|; compare 1E10 with y
    // y > 1E10: r = ln(2y), -> 81
    // 51: r = ln(1 + y + y^2 / (1 + sqrt(1 + y^2)))
    // 81: x < 0: r = -r; 95: fstp st(1)
    {.Operation = O::ArcSinH, .Name = "@ArcSinH", .LateAliases = "@ASINH", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return ArcSinH(b); },
     .Join = J::None, .Bytes = 124,
     .Pieces = {
         TALLIX_TINY_GUARD("eb61"), // jmp +97
         "ddd1",         // fst st(1)
         "d9ee",         // fldz
         "ded9",         // fcompp
         "9b",           // fwait
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7504",         // jne +4
         "d9ee",         // fldz
         "eb4f",         // jmp +79
         "ddd1",         // fst st(1)
         "DD1A",         // fstp qword [edx]
         "d9e1",         // fabs
         "ddd1",         // fst st(1)
         "52",           // push edx
         Cell(ArcHLimit),// mov edx, cell
         "DD02",         // fld qword [edx]
         "5a",           // pop edx
         "ded9",         // fcompp
         "9b",           // fwait
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "730a",         // jae +10
         "d8c0",         // fadd st,st(0)
         "d9ed",         // fldln2
         "d9c9",         // fxch st(1)
         "d9f1",         // fyl2x
         "eb1e",         // jmp +30
         "ddd2",         // fst st(2)
         "d8c8",         // fmul st,st(0)
         "ddd1",         // fst st(1)
         "d9e8",         // fld1
         "dec1",         // faddp st(1),st
         "d9fa",         // fsqrt
         "d9e8",         // fld1
         "dec1",         // faddp st(1),st
         "def9",         // fdivp st(1),st
         "dec1",         // faddp st(1),st
         "d9e8",         // fld1
         "dec1",         // faddp st(1),st
         "d9ed",         // fldln2
         "d9c9",         // fxch st(1)
         "d9f1",         // fyl2x
         "DD02",         // fld qword [edx]
         "d9ee",         // fldz
         "ded9",         // fcompp
         "9b",           // fwait
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7602",         // jbe +2
         "d9e0",         // fchs
         "ddd9",         // fstp st(1)
     }},
    // 0: x = 0: result 0, -> 87
    // 16: save x at [edx]; y = |x|; y >= 1: r = C, -> 73
    // 45: r = ln(1 + 2y / (1 - y)) / 2
    // 73: x < 0: r = -r; 87, 89: fstp st(1) twice
    {.Operation = O::ArcTanH, .Name = "@ArcTanH", .Aliases = "@ArctgH", .LateAliases = "@ATANH", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return std::fabs(b) <= TinyLimit ? b + 0 : ArcTanH(b); },
     .Join = J::None, .Bytes = 118,
     .Pieces = {
         TALLIX_TINY_GUARD("eb5b"), // jmp +91
         "ddd1",         // fst st(1)
         "d9ee",         // fldz
         "ded9",         // fcompp
         "9b",           // fwait
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7504",         // jne +4
         "d9ee",         // fldz
         "eb47",         // jmp +71
         "ddd1",         // fst st(1)
         "DD1A",         // fstp qword [edx]
         "d9e1",         // fabs
         "ddd1",         // fst st(1)
         "d9e8",         // fld1
         "ded9",         // fcompp
         "9b",           // fwait
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "770b",         // ja +11
         "52",           // push edx
         Cell(TanHLimit),// mov edx, cell
         "DD02",         // fld qword [edx]
         "5a",           // pop edx
         "eb1c",         // jmp +28
         "ddd1",         // fst st(1)
         "d9e8",         // fld1
         "d8e1",         // fsub st,st(1)
         "d9c9",         // fxch st(1)
         "d8c0",         // fadd st,st(0)
         "d8f1",         // fdiv st,st(1)
         "d9e8",         // fld1
         "dec1",         // faddp st(1),st
         "d9ed",         // fldln2
         "d9c9",         // fxch st(1)
         "d9f1",         // fyl2x
         "d9e8",         // fld1
         "d8c0",         // fadd st,st(0)
         "def9",         // fdivp st(1),st
         "DD02",         // fld qword [edx]
         "d9ee",         // fldz
         "ded9",         // fcompp
         "9b",           // fwait
         "dfe0",         // fnstsw ax
         "9e",           // sahf
         "7602",         // jbe +2
         "d9e0",         // fchs
         "ddd9",         // fstp st(1)
         "ddd9",         // fstp st(1)
     }},
    {.Operation = O::SecH, .Name = "@SecH", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return 1 / CosH(b); },
     .Join = J::None, .Bytes = 41,
     .Pieces = {
         Sub(O::CosH),   // the CosH template
         "d9e8",         // fld1
         "def1",         // fdivrp st(1),st
     }},
    {.Operation = O::CscH, .Name = "@CscH", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return 1 / SinH(b); },
     .Join = J::None, .Bytes = 68,
     .Pieces = {
         Sub(O::SinH),   // the SinH template
         "d9e8",         // fld1
         "def1",         // fdivrp st(1),st
     }},
    {.Operation = O::CtgH, .Name = "@CtgH", .Aliases = "@CotH", .LateAliases = "@CTH", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return 1 / TanH(b); },
     .Join = J::None, .Bytes = 116,
     .Pieces = {
         Sub(O::TanH),   // the TanH template
         "d9e8",         // fld1
         "def1",         // fdivrp st(1),st
     }},
    {.Operation = O::ArcSec, .Name = "@ArcSec", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { const X t = 1 / b; return x87::Atan2(x87::Sqrt((1 + t) * (1 - t)), t); },
     .Join = J::None, .Bytes = 18,
     .Pieces = {
         "d9e8",         // fld1
         "def1",         // fdivrp st(1),st
         Sub(O::ArcCos), // the ArcCos template
     }},
    {.Operation = O::ArcCsc, .Name = "@ArcCsc", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { const X t = 1 / b; return x87::Atan2(t, x87::Sqrt(1 - t * t)); },
     .Join = J::None, .Bytes = 16,
     .Pieces = {
         "d9e8",         // fld1
         "def1",         // fdivrp st(1),st
         Sub(O::ArcSin), // the ArcSin template
     }},
    // x = 0: pi/2 replaces x, -> end; else fld1; fdivrp; fld1; fpatan
    {.Operation = O::ArcCtg, .Name = "@ArcCtg", .Aliases = "@ArcCot", .LateAliases = "@ACOT", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return x87::Atan2(1 / b, 1); },
     .Join = J::None, .Bytes = 29,
     .Pieces = {
         "D9EE",         // fldz
         "D8D9",         // fcomp st(1)
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "750B",         // jne +11
         Load(HalfPi),   // mov eax, cell; fld qword [eax]
         "DDD9",         // fstp st(1)
         "EB08",         // jmp +8
         "D9E8",         // fld1
         "DEF1",         // fdivrp st(1),st
         "D9E8",         // fld1
         "D9F3",         // fpatan
     }},
    // ln((1 + sqrt(1 - x^2)) / x)
    {.Operation = O::ArcSecH, .Name = "@ArcSecH", .Aliases = "@ASecH", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return ArcCosH(1 / b); },
     .Join = J::None, .Bytes = 22,
     .Pieces = {
         "D9C0",         // fld st(0)
         "D8C8",         // fmul st,st(0)
         "D9E8",         // fld1
         "DEE1",         // fsubrp st(1),st
         "D9FA",         // fsqrt
         "D9E8",         // fld1
         "DEC1",         // faddp st(1),st
         "DEF1",         // fdivrp st(1),st
         Sub(O::Ln),     // the Ln template
     }},
    // ArcSinH of u = 1/x, which keeps the digits of a negative u
    {.Operation = O::ArcCscH, .Name = "@ArcCscH", .Aliases = "@ACscH", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return ArcSinH(1 / b); },
     .Join = J::None, .Bytes = 128,
     .Pieces = {
         "D9E8",         // fld1
         "DEF1",         // fdivrp st(1),st
         Sub(O::ArcSinH),// the ArcSinH template
     }},
    // ln((x + 1) / (x - 1)) / 2
    {.Operation = O::ArcCotH, .Name = "@ArcCotH", .Aliases = "@ACotH", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return ArcTanH(1 / b); },
     .Join = J::None, .Bytes = 25,
     .Pieces = {
         "d9c0",         // fld st(0)
         "d9e8",         // fld1
         "dcea",         // fsub st(2),st
         "dec1",         // faddp st(1),st
         "def1",         // fdivrp st(1),st
         Sub(O::Ln),     // the Ln template
         Load(Half),     // mov eax, cell; fld qword [eax]
         "dec9",         // fmulp st(1),st
     }},
    {.Operation = O::Rnd, .Name = "@RND", .Aliases = "@Rand @Random", .Count = 1, .Class = C::Group,
     .Emit = E::Random},
    {.Operation = O::FF0, .Name = "@TCmSYS_FF_0", .Count = 2, .Class = C::Integral,
     .Emit = E::Integral},
    {.Operation = O::FF1, .Name = "@TCmSYS_FF_1", .Count = 2, .Class = C::Integral,
     .Emit = E::Integral},
    {.Operation = O::FF2, .Name = "@TCmSYS_FF_2", .Count = 2, .Class = C::Integral,
     .Emit = E::Integral},
    // fldz; fcompp (one operand); je 24; fldz; fcomp st(1) (the other);
    // je 24; fld1; jmp 26; 24: fldz; 26: fstp st(1)
    {.Operation = O::And, .Name = "@AND", .Count = 2, .Class = C::Logic,
     .FoldTwo = [](X a, X b, bool &) -> X { return (a != 0 && b != 0) ? 1 : 0; },
     .Join = J::Swap, .Bytes = 28,
     .Pieces = {
         "D9EE",         // fldz
         "DED9",         // fcompp
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "740E",         // je +14
         "D9EE",         // fldz
         "D8D9",         // fcomp st(1)
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7404",         // je +4
         "D9E8",         // fld1
         "EB02",         // jmp +2
         "D9EE",         // fldz
         "DDD9",         // fstp st(1)
     }},
    // as AND with jne, fldz before the jump to 26 and fld1 at 24
    {.Operation = O::Or, .Name = "@OR", .Count = 2, .Class = C::Logic,
     .FoldTwo = [](X a, X b, bool &) -> X { return (a != 0 || b != 0) ? 1 : 0; },
     .Join = J::Swap, .Bytes = 28,
     .Pieces = {
         "D9EE",         // fldz
         "DED9",         // fcompp
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "750E",         // jne +14
         "D9EE",         // fldz
         "D8D9",         // fcomp st(1)
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7504",         // jne +4
         "D9Ee",         // fldz
         "EB02",         // jmp +2
         "D9E8",         // fld1
         "DDD9",         // fstp st(1)
     }},
    // fldz; fcompp tests one operand, each branch tests the other with
    // fldz; fcompp and loads 1 or 0
    {.Operation = O::Xor, .Name = "@XOR", .Count = 2, .Class = C::Logic,
     .FoldTwo = [](X a, X b, bool &) -> X { return ((a != 0) != (b != 0)) ? 1 : 0; },
     .Join = J::Swap, .Bytes = 40,
     .Pieces = {
         "D9EE",         // fldz
         "DED9",         // fcompp
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "750E",         // jne +14
         "D9EE",         // fldz
         "DED9",         // fcompp
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7412",         // je +18
         "D9E8",         // fld1
         "EB10",         // jmp +16
         "D9EE",         // fldz
         "DED9",         // fcompp
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7504",         // jne +4
         "D9E8",         // fld1
         "EB02",         // jmp +2
         "D9EE",         // fldz
     }},
    // fldz; fcompp (the x87 stack is then empty); fld1 if x was 0, else fldz
    {.Operation = O::Not, .Name = "@NOT", .Count = 1, .Class = C::Group,
     .FoldOne = [](X b, bool &) -> X { return b == 0 ? 1 : 0; },
     .Join = J::None, .Bytes = 16,
     .Pieces = {
         "D9EE",         // fldz
         "DED9",         // fcompp
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7404",         // je +4
         "D9EE",         // fldz
         "EB02",         // jmp +2
         "D9E8",         // fld1
     }},
    {.Operation = O::BooleanEQ, .Name = "@TCmSYS_BooleanEQ", .Count = 2, .Class = C::Comparison,
     .FoldTwo = [](X a, X b, bool &) -> X { return a == b ? 1 : 0; },
     .Join = J::Swap, .Bytes = 14,
     .Pieces = {
         "DED9",         // fcompp
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7504",         // jne +4
         "D9E8",         // fld1
         "EB02",         // jmp +2
         "D9EE",         // fldz
     }},
    {.Operation = O::BooleanNE, .Name = "@TCmSYS_BooleanNE", .Count = 2, .Class = C::Comparison,
     .FoldTwo = [](X a, X b, bool &) -> X { return a != b ? 1 : 0; },
     .Join = J::Swap, .Bytes = 14,
     .Pieces = {
         "DED9",         // fcompp
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7404",         // je +4
         "D9E8",         // fld1
         "EB02",         // jmp +2
         "D9EE",         // fldz
     }},
    {.Operation = O::BooleanLT, .Name = "@TCmSYS_BooleanLT", .Count = 2, .Class = C::Comparison,
     .FoldTwo = [](X a, X b, bool &) -> X { return a < b ? 1 : 0; },
     .Join = J::Keep, .Bytes = 14,
     .Pieces = {
         "DED9",         // fcompp
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7304",         // jae +4
         "D9E8",         // fld1
         "EB02",         // jmp +2
         "D9EE",         // fldz
     }},
    {.Operation = O::BooleanGT, .Name = "@TCmSYS_BooleanGT", .Count = 2, .Class = C::Comparison,
     .FoldTwo = [](X a, X b, bool &) -> X { return a > b ? 1 : 0; },
     .Join = J::Keep, .Bytes = 14,
     .Pieces = {
         "DED9",         // fcompp
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7604",         // jbe +4
         "D9E8",         // fld1
         "EB02",         // jmp +2
         "D9EE",         // fldz
     }},
    {.Operation = O::BooleanLE, .Name = "@TCmSYS_BooleanLE", .Count = 2, .Class = C::Comparison,
     .FoldTwo = [](X a, X b, bool &) -> X { return a <= b ? 1 : 0; },
     .Join = J::Keep, .Bytes = 14,
     .Pieces = {
         "DED9",         // fcompp
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7704",         // ja +4
         "D9E8",         // fld1
         "EB02",         // jmp +2
         "D9EE",         // fldz
     }},
    {.Operation = O::BooleanGE, .Name = "@TCmSYS_BooleanGE", .Count = 2, .Class = C::Comparison,
     .FoldTwo = [](X a, X b, bool &) -> X { return a >= b ? 1 : 0; },
     .Join = J::Keep, .Bytes = 14,
     .Pieces = {
         "DED9",         // fcompp
         "9B",           // fwait
         "DFE0",         // fnstsw ax
         "9E",           // sahf
         "7204",         // jb +4
         "D9E8",         // fld1
         "EB02",         // jmp +2
         "D9EE",         // fldz
     }},
};
// clang-format on

static_assert(std::extent_v<decltype(Table)> == OperationCount,
              "one row per operation");

void AddNames(std::unordered_map<std::string, TNamed> &Names,
              std::string_view List, TNamed Named) {
  while (!List.empty()) {
    const size_t Blank = List.find(' ');
    Names.emplace(text::UpperAscii(std::string(List.substr(0, Blank))), Named);
    List = Blank == std::string_view::npos ? std::string_view{}
                                           : List.substr(Blank + 1);
  }
}

const std::unordered_map<std::string, TNamed> &NameIndex() {
  static const std::unordered_map<std::string, TNamed> Names = [] {
    std::unordered_map<std::string, TNamed> Result;
    for (const TOperationRow &Row : Table) {
      AddNames(Result, Row.Name, {Row.Operation, false});
      AddNames(Result, Row.Aliases, {Row.Operation, false});
      AddNames(Result, Row.LateAliases, {Row.Operation, true});
    }
    return Result;
  }();
  return Names;
}

} // namespace

std::span<const TOperationRow> Rows() {
  return Table;
}

const TOperationRow &RowOf(TOperation Operation) {
  static const TOperationRow Empty{};
  const size_t Index = static_cast<size_t>(Operation);
  return Index < OperationCount ? Table[Index] : Empty;
}

TNamed Find(std::string_view Name) {
  if (Name.empty())
    return {};
  std::string Key = text::UpperAscii(std::string(Name));
  if (Key[0] != '@')
    Key.insert(Key.begin(), '@');
  if (Key.size() > 12 && names::IsIntegralOperator(Key))
    Key = names::IntegralOperatorBase(Key);
  const auto &Names = NameIndex();
  const auto Found = Names.find(Key);
  return Found == Names.end() ? TNamed{} : Found->second;
}

} // namespace ops
