// TCompile: a formula compiler that turns one expression text into x87
// machine code and runs it. Compile once, then change parameter cells and
// call the entry point as often as needed.
//
// The compiler builds a byte-exact IA-32 image (ExeAddressCode). On an
// x86-64 host that image is lowered to native code after every patch pass;
// GetValue points at the lowered code and is callable as `double (*)()`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

using TCmxFloat = double;
using PTCmxFloat = TCmxFloat *;
using TEntryPoint = TCmxFloat (*)();

// One operation per built-in name; aliases share one value.
enum class TOperation : uint8_t {
  None,
  Add,
  Sub,
  Mul,
  Div,
  DivE,
  Mod,
  Power,
  IntPower,
  Max,
  Min,
  Bracket,
  Sqr,
  Sqr3,
  Sqr4,
  Sqrt,
  Rev,
  Sin,
  Cos,
  Tan,
  ArcSin,
  ArcCos,
  ArcTan,
  ArcTan2,
  Ln,
  Log,
  Log2,
  FldValue,
  Abs,
  Floor,
  Trunc,
  Round,
  Ceil,
  Sgn,
  Exp,
  Ctg,
  Sec,
  Csc,
  Hypot,
  FstpValue,
  If0,
  If1,
  SqrAdd,
  SinH,
  CosH,
  TanH,
  ArcCosH,
  ArcSinH,
  ArcTanH,
  SecH,
  CscH,
  CtgH,
  ArcSec,
  ArcCsc,
  ArcCtg,
  ArcSecH,
  ArcCscH,
  ArcCotH,
  Rnd,
  FF0,
  FF1,
  FF2,
  And,
  Or,
  Xor,
  Not,
  BooleanEQ,
  BooleanNE,
  BooleanLT,
  BooleanGT,
  BooleanLE,
  BooleanGE,
};

// The compile error codes that GetErrorCode reports, 0 for none. Codes 2,
// 9, 14 and 17 have messages but no operation sets them.
enum class TCompileError : int32_t {
  None = 0,
  Unknown = 1,           // unexpected failure while reading a token
  NoDescription = 2,     // the message of a code without a message
  CodeTooLarge = 3,      // text or code beyond the limits, host layer
  InstructionLength = 4, // an instruction text of odd length
  OperandName = 5,       // an operand token that cannot be read
  OperatorName = 6,      // an operator token that cannot be read
  Syntax = 7,            // two tokens that may not follow each other
  Brackets = 8,          // unbalanced brackets
  Optimize = 9,
  Function = 10,       // a fold that fails: outside a domain, overflow
  FunctionFormat = 11, // a malformed argument list
  IntegralFormat = 12, // a malformed integral
  Number = 13,         // a malformed number
  Identifier = 14,
  UnknownCharacter = 15, // a character the language does not know
  Comment = 16,          // a comment that is not closed
  ParameterList = 17,
  IfFormat = 18, // a malformed IF
};
inline constexpr int32_t TCompileErrorLast = 18;

// Entry of the parameter table.
struct TParameterList {
  std::string CName;             // "&" + name, upper case
  PTCmxFloat CAddress = nullptr; // the cell
  int32_t CIndex = 0;            // byte offset of the entry's own cell
  bool IsConst = false;          // may be folded
  bool IsExterior = false;       // the cell belongs to the caller
};

// Entry written by GetUserParameterList.
struct TUserParameter {
  std::string CName;
  PTCmxFloat CAddress = nullptr;
};

// Constancy of one value of the compile loop.
struct TT_PTrue {
  bool IsConst = false;
  double dValue = 0.0;
};

// A code position that receives the address of a parameter cell.
struct TExeAddressPMList {
  int32_t ExeIndex = 0;
  std::string PName;
};

// Outcome of a checked run.
enum class TRunFault {
  None,
  InvalidOperation, // x87 invalid operation (NaN from a domain error, ...)
  DivisionByZero,
  Overflow,
  BadAddress,  // an array access outside the registered cells
  Stopped,     // RequestStop or the deadline ended the run
  NotCompiled, // no successful compilation to run
};

struct TRunResult {
  TCmxFloat Value = 0.0;
  TRunFault Fault = TRunFault::None;
};

// One integral FF(a, b, V, ...) of the last compiled text, for hosts that
// show how far a long integration has come.
struct TIntegralInfo {
  // V's cell: the integration loop writes its current point there while
  // it runs. Integrals of one Level share the cell.
  PTCmxFloat Variable = nullptr;
  int32_t Level = 0; // 0 outermost; the limits of an integral are outside it
  bool ConstantLimits = false; // a and b are constants (folded or literal)
  double From = 0.0;           // a and b when ConstantLimits
  double To = 0.0;
};

class TCompileImpl; // everything behind the interface

class TCompile {
public:
  TCompile();
  virtual ~TCompile();
  TCompile(const TCompile &) = delete;
  TCompile &operator=(const TCompile &) = delete;
  // A move hands the compilation over as it stands: the code, its cells and
  // work areas stay where they are on the heap, so GetValue (moved along)
  // keeps running it. The moved-from object behaves as a newly constructed
  // one.
  TCompile(TCompile &&Other);
  TCompile &operator=(TCompile &&Other);

  // --- object and interface ---------------------------------------------
  bool SetText(const std::string &Value, const std::string &ParameterList,
               bool IfCompile);
  bool Compile();
  std::string GetText() const;
  static double GetVersion();
  void SetFunctionParameter(const std::vector<double> &Values);
  double GetFunctionValue(const std::vector<double> &Values);
  int32_t GetExeCodeLength() const;
  int32_t GetExeParameterLength() const;

  bool GetEnabledNote() const;
  void SetEnabledNote(bool Value);
  bool GetEnabledOptimizeDiv() const;
  void SetEnabledOptimizeDiv(bool Value);
  bool GetEnabledOptimizeStack() const;
  void SetEnabledOptimizeStack(bool Value);
  bool GetEnabledOptimizeConst() const;
  void SetEnabledOptimizeConst(bool Value);
  // Fast mode (off unless set): from the next Compile on, GetValue and
  // RunChecked run a native SSE translation of the formula instead of the
  // x87 code. In fast mode GetValue changes with every Compile and patch
  // pass: read it again after them. The contract (the README's "Fast mode"
  // section has the measurements):
  // - arithmetic is double precision and the elementary functions are
  //   glibc's: results differ from the exact ones in their last bits
  //   (single functions by 1-2 ulp on a few per cent of arguments at most,
  //   sin next to its zeros by up to 29 ulp; whole formulas more where
  //   cancellation, FLOOR or comparisons magnify a rounding difference);
  // - intermediates are doubles, not the x87's 80-bit values: one beyond
  //   the double range overflows or underflows where the exact code
  //   carries it on (sqrt(x*x) at x = 1e200: 1e200 exact, infinity with
  //   overflow fast; sqrt(x^y) at 10, -400: 1e-200 exact, 0 fast; 896 of
  //   154 360 random points fault only in fast mode);
  // - large trigonometric arguments are reduced exactly by the C library,
  //   not with the x87's 66-bit pi (1e3..1e6: relative 3.4e-10 at most;
  //   beyond about 1e22 the exact code's own reduction drifts);
  // - % is the exact remainder in both, \ truncates the exact quotient, integer
  //   powers lose about 1e-16 per squaring;
  // - RunChecked reports the same fault kinds, from MXCSR (invalid, then
  //   division by zero, then overflow; bad address and stop as in exact
  //   mode); the first of several faults can differ;
  // - NaN comparisons give what the x87 flags give (1 for =, <, <=; 0 for
  //   <>, >, >=; invalid raised); the power's edge cases (0^-1, 0^0,
  //   negative bases with whole exponents) are kept as the exact code has
  //   them;
  // - processors without SSE4.1 run the exact code (GetFastCodeError
  //   says why); every operation, integrals nested to any depth included,
  //   has fast code.
  bool GetEnabledFastCode() const;
  void SetEnabledFastCode(bool Value);
  // True while GetValue and RunChecked run the fast code.
  bool GetFastCodeActive() const;
  // Why fast mode runs the exact code for the last compilation; empty when
  // the fast code runs or fast mode is off.
  std::string GetFastCodeError() const;

  // Evaluation over arrays: the compiled formula for Count sets of values
  // of the parameters named in Names (one input span per name, in that
  // order, Count values each; every other parameter keeps its cell's
  // value), written to Output (Count values). Runs the fast translation,
  // vectorised where the formula allows, whatever the fast mode setting;
  // a formula it does not cover runs point by point on the exact code.
  // Returns the most serious fault met at any point (a bad address, then
  // invalid, division by zero, overflow); Stopped when a stop request
  // (RequestStop) ended the call, on whichever path it ran: the points from
  // the first one it did not compute on are then NaN. NotCompiled for no
  // successful compilation, an unknown name, a name given twice (in any
  // case) or spans that do not fit.
  // The named cells keep their values: the exact path sets them point by
  // point and puts them back before it returns.
  //
  // Threads: Evaluate and RunChecked may be called on one compiled object
  // from several threads at once, RequestStop from any thread at any time.
  // Evaluate's vector code runs on all of them at once; the other runs
  // take turns (one at a time per object), since they work in the object's
  // own cells and work areas: RunChecked, and Evaluate's point-by-point
  // runs (formulas with integrals, random numbers or arrays, and the exact
  // code where the translation is refused). Random numbers come from the
  // object's one generator, so which call gets which numbers depends on
  // the order the threads take their turns in. Every other member (the
  // setters, SetText, Compile, Define, the exterior bindings,
  // RefreshExeAddressCodeInPointer, SetRandomize, the getters, moving or
  // destroying the object) and GetValue, which runs without any of this,
  // must not overlap with any other call on the object; nor may a write
  // to a cell the code reads (a parameter's, a bound one, an array's).
  TRunFault Evaluate(const std::vector<std::string> &Names,
                     std::span<const double *const> Inputs, double *Output,
                     size_t Count);

  // Runs the compiled code with a known x87 control word (64-bit
  // significand, round to nearest, exceptions masked), reports the first
  // fault instead of raising it, and restores the caller's control word.
  // TimeoutMs > 0 stops a run that is still looping after that long. A
  // stop request ends it as RequestStop says.
  TRunResult RunChecked(int TimeoutMs = 0);
  // Asks the checked calls of this object to stop; safe from any thread.
  // Every RunChecked and Evaluate call in progress, on any thread, ends
  // with TRunFault::Stopped and NaN: an integration loop at its next step,
  // Evaluate at its next point (its vector code within 65536 points), a
  // call waiting for its turn when it gets it. A request made while no
  // call is in progress waits for the next call, which then ends at once
  // without running. Each call, when it returns, takes every request made
  // before (whether it ended by one or had finished already), so the
  // calls after it run normally; Compile drops a request that no call has
  // taken. A request also ends the integration loop of a GetValue call in
  // progress (it returns NaN), but GetValue takes no request: one made for
  // it waits for the next checked call, unless a Compile comes first.
  void RequestStop();
  // Text of the last failure of the host layer (executable memory,
  // lowering); empty when there was none.
  std::string GetHostError() const;

  // --- errors -------------------------------------------------------------
  int32_t GetErrorCode() const;
  // Byte offset in the stored text (GetText) where the recorded error was
  // found, or -1 when there is no error or its place is not known.
  int32_t GetErrorOffset() const;
  std::string GetError() const;
  static std::string GetErrorGB(int32_t xErrorCode);
  static std::string GetErrorBIG5(int32_t xErrorCode);
  static std::string GetErrorEnglish(int32_t xErrorCode);
  // Plain English for the user, one text per code ("Unbalanced brackets");
  // empty for 0, the text of code 2 for a code without one.
  static std::string GetErrorPlain(int32_t xErrorCode);
  // The same, told more closely where the character at byte Offset of
  // Text (the text the error was found in, -1 when not known) shows
  // more: "Missing ')'" for a bracket left open, "Unknown character '#'".
  static std::string GetErrorPlain(int32_t xErrorCode, std::string_view Text,
                                   int32_t Offset);
  // The plain text of the recorded error, told from the stored text at
  // its offset and, for a constant fold that failed, from the operation
  // ("Square root of a negative number", "Result too large").
  std::string GetErrorPlain() const;
  // Every text that form gives for a failed fold, beside the per-code ones.
  static std::vector<std::string> GetErrorPlainFoldTexts();
  // What a run fault means, for the user: empty for None. The BIG5 texts
  // come in the transport form GetErrorBIG5 uses.
  static std::string GetRunFaultGB(TRunFault Fault);
  static std::string GetRunFaultBIG5(TRunFault Fault);
  static std::string GetRunFaultEnglish(TRunFault Fault);

  // --- parameters -----------------------------------------------------------
  bool SetParameter(const std::string &PName, double dValue);
  void SetParameter(PTCmxFloat PAddress, double dValue);
  double GetParameterValue(const std::string &PName) const;
  PTCmxFloat GetParameterAddress(const std::string &PName) const;
  // The integrals of the last successful compilation, heads in text order;
  // empty without integrals or after a failure.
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
  // The names the compiler writes for itself (TCmSYS_Fld_Value,
  // TCmSYS_Fstp_Value, TCmSYS_IF_0/1, TCmSYS_FF_..., TCmSYS_ArrayAddress_...
  // and the reserved constant names) are refused in a key or value here, in
  // an array's name and in a parameter list; a text spelling one does not
  // compile (OperandName).
  bool Define(const std::string &Key, const std::string &Value);
  bool DefineConst(const std::string &Key, const std::string &Value);
  // NAME(i) reads element round(i) of the host's array; a text only reads
  // arrays. Unchecked form: the host vouches that every index the text
  // computes stays inside its array; nothing checks an index beyond that,
  // except that a run never reaches past the host layer's fixed window for
  // this array (2^21 cells), and so never another array's cells.
  bool SetExteriorArrayParameter(const std::string &ArrayPName,
                                 PTCmxFloat ArrayPAddress);
  // Checked form: an index outside 0..Count-1 ends the run with BadAddress.
  // Count 0 is refused. Both forms give false for an empty or malformed
  // name or a null address, and then leave the text unchanged.
  bool SetExteriorArrayParameter(const std::string &ArrayPName,
                                 PTCmxFloat ArrayPAddress, uint32_t Count);

  // --- code buffer ----------------------------------------------------------
  void RefreshExeAddressCodeInPointer();

  // --- random numbers -------------------------------------------------------
  void SetRandomize();
  void SetRandomize(int32_t RandomSeed);

  // Public fields.
  TEntryPoint GetValue = nullptr;
  int32_t Tag = 0;
  double Tag_F = 0.0;
  void *Tag_P = nullptr;

private:
  std::unique_ptr<TCompileImpl> Impl;
};
