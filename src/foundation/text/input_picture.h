#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/decimal.h"

namespace noravik::foundation {

// An xBase numeric picture such as "999,999,999.99" or "@E 999,999.99": optional functions after "@"
// (Z: blank when zero) and a template where 9 and # are digits, "," separates thousands and "." marks
// the decimals. Numbers are shown and typed as Mexicans write them, whatever the picture says: the
// point marks the decimals and the comma separates thousands (a stored "E", the European swap of the
// two, changes nothing).
class NumericPicture {
 public:
  NumericPicture() = default;
  explicit NumericPicture(std::string_view picture);

  int integerDigits() const { return integerDigits_; }
  int decimals() const { return decimals_; }
  bool blankWhenZero() const { return blankWhenZero_; }
  bool hasTemplate() const { return !mask_.empty(); }
  char decimalMark() const { return '.'; }

  // The value as the picture shows it, rounded to its decimals and as wide as its template.
  // Throws core::NumericError when the value needs more digits than the template has.
  std::string format(const core::Decimal& value) const;
  // The value as a user edits it: no thousands separators, the decimal point.
  std::string editText(const core::Decimal& value) const;
  // Reads a text typed or shown with this picture: blanks, one decimal point and commas between
  // groups of three digits of the integer part ("1,725.50", ".5"). Nothing for a text that is not
  // such a number, whose meaning is doubtful ("17,25", "1.725,50") or that does not fit the picture.
  std::optional<core::Decimal> read(std::string_view text) const;
  // Whether a text is acceptable while typing (possibly unfinished: "", "-", "12.", "1,7").
  bool acceptsPartial(std::string_view text) const;

 private:
  std::string mask_;
  int integerDigits_ = 15;
  int decimals_ = 0;
  bool blankWhenZero_ = false;
};

// A number typed as the program writes numbers (NumericPicture::read without a picture's limits):
// nothing when it is not one or its meaning is doubtful. An empty text is 0.
std::optional<core::Decimal> readTypedNumber(std::string_view text);
// What a box says of a typed number that read() refuses.
std::string refusedNumberMessage(std::string_view typed);

}  // namespace noravik::foundation
