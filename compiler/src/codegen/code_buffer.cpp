// Code buffer: hex emission, the shared fragments (spill, reload, constant
// load, operand join) and the patch pass that writes addresses into the
// image before the host layer lowers it.
#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "codegen/code_buffer.h"
#include "fast/fast_state.h"
#include "growable.h"
#include "host/host_code.h"
#include "object/compile_impl.h"
#include "object/error_record.h"
#include "object/parameter_table.h"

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

using namespace fragment;

// A spill (fstp qword [ecx]; add ecx,8) followed by an operand load whose
// address is still zero (mov eax,0; fld qword [eax]).
constexpr uint8_t SpillThenLoad[SpillBytes + LoadBytes] = {
    0xDD, 0x19, 0x83, 0xC1, 0x08, 0xB8, 0x00, 0x00, 0x00, 0x00, 0xDD, 0x00};
// The operand load followed by fxch st(1).
constexpr uint8_t LoadThenExchange[LoadBytes + ExchangeBytes] = {
    0xB8, 0x00, 0x00, 0x00, 0x00, 0xDD, 0x00, 0xD9, 0xC9};

} // namespace

TCodeBuffer::TCodeBuffer(TErrorRecord &Errors, TParameterTable &Parameters,
                         uint64_t *Seed)
    : Errors(Errors), Parameters(Parameters), RndSeed(Seed) {}

// Bytes, slots and records past the counts are written before they are
// read, so none is cleared: the sizes go back to InitialLength and the
// record names keep their storage.
void TCodeBuffer::Reset(size_t InitialLength) {
  const auto Used =
      static_cast<size_t>(std::max<int32_t>(PExeAddressPMList, 0));
  for (size_t i = 0; i < std::min(Used, ExeAddressPMList.size()); ++i) {
    ExeAddressPMList[i].ExeIndex = 0;
    ExeAddressPMList[i].PName.clear();
  }
  ExeAddressPMList.resize(InitialLength);
  PExeAddressPMList = 0;
  PExeAddressCode = 0;
  ExeAddressCode.resize(InitialLength);
  PExeAddressList = 0;
  ExeAddressList.resize(InitialLength);
  RandomSeedPlaces.clear();
  Selections.clear();
  ArrayAccesses.clear();
  ValueStackDepth = 0;
}

void TCodeBuffer::Rewind() {
  PExeAddressCode = 0;
  PExeAddressList = 0;
  PExeAddressPMList = 0;
  RandomSeedPlaces.clear();
  Selections.clear();
  ArrayAccesses.clear();
  ValueStackDepth = 0;
}

void TCodeBuffer::AddSelection(int32_t A, int32_t B, int32_t C) {
  Selections.push_back({{A, B, C}, PExeAddressCode - THostSelection::Bytes});
}

void TCodeBuffer::HostSelections(std::vector<THostSelection> &Selected) const {
  Selected.clear();
  for (const TSelection &S : Selections) {
    THostSelection Host;
    int32_t *Starts[3] = {&Host.A, &Host.B, &Host.C};
    bool Known = S.At > 0;
    for (int i = 0; i < 3 && Known; ++i) {
      Known = S.Records[i] >= 0 && S.Records[i] < PExeAddressPMList;
      if (Known) // the load's opcode stands before its address
        *Starts[i] = ExeAddressPMList[S.Records[i]].ExeIndex - 1;
    }
    if (!Known)
      continue; // a failed compilation: nothing is lowered
    Host.Select = S.At;
    Selected.push_back(Host);
  }
}

void TCodeBuffer::Fail(TCompileError Error) {
  Errors.Set(Error);
}

void TCodeBuffer::AppendByte(uint8_t Value) {
  if (PExeAddressCode >= MaxExeCodeLength) {
    Errors.Set(TCompileError::CodeTooLarge);
    return;
  }
  GrowFor(ExeAddressCode, PExeAddressCode);
  ExeAddressCode[PExeAddressCode++] = Value;
}

void TCodeBuffer::AppendWord(uint32_t Value) {
  for (int i = 0; i < 4; ++i)
    AppendByte(static_cast<uint8_t>(Value >> (8 * i)));
}

// Room for a run of Count bytes, grown once for the whole run (to the size
// the bytes one by one would reach); null for an empty run or one that
// would cross the length limit, which then goes byte by byte.
uint8_t *TCodeBuffer::ReserveRun(size_t Count) {
  if (Count == 0 || static_cast<size_t>(PExeAddressCode) + Count >
                        static_cast<size_t>(MaxExeCodeLength))
    return nullptr;
  const int32_t Last = PExeAddressCode + static_cast<int32_t>(Count) - 1;
  if (Last >= static_cast<int32_t>(ExeAddressCode.size()) - 2)
    GrowFor(ExeAddressCode, Last);
  uint8_t *Out = ExeAddressCode.data() + PExeAddressCode;
  PExeAddressCode += static_cast<int32_t>(Count);
  return Out;
}

// Upper and lower case are equal; a character that is no hex digit counts
// as 0; an odd last character is dropped and recorded as error 4.
void TCodeBuffer::AppendHex(std::string_view Text) {
  if (Text.size() % 2 != 0)
    Errors.Set(TCompileError::InstructionLength);
  const size_t Count = Text.size() / 2;
  if (uint8_t *Out = ReserveRun(Count)) {
    for (size_t k = 0; k < Count; ++k)
      Out[k] = static_cast<uint8_t>(
          HexDigitTable[static_cast<uint8_t>(Text[2 * k])] * 16 +
          HexDigitTable[static_cast<uint8_t>(Text[2 * k + 1])]);
    return;
  }
  for (size_t i = 0; i + 1 < Text.size(); i += 2) {
    const uint8_t Hi = HexDigitTable[static_cast<uint8_t>(Text[i])];
    const uint8_t Lo = HexDigitTable[static_cast<uint8_t>(Text[i + 1])];
    AppendByte(static_cast<uint8_t>(Hi * 16 + Lo));
  }
}

// The same as AppendHex with the bytes' hex text.
void TCodeBuffer::AppendBytes(std::span<const uint8_t> Bytes) {
  const size_t Count = Bytes.size();
  if (uint8_t *Out = ReserveRun(Count)) {
    // A fragment is a few bytes: a loop beats the call.
    for (size_t k = 0; k < Count; ++k)
      Out[k] = Bytes[k];
    return;
  }
  for (const uint8_t Byte : Bytes)
    AppendByte(Byte);
}

void TCodeBuffer::AddParameterAddress(std::string_view Name) {
  GrowFor(ExeAddressPMList, PExeAddressPMList);
  // Assigned in place: the record's name keeps its storage.
  TExeAddressPMList &Record = ExeAddressPMList[PExeAddressPMList++];
  Record.ExeIndex = PExeAddressCode;
  Record.PName.assign(Name);
}

void TCodeBuffer::AddCodeAddress() {
  GrowFor(ExeAddressList, PExeAddressList);
  ExeAddressList[PExeAddressList++] = PExeAddressCode;
}

// Called right after an opcode whose immediate is the address of the seed.
void TCodeBuffer::AddRandomSeedAddress() {
  RandomSeedPlaces.push_back(PExeAddressCode);
}

// Code taken back and emitted again may have left records at or past the
// new access: they name other code now.
void TCodeBuffer::AddArrayAccess(uint32_t GuestBase) {
  const int32_t At = PExeAddressCode - 4;
  while (!ArrayAccesses.empty() && ArrayAccesses.back().first >= At)
    ArrayAccesses.pop_back();
  if (GuestBase == 0 || At < PrologueBytes || ExeAddressCode[At] != 0x8B ||
      ExeAddressCode[At + 1] != 0x02 || ExeAddressCode[At + 2] != 0xDD ||
      ExeAddressCode[At + 3] != 0x00)
    return;
  ArrayAccesses.emplace_back(At, GuestBase);
}

// The operand join: a spill directly followed by a load becomes the load
// alone (KeepOrder false: ST0 = second, ST1 = first) or the load and fxch
// (KeepOrder true: ST0 = first, ST1 = second).
bool TCodeBuffer::OptimizeStack(bool KeepOrder) {
  constexpr int32_t Joined = sizeof SpillThenLoad;
  if (!OptimizeStackOn || PExeAddressCode < Joined)
    return false;
  const int32_t Start = PExeAddressCode - Joined;
  if (std::memcmp(ExeAddressCode.data() + Start, SpillThenLoad, Joined) != 0)
    return false;
  std::memcpy(ExeAddressCode.data() + Start, LoadThenExchange,
              sizeof LoadThenExchange);
  PExeAddressCode = Start + LoadBytes + (KeepOrder ? ExchangeBytes : 0);
  if (PExeAddressPMList > 0)
    ExeAddressPMList[PExeAddressPMList - 1].ExeIndex -= SpillBytes;
  ValueStackDepth -= 1; // the spill is gone
  return true;
}

// Reload: sub ecx,8; fld qword [ecx].
void TCodeBuffer::Reload() {
  if (ValueStackDepth <= 0)
    Errors.Set(TCompileError::Syntax); // an operator without its left operand
  ValueStackDepth -= 1;
  static constexpr uint8_t Bytes[ReloadBytes] = {0x83, 0xE9, 0x08, 0xDD, 0x01};
  AppendBytes(Bytes);
}

// Spill: fstp qword [ecx]; add ecx,8. Refused at compile time once the
// value stack would overflow, so the code never writes past it.
void TCodeBuffer::Spill() {
  ValueStackDepth += 1;
  if (ValueStackDepth > ValueStackSlots)
    Errors.Set(TCompileError::Brackets);
  static constexpr uint8_t Bytes[SpillBytes] = {0xDD, 0x19, 0x83, 0xC1, 0x08};
  AppendBytes(Bytes);
}

void TCodeBuffer::Load(std::string_view Name) {
  static constexpr uint8_t Bytes[LoadBytes] = {0xB8, 0x00, 0x00, 0x00,
                                               0x00, 0xDD, 0x00};
  AppendBytes(std::span(Bytes, LoadAddressAt));
  AddParameterAddress(Name);
  AppendBytes(std::span(Bytes + LoadAddressAt, LoadBytes - LoadAddressAt));
}

void TCodeBuffer::LoadConst(double Value) {
  Load(Parameters.ParameterList[Parameters.AddConstant(Value)].CName);
}

// mov edx, imm32: the patch pass writes the constant's cell.
void TCodeBuffer::ConstCellAddress(double Value) {
  const int32_t Index = Parameters.AddConstant(Value);
  AppendHex("BA");
  AddParameterAddress(Parameters.ParameterList[Index].CName);
  AppendHex("00000000");
}

void TCodeBuffer::UnEmitLoads(int32_t Loads, int32_t Spills) {
  const int32_t Bytes = Loads * LoadBytes + Spills * SpillBytes;
  if (Loads < 0 || Spills < 0 || PExeAddressPMList < Loads ||
      PExeAddressCode - Bytes < PrologueBytes)
    throw std::logic_error("un-emit of code that is not there");
  PExeAddressCode -= Bytes;
  PExeAddressPMList -= Loads;
  ValueStackDepth -= Spills;
}

bool TCodeBuffer::EndsWithLoad() const {
  const int32_t At = PExeAddressCode - LoadBytes;
  return At >= PrologueBytes && PExeAddressPMList > 0 &&
         ExeAddressPMList[PExeAddressPMList - 1].ExeIndex ==
             At + LoadAddressAt &&
         ExeAddressCode[At] == 0xB8 && ExeAddressCode[At + 5] == 0xDD &&
         ExeAddressCode[At + 6] == 0x00;
}

bool TCodeBuffer::HasPrologue() const {
  return PExeAddressCode >= PrologueBytes &&
         static_cast<int32_t>(ExeAddressCode.size()) >= PExeAddressCode;
}

// Code-address slots, parameter cells, then the two work areas in the
// prologue. The image keeps the low 32 bits of every host address; the
// lowered code gets the full ones.
bool TCodeBuffer::Patch() {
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
  PatchedCells.resize(static_cast<size_t>(std::max(PExeAddressPMList, 0)));
  for (int32_t i = 0; i < PExeAddressPMList; ++i) {
    const TExeAddressPMList &Record = ExeAddressPMList[i];
    const int32_t Index = Parameters.Find(Record.PName);
    PatchedCells[i] = Index < 0 ? nullptr : Parameters.CellAddress(Index);
    if (Index < 0 || Record.ExeIndex < 0 ||
        Record.ExeIndex + 4 > PExeAddressCode) {
      Understood = false;
      continue;
    }
    Write32(ExeAddressCode, Record.ExeIndex, Low32(PatchedCells[i]));
  }
  Write32(ExeAddressCode, 1, Low32(ExeAddressStack));
  Write32(ExeAddressCode, 6, Low32(ExeAddressTempData));
  return Understood;
}

bool TCodeBuffer::HostImmediates(
    std::vector<THostImmediate> &Immediates) const {
  return HostImmediates(Immediates, {});
}

bool TCodeBuffer::PatchedHostImmediates(
    std::vector<THostImmediate> &Immediates) const {
  if (PatchedCells.size() != static_cast<size_t>(PExeAddressPMList))
    return HostImmediates(Immediates);
  return HostImmediates(Immediates, PatchedCells);
}

bool TCodeBuffer::HostImmediates(std::vector<THostImmediate> &Immediates,
                                 std::span<const PTCmxFloat> Cells) const {
  using Kind = THostImmediate::TKind;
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
    if (!Cells.empty()) {
      if (Cells[i] == nullptr)
        return false;
      Host(Record.ExeIndex, Cells[i]);
      continue;
    }
    const int32_t Index = Parameters.Find(Record.PName);
    if (Index < 0)
      return false;
    Host(Record.ExeIndex, Parameters.CellAddress(Index));
  }
  for (int32_t i = 0; i < PExeAddressList; ++i) {
    const int32_t p = ExeAddressList[i];
    Immediates.push_back(
        {p + 1, Kind::CodeAddress, static_cast<uint64_t>(p + 5)});
  }
  for (int32_t Position : RandomSeedPlaces)
    Host(Position, RndSeed);
  // Only accesses that are still in the code as they were emitted.
  for (const auto &[Position, GuestBase] : ArrayAccesses) {
    if (Position + 4 > PExeAddressCode || ExeAddressCode[Position] != 0x8B ||
        ExeAddressCode[Position + 1] != 0x02)
      continue;
    Immediates.push_back({Position, Kind::ArrayAccess, GuestBase});
  }
  return true;
}

// The patch pass, then the host layer's lowering and the fast code: an
// image whose records the pass does not understand is not run.
void TCompileImpl::RefreshExeAddressCodeInPointer() {
  try {
    if (!Code.HasPrologue())
      return;
    if (!Code.Patch()) {
      Compiled = false;
      Errors.Set(TCompileError::CodeTooLarge);
    }
    if (Compiled && !LowerForHost()) {
      Compiled = false;
      Errors.Set(TCompileError::CodeTooLarge);
    }
    BuildFastCode();
    // The lowered and the fast code reach the mapping together.
    if (Compiled && !HostCode->Settle()) {
      Compiled = false;
      Fast->Active = false;
      Fast->Code.Clear();
      Errors.Set(TCompileError::CodeTooLarge);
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
  if (Index < 0 || Index >= Parameters.PParameterList)
    return nullptr;
  return Parameters.CellAddress(Index);
}

void TCompileImpl::PublishEntry() {
  *EntrySlot = Fast->Active ? Fast->Code.GetEntry() : HostCode->GetEntry();
}

// Hands the patched image and the meaning of every address immediate to
// the host layer, which lowers it to native code.
bool TCompileImpl::LowerForHost() {
  std::vector<THostImmediate> Immediates;
  // Right after the patch pass: its cells are still those of the records.
  if (!Code.PatchedHostImmediates(Immediates))
    return false;
  std::vector<THostSelection> Selections;
  Code.HostSelections(Selections);
  return HostCode->Lower(Code.Bytes(), Code.Length(), Immediates,
                         /*Deferred=*/true, Selections);
}
