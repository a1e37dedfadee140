#include "cli/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <optional>
#include <string_view>
#include <unistd.h>

#include "core/text_codec.h"

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD
constexpr size_t ChunkSize = 65536;

// Converts to UTF-8 piece by piece: a sequence cut at the end of one piece
// is completed by the next. An undecodable unit of UnitSize bytes becomes
// U+FFFD and decoding goes on behind it.
class TConverter {
public:
  TConverter(const char *From, size_t UnitSize)
      : Handle(iconv_open("UTF-8", From)), UnitSize(UnitSize) {}
  ~TConverter() {
    if (Valid())
      iconv_close(Handle);
  }
  TConverter(const TConverter &) = delete;
  TConverter &operator=(const TConverter &) = delete;

  // Appends the text of Bytes to Out; with Final a cut sequence at the
  // end is undecodable. The number of U+FFFD written.
  size_t Convert(std::string_view Bytes, bool Final, std::string &Out) {
    if (!Valid()) {
      Out.append(Bytes); // no converter: keep the bytes as they are
      return 0;
    }
    std::string Input = std::move(Carry);
    Carry.clear();
    Input.append(Bytes);
    char *In = Input.data();
    size_t InLeft = Input.size();
    size_t Replaced = 0;
    char Buffer[4096];
    while (InLeft > 0) {
      char *OutPtr = Buffer;
      size_t OutLeft = sizeof Buffer;
      const size_t Result = iconv(Handle, &In, &InLeft, &OutPtr, &OutLeft);
      Out.append(Buffer, static_cast<size_t>(OutPtr - Buffer));
      if (Result != static_cast<size_t>(-1) || errno == E2BIG)
        continue;
      if (errno == EINVAL && !Final) {
        Carry.assign(In, InLeft);
        break;
      }
      Out += Replacement;
      ++Replaced;
      const size_t Skip = std::min(UnitSize, InLeft);
      In += Skip;
      InLeft -= Skip;
      iconv(Handle, nullptr, nullptr, nullptr, nullptr);
    }
    return Replaced;
  }
  void Reset() {
    Carry.clear();
    if (Valid())
      iconv(Handle, nullptr, nullptr, nullptr, nullptr);
  }

private:
  bool Valid() const { return Handle != reinterpret_cast<iconv_t>(-1); }

  iconv_t Handle;
  size_t UnitSize;
  std::string Carry; // a sequence cut at the end of the last piece
};

enum class TEncoding {
  Undecided, // the first bytes may still be a byte-order mark
  PerLine,   // no mark: each line UTF-8 if it is valid UTF-8, else GB18030
  Utf8,
  Gb18030,
  Wide, // UTF-16 or UTF-32: decoded as read, lines split in UTF-8
};

struct TMark {
  std::string_view Bytes;
  TEncoding Encoding;
  const char *Name; // for the converter of a wide encoding
  size_t UnitSize;
};

// Longer marks first: the UTF-32LE mark begins with the UTF-16LE one.
constexpr TMark Marks[] = {
    {"\xEF\xBB\xBF", TEncoding::Utf8, "UTF-8", 1},
    {std::string_view("\xFF\xFE\0\0", 4), TEncoding::Wide, "UTF-32LE", 4},
    {std::string_view("\0\0\xFE\xFF", 4), TEncoding::Wide, "UTF-32BE", 4},
    {"\xFF\xFE", TEncoding::Wide, "UTF-16LE", 2},
    {"\xFE\xFF", TEncoding::Wide, "UTF-16BE", 2},
    {"\x84\x31\x95\x33", TEncoding::Gb18030, "GB18030", 1},
};

// True when more bytes could still make Start a longer mark than it holds.
bool CouldGrowIntoMark(std::string_view Start) {
  for (const TMark &Mark : Marks)
    if (Start.size() < Mark.Bytes.size() &&
        Mark.Bytes.substr(0, Start.size()) == Start)
      return true;
  return false;
}

// Valid UTF-8 but for a sequence cut at the end.
bool IsValidUtf8Start(std::string_view Bytes) {
  if (IsValidUtf8(Bytes))
    return true;
  for (size_t Cut = 1; Cut <= 3 && Cut < Bytes.size(); ++Cut)
    if (IsValidUtf8(Bytes.substr(0, Bytes.size() - Cut)))
      return true;
  return false;
}

} // namespace

struct TLineReader::TState {
  TState(int Fd, std::function<void()> BeforeWait)
      : Fd(Fd), BeforeWait(std::move(BeforeWait)) {}

  int Fd;
  std::function<void()> BeforeWait;
  TEncoding Encoding = TEncoding::Undecided;
  // Bytes read and not yet handed out, from Head on; in a wide encoding
  // already decoded to UTF-8.
  std::string Buffer;
  size_t Head = 0;
  size_t Scanned = 0;   // bytes from Head known to hold no line break
  bool Ended = false;   // the input is at its end
  bool AfterCr = false; // a LF next belongs to the last line break
  TConverter Gb{"GB18030", 1};
  TConverter Utf8{"UTF-8", 1};
  std::optional<TConverter> WideConverter;
  bool InLongLine = false;        // a long line is being handed out
  TConverter *LongLine = nullptr; // decodes it (none in a wide encoding)

  size_t Held() const { return Buffer.size() - Head; }

  // Appends read bytes, decoded at once in a wide encoding.
  void Take(std::string_view Bytes) {
    if (Encoding == TEncoding::Wide)
      WideConverter->Convert(Bytes, Ended, Buffer);
    else
      Buffer.append(Bytes);
  }

  // Reads one chunk. False with errno set when reading failed.
  bool Fill() {
    if (Head > 0) {
      Buffer.erase(0, Head);
      Head = 0;
    }
    if (BeforeWait)
      BeforeWait();
    char Chunk[ChunkSize];
    for (;;) {
      const ssize_t Got = read(Fd, Chunk, sizeof Chunk);
      if (Got < 0 && errno == EINTR)
        continue;
      if (Got < 0)
        return false;
      Ended = Got == 0;
      if (Encoding == TEncoding::Undecided)
        Buffer.append(Chunk, static_cast<size_t>(Got));
      else
        Take(std::string_view(Chunk, static_cast<size_t>(Got)));
      return true;
    }
  }

  // Reads until the first bytes show whether a mark is there.
  bool Decide() {
    while (!Ended && CouldGrowIntoMark(Buffer))
      if (!Fill())
        return false;
    Encoding = TEncoding::PerLine;
    for (const TMark &Mark : Marks) {
      if (std::string_view(Buffer).substr(0, Mark.Bytes.size()) != Mark.Bytes)
        continue;
      Encoding = Mark.Encoding;
      const std::string Rest = Buffer.substr(Mark.Bytes.size());
      Buffer.clear();
      if (Encoding == TEncoding::Wide)
        WideConverter.emplace(Mark.Name, Mark.UnitSize);
      Take(Rest);
      break;
    }
    return true;
  }

  // The text of a whole line.
  void Decode(std::string_view Line, TPiece &Piece) {
    Piece.Text.clear();
    Piece.Replaced = false;
    TConverter *Converter = nullptr;
    switch (Encoding) {
    case TEncoding::PerLine:
      Converter = IsValidUtf8(Line) ? nullptr : &Gb;
      break;
    case TEncoding::Utf8:
      Converter = IsValidUtf8(Line) ? nullptr : &Utf8;
      break;
    case TEncoding::Gb18030:
      Converter = &Gb;
      break;
    case TEncoding::Wide:
    case TEncoding::Undecided:
      break;
    }
    if (Converter == nullptr) {
      Piece.Text.assign(Line);
      // A wide decoder wrote U+FFFD for what it could not read. (A file
      // that holds U+FFFD itself is reported too: rare enough.)
      Piece.Replaced = Encoding == TEncoding::Wide &&
                       Line.find(Replacement) != std::string_view::npos;
      return;
    }
    Converter->Reset();
    Piece.Replaced = Converter->Convert(Line, true, Piece.Text) > 0;
  }

  // The text of a piece of a line too long to hold.
  void DecodeLong(std::string_view Bytes, bool Final, TPiece &Piece) {
    Piece.Text.clear();
    Piece.Replaced = false;
    if (LongLine == nullptr) {
      Piece.Text.assign(Bytes);
      Piece.Replaced = Encoding == TEncoding::Wide &&
                       Bytes.find(Replacement) != std::string_view::npos;
      return;
    }
    Piece.Replaced = LongLine->Convert(Bytes, Final, Piece.Text) > 0;
  }

  // The converter for a long line, chosen on its first LongestHeldLine
  // bytes; none in a wide encoding, which is UTF-8 by now.
  TConverter *LongLineConverter(std::string_view Start) {
    switch (Encoding) {
    case TEncoding::PerLine:
      return IsValidUtf8Start(Start) ? &Utf8 : &Gb;
    case TEncoding::Utf8:
      return &Utf8;
    case TEncoding::Gb18030:
      return &Gb;
    case TEncoding::Wide:
    case TEncoding::Undecided:
      break;
    }
    return nullptr;
  }
};

TLineReader::TLineReader(int Fd, std::function<void()> BeforeWait)
    : State(std::make_unique<TState>(Fd, std::move(BeforeWait))) {}

TLineReader::~TLineReader() = default;

bool TLineReader::Next(TPiece &Piece) {
  TState &S = *State;
  auto Failed = [this] {
    ReadError = std::strerror(errno);
    return false;
  };
  if (!ReadError.empty())
    return false;
  if (S.Encoding == TEncoding::Undecided && !S.Decide())
    return Failed();
  for (;;) {
    if (S.AfterCr) {
      if (S.Held() == 0 && !S.Ended) {
        if (!S.Fill())
          return Failed();
        continue;
      }
      if (S.Held() > 0 && S.Buffer[S.Head] == '\n')
        ++S.Head;
      S.AfterCr = false;
    }
    const std::string_view Held = std::string_view(S.Buffer).substr(S.Head);
    const size_t Break = Held.find_first_of("\r\n", S.Scanned);
    const bool InLongLine = S.InLongLine;
    if (Break != std::string_view::npos) {
      const std::string_view Line = Held.substr(0, Break);
      if (InLongLine)
        S.DecodeLong(Line, true, Piece);
      else
        S.Decode(Line, Piece);
      Piece.First = !InLongLine;
      Piece.Last = true;
      S.InLongLine = false;
      S.LongLine = nullptr;
      S.AfterCr = Held[Break] == '\r';
      S.Head += Break + 1;
      S.Scanned = 0;
      return true;
    }
    if (InLongLine && (Held.size() > 0 || S.Ended)) {
      // The next piece of a long line; the input's end ends the line.
      S.DecodeLong(Held, S.Ended, Piece);
      Piece.First = false;
      Piece.Last = S.Ended;
      if (S.Ended) {
        S.InLongLine = false;
        S.LongLine = nullptr;
      }
      S.Head = S.Buffer.size();
      S.Scanned = 0;
      return true;
    }
    if (!InLongLine && Held.size() > LongestHeldLine) {
      S.InLongLine = true;
      S.LongLine = S.LongLineConverter(Held);
      if (S.LongLine != nullptr)
        S.LongLine->Reset();
      S.DecodeLong(Held, false, Piece);
      Piece.First = true;
      Piece.Last = false;
      S.Head = S.Buffer.size();
      S.Scanned = 0;
      return true;
    }
    if (S.Ended) {
      if (Held.empty())
        return false;
      S.Decode(Held, Piece); // a last line without a line break
      Piece.First = Piece.Last = true;
      S.Head = S.Buffer.size();
      return true;
    }
    S.Scanned = Held.size();
    if (!S.Fill())
      return Failed();
  }
}
