#include "core/page_script.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <set>
#include <unordered_set>

#include "core/result_format.h"
#include "core/settings_keys.h"

namespace {

using enum TBuiltinKind;

// Every name of the compiler's function table that a user can write (the
// "TCmSYS_" entries are its own), the aliases of the trigonometric and
// hyperbolic names, the rewritten keywords, the constants and the names
// the page itself gives a meaning to.
constexpr TBuiltinName Builtins[] = {
    {"Abs", Function, 1, "(x)", true},
    {"ACos", Function, 1, "(x)", true},
    {"ACosH", Function, 1, "(x)", true},
    {"ACot", Function, 1, "(x)", true},
    {"ACotH", Function, 1, "(x)", true},
    {"ACscH", Function, 1, "(x)", true},
    {"Add", Function, 2, "(a, b)", true},
    {"And", Function, 2, "(a, b)", true},
    {"ArcCos", Function, 1, "(x)", true},
    {"ArcCosH", Function, 1, "(x)", true},
    {"ArcCot", Function, 1, "(x)", true},
    {"ArcCotH", Function, 1, "(x)", true},
    {"ArcCsc", Function, 1, "(x)", true},
    {"ArcCscH", Function, 1, "(x)", true},
    {"ArcCtg", Function, 1, "(x)", true},
    {"ArcSec", Function, 1, "(x)", true},
    {"ArcSecH", Function, 1, "(x)", true},
    {"ArcSin", Function, 1, "(x)", true},
    {"ArcSinH", Function, 1, "(x)", true},
    {"ArcTan", Function, 1, "(x)", true},
    {"ArcTan2", Function, 2, "(y, x)", true},
    {"ArcTanH", Function, 1, "(x)", true},
    {"Arctg", Function, 1, "(x)", true},
    {"Arctg2", Function, 2, "(y, x)", true},
    {"ArctgH", Function, 1, "(x)", true},
    {"ASecH", Function, 1, "(x)", true},
    {"ASin", Function, 1, "(x)", true},
    {"ASinH", Function, 1, "(x)", true},
    {"ATan", Function, 1, "(x)", true},
    {"ATan2", Function, 2, "(y, x)", true},
    {"ATanH", Function, 1, "(x)", true},
    {"Bracket", Function, 1, "(x)", false},
    {"Ceil", Function, 1, "(x)", true},
    {"CH", Function, 1, "(x)", true},
    {"Cos", Function, 1, "(x)", true},
    {"CosH", Function, 1, "(x)", true},
    {"Cot", Function, 1, "(x)", true},
    {"CotH", Function, 1, "(x)", true},
    {"Csc", Function, 1, "(x)", true},
    {"CscH", Function, 1, "(x)", true},
    {"Ctg", Function, 1, "(x)", true},
    {"CtgH", Function, 1, "(x)", true},
    {"CTH", Function, 1, "(x)", true},
    {"Div", Function, 2, "(a, b)", true},
    {"DivE", Function, 2, "(a, b)", true},
    {"Exp", Function, 1, "(x)", true},
    {"Floor", Function, 1, "(x)", true},
    {"Hypot", Function, 2, "(a, b)", true},
    {"Int", Function, 1, "(x)", true},
    {"IntPower", Function, 2, "(x, n)", true},
    {"Lg", Function, 1, "(x)", true},
    {"Ln", Function, 1, "(x)", true},
    {"Log", Function, 1, "(x)", true},
    {"Log10", Function, 1, "(x)", true},
    {"Log2", Function, 1, "(x)", true},
    {"Max", Function, 2, "(a, b)", true},
    {"Min", Function, 2, "(a, b)", true},
    {"Mod", Function, 2, "(a, b)", true},
    {"Mul", Function, 2, "(a, b)", true},
    {"Not", Function, 1, "(x)", true},
    {"Or", Function, 2, "(a, b)", true},
    {"Pow", Function, 2, "(x, y)", true},
    {"Power", Function, 2, "(x, y)", true},
    {"Rand", Function, 1, "(x)", true},
    {"Random", Function, 1, "(x)", true},
    {"Rev", Function, 1, "(x)", true},
    {"Rnd", Function, 1, "(x)", true},
    {"Round", Function, 1, "(x)", true},
    {"Sec", Function, 1, "(x)", true},
    {"SecH", Function, 1, "(x)", true},
    {"Sgn", Function, 1, "(x)", true},
    {"SH", Function, 1, "(x)", true},
    {"Sign", Function, 1, "(x)", true},
    {"Sin", Function, 1, "(x)", true},
    {"SinH", Function, 1, "(x)", true},
    {"Sqr", Function, 1, "(x)", true},
    {"Sqr3", Function, 1, "(x)", true},
    {"Sqr4", Function, 1, "(x)", true},
    {"SqrAdd", Function, 2, "(a, b)", true},
    {"Sqrt", Function, 1, "(x)", true},
    {"Sub", Function, 2, "(a, b)", true},
    {"Tan", Function, 1, "(x)", true},
    {"TanH", Function, 1, "(x)", true},
    {"TH", Function, 1, "(x)", true},
    {"tg", Function, 1, "(x)", true},
    {"tgH", Function, 1, "(x)", true},
    {"Trunc", Function, 1, "(x)", true},
    {"Xor", Function, 2, "(a, b)", true},
    {"IF", Keyword, 3, "(condition, a, b)", true},
    {"FF", Keyword, 4, "(from, to, x, expression)", true},
    {"PI", Constant, 0, "", true},
    {"E", Constant, 0, "", false},
    {"TRUE", Constant, 0, "", true},
    {"FALSE", Constant, 0, "", true},
    {"ans", Reserved, 0, "", true},
    {"Arr", Reserved, 1, "(i)", true},
};

// Built-in names that came after pages could already define names spelled
// so: a page's own definition of one is still allowed and takes the
// built-in meaning's place, so that such a page keeps its values.
constexpr std::string_view DefinableBuiltins[] = {"ACot", "ATan2", "Lg", "Pow"};

bool IsWordChar(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') ||
         (c >= 'a' && c <= 'z') || c == '_';
}

bool IsNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? char(c - 32) : c;
}

std::string Upper(std::string_view Text) {
  std::string Out(Text);
  for (char &c : Out)
    c = Upper(c);
  return Out;
}

bool SameName(std::string_view A, std::string_view B) {
  return A.size() == B.size() &&
         std::equal(A.begin(), A.end(), B.begin(),
                    [](char a, char b) { return Upper(a) == Upper(b); });
}

std::string_view Trim(std::string_view Text) {
  while (!Text.empty() && IsBlank(Text.front()))
    Text.remove_prefix(1);
  while (!Text.empty() && IsBlank(Text.back()))
    Text.remove_suffix(1);
  return Text;
}

bool IsIdentifier(std::string_view Text) {
  return !Text.empty() && IsNameStart(Text[0]) &&
         std::all_of(Text.begin(), Text.end(), IsWordChar);
}

struct TWord {
  size_t Start, End;
};

// The names of a text as whole words: runs of letters, digits and "_"
// that start with a letter or "_". A number (a digit, or "." and a digit)
// is skipped with everything that sticks to it, so the "E5" of "2.E5" is
// no name.
std::vector<TWord> NamesIn(std::string_view Text) {
  std::vector<TWord> Words;
  size_t i = 0;
  while (i < Text.size()) {
    const char c = Text[i];
    if (IsDigit(c) ||
        (c == '.' && i + 1 < Text.size() && IsDigit(Text[i + 1]))) {
      while (i < Text.size() && (IsWordChar(Text[i]) || Text[i] == '.'))
        ++i;
    } else if (IsNameStart(c)) {
      const size_t Start = i;
      while (i < Text.size() && IsWordChar(Text[i]))
        ++i;
      Words.push_back({Start, i});
    } else {
      ++i;
    }
  }
  return Words;
}

bool UsesName(std::string_view Text, std::string_view Name) {
  for (const TWord &W : NamesIn(Text)) {
    if (SameName(Text.substr(W.Start, W.End - W.Start), Name))
      return true;
  }
  return false;
}

// The unknown names Keys of a compiled text (upper case, see
// UnknownNames) as Text, the text as written, spells them, or else as
// Spelled (the names the definitions it used brought in) does, without
// the names the page gives a meaning to: "ans" where no line above gave a
// value counts as 0 by design.
std::vector<std::string>
SpelledUnknown(std::string_view Text, const std::vector<std::string> &Keys,
               const std::vector<std::string> &Spelled) {
  std::vector<std::string> Names;
  std::unordered_map<std::string, std::string> Spelling;
  for (const std::string &Key : Keys) {
    if (!FindBuiltinName(Key))
      Spelling.emplace(Key, std::string());
  }
  if (Spelling.empty())
    return Names;
  size_t Found = 0;
  for (const TWord &W : NamesIn(Text)) {
    const std::string_view Word = Text.substr(W.Start, W.End - W.Start);
    const auto It = Spelling.find(Upper(Word));
    if (It != Spelling.end() && It->second.empty()) {
      It->second = Word;
      if (++Found == Spelling.size())
        break;
    }
  }
  for (const std::string &Key : Keys) {
    const auto It = Spelling.find(Key);
    if (It == Spelling.end())
      continue;
    const auto From = std::find_if(
        Spelled.begin(), Spelled.end(),
        [&](const std::string &Name) { return SameName(Name, Key); });
    Names.push_back(!It->second.empty()     ? It->second
                    : From != Spelled.end() ? *From
                                            : Key);
  }
  return Names;
}

// Adds the names that Into does not hold yet (names ignore case).
void AddNames(std::vector<std::string> &Into,
              const std::vector<std::string> &Names) {
  for (const std::string &Name : Names) {
    if (std::none_of(Into.begin(), Into.end(), [&](const std::string &Held) {
          return SameName(Held, Name);
        }))
      Into.push_back(Name);
  }
}

// Unknown becomes the names a text spells that count as 0 (Keys, as the
// compiler found them), followed by those of the definitions it used.
void PutOwnUnknownFirst(std::string_view Text,
                        const std::vector<std::string> &Keys,
                        std::vector<std::string> &Unknown) {
  std::vector<std::string> Own = SpelledUnknown(Text, Keys, Unknown);
  AddNames(Own, Unknown);
  Unknown = std::move(Own);
}

// The problem of a value refused for its unknown names.
TPageProblem UnknownProblem(const std::vector<std::string> &Names) {
  std::string List;
  for (const std::string &Name : Names)
    List += (List.empty() ? "" : " ") + Name;
  return {TPageError::UnknownName, List, 0, TRunFault::None, -1};
}

// Text with every whole-word use of Name inside [From, To) replaced.
std::string RenameIn(const std::string &Text, size_t From, size_t To,
                     std::string_view Name, const std::string &NewName) {
  std::string Out = Text.substr(0, From);
  const std::string Part = Text.substr(From, To - From);
  size_t Copied = 0;
  for (const TWord &W : NamesIn(Part)) {
    if (!SameName(std::string_view(Part).substr(W.Start, W.End - W.Start),
                  Name))
      continue;
    Out.append(Part, Copied, W.Start - Copied);
    Out += NewName;
    Copied = W.End;
  }
  Out.append(Part, Copied, std::string::npos);
  Out.append(Text, To, std::string::npos);
  return Out;
}

// An integral FF(a, b, x, expression) or FF(a, b, x, count, expression):
// its bracket, its first four commas at its own depth (the fourth starts
// the expression of a call with a count) and its closing bracket.
struct TIntegral {
  size_t Open = 0, Close = std::string::npos;
  std::vector<size_t> Commas;
  // The variable, when the call is closed and its third operand is a name.
  std::string_view Variable(std::string_view Text) const {
    if (Close == std::string::npos || Commas.size() < 3)
      return {};
    const std::string_view Name =
        Trim(Text.substr(Commas[1] + 1, Commas[2] - Commas[1] - 1));
    return IsIdentifier(Name) ? Name : std::string_view();
  }
  size_t ExpressionStart() const {
    return Commas.size() == 4 ? Commas[3] : Commas[2];
  }
};

// The first "FF (" at or after Search, as the compiler finds integrals.
std::optional<TIntegral> NextIntegral(std::string_view Text, size_t Search) {
  for (const TWord &W : NamesIn(Text.substr(Search))) {
    const size_t Start = Search + W.Start, End = Search + W.End;
    if (!SameName(Text.substr(Start, End - Start), "FF"))
      continue;
    size_t p = End;
    while (p < Text.size() && IsBlank(Text[p]))
      ++p;
    if (p >= Text.size() || Text[p] != '(')
      continue;
    TIntegral Integral;
    Integral.Open = p;
    int Depth = 0;
    for (p = Integral.Open + 1; p < Text.size(); ++p) {
      if (Text[p] == '(') {
        ++Depth;
      } else if (Text[p] == ')') {
        if (Depth-- == 0) {
          Integral.Close = p;
          break;
        }
      } else if (Text[p] == ',' && Depth == 0 && Integral.Commas.size() < 4) {
        Integral.Commas.push_back(p);
      }
    }
    return Integral;
  }
  return std::nullopt;
}

// The variable of an integral is bound inside the integral: it gets a name
// of its own there, so that a definition of the same name does not replace
// it. Counter numbers the names of the scope.
std::string BindIntegralVariables(std::string Text, uint64_t &Counter) {
  size_t Search = 0;
  while (const std::optional<TIntegral> Integral = NextIntegral(Text, Search)) {
    Search = Integral->Open + 1;
    const std::string Variable(Integral->Variable(Text));
    if (Variable.empty())
      continue;
    const std::string Bound = "TCmSYS_PageVar_" + std::to_string(Counter++);
    // The expression first, so that the positions of the variable stay.
    Text = RenameIn(Text, Integral->ExpressionStart(), Integral->Close,
                    Variable, Bound);
    Text = RenameIn(Text, Integral->Commas[1] + 1, Integral->Commas[2],
                    Variable, Bound);
  }
  return Text;
}

// The shortest text that reads back as exactly Value.
std::string ExactLiteral(double Value) {
  std::array<char, 64> Buffer{};
  const auto Result =
      std::to_chars(Buffer.data(), Buffer.data() + Buffer.size(), Value);
  return std::string(Buffer.data(), Result.ptr);
}

// A compiler set up as the line evaluation sets it up.
void SetUpAsLine(TCompile &Compiler) {
  Compiler.SetEnabledNote(false);
  Compiler.SetEnabledOptimizeConst(true);
  Compiler.SetEnabledOptimizeDiv(true);
  Compiler.SetEnabledOptimizeStack(true);
}

std::unique_ptr<TCompile> LineCompiler() {
  auto Compiler = std::make_unique<TCompile>();
  SetUpAsLine(*Compiler);
  return Compiler;
}

// The array Arr of the line evaluation, bound only where the text uses
// it: binding compiles and runs its base address as a constant.
void BindArray(TCompile &Compiler, std::vector<double> &Arr) {
  if (UsesName(Compiler.GetText(), "Arr"))
    Compiler.SetExteriorArrayParameter("Arr", Arr.data(), ArrLength);
}

// Definitions are checked after the ones their expressions name, so
// checking one nests only through what the names do not show; deeper than
// this is refused.
constexpr int MaxNesting = 64;

constexpr int32_t UnknownCharacterCode =
    static_cast<int32_t>(TCompileError::UnknownCharacter);
constexpr int32_t UnbalancedCode =
    static_cast<int32_t>(TCompileError::Brackets);

// A text with a NUL byte: the compiler would read it only up to the NUL.
bool HasNul(std::string_view Text) {
  return Text.find('\0') != std::string_view::npos;
}

TPageProblem StoppedProblem() {
  return {TPageError::RunFault, {}, 0, TRunFault::Stopped, -1};
}

// Problems that are no fault of a definition: a stopped run, code that
// cannot run, the limits of expansion. They end the evaluation instead of
// letting the lines below do without the definition.
bool EndsEvaluation(const TPageProblem &Problem) {
  switch (Problem.Error) {
  case TPageError::TooLong:
  case TPageError::TooDeep:
    return true;
  case TPageError::RunFault:
    return Problem.Fault == TRunFault::Stopped ||
           Problem.Fault == TRunFault::NotCompiled;
  default:
    return false;
  }
}

TPageOutcome FromLineOutcome(const TLineOutcome &Line) {
  TPageOutcome Outcome;
  Outcome.Text = Line.Text;
  Outcome.ErrorCode = Line.ErrorCode;
  Outcome.Fault = Line.Fault;
  switch (Line.Kind) {
  case TLineKind::Skipped:
    Outcome.Kind = TPageLineKind::Skipped;
    break;
  case TLineKind::Value:
    Outcome.Kind = TPageLineKind::Value;
    break;
  case TLineKind::Error:
    Outcome.Kind = TPageLineKind::Error;
    break;
  case TLineKind::Fault:
    Outcome.Kind = TPageLineKind::Fault;
    break;
  }
  return Outcome;
}

} // namespace

// --- names ----------------------------------------------------------------

std::span<const TBuiltinName> BuiltinNames() {
  return Builtins;
}

const TBuiltinName *FindBuiltinName(std::string_view Name) {
  for (const TBuiltinName &Entry : Builtins) {
    if (SameName(Entry.Name, Name))
      return &Entry;
  }
  return nullptr;
}

std::vector<std::string> IntegralVariables(std::string_view Text) {
  std::vector<std::string> Variables;
  size_t Search = 0;
  while (const std::optional<TIntegral> Integral = NextIntegral(Text, Search)) {
    Search = Integral->Open + 1;
    if (const std::string_view Name = Integral->Variable(Text); !Name.empty())
      Variables.emplace_back(Name);
  }
  return Variables;
}

bool IsReservedName(std::string_view Name) {
  if (FindBuiltinName(Name))
    return true;
  if (Name.size() >= 7 && SameName(Name.substr(0, 7), "TCmSYS_"))
    return true;
  return Name.size() >= 2 && Upper(Name[0]) == 'E' &&
         std::all_of(Name.begin() + 1, Name.end(), IsDigit);
}

// --- definition lines -----------------------------------------------------

std::optional<TDefinition> ParseDefinition(std::string_view Line) {
  if (Line.empty() || Line.front() == ';')
    return std::nullopt;
  const size_t Sign = Line.find(":=");
  if (Sign == std::string_view::npos)
    return std::nullopt;
  TDefinition Definition;
  Definition.Body = ReplaceSigns(std::string(Trim(Line.substr(Sign + 2))));
  const std::string_view Head = Line.substr(0, Sign);

  // NAME or NAME ( PARAM { , PARAM } ), blanks anywhere between.
  size_t i = 0;
  auto SkipBlanks = [&] {
    while (i < Head.size() && IsBlank(Head[i]))
      ++i;
  };
  auto ReadName = [&](std::string &Out) {
    SkipBlanks();
    const size_t Start = i;
    if (i >= Head.size() || !IsNameStart(Head[i]))
      return false;
    while (i < Head.size() && IsWordChar(Head[i]))
      ++i;
    Out = std::string(Head.substr(Start, i - Start));
    return true;
  };
  auto Malformed = [&] {
    Definition.Error = TPageError::MalformedHead;
    return Definition;
  };
  if (!ReadName(Definition.Name))
    return Malformed();
  SkipBlanks();
  if (i < Head.size() && Head[i] == '(') {
    Definition.IsFunction = true;
    ++i;
    for (;;) {
      std::string Parameter;
      if (!ReadName(Parameter))
        return Malformed();
      Definition.Parameters.push_back(Parameter);
      SkipBlanks();
      if (i < Head.size() && Head[i] == ',') {
        ++i;
        continue;
      }
      if (i < Head.size() && Head[i] == ')') {
        ++i;
        break;
      }
      return Malformed();
    }
    SkipBlanks();
  }
  if (i != Head.size())
    return Malformed();

  auto Fail = [&](TPageError Error, const std::string &Name) {
    Definition.Error = Error;
    Definition.ErrorName = Name;
    return Definition;
  };
  auto CheckName = [&](const std::string &Name) {
    if (std::any_of(
            std::begin(DefinableBuiltins), std::end(DefinableBuiltins),
            [&](std::string_view Late) { return SameName(Late, Name); }))
      return TPageError::None;
    const TBuiltinName *Builtin = FindBuiltinName(Name);
    if (Builtin && Builtin->Kind != Reserved)
      return TPageError::BuiltinName;
    if (IsReservedName(Name))
      return TPageError::ReservedName;
    return TPageError::None;
  };
  if (const TPageError Error = CheckName(Definition.Name);
      Error != TPageError::None)
    return Fail(Error, Definition.Name);
  for (size_t k = 0; k < Definition.Parameters.size(); ++k) {
    const std::string &Parameter = Definition.Parameters[k];
    if (const TPageError Error = CheckName(Parameter);
        Error != TPageError::None)
      return Fail(Error, Parameter);
    if (SameName(Parameter, Definition.Name))
      return Fail(TPageError::DuplicateParameter, Parameter);
    for (size_t j = 0; j < k; ++j) {
      if (SameName(Definition.Parameters[j], Parameter))
        return Fail(TPageError::DuplicateParameter, Parameter);
    }
  }
  if (Definition.Body.empty())
    return Fail(TPageError::EmptyBody, Definition.Name);
  if (UsesName(Definition.Body, Definition.Name))
    return Fail(TPageError::SelfReference, Definition.Name);
  return Definition;
}

std::optional<std::string> ResultOf(std::string_view Line) {
  if (Line.empty() || Line.front() == ';' ||
      Line.find(":=") != std::string_view::npos)
    return std::nullopt;
  const size_t Equals = Line.rfind('=');
  if (Equals == std::string_view::npos)
    return std::nullopt;
  const std::string_view Value = Trim(Line.substr(Equals + 1));
  // -D[.D][E[-]D], the result format; "," may stand for ".".
  std::string Text;
  size_t i = 0;
  auto Digits = [&] {
    const size_t Start = i;
    while (i < Value.size() && IsDigit(Value[i]))
      Text += Value[i++];
    return i > Start;
  };
  if (i < Value.size() && Value[i] == '-')
    Text += Value[i++];
  if (!Digits())
    return std::nullopt;
  if (i < Value.size() && (Value[i] == '.' || Value[i] == ',')) {
    Text += '.';
    ++i;
    if (!Digits())
      return std::nullopt;
  }
  if (i < Value.size() && (Value[i] == 'E' || Value[i] == 'e')) {
    Text += 'E';
    ++i;
    if (i < Value.size() && (Value[i] == '-' || Value[i] == '+'))
      Text += Value[i++];
    if (!Digits())
      return std::nullopt;
  }
  if (i != Value.size())
    return std::nullopt;
  double Number = 0;
  const auto [End, Status] =
      std::from_chars(Text.data(), Text.data() + Text.size(), Number,
                      std::chars_format::general);
  if (Status != std::errc() || End != Text.data() + Text.size() ||
      !std::isfinite(Number))
    return std::nullopt;
  return Text;
}

bool IsErrorMessageLine(std::string_view Line) {
  static const std::set<std::string, std::less<>> Messages = [] {
    std::set<std::string, std::less<>> All;
    for (int32_t Code = 1; Code <= 18; ++Code) {
      All.insert(TCompile::GetErrorGB(Code));
      All.insert(TCompile::GetErrorEnglish(Code));
      All.insert(TCompile::GetErrorPlain(Code));
    }
    for (std::string &Text : TCompile::GetErrorPlainFoldTexts())
      All.insert(std::move(Text));
    All.insert(TCompile::GetErrorPlain(UnbalancedCode, "(", 0));
    All.insert(TCompile::GetErrorPlain(UnbalancedCode, ")", 0));
    return All;
  }();
  // The unknown character is one character (up to four bytes) in quotes,
  // or its byte value.
  constexpr std::string_view Unknown = "Unknown character ";
  if (Line.starts_with(Unknown)) {
    const std::string_view Shown = Line.substr(Unknown.size());
    if ((Shown.size() >= 3 && Shown.size() <= 6 && Shown.front() == '\'' &&
         Shown.back() == '\'') ||
        (Shown.size() == 11 && Shown.starts_with("(byte 0x") &&
         Shown.back() == ')'))
      return true;
  }
  return !Line.empty() && Messages.contains(Line);
}

int32_t OffsetInLine(std::string_view Line, std::string_view Expanded,
                     int32_t Offset) {
  if (Offset < 0 || static_cast<size_t>(Offset) >= Expanded.size())
    return -1;
  const auto Target = static_cast<size_t>(Offset);
  // Past the bracket that closes the one at Open; npos when none does.
  const auto Closing = [](std::string_view Text, size_t Open) {
    size_t Depth = 0;
    for (size_t k = Open; k < Text.size(); ++k) {
      if (Text[k] == '(')
        ++Depth;
      else if (Text[k] == ')' && --Depth == 0)
        return k + 1;
    }
    return std::string_view::npos;
  };
  const auto WordEnd = [](std::string_view Text, size_t k) {
    while (k < Text.size() && IsWordChar(Text[k]))
      ++k;
    return k;
  };
  size_t i = 0, j = 0; // in Line, in Expanded
  while (i < Line.size() && j < Expanded.size()) {
    const bool Word =
        IsNameStart(Line[i]) && (i == 0 || !IsWordChar(Line[i - 1]));
    if (!Word) {
      if (Upper(Line[i]) != Upper(Expanded[j]))
        return -1;
      if (j == Target)
        return static_cast<int32_t>(i);
      ++i, ++j;
      continue;
    }
    const size_t End = WordEnd(Line, i);
    const std::string_view Name = Line.substr(i, End - i);
    if (SameName(Name, Expanded.substr(j, Name.size())) &&
        !(j + Name.size() < Expanded.size() &&
          IsWordChar(Expanded[j + Name.size()]))) {
      // A name the definitions left as it is.
      if (Target < j + Name.size())
        return static_cast<int32_t>(i + (Target - j));
      i = End, j += Name.size();
      continue;
    }
    // A name that became a bracketed expression, with its call when it
    // is a function; or an integral's variable given a name of its own.
    size_t Next = Expanded[j] == '('         ? Closing(Expanded, j)
                  : IsNameStart(Expanded[j]) ? WordEnd(Expanded, j)
                                             : std::string_view::npos;
    if (Next == std::string_view::npos)
      return -1;
    if (Target < Next)
      return static_cast<int32_t>(i);
    size_t After = End;
    size_t Open = End;
    while (Open < Line.size() && IsBlank(Line[Open]))
      ++Open;
    if (Expanded[j] == '(' && Open < Line.size() && Line[Open] == '(') {
      // The call's operands went with the name when what follows the
      // call in the line follows the expression in the expanded text.
      const size_t Call = Closing(Line, Open);
      if (Call != std::string_view::npos &&
          (Call == Line.size()
               ? Next == Expanded.size()
               : Next < Expanded.size() &&
                     Upper(Line[Call]) == Upper(Expanded[Next])))
        After = Call;
    }
    i = After, j = Next;
  }
  return -1;
}

// --- scope ----------------------------------------------------------------

TPageScope TPageScope::Above(std::span<const std::string> Lines, size_t Index) {
  TPageScope Scope;
  for (size_t i = 0; i < Lines.size() && i < Index; ++i)
    Scope.AddLine(Lines[i]);
  return Scope;
}

void TPageScope::AddLine(std::string_view Line, const TPageOutcome *Checked,
                         std::string Source) {
  // An endless stream passes any int: the count stops at the largest
  // (only messages show line numbers).
  const int Number = Lines;
  if (Lines < std::numeric_limits<int>::max())
    ++Lines;
  auto Add = [&](TEntry Entry) {
    Entry.Line = Number;
    Entry.Source = std::move(Source);
    const std::string Key = Entry.Key;
    ByName[Key].push_back(Entries.size());
    Entries.push_back(std::move(Entry));
    // Every entry of a scope grown with outcomes is checked, and a checked
    // function holds its expanded text: older entries of the name are no
    // longer needed by anything that follows.
    if (Checked)
      DropHidden(Key);
  };
  if (std::optional<TDefinition> Definition = ParseDefinition(Line)) {
    if (Definition->Error == TPageError::MalformedHead)
      return; // no name to look it up by
    TEntry Entry;
    Entry.Key = Upper(Definition->Name);
    if (Definition->Error != TPageError::None) {
      Entry.Check.Done = true;
      Entry.Check.Problem = {Definition->Error, Definition->ErrorName, 0,
                             TRunFault::None, Number};
    } else if (Checked && Checked->Check) {
      static_cast<TDefinitionCheck &>(Entry.Check) = *Checked->Check;
      Entry.Check.Done = true;
      Entry.Check.Problem.Line = Number;
    }
    Entry.Definition =
        std::make_shared<const TDefinition>(std::move(*Definition));
    Add(std::move(Entry));
    return;
  }
  // Only a line that evaluated gives "ans"; read from the page, a line is
  // checked when a text first looks for "ans" there.
  if (Checked && Checked->Kind != TPageLineKind::Value)
    return;
  std::optional<std::string> Result = ResultOf(Line);
  if (!Result)
    return;
  TEntry Entry;
  Entry.Key = "ANS";
  Entry.Check.Literal = std::move(*Result);
  if (Checked)
    Entry.Check.Done = true;
  else
    Entry.Expression = std::string(Line.substr(0, Line.rfind('=')));
  Add(std::move(Entry));
}

void TPageScope::DropHidden(const std::string &Key) {
  std::vector<size_t> &List = ByName[Key];
  // Newest first: everything below a right entry is hidden by it, and of
  // the wrong ones above it the newest is all a line can meet.
  std::vector<size_t> Held;
  bool Right = false, Wrong = false;
  for (auto It = List.rbegin(); It != List.rend(); ++It) {
    const TCheck &Check = Entries[*It].Check;
    if (!Check.Done)
      return; // it may still lead to the older ones
    const bool IsRight = Check.Problem.Error == TPageError::None;
    if (!Right && (IsRight || !Wrong))
      Held.push_back(*It);
    Right = Right || IsRight;
    Wrong = Wrong || !IsRight;
  }
  if (Held.size() == List.size())
    return;
  for (const size_t Index : List) {
    if (std::find(Held.begin(), Held.end(), Index) != Held.end())
      continue;
    TEntry Hole;
    Hole.Line = Entries[Index].Line; // keeps the entries in line order
    Hole.Dropped = true;
    Entries[Index] = std::move(Hole);
    ++Dropped;
  }
  List.assign(Held.rbegin(), Held.rend());
  // The dropped entries go once they are half of all.
  if (Dropped < 64 || Dropped * 2 < Entries.size())
    return;
  std::vector<TEntry> Kept;
  Kept.reserve(Entries.size() - Dropped);
  for (TEntry &Entry : Entries) {
    if (!Entry.Dropped)
      Kept.push_back(std::move(Entry));
  }
  Entries = std::move(Kept);
  Dropped = 0;
  ByName.clear();
  for (size_t i = 0; i < Entries.size(); ++i)
    ByName[Entries[i].Key].push_back(i);
}

std::string TPageScope::SourceOf(int Line) const {
  auto It = std::lower_bound(
      Entries.begin(), Entries.end(), Line,
      [](const TEntry &Entry, int Value) { return Entry.Line < Value; });
  for (; It != Entries.end() && It->Line == Line; ++It) {
    if (!It->Dropped)
      return It->Source;
  }
  return {};
}

std::vector<TDefinedName> TPageScope::DefinedNames() const {
  std::vector<TDefinedName> Names;
  std::unordered_set<std::string> Seen;
  for (auto Entry = Entries.rbegin(); Entry != Entries.rend(); ++Entry) {
    if (Entry->Dropped || !Entry->Definition || Seen.contains(Entry->Key))
      continue;
    Seen.insert(Entry->Key);
    const TDefinition &Definition = *Entry->Definition;
    if (Definition.Error != TPageError::None)
      continue;
    Names.push_back({Definition.Name, Definition.Parameters,
                     Definition.IsFunction, Entry->Line});
  }
  std::reverse(Names.begin(), Names.end());
  return Names;
}

std::optional<std::string> TPageScope::LastResult() const {
  const auto Found = ByName.find("ANS");
  if (Found == ByName.end())
    return std::nullopt;
  return Entries[Found->second.back()].Check.Literal;
}

// --- evaluation -----------------------------------------------------------

// Applies the definitions of a scope to compiler texts. Every text is
// rewritten from the newest applicable definition to the oldest: after a
// definition has been applied only older ones remain, so the names its
// expression brought in find the definitions above it. A function enters
// with its expression already expanded (its check expands it once), so a
// text is rewritten once for each name it holds, however deep the
// definitions behind that name go.
class TPageExpander {
public:
  TPageExpander(TPageScope &Scope, const TRunner &Runner,
                const TStopCheck &Stop, TPageOutcome &Out)
      : Scope(Scope), Runner(Runner), Stop(Stop), Out(Out) {}

  // The scope's entries before Bound rewrite the compiler's text. Applied
  // tells whether any did. Shallow puts in place of a function's
  // expression one that only uses its operands: the text then compiles
  // when its own part does, without compiling the checked functions again.
  // Unknown, when given, gathers the unknown names of the definitions
  // applied.
  TPageProblem Apply(TCompile &Compiler, size_t Bound, int Depth, bool &Applied,
                     bool Shallow = false,
                     std::vector<std::string> *Unknown = nullptr);
  // Checks entry Index (once) and gives its problem; the entries its text
  // names are checked first, oldest first, so that a long chain of
  // definitions does not nest.
  const TPageProblem &Check(size_t Index, int Depth);
  // Checks a definition standing below the first Bound entries.
  TPageScope::TCheck CheckDefinition(const TDefinition &Definition,
                                     size_t Bound, int Line, int Depth);
  std::string PrepareText(const std::string &Text) {
    return BindIntegralVariables(ReplaceSigns(Text), Scope.MadeNames);
  }
  // Compiles and runs; false with the problem set when either fails.
  // Unknown gets the names the value counts as 0, added to those it
  // holds; with strict names, a value with any is refused before it runs.
  // Source is the text as written.
  bool Run(TCompile &Compiler, const std::string &Name, std::string_view Source,
           double &Value, TPageProblem &Problem,
           std::vector<std::string> &Unknown);
  bool Stopped() const { return Stop && Stop(); }

private:
  // The nearest entry of Key before Bound whose check did not fail (or
  // failed in a way that ends the evaluation); the failed definitions it
  // passes over are noted as ignored when Note is set.
  std::optional<size_t> Nearest(const std::string &Key, size_t Bound,
                                bool Note = true);
  // An entry the text of entry Index names that is not checked yet.
  std::optional<size_t> Unchecked(size_t Index);
  const TPageProblem &CheckOne(size_t Index, int Depth);
  // Whether the text of a result line, left of its "=", compiles with the
  // entries before Bound applied.
  TPageProblem CheckResult(const std::string &Expression, size_t Bound,
                           int Depth);
  void NoteIgnored(const TPageProblem &Problem);

  TPageScope &Scope;
  const TRunner &Runner;
  const TStopCheck &Stop;
  TPageOutcome &Out;
  // While a result line is checked, what it passes over is not the
  // evaluated line's concern.
  int Quiet = 0;
};

std::optional<size_t> TPageExpander::Nearest(const std::string &Key,
                                             size_t Bound, bool Note) {
  const auto Found = Scope.ByName.find(Key);
  if (Found == Scope.ByName.end())
    return std::nullopt;
  const std::vector<size_t> &List = Found->second;
  for (auto It = std::lower_bound(List.begin(), List.end(), Bound);
       It != List.begin();) {
    --It;
    const TPageScope::TEntry &Entry = Scope.Entries[*It];
    const TPageProblem &Problem = Entry.Check.Problem;
    // A problem that ends the evaluation is found, not passed over; a
    // result line that does not compile is passed over in silence.
    if (!Entry.Check.Done || Problem.Error == TPageError::None ||
        (EndsEvaluation(Problem) &&
         (Entry.Definition || Problem.Fault == TRunFault::Stopped)))
      return *It;
    if (Note && Entry.Definition && Quiet == 0)
      NoteIgnored(Problem);
  }
  return std::nullopt;
}

void TPageExpander::NoteIgnored(const TPageProblem &Problem) {
  for (const TPageProblem &Known : Out.Ignored) {
    if (Known.Line == Problem.Line)
      return;
  }
  Out.Ignored.push_back(Problem);
}

TPageProblem TPageExpander::Apply(TCompile &Compiler, size_t Bound, int Depth,
                                  bool &Applied, bool Shallow,
                                  std::vector<std::string> *Unknown) {
  if (Depth > MaxNesting)
    return {TPageError::TooDeep, {}, 0, TRunFault::None, -1};
  for (;;) {
    if (Stopped())
      return StoppedProblem();
    const std::string Text = Compiler.GetText();
    std::optional<size_t> Newest;
    for (const TWord &W : NamesIn(Text)) {
      const std::string Key = Upper(Text.substr(W.Start, W.End - W.Start));
      const std::optional<size_t> Index = Nearest(Key, Bound);
      if (Index && (!Newest || *Index > *Newest))
        Newest = Index;
    }
    if (!Newest)
      return {};
    if (const TPageProblem &Problem = Check(*Newest, Depth);
        Problem.Error != TPageError::None) {
      if (EndsEvaluation(Problem))
        return Problem;
      continue; // Nearest now passes over it and notes it
    }
    const TPageScope::TEntry &Entry = Scope.Entries[*Newest];
    const std::string &Name =
        Entry.Definition ? Entry.Definition->Name : Entry.Key;
    Applied = true;
    if (Unknown)
      AddNames(*Unknown, Entry.Check.Unknown);
    if (!Entry.Definition || !Entry.Definition->IsFunction) {
      if (!Compiler.Define(Name, Entry.Check.Literal))
        return {TPageError::TooLong, Name, 0, TRunFault::None, -1};
    } else {
      const TPageScope::TCheck &Function = Entry.Check;
      std::string Head = Name + "(", Operands;
      for (size_t k = 0; k < Function.Arguments.size(); ++k) {
        Head += (k ? "," : "") + Function.Arguments[k];
        Operands += (k ? "+" : "") + Function.Arguments[k];
      }
      Head += ")";
      if (!Compiler.Define(Head, Shallow ? Operands : Function.Expanded))
        return {TPageError::TooLong, Name, 0, TRunFault::None, -1};
      // Define leaves a use with other operands, or without brackets
      // (unless the expression itself holds the name, unknown where it
      // was defined).
      if (!UsesName(Function.Expanded, Name) &&
          UsesName(Compiler.GetText(), Name))
        return {TPageError::ArgumentCount, Name, 0, TRunFault::None, -1};
    }
    Bound = *Newest;
  }
}

std::optional<size_t> TPageExpander::Unchecked(size_t Index) {
  const TPageScope::TEntry &Entry = Scope.Entries[Index];
  static const std::vector<std::string> NoParameters;
  const std::string &Text =
      Entry.Definition ? Entry.Definition->Body : Entry.Expression;
  const std::vector<std::string> &Parameters =
      Entry.Definition ? Entry.Definition->Parameters : NoParameters;
  for (const TWord &W : NamesIn(Text)) {
    const std::string_view Name =
        std::string_view(Text).substr(W.Start, W.End - W.Start);
    if (std::any_of(Parameters.begin(), Parameters.end(),
                    [&](const std::string &P) { return SameName(P, Name); }))
      continue;
    if (!Entry.Definition && SameName(Name, "ans"))
      continue; // see CheckResult
    const std::optional<size_t> Found = Nearest(Upper(Name), Index, false);
    if (Found && !Scope.Entries[*Found].Check.Done)
      return Found;
  }
  return std::nullopt;
}

const TPageProblem &TPageExpander::Check(size_t Index, int Depth) {
  // Depth first without recursion: an entry is checked once none of the
  // entries it names is left unchecked (they all lie above it).
  const bool Result = !Scope.Entries[Index].Definition;
  Quiet += Result;
  std::vector<size_t> Pending{Index};
  while (!Pending.empty()) {
    const size_t Top = Pending.back();
    if (Scope.Entries[Top].Check.Done) {
      Pending.pop_back();
    } else if (const std::optional<size_t> Next = Unchecked(Top)) {
      Pending.push_back(*Next);
    } else {
      CheckOne(Top, Depth);
      Pending.pop_back();
    }
  }
  Quiet -= Result;
  return Scope.Entries[Index].Check.Problem;
}

const TPageProblem &TPageExpander::CheckOne(size_t Index, int Depth) {
  TPageScope::TEntry &Entry = Scope.Entries[Index];
  if (Entry.Check.Done)
    return Entry.Check.Problem;
  // Only indexes are held across the checks: they write into the entries.
  const int Line = Entry.Line;
  if (Stopped()) {
    // Stopped before it was checked: the entries that wait for it end at
    // once too.
    Entry.Check.Problem = StoppedProblem();
    Entry.Check.Problem.Line = Line;
    Entry.Check.Done = true;
    return Entry.Check.Problem;
  }
  if (!Entry.Definition) {
    const std::string Expression = Entry.Expression;
    ++Quiet;
    TPageProblem Problem = CheckResult(Expression, Index, Depth + 1);
    --Quiet;
    Problem.Line = Line;
    TPageScope::TCheck &Check = Scope.Entries[Index].Check;
    Check.Problem = std::move(Problem);
    Check.Done = true;
    return Check.Problem;
  }
  const std::shared_ptr<const TDefinition> Definition = Entry.Definition;
  TPageScope::TCheck Result =
      CheckDefinition(*Definition, Index, Line, Depth + 1);
  Result.Problem.Line = Line;
  Scope.Entries[Index].Check = std::move(Result);
  return Scope.Entries[Index].Check.Problem;
}

TPageProblem TPageExpander::CheckResult(const std::string &Expression,
                                        size_t Bound, int Depth) {
  if (HasNul(Expression))
    return {TPageError::CompileError,
            {},
            UnknownCharacterCode,
            TRunFault::None,
            -1};
  const std::unique_ptr<TCompile> Compiler = LineCompiler();
  Compiler->SetText(PrepareText(Expression), "", false);
  // Whether a text compiles does not depend on the value of "ans": a chain
  // of lines that use it is not checked back to its start.
  Compiler->Define("ans", "0");
  bool Applied = false;
  if (TPageProblem Problem = Apply(*Compiler, Bound, Depth, Applied);
      Problem.Error != TPageError::None)
    return Problem;
  std::vector<double> Arr(ArrLength, 0.0);
  BindArray(*Compiler, Arr);
  Compiler->Compile();
  if (Compiler->GetErrorCode() > 0)
    return {TPageError::CompileError,
            {},
            Compiler->GetErrorCode(),
            TRunFault::None,
            -1};
  return {};
}

bool TPageExpander::Run(TCompile &Compiler, const std::string &Name,
                        std::string_view Source, double &Value,
                        TPageProblem &Problem,
                        std::vector<std::string> &Unknown) {
  if (Stopped()) {
    Problem = StoppedProblem();
    Problem.Name = Name;
    return false;
  }
  // The array lives until the compiler is gone: the code addresses it.
  std::vector<double> Arr(ArrLength, 0.0);
  BindArray(Compiler, Arr);
  Compiler.Compile();
  Compiler.RefreshExeAddressCodeInPointer();
  if (Compiler.GetErrorCode() > 0) {
    Problem = {TPageError::CompileError, Name, Compiler.GetErrorCode(),
               TRunFault::None, -1};
    Problem.Plain = Compiler.GetErrorPlain();
    return false;
  }
  PutOwnUnknownFirst(Source, UnknownNames(Compiler), Unknown);
  if (Scope.StrictNames && !Unknown.empty()) {
    Problem = UnknownProblem(Unknown);
    return false;
  }
  Compiler.SetRandomize();
  const TRunResult Result = Runner ? Runner(Compiler) : Compiler.RunChecked();
  if (Result.Fault != TRunFault::None) {
    Problem = {TPageError::RunFault, Name, 0, Result.Fault, -1};
    return false;
  }
  if (!std::isfinite(Result.Value)) {
    Problem = {TPageError::NotFinite, Name, 0, TRunFault::None, -1};
    return false;
  }
  Value = Result.Value;
  return true;
}

TPageScope::TCheck TPageExpander::CheckDefinition(const TDefinition &Definition,
                                                  size_t Bound, int Line,
                                                  int Depth) {
  TPageScope::TCheck Check;
  Check.Done = true;
  if (Definition.Error != TPageError::None) {
    Check.Problem = {Definition.Error, Definition.ErrorName, 0, TRunFault::None,
                     Line};
    return Check;
  }
  if (HasNul(Definition.Body)) {
    Check.Problem = {TPageError::CompileError, Definition.Name,
                     UnknownCharacterCode, TRunFault::None, -1};
    return Check;
  }
  const std::unique_ptr<TCompile> Compiler = LineCompiler();
  bool Applied = false;
  if (!Definition.IsFunction) {
    Compiler->SetText(PrepareText(Definition.Body), "", false);
    Check.Problem =
        Apply(*Compiler, Bound, Depth, Applied, false, &Check.Unknown);
    double Value = 0;
    if (Check.Problem.Error == TPageError::None &&
        Run(*Compiler, Definition.Name, Definition.Body, Value, Check.Problem,
            Check.Unknown)) {
      Check.Literal = ExactLiteral(Value);
      Check.Value = Value;
    }
    return Check;
  }
  // The parameters get names of the page's own first: a name that the
  // expressions of other functions bring in is then never taken for one.
  std::string Body = PrepareText(Definition.Body);
  std::string Parameters;
  for (size_t k = 0; k < Definition.Parameters.size(); ++k) {
    Check.Arguments.push_back("TCmSYS_PageArg_" +
                              std::to_string(Scope.MadeNames++));
    Body = RenameIn(Body, 0, Body.size(), Definition.Parameters[k],
                    Check.Arguments[k]);
    Parameters += (k ? "," : "") + Check.Arguments[k];
  }
  // The expression as calls take it: a call with the parameters as
  // operands, expanded.
  const std::string Call = Definition.Name + "(" + Parameters + ")";
  std::vector<std::string> Used; // the unknown names of what it calls
  auto Expand = [&](bool Shallow) {
    Compiler->SetText(Call, Parameters, false);
    if (!Compiler->Define(Call, Body))
      return TPageProblem{TPageError::TooLong, Definition.Name, 0,
                          TRunFault::None, -1};
    return Apply(*Compiler, Bound, Depth, Applied, Shallow,
                 Shallow ? nullptr : &Used);
  };
  Check.Problem = Expand(false);
  if (Check.Problem.Error != TPageError::None)
    return Check;
  Check.Expanded = Compiler->GetText();
  // It compiles when its own part does: the functions it calls are checked
  // already, and a call of one takes the place of an operand.
  Check.Problem = Expand(true);
  if (Check.Problem.Error != TPageError::None)
    return Check;
  std::vector<double> Arr(ArrLength, 0.0);
  BindArray(*Compiler, Arr);
  Compiler->Compile();
  if (Compiler->GetErrorCode() > 0) {
    Check.Problem = {TPageError::CompileError, Definition.Name,
                     Compiler->GetErrorCode(), TRunFault::None, -1};
    Check.Problem.Plain = Compiler->GetErrorPlain();
    return Check;
  }
  // Its own names: the declared operands and what it calls are known.
  Check.Unknown =
      SpelledUnknown(Definition.Body, UnknownNames(*Compiler), Used);
  AddNames(Check.Unknown, Used);
  if (Scope.StrictNames && !Check.Unknown.empty())
    Check.Problem = UnknownProblem(Check.Unknown);
  return Check;
}

TPageOutcome EvaluatePageLine(TPageScope &Scope, const std::string &Line,
                              int Decimals, const std::string &Separator,
                              const TRunner &Runner, TKeptCompiler *Kept,
                              const TStopCheck &Stop) {
  TPageOutcome Outcome;
  if (Line.empty() || Line.front() == ';')
    return Outcome;
  TPageExpander Expander(Scope, Runner, Stop, Outcome);

  if (const std::optional<TDefinition> Definition = ParseDefinition(Line)) {
    const TPageScope::TCheck Check = Expander.CheckDefinition(
        *Definition, Scope.Entries.size(), Scope.LineCount(), 0);
    Outcome.Check = std::make_shared<const TDefinitionCheck>(Check);
    Outcome.Problem = Check.Problem;
    Outcome.Problem.Line = -1;
    if (Check.Problem.Error != TPageError::None) {
      Outcome.Kind = TPageLineKind::DefinitionError;
      Outcome.ErrorCode = Check.Problem.ErrorCode;
      Outcome.Fault = Check.Problem.Fault;
      if (Outcome.ErrorCode > 0)
        Outcome.Text = TCompile::GetErrorGB(Outcome.ErrorCode);
      return Outcome;
    }
    Outcome.Kind = TPageLineKind::Definition;
    Outcome.Unknown = Check.Unknown;
    Outcome.Defined = Definition->Name;
    if (Definition->IsFunction) {
      Outcome.Defined += "(";
      for (size_t k = 0; k < Definition->Parameters.size(); ++k)
        Outcome.Defined += (k ? ", " : "") + Definition->Parameters[k];
      Outcome.Defined += ")";
    }
    if (!Definition->IsFunction) {
      // Shown as a line with that value would show it.
      Outcome.Compiled = Check.Literal;
      const double Value = Check.Value;
      Outcome.Text = Decimals != 0 && HasFractionalPart(Value)
                         ? FormatFixed(Value, Decimals, Separator)
                         : FormatGeneral(Value, Separator);
    }
    return Outcome;
  }

  const std::string Signed = ReplaceSigns(Line);
  if (HasNul(Signed)) {
    // A character the language does not know, wherever it stands, as the
    // compiler reports a NUL after other characters.
    Outcome.Kind = TPageLineKind::Error;
    Outcome.ErrorCode = UnknownCharacterCode;
    Outcome.Text = TCompile::GetErrorGB(Outcome.ErrorCode);
    const auto Nul = static_cast<int32_t>(Signed.find('\0'));
    Outcome.Plain = TCompile::GetErrorPlain(Outcome.ErrorCode, Signed, Nul);
    Outcome.ErrorColumn = ErrorColumn(Line, Signed, Nul);
    Outcome.Compiled = Line;
    return Outcome;
  }
  bool Named = false;
  for (const TWord &W : NamesIn(Signed)) {
    if (Scope.ByName.contains(Upper(Signed.substr(W.Start, W.End - W.Start))))
      Named = true;
  }
  std::string Compiled = Line;
  std::vector<std::string> Unknown; // of the definitions applied
  if (Named) {
    // Expanding is rewriting the compiler's text; a kept compiler spares
    // a stream of lines that use "ans" a compiler of their own each.
    std::unique_ptr<TCompile> Own;
    TCompile *Compiler = Kept != nullptr ? &Kept->Compiler : nullptr;
    if (Compiler != nullptr) {
      SetUpAsLine(*Compiler);
    } else {
      Own = LineCompiler();
      Compiler = Own.get();
    }
    Compiler->SetText(Expander.PrepareText(Signed), "", false);
    bool Applied = false;
    const TPageProblem Problem = Expander.Apply(*Compiler, Scope.Entries.size(),
                                                0, Applied, false, &Unknown);
    if (Problem.Error != TPageError::None) {
      Outcome.Problem = Problem;
      Outcome.Problem.Line = -1;
      if (Problem.Error == TPageError::RunFault) {
        Outcome.Kind = TPageLineKind::Fault;
        Outcome.Fault = Problem.Fault;
      } else {
        Outcome.Kind = TPageLineKind::ScriptError;
      }
      return Outcome;
    }
    // Nothing applied (only wrong definitions): the line as it stands.
    if (Applied)
      Compiled = Compiler->GetText();
  }
  std::vector<TPageProblem> Ignored = std::move(Outcome.Ignored);
  bool Refused = false;
  const TUnknownCheck Refuse = [&](const std::vector<std::string> &Keys) {
    PutOwnUnknownFirst(Signed, Keys, Unknown);
    Refused = Scope.StrictNames && !Unknown.empty();
    return Refused;
  };
  const TLineOutcome Evaluated =
      EvaluateText(Compiled, Decimals, Separator, Runner, Kept, Refuse);
  if (Refused) {
    Outcome.Kind = TPageLineKind::ScriptError;
    Outcome.Problem = UnknownProblem(Unknown);
    Outcome.Ignored = std::move(Ignored);
    Outcome.Compiled = Compiled;
    return Outcome;
  }
  Outcome = FromLineOutcome(Evaluated);
  if (Evaluated.Kind != TLineKind::Error)
    Outcome.Unknown = std::move(Unknown);
  if (Evaluated.Kind == TLineKind::Error) {
    // The offset counts in the expanded text when definitions applied.
    Outcome.ErrorColumn =
        Compiled == Line
            ? ErrorColumn(Line, Evaluated.Stored, Evaluated.ErrorOffset)
            : ErrorColumn(Line, Signed,
                          OffsetInLine(Signed, Evaluated.Stored,
                                       Evaluated.ErrorOffset));
    Outcome.Plain = Evaluated.Plain;
  }
  Outcome.Ignored = std::move(Ignored);
  Outcome.Compiled = Compiled;
  return Outcome;
}

TPageOutcome EvaluatePageLine(std::span<const std::string> Lines, size_t Index,
                              int Decimals, const std::string &Separator,
                              const TRunner &Runner) {
  TPageScope Scope = TPageScope::Above(Lines, Index);
  return EvaluatePageLine(Scope, Index < Lines.size() ? Lines[Index] : "",
                          Decimals, Separator, Runner);
}

TPageOutcome PageLineEvaluation(const TLineEvaluation &Context) {
  TEditorOperations &Editor = *Context.Editor;
  if (Context.TakeSnapshot)
    Context.TakeSnapshot(Editor);
  const int Line = Editor.CaretLine();
  TPageScope Scope;
  Scope.SetStrictNames(IsSettingOn(*Context.Settings, KeyStrictNames));
  for (int i = 0; i < Line; ++i)
    Scope.AddLine(Editor.GetLine(i));
  const TPageOutcome Outcome = EvaluatePageLine(
      Scope, Editor.GetLine(Line),
      ParseDecimals(ReadSetting(*Context.Settings, KeyDecimals)),
      Context.DecimalSeparator, Context.Runner);
  // Only values and compile errors write into the page: definition lines
  // are never rewritten.
  const TLineKind Written =
      Outcome.Kind == TPageLineKind::Error   ? TLineKind::Error
      : Outcome.Kind == TPageLineKind::Value ? TLineKind::Value
                                             : TLineKind::Skipped;
  WriteLineOutcome(Context, Line, Written,
                   Written == TLineKind::Error && Context.EnglishMessages
                       ? Outcome.Plain
                       : Outcome.Text);
  return Outcome;
}

// --- messages -------------------------------------------------------------

namespace {

std::string Replace(std::string Text, std::string_view Mark,
                    const std::string &With) {
  const size_t At = Text.find(Mark);
  if (At != std::string::npos)
    Text.replace(At, Mark.size(), With);
  return Text;
}

struct TProblemText {
  TPageError Error;
  const char *Chinese;
  const char *English;
};

// %1: the name.
constexpr TProblemText ProblemTexts[] = {
    {TPageError::MalformedHead,
     "定义格式错误：“:=”左边应为名称或函数头，如 f(x, y)",
     "Malformed definition: left of \":=\" must be a name or a head such as "
     "f(x, y)"},
    {TPageError::EmptyBody, "定义 %1 缺少“:=”右边的表达式",
     "The definition of %1 has no expression after \":=\""},
    {TPageError::BuiltinName, "%1 是内置名称，不能重新定义",
     "%1 is a built-in name and cannot be redefined"},
    {TPageError::ReservedName, "%1 是保留名称，不能定义",
     "%1 is a reserved name and cannot be defined"},
    {TPageError::DuplicateParameter, "函数头中 %1 出现了两次",
     "%1 appears twice in the function head"},
    {TPageError::SelfReference, "%1 的定义引用了它自身",
     "The definition of %1 refers to itself"},
    {TPageError::CompileError, "%1 的表达式有错误：", "The expression of %1: "},
    {TPageError::RunFault, "计算 %1 时出错：", "Evaluating %1 failed: "},
    {TPageError::NotFinite, "%1 的值不是有限的数",
     "The value of %1 is not finite"},
    {TPageError::ArgumentCount, "%1 的运算数个数不对，或缺少括号",
     "%1 is used with the wrong number of operands or without brackets"},
    {TPageError::TooLong, "展开 %1 后表达式过长",
     "The expression is too long once %1 is expanded"},
    {TPageError::TooDeep, "定义嵌套过深", "Definitions are nested too deeply"},
};

// The names of a warning: "a", "a, b", "a, b, c and 2 more" ("a、b、c 等
// 5 个名称").
constexpr size_t ShownNames = 3;

std::string NameList(const std::vector<std::string> &Names, bool English) {
  std::string List;
  for (size_t k = 0; k < Names.size() && k < ShownNames; ++k)
    List += (k == 0 ? "" : English ? ", " : "、") + Names[k];
  if (Names.size() > ShownNames)
    List += English
                ? " and " + std::to_string(Names.size() - ShownNames) + " more"
                : " 等 " + std::to_string(Names.size()) + " 个名称";
  return List;
}

std::string NotDefinedText(const std::vector<std::string> &Names,
                           bool English) {
  if (English)
    return NameList(Names, true) +
           (Names.size() == 1 ? " is not defined" : " are not defined");
  // A name is set apart by a blank; the count ends in Chinese.
  return NameList(Names, false) +
         (Names.size() > ShownNames ? "未定义" : " 未定义");
}

} // namespace

std::string UnknownNamesText(const std::vector<std::string> &Names,
                             bool English) {
  return NotDefinedText(Names, English) +
         (English ? ", counted as 0" : "，按 0 计算");
}

std::string PageProblemText(const TPageProblem &Problem, bool English) {
  if (Problem.Error == TPageError::UnknownName) {
    std::vector<std::string> Names;
    for (size_t At = 0; At < Problem.Name.size();) {
      const size_t End =
          std::min(Problem.Name.find(' ', At), Problem.Name.size());
      Names.push_back(Problem.Name.substr(At, End - At));
      At = End + 1;
    }
    return NotDefinedText(Names, English);
  }
  for (const TProblemText &Row : ProblemTexts) {
    if (Row.Error != Problem.Error)
      continue;
    std::string Text =
        Replace(English ? Row.English : Row.Chinese, "%1", Problem.Name);
    if (Problem.Error == TPageError::CompileError)
      Text += English ? (Problem.Plain.empty()
                             ? TCompile::GetErrorPlain(Problem.ErrorCode)
                             : Problem.Plain)
                      : TCompile::GetErrorGB(Problem.ErrorCode);
    if (Problem.Error == TPageError::RunFault)
      Text += English ? TCompile::GetRunFaultEnglish(Problem.Fault)
                      : TCompile::GetRunFaultGB(Problem.Fault);
    return Text;
  }
  return {};
}

std::string PageStatusText(const TPageOutcome &Outcome, int LineNumber,
                           bool English) {
  const std::string Number = std::to_string(LineNumber);
  const std::string Where =
      English ? "Line " + Number + ": " : "第 " + Number + " 行：";
  std::string Text;
  switch (Outcome.Kind) {
  case TPageLineKind::Skipped:
  case TPageLineKind::Value:
    break;
  case TPageLineKind::Error:
    if (Outcome.ErrorColumn > 0) {
      const std::string Column = std::to_string(Outcome.ErrorColumn);
      Text = English ? "Line " + Number + ", column " + Column + ": "
                     : "第 " + Number + " 行第 " + Column + " 列：";
    } else {
      Text = Where;
    }
    Text += !English ? Outcome.Text
            : !Outcome.Plain.empty()
                ? Outcome.Plain
                : TCompile::GetErrorPlain(Outcome.ErrorCode);
    break;
  case TPageLineKind::Fault:
    Text = Where + (English ? TCompile::GetRunFaultEnglish(Outcome.Fault)
                            : TCompile::GetRunFaultGB(Outcome.Fault));
    break;
  case TPageLineKind::Definition:
    Text = Outcome.Text.empty()
               ? (English ? "Function " + Outcome.Defined + " defined"
                          : "函数 " + Outcome.Defined + " 已定义")
               : Outcome.Defined + " = " + Outcome.Text;
    break;
  case TPageLineKind::DefinitionError:
  case TPageLineKind::ScriptError:
    Text = Where + PageProblemText(Outcome.Problem, English);
    break;
  }
  if (!Outcome.Unknown.empty()) {
    const std::string Note = UnknownNamesText(Outcome.Unknown, English);
    Text += Text.empty() ? Note : (English ? "; " : "；") + Note;
  }
  for (const TPageProblem &Ignored : Outcome.Ignored) {
    const std::string Line = std::to_string(Ignored.Line + 1);
    std::string Note =
        English ? "line " + Line + " ignored: " : "已忽略第 " + Line + " 行：";
    Note += PageProblemText(Ignored, English);
    Text += Text.empty() ? Note : (English ? "; " : "；") + Note;
  }
  return Text;
}

TPreview PreviewPageLine(TPageScope Scope, const std::string &Line,
                         int Decimals, bool English, int TimeoutMs,
                         const TRunner &Runner, const TStopCheck &Stop) {
  const TRunner Limited = Runner ? Runner : [TimeoutMs](TCompile &Compiler) {
    return Compiler.RunChecked(TimeoutMs);
  };
  const TPageOutcome Outcome =
      EvaluatePageLine(Scope, Line, Decimals, ".", Limited, nullptr, Stop);
  TPreview Preview;
  Preview.Kind = Outcome.Kind;
  if (Outcome.Kind == TPageLineKind::Value ||
      Outcome.Kind == TPageLineKind::Definition)
    Preview.Value = Outcome.Text;
  if (Outcome.Kind == TPageLineKind::Value) {
    Preview.Text = "= " + Outcome.Text;
    const std::string Notes =
        PageStatusText(Outcome, Scope.LineCount() + 1, English);
    if (!Notes.empty())
      Preview.Text += English ? "; " + Notes : "；" + Notes;
  } else {
    Preview.Text = PageStatusText(Outcome, Scope.LineCount() + 1, English);
  }
  return Preview;
}
