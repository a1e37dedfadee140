// The host layer alone: images built from random sequences of templates,
// operand loads, integration heads and tails, spills, reloads and constant
// loads, handed to the lowering by the patch pass and run when taken.
//
// A sequence that keeps the discipline of compiled formulas (a value
// before every operation, operands pending for every join, integrations
// nested like brackets, nothing pending at the end) must be taken by the
// host layer. Any sequence, taken, must run to a value or a fault without
// touching memory outside the work areas, the cells and the array.
//
// Input: byte 0 and byte 1 pick the values of X and Y (a value or the
// address of an element of the registered array); every further byte is
// one step of the sequence.
#include <vector>

#include "codegen/template_table.h"
#include "harness.h"

namespace {

using fuzz::Access;

std::vector<TOperation> TemplateOperations() {
  std::vector<TOperation> Operations;
  for (int Op = static_cast<int>(TOperation::Add);
       Op <= static_cast<int>(TOperation::BooleanGE); ++Op) {
    const auto Operation = static_cast<TOperation>(Op);
    if (codegen::FindTemplate(Operation) != nullptr ||
        Operation == TOperation::Rnd)
      Operations.push_back(Operation);
  }
  return Operations;
}

// The model of a compiled formula's discipline while the image grows.
struct TModel {
  bool WellFormed = true;
  bool HasValue = false;
  struct TOpen {
    int32_t Level;
    int32_t Depth; // pending values right after the head
  };
  std::vector<TOpen> Open;
};

constexpr size_t MaxSteps = 512;
constexpr uint32_t ArrayCells = 16;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  static const std::vector<TOperation> Operations = TemplateOperations();
  if (Size < 3 || Size > MaxSteps + 2)
    return 0;
  fuzz::TGuardedCompile G;
  TCompileImpl &C = *G;
  fuzz::TGuardedArray Array(ArrayCells);
  C.SetText("0", "X,Y,Z", false);
  const uint32_t Base = Access::RegisterArray(C, Array.Data(), ArrayCells);
  auto Value = [&](uint8_t Choice) {
    // odd choices: a guest address inside, at the edge or outside the array
    return Choice & 1 ? Base + 8.0 * (static_cast<int>(Choice >> 1) % 20 - 2)
                      : fuzz::ParameterValue(Choice >> 1);
  };
  C.SetParameter("X", Value(Data[0]));
  C.SetParameter("Y", Value(Data[1]));
  C.SetParameter("Z", 1000);

  TModel M;
  Access::Prologue(C);
  for (size_t i = 2; i < Size; ++i) {
    const uint8_t Step = Data[i];
    const int32_t DepthBefore = Access::Depth(C);
    if (Step < 0x80) {
      const TOperation Operation = Operations[Step % Operations.size()];
      M.WellFormed &= M.HasValue;
      Access::Template(C, Operation);
      // half the loads by address belong to the array, half to none
      if (Operation == TOperation::FldValue && (Step & 0x40) == 0)
        Access::ArrayAccess(C, Base);
    } else if (Step < 0xA0) {
      static const char *const Names[] = {"&X", "&Y", "&Z", "&X"};
      M.HasValue = true;
      Access::Load(C, Names[Step & 3]);
    } else if (Step < 0xC0) {
      // head: the two limits pending, the step count in ST0
      const int32_t Level = Step & 0x10 ? 255 : Step & 3;
      for (const TModel::TOpen &O : M.Open)
        M.WellFormed &= O.Level != Level;
      M.WellFormed &= M.HasValue && DepthBefore >= 2;
      Access::Head(C, Level);
      M.Open.push_back({Level, Access::Depth(C)});
    } else if (Step < 0xE0) {
      // tail: the placeholder pending above the depth after the head
      const int32_t Level =
          M.Open.empty() || (Step & 0x10) ? Step & 3 : M.Open.back().Level;
      M.WellFormed &= !M.Open.empty() && M.Open.back().Level == Level &&
                      DepthBefore == M.Open.back().Depth + 1;
      Access::Tail(C, Level);
      if (!M.Open.empty())
        M.Open.pop_back();
    } else if (Step < 0xF0) {
      M.WellFormed = false;
      Access::Spill(C);
    } else if (Step < 0xF8) {
      M.WellFormed = false;
      Access::Reload(C);
    } else {
      M.WellFormed = false;
      Access::Constant(C, fuzz::ParameterValue(Step));
    }
    M.WellFormed &= C.GetErrorCode() == 0;
  }
  M.WellFormed &= M.HasValue && M.Open.empty() && Access::Depth(C) == 0;

  const bool Taken = Access::Finish(C);
  if (M.WellFormed && !Taken)
    fuzz::Finding("the host layer refused a well-formed image: " +
                  C.GetHostError());
  if (!Taken)
    return 0;
  const TRunResult First = fuzz::GuardedRun(G, &Array, 0xA5);
  const TRunResult Second = fuzz::GuardedRun(G, &Array, 0x5A);
  if (M.WellFormed && First.Fault != TRunFault::Stopped &&
      Second.Fault != TRunFault::Stopped &&
      (First.Fault != Second.Fault ||
       !fuzz::SameBits(First.Value, Second.Value)))
    fuzz::Finding("two runs of a well-formed image differ: " +
                  fuzz::Show(First.Value) + " and " + fuzz::Show(Second.Value));
  return 0;
}
