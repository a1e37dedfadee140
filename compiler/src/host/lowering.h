// Lowering of the IA-32 image to x86-64: decoding of the closed set of
// instruction forms the code generator emits, a static check of the
// register and stack discipline, and emission of native code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host/host_code.h"

// One registered exterior array as the lowered code searches it: guest
// addresses GuestBase .. GuestBase + Length - 1 map to Host.
struct THostArrayEntry {
  uint32_t GuestBase = 0;
  uint32_t Length = 0; // bytes
  uint64_t Host = 0;
};

// Memory shared by a run of lowered code and the host. While the code runs
// r11 points here (only when the image needs it: loops or array access).
struct THostRunState {
  uint64_t SavedRsp = 0;         // rsp at entry (points at the return address)
  uint64_t SavedRbx = 0;         // rbx at entry
  uint16_t SavedControlWord = 0; // x87 control word at entry
  uint16_t Unused = 0;
  uint32_t Fault = 0; // TRunFault recorded by an abort, 0 = none
  const THostArrayEntry *Arrays = nullptr;
  uint32_t ArrayCount = 0;
  uint32_t Stop = 0; // set from any thread to end a loop
};

class TLowering {
public:
  // The shape of one decoded instruction of the image.
  enum class TForm : uint8_t {
    MovImm,        // B8..BB imm32, a host address
    MovCode,       // B8 imm32, a code address (image offset)
    FusedAccess,   // B8 imm32 (host address) + fld/fstp qword [eax]
    CheckedAccess, // mov eax,[edx] + fld/fstp qword [eax]: guest address
                   // (a load reads its one array; a store faults)
    Push,          // push eax/edx/ebx
    Pop,           // pop eax/edx/ebx
    AddEcx,        // add ecx,8
    SubEcx,        // sub ecx,8
    Verbatim,      // same bytes in long mode
    IncEax,        // 40 (a REX prefix in long mode)
    Sahf,
    Jcc,    // 7x rel8 or 0F 82 rel32
    Jmp,    // EB rel8 or E9 rel32
    JmpEax, // FF E0: back jump of an integration loop
    Ret,
  };
  // Memory operand of a verbatim instruction, for the static check.
  enum class TOperand : uint8_t {
    None,
    ValueStack, // [ecx]
    Edx,        // [edx]: temp area or a cell
    TempArea,   // [edx+disp]: only the temp area
    Ebx,        // [ebx]: a cell
  };
  struct TInstr {
    int32_t At = 0;     // image offset
    uint8_t Length = 0; // image bytes
    TForm Form = TForm::Verbatim;
    TOperand Operand = TOperand::None;
    uint8_t Reg = 0; // register number, condition code, or ModRM of
                     // the [eax] access (00 load, 18 store)
    bool WritesEax = false;
    bool TempImmediate = false; // mov edx of the prologue
    int32_t Target = -1;        // instruction index of a jump or code target
    int32_t Slot = 0;           // value-stack slot of an [ecx] access
    uint64_t Value = 0; // host address; guest base of a checked load's array
  };

  // Decodes and checks the image; false with Error() on refusal. The
  // image must stay alive until the last Emit.
  bool Analyse(const uint8_t *Image, size_t Size,
               const std::vector<THostImmediate> &Immediates,
               const std::vector<THostSelection> &Selections = {});

  // The same image bytes at another address (a copy of the last analysed
  // image), for a later Emit.
  void Rebind(const uint8_t *SameImage) { Image = SameImage; }

  // Emits native code to run at Base (0: no RIP-relative forms) into Out.
  // Returns the largest size the same image can ever need, at any base.
  size_t Emit(uint64_t Base, const THostRunState *Run, bool UseSahf,
              std::vector<uint8_t> &Out);

  bool HasLoop() const { return HasBackJump; }
  bool NeedsRunState() const { return HasBackJump || HasCheckedAccess; }
  const std::string &GetError() const { return Error; }

private:
  bool Decode(const std::vector<THostImmediate> &Immediates);
  bool Verify();
  bool PlaceSelections(const std::vector<THostSelection> &Selections);
  bool Fail(int32_t At, const std::string &Why);

  const uint8_t *Image = nullptr;
  size_t Size = 0;
  std::vector<TInstr> Instrs;
  std::vector<int32_t> LoweredAt; // native offset of each instruction
  // jmp eax instructions and the instruction each one reaches.
  std::vector<std::pair<int32_t, int32_t>> IndirectJumps;
  // Native code the selections add before an instruction, in order.
  enum class THook : uint8_t {
    Save,  // push the x87 status, clear its exception flags
    KeepB, // the selection keeps b: status |= flags of b and before
    KeepA, // ... keeps a: status |= flags of a and before
  };
  struct THookAt {
    int32_t Instr;
    int64_t Order; // outer selections first
    THook Hook;
  };
  std::vector<THookAt> Hooks;
  bool HasBackJump = false;
  bool HasCheckedAccess = false;
  std::string Error;
};
