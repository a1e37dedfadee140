// muparser's bulk mode: the variables bound to the arrays themselves and
// Eval(results, n). Debian's build runs it on OpenMP threads; the section
// counts the process's CPU time, so their work is counted in full.
#include <muParser.h>

#include <chrono>
#include <thread>

#include "batch.h"

namespace bench {
namespace {

class TMuparserBatch : public TBatchPeer {
public:
  std::string Name() const override { return "muparser-bulk"; }
  bool Prepare(const std::string &Text, std::string &Why) override {
    try {
      Parser.DefineVar("x", &Probe);
      Parser.DefineVar("y", &Probe);
      Parser.SetExpr(Text);
      Parser.Eval(); // parses
    } catch (const mu::Parser::exception_type &Failure) {
      Why = Failure.GetMsg();
      return false;
    }
    return true;
  }
  void Run(const double *X, const double *Y, double *Out, size_t N) override {
    // muparser writes nothing to the variables in bulk mode.
    Parser.DefineVar("x", const_cast<double *>(X));
    Parser.DefineVar("y", const_cast<double *>(Y));
    Parser.Eval(Out, static_cast<int>(N));
  }

  // OpenMP's workers spin a while after each parallel loop; on the
  // process's clock that would be charged to whoever runs next.
  void Settle() override {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }

private:
  mu::Parser Parser;
  double Probe = 1.0;
};

} // namespace

std::unique_ptr<TBatchPeer> MakeMuparserBatch() {
  return std::make_unique<TMuparserBatch>();
}

} // namespace bench
