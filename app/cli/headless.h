// The calculator without a window.
//
// Lines given with -e or read from files are evaluated one after the
// other, each exactly as the editor evaluates the caret's line on Enter,
// and written to standard output as the editor then shows them: a value
// line as "EXPR=VALUE", a note, an empty line or a definition line
// unchanged, a line that fails unchanged, with the compiler's message or
// the run's fault on standard error as "SOURCE:LINE: ...". Results use "."
// as the decimal separator whatever the locale, so that scripts can read
// them.
//
// All lines given, -e texts and files in their order, make one page: a
// definition ("r := 2.5", "area(x) := PI*x^2") applies to the lines below
// it, and "ans" is the last result above.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/stop_signals.h"
#include "core/line_evaluation.h"
#include "core/page_script.h"
#include "tcompile/TCompile.h"

struct THeadlessOptions {
  int Decimals = 0;             // 0 to 9, as on the settings page
  bool SignReplacement = false; // show "*" and "/" as "×" and "÷"
  bool CopyResult = false;      // the result again on a line of its own
  bool English = false;         // compiler messages in English
  double TimeoutSeconds = 10;   // a longer run is stopped; 0: no limit
  bool FastCode = false;        // the compiler's fast mode (--fast)
  bool StrictNames = false;     // unknown names are errors (--strict)
};

// Exit statuses of the command line.
inline constexpr int ExitAllEvaluated = 0;
inline constexpr int ExitLineFailed = 1; // a line failed, or bytes were lost
inline constexpr int ExitBadUsage =
    2; // bad options, a file not read or written

class THeadless {
public:
  THeadless(const THeadlessOptions &Options, std::ostream &Out,
            std::ostream &Err);

  // The text of one -e: usually one line; line breaks inside it start
  // further lines. The lines of all -e texts are numbered together.
  void EvaluateExpression(std::string_view Text);
  // Every line of a file, or of standard input for "-", read and printed
  // as it comes (see TLineReader for the decoding). A line too long to
  // compile is copied in pieces, never held whole, and reported.
  void EvaluateFile(const std::string &Path);

  int ExitStatus() const { return Status; }
  // Stops at a termination signal that Signals catches: the line under way
  // is stopped and left out, and no line follows it.
  void StopOnSignals(TStopSignals *Watch) { Signals = Watch; }
  bool Interrupted() const { return Signals && Signals->Caught() != 0; }

private:
  void EvaluateLine(const std::string &Line, const std::string &Source,
                    int64_t Number);
  // In English the plain text, Plain when the evaluation told it closer.
  std::string ErrorText(int32_t Code, const std::string &Plain = {}) const;
  // "SOURCE:LINE" of a definition line of the page, by its page line.
  std::string PlaceOf(int PageLine) const;
  std::string FaultText(TRunFault Fault) const;
  void Report(const std::string &Message);
  void Raise(int AtLeast);

  THeadlessOptions Options;
  std::ostream &Out;
  std::ostream &Err;
  int TimeoutMs = 0;
  int64_t ExpressionLines = 0;
  std::string HostError; // of the last run that could not start
  int Status = ExitAllEvaluated;
  std::unique_ptr<TKeptCompiler> Kept; // one compiler for every line
  // The page so far: the newest definition of each name, with where it
  // came from, and the last result, so an endless stream stays small.
  TPageScope Scope;
  TStopSignals *Signals = nullptr;
};

// Splits a text into lines at CR LF, CR and LF. Without KeepLastEmpty a
// final line break ends the last line instead of starting an empty one,
// as in a file.
std::vector<std::string> SplitLines(std::string_view Text, bool KeepLastEmpty);

// The line with "*" shown as "×" and "/" as "÷", as typing it with sign
// replacement on would show it.
std::string ShowSigns(std::string_view Line);
