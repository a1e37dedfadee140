// Checks shared by the fuzz targets. A finding is reported by abort(), so
// that libFuzzer keeps the input:
//  - the x87 control word, status and register stack and MXCSR are the same
//    before and after every run;
//  - a run writes nothing in the compiler object outside the value stack,
//    the temp area and the random state, nothing in the guard bytes around
//    the object, nothing in the gaps of the temp area that no code uses,
//    and nothing in the value-stack slots above the deepest spill;
//  - a run does not depend on what the work areas held before it;
//  - a compile fails with a code from 1 to 18 or gives code that runs;
//  - all optimisations on and all off give the same value (relative 1e-9)
//    unless a run faults, the formula amplifies rounding errors, or it
//    uses an operation whose folded value differs by design;
//  - fast mode compiles what exact mode compiles and agrees with it
//    (relative 1e-6) under the same exceptions, trigonometry aside.
#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <xmmintrin.h>

#include "codegen/code_buffer.h"
#include "host/host_code.h"
#include "object/compile_impl.h"
#include "tcompile/TCompile.h"

namespace fuzz {

// The implementation object's work areas and code-generation primitives.
struct Access {
  static uint8_t *TempArea(TCompileImpl &C) { return C.Code.TempArea(); }
  static uint8_t *ValueStack(TCompileImpl &C) { return C.Code.ValueStack(); }
  static uint64_t &Seed(TCompileImpl &C) { return C.RndSeed; }
  static const uint8_t *Code(const TCompileImpl &C) { return C.Code.Bytes(); }
  static int32_t CodeLength(const TCompileImpl &C) { return C.Code.Length(); }
  static bool HasLoop(const TCompileImpl &C) {
    return !C.Code.CodeSlots().empty();
  }
  static int32_t Depth(const TCompileImpl &C) { return C.Code.Depth(); }

  // Code-generation primitives for images built without a text.
  static void Prologue(TCompileImpl &C) {
    C.Code.AppendHex("b900000000");
    C.Code.AppendHex("ba00000000");
  }
  static void Load(TCompileImpl &C, const std::string &Name) {
    C.Loop.CompileOperand(Name);
  }
  static void Template(TCompileImpl &C, TOperation Operation) {
    codegen::EmitTemplate(C.Code, Operation);
  }
  // The array a cell load just emitted belongs to, as the compile loop
  // records it for a bound array.
  static void ArrayAccess(TCompileImpl &C, uint32_t GuestBase) {
    C.Code.AddArrayAccess(GuestBase);
  }
  static void Head(TCompileImpl &C, int32_t Level) {
    codegen::EmitIntegrationHead(C.Code, Level);
  }
  static void Tail(TCompileImpl &C, int32_t Level) {
    codegen::EmitIntegrationTail(C.Code, Level);
  }
  static void Spill(TCompileImpl &C) { C.Code.Spill(); }
  static void Reload(TCompileImpl &C) { C.Code.Reload(); }
  static void Constant(TCompileImpl &C, double Value) {
    C.Code.LoadConst(Value);
  }
  // Appends the return, marks the image compiled and runs the patch pass,
  // which hands it to the host layer. True when the host layer took it.
  static bool Finish(TCompileImpl &C) {
    C.Code.AppendHex("C3");
    C.Compiled = true;
    C.RefreshExeAddressCodeInPointer();
    return C.Compiled;
  }
  static uint32_t RegisterArray(TCompileImpl &C, double *Cells,
                                uint32_t Count) {
    return C.HostCode->RegisterArray(Cells, Count);
  }
};

[[noreturn]] inline void Finding(const std::string &What) {
  std::fprintf(stderr, "\n*** finding: %s\n", What.c_str());
  std::fflush(stderr);
  std::abort();
}

inline std::string Show(double Value) {
  char Text[64];
  std::snprintf(Text, sizeof Text, "%.17g", Value);
  return Text;
}

// --- machine state -----------------------------------------------------------

struct TFpState {
  uint16_t Control = 0, Status = 0, Tags = 0;
  uint32_t Mxcsr = 0;

  static TFpState Now() {
    struct {
      uint16_t Words[14];
    } Environment{};
    // fnstenv masks all exceptions; fldenv puts the environment back.
    asm volatile("fnstenv %0\n\tfldenv %0" : "+m"(Environment));
    TFpState State;
    State.Control = Environment.Words[0];
    State.Status = Environment.Words[2];
    State.Tags = Environment.Words[4];
    State.Mxcsr = _mm_getcsr();
    return State;
  }
  std::string Text() const {
    char Out[96];
    std::snprintf(Out, sizeof Out, "cw %04X sw %04X tags %04X mxcsr %08X",
                  Control, Status, Tags, Mxcsr);
    return Out;
  }
};

inline void ExpectSameFpState(const TFpState &Before, const TFpState &After,
                              const char *When) {
  if (Before.Control != After.Control || Before.Status != After.Status ||
      Before.Tags != After.Tags || Before.Mxcsr != After.Mxcsr)
    Finding(std::string("machine state changed by ") + When + ": before " +
            Before.Text() + ", after " + After.Text());
}

// --- a compiler object between guard bytes -----------------------------------

// The object lies between two guard blocks. Before a run the value stack
// and the temp area are filled with a pattern and the rest of the object
// is copied; afterwards the copy, the guards, the unused gaps of the temp
// area and the value-stack slots above the deepest possible spill must be
// as they were.
class TGuardedCompile {
public:
  static constexpr size_t GuardBytes = 4096;
  static constexpr uint8_t GuardByte = 0xC7;
  static constexpr size_t AreaBytes = 16384;

  TGuardedCompile() {
    Buffer = static_cast<uint8_t *>(std::aligned_alloc(64, TotalBytes));
    if (Buffer == nullptr)
      Finding("no memory for the guarded object");
    std::memset(Buffer, GuardByte, TotalBytes);
    Object = new (Buffer + GuardBytes) TCompileImpl;
  }
  ~TGuardedCompile() {
    Object->~TCompileImpl();
    std::free(Buffer);
  }
  TGuardedCompile(const TGuardedCompile &) = delete;
  TGuardedCompile &operator=(const TGuardedCompile &) = delete;

  TCompileImpl &operator*() { return *Object; }
  TCompileImpl *operator->() { return Object; }

  void Arm(uint8_t Fill) {
    Pattern.assign(AreaBytes, Fill);
    std::memset(Access::TempArea(*Object), Fill, AreaBytes);
    std::memset(Access::ValueStack(*Object), Fill, AreaBytes);
    Snapshot.assign(Bytes(), Bytes() + sizeof(TCompileImpl));
  }

  void Check(const char *When) const {
    const uint8_t *Object0 = Bytes();
    static const std::vector<uint8_t> Guard(GuardBytes + 64, GuardByte);
    if (std::memcmp(Buffer, Guard.data(), GuardBytes))
      Finding(std::string(When) + ": guard before the object overwritten");
    const size_t After = GuardBytes + sizeof(TCompileImpl);
    if (std::memcmp(Buffer + After, Guard.data(), TotalBytes - After))
      Finding(std::string(When) + ": guard after the object overwritten");
    std::pair<size_t, size_t> Writable[] = {
        {Offset(Access::TempArea(*Object)), AreaBytes},
        {Offset(Access::ValueStack(*Object)), AreaBytes},
        {Offset(&Access::Seed(*Object)), sizeof(uint64_t)}};
    std::sort(std::begin(Writable), std::end(Writable));
    size_t From = 0;
    for (const auto &[Start, Length] : Writable) {
      if (std::memcmp(Object0 + From, Snapshot.data() + From, Start - From))
        Finding(std::string(When) + ": object bytes " + std::to_string(From) +
                ".." + std::to_string(Start) +
                " outside the work areas changed");
      From = Start + Length;
    }
    if (std::memcmp(Object0 + From, Snapshot.data() + From,
                    sizeof(TCompileImpl) - From))
      Finding(std::string(When) +
              ": object bytes after the work areas changed");
    // The temp area: bytes 0..7 are scratch, level n uses n*64+16..n*64+63.
    const uint8_t *TempArea = Object0 + Offset(Access::TempArea(*Object));
    for (size_t Block = 0; Block < AreaBytes; Block += 64) {
      const size_t From = Block == 0 ? 8 : Block;
      if (std::memcmp(TempArea + From, Pattern.data(), Block + 16 - From))
        Finding(std::string(When) + ": unused temp-area bytes " +
                std::to_string(From) + ".." + std::to_string(Block + 15) +
                " written");
    }
    const uint8_t *ValueStack = Object0 + Offset(Access::ValueStack(*Object));
    const size_t Deepest = DeepestSpill() * 8;
    if (std::memcmp(ValueStack + Deepest, Pattern.data(), AreaBytes - Deepest))
      Finding(std::string(When) + ": value-stack slots above the deepest "
                                  "spill written");
  }

private:
  static constexpr size_t ObjectBytes = (sizeof(TCompileImpl) + 63) / 64 * 64;
  static constexpr size_t TotalBytes = 2 * GuardBytes + ObjectBytes;

  const uint8_t *Bytes() const { return Buffer + GuardBytes; }
  size_t Offset(const void *Field) const {
    return static_cast<size_t>(static_cast<const uint8_t *>(Field) - Bytes());
  }
  // Every slot of the value stack is claimed by one "add ecx, 8"; their
  // number in the image (false matches inside addresses only raise it)
  // bounds the depth any run can reach.
  size_t DeepestSpill() const {
    const uint8_t *Code = Access::Code(*Object);
    const int32_t Length = Access::CodeLength(*Object);
    size_t Count = 0;
    for (int32_t i = 0; i + 2 < Length; ++i)
      Count += Code[i] == 0x83 && Code[i + 1] == 0xC1 && Code[i + 2] == 0x08;
    return std::min(Count, AreaBytes / 8);
  }

  uint8_t *Buffer = nullptr;
  TCompileImpl *Object = nullptr;
  std::vector<uint8_t> Snapshot;
  std::vector<uint8_t> Pattern; // the work areas' fill, AreaBytes long
};

// --- an exterior array between canaries --------------------------------------

class TGuardedArray {
public:
  static constexpr size_t Canaries = 8;
  static constexpr double Canary = -7.0e77;

  explicit TGuardedArray(uint32_t Count)
      : Cells(Count + 2 * Canaries, Canary), Length(Count) {
    Reset();
  }
  double *Data() { return Cells.data() + Canaries; }
  uint32_t Count() const { return Length; }
  void Reset() {
    for (uint32_t i = 0; i < Length; ++i)
      Data()[i] = i + 0.5;
  }
  void Check(const char *When) const {
    for (size_t i = 0; i < Canaries; ++i) {
      if (Cells[i] != Canary || Cells[Canaries + Length + i] != Canary)
        Finding(std::string(When) +
                ": cell outside the exterior array written");
    }
  }

private:
  std::vector<double> Cells;
  uint32_t Length;
};

// --- checked runs ------------------------------------------------------------

constexpr int RunDeadlineMs = 10;
constexpr uint64_t FixedSeed = 0x0123456789ABCDEFull;

inline bool SameBits(double A, double B) {
  return std::memcmp(&A, &B, sizeof A) == 0 || (std::isnan(A) && std::isnan(B));
}

// One checked run with the work areas filled with Pattern.
inline TRunResult GuardedRun(TGuardedCompile &G, TGuardedArray *Array,
                             uint8_t Pattern) {
  if (Array != nullptr)
    Array->Reset();
  Access::Seed(*G) = FixedSeed;
  G.Arm(Pattern);
  const TFpState Before = TFpState::Now();
  const TRunResult Result = G->RunChecked(RunDeadlineMs);
  const TFpState After = TFpState::Now();
  ExpectSameFpState(Before, After, "a checked run");
  G.Check("after a checked run");
  if (Array != nullptr)
    Array->Check("after a checked run");
  return Result;
}

// Calls the entry point under ControlWord; a stopper thread ends a loop
// that is still running after a while. NaN when it had to be stopped.
inline double RawCall(TCompileImpl &C, uint16_t ControlWord) {
  std::atomic<bool> Done{false};
  std::thread Stopper;
  if (Access::HasLoop(C)) {
    Stopper = std::thread([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(RunDeadlineMs));
      while (!Done.load()) {
        C.RequestStop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
  }
  uint16_t Saved = 0;
  asm volatile("fnstcw %0" : "=m"(Saved));
  asm volatile("fnclex\n\tfldcw %0" : : "m"(ControlWord));
  const double Value = C.Entry()();
  asm volatile("fnclex\n\tfldcw %0" : : "m"(Saved));
  Done = true;
  if (Stopper.joinable())
    Stopper.join();
  return Value;
}

// --- one formula, one set of options -----------------------------------------

struct TOptions {
  bool Note = true, Div = true, Stack = true, Const = true;
  bool operator==(const TOptions &) const = default;
};

// The four compiler switches drawn from the low bits of an input's flag byte.
inline TOptions OptionsFromFlags(uint8_t Flags) {
  TOptions Options;
  Options.Note = Flags & 1;
  Options.Div = Flags & 2;
  Options.Stack = Flags & 4;
  Options.Const = Flags & 8;
  return Options;
}

struct TDefinition {
  enum class TKind : uint8_t { Define, DefineConst, Array };
  TKind Kind = TKind::Define;
  std::string Key, Value;
};

struct TSetup {
  std::string Text;
  std::string Parameters;
  std::vector<std::pair<std::string, double>> Values;
  std::vector<TDefinition> Definitions;
  uint32_t ArrayCount = 4;
  bool CompileInSetText = false;
};

struct TOutcome {
  std::unique_ptr<TGuardedCompile> Object;
  std::unique_ptr<TGuardedArray> Array;
  bool TextSet = false;
  bool Compiled = false;
  std::string TextAfterDefinitions;
  TRunResult Run;
};

inline void ApplyDefinitions(TCompileImpl &C, const TSetup &Setup,
                             TGuardedArray &Array) {
  for (const TDefinition &D : Setup.Definitions) {
    const std::string Before = C.GetText();
    bool Done = false;
    switch (D.Kind) {
    case TDefinition::TKind::Define:
      Done = C.Define(D.Key, D.Value);
      break;
    case TDefinition::TKind::DefineConst:
      Done = C.DefineConst(D.Key, D.Value);
      break;
    case TDefinition::TKind::Array:
      Done = C.SetExteriorArrayParameter(D.Key, Array.Data(), Array.Count());
      break;
    }
    if (!Done && C.GetText() != Before)
      Finding("a refused definition changed the text");
    if (C.GetErrorCode() != 0)
      Finding("a definition set an error code");
  }
}

inline TOutcome Evaluate(const TSetup &Setup, const TOptions &Options) {
  TOutcome Out;
  Out.Object = std::make_unique<TGuardedCompile>();
  Out.Array = std::make_unique<TGuardedArray>(Setup.ArrayCount);
  TGuardedCompile &G = *Out.Object;
  TCompileImpl &C = *G;
  C.SetEnabledNote(Options.Note);
  C.SetEnabledOptimizeDiv(Options.Div);
  C.SetEnabledOptimizeStack(Options.Stack);
  C.SetEnabledOptimizeConst(Options.Const);

  const bool Joined = Setup.CompileInSetText && Setup.Definitions.empty();
  const bool Set = C.SetText(Setup.Text, Setup.Parameters, Joined);
  bool Compiled = false;
  if (Joined) {
    // False from SetText means a refused parameter list or a failed
    // compile; a spare object tells which.
    Compiled = Set;
    Out.TextSet = Set || TCompileImpl().SetText("", Setup.Parameters, false);
  } else {
    Out.TextSet = Set;
    if (!Set && C.GetErrorCode() != 0)
      Finding("SetText refused the text with an error code");
    if (Set) {
      ApplyDefinitions(C, Setup, *Out.Array);
      Out.TextAfterDefinitions = C.GetText();
      Compiled = C.Compile();
    }
  }
  if (!Out.TextSet)
    return Out; // a malformed parameter list: false with code 0 is right
  const int32_t Error = C.GetErrorCode();
  if (!Compiled) {
    if (Error < 1 || Error > 18)
      Finding("compile failed with error code " + std::to_string(Error));
    if (!C.GetHostError().empty())
      Finding("the host layer refused compiled code: " + C.GetHostError());
    if (C.RunChecked().Fault != TRunFault::NotCompiled)
      Finding("a failed compile left runnable code");
    return Out;
  }
  if (Error != 0 || C.Entry() == nullptr)
    Finding("compile succeeded with error code " + std::to_string(Error));
  Out.Compiled = true;
  for (const auto &[Name, Value] : Setup.Values)
    C.SetParameter(Name, Value);

  // Twice, with different work-area contents: same value, same fault.
  const TRunResult First = GuardedRun(G, Out.Array.get(), 0xA5);
  const TRunResult Second = GuardedRun(G, Out.Array.get(), 0x5A);
  if (First.Fault == TRunFault::NotCompiled)
    Finding("compiled code reports NotCompiled");
  if (First.Fault != TRunFault::Stopped && Second.Fault != TRunFault::Stopped &&
      (First.Fault != Second.Fault || !SameBits(First.Value, Second.Value)))
    Finding("two runs differ: " + Show(First.Value) + " and " +
            Show(Second.Value) + ", faults " +
            std::to_string(static_cast<int>(First.Fault)) + " and " +
            std::to_string(static_cast<int>(Second.Fault)));
  Out.Run = First;

  // The raw entry point gives the same value and keeps the control word.
  if (!Access::HasLoop(C) && First.Fault == TRunFault::None) {
    Out.Array->Reset();
    Access::Seed(C) = FixedSeed;
    G.Arm(0x3C);
    const TFpState Before = TFpState::Now();
    const double Raw = C.Entry()();
    TFpState After = TFpState::Now();
    asm volatile("fnclex");
    After.Status = Before.Status; // the raw call leaves its flags
    ExpectSameFpState(Before, After, "a raw call");
    G.Check("after a raw call");
    Out.Array->Check("after a raw call");
    if (!SameBits(Raw, First.Value))
      Finding("raw call gives " + Show(Raw) + ", checked run " +
              Show(First.Value));
  }
  return Out;
}

// --- optimisations on against off --------------------------------------------

inline bool Agree(double A, double B) {
  if (std::isnan(A) || std::isnan(B))
    return std::isnan(A) && std::isnan(B);
  if (A == B)
    return true;
  if (std::isinf(A) || std::isinf(B))
    return false;
  return std::fabs(A - B) <= 1e-9 * std::max(std::fabs(A), std::fabs(B));
}

// Whether the formula of Reference amplifies rounding: its value under
// other rounding directions and under 53-bit precision differs. Such a
// formula may legitimately give other values when folded, or when a
// division becomes a multiplication by the reciprocal.
inline bool SensitiveToRounding(TOutcome &Reference) {
  TCompileImpl &C = **Reference.Object;
  for (const uint16_t ControlWord : {0x027F, 0x077F, 0x0B7F, 0x0F7F}) {
    Reference.Array->Reset();
    Access::Seed(C) = FixedSeed;
    if (!Agree(RawCall(C, ControlWord), Reference.Run.Value))
      return true;
  }
  return false;
}

inline bool Contains(const std::string &Text,
                     std::initializer_list<const char *> Words) {
  std::string Upper = Text;
  for (char &c : Upper)
    c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  for (const char *Word : Words) {
    if (Upper.find(Word) != std::string::npos)
      return true;
  }
  return false;
}

// Whether the values with and without optimisations may differ by design:
//  - the inverse hyperbolic tangent and cotangent fold to infinities at
//    +-1 and beyond, where the run-time code saturates at +-5678.22...;
//  - operations that jump (comparisons, rounding, logic, IF, MOD, DIVE,
//    array indexes) turn the last-bit difference between a folded value
//    (a double) and a value kept in ST0 (80 bits) into 0 against 1, and
//    no change of rounding mode exposes that.
inline bool MayDifferByDesign(const std::string &Text) {
  return Contains(Text,
                  {"ARCTANH", "ARCTGH", "ARCCOTH", "ACOTH", "=",      "<",
                   ">",       "%",      "\\",      "MOD",   "DIVE",   "FLOOR",
                   "INT",     "TRUNC",  "ROUND",   "CEIL",  "SGN",    "AND",
                   "OR",      "XOR",    "NOT",     "IF",    "BOOLEAN"});
}

inline void CompareOptimised(TOutcome &Optimised, TOutcome &Plain,
                             const char *What) {
  if (!Optimised.Compiled || !Plain.Compiled)
    return;
  if (MayDifferByDesign((**Plain.Object).GetText()))
    return;
  if (Optimised.Run.Fault != TRunFault::None ||
      Plain.Run.Fault != TRunFault::None)
    return;
  if (Agree(Optimised.Run.Value, Plain.Run.Value))
    return;
  if (SensitiveToRounding(Plain))
    return;
  Finding(std::string(What) + " give " + Show(Optimised.Run.Value) +
          ", no optimisation " + Show(Plain.Run.Value));
}

// --- fast back end against the exact one -------------------------------------

// Whether fast mode may give another value by its contract: besides the
// jumps above, trigonometric functions reduce large arguments exactly
// where the x87 uses a 66-bit pi (or none at all from 2^63 on); and the
// runs' fixed seed has a high half, a state the generator never reaches
// (it keeps the high half 0), where the two codes read it differently.
inline bool FastMayDifferByDesign(const std::string &Text) {
  return MayDifferByDesign(Text) ||
         Contains(Text, {"SIN", "COS", "TAN", "CTG", "COT", "SEC", "CSC", "TG",
                         "SH", "CH", "TH", "RND"});
}

// The text compiled as Exact was, in fast mode: it compiles alike, and
// where the exact run ended without a fault the fast one agrees within a
// relative 1e-6 (the contract's bound for random formulas), unless the
// formula amplifies rounding.
inline void CompareFast(const TSetup &Setup, const TOptions &Options,
                        TOutcome &Exact) {
  if (!Exact.TextSet)
    return;
  TGuardedCompile G;
  TGuardedArray Array(Setup.ArrayCount);
  TCompileImpl &C = *G;
  C.SetEnabledNote(Options.Note);
  C.SetEnabledOptimizeDiv(Options.Div);
  C.SetEnabledOptimizeStack(Options.Stack);
  C.SetEnabledOptimizeConst(Options.Const);
  C.SetEnabledFastCode(true);
  bool Compiled = false;
  if (C.SetText(Setup.Text, Setup.Parameters, false)) {
    ApplyDefinitions(C, Setup, Array);
    Compiled = C.Compile();
  }
  if (Compiled != Exact.Compiled)
    Finding("fast mode changes whether the text compiles");
  if (!Compiled || Exact.Run.Fault != TRunFault::None)
    return;
  for (const auto &[Name, Value] : Setup.Values)
    C.SetParameter(Name, Value);
  const TRunResult Fast = GuardedRun(G, &Array, 0xA5);
  if (!C.GetFastCodeActive()) {
    if (!SameBits(Fast.Value, Exact.Run.Value) &&
        Fast.Fault != TRunFault::Stopped)
      Finding("the exact code in fast mode gives " + Show(Fast.Value) +
              ", exact mode " + Show(Exact.Run.Value));
    return;
  }
  if (Fast.Fault != TRunFault::None || FastMayDifferByDesign(C.GetText()))
    return;
  const double A = Exact.Run.Value, B = Fast.Value;
  const bool Close =
      (std::isnan(A) && std::isnan(B)) || A == B ||
      (std::isfinite(A) && std::isfinite(B) &&
       std::fabs(A - B) <= 1e-6 * std::max(std::fabs(A), std::fabs(B)));
  if (Close || SensitiveToRounding(Exact))
    return;
  Finding("fast mode gives " + Show(B) + ", exact mode " + Show(A));
}

// Compiles Setup with the optimisations all on, all off, and as Drawn,
// runs each and compares; then the fast back end against the first.
inline void EvaluateAll(const TSetup &Setup, const TOptions &Drawn) {
  TOptions On = Drawn, Off = Drawn;
  On.Div = On.Stack = On.Const = true;
  Off.Div = Off.Stack = Off.Const = false;
  TOutcome A = Evaluate(Setup, On);
  TOutcome B = Evaluate(Setup, Off);
  if (A.TextSet != B.TextSet)
    Finding("the options decide whether the text is taken");
  if (A.TextAfterDefinitions != B.TextAfterDefinitions)
    Finding("the options change what the definitions write");
  CompareOptimised(A, B, "all optimisations");
  if (!(Drawn == On) && !(Drawn == Off)) {
    TOutcome Mixed = Evaluate(Setup, Drawn);
    CompareOptimised(Mixed, B, "some optimisations");
  }
  CompareFast(Setup, On, A);
}

// Values the parameters take, chosen by input bytes.
inline double ParameterValue(uint8_t Choice) {
  static constexpr double Values[] = {0.0,
                                      1.0,
                                      -1.0,
                                      0.5,
                                      2.0,
                                      3.0,
                                      -2.5,
                                      10.0,
                                      1e-300,
                                      1e300,
                                      -1e10,
                                      0.1,
                                      3.141592653589793,
                                      1e-7,
                                      7.0,
                                      100.0};
  return Values[Choice % (sizeof Values / sizeof Values[0])];
}

} // namespace fuzz
