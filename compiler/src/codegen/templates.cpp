// x87 code templates: the walk over an operation row's join and pieces
// (the rows are in ops/operation_table.cpp), and the check of the rows.
#include <array>

#include "codegen/code_buffer.h"
#include "codegen/template_table.h"

namespace codegen {
namespace {

// Nesting of sub-templates is shallow (CtgH -> TanH -> Exp); deeper means
// a cycle.
constexpr int MaxNesting = 4;

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}

// Adds up the bytes a piece list appends. A hex piece counts half its characters ("D9E8" is 2
// bytes), a constant load counts 7, a constant cell counts 5, and a sub-template counts its own
// pieces one level deeper. Depths 0 to 4 are walked; a fifth level of nesting, or a missing
// sub-template, makes the whole result -1.
int32_t LengthAt(const std::vector<TPiece> &Pieces, int Depth) {
  if (Depth > MaxNesting)
    return -1;
  int32_t Length = 0;
  for (const TPiece &Piece : Pieces) {
    switch (Piece.Kind) {
    case TPiece::TKind::Hex:
      Length +=
          static_cast<int32_t>(std::char_traits<char>::length(Piece.Hex) / 2);
      break;
    case TPiece::TKind::ConstLoad:
      Length += 7;
      break;
    case TPiece::TKind::ConstCell:
      Length += 5;
      break;
    case TPiece::TKind::Template: {
      const TTemplateRow *Row = FindTemplate(Piece.Sub);
      const int32_t Inner =
          Row == nullptr ? -1 : LengthAt(Row->Pieces, Depth + 1);
      if (Inner < 0)
        return -1;
      Length += Inner;
      break;
    }
    }
  }
  return Length;
}

// Returns the first problem with one piece list, or an empty string. Each hex piece must be a
// non-empty, even-length run of hex digits, and each sub-template must be a row that joins no
// operands.
std::string CheckPieces(const TTemplateRow &Row,
                        const std::vector<TPiece> &Pieces) {
  for (const TPiece &Piece : Pieces) {
    if (Piece.Kind == TPiece::TKind::Hex) {
      const std::string Hex = Piece.Hex;
      if (Hex.empty() || Hex.size() % 2 != 0)
        return std::string(Row.Name) + ": hex piece \"" + Hex +
               "\" has odd length";
      for (char c : Hex) {
        if (!IsHexDigit(c))
          return std::string(Row.Name) + ": \"" + Hex + "\" is no hex";
      }
    } else if (Piece.Kind == TPiece::TKind::Template) {
      const TTemplateRow *Inner = FindTemplate(Piece.Sub);
      if (Inner == nullptr || Inner->Join != TJoin::None)
        return std::string(Row.Name) +
               ": a sub-template must be a one-operand row";
    }
  }
  // Only run after the pieces themselves pass, so a length of -1 here can only come from the
  // nesting.
  if (LengthAt(Pieces, 0) < 0)
    return std::string(Row.Name) + ": sub-templates do not end";
  return {};
}

std::string CheckRows() {
  size_t Index = 0;
  for (const TTemplateRow &Row : ops::Rows()) {
    // Index counts rows in order, so each row's operation value must equal its position, which
    // lets RowOf find a row by position.
    if (static_cast<size_t>(Row.Operation) != Index++)
      return std::string(Row.Name) + ": row out of the operations' order";
    if (Row.Emit != ops::TEmit::Template) {
      if (!Row.Pieces.empty() || !Row.Shortcut.empty())
        return std::string(Row.Name) + ": pieces of an operation without "
                                       "a template";
      continue;
    }
    // One operand in ST0, or two joined; IF_0 leaves both pending.
    const bool Emits = !Row.Pieces.empty();
    // A two-operand row needs a join and a one-operand row must have none. The one exception is a
    // two-operand row with no pieces: Count 2 with Join None passes only when Pieces is empty.
    if ((Row.Count == 2) != (Row.Join != TJoin::None) &&
        !(Row.Count == 2 && !Emits))
      return std::string(Row.Name) + ": the join does not take " +
             std::to_string(Row.Count) + " operands";
    std::string Problem = CheckPieces(Row, Row.Pieces);
    if (Problem.empty())
      Problem = CheckPieces(Row, Row.Shortcut);
    if (!Problem.empty())
      return Problem;
    // Shortcut pieces are checked but not measured; only Pieces must match Bytes.
    if (!Row.Shortcut.empty() && Row.Join != TJoin::Swap)
      return std::string(Row.Name) + ": only a Swap join has two forms";
    if (TemplateLength(Row.Pieces) != Row.Bytes)
      return std::string(Row.Name) + ": " +
             std::to_string(TemplateLength(Row.Pieces)) +
             " bytes, the row says " + std::to_string(Row.Bytes);
  }
  return {};
}

} // namespace

const TTemplateRow *FindTemplate(TOperation Operation) {
  const TTemplateRow &Row = ops::RowOf(Operation);
  return Row.Emit == ops::TEmit::Template ? &Row : nullptr;
}

int32_t TemplateLength(const std::vector<TPiece> &Pieces) {
  return LengthAt(Pieces, 0);
}

const std::string &CheckTemplateTable() {
  // CheckRows runs once, on the first call; every later call returns the same string.
  static const std::string Problem = CheckRows();
  return Problem;
}

void EmitTemplate(TCodeBuffer &Code, TOperation Operation) {
  // The random number is emitted before the table check, so it does not depend on the rows being
  // well formed.
  if (ops::RowOf(Operation).Emit == ops::TEmit::Random) {
    EmitRandom(Code);
    return;
  }
  // When any row is malformed, every template operation fails with InstructionLength, not just the
  // malformed one.
  if (!CheckTemplateTable().empty()) {
    Code.Fail(TCompileError::InstructionLength);
    return;
  }
  // None and the integration operators have no row: the integration is
  // emitted by EmitIntegrationHead and EmitIntegrationTail.
  const TTemplateRow *Row = FindTemplate(Operation);
  if (Row == nullptr)
    return;

  // The operand join: the shortcut, or else the reload.
  auto Join = [&Code](bool KeepOrder) {
    const bool Joined = Code.OptimizeStack(KeepOrder);
    if (!Joined)
      Code.Reload();
    return Joined;
  };
  bool Shortcut = false;
  switch (Row->Join) {
  case TJoin::None:
    break;
  case TJoin::Swap:
    // Only a Swap join lets OptimizeStack change the operand order, and only its result selects
    // the shortcut form.
    Shortcut = Join(false);
    break;
  case TJoin::Keep:
    Join(true);
    break;
  case TJoin::KeepTwice:
    Join(true);
    Join(true);
    break;
  }

  auto Emit = [&Code](auto &Self, const std::vector<TPiece> &Pieces) -> void {
    for (const TPiece &Piece : Pieces) {
      switch (Piece.Kind) {
      case TPiece::TKind::Hex:
        Code.AppendHex(Piece.Hex);
        break;
      case TPiece::TKind::Template:
        // FindTemplate cannot return null here, because the table check above refused any
        // sub-template without a row.
        Self(Self, FindTemplate(Piece.Sub)->Pieces);
        break;
      case TPiece::TKind::ConstLoad:
        Code.LoadConst(Piece.Value);
        break;
      case TPiece::TKind::ConstCell:
        Code.ConstCellAddress(Piece.Value);
        break;
      }
    }
  };
  // The shortcut form is used only when the join succeeded and the row has shortcut pieces;
  // otherwise Pieces, the form whose length Bytes records, is emitted.
  const bool Swapped = Shortcut && !Row->Shortcut.empty();
  Emit(Emit, Swapped ? Row->Shortcut : Row->Pieces);
}

} // namespace codegen
