// Host layer: runs the compiler's IA-32 image on x86-64.
//
// The image is the contract; this layer lowers its closed set of
// instruction forms into native code in W^X executable memory: one
// mapping per object, lowered code in its lower half and fast code in its
// upper half, switched to writable and back only when its bytes change. Every
// 32-bit immediate that holds an address is named by the compiler (an
// Immediate below) and lowered with the full host address.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tcompile/TCompile.h"

// What an imm32 of a "mov r32, imm32" in the image stands for, or which
// array a cell load by computed address belongs to.
struct THostImmediate {
  enum class TKind : uint8_t {
    HostAddress, // Value is an absolute host address (cell, work area, seed)
    CodeAddress, // Value is an image offset; lowered to its native address
    // Position is the "mov eax,[edx]" of a cell load by computed address
    // (mov eax,[edx]; fld qword [eax]); Value is the guest base of the one
    // registered array it may read. Such a load without this record, and
    // every store by computed address, ends the run with BadAddress.
    ArrayAccess,
  };
  int32_t Position = 0; // image offset of the first of the four bytes
  TKind Kind = TKind::HostAddress;
  uint64_t Value = 0;
};

// An IF of the image: the two values, the condition and the selection (the
// 18 bytes fxch st(2) ... fstp st(0)) begin at these image offsets, in
// this order, each part's code lying between its start and the next. Both
// values are computed; the lowering keeps the x87 exception flags each
// raises apart and, at the selection, gives back only those of the value
// taken (and of the condition), so that a fault of the other does not
// fail a checked run.
struct THostSelection {
  static constexpr int32_t Bytes = 18;
  int32_t A = 0, B = 0, C = 0, Select = 0;
};

class THostCode {
public:
  THostCode();
  ~THostCode();
  THostCode(const THostCode &) = delete;
  THostCode &operator=(const THostCode &) = delete;

  // Lowers the image into executable memory. On success GetEntry() is the
  // native entry point; on a repeated call with an image of the same shape
  // the entry address stays the same. On failure the entry is null and
  // GetError() says why (an unknown instruction form, a jump into the
  // middle of an instruction, memory the kernel refuses, ...).
  // Deferred keeps the code until PlaceFastCode and Settle, so that the
  // lowered and the fast code reach the mapping with one switch; the
  // entry address is already the final one.
  bool Lower(const uint8_t *Image, size_t Size,
             const std::vector<THostImmediate> &Immediates,
             bool Deferred = false,
             const std::vector<THostSelection> &Selections = {});
  // After a deferred Lower: fast code (position independent) to store in
  // the same mapping. Returns where it will run, or null with Error when
  // no lowering is pending or it does not fit; the next fast code of this
  // object runs at the same address.
  TEntryPoint PlaceFastCode(const uint8_t *Code, size_t Size,
                            std::string &Error);
  // Drops the lowered code but keeps the mapping: the entry becomes a stub
  // that returns NaN, so a stale entry pointer is harmless. Null only when
  // no code memory could be had. Deferred leaves the old code in place
  // until the next Lower or Settle, which saves a caller that compiles
  // again at once two mprotect calls; that caller must settle on every
  // path before it returns.
  void Clear(bool Deferred = false);
  // Stores the stub that a deferred Clear owes, or the code of a deferred
  // Lower. False when the entry is null (the kernel refused the memory).
  bool Settle() noexcept;
  TEntryPoint GetEntry() const;
  const std::string &GetError() const;

  // Runs the entry point under the control word 0x037F with cleared
  // sticky flags, then reports the first fault. The caller's control word
  // and status are restored. TimeoutMs > 0 arms a deadline.
  TRunResult RunChecked(int TimeoutMs);
  void RequestStop();

  // Exterior arrays: each registered array gets a 32-bit guest base below
  // 2^31 that the text computes addresses from; a lowered load by computed
  // address reaches only cells of the array its ArrayAccess record names,
  // and no store by computed address reaches any.
  // Count 0 registers an unchecked array (the host vouches for indexes
  // inside its guest window). Returns the guest base, or 0 when refused.
  uint32_t RegisterArray(PTCmxFloat Host, uint32_t Count);
  void ClearArrays();
  // The registered arrays as the lowered code searches them; the table
  // moves when an array is registered.
  const struct THostArrayEntry *ArrayTable(uint32_t &Count) const;

  // For tests: lower as if the processor had no LAHF/SAHF in long mode.
  static void ForceNoSahfForTesting(bool Force);

private:
  struct TImpl;
  TImpl *Impl;
};
