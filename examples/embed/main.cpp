// A host program that embeds the formula compiler: it compiles x*x+1
// once and evaluates it for many values of x.
#include <cstdio>
#include <tcompile/TCompile.h>

int main() {
  TCompile Formula;
  // The text, its parameter list (one name: x), and compile at once.
  if (!Formula.SetText("x*x+1", "x", true) || Formula.GetValue == nullptr) {
    std::fprintf(stderr, "cannot compile: %s\n",
                 TCompile::GetErrorEnglish(Formula.GetErrorCode()).c_str());
    return 1;
  }
  // The cell of x: the compiled code reads it on every call.
  PTCmxFloat X = Formula.GetParameterAddress("x");
  for (int i = 0; i <= 3; ++i) {
    *X = i;
    std::printf("f(%d) = %g\n", i, Formula.GetValue());
  }

  // A million calls: the midpoint rule for the integral of f over [0, 1].
  const int Steps = 1000000;
  double Sum = 0.0;
  for (int i = 0; i < Steps; ++i) {
    *X = (i + 0.5) / Steps;
    Sum += Formula.GetValue();
  }
  std::printf("integral of f over [0, 1] = %.6f\n", Sum / Steps);

  // A checked run reports faults instead of raising them.
  *X = 2.0;
  const TRunResult Checked = Formula.RunChecked();
  std::printf("checked f(2) = %g, %s\n", Checked.Value,
              Checked.Fault == TRunFault::None ? "no fault" : "fault");
  return 0;
}
