// How far a running integral has come.
//
// The midpoint loop of an integral writes the current point into the cell
// of its integration variable. For the first integral of a line whose two
// limits are constant, the fraction of the interval already covered can
// therefore be read while the code runs, from another thread.
#pragma once

#include "tcompile/TCompile.h"

class TIntegralProgress {
public:
  // Takes the first integral of the compiled text (TCompile::GetIntegrals)
  // when its limits are constant and differ. False when progress cannot be
  // read.
  bool Prepare(const TCompile &Compiled);
  bool IsReadable() const { return Cell != nullptr; }
  // The covered fraction from 0 to 1, or -1 when it cannot be read. Safe
  // while the code runs on another thread.
  double Fraction() const;

private:
  PTCmxFloat Cell = nullptr;
  double From = 0.0;
  double To = 0.0;
};
