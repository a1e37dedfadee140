// Lowering of the IA-32 image to x86-64.
//
// Three passes, each linear in the image: Decode splits the image into
// the known instruction forms (anything else is refused), Verify walks
// them once and checks the register and stack discipline the lowered code
// relies on, Emit writes native code for a given load address.
#include "host/lowering.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <limits>

namespace {

// The value stack has this many 8-byte slots; the temp area this many bytes.
constexpr int32_t ValueStackSlots = 2048;
constexpr int64_t TempAreaBytes = 16384;
// Deepest machine stack (8-byte entries) the lowered code may build up.
constexpr int32_t MaxMachineDepth = 1024;

// x87 register-only forms (ModRM C0..FF) the code generator emits.
constexpr uint16_t RegisterForms[] = {
    0xD8C0, // fadd st(0), st(0)
    0xD8C8, // fmul st(0), st(0)
    0xD8C9, // fmul st(0), st(1)
    0xD8D1, // fcom st(1)
    0xD8D9, // fcomp st(1)
    0xD8DA, // fcomp st(2)
    0xD8E1, // fsub st(0), st(1)
    0xD8F1, // fdiv st(0), st(1)
    0xDAE9, // fucompp
    0xD9C0, // fld st(0)
    0xD9C1, // fld st(1)
    0xD9C9, // fxch st(1)
    0xD9CA, // fxch st(2)
    0xD9E0, // fchs
    0xD9E1, // fabs
    0xD9E8, // fld1
    0xD9EA, // fldl2e
    0xD9EB, // fldpi
    0xD9EC, // fldlg2
    0xD9ED, // fldln2
    0xD9EE, // fldz
    0xD9F0, // f2xm1
    0xD9F1, // fyl2x
    0xD9F2, // fptan
    0xD9F3, // fpatan
    0xD9F5, // fprem1
    0xD9F8, // fprem
    0xD9FA, // fsqrt
    0xD9FC, // frndint
    0xD9FD, // fscale
    0xD9FE, // fsin
    0xD9FF, // fcos
    0xDCC9, // fmul st(1), st(0)
    0xDCE9, // fsub st(1), st(0)
    0xDCEA, // fsub st(2), st(0)
    0xDCFA, // fdiv st(2), st(0)
    0xDDD1, // fst st(1)
    0xDDD2, // fst st(2)
    0xDDD8, // fstp st(0)
    0xDDD9, // fstp st(1)
    0xDEC1, // faddp st(1), st(0)
    0xDEC9, // fmulp st(1), st(0)
    0xDED9, // fcompp
    0xDEE1, // fsubrp st(1), st(0)
    0xDEE9, // fsubp st(1), st(0)
    0xDEF1, // fdivrp st(1), st(0)
    0xDEF9, // fdivp st(1), st(0)
};

// RegisterFormTable[opcode - D8] has bit (ModRM - C0) set for each form.
constexpr std::array<uint64_t, 8> MakeRegisterFormTable() {
  std::array<uint64_t, 8> Table{};
  for (uint16_t Form : RegisterForms)
    Table[(Form >> 8) - 0xD8] |= uint64_t{1} << ((Form & 0xFF) - 0xC0);
  return Table;
}
constexpr std::array<uint64_t, 8> RegisterFormTable = MakeRegisterFormTable();

using TOperand = TLowering::TOperand;
using TForm = TLowering::TForm;

// x87 forms with a memory operand; Extra is 1 for the disp8 02, 4 for a
// disp32 inside the temp area. [eax] forms are decoded with the mov before.
struct TMemoryForm {
  uint8_t Opcode, ModRM, Extra;
  TOperand Operand;
};
constexpr TMemoryForm MemoryForms[] = {
    {0xDD, 0x01, 0, TOperand::ValueStack}, // fld qword [ecx]
    {0xDD, 0x19, 0, TOperand::ValueStack}, // fstp qword [ecx]
    {0xDD, 0x02, 0, TOperand::Edx},        // fld qword [edx]
    {0xDD, 0x1A, 0, TOperand::Edx},        // fstp qword [edx]
    {0xDB, 0x1A, 0, TOperand::Edx},        // fistp dword [edx]
    {0xD9, 0x3A, 0, TOperand::Edx},        // fnstcw [edx]
    {0xD9, 0x2A, 0, TOperand::Edx},        // fldcw [edx]
    {0xD9, 0x7A, 1, TOperand::TempArea},   // fnstcw [edx+2]
    {0xD9, 0x6A, 1, TOperand::TempArea},   // fldcw [edx+2]
    {0xDD, 0x82, 4, TOperand::TempArea},   // fld qword [edx+disp32]
    {0xDD, 0x9A, 4, TOperand::TempArea},   // fstp qword [edx+disp32]
    {0xDD, 0x03, 0, TOperand::Ebx},        // fld qword [ebx]
    {0xDD, 0x1B, 0, TOperand::Ebx},        // fstp qword [ebx]
    {0xDF, 0x2B, 0, TOperand::Ebx},        // fild qword [ebx]
};

// Integer forms that keep their bytes (or get a fixed replacement).
struct TFixedForm {
  uint8_t Bytes[4];
  uint8_t Match;     // bytes compared
  uint8_t Immediate; // bytes that follow
  TForm Form;
  TOperand Operand;
  bool WritesEax;
};
constexpr TFixedForm FixedForms[] = {
    {{0x83, 0xC1, 0x08}, 3, 0, TForm::AddEcx, TOperand::None, false},
    {{0x83, 0xE9, 0x08}, 3, 0, TForm::SubEcx, TOperand::None, false},
    {{0x8B, 0x02}, 2, 0, TForm::Verbatim, TOperand::Edx, true}, // mov eax,[edx]
    {{0x85, 0xC0}, 2, 0, TForm::Verbatim, TOperand::None, false}, // test
                                                                  // eax,eax
    {{0xF7, 0xD8}, 2, 0, TForm::Verbatim, TOperand::None, true},  // neg eax
    {{0xD1, 0xE8}, 2, 0, TForm::Verbatim, TOperand::None, true},  // shr eax,1
    {{0x40}, 1, 0, TForm::IncEax, TOperand::None, true},          // inc eax
    {{0x69, 0x03},
     2,
     4,
     TForm::Verbatim,
     TOperand::Ebx,
     true}, // imul eax,[ebx],imm32
    {{0x89, 0x03}, 2, 0, TForm::Verbatim, TOperand::Ebx, false}, // mov
                                                                 // [ebx],eax
    {{0x66, 0x81, 0x4A, 0x02},
     4,
     2,
     TForm::Verbatim,
     TOperand::TempArea,
     false}, // or word [edx+2],imm16
    {{0x9B}, 1, 0, TForm::Verbatim, TOperand::None, false},      // wait
    {{0x9E}, 1, 0, TForm::Sahf, TOperand::None, false},          // sahf
    {{0xDF, 0xE0}, 2, 0, TForm::Verbatim, TOperand::None, true}, // fnstsw ax
    {{0xFF, 0xE0}, 2, 0, TForm::JmpEax, TOperand::None, false},  // jmp eax
    {{0xC3}, 1, 0, TForm::Ret, TOperand::None, false},           // ret
};

int32_t ReadInt32(const uint8_t *p) {
  const uint32_t Value = uint32_t{p[0]} | uint32_t{p[1]} << 8 |
                         uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return static_cast<int32_t>(Value);
}

std::string Hex(int64_t Value) {
  static const char Digits[] = "0123456789ABCDEF";
  char Text[2 + 16];
  char *First = std::end(Text);
  do {
    *--First = Digits[Value & 15];
    Value >>= 4;
  } while (Value > 0);
  *--First = 'x';
  *--First = '0';
  return std::string(First, std::end(Text));
}

// What a register or a machine-stack entry holds, as far as the check
// knows. KindCode + i: the native address of instruction i.
constexpr int32_t KindJunk = 0;
constexpr int32_t KindCell = 1; // a host address of the immediate list
constexpr int32_t KindTemp = 2; // the temp area (mov edx of the prologue)
constexpr int32_t KindCode = 3;

constexpr int RegEax = 0, RegEdx = 2, RegEbx = 3;

struct TStackNode {
  int32_t Parent;
  int32_t Kind;
  int32_t Depth;
};

struct TState {
  int32_t Stack = 0; // TStackNode of the machine-stack top (0: empty)
  int32_t Ecx = -1;  // value-stack slot, -1 before the prologue
  int32_t Reg[4] = {KindJunk, KindJunk, KindJunk, KindJunk};
  bool Known = false;
};

// Native encodings.
constexpr uint8_t OffRsp = offsetof(THostRunState, SavedRsp);
constexpr uint8_t OffRbx = offsetof(THostRunState, SavedRbx);
constexpr uint8_t OffControlWord = offsetof(THostRunState, SavedControlWord);
constexpr uint8_t OffFault = offsetof(THostRunState, Fault);
constexpr uint8_t OffArrays = offsetof(THostRunState, Arrays);
constexpr uint8_t OffArrayCount = offsetof(THostRunState, ArrayCount);
constexpr uint8_t OffStop = offsetof(THostRunState, Stop);
static_assert(OffRsp == 0 && sizeof(THostRunState) < 128,
              "run state offsets are disp8");

constexpr uint64_t QuietNaN = 0x7FF8000000000000;

class TEmitter {
public:
  explicit TEmitter(std::vector<uint8_t> &Out) : Out(Out) {}
  void Bytes(std::initializer_list<uint8_t> List) {
    Out.insert(Out.end(), List);
  }
  void Copy(const uint8_t *p, size_t n) { Out.insert(Out.end(), p, p + n); }
  void U32(uint32_t Value) {
    for (int i = 0; i < 4; ++i)
      Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
  }
  void U64(uint64_t Value) {
    for (int i = 0; i < 8; ++i)
      Out.push_back(static_cast<uint8_t>(Value >> (8 * i)));
  }
  // Leaves room for a rel32 and returns its position.
  size_t Rel32() {
    U32(0);
    return Out.size() - 4;
  }
  void Patch32(size_t At, int64_t Value) {
    for (int i = 0; i < 4; ++i)
      Out[At + i] =
          static_cast<uint8_t>(static_cast<uint64_t>(Value) >> (8 * i));
  }
  size_t Size() const { return Out.size(); }

private:
  std::vector<uint8_t> &Out;
};

} // namespace

bool TLowering::Fail(int32_t At, const std::string &Why) {
  Error = Why + " (image offset " + std::to_string(At) + ")";
  return false;
}

bool TLowering::Analyse(const uint8_t *NewImage, size_t NewSize,
                        const std::vector<THostImmediate> &Immediates,
                        const std::vector<THostSelection> &Selections) {
  Image = NewImage;
  Size = NewSize;
  Instrs.clear();
  IndirectJumps.clear();
  Hooks.clear();
  Error.clear();
  HasBackJump = false;
  HasCheckedAccess = false;
  if (Image == nullptr || Size == 0)
    return Fail(0, "empty image");
  if (Size > static_cast<size_t>(std::numeric_limits<int32_t>::max() / 2))
    return Fail(0, "image too large");
  return Decode(Immediates) && Verify() && PlaceSelections(Selections);
}

bool TLowering::Decode(const std::vector<THostImmediate> &Immediates) {
  // Address immediates in the order of their image positions, read with
  // a cursor as the decoding moves forward (no table per image byte: that
  // cost more than the decoding on long images).
  std::vector<int32_t> ByPosition;
  ByPosition.reserve(Immediates.size());
  for (size_t k = 0; k < Immediates.size(); ++k) {
    const THostImmediate &Imm = Immediates[k];
    if (Imm.Position < 1 || static_cast<size_t>(Imm.Position) + 4 > Size)
      continue; // names no imm32 of this image
    ByPosition.push_back(static_cast<int32_t>(k));
  }
  std::stable_sort(ByPosition.begin(), ByPosition.end(),
                   [&](int32_t a, int32_t b) {
                     return Immediates[a].Position < Immediates[b].Position;
                   });
  for (size_t i = 1; i < ByPosition.size(); ++i) {
    const THostImmediate &Imm = Immediates[ByPosition[i]];
    const THostImmediate &Before = Immediates[ByPosition[i - 1]];
    if (Imm.Position == Before.Position &&
        (Imm.Kind != Before.Kind || Imm.Value != Before.Value))
      return Fail(Imm.Position - 1, "two addresses for one immediate");
  }
  size_t NextImmediate = 0;
  auto ImmediateAt = [&](size_t Position) -> int32_t {
    while (NextImmediate < ByPosition.size() &&
           static_cast<size_t>(Immediates[ByPosition[NextImmediate]].Position) <
               Position)
      ++NextImmediate;
    if (NextImmediate < ByPosition.size() &&
        static_cast<size_t>(Immediates[ByPosition[NextImmediate]].Position) ==
            Position)
      return ByPosition[NextImmediate];
    return -1;
  };

  std::vector<int64_t> TargetAt; // image offset of each target, -1 none
  size_t At = 0;
  while (At < Size) {
    const uint8_t *p = Image + At;
    const size_t Left = Size - At;
    const uint8_t Op = p[0];
    TInstr I;
    I.At = static_cast<int32_t>(At);
    int64_t Target = -1;
    bool Known = false;

    if (Op >= 0xB8 && Op <= 0xBB) {
      // mov r32, imm32: the immediate must be an address the compiler named
      if (Left < 5)
        return Fail(I.At, "truncated instruction");
      const int32_t k = ImmediateAt(At + 1);
      if (k < 0 || Immediates[k].Kind == THostImmediate::TKind::ArrayAccess)
        return Fail(I.At, "mov with an immediate that is no known address");
      const THostImmediate &Imm = Immediates[k];
      I.Reg = Op - 0xB8;
      I.Length = 5;
      I.Value = Imm.Value;
      if (Imm.Kind == THostImmediate::TKind::CodeAddress) {
        if (Op != 0xB8)
          return Fail(I.At, "code address outside mov eax");
        if (Imm.Value >= Size)
          return Fail(I.At, "code address outside the image");
        I.Form = TForm::MovCode;
        Target = static_cast<int64_t>(Imm.Value);
      } else if (Op == 0xB8 && Left >= 7 && p[5] == 0xDD &&
                 (p[6] == 0x00 || p[6] == 0x18)) {
        I.Form = TForm::FusedAccess; // mov eax,imm32; fld/fstp qword [eax]
        I.Reg = p[6];
        I.Length = 7;
      } else {
        if (Op == 0xB9 && At != 0)
          return Fail(I.At, "mov ecx outside the prologue");
        I.Form = TForm::MovImm;
        I.TempImmediate = Op == 0xBA && At == 5;
      }
      Known = true;
    } else if (Op == 0x8B && Left >= 4 && p[1] == 0x02 && p[2] == 0xDD &&
               (p[3] == 0x00 || p[3] == 0x18)) {
      // mov eax,[edx]; fld/fstp qword [eax]: a computed guest address. A
      // load keeps the guest base of its array (0: none); a store has none.
      I.Form = TForm::CheckedAccess;
      I.Operand = TOperand::Edx;
      I.Reg = p[3];
      I.Length = 4;
      const int32_t k = ImmediateAt(At);
      if (k >= 0 && p[3] == 0x00 &&
          Immediates[k].Kind == THostImmediate::TKind::ArrayAccess)
        I.Value = Immediates[k].Value;
      HasCheckedAccess = true;
      Known = true;
    } else if (Op == 0x50 || Op == 0x52 || Op == 0x53 || Op == 0x58 ||
               Op == 0x5A || Op == 0x5B) {
      I.Form = Op < 0x58 ? TForm::Push : TForm::Pop;
      I.Reg = Op & 7;
      I.Length = 1;
      Known = true;
    } else if ((Op >= 0x72 && Op <= 0x77) || Op == 0x7A || Op == 0x7B ||
               Op == 0x7F || Op == 0xEB) {
      if (Left < 2)
        return Fail(I.At, "truncated instruction");
      I.Form = Op == 0xEB ? TForm::Jmp : TForm::Jcc;
      I.Reg = Op & 0x0F;
      I.Length = 2;
      Target = static_cast<int64_t>(At) + 2 + static_cast<int8_t>(p[1]);
      Known = true;
    } else if ((Op == 0x0F && Left >= 2 && p[1] == 0x82) || Op == 0xE9) {
      const size_t Length = Op == 0xE9 ? 5 : 6;
      if (Left < Length)
        return Fail(I.At, "truncated instruction");
      I.Form = Op == 0xE9 ? TForm::Jmp : TForm::Jcc;
      I.Reg = 0x2; // jb
      I.Length = static_cast<uint8_t>(Length);
      Target = static_cast<int64_t>(At + Length) + ReadInt32(p + Length - 4);
      Known = true;
    } else if (Op >= 0xD8 && Op <= 0xDF && Left >= 2 &&
               !(Op == 0xDF && p[1] == 0xE0)) { // fnstsw ax: a fixed form
      const uint8_t ModRM = p[1];
      if (ModRM >= 0xC0) {
        Known = (RegisterFormTable[Op - 0xD8] >> (ModRM - 0xC0)) & 1;
        I.Length = 2;
      } else {
        for (const TMemoryForm &Form : MemoryForms) {
          if (Form.Opcode != Op || Form.ModRM != ModRM)
            continue;
          if (Left < 2u + Form.Extra)
            return Fail(I.At, "truncated instruction");
          if (Form.Extra == 1 && p[2] != 0x02)
            return Fail(I.At, "unknown displacement");
          if (Form.Extra == 4) {
            const int32_t Disp = ReadInt32(p + 2);
            if (Disp < 0 || Disp > TempAreaBytes - 8)
              return Fail(I.At, "displacement outside the temp area");
          }
          I.Length = 2 + Form.Extra;
          I.Operand = Form.Operand;
          Known = true;
          break;
        }
        if (!Known && (Op == 0xDD && (ModRM == 0x00 || ModRM == 0x18)))
          return Fail(I.At, "access through eax that does not follow a "
                            "mov eax of an address");
      }
      I.Form = TForm::Verbatim;
    } else {
      for (const TFixedForm &Form : FixedForms) {
        if (Left < Form.Match)
          continue;
        bool Same = true;
        for (int i = 0; i < Form.Match && Same; ++i)
          Same = p[i] == Form.Bytes[i];
        if (!Same)
          continue;
        if (Left < static_cast<size_t>(Form.Match + Form.Immediate))
          return Fail(I.At, "truncated instruction");
        I.Form = Form.Form;
        I.Operand = Form.Operand;
        I.WritesEax = Form.WritesEax;
        I.Length = Form.Match + Form.Immediate;
        Known = true;
        break;
      }
    }
    if (!Known) {
      std::string Bytes;
      for (size_t i = 0; i < Left && i < 3; ++i) {
        if (i > 0)
          Bytes += ' ';
        Bytes += Hex(p[i]).substr(2);
      }
      return Fail(I.At, "unknown instruction form " + Bytes);
    }
    if (I.Form == TForm::JmpEax)
      HasBackJump = true;
    if (Target != -1 && (Target < 0 || Target >= static_cast<int64_t>(Size)))
      return Fail(I.At, "jump outside the image");
    Instrs.push_back(I);
    TargetAt.push_back(Target);
    At += I.Length;
  }

  // Instructions are in image order: a target is found by bisection.
  for (size_t k = 0; k < Instrs.size(); ++k) {
    if (TargetAt[k] < 0)
      continue;
    const auto Found = std::lower_bound(
        Instrs.begin(), Instrs.end(), TargetAt[k],
        [](const TInstr &I, int64_t Offset) { return I.At < Offset; });
    if (Found == Instrs.end() || Found->At != TargetAt[k])
      return Fail(Instrs[k].At, "jump to " + std::to_string(TargetAt[k]) +
                                    ", the middle of an instruction");
    Instrs[k].Target = static_cast<int32_t>(Found - Instrs.begin());
  }
  return true;
}

// One linear walk. Each instruction gets the state of the fall-through
// path, merged with the states of the forward jumps to it. After an
// unconditional jump an instruction that no earlier jump reaches keeps the
// state it would have had; every later jump back to it must agree.
bool TLowering::Verify() {
  const size_t n = Instrs.size();
  std::vector<TState> StateAt(n), Pending(n);
  std::vector<TStackNode> Nodes{{-1, KindJunk, 0}};

  auto SameStack = [&](int32_t a, int32_t b) {
    if (Nodes[a].Depth != Nodes[b].Depth)
      return false;
    while (a != b) {
      if (Nodes[a].Kind != Nodes[b].Kind)
        return false;
      a = Nodes[a].Parent;
      b = Nodes[b].Parent;
    }
    return true;
  };
  // Both paths continue at one place: registers that differ hold junk.
  auto Meet = [&](TState &Into, const TState &From) {
    if (Into.Ecx != From.Ecx || !SameStack(Into.Stack, From.Stack))
      return false;
    for (int r : {RegEax, RegEdx, RegEbx})
      if (Into.Reg[r] != From.Reg[r])
        Into.Reg[r] = KindJunk;
    return true;
  };
  // A jump back to code already checked under the state Was.
  auto Agrees = [&](const TState &Was, const TState &Now) {
    if (Was.Ecx != Now.Ecx || !SameStack(Was.Stack, Now.Stack))
      return false;
    for (int r : {RegEax, RegEdx, RegEbx})
      if (Was.Reg[r] != KindJunk && Was.Reg[r] != Now.Reg[r])
        return false;
    return true;
  };

  TState Cur;
  Cur.Known = true;
  bool Reachable = true;
  for (size_t k = 0; k < n; ++k) {
    const TInstr &I = Instrs[k];
    if (Pending[k].Known) {
      if (!Reachable)
        Cur = Pending[k];
      else if (!Meet(Cur, Pending[k]))
        return Fail(I.At, "paths that meet here disagree on the stacks");
    }
    Reachable = true;
    StateAt[k] = Cur;

    auto Edge = [&](int32_t t) {
      if (static_cast<size_t>(t) <= k)
        return Agrees(StateAt[t], Cur);
      if (!Pending[t].Known) {
        Pending[t] = Cur;
        return true;
      }
      return Meet(Pending[t], Cur);
    };
    auto EdxOperand = [&] {
      return Cur.Reg[RegEdx] == KindTemp || Cur.Reg[RegEdx] == KindCell;
    };

    switch (I.Operand) {
    case TOperand::None:
      break;
    case TOperand::ValueStack:
      if (Cur.Ecx < 0 || Cur.Ecx >= ValueStackSlots)
        return Fail(I.At, "value-stack access outside its slots");
      Instrs[k].Slot = Cur.Ecx;
      break;
    case TOperand::Edx:
      if (!EdxOperand())
        return Fail(I.At, "access through edx without an address in edx");
      break;
    case TOperand::TempArea:
      if (Cur.Reg[RegEdx] != KindTemp)
        return Fail(I.At, "temp-area access without the temp area in edx");
      break;
    case TOperand::Ebx:
      if (Cur.Reg[RegEbx] != KindCell)
        return Fail(I.At, "access through ebx without an address in ebx");
      break;
    }

    switch (I.Form) {
    case TForm::MovImm:
      if (I.Reg == 1)
        Cur.Ecx = 0;
      else
        Cur.Reg[I.Reg] = I.TempImmediate ? KindTemp : KindCell;
      break;
    case TForm::MovCode:
      Cur.Reg[RegEax] = KindCode + I.Target;
      break;
    case TForm::FusedAccess:
    case TForm::CheckedAccess:
      Cur.Reg[RegEax] = KindJunk; // the fused form leaves eax unspecified
      break;
    case TForm::Push: {
      const int32_t Depth = Nodes[Cur.Stack].Depth + 1;
      if (Depth > MaxMachineDepth)
        return Fail(I.At, "machine stack too deep");
      Nodes.push_back({Cur.Stack, Cur.Reg[I.Reg], Depth});
      Cur.Stack = static_cast<int32_t>(Nodes.size() - 1);
      break;
    }
    case TForm::Pop:
      if (Cur.Stack == 0)
        return Fail(I.At, "pop from an empty machine stack");
      Cur.Reg[I.Reg] = Nodes[Cur.Stack].Kind;
      Cur.Stack = Nodes[Cur.Stack].Parent;
      break;
    case TForm::AddEcx:
      if (Cur.Ecx < 0 || Cur.Ecx >= ValueStackSlots)
        return Fail(I.At, "value stack overflow");
      ++Cur.Ecx;
      break;
    case TForm::SubEcx:
      if (Cur.Ecx < 1)
        return Fail(I.At, "value stack underflow");
      --Cur.Ecx;
      break;
    case TForm::Verbatim:
    case TForm::IncEax:
      if (I.WritesEax)
        Cur.Reg[RegEax] = KindJunk;
      break;
    case TForm::Sahf:
      break;
    case TForm::Jcc:
      if (!Edge(I.Target))
        return Fail(I.At, "jump to code that expects other stacks");
      break;
    case TForm::Jmp:
      if (!Edge(I.Target))
        return Fail(I.At, "jump to code that expects other stacks");
      Reachable = false;
      break;
    case TForm::JmpEax:
      if (Cur.Reg[RegEax] < KindCode)
        return Fail(I.At, "jmp eax without a code address in eax");
      if (!Edge(Cur.Reg[RegEax] - KindCode))
        return Fail(I.At, "jump to code that expects other stacks");
      IndirectJumps.emplace_back(static_cast<int32_t>(k),
                                 Cur.Reg[RegEax] - KindCode);
      Reachable = false;
      break;
    case TForm::Ret:
      if (Cur.Stack != 0)
        return Fail(I.At, "ret with words left on the machine stack");
      Reachable = false;
      break;
    }
  }
  if (Reachable)
    return Fail(static_cast<int32_t>(Size), "the code runs past its end");
  return true;
}

// The IF selections the compiler named must fit the image: the parts of
// each (a, b, the condition, the selection) begin at instructions in that
// order, the selection is the IF template's 18 bytes, selections nest
// inside one part of another, and no jump enters a part except at the start
// of a whole IF or leaves one except to the part's end. Then the status
// word each hook pushes is popped exactly once on every path.
bool TLowering::PlaceSelections(const std::vector<THostSelection> &Selections) {
  static constexpr uint8_t SelectBytes[THostSelection::Bytes] = {
      0xD9, 0xCA, 0xD9, 0xEE, 0xDE, 0xD9, 0x9B, 0xDF, 0xE0,
      0x9E, 0x75, 0x04, 0xDD, 0xD9, 0xEB, 0x02, 0xDD, 0xD8};
  constexpr int32_t KeepBAt = 12, KeepAAt = 16; // fstp st(1), fstp st(0)
  const size_t n = Selections.size();
  if (n == 0)
    return true;
  auto InstrAt = [&](int64_t Offset) -> int32_t {
    const auto Found =
        std::lower_bound(Instrs.begin(), Instrs.end(), Offset,
                         [](const TInstr &I, int64_t At) { return I.At < At; });
    if (Found == Instrs.end() || Found->At != Offset)
      return -1;
    return static_cast<int32_t>(Found - Instrs.begin());
  };
  // A, B, C, the selection and its end, as image offsets.
  std::vector<std::array<int64_t, 5>> Bounds(n);
  for (size_t i = 0; i < n; ++i) {
    const THostSelection &S = Selections[i];
    const int64_t End = int64_t{S.Select} + THostSelection::Bytes;
    Bounds[i] = {S.A, S.B, S.C, S.Select, End};
    if (!(0 < S.A && S.A < S.B && S.B < S.C && S.C < S.Select) ||
        End >= static_cast<int64_t>(Size))
      return Fail(S.A, "an IF whose parts are out of order");
    if (std::memcmp(Image + S.Select, SelectBytes, sizeof SelectBytes) != 0)
      return Fail(S.Select, "an IF selection that is not the IF template");
    for (int64_t Offset : Bounds[i])
      if (InstrAt(Offset) < 0)
        return Fail(static_cast<int32_t>(Offset),
                    "an IF part that does not start an instruction");
  }
  // Outer selections first where several begin at one place.
  std::vector<int32_t> Order(n);
  for (size_t i = 0; i < n; ++i)
    Order[i] = static_cast<int32_t>(i);
  std::sort(Order.begin(), Order.end(), [&](int32_t a, int32_t b) {
    return Bounds[a][0] != Bounds[b][0] ? Bounds[a][0] < Bounds[b][0]
                                        : Bounds[a][4] > Bounds[b][4];
  });
  std::vector<int32_t> Parent(n, -1), Open;
  for (int32_t i : Order) {
    const auto &Bd = Bounds[i];
    while (!Open.empty() && Bounds[Open.back()][4] <= Bd[0])
      Open.pop_back();
    if (!Open.empty()) {
      const auto &Outer = Bounds[Open.back()];
      int q = 0;
      while (q < 3 && Outer[q + 1] <= Bd[0])
        ++q;
      if (q == 3 || Bd[4] > Outer[q + 1])
        return Fail(static_cast<int32_t>(Bd[0]), "IF parts that overlap");
      Parent[i] = Open.back();
    }
    Open.push_back(i);
  }
  // The innermost selection around each instruction.
  std::vector<int32_t> Innermost(Instrs.size(), -1);
  Open.clear();
  size_t Next = 0;
  for (size_t k = 0; k < Instrs.size(); ++k) {
    const int64_t At = Instrs[k].At;
    while (Next < n && Bounds[Order[Next]][0] <= At) {
      while (!Open.empty() && Bounds[Open.back()][4] <= Bounds[Order[Next]][0])
        Open.pop_back();
      Open.push_back(Order[Next++]);
    }
    while (!Open.empty() && Bounds[Open.back()][4] <= At)
      Open.pop_back();
    Innermost[k] = Open.empty() ? -1 : Open.back();
  }
  std::vector<int64_t> Starts(n);
  for (size_t i = 0; i < n; ++i)
    Starts[i] = Bounds[Order[i]][0];
  auto Allowed = [&](int32_t i, int64_t From, int64_t To) {
    const auto &Bd = Bounds[i];
    if (From < Bd[0] || From >= Bd[4])
      return To <= Bd[0] || To >= Bd[4];
    int q = 0;
    while (q < 3 && Bd[q + 1] <= From)
      ++q;
    return Bd[q] < To && To <= Bd[q + 1];
  };
  auto Check = [&](int32_t k, int32_t Target) {
    const int64_t From = Instrs[k].At, To = Instrs[Target].At;
    const int32_t Low = From < To ? k : Target;
    for (int32_t i = Innermost[Low]; i >= 0; i = Parent[i])
      if (!Allowed(i, From, To))
        return false;
    const int64_t High = std::max(From, To);
    for (auto p =
             std::upper_bound(Starts.begin(), Starts.end(), Instrs[Low].At);
         p != Starts.end() && *p <= High; ++p)
      if (!Allowed(Order[p - Starts.begin()], From, To))
        return false;
    return true;
  };
  for (size_t k = 0; k < Instrs.size(); ++k) {
    const TInstr &I = Instrs[k];
    if ((I.Form == TForm::Jcc || I.Form == TForm::Jmp) &&
        !Check(static_cast<int32_t>(k), I.Target))
      return Fail(I.At, "a jump across the parts of an IF");
  }
  for (const auto &[k, Target] : IndirectJumps)
    if (!Check(k, Target))
      return Fail(Instrs[k].At, "a jump across the parts of an IF");

  for (size_t i = 0; i < n; ++i) {
    const auto &Bd = Bounds[i];
    const int64_t Outer = -(Bd[4] - Bd[0]);
    for (int q = 0; q < 3; ++q)
      Hooks.push_back({InstrAt(Bd[q]), Outer, THook::Save});
    Hooks.push_back({InstrAt(Bd[3] + KeepBAt), Outer, THook::KeepB});
    Hooks.push_back({InstrAt(Bd[3] + KeepAAt), Outer, THook::KeepA});
  }
  std::sort(Hooks.begin(), Hooks.end(), [](const THookAt &a, const THookAt &b) {
    return a.Instr != b.Instr ? a.Instr < b.Instr : a.Order < b.Order;
  });
  return true;
}

size_t TLowering::Emit(uint64_t Base, const THostRunState *Run, bool UseSahf,
                       std::vector<uint8_t> &Out) {
  Out.clear();
  Out.reserve(Size * 3 + 64);
  LoweredAt.assign(Instrs.size(), 0);
  TEmitter E(Out);
  struct TFixup {
    size_t At;
    int32_t Target;
  };
  std::vector<TFixup> Jumps;
  std::vector<size_t> ToStop, ToBadAddress;
  size_t RipForms = 0;

  if (NeedsRunState()) {
    E.Bytes({0x49, 0xBB}); // mov r11, imm64: the run state
    E.U64(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Run)));
    E.Bytes({0x49, 0x89, 0x23});                 // mov [r11], rsp
    E.Bytes({0x49, 0x89, 0x5B, OffRbx});         // mov [r11+8], rbx
    E.Bytes({0x41, 0xD9, 0x7B, OffControlWord}); // fnstcw [r11+16]
    if (HasBackJump) {
      E.Bytes({0x41, 0xC7, 0x43, OffStop}); // mov dword [r11+..], 0
      E.U32(0);
    }
  }

  size_t NextHook = 0;
  for (size_t k = 0; k < Instrs.size(); ++k) {
    const TInstr &I = Instrs[k];
    LoweredAt[k] = static_cast<int32_t>(E.Size());
    // The exception flags of an IF's parts, kept apart on the machine
    // stack: each part starts with the flags so far pushed and cleared;
    // the selection pops the three words and gives back the fault flags
    // (invalid, division by zero, overflow: what a checked run reports)
    // from before the IF and of the value it keeps; the condition's are in
    // the status already. Precision, underflow and denormal flags, set by
    // most arithmetic and never reported, are not given back: the costly
    // fldenv runs only for a fault. fwait first: an unmasked fault
    // (GetValue's control word) is raised where it would be without the
    // hooks.
    for (; NextHook < Hooks.size() &&
           Hooks[NextHook].Instr == static_cast<int32_t>(k);
         ++NextHook) {
      if (Hooks[NextHook].Hook == THook::Save) {
        E.Bytes({0x48, 0x83, 0xEC, 0x08}); // sub rsp, 8
        E.Bytes({0x9B, 0xDD, 0x3C, 0x24}); // fwait; fnstsw [rsp]
        E.Bytes({0xDB, 0xE2});             // fnclex
        continue;
      }
      E.Bytes({0x41, 0x5A, 0x41, 0x59, 0x41, 0x58}); // pop r10 (b), r9 (a),
                                                     // r8 (before)
      if (Hooks[NextHook].Hook == THook::KeepB)
        E.Bytes({0x45, 0x09, 0xD0}); // or r8d, r10d
      else
        E.Bytes({0x45, 0x09, 0xC8});     // or r8d, r9d
      E.Bytes({0x41, 0x83, 0xE0, 0x0D}); // and r8d, 0Dh: the fault flags
      E.Bytes({0x74, 0x14});             // jz: nothing to give back
      E.Bytes({0x48, 0x83, 0xEC, 0x20}); // sub rsp, 32
      E.Bytes({0xD9, 0x34, 0x24});       // fnstenv [rsp]
      E.Bytes({0x66, 0x44, 0x09, 0x44, 0x24, 0x04}); // or [rsp+4], r8w
      E.Bytes({0xD9, 0x24, 0x24});                   // fldenv [rsp]
      E.Bytes({0x48, 0x83, 0xC4, 0x20});             // add rsp, 32
    }
    switch (I.Form) {
    case TForm::MovImm:
      E.Bytes({0x48, static_cast<uint8_t>(0xB8 + I.Reg)}); // mov r64, imm64
      E.U64(I.Value);
      break;
    case TForm::MovCode:
      E.Bytes({0x48, 0x8D, 0x05}); // lea rax, [rip+rel32]
      Jumps.push_back({E.Rel32(), I.Target});
      break;
    case TForm::FusedAccess: {
      // fld/fstp qword [rip+rel32] when the cell is within reach
      const int64_t Disp =
          static_cast<int64_t>(I.Value - (Base + E.Size() + 6));
      if (Base != 0 && Disp >= std::numeric_limits<int32_t>::min() &&
          Disp <= std::numeric_limits<int32_t>::max()) {
        E.Bytes({0xDD, static_cast<uint8_t>(I.Reg | 0x05)});
        E.U32(static_cast<uint32_t>(Disp));
        ++RipForms;
      } else {
        E.Bytes({0x48, 0xB8}); // mov rax, imm64; fld/fstp qword [rax]
        E.U64(I.Value);
        E.Bytes({0xDD, I.Reg});
      }
      break;
    }
    case TForm::CheckedAccess: {
      E.Copy(Image + I.At, 2); // mov eax, [rdx]
      if (I.Value == 0) {
        // A store, or a load that names no array: nothing to reach.
        E.Bytes({0xE9}); // jmp bad
        ToBadAddress.push_back(E.Rel32());
        break;
      }
      // eax (zero-extended) is a guest address: find the entry of the
      // load's own array, check the address against its range, then
      // reach the cell through r8.
      E.Bytes({0x4D, 0x8B, 0x53, OffArrays});     // mov r10, [r11+..]
      E.Bytes({0x45, 0x8B, 0x4B, OffArrayCount}); // mov r9d, [r11+..]
      // search:
      E.Bytes({0x45, 0x85, 0xC9}); // test r9d, r9d
      E.Bytes({0x0F, 0x84});       // jz bad
      ToBadAddress.push_back(E.Rel32());
      E.Bytes({0x41, 0x81, 0x3A}); // cmp dword [r10], guest base
      E.U32(static_cast<uint32_t>(I.Value));
      E.Bytes({0x74, 0x09});             // je found
      E.Bytes({0x49, 0x83, 0xC2, 0x10}); // add r10, 16
      E.Bytes({0x41, 0xFF, 0xC9});       // dec r9d
      E.Bytes({0xEB, 0xE5});             // jmp search
      // found:
      E.Bytes({0x41, 0x89, 0xC0});       // mov r8d, eax
      E.Bytes({0x45, 0x2B, 0x02});       // sub r8d, [r10]
      E.Bytes({0x45, 0x3B, 0x42, 0x04}); // cmp r8d, [r10+4]
      E.Bytes({0x0F, 0x83});             // jae bad
      ToBadAddress.push_back(E.Rel32());
      E.Bytes({0x41, 0xF6, 0xC0, 0x07}); // test r8b, 7
      E.Bytes({0x0F, 0x85});             // jnz bad
      ToBadAddress.push_back(E.Rel32());
      E.Bytes({0x4D, 0x03, 0x42, 0x08}); // add r8, [r10+8]
      E.Bytes({0x41, 0xDD, I.Reg});      // fld qword [r8]
      break;
    }
    case TForm::AddEcx:
    case TForm::SubEcx:
      // Every path reaches an instruction with the same ecx, so rcx stays
      // at the value stack's base and each access names its slot.
      break;
    case TForm::IncEax:
      E.Bytes({0xFF, 0xC0}); // inc eax
      break;
    case TForm::Sahf:
      if (UseSahf) {
        E.Bytes({0x9E});
      } else {
        // The flags sahf would set, through popfq: SF ZF AF PF CF from ah.
        E.Bytes({0x50});                         // push rax
        E.Bytes({0x0F, 0xB6, 0xC4});             // movzx eax, ah
        E.Bytes({0x25, 0xD5, 0x00, 0x00, 0x00}); // and eax, 0xD5
        E.Bytes({0x50, 0x9D});                   // push rax; popfq
        E.Bytes({0x58});                         // pop rax
      }
      break;
    case TForm::Jcc:
      E.Bytes({0x0F, static_cast<uint8_t>(0x80 | I.Reg)}); // jcc rel32
      Jumps.push_back({E.Rel32(), I.Target});
      break;
    case TForm::Jmp:
      E.Bytes({0xE9}); // jmp rel32
      Jumps.push_back({E.Rel32(), I.Target});
      break;
    case TForm::JmpEax:
      E.Bytes({0x41, 0x83, 0x7B, OffStop, 0x00}); // cmp dword [r11+..], 0
      E.Bytes({0x0F, 0x85});                      // jne stopped
      ToStop.push_back(E.Rel32());
      E.Bytes({0xFF, 0xE0}); // jmp rax
      break;
    case TForm::Ret:
      // The result goes from st(0) to xmm0; the x87 stack is left empty.
      E.Bytes({0xDD, 0x5C, 0x24, 0xF8});             // fstp qword [rsp-8]
      E.Bytes({0xF2, 0x0F, 0x10, 0x44, 0x24, 0xF8}); // movsd xmm0, [rsp-8]
      E.Bytes({0xC3});
      break;
    case TForm::Verbatim:
      if (I.Operand == TOperand::ValueStack) {
        // fld/fstp qword [rcx+slot*8]
        const uint8_t ModRM = Image[I.At + 1];
        const int32_t Disp = I.Slot * 8;
        if (Disp == 0) {
          E.Bytes({Image[I.At], ModRM});
        } else if (Disp <= 127) {
          E.Bytes({Image[I.At], static_cast<uint8_t>(ModRM | 0x40),
                   static_cast<uint8_t>(Disp)});
        } else {
          E.Bytes({Image[I.At], static_cast<uint8_t>(ModRM | 0x80)});
          E.U32(static_cast<uint32_t>(Disp));
        }
        break;
      }
      E.Copy(Image + I.At, I.Length);
      break;
    case TForm::Push:
    case TForm::Pop:
      E.Copy(Image + I.At, I.Length);
      break;
    }
  }

  // Abort stubs: record the fault, restore rsp and rbx as they were at
  // entry, empty the x87 stack and return NaN.
  std::vector<size_t> ToCommon;
  auto Stub = [&](const std::vector<size_t> &From, TRunFault Fault) {
    if (From.empty())
      return;
    for (size_t At : From)
      E.Patch32(At,
                static_cast<int64_t>(E.Size()) - static_cast<int64_t>(At + 4));
    E.Bytes({0x41, 0xC7, 0x43, OffFault}); // mov dword [r11+..], fault
    E.U32(static_cast<uint32_t>(Fault));
    E.Bytes({0xE9}); // jmp common
    ToCommon.push_back(E.Rel32());
  };
  Stub(ToStop, TRunFault::Stopped);
  Stub(ToBadAddress, TRunFault::BadAddress);
  if (!ToCommon.empty()) {
    for (size_t At : ToCommon)
      E.Patch32(At,
                static_cast<int64_t>(E.Size()) - static_cast<int64_t>(At + 4));
    E.Bytes({0x49, 0x8B, 0x23});                 // mov rsp, [r11]
    E.Bytes({0x49, 0x8B, 0x5B, OffRbx});         // mov rbx, [r11+8]
    E.Bytes({0xDB, 0xE3});                       // fninit
    E.Bytes({0x41, 0xD9, 0x6B, OffControlWord}); // fldcw [r11+16]
    E.Bytes({0x48, 0xB8});                       // mov rax, NaN
    E.U64(QuietNaN);
    E.Bytes({0x66, 0x48, 0x0F, 0x6E, 0xC0}); // movq xmm0, rax
    E.Bytes({0xC3});
  }

  for (const TFixup &F : Jumps)
    E.Patch32(F.At, static_cast<int64_t>(LoweredAt[F.Target]) -
                        static_cast<int64_t>(F.At + 4));
  // A RIP-relative access is 6 bytes shorter than mov rax, imm64 + access.
  return Out.size() + 6 * RipForms;
}
