#include "foundation/text/input_picture.h"

#include <algorithm>
#include <cctype>

#include "foundation/text/chars.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"

namespace noravik::foundation {

using core::Decimal;

NumericPicture::NumericPicture(std::string_view picture) {
  const ParsedPicture parsed = parsePicture(picture);
  european_ = parsed.fn.european;
  blankWhenZero_ = parsed.fn.blankZero;
  mask_ = fromChars(parsed.tmpl);
  if (mask_.empty()) return;
  const PictureDigits digits = pictureDigits(parsed.tmpl);
  integerDigits_ = digits.integer;
  decimals_ = digits.decimals;
}

std::string NumericPicture::format(const Decimal& value) const {
  Decimal rounded = value.round(decimals_);
  if (blankWhenZero_ && rounded.isZero()) return std::string(mask_.empty() ? 0 : mask_.size(), ' ');
  std::string plain = rounded.abs().toString();  // digits, optional point
  size_t point = plain.find('.');
  std::string intDigits = plain.substr(0, point);
  std::string decDigits = point == std::string::npos ? std::string() : plain.substr(point + 1);
  if (intDigits == "0" && decimals_ > 0) intDigits.clear();  // ".50" in xBase becomes "0.50" below
  bool negative = rounded.isNegative();
  if (mask_.empty()) {
    std::string out = (negative ? "-" : "") + (intDigits.empty() ? "0" : intDigits);
    if (decimals_ > 0) out += decimalMark() + decDigits;
    return out;
  }
  int needed = static_cast<int>(intDigits.size()) + (negative ? 1 : 0);
  if (intDigits.empty() && decimals_ > 0 && integerDigits_ > 0) {
    intDigits = "0";
    needed = 1 + (negative ? 1 : 0);
  }
  if (needed > integerDigits_)
    throw core::NumericError("El número no cabe en la máscara " + mask_, "NumericPicture::format",
                             {rounded.toString()});

  // Integer part: fill the template's digit places from the right.
  size_t pointPos = mask_.find('.');
  std::string intMask = mask_.substr(0, pointPos);
  std::string out(intMask.size(), ' ');
  int di = static_cast<int>(intDigits.size()) - 1;
  bool signPlaced = !negative;
  for (int i = static_cast<int>(intMask.size()) - 1; i >= 0; --i) {
    char m = intMask[i];
    if (isPictureDigit(static_cast<unsigned char>(m))) {
      if (di >= 0) {
        out[i] = intDigits[di--];
      } else if (!signPlaced) {
        out[i] = '-';
        signPlaced = true;
      }
    } else if (m == ',') {
      // A separator shows only between digits.
      if (di >= 0) {
        out[i] = european_ ? '.' : ',';
      } else if (!signPlaced) {
        out[i] = '-';
        signPlaced = true;
      }
    } else {
      out[i] = m;
    }
  }
  if (pointPos != std::string::npos) {
    out += decimalMark();
    size_t dd = 0;
    for (size_t i = pointPos + 1; i < mask_.size(); ++i) {
      char m = mask_[i];
      out +=
          isPictureDigit(static_cast<unsigned char>(m)) ? (dd < decDigits.size() ? decDigits[dd++] : '0') : m;
    }
  }
  return out;
}

std::string NumericPicture::editText(const Decimal& value) const {
  std::string text = value.round(decimals_).toString();
  if (european_) std::replace(text.begin(), text.end(), '.', ',');
  return text;
}

std::optional<Decimal> NumericPicture::read(std::string_view text) const {
  std::string plain;
  char thousands = european_ ? '.' : ',';
  for (char c : text) {
    if (c == ' ' || c == thousands) continue;
    plain += (c == ',' || c == '.') ? '.' : c;
  }
  if (plain.empty() || plain == "-") return Decimal(0);
  auto value = Decimal::parse(plain);
  if (!value) return std::nullopt;
  if (value->round(decimals_) != *value) return std::nullopt;
  std::string digits = value->abs().truncate(0).toString();
  if (hasTemplate() && !(digits == "0") &&
      static_cast<int>(digits.size()) + (value->isNegative() ? 1 : 0) > integerDigits_)
    return std::nullopt;
  return value->round(decimals_);
}

bool NumericPicture::acceptsPartial(std::string_view text) const {
  size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  int intCount = 0, decCount = 0;
  bool point = false;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c == '.' || c == ',') {
      if (point || decimals_ == 0 || c != decimalMark()) return false;
      point = true;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      (point ? decCount : intCount)++;
    } else {
      return false;
    }
  }
  int signWidth = (!text.empty() && text[0] == '-') ? 1 : 0;
  return intCount + signWidth <= std::max(integerDigits_, 1) && decCount <= decimals_;
}

}  // namespace noravik::foundation
