// The page as a small script: definition lines ("r := 2.5",
// "area(x) := PI*x^2") and the last result ("ans") apply to the lines
// below them. Nothing is kept between evaluations: the lines above a line
// are its state.
//
// A line sees the definitions above it, the nearest one of a name
// winning; a definition's own expression sees the definitions above the
// definition, so a later redefinition of a name it uses does not change
// it. Named values are evaluated once, with the line evaluation's
// settings, and enter a text as their exact value; a function is expanded
// once, with the definitions above it applied, and that text enters the
// texts that call it through the compiler's Define, so that a page costs
// time in proportion to its length. A wrong definition is ignored by the
// lines below it. ":=" is not part of the expression language, so a page
// without it, and without "ans", evaluates exactly as a line on its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/key_translation.h"
#include "core/line_evaluation.h"

// --- names of the language ------------------------------------------------

enum class TBuiltinKind {
  Function, // a function of the compiler's table: sin(x), hypot(a, b)
  Keyword,  // IF and FF, rewritten before compiling
  Constant, // PI, E, TRUE, FALSE
  Reserved, // ans and the array Arr: names with a meaning of the page
};

struct TBuiltinName {
  const char *Name; // display spelling
  TBuiltinKind Kind;
  int Operands;        // operand count of a function or keyword; else 0
  const char *Operand; // the operand list shown by completion, "(a, b)"
  bool Completed;      // offered by completion
};

// Every name the language gives a meaning to, in a fixed order.
std::span<const TBuiltinName> BuiltinNames();
// Case-insensitive look-up; null for a name of the user's.
const TBuiltinName *FindBuiltinName(std::string_view Name);
// The variables of the integrals FF(a, b, x, ...) of a text: names bound
// inside their integral.
std::vector<std::string> IntegralVariables(std::string_view Text);
// Names a definition may not take: built-in names, names the compiler
// makes for itself ("TCmSYS_...") and exponent-like names ("E5" would
// also match inside the number "2.E5").
bool IsReservedName(std::string_view Name);

// --- definition lines -----------------------------------------------------

enum class TPageError {
  None,
  MalformedHead,      // left of ":=" is neither a name nor name(a, b)
  EmptyBody,          // nothing right of ":="
  BuiltinName,        // Name is a built-in function, keyword or constant
  ReservedName,       // Name is ans, Arr or another reserved name
  DuplicateParameter, // a parameter appears twice, or is the function
  SelfReference,      // the expression uses the name being defined
  CompileError,       // the expression does not compile (ErrorCode)
  RunFault,           // evaluating the named value failed (Fault)
  NotFinite,          // the named value is infinite or not a number
  ArgumentCount,      // Name is used with the wrong number of operands
  TooLong,            // the definitions expand into too long a text
  TooDeep,            // definitions nest deeper than the limit
  UnknownName,        // with unknown names refused: Name lists the names
                      // the value would have counted as 0, separated by
                      // blanks
};

// A parsed definition line.
struct TDefinition {
  std::string Name;                    // as written
  std::vector<std::string> Parameters; // a function's, as written
  bool IsFunction = false;
  std::string Body;                    // right of ":=", signs replaced
  TPageError Error = TPageError::None; // what is wrong with its form
  std::string ErrorName;               // the name the error is about
};

// The definition on Line; none when Line is no definition line (no ":=",
// or a note). Checks the form only: the head, the names and whether the
// expression uses the name itself.
std::optional<TDefinition> ParseDefinition(std::string_view Line);

// The value text of an evaluated line: what follows its last "=" when
// that is a finite number in the result format ("." or "," as the
// decimal point), with "." as the decimal point. None otherwise, and for
// notes and definition lines.
std::optional<std::string> ResultOf(std::string_view Line);

// Whether Line is one of the compiler's messages (Chinese or English), as
// the line evaluation appends them.
bool IsErrorMessageLine(std::string_view Line);

// Laptop mode types "+" with the "=" key; right after ":" that key types
// "=", so that ":=" can be typed.
constexpr char32_t TranslatePageKey(char32_t Key, char32_t Previous,
                                    bool LaptopMode, bool SignReplacement) {
  if (LaptopMode && Key == U'=' && Previous == U':')
    return U'=';
  return TranslateKey(Key, LaptopMode, SignReplacement);
}

// The byte of Line (signs replaced) that byte Offset of Expanded, the
// text the definitions made of Line, came from: the same character where
// Expanded keeps it, the start of the name where it lies in what a
// definition put in place of a name or a call. -1 when Expanded is not
// such a text or Offset lies outside it.
int32_t OffsetInLine(std::string_view Line, std::string_view Expanded,
                     int32_t Offset);

// --- evaluation -----------------------------------------------------------

// Why a line or a definition failed.
struct TPageProblem {
  TPageProblem() = default;
  // As an aggregate would take them: the leading fields, the rest default.
  TPageProblem(TPageError Error, std::string Name = {}, int32_t ErrorCode = 0,
               TRunFault Fault = TRunFault::None, int Line = -1,
               std::string Plain = {})
      : Error(Error), Name(std::move(Name)), ErrorCode(ErrorCode), Fault(Fault),
        Line(Line), Plain(std::move(Plain)) {}
  TPageError Error = TPageError::None;
  std::string Name;      // the name it is about
  int32_t ErrorCode = 0; // CompileError: the compiler's code
  TRunFault Fault = TRunFault::None;
  int Line = -1;     // 0-based line of the definition; -1: the line itself
  std::string Plain; // CompileError: the message in plain English
};

// What checking a definition found.
struct TDefinitionCheck {
  TPageProblem Problem; // Error None: right
  std::string Literal;  // a right named value's exact value text
  double Value = 0;     // and its value
  // A right function's expression with every definition above it applied
  // and its parameters renamed to Arguments (names no text can spell), so
  // that a call takes it as it is, without expanding it again.
  std::string Expanded;
  std::vector<std::string> Arguments;
  // The names its value counts as 0, with those of the definitions it
  // uses, as written (see UnknownNames).
  std::vector<std::string> Unknown;
};

// Asked between the steps of an evaluation: true stops it, as a stopped run
// does (a newer request, a time limit that covers the whole line).
using TStopCheck = std::function<bool()>;

enum class TPageLineKind {
  Skipped,         // an empty line or a note
  Value,           // Text is the value: the line gets "=" and Text
  Error,           // Text is the compiler's message for ErrorCode
  Fault,           // the run failed (Fault)
  Definition,      // a right definition line: Text is a named value's
                   // value, empty for a function; the line stays as is
  DefinitionError, // a wrong definition line (Problem); it stays as is
  ScriptError,     // the line uses the definitions wrongly (Problem)
};

struct TPageOutcome {
  TPageLineKind Kind = TPageLineKind::Skipped;
  std::string Text;
  int32_t ErrorCode = 0;
  // Error: the column of the line (1-based, in characters) where the
  // compiler found it, at the call when it lies in what a definition put
  // there; 0 when not known.
  int ErrorColumn = 0;
  // Error: the message in plain English (TCompile::GetErrorPlain), told
  // from the character the compiler stopped at.
  std::string Plain;
  TRunFault Fault = TRunFault::None;
  TPageProblem Problem;
  // Wrong definitions above whose names the line uses: they are ignored.
  std::vector<TPageProblem> Ignored;
  // The text that was compiled (definitions applied); the line itself
  // when no definition applied.
  std::string Compiled;
  // Definition: what the line defines, "r" or "area(x)".
  std::string Defined;
  // Value, Fault and Definition: the names that counted as 0, as written,
  // those the definitions it used brought in included. Names of the page
  // (definitions, "ans", an integral's variable) and built-in names are
  // known; a name that a wrong definition would have given is not.
  std::vector<std::string> Unknown;
  // Definition and DefinitionError: what the check found, for
  // TPageScope::AddLine.
  std::shared_ptr<const TDefinitionCheck> Check;
};

// A name defined by the lines above, with its nearest definition.
struct TDefinedName {
  std::string Name;
  std::vector<std::string> Parameters;
  bool IsFunction = false;
  int Line = 0;
};

// The definitions and the last results of the lines above the line being
// evaluated. Build it from the page for one evaluation, or grow it line by
// line with the outcome of each (the command line does). It remembers the
// definitions it has checked, so it belongs to one thread at a time: copy
// it for a worker.
//
// "ans" is the value of the nearest line above that evaluated. Given its
// outcome, a line counts when it evaluated to a value; read from a page, a
// line "TEXT=VALUE" counts when VALUE is a number and TEXT compiles with
// the definitions above it: a line whose text does not compile, such as
// "1+=2", gives no "ans" whatever follows its "=".
class TPageScope {
public:
  // The scope of line Index of Lines: the lines before it.
  static TPageScope Above(std::span<const std::string> Lines, size_t Index);

  // Adds the next line of the page as it now stands (an evaluated line
  // with its "=value"). Checked is the outcome of evaluating the line in
  // this scope: it spares a second check and decides whether the line
  // gives "ans". A scope grown with outcomes keeps only what can still
  // matter to the lines below: the newest right definition of each name,
  // a wrong one after it, and the last result, so that an endless stream
  // takes no more memory than its names. Source names the line in
  // messages (see SourceOf).
  void AddLine(std::string_view Line, const TPageOutcome *Checked = nullptr,
               std::string Source = {});

  int LineCount() const { return Lines; }
  // Unknown names are errors: a line or a definition whose value would
  // count a name as 0 is refused (UnknownName) instead of evaluated. Set
  // it before the first line: checked definitions keep their outcome.
  void SetStrictNames(bool On) { StrictNames = On; }
  bool IsStrictNames() const { return StrictNames; }
  // The nearest definition of every name whose form is right, in the
  // order of their lines.
  std::vector<TDefinedName> DefinedNames() const;
  // The value text of the nearest line above that looks evaluated, as
  // written; none when there is none (ans then counts as 0, as any
  // unknown name). The evaluation passes over it when its text does not
  // compile.
  std::optional<std::string> LastResult() const;
  // The definitions and results the scope holds.
  size_t HeldEntries() const { return Entries.size() - Dropped; }
  // The Source given with page line Line (0-based), when the scope still
  // holds that line; empty otherwise.
  std::string SourceOf(int Line) const;

private:
  friend class TPageExpander;
  friend TPageOutcome EvaluatePageLine(TPageScope &, const std::string &, int,
                                       const std::string &, const TRunner &,
                                       TKeptCompiler *, const TStopCheck &);

  struct TCheck : TDefinitionCheck {
    bool Done = false;
  };
  struct TEntry {
    int Line = 0;
    std::string Key;                               // upper-case name
    std::shared_ptr<const TDefinition> Definition; // null for a result
    // A result: Literal its value; Done once its text (Expression, left
    // of its last "=") is known to compile.
    TCheck Check;
    std::string Expression;
    std::string Source;
    bool Dropped = false; // nothing can reach it any more
  };

  // Drops the entries of Key before the newest that nothing can reach any
  // more: all but the newest right one and a wrong one after it.
  void DropHidden(const std::string &Key);

  std::vector<TEntry> Entries; // in page order
  std::unordered_map<std::string, std::vector<size_t>> ByName;
  int Lines = 0;
  size_t Dropped = 0;
  bool StrictNames = false;
  // Numbers the names the page gives integral variables and function
  // parameters, so that texts expanded at different times never share one.
  uint64_t MadeNames = 0;
};

// Evaluates Line as the line below the scope, as Enter does: an ordinary
// line with the definitions and "ans" applied (compiled and run by the
// line evaluation), a definition line checked (and a named value
// evaluated). Decimals, Separator, Runner and Kept as for EvaluateText;
// the runner also runs named values. Stop is asked between the steps of
// expanding definitions; true ends the evaluation as a stopped run.
TPageOutcome EvaluatePageLine(TPageScope &Scope, const std::string &Line,
                              int Decimals, const std::string &Separator = ".",
                              const TRunner &Runner = {},
                              TKeptCompiler *Kept = nullptr,
                              const TStopCheck &Stop = {});
// Line Index of a page.
TPageOutcome EvaluatePageLine(std::span<const std::string> Lines, size_t Index,
                              int Decimals, const std::string &Separator = ".",
                              const TRunner &Runner = {});

// The Enter of the window on the caret's line with the page above it:
// a value is written as LineEvaluation writes it, a compile error appended
// as a new last line; a definition line is never rewritten. The caller
// shows PageStatusText and then inserts the line break.
TPageOutcome PageLineEvaluation(const TLineEvaluation &Context);

// --- messages -------------------------------------------------------------

// The warning for names that counted as 0: "rnet is not defined, counted
// as 0" ("rnet 未定义，按 0 计算"); several names are listed, the first
// three and how many more.
std::string UnknownNamesText(const std::vector<std::string> &Names,
                             bool English);

// Message of a problem: simplified Chinese, or English.
std::string PageProblemText(const TPageProblem &Problem, bool English);
// What the status bar says after line LineNumber (counted from 1) was
// evaluated: the value of a definition, the error or fault with the
// line's number, names that counted as 0, wrong definitions that were
// ignored. Empty for a plain value without unknown names.
std::string PageStatusText(const TPageOutcome &Outcome, int LineNumber,
                           bool English);

// The live preview of a line: the value it would get, or the error it
// would give, computed in a copy of the scope and written nowhere. The
// runner decides the time limit (RunChecked(TimeoutMs) by default); Stop
// ends the work for a request that is out of date.
struct TPreview {
  TPageLineKind Kind = TPageLineKind::Skipped;
  std::string Value; // Value and named Definition: the value text
  std::string Text;  // the status-bar text; empty for Skipped
};
TPreview PreviewPageLine(TPageScope Scope, const std::string &Line,
                         int Decimals, bool English, int TimeoutMs,
                         const TRunner &Runner = {},
                         const TStopCheck &Stop = {});
