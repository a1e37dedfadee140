// The operation table walked row by row: each fold rule against its row's
// run-time template on sample arguments, so that a folded constant and the
// same computation at run time agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "compile/fold_values.h"
#include "ops/operation_table.h"
#include "tcompile/TCompile.h"

namespace {

// The value of Text at run time (nothing folded), X and Y set.
bool RunTime(const std::string &Text, double X, double Y, double &Value) {
  TCompile C;
  C.SetEnabledOptimizeConst(false);
  if (!C.SetText(Text, "X,Y", false))
    return false;
  C.SetParameter("X", X);
  C.SetParameter("Y", Y);
  if (!C.Compile())
    return false;
  const TRunResult Result = C.RunChecked();
  Value = Result.Value;
  return Result.Fault == TRunFault::None;
}

// Agreement to ten digits: the rules round once from 80 bits, but some
// take another path to the same function than their template, and the
// hyperbolic ones both lose digits to cancellation near 0 (CTGH(-1E-8)
// differs in the twelfth digit).
bool Agree(double Folded, double Run) {
  if (Folded == Run)
    return true;
  return std::fabs(Folded - Run) <= 1e-10 * std::max(1.0, std::fabs(Folded));
}

TEST(OperationTable, FoldRulesAgreeWithTheTemplates) {
  // Large negative arguments catch a rule that cancels where its template
  // works on the magnitude.
  const double One[] = {0.3, -0.7, 2.5, -3.25, 0.5, 7, -1000001.0, -1E-8};
  const double Two[][2] = {{0.3, 2.5}, {-0.7, 1.25}, {2.5, -3.25}, {3, 2},
                           {2, 2},     {-8, 3},      {7.5, 0.4},   {0, 1.5}};
  int Compared = 0;
  for (const ops::TOperationRow &Row : ops::Rows()) {
    if (Row.Operation == TOperation::None)
      continue;
    const std::string Name = std::string(Row.Name).substr(1);
    SCOPED_TRACE(Name);
    if (Row.FoldOne != nullptr) {
      ASSERT_EQ(Row.Count, 1);
      for (const double B : One) {
        double Folded = 0;
        double Run = 0;
        if (!fold::FoldOne(Row.Operation, B, Folded))
          continue; // refused: the compilation fails, nothing to agree on
        ASSERT_TRUE(RunTime(Name + "(X)", B, 0, Run)) << B;
        EXPECT_TRUE(Agree(Folded, Run))
            << B << ": folded " << Folded << ", run " << Run;
        ++Compared;
      }
    }
    if (Row.FoldTwo != nullptr) {
      ASSERT_EQ(Row.Count, 2);
      for (const auto &[A, B] : Two) {
        double Folded = 0;
        double Run = 0;
        if (!fold::FoldTwo(Row.Operation, A, B, Folded))
          continue;
        ASSERT_TRUE(RunTime("((X)" + Name + "(Y))", A, B, Run))
            << A << ", " << B;
        EXPECT_TRUE(Agree(Folded, Run))
            << A << ", " << B << ": folded " << Folded << ", run " << Run;
        ++Compared;
      }
    }
  }
  EXPECT_GT(Compared, 300);
}

} // namespace
