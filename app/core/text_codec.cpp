#include "core/text_codec.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iconv.h>
#include <iterator>
#include <unistd.h>

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD

// Converts with iconv; an undecodable unit of UnitSize bytes becomes
// U+FFFD and decoding goes on behind it.
std::string ConvertToUtf8(std::string_view Bytes, const char *From,
                          size_t UnitSize) {
  iconv_t Converter = iconv_open("UTF-8", From);
  if (Converter == reinterpret_cast<iconv_t>(-1))
    return std::string(Bytes); // no converter: keep the bytes as they are
  std::string Out;
  Out.reserve(Bytes.size() * 2);
  char *In = const_cast<char *>(Bytes.data());
  size_t InLeft = Bytes.size();
  char Buffer[4096];
  while (InLeft > 0) {
    char *OutPtr = Buffer;
    size_t OutLeft = sizeof Buffer;
    const size_t Result = iconv(Converter, &In, &InLeft, &OutPtr, &OutLeft);
    Out.append(Buffer, static_cast<size_t>(OutPtr - Buffer));
    if (Result != static_cast<size_t>(-1))
      continue;
    if (errno == E2BIG)
      continue;
    // EILSEQ or EINVAL (truncated at the end): skip one unit.
    Out += Replacement;
    const size_t Skip = std::min(UnitSize, InLeft);
    In += Skip;
    InLeft -= Skip;
    iconv(Converter, nullptr, nullptr, nullptr, nullptr);
  }
  iconv_close(Converter);
  return Out;
}

bool StartsWith(std::string_view Text, std::string_view Prefix) {
  return Text.substr(0, Prefix.size()) == Prefix;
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
    if (i + Length > n)
      return false;
    for (size_t k = 1; k < Length; ++k) {
      const auto t = static_cast<unsigned char>(Bytes[i + k]);
      if ((t & 0xC0) != 0x80)
        return false;
      Code = (Code << 6) | (t & 0x3F);
    }
    if ((Length == 3 && Code < 0x800) || (Length == 4 && Code < 0x10000) ||
        (Code >= 0xD800 && Code <= 0xDFFF) || Code > 0x10FFFF)
      return false;
    i += Length;
  }
  return true;
}

std::string DecodeText(std::string_view Bytes) {
  if (StartsWith(Bytes, "\xEF\xBB\xBF")) {
    Bytes.remove_prefix(3);
    return IsValidUtf8(Bytes) ? std::string(Bytes)
                              : ConvertToUtf8(Bytes, "UTF-8", 1);
  }
  if (StartsWith(Bytes, std::string_view("\xFF\xFE\0\0", 4)))
    return ConvertToUtf8(Bytes.substr(4), "UTF-32LE", 4);
  if (StartsWith(Bytes, std::string_view("\0\0\xFE\xFF", 4)))
    return ConvertToUtf8(Bytes.substr(4), "UTF-32BE", 4);
  if (StartsWith(Bytes, "\xFF\xFE"))
    return ConvertToUtf8(Bytes.substr(2), "UTF-16LE", 2);
  if (StartsWith(Bytes, "\xFE\xFF"))
    return ConvertToUtf8(Bytes.substr(2), "UTF-16BE", 2);
  if (StartsWith(Bytes, "\x84\x31\x95\x33")) // the GB18030 mark
    return ConvertToUtf8(Bytes.substr(4), "GB18030", 1);
  if (IsValidUtf8(Bytes))
    return std::string(Bytes);
  return ConvertToUtf8(Bytes, "GB18030", 1);
}

bool ReadFileBytes(const std::filesystem::path &Path, std::string &Bytes) {
  std::ifstream In(Path, std::ios::binary);
  if (!In)
    return false;
  Bytes.assign(std::istreambuf_iterator<char>(In),
               std::istreambuf_iterator<char>());
  return !In.bad();
}

bool WriteFileAtomically(const std::filesystem::path &Path,
                         std::string_view Bytes, std::string *Error) {
  static std::atomic<unsigned> Counter{0};
  auto Fail = [&](const std::string &What) {
    if (Error)
      *Error = What + ": " + std::strerror(errno);
    return false;
  };
  std::filesystem::path Temporary = Path;
  Temporary += ".tmp" + std::to_string(getpid()) + "-" +
               std::to_string(Counter.fetch_add(1));
  const int Fd =
      open(Temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (Fd < 0)
    return Fail("cannot create " + Temporary.string());
  size_t Done = 0;
  while (Done < Bytes.size()) {
    const ssize_t Written = write(Fd, Bytes.data() + Done, Bytes.size() - Done);
    if (Written < 0 && errno == EINTR)
      continue;
    if (Written <= 0) {
      const int Saved = errno;
      close(Fd);
      unlink(Temporary.c_str());
      errno = Saved;
      return Fail("cannot write " + Temporary.string());
    }
    Done += static_cast<size_t>(Written);
  }
  const bool Synced = fsync(Fd) == 0;
  const bool Closed = close(Fd) == 0;
  if (!Synced || !Closed) {
    const int Saved = errno;
    unlink(Temporary.c_str());
    errno = Saved;
    return Fail("cannot write " + Temporary.string());
  }
  if (rename(Temporary.c_str(), Path.c_str()) != 0) {
    const int Saved = errno;
    unlink(Temporary.c_str());
    errno = Saved;
    return Fail("cannot replace " + Path.string());
  }
  return true;
}

bool LoadTextFile(const std::filesystem::path &Path, std::string &Text) {
  std::string Bytes;
  if (!ReadFileBytes(Path, Bytes))
    return false;
  const std::string Decoded = DecodeText(Bytes);
  Text.clear();
  Text.reserve(Decoded.size());
  for (size_t i = 0; i < Decoded.size(); ++i) {
    if (Decoded[i] == '\r') {
      Text += '\n';
      if (i + 1 < Decoded.size() && Decoded[i + 1] == '\n')
        ++i;
    } else {
      Text += Decoded[i];
    }
  }
  return true;
}
