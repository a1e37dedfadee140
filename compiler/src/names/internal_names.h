// Names the compiler generates inside texts. A user's text must never
// spell one of them, or the stage that generated it would take the user's
// word for its own; such names are refused where they are recognised.
#pragma once

#include <string>
#include <string_view>

#include "text_util.h"

namespace names {

// "TCMSYS_CONST_" and decimal digits: an anonymous constant's table name.
inline constexpr std::string_view AnonymousConstantPrefix = "TCMSYS_CONST_";
// Define's stand-ins: "TCmSYS_DefineFPName_" with three or more digits
// for a formal parameter, and the function's own name while its body is
// expanded.
inline constexpr std::string_view DefineStandInPrefix = "TCmSYS_DefineFPName_";
inline constexpr std::string_view DefineFunctionStandIn =
    "TCmSYS_DefineFPName_TempFName";
inline constexpr std::string_view DefineFunctionStandIn2 =
    "TCmSYS_DefineFPName_TempFName2";

inline bool StartsWithIgnoringCase(std::string_view Text,
                                   std::string_view Prefix) {
  if (Text.size() < Prefix.size())
    return false;
  for (size_t i = 0; i < Prefix.size(); ++i) {
    if (text::UpperAscii(Text[i]) != text::UpperAscii(Prefix[i]))
      return false;
  }
  return true;
}

inline bool AllDigits(std::string_view Text) {
  for (char c : Text) {
    if (!text::IsDigit(c))
      return false;
  }
  return !Text.empty();
}

// In any case, as the tokeniser compares names.
inline bool IsAnonymousConstantName(std::string_view Name) {
  return StartsWithIgnoringCase(Name, AnonymousConstantPrefix) &&
         AllDigits(Name.substr(AnonymousConstantPrefix.size()));
}

// The stand-in of formal parameter Index: at least three digits.
inline std::string DefineParameterStandIn(size_t Index) {
  std::string Digits = std::to_string(Index);
  if (Digits.size() < 3)
    Digits.insert(0, 3 - Digits.size(), '0');
  return std::string(DefineStandInPrefix) + Digits;
}

// Exactly the spellings DefineParameterStandIn makes, in any case.
inline bool IsDefineParameterStandIn(std::string_view Name) {
  if (!StartsWithIgnoringCase(Name, DefineStandInPrefix))
    return false;
  const std::string_view Digits = Name.substr(DefineStandInPrefix.size());
  return AllDigits(Digits) && Digits.size() >= 3 &&
         (Digits.size() == 3 || Digits[0] != '0');
}

// Names a text may not use as parameters: the tokeniser refuses them.
inline bool IsReservedParameterName(std::string_view Name) {
  return IsAnonymousConstantName(Name) || IsDefineParameterStandIn(Name);
}

// Whether a whole word of Text (an identifier whose neighbours are not
// identifier characters) satisfies Test.
template <typename TTest> bool HasWord(std::string_view Text, TTest Test) {
  size_t i = 0;
  while (i < Text.size()) {
    if (!text::IsIdentifierChar(Text[i])) {
      ++i;
      continue;
    }
    size_t End = i + 1;
    while (End < Text.size() && text::IsIdentifierChar(Text[End]))
      ++End;
    if (text::IsIdentifierStart(Text[i]) && Test(Text.substr(i, End - i)))
      return true;
    i = End;
  }
  return false;
}

} // namespace names
