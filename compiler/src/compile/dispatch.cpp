// Operation dispatch: decides how one operator leaving the operator stack
// is compiled. In this order: a division by a constant becomes a
// multiplication by its reciprocal, constant operands are folded, a
// constant whole exponent takes the integer power, and otherwise the
// operation's template is appended.
#include <cmath>
#include <limits>
#include <stdexcept>

#include "compile/fold_values.h"
#include "fast/fast_state.h"
#include "names/internal_names.h"
#include "object/compile_impl.h"
#include "ops/operation_table.h"
#include "text_util.h"

namespace {

// A whole exponent that the integer power template takes.
bool IsIntPowerExponent(double B) {
  return std::fabs(B) < 2147483647.0 &&
         B == static_cast<double>(static_cast<int32_t>(B));
}

} // namespace

void TCompileImpl::CompileOperation(const TOperatorToken &Token) {
  try {
    TOperation Operation = Token.Operation;
    if (Operation == TOperation::None) {
      Errors.Set(TCompileError::Function);
      return;
    }

    // x / c -> x * (1 / c); the divisor's load (without its spill) is
    // replaced by the reciprocal's. A constant left operand is left to
    // folding.
    if (FEnabledOptimizeDiv && T_PTrueNow.IsConst && !T_PTrueOld.IsConst &&
        Operation == TOperation::Div) {
      if (!Code.EndsWithLoad())
        throw std::logic_error("divisor load missing");
      Operation = TOperation::Mul;
      const double B = T_PTrueNow.dValue;
      // A reciprocal that overflows is a fold that overflows.
      if (B != 0 && !std::isfinite(1.0 / B)) {
        Errors.Set(TCompileError::Function);
        return;
      }
      T_PTrueNow.dValue =
          B == 0 ? std::numeric_limits<double>::infinity() : 1.0 / B;
      Code.UnEmitLoads(1, 0);
      Code.LoadConst(T_PTrueNow.dValue);
      Fast->Program.ReplaceByConstant(1, T_PTrueNow.dValue);
    }

    if (FEnabledOptimizeConst && T_PTrueNow.IsConst) {
      const double B = T_PTrueNow.dValue;
      const double A = T_PTrueOld.dValue;
      if (T_PTrueOld.IsConst &&
          fold::KindOf(Operation) == fold::TFoldKind::Two) {
        double Value = 0;
        if (!fold::FoldTwo(Operation, A, B, Value)) {
          Errors.Set(TCompileError::Function);
          return;
        }
        ReplaceByConstant(2, Value);
        return;
      }
      if (!T_PTrueOld.IsConst &&
          (Operation == TOperation::Power ||
           Operation == TOperation::IntPower) &&
          IsIntPowerExponent(B))
        Operation = TOperation::IntPower;
      if (fold::KindOf(Operation) == fold::TFoldKind::One) {
        double Value = 0;
        if (!fold::FoldOne(Operation, B, Value)) {
          Errors.Set(TCompileError::Function);
          return;
        }
        ReplaceByConstant(1, Value);
        return;
      }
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
      NoteIntegralLimits(S, T_PTrueOld, T_PTrueNow);

    // An emitted operation leaves a value that is not constant.
    PushPTrue(T_PTrueOld);
    T_PTrueOld = T_PTrueNow;
    T_PTrueNow.IsConst = false;

    switch (Emit) {
    case ops::TEmit::Integral:
      CompileIntegralOperator(S, Operation); // FF_1, FF_2: head and tail
      if (Operation == TOperation::FF0)
        Fast->Program.Apply(Operation);
      break;
    case ops::TEmit::Random:
      codegen::EmitRandom(Code);
      Fast->Program.Apply(Operation);
      break;
    default:
      codegen::EmitTemplate(Code, Operation);
      Fast->Program.Apply(Operation);
      break;
    }
  } catch (...) {
    Errors.Set(TCompileError::Function);
  }
}

// The integral chain "a FF_0 b FF_1 n FF_2 f" of one level: FF_0 emits
// nothing, FF_1 opens the loop (its head pushes three words on the
// machine stack), FF_2 closes it. The heads and tails must pair up like
// brackets, one open head per level, and the loop body must leave the
// value stack as it found it; anything else is refused with error 12.
void TCompileImpl::CompileIntegralOperator(const std::string &Token,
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
    Fast->Program.IntegralHead(Level,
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
    Fast->Program.IntegralTail(Level);
  }
}
