// Names the compiler generates inside texts. A user's text must never
// spell one of them, or the stage that generated it would take the user's
// word for its own; such names are refused where they are recognised.
#pragma once

#include <cstdint>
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

// The variable of the integral at nesting level n of a text.
inline std::string IntegralVariable(int32_t n) {
  return "TCMSYS_CONST_FF_X_" + std::to_string(n);
}

inline bool IsIntegralVariable(std::string_view Name) {
  constexpr std::string_view Prefix = "TCMSYS_CONST_FF_X_";
  return StartsWithIgnoringCase(Name, Prefix) &&
         AllDigits(Name.substr(Prefix.size()));
}

// Integration levels: the integral expansion numbers the operators of
// each level ("TCmSYS_FF_1_0003"), and level n keeps a block of the
// integration code's scratch area; levels above this have none.
inline constexpr int32_t MaxIntegralLevel = 255;

// A numbered integral operator such as "@TCMSYS_FF_1_0003" or
// "TCmSYS_FF_1_0003", in any case.
inline bool IsIntegralOperator(std::string_view Name) {
  return Name.size() > 10 && (StartsWithIgnoringCase(Name, "TCMSYS_FF_") ||
                              StartsWithIgnoringCase(Name, "@TCMSYS_FF_"));
}

// "@TCMSYS_FF_1_0003" -> "@TCMSYS_FF_1"; "TCMSYS_FF_1_0003" -> the same:
// the operator's row in the function table.
inline std::string IntegralOperatorBase(std::string_view Name) {
  if (!Name.empty() && Name[0] == '@')
    return std::string(Name.substr(0, 12));
  // Appended rather than "@" + string, which g++ 12 warns about wrongly
  // (-Wrestrict) in optimised builds.
  std::string Base(1, '@');
  Base.append(Name.substr(0, 11));
  return Base;
}

// The level written in characters 14 to 17 of "@TCMSYS_FF_1_0003"; -1 when
// they are not four decimal digits.
inline int32_t IntegralOperatorLevel(std::string_view Token) {
  if (Token.size() < 17)
    return -1;
  int32_t Level = 0;
  for (size_t i = 13; i < 17; ++i) {
    if (!text::IsDigit(Token[i]))
      return -1;
    Level = Level * 10 + (Token[i] - '0');
  }
  return Level;
}

// An exterior array's address constant: this prefix and the array's name.
inline constexpr std::string_view ArrayAddressPrefix = "TCmSYS_ArrayAddress_";

// The operations only the stages write: the cell load and store by
// computed address and the halves of IF. (The comparisons' names are
// spellings of "=", "<" and the others, whatever writes them.)
inline constexpr std::string_view InternalOperationNames[] = {
    "TCmSYS_Fld_Value",
    "TCmSYS_Fstp_Value",
    "TCmSYS_IF_0",
    "TCmSYS_IF_1",
};

// The names the compiler generates for its own operations and constants,
// in any case: what a caller hands in (a text, its parameter list, a
// definition) may not spell one. Only the array binding writes a cell load
// by computed address, so every one in a compiled text belongs to an array
// the compiler knows, and no text stores into a cell by address. (An
// integral's variable may be named: it is an ordinary cell.)
inline bool IsInternalName(std::string_view Name) {
  if (IsReservedParameterName(Name) || IsIntegralOperator(Name) ||
      StartsWithIgnoringCase(Name, ArrayAddressPrefix))
    return true;
  for (std::string_view Internal : InternalOperationNames)
    if (Name.size() == Internal.size() &&
        StartsWithIgnoringCase(Name, Internal))
      return true;
  return false;
}

// Whether a whole word of Text (an identifier whose neighbours are not
// identifier characters) satisfies Test.
// FindWordIf gives the 0-based index of the first such word, or npos.
template <typename TTest> size_t FindWordIf(std::string_view Text, TTest Test) {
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
      return i;
    i = End;
  }
  return std::string_view::npos;
}
template <typename TTest> bool HasWord(std::string_view Text, TTest Test) {
  return FindWordIf(Text, Test) != std::string_view::npos;
}

} // namespace names
