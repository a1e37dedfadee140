// Operator-precedence compile loop. The token text is read once from left
// to right: every operand is loaded as soon as it is read, every operator
// waits on the operator stack until the priority grid says that its
// operands are complete, and is then handed to CompileOperation.
//
// Run-time picture: the newest value is in ST0; loading another operand
// first spills ST0 onto the value stack (ECX), so every older pending
// value lives there.
#include "compile/compile_loop.h"

#include "codegen/code_buffer.h"
#include "fast/fast_program.h"
#include "growable.h"
#include "object/error_record.h"
#include "object/parameter_table.h"
#include "text_util.h"

namespace {

using ops::TClass;

// The loop's own tokens: the end mark, and the start of the text.
TOperatorToken EndToken() {
  return {"@#", TOperation::None, TClass::End};
}

bool IsBinary(TClass Class) {
  return Class <= TClass::Logic;
}

// A binary operator that needs a left operand of its own; the logical
// operators always arrive fully bracketed and are judged more leniently.
bool IsStrictBinary(TClass Class) {
  return Class <= TClass::Power;
}

// The grid's row or column of a class: the logical operators share the
// power class's.
constexpr int GridSize = 8;
constexpr int GridIndex(TClass Class) {
  const int Index = static_cast<int>(Class);
  return Class <= TClass::Power ? Index : Index - 1;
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
constexpr int8_t PriorityGrid[GridSize][GridSize] = {
  //  cmp  +-  FF  */   ^ grp   )   #
    { -1, -1, -1, -1, -1, -1,  1,  1 }, // comparison
    {  1,  1,  1, -1, -1, -1,  1,  1 }, // "@ADD", "@SUB"
    {  1,  1,  1, -1, -1, -1,  1,  1 }, // "@TCMSYS_FF_0" to "_2"
    {  1,  1, -1,  1, -1, -1,  1,  1 }, // multiplicative
    {  1,  1, -1,  1,  1, -1,  1,  1 }, // power and logical
    { -1, -1, -1, -1, -1, -1,  0, -2 }, // group token
    { -2, -2, -2, -2, -2, -2, -2, -2 }, // "@)" (never pushed)
    { -1, -1, -1, -1, -1, -1, -2,  0 }, // "@#"
};
// clang-format on
static_assert(GridIndex(TClass::End) == GridSize - 1);

// Characters that may stand inside a token.
bool IsTokenChar(char c) {
  return text::IsIdentifierChar(c) || c == '(' || c == ')';
}

} // namespace

// The end of the text ends a token like an end mark.
size_t TCompileLoop::ScanToken(const std::string &Text, size_t Start) {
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

int TCompileLoop::ComparePriority(TClass Top, TClass Incoming) {
  if (Top == TClass::Operand || Incoming == TClass::Operand)
    return -2;
  return PriorityGrid[GridIndex(Top)][GridIndex(Incoming)];
}

// Sets error 7 when Current may not follow Previous. An operator that
// would find one operand fewer than it needs is refused here, before any
// of its code can read the value stack below its first slot.
void TCompileLoop::CheckAdjacency(TClass Previous, TClass Current) {
  const bool CloseOrEnd = Current == TClass::Close || Current == TClass::End;
  bool Refused = false;
  if (Previous == TClass::Operand || Previous == TClass::Close) {
    // after a value: an operator, a closing bracket or the end
    Refused = !(IsBinary(Current) || CloseOrEnd);
  } else if (Previous == TClass::End) {
    // start of the text: no ")" and no operator without a left operand
    Refused = Current == TClass::Close || IsStrictBinary(Current);
  } else if (IsStrictBinary(Previous)) {
    // no two operators in a row, no operator before ")" or at the end
    Refused = IsStrictBinary(Current) || CloseOrEnd;
  } else if (Previous == TClass::Group) {
    // an open group needs a value first: "()", "SIN()", "(<2)", "(*2)"
    Refused = IsBinary(Current) || CloseOrEnd;
  } else {
    // "@AND", "@OR", "@XOR"
    Refused = Current == TClass::Multiplicative || Current == TClass::Power ||
              Current == TClass::Logic || CloseOrEnd;
  }
  if (Refused)
    Errors.Set(TCompileError::Syntax);
}

// Load of one operand: the spill of the value in ST0 unless this is the
// first load, then mov eax, <cell>; fld qword [eax].
void TCompileLoop::CompileOperand(std::string_view Name) {
  if (Operand.Loads == 0) {
    Operand.Loads = 1;
  } else {
    Operand.Loads += 1;
    Code.Spill();
  }
  ValueStarts.push_back(static_cast<int32_t>(Code.Records().size()));
  Code.Load(Name);

  TT_PTrue Newest;
  const int32_t Index = Parameters.Find(Name);
  if (Index >= 0 && Parameters.ParameterList[Index].IsConst) {
    Newest.IsConst = true;
    Newest.dValue = *Parameters.CellAddress(Index);
  }
  Operand.Shift(Newest);
  if (Newest.IsConst)
    Program.LoadConst(Newest.dValue);
  else
    Program.LoadParameter(Index); // -1 makes the translation refuse
}

// Returns the next operator token, "@#" at the end, or an empty text
// after a failure; operands met on the way are loaded, never returned.
void TCompileLoop::NextToken(const std::string &Text, TOperatorToken &Token) {
  Token = TOperatorToken{};
  try {
    for (;;) {
      const size_t p = TokenTextPosition; // 0-based index of the sigil
      if (p >= Text.size() || Text[p] == '#') {
        // the position stays, so a further call gives "@#" again
        Token = EndToken();
        CheckAdjacency(PreviousClass, TClass::End);
        PreviousClass = TClass::End;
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
      const std::string_view Name(Text.data() + p, Last - p);
      TokenTextPosition = Last;
      if (Sigil == '&') {
        CompileOperand(Name);
        CheckAdjacency(PreviousClass, TClass::Operand);
        PreviousClass = TClass::Operand;
        continue;
      }
      // The tokeniser resolved every "@" token in order; one it did not
      // write is no operation.
      const TOperation Operation = NextTokenOperation < TokenOperations.size()
                                       ? TokenOperations[NextTokenOperation]
                                       : TOperation::None;
      NextTokenOperation += 1;
      const TClass Class =
          Name == "@)" ? TClass::Close : ops::RowOf(Operation).Class;
      Token = {std::string(Name), Operation, Class};
      if (Operation == TOperation::FldValue) {
        if (NextArrayBase < TokenArrayBases.size())
          Token.ArrayBase = TokenArrayBases[NextArrayBase];
        NextArrayBase += 1;
      }
      CheckAdjacency(PreviousClass, Class);
      PreviousClass = Class;
      return;
    }
  } catch (...) {
    Errors.Set(TCompileError::Unknown);
    Token = TOperatorToken{};
  }
}

TCompileLoop::TCompileLoop(TErrorRecord &Errors, TParameterTable &Parameters,
                           TCodeBuffer &Code, fast::TProgram &Program)
    : Errors(Errors), Parameters(Parameters), Code(Code), Program(Program) {}

void TCompileLoop::Reset(size_t InitialLength) {
  ResetTable(FunctionStack, PFunctionStack, InitialLength);
  PFunctionStack = 0;
  Operand.Reset(InitialLength);
  PreviousClass = TClass::End;
  Limits.clear();
  ValueStarts.clear();
  IntegralStarts.clear();
}

void TCompileLoop::Rewind() {
  PFunctionStack = 0;
  Operand.Rewind();
  PreviousClass = TClass::End;
  Limits.clear();
  ValueStarts.clear();
  IntegralStarts.clear();
}

bool TCompileLoop::Run(const std::string &TokenText,
                       std::span<const TOperation> Operations,
                       std::span<const uint32_t> ArrayBases) {
  // The operations are the caller's: they are read during this call only.
  struct TForget {
    std::span<const TOperation> &Operations;
    std::span<const uint32_t> &ArrayBases;
    ~TForget() {
      Operations = {};
      ArrayBases = {};
    }
  } Forget{TokenOperations, TokenArrayBases};
  try {
    TokenOperations = Operations;
    TokenArrayBases = ArrayBases;
    TokenTextPosition = 0;
    NextTokenOperation = 0;
    NextArrayBase = 0;
    PreviousClass = TClass::End;
    OpenIntegrals.clear();
    ValueStarts.clear();
    IntegralStarts.clear();
    TOperatorToken Incoming;
    NextToken(TokenText, Incoming);
    if (Errors.Code > 0)
      return false;
    PushFunction(EndToken());
    for (;;) {
      if (Errors.Code > 0)
        return false;
      // Only the class is compared; the token leaves the stack (no copy)
      // when it is compiled.
      const TClass TopClass = PFunctionStack > 0
                                  ? FunctionStack[PFunctionStack - 1].Class
                                  : TClass::End;
      const int r = ComparePriority(TopClass, Incoming.Class);
      if (r == -2) {
        Errors.Set(
            TCompileError::Brackets); // a group open at the end, or ")" alone
      } else if (r == -1) {
        PushFunction(std::move(Incoming));
        NextToken(TokenText, Incoming);
      } else if (r == 0) {
        if (TopClass == TClass::End)
          break;
        const TOperatorToken Top = PopFunction();
        CompileOperation(Top); // the group; its "@)" is dropped
        NextToken(TokenText, Incoming);
      } else {
        const TOperatorToken Top = PopFunction();
        CompileOperation(Top); // Incoming is compared again
      }
    }
    // An integration head without its tail would leave its words on the
    // machine stack.
    if (!OpenIntegrals.empty())
      Errors.Set(TCompileError::IntegralFormat);
    // Code that loaded nothing would return without a value.
    if (Operand.Loads == 0)
      Errors.Set(TCompileError::Syntax);
    Code.AppendHex("C3");
    return Errors.Code == 0;
  } catch (...) {
    return false;
  }
}

void TCompileLoop::PushFunction(TOperatorToken Token) {
  GrowFor(FunctionStack, PFunctionStack);
  FunctionStack[PFunctionStack++] = std::move(Token);
}

// An empty stack reads as the start of the text.
TOperatorToken TCompileLoop::PopFunction() {
  if (PFunctionStack <= 0)
    return {"", TOperation::None, TClass::End};
  return std::move(FunctionStack[--PFunctionStack]);
}

TOperatorToken TCompileLoop::PeekFunction() const {
  if (PFunctionStack <= 0)
    return {"", TOperation::None, TClass::End};
  return FunctionStack[PFunctionStack - 1];
}
