// Built-in function table: questions about a name beyond its operation.
#pragma once

#include <string>

// Whether a parameter already registered under Name (any case, "@"
// optional) takes precedence over the built-in of that name.
bool YieldsToParameter(const std::string &Name);
