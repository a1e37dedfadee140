/*
 * Parses integers and decimal counts from setting texts and reads and writes TSettingKey entries
 * through a TSettingsStore. A check box is stored as "0" for on and "1" for off.
 */
#include "core/settings_keys.h"

#include <algorithm>
#include <climits>
#include <string>

std::optional<int> ParseInteger(std::string_view Text) {
  const auto Blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!Text.empty() && Blank(Text.front()))
    Text.remove_prefix(1);
  while (!Text.empty() && Blank(Text.back()))
    Text.remove_suffix(1);
  bool Negative = false;
  if (!Text.empty() && (Text.front() == '-' || Text.front() == '+')) {
    Negative = Text.front() == '-';
    Text.remove_prefix(1);
  }
  if (Text.empty())
    return std::nullopt;
  long long Value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9')
      return std::nullopt;
    // Capping at 2^40 keeps Value * 10 from overflowing however many digits follow. The clamp
    // below then saturates, so "99999999999" gives INT_MAX and "-99999999999" gives INT_MIN.
    Value = std::min<long long>(Value * 10 + (c - '0'), 1LL << 40);
  }
  if (Negative)
    Value = -Value;
  return static_cast<int>(std::clamp<long long>(Value, INT_MIN, INT_MAX));
}

int ParseDecimals(std::string_view Text) {
  return std::clamp(ParseInteger(Text).value_or(0), 0, 9);
}

std::string ReadSetting(const TSettingsStore &Store, const TSettingKey &Key) {
  return Store.ReadString(Key.Section, Key.Key);
}

bool WriteSetting(TSettingsStore &Store, const TSettingKey &Key,
                  std::string_view Value) {
  return Store.WriteString(Key.Section, Key.Key, Value);
}

bool IsSettingOn(const TSettingsStore &Store, const TSettingKey &Key) {
  return ReadSetting(Store, Key) == "0";
}

bool WriteSettingOn(TSettingsStore &Store, const TSettingKey &Key, bool On) {
  return WriteSetting(Store, Key, On ? "0" : "1");
}

int ReadIntegerSetting(const TSettingsStore &Store, const TSettingKey &Key,
                       int Fallback) {
  return ParseInteger(ReadSetting(Store, Key)).value_or(Fallback);
}

bool WriteFirstRunDefaults(TSettingsStore &Store) {
  bool Written = true;
  for (const TSettingKey &Key : FirstRunKeys)
    Written = WriteSetting(Store, Key, Key.Default) && Written;
  return Written;
}
