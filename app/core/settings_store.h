// The settings file: INI sections of "key=value" lines.
//
// The file is read once, by Open; every read is then served from memory
// and every write updates memory and rewrites the whole file atomically
// (a temporary file, then a rename). Section and key names compare
// without regard to ASCII case. Comments and other lines that are no
// "key=value" pair, inside a section or before the first one, are kept
// where they stand. A store without a path lives only in memory.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/text_codec.h"

class TSettingsStore {
public:
  TSettingsStore() = default;
  explicit TSettingsStore(std::filesystem::path Path) { Open(std::move(Path)); }

  // Binds the store to Path and reads the file when it exists. Returns
  // false when something is there that could not be read: the store is
  // then empty and never writes the file, so that nothing in it is lost;
  // writes live in memory only and report failure.
  bool Open(std::filesystem::path Path);
  const std::filesystem::path &GetPath() const { return FPath; }
  // Whether the settings file exists on disk now.
  bool FileExists() const;
  // Why Open could not read the file (State Read or Missing when it could).
  TFileRead::TState GetReadState() const { return FReadState; }
  int GetReadError() const { return FReadError; }
  bool IsUnreadable() const {
    return FReadState == TFileRead::TState::NotRegular ||
           FReadState == TFileRead::TState::Failed;
  }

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
  // A "key=value" pair, or (with an empty Key) a line kept as it stands.
  struct TLine {
    std::string Key;
    std::string Value;
  };
  struct TSection {
    std::string Name;
    std::vector<TLine> Lines;
    std::unordered_map<std::string, size_t> Keys; // folded key -> line
  };
  TSection *FindSection(std::string_view Name);
  const std::string *FindValue(std::string_view Section,
                               std::string_view Key) const;
  TSection &AddSection(std::string_view Name);
  void Store(TSection &Section, std::string_view Key, std::string_view Value);

  std::filesystem::path FPath;
  std::vector<std::string> FPreamble; // lines before the first section
  std::vector<TSection> FSections;
  std::unordered_map<std::string, size_t> FSectionIndex; // folded name
  std::string FLastError;
  TFileRead::TState FReadState = TFileRead::TState::Missing;
  int FReadError = 0;
};
