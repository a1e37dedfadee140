// The x87 code templates, as code generation sees the operation table:
// the row of an emitted operation, its operand join, its length and its
// pieces. EmitTemplate (templates.cpp) walks a row; CheckTemplateTable
// proves the rows well formed once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ops/operation_table.h"

namespace codegen {

using ops::ArcHLimit;
using ops::Cell;
using ops::Half;
using ops::HalfPi;
using ops::Load;
using ops::Sub;
using ops::TanHLimit;
using ops::TJoin;
using ops::TPiece;
using TTemplateRow = ops::TOperationRow;

// The row of an operation whose code is a template, or null for one
// without (None, the random number and the integration operators).
const TTemplateRow *FindTemplate(TOperation Operation);

// Bytes that a piece list appends, sub-templates included; -1 when a
// sub-template is missing or the nesting does not end.
int32_t TemplateLength(const std::vector<TPiece> &Pieces);

// Empty when every row is well formed, else the first problem found.
const std::string &CheckTemplateTable();

} // namespace codegen
