// The Num Lock state, read from the X keyboard indicators.
#pragma once

#include <optional>

// On or off where the display server offers keyboard indicators (X11);
// nothing elsewhere (Wayland, the offscreen platform).
std::optional<bool> ReadNumLock();
