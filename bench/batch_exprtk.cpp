// ExprTk over arrays: the expression bound to x and y, set point by point.
#include <exprtk.hpp>

#include "batch.h"

namespace bench {
namespace {

// Binds the member doubles x and y into the symbol table once, in Prepare, so Run only stores each
// point into them and asks the compiled expression for its value.
class TExprtkBatch : public TBatchPeer {
public:
  std::string Name() const override { return "ExprTk"; }
  bool Prepare(const std::string &Text, std::string &Why) override {
    Symbols.add_variable("x", x);
    Symbols.add_variable("y", y);
    Expression.register_symbol_table(Symbols);
    exprtk::parser<double> Parser;
    // On failure Why receives the parser's error text.
    if (!Parser.compile(Text, Expression)) {
      Why = Parser.error();
      return false;
    }
    return true;
  }
  void Run(const double *X, const double *Y, double *Out, size_t N) override {
    // Fills Out[i] for every i below N; an N of zero writes nothing.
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
