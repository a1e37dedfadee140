// Character helpers shared by the compiler's text stages. The language is
// ASCII: only "a" to "z" change case, every other byte stays as it is.
#pragma once

#include <string>
#include <string_view>

namespace text {

inline char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? c - 32 : c;
}

inline std::string UpperAscii(std::string Text) {
  for (char &c : Text)
    c = UpperAscii(c);
  return Text;
}

// Blanks between the items of parameter lists, definition heads and IF
// calls.
inline bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

inline bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

inline bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

inline bool IsIdentifierStart(char c) {
  return IsLetter(c) || c == '_';
}

inline bool IsIdentifierChar(char c) {
  return IsIdentifierStart(c) || IsDigit(c);
}

// The one identifier scanner of the text stages, 0-based: one past the
// identifier that starts at Begin, or Begin when none starts there.
inline size_t IdentifierEnd(std::string_view Text, size_t Begin) {
  if (Begin >= Text.size() || !IsIdentifierStart(Text[Begin]))
    return Begin;
  size_t End = Begin + 1;
  while (End < Text.size() && IsIdentifierChar(Text[End]))
    ++End;
  return End;
}

inline bool EqualsIgnoringCase(std::string_view A, std::string_view B) {
  if (A.size() != B.size())
    return false;
  for (size_t i = 0; i < A.size(); ++i) {
    if (UpperAscii(A[i]) != UpperAscii(B[i]))
      return false;
  }
  return true;
}

} // namespace text
