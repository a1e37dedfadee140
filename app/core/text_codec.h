// Reading and writing whole text files.
//
// Files are written as UTF-8 without a byte-order mark. On reading, a
// byte-order mark selects its encoding; without one, valid UTF-8 is taken
// as UTF-8 and anything else as GB18030, the code page of files that
// users bring from older systems. A file whose lines are in part UTF-8 and
// in part not (a word from another editor among lines this program wrote)
// is read line by line: see DecodeText.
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
//
// Without a mark, bytes that are not UTF-8 as a whole are read line by
// line when at least as many lines hold characters beyond ASCII in valid
// UTF-8 as not: those lines stay UTF-8 and every other line is read as
// GB18030. With fewer such lines the file is GB18030 as a whole (a line of
// GB18030 may by chance be valid UTF-8). Either way Mixed (when given)
// tells that lines of both kinds were there, so that some line may have
// been read in the wrong encoding even without a U+FFFD.
std::string DecodeText(std::string_view Bytes, bool *Undecodable = nullptr,
                       bool *Mixed = nullptr);

// One line without its line break, read as the headless reader reads the
// lines of a stream: UTF-8 when it is valid UTF-8, else GB18030. Replaced
// (when given) tells whether bytes became U+FFFD.
std::string DecodeLine(std::string_view Line, bool *Replaced = nullptr);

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
// Likewise the open(2) with O_CREAT | O_EXCL by which they create new files
// (temporary files included): a failing one stands for a folder that
// refuses new files.
using TCreateCall = int (*)(const char *Path, int Flags, unsigned Mode);
void SetCreateCall(TCreateCall Call);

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
// With a Mode (permission bits) the file has exactly that mode before any
// byte is written, whatever the umask; else 0666 less the umask.
bool WriteNewFile(const std::filesystem::path &Path, std::string_view Bytes,
                  std::string *Error = nullptr, int Mode = -1);

// Writes Bytes over the regular file Path itself, for a folder where no
// temporary file can be made: the file keeps its inode, mode and owner,
// but a reader may see it half-written. Old, the bytes the file held, is
// put back when writing fails (its blocks are still there: nothing is
// truncated before the new bytes are written).
bool WriteFileInPlace(const std::filesystem::path &Path, std::string_view Bytes,
                      std::string_view Old, std::string *Error = nullptr);

// Whether a new file can be created beside File (in the folder of the file
// that File names once links are followed): creates and removes one of
// the temporary files that WriteFileAtomically uses. False with Error set
// when the folder refuses.
bool CanCreateBeside(const std::filesystem::path &File,
                     std::string *Error = nullptr);

// The permission bits of the regular file Path, or -1 when it is none.
int RegularFileMode(const std::filesystem::path &Path);

// Whether Name is one of the temporary files WriteFileAtomically makes for
// a file named Target ("<Target>.tmp<pid>-<n>"); Pid receives the pid.
bool IsTemporaryFileOf(std::string_view Name, std::string_view Target,
                       long *Pid = nullptr);

// Decoded text with its line breaks (CR LF, CR, LF) made LF.
std::string EditorTextOf(std::string_view Decoded);

// Reads and decodes a regular text file; line breaks (CR LF, CR, LF) become LF.
bool LoadTextFile(const std::filesystem::path &Path, std::string &Text);
