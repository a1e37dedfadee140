// The vector code generator of the batch evaluator (fast_batch_code.h).
//
// Frame of the generated function: the six callee-saved registers, then
// 64-byte slots at rsp (aligned to 64): three for the helper's operands,
// one for Inputs and the stack pointer to return to, the rest for values
// spilled across a call or when the registers run out.
//   r12 = Output, r13 = Bytes, r14 = Splats, r15 = offset
//   rbx, rbp = the first two input spans' addresses
// The next spans' addresses stay in caller-saved registers, loaded before
// the loop and again after a call.
#include "fast/fast_batch_code.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <iterator>
#include <limits>
#include <map>

#include "fast/byte_sink.h"
#include "fast/fast_math.h"

// glibc's vector math library; only their addresses are taken here, the
// generated code calls them with the vector calling convention.
#define TALLIX_MVEC_DECLARE(f)                                                 \
  void _ZGVeN8v_##f();                                                         \
  void _ZGVdN4v_##f();                                                         \
  void _ZGVbN2v_##f();
extern "C" {
TALLIX_MVEC_DECLARE(sin)
TALLIX_MVEC_DECLARE(cos)
TALLIX_MVEC_DECLARE(tan)
TALLIX_MVEC_DECLARE(asin)
TALLIX_MVEC_DECLARE(acos)
TALLIX_MVEC_DECLARE(atan)
TALLIX_MVEC_DECLARE(log)
TALLIX_MVEC_DECLARE(log10)
TALLIX_MVEC_DECLARE(log2)
TALLIX_MVEC_DECLARE(exp)
TALLIX_MVEC_DECLARE(sinh)
TALLIX_MVEC_DECLARE(cosh)
void _ZGVeN8vv_atan2();
void _ZGVdN4vv_atan2();
void _ZGVbN2vv_atan2();
}
#undef TALLIX_MVEC_DECLARE

namespace fast {
namespace {

constexpr int Rax = 0, Rsp = 4, Rbx = 3, R12 = 12, R14 = 14, R15 = 15;
constexpr int NoIndex = -1;
// Vector registers 0-13 hold values (the top ones the first inputs), 14
// and 15 are scratch.
constexpr int ValueRegisters = 14;
constexpr int Scratch = 15;
// An input beyond the pinned ones, for SSE: the spans may be aligned to 8
// bytes only.
constexpr int InputScratch = 14;
constexpr int32_t SlotBytes = 64;
constexpr int MaxPinned = 4;
// Registers for the input spans' addresses, the callee-saved ones first;
// none of the others is touched by the generated code other than by the
// call sequences, which end in a call. A span's address read from memory
// in every pass costs the pass its overlap with the previous one: the
// processor keeps that read behind the previous pass's store, and so
// behind its whole dependency chain.
constexpr int SpanRegisters[] = {Rbx, 5 /* rbp */, 8,           9, 10,
                                 11,  1 /* rcx */, 6 /* rsi */, 7 /* rdi */};
constexpr int CalleeSavedSpans = 2;
constexpr int MaxSpanRegisters = static_cast<int>(std::size(SpanRegisters));
constexpr int32_t ArgumentSlots = 3;
// The slot after the argument slots: Inputs, then the stack pointer
// before the frame.
constexpr int32_t InputsAt = ArgumentSlots * SlotBytes,
                  SavedRspAt = InputsAt + 8;
// Every finite argument goes to the vector library.
constexpr double Finite = std::numeric_limits<double>::max();
// exp, sinh and cosh overflow beyond (the library raises invalid for some
// of those): the scalar routine reports the overflow.
constexpr double OverflowLimit = 708.0;

struct TMem {
  int Base = Rsp;
  int Index = NoIndex;
  int32_t Disp = 0;
};

// An operand: a vector register or memory.
struct TOperand {
  bool IsReg = true;
  int Reg = 0;
  TMem Mem;
};

TOperand VReg(int Reg) {
  return {true, Reg, {}};
}
TOperand Memory(const TMem &Mem) {
  return {false, 0, Mem};
}

enum class TMap : uint8_t { M0F = 1, M0F38 = 2, M0F3A = 3 };

class TEmitter : public TByteSink {
public:
  explicit TEmitter(TVectorSet Set) : Set(Set) {}
  TVectorSet Set;

  // A packed-double instruction (66 prefix) of Map and Opcode: Reg is the
  // modrm reg field, Source the second operand for the three-operand
  // forms (-1 for none; the legacy form needs it equal to Reg), Rm the
  // last operand; Mask and Zero an AVX-512 opmask register (0 for none)
  // and zeroing.
  void Packed(TMap Map, uint8_t Opcode, int Reg, int Source, const TOperand &Rm,
              int Imm8 = -1, int Mask = 0, bool Zero = false) {
    const int RmReg = Rm.IsReg ? Rm.Reg : (Rm.Mem.Base & 15);
    const bool R = (Reg & 8) != 0;
    const bool X = !Rm.IsReg && Rm.Mem.Index != NoIndex && (Rm.Mem.Index & 8);
    const bool B = (RmReg & 8) != 0;
    const int V = Source < 0 ? 0 : Source;
    switch (Set) {
    case TVectorSet::Sse: {
      Byte(0x66);
      const uint8_t Rex = static_cast<uint8_t>(0x40 | (R << 2) | (X << 1) | B);
      if (Rex != 0x40)
        Byte(Rex);
      Byte(0x0F);
      if (Map == TMap::M0F3A)
        Byte(0x3A);
      else if (Map == TMap::M0F38)
        Byte(0x38);
      break;
    }
    case TVectorSet::Avx2:
      Byte(0xC4);
      Byte(static_cast<uint8_t>((!R << 7) | (!X << 6) | (!B << 5) |
                                static_cast<int>(Map)));
      Byte(static_cast<uint8_t>((((~V) & 15) << 3) | (1 << 2) | 1)); // L=1
      break;
    case TVectorSet::Avx512:
      Byte(0x62);
      Byte(static_cast<uint8_t>((!R << 7) | (!X << 6) | (!B << 5) | (1 << 4) |
                                static_cast<int>(Map)));
      Byte(static_cast<uint8_t>(0x80 | (((~V) & 15) << 3) | (1 << 2) | 1));
      Byte(static_cast<uint8_t>((Zero ? 0x80 : 0) | 0x48 | Mask)); // 512 bits
      break;
    }
    Byte(Opcode);
    ModRm(Reg, Rm);
    if (Imm8 >= 0)
      Byte(static_cast<uint8_t>(Imm8));
  }

  void ModRm(int Reg, const TOperand &Rm) {
    const auto R = static_cast<uint8_t>((Reg & 7) << 3);
    if (Rm.IsReg) {
      Byte(static_cast<uint8_t>(0xC0 | R | (Rm.Reg & 7)));
      return;
    }
    const TMem &M = Rm.Mem;
    if (M.Index != NoIndex || (M.Base & 7) == 4) {
      Byte(static_cast<uint8_t>(0x80 | R | 4));
      const int Index = M.Index == NoIndex ? 4 : (M.Index & 7);
      Byte(static_cast<uint8_t>((Index << 3) | (M.Base & 7)));
    } else {
      Byte(static_cast<uint8_t>(0x80 | R | (M.Base & 7)));
    }
    U32(static_cast<uint32_t>(M.Disp));
  }

  void Load(int Reg, const TOperand &From) {
    if (From.IsReg) {
      if (From.Reg != Reg)
        Packed(TMap::M0F, 0x28, Reg, -1, From); // movapd
    } else {
      Packed(TMap::M0F, 0x10, Reg, -1, From); // movupd
    }
  }
  void Store(const TMem &To, int Reg) {
    Packed(TMap::M0F, 0x11, Reg, -1, Memory(To));
  }
  // Dst = Dst op Rm
  void Arith(uint8_t Opcode, int Dst, const TOperand &Rm) {
    Packed(TMap::M0F, Opcode, Dst, Dst, Rm);
  }
  void Sqrt(int Dst, const TOperand &Rm) {
    Packed(TMap::M0F, 0x51, Dst, -1, Rm);
  }
  // roundpd, or vrndscalepd with the same immediate.
  void Round(int Dst, const TOperand &Rm, int Mode) {
    Packed(TMap::M0F3A, 0x09, Dst, -1, Rm, Mode);
  }

  void MovImm64(int Gpr, uint64_t Value) {
    Byte(static_cast<uint8_t>(Gpr >= 8 ? 0x49 : 0x48));
    Byte(static_cast<uint8_t>(0xB8 + (Gpr & 7)));
    U64(Value);
  }
  void Call(const void *Function) {
    MovImm64(Rax, reinterpret_cast<uint64_t>(Function));
    Bytes({0xFF, 0xD0}); // call rax
  }
};

constexpr uint8_t OpAdd = 0x58, OpMul = 0x59, OpSub = 0x5C, OpDiv = 0x5E,
                  OpAnd = 0x54, OpAndNot = 0x55, OpOr = 0x56, OpXor = 0x57,
                  OpCompare = 0xC2;
// Comparison predicates; the signalling ones raise invalid for a quiet
// NaN as comisd does. The legacy encoding has the first eight only.
constexpr uint8_t LessOrdered = 0x01, LessEqualOrdered = 0x02, NotLess = 0x05,
                  NotLessEqual = 0x06, NotGreaterEqual = 0x09,
                  GreaterEqualOrdered = 0x0D, EqualOrUnordered = 0x18,
                  NotEqualOrdered = 0x1C, NotLessUnordered = 0x15;

struct TValue {
  enum class TKind : uint8_t { Reg, Input, Splat, Frame };
  TKind Kind = TKind::Reg;
  int32_t Index = 0; // register, input span, splat slot or frame slot
  bool IsConst = false;
  double Const = 0.0;
};

class TGenerator {
public:
  TGenerator(TVectorSet Set, TBatchHelper Helper,
             const std::function<int32_t(int32_t)> &InputOf,
             const std::function<double *(int32_t)> &CellOf,
             std::vector<TBatchSplat> &Splats)
      : E(Set), Helper(Helper), InputOf(InputOf), CellOf(CellOf),
        Splats(Splats) {}

  bool Generate(const TProgram &Program);
  bool Loop(const TProgram &Program, bool Streaming);
  TEmitter E;
  std::string Error;

private:
  bool Fail(const std::string &Why) {
    if (Error.empty())
      Error = Why;
    return false;
  }
  int32_t ConstSlot(double Value);
  int32_t NewFrameSlot();
  void Release(const TValue &Value);
  int Allocate();
  void Spill(TValue &Value);
  void SpillAll();
  TOperand Operand(const TValue &Value);
  int Owned(const TValue &Value);
  TValue Pop() {
    TValue Top = Stack.back();
    Stack.pop_back();
    return Top;
  }
  void PushReg(int Reg) {
    Used[Reg] = true;
    Stack.push_back({TValue::TKind::Reg, Reg});
  }
  TMem FrameMem(int32_t Slot) const { return {Rsp, NoIndex, Slot * SlotBytes}; }

  bool Apply(TOperation Operation, bool Shortcut);
  void Arithmetic(uint8_t Opcode, bool Commutes);
  void Reciprocal();
  void Compare(TOperation Operation);
  void CompareSse(TOperation Operation);
  bool IfInline();
  void NonZeroSse(int Reg);
  void LogicInline(TOperation Operation);
  void SgnInline();
  void MaxMinInline(bool IsMax, bool Shortcut);
  void IntPowerConst(int Reg, int32_t n);
  void CallGuarded(const void *Function, TOperation Operation, int Operands,
                   double Limit);
  void CallHelper(TOperation Operation, bool Shortcut, int Operands,
                  bool LaneByLane = false);
  const void *Mvec(const void *Zmm, const void *Ymm, const void *Xmm) const;

  TBatchHelper Helper;
  const std::function<int32_t(int32_t)> &InputOf;
  const std::function<double *(int32_t)> &CellOf;
  std::vector<TBatchSplat> &Splats;
  std::map<uint64_t, int32_t> ConstSlots;
  std::map<double *, int32_t> CellSlots;
  std::vector<TValue> Stack;
  bool Used[16] = {};
  // Inputs 0 .. PinnedCount - 1 live in the top value registers while
  // PinnedValid says so.
  int PinnedCount = 0;
  bool PinnedValid[MaxPinned] = {};
  // Inputs 0 .. SpanCount - 1 have their span's address in SpanRegisters
  // while SpanValid says so.
  int SpanCount = 0;
  bool SpanValid[MaxSpanRegisters] = {};
  void LoadInputs();
  void LoadSpan(int Input, bool InputsInRax = false);
  void Call(const void *Function) {
    E.Call(Function);
    std::fill(std::begin(PinnedValid), std::end(PinnedValid), false);
    std::fill(std::begin(SpanValid) + CalleeSavedSpans, std::end(SpanValid),
              false);
  }
  int32_t FrameSlots = ArgumentSlots + 1;
  std::vector<int32_t> FreeSlots;
};

int32_t TGenerator::ConstSlot(double Value) {
  const uint64_t Bits = std::bit_cast<uint64_t>(Value);
  auto Found = ConstSlots.find(Bits);
  if (Found != ConstSlots.end())
    return Found->second;
  const auto Slot = static_cast<int32_t>(Splats.size());
  Splats.push_back({nullptr, Value});
  ConstSlots[Bits] = Slot;
  return Slot;
}

int32_t TGenerator::NewFrameSlot() {
  if (!FreeSlots.empty()) {
    const int32_t Slot = FreeSlots.back();
    FreeSlots.pop_back();
    return Slot;
  }
  return FrameSlots++;
}

void TGenerator::Release(const TValue &Value) {
  if (Value.Kind == TValue::TKind::Reg)
    Used[Value.Index] = false;
  else if (Value.Kind == TValue::TKind::Frame)
    FreeSlots.push_back(Value.Index);
}

void TGenerator::Spill(TValue &Value) {
  const int32_t Slot = NewFrameSlot();
  E.Store(FrameMem(Slot), Value.Index);
  Used[Value.Index] = false;
  Value = {TValue::TKind::Frame, Slot};
}

// Every vector register is caller-saved.
void TGenerator::SpillAll() {
  for (TValue &Value : Stack)
    if (Value.Kind == TValue::TKind::Reg)
      Spill(Value);
}

// The deepest register value goes to the frame when none is free: the
// newest values are the next operations' operands.
int TGenerator::Allocate() {
  for (int r = 0; r < ValueRegisters - PinnedCount; ++r)
    if (!Used[r]) {
      Used[r] = true;
      return r;
    }
  for (TValue &Value : Stack)
    if (Value.Kind == TValue::TKind::Reg) {
      const int r = Value.Index;
      Spill(Value);
      Used[r] = true;
      return r;
    }
  Fail("out of vector registers");
  return Scratch;
}

// mov rax, [rsp + InputsAt]
void TGenerator::LoadInputs() {
  E.Bytes({0x48, 0x8B, 0x84, 0x24});
  E.U32(static_cast<uint32_t>(InputsAt));
}

// mov reg, [rax + 8 * Input], Inputs in rax
void TGenerator::LoadSpan(int Input, bool InputsInRax) {
  if (!InputsInRax)
    LoadInputs();
  const int Reg = SpanRegisters[Input];
  E.Byte(static_cast<uint8_t>(Reg >= 8 ? 0x4C : 0x48));
  E.Byte(0x8B);
  E.Byte(static_cast<uint8_t>(0x80 | ((Reg & 7) << 3) | Rax));
  E.U32(static_cast<uint32_t>(Input * 8));
  SpanValid[Input] = true;
}

// An input operand reads its span through its span register, or through
// rax loaded just before the instruction that uses it; the first inputs
// are read once into their own vector registers (again after a call,
// which clobbers them).
TOperand TGenerator::Operand(const TValue &Value) {
  switch (Value.Kind) {
  case TValue::TKind::Reg:
    return VReg(Value.Index);
  case TValue::TKind::Input: {
    const bool Pinned = Value.Index < PinnedCount;
    const int Reg = ValueRegisters - 1 - Value.Index;
    if (Pinned && PinnedValid[Value.Index])
      return VReg(Reg);
    int Base = Rax;
    if (Value.Index < SpanCount) {
      if (!SpanValid[Value.Index])
        LoadSpan(Value.Index);
      Base = SpanRegisters[Value.Index];
    } else {
      LoadInputs();
      E.Bytes({0x48, 0x8B, 0x80}); // mov rax, [rax + disp32]
      E.U32(static_cast<uint32_t>(Value.Index * 8));
    }
    const TOperand Span = Memory({Base, R15, 0});
    if (!Pinned && E.Set != TVectorSet::Sse)
      return Span;
    if (!Pinned) { // SSE arithmetic needs aligned memory operands
      E.Load(InputScratch, Span);
      return VReg(InputScratch);
    }
    E.Load(Reg, Span);
    PinnedValid[Value.Index] = true;
    return VReg(Reg);
  }
  case TValue::TKind::Splat:
    return Memory(
        {R14, NoIndex, Value.Index * static_cast<int32_t>(SplatStride)});
  case TValue::TKind::Frame:
    return Memory(FrameMem(Value.Index));
  }
  return VReg(Scratch);
}

int TGenerator::Owned(const TValue &Value) {
  if (Value.Kind == TValue::TKind::Reg)
    return Value.Index;
  const TOperand From = Operand(Value);
  Release(Value);
  const int Reg = Allocate();
  E.Load(Reg, From);
  return Reg;
}

void TGenerator::Arithmetic(uint8_t Opcode, bool Commutes) {
  TValue b = Pop();
  TValue a = Pop();
  if (Commutes && a.Kind != TValue::TKind::Reg && b.Kind == TValue::TKind::Reg)
    std::swap(a, b);
  const int Dst = Owned(a);
  E.Arith(Opcode, Dst, Operand(b));
  Release(b);
  PushReg(Dst);
}

void TGenerator::Reciprocal() {
  TValue x = Pop();
  const int Dst = Allocate();
  E.Load(Dst, Operand({TValue::TKind::Splat, ConstSlot(1.0)}));
  E.Arith(OpDiv, Dst, Operand(x));
  Release(x);
  PushReg(Dst);
}

// Square and multiply, unrolled, in the scalar code's order.
void TGenerator::IntPowerConst(int Reg, int32_t n) {
  uint32_t Bits = static_cast<uint32_t>(n);
  if (n < 0) {
    E.Load(Scratch, Operand({TValue::TKind::Splat, ConstSlot(1.0)}));
    E.Arith(OpDiv, Scratch, VReg(Reg));
    E.Load(Reg, VReg(Scratch));
    Bits = 0u - Bits;
  }
  if (Bits == 0) {
    E.Load(Reg, Operand({TValue::TKind::Splat, ConstSlot(1.0)}));
    return;
  }
  bool HaveProduct = false;
  while (Bits != 0) {
    if (Bits & 1u) {
      if (HaveProduct)
        E.Arith(OpMul, Scratch, VReg(Reg));
      else
        E.Load(Scratch, VReg(Reg));
      HaveProduct = true;
    }
    Bits >>= 1;
    if (Bits != 0)
      E.Arith(OpMul, Reg, VReg(Reg));
  }
  E.Load(Reg, VReg(Scratch));
}

// A vector library routine (operands in registers 0 and 1, the result in
// register 0) where every argument is finite and below Limit in
// magnitude; else the vector goes lane by lane through the scalar code's
// routine, which gives the scalar code's special values and flags (the
// vector routines raise invalid for a quiet NaN, overflow for huge
// trigonometric arguments, nothing for an infinite exponent). The test
// raises no flag for a quiet NaN (a signalling one raises invalid, as its
// lane's routine does). It is kept to few vector instructions: the
// library routines keep the vector units busy, so each one the test adds
// costs its full share of a pass, latency hidden or not.
void TGenerator::CallGuarded(const void *Function, TOperation Operation,
                             int Operands, double Limit) {
  std::vector<TValue> Args(static_cast<size_t>(Operands));
  for (int i = Operands - 1; i >= 0; --i)
    Args[static_cast<size_t>(i)] = Pop();
  SpillAll();
  for (int i = 0; i < Operands; ++i) {
    const TValue &Arg = Args[static_cast<size_t>(i)];
    E.Load(i, Operand(Arg));
    Release(Arg);
  }
  const int32_t AbsMask =
      ConstSlot(std::bit_cast<double>(0x7FFFFFFFFFFFFFFFULL));
  const int32_t LimitSlot = ConstSlot(Limit);
  const TOperand Abs = Operand({TValue::TKind::Splat, AbsMask});
  const TOperand Bound = Operand({TValue::TKind::Splat, LimitSlot});
  if (E.Set == TVectorSet::Avx512) {
    // k1 = the lanes that go lane by lane: not finite (vfpclasspd, which
    // raises nothing), or |x| >= Limit or unordered (a quiet compare).
    for (int i = 0; i < Operands; ++i) {
      const int Mask = i == 0 ? 1 : 2;
      if (Limit == Finite) {
        // vfpclasspd k, zmm_i, NaN or infinite
        E.Packed(TMap::M0F3A, 0x66, Mask, -1, VReg(i), 0x99);
      } else {
        E.Packed(TMap::M0F, OpAnd, Scratch, i, Abs);
        E.Packed(TMap::M0F, OpCompare, Mask, Scratch, Bound, NotLessUnordered);
      }
      if (i != 0)
        E.Bytes({0xC5, 0xF5, 0x45, 0xCA}); // korb k1, k1, k2
    }
    E.Bytes({0xC5, 0xF9, 0x98, 0xC9});    // kortestb k1, k1
    E.Bytes({0x0F, 0x85});                // jnz lane by lane
  } else if (E.Set == TVectorSet::Avx2) { // the same test, sign bits
    for (int i = 0; i < Operands; ++i) {
      const int Reg = i == 0 ? Scratch : InputScratch;
      E.Packed(TMap::M0F, OpAnd, Reg, i, Abs);
      E.Packed(TMap::M0F, OpCompare, Reg, Reg, Bound, NotLessUnordered);
      if (i != 0)
        E.Arith(OpOr, Scratch, VReg(InputScratch));
    }
    E.Packed(TMap::M0F38, 0x0F, Scratch, -1, VReg(Scratch)); // vtestpd
    E.Bytes({0x0F, 0x85});                                   // jnz lane by lane
  } else { // |x| - Limit negative in both lanes: no quiet compare here
    for (int i = 0; i < Operands; ++i) {
      E.Load(Scratch, VReg(i));
      E.Arith(OpAnd, Scratch, Abs);
      E.Arith(OpSub, Scratch, Bound);
      E.Packed(TMap::M0F, 0x50, Rax, -1, VReg(Scratch)); // movmskpd eax
      if (i == 0)
        E.Bytes({0x89, 0xC2}); // mov edx, eax
      else
        E.Bytes({0x21, 0xC2}); // and edx, eax
    }
    E.Bytes({0x80, 0xFA, 0x03}); // cmp dl, 3: both lanes negative
    E.Bytes({0x0F, 0x85});       // jne lane by lane
  }
  const size_t ToSlow = E.Code.size();
  E.U32(0);
  Call(Function);
  E.Byte(0xE9); // jmp done
  const size_t ToDone = E.Code.size();
  E.U32(0);
  auto Bind = [this](size_t At) {
    const auto Rel = static_cast<uint32_t>(static_cast<int64_t>(E.Code.size()) -
                                           static_cast<int64_t>(At + 4));
    for (int i = 0; i < 4; ++i)
      E.Code[At + i] = static_cast<uint8_t>(Rel >> (8 * i));
  };
  Bind(ToSlow);
  for (int i = 0; i < Operands; ++i) // the operands are still in place
    E.Store(FrameMem(i), i);
  E.Bytes({0x48, 0x89, 0xE7}); // mov rdi, rsp
  E.Byte(0xBE);                // mov esi, imm32
  E.U32(static_cast<uint32_t>(Operation));
  E.Byte(0xBA); // mov edx, 2: lane by lane
  E.U32(2);
  Call(reinterpret_cast<const void *>(Helper));
  E.Load(0, Memory(FrameMem(0)));
  Bind(ToDone);
  PushReg(0);
}

// The AVX predicate of a comparison, signalling so that a NaN raises
// invalid as the scalar comparison does.
uint8_t AvxPredicate(TOperation Operation) {
  switch (Operation) {
  case TOperation::BooleanEQ:
    return 0x18; // equal or unordered
  case TOperation::BooleanNE:
    return 0x1C; // ordered and not equal
  case TOperation::BooleanLT:
    return 0x09; // less or unordered
  case TOperation::BooleanGE:
    return 0x0D; // ordered, greater or equal
  case TOperation::BooleanGT:
    return 0x0E; // ordered and greater
  default:
    return 0x0A; // less, equal or unordered (BooleanLE)
  }
}

// A comparison as 1 or 0: one AVX compare, or the legacy predicates.
void TGenerator::Compare(TOperation Operation) {
  if (E.Set == TVectorSet::Sse) {
    CompareSse(Operation);
    return;
  }
  const uint8_t Predicate = AvxPredicate(Operation);
  TValue b = Pop();
  const int Dst = Owned(Pop());
  const TOperand Right = Operand(b);
  if (E.Set == TVectorSet::Avx2) {
    E.Packed(TMap::M0F, 0xC2, Dst, Dst, Right, Predicate); // vcmppd
    E.Arith(OpAnd, Dst, Operand({TValue::TKind::Splat, ConstSlot(1.0)}));
  } else {
    E.Packed(TMap::M0F, 0xC2, 1, Dst, Right, Predicate); // vcmppd k1
    E.Packed(TMap::M0F, 0x10, Dst, -1, // vmovupd dst {k1}{z}, 1
             Operand({TValue::TKind::Splat, ConstSlot(1.0)}), -1, 1, true);
  }
  Release(b);
  PushReg(Dst);
}

// The comparisons with the legacy predicates, all signalling: a < b or
// unordered is not (b <= a), a >= b is b <= a ordered, and so on; a == b
// or unordered is neither a < b nor b < a.
void TGenerator::CompareSse(TOperation Operation) {
  using enum TOperation;
  const TOperand One = Operand({TValue::TKind::Splat, ConstSlot(1.0)});
  TValue b = Pop();
  TValue a = Pop();
  if (Operation == BooleanEQ || Operation == BooleanNE) {
    const int Dst = Owned(a);
    E.Load(Scratch, Operand(b));
    Release(b);
    E.Load(InputScratch, VReg(Scratch));
    E.Packed(TMap::M0F, OpCompare, InputScratch, InputScratch, VReg(Dst),
             LessOrdered); // b < a
    E.Packed(TMap::M0F, OpCompare, Dst, Dst, VReg(Scratch),
             LessOrdered); // a < b
    E.Arith(OpOr, Dst, VReg(InputScratch));
    E.Arith(Operation == BooleanNE ? OpAnd : OpAndNot, Dst, One);
    PushReg(Dst);
    return;
  }
  const int Dst = Owned(b);
  E.Packed(TMap::M0F, OpCompare, Dst, Dst, Operand(a),
           Operation == BooleanLT   ? NotLessEqual
           : Operation == BooleanGE ? LessEqualOrdered
           : Operation == BooleanGT ? LessOrdered
                                    : NotLess);
  Release(a);
  E.Arith(OpAnd, Dst, One);
  PushReg(Dst);
}

// IF: a where c is neither 0 nor NaN (ordered and not equal, signalling
// as the scalar comparison with 0 is), else b.
bool TGenerator::IfInline() {
  if (E.Set == TVectorSet::Sse) {
    TValue c = Pop();
    TValue b = Pop();
    TValue a = Pop();
    E.Load(Scratch, Operand(c));
    Release(c);
    NonZeroSse(Scratch);
    const int Dst = Owned(b);
    E.Load(InputScratch, Operand(a));
    Release(a);
    E.Arith(OpAnd, InputScratch, VReg(Scratch));
    E.Arith(OpAndNot, Scratch, VReg(Dst));
    E.Arith(OpOr, Scratch, VReg(InputScratch));
    E.Load(Dst, VReg(Scratch));
    PushReg(Dst);
    return true;
  }
  TValue c = Pop();
  TValue b = Pop();
  TValue a = Pop();
  constexpr uint8_t NotEqualOrderedSignalling = 0x1C;
  const TOperand Zero = Operand({TValue::TKind::Splat, ConstSlot(0.0)});
  E.Load(Scratch, Operand(c));
  Release(c);
  const int Dst = Owned(b);
  if (E.Set == TVectorSet::Avx2) {
    E.Packed(TMap::M0F, 0xC2, Scratch, Scratch, Zero,
             NotEqualOrderedSignalling);
    // vblendvpd dst, dst, a, mask (the mask register in the immediate)
    E.Packed(TMap::M0F3A, 0x4B, Dst, Dst, Operand(a), Scratch << 4);
  } else {
    E.Packed(TMap::M0F, 0xC2, 1, Scratch, Zero, NotEqualOrderedSignalling);
    E.Packed(TMap::M0F38, 0x65, Dst, Dst, Operand(a), -1, 1); // vblendmpd
  }
  Release(a);
  PushReg(Dst);
  return true;
}

// Reg becomes all ones where it is neither 0 nor NaN, else zeros: 0 < |x|,
// ordered and signalling (the legacy predicates have no "not equal,
// ordered, signalling"). Uses InputScratch.
void TGenerator::NonZeroSse(int Reg) {
  E.Arith(OpAnd, Reg,
          Operand({TValue::TKind::Splat,
                   ConstSlot(std::bit_cast<double>(0x7FFFFFFFFFFFFFFFULL))}));
  E.Load(InputScratch, VReg(Reg));
  E.Arith(OpXor, Reg, VReg(Reg));
  E.Packed(TMap::M0F, OpCompare, Reg, Reg, VReg(InputScratch), LessOrdered);
}

// AND, OR, XOR and NOT as the scalar code's zero tests give them: NaN
// counts as 0 and raises invalid, each operand tested whatever the other.
void TGenerator::LogicInline(TOperation Operation) {
  const TOperand Zero = Operand({TValue::TKind::Splat, ConstSlot(0.0)});
  const TOperand One = Operand({TValue::TKind::Splat, ConstSlot(1.0)});
  if (Operation == TOperation::Not) {
    const int Dst = Owned(Pop());
    if (E.Set == TVectorSet::Avx512) {
      E.Packed(TMap::M0F, OpCompare, 1, Dst, Zero, EqualOrUnordered);
      E.Packed(TMap::M0F, 0x10, Dst, -1, One, -1, 1, true);
    } else {
      if (E.Set == TVectorSet::Avx2) {
        E.Packed(TMap::M0F, OpCompare, Dst, Dst, Zero, EqualOrUnordered);
      } else {
        NonZeroSse(Dst);
        E.Arith(OpAndNot, Dst, One);
        PushReg(Dst);
        return;
      }
      E.Arith(OpAnd, Dst, One);
    }
    PushReg(Dst);
    return;
  }
  TValue b = Pop();
  const int Dst = Owned(Pop());
  E.Load(Scratch, Operand(b));
  Release(b);
  if (E.Set == TVectorSet::Avx512) {
    E.Packed(TMap::M0F, OpCompare, 1, Dst, Zero, NotEqualOrdered);
    E.Packed(TMap::M0F, OpCompare, 2, Scratch, Zero, NotEqualOrdered);
    // kandb, korb or kxorb k1, k1, k2
    const uint8_t Combine = Operation == TOperation::And  ? 0x41
                            : Operation == TOperation::Or ? 0x45
                                                          : 0x47;
    E.Bytes({0xC5, 0xF5, Combine, 0xCA});
    E.Packed(TMap::M0F, 0x10, Dst, -1, One, -1, 1, true);
    PushReg(Dst);
    return;
  }
  if (E.Set == TVectorSet::Avx2) {
    E.Packed(TMap::M0F, OpCompare, Dst, Dst, Zero, NotEqualOrdered);
    E.Packed(TMap::M0F, OpCompare, Scratch, Scratch, Zero, NotEqualOrdered);
  } else {
    NonZeroSse(Dst);
    NonZeroSse(Scratch);
  }
  E.Arith(Operation == TOperation::And  ? OpAnd
          : Operation == TOperation::Or ? OpOr
                                        : OpXor,
          Dst, VReg(Scratch));
  E.Arith(OpAnd, Dst, One);
  PushReg(Dst);
}

// SGN: 1 above 0 and for NaN (raising invalid), -1 below, +0 for both
// zeros.
void TGenerator::SgnInline() {
  const int Dst = Owned(Pop());
  const TOperand Zero = Operand({TValue::TKind::Splat, ConstSlot(0.0)});
  const TOperand One = Operand({TValue::TKind::Splat, ConstSlot(1.0)});
  const TOperand MinusOne = Operand({TValue::TKind::Splat, ConstSlot(-1.0)});
  if (E.Set == TVectorSet::Avx512) {
    E.Packed(TMap::M0F, OpCompare, 1, Dst, Zero, NotLessEqual);
    E.Packed(TMap::M0F, OpCompare, 2, Dst, Zero, LessOrdered);
    E.Packed(TMap::M0F, 0x10, Dst, -1, One, -1, 1, true);
    E.Packed(TMap::M0F, 0x10, Dst, -1, MinusOne, -1, 2, false);
  } else {
    E.Load(Scratch, VReg(Dst));
    E.Packed(TMap::M0F, OpCompare, Scratch, Scratch, Zero, LessOrdered);
    E.Packed(TMap::M0F, OpCompare, Dst, Dst, Zero, NotLessEqual);
    E.Arith(OpAnd, Dst, One);
    E.Arith(OpAnd, Scratch, MinusOne);
    E.Arith(OpOr, Dst, VReg(Scratch));
  }
  PushReg(Dst);
}

// MAX and MIN as the scalar code orders them: P is the x87 code's ST0 (b
// after the stack shortcut, else a), Q the other; MAX gives Q where P < Q
// or unordered, MIN where P >= Q, ordered. The comparison signals, so a
// NaN raises invalid; the select keeps the chosen operand's bits (signed
// zeros and NaN payloads as the scalar code passes them on).
void TGenerator::MaxMinInline(bool IsMax, bool Shortcut) {
  TValue b = Pop();
  TValue a = Pop();
  const TValue &P = Shortcut ? b : a;
  const TValue &Q = Shortcut ? a : b;
  const int Dst = Owned(P);
  if (E.Set == TVectorSet::Sse) {
    // mask = Q > P or unordered (MAX), Q <= P ordered (MIN)
    E.Load(Scratch, Operand(Q));
    E.Load(InputScratch, VReg(Scratch));
    E.Packed(TMap::M0F, OpCompare, InputScratch, InputScratch, VReg(Dst),
             IsMax ? NotLessEqual : LessEqualOrdered);
    E.Arith(OpAnd, Scratch, VReg(InputScratch));
    E.Arith(OpAndNot, InputScratch, VReg(Dst));
    E.Arith(OpOr, InputScratch, VReg(Scratch));
    E.Load(Dst, VReg(InputScratch));
  } else {
    const TOperand Right = Operand(Q);
    const uint8_t Predicate = IsMax ? NotGreaterEqual : GreaterEqualOrdered;
    if (E.Set == TVectorSet::Avx2) {
      E.Packed(TMap::M0F, OpCompare, Scratch, Dst, Right, Predicate);
      // vblendvpd dst, dst, q, mask (the mask register in the immediate)
      E.Packed(TMap::M0F3A, 0x4B, Dst, Dst, Right, Scratch << 4);
    } else {
      E.Packed(TMap::M0F, OpCompare, 1, Dst, Right, Predicate);
      E.Packed(TMap::M0F38, 0x65, Dst, Dst, Right, -1, 1); // vblendmpd
    }
  }
  Release(Q);
  PushReg(Dst);
}

// The helper works on the argument slots: operands in, result over the
// first.
void TGenerator::CallHelper(TOperation Operation, bool Shortcut, int Operands,
                            bool LaneByLane) {
  std::vector<TValue> Args(static_cast<size_t>(Operands));
  for (int i = Operands - 1; i >= 0; --i)
    Args[static_cast<size_t>(i)] = Pop();
  SpillAll();
  for (int i = 0; i < Operands; ++i) {
    const TValue &Arg = Args[static_cast<size_t>(i)];
    int Reg = Scratch;
    if (Arg.Kind == TValue::TKind::Reg)
      Reg = Arg.Index;
    else
      E.Load(Scratch, Operand(Arg));
    E.Store(FrameMem(i), Reg);
    Release(Arg);
  }
  E.Bytes({0x48, 0x89, 0xE7}); // mov rdi, rsp
  E.Byte(0xBE);                // mov esi, imm32
  E.U32(static_cast<uint32_t>(Operation));
  E.Byte(0xBA); // mov edx, imm32
  E.U32((Shortcut ? 1u : 0u) | (LaneByLane ? 2u : 0u));
  Call(reinterpret_cast<const void *>(Helper));
  const int Dst = Allocate();
  E.Load(Dst, Memory(FrameMem(0)));
  PushReg(Dst);
}

const void *TGenerator::Mvec(const void *Zmm, const void *Ymm,
                             const void *Xmm) const {
  return E.Set == TVectorSet::Avx512 ? Zmm
         : E.Set == TVectorSet::Avx2 ? Ymm
                                     : Xmm;
}

#define TALLIX_MVEC(f)                                                         \
  Mvec(reinterpret_cast<const void *>(&_ZGVeN8v_##f),                          \
       reinterpret_cast<const void *>(&_ZGVdN4v_##f),                          \
       reinterpret_cast<const void *>(&_ZGVbN2v_##f))

bool TGenerator::Apply(TOperation Operation, bool Shortcut) {
  using enum TOperation;
  switch (Operation) {
  case None:
  case Bracket:
  case If0:
  case FF0:
    return true;
  case Add:
    Arithmetic(OpAdd, true);
    return true;
  case Sub:
    Arithmetic(OpSub, false);
    return true;
  case Mul:
    Arithmetic(OpMul, true);
    return true;
  case Div:
    Arithmetic(OpDiv, false);
    return true;
  case Sqr:
  case Sqr3:
  case Sqr4: {
    const int Dst = Owned(Pop());
    if (Operation == Sqr3)
      E.Load(Scratch, VReg(Dst));
    E.Arith(OpMul, Dst, VReg(Dst));
    if (Operation == Sqr3)
      E.Arith(OpMul, Dst, VReg(Scratch));
    if (Operation == Sqr4)
      E.Arith(OpMul, Dst, VReg(Dst));
    PushReg(Dst);
    return true;
  }
  case SqrAdd: {
    TValue b = Pop();
    const int Dst = Owned(Pop());
    E.Arith(OpMul, Dst, VReg(Dst));
    E.Load(Scratch, Operand(b));
    Release(b);
    E.Arith(OpMul, Scratch, VReg(Scratch));
    E.Arith(OpAdd, Dst, VReg(Scratch));
    PushReg(Dst);
    return true;
  }
  case Sqrt:
  case Floor:
  case Trunc:
  case Ceil:
  case Round: {
    TValue x = Pop();
    const TOperand From = Operand(x);
    Release(x);
    const int Dst = Allocate();
    if (Operation == Sqrt)
      E.Sqrt(Dst, From);
    else // the modes of roundsd, no precision exception
      E.Round(Dst, From,
              Operation == Floor   ? 0x09
              : Operation == Ceil  ? 0x0A
              : Operation == Trunc ? 0x0B
                                   : 0x0C);
    PushReg(Dst);
    return true;
  }
  case Rev:
    Reciprocal();
    return true;
  case Abs: {
    const int Dst = Owned(Pop());
    const int32_t Mask =
        ConstSlot(std::bit_cast<double>(0x7FFFFFFFFFFFFFFFULL));
    E.Arith(OpAnd, Dst, Operand({TValue::TKind::Splat, Mask}));
    PushReg(Dst);
    return true;
  }
  case IntPower: {
    const TValue &Exponent = Stack.back();
    if (Exponent.IsConst && std::fabs(Exponent.Const) < 2147483647.0) {
      const int32_t n = IntPowerExponent(Pop().Const);
      const int Dst = Owned(Pop());
      IntPowerConst(Dst, n);
      PushReg(Dst);
    } else {
      CallHelper(Operation, Shortcut, 2);
    }
    return true;
  }
  case Sin:
  case Cos:
  case Tan:
  case Ctg:
  case Sec:
  case Csc: {
    // beyond 2^16 the scalar routine reduces the argument
    const TOperation Base = Operation == Ctg   ? Tan
                            : Operation == Sec ? Cos
                            : Operation == Csc ? Sin
                                               : Operation;
    CallGuarded(Base == Sin   ? TALLIX_MVEC(sin)
                : Base == Cos ? TALLIX_MVEC(cos)
                              : TALLIX_MVEC(tan),
                Base, 1, 65536.0);
    if (Base != Operation)
      Reciprocal();
    return true;
  }
  case ArcSin:
    CallGuarded(TALLIX_MVEC(asin), Operation, 1, Finite);
    return true;
  case ArcCos:
    CallGuarded(TALLIX_MVEC(acos), Operation, 1, Finite);
    return true;
  case ArcTan: // ±π/2 beyond; the library raises overflow for huge ones
    CallGuarded(TALLIX_MVEC(atan), Operation, 1, 1e15);
    return true;
  case Ln:
    CallGuarded(TALLIX_MVEC(log), Operation, 1, Finite);
    return true;
  case Log:
    CallGuarded(TALLIX_MVEC(log10), Operation, 1, Finite);
    return true;
  case Log2:
    CallGuarded(TALLIX_MVEC(log2), Operation, 1, Finite);
    return true;
  case Exp:
    CallGuarded(TALLIX_MVEC(exp), Operation, 1, OverflowLimit);
    return true;
  case SinH: {
    CallGuarded(TALLIX_MVEC(sinh), Operation, 1, OverflowLimit);
    // + 0: the scalar code gives +0 at -0
    const int Reg = Owned(Pop());
    E.Arith(OpAdd, Reg, Operand({TValue::TKind::Splat, ConstSlot(0.0)}));
    PushReg(Reg);
    return true;
  }
  case CosH:
    CallGuarded(TALLIX_MVEC(cosh), Operation, 1, OverflowLimit);
    return true;
  case ArcTan2: // the library raises invalid at (0, 0)
    CallHelper(Operation, false, 2, true);
    return true;
  case BooleanEQ:
  case BooleanNE:
  case BooleanLT:
  case BooleanGE:
  case BooleanGT:
  case BooleanLE:
    Compare(Operation);
    return true;
  case If1:
    if (IfInline())
      return true;
    break;
  case And:
  case Or:
  case Xor:
  case Not:
    LogicInline(Operation);
    return true;
  case Sgn:
    SgnInline();
    return true;
  case Max:
  case Min:
    MaxMinInline(Operation == Max, Shortcut);
    return true;
  case Rnd:
  case FldValue:
  case FstpValue:
  case FF1:
  case FF2:
    return Fail("an operation without vector code");
  default:
    break;
  }
  const TArity Arity = ArityOf(Operation);
  if (Arity.Pops < 1 || Arity.Pops > 3 || Arity.Pushes != 1)
    return Fail("an operation without vector code");
  CallHelper(Operation, Shortcut, Arity.Pops);
  return true;
}

#undef TALLIX_MVEC

bool TGenerator::Generate(const TProgram &Program) {
  const bool Avx = E.Set != TVectorSet::Sse;
  E.Code.reserve(1024);
  // push rbp, rbx, r12, r13, r14, r15; mov r11, rsp
  E.Bytes({0x55, 0x53, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57, 0x49,
           0x89, 0xE3});
  // The frame (its size patched at the end) is taken a page at a time,
  // touching every page, so that a deep formula meets a thread's guard
  // page instead of jumping over it.
  E.Byte(0xB8); // mov eax, imm32
  const size_t FrameAt = E.Code.size();
  E.U32(0);
  E.Bytes({0x3D, 0x00, 0x10, 0x00, 0x00});             // cmp eax, 4096
  E.Bytes({0x76, 0x13});                               // jbe +19
  E.Bytes({0x48, 0x81, 0xEC, 0x00, 0x10, 0x00, 0x00}); // sub rsp, 4096
  E.Bytes({0x48, 0x83, 0x0C, 0x24, 0x00});             // or qword [rsp], 0
  E.Bytes({0x2D, 0x00, 0x10, 0x00, 0x00});             // sub eax, 4096
  E.Bytes({0xEB, 0xE6});                               // jmp -26
  E.Bytes({0x48, 0x29, 0xC4});                         // sub rsp, rax
  E.Bytes({0x48, 0x83, 0xE4, 0xC0});                   // and rsp, -64
  E.Bytes({0x48, 0x83, 0x0C, 0x24, 0x00});             // or qword [rsp], 0
  E.Bytes({0x4C, 0x89, 0x9C, 0x24}); // mov [rsp + SavedRspAt], r11
  E.U32(static_cast<uint32_t>(SavedRspAt));
  E.Bytes({0x48, 0x89, 0xBC, 0x24}); // mov [rsp + InputsAt], rdi
  E.U32(static_cast<uint32_t>(InputsAt));
  E.Bytes({0x49, 0x89, 0xF4}); // mov r12, rsi
  E.Bytes({0x49, 0x89, 0xD5}); // mov r13, rdx
  E.Bytes({0x49, 0x89, 0xCE}); // mov r14, rcx
  E.Bytes({0x45, 0x31, 0xFF}); // xor r15d, r15d
  for (const TStep &Step : Program.Steps())
    if (Step.Kind == TStepKind::LoadParameter) {
      const int32_t Input = InputOf(Step.Index);
      PinnedCount = std::max(PinnedCount, std::min(MaxPinned, Input + 1));
      SpanCount = std::max(SpanCount, std::min(MaxSpanRegisters, Input + 1));
    }
  E.Bytes({0x4D, 0x85, 0xC0}); // test r8, r8
  E.Bytes({0x48, 0x89, 0xF8}); // mov rax, rdi
  for (int k = 0; k < SpanCount; ++k)
    LoadSpan(k, true);
  // A jump's displacement, bound later.
  auto Displacement = [this] {
    E.U32(0);
    return E.Code.size();
  };
  auto Bind = [this](size_t After) {
    const auto Rel = static_cast<uint32_t>(E.Code.size() - After);
    for (int i = 0; i < 4; ++i)
      E.Code[After - 4 + i] = static_cast<uint8_t>(Rel >> (8 * i));
  };
  E.Bytes({0x0F, 0x85}); // jnz
  const size_t ToStreaming = Displacement();
  // Both loops start from the state the prologue leaves.
  bool Pinned[MaxPinned], Spans[MaxSpanRegisters];
  std::copy(std::begin(PinnedValid), std::end(PinnedValid), Pinned);
  std::copy(std::begin(SpanValid), std::end(SpanValid), Spans);
  if (!Loop(Program, false))
    return false;
  E.Byte(0xE9); // jmp
  const size_t ToEnd = Displacement();
  Bind(ToStreaming);
  std::fill(std::begin(Used), std::end(Used), false);
  std::copy(std::begin(Pinned), std::end(Pinned), PinnedValid);
  std::copy(std::begin(Spans), std::end(Spans), SpanValid);
  if (!Loop(Program, true))
    return false;
  E.Bytes({0x0F, 0xAE, 0xF8}); // sfence: the streamed stores reach memory
  Bind(ToEnd);
  E.Bytes({0x48, 0x8B, 0xA4, 0x24}); // mov rsp, [rsp + SavedRspAt]
  E.U32(static_cast<uint32_t>(SavedRspAt));
  E.Bytes({0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x41, 0x5C, 0x5B, 0x5D});
  if (Avx)
    E.Bytes({0xC5, 0xF8, 0x77}); // vzeroupper
  E.Byte(0xC3);
  // The slots plus room for the alignment to 64.
  const auto Frame = static_cast<uint32_t>(FrameSlots * SlotBytes + SlotBytes);
  for (int i = 0; i < 4; ++i)
    E.Code[FrameAt + i] = static_cast<uint8_t>(Frame >> (8 * i));
  return Error.empty();
}

// One loop over the points; Streaming stores the results past the caches.
bool TGenerator::Loop(const TProgram &Program, bool Streaming) {
  const size_t Start = E.Code.size();
  for (const TStep &Step : Program.Steps()) {
    if (!Error.empty())
      return false;
    switch (Step.Kind) {
    case TStepKind::LoadConst: {
      TValue Value{TValue::TKind::Splat, ConstSlot(Step.Value)};
      Value.IsConst = true;
      Value.Const = Step.Value;
      Stack.push_back(Value);
      break;
    }
    case TStepKind::LoadParameter: {
      const int32_t Input = InputOf(Step.Index);
      if (Input >= 0) {
        Stack.push_back({TValue::TKind::Input, Input});
        break;
      }
      double *Cell = CellOf(Step.Index);
      if (Cell == nullptr)
        return Fail("no cell for a parameter");
      auto Found = CellSlots.find(Cell);
      if (Found == CellSlots.end()) {
        Found =
            CellSlots.emplace(Cell, static_cast<int32_t>(Splats.size())).first;
        Splats.push_back({Cell, 0.0});
      }
      Stack.push_back({TValue::TKind::Splat, Found->second});
      break;
    }
    case TStepKind::Apply:
      if (!Apply(Step.Operation, Step.Shortcut))
        return false;
      break;
    case TStepKind::IntegralHead:
    case TStepKind::IntegralTail:
      return Fail("an integral in vector code");
    }
  }
  if (Stack.size() != 1)
    return Fail("the operations do not leave exactly one value");
  const int Result = Owned(Pop());
  if (Streaming) // movntpd: the output is aligned to the vector
    E.Packed(TMap::M0F, 0x2B, Result, -1, Memory({R12, R15, 0}));
  else
    E.Store({R12, R15, 0}, Result);
  Release({TValue::TKind::Reg, Result});
  for (int k = 0; k < SpanCount; ++k) // as the loop's start expects them
    if (!SpanValid[k]) {
      LoadInputs();
      for (int j = k; j < SpanCount; ++j)
        LoadSpan(j, true);
      break;
    }
  const uint8_t Step = E.Set == TVectorSet::Avx512 ? 64
                       : E.Set == TVectorSet::Avx2 ? 32
                                                   : 16;
  E.Bytes({0x49, 0x83, 0xC7, Step}); // add r15, imm8
  E.Bytes({0x4D, 0x39, 0xEF});       // cmp r15, r13
  E.Bytes({0x0F, 0x82});             // jb loop
  E.U32(static_cast<uint32_t>(static_cast<int64_t>(Start) -
                              static_cast<int64_t>(E.Code.size() + 4)));
  return Error.empty();
}

} // namespace

bool TranslateBatch(const TProgram &Program, TVectorSet Set,
                    TBatchHelper Helper,
                    const std::function<int32_t(int32_t)> &InputOf,
                    const std::function<double *(int32_t)> &CellOf,
                    TBatchTranslation &Result, std::string &Error) {
  Result.Code.clear();
  Result.Splats.clear();
  TGenerator Generator(Set, Helper, InputOf, CellOf, Result.Splats);
  if (!Generator.Generate(Program)) {
    Error = Generator.Error;
    return false;
  }
  Result.Code = std::move(Generator.E.Code);
  return true;
}

} // namespace fast
