// The operation list of the fast back end: recording and the check that
// the list is one well-formed postfix program.
#include "fast/fast_program.h"

#include "ops/operation_table.h"

namespace fast {

// Gives the net stack effect that Check counts for each Apply step. Operand-free steps give {0,
// 0}, so Check adds nothing for them and leaves AfterLoad unchanged. FF1 and FF2 appear in the
// list only on IntegralHead and IntegralTail steps, which Check counts on its own. Every other
// operation pops its count from the operations table and pushes one result.
TArity ArityOf(TOperation Operation) {
  using enum TOperation;
  switch (Operation) {
  case None:
  case Bracket:
  case If0:
  case FF0:
    return {0, 0};
  case If1:
    return {3, 1};
  case FF1:
  case FF2:
    return {0, 0}; // recorded as IntegralHead and IntegralTail instead
  default:
    return {ops::RowOf(Operation).Count, 1};
  }
}

void TProgram::Clear() {
  List.clear();
  Error.clear();
}

// Only the first failure is kept, so GetError reports the earliest cause even after later steps
// fail too.
void TProgram::Fail(const std::string &Why) {
  if (Error.empty())
    Error = Why;
}

void TProgram::LoadParameter(int32_t Index) {
  List.push_back({TStepKind::LoadParameter, TOperation::None, Index, 0.0});
}

void TProgram::LoadConst(double Value) {
  List.push_back({TStepKind::LoadConst, TOperation::None, 0, Value});
}

// Only FldValue keeps Array. Every other Apply step keeps the default 0.
void TProgram::Apply(TOperation Operation, uint32_t Array) {
  if (Operation == TOperation::FF1 || Operation == TOperation::FF2) {
    Fail("an integral operator recorded without its level");
    return;
  }
  List.push_back({TStepKind::Apply, Operation, 0, 0.0});
  if (Operation == TOperation::FldValue)
    List.back().Array = Array;
}

void TProgram::IntegralHead(int32_t Level, int32_t VariableIndex) {
  List.push_back(
      {TStepKind::IntegralHead, TOperation::FF1, VariableIndex, 0.0});
  // The level goes into Value because Index already holds the variable's parameter index. Check
  // casts it back and compares it with the tail's Index.
  List.back().Value = Level;
}

void TProgram::IntegralTail(int32_t Level) {
  List.push_back({TStepKind::IntegralTail, TOperation::FF2, Level, 0.0});
}

// A fold replaces loads only; the operand-free steps (Bracket, IF_0) that
// may sit between them and the fold hold no value and go with them.
void TProgram::ReplaceByConstant(int Count, double Value) {
  // Walking back from the newest step with Count 2 over [LoadConst 2, Bracket, LoadConst 3]:
  // LoadConst 3 is removed (Loads 1), then Bracket is removed uncounted, then LoadConst 2 is
  // removed (Loads 2). The loop stops there and one LoadConst Value takes their place.
  int Loads = 0;
  while (Loads < Count && !List.empty()) {
    const TStep &Last = List.back();
    if (Last.Kind == TStepKind::LoadConst ||
        Last.Kind == TStepKind::LoadParameter) {
      ++Loads;
    } else if (Last.Kind != TStepKind::Apply ||
               ArityOf(Last.Operation).Pops != 0 ||
               ArityOf(Last.Operation).Pushes != 0) {
      // A step that has operands, or an integral step, ends the walk early. Loads then falls short
      // of Count and Fail records it, but the constant is still appended.
      break;
    }
    List.pop_back();
  }
  if (Loads != Count)
    Fail("a fold of values that were not constant loads");
  LoadConst(Value);
}

bool TProgram::Check() {
  if (!Error.empty())
    return false;
  int32_t Depth = 0;
  bool AfterLoad = false;    // the last step with code was a load
  std::vector<int32_t> Open; // levels, innermost last
  std::vector<int32_t> DepthAtHead;
  for (TStep &Step : List) {
    const bool Load = Step.Kind == TStepKind::LoadParameter ||
                      Step.Kind == TStepKind::LoadConst;
    const bool NoCode = Step.Kind == TStepKind::Apply &&
                        ArityOf(Step.Operation).Pops == 0 &&
                        ArityOf(Step.Operation).Pushes == 0;
    // AfterLoad is updated only by steps with code. In LoadParameter, LoadConst, Bracket, Max, Max
    // still counts as directly after a load, so it is marked Shortcut when OptimizeStack is on.
    Step.Shortcut = OptimizeStack && AfterLoad &&
                    Step.Kind == TStepKind::Apply &&
                    ArityOf(Step.Operation).Pops == 2;
    if (!NoCode)
      AfterLoad = Load;
    switch (Step.Kind) {
    case TStepKind::LoadParameter:
    case TStepKind::LoadConst:
      ++Depth;
      break;
    case TStepKind::Apply: {
      const TArity Arity = ArityOf(Step.Operation);
      // Inside an integrand nothing reaches below the integrand's values.
      const int32_t Floor = DepthAtHead.empty() ? 0 : DepthAtHead.back();
      if (Depth - Floor < Arity.Pops) {
        Fail("an operation without its operands");
        return false;
      }
      Depth += Arity.Pushes - Arity.Pops;
      break;
    }
    case TStepKind::IntegralHead:
      if (Depth - (DepthAtHead.empty() ? 0 : DepthAtHead.back()) < 3) {
        Fail("an integral without its limits and step count");
        return false;
      }
      Depth -= 3;
      Open.push_back(static_cast<int32_t>(Step.Value));
      DepthAtHead.push_back(Depth);
      break;
    case TStepKind::IntegralTail:
      // The tail must close the innermost open level, and the integrand must have left exactly one
      // value above the head's depth. Depth is then unchanged, because the tail pops that value
      // and pushes the integral. For example, 3 values give 0 after the head, 1 after the
      // integrand, and 1 after the tail.
      if (Open.empty() || Open.back() != Step.Index ||
          Depth != DepthAtHead.back() + 1) {
        Fail("an integral tail that does not close its head");
        return false;
      }
      Open.pop_back();
      DepthAtHead.pop_back();
      break;
    }
  }
  // Every integral must be closed and exactly one result must remain.
  if (!Open.empty() || Depth != 1) {
    Fail("the operations do not leave exactly one value");
    return false;
  }
  return true;
}

// Counts nesting by the order of heads and tails only, without checking that they match. For head,
// head, tail, head the result is 2.
int32_t TProgram::IntegralDepth() const {
  int32_t Depth = 0, Deepest = 0;
  for (const TStep &Step : List) {
    if (Step.Kind == TStepKind::IntegralHead && ++Depth > Deepest)
      Deepest = Depth;
    else if (Step.Kind == TStepKind::IntegralTail)
      --Depth;
  }
  return Deepest;
}

} // namespace fast
