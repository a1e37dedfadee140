// Host layer behind TCompile: images built with the code buffer's own
// operations, and whole formulas whose templates the lowering must accept.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "object/compile_impl.h"
#include "tcompile/TCompile.h"

struct Access {
  static void Hex(TCompileImpl &C, const std::string &Text) {
    C.Code.AppendHex(Text);
  }
  // mov eax, cell of Name; fld qword [eax]
  static void Load(TCompileImpl &C, const std::string &Name) {
    C.Code.Load(Name);
  }
  static void Spill(TCompileImpl &C) { C.Code.Spill(); }
  static void Reload(TCompileImpl &C) { C.Code.Reload(); }
  static bool Join(TCompileImpl &C, bool KeepOrder) {
    return C.Code.OptimizeStack(KeepOrder);
  }
  static void Publish(TCompileImpl &C) {
    C.Compiled = true;
    C.RefreshExeAddressCodeInPointer();
  }
};

namespace {

TEST(HostCompile, HandBuiltImageRunsThroughGetValue) {
  TCompileImpl C;
  ASSERT_TRUE(C.SetText("", "X", false));
  Access::Hex(C, "b900000000");
  Access::Hex(C, "ba00000000");
  Access::Load(C, "X");
  Access::Hex(C, "C3");
  Access::Publish(C);
  ASSERT_NE(C.Entry(), nullptr) << C.GetHostError();
  EXPECT_TRUE(C.GetHostError().empty());
  ASSERT_TRUE(C.SetParameter("X", 2.5));
  EXPECT_EQ(C.Entry()(), 2.5);
  // A second patch pass keeps the entry.
  const TEntryPoint Entry = C.Entry();
  C.RefreshExeAddressCodeInPointer();
  EXPECT_EQ(C.Entry(), Entry);
  EXPECT_EQ(C.RunChecked().Value, 2.5);
}

// A caller may keep GetValue across compilations: whatever the next
// SetText or Compile does, the old pointer runs the new code or returns NaN.
TEST(HostCompile, KeptEntryRunsTheNewCodeOrReturnsNaN) {
  TCompile C;
  ASSERT_TRUE(C.SetText("X+1", "X", true));
  const TEntryPoint Entry = C.GetValue;
  ASSERT_TRUE(C.SetText("X*2", "X", true));
  ASSERT_TRUE(C.SetParameter("X", 3));
  EXPECT_EQ(Entry(), 6);
  EXPECT_FALSE(C.SetText("X*", "X", true)); // fails to compile
  EXPECT_TRUE(std::isnan(Entry()));
  ASSERT_TRUE(C.SetText("X-1", "X", true));
  EXPECT_FALSE(C.SetText("X", "X,X", true)); // refused parameter list
  EXPECT_TRUE(std::isnan(Entry()));
  ASSERT_TRUE(C.SetText("X-1", "X", true));
  ASSERT_TRUE(C.SetText("X-2", "X", false)); // text only, no code yet
  EXPECT_TRUE(std::isnan(Entry()));
  ASSERT_TRUE(C.Compile());
  ASSERT_TRUE(C.SetParameter("X", 3));
  EXPECT_EQ(C.GetValue, Entry);
  EXPECT_EQ(Entry(), 1);
}

// a - b with the operand join taken and not taken.
TEST(HostCompile, OperandJoinInBothOrders) {
  for (bool Optimize : {true, false}) {
    TCompileImpl C;
    C.SetEnabledOptimizeStack(Optimize);
    ASSERT_TRUE(C.SetText("", "A,B", false));
    Access::Hex(C, "b900000000");
    Access::Hex(C, "ba00000000");
    Access::Load(C, "A");
    Access::Spill(C);
    Access::Load(C, "B");
    const bool Joined = Access::Join(C, false);
    EXPECT_EQ(Joined, Optimize);
    if (Joined) {
      Access::Hex(C, "dee9"); // st(0) = b: fsubp
    } else {
      Access::Reload(C);
      Access::Hex(C, "dee1"); // st(0) = a: fsubrp
    }
    Access::Hex(C, "C3");
    Access::Publish(C);
    ASSERT_NE(C.Entry(), nullptr) << C.GetHostError();
    C.SetParameter("A", 7);
    C.SetParameter("B", 2);
    EXPECT_EQ(C.Entry()(), 5) << Optimize;
  }
}

// Templates with jumps, pushes, cell addresses in edx and loops, compiled
// from text: the lowering must accept each and give the value.
TEST(HostCompile, FormulasThroughTheWholeCompiler) {
  struct TCase {
    const char *Text;
    double X, Y, Expected;
  };
  const TCase Cases[] = {
      {"X^Y", -2, 3, -8},
      {"X^Y", 2, 10, 1024},
      {"X^Y", 0, 0, 1},
      {"TanH(X)", 6000, 0, 1},
      {"ArcTanH(X)", -2, 0, -5678.22249441322},
      {"ArcTanH(X)", 0.5, 0, std::atanh(0.5)},
      {"ArcSinH(X)", 1, 0, std::asinh(1.0)},
      {"ArcCosH(X)", 0.5, 0, 0},
      {"Sgn(X)", -3, 0, -1},
      {"Floor(X)+Ceil(Y)", -2.5, -2.5, -5},
      {"IF(X>Y,X,Y)", 2, 3, 3},
      {"MAX(X,Y)+MIN(X,Y)", 2, 3, 5},
      {"XOR(X,Y)+AND(X,Y)", 3, 0, 1},
      {"FF(0,1,T,T*T)", 0, 0, 1.0 / 3 - 1.0 / 12e6},
      {"FF(0,X,T,FF(0,T,U,U))", 1, 0, (1.0 / 3 - 1.0 / 12e6) / 2},
  };
  for (const TCase &Case : Cases) {
    TCompile C;
    ASSERT_TRUE(C.SetText(Case.Text, "X,Y", true))
        << Case.Text << ": error " << C.GetErrorCode() << " "
        << C.GetHostError();
    C.SetParameter("X", Case.X);
    C.SetParameter("Y", Case.Y);
    const TRunResult Result = C.RunChecked();
    EXPECT_EQ(Result.Fault, TRunFault::None) << Case.Text;
    EXPECT_NEAR(Result.Value, Case.Expected, 1e-12) << Case.Text;
    EXPECT_NEAR(C.GetValue(), Case.Expected, 1e-12) << Case.Text;
  }
}

TEST(HostCompile, ExteriorArrayIndexIsChecked) {
  double Cells[3] = {1.5, 2.5, 3.5};
  TCompile C;
  ASSERT_TRUE(C.SetText("A(0)+A(X)", "X", false));
  ASSERT_TRUE(C.SetExteriorArrayParameter("A", Cells, 3));
  ASSERT_TRUE(C.Compile()) << C.GetErrorCode() << " " << C.GetHostError();
  C.SetParameter("X", 1.6);
  EXPECT_EQ(C.RunChecked().Value, 5);
  C.SetParameter("X", 3);
  EXPECT_EQ(C.RunChecked().Fault, TRunFault::BadAddress);
  C.SetParameter("X", -1);
  EXPECT_EQ(C.RunChecked().Fault, TRunFault::BadAddress);
}

} // namespace
