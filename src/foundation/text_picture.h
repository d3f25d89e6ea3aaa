#pragma once

#include <string>
#include <string_view>

#include "platform/core/value.h"

// Pictures: the formatting of values for screens, reports and print formats.
//
// A picture is an optional function part ("@" and letters, up to the first blank) and a template.
// Functions: "!" upper case, "B" numbers left-aligned, "C" " CR" after positive numbers, "X" " DB"
// after negative ones, "(" and ")" negative numbers in parentheses (")" right against the digits),
// "E" point and comma swapped, "R" template literals inserted into texts, "Z" blank when zero,
// "S<n>" texts cut to n characters, "D" dates as dates. Template: "9 # $ *" digit places ("$" and "*"
// also fill the blank places on their left), "." the decimal point, "," the thousands separator
// (shown only with a digit on its left); for texts "A N X 9 # L Y" take a character and "!" takes it
// upper-cased; for logical values "L" gives T/F and "Y" gives Y/N. Other characters are literals.
//
// The program's own additions, looked for first, in this order:
//   "@z"          numbers: formatted with the rest, trimmed, trailing decimal zeros dropped;
//   "@F<pattern>" ZDTOSTR of the value with the pattern that follows;
//   "@f<pattern>" ZDTOSTR of the value's eight-digit text (yyyymmdd) with numeric months;
//   "@s<n>"       removed (a display width only), the rest applied.
namespace noravik::foundation {

// Without a picture (or with an empty one) a date gives its text (dd/mm/yyyy) and any other value
// comes back unchanged.
core::Value ZTRANSFORM(const core::Value& x);
// The value formatted with the picture. Rounds half away from zero. Throws core::NumericError when a
// number does not fit in the picture (never asterisks), core::Error for a value no picture formats
// (arrays, hashes, objects, code blocks).
std::string ZTRANSFORM(const core::Value& x, std::string_view picture);

// The number of digits that follow `token` in the picture ("@s30" with "@s" -> 30; 0 when absent).
int ZPICSCRLLNUM(std::string_view picture, std::string_view token);
// The picture without the tokens "@I", "@D", "@C", "@z", "@s", "@S", "@x", "@!".
std::string ZCLEANPICTURE(std::string_view picture);

}  // namespace noravik::foundation
