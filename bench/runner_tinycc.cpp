// TinyCC as a run-time C compiler: each case becomes the C function
// `double f(void)` in a unit that also defines the variables as globals.
#include <libtcc.h>

#include <cmath>

#include "bench.h"

namespace bench {
namespace {

using TUnary = double (*)(double);
using TBinary = double (*)(double, double);

// What the generated C may call: the C library's own functions.
struct TSymbol {
  const char *Name;
  const void *Address;
};

// The cast to a typed pointer picks the double overload of names such as ::sin that <cmath> may
// overload.
const void *Unary(TUnary F) {
  return reinterpret_cast<const void *>(F);
}
const void *Binary(TBinary F) {
  return reinterpret_cast<const void *>(F);
}

// Each name here has a prototype in Prelude; a new function needs both, or the generated C either
// cannot call it or fails to link.
const TSymbol MathSymbols[] = {
    {"sin", Unary(::sin)},      {"cos", Unary(::cos)},
    {"tan", Unary(::tan)},      {"sqrt", Unary(::sqrt)},
    {"exp", Unary(::exp)},      {"log", Unary(::log)},
    {"sinh", Unary(::sinh)},    {"tanh", Unary(::tanh)},
    {"floor", Unary(::floor)},  {"round", Unary(::round)},
    {"fabs", Unary(::fabs)},    {"pow", Binary(::pow)},
    {"atan2", Binary(::atan2)}, {"fmax", Binary(::fmax)},
    {"fmin", Binary(::fmin)},
};

// Prototypes stand in for headers, and the seven globals are the cells that Variable later finds
// by name.
const char *Prelude =
    "double sin(double); double cos(double); double tan(double);\n"
    "double sqrt(double); double exp(double); double log(double);\n"
    "double sinh(double); double tanh(double); double floor(double);\n"
    "double round(double); double fabs(double);\n"
    "double pow(double, double); double atan2(double, double);\n"
    "double fmax(double, double); double fmin(double, double);\n"
    "#define M_PI 3.14159265358979323846\n"
    "#define M_E 2.7182818284590452354\n"
    "double a, b, c, x, y, z, w;\n";

// Used when Build gets no Why, so CompileFresh's failures leave no text.
void IgnoreError(void *, const char *) {}

// One TinyCC state holds one compiled function; it must outlive the calls.
class TState {
public:
  // tcc_new may give null; Build then returns nullptr and the destructor skips tcc_delete.
  TState() : S(tcc_new()) {}
  ~TState() {
    if (S)
      tcc_delete(S);
  }
  TState(const TState &) = delete;
  TState &operator=(const TState &) = delete;

  // Compiles Text as the body of f.
  TNativeFn Build(const char *Text, std::string *Why) {
    if (!S)
      return nullptr;
    // Log gathers every message TinyCC reports; the lambda captures nothing, so it converts to the
    // plain function pointer tcc_set_error_func takes, with Log passed as the opaque pointer.
    std::string Log;
    if (Why)
      tcc_set_error_func(S, &Log, [](void *Opaque, const char *Message) {
        *static_cast<std::string *>(Opaque) += Message;
      });
    else
      tcc_set_error_func(S, nullptr, IgnoreError);
    // With no C library linked, the math functions come only from the symbols added after
    // compiling.
    tcc_set_options(S, "-nostdlib");
    tcc_set_output_type(S, TCC_OUTPUT_MEMORY);
    const std::string Source =
        std::string(Prelude) + "double f(void) { return " + Text + "; }\n";
    TNativeFn Fn = nullptr;
    // Order matters: symbols are added after the unit compiles and before relocation resolves
    // them, and f exists only once relocated.
    if (tcc_compile_string(S, Source.c_str()) == 0) {
      for (const TSymbol &Symbol : MathSymbols)
        tcc_add_symbol(S, Symbol.Name, Symbol.Address);
      if (tcc_relocate(S, TCC_RELOCATE_AUTO) == 0)
        Fn = reinterpret_cast<TNativeFn>(tcc_get_symbol(S, "f"));
    }
    // A failure with no message still gives a reason.
    if (!Fn && Why)
      *Why = Log.empty() ? "tcc failed" : Log;
    return Fn;
  }

  // A variable of the compiled unit, after a successful Build.
  double *Variable(const char *Name) {
    // Null for a name the unit lacks; callers check with Complete.
    return static_cast<double *>(tcc_get_symbol(S, Name));
  }

private:
  TCCState *S;
};

class TTinyccRunner : public TRunner {
public:
  std::string Name() const override { return "tinycc"; }
  bool Prepare(const TCase &Case, std::string &Why) override {
    // A new state per case frees the previous case's code, so Fn is cleared with it.
    State = std::make_unique<TState>();
    Fn = nullptr;
    if (!Case.C) {
      Why = "not expressible";
      return false;
    }
    Fn = State->Build(Case.C, &Why);
    if (!Fn)
      return false;
    // Same order a, b, c, x, y, z, w as Prelude declares them.
    VarCells = {State->Variable("a"), State->Variable("b"),
                State->Variable("c"), State->Variable("x"),
                State->Variable("y"), State->Variable("z"),
                State->Variable("w")};
    if (!VarCells.Complete()) {
      Why = "variables not found";
      return false;
    }
    return true;
  }
  TVarCells Cells() override { return VarCells; }
  double Evaluate() override { return Fn(); }
  double Run(int64_t Rounds) override {
    TNativeFn F = Fn;
    return RunRounds([F] { return F(); }, VarCells, Rounds);
  }
  bool CompileFresh(const TCase &Case) override {
    if (!Case.C)
      return false;
    // A throwaway state: its code is freed when Fresh leaves scope.
    TState Fresh;
    return Fresh.Build(Case.C, nullptr) != nullptr;
  }

private:
  TVarCells VarCells;
  std::unique_ptr<TState> State;
  TNativeFn Fn = nullptr;
};

} // namespace

std::unique_ptr<TRunner> MakeTinyccRunner() {
  return std::make_unique<TTinyccRunner>();
}

} // namespace bench
