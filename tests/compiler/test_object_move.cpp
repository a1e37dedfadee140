// Moving a compiler object: the compiled code, its cells, work areas and
// random seed stay where they are, so the moved-to object runs the same
// code; the moved-from object behaves as a newly constructed one.
#include <gtest/gtest.h>

#include <type_traits>
#include <utility>
#include <vector>

#include "tcompile/TCompile.h"

namespace {

// A text that touches every address the code holds: parameter cells, a
// folded constant's cell, the value stack (nested brackets), the scratch
// area (an integral) and the random seed.
constexpr const char *Text = "X*2+(Y-(X+1)*(Y+3))+FF(0,1,T,T*X)+RND(1)*0";

TCompile Compiled(double X, double Y) {
  TCompile C;
  EXPECT_TRUE(C.SetText(Text, "X,Y", true)) << C.GetErrorCode();
  C.SetParameter("X", X);
  C.SetParameter("Y", Y);
  return C;
}

double Expected(double X, double Y) {
  TCompile C;
  C.SetText(Text, "X,Y", true);
  C.SetParameter("X", X);
  C.SetParameter("Y", Y);
  return C.GetValue();
}

} // namespace

TEST(ObjectMove, IsSmallAndMovable) {
  static_assert(std::is_move_constructible_v<TCompile>);
  static_assert(std::is_move_assignable_v<TCompile>);
  static_assert(!std::is_copy_constructible_v<TCompile>);
  EXPECT_LE(sizeof(TCompile), 64u);
}

TEST(ObjectMove, MovedObjectRunsItsCode) {
  TCompile Source = Compiled(1.5, 2.5);
  const TEntryPoint Entry = Source.GetValue;
  Source.Tag = 7;
  TCompile Target(std::move(Source));
  EXPECT_EQ(Target.GetValue, Entry);
  EXPECT_EQ(Target.Tag, 7);
  EXPECT_DOUBLE_EQ(Target.GetValue(), Expected(1.5, 2.5));
  // Cells are the moved-to object's: new values reach the same code.
  Target.SetParameter("X", -3);
  EXPECT_DOUBLE_EQ(Target.GetValue(), Expected(-3, 2.5));
  // A patch pass after the move republishes into the target's field.
  Target.RefreshExeAddressCodeInPointer();
  EXPECT_DOUBLE_EQ(Target.GetValue(), Expected(-3, 2.5));
  EXPECT_EQ(Target.RunChecked().Fault, TRunFault::None);
}

TEST(ObjectMove, MovedFromObjectIsNew) {
  TCompile Source = Compiled(1, 2);
  Source.Tag_F = 2.5;
  TCompile Target = std::move(Source);
  EXPECT_EQ(Source.GetValue, nullptr);
  EXPECT_EQ(Source.Tag_F, 0.0);
  EXPECT_EQ(Source.GetText(), "");
  EXPECT_EQ(Source.GetParameterCount(), 0);
  EXPECT_EQ(Source.RunChecked().Fault, TRunFault::NotCompiled);
  // And compiles on its own without disturbing the target.
  ASSERT_TRUE(Source.SetText("X+1", "X", true));
  Source.SetParameter("X", 10);
  EXPECT_DOUBLE_EQ(Source.GetValue(), 11);
  EXPECT_DOUBLE_EQ(Target.GetValue(), Expected(1, 2));
}

TEST(ObjectMove, AssignmentReplacesTheOldCompilation) {
  TCompile Target = Compiled(4, 5);
  TCompile Source = Compiled(6, 7);
  Target = std::move(Source);
  EXPECT_DOUBLE_EQ(Target.GetValue(), Expected(6, 7));
  EXPECT_EQ(Source.GetValue, nullptr);
  Target = std::move(Target); // self-move leaves it intact
  EXPECT_DOUBLE_EQ(Target.GetValue(), Expected(6, 7));
}

TEST(ObjectMove, VectorThatReallocatesKeepsEveryEntry) {
  std::vector<TCompile> All;
  for (int i = 0; i < 40; ++i) {
    All.push_back(Compiled(i, -i)); // grows, moving the earlier objects
    All.back().Tag = i;
  }
  for (int i = 0; i < 40; ++i) {
    EXPECT_EQ(All[i].Tag, i);
    EXPECT_DOUBLE_EQ(All[i].GetValue(), Expected(i, -i)) << i;
    EXPECT_DOUBLE_EQ(All[i].GetFunctionValue({1.0 * i, 1.0}), Expected(i, 1));
  }
}

TEST(ObjectMove, FastCodeSurvivesTheMove) {
  TCompile Source;
  Source.SetEnabledFastCode(true);
  ASSERT_TRUE(Source.SetText("X*X+1", "X", true));
  Source.SetParameter("X", 3);
  TCompile Target = std::move(Source);
  EXPECT_DOUBLE_EQ(Target.GetValue(), 10);
  EXPECT_EQ(Target.GetEnabledFastCode(), true);
}
