// The settings file: INI sections of "key=value" lines.
//
// The file is read once, by Open; every read is then served from memory
// and every write updates memory and rewrites the whole file atomically
// (a temporary file, then a rename). Section and key names compare
// without regard to ASCII case. A store without a path lives only in
// memory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TSettingsStore {
public:
  TSettingsStore() = default;
  explicit TSettingsStore(std::filesystem::path Path) { Open(std::move(Path)); }

  // Binds the store to Path and reads the file when it exists. Returns
  // false when an existing file could not be read (the store is then
  // empty but still writes to Path).
  bool Open(std::filesystem::path Path);
  const std::filesystem::path &GetPath() const { return FPath; }
  // Whether the settings file exists on disk now.
  bool FileExists() const;

  // The value, or empty when the key is absent.
  std::string ReadString(std::string_view Section, std::string_view Key) const;
  bool HasKey(std::string_view Section, std::string_view Key) const;
  // Stores the value and rewrites the file. False when the file could not
  // be written; memory holds the new value all the same.
  bool WriteString(std::string_view Section, std::string_view Key,
                   std::string_view Value);

  // The file's text as it is written.
  std::string ToText() const;
  // Replaces the contents by the parsed text (no file access).
  void FromText(std::string_view Text);
  // Text of the last failed write; empty after a good one.
  const std::string &GetLastError() const { return FLastError; }

private:
  struct TSection {
    std::string Name;
    std::vector<std::pair<std::string, std::string>> Entries;
  };
  // Index of the section in FSections, or FSections.size() when absent.
  size_t FindSection(std::string_view Name) const;
  std::string *FindValue(std::string_view Section, std::string_view Key);
  const std::string *FindValue(std::string_view Section,
                               std::string_view Key) const;
  void Store(std::string_view Section, std::string_view Key,
             std::string_view Value);

  std::filesystem::path FPath;
  std::vector<TSection> FSections;
  std::string FLastError;
};
