// The compiler's growable arrays: a vector with a fill count kept beside
// it, grown ahead of every append.
#pragma once

#include <algorithm>
#include <cstddef>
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

// Back to Length default entries. Entries at or past the count in use are
// never read before they are written (appends go through the counts), so
// only those below it are reset: refilling every entry of the tables with
// strings cost more than a short compile.
template <typename T>
void ResetTable(std::vector<T> &Array, int32_t Used, size_t Length) {
  const size_t Count =
      std::min(Array.size(), static_cast<size_t>(std::max<int32_t>(Used, 0)));
  std::fill_n(Array.begin(), Count, T{});
  Array.resize(Length);
}
