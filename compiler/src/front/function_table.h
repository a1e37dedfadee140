// Built-in function table: questions about a name beyond its operation.
#pragma once

#include <cstdint>

// Whether a parameter already registered under the name of table entry
// Index takes precedence over that built-in.
bool YieldsToParameter(int32_t Index);
