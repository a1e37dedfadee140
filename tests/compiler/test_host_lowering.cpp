// Host layer: every instruction form of the image, lowered and run;
// refusal of images the lowering cannot vouch for.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "test_host_image.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Each test gets a fresh Areas and Code. The doubles here are cells whose host addresses are
// written into images, so they must stay alive while the lowered code runs.
class HostForms : public ::testing::Test {
protected:
  TWorkAreas Areas;
  THostCode Code;
  double A = 7, B = 2, Zero = 0, One = 1;

  TImage Build(const TBody &Body) { return BuildFunction(Areas, Body); }
  // Lowers the built image into the fixture's single Code, so each call replaces the previous
  // lowering. On refusal it records the error and returns NaN instead of calling an entry that may
  // be null.
  double Run(const TBody &Body) {
    const TImage I = Build(Body);
    if (!Code.Lower(I.Bytes.data(), I.Bytes.size(), I.Immediates)) {
      ADD_FAILURE() << Code.GetError();
      return NaN;
    }
    return Code.GetEntry()();
  }
  // Operands of a two-operand template: ST0 = a, ST1 = b.
  void Operands(TImage &I, const double *a, const double *b) {
    TWorkAreas::Load(I, a);
    TWorkAreas::Load(I, b);
    I.Hex("D9C9");
  }
  // Forwards to MidpointLoop. Level picks the 64-byte block of temp slots (offset k + 64 * Level),
  // so loops at levels 0 and 1 never share slots.
  static void Integral(TImage &I, int Level, const double *First,
                       const double *Second, const double *Count,
                       const double *Variable, const TBody &Body) {
    MidpointLoop(I, Level, First, Second, Count, Variable, Body);
  }
};

TEST_F(HostForms, OperandLoadsSpillsAndJoins) {
  // Written only by the store case and checked after the loop, which shows the store went through
  // the host address itself.
  double Stored = 0;
  struct TCase {
    const char *Name;
    TBody Body;
    double Expected;
  };
  // With A = 7 and B = 2: spill and reload and both joins give 7 - 2 = 5, and the remainder case
  // gives 7 mod 2 = 1.
  const TCase Cases[] = {
      {"load", [&](TImage &I) { TWorkAreas::Load(I, &A); }, 7},
      {"spill and reload",
       [&](TImage &I) {
         TWorkAreas::Load(I, &A);
         TWorkAreas::Spill(I);
         TWorkAreas::Load(I, &B);
         TWorkAreas::Reload(I);
         I.Hex("dee1"); // fsubrp
       },
       5},
      {"join without exchange",
       [&](TImage &I) {
         TWorkAreas::Load(I, &A);
         TWorkAreas::Load(I, &B);
         I.Hex("dee9"); // fsubp
       },
       5},
      {"join keeping order",
       [&](TImage &I) {
         Operands(I, &A, &B);
         I.Hex("d9f8 ddd9"); // fprem; fstp st(1)
       },
       1},
      {"store through a host address",
       [&](TImage &I) {
         TWorkAreas::Load(I, &A);
         I.Host(0xB8, &Stored).Hex("DD18"); // fstp qword [eax]
         TWorkAreas::Load(I, &Stored);
       },
       7},
  };
  for (const TCase &Case : Cases)
    EXPECT_EQ(Run(Case.Body), Case.Expected) << Case.Name;
  EXPECT_EQ(Stored, 7);
}

// Comparisons end in fnstsw ax; sahf; jcc rel8. The lowering without
// sahf must give the same flags, unordered operands included.
TEST_F(HostForms, ComparisonsWithAndWithoutSahf) {
  struct TOp {
    const char *Jump;
    bool (*Holds)(double, double);
  };
  // Each jump is paired with the relation under which the body yields 1.0. Otherwise it yields
  // 0.0.
  const TOp Ops[] = {
      {"7504", [](double a, double b) { return a == b; }},
      {"7404", [](double a, double b) { return a != b; }},
      {"7604", [](double a, double b) { return a > b; }},
      {"7304", [](double a, double b) { return a < b; }},
      {"7204", [](double a, double b) { return a >= b; }},
      {"7704", [](double a, double b) { return a <= b; }},
  };
  // Covers less, greater, equal, signed zeros (which compare equal) and an unordered pair with
  // NaN.
  const double Pairs[][2] = {{3, 5}, {5, 3}, {4, 4}, {-0.0, 0.0}, {NaN, 1}};
  for (const TOp &Op : Ops) {
    for (const auto &Pair : Pairs) {
      double a = Pair[0], b = Pair[1];
      const TBody Body = [&](TImage &I) {
        Operands(I, &a, &b);
        I.Hex("DED9 9B DFE0 9E").Hex(Op.Jump).Hex("D9E8 EB02 D9EE");
      };
      // The sahf switch is global. It is reset to false after the emulated run so later runs and
      // tests take the native path.
      THostCode::ForceNoSahfForTesting(false);
      const double Native = Run(Body);
      THostCode::ForceNoSahfForTesting(true);
      const double Emulated = Run(Body);
      THostCode::ForceNoSahfForTesting(false);
      // Compared bit for bit, so the two lowerings must agree exactly, sign of zero included.
      EXPECT_EQ(std::bit_cast<uint64_t>(Native),
                std::bit_cast<uint64_t>(Emulated))
          << Op.Jump << " " << a << " " << b;
      // For NaN only the agreement between the two lowerings is checked, since the unordered flags
      // need not match the C++ relations.
      if (!std::isnan(a)) {
        EXPECT_EQ(Native, Op.Holds(a, b) ? 1.0 : 0.0)
            << Op.Jump << " " << a << " " << b;
      }
    }
  }
}

TEST_F(HostForms, MaxKeepsTheLargerOperand) {
  // Includes equal operands, where either one is an acceptable result.
  for (auto [a, b] : {std::pair{3.0, 5.0}, {5.0, 3.0}, {3.0, 3.0}}) {
    EXPECT_EQ(Run([&](TImage &I) {
                TWorkAreas::Load(I, &a);
                TWorkAreas::Load(I, &b);
                I.Hex("d8d1 9b dfe0 9e 7302 d9c9 ddd9");
              }),
              std::max(a, b));
  }
}

// jb rel32 forward over a jmp rel32 that leaps over the other branch.
TEST_F(HostForms, Rel32JumpsAcrossCode) {
  // Positive x takes the forward jump and gives x + 1, so 2 gives 3. Otherwise x is negated: -2
  // gives 2, and 0 gives -0.0, which EXPECT_EQ treats as equal to 0.
  for (auto [x, Expected] : {std::pair{2.0, 3.0}, {-2.0, 2.0}, {0.0, 0.0}}) {
    EXPECT_EQ(Run([&](TImage &I) {
                TWorkAreas::Load(I, &x);
                I.Hex("D9EE D8D9 9B DFE0 9E"); // compare 0 with x
                // Jump32 returns the offset of the zeroed rel32. Land patches it to the current
                // end, so ToEnd must be landed only after the x + 1 code.
                const int32_t ToPositive = I.Jump32("0F82");
                I.Hex("D9E0"); // fchs
                const int32_t ToEnd = I.Jump32("E9");
                I.Land(ToPositive);
                I.Hex("D9E8 DEC1"); // x + 1
                I.Land(ToEnd);
              }),
              Expected)
        << x;
  }
}

// Integer power: test, jg, neg, and two backward rel8 jumps around shr.
TEST_F(HostForms, BackwardLoopOfIntegerPower) {
  // Non-integer exponents are rounded to nearest even by the integer store: 2.5 becomes 2 (giving
  // 4) and 3.5 becomes 4 (giving 16). A negative exponent gives the reciprocal, 2^-2 = 0.25.
  const double Cases[][3] = {{2, 10, 1024}, {2, -2, 0.25}, {2, 2.5, 4},
                             {2, 3.5, 16},  {3, 0, 1},     {-2, 3, -8}};
  for (const auto &Case : Cases) {
    double a = Case[0], b = Case[1];
    EXPECT_EQ(Run([&](TImage &I) {
                TWorkAreas::Load(I, &a);
                TWorkAreas::Load(I, &b);
                I.Hex("DB1A D9E8 8B02 D9C9 85C0 7414 7F0A D9E8 DEF1 F7D8 "
                      "EB02 D8C8 D1E8 73FA DCC9 75F6 DDD8");
              }),
              Case[2])
        << a << " ^ " << b;
  }
}

// fnstcw/fldcw through [edx] and [edx+2], or word [edx+2], imm16.
TEST_F(HostForms, RoundingRestoresTheControlWord) {
  struct TCase {
    const char *Bits;
    double Expected;
  };
  // Each value is or'ed into a saved copy of the control word, and each gives the listed rounding
  // of x = -2.5.
  const TCase Cases[] = {{"0007", -3}, {"000F", -2}, {"000B", -2}};
  double x = -2.5;
  for (const TCase &Case : Cases) {
    // Reading the control word before and after the run shows that the image reloads the caller's
    // word and leaves no changed rounding behind.
    uint16_t Before = 0, After = 0;
    asm volatile("fnstcw %0" : "=m"(Before));
    EXPECT_EQ(Run([&](TImage &I) {
                TWorkAreas::Load(I, &x);
                I.Hex("d93a d97a02 9b 66814a02").Hex(Case.Bits);
                I.Hex("d96a02 d9fc 9b d92a");
              }),
              Case.Expected)
        << Case.Bits;
    asm volatile("fnstcw %0" : "=m"(After));
    EXPECT_EQ(After, Before);
  }
}

// push/pop ebx, mov ebx, imul eax,[ebx],imm32, "40" (inc eax), mov [ebx],
// eax, fild qword [ebx].
TEST_F(HostForms, RandomStepAdvancesTheState) {
  // Aligned to 8 because the image reads it as a qword through ebx.
  alignas(8) uint64_t Seed = 0;
  const double K = std::bit_cast<double>(uint64_t{0x3DF0000000100000});
  const TImage I = Build([&](TImage &I) {
    TWorkAreas::Load(I, &One);
    I.Hex("53");
    TWorkAreas::Load(I, &K);
    I.Host(0xBB, &Seed).Hex("690305840808 40 8903 df2B dec9 5b dec9");
  });
  ASSERT_TRUE(Code.Lower(I.Bytes.data(), I.Bytes.size(), I.Immediates))
      << Code.GetError();
  // The image is lowered once and called three times, so Seed carries state from call to call.
  // From 0 the product is 0 and the increment makes the first state 1.
  const uint64_t States[] = {1, 134775814, 3698175007};
  const double Values[] = {2.3283064e-10, 0.0313799395, 0.8610484674};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(Code.GetEntry()(), Values[k], 1e-10);
    EXPECT_EQ(Seed, States[k]);
  }
}

// push edx; mov edx, cell; fld [edx]; pop edx, between stores and loads of
// the temp area through [edx] and [edx+disp32].
TEST_F(HostForms, EdxCellAndTempSlots) {
  // Trace: x goes to the high slot and to temp offset 0, and C = 100 is loaded through edx. Adding
  // the slot gives 101.25, and adding temp offset 0 gives 102.5.
  double x = 1.25, C = 100;
  EXPECT_EQ(Run([&](TImage &I) {
              TWorkAreas::Load(I, &x);
              // Offset 16 + 64 * 255 = 16336, so the qword ends at 16344, inside the 16384-byte
              // temp area.
              I.Disp("DD9A", 16 + 64 * 255); // last slot of the last level
              TWorkAreas::Load(I, &x);
              I.Hex("DD1A"); // temp offset 0
              // The pop brings back the temp base in edx, so the [edx] accesses after it again
              // reach the temp area.
              I.Hex("52").Host(0xBA, &C).Hex("DD02 5A");
              I.Disp("DD82", 16 + 64 * 255);
              I.Hex("DEC1 DD02 DEC1");
            }),
            102.5);
}

// The midpoint rule is exact for x (0.5). For x² over n steps it gives 1/3 - 1/(12 n²), so n =
// 1000 gives the 1/12e6 term.
TEST_F(HostForms, IntegrationLoops) {
  double N1000 = 1000, N100 = 100, X = 0, Y = 0;
  const TBody Identity = [&](TImage &I) { TWorkAreas::Load(I, &X); };
  const TBody Square = [&](TImage &I) {
    TWorkAreas::Load(I, &X);
    I.Hex("d8c8");
  };
  EXPECT_NEAR(Run([&](TImage &I) {
                Integral(I, 0, &Zero, &One, &N1000, &X, Identity);
              }),
              0.5, 1e-12);
  EXPECT_NEAR(
      Run([&](TImage &I) { Integral(I, 0, &Zero, &One, &N1000, &X, Square); }),
      1.0 / 3 - 1.0 / 12e6, 1e-12);
  // Two sibling loops added, each reached through its own code slot.
  EXPECT_NEAR(Run([&](TImage &I) {
                // Both loops use level 0. The first finishes before the second starts, and the
                // first result waits spilled on the value stack meanwhile.
                Integral(I, 0, &Zero, &One, &N1000, &X, Identity);
                TWorkAreas::Spill(I);
                Integral(I, 0, &Zero, &One, &N1000, &X, Square);
                TWorkAreas::Reload(I);
                I.Hex("dec1");
              }),
              0.5 + 1.0 / 3 - 1.0 / 12e6, 1e-12);
  // The inner variable runs from 0 to the outer one: the integral of x²/2.
  EXPECT_NEAR(Run([&](TImage &I) {
                // The inner loop runs at level 1 so its slots don't overwrite the outer loop's
                // live ones. Its upper bound is the outer variable X, and n = 100 gives the 1/12e4
                // term.
                Integral(I, 0, &Zero, &One, &N100, &X, [&](TImage &I) {
                  Integral(I, 1, &Zero, &X, &N100, &Y,
                           [&](TImage &I) { TWorkAreas::Load(I, &Y); });
                });
              }),
              (1.0 / 3 - 1.0 / 12e4) / 2, 1e-12);
}

// Images the lowering must refuse: nothing is lowered, the entry is null.
TEST_F(HostForms, RefusesWhatItCannotVouchFor) {
  double Cell = 1;
  struct TCase {
    const char *Name;
    const char *Reason; // part of the error text
    TBody Body;
  };
  // Reason must appear inside GetError, so each case also pins down which check refused the image.
  const TCase Cases[] = {
      {"unknown form (nop)", "unknown instruction form",
       [](TImage &I) { I.Hex("90"); }},
      {"dec eax, a REX prefix in long mode", "unknown instruction form",
       [](TImage &I) { I.Hex("48"); }},
      {"x87 register form never emitted (fxch st(7))",
       "unknown instruction form", [](TImage &I) { I.Hex("D9CF"); }},
      {"unlisted imm32", "no known address",
       [](TImage &I) { I.Hex("B8").U32(0x1000).Hex("DD00"); }},
      {"mov ecx outside the prologue", "mov ecx",
       [&](TImage &I) { I.Host(0xB9, &Cell); }},
      {"jump into the middle of an instruction", "middle of an instruction",
       [&](TImage &I) {
         I.Hex("EB01");
         TWorkAreas::Load(I, &Cell);
       }},
      {"jump outside the image", "outside the image",
       [](TImage &I) { I.Hex("EB7F"); }},
      {"access through eax without a mov of an address", "through eax",
       [&](TImage &I) { I.Hex("8B02 D9C9 DD00"); }},
      {"access through a code address", "through eax",
       [](TImage &I) { I.CodeSlot().Hex("DD00"); }},
      {"value stack below its base", "underflow",
       [](TImage &I) { I.Hex("83E908 DD01"); }},
      {"words left on the machine stack at ret", "ret with words",
       [&](TImage &I) {
         I.Hex("53");
         TWorkAreas::Load(I, &Cell);
       }},
      {"pop from an empty machine stack", "empty machine stack",
       [](TImage &I) { I.Hex("5B"); }},
      {"displacement beyond the temp area", "outside the temp area",
       [](TImage &I) { I.Disp("DD82", 16384 - 4); }},
      {"temp-area form through a cell in edx", "without the temp area",
       [&](TImage &I) { I.Hex("52").Host(0xBA, &Cell).Hex("D97A02 5A"); }},
      {"fld [ebx] before ebx holds an address", "through ebx",
       [](TImage &I) { I.Hex("DD03"); }},
      {"jmp eax with data in eax", "without a code address",
       [&](TImage &I) {
         TWorkAreas::Load(I, &Cell);
         I.Hex("DB1A 8B02 50 58 FFE0");
       }},
      {"paths that disagree on the machine stack", "disagree",
       [&](TImage &I) {
         TWorkAreas::Load(I, &Cell);
         I.Hex("D9EE D8D9 9B DFE0 9E 7401 53 5B");
       }},
  };
  // Every case reuses the same Code. A refusal must also clear whatever entry an earlier success
  // left.
  for (const TCase &Case : Cases) {
    const TImage I = Build(Case.Body);
    EXPECT_FALSE(Code.Lower(I.Bytes.data(), I.Bytes.size(), I.Immediates))
        << Case.Name;
    EXPECT_NE(Code.GetError().find(Case.Reason), std::string::npos)
        << Case.Name << ": " << Code.GetError();
    EXPECT_EQ(Code.GetEntry(), nullptr) << Case.Name;
  }
  // Without the final ret the code would run into whatever follows it.
  TImage Open;
  // Built by hand instead of through Build, so the image has the prologue but no closing ret.
  Areas.Prologue(Open);
  TWorkAreas::Load(Open, &Cell);
  EXPECT_FALSE(
      Code.Lower(Open.Bytes.data(), Open.Bytes.size(), Open.Immediates));
  EXPECT_NE(Code.GetError().find("past its end"), std::string::npos);
}

// Value-stack depth: 2048 spills fit, one more does not.
TEST_F(HostForms, ValueStackBound) {
  // Count spills stacked on top of each other, and then Count additions fold the Count + 1 ones
  // back together.
  auto Spills = [&](int Count) {
    return Build([&](TImage &I) {
      TWorkAreas::Load(I, &One);
      for (int k = 0; k < Count; ++k) {
        TWorkAreas::Spill(I);
        TWorkAreas::Load(I, &One);
      }
      for (int k = 0; k < Count; ++k) {
        TWorkAreas::Reload(I);
        I.Hex("DEC1");
      }
    });
  };
  // 16384 bytes of value stack hold 2048 qwords, and the sum is 2049.
  const TImage Full = Spills(2048);
  ASSERT_TRUE(Code.Lower(Full.Bytes.data(), Full.Bytes.size(), Full.Immediates))
      << Code.GetError();
  EXPECT_EQ(Code.GetEntry()(), 2049);
  // One spill more than the stack holds must be refused at lowering time, before any run.
  const TImage Over = Spills(2049);
  EXPECT_FALSE(
      Code.Lower(Over.Bytes.data(), Over.Bytes.size(), Over.Immediates));
}

} // namespace
