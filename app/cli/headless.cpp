#include "cli/headless.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <unistd.h>

#include "cli/line_reader.h"
#include "core/line_evaluation.h"
#include "core/result_format.h"

namespace {

constexpr std::string_view ExpressionSource = "-e";
constexpr std::string_view StandardInputSource = "<stdin>";
// The compiler's error for a text over its length limit.
constexpr int32_t TooLongErrorCode = 3;
// RunChecked takes milliseconds in an int; longer limits are this one.
constexpr double LongestTimeoutMs = 2'000'000'000.0;

// Whether a compiled text may run long: only an integral loops. A name
// that merely holds "ff" only costs a flush.
bool MayRunLong(const std::string &Text) {
  for (size_t i = 0; i + 1 < Text.size(); ++i) {
    if ((Text[i] == 'F' || Text[i] == 'f') &&
        (Text[i + 1] == 'F' || Text[i + 1] == 'f'))
      return true;
  }
  return false;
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
    : Options(Options), Out(Out), Err(Err),
      Kept(std::make_unique<TKeptCompiler>()) {
  Kept->Compiler.SetEnabledFastCode(Options.FastCode);
  Scope.SetStrictNames(Options.StrictNames);
  if (Options.TimeoutSeconds > 0) {
    // A limit below a millisecond still limits.
    const double Ms = std::ceil(Options.TimeoutSeconds * 1000.0);
    TimeoutMs = static_cast<int>(std::min(Ms, LongestTimeoutMs));
  }
}

void THeadless::EvaluateExpression(std::string_view Text) {
  for (const std::string &Line : SplitLines(Text, true)) {
    if (Interrupted())
      return;
    EvaluateLine(Line, std::string(ExpressionSource), ++ExpressionLines);
  }
}

void THeadless::EvaluateFile(const std::string &Path) {
  const bool Standard = Path == "-";
  const int Fd =
      Standard ? STDIN_FILENO : open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (Fd < 0) {
    Report("tallix: cannot read '" + Path + "': " + std::strerror(errno));
    Raise(ExitBadUsage);
    return;
  }
  const std::string Source = Standard ? std::string(StandardInputSource) : Path;
  // What is printed so far is shown before the reader waits for more, so
  // that a pipe is answered line by line (and a signal then loses nothing).
  TLineReader Reader(Fd, [this] {
    Out.flush();
    if (Signals)
      Signals->SetWaiting(true);
  });
  TLineReader::TPiece Piece;
  int64_t Number = 0; // an endless stream passes any int
  bool ReplacementReported = false;
  bool Note = false; // of the long line being copied
  for (;;) {
    const bool More = !Interrupted() && Reader.Next(Piece);
    if (Signals)
      Signals->SetWaiting(false);
    if (!More)
      break;
    if (Piece.First)
      ++Number;
    if (Piece.Replaced && !ReplacementReported) {
      // Once for each source: a binary file would repeat it on every line.
      Report(Source + ":" + std::to_string(Number) +
             ": bytes that are not text in any known encoding were read as "
             "U+FFFD");
      Raise(ExitLineFailed);
      ReplacementReported = true;
    }
    if (Piece.First && Piece.Last) {
      EvaluateLine(Piece.Text, Source, Number);
      continue;
    }
    // A line too long to compile is copied as it comes, as a line that
    // fails to compile is; a note stays a note.
    if (Piece.First) {
      Note = !Piece.Text.empty() && Piece.Text.front() == ';';
      if (!Note) {
        Report(Source + ":" + std::to_string(Number) + ": " +
               ErrorText(TooLongErrorCode));
        Raise(ExitLineFailed);
      }
    }
    Out << (Options.SignReplacement && !Note ? ShowSigns(Piece.Text)
                                             : Piece.Text);
    if (Piece.Last)
      Out << '\n';
  }
  if (!Reader.Error().empty()) {
    Report("tallix: cannot read '" + Path + "': " + Reader.Error());
    Raise(ExitBadUsage);
  }
  if (!Standard)
    close(Fd);
}

void THeadless::EvaluateLine(const std::string &Line, const std::string &Source,
                             int64_t Number) {
  HostError.clear();
  // The limit is for the whole line: expanding its definitions, checking
  // a definition and every run (with decimals the code runs twice, and the
  // second run gets what the first one left).
  using namespace std::chrono;
  const std::optional<steady_clock::time_point> Deadline =
      TimeoutMs > 0
          ? std::optional(steady_clock::now() + milliseconds(TimeoutMs))
          : std::nullopt;
  const TStopCheck Stop = [this, &Deadline] {
    return Interrupted() || (Deadline && steady_clock::now() >= *Deadline);
  };
  auto Runner = [this, &Deadline](TCompile &Compiler) -> TRunResult {
    int Limit = 0;
    if (Deadline) {
      const auto Left = ceil<milliseconds>(*Deadline - steady_clock::now());
      if (Left.count() <= 0)
        return {std::nan(""), TRunFault::Stopped};
      Limit = static_cast<int>(Left.count());
    }
    // A line that may run long (an integral, here or in a definition)
    // finds what came before it already written.
    if (MayRunLong(Compiler.GetText()))
      Out.flush();
    if (Signals && !Signals->Enter(Compiler))
      return {std::nan(""), TRunFault::Stopped};
    const TRunResult Result = Compiler.RunChecked(Limit);
    if (Signals)
      Signals->Leave();
    if (Result.Fault == TRunFault::NotCompiled)
      HostError = Compiler.GetHostError();
    return Result;
  };
  const TPageOutcome Outcome = EvaluatePageLine(Scope, Line, Options.Decimals,
                                                ".", Runner, Kept.get(), Stop);
  // A signal stopped the line: it is left out, as a line never read.
  if (Interrupted())
    return;
  const std::string Where = Source + ":" + std::to_string(Number) + ": ";
  // The line as the page now holds it, for the lines below.
  std::string Written = Line;
  const std::string Shown =
      Options.SignReplacement && Outcome.Kind != TPageLineKind::Skipped
          ? ShowSigns(Line)
          : Line;
  bool Failed = true;
  switch (Outcome.Kind) {
  case TPageLineKind::Skipped:
    Out << Line << '\n';
    Failed = false;
    break;
  case TPageLineKind::Value:
    Written += "=" + Outcome.Text;
    Out << Shown << '=' << Outcome.Text << '\n';
    if (Options.CopyResult)
      Out << Outcome.Text << '\n';
    Failed = false;
    break;
  case TPageLineKind::Definition:
    // Never rewritten: "=value" would change what the line defines.
    Out << Shown << '\n';
    Failed = false;
    break;
  case TPageLineKind::Error:
    Out << Shown << '\n';
    // FILE:LINE:COLUMN where the compiler could tell the place.
    Report((Outcome.ErrorColumn > 0
                ? Source + ":" + std::to_string(Number) + ":" +
                      std::to_string(Outcome.ErrorColumn) + ": "
                : Where) +
           ErrorText(Outcome.ErrorCode, Outcome.Plain));
    break;
  case TPageLineKind::Fault:
    Out << Shown << '\n';
    Report(Where + "fault: " + FaultText(Outcome.Fault));
    break;
  case TPageLineKind::DefinitionError:
    Out << Shown << '\n';
    Report(Where + "error in definition: " +
           PageProblemText(Outcome.Problem, Options.English));
    break;
  case TPageLineKind::ScriptError:
    Out << Shown << '\n';
    Report(Where +
           (Outcome.Problem.Error == TPageError::UnknownName
                ? "error: "
                : "error in the definitions used: ") +
           PageProblemText(Outcome.Problem, Options.English));
    break;
  }
  // Names the value counted as 0.
  if (!Outcome.Unknown.empty())
    Report(Where +
           "warning: " + UnknownNamesText(Outcome.Unknown, Options.English));
  // Wrong definitions the line would have used: it did without them.
  for (const TPageProblem &Ignored : Outcome.Ignored)
    Report(Where + "warning: the definition at " + PlaceOf(Ignored.Line) +
           " is ignored: " + PageProblemText(Ignored, Options.English));
  // The page keeps what the lines below may still need, each definition
  // with where it came from.
  const bool Defines = Outcome.Kind == TPageLineKind::Definition ||
                       Outcome.Kind == TPageLineKind::DefinitionError;
  Scope.AddLine(Written, &Outcome,
                Defines ? Source + ":" + std::to_string(Number)
                        : std::string());
  if (Failed)
    Raise(ExitLineFailed);
}

std::string THeadless::PlaceOf(int PageLine) const {
  std::string Place = Scope.SourceOf(PageLine);
  return !Place.empty() ? Place : "line " + std::to_string(PageLine + 1);
}

std::string THeadless::ErrorText(int32_t Code, const std::string &Plain) const {
  return "error " + std::to_string(Code) + ": " +
         (!Options.English ? TCompile::GetErrorGB(Code)
          : Plain.empty()  ? TCompile::GetErrorPlain(Code)
                           : Plain);
}

std::string THeadless::FaultText(TRunFault Fault) const {
  const std::string Limit =
      FormatGeneral(static_cast<double>(TimeoutMs) / 1000.0);
  if (!Options.English) {
    std::string Text = TCompile::GetRunFaultGB(Fault);
    if (Fault == TRunFault::Stopped)
      Text += "（超过时限 " + Limit + " 秒）";
    if (Fault == TRunFault::NotCompiled && !HostError.empty())
      Text += "：" + HostError;
    return Text;
  }
  switch (Fault) {
  case TRunFault::Stopped:
    return "stopped after the time limit of " + Limit + " s";
  case TRunFault::NotCompiled:
    if (!HostError.empty())
      return TCompile::GetRunFaultEnglish(Fault) + ": " + HostError;
    break;
  case TRunFault::None:
    return "unknown fault";
  default:
    break;
  }
  return TCompile::GetRunFaultEnglish(Fault);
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
