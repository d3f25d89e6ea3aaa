#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/core/decimal.h"

namespace noravik::foundation {

// An xBase numeric picture such as "@E 999,999.99" or "999,999,999.99": optional functions after "@"
// (E: comma as the decimal mark and point between thousands, Z: blank when zero) and a template where
// 9 and # are digits, "," separates thousands and "." marks the decimals.
class NumericPicture {
 public:
  NumericPicture() = default;
  explicit NumericPicture(std::string_view picture);

  int integerDigits() const { return integerDigits_; }
  int decimals() const { return decimals_; }
  bool european() const { return european_; }
  bool blankWhenZero() const { return blankWhenZero_; }
  bool hasTemplate() const { return !mask_.empty(); }
  char decimalMark() const { return european_ ? ',' : '.'; }

  // The value as the picture shows it, rounded to its decimals and as wide as its template.
  // Throws core::NumericError when the value needs more digits than the template has.
  std::string format(const core::Decimal& value) const;
  // The value as a user edits it: no thousands separators, the picture's decimal mark.
  std::string editText(const core::Decimal& value) const;
  // Reads a text typed or shown with this picture (separators, blanks and either mark allowed);
  // nullopt when it is not a number or does not fit the picture.
  std::optional<core::Decimal> read(std::string_view text) const;
  // Whether a text is acceptable while typing (possibly unfinished: "", "-", "12.").
  bool acceptsPartial(std::string_view text) const;

 private:
  std::string mask_;
  int integerDigits_ = 15;
  int decimals_ = 0;
  bool european_ = false;
  bool blankWhenZero_ = false;
};

}  // namespace noravik::foundation
