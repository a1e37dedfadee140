// Our compiled formulas, in exact and in fast mode: one TCompile per
// expression, the entry point
// called through its pointer, the variables written into the parameter
// cells between calls.
#include <tcompile/TCompile.h>

#include <cstdio>

#include "bench.h"

namespace bench {
namespace {

class TOursRunner : public TRunner {
public:
  explicit TOursRunner(bool FastCode) : FastCode(FastCode) {
    Fresh.SetEnabledFastCode(FastCode);
  }
  std::string Name() const override { return FastCode ? "ours-fast" : "ours"; }
  std::string Version() const override {
    char Text[16];
    std::snprintf(Text, sizeof Text, "%g", TCompile::GetVersion());
    return Text;
  }
  bool Prepare(const TCase &Case, std::string &Why) override {
    Compiler = std::make_unique<TCompile>();
    Compiler->SetEnabledFastCode(FastCode);
    Entry = nullptr;
    if (!Case.Ours) {
      Why = "not expressible";
      return false;
    }
    if (!Compiler->SetText(Case.Ours, VariableNames, true)) {
      const int32_t Code = Compiler->GetErrorCode();
      Why = "error " + std::to_string(Code);
      if (Code != 0)
        Why += ": " + TCompile::GetErrorEnglish(Code);
      if (!Compiler->GetHostError().empty())
        Why += " (" + Compiler->GetHostError() + ")";
      return false;
    }
    VarCells = {
        Compiler->GetParameterAddress("a"), Compiler->GetParameterAddress("b"),
        Compiler->GetParameterAddress("c"), Compiler->GetParameterAddress("x"),
        Compiler->GetParameterAddress("y"), Compiler->GetParameterAddress("z"),
        Compiler->GetParameterAddress("w")};
    if (FastCode && !Compiler->GetFastCodeActive()) {
      // a case that falls back to the exact code is not fast mode's
      Why = "fast code refused: " + Compiler->GetFastCodeError();
      return false;
    }
    Entry = Compiler->GetValue;
    if (!Entry || !VarCells.Complete()) {
      Why = "no entry point or parameter cells";
      return false;
    }
    return true;
  }
  TVarCells Cells() override { return VarCells; }
  double Evaluate() override { return Entry(); }
  double Run(int64_t Rounds) override {
    TEntryPoint Fn = Entry;
    return RunRounds([Fn] { return Fn(); }, VarCells, Rounds);
  }
  bool CompileFresh(const TCase &Case) override {
    // The object is reused, as a host does for a new expression.
    return Case.Ours && Fresh.SetText(Case.Ours, VariableNames, true) &&
           Fresh.GetValue != nullptr;
  }

private:
  bool FastCode = false;
  std::unique_ptr<TCompile> Compiler;
  TEntryPoint Entry = nullptr;
  TVarCells VarCells;
  TCompile Fresh;
};

} // namespace

std::unique_ptr<TRunner> MakeOursRunner() {
  return std::make_unique<TOursRunner>(false);
}

std::unique_ptr<TRunner> MakeOursFastRunner() {
  return std::make_unique<TOursRunner>(true);
}

} // namespace bench
