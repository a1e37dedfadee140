// IF, integral and argument-list rewriting: every construct with several
// arguments becomes infix operators between bracketed operands, the only
// shapes the compile loop knows.
//
// Each stage gives exactly what a loop gives that rewrites the first
// construct and then searches again from the start; here each one is a
// single left-to-right pass guided by bracket structure found once, so long
// texts stay linear and nothing recurses on the text's depth. The texts
// arrive followed by "#" end marks (the first "#" ends the expression),
// which pass through unchanged.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "front/text_preparation.h"
#include "names/internal_names.h"
#include "text_util.h"

namespace {

constexpr size_t None = std::string::npos;

size_t ExpressionEnd(const std::string &Input) {
  return std::min(Input.find('#'), Input.size());
}

bool IsUpperWordChar(char c) {
  return text::IsDigit(c) || (c >= 'A' && c <= 'Z') || c == '_';
}

// Bracket structure of Text[0, End) from one left-to-right pass: the ")"
// that closes each "(" (the first one that leaves its level), and the
// commas directly inside each bracket, chained in order.
class TBracketMap {
public:
  TBracketMap(const std::string &Text, size_t End)
      : MatchOf(CheckedLength(End), NoIndex), Link(End, NoIndex),
        OwnerOf(End, NoIndex) {
    struct TOpen {
      uint32_t Position;
      uint32_t LastComma;
    };
    std::vector<TOpen> Open;
    for (uint32_t i = 0; i < End; ++i) {
      const char c = Text[i];
      if (c == '(') {
        Open.push_back({i, NoIndex});
      } else if (c == ')') {
        if (!Open.empty()) {
          MatchOf[Open.back().Position] = i;
          Open.pop_back();
        }
      } else if (c == ',' && !Open.empty()) {
        TOpen &Owner = Open.back();
        OwnerOf[i] = Owner.Position;
        Link[Owner.LastComma == NoIndex ? Owner.Position : Owner.LastComma] = i;
        Owner.LastComma = i;
      }
    }
  }

  // The ")" closing the "(" at Open, or None.
  size_t Match(size_t Open) const { return Widen(MatchOf[Open]); }
  // The first comma directly inside the "(" at Open, or None.
  size_t FirstComma(size_t Open) const { return Widen(Link[Open]); }
  // The comma after Comma in the same bracket, or None.
  size_t NextComma(size_t Comma) const {
    return Comma == None ? None : Widen(Link[Comma]);
  }
  // The "(" a comma stands in, or None for a comma outside all brackets.
  size_t Owner(size_t Comma) const { return Widen(OwnerOf[Comma]); }

private:
  static constexpr uint32_t NoIndex = UINT32_MAX;
  static size_t CheckedLength(size_t End) {
    if (End >= NoIndex)
      throw std::length_error("expression text too long");
    return End;
  }
  static size_t Widen(uint32_t Index) {
    return Index == NoIndex ? None : Index;
  }
  std::vector<uint32_t> MatchOf;
  std::vector<uint32_t> Link;
  std::vector<uint32_t> OwnerOf;
};

// --- integrals ---------------------------------------------------------------

// "FF(" (either case) not preceded by a word character.
bool IsIntegralAt(const std::string &Text, size_t p, size_t End) {
  return p + 2 < End && text::UpperAscii(Text[p]) == 'F' &&
         text::UpperAscii(Text[p + 1]) == 'F' && Text[p + 2] == '(' &&
         (p == 0 || !text::IsIdentifierChar(Text[p - 1]));
}

// The brackets of one "FF(": FF(limit 1, limit 2, variable[, count], expr).
struct TIntegralCall {
  size_t Open, Close;
  size_t K1, K2, K3, K4; // commas directly inside; K4 None without a count
  size_t ExpressionStart() const { return (K4 == None ? K3 : K4) + 1; }
};

// Every "FF(" of the text with its ")" and its first four commas, in text
// order, from one pass with a stack of open brackets.
std::vector<TIntegralCall> FindIntegralBrackets(const std::string &Text,
                                                size_t End) {
  std::vector<TIntegralCall> Calls;
  std::vector<size_t> Open; // per open bracket: its entry in Calls, or None
  for (size_t p = 0; p < End; ++p) {
    const char c = Text[p];
    if (c == '(') {
      const bool Integral = p >= 2 && IsIntegralAt(Text, p - 2, End);
      Open.push_back(Integral ? Calls.size() : None);
      if (Integral)
        Calls.push_back({p, None, None, None, None, None});
    } else if (c == ',' && !Open.empty() && Open.back() != None) {
      TIntegralCall &Call = Calls[Open.back()];
      for (size_t *Slot : {&Call.K1, &Call.K2, &Call.K3, &Call.K4}) {
        if (*Slot == None) {
          *Slot = p;
          break;
        }
      }
    } else if (c == ')' && !Open.empty()) {
      if (Open.back() != None)
        Calls[Open.back()].Close = p;
      Open.pop_back();
    }
  }
  return Calls;
}

// Closed, three commas at least, and a third argument that is exactly one
// identifier (the variable).
bool IsWellFormed(const std::string &Text, const TIntegralCall &Call) {
  if (Call.Close == None || Call.K3 == None)
    return false;
  const size_t End = text::IdentifierEnd(Text, Call.K2 + 1);
  return End > Call.K2 + 1 && End == Call.K3;
}

} // namespace

// FF(a, b, V, n, f) -> ((a)TCmSYS_FF_0_D(b)TCmSYS_FF_1_D(n)TCmSYS_FF_2_D((f')))
// with D the integral's level in four digits, n "1000" when omitted, and f'
// the expression with V renamed to the level's variable
// and its own integrals expanded one level deeper. Integrals in the limits
// and the count stay at the level of their call.
//
// One pass: a name inside the expressions of k open integrals is renamed by
// their k variables in turn, outermost first, exactly as k nested
// substitutions would rename it; "FF(" is an integral only if its name
// survives those renamings. Nothing is copied per level, so the cost does
// not grow with the nesting.
void TTextPreparation::ExpandIntegrals(std::string &Output,
                                       const std::string &Input) {
  Integrals.clear();
  if (Errors.Failed()) {
    Output = Input;
    return;
  }
  const size_t End = ExpressionEnd(Input);
  const std::vector<TIntegralCall> Calls = FindIntegralBrackets(Input, End);
  if (Calls.empty()) {
    Output = Input;
    return;
  }
  struct TFrame {
    const TIntegralCall *Call;
    std::string Digits;   // the level in four digits
    std::string Variable; // the variable as the renamings left it
    bool InExpression;
  };
  struct TRenaming {
    std::string From, To;
  };
  std::vector<TFrame> Frames;
  std::vector<TRenaming> Renamings; // of the frames in their expression
  std::string Out;
  auto Rename = [&](std::string_view Name) {
    for (const TRenaming &R : Renamings) {
      if (text::EqualsIgnoringCase(Name, R.From))
        Name = R.To;
    }
    return Name;
  };
  auto EnterExpression = [&](TFrame &Frame) {
    Out += ")TCmSYS_FF_2_" + Frame.Digits + "((";
    Frame.InExpression = true;
    const int32_t Level =
        T_SYS_FF_ConstN + static_cast<int32_t>(Renamings.size());
    Renamings.push_back({Frame.Variable, names::IntegralVariable(Level)});
  };
  Out.reserve(Input.size() + Input.size() / 2);
  size_t NextCall = 0;
  size_t p = 0;
  while (p < End) {
    if (!Frames.empty()) {
      TFrame &Frame = Frames.back();
      const TIntegralCall &Call = *Frame.Call;
      if (p == Call.K1) {
        Out += ")TCmSYS_FF_0_" + Frame.Digits + "(";
        p = Call.K1 + 1;
        continue;
      }
      if (p == Call.K2) {
        Out += ")TCmSYS_FF_1_" + Frame.Digits + "(";
        if (Call.K4 == None) {
          Out += "1000";
          EnterExpression(Frame);
        }
        p = Call.K3 + 1; // the variable itself is not written
        continue;
      }
      if (p == Call.K4) {
        EnterExpression(Frame);
        p = Call.K4 + 1;
        continue;
      }
      if (p == Call.Close && Frame.InExpression) {
        Out += ")))";
        Renamings.pop_back();
        Frames.pop_back();
        p = Call.Close + 1;
        continue;
      }
    }
    const size_t NameEnd = text::IdentifierEnd(Input, p);
    if (NameEnd == p || NameEnd > End) {
      Out += Input[p++];
      continue;
    }
    const std::string_view Name =
        Rename(std::string_view(Input).substr(p, NameEnd - p));
    const bool Integral = NameEnd < End && Input[NameEnd] == '(' &&
                          text::EqualsIgnoringCase(Name, "FF") &&
                          (p == 0 || !text::IsIdentifierChar(Input[p - 1]));
    if (!Integral) {
      Out += Name;
      p = NameEnd;
      continue;
    }
    while (NextCall + 1 < Calls.size() && Calls[NextCall].Open < NameEnd)
      ++NextCall;
    const TIntegralCall &Call = Calls[NextCall];
    const int32_t Level =
        T_SYS_FF_ConstN + static_cast<int32_t>(Renamings.size());
    if (!IsWellFormed(Input, Call) || Level > names::MaxIntegralLevel) {
      Errors.Set(TCompileError::IntegralFormat);
      Output = Input;
      return;
    }
    char Digits[16];
    std::snprintf(Digits, sizeof Digits, "%04d", static_cast<int>(Level));
    const std::string_view Variable = Rename(
        std::string_view(Input).substr(Call.K2 + 1, Call.K3 - Call.K2 - 1));
    Frames.push_back({&Call, Digits, std::string(Variable), false});
    Integrals.push_back({Level, Call.K2});
    Out += "((";
    p = Call.Open + 1;
  }
  Out.append(Input, End, std::string::npos);
  Output = std::move(Out);
}

// IF(c, a, b) -> TCmSYS_IF_1(TCmSYS_IF_0(a,b),c). "IF" counts when no
// upper-case word character stands before it and a blank or "(" after it;
// IF calls in the arguments are rewritten in the order they then appear.
void TTextPreparation::ExpandIf(std::string &Output, const std::string &Input) {
  if (Errors.Failed()) {
    Output = Input;
    return;
  }
  const size_t End = ExpressionEnd(Input);
  if (Input.find("IF") >= End) {
    Output = Input;
    return;
  }
  const TBracketMap Map(Input, End);
  // Pieces still to write, last first: a range of Input to scan for IF, or
  // a fixed text. An IF's arguments change order, so they go on as pieces.
  struct TPiece {
    size_t Begin, End;
    const char *Literal;
  };
  std::vector<TPiece> Work{{0, End, nullptr}};
  std::string Out;
  Out.reserve(End + End / 2);
  while (!Work.empty()) {
    const TPiece Piece = Work.back();
    Work.pop_back();
    if (Piece.Literal != nullptr) {
      Out += Piece.Literal;
      continue;
    }
    size_t From = Piece.Begin;
    for (size_t i = Piece.Begin; i + 1 < Piece.End; ++i) {
      if (Input[i] != 'I' || Input[i + 1] != 'F')
        continue;
      const bool Prefix = i == Piece.Begin
                              ? !Out.empty() && IsUpperWordChar(Out.back())
                              : IsUpperWordChar(Input[i - 1]);
      // Every piece is followed by ")", "," or the end, so an IF at the
      // end of a piece is never a call.
      if (Prefix || i + 2 >= Piece.End ||
          !(text::IsBlank(Input[i + 2]) || Input[i + 2] == '('))
        continue;
      size_t Open = i + 2;
      while (Open < Piece.End && text::IsBlank(Input[Open]))
        ++Open;
      const size_t Close =
          Open < Piece.End && Input[Open] == '(' ? Map.Match(Open) : None;
      const size_t K1 = Close == None ? None : Map.FirstComma(Open);
      const size_t K2 = Map.NextComma(K1);
      if (K2 == None) {
        Errors.Set(TCompileError::IfFormat);
        Output = Input;
        return;
      }
      Out.append(Input, From, i - From);
      Out += "TCmSYS_IF_1(TCmSYS_IF_0(";
      Work.push_back({Close + 1, Piece.End, nullptr});
      Work.push_back({0, 0, ")"});
      Work.push_back({Open + 1, K1, nullptr});
      Work.push_back({0, 0, "),"});
      Work.push_back({K1 + 1, Close, nullptr});
      From = None;
      break;
    }
    if (From != None)
      Out.append(Input, From, Piece.End - From);
  }
  Output = std::move(Out);
  Output.append(Input, End, std::string::npos);
}

// NAME(a,b) -> ((a)NAME(b)); more arguments nest to the right:
// NAME(a,b,c) -> ((a)((b)NAME(c))). Error 11 for a comma outside brackets,
// in an unclosed bracket, or in a bracket with no name before it.
void TTextPreparation::RewriteArgumentLists(std::string &Output,
                                            const std::string &Input) {
  if (Errors.Failed()) {
    Output = Input;
    return;
  }
  const size_t End = ExpressionEnd(Input);
  if (Input.find(',') >= End) {
    Output = Input;
    return;
  }
  const TBracketMap Map(Input, End);
  struct TCall {
    size_t Open, Close;
    std::string Name;
    size_t Arguments;
  };
  std::vector<TCall> Calls; // open calls, innermost last
  std::string Out;
  Out.reserve(End * 2);
  auto Fail = [&] {
    Errors.Set(TCompileError::FunctionFormat);
    Output = Input;
  };
  for (size_t p = 0; p < End; ++p) {
    const char c = Input[p];
    if (c == '(' && Map.FirstComma(p) != None) {
      const size_t Close = Map.Match(p);
      size_t NameStart = p;
      while (NameStart > 0 && text::IsIdentifierChar(Input[NameStart - 1]))
        --NameStart;
      if (Close == None || NameStart == p)
        return Fail();
      size_t Arguments = 1;
      for (size_t k = Map.FirstComma(p); k != None; k = Map.NextComma(k))
        ++Arguments;
      // The name was copied already; it moves behind the first operands.
      Out.resize(Out.size() - (p - NameStart));
      Calls.push_back(
          {p, Close, Input.substr(NameStart, p - NameStart), Arguments});
      Out += "((";
    } else if (c == ',') {
      // The bracket a comma stands in is the innermost open call.
      if (Map.Owner(p) == None || Calls.empty() ||
          Calls.back().Open != Map.Owner(p))
        return Fail();
      if (Map.NextComma(p) == None) {
        Out += ')';
        Out += Calls.back().Name;
        Out += '(';
      } else {
        Out += ")((";
      }
    } else if (c == ')' && !Calls.empty() && Calls.back().Close == p) {
      Out.append(Calls.back().Arguments, ')');
      Calls.pop_back();
    } else {
      Out += c;
    }
  }
  Output = std::move(Out);
  Output.append(Input, End, std::string::npos);
}
