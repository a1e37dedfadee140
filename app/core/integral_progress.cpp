/*
 * Prepare stores the first integral's variable cell and its constant limits. Fraction then reads
 * that cell, from any thread, and maps it onto the interval.
 */
#include "core/integral_progress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

bool TIntegralProgress::Prepare(const TCompile &Compiled) {
  Cell = nullptr;
  const std::vector<TIntegralInfo> Integrals = Compiled.GetIntegrals();
  if (Integrals.empty())
    return false;
  const TIntegralInfo &First = Integrals.front();
  if (!First.ConstantLimits || !std::isfinite(First.From) ||
      !std::isfinite(First.To) || First.From == First.To)
    return false;
  From = First.From;
  To = First.To;
  Cell = First.Variable;
  return Cell != nullptr;
}

double TIntegralProgress::Fraction() const {
  if (Cell == nullptr)
    return -1.0;
  // The generated code writes the cell; read it whole, never torn.
  const double Point =
      std::atomic_ref<double>(*Cell).load(std::memory_order_relaxed);
  // From 6 and To 2 with the point at 5 give (5−6)/(2−6) = 0.25, so descending limits work too.
  const double Covered = (Point - From) / (To - From);
  return std::isfinite(Covered) ? std::clamp(Covered, 0.0, 1.0) : -1.0;
}
