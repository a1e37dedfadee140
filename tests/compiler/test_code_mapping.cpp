// The code mapping of a compiler object: the lowered and the fast code
// share it, new code replaces old code only when its bytes differ, and a
// kept entry (exact or fast) runs the new code or returns NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>

#include "tcompile/TCompile.h"
#include "test_maps.h"

namespace {

// A sum of Terms terms of several kinds, long enough to outgrow a mapping.
std::string LongSum(int Terms) {
  static const char *const Kinds[] = {"X", "SIN(Y)", "2.5", "(X-Y)^2", "Y/3"};
  std::string Text;
  for (int k = 0; k < Terms; ++k)
    Text += std::string(k > 0 ? "+" : "") + Kinds[k % 5];
  return Text;
}

// Texts whose code is byte for byte the same (the literal is a cell) must
// still give their own values: the code in place is kept, not the values.
TEST(CodeMapping, SameCodeOtherConstantsGiveTheirOwnValues) {
  for (bool FastCode : {false, true}) {
    TCompile C;
    C.SetEnabledFastCode(FastCode);
    ASSERT_TRUE(C.SetText("X+Y*2", "X,Y", true));
    const TEntryPoint Entry = C.GetValue;
    C.SetParameter("X", 1);
    C.SetParameter("Y", 10);
    EXPECT_EQ(C.GetValue(), 21) << FastCode;
    ASSERT_TRUE(C.SetText("X+Y*3", "X,Y", true));
    EXPECT_EQ(C.GetValue, Entry) << FastCode;
    C.SetParameter("X", 1);
    C.SetParameter("Y", 10);
    EXPECT_EQ(C.GetValue(), 31) << FastCode;
    EXPECT_EQ(C.RunChecked().Value, 31) << FastCode;
    // Other code in the same place.
    ASSERT_TRUE(C.SetText("X-Y*3", "X,Y", true));
    C.SetParameter("X", 1);
    C.SetParameter("Y", 10);
    EXPECT_EQ(Entry(), -29) << FastCode;
  }
}

// A fast entry kept across compilations ran freed memory before the fast
// code shared the object's mapping: it now runs the new fast code, or NaN
// once the object holds no fast code.
TEST(CodeMapping, KeptFastEntryRunsTheNewFastCodeOrReturnsNaN) {
  TCompile C;
  C.SetEnabledFastCode(true);
  ASSERT_TRUE(C.SetText("X+1", "X", true));
  ASSERT_TRUE(C.GetFastCodeActive());
  const TEntryPoint Entry = C.GetValue;
  ASSERT_TRUE(C.SetText("X*2", "X", true));
  ASSERT_TRUE(C.GetFastCodeActive());
  EXPECT_EQ(C.GetValue, Entry);
  C.SetParameter("X", 3);
  EXPECT_EQ(Entry(), 6);
  EXPECT_FALSE(C.SetText("X*", "X", true));
  EXPECT_TRUE(std::isnan(Entry()));
  C.SetEnabledFastCode(false);
  ASSERT_TRUE(C.SetText("X-1", "X", true));
  EXPECT_TRUE(std::isnan(Entry()));
  EXPECT_EQ(PermissionsAt(reinterpret_cast<const void *>(Entry)), "r-xp");
}

// Fast code too large for its half of the mapping moves both codes to a
// larger mapping; both run, and the entries of the old mapping return NaN.
// Calls make the fast code of the first text about twice as long as the
// lowered code, so only the fast code outgrows the first mapping.
TEST(CodeMapping, FastCodeThatOutgrowsTheMappingMovesBothCodes) {
  std::string Calls;
  for (int k = 0; k < 80; ++k)
    Calls += std::string(k > 0 ? "+" : "") + (k % 2 ? "SIN(X)" : "COS(Y)");
  for (const std::string &Text : {Calls, LongSum(400)}) {
    TCompile Exact, Fast;
    Fast.SetEnabledFastCode(true);
    ASSERT_TRUE(Fast.SetText("X+Y", "X,Y", true));
    const TEntryPoint Small = Fast.GetValue;
    ASSERT_TRUE(Exact.SetText(Text, "X,Y", true));
    ASSERT_TRUE(Fast.SetText(Text, "X,Y", true)) << Fast.GetHostError();
    ASSERT_TRUE(Fast.GetFastCodeActive()) << Fast.GetFastCodeError();
    EXPECT_NE(Fast.GetValue, Small);
    EXPECT_TRUE(std::isnan(Small()));
    for (TCompile *C : {&Exact, &Fast}) {
      C->SetParameter("X", 0.75);
      C->SetParameter("Y", 1.5);
    }
    const double Want = Exact.GetValue();
    EXPECT_NEAR(Fast.GetValue(), Want, 1e-9 * std::fabs(Want));
    EXPECT_NEAR(Fast.RunChecked().Value, Want, 1e-9 * std::fabs(Want));
    EXPECT_EQ(PermissionsAt(reinterpret_cast<const void *>(Fast.GetValue)),
              "r-xp");
    // Back to a short text: the larger mapping stays, and so does the
    // entry.
    const TEntryPoint Large = Fast.GetValue;
    ASSERT_TRUE(Fast.SetText("X*Y", "X,Y", true));
    Fast.SetParameter("X", 2);
    Fast.SetParameter("Y", 4);
    EXPECT_EQ(Fast.GetValue, Large);
    EXPECT_EQ(Large(), 8);
  }
}

} // namespace
