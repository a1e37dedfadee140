// Keys that the editor rewrites as they are typed.
//
// Laptop-user mode types "+", multiply and divide with "=", "]" and "[";
// sign replacement shows "*" and "/" as "×" and "÷".
#pragma once

inline constexpr char32_t TimesSign = U'\u00D7';  // ×
inline constexpr char32_t DivideSign = U'\u00F7'; // ÷

constexpr char32_t TranslateKey(char32_t Key, bool LaptopMode,
                                bool SignReplacement) {
  if (LaptopMode) {
    switch (Key) {
    case U'=':
      return U'+';
    case U']':
      return SignReplacement ? TimesSign : U'*';
    case U'[':
      return SignReplacement ? DivideSign : U'/';
    default:
      break;
    }
  }
  if (SignReplacement) {
    if (Key == U'*')
      return TimesSign;
    if (Key == U'/')
      return DivideSign;
  }
  return Key;
}
