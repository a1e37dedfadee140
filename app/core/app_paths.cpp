/*
 * Finds where the settings file goes. ChooseSettingsPath uses the program's folder only when it
 * holds the portable marker and is writable, and otherwise falls back to a tallix folder under
 * UserConfigFolder.
 */
#include "core/app_paths.h"

#include <cstdlib>
#include <system_error>
#include <unistd.h>

namespace {

// Reading the bytes through char8_t makes the path treat them as UTF-8, so the Chinese file names
// keep their encoding.
std::filesystem::path FromUtf8(std::string_view Text) {
  return std::filesystem::path(std::u8string(
      reinterpret_cast<const char8_t *>(Text.data()), Text.size()));
}

} // namespace

std::filesystem::path UserConfigFolder() {
  const char *Config = std::getenv("XDG_CONFIG_HOME");
  // An empty or relative XDG_CONFIG_HOME does not start with a slash, so it is ignored.
  if (Config != nullptr && Config[0] == '/')
    return Config;
  const char *Home = std::getenv("HOME");
  return std::filesystem::path(Home != nullptr ? Home : "/tmp") / ".config";
}

std::filesystem::path
ChooseSettingsPath(const std::filesystem::path &ProgramDir) {
  std::error_code Ignored;
  if (!ProgramDir.empty() &&
      std::filesystem::is_regular_file(
          ProgramDir / FromUtf8(PortableMarkerName), Ignored) &&
      access(ProgramDir.c_str(), W_OK) == 0)
    return ProgramDir / FromUtf8(SettingsFileName);
  const std::filesystem::path Folder = UserConfigFolder() / "tallix";
  // A failed creation is ignored, so the returned file's folder may not exist.
  std::filesystem::create_directories(Folder, Ignored);
  return Folder / FromUtf8(SettingsFileName);
}
