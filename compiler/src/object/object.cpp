// The compiler object: life cycle, reset, the public Compile and running.
#include <limits>

#include "fast/fast_state.h"
#include "host/host_code.h"
#include "ops/operation_table.h"
#include "tcompile/TCompile.h"

namespace {
constexpr size_t InitialLength = 1024;
// Longest expression text Compile accepts (1 MiB characters); a longer one
// is refused with error 3, like a formula whose code would be too large.
constexpr size_t MaxTextLength = size_t{1} << 20;
constexpr double NotANumber = std::numeric_limits<double>::quiet_NaN();

// SetText and Compile drop the old code without storing the NaN stub and
// lower the new code in its place; however they return, the mapping then
// holds either the new code or the stub.
struct TSettleOnReturn {
  THostCode &Host;
  ~TSettleOnReturn() { Host.Settle(); }
};
} // namespace

TCompile::TCompile()
    : HostCode(std::make_unique<THostCode>()),
      Fast(std::make_unique<TCompileFast>()) {
  RndSeed = 0;
}

TCompile::~TCompile() = default;

double TCompile::GetVersion() {
  return 1.43;
}

void TCompile::ResetState() {
  ErrorCode = 0;
  ErrorOffset = -1;
  CompileInPFirst = 0;
  FFunctionPlistCount = 0;
  PreviousClass = ops::TClass::End;
  T_SYS_FF_ConstN = 0;
  PExeAddressCode = 0;
  ExeAddressCode.assign(InitialLength, 0);
  PParameterList = 0;
  ParameterList.assign(InitialLength, TParameterList{});
  ParameterIndexByName.clear();
  PExeParameter = 0;
  ExeParameter.assign(InitialLength, 0);
  PExeAddressList = 0;
  ExeAddressList.assign(InitialLength, 0);
  PExeAddressPMList = 0;
  ExeAddressPMList.assign(InitialLength, TExeAddressPMList{});
  PFunctionStack = 0;
  FunctionStack.assign(InitialLength, TOperatorToken{});
  T_PTrueNow.IsConst = false;
  T_PTrueOld.IsConst = false;
  PT_PTrueNowList = 0;
  T_PTrueNowList.assign(InitialLength, TT_PTrue{});
  RandomSeedPlaces.clear();
  ValueStackDepth = 0;
  // The old code addressed the storage released above: by the time the
  // public call returns, its entry point runs new code or only returns
  // NaN, and arrays of the old text are gone.
  Compiled = false;
  HostCode->Clear(/*Deferred=*/true);
  HostCode->ClearArrays();
  // A fast entry would point at freed code: GetValue falls back to the
  // host layer's, which now only returns NaN.
  if (Fast->Active) {
    Fast->Active = false;
    PublishEntry();
  }
  Fast->Recorded = false;
  Fast->BatchBuilt = false;
  Fast->Code.Clear();
  Fast->Code.SetArrays(nullptr, 0);
  Fast->Batch.SetArrays(nullptr, 0);
}

// State the compile loop builds up; cleared again so that a second
// Compile without SetText starts from a clean loop.
void TCompile::ResetCompileLoopState() {
  PExeAddressCode = 0;
  PExeAddressList = 0;
  PExeAddressPMList = 0;
  PFunctionStack = 0;
  PT_PTrueNowList = 0;
  T_PTrueNow = TT_PTrue{};
  T_PTrueOld = TT_PTrue{};
  CompileInPFirst = 0;
  PreviousClass = ops::TClass::End;
  T_SYS_FF_ConstN = 0;
  RandomSeedPlaces.clear();
  ValueStackDepth = 0;
}

bool TCompile::IsBlankText(const std::string &Text) {
  for (char c : Text) {
    if (c != '\0' && c != '\n' && c != '\r' && c != ' ' && c != '#')
      return false;
  }
  return true;
}

bool TCompile::SetText(const std::string &Value,
                       const std::string &ParameterList, bool IfCompile) {
  const TSettleOnReturn Settle{*HostCode};
  try {
    ResetState();
    if (!ParseParameterList(ParameterList)) {
      ErrorCode = 0;
      return false;
    }
    FExeText = IsBlankText(Value) ? std::string("0.0") : Value;
    return IfCompile ? Compile() : true;
  } catch (...) {
    return false;
  }
}

bool TCompile::Compile() {
  const TSettleOnReturn Settle{*HostCode};
  try {
    Compiled = false;
    HostCode->Clear(/*Deferred=*/true);
    // The operation list is recorded whatever the mode: the batch call
    // translates it too. It costs a few bytes per token.
    Fast->Program.Clear();
    Fast->Program.SetOptimizeStack(FEnabledOptimizeStack);
    Fast->Recorded = false;
    Fast->Active = false;
    Fast->BatchBuilt = false;
    Fast->Error.clear();
    if (ParameterList.empty() || ErrorCode > 0)
      return false; // no SetText yet, or an earlier failure still stands
    if (FExeText.size() > MaxTextLength) {
      SetError(TCompileError::CodeTooLarge);
      return false;
    }
    ResetCompileLoopState();
    AppendExeHex("b900000000");
    AppendExeHex("ba00000000");
    std::string Text = FExeText;
    if (!PrepareText(Text))
      return false;
    if (!Text.empty() && Text[0] == '#') {
      // Nothing but comments: compile like the blank text.
      Text = "0.0";
      if (!PrepareText(Text))
        return false;
    }
    if (!CompileLoop(Text))
      return false;
    Compiled = ErrorCode == 0;
    Fast->Recorded = Compiled;
    RefreshExeAddressCodeInPointer();
    PublishEntry();
    return Compiled;
  } catch (...) {
    Compiled = false;
    return false;
  }
}

std::string TCompile::GetText() const {
  return FExeText;
}

void TCompile::SetFunctionParameter(const std::vector<double> &Values) {
  const size_t Count =
      std::min(Values.size(), static_cast<size_t>(FFunctionPlistCount));
  for (size_t i = 0; i < Count; ++i)
    *ParameterList[i].CAddress = Values[i];
}

double TCompile::GetFunctionValue(const std::vector<double> &Values) {
  SetFunctionParameter(Values);
  if (!Compiled || GetValue == nullptr)
    return NotANumber;
  return GetValue();
}

int32_t TCompile::GetExeCodeLength() const {
  return PExeAddressCode;
}

int32_t TCompile::GetExeParameterLength() const {
  return 8 * PParameterList;
}

TRunResult TCompile::RunChecked(int TimeoutMs) {
  if (!Compiled)
    return {NotANumber, TRunFault::NotCompiled};
  if (Fast->Active)
    return Fast->Code.RunChecked(TimeoutMs);
  return HostCode->RunChecked(TimeoutMs);
}

void TCompile::RequestStop() {
  // Both: a run of either code may be under way while the other is built.
  HostCode->RequestStop();
  Fast->Code.RequestStop();
}

bool TCompile::GetFastCodeActive() const {
  return Fast->Active;
}

std::string TCompile::GetFastCodeError() const {
  return Fast->Error;
}

std::string TCompile::GetHostError() const {
  return HostCode->GetError();
}
