// The integrals of a compiled text, as hosts see them: the integral
// expansion notes each call in text order, and the compile loop fills in
// the limits when it reaches the call's FF_0 operation.
#include <algorithm>
#include <numeric>

#include "names/internal_names.h"
#include "object/compile_impl.h"
#include "tcompile/TCompile.h"

void TCompileImpl::NoteIntegralCalls(const std::vector<TIntegralHead> &Heads) {
  IntegralRecords.clear();
  for (const TIntegralHead &Head : Heads)
    IntegralRecords.push_back({Head.Level, Head.LimitsEnd, false, 0.0, 0.0});
}

// FF_0 joins the two limits, so it is compiled once its second limit ends:
// the calls in the order their second limits end in the text. An integral
// inside a limit of another therefore comes first, one inside the count or
// the expression after.
void TCompileImpl::NoteIntegralLimits(const TIntegralLimits &Limits) {
  if (IntegralLimitsSeen == 0) {
    IntegralsByLimitsEnd.resize(IntegralRecords.size());
    std::iota(IntegralsByLimitsEnd.begin(), IntegralsByLimitsEnd.end(),
              size_t{0});
    std::sort(IntegralsByLimitsEnd.begin(), IntegralsByLimitsEnd.end(),
              [this](size_t A, size_t B) {
                return IntegralRecords[A].LimitsEnd <
                       IntegralRecords[B].LimitsEnd;
              });
  }
  const size_t Seen = IntegralLimitsSeen++;
  if (Seen >= IntegralsByLimitsEnd.size())
    return;
  TIntegralRecord &Record = IntegralRecords[IntegralsByLimitsEnd[Seen]];
  // A level that does not match means the orders disagree: claim nothing.
  if (Record.Level != Limits.Level)
    return;
  const TT_PTrue &From = Limits.From;
  const TT_PTrue &To = Limits.To;
  Record.ConstantLimits = From.IsConst && To.IsConst;
  Record.From = From.IsConst ? From.dValue : 0.0;
  Record.To = To.IsConst ? To.dValue : 0.0;
}

std::vector<TIntegralInfo> TCompileImpl::GetIntegrals() const {
  std::vector<TIntegralInfo> Integrals;
  if (!Compiled || Errors.Code != 0)
    return Integrals;
  Integrals.reserve(IntegralRecords.size());
  for (const TIntegralRecord &Record : IntegralRecords) {
    TIntegralInfo Info;
    Info.Variable = GetParameterAddress(names::IntegralVariable(Record.Level));
    Info.Level = Record.Level;
    Info.ConstantLimits = Record.ConstantLimits;
    Info.From = Record.From;
    Info.To = Record.To;
    Integrals.push_back(Info);
  }
  return Integrals;
}

std::vector<TIntegralInfo> TCompile::GetIntegrals() const {
  return Impl->GetIntegrals();
}
