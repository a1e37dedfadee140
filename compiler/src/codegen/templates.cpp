// x87 code templates: one row per operation with its operand join and its
// hex pieces, each appended by one AppendExeHex call in the case written.
//
// A two-operand template finds a pending on the value stack and b in ST0.
// It first joins them (OptimizeExeStack, or the reload when that fails)
// and then appends its pieces; every template leaves one value, its
// result, in ST0, and EDX, EBX and the machine stack as it found them.
#include <array>

#include "codegen/template_table.h"
#include "object/compile_impl.h"

namespace codegen {
namespace {

using O = TOperation;
using J = TJoin;

// Error raised when the table itself is malformed: the same code as an
// instruction text of odd length.

// Nesting of sub-templates is shallow (CtgH -> TanH -> Exp); deeper means
// a cycle.
constexpr int MaxNesting = 4;

const std::vector<TTemplateRow> &Rows() {
  static const std::vector<TTemplateRow> Table = {
      // --- two operands ---------------------------------------------------
      // faddp st(1),st(0)
      {O::Add, "@Add", J::Swap, 2, {"dec1"}, {}},
      // reload: fsubrp st(1),st(0); shortcut: fsubp st(1),st(0)
      {O::Sub, "@Sub", J::Swap, 2, {"dee1"}, {"dee9"}},
      // fmulp st(1),st(0)
      {O::Mul, "@Mul", J::Swap, 2, {"dec9"}, {}},
      // reload: fdivrp st(1),st(0); shortcut: fdivp st(1),st(0)
      {O::Div, "@Div", J::Swap, 2, {"def1"}, {"def9"}},
      // the division, then truncation towards zero
      {O::DivE,
       "@DivE",
       J::Swap,
       22,
       {"def1", Sub(O::Trunc)},
       {"def9", Sub(O::Trunc)}},
      // fprem; fstp st(1): one partial-remainder step, sign of a
      {O::Mod, "@Mod", J::Keep, 4, {"d9f8", "ddd9"}, {}},
      // fcom st(1); wait; fnstsw ax; sahf; jae +2; fxch st(1); fstp st(1)
      {O::Max,
       "@Max",
       J::Swap,
       12,
       {"d8d1", "9b", "dfe0", "9e", "7302", "d9c9", "ddd9"},
       {}},
      // as Max with jb +2
      {O::Min,
       "@Min",
       J::Swap,
       12,
       {"d8d1", "9b", "dfe0", "9e", "7202", "d9c9", "ddd9"},
       {}},
      // ST0 = a, ST1 = b.
      //   0: 0 < a ?                     -> 153 (jb rel32)
      //  14: b = 0 ?                     result 1, -> 183
      //  39: a = 0 and b > 0 ?           result 0, -> 183
      //  67: fractional part of b != 0 ? -> 153
      //  91: b whole, a < 0: r = e^(b ln -a), negated for odd b, -> 183
      // 153: e^(b ln a)
      {O::Power,
       "@Power",
       J::Keep,
       183,
       {"D9EE", "D8D9", "9B",   "DFE0",       "9E",   "0F828B000000", "D9C9",
        "D9EE", "D8D9", "D9C9", "9B",         "DFE0", "9E",           "750B",
        "D9E8", "DDD9", "DDD9", "E990000000", "D9EE", "D8D9",         "9B",
        "DFE0", "9E",   "7512", "D9EE",       "D8DA", "9B",           "DFE0",
        "9E",   "7308", "D9EE", "DDD9",       "DDD9", "EB74",         "D9C1",
        "D9E8", "D9C9", "D9F8", "DDD9",       "D9EE", "D8D9",         "D9C9",
        "DDD9", "9B",   "DFE0", "9E",         "753E", "D9E0",         "D9ED",
        "D9C9", "D9F1", "D8C9", Sub(O::Exp),  "D9C9", "D9E8",         "D8C0",
        "D9C9", "D9F8", "DDD9", "D9EE",       "D8D9", "D9C9",         "DDD9",
        "9B",   "DFE0", "9E",   "7422",       "D9E0", "EB1E",         "D9ED",
        "D9C9", "D9F1", "DEC9", Sub(O::Exp)},
       {}},
      // After a reload fxch st(1) brings b to ST0 first. Then:
      // fistp dword [edx] (n = b); fld1 (p); mov eax,[edx]; fxch st(1);
      // test eax,eax; jz end; jg loop; fld1; fdivrp (base = 1/base);
      // neg eax; jmp loop; square: fmul st(0),st(0);
      // loop: shr eax,1; jnc square; fmul st(1),st(0); jnz square;
      // end: fstp st(0)
      {O::IntPower,
       "@IntPower",
       J::Swap,
       36,
       {"D9C9", "DB1A", "D9E8", "8B02", "D9C9", "85C0", "7414", "7F0A", "D9E8",
        "DEF1", "F7D8", "EB02", "D8C8", "D1E8", "73FA", "DCC9", "75F6", "DDD8"},
       {"DB1A", "D9E8", "8B02", "D9C9", "85C0", "7414", "7F0A", "D9E8", "DEF1",
        "F7D8", "EB02", "D8C8", "D1E8", "73FA", "DCC9", "75F6", "DDD8"}},
      // fmul st(0),st(0); fxch st(1); fmul st(0),st(0); faddp st(1),st(0)
      {O::SqrAdd, "@SqrAdd", J::Swap, 8, {"D8C8", "D9C9", "D8C8", "DEC1"}, {}},
      // as SqrAdd, then fsqrt
      {O::Hypot,
       "@Hypot",
       J::Swap,
       10,
       {"d8c8", "d9c9", "d8c8", "dec1", Sub(O::Sqrt)},
       {}},
      // reload: fxch st(1); fpatan; shortcut: fpatan
      {O::ArcTan2, "@ArcTan2", J::Swap, 4, {"d9c9", "d9f3"}, {"d9f3"}},
      // fistp dword [edx]; fld st(0); mov eax,[edx]; fstp qword [eax]
      {O::FstpValue,
       "@TCmSYS_Fstp_Value",
       J::Keep,
       8,
       {"DB1A", "D9C0", "8B02", "DD18"},
       {}},
      // fcompp; wait; fnstsw ax; sahf; jcc +4; fld1; jmp +2; fldz
      {O::BooleanEQ,
       "@TCmSYS_BooleanEQ",
       J::Swap,
       14,
       {"DED9", "9B", "DFE0", "9E", "7504", "D9E8", "EB02", "D9EE"},
       {}},
      {O::BooleanNE,
       "@TCmSYS_BooleanNE",
       J::Swap,
       14,
       {"DED9", "9B", "DFE0", "9E", "7404", "D9E8", "EB02", "D9EE"},
       {}},
      {O::BooleanGT,
       "@TCmSYS_BooleanGT",
       J::Keep,
       14,
       {"DED9", "9B", "DFE0", "9E", "7604", "D9E8", "EB02", "D9EE"},
       {}},
      {O::BooleanLT,
       "@TCmSYS_BooleanLT",
       J::Keep,
       14,
       {"DED9", "9B", "DFE0", "9E", "7304", "D9E8", "EB02", "D9EE"},
       {}},
      {O::BooleanGE,
       "@TCmSYS_BooleanGE",
       J::Keep,
       14,
       {"DED9", "9B", "DFE0", "9E", "7204", "D9E8", "EB02", "D9EE"},
       {}},
      {O::BooleanLE,
       "@TCmSYS_BooleanLE",
       J::Keep,
       14,
       {"DED9", "9B", "DFE0", "9E", "7704", "D9E8", "EB02", "D9EE"},
       {}},
      // fldz; fcompp (one operand); je 24; fldz; fcomp st(1) (the other);
      // je 24; fld1; jmp 26; 24: fldz; 26: fstp st(1)
      {O::And,
       "@AND",
       J::Swap,
       28,
       {"D9EE", "DED9", "9B", "DFE0", "9E", "740E", "D9EE", "D8D9", "9B",
        "DFE0", "9E", "7404", "D9E8", "EB02", "D9EE", "DDD9"},
       {}},
      // as AND with jne, fldz before the jump to 26 and fld1 at 24
      {O::Or,
       "@OR",
       J::Swap,
       28,
       {"D9EE", "DED9", "9B", "DFE0", "9E", "750E", "D9EE", "D8D9", "9B",
        "DFE0", "9E", "7504", "D9Ee", "EB02", "D9E8", "DDD9"},
       {}},
      // fldz; fcompp tests one operand, each branch tests the other with
      // fldz; fcompp and loads 1 or 0
      {O::Xor,
       "@XOR",
       J::Swap,
       40,
       {"D9EE", "DED9", "9B", "DFE0", "9E",   "750E", "D9EE", "DED9",
        "9B",   "DFE0", "9E", "7412", "D9E8", "EB10", "D9EE", "DED9",
        "9B",   "DFE0", "9E", "7504", "D9E8", "EB02", "D9EE"},
       {}},
      // Both operands stay: a pending, b in ST0.
      {O::If0, "@TCmSYS_IF_0", J::None, 0, {}, {}},
      // ST0 = a, ST1 = b, ST2 = c: fxch st(2); fldz; fcompp; jne +4;
      // fstp st(1) (keeps b); jmp +2; fstp st(0) (keeps a)
      {O::If1,
       "@TCmSYS_IF_1",
       J::KeepTwice,
       18,
       {"D9CA", "D9EE", "DED9", "9B", "DFE0", "9E", "7504", "DDD9", "EB02",
        "DDD8"},
       {}},

      // --- one operand ------------------------------------------------------
      {O::Bracket, "@Bracket", J::None, 0, {}, {}},
      {O::Sqr, "@Sqr", J::None, 2, {"d8c8"}, {}},
      // fld st(0); fmul st(0),st(0); fmulp st(1),st(0)
      {O::Sqr3, "@Sqr3", J::None, 6, {"D9C0", "D8C8", "DEC9"}, {}},
      {O::Sqr4, "@Sqr4", J::None, 4, {"d8c8", "d8c8"}, {}},
      {O::Sqrt, "@Sqrt", J::None, 2, {"d9fa"}, {}},
      // fld1; fdivrp st(1),st(0)
      {O::Rev, "@Rev", J::None, 4, {"d9e8", "def1"}, {}},
      {O::Sin, "@Sin", J::None, 2, {"d9fe"}, {}},
      {O::Cos, "@Cos", J::None, 2, {"d9ff"}, {}},
      // fptan; fstp st(0)
      {O::Tan, "@Tan", J::None, 4, {"d9f2", "ddd8"}, {}},
      // fptan; fdivrp st(1),st(0)
      {O::Ctg, "@Ctg", J::None, 4, {"d9f2", "def1"}, {}},
      {O::Sec, "@Sec", J::None, 6, {Sub(O::Cos), "d9e8", "def1"}, {}},
      {O::Csc, "@Csc", J::None, 6, {Sub(O::Sin), "d9e8", "def1"}, {}},
      // fldln2 / fldlg2 / fld1; fxch st(1); fyl2x
      {O::Ln, "@Ln", J::None, 6, {"d9ed", "d9c9", "d9f1"}, {}},
      {O::Log, "@Log", J::None, 6, {"d9ec", "d9c9", "d9f1"}, {}},
      {O::Log2, "@Log2", J::None, 6, {"d9e8", "d9c9", "d9f1"}, {}},
      // fldl2e; fmulp; fld st(0); frndint; fsub st(1),st(0); fxch st(1);
      // f2xm1; fld1; faddp; fscale; fstp st(1)
      {O::Exp,
       "@Exp",
       J::None,
       22,
       {"d9ea", "dec9", "d9c0", "d9fc", "dce9", "d9c9", "d9f0", "d9e8", "dec1",
        "d9fd", "ddd9"},
       {}},
      {O::Abs, "@Abs", J::None, 2, {"d9e1"}, {}},
      // fnstcw [edx]; fnstcw [edx+2]; wait; or word [edx+2],mode;
      // fldcw [edx+2]; frndint; wait; fldcw [edx]
      {O::Floor,
       "@Floor",
       J::None,
       20,
       {"d93a", "d97a02", "9b", "66814a020007", "d96a02", "d9fc", "9b", "d92a"},
       {}},
      {O::Trunc,
       "@Trunc",
       J::None,
       20,
       {"d93a", "d97a02", "9b", "66814a02000f", "d96a02", "d9fc", "9b", "d92a"},
       {}},
      {O::Ceil,
       "@Ceil",
       J::None,
       20,
       {"d93a", "d97a02", "9b", "66814a02000B", "d96a02", "d9fc", "9b", "d92a"},
       {}},
      // frndint in the caller's mode
      {O::Round, "@Round", J::None, 2, {"d9fc"}, {}},
      // 0 < x: 1; 0 > x: -1; else 0. Each branch replaces x.
      {O::Sgn,
       "@Sgn",
       J::None,
       38,
       {"D9EE", "D8D9", "9B",   "DFE0", "9E",   "7306", "D9E8",
        "DDD9", "EB16", "D9EE", "D8D9", "9B",   "DFE0", "9E",
        "7608", "D9E8", "D9E0", "DDD9", "EB04", "D9EE", "DDD9"},
       {}},
      // Exp; fld1; fdiv st(0),st(1); fsubp / faddp; load 0.5; fmulp
      {O::SinH,
       "@SinH",
       J::None,
       37,
       {Sub(O::Exp), "d9e8", "d8f1", "dee9", Load(Half), "dec9"},
       {}},
      {O::CosH,
       "@CosH",
       J::None,
       37,
       {Sub(O::Exp), "d9e8", "d8f1", "dec1", Load(Half), "dec9"},
       {}},
      //  0: push edx; mov edx, cell of C; x > C: result 1, -> 84
      // 24: x < -C: result -1, -> 84
      // 46: E = e^2x; (E - 1) / (E + 1)
      // 84: pop edx
      {O::TanH,
       "@TanH",
       J::None,
       85,
       {"52",   Cell(TanHLimit), "ddd1", "DD02",      "ded9", "9b",   "dfe0",
        "9e",   "7306",          "d9e8", "ddd9",      "eb3c", "ddd1", "DD02",
        "d9e0", "ded9",          "9b",   "dfe0",      "9e",   "7608", "d9e8",
        "d9e0", "ddd9",          "eb26", Sub(O::Exp), "d8c8", "ddd1", "d9e8",
        "dee9", "d9c9",          "d9e8", "dec1",      "def9", "5a"},
       {}},
      {O::CscH, "@CscH", J::None, 41, {Sub(O::SinH), "d9e8", "def1"}, {}},
      {O::SecH, "@SecH", J::None, 41, {Sub(O::CosH), "d9e8", "def1"}, {}},
      {O::CtgH, "@CtgH", J::None, 89, {Sub(O::TanH), "d9e8", "def1"}, {}},
      // fst st(1); fmul st(0),st(0); fld1; fsubrp; fsqrt; fpatan
      {O::ArcSin,
       "@ArcSin",
       J::None,
       12,
       {"ddd1", "d8c8", "d9e8", "dee1", "d9fa", "d9f3"},
       {}},
      // as ArcSin with fxch st(1) before fpatan
      {O::ArcCos,
       "@ArcCos",
       J::None,
       14,
       {"ddd1", "d8c8", "d9e8", "dee1", "d9fa", "d9c9", "d9f3"},
       {}},
      // fld1; fpatan
      {O::ArcTan, "@ArcTan", J::None, 4, {"d9e8", "d9f3"}, {}},
      {O::ArcCsc, "@ArcCsc", J::None, 16, {"d9e8", "def1", Sub(O::ArcSin)}, {}},
      {O::ArcSec, "@ArcSec", J::None, 18, {"d9e8", "def1", Sub(O::ArcCos)}, {}},
      // x = 0: pi/2 replaces x, -> end; else fld1; fdivrp; fld1; fpatan
      {O::ArcCtg,
       "@ArcCtg",
       J::None,
       29,
       {"D9EE", "D8D9", "9B", "DFE0", "9E", "750B", Load(HalfPi), "DDD9",
        "EB08", "D9E8", "DEF1", "D9E8", "D9F3"},
       {}},
      //  0: x = 0: result 0, -> 95
      // 16: save x at [edx]; y = |x|; compare 1E10 with y
      //     y > 1E10: r = ln(2y), -> 81
      // 51: r = ln(1 + y + y^2 / (1 + sqrt(1 + y^2)))
      // 81: x < 0: r = -r; 95: fstp st(1)
      {O::ArcSinH,
       "@ArcSinH",
       J::None,
       97,
       {"ddd1", "d9ee", "ded9", "9b",   "dfe0", "9e",   "7504",          "d9ee",
        "eb4f", "ddd1", "DD1A", "d9e1", "ddd1", "52",   Cell(ArcHLimit), "DD02",
        "5a",   "ded9", "9b",   "dfe0", "9e",   "730a", "d8c0",          "d9ed",
        "d9c9", "d9f1", "eb1e", "ddd2", "d8c8", "ddd1", "d9e8",          "dec1",
        "d9fa", "d9e8", "dec1", "def9", "dec1", "d9e8", "dec1",          "d9ed",
        "d9c9", "d9f1", "DD02", "d9ee", "ded9", "9b",   "dfe0",          "9e",
        "7602", "d9e0", "ddd9"},
       {}},
      //  0: x <= 1: result 0, -> 63
      // 16: x > 1E10: r = ln(2x), -> 63
      // 45: r = ln(x + sqrt(x^2 - 1)); 63: fstp st(1)
      {O::ArcCosH,
       "@ArcCosH",
       J::None,
       65,
       {"ddd1", "d9e8", "ded9", "9b",   "dfe0",          "9e",   "7204",
        "d9ee", "eb2f", "ddd1", "52",   Cell(ArcHLimit), "DD02", "5a",
        "ded9", "9b",   "dfe0", "9e",   "730a",          "d8c0", "d9ed",
        "d9c9", "d9f1", "eb12", "ddd1", "d8c8",          "d9e8", "dee9",
        "d9fa", "dec1", "d9ed", "d9c9", "d9f1",          "ddd9"},
       {}},
      //  0: x = 0: result 0, -> 87
      // 16: save x at [edx]; y = |x|; y >= 1: r = C, -> 73
      // 45: r = ln(1 + 2y / (1 - y)) / 2
      // 73: x < 0: r = -r; 87, 89: fstp st(1) twice
      {O::ArcTanH,
       "@ArcTanH",
       J::None,
       91,
       {"ddd1", "d9ee", "ded9", "9b",   "dfe0", "9e",   "7504",
        "d9ee", "eb47", "ddd1", "DD1A", "d9e1", "ddd1", "d9e8",
        "ded9", "9b",   "dfe0", "9e",   "770b", "52",   Cell(TanHLimit),
        "DD02", "5a",   "eb1c", "ddd1", "d9e8", "d8e1", "d9c9",
        "d8c0", "d8f1", "d9e8", "dec1", "d9ed", "d9c9", "d9f1",
        "d9e8", "d8c0", "def9", "DD02", "d9ee", "ded9", "9b",
        "dfe0", "9e",   "7602", "d9e0", "ddd9", "ddd9"},
       {}},
      // ArcSinH of u = 1/x, which keeps the digits of a negative u
      {O::ArcCscH,
       "@ArcCscH",
       J::None,
       101,
       {"D9E8", "DEF1", Sub(O::ArcSinH)},
       {}},
      // ln((1 + sqrt(1 - x^2)) / x)
      {O::ArcSecH,
       "@ArcSecH",
       J::None,
       22,
       {"D9C0", "D8C8", "D9E8", "DEE1", "D9FA", "D9E8", "DEC1", "DEF1",
        Sub(O::Ln)},
       {}},
      // ln((x + 1) / (x - 1)) / 2
      {O::ArcCotH,
       "@ArcCotH",
       J::None,
       25,
       {"d9c0", "d9e8", "dcea", "dec1", "def1", Sub(O::Ln), Load(Half), "dec9"},
       {}},
      // fldz; fcompp (the x87 stack is then empty); fld1 if x was 0, else fldz
      {O::Not,
       "@NOT",
       J::None,
       16,
       {"D9EE", "DED9", "9B", "DFE0", "9E", "7404", "D9EE", "EB02", "D9E8"},
       {}},
      // fistp dword [edx]; mov eax,[edx]; fld qword [eax]
      {O::FldValue,
       "@TCmSYS_Fld_Value",
       J::None,
       6,
       {"DB1A", "8B02", "DD00"},
       {}},
  };
  return Table;
}

const std::array<const TTemplateRow *, 256> &Index() {
  static const std::array<const TTemplateRow *, 256> ByOperation = [] {
    std::array<const TTemplateRow *, 256> Result{};
    for (const TTemplateRow &Row : Rows())
      Result[static_cast<uint8_t>(Row.Operation)] = &Row;
    return Result;
  }();
  return ByOperation;
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}

int32_t LengthAt(const std::vector<TPiece> &Pieces, int Depth) {
  if (Depth > MaxNesting)
    return -1;
  int32_t Length = 0;
  for (const TPiece &Piece : Pieces) {
    switch (Piece.Kind) {
    case TPiece::TKind::Hex:
      Length +=
          static_cast<int32_t>(std::char_traits<char>::length(Piece.Hex) / 2);
      break;
    case TPiece::TKind::ConstLoad:
      Length += 7;
      break;
    case TPiece::TKind::ConstCell:
      Length += 5;
      break;
    case TPiece::TKind::Template: {
      const TTemplateRow *Row = FindTemplate(Piece.Sub);
      const int32_t Inner =
          Row == nullptr ? -1 : LengthAt(Row->Pieces, Depth + 1);
      if (Inner < 0)
        return -1;
      Length += Inner;
      break;
    }
    }
  }
  return Length;
}

std::string CheckPieces(const TTemplateRow &Row,
                        const std::vector<TPiece> &Pieces) {
  for (const TPiece &Piece : Pieces) {
    if (Piece.Kind == TPiece::TKind::Hex) {
      const std::string Hex = Piece.Hex;
      if (Hex.empty() || Hex.size() % 2 != 0)
        return std::string(Row.Name) + ": hex piece \"" + Hex +
               "\" has odd length";
      for (char c : Hex) {
        if (!IsHexDigit(c))
          return std::string(Row.Name) + ": \"" + Hex + "\" is no hex";
      }
    } else if (Piece.Kind == TPiece::TKind::Template) {
      const TTemplateRow *Inner = FindTemplate(Piece.Sub);
      if (Inner == nullptr || Inner->Join != TJoin::None)
        return std::string(Row.Name) +
               ": a sub-template must be a one-operand row";
    }
  }
  if (LengthAt(Pieces, 0) < 0)
    return std::string(Row.Name) + ": sub-templates do not end";
  return {};
}

std::string CheckRows() {
  std::array<bool, 256> Seen{};
  for (const TTemplateRow &Row : Rows()) {
    const uint8_t Key = static_cast<uint8_t>(Row.Operation);
    if (Row.Operation == TOperation::None || Seen[Key])
      return std::string(Row.Name) + ": operation missing or repeated";
    Seen[Key] = true;
    std::string Problem = CheckPieces(Row, Row.Pieces);
    if (Problem.empty())
      Problem = CheckPieces(Row, Row.Shortcut);
    if (!Problem.empty())
      return Problem;
    if (!Row.Shortcut.empty() && Row.Join != TJoin::Swap)
      return std::string(Row.Name) + ": only a Swap join has two forms";
    if (TemplateLength(Row.Pieces) != Row.Bytes)
      return std::string(Row.Name) + ": " +
             std::to_string(TemplateLength(Row.Pieces)) +
             " bytes, the row says " + std::to_string(Row.Bytes);
  }
  return {};
}

} // namespace

const TTemplateRow *FindTemplate(TOperation Operation) {
  return Index()[static_cast<uint8_t>(Operation)];
}

int32_t TemplateLength(const std::vector<TPiece> &Pieces) {
  return LengthAt(Pieces, 0);
}

const std::string &CheckTemplateTable() {
  static const std::string Problem = CheckRows();
  return Problem;
}

} // namespace codegen

void TCompileImpl::EmitTemplate(TOperation Operation) {
  using codegen::TJoin;
  using codegen::TPiece;
  if (Operation == TOperation::Rnd) {
    EmitRandom();
    return;
  }
  if (!codegen::CheckTemplateTable().empty()) {
    if (Errors.Code == 0)
      Errors.Set(TCompileError::InstructionLength);
    return;
  }
  // None and the integration operators have no row: the integration is
  // emitted by EmitIntegrationHead and EmitIntegrationTail.
  const codegen::TTemplateRow *Row = codegen::FindTemplate(Operation);
  if (Row == nullptr)
    return;

  // The operand join: the shortcut, or else the reload.
  auto Join = [this](bool KeepOrder) {
    const bool Joined = OptimizeExeStack(KeepOrder);
    if (!Joined)
      PopExeStack();
    return Joined;
  };
  bool Shortcut = false;
  switch (Row->Join) {
  case TJoin::None:
    break;
  case TJoin::Swap:
    Shortcut = Join(false);
    break;
  case TJoin::Keep:
    Join(true);
    break;
  case TJoin::KeepTwice:
    Join(true);
    Join(true);
    break;
  }

  auto Emit = [this](auto &Self, const std::vector<TPiece> &Pieces) -> void {
    for (const TPiece &Piece : Pieces) {
      switch (Piece.Kind) {
      case TPiece::TKind::Hex:
        AppendExeHex(Piece.Hex);
        break;
      case TPiece::TKind::Template:
        Self(Self, codegen::FindTemplate(Piece.Sub)->Pieces);
        break;
      case TPiece::TKind::ConstLoad:
        PushExeConst(Piece.Value);
        break;
      case TPiece::TKind::ConstCell: {
        // mov edx, imm32: the patch pass writes the constant's cell.
        std::string Name;
        Parameters.AddConstant(Name, Piece.Value);
        AppendExeHex("BA");
        AddExeParameterAddress(Name);
        AppendExeHex("00000000");
        break;
      }
      }
    }
  };
  const bool Swapped = Shortcut && !Row->Shortcut.empty();
  Emit(Emit, Swapped ? Row->Shortcut : Row->Pieces);
}
