/*
 * Formats and reads numbers through a picture. The constructor parses the picture once into a
 * template, a blank-when-zero flag and its integer and decimal digit counts; format writes a
 * rounded Decimal into the template, read checks a finished typed text against those counts, and
 * acceptsPartial judges text still being typed. readTypedNumber holds the syntax both readers
 * share: blanks ignored, an optional leading minus, a point for decimals and commas only between
 * thousands.
 */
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
  blankWhenZero_ = parsed.fn.blankZero;
  mask_ = fromChars(parsed.tmpl);
  // With no template the digit counts keep their initial values and format writes plain digits.
  if (mask_.empty()) return;
  const PictureDigits digits = pictureDigits(parsed.tmpl);
  integerDigits_ = digits.integer;
  decimals_ = digits.decimals;
}

std::string NumericPicture::format(const Decimal& value) const {
  Decimal rounded = value.round(decimals_);
  // Blank-when-zero is judged after rounding, so 0.004 with two decimals also comes out blank.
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
  // With a template the lone zero comes back only when the template has integer places: 0.5 in
  // "99.99" prints "0" before the decimals, in ".99" only the decimal part.
  if (intDigits.empty() && decimals_ > 0 && integerDigits_ > 0) {
    intDigits = "0";
    needed = 1 + (negative ? 1 : 0);
  }
  // The sign takes a digit place: -1234 needs five places.
  if (needed > integerDigits_)
    throw core::NumericError("El número no cabe en la máscara " + mask_, "NumericPicture::format",
                             {rounded.toString()});

  // Integer part: fill the template's digit places from the right.
  size_t pointPos = mask_.find('.');
  std::string intMask = mask_.substr(0, pointPos);
  std::string out(intMask.size(), ' ');
  int di = static_cast<int>(intDigits.size()) - 1;
  bool signPlaced = !negative;
  // Trace: -1234.5 in "999,999.99" fills 4, 3, 2, a comma, 1 and then '-' from the right, leaving
  // " -1,234" before the decimal mark and "50".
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
        out[i] = ',';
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
  // The editing form is the rounded value's plain text, without template characters or separators.
  return value.round(decimals_).toString();
}

namespace {

// The integer part of a typed number: digits, or groups of three digits after the first (of one to
// three) separated by commas. `partial`: the last group may still be short. Answers the digits.
std::optional<std::string> groupedDigits(std::string_view text, bool partial) {
  std::string digits;
  size_t group = 0;
  bool grouped = false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      digits += c;
      ++group;
      if (grouped && group > 3) return std::nullopt;
    } else if (c == ',') {
      // A comma needs digits before it: at most three in the first group and exactly three in each
      // later one, so "1,725" passes and "12,34,567" fails.
      if (group == 0 || (!grouped && group > 3) || (grouped && group != 3)) return std::nullopt;
      grouped = true;
      group = 0;
    } else {
      return std::nullopt;
    }
  }
  // Outside partial mode the last group must also be whole: "17,25" fails, though it is accepted
  // while still typing.
  if (grouped && group != 3 && !partial) return std::nullopt;
  return digits;
}

bool allDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

std::optional<Decimal> readTypedNumber(std::string_view text) {
  std::string plain;
  for (char c : text)
    if (c != ' ') plain += c;
  if (plain.empty() || plain == "-") return Decimal(0);
  const bool negative = plain[0] == '-';
  std::string_view body(plain);
  if (negative) body.remove_prefix(1);
  const size_t point = body.find('.');
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view() : body.substr(point + 1);
  if (!allDigits(decimals)) return std::nullopt;
  const std::optional<std::string> digits = groupedDigits(body.substr(0, point), false);
  // A lone point has neither integer nor decimal digits and is refused, while ".5" reads as 0.5.
  if (!digits || (digits->empty() && decimals.empty())) return std::nullopt;
  return Decimal::parse((negative ? "-" : "") + (digits->empty() ? std::string("0") : *digits) +
                        (decimals.empty() ? std::string() : "." + std::string(decimals)));
}

std::optional<Decimal> NumericPicture::read(std::string_view text) const {
  const std::optional<Decimal> value = readTypedNumber(text);
  if (!value) return std::nullopt;
  // Blank or minus-only text reads as zero before the range checks, so an empty field is accepted.
  if (value->isZero() && text.find_first_not_of(" -") == std::string_view::npos) return Decimal(0);
  // More decimals than the picture allows are refused unless the extras are zeros: with two
  // decimals "1.230" passes, "1.234" does not.
  if (value->round(decimals_) != *value) return std::nullopt;
  std::string whole = value->abs().truncate(0).toString();
  // The whole part plus the sign must fit the integer places; a zero whole part always fits.
  if (hasTemplate() && !(whole == "0") &&
      static_cast<int>(whole.size()) + (value->isNegative() ? 1 : 0) > integerDigits_)
    return std::nullopt;
  return value->round(decimals_);
}

bool NumericPicture::acceptsPartial(std::string_view text) const {
  const int signWidth = !text.empty() && text[0] == '-' ? 1 : 0;
  text.remove_prefix(static_cast<size_t>(signWidth));
  const size_t point = text.find('.');
  const std::string_view decimals =
      point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  if (point != std::string_view::npos && decimals_ == 0) return false;
  if (!allDigits(decimals)) return false;
  const std::string_view integer = text.substr(0, point);
  // The point ends the integer part: its last group is whole then.
  const std::optional<std::string> digits = groupedDigits(integer, point == std::string_view::npos);
  if (!digits) return false;
  // The digits the integer part holds once the group being typed after its last comma is whole.
  const size_t comma = integer.rfind(',');
  // A short last group still owes digits: "1,72" owes one and counts as four digits, "1," owes
  // three.
  const size_t pending = comma == std::string_view::npos ? 0 : 3 - (integer.size() - comma - 1);
  return static_cast<int>(digits->size() + pending) + signWidth <= std::max(integerDigits_, 1) &&
         static_cast<int>(decimals.size()) <= decimals_;
}

std::string refusedNumberMessage(std::string_view typed) {
  return "No se acepta el número «" + std::string(typed) +
         "».\r\nUse el punto para los decimales y la coma solo para separar los miles (1,725.50), "
         "dentro de las cifras del campo.\r\nVerifique y reintente.";
}

}  // namespace noravik::foundation
