#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/decimal.h"
#include "platform/core/value.h"

// Numbers as text: the program's number-to-text, zero-filled codes and small number tests.
namespace noravik::foundation {

// A number right-aligned: with no width at the default width (ten places for the integer part, the
// number's own decimals); with `len` only, in len characters without decimals; with both, in len
// characters with `dec` decimals; with `dec` only, at the default width (empty text when dec is
// negative). Rounds half away from zero. `trim` removes the blanks around; `noZeros` then drops
// trailing decimal zeros and a bare point ("12.50" -> "12.5", "12.00" -> "12").
// Throws core::NumericError when the number does not fit in `len`: never asterisks, never a cut.
std::string ZSTR(const core::Decimal& n, std::optional<int> len = {}, std::optional<int> dec = {},
                 bool trim = false, bool noZeros = false);
// A text is returned as it is.
std::string ZSTR(std::string_view text, std::optional<int> len = {}, std::optional<int> dec = {},
                 bool trim = false, bool noZeros = false);
inline std::string ZSTR(long long n, std::optional<int> len = {}, std::optional<int> dec = {},
                        bool trim = false, bool noZeros = false) {
  return ZSTR(core::Decimal(n), len, dec, trim, noZeros);
}
// Numbers and texts of the dynamic places (expressions, fields); other types throw core::Error.
std::string zstrValue(const core::Value& x, std::optional<int> len, std::optional<int> dec, bool trim,
                      bool noZeros);
template <class T>
requires std::same_as<T, core::Value> std::string ZSTR(const T& x, std::optional<int> len = {},
                                                       std::optional<int> dec = {}, bool trim = false,
                                                       bool noZeros = false) {
  return zstrValue(x, len, dec, trim, noZeros);
}

// Drops trailing "0" characters of a text that holds a point, then the point when it is reached.
std::string dropDecimalZeros(std::string text);

// The integer part of n + add, left-filled with `fill` (its first character) to `len` characters:
// ZFILLZERO(41, 6, 1) == "000042". A text counts by its numeric value (empty text 0).
// Throws core::NumericError for a negative number or one wider than `len`: a code is never cut.
std::string ZFILLZERO(const core::Decimal& n, int len, const core::Decimal& add = 0,
                      std::string_view fill = "0");
std::string ZFILLZERO(std::string_view text, int len, const core::Decimal& add = 0,
                      std::string_view fill = "0");
inline std::string ZFILLZERO(long long n, int len, const core::Decimal& add = 0,
                             std::string_view fill = "0") {
  return ZFILLZERO(core::Decimal(n), len, add, fill);
}

// The number of a text with its commas removed ("1,234.50" -> 1234.50); the numeric prefix counts.
core::Decimal ZVAL(std::string_view text);
// Characters of a text, or of the trimmed text form of a number.
int ZLEN(std::string_view text);
int ZLEN(const core::Decimal& n);
// Decimals in the trimmed text form of a number or text (0 without a point).
int ZDEC(const core::Decimal& n);
int ZDEC(std::string_view text);
// n cut (not rounded) to `dec` decimals.
core::Decimal ZNUMDEC(const core::Decimal& n, int len = 18, int dec = 2);
// "9" for every digit of the number's text form and "." for its point: 123.45 -> "999.99".
std::string ZGETNUMPICTURE(const core::Decimal& n);

// True when the text occurs in "01234567890" (so "12" and "90" do, "13" and "" do not).
bool ZCHARISNUMBER(std::string_view text);
// True when the text holds three digits in a row somewhere.
bool ISINTEGER(std::string_view text);
// True when the text holds a digit somewhere.
bool ISREALNUMBER(std::string_view text);
bool ZISNUMBER(std::string_view text);

// Upper-case hexadecimal; with len > 0 cut from the left or zero-filled to len characters.
std::string NUMTOHEX(unsigned long long n, int len = 0);
// The number of a hexadecimal text (either case); 0 when it holds anything else.
unsigned long long HEXTONUM(std::string_view hex);

}  // namespace noravik::foundation
