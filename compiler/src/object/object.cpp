// The compiler object: life cycle, reset, the public Compile and running.
#include <algorithm>
#include <limits>
#include <utility>

#include "fast/fast_state.h"
#include "growable.h"
#include "host/host_code.h"
#include "names/internal_names.h"
#include "object/compile_impl.h"
#include "ops/operation_table.h"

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

TCompileImpl::TCompileImpl()
    : HostCode(std::make_unique<THostCode>()),
      Fast(std::make_unique<TCompileFast>()),
      Loop(Errors, Parameters, Code, Fast->Program) {
  RndSeed = 0;
}

TCompileImpl::~TCompileImpl() = default;

TCompile::TCompile() : Impl(std::make_unique<TCompileImpl>()) {
  Impl->EntrySlot = &GetValue;
}

TCompile::~TCompile() = default;

// The implementation object changes hands; nothing the code addresses
// moves. Only the slot PublishEntry writes follows the public field.
TCompile::TCompile(TCompile &&Other)
    : GetValue(std::exchange(Other.GetValue, nullptr)),
      Tag(std::exchange(Other.Tag, 0)), Tag_F(std::exchange(Other.Tag_F, 0.0)),
      Tag_P(std::exchange(Other.Tag_P, nullptr)),
      Impl(std::exchange(Other.Impl, std::make_unique<TCompileImpl>())) {
  Impl->EntrySlot = &GetValue;
  Other.Impl->EntrySlot = &Other.GetValue;
}

TCompile &TCompile::operator=(TCompile &&Other) {
  if (this == &Other)
    return *this;
  Impl = std::exchange(Other.Impl, std::make_unique<TCompileImpl>());
  GetValue = std::exchange(Other.GetValue, nullptr);
  Tag = std::exchange(Other.Tag, 0);
  Tag_F = std::exchange(Other.Tag_F, 0.0);
  Tag_P = std::exchange(Other.Tag_P, nullptr);
  Impl->EntrySlot = &GetValue;
  Other.Impl->EntrySlot = &Other.GetValue;
  return *this;
}

double TCompile::GetVersion() {
  return 1.43;
}

void TCompileImpl::ResetState() {
  Code.Reset(InitialLength);
  Loop.Reset(InitialLength);
  Errors.Clear();
  TextSpellsInternalName = false;
  InternalNameAt = -1;
  FFunctionPlistCount = 0;
  Parameters.Reset(InitialLength);
  IntegralRecords.clear();
  IntegralLimitsSeen = 0;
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
void TCompileImpl::ResetCompileLoopState() {
  Code.Rewind();
  Loop.Rewind();
  IntegralLimitsSeen = 0;
}

bool TCompileImpl::IsBlankText(const std::string &Text) {
  for (char c : Text) {
    if (c != '\0' && c != '\n' && c != '\r' && c != ' ' && c != '#')
      return false;
  }
  return true;
}

bool TCompileImpl::SetText(const std::string &Value,
                           const std::string &ParameterList, bool IfCompile) {
  const TSettleOnReturn Settle{*HostCode};
  try {
    ResetState();
    if (!ParseParameterList(ParameterList)) {
      Errors.Code = 0;
      return false;
    }
    FExeText = IsBlankText(Value) ? std::string("0.0") : Value;
    // The compiler's own names are written only by its stages and the
    // array binding: a text that spells one does not compile until the
    // next SetText (Compile says where, while no definition moved it).
    const size_t At = names::FindWordIf(FExeText, names::IsInternalName);
    TextSpellsInternalName = At != std::string_view::npos;
    InternalNameAt = TextSpellsInternalName ? static_cast<int64_t>(At) : -1;
    return IfCompile ? Compile() : true;
  } catch (...) {
    return false;
  }
}

std::optional<TPreparedText>
TCompileImpl::PrepareText(const std::string &Text) {
  TTextPreparation Preparation({FEnabledNote}, Errors);
  return Preparation.Prepare(Text, Parameters);
}

bool TCompileImpl::Compile() {
  const TSettleOnReturn Settle{*HostCode};
  try {
    Compiled = false;
    HostCode->Clear(/*Deferred=*/true);
    // The operation list is recorded whatever the mode: the batch call
    // translates it too. It costs a few bytes per token.
    Fast->Program.Clear();
    Fast->Program.SetOptimizeStack(Code.GetOptimizeStack());
    Fast->Recorded = false;
    Fast->Active = false;
    Fast->BatchBuilt = false;
    Fast->Error.clear();
    // Requests that no call has taken were meant for the old code.
    Stops.TakeAll();
    if (Parameters.ParameterList.empty() || Errors.Code > 0)
      return false; // no SetText yet, or an earlier failure still stands
    if (FExeText.size() > MaxTextLength) {
      Errors.Set(TCompileError::CodeTooLarge);
      return false;
    }
    ResetCompileLoopState();
    Code.AppendHex("b900000000");
    Code.AppendHex("ba00000000");
    std::optional<TPreparedText> Prepared = PrepareText(FExeText);
    if (Prepared && Prepared->Tokens[0] == '#') {
      // Nothing but comments: compile like the blank text.
      Prepared = PrepareText("0.0");
    }
    if (!Prepared)
      return false;
    // Refused as the tokeniser refuses a reserved name.
    if (TextSpellsInternalName) {
      Errors.Set(TCompileError::OperandName, InternalNameAt);
      return false;
    }
    NoteIntegralCalls(Prepared->Integrals);
    const bool Looped =
        Loop.Run(Prepared->Tokens, Prepared->Operations, Prepared->ArrayBases);
    for (const TIntegralLimits &Limits : Loop.IntegralLimits())
      NoteIntegralLimits(Limits);
    if (!Looped)
      return false;
    Compiled = Errors.Code == 0;
    Fast->Recorded = Compiled;
    RefreshExeAddressCodeInPointer();
    PublishEntry();
    return Compiled;
  } catch (...) {
    Compiled = false;
    return false;
  }
}

std::string TCompileImpl::GetText() const {
  return FExeText;
}

void TCompileImpl::SetFunctionParameter(const std::vector<double> &Values) {
  const size_t Count =
      std::min(Values.size(), static_cast<size_t>(FFunctionPlistCount));
  for (size_t i = 0; i < Count; ++i)
    *Parameters.ParameterList[i].CAddress = Values[i];
}

double TCompileImpl::GetFunctionValue(const std::vector<double> &Values) {
  SetFunctionParameter(Values);
  if (!Compiled || *EntrySlot == nullptr)
    return NotANumber;
  return (*EntrySlot)();
}

int32_t TCompileImpl::GetExeCodeLength() const {
  return Code.Length();
}

int32_t TCompileImpl::GetExeParameterLength() const {
  return 8 * Parameters.PParameterList;
}

TRunResult TCompileImpl::RunChecked(int TimeoutMs) {
  if (!Compiled)
    return {NotANumber, TRunFault::NotCompiled};
  const TCheckedCall Call(Stops);
  if (Call.Stopped())
    return {NotANumber, TRunFault::Stopped};
  const std::lock_guard<std::mutex> Lock(RunLock);
  // a request may have come while another thread's run went first
  if (Call.Stopped())
    return {NotANumber, TRunFault::Stopped};
  return RunLocked(TimeoutMs);
}

TRunResult TCompileImpl::RunLocked(int TimeoutMs) {
  if (Fast->Active)
    return Fast->Code.RunChecked(TimeoutMs);
  return HostCode->RunChecked(TimeoutMs);
}

void TCompileImpl::RequestStop() {
  // Counted first: a call that starts from now on sees it, and so does
  // every call in progress that looks between two points or runs. Then
  // the flags of all codes, whichever is running an integration loop.
  Stops.Made.fetch_add(1);
  HostCode->RequestStop();
  Fast->Code.RequestStop();
  Fast->Batch.RequestStop();
}

bool TCompileImpl::GetFastCodeActive() const {
  return Fast->Active;
}

std::string TCompileImpl::GetFastCodeError() const {
  return Fast->Error;
}

std::string TCompileImpl::GetHostError() const {
  return HostCode->GetError();
}

// --- the public interface: each operation is its implementation's ------

bool TCompile::SetText(const std::string &Value,
                       const std::string &ParameterList, bool IfCompile) {
  return Impl->SetText(Value, ParameterList, IfCompile);
}

bool TCompile::Compile() {
  return Impl->Compile();
}

std::string TCompile::GetText() const {
  return Impl->GetText();
}

void TCompile::SetFunctionParameter(const std::vector<double> &Values) {
  Impl->SetFunctionParameter(Values);
}

double TCompile::GetFunctionValue(const std::vector<double> &Values) {
  return Impl->GetFunctionValue(Values);
}

int32_t TCompile::GetExeCodeLength() const {
  return Impl->GetExeCodeLength();
}

int32_t TCompile::GetExeParameterLength() const {
  return Impl->GetExeParameterLength();
}

bool TCompile::GetEnabledNote() const {
  return Impl->GetEnabledNote();
}

void TCompile::SetEnabledNote(bool Value) {
  Impl->SetEnabledNote(Value);
}

bool TCompile::GetEnabledOptimizeDiv() const {
  return Impl->GetEnabledOptimizeDiv();
}

void TCompile::SetEnabledOptimizeDiv(bool Value) {
  Impl->SetEnabledOptimizeDiv(Value);
}

bool TCompile::GetEnabledOptimizeStack() const {
  return Impl->GetEnabledOptimizeStack();
}

void TCompile::SetEnabledOptimizeStack(bool Value) {
  Impl->SetEnabledOptimizeStack(Value);
}

bool TCompile::GetEnabledOptimizeConst() const {
  return Impl->GetEnabledOptimizeConst();
}

void TCompile::SetEnabledOptimizeConst(bool Value) {
  Impl->SetEnabledOptimizeConst(Value);
}

bool TCompile::GetEnabledFastCode() const {
  return Impl->GetEnabledFastCode();
}

void TCompile::SetEnabledFastCode(bool Value) {
  Impl->SetEnabledFastCode(Value);
}

bool TCompile::GetFastCodeActive() const {
  return Impl->GetFastCodeActive();
}

std::string TCompile::GetFastCodeError() const {
  return Impl->GetFastCodeError();
}

TRunFault TCompile::Evaluate(const std::vector<std::string> &Names,
                             std::span<const double *const> Inputs,
                             double *Output, size_t Count) {
  return Impl->Evaluate(Names, Inputs, Output, Count);
}

TRunResult TCompile::RunChecked(int TimeoutMs) {
  return Impl->RunChecked(TimeoutMs);
}

void TCompile::RequestStop() {
  Impl->RequestStop();
}

std::string TCompile::GetHostError() const {
  return Impl->GetHostError();
}

int32_t TCompile::GetErrorCode() const {
  return Impl->GetErrorCode();
}

int32_t TCompile::GetErrorOffset() const {
  return Impl->GetErrorOffset();
}

std::string TCompile::GetError() const {
  return Impl->GetError();
}

std::string TCompile::GetErrorPlain() const {
  return Impl->GetErrorPlain();
}

bool TCompile::SetParameter(const std::string &PName, double dValue) {
  return Impl->SetParameter(PName, dValue);
}

void TCompile::SetParameter(PTCmxFloat PAddress, double dValue) {
  Impl->SetParameter(PAddress, dValue);
}

double TCompile::GetParameterValue(const std::string &PName) const {
  return Impl->GetParameterValue(PName);
}

PTCmxFloat TCompile::GetParameterAddress(const std::string &PName) const {
  return Impl->GetParameterAddress(PName);
}

bool TCompile::IfHaveParameter(const std::string &PName) const {
  return Impl->IfHaveParameter(PName);
}

bool TCompile::IfHaveParameter(double dValue, std::string &CName) const {
  return Impl->IfHaveParameter(dValue, CName);
}

bool TCompile::IfHaveUnDefineParameter() const {
  return Impl->IfHaveUnDefineParameter();
}

int32_t TCompile::GetParameterCount() const {
  return Impl->GetParameterCount();
}

int32_t TCompile::GetUserParameterCount() const {
  return Impl->GetUserParameterCount();
}

int32_t TCompile::GetFunctionPlistCount() const {
  return Impl->GetFunctionPlistCount();
}

void TCompile::GetParameterList(TParameterList *Buffer) const {
  Impl->GetParameterList(Buffer);
}

void TCompile::GetUserParameterList(TUserParameter *Buffer) const {
  Impl->GetUserParameterList(Buffer);
}

std::vector<TParameterList> TCompile::GetParameterList() const {
  return Impl->GetParameterList();
}

std::vector<TUserParameter> TCompile::GetUserParameterList() const {
  return Impl->GetUserParameterList();
}

bool TCompile::SetExteriorParameter(const std::string &PName,
                                    PTCmxFloat PAddress) {
  return Impl->SetExteriorParameter(PName, PAddress);
}

bool TCompile::SetExteriorParameter(const std::vector<std::string> &PNames,
                                    const std::vector<PTCmxFloat> &PAddresses) {
  return Impl->SetExteriorParameter(PNames, PAddresses);
}

bool TCompile::Define(const std::string &Key, const std::string &Value) {
  return Impl->Define(Key, Value);
}

bool TCompile::DefineConst(const std::string &Key, const std::string &Value) {
  return Impl->DefineConst(Key, Value);
}

bool TCompile::SetExteriorArrayParameter(const std::string &ArrayPName,
                                         PTCmxFloat ArrayPAddress) {
  return Impl->SetExteriorArrayParameter(ArrayPName, ArrayPAddress);
}

bool TCompile::SetExteriorArrayParameter(const std::string &ArrayPName,
                                         PTCmxFloat ArrayPAddress,
                                         uint32_t Count) {
  return Impl->SetExteriorArrayParameter(ArrayPName, ArrayPAddress, Count);
}

void TCompile::RefreshExeAddressCodeInPointer() {
  Impl->RefreshExeAddressCodeInPointer();
}

void TCompile::SetRandomize() {
  Impl->SetRandomize();
}

void TCompile::SetRandomize(int32_t RandomSeed) {
  Impl->SetRandomize(RandomSeed);
}
