// The language of the window and of the messages: simplified Chinese, the
// language its texts are written in, under a Chinese locale, and English
// under every other one. A setting or an option can force either.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class TLanguage { Chinese, English };

// A forced language as the settings file and the command line name it:
// "zh..." or "chinese" is Chinese, "en..." or "english" is English (any
// case, blanks around it ignored). Anything else, the empty text and "auto"
// among it, forces nothing.
std::optional<TLanguage> ParseLanguageName(std::string_view Name);

// The language for the user's interface languages, most wanted first, as
// Qt lists them from LANGUAGE, LC_ALL, LC_MESSAGES and LANG ("zh-CN",
// "de-DE", "C"): the first Chinese or English one decides, so that
// LANGUAGE=de:zh_CN gives Chinese. None of them (German alone, or the C
// and POSIX locales, whose character set cannot even show Chinese) gives
// English.
TLanguage LanguageOfLocale(const std::vector<std::string> &UiLanguages);
