// The operation list of the fast back end: what the compile loop emitted,
// in emission order, as a postfix program beside the x87 image.
//
// The compile loop records every value it loads and every operation it
// emits, in the same order as the image receives them:
//   - an operand load of a parameter cell: LoadParameter(index into the
//     parameter table), or, for a constant entry, LoadConst(value);
//   - every operation template, IF and FF0 included (they record no code,
//     only keep the postfix order): Apply(operation), a cell load by
//     computed address with the guest base of its array;
//   - the integration head and tail: IntegralHead(level, index of the
//     level's variable parameter) and IntegralTail(level);
//   - every fold and the division rewrite, which take back the newest
//     constant loads: ReplaceByConstant(count, value).
// Cell addresses are resolved only when the program is translated, after
// the patch pass, because interior cells move while the table grows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tcompile/TCompile.h"

namespace fast {

enum class TStepKind : uint8_t {
  LoadParameter, // pushes the cell of parameter Index
  LoadConst,     // pushes Value
  Apply,         // Operation on its operands (see OperandCount)
  IntegralHead,  // pops first limit, second limit, step count; opens Level
  IntegralTail,  // pops the integrand's value; closes Level, pushes result
};

struct TStep {
  TStepKind Kind = TStepKind::LoadConst;
  TOperation Operation = TOperation::None;
  int32_t Index = 0; // parameter index (loads, integral variable) or level
  double Value = 0.0;
  // Set by Check for a two-operand Apply: the x87 code joins its operands
  // by the stack shortcut (the right operand is a single load and the
  // stack optimisation is on), which puts them in the other order. Only
  // MAX and MIN give different values then (for a NaN or signed zeros).
  bool Shortcut = false;
  // FldValue: the guest base of the one array the load may read; 0 for
  // none (the run then ends with BadAddress, as every FstpValue does).
  uint32_t Array = 0;
};

// Operands popped and values pushed by Apply(Operation) in postfix order.
// IF_0, FF_0 and Bracket neither pop nor push (their operands stay
// pending); IF_1 pops three (value if true, value if false, condition).
struct TArity {
  int Pops = 0;
  int Pushes = 0;
};
TArity ArityOf(TOperation Operation);

class TProgram {
public:
  void Clear();
  // The compiler's EnabledOptimizeStack, which decides the operand order
  // of MAX and MIN as the x87 code has it; on unless told.
  void SetOptimizeStack(bool Value) { OptimizeStack = Value; }

  // --- recording (called by the compile loop) ---------------------------
  void LoadParameter(int32_t Index);
  void LoadConst(double Value);
  void Apply(TOperation Operation, uint32_t Array = 0);
  void IntegralHead(int32_t Level, int32_t VariableIndex);
  void IntegralTail(int32_t Level);
  // The Count newest loads were constants folded into Value.
  void ReplaceByConstant(int Count, double Value);

  // --- reading ------------------------------------------------------------
  // True when the recorded steps form one well-nested postfix program
  // with a single result; else GetError says what is wrong (a fast
  // translation is then refused and the exact code runs).
  bool Check();
  const std::string &GetError() const { return Error; }
  const std::vector<TStep> &Steps() const { return List; }
  // Deepest nesting of integrals.
  int32_t IntegralDepth() const;

private:
  void Fail(const std::string &Why);

  std::vector<TStep> List;
  std::string Error;
  bool OptimizeStack = true;
};

} // namespace fast
