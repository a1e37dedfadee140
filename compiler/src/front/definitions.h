// Definitions as text rewriting: named texts, named functions and named
// constants applied to an expression text by whole-word substitution. Pure
// functions of their arguments; the compiler object decides what text they
// rewrite and keeps the result.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace definitions {

// Texts are one-line expressions. A definition whose result would grow
// past this many characters (nested calls of a function that uses its
// parameter twice double the text at every level) is refused instead of
// exhausting memory and time.
inline constexpr size_t MaxDefinedTextLength = size_t(1) << 18;

// 1-based position of the first whole-word occurrence of Word (either case)
// at or after the 1-based Start, 0 when there is none. A match is whole
// when neither neighbour is a letter, digit or "_".
size_t FindWord(const std::string &Text, const std::string &Word, size_t Start);

// Key is one identifier with optional blanks around it. Text becomes its
// upper-case form with every whole-word occurrence of the identifier
// replaced by the upper-case Replacement; inserted text is not searched
// again. False, with Text unchanged, for any other Key.
bool ReplaceWord(std::string &Text, const std::string &Key,
                 const std::string &Replacement);

// General format with at most 15 significant digits, "." as the decimal
// point; empty for a value that is not finite.
std::string FormatConstantText(double Value);

// Text with the definition of Key (a name, or a function head
// "NAME(P1, ..., Pn)") as Value applied; nothing when the definition is
// refused (malformed head, a word that would clash with the rewriting's own
// stand-ins, or a result longer than MaxDefinedTextLength).
std::optional<std::string> ApplyDefinition(const std::string &Text,
                                           const std::string &Key,
                                           const std::string &Value);

// Text with every whole-word Key replaced by Value as a bracketed literal;
// nothing when Key is no identifier, Value has no literal or the result
// would be too long.
std::optional<std::string> ApplyConstant(const std::string &Text,
                                         const std::string &Key, double Value);

} // namespace definitions
