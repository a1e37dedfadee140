// The code buffer: hex emission, growth, the operand join and the patch
// pass, checked on the IA-32 image byte for byte.
#include <gtest/gtest.h>

#include <stdexcept>

#include <cstring>

#include "codegen/code_buffer.h"
#include "object/compile_impl.h"
#include "tcompile/TCompile.h"

struct Access {
  static void Hex(TCompileImpl &c, const std::string &Text) {
    c.Code.AppendHex(Text);
  }
  static void Param(TCompileImpl &c, const std::string &Name) {
    c.Code.AddParameterAddress(Name);
  }
  static void CodeAddress(TCompileImpl &c) { c.Code.AddCodeAddress(); }
  static bool Join(TCompileImpl &c, bool KeepOrder) {
    return c.Code.OptimizeStack(KeepOrder);
  }
  static void Spill(TCompileImpl &c) { c.Code.Spill(); }
  static void Reload(TCompileImpl &c) { c.Code.Reload(); }
  static void Const(TCompileImpl &c, double Value) { c.Code.LoadConst(Value); }
  static void UnEmit(TCompileImpl &c, int32_t Loads, int32_t Spills) {
    c.Code.UnEmitLoads(Loads, Spills);
  }
  static bool EndsWithLoad(const TCompileImpl &c) {
    return c.Code.EndsWithLoad();
  }
  static int32_t Records(const TCompileImpl &c) {
    return static_cast<int32_t>(c.Code.Records().size());
  }
  static void Patch(TCompileImpl &c) { c.RefreshExeAddressCodeInPointer(); }
  static std::vector<uint8_t> Code(const TCompileImpl &c) {
    return {c.Code.Bytes(), c.Code.Bytes() + c.Code.Length()};
  }
  static size_t Capacity(const TCompileImpl &c) { return c.Code.Capacity(); }
  static int32_t ErrorCode(const TCompileImpl &c) { return c.Errors.Code; }
  static const TExeAddressPMList &LastRecord(const TCompileImpl &c) {
    return c.Code.Records().back();
  }
  static int32_t Depth(const TCompileImpl &c) { return c.Code.Depth(); }
  static uintptr_t Stack(TCompileImpl &c) {
    return reinterpret_cast<uintptr_t>(c.Code.ValueStack());
  }
  static uintptr_t Temp(TCompileImpl &c) {
    return reinterpret_cast<uintptr_t>(c.Code.TempArea());
  }
  static uintptr_t CodeByte(const TCompileImpl &c, int32_t At) {
    return reinterpret_cast<uintptr_t>(c.Code.Bytes() + At);
  }
};

namespace {

std::vector<uint8_t> Bytes(std::initializer_list<int> List) {
  return std::vector<uint8_t>(List.begin(), List.end());
}

uint32_t Read32(const std::vector<uint8_t> &Code, size_t At) {
  uint32_t Value;
  std::memcpy(&Value, Code.data() + At, 4);
  return Value;
}

class CodeBuffer : public testing::Test {
protected:
  void SetUp() override { ASSERT_TRUE(c.SetText("", "A,B", false)); }
  // Prologue and the load of one named operand, as the compile loop does.
  void Load(const std::string &Name, bool First) {
    if (!First)
      Access::Spill(c);
    Access::Hex(c, "B8");
    Access::Param(c, Name);
    Access::Hex(c, "00000000");
    Access::Hex(c, "DD00");
  }
  TCompileImpl c;
};

TEST_F(CodeBuffer, HexTextInEitherCaseOddLengthAndNonDigits) {
  Access::Hex(c, "B8");
  Access::Hex(c, "b8");
  Access::Hex(c, "C3");
  Access::Hex(c, "xz"); // not hex digits: counted as 0, no error
  EXPECT_EQ(Access::ErrorCode(c), 0);
  Access::Hex(c, "abc"); // odd: the last character is dropped
  EXPECT_EQ(Access::Code(c), Bytes({0xB8, 0xB8, 0xC3, 0x00, 0xAB}));
  EXPECT_EQ(Access::ErrorCode(c), 4);
}

TEST_F(CodeBuffer, DoublesBeforeStoringAtCapacityMinusTwo) {
  Access::Hex(c, std::string(2 * 1021, '9'));
  ASSERT_EQ(Access::Capacity(c), 1024u);
  Access::Hex(c, "90"); // stored at 1021
  EXPECT_EQ(Access::Capacity(c), 1024u);
  Access::Hex(c, "90"); // stored at 1022
  EXPECT_EQ(Access::Capacity(c), 2048u);
}

// "a-b": spill + load of b followed by the join; with KeepOrder false only
// the 7-byte load remains and b's record moves five bytes back.
TEST_F(CodeBuffer, OperandJoinShortensSpillAndLoad) {
  Access::Hex(c, "b900000000");
  Access::Hex(c, "ba00000000");
  Load("A", true);
  Load("B", false);
  ASSERT_EQ(Access::Depth(c), 1);
  EXPECT_TRUE(Access::Join(c, false));
  EXPECT_EQ(Access::Depth(c), 0);
  EXPECT_EQ(Access::LastRecord(c).ExeIndex, 18);
  Access::Hex(c, "dee9");
  Access::Hex(c, "C3");
  const std::vector<uint8_t> Code = Access::Code(c);
  ASSERT_EQ(Code.size(), 27u);
  EXPECT_EQ(std::vector<uint8_t>(Code.begin() + 17, Code.end()),
            Bytes({0xB8, 0, 0, 0, 0, 0xDD, 0x00, 0xDE, 0xE9, 0xC3}));
}

TEST_F(CodeBuffer, OperandJoinKeepingOrderAddsExchange) {
  Load("A", true);
  Load("B", false);
  EXPECT_TRUE(Access::Join(c, true));
  EXPECT_EQ(Access::Code(c), Bytes({0xB8, 0, 0, 0, 0, 0xDD, 0x00, 0xB8, 0, 0, 0,
                                    0, 0xDD, 0x00, 0xD9, 0xC9}));
  // Nothing left to join: a reload is needed instead.
  EXPECT_FALSE(Access::Join(c, true));
}

TEST_F(CodeBuffer, OperandJoinRefusedWhenSwitchedOffOrPatched) {
  Load("A", true);
  Load("B", false);
  c.SetEnabledOptimizeStack(false);
  EXPECT_FALSE(Access::Join(c, false));
  c.SetEnabledOptimizeStack(true);
  Access::Patch(c); // the load's address is no longer zero
  EXPECT_FALSE(Access::Join(c, false));
  Access::Reload(c);
  const std::vector<uint8_t> Code = Access::Code(c);
  EXPECT_EQ(std::vector<uint8_t>(Code.end() - 5, Code.end()),
            Bytes({0x83, 0xE9, 0x08, 0xDD, 0x01}));
}

// Folding and the division rewrite take loads back through the code
// buffer, by the fragments' named lengths, never into the prologue.
TEST_F(CodeBuffer, UnEmitTakesBackLoadsWithTheirSpillsAndRecords) {
  Access::Hex(c, "b900000000");
  Access::Hex(c, "ba00000000");
  Load("A", true);
  Load("B", false);
  ASSERT_EQ(Access::Code(c).size(), 10u + 7 + 12);
  EXPECT_TRUE(Access::EndsWithLoad(c));
  Access::UnEmit(c, 1, 1);
  EXPECT_EQ(Access::Code(c).size(), 17u);
  EXPECT_EQ(Access::Records(c), 1);
  EXPECT_EQ(Access::Depth(c), 0);
  EXPECT_TRUE(Access::EndsWithLoad(c));
  EXPECT_THROW(Access::UnEmit(c, 2, 0), std::logic_error); // one record
  Access::UnEmit(c, 1, 0);
  EXPECT_EQ(Access::Code(c).size(), 10u);
  EXPECT_FALSE(Access::EndsWithLoad(c));
  Access::Param(c, "A"); // a record, but the prologue may not go
  EXPECT_THROW(Access::UnEmit(c, 1, 0), std::logic_error);
  EXPECT_EQ(Access::Code(c).size(), 10u);
  Load("A", true);
  EXPECT_TRUE(Access::EndsWithLoad(c));
  Access::Hex(c, "d9e0"); // fchs: no load at the end any more
  EXPECT_FALSE(Access::EndsWithLoad(c));
}

TEST_F(CodeBuffer, ConstantLoadAddsAnEntryAndARecord) {
  Access::Const(c, 0.5);
  Access::Const(c, 0.5);
  EXPECT_EQ(c.GetParameterCount(), 4);
  EXPECT_EQ(Access::LastRecord(c).PName, "&TCMSYS_CONST_3");
  EXPECT_EQ(Access::LastRecord(c).ExeIndex, 8);
  EXPECT_EQ(Access::Code(c).size(), 14u);
}

TEST_F(CodeBuffer, PatchPassWritesLow32BitsAndIsRepeatable) {
  Access::Hex(c, "b900000000");
  Access::Hex(c, "ba00000000");
  Load("A", true);
  Access::CodeAddress(c);
  Access::Hex(c, "B800000000");
  Access::Hex(c, "C3");
  Access::Patch(c);
  const std::vector<uint8_t> Code = Access::Code(c);
  ASSERT_EQ(Code.size(), 23u);
  EXPECT_EQ(Read32(Code, 1), static_cast<uint32_t>(Access::Stack(c)));
  EXPECT_EQ(Read32(Code, 6), static_cast<uint32_t>(Access::Temp(c)));
  EXPECT_EQ(Read32(Code, 11), static_cast<uint32_t>(reinterpret_cast<uintptr_t>(
                                  c.GetParameterAddress("A"))));
  EXPECT_EQ(Read32(Code, 18), static_cast<uint32_t>(Access::CodeByte(c, 22)));
  Access::Patch(c);
  EXPECT_EQ(Access::Code(c), Code);

  // An exterior cell is picked up by the next pass, not before.
  double Outside = 3.0;
  ASSERT_TRUE(c.SetExteriorParameter("A", &Outside));
  EXPECT_EQ(Access::Code(c), Code);
  Access::Patch(c);
  EXPECT_EQ(Read32(Access::Code(c), 11),
            static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&Outside)));
}

// A patch record the pass does not understand fails the pass: the image
// is not what its records say.
TEST_F(CodeBuffer, PatchRecordsThePassDoesNotUnderstandAreAnError) {
  for (const int Fault : {0, 1, 2}) {
    TCompileImpl d;
    ASSERT_TRUE(d.SetText("", "A", false));
    Access::Hex(d, "b900000000");
    Access::Hex(d, "ba00000000");
    Access::Hex(d, "B8");
    Access::Param(d, Fault == 0 ? "&NOWHERE" : "&A"); // 0: no such cell
    if (Fault == 1) {
      Access::Hex(d, "00"); // the record reaches past the end
    } else {
      Access::Hex(d, "00000000");
      Access::Hex(d, "DD00");
    }
    if (Fault == 2)
      Access::CodeAddress(d); // at the end of the code
    Access::Hex(d, Fault == 0 ? "C3" : "");
    Access::Patch(d);
    EXPECT_EQ(Access::ErrorCode(d),
              static_cast<int32_t>(TCompileError::CodeTooLarge))
        << Fault;
  }
  // Understood records leave no error.
  Access::Hex(c, "b900000000");
  Access::Hex(c, "ba00000000");
  Load("A", true);
  Access::Hex(c, "C3");
  Access::Patch(c);
  EXPECT_EQ(Access::ErrorCode(c), 0);
}

TEST_F(CodeBuffer, ValueStackDepthIsBounded) {
  Load("A", true);
  for (int i = 0; i < 2048; ++i)
    Access::Spill(c);
  EXPECT_EQ(Access::ErrorCode(c), 0);
  Access::Spill(c); // the 2049th pending value
  EXPECT_EQ(Access::ErrorCode(c), 8);

  TCompileImpl d;
  ASSERT_TRUE(d.SetText("", "", false));
  Access::Reload(d); // nothing pending
  EXPECT_EQ(Access::ErrorCode(d), 7);
}

} // namespace
