// Result texts of the calculator.
//
// General format: the shortest text of the value rounded to 15 significant
// digits, fixed notation from 0.00001 up to 15 integer digits, otherwise
// "1E20" / "1.5E-7" (no "+" and no leading zeros in the exponent).
// Infinities are "INF" and "-INF", a NaN is "NAN".
//
// Fixed format ("%.1f" ... "%.9f"): the value rounded to 15 significant
// digits, as the general format shows it, then to N decimals; a value
// exactly halfway between two outputs rounds away from zero (0.125 with
// two decimals is 0.13). A result that rounds to zero carries no minus
// sign. No thousands separators.
//
// The separator is "." unless given: texts written into the editor must
// use it, because the compiler reads only "." whatever the locale. The C
// library's locale never changes the text.
#pragma once

#include <string>
#include <string_view>

std::string FormatGeneral(double Value, std::string_view Separator = ".");
std::string FormatFixed(double Value, int Decimals,
                        std::string_view Separator = ".");

// True when the value has a fractional part. Infinities and NaN have none,
// so they are written in the general format whatever the decimals.
bool HasFractionalPart(double Value);
