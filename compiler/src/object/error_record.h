// The one place that records a compile error. The first error of a
// compilation stays until the next reset: every stage records through Set
// and tests Failed before it goes on.
#pragma once

#include <cstdint>

#include "tcompile/TCompile.h"

struct TErrorRecord {
  int32_t Code = 0;    // a TCompileError value, 0 for none
  int32_t Offset = -1; // byte offset in the stored text, -1 when not known
  // Error 10 from a constant fold: the operation that failed and its
  // constant operands (A is the left one of two); None otherwise.
  TOperation Fold = TOperation::None;
  double FoldA = 0;
  double FoldB = 0;

  // Records Error (with the offset, when known) unless one is recorded.
  void Set(TCompileError Error, int64_t At = -1) {
    if (Code != 0 || Error == TCompileError::None)
      return;
    Code = static_cast<int32_t>(Error);
    Offset = At >= 0 && At <= INT32_MAX ? static_cast<int32_t>(At) : -1;
  }
  // Tells which fold the recorded error 10 came from.
  void SetFold(TOperation Operation, double A, double B) {
    if (Code == static_cast<int32_t>(TCompileError::Function) &&
        Fold == TOperation::None) {
      Fold = Operation;
      FoldA = A;
      FoldB = B;
    }
  }
  bool Failed() const { return Code != 0; }
  void Clear() { *this = TErrorRecord{}; }
};
