// Definitions as text rewriting: whole-word search and substitution, the
// expansion of named texts and named functions, and the literal a named
// constant is written as.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "front/definitions.h"
#include "names/internal_names.h"
#include "text_util.h"

namespace definitions {
namespace {

// Looking for the brackets of calls costs the length of each call, so
// deeply nested or unclosed calls make a definition cost the square of the
// text; one that would scan more characters than eight texts of the
// largest size is refused instead of taking minutes.
constexpr size_t MaxCallScan = 8 * MaxDefinedTextLength;

// 0-based index of the first character at or after i that is not a blank.
size_t SkipBlanks(const std::string &Text, size_t i) {
  while (i < Text.size() && text::IsBlank(Text[i]))
    ++i;
  return i;
}

// Key is one identifier with optional blanks around it; Word is its upper
// case form. False when Key is no such identifier.
bool KeyWord(const std::string &Key, std::string &Word) {
  const size_t First = SkipBlanks(Key, 0);
  const size_t End = text::IdentifierEnd(Key, First);
  if (End == First || SkipBlanks(Key, End) != Key.size())
    return false;
  Word = text::UpperAscii(Key.substr(First, End - First));
  return true;
}

// A function head, upper case: NAME ( PARAM { , PARAM } ), blanks allowed
// before every item and after the closing bracket, nothing else.
bool ParseFunctionHead(const std::string &Key, std::string &Name,
                       std::vector<std::string> &Parameters) {
  size_t i = 0;
  auto ReadIdentifier = [&](std::string &Out) {
    i = SkipBlanks(Key, i);
    if (i >= Key.size() || !text::IsIdentifierStart(Key[i]))
      return false;
    size_t End = i + 1;
    while (End < Key.size() && text::IsIdentifierChar(Key[End]))
      ++End;
    Out = Key.substr(i, End - i);
    i = End;
    return true;
  };
  auto Accept = [&](char c) {
    i = SkipBlanks(Key, i);
    if (i >= Key.size() || Key[i] != c)
      return false;
    ++i;
    return true;
  };

  if (!ReadIdentifier(Name) || !Accept('('))
    return false;
  for (;;) {
    std::string Parameter;
    if (!ReadIdentifier(Parameter))
      return false;
    Parameters.push_back(Parameter);
    if (Accept(')'))
      break;
    if (!Accept(','))
      return false;
  }
  return SkipBlanks(Key, i) == Key.size();
}

// A call NAME ( a1 , ... , an ) whose name ends before index AfterName:
// blanks, "(", then exactly Count - 1 commas at the call's own bracket
// depth and the ")" that closes the "(". Gives the arguments unchanged and
// the index of the closing bracket; false when the text there is no call
// with Count arguments. Adds the characters it looked at to Scanned.
bool RecogniseCall(const std::string &Text, size_t AfterName, size_t Count,
                   std::vector<std::string> &Arguments, size_t &Close,
                   size_t &Scanned) {
  const size_t Open = SkipBlanks(Text, AfterName);
  if (Open >= Text.size() || Text[Open] != '(')
    return false;
  std::vector<size_t> Separators{Open};
  size_t Depth = 0;
  for (size_t j = Open + 1; j < Text.size(); ++j, ++Scanned) {
    const char c = Text[j];
    if (c == '(') {
      ++Depth;
    } else if (c == ')') {
      if (Depth == 0) {
        if (Separators.size() != Count)
          return false; // too few arguments
        Separators.push_back(j);
        Arguments.clear();
        for (size_t k = 0; k + 1 < Separators.size(); ++k)
          Arguments.push_back(Text.substr(
              Separators[k] + 1, Separators[k + 1] - Separators[k] - 1));
        Close = j;
        return true;
      }
      --Depth;
    } else if (c == ',' && Depth == 0) {
      Separators.push_back(j);
      if (Separators.size() > Count)
        return false; // too many arguments
    }
  }
  return false; // no closing bracket
}

// Positions count from 1; a match counts only as a whole word, that is
// when neither neighbour is a letter, digit or "_".
size_t FindWholeWord(const std::string &Text, const std::string &Word,
                     size_t Start) {
  const size_t n = Text.size();
  const size_t m = Word.size();
  if (m == 0 || m > n)
    return 0;
  for (size_t p = Start == 0 ? 0 : Start - 1; p + m <= n; ++p) {
    size_t k = 0;
    while (k < m && text::UpperAscii(Text[p + k]) == text::UpperAscii(Word[k]))
      ++k;
    if (k < m)
      continue;
    const bool FreeBefore = p == 0 || !text::IsIdentifierChar(Text[p - 1]);
    const bool FreeAfter = p + m == n || !text::IsIdentifierChar(Text[p + m]);
    if (FreeBefore && FreeAfter)
      return p + 1;
  }
  return 0;
}

// Text becomes its upper-case form with every whole-word occurrence of
// Word (upper case) replaced by the upper-case Replacement; inserted text
// is not searched again. False, with Text unchanged, as soon as the result
// would be longer than Limit: the result is never built past it.
bool ReplaceWordWithin(std::string &Text, const std::string &Word,
                       const std::string &Replacement, size_t Limit) {
  const std::string Upper = text::UpperAscii(Text);
  const std::string Inserted = text::UpperAscii(Replacement);

  // A whole word never starts right after another one, so searching the
  // original text finds the same places as searching the rewritten one.
  std::string Result;
  size_t Copied = 0;
  size_t Position = 1;
  while (size_t p = FindWholeWord(Upper, Word, Position)) {
    const size_t Kept = p - 1 - Copied;
    if (Result.size() + Kept + Inserted.size() > Limit)
      return false;
    Result.append(Upper, Copied, Kept);
    Result += Inserted;
    Copied = p - 1 + Word.size();
    Position = p + Word.size();
  }
  if (Result.size() + (Upper.size() - Copied) > Limit)
    return false;
  Result.append(Upper, Copied, std::string::npos);
  Text = std::move(Result);
  return true;
}

} // namespace

size_t FindWord(const std::string &Text, const std::string &Word,
                size_t Start) {
  return FindWholeWord(Text, Word, Start);
}

bool ReplaceWord(std::string &Text, const std::string &Key,
                 const std::string &Replacement) {
  std::string Word;
  return KeyWord(Key, Word) &&
         ReplaceWordWithin(Text, Word, Replacement, std::string::npos);
}

// Key "K", Value "2+3":        K*K     -> (2+3)*(2+3)
// Key "SQ(X)", Value "X*X":    SQ(A+1) -> ((A+1)*(A+1))
// A call with the wrong number of arguments, or without brackets, stays
// as it is; a call of the function inside its own body is expanded once.
std::optional<std::string> ApplyDefinition(const std::string &Stored,
                                           const std::string &Key,
                                           const std::string &Value) {
  if (Key.empty())
    return std::nullopt;
  // A stand-in spelled by the caller would be taken for the rewriting's own.
  if (names::HasWord(Key, names::IsDefineParameterStandIn) ||
      names::HasWord(Value, names::IsDefineParameterStandIn) ||
      names::HasWord(Stored, names::IsDefineParameterStandIn))
    return std::nullopt;
  if (Key.find_first_of("()") == std::string::npos) {
    std::string Word;
    std::string Text = Stored;
    if (!KeyWord(Key, Word) ||
        !ReplaceWordWithin(Text, Word, "(" + Value + ")", MaxDefinedTextLength))
      return std::nullopt;
    return Text;
  }

  std::string Name;
  std::vector<std::string> Parameters;
  if (!ParseFunctionHead(text::UpperAscii(Key), Name, Parameters))
    return std::nullopt;
  for (size_t i = 0; i < Parameters.size(); ++i) {
    if (Parameters[i] == Name)
      return std::nullopt;
    for (size_t j = 0; j < i; ++j) {
      if (Parameters[j] == Parameters[i])
        return std::nullopt;
    }
  }
  const std::string TempName(
      text::EqualsIgnoringCase(Name, names::DefineFunctionStandIn)
          ? names::DefineFunctionStandIn2
          : names::DefineFunctionStandIn);
  // The stand-in for the name is renamed back at the end: a word of that
  // spelling already there would be renamed with it.
  auto IsTempName = [&](std::string_view Word) {
    return text::EqualsIgnoringCase(Word, TempName);
  };
  if (names::HasWord(Value, IsTempName) || names::HasWord(Stored, IsTempName))
    return std::nullopt;
  std::vector<std::string> TempParameters;
  for (size_t i = 0; i < Parameters.size(); ++i)
    TempParameters.push_back(names::DefineParameterStandIn(i));

  // The body with stand-ins: its own calls are not expanded again, and the
  // parameters are found even after arguments have been inserted.
  std::string Body = text::UpperAscii(Value);
  ReplaceWord(Body, Name, TempName);
  for (size_t i = 0; i < Parameters.size(); ++i)
    ReplaceWord(Body, Parameters[i], TempParameters[i]);

  std::string Text = text::UpperAscii(Stored);
  size_t Position = 1;
  std::vector<std::string> Arguments;
  size_t Scanned = 0;
  while (size_t p = FindWord(Text, Name, Position)) {
    size_t Close = 0;
    const bool Call =
        RecogniseCall(Text, p - 1 + Name.size(), Parameters.size(), Arguments,
                      Close, Scanned);
    if (Scanned > MaxCallScan)
      return std::nullopt;
    if (!Call) {
      Position = p + Name.size();
      continue;
    }
    std::string Copy = Body;
    for (size_t i = 0; i < Parameters.size(); ++i) {
      const std::string Argument = "(" + Arguments[i] + ")";
      size_t Uses = 0;
      for (size_t q = FindWord(Copy, TempParameters[i], 1); q != 0;
           q = FindWord(Copy, TempParameters[i], q + 1))
        ++Uses;
      if (Copy.size() + Uses * Argument.size() > MaxDefinedTextLength)
        return std::nullopt;
      ReplaceWord(Copy, TempParameters[i], Argument);
    }
    if (Text.size() - (Close - p + 2) + Copy.size() + 2 > MaxDefinedTextLength)
      return std::nullopt;
    // Go on at the inserted text, so calls inside the arguments are
    // expanded in turn.
    Text.replace(p - 1, Close - p + 2, "(" + Copy + ")");
    Position = p;
  }
  ReplaceWord(Text, TempName, Name);
  if (Text.size() > MaxDefinedTextLength)
    return std::nullopt;
  return Text;
}

// General format with at most 15 significant digits, "." as the decimal
// point and an "E" exponent when the integer part needs more than 15
// digits or the magnitude is below 0.00001: 5, -4, 0.333333333333333,
// 0.00001, 1E20, 1.5E-7. Independent of the locale.
std::string FormatConstantText(double Value) {
  if (Value == 0.0 || !std::isfinite(Value))
    return Value == 0.0 ? "0" : std::string();
  char Buffer[64];
  const auto Converted = std::to_chars(Buffer, Buffer + sizeof Buffer, Value,
                                       std::chars_format::scientific, 14);
  const std::string Scientific(Buffer, Converted.ptr); // -d.dddddddddddddde+XX
  const bool Negative = Scientific[0] == '-';
  const size_t MantissaStart = Negative ? 1 : 0;
  const size_t ExponentMark = Scientific.find('e');
  std::string Digits =
      Scientific.substr(MantissaStart, 1) +
      Scientific.substr(MantissaStart + 2, ExponentMark - MantissaStart - 2);
  const int Exponent = std::atoi(Scientific.c_str() + ExponentMark + 1);
  while (Digits.size() > 1 && Digits.back() == '0')
    Digits.pop_back();

  std::string Out = Negative ? "-" : "";
  if (Exponent >= 15 || Exponent < -5) {
    Out += Digits[0];
    if (Digits.size() > 1) {
      Out += '.';
      Out.append(Digits, 1);
    }
    Out += 'E';
    Out += std::to_string(Exponent);
  } else if (Exponent >= 0) {
    const size_t IntegerDigits = static_cast<size_t>(Exponent) + 1;
    if (Digits.size() <= IntegerDigits) {
      Out += Digits + std::string(IntegerDigits - Digits.size(), '0');
    } else {
      Out +=
          Digits.substr(0, IntegerDigits) + "." + Digits.substr(IntegerDigits);
    }
  } else {
    Out += "0." + std::string(static_cast<size_t>(-Exponent - 1), '0') + Digits;
  }
  return Out;
}

std::optional<std::string> ApplyConstant(const std::string &Stored,
                                         const std::string &Key, double Value) {
  const std::string Literal = FormatConstantText(Value);
  if (Literal.empty())
    return std::nullopt;
  std::string Text = Stored;
  if (!ReplaceWord(Text, Key, "(" + Literal + ")") ||
      Text.size() > MaxDefinedTextLength)
    return std::nullopt;
  return Text;
}

} // namespace definitions
