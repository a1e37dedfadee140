/*
 * Keeps a window rectangle on the screens. FitOnScreens returns the window unchanged when Inside
 * holds for any screen. Otherwise it picks the screen with the largest Overlap, shrinks the window
 * to that screen and shifts it inside with Place.
 */
#include "core/screen_fit.h"

#include <algorithm>

namespace {

// Any int from the settings file is a valid coordinate: the sums are
// taken in long long, where they cannot overflow.
long long Overlap(const TRect &a, const TRect &b) {
  const long long Width = std::min(static_cast<long long>(a.Left) + a.Width,
                                   static_cast<long long>(b.Left) + b.Width) -
                          std::max(a.Left, b.Left);
  const long long Height = std::min(static_cast<long long>(a.Top) + a.Height,
                                    static_cast<long long>(b.Top) + b.Height) -
                           std::max(a.Top, b.Top);
  // Rectangles that only touch, or do not meet at all, give 0 rather than a negative area.
  return Width > 0 && Height > 0 ? Width * Height : 0;
}

bool Inside(const TRect &Inner, const TRect &Outer) {
  return Inner.Left >= Outer.Left && Inner.Top >= Outer.Top &&
         static_cast<long long>(Inner.Left) + Inner.Width <=
             static_cast<long long>(Outer.Left) + Outer.Width &&
         static_cast<long long>(Inner.Top) + Inner.Height <=
             static_cast<long long>(Outer.Top) + Outer.Height;
}

// Start moved into [ScreenStart, ScreenStart + ScreenLength - Length].
int Place(int Start, int ScreenStart, int ScreenLength, int Length) {
  // When the window is longer than the screen, Last falls back to ScreenStart. For example, an
  // 800-wide window at 1500 on a screen that starts at 0 and is 1920 wide moves to 1120.
  const long long Last = std::max<long long>(
      ScreenStart, static_cast<long long>(ScreenStart) + ScreenLength - Length);
  return static_cast<int>(std::clamp<long long>(Start, ScreenStart, Last));
}

} // namespace

TRect FitOnScreens(const TRect &Window, const std::vector<TRect> &Screens) {
  if (Screens.empty())
    return Window;
  // Only a strictly larger overlap replaces Best, so ties, and windows that overlap nothing, keep
  // the earlier screen, starting from the first.
  const TRect *Best = &Screens.front();
  long long BestOverlap = 0;
  for (const TRect &Screen : Screens) {
    if (Inside(Window, Screen))
      return Window;
    const long long Area = Overlap(Window, Screen);
    if (Area > BestOverlap) {
      BestOverlap = Area;
      Best = &Screen;
    }
  }
  TRect Fitted = Window;
  // The upper bound is at least 1 so that clamp gets lo <= hi even for a screen of zero size.
  Fitted.Width = std::clamp(Window.Width, 1, std::max(Best->Width, 1));
  Fitted.Height = std::clamp(Window.Height, 1, std::max(Best->Height, 1));
  Fitted.Left = Place(Window.Left, Best->Left, Best->Width, Fitted.Width);
  Fitted.Top = Place(Window.Top, Best->Top, Best->Height, Fitted.Height);
  return Fitted;
}
