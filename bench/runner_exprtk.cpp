// ExprTk: the expression tree interpreter. Its header is large and slow to
// compile, so it lives in this file alone.
#define exprtk_disable_string_capabilities
#define exprtk_disable_rtl_io_file
#define exprtk_disable_rtl_vecops
#include <exprtk.hpp>

#include <numbers>

#include "batch.h"
#include "bench.h"

namespace bench {
namespace {

class TExprtkRunner : public TRunner {
public:
  TExprtkRunner() {
    Symbols.add_variable("a", Vars.a);
    Symbols.add_variable("b", Vars.b);
    Symbols.add_variable("c", Vars.c);
    Symbols.add_variable("x", Vars.x);
    Symbols.add_variable("y", Vars.y);
    Symbols.add_variable("z", Vars.z);
    Symbols.add_variable("w", Vars.w);
    Symbols.add_constant("e", std::numbers::e);
    Symbols.add_constants(); // pi, epsilon, inf
  }
  std::string Name() const override { return "exprtk"; }
  std::string Version() const override {
    // ExprTk numbers its versions with ever more digits of e.
    return std::string(exprtk::information::version).substr(0, 12);
  }
  bool Prepare(const TCase &Case, std::string &Why) override {
    Expression = exprtk::expression<double>();
    if (!Case.Exprtk) {
      Why = "not expressible";
      return false;
    }
    Expression.register_symbol_table(Symbols);
    if (!Parser.compile(Case.Exprtk, Expression)) {
      Why = Parser.error();
      return false;
    }
    return true;
  }
  TVarCells Cells() override { return Vars.Cells(); }
  double Evaluate() override { return Expression.value(); }
  double Run(int64_t Rounds) override {
    const exprtk::expression<double> &E = Expression;
    return RunRounds([&E] { return E.value(); }, Vars.Cells(), Rounds);
  }
  bool CompileFresh(const TCase &Case) override {
    if (!Case.Exprtk)
      return false;
    exprtk::expression<double> Fresh;
    Fresh.register_symbol_table(Symbols);
    return Parser.compile(Case.Exprtk, Fresh);
  }

private:
  TVars Vars;
  exprtk::symbol_table<double> Symbols;
  exprtk::expression<double> Expression;
  exprtk::parser<double> Parser;
};

} // namespace

std::unique_ptr<TRunner> MakeExprtkRunner() {
  return std::make_unique<TExprtkRunner>();
}

} // namespace bench

// The batch section's ExprTk: the expression bound to x and y, set point
// by point (here, beside the runner: one translation unit for the header).
namespace bench {
namespace {

class TExprtkBatch : public TBatchPeer {
public:
  std::string Name() const override { return "ExprTk"; }
  bool Prepare(const std::string &Text, std::string &Why) override {
    Symbols.add_variable("x", x);
    Symbols.add_variable("y", y);
    Expression.register_symbol_table(Symbols);
    exprtk::parser<double> Parser;
    if (!Parser.compile(Text, Expression)) {
      Why = Parser.error();
      return false;
    }
    return true;
  }
  void Run(const double *X, const double *Y, double *Out, size_t N) override {
    for (size_t i = 0; i < N; ++i) {
      x = X[i];
      y = Y[i];
      Out[i] = Expression.value();
    }
  }

private:
  double x = 0, y = 0;
  exprtk::symbol_table<double> Symbols;
  exprtk::expression<double> Expression;
};

} // namespace

std::unique_ptr<TBatchPeer> MakeExprtkBatch() {
  return std::make_unique<TExprtkBatch>();
}

} // namespace bench
