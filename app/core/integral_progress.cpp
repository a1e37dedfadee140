#include "core/integral_progress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

namespace {

bool IsNameChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_';
}

// The value of a text without parameters, when it compiles and runs.
bool ConstantValue(const std::string &Text, double &Value) {
  std::string Upper = Text;
  std::transform(Upper.begin(), Upper.end(), Upper.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? c - 32 : c; });
  if (Upper.find("FF") != std::string::npos)
    return false; // an integral in a limit shares the variable's cell
  TCompile Limit;
  Limit.SetEnabledNote(false);
  if (!Limit.SetText(Text, "", true) || Limit.IfHaveUnDefineParameter())
    return false;
  const TRunResult Result = Limit.RunChecked();
  Value = Result.Value;
  return Result.Fault == TRunFault::None && std::isfinite(Value);
}

} // namespace

bool FindFirstIntegralLimits(const std::string &Line, std::string &From,
                             std::string &To) {
  for (size_t p = 0; p + 2 < Line.size(); ++p) {
    if ((Line[p] != 'F' && Line[p] != 'f') ||
        (Line[p + 1] != 'F' && Line[p + 1] != 'f') || Line[p + 2] != '(' ||
        (p > 0 && IsNameChar(Line[p - 1])))
      continue;
    // Split the arguments at the commas of the call's own level.
    std::vector<size_t> Commas;
    int Depth = 0;
    size_t i = p + 3;
    for (; i < Line.size(); ++i) {
      if (Line[i] == '(') {
        ++Depth;
      } else if (Line[i] == ')') {
        if (Depth-- == 0)
          break;
      } else if (Line[i] == ',' && Depth == 0) {
        Commas.push_back(i);
      }
    }
    if (i == Line.size() || Commas.size() < 3)
      return false;
    From = Line.substr(p + 3, Commas[0] - p - 3);
    To = Line.substr(Commas[0] + 1, Commas[1] - Commas[0] - 1);
    return true;
  }
  return false;
}

bool TIntegralProgress::Prepare(const std::string &Line,
                                const TCompile &Compiled) {
  Cell = nullptr;
  std::string FromText, ToText;
  if (!FindFirstIntegralLimits(Line, FromText, ToText) ||
      !ConstantValue(FromText, From) || !ConstantValue(ToText, To) ||
      From == To)
    return false;
  Cell = Compiled.GetParameterAddress("TCMSYS_CONST_FF_X_0");
  return Cell != nullptr;
}

double TIntegralProgress::Fraction() const {
  if (Cell == nullptr)
    return -1.0;
  // The generated code writes the cell; read it whole, never torn.
  const double Point =
      std::atomic_ref<double>(*Cell).load(std::memory_order_relaxed);
  const double Covered = (Point - From) / (To - From);
  return std::isfinite(Covered) ? std::clamp(Covered, 0.0, 1.0) : -1.0;
}
