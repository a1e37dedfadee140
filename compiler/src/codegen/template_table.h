// The x87 code templates as rows: the operation, how its operands are
// joined, its length and its pieces. EmitTemplate (templates.cpp) walks a
// row; CheckTemplateTable proves the rows well formed once.
#pragma once

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "tcompile/TCompile.h"

namespace codegen {

// How a template gets its operands onto the x87 stack.
enum class TJoin : uint8_t {
  None,      // one operand in ST0 (or no code at all)
  Swap,      // OptimizeExeStack(false): the shortcut leaves ST0 = b, ST1 = a
  Keep,      // OptimizeExeStack(true): ST0 = a, ST1 = b either way
  KeepTwice, // IF: two joins with KeepOrder, giving ST0 = a, ST1 = b, ST2 = c
};

// One piece of a template: a hex text appended as one AppendExeHex call,
// another template appended in full, a constant load (mov eax, cell;
// fld qword [eax]: 7 bytes), or the opcode "BA" followed by the address of
// a new constant's cell (mov edx, cell: 5 bytes, one patch record).
struct TPiece {
  enum class TKind : uint8_t { Hex, Template, ConstLoad, ConstCell };
  TKind Kind = TKind::Hex;
  const char *Hex = "";
  TOperation Sub = TOperation::None;
  double Value = 0.0;

  // Implicit, so that rows read as lists of hex pieces.
  TPiece(const char *Text) : Hex(Text) {}
  TPiece(TKind PieceKind, TOperation Operation, double Constant)
      : Kind(PieceKind), Sub(Operation), Value(Constant) {}
};

inline TPiece Sub(TOperation Operation) {
  return {TPiece::TKind::Template, Operation, 0.0};
}
inline TPiece Load(double Value) {
  return {TPiece::TKind::ConstLoad, TOperation::None, Value};
}
inline TPiece Cell(double Value) {
  return {TPiece::TKind::ConstCell, TOperation::None, Value};
}

struct TTemplateRow {
  TOperation Operation = TOperation::None;
  const char *Name = ""; // the operation token
  TJoin Join = TJoin::None;
  int32_t Bytes = 0;          // length of Pieces, without the reload
  std::vector<TPiece> Pieces; // after a reload, or the only form
  // After the shortcut of a Swap join, when the instructions differ.
  std::vector<TPiece> Shortcut;
};

// Constants the templates load or address. The literals must keep exactly
// these bit patterns.
constexpr double Half = 0.5;
constexpr double HalfPi = std::bit_cast<double>(0x3FF921FB54442D18ULL);
constexpr double ArcHLimit = 1E10;
constexpr double TanHLimit = 5678.22249441322;
static_assert(std::bit_cast<uint64_t>(Half) == 0x3FE0000000000000ULL);
static_assert(std::bit_cast<uint64_t>(ArcHLimit) == 0x4202A05F20000000ULL);
static_assert(std::bit_cast<uint64_t>(TanHLimit) == 0x40B62E38F564D453ULL);

// The row of an operation, or null for one without a template here
// (None, the random number and the integration operators).
const TTemplateRow *FindTemplate(TOperation Operation);

// Bytes that a piece list appends, sub-templates included; -1 when a
// sub-template is missing or the nesting does not end.
int32_t TemplateLength(const std::vector<TPiece> &Pieces);

// Empty when every row is well formed, else the first problem found.
const std::string &CheckTemplateTable();

} // namespace codegen
