// The saved page of the window ("计算结果.txt"): what was loaded, and what
// closing may do with the file so that no text is ever lost.
//
// The page is written over only when this window holds it alone, the file
// still holds what was loaded and it may be written; a page that was not
// read exactly (bytes that are no text, or lines in different encodings)
// is first copied to a backup. Otherwise the window's text goes into a new
// file beside the page ("计算结果 (2).txt", the first free number) and the
// page stays as it is. An unchanged text is not written at all. Backups
// and copies beside take the page's mode: a private page stays private.
// The page is saved many times while the window is open: a window keeps
// one copy beside, written over by its later saves while that copy still
// holds what the window put there (else a new one is made).
// In a folder that refuses new files the page is written in place, since
// no temporary file can be made there for the atomic replacement.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_codec.h"

// "<stem> (n)<extension>" beside File: "计算结果 (2).txt".
std::filesystem::path NumberedName(const std::filesystem::path &File, int n);

// Removes the temporary files that saves of File by processes that are gone
// left behind (a save interrupted by a kill or a crash); returns how many.
int RemoveLeftoverTemporaries(const std::filesystem::path &File);

class TPageFile {
public:
  explicit TPageFile(std::filesystem::path Path) : FPath(std::move(Path)) {}
  const std::filesystem::path &GetPath() const { return FPath; }

  // Reads the page. Missing and unreadable pages give an empty text.
  void Load();
  TFileRead::TState GetState() const { return FState; }
  int GetReadError() const { return FReadError; }
  // The editor text (line breaks LF).
  const std::string &GetText() const { return FText; }
  // The file held bytes that are no text: saving it as text loses them.
  bool HadUndecodableBytes() const { return FUndecodable; }
  // Lines in UTF-8 and lines that are not: each was read on its own, and
  // one may have been read in the wrong encoding.
  bool HadMixedLines() const { return FMixed; }
  // The text is what the bytes hold: no byte became U+FFFD and no line
  // may have been read in the wrong encoding. Otherwise a backup of the
  // bytes comes before the page is written over.
  bool ReadExactly() const { return !FUndecodable && !FMixed; }
  // The page exists but may not be written.
  bool IsReadOnly() const;

  // Creates the missing page, empty, so that it exists from now on.
  bool CreateEmpty(std::string *Error);

  // Copies the page's bytes as loaded into a backup beside it
  // ("计算结果.txt.bak", else ".bak2", ".bak3"...), reusing a backup that
  // holds the same bytes. Empty on failure, with Error set.
  std::filesystem::path KeepOriginal(std::string *Error);
  const std::filesystem::path &GetBackup() const { return FBackup; }

  // Whether the file on disk still holds what was loaded.
  bool UnchangedOnDisk() const;

  enum class TSaveKind {
    Nothing, // the text is unchanged (or empty where nothing was loaded)
    Replace, // the page is written over
    Beside,  // the text went into a new file beside the page
  };
  // Why the text did not replace the page.
  enum class TBesideReason {
    None,
    Unreadable, // the page could not be read at start
    Shared,     // another window has the page open
    ChangedOnDisk,
    ReadOnly,
    NoBackup,    // undecodable bytes, and no backup could be written
    WriteFailed, // replacing failed; Error says why
  };
  struct TSaveOutcome {
    TSaveKind Kind = TSaveKind::Nothing;
    TBesideReason Reason = TBesideReason::None;
    std::filesystem::path Where; // the file written
    bool Failed = false;         // nothing could be written; Error says why
    std::string Error;
  };
  // Saves Text as the page's bytes. Alone: this window holds the page's
  // lock. A text that the copy beside already holds is not written again:
  // the outcome tells where it is, as when it was written.
  TSaveOutcome Save(std::string_view Text, bool Alone);

  // Writes Text as the page's bytes into another file, one the user chose:
  // a file that is there is replaced (keeping its mode), a new one gets
  // the page's mode.
  bool WriteCopy(const std::filesystem::path &Where, std::string_view Text,
                 std::string *Error) const;

  // Temporary files that an interrupted save left beside the page (their
  // process is gone): one that holds the page's bytes or nothing is
  // removed; any other is kept under a free name beside the page and
  // returned, since it may hold the last text of that window.
  std::vector<std::filesystem::path> CleanLeftovers();

private:
  TSaveOutcome SaveBeside(std::string_view Bytes, TBesideReason Reason);
  // The copy beside still holds what this window last wrote into it.
  bool BesideIsOurs() const;
  // The mode of copies of the page: the page's own, readable by its owner.
  int CopyMode() const;

  std::filesystem::path FPath;
  TFileRead::TState FState = TFileRead::TState::Missing;
  int FReadError = 0;
  std::string FBytes; // as loaded
  std::string FText;
  bool FUndecodable = false;
  bool FMixed = false;
  std::filesystem::path FBackup;
  // The copy beside this window's text went into last, what it was given
  // and why.
  std::filesystem::path FBeside;
  std::string FBesideBytes;
  TBesideReason FBesideReason = TBesideReason::None;
};
