// tallix::Formula: the formula compiler for C++ hosts. One object compiles
// a text with named parameters, reports what failed and where as a value,
// and runs the code with values or with parameters bound to the host's own
// variables. It is movable and keeps the compiled code at a fixed place on
// the heap, so it can live in a container.
//
//   tallix::Formula F;
//   if (auto R = F.Compile("x*x+y", {"x", "y"}); !R)
//     std::cerr << R.Message << " at byte " << R.Offset << "\n";
//   double Value = F.Call({3, 1}).Value; // 10
//
// The classic TCompile interface stays available, also under this object
// (Classic()).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tcompile/TCompile.h"

namespace tallix {

using Error = TCompileError;
using RunFault = TRunFault;
using IntegralInfo = TIntegralInfo;

// How the text is read and compiled; the defaults are the compiler's.
struct CompileOptions {
  bool Comments = true;         // "//", "/* */" and "{ }" are comments
  bool FoldConstants = true;    // constant subexpressions computed once
  bool OptimizeDivision = true; // x / c compiled as x * (1 / c)
  bool OptimizeStack = true;    // operands joined on the x87 stack
  // Run native SSE code instead of the x87 code: faster, and results may
  // differ in their last bits (TCompile::SetEnabledFastCode has the
  // contract).
  bool FastCode = false;
};

// What a compilation gave: converts to true when it succeeded.
struct CompileResult {
  Error Code = Error::None;
  int32_t Offset = -1; // byte offset in the text, -1 when not known
  std::string Message; // plain English, empty on success

  explicit operator bool() const { return Code == Error::None; }
};

// The value of a run, or the fault that ended it (the value is then NaN).
struct CallResult {
  double Value = 0.0;
  RunFault Fault = RunFault::None;

  explicit operator bool() const { return Fault == RunFault::None; }
};

class Formula {
public:
  Formula();
  ~Formula();
  Formula(Formula &&) noexcept;
  Formula &operator=(Formula &&) noexcept;
  Formula(const Formula &) = delete;
  Formula &operator=(const Formula &) = delete;

  // Compiles Text; Parameters are the names Call's values go to, in this
  // order. Other names in the text are parameters too, starting at 0.
  // Variables bound with Bind before stay bound.
  CompileResult Compile(std::string_view Text,
                        std::initializer_list<std::string_view> Parameters = {},
                        const CompileOptions &Options = {});
  CompileResult Compile(std::string_view Text,
                        std::span<const std::string_view> Parameters,
                        const CompileOptions &Options = {});
  bool IsCompiled() const;

  // Runs the code with a known x87 control word and reports a fault
  // instead of raising it. Values go to the declared parameters in order;
  // fewer values leave the others as they are, more than declared run
  // nothing and give NaN with fault InvalidOperation. TimeoutMs > 0 stops
  // an integral that is still running after that long.
  CallResult Call(std::span<const double> Values, int TimeoutMs = 0);
  CallResult Call(std::initializer_list<double> Values = {}, int TimeoutMs = 0);

  // Evaluation over arrays: Output[i] = the formula with the declared
  // parameters at Inputs[0][i], Inputs[1][i], ... (one span per declared
  // parameter, in order, each as long as Output). The most serious fault
  // met at any point, as TCompile::Evaluate; NotCompiled when not compiled or
  // the spans do not fit.
  //
  // Threads: Evaluate may be called on one compiled Formula from several
  // threads at once, and Classic().RequestStop() from any thread ends the
  // calls in progress (TCompile::Evaluate and RequestStop say how). Call
  // writes the parameters' cells before it runs: calls of Call must not
  // overlap with each other or with Evaluate, nor may any other member.
  RunFault Evaluate(std::span<const std::span<const double>> Inputs,
                    std::span<double> Output);

  // The code reads the parameter Name straight from *Variable at every
  // call from now on; false for a null pointer or a malformed name. Works
  // before and after Compile.
  bool Bind(std::string_view Name, double *Variable);

  // A parameter's current value; false or nullopt for an unknown name.
  bool Set(std::string_view Name, double Value);
  std::optional<double> Get(std::string_view Name) const;

  // Names of the parameters, in upper case: the declared ones in order,
  // then the others the text uses and the bound ones.
  std::vector<std::string> Parameters() const;

  // The integrals of the compiled text, heads in text order (empty when
  // not compiled). A Variable cell stays valid until the next Compile or
  // the next Bind of a new name.
  std::vector<IntegralInfo> Integrals() const;
  // The object under this one, for the classic interface.
  TCompile &Classic();
  const TCompile &Classic() const;

private:
  TCompile &Engine() const;
  void FindDeclaredCells();

  // Created on first use, so that a moved-from Formula works again.
  mutable std::unique_ptr<TCompile> Object;
  // Bindings made so far: applied again at every Compile.
  std::vector<std::pair<std::string, double *>> Bindings;
  // Cells of the declared parameters, in order, after a Compile.
  std::vector<double *> DeclaredCells;
  bool Compiled = false;
};

} // namespace tallix
