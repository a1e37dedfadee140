// Keeping a restored window place on a visible screen.
#pragma once

#include <vector>

struct TRect {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  bool operator==(const TRect &) const = default;
};

// A window that lies wholly on one of the screens' available areas stays
// where it is. Otherwise it moves onto the screen it overlaps most (the
// first, primary screen when it overlaps none), shrunk to that screen's
// size where it is larger.
TRect FitOnScreens(const TRect &Window, const std::vector<TRect> &Screens);
