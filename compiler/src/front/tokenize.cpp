// Tokeniser and character scanners: the prepared expression text becomes
// the token text that the compile loop reads ("@" operators, "&" operands).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "front/text_preparation.h"
#include "names/internal_names.h"
#include "ops/operation_table.h"
#include "text_util.h"

namespace {

constexpr int EndOfText = -1;

int CharAt(const std::string &Text, size_t Index) {
  return Index < Text.size() ? static_cast<unsigned char>(Text[Index])
                             : EndOfText;
}

bool IsDigitCode(int c) {
  return c >= '0' && c <= '9';
}

// Whether a literal that the conversion reported out of range is too large
// (rather than too small): the decimal exponent of its first significant
// digit is at least 0. The exponent is saturated, so any length works.
bool IsAboveOne(const char *First, const char *Last) {
  int64_t Leading = 0; // decimal exponent of the first significant digit
  bool Found = false;
  bool InFraction = false;
  int64_t IntegerDigits = 0;
  int64_t FractionZeros = 0;
  const char *p = First;
  for (; p != Last && *p != 'E' && *p != 'e'; ++p) {
    if (*p == '.') {
      InFraction = true;
    } else if (!Found && *p == '0') {
      if (InFraction)
        ++FractionZeros;
    } else if (!Found) {
      Found = true;
      Leading = InFraction ? -(FractionZeros + 1) : 0;
      if (!InFraction)
        IntegerDigits = 1;
    } else if (!InFraction) {
      ++IntegerDigits;
    }
  }
  if (!Found)
    return false; // zero is never out of range
  if (IntegerDigits > 0)
    Leading = IntegerDigits - 1;
  constexpr int64_t Cap = int64_t{1} << 40;
  int64_t Exponent = 0;
  bool Negative = false;
  if (p != Last) {
    ++p; // the exponent mark
    if (p != Last && (*p == '+' || *p == '-'))
      Negative = *p++ == '-';
    for (; p != Last; ++p) {
      if (Exponent < Cap)
        Exponent = Exponent * 10 + (*p - '0');
    }
  }
  return Leading + (Negative ? -Exponent : Exponent) >= 0;
}

// Converts a literal accepted by ScanNumber, with "." as the decimal point
// whatever the process locale. A value beyond the double range is refused;
// one too small for a double becomes 0.
bool ConvertLiteral(const char *First, const char *Last, double &Value) {
  const auto [End, Status] =
      std::from_chars(First, Last, Value, std::chars_format::general);
  if (Status == std::errc() && End == Last)
    return true;
  if (Status == std::errc::result_out_of_range && End == Last &&
      !IsAboveOne(First, Last)) {
    Value = 0.0;
    return true;
  }
  return false;
}

TOperation ArithmeticOperation(char c) {
  switch (c) {
  case '+':
    return TOperation::Add;
  case '-':
    return TOperation::Sub;
  case '*':
    return TOperation::Mul;
  case '/':
    return TOperation::Div;
  case '\\':
    return TOperation::DivE;
  case '%':
    return TOperation::Mod;
  case '^':
    return TOperation::Power;
  default:
    return TOperation::None;
  }
}

// The array of a cell load whose bracket closes at Close: the guest base
// B of a closing "+(B))", decimal digits of a value in 1 .. 2^31 - 1; 0
// when the bracket ends otherwise.
uint32_t ArrayBaseBefore(const std::string &Input, size_t Close) {
  if (Close < 5 || Input[Close - 1] != ')')
    return 0;
  const size_t Last = Close - 1; // one past the digits
  size_t First = Last;
  while (First > 0 && Last - First < 10 && text::IsDigit(Input[First - 1]))
    --First;
  if (First == Last || First < 2 || Input[First - 1] != '(' ||
      Input[First - 2] != '+')
    return 0;
  uint64_t Base = 0;
  for (size_t i = First; i < Last; ++i)
    Base = Base * 10 + static_cast<uint64_t>(Input[i] - '0');
  return Base < (uint64_t{1} << 31) ? static_cast<uint32_t>(Base) : 0;
}

} // namespace

// The expression ends at the first "#" (or at the end of Input). Literals
// become anonymous constants and other identifiers parameters, both entered
// in the order met; a one-operand function absorbs its own "(".
void TTextPreparation::Tokenize(std::string &Output, const std::string &Input,
                                TParameterTable &Parameters) {
  Output.clear();
  Operations.clear();
  ArrayBases.clear();
  if (Errors.Failed())
    return;
  // Per open bracket: the index in ArrayBases of the cell load it belongs
  // to, or -1.
  std::vector<int64_t> Open;
  // A token spelled as its row names it.
  auto Append = [&Output, this](TOperation Operation) {
    Output += ops::RowOf(Operation).Name;
    Operations.push_back(Operation);
  };
  try {
    const size_t End = std::min(Input.find('#'), Input.size());
    Output.reserve(End * 4);
    // Every token takes at least one character: one allocation in all.
    Operations.reserve(End);
    size_t p = 0; // 0-based index of the next character
    while (!Errors.Failed() && p < End) {
      const char c = Input[p];
      if (text::IsDigit(c) || c == '.') {
        const size_t Last = ScanNumber(Input, p + 1);
        if (Last == 0) {
          Errors.Set(TCompileError::Number);
          return;
        }
        double Value = 0.0;
        if (!ConvertLiteral(Input.data() + p, Input.data() + Last, Value)) {
          Errors.Set(TCompileError::UnknownCharacter);
          return;
        }
        Output += Parameters.ParameterList[Parameters.AddConstant(Value)].CName;
        p = Last;
      } else if (text::IsIdentifierStart(c)) {
        const size_t Last = text::IdentifierEnd(Input, p);
        const std::string_view Name =
            std::string_view(Input).substr(p, Last - p);
        // A generated spelling would be taken for the stage's own name.
        if (names::IsReservedParameterName(Name)) {
          Errors.Set(TCompileError::OperandName);
          return;
        }
        ops::TNamed Function = ops::Find(Name);
        if (Function.Late && Parameters.Find(Name) >= 0)
          Function = {};
        if (Function.Operation != TOperation::None) {
          Output += '@';
          Output += Name;
          Operations.push_back(Function.Operation);
          const bool Absorb = Last < End && Input[Last] == '(' &&
                              ops::RowOf(Function.Operation).Count == 1;
          if (Function.Operation == TOperation::FldValue) {
            ArrayBases.push_back(0); // known when its bracket closes
            if (Absorb)
              Open.push_back(static_cast<int64_t>(ArrayBases.size()) - 1);
          } else if (Absorb) {
            Open.push_back(-1);
          }
          p = Absorb ? Last + 1 : Last;
        } else {
          Parameters.Add(Name); // -1 when already registered: nothing to do
          Output += '&';
          Output += Name;
          p = Last;
        }
      } else if (const TOperation Operation = ArithmeticOperation(c);
                 Operation != TOperation::None) {
        Append(Operation);
        p += 1;
      } else if (c == '<') {
        const char Next = p + 1 < End ? Input[p + 1] : '#';
        if (Next == '>') {
          Append(TOperation::BooleanNE);
          p += 2;
        } else if (Next == '=') {
          Append(TOperation::BooleanLE);
          p += 2;
        } else {
          Append(TOperation::BooleanLT);
          p += 1;
        }
      } else if (c == '=') {
        Append(TOperation::BooleanEQ);
        p += 1;
      } else if (c == '>') {
        if (p + 1 < End && Input[p + 1] == '=') {
          Append(TOperation::BooleanGE);
          p += 2;
        } else {
          Append(TOperation::BooleanGT);
          p += 1;
        }
      } else if (c == '(') {
        Append(TOperation::Bracket);
        Open.push_back(-1);
        p += 1;
      } else if (c == ')') {
        if (!Open.empty()) {
          if (Open.back() >= 0)
            ArrayBases[static_cast<size_t>(Open.back())] =
                ArrayBaseBefore(Input, p);
          Open.pop_back();
        }
        Output += "@)";
        Operations.push_back(TOperation::None);
        p += 1;
      } else {
        Errors.Set(TCompileError::UnknownCharacter);
        return;
      }
    }
  } catch (...) {
    Errors.Set(TCompileError::UnknownCharacter);
  }
}

// Literal automaton: digits with an optional "." part and an optional
// exponent ("E" or "e", optional sign, at least one digit); at least one
// digit before or after the ".". The result is the 1-based position of the
// literal's last character, 0 when none starts at Start.
size_t TTextPreparation::ScanNumber(const std::string &Text, size_t Start) {
  enum class State { Begin, Integer, Dot, Fraction, Exponent, Sign, Digits };
  if (Start == 0 || Start > Text.size())
    return 0;
  State S = State::Begin;
  for (size_t i = Start - 1;; ++i) {
    const int c = CharAt(Text, i);
    const bool Digit = IsDigitCode(c);
    const bool Mark = c == 'E' || c == 'e';
    switch (S) {
    case State::Begin:
      if (c == '.')
        S = State::Dot;
      else if (Digit)
        S = State::Integer;
      else
        return 0;
      break;
    case State::Integer:
      if (Digit)
        break;
      if (c == '.')
        S = State::Fraction;
      else if (Mark)
        S = State::Exponent;
      else
        return i; // the literal ends at the previous character
      break;
    case State::Dot:
      if (!Digit)
        return 0;
      S = State::Fraction;
      break;
    case State::Fraction:
      if (Digit)
        break;
      if (Mark)
        S = State::Exponent;
      else
        return i;
      break;
    case State::Exponent:
      if (c == '+' || c == '-')
        S = State::Sign;
      else if (Digit)
        S = State::Digits;
      else
        return 0;
      break;
    case State::Sign:
      if (!Digit)
        return 0;
      S = State::Digits;
      break;
    case State::Digits:
      if (!Digit)
        return i;
      break;
    }
  }
}
