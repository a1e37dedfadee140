// The parameter and constant table: declared parameters, presets, look-ups
// by name, growth of the cell storage and exterior cells.
#include <gtest/gtest.h>

#include <cmath>

#include "object/compile_impl.h"
#include "tcompile/TCompile.h"

struct TCompileTestAccess {
  static int32_t AddParameter(TCompile &c, const std::string &Name) {
    return c.Impl->AddParameter(Name);
  }
  static std::string AddConstant(TCompile &c, double Value) {
    std::string Name;
    c.Impl->AddConstant(Name, Value);
    return Name;
  }
  static int32_t FindConstant(const TCompile &c, const std::string &Name) {
    return c.Impl->FindConstant(Name);
  }
  static size_t CellBytes(const TCompile &c) {
    return c.Impl->ExeParameter.size();
  }
};
using Access = TCompileTestAccess;

namespace {

struct ListCase {
  const char *List;
  bool Valid;
  int32_t Declared;
};

class ParameterListTest : public testing::TestWithParam<ListCase> {};

TEST_P(ParameterListTest, ParsesOrRejects) {
  const ListCase &Case = GetParam();
  TCompile c;
  ASSERT_TRUE(c.SetText("1", "", false));
  EXPECT_EQ(c.SetText("2", Case.List, false), Case.Valid);
  EXPECT_EQ(c.GetErrorCode(), 0);
  EXPECT_EQ(c.GetFunctionPlistCount(), Case.Declared);
  if (!Case.Valid) {
    EXPECT_EQ(c.GetText(), "1"); // the old text stays
    EXPECT_EQ(c.GetParameterCount(), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lists, ParameterListTest,
    testing::Values(ListCase{"", true, 0}, ListCase{"A, b ,C", true, 3},
                    ListCase{"X,", true, 1}, ListCase{"\tX\r\n,_y1", true, 2},
                    ListCase{"X;Y", false, 0}, ListCase{"1X", false, 0},
                    ListCase{",X", false, 0}, ListCase{"X,,Y", false, 0},
                    ListCase{"X Y", false, 0},
                    // A name declared twice would let SetFunctionParameter
                    // write into a cell that is not a declared one.
                    ListCase{"X,x", false, 0}));

TEST(ParameterTable, DeclaredParametersComeFirstInListOrder) {
  TCompile c;
  ASSERT_TRUE(c.SetText("", "A, b ,C", false));
  const std::vector<TParameterList> List = c.GetParameterList();
  ASSERT_EQ(List.size(), 3u);
  EXPECT_EQ(List[0].CName, "&A");
  EXPECT_EQ(List[1].CName, "&B");
  EXPECT_EQ(List[2].CName, "&C");
  EXPECT_EQ(List[2].CIndex, 16);
  c.SetFunctionParameter({1.0, 2.0, 3.0, 99.0}); // surplus values ignored
  EXPECT_EQ(c.GetParameterValue("c"), 3.0);
  c.SetFunctionParameter({7.0}); // too few: only the first is written
  EXPECT_EQ(c.GetParameterValue("A"), 7.0);
  EXPECT_EQ(c.GetParameterValue("B"), 2.0);
}

TEST(ParameterTable, PresetsOfBuiltInNames) {
  TCompile c;
  ASSERT_TRUE(c.SetText("", "PI,TRUE,FALSE,E,pi2", false));
  EXPECT_EQ(c.GetParameterValue("pi"), 3.141592653589793);
  EXPECT_EQ(c.GetParameterValue("TRUE"), 1.0);
  EXPECT_EQ(c.GetParameterValue("E"), 2.718281828459045);
  EXPECT_EQ(Access::FindConstant(c, "PI"), 0);
  EXPECT_EQ(Access::FindConstant(c, "FALSE"), 2);
  EXPECT_EQ(Access::FindConstant(c, "E"), -1); // E is an ordinary parameter
  EXPECT_EQ(c.GetUserParameterCount(), 2);     // E and PI2
  // Presets apply to the upper-case spelling only.
  EXPECT_EQ(Access::AddParameter(c, "true2"), 5);
  EXPECT_EQ(Access::AddParameter(c, "&Pi"), -1); // already there
}

TEST(ParameterTable, LookUpIgnoresCaseAndAmpersand) {
  TCompile c;
  ASSERT_TRUE(c.SetText("", "x", false));
  EXPECT_TRUE(c.SetParameter("x", 5));
  EXPECT_EQ(c.GetParameterValue("&X"), 5.0);
  EXPECT_TRUE(c.SetParameter("&X", 6));
  EXPECT_EQ(*c.GetParameterAddress("X"), 6.0);
  EXPECT_TRUE(c.IfHaveParameter("&x"));
  EXPECT_FALSE(c.IfHaveParameter(""));
  EXPECT_FALSE(c.SetParameter("Y", 1));
  EXPECT_EQ(c.GetParameterValue("Y"), 0.0);
  EXPECT_EQ(c.GetParameterAddress("Y"), nullptr);
}

TEST(ParameterTable, ConstantsAreNamedByIndexAndNeverShared) {
  TCompile c;
  ASSERT_TRUE(c.SetText("", "A", false));
  EXPECT_EQ(Access::AddConstant(c, 2.0), "&TCMSYS_CONST_1");
  EXPECT_EQ(Access::AddConstant(c, 2.0), "&TCMSYS_CONST_2");
  std::string Name;
  EXPECT_TRUE(c.IfHaveParameter(2.0, Name));
  EXPECT_EQ(Name, "&TCMSYS_CONST_1");         // the first constant holding it
  EXPECT_FALSE(c.IfHaveParameter(0.0, Name)); // A holds 0 but is no constant
  EXPECT_EQ(c.GetExeParameterLength(), 24);
  EXPECT_EQ(c.GetUserParameterCount(), 1);
  EXPECT_FALSE(c.IfHaveUnDefineParameter());
}

TEST(ParameterTable, CellStorageDoublesAtThe121stCellAndRepoints) {
  TCompile c;
  ASSERT_TRUE(c.SetText("", "", false));
  double Outside = 42.0;
  ASSERT_TRUE(c.SetExteriorParameter("OUT", &Outside));
  for (int i = 1; i < 120; ++i)
    Access::AddParameter(c, "P" + std::to_string(i));
  EXPECT_EQ(Access::CellBytes(c), 1024u);
  ASSERT_TRUE(c.SetParameter("P1", 1.5));
  Access::AddParameter(c, "P120"); // the 121st cell
  EXPECT_EQ(Access::CellBytes(c), 2048u);
  // Internal cells were re-pointed into the new storage and kept their
  // values; the exterior cell still points at the caller's memory.
  EXPECT_EQ(c.GetParameterValue("P1"), 1.5);
  const std::vector<TParameterList> List = c.GetParameterList();
  for (const TParameterList &Entry : List) {
    if (!Entry.IsExterior) {
      EXPECT_EQ(Entry.CAddress, c.GetParameterAddress(Entry.CName));
    }
  }
  EXPECT_EQ(c.GetParameterAddress("OUT"), &Outside);
  EXPECT_EQ(c.GetParameterValue("OUT"), 42.0);
}

TEST(ParameterTable, ExteriorParametersBindInOrderAndStopAtFirstFailure) {
  TCompile c;
  ASSERT_TRUE(c.SetText("", "A", false));
  double Cells[2] = {1.0, 2.0};
  EXPECT_TRUE(c.SetExteriorParameter({"A", "B"}, {&Cells[0], &Cells[1]}));
  EXPECT_EQ(c.GetParameterValue("A"), 1.0);
  EXPECT_EQ(c.GetParameterValue("B"), 2.0);
  EXPECT_TRUE(c.IfHaveUnDefineParameter()); // B was added

  TCompile d;
  ASSERT_TRUE(d.SetText("", "", false));
  EXPECT_FALSE(d.SetExteriorParameter({"", "B"}, {&Cells[0], &Cells[1]}));
  EXPECT_FALSE(d.IfHaveParameter("B"));
  EXPECT_FALSE(d.SetExteriorParameter({"A"}, {})); // no address for A
  EXPECT_FALSE(d.SetExteriorParameter("A", nullptr));
  EXPECT_TRUE(d.SetExteriorParameter(std::vector<std::string>{}, {}));
  // Writing through an exterior entry reaches the caller's cell.
  ASSERT_TRUE(d.SetExteriorParameter("pi", &Cells[0]));
  EXPECT_TRUE(d.SetParameter("PI", 9.0));
  EXPECT_EQ(Cells[0], 9.0);
  EXPECT_EQ(Access::FindConstant(d, "PI"), -1);
}

TEST(ParameterTable, NewObjectAnswersFalseZeroOrNull) {
  TCompile c;
  double Cell = 1.0;
  EXPECT_FALSE(c.SetParameter("X", 1.0));
  EXPECT_EQ(c.GetParameterValue("X"), 0.0);
  EXPECT_EQ(c.GetParameterAddress("X"), nullptr);
  EXPECT_FALSE(c.IfHaveParameter("X"));
  EXPECT_FALSE(c.SetExteriorParameter("X", &Cell));
  EXPECT_EQ(c.GetParameterCount(), 0);
  EXPECT_EQ(c.GetUserParameterCount(), 0);
  EXPECT_TRUE(c.GetParameterList().empty());
  EXPECT_FALSE(c.Compile());
  EXPECT_EQ(c.GetValue, nullptr);
  EXPECT_EQ(c.RunChecked().Fault, TRunFault::NotCompiled);
  EXPECT_TRUE(std::isnan(c.GetFunctionValue({1.0})));
  c.SetParameter(static_cast<PTCmxFloat>(nullptr), 1.0); // ignored
  c.RefreshExeAddressCodeInPointer();                    // nothing to patch
}

TEST(ParameterTable, SecondSetTextEmptiesTheTableAndKeepsOptionsAndTags) {
  TCompile c;
  c.SetEnabledNote(false);
  c.Tag = 7;
  c.Tag_F = 1.5;
  ASSERT_TRUE(c.SetText("", "A,B", false));
  ASSERT_TRUE(c.SetText("", "", false));
  EXPECT_EQ(c.GetParameterCount(), 0);
  EXPECT_FALSE(c.GetEnabledNote());
  EXPECT_TRUE(c.GetEnabledOptimizeConst());
  EXPECT_EQ(c.Tag, 7);
  EXPECT_EQ(c.Tag_F, 1.5);
}

TEST(ObjectText, BlankTextsBecomeZero) {
  const char *Blank[] = {"", "   ", "###", "\r\n \0"};
  for (const char *Text : Blank) {
    TCompile c;
    ASSERT_TRUE(c.SetText(Text, "", false));
    EXPECT_EQ(c.GetText(), "0.0") << Text;
  }
  TCompile c;
  ASSERT_TRUE(c.SetText("\t", "", false));
  EXPECT_EQ(c.GetText(), "\t"); // a TAB is not blank
  EXPECT_EQ(TCompile::GetVersion(), 1.43);
}

} // namespace
