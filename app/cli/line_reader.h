// Lines of a file or of standard input, read as they come.
//
// The reader holds one line at a time, so that an endless stream is
// evaluated line by line and a huge file takes no more memory than its
// longest line. A line longer than LongestHeldLine cannot compile anyway;
// it is handed out in pieces as it is read, never held whole.
//
// Decoding follows the window's rules as far as a stream allows: a
// byte-order mark at the start (UTF-8, UTF-16, UTF-32, GB18030) selects
// the encoding of the whole stream; without one, the choice between UTF-8
// and GB18030 is made for each line, since the stream cannot be read to
// its end first: a line that is valid UTF-8 is UTF-8, any other line
// GB18030. Bytes that cannot be decoded become U+FFFD. CR LF, CR and LF
// all end a line.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

class TLineReader {
public:
  // A line that the compiler's text limit (1 MiB) refuses for sure: even
  // with every "×" and "÷" (two bytes) replaced by one-byte signs, and
  // every other character kept at one byte or more, it stays too long.
  static constexpr size_t LongestHeldLine = size_t{2} << 20;

  // Reads from Fd (not closed here). BeforeWait is called before every
  // read that may have to wait for input, so that the caller can show
  // what it has done so far.
  explicit TLineReader(int Fd, std::function<void()> BeforeWait = {});
  ~TLineReader();
  TLineReader(const TLineReader &) = delete;
  TLineReader &operator=(const TLineReader &) = delete;

  struct TPiece {
    std::string Text;      // UTF-8, without the line break
    bool First = true;     // the line starts with this piece
    bool Last = true;      // the line ends with this piece
    bool Replaced = false; // bytes of it were read as U+FFFD
  };

  // The next line, or the next piece of a line longer than
  // LongestHeldLine. False at the end of the input, or when reading
  // failed: Error() then says why.
  bool Next(TPiece &Piece);
  const std::string &Error() const { return ReadError; }

private:
  struct TState;
  std::unique_ptr<TState> State;
  std::string ReadError;
};
