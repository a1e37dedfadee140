/*
 * Locates and enters the folder where the window keeps its results file when started from the
 * desktop menu.
 */
#include "cli/data_folder.h"

#include <cstdlib>
#include <system_error>

std::filesystem::path TallixDataFolder() {
  const char *Data = std::getenv("XDG_DATA_HOME");
  // An empty or relative XDG_DATA_HOME is ignored.
  if (Data != nullptr && Data[0] == '/')
    return std::filesystem::path(Data) / "tallix";
  const char *Home = std::getenv("HOME");
  // Without HOME the path is built under /tmp.
  return std::filesystem::path(Home != nullptr ? Home : "/tmp") / ".local" /
         "share" / "tallix";
}

bool EnterDataFolder(std::string &Error) {
  const std::filesystem::path Folder = TallixDataFolder();
  std::error_code Failure;
  std::filesystem::create_directories(Folder, Failure);
  // The folder is entered only if creating it succeeded; create_directories also succeeds when it
  // already exists.
  if (!Failure)
    std::filesystem::current_path(Folder, Failure);
  if (Failure)
    Error = Folder.string() + ": " + Failure.message();
  return !Failure;
}
