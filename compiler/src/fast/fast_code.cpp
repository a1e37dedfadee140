// The fast back end's code generator: the postfix operation list becomes
// straight x86-64 code over a virtual value stack whose entries live in
// xmm registers, frame slots, the constant pool or their parameter cells.
#include "fast/fast_code.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <vector>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "fast/byte_sink.h"
#include "fast/fast_math.h"
#include "host/executable_memory.h"
#include "host/watchdog.h"

extern "C" {
// Cell of a computed guest address in the registered array whose guest
// base is Array, or null when there is no such array (Array 0: none) or
// the address is outside it or not 8-byte aligned in it.
double *TallixFastCell(const fast::TRunState *Run, uint32_t Guest,
                       uint32_t Array) {
  for (uint32_t i = 0; i < Run->ArrayCount; ++i) {
    const THostArrayEntry &Entry = Run->Arrays[i];
    if (Array == 0 || Entry.GuestBase != Array)
      continue;
    const uint32_t Offset = Guest - Entry.GuestBase;
    if (Offset >= Entry.Length || Offset % 8 != 0)
      return nullptr;
    return reinterpret_cast<double *>(Entry.Host + Offset);
  }
  return nullptr;
}
}

namespace fast {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
constexpr double StateScale = std::bit_cast<double>(0x3DF0000000100000ULL);
constexpr uint8_t OffStop = offsetof(TRunState, Stop);
constexpr uint8_t OffFault = offsetof(TRunState, Fault);
constexpr uint32_t MxcsrInvalid = 0x01, MxcsrZeroDivide = 0x04,
                   MxcsrOverflow = 0x08;
constexpr uint16_t StatusInvalid = 0x01, StatusZeroDivide = 0x04,
                   StatusOverflow = 0x08;

// xmm14 and xmm15 are scratch; the value stack gets the others.
constexpr int ValueRegisters = 14;
constexpr int Scratch = 15;
// Callee-saved registers that count the steps of nested integrals.
constexpr int CounterRegisters[] = {3, 12, 13, 14}; // rbx, r12, r13, r14
// Frame slots lie below the five saved registers.
constexpr int32_t SavedBytes = 40;

// --- a small x86-64 assembler ----------------------------------------------

// The r/m operand of an instruction.
struct TRm {
  // Cells: [r11 + Disp], r11 holding the cell base.
  enum class TKind : uint8_t { Reg, Frame, Pool, Rax, Rdx, Cells };
  TKind Kind = TKind::Reg;
  int Reg = 0;        // xmm or general register number for Reg
  int32_t Disp = 0;   // Frame: rbp-relative displacement
  int32_t PoolAt = 0; // Pool: byte offset in the constant pool
};

TRm Xmm(int Reg) {
  return {TRm::TKind::Reg, Reg, 0, 0};
}

class TAssembler : public TByteSink {
public:
  std::vector<double> Pool; // two doubles per entry: 16-byte aligned pairs
  std::map<uint64_t, int32_t> PoolIndex;
  struct TPoolFixup {
    size_t At;      // rel32 position
    size_t End;     // end of the instruction
    int32_t PoolAt; // byte offset in the pool
  };
  std::vector<TPoolFixup> PoolFixups;
  bool Calls = false; // the code calls out

  void Patch32(size_t At, int64_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
      Code[At + i] = static_cast<uint8_t>(u >> (8 * i));
  }

  // Pool entry for a 16-byte pair (Low, High).
  int32_t Constant(double Low, double High = 0.0) {
    const uint64_t Key = std::bit_cast<uint64_t>(Low) ^
                         (std::bit_cast<uint64_t>(High) * 0x9E3779B97F4A7C15);
    auto Found = PoolIndex.find(Key);
    if (Found != PoolIndex.end() &&
        std::bit_cast<uint64_t>(Pool[Found->second / 8]) ==
            std::bit_cast<uint64_t>(Low) &&
        std::bit_cast<uint64_t>(Pool[Found->second / 8 + 1]) ==
            std::bit_cast<uint64_t>(High))
      return Found->second;
    const auto At = static_cast<int32_t>(Pool.size() * 8);
    Pool.push_back(Low);
    Pool.push_back(High);
    PoolIndex[Key] = At;
    return At;
  }
  TRm PoolOperand(double Value) {
    return {TRm::TKind::Pool, 0, 0, Constant(Value)};
  }

  // [prefix] [REX] 0F op... modrm [disp] [imm8]: Reg is the modrm reg
  // field (xmm or general register), Rm the operand.
  void Op(uint8_t Prefix, std::initializer_list<uint8_t> Opcode, int Reg,
          const TRm &Rm, bool Wide = false, int Imm8 = -1) {
    if (Prefix != 0)
      Byte(Prefix);
    uint8_t Rex = 0x40;
    if (Wide)
      Rex |= 8;
    if (Reg & 8)
      Rex |= 4;
    if ((Rm.Kind == TRm::TKind::Reg && (Rm.Reg & 8)) ||
        Rm.Kind == TRm::TKind::Cells)
      Rex |= 1;
    if (Rex != 0x40)
      Byte(Rex);
    Byte(0x0F);
    Bytes(Opcode);
    const auto R = static_cast<uint8_t>((Reg & 7) << 3);
    size_t PoolAt = 0;
    switch (Rm.Kind) {
    case TRm::TKind::Reg:
      Byte(static_cast<uint8_t>(0xC0 | R | (Rm.Reg & 7)));
      break;
    case TRm::TKind::Frame:
      Byte(static_cast<uint8_t>(0x80 | R | 5)); // [rbp + disp32]
      U32(static_cast<uint32_t>(Rm.Disp));
      break;
    case TRm::TKind::Cells:
      Byte(static_cast<uint8_t>(0x80 | R | 3)); // [r11 + disp32]
      U32(static_cast<uint32_t>(Rm.Disp));
      break;
    case TRm::TKind::Pool:
      Byte(static_cast<uint8_t>(R | 5)); // [rip + disp32]
      PoolAt = Size();
      U32(0);
      break;
    case TRm::TKind::Rax:
      Byte(R); // [rax]
      break;
    case TRm::TKind::Rdx:
      Byte(static_cast<uint8_t>(R | 2)); // [rdx]
      break;
    }
    if (Imm8 >= 0)
      Byte(static_cast<uint8_t>(Imm8));
    if (Rm.Kind == TRm::TKind::Pool)
      PoolFixups.push_back({PoolAt, Size(), Rm.PoolAt});
  }

  // An x87 instruction on a memory operand: Opcode /Slash (no REX).
  void X87(uint8_t Opcode, int Slash, const TRm &Rm) {
    if (Rm.Kind == TRm::TKind::Cells)
      Byte(0x41); // REX.B
    Byte(Opcode);
    const auto R = static_cast<uint8_t>(Slash << 3);
    switch (Rm.Kind) {
    case TRm::TKind::Cells:
      Byte(static_cast<uint8_t>(0x80 | R | 3));
      U32(static_cast<uint32_t>(Rm.Disp));
      break;
    case TRm::TKind::Frame:
      Byte(static_cast<uint8_t>(0x80 | R | 5));
      U32(static_cast<uint32_t>(Rm.Disp));
      break;
    case TRm::TKind::Pool:
      Byte(static_cast<uint8_t>(R | 5));
      U32(0);
      PoolFixups.push_back({Size() - 4, Size(), Rm.PoolAt});
      break;
    case TRm::TKind::Rax:
      Byte(R);
      break;
    case TRm::TKind::Rdx:
      Byte(static_cast<uint8_t>(R | 2));
      break;
    case TRm::TKind::Reg:
      Byte(static_cast<uint8_t>(0xC0 | R | (Rm.Reg & 7)));
      break;
    }
  }

  void MovsdLoad(int Reg, const TRm &Rm) { Op(0xF2, {0x10}, Reg, Rm); }
  void MovsdStore(const TRm &Rm, int Reg) { Op(0xF2, {0x11}, Reg, Rm); }
  void Movapd(int To, int From) {
    if (To != From)
      Op(0x66, {0x28}, To, Xmm(From));
  }
  void Xorpd(int Reg) { Op(0x66, {0x57}, Reg, Xmm(Reg)); }
  void Comisd(int Reg, const TRm &Rm) { Op(0x66, {0x2F}, Reg, Rm); }
  // Quiet compare: a quiet NaN raises nothing.
  void Ucomisd(int Reg, const TRm &Rm) { Op(0x66, {0x2E}, Reg, Rm); }
  // cmovcc rax, rcx
  void CmovRaxRcx(uint8_t Condition) {
    Bytes({0x48, 0x0F, static_cast<uint8_t>(0x40 | Condition), 0xC1});
  }
  // mov rax / rcx, imm64
  void MovFunction(int Gpr, const void *Function) {
    MovImm64(Gpr, reinterpret_cast<uint64_t>(Function));
  }
  void CallRax() {
    Calls = true;
    Bytes({0xFF, 0xD0});
  }
  void Roundsd(int Reg, const TRm &Rm, int Mode) {
    Op(0x66, {0x3A, 0x0B}, Reg, Rm, false, Mode);
  }
  void MovImm64(int Gpr, uint64_t Value) { // mov r64, imm64
    Byte(static_cast<uint8_t>(Gpr >= 8 ? 0x49 : 0x48));
    Byte(static_cast<uint8_t>(0xB8 + (Gpr & 7)));
    U64(Value);
  }
  void CallAbsolute(const void *Function) {
    Calls = true;
    MovImm64(0, reinterpret_cast<uint64_t>(Function));
    Bytes({0xFF, 0xD0}); // call rax
  }
  // jcc rel32 / jmp rel32 to be patched; returns the rel32 position.
  size_t Jcc(uint8_t Condition) {
    Bytes({0x0F, static_cast<uint8_t>(0x80 | Condition)});
    U32(0);
    return Size() - 4;
  }
  size_t Jmp() {
    Byte(0xE9);
    U32(0);
    return Size() - 4;
  }
  void Bind(size_t At) { Bind(At, Size()); }
  void Bind(size_t At, size_t Target) {
    Patch32(At, static_cast<int64_t>(Target) - static_cast<int64_t>(At + 4));
  }
};

// Condition codes.
constexpr uint8_t CondB = 0x2, CondAE = 0x3, CondE = 0x4, CondNE = 0x5,
                  CondBE = 0x6, CondA = 0x7;

// --- the value stack -----------------------------------------------------

struct TValue {
  // Home: a loop variable read from its home slot (owned by the loop).
  enum class TKind : uint8_t {
    Reg,
    Pinned,
    Const,
    Cell,
    Frame,
    Home,
    Placeholder
  };
  TKind Kind = TKind::Const;
  int Reg = 0;
  double Const = 0.0;
  double *Cell = nullptr;
  int32_t Slot = 0;
};

// When a call may go straight to the C library routine: the arguments
// lie where its wrapper gives what the C library gives (the wrapper adds
// the exact back end's special values). Finite: |x| is not infinite (NaN
// included); NonZeroAtMost: 0 < |x| <= Limit, ordered (the zero goes to
// the wrapper, which gives +0 for -0); Power: 0 < a < infinity and
// |b| < Limit, ordered.
struct TCallGuard {
  enum class TKind : uint8_t { None, Finite, NonZeroAtMost, Power };
  TKind Kind = TKind::None;
  const void *Direct = nullptr;
  double Limit = 0.0;
  // Power: a constant operand that meets its part of the guard needs no
  // test when the code runs.
  bool BaseOk = false, ExponentOk = false;
};

// An open integration loop.
struct TLoop {
  double *Variable = nullptr;
  bool InRegisters = false;  // else the state lives in its slots only
  int Sum = 0, X = 0, H = 0; // pinned xmm registers
  int32_t SumSlot = 0, XSlot = 0, HSlot = 0;
  int Counter = 0; // general register
  int32_t CounterSlot = 0;
  size_t Start = 0;
  // The registers hold the state (no call since the start or the reload).
  bool Valid = true;
  // The body calls out: each step ends by writing sum and variable home.
  bool NeedsHome = false;
};

class TGenerator {
public:
  TGenerator(const TCellResolver &CellOf, uint64_t *Seed, TRunState *Run)
      : CellOf(CellOf), Seed(Seed), Run(Run) {}

  bool Generate(const TProgram &Program);
  std::string Error;
  TAssembler A;

private:
  bool Fail(const std::string &Why) {
    if (Error.empty())
      Error = Why;
    return false;
  }

  // Registers and slots.
  int Allocate();
  void Release(const TValue &Value) {
    if (Value.Kind == TValue::TKind::Reg)
      Used[Value.Reg] = false;
    else if (Value.Kind == TValue::TKind::Frame)
      FreeSlots.push_back(Value.Slot);
  }
  int32_t NewSlot();
  static int32_t SlotDisp(int32_t Slot) { return -SavedBytes - 8 * (Slot + 1); }
  TRm FrameRm(int32_t Slot) {
    return {TRm::TKind::Frame, 0, SlotDisp(Slot), 0};
  }
  void SpillValue(TValue &Value);
  void SpillAll(bool CellsToo);
  void MaterialiseCells();

  // Operands.
  TRm Operand(const TValue &Value);
  void LoadInto(int Reg, const TValue &Value);
  int Owned(const TValue &Value);
  TValue Pop() {
    TValue Top = Stack.back();
    Stack.pop_back();
    return Top;
  }
  void PushReg(int Reg) {
    Used[Reg] = true;
    Stack.push_back({TValue::TKind::Reg, Reg, 0.0, nullptr, 0});
  }

  // Calls.
  void BeforeCall();
  void AfterCall();
  void Invalidate();
  void LoadCellBase();
  void CallUnary(const void *Function, const TCallGuard &Guard = {});
  void CallBinary(const void *Function, const TCallGuard &Guard = {});
  void CallSelected(const void *Function, const TCallGuard &Guard);

  // Operations.
  bool ApplyOperation(TOperation Operation, bool Shortcut);
  void Arithmetic(uint8_t Opcode, bool Commutes);
  void Compare(uint8_t Condition);
  void CompareAndSelect(uint8_t Condition);
  void Logic(uint8_t Combine); // 0x20 and, 0x08 or, 0x30 xor
  void RoundTo(int Mode);
  void IntPowerConst(int Reg, int32_t n);
  void Random();
  void CellAccess(bool Store, uint32_t Array);
  bool Head(int32_t VariableIndex);
  bool Tail();
  // IF: both values are computed; the MXCSR exception flags of each are
  // kept in frame slots, and the selection gives back only those of the
  // value it keeps (and of the condition), so that a fault of the other
  // does not fail a checked run.
  struct TIfParts {
    size_t Starts[3];      // steps where a, b and the condition begin
    int32_t Saved[3] = {}; // MXCSR before the IF, after a, after b
    int32_t Scratch = 0;   // the MXCSR with its flags cleared
  };
  std::vector<TIfParts> Ifs;
  std::vector<int32_t> IfAt; // by step: the IF an If1 step selects for
  const TIfParts *Selecting = nullptr;
  void FindIfs(const std::vector<TStep> &Steps);
  void StartIfPart(TIfParts &If, int Part);
  void KeepIfFlags(uint8_t KeepA);

  const TCellResolver &CellOf;
  uint64_t *Seed;
  TRunState *Run;
  std::vector<TValue> Stack;
  std::vector<TLoop> Loops;
  bool Used[16] = {};
  bool Pinned[16] = {};
  int32_t Slots = 0;
  std::vector<int32_t> FreeSlots;
  std::vector<size_t> ToStop, ToBadAddress;
  bool Light = true;          // no loops, no cell access by address
  bool TailCall = false;      // the operation at hand may end in a tail call
  uint32_t AccessArray = 0;   // the array of the cell load at hand
  bool TailCalled = false;    // it did: the code ends there
  size_t TailLeaveAt = 0;     // its leave, a nop when there is no frame
  double *CellBase = nullptr; // the first parameter's cell
  bool BaseLoaded = false;    // r11 holds CellBase
};

int32_t TGenerator::NewSlot() {
  if (!FreeSlots.empty()) {
    const int32_t Slot = FreeSlots.back();
    FreeSlots.pop_back();
    return Slot;
  }
  return Slots++;
}

void TGenerator::SpillValue(TValue &Value) {
  const int32_t Slot = NewSlot();
  if (Value.Kind == TValue::TKind::Cell) {
    LoadInto(Scratch, Value);
    A.MovsdStore(FrameRm(Slot), Scratch);
  } else {
    A.MovsdStore(FrameRm(Slot), Value.Reg);
    Used[Value.Reg] = false;
  }
  Value = {TValue::TKind::Frame, 0, 0.0, nullptr, Slot};
}

// Spilling the deepest register value keeps the newest ones, which the
// next operations use, in registers.
int TGenerator::Allocate() {
  for (int r = 0; r < ValueRegisters; ++r)
    if (!Used[r] && !Pinned[r]) {
      Used[r] = true;
      return r;
    }
  for (TValue &Value : Stack)
    if (Value.Kind == TValue::TKind::Reg) {
      const int r = Value.Reg;
      SpillValue(Value);
      Used[r] = true;
      return r;
    }
  // Unreachable: the stack holds every used register not in hand, and at
  // most two values are in hand.
  Fail("out of registers");
  return Scratch;
}

void TGenerator::SpillAll(bool CellsToo) {
  for (TValue &Value : Stack)
    if (Value.Kind == TValue::TKind::Reg ||
        (CellsToo && Value.Kind == TValue::TKind::Cell))
      SpillValue(Value);
}

// A deferred cell load must read the cell before anything stores into it.
void TGenerator::MaterialiseCells() {
  for (TValue &Value : Stack)
    if (Value.Kind == TValue::TKind::Cell)
      SpillValue(Value);
}

TRm TGenerator::Operand(const TValue &Value) {
  switch (Value.Kind) {
  case TValue::TKind::Reg:
  case TValue::TKind::Pinned:
    return Xmm(Value.Reg);
  case TValue::TKind::Const:
    return A.PoolOperand(Value.Const);
  case TValue::TKind::Cell: {
    // Cells near the base are reached through r11 (one instruction).
    const auto Offset = reinterpret_cast<intptr_t>(Value.Cell) -
                        reinterpret_cast<intptr_t>(CellBase);
    if (CellBase != nullptr && Offset >= INT32_MIN && Offset <= INT32_MAX) {
      LoadCellBase();
      return {TRm::TKind::Cells, 0, static_cast<int32_t>(Offset), 0};
    }
    A.MovImm64(0, reinterpret_cast<uint64_t>(Value.Cell));
    return {TRm::TKind::Rax, 0, 0, 0};
  }
  case TValue::TKind::Frame:
  case TValue::TKind::Home:
    return FrameRm(Value.Slot);
  case TValue::TKind::Placeholder:
    break;
  }
  Fail("a placeholder used as a value");
  return A.PoolOperand(NaN);
}

void TGenerator::LoadInto(int Reg, const TValue &Value) {
  if (Value.Kind == TValue::TKind::Reg || Value.Kind == TValue::TKind::Pinned)
    A.Movapd(Reg, Value.Reg);
  else
    A.MovsdLoad(Reg, Operand(Value));
}

// A register holding Value that the caller may overwrite.
int TGenerator::Owned(const TValue &Value) {
  if (Value.Kind == TValue::TKind::Reg)
    return Value.Reg;
  const int Reg = Allocate();
  LoadInto(Reg, Value);
  return Reg;
}

// Every xmm register is caller-saved: the stack's register values go to
// frame slots. The open loops' state is in its home slots already (the
// head and every loop end that follows a call write it there); the loop
// ends reload it.
void TGenerator::BeforeCall() {
  SpillAll(false);
  Invalidate();
}

void TGenerator::AfterCall() {
  BaseLoaded = false; // r11 is caller-saved
}

void TGenerator::LoadCellBase() {
  if (BaseLoaded || CellBase == nullptr)
    return;
  A.MovImm64(11, reinterpret_cast<uint64_t>(CellBase));
  BaseLoaded = true;
}

// The open loops' registers are lost from here on: their variable is read
// from its home slot until the loop's end reloads the registers.
void TGenerator::Invalidate() {
  for (TLoop &Loop : Loops)
    if (Loop.Valid) {
      Loop.Valid = false;
      Loop.NeedsHome = true;
    }
  for (TValue &Value : Stack)
    if (Value.Kind == TValue::TKind::Pinned)
      for (const TLoop &Loop : Loops)
        if (Loop.InRegisters && Loop.X == Value.Reg)
          Value = {TValue::TKind::Home, 0, 0.0, nullptr, Loop.XSlot};
}

void TGenerator::CallUnary(const void *Function, const TCallGuard &Guard) {
  TValue x = Pop();
  BeforeCall();
  LoadInto(0, x);
  Release(x);
  CallSelected(Function, Guard);
  AfterCall();
  PushReg(0);
}

void TGenerator::CallBinary(const void *Function, const TCallGuard &Guard) {
  TValue b = Pop();
  TValue a = Pop();
  BeforeCall();
  LoadInto(Scratch, b);
  LoadInto(0, a);
  A.Movapd(1, Scratch);
  Release(a);
  Release(b);
  TCallGuard Known = Guard;
  if (Guard.Kind == TCallGuard::TKind::Power) {
    Known.BaseOk = a.Kind == TValue::TKind::Const && a.Const > 0 &&
                   a.Const < std::numeric_limits<double>::infinity();
    Known.ExponentOk =
        b.Kind == TValue::TKind::Const && std::fabs(b.Const) < Guard.Limit;
    if (Known.BaseOk && Known.ExponentOk) {
      CallSelected(Guard.Direct, {});
      AfterCall();
      PushReg(0);
      return;
    }
  }
  CallSelected(Function, Known);
  AfterCall();
  PushReg(0);
}

// Calls Function, or Guard.Direct where the guard holds (a cmov picks the
// address, so the common case costs no branch).
void TGenerator::CallSelected(const void *Function, const TCallGuard &Guard) {
  using enum TCallGuard::TKind;
  // The program's last operation, a call whose result is the value: the
  // frame goes and the routine returns to our caller.
  const bool Tail = TailCall && Stack.empty();
  if (Guard.Kind == None) {
    A.MovFunction(0, Function);
    if (Tail) {
      TailLeaveAt = A.Size();
      A.Bytes({0xC9, 0xFF, 0xE0}); // leave; jmp rax
      TailCalled = true;
    } else {
      A.CallRax();
    }
    return;
  }
  const int32_t AbsMask =
      A.Constant(std::bit_cast<double>(0x7FFFFFFFFFFFFFFFULL),
                 std::bit_cast<double>(0x7FFFFFFFFFFFFFFFULL));
  auto Abs = [&](int From) { // xmm15 = |xmm From|
    A.Movapd(Scratch, From);
    A.Op(0x66, {0x54}, Scratch, {TRm::TKind::Pool, 0, 0, AbsMask}); // andpd
  };
  A.MovFunction(0, Guard.Direct);
  A.MovFunction(1, Function);
  switch (Guard.Kind) {
  case Finite:
    Abs(0);
    // |x| < inf, or unordered: CF set
    A.Ucomisd(Scratch, A.PoolOperand(std::numeric_limits<double>::infinity()));
    A.CmovRaxRcx(CondAE);
    break;
  case NonZeroAtMost: {
    // On the bits without the sign, a: 1 <= a <= bits(Limit), so
    // a - 1 < bits(Limit) unsigned (NaN and infinity lie above).
    const uint64_t Upper = std::bit_cast<uint64_t>(Guard.Limit) << 1;
    A.Bytes({0x66, 0x48, 0x0F, 0x7E, 0xC2}); // movq rdx, xmm0
    A.Bytes({0x48, 0x01, 0xD2});             // add rdx, rdx
    A.Bytes({0x48, 0xFF, 0xCA});             // dec rdx
    A.MovImm64(6, Upper);                    // mov rsi, Upper
    A.Bytes({0x48, 0x39, 0xF2});             // cmp rdx, rsi
    A.CmovRaxRcx(CondAE);
    break;
  }
  case Power:
    if (!Guard.BaseOk) {
      A.Xorpd(Scratch);
      A.Ucomisd(0, Xmm(Scratch)); // a > 0, ordered
      A.CmovRaxRcx(CondBE);
      A.MovsdLoad(Scratch,
                  A.PoolOperand(std::numeric_limits<double>::infinity()));
      A.Ucomisd(Scratch, Xmm(0)); // inf > a, ordered
      A.CmovRaxRcx(CondBE);
    }
    if (!Guard.ExponentOk) {
      Abs(1);
      A.MovsdLoad(14, A.PoolOperand(Guard.Limit));
      A.Ucomisd(14, Xmm(Scratch)); // Limit > |b|, ordered
      A.CmovRaxRcx(CondBE);
    }
    break;
  case None:
    break;
  }
  if (Tail) {
    TailLeaveAt = A.Size();
    A.Bytes({0xC9, 0xFF, 0xE0}); // leave; jmp rax
    TailCalled = true;
    return;
  }
  A.CallRax();
}

// dst = a op b; a commuting operation takes whichever operand is already
// in a register as the destination.
void TGenerator::Arithmetic(uint8_t Opcode, bool Commutes) {
  TValue b = Pop();
  TValue a = Pop();
  if (Commutes && a.Kind != TValue::TKind::Reg && b.Kind == TValue::TKind::Reg)
    std::swap(a, b);
  const int Dst = Owned(a);
  A.Op(0xF2, {Opcode}, Dst, Operand(b));
  Release(b);
  PushReg(Dst);
}

// 1 or 0 from the x87-style flags of comisd a, b (unordered sets ZF, PF
// and CF, as fcom does, and raises invalid).
void TGenerator::Compare(uint8_t Condition) {
  TValue b = Pop();
  TValue a = Pop();
  const int Dst = Owned(a);
  // ecx zeroed first: setcc then writes a fresh register instead of
  // merging into the last comparison's.
  A.Bytes({0x31, 0xC9}); // xor ecx, ecx
  A.Comisd(Dst, Operand(b));
  Release(b);
  A.Bytes({0x0F, static_cast<uint8_t>(0x90 | Condition), 0xC1}); // setcc cl
  A.Xorpd(Dst);
  A.Op(0xF2, {0x2A}, Dst, Xmm(1)); // cvtsi2sd dst, ecx
  PushReg(Dst);
}

// IF whose condition is a comparison (a, b, x, y on the stack: IF(x ? y,
// a, b)): the select branches on the flags of the comparison's own comisd,
// so with the same faults, instead of on the 1 or 0 it would give.
// Where each IF's values and condition begin, as the steps push and pop
// values (an integral's value begins with its limits).
void TGenerator::FindIfs(const std::vector<TStep> &Steps) {
  Ifs.clear();
  IfAt.assign(Steps.size(), -1);
  std::vector<size_t> Starts, Heads;
  auto Take = [&Starts](int Count) {
    size_t First = 0;
    for (int n = 0; n < Count && !Starts.empty(); ++n) {
      First = Starts.back();
      Starts.pop_back();
    }
    return First;
  };
  for (size_t i = 0; i < Steps.size(); ++i) {
    switch (Steps[i].Kind) {
    case TStepKind::LoadConst:
    case TStepKind::LoadParameter:
      Starts.push_back(i);
      break;
    case TStepKind::IntegralHead:
      Heads.push_back(Take(3));
      break;
    case TStepKind::IntegralTail:
      Take(1);
      if (!Heads.empty()) {
        Starts.push_back(Heads.back());
        Heads.pop_back();
      }
      break;
    case TStepKind::Apply: {
      const TArity Arity = ArityOf(Steps[i].Operation);
      if (Arity.Pops == 0)
        break;
      const size_t n = Starts.size();
      if (Steps[i].Operation == TOperation::If1 && n >= 3) {
        IfAt[i] = static_cast<int32_t>(Ifs.size());
        Ifs.push_back({{Starts[n - 3], Starts[n - 2], Starts[n - 1]}});
      }
      const size_t First = Take(Arity.Pops);
      if (Arity.Pushes == 1)
        Starts.push_back(First);
      break;
    }
    }
  }
}

// stmxcsr, ldmxcsr and the like on a frame slot: [rbp + disp32].
namespace {
void SlotOp(TAssembler &A, std::initializer_list<uint8_t> Opcode, uint8_t ModRM,
            int32_t Disp) {
  A.Bytes(Opcode);
  A.Byte(ModRM);
  A.U32(static_cast<uint32_t>(Disp));
}
} // namespace

// A part of an IF begins: the flags so far go to the part's slot, and the
// MXCSR continues with its flags cleared.
void TGenerator::StartIfPart(TIfParts &If, int Part) {
  if (Part == 0) {
    for (int32_t &Slot : If.Saved)
      Slot = NewSlot();
    If.Scratch = NewSlot();
  }
  SlotOp(A, {0x0F, 0xAE}, 0x9D, SlotDisp(If.Saved[Part])); // stmxcsr
  SlotOp(A, {0x0F, 0xAE}, 0x9D, SlotDisp(If.Scratch));     // stmxcsr
  SlotOp(A, {0x83}, 0xA5, SlotDisp(If.Scratch));           // and [..], -64
  A.Byte(0xC0);
  SlotOp(A, {0x0F, 0xAE}, 0x95, SlotDisp(If.Scratch)); // ldmxcsr
}

// After the selection, whose condition code Keep (cc of a Jcc) is still
// in the flags and was true where a is kept: the MXCSR gets the fault flags
// (invalid, division by zero, overflow) from before the IF and of the
// value kept back.
void TGenerator::KeepIfFlags(uint8_t Keep) {
  if (Selecting == nullptr)
    return;
  const TIfParts &If = *Selecting;
  A.Byte(0x50);                                              // push rax
  SlotOp(A, {0x8B}, 0x85, SlotDisp(If.Saved[2]));            // mov eax, b's
  SlotOp(A, {0x0F, static_cast<uint8_t>(0x40 | Keep)}, 0x85, // cmovcc eax,
         SlotDisp(If.Saved[1]));                             //   a's
  SlotOp(A, {0x0B}, 0x85, SlotDisp(If.Saved[0]));            // or eax, before
  A.Bytes({0x83, 0xE0, 0x0D}); // and eax, 0Dh: the fault flags
  SlotOp(A, {0x0F, 0xAE}, 0x9D, SlotDisp(If.Scratch)); // stmxcsr
  SlotOp(A, {0x09}, 0x85, SlotDisp(If.Scratch));       // or [..], eax
  SlotOp(A, {0x0F, 0xAE}, 0x95, SlotDisp(If.Scratch)); // ldmxcsr
  A.Byte(0x58);                                        // pop rax
  for (int32_t Slot : If.Saved)
    FreeSlots.push_back(Slot);
  FreeSlots.push_back(If.Scratch);
  Selecting = nullptr;
}

void TGenerator::CompareAndSelect(uint8_t Condition) {
  TValue y = Pop();
  TValue x = Pop();
  TValue b = Pop();
  TValue a = Pop();
  LoadInto(Scratch, b);
  Release(b);
  LoadInto(14, x);
  Release(x);
  const int Dst = Owned(a);
  A.Comisd(14, Operand(y));
  Release(y);
  const size_t Keep = A.Jcc(Condition); // true: a
  A.Movapd(Dst, Scratch);
  A.Bind(Keep);
  KeepIfFlags(Condition);
  PushReg(Dst);
}

// NaN counts as 0: the zero test is "equal or unordered".
void TGenerator::Logic(uint8_t Combine) {
  TValue b = Pop();
  TValue a = Pop();
  const int Dst = Owned(a);
  A.Bytes({0x31, 0xC9, 0x31, 0xD2}); // xor ecx, ecx; xor edx, edx
  A.Xorpd(Scratch);
  A.Comisd(Scratch, Xmm(Dst));
  A.Bytes({0x0F, 0x95, 0xC1}); // setne cl
  A.Comisd(Scratch, Operand(b));
  Release(b);
  A.Bytes({0x0F, 0x95, 0xC2}); // setne dl
  A.Bytes({Combine, 0xD1});    // and/or/xor cl, dl
  A.Xorpd(Dst);
  A.Op(0xF2, {0x2A}, Dst, Xmm(1)); // cvtsi2sd dst, ecx
  PushReg(Dst);
}

void TGenerator::RoundTo(int Mode) {
  TValue x = Pop();
  const int Dst = x.Kind == TValue::TKind::Reg ? x.Reg : Allocate();
  A.Roundsd(Dst, Operand(x), Mode);
  PushReg(Dst);
}

// Square and multiply over the exponent's bits, unrolled, in the order the
// exact back end's loop multiplies.
void TGenerator::IntPowerConst(int Reg, int32_t n) {
  uint32_t Bits = static_cast<uint32_t>(n);
  if (n < 0) {
    A.MovsdLoad(Scratch, A.PoolOperand(1.0));
    A.Op(0xF2, {0x5E}, Scratch, Xmm(Reg)); // divsd
    A.Movapd(Reg, Scratch);
    Bits = 0u - Bits;
  }
  if (Bits == 0) {
    A.MovsdLoad(Reg, A.PoolOperand(1.0));
    return;
  }
  // Reg is the base; xmm15 the product once a bit has been met.
  bool HaveProduct = false;
  while (Bits != 0) {
    if (Bits & 1u) {
      if (HaveProduct)
        A.Op(0xF2, {0x59}, Scratch, Xmm(Reg)); // mulsd
      else
        A.Movapd(Scratch, Reg);
      HaveProduct = true;
    }
    Bits >>= 1;
    if (Bits != 0)
      A.Op(0xF2, {0x59}, Reg, Xmm(Reg));
  }
  A.Movapd(Reg, Scratch);
}

// x * u with one generator step: the state in the low half of the seed,
// the drawn number state * K.
void TGenerator::Random() {
  TValue x = Pop();
  const int Dst = Owned(x);
  A.MovImm64(0, reinterpret_cast<uint64_t>(Seed));
  A.Bytes({0x69, 0x08}); // imul ecx, [rax], imm32
  A.U32(134775813u);
  A.Bytes({0xFF, 0xC1});                     // inc ecx
  A.Bytes({0x89, 0x08});                     // mov [rax], ecx
  A.Op(0xF2, {0x2A}, Scratch, Xmm(1), true); // cvtsi2sd xmm15, rcx
  A.Op(0xF2, {0x59}, Scratch, A.PoolOperand(StateScale));
  A.Op(0xF2, {0x59}, Dst, Xmm(Scratch));
  PushReg(Dst);
}

// Load (x) or store (a, b) through a computed guest address, checked by
// TallixFastCell against the range of Array, the load's own array. A
// store names none (0) and so ends the run with BadAddress.
void TGenerator::CellAccess(bool Store, uint32_t Array) {
  TValue b;
  if (Store) {
    b = Pop();
    MaterialiseCells();
  }
  TValue Address = Pop();
  A.Op(0xF2, {0x2D}, 0, Operand(Address)); // cvtsd2si eax, address
  Release(Address);
  if (Store)
    Stack.push_back(b);
  BeforeCall();
  if (Store)
    b = Pop();
  A.Bytes({0x89, 0xC6}); // mov esi, eax
  A.Bytes({0xBA});       // mov edx, imm32
  A.U32(Store ? 0 : Array);
  A.Bytes({0x4C, 0x89, 0xFF}); // mov rdi, r15
  A.CallAbsolute(reinterpret_cast<const void *>(&TallixFastCell));
  AfterCall();
  A.Bytes({0x48, 0x85, 0xC0}); // test rax, rax
  ToBadAddress.push_back(A.Jcc(CondE));
  A.Bytes({0x48, 0x89, 0xC2}); // mov rdx, rax
  const TRm Target{TRm::TKind::Rdx, 0, 0, 0};
  if (Store) {
    const int Dst = Owned(b);
    A.MovsdStore(Target, Dst);
    PushReg(Dst);
  } else {
    const int Dst = Allocate();
    A.MovsdLoad(Dst, Target);
    PushReg(Dst);
  }
}

// Pops first limit, second limit and step count and opens the loop. Its
// sum, variable and step width live in pinned registers and the step
// count in a callee-saved register while those last; deeper loops keep
// all four in frame slots. The slots are the state's home across calls.
bool TGenerator::Head(int32_t VariableIndex) {
  TValue Count = Pop();
  TValue Second = Pop();
  TValue First = Pop();
  // Values pending below the loop stay where they are for all its steps.
  SpillAll(true);
  TLoop Loop;
  Loop.Variable = CellOf(VariableIndex);
  if (Loop.Variable == nullptr)
    return Fail("no cell for an integration variable");
  int Free = 0;
  for (int r = 0; r < ValueRegisters; ++r)
    Free += !Used[r] && !Pinned[r];
  int Registered = 0;
  for (const TLoop &Open : Loops)
    Registered += Open.InRegisters;
  Loop.InRegisters =
      Registered < static_cast<int>(std::size(CounterRegisters)) &&
      Free >= 3 + 4;
  Loop.SumSlot = NewSlot();
  Loop.XSlot = NewSlot();
  Loop.HSlot = NewSlot();
  if (Loop.InRegisters) {
    int *Targets[] = {&Loop.Sum, &Loop.X, &Loop.H};
    int Next = ValueRegisters - 1;
    for (int *Target : Targets) {
      while (Used[Next] || Pinned[Next])
        --Next;
      *Target = Next;
      Pinned[Next] = true;
    }
    Loop.Counter = CounterRegisters[Registered];
  } else {
    Loop.CounterSlot = NewSlot();
  }

  // h, x0 and the number of steps as TallixFastLoop has them: the step
  // count rounded in the current mode, h = (second - first) / n in the
  // x87's extended precision, stored as a double, x0 = first + h / 2 from
  // the extended h. rcx takes how often the body runs: once unless n > 1,
  // at most 2^63 - 1 times. Constant limits and count (finite, at least
  // one step, nothing to report) give all three when translating.
  double ConstH = 0, ConstX = 0;
  int64_t ConstSteps = 0;
  bool Constant = First.Kind == TValue::TKind::Const &&
                  Second.Kind == TValue::TKind::Const &&
                  Count.Kind == TValue::TKind::Const &&
                  std::isfinite(First.Const) && std::isfinite(Second.Const) &&
                  std::nearbyint(Count.Const) >= 1 &&
                  std::nearbyint(Count.Const) < 0x1p62;
  if (Constant) {
    ConstSteps = TallixFastLoop(First.Const, Second.Const, Count.Const, &ConstH,
                                &ConstX);
    Constant = std::isfinite(ConstH) && std::isfinite(ConstX);
  }
  if (Constant) {
    A.MovsdLoad(Scratch, A.PoolOperand(ConstH));
    A.MovsdStore(FrameRm(Loop.HSlot), Scratch);
    A.MovsdLoad(Scratch, A.PoolOperand(ConstX));
    A.MovsdStore(FrameRm(Loop.XSlot), Scratch);
    A.MovImm64(1, static_cast<uint64_t>(ConstSteps)); // mov rcx, steps
  } else {
    // A finite constant count is rounded when translating: the division
    // then reads it from the pool, not through a store.
    const bool KnownCount =
        Count.Kind == TValue::TKind::Const && std::isfinite(Count.Const);
    const double n = KnownCount ? std::nearbyint(Count.Const) : 0.0;
    const int32_t CountSlot = NewSlot();
    if (!KnownCount) {
      A.Roundsd(Scratch, Operand(Count), 0x0C);
      A.MovsdStore(FrameRm(CountSlot), Scratch);
    }
    // x87 operands must lie in memory.
    auto InMemory = [this](TValue &Value) {
      if (Value.Kind == TValue::TKind::Reg ||
          Value.Kind == TValue::TKind::Pinned) {
        const int32_t Slot = NewSlot();
        A.MovsdStore(FrameRm(Slot), Value.Reg);
        Release(Value);
        Value = {TValue::TKind::Frame, 0, 0.0, nullptr, Slot};
      }
    };
    InMemory(First);
    InMemory(Second);
    A.X87(0xDD, 0, Operand(Second)); // fld second
    A.X87(0xDC, 4, Operand(First));  // fsub first
    A.X87(0xDC, 6,
          KnownCount ? A.PoolOperand(n) : FrameRm(CountSlot)); // fdiv n
    A.X87(0xDD, 2, FrameRm(Loop.HSlot));                       // fst h
    A.X87(0xDC, 1, A.PoolOperand(0.5));                        // fmul 0.5
    A.X87(0xDC, 0, Operand(First));                            // fadd first
    A.X87(0xDD, 3, FrameRm(Loop.XSlot));                       // fstp x0
    if (KnownCount) {
      A.MovImm64(1, !(n > 1)      ? 1
                    : n >= 0x1p63 ? 0x7FFFFFFFFFFFFFFFULL
                                  : static_cast<uint64_t>(n));
    } else {
      A.Bytes({0xB9, 0x01, 0x00, 0x00, 0x00}); // mov ecx, 1
      A.Comisd(Scratch, A.PoolOperand(1.0));   // signals on NaN, as n > 1 does
      const size_t Once = A.Jcc(CondBE);
      A.MovImm64(1, 0x7FFFFFFFFFFFFFFFULL); // mov rcx, 2^63 - 1
      A.Comisd(Scratch, A.PoolOperand(0x1p63));
      const size_t Most = A.Jcc(CondAE);
      A.Op(0xF2, {0x2C}, 1, Xmm(Scratch), true); // cvttsd2si rcx, xmm15
      A.Bind(Once);
      A.Bind(Most);
    }
    FreeSlots.push_back(CountSlot);
  }
  Release(Count);
  Release(Second);
  Release(First);
  A.Xorpd(Scratch);
  A.MovsdStore(FrameRm(Loop.SumSlot), Scratch);
  if (Loop.InRegisters) {
    // mov counter, rcx
    A.Bytes({static_cast<uint8_t>(Loop.Counter >= 8 ? 0x49 : 0x48), 0x89,
             static_cast<uint8_t>(0xC8 | (Loop.Counter & 7))});
    if (Constant) {
      A.MovsdLoad(Loop.H, A.PoolOperand(ConstH));
      A.MovsdLoad(Loop.X, A.PoolOperand(ConstX));
    } else {
      A.MovsdLoad(Loop.H, FrameRm(Loop.HSlot));
      A.MovsdLoad(Loop.X, FrameRm(Loop.XSlot));
    }
    A.Xorpd(Loop.Sum);
  } else {
    A.Bytes({0x48, 0x89, 0x8D}); // mov [rbp + counter's slot], rcx
    A.U32(static_cast<uint32_t>(SlotDisp(Loop.CounterSlot)));
    Loop.Valid = false;
    Loop.NeedsHome = true;
  }
  // The loop's start is also reached from its end, after a body that may
  // have called out: the open loops' registers count as lost there.
  Invalidate();
  // r11 holds the cell base where every step starts.
  LoadCellBase();
  Loop.Start = A.Size();
  Loops.push_back(Loop);
  Stack.push_back({TValue::TKind::Placeholder, 0, 0.0, nullptr, 0});
  return true;
}

bool TGenerator::Tail() {
  if (Loops.empty() || Stack.size() < 2)
    return Fail("an integral tail without its head");
  TValue f = Pop();
  TValue Placeholder = Pop();
  if (Placeholder.Kind != TValue::TKind::Placeholder)
    return Fail("an integral tail without its head");
  TLoop &Loop = Loops.back();
  if (Loop.InRegisters) {
    if (!Loop.Valid) {
      A.MovsdLoad(Loop.Sum, FrameRm(Loop.SumSlot));
      A.MovsdLoad(Loop.X, FrameRm(Loop.XSlot));
      A.MovsdLoad(Loop.H, FrameRm(Loop.HSlot));
      Loop.Valid = true;
    }
    A.Op(0xF2, {0x58}, Loop.Sum, Operand(f));
    Release(f);
    A.Op(0xF2, {0x58}, Loop.X, Xmm(Loop.H));
    if (Loop.NeedsHome) {
      A.MovsdStore(FrameRm(Loop.SumSlot), Loop.Sum);
      A.MovsdStore(FrameRm(Loop.XSlot), Loop.X);
    }
  } else {
    LoadInto(Scratch, f);
    Release(f);
    A.Op(0xF2, {0x58}, Scratch, FrameRm(Loop.SumSlot));
    A.MovsdStore(FrameRm(Loop.SumSlot), Scratch);
    A.MovsdLoad(Scratch, FrameRm(Loop.XSlot));
    A.Op(0xF2, {0x58}, Scratch, FrameRm(Loop.HSlot));
    A.MovsdStore(FrameRm(Loop.XSlot), Scratch);
  }
  LoadCellBase();                             // for the next step
  A.Bytes({0x41, 0x83, 0x7F, OffStop, 0x00}); // cmp dword [r15+stop], 0
  ToStop.push_back(A.Jcc(CondNE));
  if (Loop.InRegisters) {
    // dec counter
    A.Bytes({static_cast<uint8_t>(Loop.Counter >= 8 ? 0x49 : 0x48), 0xFF,
             static_cast<uint8_t>(0xC8 | (Loop.Counter & 7))});
  } else {
    A.Bytes({0x48, 0xFF, 0x8D}); // dec qword [rbp + counter's slot]
    A.U32(static_cast<uint32_t>(SlotDisp(Loop.CounterSlot)));
  }
  A.Bind(A.Jcc(CondNE), Loop.Start);
  // The variable's cell ends where the exact back end leaves it.
  const TLoop Done = Loop;
  Loops.pop_back();
  const int Dst = Allocate();
  if (Done.InRegisters) {
    A.MovImm64(0, reinterpret_cast<uint64_t>(Done.Variable));
    A.MovsdStore({TRm::TKind::Rax, 0, 0, 0}, Done.X);
    A.Movapd(Dst, Done.Sum);
    A.Op(0xF2, {0x59}, Dst, Xmm(Done.H));
    for (int r : {Done.Sum, Done.X, Done.H})
      Pinned[r] = false;
  } else {
    A.MovsdLoad(Scratch, FrameRm(Done.XSlot));
    A.MovImm64(0, reinterpret_cast<uint64_t>(Done.Variable));
    A.MovsdStore({TRm::TKind::Rax, 0, 0, 0}, Scratch);
    A.MovsdLoad(Dst, FrameRm(Done.SumSlot));
    A.Op(0xF2, {0x59}, Dst, FrameRm(Done.HSlot));
    FreeSlots.push_back(Done.CounterSlot);
  }
  for (int32_t Slot : {Done.SumSlot, Done.XSlot, Done.HSlot})
    FreeSlots.push_back(Slot);
  PushReg(Dst);
  return true;
}

bool TGenerator::ApplyOperation(TOperation Operation, bool Shortcut) {
  using enum TOperation;
  auto Unary = [this](const void *Function) { CallUnary(Function); };
  auto libm1 = [](double (*f)(double)) {
    return reinterpret_cast<const void *>(f);
  };
  auto libm2 = [](double (*f)(double, double)) {
    return reinterpret_cast<const void *>(f);
  };
  // 1 / value in a fresh register
  auto Reciprocal = [this] {
    TValue x = Pop();
    const int Dst = Allocate();
    A.MovsdLoad(Dst, A.PoolOperand(1.0));
    A.Op(0xF2, {0x5E}, Dst, Operand(x));
    Release(x);
    PushReg(Dst);
  };
  // The wrappers differ from the C library only for infinite arguments
  // (exp, sinh, cosh), beyond the saturation (tanh) and at -0 (sinh and
  // tanh give +0).
  const TCallGuard ExpGuard{TCallGuard::TKind::Finite, libm1(&std::exp)};
  const TCallGuard SinHGuard{TCallGuard::TKind::NonZeroAtMost,
                             libm1(&std::sinh),
                             std::numeric_limits<double>::max()};
  const TCallGuard CosHGuard{TCallGuard::TKind::Finite, libm1(&std::cosh)};
  const TCallGuard TanHGuard{TCallGuard::TKind::NonZeroAtMost,
                             libm1(&std::tanh), TanHLimit};
  switch (Operation) {
  case None:
  case Bracket:
  case If0:
  case FF0:
    return true;
  case Add:
    Arithmetic(0x58, true);
    return true;
  case Sub:
    Arithmetic(0x5C, false);
    return true;
  case Mul:
    Arithmetic(0x59, true);
    return true;
  case Div:
    Arithmetic(0x5E, false);
    return true;
  case DivE:
    CallBinary(reinterpret_cast<const void *>(&TallixFastDivE));
    return true;
  case Mod:
    CallBinary(libm2(&std::fmod));
    return true;
  case Power:
    // b ln a is finite there, so the wrapper would call pow too.
    CallBinary(reinterpret_cast<const void *>(&TallixFastPower),
               {TCallGuard::TKind::Power, libm2(&std::pow), 1e300});
    return true;
  case IntPower: {
    // An exponent out of the 32-bit range raises invalid when the code
    // runs: the call does that.
    const TValue &Exponent = Stack.back();
    if (Exponent.Kind == TValue::TKind::Const &&
        std::fabs(Exponent.Const) < 2147483647.0) {
      const int32_t n = IntPowerExponent(Pop().Const);
      TValue a = Pop();
      const int Dst = Owned(a);
      IntPowerConst(Dst, n);
      PushReg(Dst);
    } else {
      CallBinary(reinterpret_cast<const void *>(&TallixFastIntPower));
    }
    return true;
  }
  case Max:
  case Min: {
    // ST0 is b after the stack shortcut, else a; MAX keeps ST0 when
    // ST0 >= ST1 (ordered), MIN when ST0 < ST1 or unordered.
    TValue b = Pop();
    TValue a = Pop();
    const int Dst = Owned(a);
    LoadInto(Scratch, b);
    Release(b);
    const bool KeepOnBelow = Operation == Min;
    size_t Skip = 0;
    if (!Shortcut) {
      A.Comisd(Dst, Xmm(Scratch));
      Skip = A.Jcc(KeepOnBelow ? CondB : CondAE); // keep a
    } else {
      A.Comisd(Scratch, Xmm(Dst));
      Skip = A.Jcc(KeepOnBelow ? CondAE : CondB); // keep a
    }
    A.Movapd(Dst, Scratch);
    A.Bind(Skip);
    PushReg(Dst);
    return true;
  }
  case ArcTan2:
    CallBinary(libm2(&std::atan2));
    return true;
  case Hypot:
    CallBinary(reinterpret_cast<const void *>(&TallixFastHypot));
    return true;
  case SqrAdd: {
    TValue b = Pop();
    TValue a = Pop();
    const int Dst = Owned(a);
    A.Op(0xF2, {0x59}, Dst, Xmm(Dst));
    LoadInto(Scratch, b);
    Release(b);
    A.Op(0xF2, {0x59}, Scratch, Xmm(Scratch));
    A.Op(0xF2, {0x58}, Dst, Xmm(Scratch));
    PushReg(Dst);
    return true;
  }
  case FstpValue:
    CellAccess(true, 0);
    return true;
  case FldValue:
    CellAccess(false, AccessArray);
    return true;
  case If1: {
    TValue c = Pop();
    TValue b = Pop();
    TValue a = Pop();
    const int Dst = Owned(a);
    // b may need rax for its address; take it into a register first.
    LoadInto(Scratch, b);
    Release(b);
    A.Xorpd(14);
    A.Comisd(14, Operand(c));
    Release(c);
    const size_t Keep = A.Jcc(CondNE); // c not 0 (and not NaN): a
    A.Movapd(Dst, Scratch);
    A.Bind(Keep);
    KeepIfFlags(CondNE);
    PushReg(Dst);
    return true;
  }
  case And:
    Logic(0x20);
    return true;
  case Or:
    Logic(0x08);
    return true;
  case Xor:
    Logic(0x30);
    return true;
  case Not: {
    TValue x = Pop();
    const int Dst = Owned(x);
    A.Bytes({0x31, 0xC9}); // xor ecx, ecx
    A.Xorpd(Scratch);
    A.Comisd(Scratch, Xmm(Dst));
    A.Bytes({0x0F, 0x94, 0xC1}); // sete cl
    A.Xorpd(Dst);
    A.Op(0xF2, {0x2A}, Dst, Xmm(1));
    PushReg(Dst);
    return true;
  }
  case BooleanEQ:
    Compare(CondE);
    return true;
  case BooleanNE:
    Compare(CondNE);
    return true;
  case BooleanLT:
    Compare(CondB);
    return true;
  case BooleanGE:
    Compare(CondAE);
    return true;
  case BooleanGT:
    Compare(CondA);
    return true;
  case BooleanLE:
    Compare(CondBE);
    return true;
  case Sqr:
  case Sqr3:
  case Sqr4: {
    TValue x = Pop();
    const int Dst = Owned(x);
    if (Operation == Sqr3)
      A.Movapd(Scratch, Dst);
    A.Op(0xF2, {0x59}, Dst, Xmm(Dst));
    if (Operation == Sqr3)
      A.Op(0xF2, {0x59}, Dst, Xmm(Scratch));
    if (Operation == Sqr4)
      A.Op(0xF2, {0x59}, Dst, Xmm(Dst));
    PushReg(Dst);
    return true;
  }
  case Sqrt: {
    TValue x = Pop();
    const int Dst = x.Kind == TValue::TKind::Reg ? x.Reg : Allocate();
    A.Op(0xF2, {0x51}, Dst, Operand(x));
    PushReg(Dst);
    return true;
  }
  case Rev:
    Reciprocal();
    return true;
  case Abs: {
    TValue x = Pop();
    const int Dst = Owned(x);
    const int32_t Mask =
        A.Constant(std::bit_cast<double>(0x7FFFFFFFFFFFFFFFULL),
                   std::bit_cast<double>(0x7FFFFFFFFFFFFFFFULL));
    A.Op(0x66, {0x54}, Dst, {TRm::TKind::Pool, 0, 0, Mask}); // andpd
    PushReg(Dst);
    return true;
  }
  case Floor:
    RoundTo(0x09);
    return true;
  case Trunc:
    RoundTo(0x0B);
    return true;
  case Ceil:
    RoundTo(0x0A);
    return true;
  case Round:
    RoundTo(0x0C); // the current mode: to nearest, ties to even
    return true;
  case Sgn:
    Unary(reinterpret_cast<const void *>(&TallixFastSgn));
    return true;
  case Sin:
    Unary(libm1(&std::sin));
    return true;
  case Cos:
    Unary(libm1(&std::cos));
    return true;
  case Tan:
    Unary(libm1(&std::tan));
    return true;
  case Ctg:
    Unary(libm1(&std::tan));
    Reciprocal();
    return true;
  case Sec:
    Unary(libm1(&std::cos));
    Reciprocal();
    return true;
  case Csc:
    Unary(libm1(&std::sin));
    Reciprocal();
    return true;
  case ArcSin:
    Unary(libm1(&std::asin));
    return true;
  case ArcCos:
    Unary(libm1(&std::acos));
    return true;
  case ArcTan:
    Unary(libm1(&std::atan));
    return true;
  case ArcCsc:
    Reciprocal();
    Unary(libm1(&std::asin));
    return true;
  case ArcSec:
    Reciprocal();
    Unary(libm1(&std::acos));
    return true;
  case ArcCtg:
    Unary(reinterpret_cast<const void *>(&TallixFastArcCtg));
    return true;
  case Ln:
    Unary(libm1(&std::log));
    return true;
  case Log:
    Unary(libm1(&std::log10));
    return true;
  case Log2:
    Unary(libm1(&std::log2));
    return true;
  case Exp:
    CallUnary(reinterpret_cast<const void *>(&TallixFastExp), ExpGuard);
    return true;
  case SinH:
    CallUnary(reinterpret_cast<const void *>(&TallixFastSinH), SinHGuard);
    return true;
  case CosH:
    CallUnary(reinterpret_cast<const void *>(&TallixFastCosH), CosHGuard);
    return true;
  case TanH:
    CallUnary(reinterpret_cast<const void *>(&TallixFastTanH), TanHGuard);
    return true;
  case CscH:
    CallUnary(reinterpret_cast<const void *>(&TallixFastSinH), SinHGuard);
    Reciprocal();
    return true;
  case SecH:
    CallUnary(reinterpret_cast<const void *>(&TallixFastCosH), CosHGuard);
    Reciprocal();
    return true;
  case CtgH:
    CallUnary(reinterpret_cast<const void *>(&TallixFastTanH), TanHGuard);
    Reciprocal();
    return true;
  case ArcSinH:
    Unary(reinterpret_cast<const void *>(&TallixFastArcSinH));
    return true;
  case ArcCosH:
    Unary(reinterpret_cast<const void *>(&TallixFastArcCosH));
    return true;
  case ArcTanH:
    Unary(reinterpret_cast<const void *>(&TallixFastArcTanH));
    return true;
  case ArcSecH:
    Unary(reinterpret_cast<const void *>(&TallixFastArcSecH));
    return true;
  case ArcCscH:
    Unary(reinterpret_cast<const void *>(&TallixFastArcCscH));
    return true;
  case ArcCotH:
    Unary(reinterpret_cast<const void *>(&TallixFastArcCotH));
    return true;
  case Rnd:
    Random();
    return true;
  case FF1:
  case FF2:
    break;
  }
  return Fail("an operation without fast code");
}

bool TGenerator::Generate(const TProgram &Program) {
  // Only loops and cell access by address use the run state and the
  // callee-saved registers; a formula without them gets a light frame
  // whose slots lie where the full frame has them.
  Light = true;
  for (const TStep &Step : Program.Steps())
    if (Step.Kind == TStepKind::IntegralHead ||
        (Step.Kind == TStepKind::Apply &&
         (Step.Operation == TOperation::FldValue ||
          Step.Operation == TOperation::FstpValue)))
      Light = false;
  // Prologue: frame pointer, the callee-saved registers, the frame (its
  // size patched at the end), r15 at the run state, the stop flag cleared.
  A.Bytes({0x55, 0x48, 0x89, 0xE5}); // push rbp; mov rbp,rsp
  if (!Light)
    A.Bytes({0x53, 0x41, 0x54, 0x41, 0x55, 0x41, 0x56, 0x41, 0x57});
  A.Bytes({0x48, 0x81, 0xEC}); // sub rsp, imm32
  const size_t FrameAt = A.Size();
  A.U32(0);
  if (!Light) {
    A.MovImm64(15, reinterpret_cast<uint64_t>(Run));
    A.Bytes({0x41, 0xC7, 0x47, OffStop}); // mov dword [r15+stop], 0
    A.U32(0);
  }

  const std::vector<TStep> &Steps = Program.Steps();
  for (const TStep &Step : Steps)
    if (Step.Kind == TStepKind::LoadParameter) {
      CellBase = CellOf(Step.Index);
      break;
    }
  // The last step that emits code (brackets and the like emit none).
  size_t LastReal = Steps.size();
  for (size_t i = Steps.size(); i-- > 0;) {
    const TOperation Op = Steps[i].Operation;
    if (Steps[i].Kind != TStepKind::Apply ||
        (Op != TOperation::None && Op != TOperation::Bracket &&
         Op != TOperation::If0 && Op != TOperation::FF0)) {
      LastReal = i;
      break;
    }
  }
  // The IF parts that begin at each step, outer IFs first.
  FindIfs(Steps);
  // (an outer IF begins first, and selects after the IFs inside it)
  std::vector<std::tuple<size_t, size_t, int32_t, int>> PartStarts;
  for (size_t k = 0; k < Ifs.size(); ++k)
    for (int Part = 0; Part < 3; ++Part)
      PartStarts.emplace_back(Ifs[k].Starts[Part], Ifs[k].Starts[0],
                              -static_cast<int32_t>(k), Part);
  std::sort(PartStarts.begin(), PartStarts.end());
  size_t NextPart = 0;
  for (size_t i = 0; i < Steps.size(); ++i) {
    const TStep &Step = Steps[i];
    if (!Error.empty())
      return false;
    if (TailCalled && i > LastReal)
      break; // nothing but brackets follow
    for (;
         NextPart < PartStarts.size() && std::get<0>(PartStarts[NextPart]) == i;
         ++NextPart)
      StartIfPart(Ifs[-std::get<2>(PartStarts[NextPart])],
                  std::get<3>(PartStarts[NextPart]));
    switch (Step.Kind) {
    case TStepKind::LoadConst:
      Stack.push_back({TValue::TKind::Const, 0, Step.Value, nullptr, 0});
      break;
    case TStepKind::LoadParameter: {
      double *Cell = CellOf(Step.Index);
      if (Cell == nullptr)
        return Fail("no cell for a parameter");
      TValue Value{TValue::TKind::Cell, 0, 0.0, Cell, 0};
      for (const TLoop &Loop : Loops)
        if (Loop.Variable == Cell)
          Value =
              Loop.Valid
                  ? TValue{TValue::TKind::Pinned, Loop.X, 0.0, nullptr, 0}
                  : TValue{TValue::TKind::Home, 0, 0.0, nullptr, Loop.XSlot};
      Stack.push_back(Value);
      break;
    }
    case TStepKind::Apply: {
      using enum TOperation;
      const TOperation Op = Step.Operation;
      // These compute after their call.
      const bool After = Op == Ctg || Op == Sec || Op == Csc || Op == CscH ||
                         Op == SecH || Op == CtgH;
      // A comparison that is an IF's condition selects by its flags.
      size_t Next = i + 1;
      while (
          Next < Steps.size() && Steps[Next].Kind == TStepKind::Apply &&
          (Steps[Next].Operation == None || Steps[Next].Operation == Bracket))
        ++Next;
      const bool ToIf = Next < Steps.size() &&
                        Steps[Next].Kind == TStepKind::Apply &&
                        Steps[Next].Operation == If1;
      const uint8_t Condition = Op == BooleanEQ   ? CondE
                                : Op == BooleanNE ? CondNE
                                : Op == BooleanLT ? CondB
                                : Op == BooleanGE ? CondAE
                                : Op == BooleanGT ? CondA
                                : Op == BooleanLE ? CondBE
                                                  : 0;
      if (ToIf && Condition != 0 && Stack.size() >= 4) {
        Selecting = IfAt[Next] >= 0 ? &Ifs[IfAt[Next]] : nullptr;
        CompareAndSelect(Condition);
        i = Next;
        break;
      }
      Selecting = Op == If1 && IfAt[i] >= 0 ? &Ifs[IfAt[i]] : nullptr;
      TailCall = Light && i == LastReal && !After;
      AccessArray = Step.Array;
      if (!ApplyOperation(Op, Step.Shortcut))
        return false;
      TailCall = false;
      break;
    }
    case TStepKind::IntegralHead:
      if (!Head(Step.Index))
        return false;
      break;
    case TStepKind::IntegralTail:
      if (!Tail())
        return false;
      break;
    }
  }
  if (Stack.size() != 1 || !Loops.empty())
    return Fail("the operations do not leave exactly one value");
  if (!TailCalled)
    LoadInto(0, Stack.back());

  // Epilogue, reached by the end and by the aborts.
  const bool Aborts = !ToStop.empty() || !ToBadAddress.empty();
  const size_t ToExit = Aborts ? A.Jmp() : 0;
  auto Abort = [this](const std::vector<size_t> &From, TRunFault Fault,
                      std::vector<size_t> &ToNaN) {
    if (From.empty())
      return;
    for (size_t At : From)
      A.Bind(At);
    A.Bytes({0x41, 0xC7, 0x47, OffFault}); // mov dword [r15+fault], fault
    A.U32(static_cast<uint32_t>(Fault));
    ToNaN.push_back(A.Jmp());
  };
  std::vector<size_t> ToNaN;
  Abort(ToStop, TRunFault::Stopped, ToNaN);
  Abort(ToBadAddress, TRunFault::BadAddress, ToNaN);
  for (size_t At : ToNaN)
    A.Bind(At);
  if (!ToNaN.empty())
    A.MovsdLoad(0, A.PoolOperand(NaN));
  if (Aborts)
    A.Bind(ToExit);
  if (Light && Slots == 0 && !A.Calls) {
    // No frame is needed at all: the prologue becomes one 11-byte nop.
    const uint8_t Nop[] = {0x66, 0x66, 0x2E, 0x0F, 0x1F, 0x84,
                           0x00, 0x00, 0x00, 0x00, 0x00};
    static_assert(sizeof Nop == 11); // push rbp; mov rbp,rsp; sub rsp,imm32
    std::memcpy(A.Code.data(), Nop, sizeof Nop);
    if (TailCalled)
      A.Code[TailLeaveAt] = 0x90; // the jump needs no aligned stack
    else
      A.Byte(0xC3);
    return Error.empty();
  }
  if (TailCalled) {
    // the tail call left already
  } else if (Light) {
    A.Bytes({0xC9, 0xC3}); // leave; ret
  } else {
    A.Bytes({0x48, 0x8D, 0x65, static_cast<uint8_t>(-SavedBytes)}); // lea
    A.Bytes({0x41, 0x5F, 0x41, 0x5E, 0x41, 0x5D, 0x41, 0x5C, 0x5B, 0x5D, 0xC3});
  }

  // rsp stays 16-byte aligned at calls: 8 (return) + 8 (rbp) + 40 (the
  // saved registers, or as many bytes unused) + frame.
  int32_t Frame = 8 * Slots;
  if ((SavedBytes + Frame) % 16 != 0)
    Frame += 8;
  A.Patch32(FrameAt, Light ? SavedBytes + Frame : Frame);
  return Error.empty();
}

} // namespace

struct TFastCode::TImpl {
  std::unique_ptr<TExecutableMemory> Memory;
  TPlacer Placer;
  TEntryPoint Entry = nullptr;
  bool HasLoop = false;
  size_t Size = 0;
  std::string Error;
  alignas(64) TRunState Run;
};

TFastCode::TFastCode() : Impl(std::make_unique<TImpl>()) {}
TFastCode::~TFastCode() = default;

bool TFastCode::Supported() {
#if defined(__x86_64__)
  static const bool Has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(1, &a, &b, &c, &d) != 0 && (c & bit_SSE4_1) != 0;
  }();
  return Has;
#else
  return false;
#endif
}

void TFastCode::Clear() {
  Impl->Memory.reset();
  Impl->Entry = nullptr;
  Impl->HasLoop = false;
  Impl->Size = 0;
}

bool TFastCode::Build(TProgram &Program, const TCellResolver &CellOf,
                      uint64_t *RndSeed) {
  TImpl &H = *Impl;
  Clear();
  H.Error.clear();
  if (!Supported()) {
    H.Error = "fast code needs an x86-64 processor with SSE4.1";
    return false;
  }
  if (!Program.Check()) {
    H.Error = Program.GetError();
    return false;
  }
  try {
    TGenerator Generator(CellOf, RndSeed, &H.Run);
    // Room for the usual code of every step at once: the bytes are
    // appended one by one.
    Generator.A.Code.reserve(256 + 32 * Program.Steps().size());
    if (!Generator.Generate(Program)) {
      H.Error = Generator.Error;
      return false;
    }
    TAssembler &A = Generator.A;
    // The pool follows the code, 16-byte aligned.
    while (A.Size() % 16 != 0)
      A.Byte(0xCC);
    const size_t PoolStart = A.Size();
    for (const TAssembler::TPoolFixup &F : A.PoolFixups)
      A.Patch32(F.At, static_cast<int64_t>(PoolStart + F.PoolAt) -
                          static_cast<int64_t>(F.End));
    for (double Value : A.Pool)
      A.U64(std::bit_cast<uint64_t>(Value));
    if (H.Placer) {
      H.Entry = H.Placer(A.Code.data(), A.Size(), H.Error);
      if (H.Entry == nullptr)
        return false;
    } else {
      auto Memory = std::make_unique<TExecutableMemory>();
      if (!Memory->Reserve(A.Size(), 0, H.Error) ||
          !Memory->Store(A.Code.data(), A.Size(), H.Error))
        return false;
      H.Memory = std::move(Memory);
      H.Entry = reinterpret_cast<TEntryPoint>(H.Memory->Base());
    }
    H.HasLoop = Program.IntegralDepth() > 0;
    H.Size = PoolStart;
    return true;
  } catch (const std::exception &) {
    H.Error = "out of memory while translating to fast code";
    return false;
  }
}

void TFastCode::SetPlacer(TPlacer Placer) {
  Impl->Placer = std::move(Placer);
}

void TFastCode::SetArrays(const THostArrayEntry *Arrays, uint32_t Count) {
  Impl->Run.Arrays = Arrays;
  Impl->Run.ArrayCount = Count;
}

TEntryPoint TFastCode::GetEntry() const {
  return Impl->Entry;
}

const std::string &TFastCode::GetError() const {
  return Impl->Error;
}

size_t TFastCode::CodeSize() const {
  return Impl->Size;
}

void TFastCode::RequestStop() {
  std::atomic_ref<uint32_t>(Impl->Run.Stop).store(1, std::memory_order_relaxed);
}

TRunResult TFastCode::RunChecked(int TimeoutMs) {
  TImpl &H = *Impl;
  if (H.Entry == nullptr)
    return {NaN, TRunFault::NotCompiled};
#if !defined(__x86_64__)
  (void)TimeoutMs;
  return {NaN, TRunFault::NotCompiled};
#else
  std::atomic_ref<uint32_t>(H.Run.Fault).store(0, std::memory_order_relaxed);
  std::optional<TWatchdog> Watchdog;
  if (!StartWatchdog(Watchdog, H.Run.Stop, TimeoutMs, H.HasLoop))
    return {NaN, TRunFault::Stopped}; // no deadline, no run
  // Round to nearest, every exception masked, no flush to zero; the x87
  // status is cleared too, in case a library routine uses the x87.
  uint32_t Saved = 0;
  asm volatile("stmxcsr %0" : "=m"(Saved));
  // The caller's x87 environment comes back too: the integration steps
  // and library routines may leave x87 flags.
  struct {
    uint16_t Words[14];
  } SavedX87{};
  asm volatile("fnstenv %0" : "=m"(SavedX87) : : "memory");
  const uint32_t RunMxcsr = 0x1F80;
  uint32_t After = 0;
  uint16_t Status = 0;
  asm volatile("ldmxcsr %0\n\tfnclex" : : "m"(RunMxcsr) : "memory");
  const double Value = H.Entry();
  asm volatile("stmxcsr %0\n\tfnstsw %1"
               : "=m"(After), "=m"(Status)
               :
               : "memory");
  asm volatile("ldmxcsr %0\n\tfldenv %1"
               :
               : "m"(Saved), "m"(SavedX87)
               : "memory");
  Watchdog.reset();

  const uint32_t Recorded =
      std::atomic_ref<uint32_t>(H.Run.Fault).load(std::memory_order_relaxed);
  TRunFault Fault = TRunFault::None;
  if (Recorded != 0)
    Fault = static_cast<TRunFault>(Recorded);
  else if ((After & MxcsrInvalid) || (Status & StatusInvalid))
    Fault = TRunFault::InvalidOperation;
  else if ((After & MxcsrZeroDivide) || (Status & StatusZeroDivide))
    Fault = TRunFault::DivisionByZero;
  else if ((After & MxcsrOverflow) || (Status & StatusOverflow))
    Fault = TRunFault::Overflow;
  return {Value, Fault};
#endif
}

} // namespace fast
