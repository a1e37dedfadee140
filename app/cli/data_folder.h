// Where the window runs when the desktop menu starts it: the results file
// "计算结果.txt" lives in the current directory, and a desktop session
// would otherwise leave it in the home folder.
#pragma once

#include <filesystem>
#include <string>

// $XDG_DATA_HOME/tallix when XDG_DATA_HOME is an absolute path, else
// ~/.local/share/tallix.
std::filesystem::path TallixDataFolder();

// Creates the data folder when missing and makes it the current
// directory. False, with Error saying why, when that is not possible.
bool EnterDataFolder(std::string &Error);
