// Operation dispatch: decides how one operator leaving the operator stack
// is compiled. In this order: a division by a constant becomes a
// multiplication by its reciprocal, constant operands are folded, a
// constant whole exponent takes the integer power, and otherwise the
// operation's template is appended.
#include "codegen/code_buffer.h"
#include "compile/compile_loop.h"
#include "fast/fast_program.h"
#include "names/internal_names.h"
#include "object/error_record.h"
#include "object/parameter_table.h"
#include "ops/operation_table.h"
#include "text_util.h"

void TCompileLoop::CompileOperation(const TOperatorToken &Token) {
  try {
    TOperation Operation = Token.Operation;
    if (Operation == TOperation::None) {
      Errors.Set(TCompileError::Function);
      return;
    }

    const TOperation Asked = Operation;
    const double A = Operand.Old.dValue;
    const double B = Operand.Now.dValue;
    const bool FailedBefore = Errors.Failed();
    if (fold::Apply(Operation, Operand, Code, Program, Options)) {
      if (!FailedBefore) // a fold that failed: which one, for the message
        Errors.SetFold(Asked, A, B);
      TrackValues(Operation); // one constant in place of the operands
      return;
    }

    // An integral operator's level is read from its token.
    const ops::TEmit Emit = ops::RowOf(Operation).Emit;
    std::string S;
    if (Emit == ops::TEmit::Integral) {
      S = text::UpperAscii(Token.Text);
      if (S.empty() || S[0] != '@')
        S.insert(S.begin(), '@');
    }
    if (Operation == TOperation::FF0)
      Limits.push_back(
          {names::IntegralOperatorLevel(S), Operand.Old, Operand.Now});

    // An emitted operation leaves a value that is not constant.
    TT_PTrue Result = Operand.Now;
    Result.IsConst = false;
    Operand.Shift(Result);

    switch (Emit) {
    case ops::TEmit::Integral:
      CompileIntegralOperator(S, Operation); // FF_1, FF_2: head and tail
      if (Operation == TOperation::FF0)
        Program.Apply(Operation);
      break;
    case ops::TEmit::Random:
      codegen::EmitRandom(Code);
      Program.Apply(Operation);
      break;
    default:
      codegen::EmitTemplate(Code, Operation);
      if (Operation == TOperation::If1 && ValueStarts.size() >= 3) {
        const size_t n = ValueStarts.size();
        Code.AddSelection(ValueStarts[n - 3], ValueStarts[n - 2],
                          ValueStarts[n - 1]);
      }
      if (Operation == TOperation::FldValue) {
        // Only a load has an array; a store by address never reaches one.
        Code.AddArrayAccess(Token.ArrayBase);
        Program.Apply(Operation, Token.ArrayBase);
      } else {
        Program.Apply(Operation);
      }
      break;
    }
    TrackValues(Operation);
  } catch (...) {
    Errors.Set(TCompileError::Function);
  }
}

// The starts of the values an operation takes are replaced by the start
// of the value it leaves, which is where its first operand begins.
void TCompileLoop::TrackValues(TOperation Operation) {
  auto Take = [this](size_t Count) {
    int32_t First = -1;
    for (size_t i = 0; i < Count && !ValueStarts.empty(); ++i) {
      First = ValueStarts.back();
      ValueStarts.pop_back();
    }
    return First;
  };
  if (Operation == TOperation::FF1) { // limits and count
    IntegralStarts.push_back(Take(3));
    return;
  }
  if (Operation == TOperation::FF2) { // the integrand
    Take(1);
    if (!IntegralStarts.empty()) {
      ValueStarts.push_back(IntegralStarts.back());
      IntegralStarts.pop_back();
    }
    return;
  }
  const fast::TArity Arity = fast::ArityOf(Operation);
  if (Arity.Pops == 0)
    return;
  const int32_t First = Take(static_cast<size_t>(Arity.Pops));
  if (Arity.Pushes == 1 && First >= 0)
    ValueStarts.push_back(First);
}

// The integral chain "a FF_0 b FF_1 n FF_2 f" of one level: FF_0 emits
// nothing, FF_1 opens the loop (its head pushes three words on the
// machine stack), FF_2 closes it. The heads and tails must pair up like
// brackets, one open head per level, and the loop body must leave the
// value stack as it found it; anything else is refused with error 12.
void TCompileLoop::CompileIntegralOperator(const std::string &Token,
                                           TOperation Operation) {
  const int32_t Level = names::IntegralOperatorLevel(Token);
  if (Level < 0) {
    Errors.Set(TCompileError::Function); // no level number in the token
    return;
  }
  if (Level > names::MaxIntegralLevel) {
    Errors.Set(TCompileError::IntegralFormat);
    return;
  }
  if (Operation == TOperation::FF1) {
    for (const auto &Open : OpenIntegrals) {
      if (Open.first == Level) {
        Errors.Set(TCompileError::IntegralFormat);
        return;
      }
    }
    if (Code.Depth() < 2) { // the two limits are not pending
      Errors.Set(TCompileError::IntegralFormat);
      return;
    }
    codegen::EmitIntegrationHead(Code, Level);
    OpenIntegrals.emplace_back(Level, Code.Depth());
    // the head registers the level's variable when the integrand does not
    // name it
    Program.IntegralHead(Level,
                         Parameters.Find(names::IntegralVariable(Level)));
  } else if (Operation == TOperation::FF2) {
    // the placeholder of the head is the one value pending above the
    // depth at the loop start
    if (OpenIntegrals.empty() || OpenIntegrals.back().first != Level ||
        Code.Depth() != OpenIntegrals.back().second + 1) {
      Errors.Set(TCompileError::IntegralFormat);
      return;
    }
    codegen::EmitIntegrationTail(Code, Level);
    OpenIntegrals.pop_back();
    Program.IntegralTail(Level);
  }
}
