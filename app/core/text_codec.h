// Reading and writing whole text files.
//
// Files are written as UTF-8 without a byte-order mark. On reading, a
// byte-order mark selects its encoding; without one, valid UTF-8 is taken
// as UTF-8 and anything else as GB18030, the code page of files that
// users bring from older systems.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// True when Bytes is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool IsValidUtf8(std::string_view Bytes);

// The text of a file's bytes as UTF-8, without its byte-order mark. Bytes
// that cannot be decoded become U+FFFD.
std::string DecodeText(std::string_view Bytes);

// Reads a whole file. False when it does not exist or cannot be read.
bool ReadFileBytes(const std::filesystem::path &Path, std::string &Bytes);

// Replaces the file by Bytes through a temporary file in the same folder
// and a rename, so that readers see either the old or the new file, never
// a half-written one. On failure the old file is untouched and Error (when
// given) says why.
bool WriteFileAtomically(const std::filesystem::path &Path,
                         std::string_view Bytes, std::string *Error = nullptr);

// Reads and decodes a text file; line breaks (CR LF, CR, LF) become LF.
bool LoadTextFile(const std::filesystem::path &Path, std::string &Text);
