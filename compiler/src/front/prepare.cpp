// Text preparation: the stored expression text becomes token text in a
// fixed pipeline. The order of the steps is part of the language (brackets
// are counted before comments go, MOD is found before blanks go, signs are
// rewritten before argument lists are split).
#include <cstdint>
#include <utility>
#include <vector>

#include "front/text_preparation.h"
#include "text_util.h"

namespace {

// Seven "#" end every text handed between the stages; the first "#" ends
// the expression ("#" itself is refused in the text).
const std::string EndMarks = "#######";

bool IsOperatorChar(char c) {
  switch (c) {
  case '%':
  case '(':
  case ')':
  case '*':
  case '+':
  case ',':
  case '-':
  case '/':
  case '<':
  case '=':
  case '>':
  case '\\':
  case '^':
    return true;
  default:
    return false;
  }
}

// CR, LF and TAB become spaces; " MOD " becomes " % " (only a real space,
// or the start or end of the text, delimits the word). False at a "#",
// whose index is then in Hash.
bool ConvertCharacters(const std::string &Text, std::string &Out,
                       size_t &Hash) {
  const size_t n = Text.size();
  Out.clear();
  Out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    const char c = Text[i];
    if (c == '#') {
      Hash = i;
      return false;
    }
    if (c == 'M' && i + 2 < n && Text[i + 1] == 'O' && Text[i + 2] == 'D' &&
        (i == 0 || Text[i - 1] == ' ') && (i + 3 == n || Text[i + 3] == ' ')) {
      Out += '%';
      i += 2;
    } else if (c == '\r' || c == '\n' || c == '\t') {
      Out += ' ';
    } else {
      Out += c;
    }
  }
  return true;
}

// The three rewrites below never lengthen the text: each works in place,
// writing at Out no further than it has read.

// "**" -> "^", but a run of three or more asterisks stays as it is.
void ConvertPower(std::string &Text) {
  size_t Out = 0;
  for (size_t i = 0; i < Text.size();) {
    if (Text[i] != '*') {
      Text[Out++] = Text[i++];
      continue;
    }
    size_t Run = i;
    while (Run < Text.size() && Text[Run] == '*')
      ++Run;
    if (Run - i == 2) {
      Text[Out++] = '^';
    } else {
      for (size_t k = i; k < Run; ++k)
        Text[Out++] = '*';
    }
    i = Run;
  }
  Text.resize(Out);
}

// A run of spaces next to an operator character goes; a run between two
// other characters stays (and is refused by the tokeniser).
void RemoveOperatorBlanks(std::string &Text) {
  size_t Out = 0;
  for (size_t i = 0; i < Text.size();) {
    if (Text[i] != ' ') {
      Text[Out++] = Text[i++];
      continue;
    }
    size_t Run = i;
    while (Run < Text.size() && Text[Run] == ' ')
      ++Run;
    // A run is maximal, so the character before it is no space and was
    // kept: it is the last one written.
    const bool AfterOperator = i > 0 && IsOperatorChar(Text[Out - 1]);
    const bool BeforeOperator = Run < Text.size() && IsOperatorChar(Text[Run]);
    if (!AfterOperator && !BeforeOperator) {
      for (size_t k = i; k < Run; ++k)
        Text[Out++] = ' ';
    }
    i = Run;
  }
  Text.resize(Out);
}

void TrimSpaces(std::string &Text) {
  const size_t First = Text.find_first_not_of(' ');
  if (First == std::string::npos) {
    Text.clear();
    return;
  }
  Text.resize(Text.find_last_not_of(' ') + 1);
  Text.erase(0, First);
}

// A sign at the start of the text or after "(" or ",": "+" goes, "-" gets a
// 0 in front. The test looks at the text as rewritten so far, so "(+-1)"
// becomes "(0-1)". Signs anywhere else ("2*-3", "1E-5") stay.
std::string RewriteLeadingSigns(const std::string &Text) {
  std::string Out;
  Out.reserve(Text.size() + Text.size() / 2);
  for (const char c : Text) {
    const bool Leading = Out.empty() || Out.back() == '(' || Out.back() == ',';
    if (Leading && c == '+')
      continue;
    if (Leading && c == '-')
      Out += '0';
    Out += c;
  }
  return Out;
}

// Index of the first bracket without a partner: a ")" that closes
// nothing, or else the first "(" still open at the end; npos when they
// balance.
size_t UnbalancedBracket(const std::string &Text) {
  // The first "(" still open at the end is the one that last opened a
  // group at depth 0: no ")" took the depth back to 0 after it.
  size_t Depth = 0;
  size_t Outermost = std::string::npos;
  for (size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '(') {
      if (Depth++ == 0)
        Outermost = i;
    } else if (Text[i] == ')') {
      if (Depth == 0)
        return i;
      --Depth;
    }
  }
  return Depth == 0 ? std::string::npos : Outermost;
}

} // namespace

// "// ..." up to and including the next CR LF (or the end), "/* ... */" and
// "{ ... }" each become one space. Comments do not nest; an unclosed "/*" or
// "{" is error 16.
void TTextPreparation::RemoveNotes(std::string &Text) {
  if (!Options.EnabledNote || Errors.Failed())
    return;
  std::string Out;
  Out.reserve(Text.size());
  const size_t n = Text.size();
  size_t i = 0;
  while (i < n) {
    const char c = Text[i];
    const char Next = i + 1 < n ? Text[i + 1] : '\0';
    size_t Resume = std::string::npos;
    if (c == '/' && Next == '/') {
      const size_t End = Text.find("\r\n", i + 2);
      Resume = End == std::string::npos ? n : End + 2;
    } else if (c == '/' && Next == '*') {
      const size_t End = Text.find("*/", i + 2);
      if (End == std::string::npos) {
        Errors.Set(TCompileError::Comment, static_cast<int64_t>(i));
        return;
      }
      Resume = End + 2;
    } else if (c == '{') {
      const size_t End = Text.find('}', i + 1);
      if (End == std::string::npos) {
        Errors.Set(TCompileError::Comment, static_cast<int64_t>(i));
        return;
      }
      Resume = End + 1;
    }
    if (Resume == std::string::npos) {
      Out += c;
      ++i;
    } else {
      Out += ' ';
      i = Resume;
    }
  }
  Text = std::move(Out);
}

bool TTextPreparation::NormaliseText(std::string &Text) {
  if (Errors.Failed())
    return false;
  // Offsets count in Text, the stored text: up to here nothing has moved.
  if (const size_t Bracket = UnbalancedBracket(Text);
      Bracket != std::string::npos) {
    Errors.Set(TCompileError::Brackets, static_cast<int64_t>(Bracket));
    return false;
  }
  std::string Work = text::UpperAscii(Text);
  if (Options.EnabledNote) {
    RemoveNotes(Work);
    if (Errors.Failed())
      return false;
  }
  std::string Converted;
  size_t Hash = 0;
  if (!ConvertCharacters(Work, Converted, Hash)) {
    // Known in the stored text only when no comment moved the characters.
    const bool Unmoved = Work.size() == Text.size();
    Errors.Set(TCompileError::UnknownCharacter,
               Unmoved ? static_cast<int64_t>(Hash) : -1);
    return false;
  }
  ConvertPower(Converted);
  RemoveOperatorBlanks(Converted);
  TrimSpaces(Converted);
  Text = RewriteLeadingSigns(Converted);
  return true;
}

// The token text ends in seven "#"; the stages in between hand their texts
// on with end marks too.
std::optional<TPreparedText>
TTextPreparation::Prepare(const std::string &Text,
                          TParameterTable &Parameters) {
  std::string Work = Text;
  if (!NormaliseText(Work))
    return std::nullopt;
  // Each stage's input gets its end marks in place.
  Work.append(8, '#');
  std::string Expanded;
  ExpandIntegrals(Expanded, Work);
  if (Errors.Failed())
    return std::nullopt;
  Expanded += EndMarks;
  std::string Ifs;
  ExpandIf(Ifs, Expanded);
  if (Errors.Failed())
    return std::nullopt;
  Ifs += EndMarks;
  std::string Lists;
  RewriteArgumentLists(Lists, Ifs);
  if (Errors.Failed())
    return std::nullopt;
  Lists += EndMarks;
  std::string Tokens;
  Tokenize(Tokens, Lists, Parameters);
  if (Errors.Failed())
    return std::nullopt;
  return TPreparedText{text::UpperAscii(std::move(Tokens)) + EndMarks,
                       std::exchange(Operations, {}),
                       std::exchange(Integrals, {}),
                       std::exchange(ArrayBases, {})};
}
