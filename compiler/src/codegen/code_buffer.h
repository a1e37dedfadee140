// The code buffer: the IA-32 image under construction with its patch
// records, the places of the random seed's address, the value-stack depth
// the code reaches, and the two work areas the image addresses. Only the
// buffer emits the shared fragments below; the stages that take one back
// again (folding, the division rewrite, the operand join) do it through the
// un-emit operations beside the emitters, which use these lengths.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tcompile/TCompile.h"

struct TErrorRecord;
struct TParameterTable;
struct THostImmediate;
struct THostSelection;

namespace fragment {

// mov ecx, value stack; mov edx, temp area: the image's first bytes.
inline constexpr int32_t PrologueBytes = 10;
// mov eax, cell; fld qword [eax]: an operand load, whose cell address (a
// patch record) starts one byte in.
inline constexpr int32_t LoadBytes = 7;
inline constexpr int32_t LoadAddressAt = 1;
// fstp qword [ecx]; add ecx, 8: a spill onto the value stack.
inline constexpr int32_t SpillBytes = 5;
// sub ecx, 8; fld qword [ecx]: a reload from the value stack.
inline constexpr int32_t ReloadBytes = 5;
// fxch st(1)
inline constexpr int32_t ExchangeBytes = 2;

} // namespace fragment

class TCodeBuffer {
public:
  static constexpr size_t WorkAreaBytes = 16384;

  // Errors are recorded in Errors; constants and the cells that loads name
  // live in Parameters; Seed is the random state the image addresses.
  TCodeBuffer(TErrorRecord &Errors, TParameterTable &Parameters,
              uint64_t *Seed);
  // The image holds the addresses of the work areas, which are members:
  // the buffer stays where it was built.
  TCodeBuffer(const TCodeBuffer &) = delete;
  TCodeBuffer &operator=(const TCodeBuffer &) = delete;

  // Empty, with InitialLength bytes and records of room.
  void Reset(size_t InitialLength);
  // Empty again for the next compilation; the storage stays.
  void Rewind();

  // The operand join (OptimizeStack) is done only when this is on.
  bool GetOptimizeStack() const { return OptimizeStackOn; }
  void SetOptimizeStack(bool Value) { OptimizeStackOn = Value; }

  // --- emission ---------------------------------------------------------
  void AppendByte(uint8_t Value);
  // Two hex digits a byte, upper or lower case.
  void AppendHex(std::string_view Text);
  // Bytes as AppendHex appends their hex text.
  void AppendBytes(std::span<const uint8_t> Bytes);
  // A 32-bit little-endian word.
  void AppendWord(uint32_t Value);
  // Patch records, taken right before the four bytes they name.
  void AddParameterAddress(std::string_view Name);
  void AddCodeAddress();
  void AddRandomSeedAddress();
  // After a cell load by computed address (the code ends with its mov
  // eax,[edx]; fld qword [eax]): the guest base of the one array it may
  // read, handed to the host layer with the immediates. Nothing for 0.
  void AddArrayAccess(uint32_t GuestBase);
  // The shared fragments.
  void Spill();
  void Reload();
  // mov eax, cell of Name; fld qword [eax], with its patch record.
  void Load(std::string_view Name);
  // The load of a new constant cell holding Value.
  void LoadConst(double Value);
  // mov edx, cell of a new constant holding Value.
  void ConstCellAddress(double Value);
  // The IF selection just appended (its pieces end the code) takes the
  // values whose code begins at the loads of patch records A, B and C.
  void AddSelection(int32_t A, int32_t B, int32_t C);
  // A spill directly followed by a load joined into the load alone
  // (KeepOrder false) or the load and fxch (KeepOrder true).
  bool OptimizeStack(bool KeepOrder);
  // Records Error unless an earlier one stands.
  void Fail(TCompileError Error);

  // --- un-emission --------------------------------------------------------
  // Takes back the Loads newest operand loads with their patch records and
  // the Spills spills among them; the prologue always stays.
  void UnEmitLoads(int32_t Loads, int32_t Spills);
  // The newest load, with its record, ends the code.
  bool EndsWithLoad() const;

  // --- the patch pass -----------------------------------------------------
  // A prologue is there to patch.
  bool HasPrologue() const;
  // Writes code-address slots, parameter cells and the work areas into the
  // image (the low 32 bits of every host address). False when a record
  // lies outside the code or names no cell: the image is not what the
  // records say.
  bool Patch();
  // Every address immediate with its meaning, for the host layer; false
  // when a record names no cell.
  bool HostImmediates(std::vector<THostImmediate> &Immediates) const;
  // The same with the cells the last patch pass found for the records;
  // only right after that pass, before any record or cell changes.
  bool PatchedHostImmediates(std::vector<THostImmediate> &Immediates) const;
  // Where each IF's two values, its condition and its selection begin in
  // the image, for the host layer, which keeps the faults of the value not
  // taken out of the run's status.
  void HostSelections(std::vector<THostSelection> &Selections) const;

  // --- what was emitted ---------------------------------------------------
  const uint8_t *Bytes() const { return ExeAddressCode.data(); }
  int32_t Length() const { return PExeAddressCode; }
  size_t Capacity() const { return ExeAddressCode.size(); }
  std::span<const TExeAddressPMList> Records() const {
    return {ExeAddressPMList.data(), static_cast<size_t>(PExeAddressPMList)};
  }
  std::span<const int32_t> CodeSlots() const {
    return {ExeAddressList.data(), static_cast<size_t>(PExeAddressList)};
  }
  const std::vector<int32_t> &SeedPlaces() const { return RandomSeedPlaces; }
  // Values pending on the value stack at this point of the code.
  int32_t Depth() const { return ValueStackDepth; }
  uint64_t *Seed() const { return RndSeed; }
  TParameterTable &Cells() const { return Parameters; }
  uint8_t *TempArea() { return ExeAddressTempData; }
  const uint8_t *TempArea() const { return ExeAddressTempData; }
  uint8_t *ValueStack() { return ExeAddressStack; }
  const uint8_t *ValueStack() const { return ExeAddressStack; }

private:
  uint8_t *ReserveRun(size_t Count);
  // Cells empty: every record's cell is looked up by name.
  bool HostImmediates(std::vector<THostImmediate> &Immediates,
                      std::span<const PTCmxFloat> Cells) const;

  TErrorRecord &Errors;
  TParameterTable &Parameters;
  uint64_t *RndSeed;
  bool OptimizeStackOn = true;
  std::vector<uint8_t> ExeAddressCode;
  int32_t PExeAddressCode = 0;
  std::vector<int32_t> ExeAddressList;
  int32_t PExeAddressList = 0;
  std::vector<TExeAddressPMList> ExeAddressPMList;
  int32_t PExeAddressPMList = 0;
  std::vector<int32_t> RandomSeedPlaces; // imm32 positions of the seed
  struct TSelection {
    int32_t Records[3]; // first load of a, b and the condition
    int32_t At;         // the selection's pieces
  };
  std::vector<TSelection> Selections;
  // Cell loads by computed address: image offset of the mov eax,[edx] and
  // the guest base of the array, in code order.
  std::vector<std::pair<int32_t, uint32_t>> ArrayAccesses;
  std::vector<PTCmxFloat> PatchedCells; // per record, by the patch pass
  int32_t ValueStackDepth = 0;
  alignas(16) uint8_t ExeAddressTempData[WorkAreaBytes] = {};
  alignas(16) uint8_t ExeAddressStack[WorkAreaBytes] = {};
};

// Emitters over the buffer (codegen/templates.cpp, random.cpp,
// integration.cpp).
namespace codegen {
// The operation's template, after its operand join; the random number's
// code for the random operation.
void EmitTemplate(TCodeBuffer &Code, TOperation Operation);
void EmitRandom(TCodeBuffer &Code);
// The integration loop of Level around the integrand's code.
void EmitIntegrationHead(TCodeBuffer &Code, int32_t Level);
void EmitIntegrationTail(TCodeBuffer &Code, int32_t Level);
} // namespace codegen
