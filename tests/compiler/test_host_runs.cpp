// Host layer: checked runs, stopping loops, exterior arrays, executable
// memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "test_host_image.h"

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

uint16_t ControlWord() {
  uint16_t Word = 0;
  asm volatile("fnstcw %0" : "=m"(Word));
  return Word;
}
void SetControlWord(uint16_t Word) {
  asm volatile("fnclex\n\tfldcw %0" : : "m"(Word));
}

// Calls Entry with a marker in rbx; gives back rbx after the call and the
// x87 tag word (0xFFFF: the register stack is empty).
struct TCallState {
  double Value;
  uint64_t Rbx;
  uint16_t Tags;
};
TCallState CallWatchingRegisters(TEntryPoint Entry) {
  TCallState State{};
  double Value = 0;
  uint64_t Rbx = 0;
  struct {
    uint16_t Words[14];
  } Environment{};
  asm volatile("sub $128, %%rsp\n\t" // keep clear of the red zone
               "movabs $0x1122334455667788, %%rbx\n\t"
               "call *%[Entry]\n\t"
               "add $128, %%rsp\n\t"
               "mov %%rbx, %[Rbx]\n\t"
               "movsd %%xmm0, %[Value]\n\t"
               : [Rbx] "=r"(Rbx), [Value] "=m"(Value)
               : [Entry] "r"(Entry)
               : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10",
                 "r11", "xmm0", "memory", "cc");
  asm volatile("fnstenv %0\n\tfldenv %0" : "+m"(Environment));
  State.Value = Value;
  State.Rbx = Rbx;
  State.Tags = Environment.Words[4];
  return State;
}

bool AnyMappingWritableAndExecutable(std::string &Line) {
  std::ifstream Maps("/proc/self/maps");
  while (std::getline(Maps, Line)) {
    const size_t Space = Line.find(' ');
    if (Space != std::string::npos && Line.size() > Space + 3 &&
        Line[Space + 2] == 'w' && Line[Space + 3] == 'x')
      return true;
  }
  return false;
}

class HostRuns : public ::testing::Test {
protected:
  TWorkAreas Areas;
  THostCode Code;
  double Zero = 0, One = 1, Steps = 1000, X = 0;

  TImage Build(const TBody &Body) { return BuildFunction(Areas, Body); }
  void Lower(const TBody &Body) {
    const TImage I = Build(Body);
    ASSERT_TRUE(Code.Lower(I.Bytes.data(), I.Bytes.size(), I.Immediates))
        << Code.GetError();
  }
  // A midpoint-rule loop over [0, 1] with Steps steps, Body the integrand.
  void Loop(TImage &I, const TBody &Body) {
    MidpointLoop(I, 0, &Zero, &One, &Steps, &X, Body);
  }

  void IdentityLoop() {
    Lower([&](TImage &I) {
      Loop(I, [&](TImage &I) { TWorkAreas::Load(I, &X); });
    });
  }
  // The cell at a guest address: the address is rounded by fistp dword.
  // Array is the guest base of the array the load belongs to, 0 for none.
  static void LoadByAddress(TImage &I, const double *Address, uint32_t Array) {
    TWorkAreas::Load(I, Address);
    I.Hex("DB1A");
    if (Array != 0)
      I.Immediates.push_back(
          {I.Here(), THostImmediate::TKind::ArrayAccess, Array});
    I.Hex("8B02 DD00");
  }
  static void StoreByAddress(TImage &I, const double *Address,
                             const double *Value) {
    TWorkAreas::Load(I, Address);
    TWorkAreas::Load(I, Value);
    I.Hex("D9C9 DB1A D9C0 8B02 DD18");
  }
};

TEST_F(HostRuns, FaultsAreReportedNotRaised) {
  double Minus = -1, Huge = 1e308;
  struct TCase {
    const char *Name;
    TBody Body;
    TRunFault Fault;
  };
  const TCase Cases[] = {
      {"sqrt of -1",
       [&](TImage &I) {
         TWorkAreas::Load(I, &Minus);
         I.Hex("d9fa");
       },
       TRunFault::InvalidOperation},
      {"1/0",
       [&](TImage &I) {
         TWorkAreas::Load(I, &Zero);
         I.Hex("d9e8 def1");
       },
       TRunFault::DivisionByZero},
      {"a product beyond the double range",
       [&](TImage &I) {
         TWorkAreas::Load(I, &Huge);
         I.Hex("d8c8");
       },
       TRunFault::Overflow},
      {"nothing wrong", [&](TImage &I) { TWorkAreas::Load(I, &One); },
       TRunFault::None},
  };
  const uint16_t Default = ControlWord();
  // Invalid operation, division by zero and overflow unmasked: a raw run
  // would raise them; the checked run must not.
  const uint16_t Unmasked = 0x0372;
  for (const TCase &Case : Cases) {
    Lower(Case.Body);
    SetControlWord(Unmasked);
    const TRunResult Result = Code.RunChecked(0);
    const uint16_t After = ControlWord();
    SetControlWord(Default);
    EXPECT_EQ(Result.Fault, Case.Fault) << Case.Name;
    EXPECT_EQ(After, Unmasked) << Case.Name;
  }
  EXPECT_EQ(THostCode().RunChecked(0).Fault, TRunFault::NotCompiled);
}

// IF(c, a, b) as the compiler emits it without the stack shortcut: a = 1/0
// (division by zero) and b = sqrt(-1) (invalid) both computed, then the
// selection. Only the flags of the value kept (and of what came before)
// fail the run, given the parts' places; without them every flag does.
TEST_F(HostRuns, AnIfReportsOnlyTheFaultsOfTheValueItKeeps) {
  double Minus = -1, Condition = 0;
  THostSelection Parts;
  auto IfImage = [&](TImage &I) {
    Parts.A = I.Here();
    TWorkAreas::Load(I, &Zero);
    I.Hex("d9e8 def1"); // 1/0
    TWorkAreas::Spill(I);
    Parts.B = I.Here();
    TWorkAreas::Load(I, &Minus);
    I.Hex("d9fa"); // sqrt(-1)
    TWorkAreas::Spill(I);
    Parts.C = I.Here();
    TWorkAreas::Load(I, &Condition);
    TWorkAreas::Reload(I);
    TWorkAreas::Reload(I);
    Parts.Select = I.Here();
    I.Hex("D9CA D9EE DED9 9B DFE0 9E 7504 DDD9 EB02 DDD8");
  };
  const TImage I = Build(IfImage);
  struct TCase {
    double Condition;
    bool Named;
    TRunFault Fault;
  };
  const TCase Cases[] = {
      {1, true, TRunFault::DivisionByZero},
      {0, true, TRunFault::InvalidOperation},
      {1, false, TRunFault::InvalidOperation},
      {0, false, TRunFault::InvalidOperation},
  };
  for (const TCase &Case : Cases) {
    SCOPED_TRACE(testing::Message()
                 << "condition " << Case.Condition
                 << (Case.Named ? " with" : " without") << " the parts");
    const std::vector<THostSelection> Named{Parts};
    ASSERT_TRUE(Code.Lower(I.Bytes.data(), I.Bytes.size(), I.Immediates, false,
                           Case.Named ? Named : std::vector<THostSelection>{}))
        << Code.GetError();
    Condition = Case.Condition;
    EXPECT_EQ(Code.RunChecked(0).Fault, Case.Fault);
  }
  // A fault of a dropped; one of the condition kept.
  Minus = 4; // b = 2 raises nothing: a's fault is dropped
  Condition = 0;
  ASSERT_TRUE(
      Code.Lower(I.Bytes.data(), I.Bytes.size(), I.Immediates, false, {Parts}));
  const TRunResult Dropped = Code.RunChecked(0);
  EXPECT_EQ(Dropped.Fault, TRunFault::None);
  EXPECT_EQ(Dropped.Value, 2);
  Condition = std::numeric_limits<double>::quiet_NaN(); // fcompp: invalid
  EXPECT_EQ(Code.RunChecked(0).Fault, TRunFault::InvalidOperation);

  // Parts that do not fit the image are refused.
  struct TBad {
    const char *Name;
    THostSelection Parts;
    const char *Reason;
  };
  const TBad Bad[] = {
      {"out of order", {Parts.B, Parts.A, Parts.C, Parts.Select}, "order"},
      {"not an instruction",
       {Parts.A + 1, Parts.B, Parts.C, Parts.Select},
       "start an instruction"},
      {"no selection there",
       {Parts.A, Parts.B, Parts.C, Parts.Select - 5},
       "not the IF template"},
  };
  for (const TBad &Case : Bad) {
    EXPECT_FALSE(Code.Lower(I.Bytes.data(), I.Bytes.size(), I.Immediates, false,
                            {Case.Parts}))
        << Case.Name;
    EXPECT_NE(Code.GetError().find(Case.Reason), std::string::npos)
        << Case.Name << ": " << Code.GetError();
  }
  // A jump from the condition's part to the selection's "keep a" would
  // skip the selection's pops.
  const TImage Jumping = Build([&](TImage &J) {
    IfImage(J);
    J.Bytes.resize(static_cast<size_t>(Parts.Select));
    J.Hex("EB10"); // jmp to fstp st(0)
    Parts.Select = J.Here();
    J.Hex("D9CA D9EE DED9 9B DFE0 9E 7504 DDD9 EB02 DDD8");
  });
  EXPECT_FALSE(Code.Lower(Jumping.Bytes.data(), Jumping.Bytes.size(),
                          Jumping.Immediates, false, {Parts}));
  EXPECT_NE(Code.GetError().find("across the parts"), std::string::npos)
      << Code.GetError();
}

TEST_F(HostRuns, RawCallLeavesTheControlWordAlone) {
  Lower([&](TImage &I) { TWorkAreas::Load(I, &One); });
  const uint16_t Default = ControlWord();
  SetControlWord(0x027F);
  const double Value = Code.GetEntry()();
  const uint16_t After = ControlWord();
  SetControlWord(Default);
  EXPECT_EQ(Value, 1);
  EXPECT_EQ(After, 0x027F);
}

TEST_F(HostRuns, RequestStopEndsALoopAndTheNextRunIsCorrect) {
  Steps = 1e15;
  IdentityLoop();
  std::atomic<bool> Ended{false};
  std::thread Stopper([&] {
    // The entry clears the flag: keep asking until the run has ended.
    while (!Ended.load()) {
      Code.RequestStop();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const TRunResult Stopped = Code.RunChecked(0);
  Ended = true;
  Stopper.join();
  EXPECT_EQ(Stopped.Fault, TRunFault::Stopped);
  EXPECT_TRUE(std::isnan(Stopped.Value));

  Steps = 1000;
  const TRunResult Next = Code.RunChecked(0);
  EXPECT_EQ(Next.Fault, TRunFault::None);
  EXPECT_NEAR(Next.Value, 0.5, 1e-12);
}

TEST_F(HostRuns, DeadlineEndsALoopAndTheNextRunIsCorrect) {
  Steps = 1e15;
  IdentityLoop();
  const uint16_t Before = ControlWord();
  const TRunResult Stopped = Code.RunChecked(20);
  EXPECT_EQ(Stopped.Fault, TRunFault::Stopped);
  EXPECT_EQ(ControlWord(), Before);
  Steps = 1000;
  EXPECT_NEAR(Code.RunChecked(20).Value, 0.5, 1e-12);
  EXPECT_NEAR(Code.GetEntry()(), 0.5, 1e-12);
}

// A load reaches only the array its record names, within that array's
// range, whatever other arrays lie next to it; a store by address reaches
// none.
TEST_F(HostRuns, ArrayAccessReachesOnlyItsOwnArray) {
  struct {
    double Cells[3] = {1.5, 2.5, 3.5};
    double Guard = -1; // right behind the array
  } First;
  double Second[2] = {10, 20};
  const uint32_t Base = Code.RegisterArray(First.Cells, 3);
  const uint32_t Other = Code.RegisterArray(Second, 2);
  ASSERT_NE(Base, 0u);
  ASSERT_NE(Other, 0u);
  ASSERT_LT(std::max(Base, Other), 2147483648u);

  struct TCase {
    double Address;
    uint32_t Array;
    double Expected; // NaN: BadAddress
  };
  const TCase Loads[] = {
      {double(Base), Base, 1.5},
      {Base + 16.0, Base, 3.5},
      {Other + 8.0, Other, 20},
      {Other + 8.0, Base, NaN}, // the other array's cell
      {Base + 16.0, Other, NaN},
      {Base + 24.0, Base, NaN},
      {Base - 8.0, Base, NaN},
      {Base + 4.0, Base, NaN},
      {Other + 16.0, Other, NaN},
      {double(Base), 0, NaN},               // a load that names no array
      {double(Base), Other + 0x10000, NaN}, // an array not registered
      {0, Base, NaN},
      {4294967296.0 + Base, Base, NaN},
      {-double(Base), Base, NaN},
      {2147483648.0, Base, NaN},
  };
  for (const TCase &Case : Loads) {
    double Address = Case.Address;
    Lower([&](TImage &I) { LoadByAddress(I, &Address, Case.Array); });
    const TRunResult Result = Code.RunChecked(0);
    if (std::isnan(Case.Expected)) {
      EXPECT_EQ(Result.Fault, TRunFault::BadAddress) << Case.Address;
      EXPECT_TRUE(std::isnan(Result.Value)) << Case.Address;
    } else {
      EXPECT_EQ(Result.Fault, TRunFault::None) << Case.Address;
      EXPECT_EQ(Result.Value, Case.Expected) << Case.Address;
    }
  }

  double Address = Base + 8.0, Value = 42;
  Lower([&](TImage &I) {
    StoreByAddress(I, &Address, &Value);
    // a record on a store gives it no array either
    I.Immediates.push_back(
        {I.Here() - 4, THostImmediate::TKind::ArrayAccess, Base});
  });
  EXPECT_EQ(Code.RunChecked(0).Fault, TRunFault::BadAddress);
  EXPECT_EQ(First.Cells[1], 2.5);
  EXPECT_EQ(First.Guard, -1);

  Lower([&](TImage &I) { LoadByAddress(I, &Address, Base); });
  EXPECT_EQ(Code.RunChecked(0).Value, 2.5);
  Code.ClearArrays();
  EXPECT_EQ(Code.RunChecked(0).Fault, TRunFault::BadAddress);
}

TEST_F(HostRuns, UncheckedArrayHasAFixedWindow) {
  std::vector<double> Big(2 << 20, 0.0);
  Big.back() = 7;
  const uint32_t Base = Code.RegisterArray(Big.data(), 0);
  ASSERT_NE(Base, 0u);
  double Address = Base + 8.0 * (Big.size() - 1);
  Lower([&](TImage &I) { LoadByAddress(I, &Address, Base); });
  EXPECT_EQ(Code.RunChecked(0).Value, 7);
  Address += 8;
  EXPECT_EQ(Code.RunChecked(0).Fault, TRunFault::BadAddress);
}

TEST_F(HostRuns, GuestSpaceIsLimited) {
  double Cell = 0;
  EXPECT_EQ(Code.RegisterArray(nullptr, 1), 0u);
  // 0x0E000000 cells fill the guest space from 0x10000000 up to 2^31.
  EXPECT_EQ(Code.RegisterArray(&Cell, 0x0E000000), 0x10000000u);
  EXPECT_EQ(Code.RegisterArray(&Cell, 1), 0u);
  Code.ClearArrays();
  EXPECT_EQ(Code.RegisterArray(&Cell, 1), 0x10000000u);
  EXPECT_EQ(Code.RegisterArray(&Cell, 1), 0x10010000u);
}

// An abort from inside a loop (three words pushed, rbx pointing at the
// variable) restores rsp, rbx and an empty x87 stack; it takes precedence
// over an invalid operation before it.
TEST_F(HostRuns, AbortRestoresTheMachineState) {
  double Cells[2] = {1, 2};
  const uint32_t Base = Code.RegisterArray(Cells, 2);
  double Bad = Base + 16.0, Minus = -1;
  Lower([&](TImage &I) {
    Loop(I, [&](TImage &I) {
      TWorkAreas::Load(I, &Minus);
      I.Hex("d9fa ddd8"); // sqrt(-1), dropped
      LoadByAddress(I, &Bad, Base);
    });
  });
  const TCallState State = CallWatchingRegisters(Code.GetEntry());
  EXPECT_TRUE(std::isnan(State.Value));
  EXPECT_EQ(State.Rbx, 0x1122334455667788u);
  EXPECT_EQ(State.Tags, 0xFFFF);
  EXPECT_EQ(Code.RunChecked(0).Fault, TRunFault::BadAddress);
}

TEST_F(HostRuns, EntryIsStableAndClearLeavesANaNStub) {
  double A = 1, B = 2;
  Lower([&](TImage &I) { TWorkAreas::Load(I, &A); });
  const TEntryPoint Entry = Code.GetEntry();
  EXPECT_EQ(Entry(), 1);
  // The same shape with another address: same entry, new target.
  Lower([&](TImage &I) { TWorkAreas::Load(I, &B); });
  EXPECT_EQ(Code.GetEntry(), Entry);
  EXPECT_EQ(Entry(), 2);

  Code.Clear();
  EXPECT_EQ(Code.GetEntry(), Entry);
  EXPECT_TRUE(std::isnan(Entry()));
  EXPECT_EQ(Code.RunChecked(0).Fault, TRunFault::NotCompiled);

  // A deferred clear owes the stub: the next lowering replaces the code,
  // or Settle stores the stub.
  Lower([&](TImage &I) { TWorkAreas::Load(I, &A); });
  Code.Clear(/*Deferred=*/true);
  EXPECT_EQ(Code.RunChecked(0).Fault, TRunFault::NotCompiled);
  Code.Settle();
  EXPECT_TRUE(std::isnan(Entry()));
  Lower([&](TImage &I) { TWorkAreas::Load(I, &A); });
  Code.Clear(/*Deferred=*/true);
  Lower([&](TImage &I) { TWorkAreas::Load(I, &B); });
  Code.Settle(); // nothing owed any more
  EXPECT_EQ(Entry(), 2);

  // A failed lowering leaves no entry, and the old pointer returns NaN.
  Lower([&](TImage &I) { TWorkAreas::Load(I, &A); });
  const TImage Bad = Build([](TImage &I) { I.Hex("90"); });
  EXPECT_FALSE(Code.Lower(Bad.Bytes.data(), Bad.Bytes.size(), Bad.Immediates));
  EXPECT_EQ(Code.GetEntry(), nullptr);
  EXPECT_TRUE(std::isnan(Entry()));

  EXPECT_EQ(THostCode().GetEntry(), nullptr);
}

TEST_F(HostRuns,
       NoMappingIsWritableAndExecutableAndOutgrownEntriesStayHarmless) {
  std::string Line;
  IdentityLoop();
  EXPECT_FALSE(AnyMappingWritableAndExecutable(Line)) << Line;
  const TEntryPoint Outgrown = Code.GetEntry();
  // Code grows beyond the first mapping; the old entry only returns NaN.
  Lower([&](TImage &I) {
    TWorkAreas::Load(I, &One);
    for (int k = 0; k < 3000; ++k)
      I.Hex("d9e8 dec1");
  });
  EXPECT_EQ(Code.GetEntry()(), 3001);
  EXPECT_NE(Code.GetEntry(), Outgrown);
  EXPECT_TRUE(std::isnan(Outgrown()));
  EXPECT_FALSE(AnyMappingWritableAndExecutable(Line)) << Line;
  Code.Clear();
  EXPECT_FALSE(AnyMappingWritableAndExecutable(Line)) << Line;
}

} // namespace
