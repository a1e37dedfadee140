// The code buffer's shared fragments. Only the code buffer
// (codegen/code_buffer.cpp) emits them; the stages that take one back again
// (folding, the division rewrite, the operand join) do it through the
// un-emit operations beside the emitters, which use these lengths.
#pragma once

#include <cstdint>

namespace fragment {

// mov ecx, value stack; mov edx, temp area: the image's first bytes.
inline constexpr int32_t PrologueBytes = 10;
// mov eax, cell; fld qword [eax]: an operand load, whose cell address (a
// patch record) starts one byte in.
inline constexpr int32_t LoadBytes = 7;
inline constexpr int32_t LoadAddressAt = 1;
// fstp qword [ecx]; add ecx, 8: a spill onto the value stack.
inline constexpr int32_t SpillBytes = 5;
// sub ecx, 8; fld qword [ecx]: a reload from the value stack.
inline constexpr int32_t ReloadBytes = 5;
// fxch st(1)
inline constexpr int32_t ExchangeBytes = 2;

} // namespace fragment
