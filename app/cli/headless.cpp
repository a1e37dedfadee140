#include "cli/headless.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#include "core/line_evaluation.h"
#include "core/result_format.h"
#include "core/text_codec.h"

namespace {

constexpr std::string_view Replacement = "\xEF\xBF\xBD"; // U+FFFD
constexpr std::string_view ExpressionSource = "-e";
constexpr std::string_view StandardInputSource = "<stdin>";
// RunChecked takes milliseconds in an int; longer limits are this one.
constexpr double LongestTimeoutMs = 2'000'000'000.0;

size_t CountOf(std::string_view Text, std::string_view Piece) {
  size_t Count = 0;
  for (size_t p = Text.find(Piece); p != std::string_view::npos;
       p = Text.find(Piece, p + Piece.size()))
    ++Count;
  return Count;
}

// Reads a descriptor to its end. False with errno set on failure.
bool ReadAll(int Fd, std::string &Bytes) {
  char Buffer[65536];
  for (;;) {
    const ssize_t Got = read(Fd, Buffer, sizeof Buffer);
    if (Got == 0)
      return true;
    if (Got < 0) {
      if (errno == EINTR)
        continue;
      return false;
    }
    Bytes.append(Buffer, static_cast<size_t>(Got));
  }
}

// The bytes of a file, or of standard input for "-". On failure Error
// says why.
bool ReadSource(const std::string &Path, std::string &Bytes,
                std::string &Error) {
  if (Path == "-") {
    if (ReadAll(STDIN_FILENO, Bytes))
      return true;
    Error = std::strerror(errno);
    return false;
  }
  const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    Error = std::strerror(errno);
    return false;
  }
  struct stat Status;
  bool Done = false;
  if (fstat(Fd, &Status) == 0 && S_ISDIR(Status.st_mode))
    errno = EISDIR;
  else
    Done = ReadAll(Fd, Bytes);
  if (!Done)
    Error = std::strerror(errno);
  close(Fd);
  return Done;
}

} // namespace

std::vector<std::string> SplitLines(std::string_view Text, bool KeepLastEmpty) {
  std::vector<std::string> Lines;
  size_t Start = 0;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] != '\r' && Text[i] != '\n')
      continue;
    Lines.emplace_back(Text.substr(Start, i - Start));
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n')
      ++i;
    Start = i + 1;
  }
  if (Start < Text.size() || KeepLastEmpty)
    Lines.emplace_back(Text.substr(Start));
  return Lines;
}

std::string ShowSigns(std::string_view Line) {
  std::string Shown;
  Shown.reserve(Line.size());
  for (const char c : Line) {
    if (c == '*')
      Shown += "×";
    else if (c == '/')
      Shown += "÷";
    else
      Shown += c;
  }
  return Shown;
}

THeadless::THeadless(const THeadlessOptions &Options, std::ostream &Out,
                     std::ostream &Err)
    : Options(Options), Out(Out), Err(Err) {
  if (Options.TimeoutSeconds > 0) {
    // A limit below a millisecond still limits.
    const double Ms = std::ceil(Options.TimeoutSeconds * 1000.0);
    TimeoutMs = static_cast<int>(std::min(Ms, LongestTimeoutMs));
  }
}

void THeadless::EvaluateExpression(std::string_view Text) {
  for (const std::string &Line : SplitLines(Text, true))
    EvaluateLine(Line, std::string(ExpressionSource), ++ExpressionLines);
}

void THeadless::EvaluateFile(const std::string &Path) {
  std::string Bytes;
  std::string Error;
  if (!ReadSource(Path, Bytes, Error)) {
    Report("tallix: cannot read '" + Path + "': " + Error);
    Raise(ExitBadUsage);
    return;
  }
  const std::string Source =
      Path == "-" ? std::string(StandardInputSource) : Path;
  const std::string Text = DecodeText(Bytes);
  const std::vector<std::string> Lines = SplitLines(Text, false);
  // Decoding writes U+FFFD for bytes it cannot read. (A file in UTF-16
  // or UTF-32 that holds U+FFFD itself is reported too: rare enough.)
  if (CountOf(Text, Replacement) > CountOf(Bytes, Replacement)) {
    const auto First =
        std::find_if(Lines.begin(), Lines.end(), [](const std::string &Line) {
          return Line.find(Replacement) != std::string::npos;
        });
    Report(Source + ":" + std::to_string(First - Lines.begin() + 1) +
           ": bytes that are not text in any known encoding were read as "
           "U+FFFD");
    Raise(ExitLineFailed);
  }
  int Number = 0;
  for (const std::string &Line : Lines)
    EvaluateLine(Line, Source, ++Number);
}

void THeadless::EvaluateLine(const std::string &Line, const std::string &Source,
                             int Number) {
  HostError.clear();
  // With decimals the code runs twice: the limit is for the line, so the
  // second run gets what the first one left.
  std::optional<std::chrono::steady_clock::time_point> Deadline;
  auto Runner = [this, &Deadline](TCompile &Compiler) -> TRunResult {
    using namespace std::chrono;
    int Limit = TimeoutMs;
    if (TimeoutMs > 0) {
      const auto Now = steady_clock::now();
      if (!Deadline)
        Deadline = Now + milliseconds(TimeoutMs);
      const auto Left = ceil<milliseconds>(*Deadline - Now).count();
      if (Left <= 0)
        return {std::nan(""), TRunFault::Stopped};
      Limit = static_cast<int>(Left);
    }
    const TRunResult Result = Compiler.RunChecked(Limit);
    if (Result.Fault == TRunFault::NotCompiled)
      HostError = Compiler.GetHostError();
    return Result;
  };
  const TLineOutcome Outcome =
      EvaluateText(Line, Options.Decimals, ".", Runner);
  if (Outcome.Kind == TLineKind::Skipped) {
    Out << Line << '\n';
    return;
  }
  const std::string Shown = Options.SignReplacement ? ShowSigns(Line) : Line;
  const std::string Where = Source + ":" + std::to_string(Number) + ": ";
  switch (Outcome.Kind) {
  case TLineKind::Value:
    Out << Shown << '=' << Outcome.Text << '\n';
    if (Options.CopyResult)
      Out << Outcome.Text << '\n';
    return;
  case TLineKind::Error:
    Out << Shown << '\n';
    Report(Where + "error " + std::to_string(Outcome.ErrorCode) + ": " +
           (Options.English ? TCompile::GetErrorEnglish(Outcome.ErrorCode)
                            : Outcome.Text));
    break;
  case TLineKind::Fault:
  case TLineKind::Skipped:
    Out << Shown << '\n';
    Report(Where + "fault: " + FaultText(Outcome.Fault));
    break;
  }
  Raise(ExitLineFailed);
}

std::string THeadless::FaultText(TRunFault Fault) const {
  const std::string Limit =
      FormatGeneral(static_cast<double>(TimeoutMs) / 1000.0);
  if (!Options.English) {
    std::string Text = FaultMessage(Fault);
    if (Fault == TRunFault::Stopped)
      Text += "（超过时限 " + Limit + " 秒）";
    if (Fault == TRunFault::NotCompiled && !HostError.empty())
      Text += "：" + HostError;
    return Text;
  }
  switch (Fault) {
  case TRunFault::InvalidOperation:
    return "invalid operation";
  case TRunFault::DivisionByZero:
    return "division by zero";
  case TRunFault::Overflow:
    return "overflow";
  case TRunFault::BadAddress:
    return "array index out of range";
  case TRunFault::Stopped:
    return "stopped after the time limit of " + Limit + " s";
  case TRunFault::NotCompiled:
    return HostError.empty() ? "the compiled code cannot run"
                             : "the compiled code cannot run: " + HostError;
  case TRunFault::None:
    break;
  }
  return "unknown fault";
}

void THeadless::Report(const std::string &Message) {
  // Standard output first, so that a terminal shows both in order.
  Out.flush();
  Err << Message << '\n';
  Err.flush();
}

void THeadless::Raise(int AtLeast) {
  Status = std::max(Status, AtLeast);
}
