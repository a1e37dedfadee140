// Host layer: lowered code in executable memory, checked runs with a stop
// flag and a deadline, and the table of exterior arrays.
#include "host/host_code.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__x86_64__)
#include <cpuid.h>
#endif

#include "host/executable_memory.h"
#include "host/lowering.h"
#include "host/watchdog.h"

namespace {

constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// Guest address space of the exterior arrays: 64 KiB windows from
// 0x10000000 up to 2^31, so that every guest address survives the
// conversion to a signed 32-bit integer in the image.
constexpr uint64_t FirstGuestBase = 0x10000000;
constexpr uint64_t GuestLimit = 0x80000000;
constexpr uint64_t GuestWindowAlign = 0x10000;
constexpr uint64_t UncheckedWindowBytes = 0x1000000; // 16 MiB, 2M cells

// 64-bit significand, round to nearest, all exceptions masked.
constexpr uint16_t RunControlWord = 0x037F;
constexpr uint16_t StatusInvalid = 0x01, StatusZeroDivide = 0x04,
                   StatusOverflow = 0x08;

std::atomic<bool> NoSahfForTesting{false};

bool ProcessorHasLongModeSahf() {
#if defined(__x86_64__)
  static const bool Has = [] {
    unsigned a = 0, b = 0, c = 0, d = 0;
    return __get_cpuid(0x80000001, &a, &b, &c, &d) != 0 && (c & 1) != 0;
  }();
  return Has;
#else
  return false;
#endif
}

// The entry after Clear or a failed lowering: returns NaN.
constexpr uint8_t NaNStub[] = {
    0x48, 0xB8, 0,    0,    0,
    0,    0,    0,    0xF8, 0x7F, // mov rax, 0x7FF8000000000000
    0x66, 0x48, 0x0F, 0x6E, 0xC0, // movq xmm0, rax
    0xC3,                         // ret
};

// Code memory is asked for below the heap memory the code works on (the
// cells, the work areas), so that RIP-relative operand loads reach it.
uintptr_t HintBelow(uint64_t Lowest) {
  constexpr uint64_t Distance = uint64_t{512} << 20;
  return Lowest < 2 * Distance ? 0 : static_cast<uintptr_t>(Lowest - Distance);
}
uintptr_t HintNear(const std::vector<THostImmediate> &Immediates,
                   const void *Fallback) {
  uint64_t Lowest = reinterpret_cast<uintptr_t>(Fallback);
  for (const THostImmediate &Imm : Immediates)
    if (Imm.Kind == THostImmediate::TKind::HostAddress && Imm.Value < Lowest)
      Lowest = Imm.Value;
  return HintBelow(Lowest);
}

struct TX87Environment {
  uint8_t Bytes[28];
};

} // namespace

struct THostCode::TImpl {
  std::string Error;
  std::unique_ptr<TExecutableMemory> Memory =
      std::make_unique<TExecutableMemory>();
  // Outgrown mappings, each holding the NaN stub: an entry pointer that a
  // caller kept from an earlier compilation stays harmless.
  std::vector<std::unique_ptr<TExecutableMemory>> Retired;
  TLowering Lowering;
  std::vector<uint8_t> Native;  // lowered code before it is stored
  std::vector<uint8_t> Fast;    // fast code placed beside it, if any
  std::vector<uint8_t> Staging; // the whole mapping as it is stored
  TEntryPoint Entry = nullptr;
  bool Runnable = false;  // Entry is lowered code, not the NaN stub
  bool HoldsStub = false; // the mapping holds the NaN stub
  bool StubOwed = false;  // a deferred Clear has not stored the stub yet
  bool CodeOwed = false;  // a deferred Lower has not stored its code yet
  bool HasLoop = false;
  // How the pending code was lowered, to lower it again into a larger
  // mapping when the fast code does not fit beside it.
  size_t Worst = 0;
  bool UseSahf = true;
  uintptr_t Hint = 0;
  alignas(64) THostRunState Run;
  std::vector<THostArrayEntry> Arrays;
  uint64_t NextGuestBase = FirstGuestBase;

  // The mapping's upper half holds the fast code (or the stub): a fast
  // entry kept by a caller runs the next fast code or returns NaN, never
  // the middle of other code.
  size_t Half() const { return Memory->Capacity() / 2; }

  // Lowered code (or the stub) at the start, int3 up to the half, fast code
  // (or the stub) there; one switch of the mapping for both.
  bool StoreLayout(const uint8_t *Code, size_t Size, const uint8_t *FastCode,
                   size_t FastSize, std::string &Why) {
    Staging.assign(Code, Code + Size);
    Staging.resize(Half(), 0xCC);
    Staging.insert(Staging.end(), FastCode, FastCode + FastSize);
    return Memory->Store(Staging.data(), Staging.size(), Why);
  }

  // Makes the mapping (if any) return NaN; a stale entry pointer held by
  // a caller is then harmless.
  bool StoreStub() noexcept {
    StubOwed = false;
    CodeOwed = false;
    HoldsStub = false;
    try {
      std::string Why;
      HoldsStub =
          Memory->Base() != nullptr &&
          StoreLayout(NaNStub, sizeof NaNStub, NaNStub, sizeof NaNStub, Why);
      if (Error.empty())
        Error = Why;
    } catch (const std::exception &) {
      // only the message could not be kept
    }
    return HoldsStub;
  }
  // Stores the lowered code and the fast code beside it.
  bool StoreCode() {
    CodeOwed = false;
    HoldsStub = false;
    const bool HasFast = !Fast.empty();
    if (StoreLayout(Native.data(), Native.size(),
                    HasFast ? Fast.data() : NaNStub,
                    HasFast ? Fast.size() : sizeof NaNStub, Error))
      return true;
    Entry = nullptr; // the mapping is left without execute permission
    Runnable = false;
    return false;
  }
  // A fresh mapping whose halves hold at least Size bytes each takes over
  // from the current one.
  bool Grow(size_t Size, uintptr_t Hint) {
    auto Fresh = std::make_unique<TExecutableMemory>();
    if (!Fresh->Reserve(2 * Size, Hint, Error))
      return false;
    if (Memory->Base() != nullptr) {
      StoreStub();
      Retired.push_back(std::move(Memory));
    }
    Memory = std::move(Fresh);
    HoldsStub = false;
    return true;
  }
  // The image, immediates and base of the code in Native, to lower the
  // same image again (the same text compiled anew) without the work.
  std::vector<uint8_t> LastImage;
  std::vector<THostImmediate> LastImmediates;
  std::vector<THostSelection> LastSelections;
  uint64_t LastBase = 0;
  bool LastValid = false;
  bool SameAsLast(const uint8_t *Image, size_t Size,
                  const std::vector<THostImmediate> &Immediates,
                  const std::vector<THostSelection> &Selections, bool Sahf,
                  uint64_t Base) const {
    if (!LastValid || Base != LastBase || Sahf != UseSahf ||
        Size != LastImage.size() || std::memcmp(Image, LastImage.data(), Size))
      return false;
    if (!std::equal(Selections.begin(), Selections.end(),
                    LastSelections.begin(), LastSelections.end(),
                    [](const THostSelection &a, const THostSelection &b) {
                      return a.A == b.A && a.B == b.B && a.C == b.C &&
                             a.Select == b.Select;
                    }))
      return false;
    return std::equal(Immediates.begin(), Immediates.end(),
                      LastImmediates.begin(), LastImmediates.end(),
                      [](const THostImmediate &a, const THostImmediate &b) {
                        return a.Position == b.Position && a.Kind == b.Kind &&
                               a.Value == b.Value;
                      });
  }
  void Remember(const uint8_t *Image, size_t Size,
                const std::vector<THostImmediate> &Immediates,
                const std::vector<THostSelection> &Selections, uint64_t Base) {
    LastImage.assign(Image, Image + Size);
    LastImmediates = Immediates;
    LastSelections = Selections;
    LastBase = Base;
    LastValid = true;
  }
  void PublishArrays() {
    Run.Arrays = Arrays.data();
    Run.ArrayCount = static_cast<uint32_t>(Arrays.size());
  }
};

THostCode::THostCode() : Impl(new TImpl) {}

THostCode::~THostCode() {
  delete Impl;
}

bool THostCode::Lower(const uint8_t *Image, size_t Size,
                      const std::vector<THostImmediate> &Immediates,
                      bool Deferred,
                      const std::vector<THostSelection> &Selections) {
  TImpl &H = *Impl;
  H.Error.clear();
  H.Runnable = false;
  H.Entry = nullptr;
  H.CodeOwed = false;
  H.Fast.clear();
  try {
#if !defined(__x86_64__)
    (void)Image;
    (void)Size;
    (void)Immediates;
    (void)Deferred;
    (void)Selections;
    H.Error = "the host layer runs on x86-64 only";
    return false;
#else
    const bool UseSahf = ProcessorHasLongModeSahf() &&
                         !NoSahfForTesting.load(std::memory_order_relaxed);
    uint64_t Base = reinterpret_cast<uintptr_t>(H.Memory->Base());
    if (H.SameAsLast(Image, Size, Immediates, Selections, UseSahf, Base)) {
      // The native code of this very image at this very place is at hand.
      H.Lowering.Rebind(Image);
    } else {
      H.LastValid = false;
      if (!H.Lowering.Analyse(Image, Size, Immediates, Selections)) {
        H.Error = "cannot lower the code: " + H.Lowering.GetError();
        H.StoreStub();
        return false;
      }
      // Keep the mapping whenever the largest code this image can need
      // fits, so that the entry address survives repeated patch passes.
      const size_t Worst = H.Lowering.Emit(Base, &H.Run, UseSahf, H.Native);
      H.Worst = std::max(Worst, sizeof NaNStub);
      H.UseSahf = UseSahf;
      H.Hint = HintNear(Immediates, &H);
      if (Base == 0 || Worst > H.Half()) {
        if (!H.Grow(H.Worst, H.Hint)) {
          H.StoreStub();
          return false;
        }
        Base = reinterpret_cast<uintptr_t>(H.Memory->Base());
        H.Lowering.Emit(Base, &H.Run, UseSahf, H.Native);
      }
      H.Remember(Image, Size, Immediates, Selections, Base);
    }
    H.HoldsStub = false;
    H.StubOwed = false;
    H.Entry = reinterpret_cast<TEntryPoint>(H.Memory->Base());
    H.Runnable = true;
    H.HasLoop = H.Lowering.HasLoop();
    H.CodeOwed = true;
    return Deferred || H.StoreCode();
#endif
  } catch (const std::exception &) {
    H.LastValid = false;
    H.Error = "out of memory while lowering the code";
    H.StoreStub();
    return false;
  }
}

TEntryPoint THostCode::PlaceFastCode(const uint8_t *Code, size_t Size,
                                     std::string &Error) {
  TImpl &H = *Impl;
  if (!H.CodeOwed || !H.Runnable) {
    Error = "no lowered code to place fast code beside";
    return nullptr;
  }
  try {
    if (Size > H.Half()) {
      // Both halves grow; the lowered code moves with them.
      if (!H.Grow(std::max(H.Worst, Size), H.Hint)) {
        Error = H.Error; // the lowered code stays as it is
        H.Error.clear();
        return nullptr;
      }
      const uint64_t Base = reinterpret_cast<uintptr_t>(H.Memory->Base());
      H.LastValid = false;
      H.Lowering.Emit(Base, &H.Run, H.UseSahf, H.Native);
      H.LastBase = Base;
      H.LastValid = !H.LastImage.empty();
      H.Entry = reinterpret_cast<TEntryPoint>(H.Memory->Base());
      H.CodeOwed = true;
    }
    H.Fast.assign(Code, Code + Size);
  } catch (const std::exception &) {
    Error = "out of memory while placing the fast code";
    if (!H.CodeOwed) { // lost with the outgrown mapping
      H.Entry = nullptr;
      H.Runnable = false;
    }
    return nullptr;
  }
  return reinterpret_cast<TEntryPoint>(H.Memory->Base() + H.Half());
}

void THostCode::Clear(bool Deferred) {
  TImpl &H = *Impl;
  H.Runnable = false;
  H.HasLoop = false;
  H.CodeOwed = false;
  H.Fast.clear();
  H.Error.clear();
  // The first mapping is made here (every compilation starts with a
  // reset); the lowering keeps it while the code fits.
  if (H.Memory->Base() == nullptr &&
      !H.Grow(sizeof NaNStub, HintBelow(reinterpret_cast<uintptr_t>(&H)))) {
    H.Entry = nullptr;
    return;
  }
  if (H.HoldsStub) {
    H.Entry = reinterpret_cast<TEntryPoint>(H.Memory->Base());
    return;
  }
  if (Deferred) {
    H.StubOwed = true;
    H.Entry = reinterpret_cast<TEntryPoint>(H.Memory->Base());
    return;
  }
  H.Entry =
      H.StoreStub() ? reinterpret_cast<TEntryPoint>(H.Memory->Base()) : nullptr;
}

bool THostCode::Settle() noexcept {
  TImpl &H = *Impl;
  if (H.StubOwed && !H.StoreStub())
    H.Entry = nullptr;
  if (H.CodeOwed) {
    try {
      H.StoreCode();
    } catch (const std::exception &) {
      H.Error = "out of memory while storing the code";
      H.StoreStub();
      H.Entry = nullptr;
      H.Runnable = false;
    }
  }
  return H.Entry != nullptr;
}

TEntryPoint THostCode::GetEntry() const {
  return Impl->Entry;
}

const std::string &THostCode::GetError() const {
  return Impl->Error;
}

TRunResult THostCode::RunChecked(int TimeoutMs) {
  TImpl &H = *Impl;
  if (!H.Runnable || H.Entry == nullptr)
    return {NotANumber, TRunFault::NotCompiled};
#if !defined(__x86_64__)
  (void)TimeoutMs;
  return {NotANumber, TRunFault::NotCompiled};
#else
  std::atomic_ref<uint32_t>(H.Run.Fault).store(0, std::memory_order_relaxed);
  std::optional<TWatchdog> Watchdog;
  if (!StartWatchdog(Watchdog, H.Run.Stop, TimeoutMs, H.HasLoop))
    return {NotANumber, TRunFault::Stopped}; // no deadline, no run
  // The caller's x87 environment (control word, sticky flags) comes back
  // afterwards; MXCSR is not touched.
  TX87Environment Saved;
  const uint16_t ControlWord = RunControlWord;
  uint16_t Status = 0;
  asm volatile("fnstenv %0" : "=m"(Saved) : : "memory");
  asm volatile("fldcw %0\n\tfnclex" : : "m"(ControlWord) : "memory");
  const double Value = H.Entry();
  asm volatile("fnstsw %0" : "=m"(Status) : : "memory");
  asm volatile("fldenv %0" : : "m"(Saved) : "memory");
  Watchdog.reset();

  const uint32_t Recorded =
      std::atomic_ref<uint32_t>(H.Run.Fault).load(std::memory_order_relaxed);
  TRunFault Fault = TRunFault::None;
  if (Recorded != 0)
    Fault = static_cast<TRunFault>(Recorded);
  else if (Status & StatusInvalid)
    Fault = TRunFault::InvalidOperation;
  else if (Status & StatusZeroDivide)
    Fault = TRunFault::DivisionByZero;
  else if (Status & StatusOverflow)
    Fault = TRunFault::Overflow;
  return {Value, Fault};
#endif
}

void THostCode::RequestStop() {
  std::atomic_ref<uint32_t>(Impl->Run.Stop).store(1, std::memory_order_relaxed);
}

uint32_t THostCode::RegisterArray(PTCmxFloat Host, uint32_t Count) {
  TImpl &H = *Impl;
  if (Host == nullptr)
    return 0;
  const uint64_t Length =
      Count == 0 ? UncheckedWindowBytes : uint64_t{Count} * 8;
  const uint64_t Window =
      (Length + GuestWindowAlign - 1) / GuestWindowAlign * GuestWindowAlign;
  if (H.NextGuestBase + Window > GuestLimit)
    return 0;
  try {
    const uint32_t Base = static_cast<uint32_t>(H.NextGuestBase);
    H.Arrays.push_back(
        {Base, static_cast<uint32_t>(Length),
         static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Host))});
    H.NextGuestBase += Window;
    H.PublishArrays();
    return Base;
  } catch (const std::exception &) {
    return 0;
  }
}

const THostArrayEntry *THostCode::ArrayTable(uint32_t &Count) const {
  Count = static_cast<uint32_t>(Impl->Arrays.size());
  return Impl->Arrays.data();
}

void THostCode::ClearArrays() {
  Impl->Arrays.clear();
  Impl->NextGuestBase = FirstGuestBase;
  Impl->PublishArrays();
}

void THostCode::ForceNoSahfForTesting(bool Force) {
  NoSahfForTesting.store(Force, std::memory_order_relaxed);
}
