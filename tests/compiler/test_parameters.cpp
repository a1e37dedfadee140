// The parameter and constant table: declared parameters, presets, look-ups
// by name, growth of the cell storage and exterior cells.
#include <gtest/gtest.h>

#include <cmath>

#include "object/compile_impl.h"
#include "object/parameter_table.h"
#include "tcompile/TCompile.h"

struct Access {
  static int32_t AddParameter(TCompileImpl &c, const std::string &Name) {
    return c.Parameters.Add(Name);
  }
  static std::string AddConstant(TCompileImpl &c, double Value) {
    std::string Name;
    c.Parameters.AddConstant(Name, Value);
    return Name;
  }
  // Index of the entry named Name when it may be folded, else -1.
  static int32_t FindConstant(const TCompileImpl &c, const std::string &Name) {
    const int32_t Index = c.Parameters.Find(Name);
    return Index >= 0 && c.Parameters.ParameterList[Index].IsConst ? Index : -1;
  }
  static size_t CellBytes(const TCompileImpl &c) {
    return c.Parameters.ExeParameter.size();
  }
};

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
  TCompileImpl c;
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
  TCompileImpl c;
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

// The names the compiler gives its own cells are refused as declared or
// bound parameters: a constant must load its own value, never the cell of
// a parameter spelled like it.
TEST(ParameterTable, CompilersOwnNamesAreNoParameters) {
  const char *Lists[] = {"TCMSYS_CONST_2,B", "B,tcmsys_const_3",
                         "B,TCmSYS_DefineFPName_001"};
  for (const char *List : Lists) {
    TCompile c;
    EXPECT_FALSE(c.SetText("B+1.5", List, true)) << List;
    EXPECT_EQ(c.GetParameterCount(), 0) << List;
  }
  TCompile c;
  ASSERT_TRUE(c.SetText("B+1.5", "B", true));
  double Foreign = 100;
  for (const char *Name : {"TCMSYS_CONST_1", "&tcmsys_const_1"})
    EXPECT_FALSE(c.SetExteriorParameter(Name, &Foreign)) << Name;
  c.RefreshExeAddressCodeInPointer();
  ASSERT_TRUE(c.SetParameter("B", 10));
  EXPECT_EQ(c.GetValue(), 11.5);
}

TEST(ParameterTable, CellStorageDoublesAtThe121stCellAndRepoints) {
  TCompileImpl c;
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

  TCompileImpl d;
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

// The table on its own, from a tiny reset: growth moves the internal cells
// and re-points every internal entry, names are found in any case, and
// constants are named after their index.
TEST(ParameterTableStage, GrowsAndKeepsEveryEntryPointingAtItsCell) {
  TParameterTable Table;
  EXPECT_EQ(Table.Add("X"), -1); // never reset
  Table.Reset(4);
  double Outside = 5;
  for (int i = 0; i < 40; ++i)
    ASSERT_EQ(Table.Add("P" + std::to_string(i)), i);
  std::string Name;
  Table.AddConstant(Name, 2.5);
  EXPECT_EQ(Name, "&TCMSYS_CONST_40");
  Table.ParameterList[3].IsExterior = true;
  Table.ParameterList[3].CAddress = &Outside;
  EXPECT_EQ(Table.Find("p7"), 7);
  EXPECT_EQ(Table.Find("&P39"), 39);
  EXPECT_EQ(Table.Find("Q"), -1);
  EXPECT_EQ(Table.Add("p7"), -1); // taken
  EXPECT_EQ(*Table.CellAddress(40), 2.5);
  EXPECT_EQ(Table.CellAddress(3), &Outside);
  for (int i = 0; i < 41; ++i) {
    if (i == 3)
      continue;
    EXPECT_EQ(Table.ParameterList[i].CAddress, Table.CellAddress(i)) << i;
  }
  Table.Forget();
  EXPECT_EQ(Table.Find("P7"), -1);
  EXPECT_EQ(Table.Add("P7"), 0);
}

// The name index through several growths and back: every name is found
// under each spelling the look-up accepts, and a reset leaves nothing of a
// long table behind.
TEST(ParameterTableStage, IndexFindsEveryNameThroughGrowthAndReset) {
  TParameterTable Table;
  Table.Reset(16);
  constexpr int Count = 700;
  for (int i = 0; i < Count; ++i)
    ASSERT_EQ(Table.Add("n" + std::to_string(i) + "_v"), i);
  for (int i = 0; i < Count; ++i) {
    const std::string Upper = "N" + std::to_string(i) + "_V";
    for (const std::string &Name :
         {Upper, "&" + Upper, "n" + std::to_string(i) + "_v"})
      ASSERT_EQ(Table.Find(Name), i) << Name;
  }
  const char *Absent[] = {"N700_V", "N1_", "&&N1_V", "N1_VV", "&", "_V"};
  for (const char *Name : Absent)
    EXPECT_EQ(Table.Find(Name), -1) << Name;
  Table.Reset(16);
  EXPECT_EQ(Table.Find("N5_V"), -1);
  EXPECT_EQ(Table.Add("B"), 0);
  EXPECT_EQ(Table.Find("b"), 0);
  EXPECT_EQ(Table.ParameterList[0].CName, "&B");
}
