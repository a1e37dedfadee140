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
// that cannot be decoded become U+FFFD; Undecodable (when given) tells
// whether that happened, that is whether the text loses bytes.
std::string DecodeText(std::string_view Bytes, bool *Undecodable = nullptr);

// A whole file read. Only regular files are read, and opening never waits
// (a FIFO or a device is refused, not opened for reading).
struct TFileRead {
  enum class TState {
    Read,       // Bytes holds the file
    Missing,    // no file (or a link to none)
    NotRegular, // a folder, FIFO, device or socket
    Failed,     // opening or reading failed; Error is the errno
  };
  TState State = TState::Missing;
  int Error = 0;
  std::string Bytes;
};
TFileRead ReadRegularFile(const std::filesystem::path &Path);

// The read(2) that ReadRegularFile calls; tests put a failing one in its
// place (nullptr puts read(2) back).
using TReadCall = long (*)(int Fd, void *Buffer, unsigned long Size);
void SetReadCall(TReadCall Call);
// Likewise the write(2) of the functions below that write files.
using TWriteCall = long (*)(int Fd, const void *Buffer, unsigned long Size);
void SetWriteCall(TWriteCall Call);

// Reads a whole regular file. False when it does not exist or cannot be
// read.
bool ReadFileBytes(const std::filesystem::path &Path, std::string &Bytes);

// The file that Path names once symbolic links are followed (Path itself
// when it is no link). A dangling link gives the missing file it names.
std::filesystem::path FollowLinks(const std::filesystem::path &Path);

// A file that exists and that this process must not replace: no write
// permission, or no write bit at all (which even the superuser respects).
bool IsReadOnlyFile(const std::filesystem::path &Path);

// Replaces the file by Bytes through a temporary file in the same folder
// and a rename, so that readers see either the old or the new file, never
// a half-written one. A symbolic link is followed and its target replaced;
// the new file keeps the old one's mode (and owner where allowed), and so
// does the temporary file. A read-only file or one that is not a regular
// file is not replaced. On failure the old file is untouched and Error
// (when given) says why.
bool WriteFileAtomically(const std::filesystem::path &Path,
                         std::string_view Bytes, std::string *Error = nullptr);

// Creates Path with Bytes; fails (EEXIST) when anything is there already.
bool WriteNewFile(const std::filesystem::path &Path, std::string_view Bytes,
                  std::string *Error = nullptr);

// Whether Name is one of the temporary files WriteFileAtomically makes for
// a file named Target ("<Target>.tmp<pid>-<n>"); Pid receives the pid.
bool IsTemporaryFileOf(std::string_view Name, std::string_view Target,
                       long *Pid = nullptr);

// Decoded text with its line breaks (CR LF, CR, LF) made LF.
std::string EditorTextOf(std::string_view Decoded);

// Reads and decodes a regular text file; line breaks (CR LF, CR, LF) become LF.
bool LoadTextFile(const std::filesystem::path &Path, std::string &Text);
