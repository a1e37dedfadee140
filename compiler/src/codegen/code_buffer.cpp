// Code buffer: hex emission, the shared fragments (spill, reload, constant
// load, operand join) and the patch pass that writes addresses into the
// image before the host layer lowers it.
#include <array>
#include <cstring>

#include "fast/fast_state.h"
#include "growable.h"
#include "host/host_code.h"
#include "object/compile_impl.h"

namespace {

// Values of the hexadecimal digits by character code; everything else is 0.
constexpr std::array<uint8_t, 256> MakeHexDigitTable() {
  std::array<uint8_t, 256> Table{};
  for (int c = '0'; c <= '9'; ++c)
    Table[c] = static_cast<uint8_t>(c - '0');
  for (int c = 'A'; c <= 'F'; ++c)
    Table[c] = static_cast<uint8_t>(c - 'A' + 10);
  for (int c = 'a'; c <= 'f'; ++c)
    Table[c] = static_cast<uint8_t>(c - 'a' + 10);
  return Table;
}
constexpr std::array<uint8_t, 256> HexDigitTable = MakeHexDigitTable();

// The value stack has this many 8-byte slots.
constexpr int32_t ValueStackSlots = 2048;
// The image never grows past this many bytes (1 MiB): a longer formula is
// refused with error 3 instead of taking unbounded memory, lowering time
// and straight-line run time.
constexpr int32_t MaxExeCodeLength = 1 << 20;

// Error codes raised here.

uint32_t Low32(const void *Address) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(Address));
}

void Write32(std::vector<uint8_t> &Code, int32_t At, uint32_t Value) {
  for (int i = 0; i < 4; ++i)
    Code[At + i] = static_cast<uint8_t>(Value >> (8 * i));
}

// A spill (fstp qword [ecx]; add ecx,8) followed by an operand load whose
// address is still zero (mov eax,0; fld qword [eax]).
constexpr uint8_t SpillThenLoad[12] = {0xDD, 0x19, 0x83, 0xC1, 0x08, 0xB8,
                                       0x00, 0x00, 0x00, 0x00, 0xDD, 0x00};
// The operand load followed by fxch st(1).
constexpr uint8_t LoadThenExchange[9] = {0xB8, 0x00, 0x00, 0x00, 0x00,
                                         0xDD, 0x00, 0xD9, 0xC9};

} // namespace

void TCompileImpl::AppendExeByte(uint8_t Value) {
  if (PExeAddressCode >= MaxExeCodeLength) {
    if (ErrorCode == 0)
      SetError(TCompileError::CodeTooLarge);
    return;
  }
  GrowFor(ExeAddressCode, PExeAddressCode);
  ExeAddressCode[PExeAddressCode++] = Value;
}

// Upper and lower case are equal; a character that is no hex digit counts
// as 0; an odd last character is dropped and recorded as error 4.
void TCompileImpl::AppendExeHex(const std::string &Text) {
  if (Text.size() % 2 != 0 && ErrorCode == 0)
    SetError(TCompileError::InstructionLength);
  // Grown once for the whole run (to the size the bytes one by one would
  // reach); only a run that crosses the limit goes byte by byte.
  const size_t Count = Text.size() / 2;
  if (Count > 0 && static_cast<size_t>(PExeAddressCode) + Count <=
                       static_cast<size_t>(MaxExeCodeLength)) {
    GrowFor(ExeAddressCode, PExeAddressCode + static_cast<int32_t>(Count) - 1);
    uint8_t *Out = ExeAddressCode.data() + PExeAddressCode;
    for (size_t k = 0; k < Count; ++k)
      Out[k] = static_cast<uint8_t>(
          HexDigitTable[static_cast<uint8_t>(Text[2 * k])] * 16 +
          HexDigitTable[static_cast<uint8_t>(Text[2 * k + 1])]);
    PExeAddressCode += static_cast<int32_t>(Count);
    return;
  }
  for (size_t i = 0; i + 1 < Text.size(); i += 2) {
    const uint8_t Hi = HexDigitTable[static_cast<uint8_t>(Text[i])];
    const uint8_t Lo = HexDigitTable[static_cast<uint8_t>(Text[i + 1])];
    AppendExeByte(static_cast<uint8_t>(Hi * 16 + Lo));
  }
}

void TCompileImpl::AddExeParameterAddress(const std::string &Name) {
  GrowFor(ExeAddressPMList, PExeAddressPMList);
  ExeAddressPMList[PExeAddressPMList++] =
      TExeAddressPMList{PExeAddressCode, Name};
}

void TCompileImpl::AddExeCodeAddress() {
  GrowFor(ExeAddressList, PExeAddressList);
  ExeAddressList[PExeAddressList++] = PExeAddressCode;
}

// Called right after an opcode whose immediate is the address of RndSeed.
void TCompileImpl::AddExeRandomSeedAddress() {
  RandomSeedPlaces.push_back(PExeAddressCode);
}

// The operand join: a spill directly followed by a load becomes the load
// alone (KeepOrder false: ST0 = second, ST1 = first) or the load and fxch
// (KeepOrder true: ST0 = first, ST1 = second).
bool TCompileImpl::OptimizeExeStack(bool KeepOrder) {
  if (!FEnabledOptimizeStack || PExeAddressCode < 12)
    return false;
  const int32_t Start = PExeAddressCode - 12;
  if (std::memcmp(ExeAddressCode.data() + Start, SpillThenLoad, 12) != 0)
    return false;
  std::memcpy(ExeAddressCode.data() + Start, LoadThenExchange, 9);
  PExeAddressCode -= KeepOrder ? 3 : 5;
  if (PExeAddressPMList > 0)
    ExeAddressPMList[PExeAddressPMList - 1].ExeIndex -= 5;
  ValueStackDepth -= 1; // the spill is gone
  return true;
}

// Reload: sub ecx,8; fld qword [ecx].
void TCompileImpl::PopExeStack() {
  if (ValueStackDepth <= 0 && ErrorCode == 0)
    SetError(TCompileError::Syntax); // an operator without its left operand
  ValueStackDepth -= 1;
  AppendExeHex("83e908");
  AppendExeHex("DD01");
}

// Spill: fstp qword [ecx]; add ecx,8. Refused at compile time once the
// value stack would overflow, so the code never writes past it.
void TCompileImpl::PushExeSpill() {
  ValueStackDepth += 1;
  if (ValueStackDepth > ValueStackSlots && ErrorCode == 0)
    SetError(TCompileError::Brackets);
  AppendExeHex("DD19");
  AppendExeHex("83c108");
}

void TCompileImpl::PushExeConst(double Value) {
  AppendExeHex("B8");
  std::string Name;
  AddConstant(Name, Value);
  AddExeParameterAddress(Name);
  AppendExeHex("00000000");
  AppendExeHex("DD00");
}

// The patch pass: code-address slots, parameter cells, then the two work
// areas in the prologue. The image keeps the low 32 bits of every host
// address; the lowered code gets the full ones.
void TCompileImpl::RefreshExeAddressCodeInPointer() {
  try {
    if (PExeAddressCode < 10 ||
        static_cast<int32_t>(ExeAddressCode.size()) < PExeAddressCode)
      return;
    // A record outside the code or naming no cell means the image is not
    // what the records say: it is not run.
    bool Understood = true;
    for (int32_t i = 0; i < PExeAddressList; ++i) {
      const int32_t p = ExeAddressList[i];
      if (p < 0 || p + 5 > PExeAddressCode) {
        Understood = false;
        continue;
      }
      ExeAddressCode[p] = 0xB8;
      Write32(ExeAddressCode, p + 1, Low32(ExeAddressCode.data() + p + 5));
    }
    for (int32_t i = 0; i < PExeAddressPMList; ++i) {
      const TExeAddressPMList &Record = ExeAddressPMList[i];
      const int32_t Index = FindParameterIndex(Record.PName);
      if (Index < 0 || Record.ExeIndex < 0 ||
          Record.ExeIndex + 4 > PExeAddressCode) {
        Understood = false;
        continue;
      }
      Write32(ExeAddressCode, Record.ExeIndex, Low32(CellAddress(Index)));
    }
    Write32(ExeAddressCode, 1, Low32(ExeAddressStack));
    Write32(ExeAddressCode, 6, Low32(ExeAddressTempData));
    if (!Understood) {
      Compiled = false;
      SetError(TCompileError::CodeTooLarge);
    }
    if (Compiled && !LowerForHost()) {
      Compiled = false;
      if (ErrorCode == 0)
        SetError(TCompileError::CodeTooLarge);
    }
    BuildFastCode();
    // The lowered and the fast code reach the mapping together.
    if (Compiled && !HostCode->Settle()) {
      Compiled = false;
      Fast->Active = false;
      Fast->Code.Clear();
      if (ErrorCode == 0)
        SetError(TCompileError::CodeTooLarge);
    }
    PublishEntry();
  } catch (...) {
    // The pass allocates only in the host layer; a failure there leaves
    // the code unpublished.
    Compiled = false;
    Fast->Active = false;
    HostCode->Settle();
    PublishEntry();
  }
}

// The fast code is translated from the recorded list with the cells as
// this pass left them, so it is rebuilt after every pass.
void TCompileImpl::BuildFastCode() {
  Fast->Active = false;
  Fast->BatchBuilt = false; // its cells may have moved too
  if (!FEnabledFastCode || !Compiled || !Fast->Recorded) {
    Fast->Code.Clear();
    if (!FEnabledFastCode)
      Fast->Error.clear();
    return;
  }
  uint32_t ArrayCount = 0;
  const THostArrayEntry *Arrays = HostCode->ArrayTable(ArrayCount);
  Fast->Code.SetArrays(Arrays, ArrayCount);
  // In the host layer's mapping, beside the lowered code.
  Fast->Code.SetPlacer(
      [this](const uint8_t *Code, size_t Size, std::string &Error) {
        return HostCode->PlaceFastCode(Code, Size, Error);
      });
  if (Fast->Code.Build(
          Fast->Program, [this](int32_t i) { return FastCellOf(i); },
          &RndSeed)) {
    Fast->Active = true;
    Fast->Error.clear();
  } else {
    Fast->Error = Fast->Code.GetError();
    if (Fast->Error.empty())
      Fast->Error = "the fast translation failed";
  }
}

PTCmxFloat TCompileImpl::FastCellOf(int32_t Index) const {
  if (Index < 0 || Index >= PParameterList)
    return nullptr;
  return CellAddress(Index);
}

void TCompileImpl::PublishEntry() {
  *EntrySlot = Fast->Active ? Fast->Code.GetEntry() : HostCode->GetEntry();
}

// Hands the patched image and the meaning of every address immediate to
// the host layer, which lowers it to native code.
bool TCompileImpl::LowerForHost() {
  using Kind = THostImmediate::TKind;
  std::vector<THostImmediate> Immediates;
  Immediates.reserve(PExeAddressPMList + PExeAddressList + 4);
  auto Host = [&](int32_t Position, const void *Address) {
    Immediates.push_back(
        {Position, Kind::HostAddress,
         static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Address))});
  };
  Host(1, ExeAddressStack);
  Host(6, ExeAddressTempData);
  for (int32_t i = 0; i < PExeAddressPMList; ++i) {
    const TExeAddressPMList &Record = ExeAddressPMList[i];
    const int32_t Index = FindParameterIndex(Record.PName);
    if (Index < 0)
      return false;
    Host(Record.ExeIndex, CellAddress(Index));
  }
  for (int32_t i = 0; i < PExeAddressList; ++i) {
    const int32_t p = ExeAddressList[i];
    Immediates.push_back(
        {p + 1, Kind::CodeAddress, static_cast<uint64_t>(p + 5)});
  }
  for (int32_t Position : RandomSeedPlaces)
    Host(Position, &RndSeed);
  return HostCode->Lower(ExeAddressCode.data(), PExeAddressCode, Immediates,
                         /*Deferred=*/true);
}
