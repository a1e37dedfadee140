// Where the calculator keeps its files.
#pragma once

#include <filesystem>
#include <string_view>

inline constexpr std::string_view SettingsFileName = "配置.ini";
inline constexpr std::string_view ResultsFileName = "计算结果.txt";
inline constexpr std::string_view HelpFileName = "readme.txt";
// A file of this name beside the program makes it a portable copy, which
// keeps its settings beside itself. The build tree has one next to the
// built program.
inline constexpr std::string_view PortableMarkerName = "portable";

// The settings file lives beside the program when the program's folder
// holds the portable marker and is writable; otherwise in
// $XDG_CONFIG_HOME/tallix (~/.config/tallix), which is created when
// missing. An installed program never writes into its own folder, even
// where that folder happens to be writable (an install into ~/.local).
std::filesystem::path
ChooseSettingsPath(const std::filesystem::path &ProgramDir);

// The folder for per-user settings: $XDG_CONFIG_HOME, else ~/.config.
std::filesystem::path UserConfigFolder();
