// The operator-precedence compile loop: reads the token text once from
// left to right, loads every operand as soon as it is read, keeps every
// operator on its stack until the priority grid says that its operands are
// complete, and then compiles it (dispatch.cpp): folded, rewritten or
// emitted into the code buffer as its template. Every step is recorded in
// the fast back end's operation list as well.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "compile/folding.h"
#include "ops/operation_table.h"
#include "tcompile/TCompile.h"

class TCodeBuffer;
struct TErrorRecord;
struct TParameterTable;

// An operator token of the compile loop: its text (an integral operator's
// level is read from it), the operation the tokeniser resolved it to, and
// its priority class.
struct TOperatorToken {
  std::string Text;
  TOperation Operation = TOperation::None;
  ops::TClass Class{};
  uint32_t ArrayBase = 0; // a cell load's array (guest base), 0 for none
};

// The two limits of an integral as the loop met them at its FF_0.
struct TIntegralLimits {
  int32_t Level = 0;
  TT_PTrue From;
  TT_PTrue To;
};

class TCompileLoop {
public:
  // Errors are recorded in Errors, operands are looked up in Parameters,
  // code goes to Code and the operation list to Program.
  TCompileLoop(TErrorRecord &Errors, TParameterTable &Parameters,
               TCodeBuffer &Code, fast::TProgram &Program);
  TCompileLoop(const TCompileLoop &) = delete;
  TCompileLoop &operator=(const TCompileLoop &) = delete;

  // The division rewrite and constant folding.
  fold::TOptions Options;

  // Empty, with InitialLength slots of room.
  void Reset(size_t InitialLength);
  // Empty again for the next compilation; the storage stays.
  void Rewind();

  // Compiles TokenText, whose "@" tokens have the operations Operations in
  // order, into the code buffer (after its prologue) and appends the
  // return. ArrayBases gives the cell loads' arrays in token order (see
  // TPreparedText); a load without one is recorded without an array, and
  // its run ends with BadAddress. False with the error recorded when it
  // fails.
  bool Run(const std::string &TokenText, std::span<const TOperation> Operations,
           std::span<const uint32_t> ArrayBases = {});

  // The limits of every FF_0 compiled, in that order.
  const std::vector<TIntegralLimits> &IntegralLimits() const { return Limits; }

  // --- the loop's parts -----------------------------------------------------
  // 1-based: the sigil stands at Start - 1; the position of the token's last
  // character, or 0 when a character may not stand in a token.
  static size_t ScanToken(const std::string &Text, size_t Start);
  static int ComparePriority(ops::TClass Top, ops::TClass Incoming);
  // Records error 7 when Current may not follow Previous.
  void CheckAdjacency(ops::TClass Previous, ops::TClass Current);
  // Loads one operand (spilling the value before it).
  void CompileOperand(std::string_view Name);
  // Compiles one operator leaving the operator stack (dispatch.cpp).
  void CompileOperation(const TOperatorToken &Token);
  void PushFunction(TOperatorToken Token);
  TOperatorToken PopFunction();
  TOperatorToken PeekFunction() const;
  const TOperandRecords &Operands() const { return Operand; }
  size_t OperatorSlots() const { return FunctionStack.size(); }

private:
  void NextToken(const std::string &Text, TOperatorToken &Token);
  void CompileIntegralOperator(const std::string &Token, TOperation Operation);

  TErrorRecord &Errors;
  TParameterTable &Parameters;
  TCodeBuffer &Code;
  fast::TProgram &Program;
  std::vector<TOperatorToken> FunctionStack;
  int32_t PFunctionStack = 0;
  TOperandRecords Operand;
  // The "@" tokens' operations and the index of the next one to read.
  std::span<const TOperation> TokenOperations;
  size_t NextTokenOperation = 0;
  std::span<const uint32_t> TokenArrayBases;
  size_t NextArrayBase = 0;
  // Index of the next unread character of the token text (the text is
  // consumed by advancing this, not by shortening the string).
  size_t TokenTextPosition = 0;
  // Integration heads whose tail has not come yet, innermost last: the
  // level and the value-stack depth right after the head.
  std::vector<std::pair<int32_t, int32_t>> OpenIntegrals;
  ops::TClass PreviousClass = ops::TClass::End; // of the token read last
  std::vector<TIntegralLimits> Limits;
  // Where the code of each pending value begins: the index of the patch
  // record of its first operand load (a load's record stays with it when
  // folding or the operand join moves code). An IF hands the starts of
  // its two values and its condition to the code buffer; integration
  // heads keep the start of their limits until the tail.
  std::vector<int32_t> ValueStarts;
  std::vector<int32_t> IntegralStarts;
  void TrackValues(TOperation Operation);
};
