/*
 * Decodes file bytes into UTF-8 text and reads and writes files with POSIX calls. DecodeText
 * chooses an encoding by byte-order mark. Without a mark it keeps valid UTF-8 as it is, and
 * otherwise DecodeByLines lets lines vote between UTF-8 and GB18030. ConvertToUtf8 does every
 * conversion through iconv and replaces bad units. ReadRegularFile reads only regular files. Three
 * writers exist: WriteFileAtomically replaces a file through a temporary, WriteNewFile creates a
 * file that must not exist yet, and WriteFileInPlace overwrites a file where it is. The Set...Call
 * functions can swap the read, write and create calls, and a null hook means the system call.
 */
#include "core/text_codec.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD

// Converts with iconv; an undecodable unit of UnitSize bytes becomes
// U+FFFD and decoding goes on behind it.
std::string ConvertToUtf8(std::string_view Bytes, const char *From,
                          size_t UnitSize, bool &Undecodable) {
  iconv_t Converter = iconv_open("UTF-8", From);
  if (Converter == reinterpret_cast<iconv_t>(-1)) {
    Undecodable = true; // no converter: the bytes are kept as they are
    return std::string(Bytes);
  }
  std::string Out;
  Out.reserve(Bytes.size() * 2);
  char *In = const_cast<char *>(Bytes.data());
  size_t InLeft = Bytes.size();
  char Buffer[4096];
  while (InLeft > 0) {
    char *OutPtr = Buffer;
    size_t OutLeft = sizeof Buffer;
    // iconv converts into the fixed buffer. Whatever it wrote is appended before its result is
    // checked, so no output is lost on any return.
    const size_t Result = iconv(Converter, &In, &InLeft, &OutPtr, &OutLeft);
    Out.append(Buffer, static_cast<size_t>(OutPtr - Buffer));
    if (Result != static_cast<size_t>(-1))
      continue;
    // E2BIG only means the buffer filled up. The next round starts with an empty buffer at the
    // point where the input stopped.
    if (errno == E2BIG)
      continue;
    // EILSEQ or EINVAL (truncated at the end): skip one unit.
    Out += Replacement;
    Undecodable = true;
    // For GB18030 and UTF-8 the unit is one byte, so a bad sequence loses only its first byte and
    // the bytes after it are tried again. UTF-16 skips 2 bytes and UTF-32 skips 4.
    const size_t Skip = std::min(UnitSize, InLeft);
    In += Skip;
    InLeft -= Skip;
    // The converter's shift state is reset, so decoding starts afresh after the skipped unit.
    iconv(Converter, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(Converter);
  return Out;
}

bool StartsWith(std::string_view Text, std::string_view Prefix) {
  return Text.substr(0, Prefix.size()) == Prefix;
}

bool IsAscii(std::string_view Bytes) {
  return std::all_of(Bytes.begin(), Bytes.end(), [](char c) {
    return static_cast<unsigned char>(c) < 0x80;
  });
}

// Bytes without a mark that are not UTF-8 as a whole. A line break never
// falls inside a character, in UTF-8 nor in GB18030, whose bytes after the
// first are never CR or LF: the lines can be read one by one.
std::string DecodeByLines(std::string_view Bytes, bool &Lost, bool &Mixed) {
  // Each line's validity is recorded first, so the majority is known before any line is converted.
  struct TLine {
    std::string_view Bytes; // with its line break
    bool Utf8;
  };
  std::vector<TLine> Lines;
  size_t Utf8Lines = 0, OtherLines = 0;
  for (size_t Start = 0; Start < Bytes.size();) {
    // A line ends at CR LF, a lone CR or a lone LF, and keeps that break, so the joined lines give
    // back every byte.
    size_t End = Bytes.find_first_of("\r\n", Start);
    if (End == std::string_view::npos)
      End = Bytes.size();
    else if (Bytes[End] == '\r' && End + 1 < Bytes.size() &&
             Bytes[End + 1] == '\n')
      End += 2;
    else
      ++End;
    const std::string_view Line = Bytes.substr(Start, End - Start);
    const bool Utf8 = IsValidUtf8(Line);
    // Lines of ASCII only are valid in both encodings and do not vote.
    if (!IsAscii(Line))
      ++(Utf8 ? Utf8Lines : OtherLines);
    Lines.push_back(TLine{Line, Utf8});
    Start = End;
  }
  // Mixed reports that at least one non-ASCII line was valid UTF-8 in bytes that are not UTF-8 as
  // a whole.
  Mixed = Utf8Lines > 0;
  // With more GB18030 lines than UTF-8 ones, the whole buffer is converted at once. A tie, such as
  // one UTF-8 line against one invalid line, keeps the UTF-8 lines as they are and converts only
  // the others.
  if (Utf8Lines < OtherLines)
    return ConvertToUtf8(Bytes, "GB18030", 1, Lost);
  std::string Text;
  Text.reserve(Bytes.size() * 2);
  for (const TLine &Line : Lines)
    Text += Line.Utf8 ? std::string(Line.Bytes)
                      : ConvertToUtf8(Line.Bytes, "GB18030", 1, Lost);
  return Text;
}

} // namespace

bool IsValidUtf8(std::string_view Bytes) {
  size_t i = 0;
  const size_t n = Bytes.size();
  while (i < n) {
    const auto c = static_cast<unsigned char>(Bytes[i]);
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t Length;
    uint32_t Code;
    // Lead bytes C0, C1 and F5 to FF are refused outright, as are stray continuation bytes 80 to
    // BF.
    if (c >= 0xC2 && c <= 0xDF) {
      Length = 2;
      Code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      Length = 3;
      Code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      Length = 4;
      Code = c & 0x07;
    } else {
      return false;
    }
    // A sequence cut off by the end of the input is invalid, and so is one with a following byte
    // that is not of the form 10xxxxxx.
    if (i + Length > n)
      return false;
    for (size_t k = 1; k < Length; ++k) {
      const auto t = static_cast<unsigned char>(Bytes[i + k]);
      if ((t & 0xC0) != 0x80)
        return false;
      Code = (Code << 6) | (t & 0x3F);
    }
    // Overlong three- and four-byte forms, surrogates and code points past U+10FFFF are refused.
    // For example, E0 80 80 gives Code 0 and ED A0 80 gives 0xD800, and both are invalid.
    if ((Length == 3 && Code < 0x800) || (Length == 4 && Code < 0x10000) ||
        (Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF)
      return false;
    i += Length;
  }
  return true;
}

std::string DecodeText(std::string_view Bytes, bool *Undecodable, bool *Mixed) {
  bool Lost = false;
  bool Both = false;
  std::string Text;
  // Marks are tested so that a longer one comes before any mark that is its prefix. The four-byte
  // UTF-32LE mark is checked before the two bytes of UTF-16LE, or it would be read as UTF-16LE.
  if (StartsWith(Bytes, "\xEF\xBB\xBF")) {
    Bytes.remove_prefix(3);
    // A marked body that is not valid UTF-8 goes through iconv from UTF-8, which puts U+FFFD where
    // bytes are bad and sets Lost.
    Text = IsValidUtf8(Bytes) ? std::string(Bytes)
                              : ConvertToUtf8(Bytes, "UTF-8", 1, Lost);
  } else if (StartsWith(Bytes, std::string_view("\xFF\xFE\0\0", 4))) {
    Text = ConvertToUtf8(Bytes.substr(4), "UTF-32LE", 4, Lost);
  } else if (StartsWith(Bytes, std::string_view("\0\0\xFE\xFF", 4))) {
    Text = ConvertToUtf8(Bytes.substr(4), "UTF-32BE", 4, Lost);
  } else if (StartsWith(Bytes, "\xFF\xFE")) {
    Text = ConvertToUtf8(Bytes.substr(2), "UTF-16LE", 2, Lost);
  } else if (StartsWith(Bytes, "\xFE\xFF")) {
    Text = ConvertToUtf8(Bytes.substr(2), "UTF-16BE", 2, Lost);
  } else if (StartsWith(Bytes, "\x84\x31\x95\x33")) { // the GB18030 mark
    Text = ConvertToUtf8(Bytes.substr(4), "GB18030", 1, Lost);
  } else if (IsValidUtf8(Bytes)) {
    // Unmarked bytes that are valid UTF-8 as a whole, pure ASCII included, are taken unchanged.
    Text = std::string(Bytes);
  } else {
    Text = DecodeByLines(Bytes, Lost, Both);
  }
  // Both out-parameters are optional, and a null pointer is skipped.
  if (Undecodable)
    *Undecodable = Lost;
  if (Mixed)
    *Mixed = Both;
  return Text;
}

std::string DecodeLine(std::string_view Line, bool *Replaced) {
  bool Lost = false;
  // A valid UTF-8 line stays as it is. Anything else is read as GB18030, and Replaced tells
  // whether some byte had to become U+FFFD.
  std::string Text = IsValidUtf8(Line)
                         ? std::string(Line)
                         : ConvertToUtf8(Line, "GB18030", 1, Lost);
  if (Replaced)
    *Replaced = Lost;
  return Text;
}

namespace {

std::atomic<TReadCall> ReadCall{nullptr};
std::atomic<TWriteCall> WriteCall{nullptr};
std::atomic<TCreateCall> CreateCall{nullptr};

long SystemRead(int Fd, void *Buffer, unsigned long Size) {
  return read(Fd, Buffer, Size);
}

long SystemWrite(int Fd, const void *Buffer, unsigned long Size) {
  return write(Fd, Buffer, Size);
}

// Creates a new file (O_CREAT | O_EXCL are added).
int CreateNew(const std::filesystem::path &Path, int Flags, unsigned Mode) {
  // With O_EXCL the call fails when anything already has that name, a symlink included, so an
  // existing file is never opened here.
  Flags |= O_CREAT | O_EXCL;
  const TCreateCall Create = CreateCall.load();
  return Create ? Create(Path.c_str(), Flags, Mode)
                : open(Path.c_str(), Flags, static_cast<mode_t>(Mode));
}

// A name for a temporary file of Target in its folder.
std::filesystem::path TemporaryName(const std::filesystem::path &Target) {
  // The process id and an ever-growing counter keep names apart between processes and between
  // calls. The names take the form IsTemporaryFileOf accepts, such as "a.ini.tmp42-0".
  static std::atomic<unsigned> Counter{0};
  std::filesystem::path Temporary = Target;
  Temporary += ".tmp" + std::to_string(getpid()) + "-" +
               std::to_string(Counter.fetch_add(1));
  return Temporary;
}

std::string ErrorText(const std::string &What) {
  return What + ": " + std::strerror(errno);
}

// Closes Fd and removes Temporary without losing the errno that failed.
void Abandon(int Fd, const std::filesystem::path &Temporary) {
  // close and unlink can change errno. Restoring it lets the caller's ErrorText report the step
  // that failed.
  const int Saved = errno;
  if (Fd >= 0)
    close(Fd);
  unlink(Temporary.c_str());
  errno = Saved;
}

bool WriteAll(int Fd, std::string_view Bytes) {
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const TWriteCall Write = WriteCall.load();
    const long Written = (Write ? Write : SystemWrite)(Fd, Bytes.data() + Done,
                                                       Bytes.size() - Done);
    // A call cut short by a signal is repeated, and a short write carries on from where it
    // stopped.
    if (Written < 0 && errno == EINTR)
      continue;
    if (Written <= 0) {
      // A write of zero bytes sets no errno of its own, so EIO gives ErrorText a reason and the
      // loop ends.
      if (Written == 0)
        errno = EIO;
      return false;
    }
    Done += static_cast<size_t>(Written);
  }
  return true;
}

} // namespace

void SetReadCall(TReadCall Call) {
  ReadCall.store(Call);
}

void SetWriteCall(TWriteCall Call) {
  WriteCall.store(Call);
}

void SetCreateCall(TCreateCall Call) {
  CreateCall.store(Call);
}

TFileRead ReadRegularFile(const std::filesystem::path &Path) {
  TFileRead Result;
  // O_NONBLOCK: opening a FIFO for reading would wait for a writer.
  const int Fd =
      open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) {
    // Only ENOENT counts as Missing. Any other failure, denied permission included, is Failed.
    Result.State = errno == ENOENT ? TFileRead::TState::Missing
                                   : TFileRead::TState::Failed;
    Result.Error = errno;
    return Result;
  }
  struct stat Status {};
  const bool Known = fstat(Fd, &Status) == 0;
  // A FIFO, folder or device is NotRegular with Error 0. A failed fstat is Failed with its errno.
  if (!Known || !S_ISREG(Status.st_mode)) {
    Result.State =
        Known ? TFileRead::TState::NotRegular : TFileRead::TState::Failed;
    Result.Error = Known ? 0 : errno;
    close(Fd);
    return Result;
  }
  const TReadCall Read = ReadCall.load();
  // The size only presizes the string. Reading goes on until end of file, so a file that grows
  // while it is read is still read whole.
  Result.Bytes.reserve(static_cast<size_t>(std::max<off_t>(Status.st_size, 0)));
  char Buffer[65536];
  for (;;) {
    const long Got = (Read ? Read : SystemRead)(Fd, Buffer, sizeof Buffer);
    if (Got < 0 && errno == EINTR)
      continue;
    if (Got < 0) {
      Result.State = TFileRead::TState::Failed;
      Result.Error = errno;
      // After a read error no partial bytes are returned.
      Result.Bytes.clear();
      close(Fd);
      return Result;
    }
    if (Got == 0)
      break;
    Result.Bytes.append(Buffer, static_cast<size_t>(Got));
  }
  close(Fd);
  Result.State = TFileRead::TState::Read;
  return Result;
}

bool ReadFileBytes(const std::filesystem::path &Path, std::string &Bytes) {
  TFileRead Read = ReadRegularFile(Path);
  // Missing, unreadable and non-regular files all give false and leave Bytes unchanged.
  if (Read.State != TFileRead::TState::Read)
    return false;
  Bytes = std::move(Read.Bytes);
  return true;
}

std::filesystem::path FollowLinks(const std::filesystem::path &Path) {
  std::filesystem::path Current = Path;
  // As many links as the system itself follows; a loop ends there too.
  for (int Hop = 0; Hop < 40; ++Hop) {
    std::error_code Failure;
    if (!std::filesystem::is_symlink(
            std::filesystem::symlink_status(Current, Failure)))
      break;
    const std::filesystem::path Target =
        std::filesystem::read_symlink(Current, Failure);
    if (Failure)
      break;
    // A relative target is resolved against the folder that holds the link itself.
    Current = Target.is_absolute() ? Target : Current.parent_path() / Target;
  }
  // lexically_normal removes "." and ".." from the text without looking at the disk.
  return Current.lexically_normal();
}

bool IsReadOnlyFile(const std::filesystem::path &Path) {
  struct stat Status {};
  // A path that cannot be stat'ed, such as a missing file, counts as not read-only.
  if (stat(Path.c_str(), &Status) != 0)
    return false;
  // A file without any write bit counts as read-only even when access would allow writing.
  return (Status.st_mode & 0222) == 0 || access(Path.c_str(), W_OK) != 0;
}

bool WriteFileAtomically(const std::filesystem::path &Path,
                         std::string_view Bytes, std::string *Error) {
  auto Fail = [&](const std::string &What) {
    if (Error)
      *Error = ErrorText(What);
    return false;
  };
  // Links are followed, so the rename replaces the file they point to and the link itself stays.
  const std::filesystem::path Target = FollowLinks(Path);
  struct stat Old {};
  const bool Exists = stat(Target.c_str(), &Old) == 0;
  if (Exists && !S_ISREG(Old.st_mode)) {
    // Fail builds its text from errno, so each check sets errno before calling it.
    errno = EEXIST;
    return Fail("not a regular file: " + Target.string());
  }
  if (Exists && IsReadOnlyFile(Target)) {
    errno = EACCES;
    return Fail("read-only file: " + Target.string());
  }
  const std::filesystem::path Temporary = TemporaryName(Target);
  // The temporary file holds the whole text: nobody else may read it
  // before it has the old file's mode.
  const int Fd =
      CreateNew(Temporary, O_WRONLY | O_CLOEXEC, Exists ? 0600 : 0666);
  // A new file is created 0666 and left to the umask. When a file is being replaced, its old mode
  // is copied below.
  if (Fd < 0)
    return Fail("cannot create " + Temporary.string());
  if (Exists) {
    // The owner first: changing it may clear set-id bits that the mode
    // then puts back. Only the superuser may give a file away; anyone else
    // keeps the file as their own.
    if ((Old.st_uid != geteuid() || Old.st_gid != getegid()) &&
        fchown(Fd, Old.st_uid, Old.st_gid) != 0)
      errno = 0;
    // The mode is copied with its set-id and sticky bits after the owner change. If that fails,
    // the temporary is abandoned and the old file stays as it was.
    if (fchmod(Fd, Old.st_mode & 07777) != 0) {
      Abandon(Fd, Temporary);
      return Fail("cannot set the mode of " + Temporary.string());
    }
  }
  if (!WriteAll(Fd, Bytes)) {
    Abandon(Fd, Temporary);
    return Fail("cannot write " + Temporary.string());
  }
  // fsync and close are both checked before the rename, so a failed flush stops here and the old
  // file stays in place.
  const bool Synced = fsync(Fd) == 0;
  const bool Closed = close(Fd) == 0;
  if (!Synced || !Closed) {
    Abandon(-1, Temporary);
    return Fail("cannot write " + Temporary.string());
  }
  // rename swaps the new file in under the target's name in one step. On failure the temporary is
  // removed and the old file is untouched.
  if (rename(Temporary.c_str(), Target.c_str()) != 0) {
    Abandon(-1, Temporary);
    return Fail("cannot replace " + Target.string());
  }
  return true;
}

bool WriteNewFile(const std::filesystem::path &Path, std::string_view Bytes,
                  std::string *Error, int Mode) {
  // Created with no more than Mode allows; fchmod then gives exactly Mode,
  // bits the umask took included.
  const int Fd = CreateNew(Path, O_WRONLY | O_CLOEXEC,
                           Mode < 0 ? 0666u : static_cast<unsigned>(Mode));
  if (Fd < 0) {
    if (Error)
      *Error = ErrorText("cannot create " + Path.string());
    return false;
  }
  // Only an explicit Mode is forced with fchmod. With Mode < 0 the file keeps 0666 less the umask.
  if (Mode >= 0 && fchmod(Fd, static_cast<mode_t>(Mode)) != 0) {
    if (Error)
      *Error = ErrorText("cannot set the mode of " + Path.string());
    Abandon(Fd, Path);
    return false;
  }
  const bool Written = WriteAll(Fd, Bytes) && fsync(Fd) == 0;
  if (!Written || close(Fd) != 0) {
    if (Error)
      *Error = ErrorText("cannot write " + Path.string());
    // If the write or fsync failed, close was never reached and Abandon closes Fd. If only close
    // failed, the descriptor is already released. Either way the new file is removed, since it did
    // not exist before.
    Abandon(Written ? -1 : Fd, Path);
    return false;
  }
  return true;
}

bool WriteFileInPlace(const std::filesystem::path &Path, std::string_view Bytes,
                      std::string_view Old, std::string *Error) {
  // Writing through the existing file keeps its inode, owner and hard links. Links are followed
  // for both the read-only check and the open.
  const std::filesystem::path Target = FollowLinks(Path);
  auto Fail = [&](const std::string &What) {
    if (Error)
      *Error = ErrorText(What);
    return false;
  };
  if (IsReadOnlyFile(Target)) {
    errno = EACCES;
    return Fail("read-only file: " + Target.string());
  }
  const int Fd = open(Target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0)
    return Fail("cannot open " + Target.string());
  struct stat Status {};
  if (fstat(Fd, &Status) != 0 || !S_ISREG(Status.st_mode)) {
    close(Fd);
    errno = EEXIST;
    return Fail("not a regular file: " + Target.string());
  }
  // Put rewrites from offset 0, truncates to the new length and syncs, so a shorter content leaves
  // no old tail behind.
  auto Put = [Fd](std::string_view Content) {
    return lseek(Fd, 0, SEEK_SET) == 0 && WriteAll(Fd, Content) &&
           ftruncate(Fd, static_cast<off_t>(Content.size())) == 0 &&
           fsync(Fd) == 0;
  };
  if (!Put(Bytes)) {
    const int Saved = errno;
    // After a failure the old content is written back once, with its result ignored, and the error
    // reported is the one from the first failure.
    Put(Old);
    close(Fd);
    errno = Saved;
    return Fail("cannot write " + Target.string());
  }
  if (close(Fd) != 0)
    return Fail("cannot write " + Target.string());
  return true;
}

bool CanCreateBeside(const std::filesystem::path &File, std::string *Error) {
  // The probe takes a real temporary's name in the link target's folder and is removed at once. It
  // tests whether WriteFileAtomically could create its temporary there.
  const std::filesystem::path Probe = TemporaryName(FollowLinks(File));
  const int Fd = CreateNew(Probe, O_WRONLY | O_CLOEXEC, 0600);
  if (Fd < 0) {
    if (Error)
      *Error = ErrorText("cannot create " + Probe.string());
    return false;
  }
  close(Fd);
  unlink(Probe.c_str());
  return true;
}

int RegularFileMode(const std::filesystem::path &Path) {
  struct stat Status {};
  if (stat(Path.c_str(), &Status) != 0 || !S_ISREG(Status.st_mode))
    return -1;
  // Only the permission bits 0777 are returned; set-id and sticky bits are dropped.
  return static_cast<int>(Status.st_mode & 0777);
}

bool IsTemporaryFileOf(std::string_view Name, std::string_view Target,
                       long *Pid) {
  // "<Target>.tmp<digits>-<digits>"
  const std::string Prefix = std::string(Target) + ".tmp";
  if (!StartsWith(Name, Prefix))
    return false;
  Name.remove_prefix(Prefix.size());
  const size_t Dash = Name.find('-');
  // The pid part must have one to nine digits and the counter at least one. Nine digits always fit
  // in a long, so stol below cannot throw; for example, "a.ini.tmp42-3" yields Pid 42.
  if (Dash == 0 || Dash == std::string_view::npos || Dash + 1 == Name.size() ||
      Dash > 9)
    return false;
  const auto AllDigits = [](std::string_view Digits) {
    return std::all_of(Digits.begin(), Digits.end(),
                       [](char c) { return c >= '0' && c <= '9'; });
  };
  if (!AllDigits(Name.substr(0, Dash)) || !AllDigits(Name.substr(Dash + 1)))
    return false;
  if (Pid)
    *Pid = std::stol(std::string(Name.substr(0, Dash)));
  return true;
}

std::string EditorTextOf(std::string_view Decoded) {
  std::string Text;
  Text.reserve(Decoded.size());
  for (size_t i = 0; i < Decoded.size(); ++i) {
    // A lone CR and a CR LF pair each become one LF, so "a\r\nb\rc" gives "a\nb\nc".
    if (Decoded[i] == '\r') {
      Text += '\n';
      if (i + 1 < Decoded.size() && Decoded[i + 1] == '\n')
        ++i;
    } else {
      Text += Decoded[i];
    }
  }
  return Text;
}

bool LoadTextFile(const std::filesystem::path &Path, std::string &Text) {
  std::string Bytes;
  if (!ReadFileBytes(Path, Bytes))
    return false;
  // No decode flags are requested, so undecodable bytes show only as U+FFFD in the text.
  Text = EditorTextOf(DecodeText(Bytes));
  return true;
}
