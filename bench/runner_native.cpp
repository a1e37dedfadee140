// Native code: the case compiled by the C++ compiler with the benchmark,
// once inlined into the timing loop (the physical limit), once as a
// function called through a pointer, as compiled formulas are called, and
// once more so called but compiled to x87 code.
#include "bench.h"

namespace bench {
namespace {

enum class TNativeForm { Inline, Call, X87 };

class TNativeRunner : public TRunner {
public:
  explicit TNativeRunner(TNativeForm Form) : Form(Form) {}
  std::string Name() const override {
    switch (Form) {
    case TNativeForm::Inline:
      return "native-inline";
    case TNativeForm::Call:
      return "native-call";
    case TNativeForm::X87:
      break;
    }
    return "native-x87";
  }
  bool Prepare(const TCase &Case, std::string &Why) override {
    Current = &Case;
    Fn = Form == TNativeForm::X87 ? Case.NativeX87 : Case.Native;
    if (!Fn || !Case.NativeLoop) {
      Why = "no native form";
      return false;
    }
    return true;
  }
  TVarCells Cells() override { return NativeVars.Cells(); }
  double Evaluate() override { return Fn(); }
  double Run(int64_t Rounds) override {
    if (Form == TNativeForm::Inline)
      return Current->NativeLoop(Rounds);
    TNativeFn Target = Fn;
    // Hide the target so that the call stays an indirect call.
    asm volatile("" : "+r"(Target));
    return RunRounds([Target] { return Target(); }, NativeVars.Cells(), Rounds);
  }
  bool CompileFresh(const TCase &) override { return false; }
  bool HasCompileStep() const override { return false; }
  bool IsNative() const override { return true; }

private:
  TNativeForm Form;
  const TCase *Current = nullptr;
  TNativeFn Fn = nullptr;
};

} // namespace

std::unique_ptr<TRunner> MakeNativeInlineRunner() {
  return std::make_unique<TNativeRunner>(TNativeForm::Inline);
}

std::unique_ptr<TRunner> MakeNativeCallRunner() {
  return std::make_unique<TNativeRunner>(TNativeForm::Call);
}

std::unique_ptr<TRunner> MakeNativeX87Runner() {
  return std::make_unique<TNativeRunner>(TNativeForm::X87);
}

} // namespace bench
