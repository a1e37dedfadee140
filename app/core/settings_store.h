// The settings file: INI sections of "key=value" lines.
//
// The file is read once, by Open; every read is then served from memory
// and every write updates memory and rewrites the whole file atomically
// (a temporary file, then a rename). Section and key names compare
// without regard to ASCII case. Comments and other lines that are no
// "key=value" pair, inside a section or before the first one, are kept
// where they stand. A store without a path lives only in memory.
//
// The file is decoded line by line, as the headless reader reads a
// stream: a line of valid UTF-8 is UTF-8, any other GB18030. A line that
// is no text is kept byte for byte where it stands and is not read as a
// setting: one whose bytes are not all GB18030, or one that is not UTF-8
// in a file marked UTF-8 or where lines of UTF-8 are at least as many as
// the others (a Latin-1 comment in a file this program wrote). One wrong
// byte thus costs at most its own line. A file with the mark of UTF-16,
// UTF-32 or GB18030 is decoded as a whole.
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

  // Stores the value in memory only; the file gets it with the next write.
  void Assume(std::string_view Section, std::string_view Key,
              std::string_view Value);

  // The file's bytes as they are written: UTF-8, but for the lines kept
  // byte for byte.
  std::string ToText() const;
  // Replaces the contents by the parsed text (no file access).
  void FromText(std::string_view Text);
  // Replaces the contents by the parsed bytes of a file (no file access).
  void FromBytes(std::string_view Bytes);
  // The lines (numbered from 1) that Open kept byte for byte because they
  // are no text.
  const std::vector<int> &GetKeptLines() const { return FKeptLines; }
  // Text of the last failed write; empty after a good one.
  const std::string &GetLastError() const { return FLastError; }

private:
  // A "key=value" pair, or (with an empty Key) a line kept as it stands:
  // the Value's text or, for a line that is no text, its Raw bytes.
  struct TLine {
    std::string Key;
    std::string Value;
    std::string Raw;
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
  // Parses one line; Section is the section it is in (none yet: nullptr).
  void ParseLine(std::string_view Line, TSection *&Section);
  void KeepLine(TLine Line, TSection *Section);

  std::filesystem::path FPath;
  std::vector<TLine> FPreamble; // lines before the first section
  std::vector<int> FKeptLines;
  std::vector<TSection> FSections;
  std::unordered_map<std::string, size_t> FSectionIndex; // folded name
  std::string FLastError;
  TFileRead::TState FReadState = TFileRead::TState::Missing;
  int FReadError = 0;
};
