// A host program that embeds the formula compiler: it compiles x*x+1
// once and evaluates it for many values of x.
#include <cstdio>
#include <tcompile/Formula.h>

int main() {
  tallix::Formula F;
  // The text and its parameters, by name; the result says what failed.
  if (const auto Result = F.Compile("x*x+1", {"x"}); !Result) {
    std::fprintf(stderr, "cannot compile: %s\n", Result.Message.c_str());
    return 1;
  }
  // Values go to the parameters in order; faults come back as values.
  for (int i = 0; i <= 3; ++i)
    std::printf("f(%d) = %g\n", i, F.Call({double(i)}).Value);

  // A million calls with x bound to a host variable: the midpoint rule
  // for the integral of f over [0, 1].
  double X = 0.0;
  F.Bind("x", &X);
  const int Steps = 1000000;
  double Sum = 0.0;
  for (int i = 0; i < Steps; ++i) {
    X = (i + 0.5) / Steps;
    Sum += F.Call().Value;
  }
  std::printf("integral of f over [0, 1] = %.6f\n", Sum / Steps);

  X = 2.0;
  const auto Checked = F.Call();
  std::printf("checked f(2) = %g, %s\n", Checked.Value,
              Checked ? "no fault" : "fault");

  // An error knows its place in the text where it can.
  const auto Error = F.Compile("x*(x+1", {"x"});
  std::printf("error at byte %d: %s\n", Error.Offset, Error.Message.c_str());

  // The classic interface: the same compiler with the names of its
  // original design; GetValue is the compiled code itself.
  TCompile Classic;
  if (!Classic.SetText("x*x+1", "x", true))
    return 1;
  *Classic.GetParameterAddress("x") = 3;
  std::printf("classic f(3) = %g\n", Classic.GetValue());
  return 0;
}
