// What a compiler object keeps for its fast back end: the operation list
// the compile loop records, the fast code built from it after each patch
// pass, and the batch evaluator.
#pragma once

#include <string>
#include <vector>

#include "fast/fast_batch.h"
#include "fast/fast_code.h"
#include "fast/fast_program.h"

struct TCompileFast {
  fast::TProgram Program;
  fast::TFastCode Code;
  fast::TFastBatch Batch;
  // The list belongs to the last compilation and was recorded in full
  // (recording is on only in fast mode or for a batch call's compilation).
  bool Recorded = false;
  // GetValue and RunChecked run Code.
  bool Active = false;
  std::string Error;
  // The batch evaluator was built for this list and these parameters.
  bool BatchBuilt = false;
  std::vector<int32_t> BatchVarying;
};
