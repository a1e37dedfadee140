// FParser: a bytecode interpreter with its own optimiser.
#include <fparser.hh>

#include <numbers>

#include "bench.h"

namespace bench {
namespace {

// Parser holds the expression that is timed. Fresh takes the repeated compilations, so timing
// compiles never replaces the parsed expression. The constants are added to both.
class TFparserRunner : public TRunner {
public:
  TFparserRunner() {
    for (FunctionParser *P : {&Parser, &Fresh}) {
      P->AddConstant("pi", std::numbers::pi);
      P->AddConstant("e", std::numbers::e);
    }
  }
  std::string Name() const override { return "fparser"; }
  bool Prepare(const TCase &Case, std::string &Why) override {
    if (!Case.Fparser) {
      Why = "not expressible";
      return false;
    }
    // FunctionParser::Parse returns -1 on success and otherwise the position of the error, so any
    // value of zero or more is a failure.
    if (Parser.Parse(Case.Fparser, VariableNames) >= 0) {
      Why = Parser.ErrorMsg();
      return false;
    }
    Parser.Optimize();
    return true;
  }
  // The cells point into Vars, so the swaps RunRounds makes through them change what the next
  // Eval(Vars) reads.
  TVarCells Cells() override {
    return {&Vars[0], &Vars[1], &Vars[2], &Vars[3],
            &Vars[4], &Vars[5], &Vars[6]};
  }
  double Evaluate() override { return Parser.Eval(Vars); }
  double Run(int64_t Rounds) override {
    FunctionParser &P = Parser;
    const double *V = Vars;
    // V points at the member array, so each Eval inside the loop sees the current, swapped values.
    return RunRounds([&P, V] { return P.Eval(V); }, Cells(), Rounds);
  }
  bool CompileFresh(const TCase &Case) override {
    if (!Case.Fparser || Fresh.Parse(Case.Fparser, VariableNames) >= 0)
      return false;
    Fresh.Optimize();
    return true;
  }

private:
  double Vars[7] = {StartA, StartB, StartC, StartX, StartY, StartZ, StartW};
  FunctionParser Parser;
  FunctionParser Fresh;
};

} // namespace

std::unique_ptr<TRunner> MakeFparserRunner() {
  return std::make_unique<TFparserRunner>();
}

} // namespace bench
