// The compiler's growable arrays: a vector with a fill count kept beside
// it, grown ahead of every append.
#pragma once

#include <cstdint>
#include <vector>

// Doubles Array (from at least 1024 slots) until index P lies more than
// two slots before its end.
template <typename T> void GrowFor(std::vector<T> &Array, int32_t P) {
  if (Array.size() < 4)
    Array.resize(1024);
  while (P >= static_cast<int32_t>(Array.size()) - 2)
    Array.resize(Array.size() * 2);
}
