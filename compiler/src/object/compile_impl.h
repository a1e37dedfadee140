// What a TCompile owns behind its public interface: the stored text and
// its preparation, the parameter table, the code buffer, the compile loop,
// the host layer and the fast back end. The object lives on the heap and
// never moves while its owner (or the owner it is moved to) lives, so the
// code it compiles may hold absolute addresses of the code buffer's work
// areas, the cells and the random seed.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "codegen/code_buffer.h"
#include "compile/compile_loop.h"
#include "front/text_preparation.h"
#include "object/error_record.h"
#include "object/parameter_table.h"
#include "tcompile/TCompile.h"

class THostCode;     // x86-64 lowering of the image (host layer)
struct TCompileFast; // fast back end state (fast/fast_state.h)

// The stop requests of one object: RequestStop counts them in Made, and
// every checked call, when it returns, takes those made before (Taken
// becomes Made as it was then). Requests no call has taken wait for the
// next call.
struct TStopRequests {
  std::atomic<uint64_t> Made{0};
  std::atomic<uint64_t> Taken{0};
  void TakeAll() {
    const uint64_t Now = Made.load();
    uint64_t Before = Taken.load();
    while (Before < Now && !Taken.compare_exchange_weak(Before, Now)) {
    }
  }
};

// One checked call (RunChecked, Evaluate) from its start to its return.
class TCheckedCall {
public:
  explicit TCheckedCall(TStopRequests &Stops)
      : Stops(Stops), Waited(Stops.Taken.load()), Mark(Stops.Made.load()) {}
  ~TCheckedCall() { Stops.TakeAll(); }
  TCheckedCall(const TCheckedCall &) = delete;
  TCheckedCall &operator=(const TCheckedCall &) = delete;
  // A request was waiting when the call started, or has come since.
  bool Stopped() const { return Waited != Mark || Stops.Made.load() != Mark; }
  // The count of requests and its value at the start: a request since
  // the start makes them differ.
  const std::atomic<uint64_t> &Requests() const { return Stops.Made; }
  uint64_t StartMark() const { return Mark; }

private:
  TStopRequests &Stops;
  const uint64_t Waited; // Taken at the start
  const uint64_t Mark;   // Made at the start
};

class TCompileImpl {
public:
  TCompileImpl();
  ~TCompileImpl();
  TCompileImpl(const TCompileImpl &) = delete;
  TCompileImpl &operator=(const TCompileImpl &) = delete;

  // The public operations as TCompile declares them (its header says what
  // each does); TCompile forwards every call to these.
  // --- object and interface ---------------------------------------------
  bool SetText(const std::string &Value, const std::string &ParameterList,
               bool IfCompile);
  bool Compile();
  std::string GetText() const;
  void SetFunctionParameter(const std::vector<double> &Values);
  double GetFunctionValue(const std::vector<double> &Values);
  int32_t GetExeCodeLength() const;
  int32_t GetExeParameterLength() const;

  bool GetEnabledNote() const { return FEnabledNote; }
  void SetEnabledNote(bool Value) { FEnabledNote = Value; }
  bool GetEnabledOptimizeDiv() const { return Loop.Options.Division; }
  void SetEnabledOptimizeDiv(bool Value) { Loop.Options.Division = Value; }
  bool GetEnabledOptimizeStack() const { return Code.GetOptimizeStack(); }
  void SetEnabledOptimizeStack(bool Value) { Code.SetOptimizeStack(Value); }
  bool GetEnabledOptimizeConst() const { return Loop.Options.Constants; }
  void SetEnabledOptimizeConst(bool Value) { Loop.Options.Constants = Value; }
  bool GetEnabledFastCode() const { return FEnabledFastCode; }
  void SetEnabledFastCode(bool Value) { FEnabledFastCode = Value; }
  bool GetFastCodeActive() const;
  std::string GetFastCodeError() const;

  TRunFault Evaluate(const std::vector<std::string> &Names,
                     std::span<const double *const> Inputs, double *Output,
                     size_t Count);

  TRunResult RunChecked(int TimeoutMs = 0);
  void RequestStop();
  std::string GetHostError() const;
  // One run of the exact or the fast code, RunLock held.
  TRunResult RunLocked(int TimeoutMs);

  // --- errors -------------------------------------------------------------
  int32_t GetErrorCode() const;
  int32_t GetErrorOffset() const;
  std::string GetError() const;
  std::string GetErrorPlain() const;

  // --- parameters -----------------------------------------------------------
  bool SetParameter(const std::string &PName, double dValue);
  void SetParameter(PTCmxFloat PAddress, double dValue);
  double GetParameterValue(const std::string &PName) const;
  PTCmxFloat GetParameterAddress(const std::string &PName) const;
  std::vector<TIntegralInfo> GetIntegrals() const;
  bool IfHaveParameter(const std::string &PName) const;
  bool IfHaveParameter(double dValue, std::string &CName) const;
  bool IfHaveUnDefineParameter() const;
  int32_t GetParameterCount() const;
  int32_t GetUserParameterCount() const;
  int32_t GetFunctionPlistCount() const;
  void GetParameterList(TParameterList *Buffer) const;
  void GetUserParameterList(TUserParameter *Buffer) const;
  std::vector<TParameterList> GetParameterList() const;
  std::vector<TUserParameter> GetUserParameterList() const;
  bool SetExteriorParameter(const std::string &PName, PTCmxFloat PAddress);
  bool SetExteriorParameter(const std::vector<std::string> &PNames,
                            const std::vector<PTCmxFloat> &PAddresses);

  // --- definitions and exterior arrays -------------------------------------
  bool Define(const std::string &Key, const std::string &Value);
  bool DefineConst(const std::string &Key, const std::string &Value);
  bool SetExteriorArrayParameter(const std::string &ArrayPName,
                                 PTCmxFloat ArrayPAddress);
  bool SetExteriorArrayParameter(const std::string &ArrayPName,
                                 PTCmxFloat ArrayPAddress, uint32_t Count);

  // --- patch pass (codegen/code_buffer.cpp) ---------------------------------
  void RefreshExeAddressCodeInPointer();

  // --- random numbers -------------------------------------------------------
  void SetRandomize();
  void SetRandomize(int32_t RandomSeed);

  // --- object (object/object.cpp) -------------------------------------------
  void ResetState();
  static bool IsBlankText(const std::string &Text);
  void ResetCompileLoopState();

  // --- parameter table (object/parameters.cpp) ------------------------------
  bool ParseParameterList(const std::string &Text);

  // --- text preparation (front/text_preparation.h) -------------------------
  // The stored text prepared with the object's options; nothing on failure.
  std::optional<TPreparedText> PrepareText(const std::string &Text);

  // --- definitions (object/definitions.cpp) ----------------------------------
  bool BindExteriorArray(const std::string &ArrayPName,
                         PTCmxFloat ArrayPAddress, uint32_t Count);
  // Stores the text a definition produced; false when it was refused.
  bool TakeText(std::optional<std::string> Text);

  // Integral bookkeeping for GetIntegrals (object/integrals.cpp).
  void NoteIntegralCalls(const std::vector<TIntegralHead> &Heads);
  void NoteIntegralLimits(const TIntegralLimits &Limits);

  // --- host and fast code after the patch pass (codegen/code_buffer.cpp) ----
  bool LowerForHost();
  // Builds the fast code from the recorded operation list after a patch
  // pass and publishes the entry point that GetValue gets.
  void BuildFastCode();
  void PublishEntry();
  PTCmxFloat FastCellOf(int32_t Index) const; // null for no such parameter

  // --- fields, in declaration order ------------------------------------------
  bool FEnabledNote = true;
  bool FEnabledFastCode = false;
  std::string FExeText;
  // The caller's text (SetText) spells a name of the compiler's own, at
  // InternalNameAt of FExeText (-1 once a definition rewrote the text).
  bool TextSpellsInternalName = false;
  int64_t InternalNameAt = -1;
  TErrorRecord Errors;
  alignas(8) uint64_t RndSeed = 0;
  TParameterTable Parameters;
  // The image and its work areas; the code it holds addresses them.
  TCodeBuffer Code{Errors, Parameters, &RndSeed};
  int32_t FFunctionPlistCount = 0;

  struct TIntegralRecord {
    int32_t Level = 0;
    size_t LimitsEnd = 0; // where b ends in the prepared text
    bool ConstantLimits = false;
    double From = 0.0, To = 0.0;
  };
  std::vector<TIntegralRecord> IntegralRecords; // heads in text order
  std::vector<size_t> IntegralsByLimitsEnd;     // the order FF_0 compiles them
  size_t IntegralLimitsSeen = 0; // FF_0 operations compiled so far
  bool Compiled = false;         // last Compile reached its end cleanly
  std::unique_ptr<THostCode> HostCode;
  std::unique_ptr<TCompileFast> Fast;
  // Reads the token text and emits into Code, recording in Fast->Program.
  TCompileLoop Loop;
  // Where PublishEntry writes the entry point: the owner's public GetValue,
  // or OwnEntry for an object driven on its own.
  TEntryPoint OwnEntry = nullptr;
  TEntryPoint *EntrySlot = &OwnEntry;
  TEntryPoint Entry() const { return *EntrySlot; }
  // Checked calls may come from several threads at once. RunLock admits
  // one run at a time of the code whose state is the object's own (the
  // exact code's work areas and cells, the fast code's run state, the
  // point-by-point batch code, the generator state); BatchLock lets the
  // vector code of the batch evaluator run on several threads while it
  // is not being built (built under the exclusive lock).
  TStopRequests Stops;
  std::mutex RunLock;
  std::shared_mutex BatchLock;
};
