// Building long formula texts for the tests.
#pragma once

#include <string>

// Piece written Count times in a row.
inline std::string Repeat(const std::string &Piece, int Count) {
  std::string Text;
  Text.reserve(Piece.size() * Count);
  for (int i = 0; i < Count; ++i)
    Text += Piece;
  return Text;
}
