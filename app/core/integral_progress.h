// How far a running integral has come.
//
// The midpoint loop of an integral writes the current point into the cell
// of its integration variable. For the first integral of a line whose two
// limits are constant, the fraction of the interval already covered can
// therefore be read while the code runs, from another thread.
#pragma once

#include <string>

#include "tcompile/TCompile.h"

class TIntegralProgress {
public:
  // Looks for the first integral «FF(a, b, ...)» of Line (signs already
  // replaced) with constant limits a and b, and for the cell of its
  // variable in the compiled object. False when progress cannot be read.
  bool Prepare(const std::string &Line, const TCompile &Compiled);
  bool IsReadable() const { return Cell != nullptr; }
  // The covered fraction from 0 to 1, or -1 when it cannot be read. Safe
  // while the code runs on another thread.
  double Fraction() const;

private:
  PTCmxFloat Cell = nullptr;
  double From = 0.0;
  double To = 0.0;
};

// The limits of the first integral of Line as texts; false when there is
// no well-formed one at the top of the nesting (integrals inside the
// limits make the limits non-constant anyway).
bool FindFirstIntegralLimits(const std::string &Line, std::string &From,
                             std::string &To);
