// The one place that records a compile error. The first error of a
// compilation stays until the next reset: every stage records through Set
// and tests Failed before it goes on.
#pragma once

#include <cstdint>

#include "tcompile/TCompile.h"

struct TErrorRecord {
  int32_t Code = 0;    // a TCompileError value, 0 for none
  int32_t Offset = -1; // byte offset in the stored text, -1 when not known

  // Records Error (with the offset, when known) unless one is recorded.
  void Set(TCompileError Error, int64_t At = -1) {
    if (Code != 0 || Error == TCompileError::None)
      return;
    Code = static_cast<int32_t>(Error);
    Offset = At >= 0 && At <= INT32_MAX ? static_cast<int32_t>(At) : -1;
  }
  bool Failed() const { return Code != 0; }
  void Clear() { *this = TErrorRecord{}; }
};
