// Evaluation of editor lines: one line compiled, run and formatted, and
// the Enter of the calculator built on the editor operations.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/editor_operations.h"
#include "core/settings_store.h"
#include "tcompile/TCompile.h"

// Runs compiled code; the window runs it on a worker thread so that it can
// stay responsive and stop a long run. The default is TCompile::RunChecked.
using TRunner = std::function<TRunResult(TCompile &)>;

enum class TLineKind {
  Skipped, // an empty line or a note: nothing to do
  Value,   // Text is the result text
  Error,   // Text is the compiler's message for ErrorCode
  Fault,   // the run failed (Fault says how); nothing is written
};

struct TLineOutcome {
  TLineKind Kind = TLineKind::Skipped;
  std::string Text;
  int32_t ErrorCode = 0;
  // Error: where the compiler found it, as a byte offset in the text it
  // was given (Stored), -1 when not known.
  int32_t ErrorOffset = -1;
  std::string Stored;
  std::string Plain; // Error: the message in plain English
  TRunFault Fault = TRunFault::None;
  // The names of the compiled text that count as 0 (see UnknownNames),
  // once the text compiled.
  std::vector<std::string> Unknown;
};

// Elements of the zero-filled array that an expression reads as Arr(i).
inline constexpr uint32_t ArrLength = 1024;

// Replaces "×" by "*" and "÷" by "/".
std::string ReplaceSigns(std::string Line);

// The column of Line (1-based, in characters) where a compile error found
// at byte Offset of the compiler's text Stored stands, or 0 when it cannot
// be told: the offset is not known, or Stored is not the line with its
// signs replaced up to and including that byte (definitions rewrote it).
int ErrorColumn(const std::string &Line, const std::string &Stored,
                int32_t Offset);

// A compiler kept from one evaluation to the next, with the array its
// code reads. A new compiler maps memory of its own for its code, and
// a stream of many lines would pay for that line by line.
struct TKeptCompiler {
  TCompile Compiler;
  std::vector<double> Arr = std::vector<double>(ArrLength, 0.0);
};

// The names a compiled text brought in that nothing declares or defines:
// the parameters the compiler added for them, whose cells hold 0. Upper
// case, in the order the text meets them; "E" (the constant e) and the
// names the compiler and the page make for themselves are not among them.
std::vector<std::string> UnknownNames(const TCompile &Compiler);

// Asked once a text has compiled, with its unknown names (perhaps none):
// true stops the evaluation before the code runs (the outcome is then
// Skipped).
using TUnknownCheck = std::function<bool(const std::vector<std::string> &)>;

// Evaluates one line: empty lines and notes (first character ";") are
// skipped; a compile error gives the simplified-Chinese message; otherwise
// the value is written with Decimals (0 to 9) decimals. With decimals set,
// the code runs twice (the second run decides the text), so that a random
// expression is formatted as its fixed-point value only when its first
// value had a fractional part. Every evaluation seeds the random generator
// with a seed no other evaluation of the process gets. Kept, when given, is
// used instead of a compiler of its own. Refuse, when given, may stop a
// text with unknown names.
TLineOutcome EvaluateText(const std::string &Line, int Decimals,
                          const std::string &Separator = ".",
                          const TRunner &Runner = {},
                          TKeptCompiler *Kept = nullptr,
                          const TUnknownCheck &Refuse = {});

// Where the line evaluation gets the options and what it calls.
struct TLineEvaluation {
  TEditorOperations *Editor = nullptr;
  const TSettingsStore *Settings = nullptr;
  std::function<void(const std::string &)> SetClipboardText; // may be empty
  std::function<void(TEditorOperations &)> TakeSnapshot;     // may be empty
  TRunner Runner;                                            // may be empty
  std::string DecimalSeparator = ".";
  bool EnglishMessages = false; // compile errors through GetErrorPlain
};

// The Enter on the caret's line: a snapshot, then the evaluation; a result
// is appended to the line as "=" and the value (and on the clipboard and
// on a new line below when those options are on); a compile error goes to
// a new last line (in English with EnglishMessages). The caller then inserts
// the line break at the caret.
// Writes an evaluation's outcome into the editor: a compile error as the
// last line (Text is its message, in the language of the window), a value
// behind line Line (and on the clipboard and the next line, as the settings
// say); other kinds write nothing.
void WriteLineOutcome(const TLineEvaluation &Context, int Line, TLineKind Kind,
                      const std::string &Text);
TLineOutcome LineEvaluation(const TLineEvaluation &Context);
