// Shared pieces of the benchmark: the expression cases, the variables, the
// timing loop every evaluator runs, and the interface of one evaluator.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// Starting values of the seven variables every case may use.
inline constexpr double StartA = 1.1, StartB = 2.2, StartC = 3.3,
                        StartX = 2.123456, StartY = 3.123456, StartZ = 4.123456,
                        StartW = 5.123456;
inline constexpr const char *VariableNames = "a,b,c,x,y,z,w";

// Where one evaluator keeps its seven variable cells.
struct TVarCells {
  double *A = nullptr, *B = nullptr, *C = nullptr, *X = nullptr, *Y = nullptr,
         *Z = nullptr, *W = nullptr;
  bool Complete() const { return A && B && C && X && Y && Z && W; }
};

// Contiguous storage for evaluators that bind variables to caller memory.
struct TVars {
  double a = StartA, b = StartB, c = StartC, x = StartX, y = StartY, z = StartZ,
         w = StartW;
  TVarCells Cells() { return {&a, &b, &c, &x, &y, &z, &w}; }
};

inline void ResetVars(const TVarCells &V) {
  *V.A = StartA, *V.B = StartB, *V.C = StartC, *V.X = StartX;
  *V.Y = StartY, *V.Z = StartZ, *V.W = StartW;
}

// The second state of the timing loop: a with b and x with y exchanged.
inline void SwapVars(const TVarCells &V) {
  std::swap(*V.A, *V.B);
  std::swap(*V.X, *V.Y);
}

// The measured loop, the same for every evaluator. Each evaluator
// instantiates it in its own source file with its own evaluation call, so
// nothing but that call differs. The sum keeps the results alive.
template <class TEval>
double RunRounds(TEval &&Eval, const TVarCells &V, int64_t Rounds) {
  double Sum = 0.0;
  double *A = V.A, *B = V.B, *X = V.X, *Y = V.Y;
  for (int64_t I = 0; I < Rounds; ++I) {
    Sum += Eval();
    std::swap(*A, *B);
    std::swap(*X, *Y);
  }
  return Sum;
}

// The native form of a case: a function reading the variables of
// NativeVars, and a timing loop with the expression inlined into it.
using TNativeFn = double (*)();
using TNativeLoop = double (*)(int64_t Rounds);
extern TVars NativeVars;

// One expression, written out for every evaluator. A null text means that
// the evaluator's language cannot say it.
struct TCase {
  const char *Category = "";
  std::string Label = ""; // set by Cases(): category letter and number
  const char *Ours = nullptr;
  const char *Exprtk = nullptr;
  const char *Muparser = nullptr;
  const char *Fparser = nullptr;
  const char *C = nullptr; // for the run-time C compiler
  TNativeFn Native = nullptr;
  TNativeLoop NativeLoop = nullptr;
  // Native, compiled to x87 code (cases_x87.cpp): what the instruction set
  // our compiler must use achieves with an optimising compiler's registers.
  TNativeFn NativeX87 = nullptr;
  // Evaluations of the innermost body per evaluation (integration steps);
  // the round count is divided by it so every case takes similar time.
  int64_t Work = 1;
};

const std::vector<TCase> &Cases();
// The Native forms of Cases(), in order, compiled to x87 code.
std::vector<TNativeFn> NativeX87Forms();
const std::vector<std::string> &Categories();

// One evaluator: compiles a case once, then evaluates it on its own cells.
class TRunner {
public:
  virtual ~TRunner() = default;
  virtual std::string Name() const = 0;
  virtual std::string Version() const { return ""; }
  // Compiles Case for timing. False, with Why, when the evaluator cannot.
  virtual bool Prepare(const TCase &Case, std::string &Why) = 0;
  virtual TVarCells Cells() = 0;
  virtual double Evaluate() = 0;
  // The timed loop; returns the sum.
  virtual double Run(int64_t Rounds) = 0;
  // A complete compilation of a new expression, given whatever context the
  // evaluator keeps between expressions; false when it fails or when the
  // evaluator has no compilation step (native code).
  virtual bool CompileFresh(const TCase &Case) = 0;
  virtual bool HasCompileStep() const { return true; }
  // Native code is the reference, not a peer.
  virtual bool IsNative() const { return false; }
};

std::unique_ptr<TRunner> MakeOursRunner();
std::unique_ptr<TRunner> MakeOursFastRunner(); // fast mode
std::unique_ptr<TRunner> MakeNativeInlineRunner();
std::unique_ptr<TRunner> MakeNativeCallRunner();
std::unique_ptr<TRunner> MakeNativeX87Runner();
// The optional peers: null when the benchmark was built without them.
std::unique_ptr<TRunner> MakeExprtkRunner();
std::unique_ptr<TRunner> MakeTinyccRunner();
std::unique_ptr<TRunner> MakeMuparserRunner();
std::unique_ptr<TRunner> MakeFparserRunner();

// The compile-scaling section (compile_scaling.cpp).
void PrintCompileScaling(int Reps, std::vector<std::string> &SummaryRows);

} // namespace bench
