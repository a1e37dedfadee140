// Where the calculator keeps its files.
#pragma once

#include <filesystem>
#include <string_view>

inline constexpr std::string_view SettingsFileName = "配置.ini";
inline constexpr std::string_view ResultsFileName = "计算结果.txt";
inline constexpr std::string_view HelpFileName = "readme.txt";

// The settings file lives beside the program when that folder is
// writable (as in a build tree); otherwise in $XDG_CONFIG_HOME/tallix
// (~/.config/tallix), which is created when missing.
std::filesystem::path
ChooseSettingsPath(const std::filesystem::path &ProgramDir);

// The folder for per-user settings: $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path UserConfigFolder();
