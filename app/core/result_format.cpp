/*
 * Turns doubles into the calculator's result texts. ToDecimal rounds the magnitude to 15
 * significant digits once and returns the digits and the place of the decimal point. FormatGeneral
 * lays those digits out in fixed or E notation. FormatFixed rounds the digit string a second time,
 * in decimal, to the wanted number of decimals. Both formatters hand infinities and NaN to
 * NonFinite first, so ToDecimal only ever sees finite magnitudes, and each formatter adds the sign
 * itself.
 */
#include "core/result_format.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int SignificantDigits = 15;

// The value's magnitude rounded to 15 significant digits: Digits holds
// them without trailing zeros (at least one digit), the value is
// 0.Digits times ten to the power of Point.
struct TDecimal {
  std::string Digits;
  int Point = 0;
};

TDecimal ToDecimal(double Magnitude) {
  // std::to_chars, unlike printf, never writes the C locale's decimal
  // separator: the window runs under the user's locale, and "2,5" here
  // would be read as digits.
  char Buffer[40];
  // A precision of 14 after the point gives 15 significant digits. The last byte of the buffer is
  // held back for the terminator written next.
  const auto Written =
      std::to_chars(Buffer, Buffer + sizeof Buffer - 1, Magnitude,
                    std::chars_format::scientific, SignificantDigits - 1);
  *Written.ptr = '\0';
  // "d.dddddddddddddde[+-]xx"
  TDecimal Result;
  const char *p = Buffer;
  for (; *p != 'e'; ++p)
    if (*p != '.')
      Result.Digits += *p;
  // The exponent follows the 'e', and one is added because Point counts from before the first
  // digit: 2.5 becomes "2.50000000000000e+00", which gives Digits "25" and Point 1.
  Result.Point = std::atoi(p + 1) + 1;
  while (Result.Digits.size() > 1 && Result.Digits.back() == '0')
    Result.Digits.pop_back();
  return Result;
}

std::string NonFinite(double Value) {
  if (std::isnan(Value))
    return "NAN";
  return Value > 0 ? "INF" : "-INF";
}

// Indices before or after the stored digits read as '0'. This supplies the leading zeros of small
// fractions and the trailing zeros of large integers.
char DigitAt(const TDecimal &Number, int Index) {
  return Index >= 0 && Index < static_cast<int>(Number.Digits.size())
             ? Number.Digits[static_cast<size_t>(Index)]
             : '0';
}

} // namespace

bool HasFractionalPart(double Value) {
  return std::isfinite(Value) && Value != std::trunc(Value);
}

std::string FormatGeneral(double Value, std::string_view Separator) {
  if (!std::isfinite(Value))
    return NonFinite(Value);
  if (Value == 0)
    return "0";
  const TDecimal Number = ToDecimal(std::fabs(Value));
  const int Count = static_cast<int>(Number.Digits.size());
  std::string Text = Value < 0 ? "-" : "";
  // Point -4 stands for 0.0000d, so fixed notation reaches down to 0.00001. For example, 0.000123
  // has Digits "123" and Point -3, which gives "0.000123".
  if (Number.Point >= -4 && Number.Point <= SignificantDigits) {
    if (Number.Point <= 0) {
      Text += "0";
      Text += Separator;
      Text.append(static_cast<size_t>(-Number.Point), '0');
      Text += Number.Digits;
    } else {
      // 1E14 has Digits "1" and Point 15, and DigitAt supplies the 14 zeros after the 1.
      for (int i = 0; i < Number.Point; ++i)
        Text += DigitAt(Number, i);
      if (Count > Number.Point) {
        Text += Separator;
        Text += Number.Digits.substr(static_cast<size_t>(Number.Point));
      }
    }
    return Text;
  }
  Text += Number.Digits[0];
  if (Count > 1) {
    Text += Separator;
    Text += Number.Digits.substr(1);
  }
  // The exponent is Point - 1: 1.5E-7 has Digits "15" and Point -6.
  Text += "E" + std::to_string(Number.Point - 1);
  return Text;
}

std::string FormatFixed(double Value, int Decimals,
                        std::string_view Separator) {
  if (!std::isfinite(Value))
    return NonFinite(Value);
  TDecimal Number = ToDecimal(std::fabs(Value));
  if (Value == 0)
    Number = TDecimal{"0", 1};
  // Keep the digits down to 10^-Decimals; the first dropped digit decides.
  const int Kept = Number.Point + Decimals;
  // Kept is the number of digits left of the cut. For 0.125 with two decimals, Point is 0 and Kept
  // is 2, so the dropped '5' rounds "12" up to "13". A negative Kept puts every digit beyond the
  // last decimal: 0.0004 with two decimals has Point -3 and Kept -1, so the result is zero.
  if (Kept < 0) {
    Number = TDecimal{"0", 1};
  } else if (Kept < static_cast<int>(Number.Digits.size())) {
    const bool Up = Number.Digits[static_cast<size_t>(Kept)] >= '5';
    Number.Digits.resize(static_cast<size_t>(Kept));
    // The carry runs through nines. For 9.996 with two decimals, "999" is kept, turns into "000",
    // and then gains a leading '1' and Point 2, which gives "10.00". Kept 0 also ends here: 0.006
    // with two decimals becomes Digits "1" at Point -1, which gives "0.01".
    if (Up) {
      int i = Kept - 1;
      for (; i >= 0 && Number.Digits[static_cast<size_t>(i)] == '9'; --i)
        Number.Digits[static_cast<size_t>(i)] = '0';
      if (i >= 0) {
        ++Number.Digits[static_cast<size_t>(i)];
      } else {
        Number.Digits.insert(Number.Digits.begin(), '1');
        ++Number.Point;
      }
    }
  }
  std::string Digits;
  if (Number.Point <= 0)
    Digits = "0";
  for (int i = 0; i < Number.Point; ++i)
    Digits += DigitAt(Number, i);
  std::string Fraction;
  for (int i = 0; i < Decimals; ++i)
    Fraction += DigitAt(Number, Number.Point + i);
  // A negative value that rounds to zero, such as -0.001 with two decimals, prints as "0.00" with
  // no minus sign.
  const bool Zero = Digits.find_first_not_of('0') == std::string::npos &&
                    Fraction.find_first_not_of('0') == std::string::npos;
  std::string Text = Value < 0 && !Zero ? "-" : "";
  Text += Digits;
  if (Decimals > 0) {
    Text += Separator;
    Text += Fraction;
  }
  return Text;
}
