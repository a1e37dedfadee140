// The x87 templates: golden bytes for both outcomes of the operand join,
// the constants they address, and their values when run.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <numbers>

#include "codegen/template_table.h"
#include "test_templates_fixture.h"

namespace {

using O = TOperation;

// Fragments of expected code. Addresses stay zero until the patch pass.
const std::string Load = "B8 00000000 DD00"; // mov eax, cell; fld qword [eax]
// Spill and Reload bracket a two-operand join in its reload outcome: the expected operands there
// are Load, Spill, Load and Reload, while the shortcut outcome has two Loads and no spill.
const std::string Spill = "DD19 83C108";
const std::string Reload = "83E908 DD01";
const std::string Cell = "BA 00000000"; // mov edx, cell

// |x| up to the tiny limit is the result: the rest is jumped over.
const std::string TinyGuard =
    "ddd1 d9e1 52" + Cell + "DD02 5a dae9 9b dfe0 9e 7206 d9ee dec1 eb";
// Shared by SinH, CosH, TanH and both branches of Power, so a change here changes the Bytes of
// every row built on it; CosH, for one, is 22 bytes of Exp plus 6, plus Load's 7, plus 2, giving
// 37.
const std::string Exp =
    "d9ea dec9 d9c0 d9fc dce9 d9c9 d9f0 d9e8 dec1 d9fd ddd9";
// Reused at the end of ArcSecH and ArcCotH; the same bytes also appear inline in ArcSinH, ArcCosH
// and ArcTanH.
const std::string Ln = "d9ed d9c9 d9f1";
// DivE appends this piece after its divide (2 + 20 = 22 bytes); Floor and Ceil differ from it in a
// single byte, so their rows spell their bytes out.
const std::string Trunc = "d93a d97a02 9b 66814a02000f d96a02 d9fc 9b d92a";
// Appended to Cos, Sin, SinH, CosH and TanH for Sec, Csc, CscH, SecH and CtgH, and put before
// ArcSin, ArcCos and ArcSinH for ArcCsc, ArcSec and ArcCscH: each such row is its base length plus
// 4.
const std::string Recip = "d9e8 def1";
const std::string ArcSin = "ddd1 d8c8 d9e8 dee1 d9fa d9f3";
const std::string ArcCos = "ddd1 d8c8 d9e8 dee1 d9fa d9c9 d9f3";
// The byte after TinyGuard completes the guard's final jump and differs per template (25 here, 61,
// 55 and 5b in the others) as each skips a different length; the closing Load addresses the Half
// constant the constants test expects after Tiny.
const std::string SinH =
    TinyGuard + "25" + Exp + "d9e8 d8f1 dee9" + Load + "dec9";
const std::string CosH = Exp + "d9e8 d8f1 dec1" + Load + "dec9";
const std::string Compare = "DED9 9B DFE0 9E";
// Its records come in the order of the constants test: the guard's Tiny cell first, then the
// second Cell, which holds Limit.
const std::string ArcSinH =
    TinyGuard + "61" +
    "ddd1 d9ee ded9 9b dfe0 9e 7504 d9ee eb4f ddd1 DD1A d9e1 ddd1 52" + Cell +
    "DD02 5a ded9 9b dfe0 9e 730a d8c0 d9ed d9c9 d9f1 eb1e ddd2 d8c8 "
    "ddd1 d9e8 dec1 d9fa d9e8 dec1 def9 dec1 d9e8 dec1 d9ed d9c9 d9f1 "
    "DD02 d9ee ded9 9b dfe0 9e 7602 d9e0 ddd9";
// The Cell after the guard holds the saturation constant C and is loaded for each sign; the One
// cases at 6000 and -6000 check the saturated results.
const std::string TanH =
    TinyGuard + "55" + "52" + Cell +
    "ddd1 DD02 ded9 9b dfe0 9e 7306 d9e8 ddd9 eb3c ddd1 DD02 d9e0 ded9 9b "
    "dfe0 9e 7608 d9e8 d9e0 ddd9 eb26" +
    Exp + "d8c8 ddd1 d9e8 dee9 d9c9 d9e8 dec1 def9 5a";
// An unreduced trigonometric argument (C2 set) is reduced by 2 pi, then
// the instruction runs again.
const std::string Reduce = "7b31 d9eb d8c0 d9c1 d9f5 dfe0 9e 7af9 dcea d9c9 "
                           "dcfa ddd8 d9c1" +
                           Load + "dec9 dec1 d9c9" + Load + "dec9 dec1 ebc8";
// Sin and Cos differ only in their first instruction; Tan and Ctg share Reduce after another first
// instruction and add 2 bytes, 58 in all; the two Loads in Reduce are the Low and High constants
// of the constants test.
const std::string Sin = "d9fe dfe0 9e" + Reduce;
const std::string Cos = "d9ff dfe0 9e" + Reduce;
// IntPower's reload form is two more bytes followed by this part (36 bytes); after the shortcut it
// is this part alone (34), which is why its row sets ShortcutPieces.
const std::string IntPowerCommon = "DB1A D9E8 8B02 D9C9 85C0 7414 7F0A D9E8 "
                                   "DEF1 F7D8 EB02 D8C8 D1E8 73FA DCC9 75F6 "
                                   "DDD8";

// One row per operation: Bytes is the length from the end of the operands to the end of the image
// and Pieces its hex; the Shortcut pair replaces both only when ShortcutPieces is non-empty, as
// for Sub, whose last bytes change but whose length stays 2.
struct TBytesCase {
  O Op;
  int Operands;
  // When set, the shortcut outcome has two extra bytes after the second Load; they are counted
  // with the operands, not with Bytes.
  bool Keep; // the join keeps the order (KeepOrder true)
  int Bytes;
  std::string Pieces; // after a reload, or the only form
  int ShortcutBytes = 0;
  std::string ShortcutPieces = {}; // after the shortcut, when different
};

// A function-local static, built on the first call and returned by reference to every later one.
const std::vector<TBytesCase> &BytesCases() {
  static const std::vector<TBytesCase> Cases = {
      {O::Add, 2, false, 2, "dec1"},
      {O::Sub, 2, false, 2, "dee1", 2, "dee9"},
      {O::Mul, 2, false, 2, "dec9"},
      {O::Div, 2, false, 2, "def1", 2, "def9"},
      {O::DivE, 2, false, 22, "def1" + Trunc, 22, "def9" + Trunc},
      {O::Mod, 2, true, 9, "d9f8 dfe0 9e 7af9 ddd9"},
      {O::Max, 2, false, 12, "d8d1 9b dfe0 9e 7302 d9c9 ddd9"},
      {O::Min, 2, false, 12, "d8d1 9b dfe0 9e 7202 d9c9 ddd9"},
      {O::Power, 2, true, 183,
       "D9EE D8D9 9B DFE0 9E 0F828B000000 D9C9 D9EE D8D9 D9C9 9B DFE0 9E 750B "
       "D9E8 DDD9 DDD9 E990000000 D9EE D8D9 9B DFE0 9E 7512 D9EE D8DA 9B DFE0 "
       "9E 7308 D9EE DDD9 DDD9 EB74 D9C1 D9E8 D9C9 D9F8 DDD9 D9EE D8D9 D9C9 "
       "DDD9 9B DFE0 9E 753E D9E0 D9ED D9C9 D9F1 D8C9" +
           Exp +
           "D9C9 D9E8 D8C0 D9C9 D9F8 DDD9 D9EE D8D9 D9C9 DDD9 9B DFE0 9E 7422 "
           "D9E0 EB1E D9ED D9C9 D9F1 DEC9" +
           Exp},
      {O::IntPower, 2, false, 36, "D9C9" + IntPowerCommon, 34, IntPowerCommon},
      {O::SqrAdd, 2, false, 8, "D8C8 D9C9 D8C8 DEC1"},
      {O::Hypot, 2, false, 10, "d8c8 d9c9 d8c8 dec1 d9fa"},
      {O::ArcTan2, 2, false, 4, "d9c9 d9f3", 2, "d9f3"},
      {O::FstpValue, 2, true, 8, "DB1A D9C0 8B02 DD18"},
      {O::BooleanEQ, 2, false, 14, Compare + "7504 D9E8 EB02 D9EE"},
      {O::BooleanNE, 2, false, 14, Compare + "7404 D9E8 EB02 D9EE"},
      {O::BooleanGT, 2, true, 14, Compare + "7604 D9E8 EB02 D9EE"},
      {O::BooleanLT, 2, true, 14, Compare + "7304 D9E8 EB02 D9EE"},
      {O::BooleanGE, 2, true, 14, Compare + "7204 D9E8 EB02 D9EE"},
      {O::BooleanLE, 2, true, 14, Compare + "7704 D9E8 EB02 D9EE"},
      {O::And, 2, false, 28,
       "D9EE DED9 9B DFE0 9E 740E D9EE D8D9 9B DFE0 9E 7404 D9E8 EB02 D9EE "
       "DDD9"},
      {O::Or, 2, false, 28,
       "D9EE DED9 9B DFE0 9E 750E D9EE D8D9 9B DFE0 9E 7504 D9EE EB02 D9E8 "
       "DDD9"},
      {O::Xor, 2, false, 40,
       "D9EE DED9 9B DFE0 9E 750E D9EE DED9 9B DFE0 9E 7412 D9E8 EB10 D9EE "
       "DED9 9B DFE0 9E 7504 D9E8 EB02 D9EE"},

      {O::Sqr, 1, false, 2, "d8c8"},
      {O::Sqr3, 1, false, 6, "D9C0 D8C8 DEC9"},
      {O::Sqr4, 1, false, 4, "d8c8 d8c8"},
      {O::Sqrt, 1, false, 2, "d9fa"},
      {O::Rev, 1, false, 4, Recip},
      {O::Sin, 1, false, 56, Sin},
      {O::Cos, 1, false, 56, Cos},
      {O::Tan, 1, false, 58, "d9f2 dfe0 9e" + Reduce + "ddd8"},
      {O::Ctg, 1, false, 58, "d9f2 dfe0 9e" + Reduce + "def1"},
      {O::Sec, 1, false, 60, Cos + Recip},
      {O::Csc, 1, false, 60, Sin + Recip},
      {O::Ln, 1, false, 6, Ln},
      {O::Log, 1, false, 6, "d9ec d9c9 d9f1"},
      {O::Log2, 1, false, 6, "d9e8 d9c9 d9f1"},
      {O::Exp, 1, false, 22, Exp},
      {O::Abs, 1, false, 2, "d9e1"},
      {O::Floor, 1, false, 20,
       "d93a d97a02 9b 66814a020007 d96a02 d9fc 9b d92a"},
      {O::Trunc, 1, false, 20, Trunc},
      {O::Ceil, 1, false, 20,
       "d93a d97a02 9b 66814a02000B d96a02 d9fc 9b d92a"},
      {O::Round, 1, false, 2, "d9fc"},
      {O::Sgn, 1, false, 38,
       "D9EE D8D9 9B DFE0 9E 7306 D9E8 DDD9 EB16 D9EE D8D9 9B DFE0 9E 7608 "
       "D9E8 "
       "D9E0 DDD9 EB04 D9EE DDD9"},
      {O::SinH, 1, false, 64, SinH},
      {O::CosH, 1, false, 37, CosH},
      {O::TanH, 1, false, 112, TanH},
      {O::CscH, 1, false, 68, SinH + Recip},
      {O::SecH, 1, false, 41, CosH + Recip},
      {O::CtgH, 1, false, 116, TanH + Recip},
      {O::ArcSin, 1, false, 12, ArcSin},
      {O::ArcCos, 1, false, 14, ArcCos},
      {O::ArcTan, 1, false, 4, "d9e8 d9f3"},
      {O::ArcCsc, 1, false, 16, Recip + ArcSin},
      {O::ArcSec, 1, false, 18, Recip + ArcCos},
      {O::ArcCtg, 1, false, 29,
       "D9EE D8D9 9B DFE0 9E 750B" + Load + "DDD9 EB08 D9E8 DEF1 D9E8 D9F3"},
      {O::ArcSinH, 1, false, 124, ArcSinH},
      {O::ArcCosH, 1, false, 65,
       "ddd1 d9e8 ded9 9b dfe0 9e 7204 d9ee eb2f ddd1 52" + Cell +
           "DD02 5a ded9 9b dfe0 9e 730a d8c0 d9ed d9c9 d9f1 eb12 ddd1 d8c8 "
           "d9e8 dee9 d9fa dec1 d9ed d9c9 d9f1 ddd9"},
      {O::ArcTanH, 1, false, 118,
       TinyGuard + "5b" +
           "ddd1 d9ee ded9 9b dfe0 9e 7504 d9ee eb47 ddd1 DD1A d9e1 ddd1 d9e8 "
           "ded9 9b dfe0 9e 770b 52" +
           Cell +
           "DD02 5a eb1c ddd1 d9e8 d8e1 d9c9 d8c0 d8f1 d9e8 dec1 d9ed d9c9 "
           "d9f1 d9e8 d8c0 def9 DD02 d9ee ded9 9b dfe0 9e 7602 d9e0 ddd9 "
           "ddd9"},
      {O::ArcCscH, 1, false, 128, Recip + ArcSinH},
      {O::ArcSecH, 1, false, 22,
       "D9C0 D8C8 D9E8 DEE1 D9FA D9E8 DEC1 DEF1" + Ln},
      {O::ArcCotH, 1, false, 25,
       "d9c0 d9e8 dcea dec1 def1" + Ln + Load + "dec9"},
      {O::Not, 1, false, 16, "D9EE DED9 9B DFE0 9E 7404 D9EE EB02 D9E8"},
      {O::FldValue, 1, false, 6, "DB1A 8B02 DD00"},
  };
  return Cases;
}

// Falls back to the enumerator's number for operations without a template row, such as FF0, so
// traces still name them.
std::string NameOf(O Op) {
  const codegen::TTemplateRow *Row = codegen::FindTemplate(Op);
  return Row == nullptr ? "operation " + std::to_string(static_cast<int>(Op))
                        : Row->Name;
}

// CheckTemplateTable returns an empty string when it finds nothing wrong; the loop then walks
// every enumerator from None to BooleanGE as consecutive integers and expects a row for each
// except the five in Elsewhere.
TEST(TemplateTable, IsWellFormedAndCoversEveryEmittedOperation) {
  EXPECT_EQ(codegen::CheckTemplateTable(), "");
  for (int i = static_cast<int>(O::None); i <= static_cast<int>(O::BooleanGE);
       ++i) {
    const O Op = static_cast<O>(i);
    const bool Elsewhere = Op == O::None || Op == O::Rnd || Op == O::FF0 ||
                           Op == O::FF1 || Op == O::FF2;
    EXPECT_EQ(codegen::FindTemplate(Op) != nullptr, !Elsewhere) << i;
  }
}

// Code after the prologue: the operand loads, the join and the pieces.
TEST(TemplateBytes, MatchTheTemplatesInBothJoinOutcomes) {
  for (const TBytesCase &Case : BytesCases()) {
    SCOPED_TRACE(NameOf(Case.Op));
    for (bool Optimize : {false, true}) {
      // With one operand the expected operands and pieces do not depend on Optimize, so only the
      // shortcut pass runs.
      if (Case.Operands == 1 && !Optimize)
        continue;
      SCOPED_TRACE(Optimize ? "after the shortcut" : "after a reload");
      // The operand values 1.5 and 2.5 do not affect the bytes, since cell addresses stay zero
      // until the patch pass.
      TImage Image(Optimize);
      Image.Value(1.5);
      if (Case.Operands == 2)
        Image.Value(2.5);
      Image.Op(Case.Op);

      std::string Operands = Load;
      int Bytes = Case.Bytes;
      std::string Pieces = Case.Pieces;
      // Reload outcome: the first operand is spilled before the second loads and is brought back
      // after it; shortcut outcome: the second loads straight after the first, plus the
      // order-keeping bytes when Keep is set.
      if (Case.Operands == 2 && !Optimize) {
        Operands += Spill + Load + Reload;
      } else if (Case.Operands == 2) {
        Operands += Load + (Case.Keep ? "D9C9" : "");
        if (!Case.ShortcutPieces.empty()) {
          Bytes = Case.ShortcutBytes;
          Pieces = Case.ShortcutPieces;
        }
      }
      // Start is where the pieces begin: the 10 bytes before the operands plus one byte per two
      // hex digits of Operands; a one-operand case has only Load's 7 bytes, so Start is 17.
      const int32_t Start = 10 + static_cast<int32_t>(Hex(Operands).size() / 2);
      ASSERT_GE(Image.Length(), Start);
      EXPECT_EQ(HexOf(Image.C, 10, Start), Hex(Operands));
      EXPECT_EQ(Image.Bytes(Start), Hex(Pieces));
      EXPECT_EQ(Image.Length() - Start, Bytes);
      // After the operation the compiler records no error and its depth counter is back at zero.
      EXPECT_EQ(Access::Error(Image.C), 0);
      EXPECT_EQ(Access::Depth(Image.C), 0);
    }
  }
}

// IF: a and b pending, c loaded; two joins that keep the order, the second
// always a reload.
TEST(TemplateBytes, IfSelectionJoinsTwiceKeepingOrder) {
  // Both outcomes end with the same pieces; only the operand fragments differ.
  const std::string Pieces = "D9CA D9EE DED9 9B DFE0 9E 7504 DDD9 EB02 DDD8";
  // Reload: 2 and 3 are each spilled and both come back after the condition loads; shortcut: only
  // 2 is spilled, 3 and the condition load directly with the order-keeping bytes, and the second
  // join reloads 2.
  struct {
    bool Optimize;
    std::string Operands;
  } Cases[] = {
      {false, Load + Spill + Load + Spill + Load + Reload + Reload},
      {true, Load + Spill + Load + Load + "D9C9" + Reload},
  };
  for (const auto &Case : Cases) {
    TImage Image(Case.Optimize);
    // 2 and 3 are the choices and the last value is the condition; IfSelectsByCondition expects 2
    // for a nonzero condition and 3 for zero.
    Image.Value(2).Op(O::If0).Value(3).Value(1).Op(O::If1);
    EXPECT_EQ(Image.Bytes(10), Hex(Case.Operands + Pieces));
    EXPECT_EQ(Access::Depth(Image.C), 0);
  }
}

// Each of these operators only records itself: the image length is unchanged and the depth counter
// reads 1 afterwards.
TEST(TemplateBytes, BracketAndPendingOperatorsAppendNothing) {
  for (O Op : {O::Bracket, O::If0, O::FF0}) {
    TImage Image;
    Image.Value(1).Value(2);
    const int32_t Before = Image.Length();
    Image.Op(Op);
    EXPECT_EQ(Image.Length(), Before) << NameOf(Op);
    EXPECT_EQ(Access::Depth(Image.C), 1) << NameOf(Op);
  }
}

// Every constant a template loads or addresses is a new constant entry
// with the exact value, recorded right after its mov opcode.
TEST(TemplateConstants, AreNewEntriesWithExactValues) {
  // C is the same number as TanHLimit below, and High and Low are the pair the Sin and Tan
  // reduction loads.
  const double C = 5678.22249441322, Limit = 1E10, Half = 0.5, Tiny = 1E-8;
  const double HalfPi = std::numbers::pi / 2;
  const double High = 1.0033115225336665e-19, Low = -4.9173324685924834e-36;
  // Values lists each operation's constants in the order of their records; Exp has none, and CscH,
  // SecH and CtgH share the lists of SinH, CosH and TanH because the appended Recip loads nothing.
  struct {
    O Op;
    std::vector<double> Values;
  } Cases[] = {
      {O::SinH, {Tiny, Half}},     {O::CosH, {Half}},
      {O::CscH, {Tiny, Half}},     {O::SecH, {Half}},
      {O::ArcCotH, {Half}},        {O::ArcCtg, {HalfPi}},
      {O::ArcSinH, {Tiny, Limit}}, {O::ArcCosH, {Limit}},
      {O::TanH, {Tiny, C}},        {O::CtgH, {Tiny, C}},
      {O::ArcTanH, {Tiny, C}},     {O::Exp, {}},
      {O::Sin, {Low, High}},       {O::Tan, {Low, High}},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(NameOf(Case.Op));
    TImage Image;
    Image.Value(Half); // the operand's own record comes first
    Image.Op(Case.Op);
    const auto Records = Access::Records(Image.C);
    ASSERT_EQ(Records.size(), Case.Values.size() + 1);
    for (size_t i = 0; i < Case.Values.size(); ++i) {
      const TExeAddressPMList &Record = Records[i + 1];
      const uint8_t Opcode = Access::Code(Image.C)[Record.ExeIndex - 1];
      EXPECT_TRUE(Opcode == 0xB8 || Opcode == 0xBA) << int{Opcode};
      // Bits are compared rather than values, so a constant off in its last bit fails.
      EXPECT_EQ(
          std::bit_cast<uint64_t>(Image.C.GetParameterValue(Record.PName)),
          std::bit_cast<uint64_t>(Case.Values[i]));
    }
  }
  // Pins HalfPi itself to one bit pattern, so the ArcCtg entry is checked against a known double
  // and not only against what the expression above yields.
  EXPECT_EQ(std::bit_cast<uint64_t>(HalfPi), 0x3FF921FB54442D18ULL);
}

// --- values ------------------------------------------------------------------

const double Pi = std::numbers::pi;
// The value ArcTanH saturates to at magnitude 1 and beyond, as the cases at 1 and -2 check.
const double TanHLimit = 5678.22249441322;

struct TValueCase {
  O Op;
  double A, B; // B unused by one-operand cases
  double Expected;
  // Defaults to false here, but Two and One default it to true, so a case is compared by bits
  // unless it passes false.
  bool Exact = false; // else within a relative 1e-14
};

TValueCase Two(O Op, double A, double B, double Expected, bool Exact = true) {
  return {Op, A, B, Expected, Exact};
}
TValueCase One(O Op, double X, double Expected, bool Exact = true) {
  return {Op, X, 0.0, Expected, Exact};
}

// Exact cases compare bits, the second clause letting +0 and -0 match; the others allow 1e-14
// absolutely up to magnitude 1 and relatively beyond, so an expected 3 allows 3e-14.
bool Matches(double Value, const TValueCase &Case) {
  if (Case.Exact)
    return std::bit_cast<uint64_t>(Value) ==
               std::bit_cast<uint64_t>(Case.Expected) ||
           (Value == 0.0 && Case.Expected == 0.0);
  return std::fabs(Value - Case.Expected) <=
         1e-14 * std::fmax(1.0, std::fabs(Case.Expected));
}

const std::vector<TValueCase> TwoOperandCases = {
    Two(O::Add, 2, 3, 5),
    Two(O::Sub, 7, 2, 5),
    Two(O::Mul, 3, -4, -12),
    Two(O::Div, 7, 2, 3.5),
    Two(O::DivE, -7, 2, -3),
    Two(O::DivE, 7, 2, 3),
    Two(O::Mod, -7, 3, -1),
    Two(O::Mod, 7, -3, 1),
    Two(O::Mod, 7.5, 2, 1.5),
    // quotients of 2^64 and more: fprem repeats until the remainder is exact
    Two(O::Mod, 1e22, 7, 4),
    Two(O::Mod, 1e30, 3, 1),
    Two(O::Mod, -1e300, 1e-10, -5.476641984772742e-11),
    Two(O::Power, 2, 10, 1024, false),
    Two(O::Power, -2, 3, -8, false),
    Two(O::Power, -2, 2, 4, false),
    Two(O::Power, 0, 0, 1),
    Two(O::Power, -5, 0, 1),
    Two(O::Power, 0, 5, 0),
    Two(O::Power, 2, 0.5, std::sqrt(2.0), false),
    Two(O::Power, 4, -1.5, 0.125, false),
    Two(O::IntPower, 2, -2, 0.25),
    Two(O::IntPower, 2, 2.5, 4),
    Two(O::IntPower, 2, 3.5, 16),
    Two(O::IntPower, 7, 0, 1),
    Two(O::IntPower, -3, 3, -27),
    Two(O::IntPower, 1.5, 5, std::pow(1.5, 5)),
    Two(O::Max, 3, 3, 3),
    Two(O::Max, 2, 5, 5),
    Two(O::Max, 5, 2, 5),
    Two(O::Min, 2, 5, 2),
    Two(O::Min, 5, 2, 2),
    Two(O::SqrAdd, 3, 4, 25),
    Two(O::Hypot, 3, 4, 5),
    Two(O::ArcTan2, 1, -1, std::atan2(1.0, -1.0), false),
    Two(O::ArcTan2, -1, -2, std::atan2(-1.0, -2.0), false),
    Two(O::BooleanEQ, 2, 2, 1),
    Two(O::BooleanEQ, 1, 2, 0),
    Two(O::BooleanNE, 2, 2, 0),
    Two(O::BooleanNE, 1, 2, 1),
    Two(O::BooleanLT, 1, 2, 1),
    Two(O::BooleanLT, 2, 1, 0),
    Two(O::BooleanLT, 2, 2, 0),
    Two(O::BooleanGT, 1, 2, 0),
    Two(O::BooleanGT, 2, 1, 1),
    Two(O::BooleanGT, 2, 2, 0),
    Two(O::BooleanLE, 1, 2, 1),
    Two(O::BooleanLE, 2, 1, 0),
    Two(O::BooleanLE, 2, 2, 1),
    Two(O::BooleanGE, 1, 2, 0),
    Two(O::BooleanGE, 2, 1, 1),
    Two(O::BooleanGE, 2, 2, 1),
    Two(O::And, 2, 0, 0),
    Two(O::And, 0, 5, 0),
    Two(O::And, 2, -3, 1),
    Two(O::Or, 0, -1, 1),
    Two(O::Or, 4, 0, 1),
    Two(O::Or, 0, 0, 0),
    Two(O::Xor, 3, 4, 0),
    Two(O::Xor, 0, 4, 1),
    Two(O::Xor, 3, 0, 1),
    Two(O::Xor, 0, 0, 0),
};

// Round ties to even (2.5 to 2, -2.5 to -2, 3.5 to 4); TanH and CtgH reach exactly 1 at 6000;
// ArcTanH saturates to the signed TanHLimit; ArcCosH gives 0 below 1; Not maps 0 to 1 and any
// nonzero, even -0.5, to 0.
const std::vector<TValueCase> OneOperandCases = {
    One(O::Sqr, 3, 9),
    One(O::Sqr3, -2, -8),
    One(O::Sqr4, 2, 16),
    One(O::Sqrt, 2, std::sqrt(2.0)),
    One(O::Rev, 4, 0.25),
    One(O::Sin, 0.5, std::sin(0.5), false),
    One(O::Cos, 0.5, std::cos(0.5), false),
    One(O::Tan, 0.5, std::tan(0.5), false),
    One(O::Ctg, 0.5, 1 / std::tan(0.5), false),
    One(O::Sec, 0.5, 1 / std::cos(0.5), false),
    One(O::Csc, 0.5, 1 / std::sin(0.5), false),
    One(O::Ln, 10, std::log(10.0), false),
    One(O::Log, 1000, 3, false),
    One(O::Log2, 8, 3, false),
    One(O::Exp, 1, std::exp(1.0), false),
    One(O::Exp, -2.5, std::exp(-2.5), false),
    One(O::Abs, -3, 3),
    One(O::Floor, -2.5, -3),
    One(O::Floor, 2.5, 2),
    One(O::Trunc, -2.5, -2),
    One(O::Trunc, 2.7, 2),
    One(O::Ceil, -2.5, -2),
    One(O::Ceil, 2.1, 3),
    One(O::Round, 2.5, 2),
    One(O::Round, 3.5, 4),
    One(O::Round, -2.5, -2),
    One(O::Sgn, -3, -1),
    One(O::Sgn, 0, 0),
    One(O::Sgn, 3, 1),
    One(O::SinH, 0.5, std::sinh(0.5), false),
    One(O::CosH, 0.5, std::cosh(0.5), false),
    One(O::TanH, 0.5, std::tanh(0.5), false),
    One(O::TanH, -2, std::tanh(-2.0), false),
    One(O::TanH, 6000, 1),
    One(O::TanH, -6000, -1),
    One(O::CscH, 0.5, 1 / std::sinh(0.5), false),
    One(O::SecH, 0.5, 1 / std::cosh(0.5), false),
    One(O::CtgH, 0.5, 1 / std::tanh(0.5), false),
    One(O::CtgH, 6000, 1),
    One(O::ArcSin, 0.5, std::asin(0.5), false),
    One(O::ArcCos, 0.5, std::acos(0.5), false),
    One(O::ArcCos, -0.5, std::acos(-0.5), false),
    One(O::ArcTan, 1, Pi / 4, false),
    One(O::ArcCsc, 2, std::asin(0.5), false),
    One(O::ArcSec, 2, std::acos(0.5), false),
    One(O::ArcCtg, 0, Pi / 2),
    One(O::ArcCtg, -1, -Pi / 4, false),
    One(O::ArcCtg, 2, std::atan(0.5), false),
    One(O::ArcSinH, 0, 0),
    One(O::ArcSinH, 2, std::asinh(2.0), false),
    One(O::ArcSinH, -2, std::asinh(-2.0), false),
    One(O::ArcSinH, 1E11, std::asinh(1E11), false),
    One(O::ArcCosH, 0.5, 0),
    One(O::ArcCosH, 1, 0),
    One(O::ArcCosH, 2, std::acosh(2.0), false),
    One(O::ArcCosH, 1E11, std::acosh(1E11), false),
    One(O::ArcTanH, 0, 0),
    One(O::ArcTanH, 0.5, std::atanh(0.5), false),
    One(O::ArcTanH, -0.5, std::atanh(-0.5), false),
    One(O::ArcTanH, 1, TanHLimit),
    One(O::ArcTanH, -2, -TanHLimit),
    One(O::ArcCscH, 2, std::asinh(0.5), false),
    One(O::ArcSecH, 0.5, std::acosh(2.0), false),
    One(O::ArcCotH, 2, std::atanh(0.5), false),
    One(O::Not, 0, 1),
    One(O::Not, 2, 0),
    One(O::Not, -0.5, 0),
    // arguments of 2^63 and more, reduced by 2 pi: correctly rounded
    One(O::Sin, 1e20, -0.6452512852657808),
    One(O::Sin, 9223372036854775808.0, 0.9999303766734422),
    One(O::Cos, 1e19, -0.37490516955071784),
    One(O::Cos, 1e20, 0.7639704044417283),
    One(O::Tan, 1e20, -0.8446024630198843),
    One(O::Ctg, 1e20, -1.1839889697035577),
    One(O::Csc, 1e22, -1.1734322962400099),
    One(O::Sec, 1e19, -2.6673411871017647),
    // tiny arguments of the odd hyperbolic functions give themselves
    One(O::SinH, 1e-19, 1e-19),
    One(O::SinH, -3e-9, -3e-9),
    One(O::CscH, 1e-19, 1e19),
    One(O::TanH, 1e-19, 1e-19),
    One(O::CtgH, -1e-12, -1e12),
    One(O::ArcSinH, -1e-19, -1e-19),
    One(O::ArcCscH, 1e19, 1e-19),
    One(O::ArcTanH, 1e-19, 1e-19),
    One(O::ArcTanH, -5e-9, -5e-9),
};

// Builds the trace label from std::to_string's six decimals, e.g. Mod(7.000000, -3.000000).
std::string Describe(const TValueCase &Case, bool TwoOperands) {
  return NameOf(Case.Op) + "(" + std::to_string(Case.A) +
         (TwoOperands ? ", " + std::to_string(Case.B) : "") + ")";
}

// Every case runs in both join outcomes, so an operand order swapped in either shows up in the
// order-sensitive cases such as Sub, Mod or Power.
TEST(TemplateValues, TwoOperandsInBothJoinOutcomes) {
  for (const TValueCase &Case : TwoOperandCases) {
    for (bool Optimize : {false, true}) {
      SCOPED_TRACE(Describe(Case, true) + (Optimize ? " shortcut" : " reload"));
      TImage Image(Optimize);
      Image.Value(Case.A).Value(Case.B).Op(Case.Op).ProbeStack();
      const TRunResult R = Image.Run();
      EXPECT_EQ(R.Fault, TRunFault::None);
      EXPECT_PRED2(Matches, R.Value, Case) << "expected " << Case.Expected;
    }
  }
}

TEST(TemplateValues, OneOperand) {
  for (const TValueCase &Case : OneOperandCases) {
    SCOPED_TRACE(Describe(Case, false));
    TImage Image;
    Image.Value(Case.A).Op(Case.Op).ProbeStack();
    const TRunResult R = Image.Run();
    EXPECT_EQ(R.Fault, TRunFault::None);
    EXPECT_PRED2(Matches, R.Value, Case) << "expected " << Case.Expected;
  }
}

TEST(TemplateValues, IfSelectsByCondition) {
  for (bool Optimize : {false, true}) {
    // The condition is loaded last; -0.5 counts as true like 1, and only 0 selects 3.
    for (double Condition : {1.0, -0.5, 0.0}) {
      TImage Image(Optimize);
      Image.Value(2).Op(O::If0).Value(3).Value(Condition).Op(O::If1);
      const TRunResult R = Image.ProbeStack().Run();
      EXPECT_EQ(R.Fault, TRunFault::None);
      EXPECT_EQ(R.Value, Condition != 0 ? 2.0 : 3.0) << Condition;
    }
  }
}

// The rounding templates save the caller's control word at [edx] and must
// load it again: storing the word after the template at [edx+2] (over the
// modified copy) has to give the saved one.
TEST(TemplateValues, RoundingRestoresTheControlWord) {
  // DivE needs a divisor as well; its template ends with the Trunc piece, so it saves and reloads
  // the word too.
  for (O Op : {O::Floor, O::Trunc, O::Ceil, O::DivE}) {
    SCOPED_TRACE(NameOf(Op));
    TImage Image;
    Image.Value(-7.5);
    if (Op == O::DivE)
      Image.Value(2);
    Image.Op(Op).Raw("d97a02");
    ASSERT_EQ(Image.Run().Fault, TRunFault::None);
    const uint8_t *Temp = Access::Temp(Image.C);
    // Both words are read little-endian from the first four bytes of the temp area: the saved one
    // at offset 0, the one stored afterwards at offset 2.
    const uint16_t Saved = static_cast<uint16_t>(Temp[0] | Temp[1] << 8);
    const uint16_t After = static_cast<uint16_t>(Temp[2] | Temp[3] << 8);
    EXPECT_EQ(After, Saved);
    EXPECT_EQ(Saved & 0x0C00, 0); // the caller rounds to nearest
  }
}

// A computed address reads a cell of the registered array its load
// belongs to; a store by address reaches no array.
TEST(TemplateValues, CellLoadAndStoreByAddress) {
  // Cells are 8-byte doubles, so Base + 16 addresses Cells[2] (30) and Base + 8 addresses
  // Cells[1]; each block first requires RegisterArray to return a nonzero base.
  double Cells[3] = {10, 20, 30};
  {
    TImage Image;
    const uint32_t Base = Access::Host(Image.C).RegisterArray(Cells, 3);
    ASSERT_NE(Base, 0u);
    Image.Value(Base + 16.0).Load(Base);
    EXPECT_EQ(Image.Run().Value, 30.0);
  }
  {
    TImage Image;
    const uint32_t Base = Access::Host(Image.C).RegisterArray(Cells, 3);
    ASSERT_NE(Base, 0u);
    // The store is refused with BadAddress, and Cells[1] keeps 20.
    Image.Value(Base + 8.0).Value(42).Op(O::FstpValue);
    EXPECT_EQ(Image.Run().Fault, TRunFault::BadAddress);
    EXPECT_EQ(Cells[1], 20.0);
  }
}

} // namespace
