// Operator-precedence compile loop. The token text is read once from left
// to right: every operand is loaded as soon as it is read, every operator
// waits on the operator stack until the priority grid says that its
// operands are complete, and is then handed to CompileOperation.
//
// Run-time picture: the newest value is in ST0; loading another operand
// first spills ST0 onto the value stack (ECX), so every older pending
// value lives there.
#include <unordered_map>

#include "fast/fast_state.h"
#include "growable.h"
#include "names/internal_names.h"
#include "object/compile_impl.h"
#include "text_util.h"

namespace {

const std::string EndMarker = "@#";

// Priority classes. Integral is the additive class as far as the top of
// the stack is concerned; as an incoming token it has a column of its own.
enum TClass : uint8_t {
  Comparison,
  AddSub,
  Integral,
  Multiplicative,
  Power,
  Group, // "@BRACKET" and every one-operand function token
  Close, // "@)"
  End,   // "@#", and the empty previous token at the start
  Operand,
  ClassCount = Operand
};

struct TTokenKind {
  TClass Class = Group;
  bool Logic = false; // "@AND", "@OR", "@XOR"
};

bool IsBinary(TTokenKind Kind) {
  return Kind.Class <= Power;
}

// A binary operator that needs a left operand of its own; the logical
// operators always arrive fully bracketed and are judged more leniently.
bool IsStrictBinary(TTokenKind Kind) {
  return IsBinary(Kind) && !Kind.Logic;
}

// One grid for the whole loop: the row is the operator on top of the
// stack, the column the incoming token.
//   -1 push the incoming token
//    0 close: leave the loop ("@#" meets "@#") or compile the group on top
//    1 reduce: compile the operator on top, compare again
//   -2 brackets do not match
// Additive, multiplicative and power operators associate to the left,
// comparisons to the right; an integral operator is pushed over a
// multiplicative or power operator and reduces within its own chain.
// clang-format off
constexpr int8_t PriorityGrid[ClassCount][ClassCount] = {
  //  cmp  +-  FF  */   ^ grp   )   #
    { -1, -1, -1, -1, -1, -1,  1,  1 }, // comparison
    {  1,  1,  1, -1, -1, -1,  1,  1 }, // "@ADD", "@SUB"
    {  1,  1,  1, -1, -1, -1,  1,  1 }, // "@TCMSYS_FF_0" to "_2"
    {  1,  1, -1,  1, -1, -1,  1,  1 }, // multiplicative
    {  1,  1, -1,  1,  1, -1,  1,  1 }, // power
    { -1, -1, -1, -1, -1, -1,  0, -2 }, // group token
    { -2, -2, -2, -2, -2, -2, -2, -2 }, // "@)" (never pushed)
    { -1, -1, -1, -1, -1, -1, -2,  0 }, // "@#"
};
// clang-format on

const std::unordered_map<std::string, TTokenKind> &OperatorKinds() {
  static const std::unordered_map<std::string, TTokenKind> Kinds = {
      {"@TCMSYS_BOOLEANEQ", {Comparison}},
      {"@TCMSYS_BOOLEANNE", {Comparison}},
      {"@TCMSYS_BOOLEANLT", {Comparison}},
      {"@TCMSYS_BOOLEANGT", {Comparison}},
      {"@TCMSYS_BOOLEANLE", {Comparison}},
      {"@TCMSYS_BOOLEANGE", {Comparison}},
      {"@ADD", {AddSub}},
      {"@SUB", {AddSub}},
      {"@TCMSYS_FF_0", {Integral}},
      {"@TCMSYS_FF_1", {Integral}},
      {"@TCMSYS_FF_2", {Integral}},
      {"@MUL", {Multiplicative}},
      {"@DIV", {Multiplicative}},
      {"@DIVE", {Multiplicative}},
      {"@MOD", {Multiplicative}},
      {"@MAX", {Multiplicative}},
      {"@MIN", {Multiplicative}},
      {"@HYPOT", {Multiplicative}},
      {"@SQRADD", {Multiplicative}},
      {"@ARCTAN2", {Multiplicative}},
      {"@ARCTG2", {Multiplicative}},
      {"@TCMSYS_FSTP_VALUE", {Multiplicative}},
      {"@TCMSYS_IF_0", {Multiplicative}},
      {"@TCMSYS_IF_1", {Multiplicative}},
      {"@POWER", {Power}},
      {"@INTPOWER", {Power}},
      {"@AND", {Power, true}},
      {"@OR", {Power, true}},
      {"@XOR", {Power, true}},
      {"@)", {Close}},
      {"@#", {End}},
  };
  return Kinds;
}

bool HasLowerCase(const std::string &Text) {
  for (char c : Text) {
    if (c >= 'a' && c <= 'z')
      return true;
  }
  return false;
}

TTokenKind KindOf(const std::string &Token) {
  if (Token.empty())
    return {End};
  if (Token[0] == '&')
    return {Operand};
  const auto &Kinds = OperatorKinds();
  // Token texts arrive in upper case; other spellings take the slow path.
  std::string Key = HasLowerCase(Token) ? text::UpperAscii(Token) : Token;
  if (names::IsIntegralOperator(Key))
    Key = names::IntegralOperatorBase(Key);
  auto Found = Kinds.find(Key);
  return Found == Kinds.end() ? TTokenKind{Group} : Found->second;
}

// Characters that may stand inside a token.
bool IsTokenChar(char c) {
  return text::IsIdentifierChar(c) || c == '(' || c == ')';
}

} // namespace

// 1-based: the sigil stands at Start - 1; the result is the position of
// the token's last character, or 0 when a character may not stand in a
// token. The end of the text ends a token like an end mark.
size_t TCompileImpl::ScanToken(const std::string &Text, size_t Start) {
  if (Start == 0)
    return 0;
  size_t p = Start;
  for (; p <= Text.size(); ++p) {
    const char c = Text[p - 1];
    if (c == '#' || c == '&' || c == '@')
      return p - 1;
    if (!IsTokenChar(c))
      return 0;
  }
  return p - 1;
}

int TCompileImpl::ComparePriority(const std::string &Top,
                                  const std::string &Incoming) {
  const TTokenKind T = KindOf(Top);
  const TTokenKind I = KindOf(Incoming);
  if (T.Class == Operand || I.Class == Operand)
    return -2;
  return PriorityGrid[T.Class][I.Class];
}

// Sets error 7 when Current may not follow Previous. An operator that
// would find one operand fewer than it needs is refused here, before any
// of its code can read the value stack below its first slot.
void TCompileImpl::CheckAdjacency(const std::string &Previous,
                                  const std::string &Current) {
  const TTokenKind P = KindOf(Previous);
  const TTokenKind C = KindOf(Current);
  const bool CloseOrEnd = C.Class == Close || C.Class == End;
  bool Refused = false;
  if (P.Class == Operand || P.Class == Close) {
    // after a value: an operator, a closing bracket or the end
    Refused = !(IsBinary(C) || CloseOrEnd);
  } else if (P.Class == End) {
    // start of the text: no ")" and no operator without a left operand
    Refused = C.Class == Close || IsStrictBinary(C);
  } else if (IsStrictBinary(P)) {
    // no two operators in a row, no operator before ")" or at the end
    Refused = IsStrictBinary(C) || CloseOrEnd;
  } else if (P.Class == Group) {
    // an open group needs a value first: "()", "SIN()", "(<2)", "(*2)"
    Refused = IsBinary(C) || CloseOrEnd;
  } else {
    // "@AND", "@OR", "@XOR"
    Refused = C.Class == Multiplicative || C.Class == Power || CloseOrEnd;
  }
  if (Refused)
    Errors.Set(TCompileError::Syntax);
}

// Load of one operand: the spill of the value in ST0 unless this is the
// first load, then mov eax, <cell>; fld qword [eax].
void TCompileImpl::CompileOperand(const std::string &Name) {
  if (CompileInPFirst == 0) {
    CompileInPFirst = 1;
  } else {
    CompileInPFirst += 1;
    PushExeSpill();
  }
  EmitLoad(Name);

  PushPTrue(T_PTrueOld);
  T_PTrueOld = T_PTrueNow;
  T_PTrueNow = TT_PTrue{};
  const int32_t Index = Parameters.Find(Name);
  if (Index >= 0 && Parameters.ParameterList[Index].IsConst) {
    T_PTrueNow.IsConst = true;
    T_PTrueNow.dValue = *Parameters.CellAddress(Index);
    Fast->Program.LoadConst(T_PTrueNow.dValue);
  } else {
    Fast->Program.LoadParameter(Index); // -1 makes the translation refuse
  }
}

// Returns the next operator token, "@#" at the end, or the empty string
// after a failure; operands met on the way are loaded, never returned.
void TCompileImpl::NextToken(std::string &Text, std::string &Token) {
  Token.clear();
  try {
    for (;;) {
      const size_t p = TokenTextPosition; // 0-based index of the sigil
      if (p >= Text.size() || Text[p] == '#') {
        // the position stays, so a further call gives "@#" again
        Token = EndMarker;
        CheckAdjacency(TF00, Token);
        TF00 = Token;
        return;
      }
      const char Sigil = Text[p];
      if (Sigil != '&' && Sigil != '@') {
        Errors.Set(TCompileError::OperatorName);
        return;
      }
      const TCompileError Fault = Sigil == '&' ? TCompileError::OperandName
                                               : TCompileError::OperatorName;
      const size_t Last = ScanToken(Text, p + 2);
      if (Last == 0 || Last < p + 2) { // a bad character, or no name
        Errors.Set(Fault);
        return;
      }
      std::string Name = Text.substr(p, Last - p);
      TokenTextPosition = Last;
      if (Sigil == '&') {
        CompileOperand(Name);
        CheckAdjacency(TF00, Name);
        TF00 = std::move(Name);
        continue;
      }
      Token = std::move(Name);
      CheckAdjacency(TF00, Token);
      TF00 = Token;
      return;
    }
  } catch (...) {
    Errors.Set(TCompileError::Unknown);
    Token.clear();
  }
}

bool TCompileImpl::CompileLoop(std::string &TokenText) {
  try {
    TokenTextPosition = 0;
    OpenIntegrals.clear();
    std::string Incoming;
    NextToken(TokenText, Incoming);
    if (Errors.Code > 0)
      return false;
    PushFunction(EndMarker);
    for (;;) {
      if (Errors.Code > 0)
        return false;
      const std::string Top = PeekFunction();
      const int r = ComparePriority(Top, Incoming);
      if (r == -2) {
        Errors.Set(
            TCompileError::Brackets); // a group open at the end, or ")" alone
      } else if (r == -1) {
        PushFunction(Incoming);
        NextToken(TokenText, Incoming);
      } else if (r == 0) {
        if (Top == EndMarker)
          break;
        PopFunction();
        CompileOperation(Top); // the group; its "@)" is dropped
        NextToken(TokenText, Incoming);
      } else {
        PopFunction();
        CompileOperation(Top); // Incoming is compared again
      }
    }
    // An integration head without its tail would leave its words on the
    // machine stack.
    if (!OpenIntegrals.empty())
      Errors.Set(TCompileError::IntegralFormat);
    // Code that loaded nothing would return without a value.
    if (CompileInPFirst == 0)
      Errors.Set(TCompileError::Syntax);
    AppendExeHex("C3");
    return Errors.Code == 0;
  } catch (...) {
    return false;
  }
}

void TCompileImpl::PushFunction(const std::string &Token) {
  GrowFor(FunctionStack, PFunctionStack);
  FunctionStack[PFunctionStack++] = Token;
}

std::string TCompileImpl::PopFunction() {
  if (PFunctionStack <= 0)
    return {};
  return std::move(FunctionStack[--PFunctionStack]);
}

std::string TCompileImpl::PeekFunction() const {
  if (PFunctionStack <= 0)
    return {};
  return FunctionStack[PFunctionStack - 1];
}

void TCompileImpl::PushPTrue(const TT_PTrue &Record) {
  GrowFor(T_PTrueNowList, PT_PTrueNowList);
  T_PTrueNowList[PT_PTrueNowList++] = Record;
}

TT_PTrue TCompileImpl::PopPTrue() {
  if (PT_PTrueNowList <= 0)
    return {};
  return T_PTrueNowList[--PT_PTrueNowList];
}
