/*
 * Turns decimals into text and text into numbers for the program's number formatting, zero-filled
 * codes, small digit tests and hexadecimal. ZSTR is the hub: ZLEN, ZDEC and ZGETNUMPICTURE call it
 * with no width and trimmed, so they see the number's default form. Widths given by the caller go
 * through Decimal::toField, whose error reports a number that does not fit.
 */
#include "foundation/text/numbers.h"

#include <algorithm>

#include "foundation/text/chars.h"
#include "platform/core/error.h"

namespace noravik::foundation {

namespace {

constexpr int kDefaultIntegerWidth = 10;

int integerDigits(const core::Decimal& n) {
  // Counts the digits of the integer part of the absolute value: 123.9 gives "123", so 3.
  const std::string plain = n.abs().truncate(0).toString();
  return static_cast<int>(plain.size());
}

std::string padLeft(const std::string& s, int width) {
  // A text already at or over the width is returned uncut.
  if (static_cast<int>(s.size()) >= width) return s;
  return std::string(static_cast<size_t>(width) - s.size(), ' ') + s;
}

// The run time's default form: the integer part in at least ten places, then the decimals.
std::string defaultForm(const core::Decimal& n, int dec) {
  const core::Decimal r = n.round(dec);
  const std::string s = r.toString();
  // The minus sign takes a place, so a number too wide for ten places widens the field instead of
  // being cut. With dec 2, 12.345 rounds to "12.35" and is padded to 13 characters.
  const int intWidth = std::max(kDefaultIntegerWidth, integerDigits(r) + (r.isNegative() ? 1 : 0));
  return padLeft(s, intWidth + (dec > 0 ? dec + 1 : 0));
}

}  // namespace

std::string dropDecimalZeros(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  while (!text.empty() && text.back() == '0') text.pop_back();
  if (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

std::string ZSTR(const core::Decimal& n, std::optional<int> len, std::optional<int> dec, bool trim,
                 bool noZeros) {
  std::string s;
  // The trimmed case is tested first; there, toField is reached only when the rounded text is
  // wider than len, so a number that does not fit still throws.
  if (len && dec && trim) {
    // Trimmed, a field's text is the rounded number itself: no padding made only to be cut off
    // (builders write thousands of these per document).
    s = n.round(std::max(*dec, 0)).toString();
    if (static_cast<int>(s.size()) > *len) s = n.toField(*len, std::max(*dec, 0), "del texto");  // throws
  } else if (len && dec) {
    s = n.toField(*len, std::max(*dec, 0), "del texto");
  } else if (len) {
    // A width alone means no decimals.
    s = n.toField(*len, 0, "del texto");
  } else if (dec) {
    // A negative dec gives empty text, and a dec above kMaxScale is clamped.
    if (*dec < 0) return {};
    s = defaultForm(n, std::min(*dec, core::Decimal::kMaxScale));
  } else {
    // With no width the number keeps its own scale.
    s = defaultForm(n, n.scale());
  }
  if (trim) s = std::string(trimBlanks(s));
  // Trailing zeros are dropped only after the blanks are trimmed.
  if (noZeros) s = dropDecimalZeros(std::move(s));
  return s;
}

std::string ZSTR(std::string_view text, std::optional<int>, std::optional<int>, bool, bool) {
  return std::string(text);
}

std::string zstrValue(const core::Value& x, std::optional<int> len, std::optional<int> dec, bool trim,
                      bool noZeros) {
  if (x.isNumber()) return ZSTR(x.asNumber(), len, dec, trim, noZeros);
  if (x.isText()) return x.asText();
  throw core::Error("ZSTR recibe números o textos, no " + std::string(core::typeName(x.type())), "ZSTR");
}

std::string ZFILLZERO(const core::Decimal& n, int len, const core::Decimal& add, std::string_view fill) {
  // add is applied before truncation: 41.7 plus 1 gives 42.7, so 42; the negative check uses this
  // sum.
  const core::Decimal value = (n + add).truncate(0);
  const std::string digits = value.toString();
  // Only the first character of `fill` is used; an empty fill means "0".
  const std::string fillChar = fill.empty() ? std::string("0") : leftChars(fill, 1);
  if (value.isNegative() || static_cast<int>(digits.size()) > len)
    throw core::NumericError(
        "El número " + digits + " no cabe en una clave de " + std::to_string(len) + " dígitos", "ZFILLZERO",
        {digits, std::to_string(len)});
  std::string out;
  for (int i = static_cast<int>(digits.size()); i < len; ++i) out += fillChar;
  return out + digits;
}

std::string ZFILLZERO(std::string_view text, int len, const core::Decimal& add, std::string_view fill) {
  return ZFILLZERO(core::Decimal::parsePrefix(text), len, add, fill);
}

core::Decimal ZVAL(std::string_view text) {
  std::string noCommas(text);
  // Every comma is removed wherever it stands, so "1,2" reads as 12.
  std::erase(noCommas, ',');
  return core::Decimal::parsePrefix(noCommas);
}

int ZLEN(std::string_view text) {
  return static_cast<int>(charCount(text));
}

int ZLEN(const core::Decimal& n) {
  // Counts the characters of the trimmed default form, so a sign and a point count too.
  return static_cast<int>(ZSTR(n, {}, {}, true).size());
}

int ZDEC(std::string_view text) {
  const std::string_view t = trimBlanks(text);
  const size_t point = t.find('.');
  // Counts the characters after the first point of the trimmed text: " 12.345 " gives 3.
  return point == std::string_view::npos ? 0 : static_cast<int>(t.size() - point - 1);
}

int ZDEC(const core::Decimal& n) {
  return ZDEC(ZSTR(n, {}, {}, true));
}

// len does not affect the result.
core::Decimal ZNUMDEC(const core::Decimal& n, int /*len*/, int dec) {
  return n.truncate(dec);
}

std::string ZGETNUMPICTURE(const core::Decimal& n) {
  std::string out;
  // The sign is dropped: -1.5 gives "9.9".
  for (char c : ZSTR(n, {}, {}, true)) {
    if (c >= '0' && c <= '9') out += '9';
    if (c == '.') out += '.';
  }
  return out;
}

bool ZCHARISNUMBER(std::string_view text) {
  // A substring test of "01234567890", which is why "90" matches through its final zero; empty
  // text is refused first because it would match at 0.
  return !text.empty() && std::string_view("01234567890").find(text) != std::string_view::npos;
}

bool ISINTEGER(std::string_view text) {
  int run = 0;
  for (char c : text) {
    // The run of digits restarts at each non-digit.
    run = (c >= '0' && c <= '9') ? run + 1 : 0;
    if (run == 3) return true;
  }
  return false;
}

bool ISREALNUMBER(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool ZISNUMBER(std::string_view text) {
  // A text with three digits in a row also holds a digit, so the result equals ISREALNUMBER alone.
  return ISINTEGER(text) || ISREALNUMBER(text);
}

std::string NUMTOHEX(unsigned long long n, int len) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  // do-while so that 0 gives "0" and not empty text.
  do {
    out.insert(out.begin(), kDigits[n % 16]);
    n /= 16;
  } while (n != 0);
  if (len > 0) {
    // Keeps the low-order digits: 0x1234 with len 2 gives "34".
    if (static_cast<int>(out.size()) > len) out.erase(0, out.size() - static_cast<size_t>(len));
    // After the cut the size is at most len, so the count of zeros added is never negative.
    out.insert(0, static_cast<size_t>(len) - out.size(), '0');
  }
  return out;
}

unsigned long long HEXTONUM(std::string_view hex) {
  unsigned long long n = 0;
  for (char c : hex) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else
      return 0;
    n = n * 16 + static_cast<unsigned>(d);
  }
  return n;
}

}  // namespace noravik::foundation
