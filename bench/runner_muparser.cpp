// muparser: the common bytecode interpreter.
#include <muParser.h>

#include "bench.h"

namespace bench {
namespace {

// Both parsers are bound, by address, to the same Vars. Changes made through Cells() are therefore
// seen by both, and Vars must stay at one address for the runner's lifetime.
class TMuparserRunner : public TRunner {
public:
  TMuparserRunner() {
    Bind(Parser);
    Bind(Fresh);
  }
  std::string Name() const override { return "muparser"; }
  std::string Version() const override { return mu::ParserVersion; }
  bool Prepare(const TCase &Case, std::string &Why) override {
    if (!Case.Muparser) {
      Why = "not expressible";
      return false;
    }
    try {
      Parser.SetExpr(Case.Muparser);
      Parser.Eval(); // parses and builds the bytecode
    } catch (const mu::Parser::exception_type &Failure) {
      Why = Failure.GetMsg();
      return false;
    }
    return true;
  }
  TVarCells Cells() override { return Vars.Cells(); }
  double Evaluate() override { return Parser.Eval(); }
  double Run(int64_t Rounds) override {
    mu::Parser &P = Parser;
    return RunRounds([&P] { return P.Eval(); }, Vars.Cells(), Rounds);
  }
  // Compiling happens on Fresh, so the timed Parser keeps its bytecode. Any exception makes the
  // call count as not compiled, and Measure then leaves it out of the median.
  bool CompileFresh(const TCase &Case) override {
    if (!Case.Muparser)
      return false;
    try {
      Fresh.SetExpr(Case.Muparser);
      Fresh.Eval();
      return true;
    } catch (const mu::Parser::exception_type &) {
      return false;
    }
  }

private:
  // Gives each TVars field a name from a to w. Cases written for muparser can use only these names
  // plus the library's built-ins.
  void Bind(mu::Parser &P) {
    P.DefineVar("a", &Vars.a);
    P.DefineVar("b", &Vars.b);
    P.DefineVar("c", &Vars.c);
    P.DefineVar("x", &Vars.x);
    P.DefineVar("y", &Vars.y);
    P.DefineVar("z", &Vars.z);
    P.DefineVar("w", &Vars.w);
  }

  TVars Vars;
  mu::Parser Parser;
  mu::Parser Fresh;
};

} // namespace

std::unique_ptr<TRunner> MakeMuparserRunner() {
  return std::make_unique<TMuparserRunner>();
}

} // namespace bench
