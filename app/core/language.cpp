/*
 * Matches language names against a code prefix after lowering ASCII letters. ParseLanguageName
 * also trims blanks and accepts full English words. LanguageOfLocale returns the first listed name
 * that matches.
 */
#include "core/language.h"

#include <algorithm>

namespace {

std::string Lower(std::string_view Text) {
  std::string Result(Text);
  std::transform(Result.begin(), Result.end(), Result.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; });
  return Result;
}

// "zh", "zh_CN", "zh-Hans-CN": the language part is the whole text or
// ends at "_", "-", "." or "@".
bool IsLanguage(const std::string &Name, std::string_view Code) {
  if (Name.compare(0, Code.size(), Code) != 0)
    return false;
  // The compare succeeded, so the index is in range. "zh_cn" matches "zh", but "zhx" does not.
  return Name.size() == Code.size() ||
         std::string_view("_-.@").find(Name[Code.size()]) !=
             std::string_view::npos;
}

} // namespace

std::optional<TLanguage> ParseLanguageName(std::string_view Name) {
  const auto Blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!Name.empty() && Blank(Name.front()))
    Name.remove_prefix(1);
  while (!Name.empty() && Blank(Name.back()))
    Name.remove_suffix(1);
  const std::string Text = Lower(Name);
  if (IsLanguage(Text, "zh") || Text == "chinese")
    return TLanguage::Chinese;
  if (IsLanguage(Text, "en") || Text == "english")
    return TLanguage::English;
  return std::nullopt;
}

TLanguage LanguageOfLocale(const std::vector<std::string> &UiLanguages) {
  for (const std::string &Name : UiLanguages) {
    const std::string Text = Lower(Name);
    if (IsLanguage(Text, "zh"))
      return TLanguage::Chinese;
    if (IsLanguage(Text, "en"))
      return TLanguage::English;
  }
  // This is also the result for an empty list.
  return TLanguage::English;
}
