// Keys of the settings file and how their values are read.
//
// A check-box setting is on when its value is "0" (any other value is
// off). Integer values are decimal texts; one that is missing or not an
// integer falls back to the key's default.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "core/settings_store.h"

struct TSettingKey {
  std::string_view Section;
  std::string_view Key;
  std::string_view Default; // empty: written only when the window closes
};

inline constexpr TSettingKey KeyDecimals{"结果", "结果位数", "0"};
inline constexpr TSettingKey KeySaveResults{"结果", "保存结果", "0"};
inline constexpr TSettingKey KeyCopyResult{"结果", "复制结果", "0"};
inline constexpr TSettingKey KeyToClipboard{"到剪贴板", "到剪贴板", "1"};
inline constexpr TSettingKey KeyLaptopMode{"笔记本用", "笔记本用", "1"};
inline constexpr TSettingKey KeySignReplacement{"乘除替换", "乘除替换", "0"};
inline constexpr TSettingKey KeyStayOnTop{"窗体", "窗体前置", "0"};
inline constexpr TSettingKey KeyWindowHeight{"窗体", "窗体高度", ""};
inline constexpr TSettingKey KeyWindowWidth{"窗体", "窗体宽度", ""};
inline constexpr TSettingKey KeyWindowTop{"窗体", "窗体顶边", ""};
inline constexpr TSettingKey KeyWindowLeft{"窗体", "窗体左边", ""};
inline constexpr TSettingKey KeyFontSize{"字体", "字体大小", "12"};
inline constexpr TSettingKey KeyFontColor{"字体", "字体颜色", "1118481"};
inline constexpr TSettingKey KeyFontName{"字体", "字体名称", "Times New Roman"};
// Unknown names are errors: a line that would count a name as 0 is
// refused. Off unless set; a first run does not write it.
inline constexpr TSettingKey KeyStrictNames{"结果", "未知名称报错", "1"};
// The window's language: "zh" or "en" force one; missing, empty or "auto"
// follow the locale. Never written by the window.
inline constexpr TSettingKey KeyLanguage{"窗体", "窗体语言", ""};

// The keys a first run writes, in this order.
inline constexpr std::array<TSettingKey, 10> FirstRunKeys{
    KeyDecimals,   KeySaveResults,     KeyCopyResult, KeyToClipboard,
    KeyLaptopMode, KeySignReplacement, KeyStayOnTop,  KeyFontSize,
    KeyFontColor,  KeyFontName};

// A decimal integer with optional sign and surrounding blanks; values
// beyond the int range saturate. Anything else gives nothing.
std::optional<int> ParseInteger(std::string_view Text);

// The number of decimals of results: missing or not an integer counts as
// 0, values outside 0 to 9 are clamped.
int ParseDecimals(std::string_view Text);

std::string ReadSetting(const TSettingsStore &Store, const TSettingKey &Key);
bool WriteSetting(TSettingsStore &Store, const TSettingKey &Key,
                  std::string_view Value);
// On when the stored value is "0".
bool IsSettingOn(const TSettingsStore &Store, const TSettingKey &Key);
bool WriteSettingOn(TSettingsStore &Store, const TSettingKey &Key, bool On);
// The stored integer, or Fallback when it is missing or malformed.
int ReadIntegerSetting(const TSettingsStore &Store, const TSettingKey &Key,
                       int Fallback);
// Writes the defaults of FirstRunKeys.
bool WriteFirstRunDefaults(TSettingsStore &Store);
