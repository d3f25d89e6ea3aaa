#pragma once

#include <optional>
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

// The function letters of a picture.
struct PictureFunctions {
  bool upper = false;           // !
  bool left = false;            // B
  bool credit = false;          // C
  bool debit = false;           // X
  bool parens = false;          // (
  bool parensTight = false;     // )
  bool european = false;        // E
  bool insertLiterals = false;  // R
  bool blankZero = false;       // Z
  std::optional<size_t> width;  // S<n>
};

// A picture taken apart: the functions and the template that follows them. The one reading of a
// picture's text, shared by the formatting here and the numeric editors.
struct ParsedPicture {
  PictureFunctions fn;
  std::u32string tmpl;
};
ParsedPicture parsePicture(std::string_view picture);

// Whether a template character is a digit place ("9 # $ *").
bool isPictureDigit(char32_t c);
// The digit places of a numeric template before and after its point.
struct PictureDigits {
  int integer = 0;
  int decimals = 0;
};
PictureDigits pictureDigits(std::u32string_view tmpl);

// n with the picture (default "999,999.99"), trimmed.
std::string ZNUM2SRT(const core::Decimal& n, std::string_view picture = "999,999.99");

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
