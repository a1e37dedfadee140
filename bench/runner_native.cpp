// Native code: the case compiled by the C++ compiler with the benchmark,
// once inlined into the timing loop (the physical limit) and once as a
// function called through a pointer, as compiled formulas are called.
#include "bench.h"

namespace bench {
namespace {

class TNativeRunner : public TRunner {
public:
  explicit TNativeRunner(bool Inline) : Inline(Inline) {}
  std::string Name() const override {
    return Inline ? "native-inline" : "native-call";
  }
  bool Prepare(const TCase &Case, std::string &Why) override {
    Current = &Case;
    if (!Case.Native || !Case.NativeLoop) {
      Why = "no native form";
      return false;
    }
    return true;
  }
  TVarCells Cells() override { return NativeVars.Cells(); }
  double Evaluate() override { return Current->Native(); }
  double Run(int64_t Rounds) override {
    if (Inline)
      return Current->NativeLoop(Rounds);
    TNativeFn Fn = Current->Native;
    // Hide the target so that the call stays an indirect call.
    asm volatile("" : "+r"(Fn));
    return RunRounds([Fn] { return Fn(); }, NativeVars.Cells(), Rounds);
  }
  bool CompileFresh(const TCase &) override { return false; }
  bool HasCompileStep() const override { return false; }
  bool IsNative() const override { return true; }

private:
  bool Inline;
  const TCase *Current = nullptr;
};

} // namespace

std::unique_ptr<TRunner> MakeNativeInlineRunner() {
  return std::make_unique<TNativeRunner>(true);
}

std::unique_ptr<TRunner> MakeNativeCallRunner() {
  return std::make_unique<TNativeRunner>(false);
}

} // namespace bench
