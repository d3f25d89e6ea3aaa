/*
 * Parses xBase pictures into function flags and a template, and formats values with them.
 * parsePicture splits an "@functions template" picture; ordinary dispatches on the value's type to
 * formatNumber, formatText or formatLogical, or formats dates and timestamps directly.
 * formatNumber lays the digits with layNumber, then applies blank-zero, the European swap,
 * parentheses, left alignment and CR or DB in that order. ZTRANSFORM first handles the lower-case
 * tokens "@z", "@F", "@f" and "@s" by rewriting the picture or handing dates to ZDTOSTR, and
 * otherwise calls ordinary.
 */
#include "foundation/text/picture.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "foundation/text/chars.h"
#include "foundation/text/dates.h"
#include "foundation/text/numbers.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::foundation {

namespace {

// The function letters that switch one flag on; "S" (with its width) is read apart.
constexpr std::pair<char32_t, bool PictureFunctions::*> kFlagLetters[] = {
    {U'!', &PictureFunctions::upper},     {U'B', &PictureFunctions::left},
    {U'C', &PictureFunctions::credit},    {U'X', &PictureFunctions::debit},
    {U'(', &PictureFunctions::parens},    {U')', &PictureFunctions::parensTight},
    {U'E', &PictureFunctions::european},  {U'R', &PictureFunctions::insertLiterals},
    {U'Z', &PictureFunctions::blankZero},
};

}  // namespace

ParsedPicture parsePicture(std::string_view picture) {
  ParsedPicture p;
  std::u32string chars = toChars(picture);
  size_t i = 0;
  // Functions are read only when the picture starts with "@"; otherwise the whole picture is the
  // template.
  if (!chars.empty() && chars[0] == U'@') {
    for (i = 1; i < chars.size(); ++i) {
      const char32_t c = core::upperLetter(chars[i]);
      // A blank or tab ends the functions and the template starts after it; with none, the whole
      // picture is functions and the template is empty ("@!").
      if (c == U' ' || c == U'\t') {
        ++i;
        break;
      }
      // The digits after S are its width ("@S10" gives 10) and are consumed here, so they are not
      // read as letters; the value is capped at 1 << 20 to avoid overflow.
      if (c == U'S') {
        size_t n = 0;
        bool any = false;
        while (i + 1 < chars.size() && chars[i + 1] >= U'0' && chars[i + 1] <= U'9') {
          n = std::min<size_t>(n * 10 + (chars[i + 1] - U'0'), 1u << 20);
          any = true;
          ++i;
        }
        if (any) p.fn.width = n;
      }
      // "D" and letters the run time ignores match nothing.
      for (const auto& [letter, flag] : kFlagLetters)
        if (c == letter) p.fn.*flag = true;
    }
  }
  // i can equal the size, which gives an empty template.
  p.tmpl = chars.substr(std::min(i, chars.size()));
  return p;
}

bool isPictureDigit(char32_t c) {
  // "$" and "*" are digit places that also set the fill for empty places.
  return c == U'9' || c == U'#' || c == U'$' || c == U'*';
}

PictureDigits pictureDigits(std::u32string_view tmpl) {
  PictureDigits d;
  const size_t point = tmpl.find(U'.');
  for (size_t k = 0; k < tmpl.size(); ++k)
    if (isPictureDigit(tmpl[k])) ++(point != std::u32string_view::npos && k > point ? d.decimals : d.integer);
  return d;
}

std::string ZNUM2SRT(const core::Decimal& n, std::string_view picture) {
  return std::string(trimBlanks(ZTRANSFORM(core::Value(n), picture)));
}

namespace {

[[noreturn]] void doesNotFit(const core::Decimal& n, std::string_view picture) {
  throw core::NumericError(
      "El valor " + n.toString() + " no cabe en la máscara \"" + std::string(picture) + "\"", "ZTRANSFORM",
      {n.toString(), std::string(picture)});
}

// The number laid into the template's digit places; no sign (the caller places it).
std::u32string layNumber(const core::Decimal& rounded, int decSlots, const std::u32string& tmpl, bool sign,
                         std::string_view picture) {
  const std::string plain = rounded.abs().toString();  // scale == decSlots (or less when clamped)
  const size_t point = plain.find('.');
  std::string intDigits = plain.substr(0, point);
  std::string decDigits = point == std::string::npos ? std::string() : plain.substr(point + 1);
  const size_t tPoint = tmpl.find(U'.');
  const size_t intEnd = tPoint == std::u32string::npos ? tmpl.size() : tPoint;
  const int intSlots = pictureDigits(tmpl).integer;
  if (intDigits == "0" && intSlots == 0) intDigits.clear();  // ".99" shows ".50" for 0.5
  // The minus sign takes a digit place: -100 does not fit "999" but becomes "-100" in "9999".
  if (static_cast<int>(intDigits.size()) + (sign ? 1 : 0) > intSlots) doesNotFit(rounded, picture);

  std::u32string out(tmpl.size(), U' ');
  // A template starting with "*" or "$" fills empty integer places with that character; otherwise
  // they are blank.
  const char32_t fill = !tmpl.empty() && (tmpl[0] == U'*' || tmpl[0] == U'$') ? tmpl[0] : U' ';
  // Integer part, right to left.
  size_t remaining = intDigits.size();
  bool signPending = sign;
  // Filling from the right puts the sign just left of the highest digit: -12 in "9,999" gives "
  // -12".
  for (size_t k = intEnd; k-- > 0;) {
    const char32_t t = tmpl[k];
    if (isPictureDigit(t)) {
      if (remaining > 0) {
        out[k] = static_cast<char32_t>(intDigits[--remaining]);
      } else if (signPending) {
        out[k] = U'-';
        signPending = false;
      } else {
        out[k] = (t == U'*' || t == U'$') ? t : fill;
      }
    } else if (t == U',') {
      // A comma is shown only when digits remain to its left; otherwise it takes the sign or the
      // fill.
      if (remaining > 0) {
        out[k] = U',';
      } else if (signPending) {
        out[k] = U'-';
        signPending = false;
      } else {
        out[k] = fill;
      }
    } else {
      out[k] = t;
    }
  }
  // Decimal part, left to right.
  size_t next = 0;
  for (size_t k = intEnd; k < tmpl.size(); ++k) {
    const char32_t t = tmpl[k];
    // The template's point position always shows "."; the loop does not run without a point.
    if (k == intEnd) {
      out[k] = U'.';
    } else if (isPictureDigit(t)) {
      // Missing decimal digits are shown as 0.
      out[k] = next < decDigits.size() ? static_cast<char32_t>(decDigits[next]) : U'0';
      ++next;
    } else {
      out[k] = t;
    }
  }
  return out;
}

std::u32string formatNumber(const core::Decimal& n, const ParsedPicture& p, std::string_view picture) {
  const bool parens = p.fn.parens || p.fn.parensTight;
  std::u32string out;
  core::Decimal rounded;
  // Without a template the number takes ZSTR's default form; with parentheses a negative number is
  // written without its sign and wrapped below.
  if (p.tmpl.empty()) {
    rounded = n;
    std::string s = ZSTR(n);
    if (parens && n.isNegative()) s = ZSTR(n.abs());
    out = toChars(s);
  } else {
    const int decSlots = pictureDigits(p.tmpl).decimals;
    try {
      // An error from rounding is reported as the value not fitting this picture.
      rounded = n.round(std::min(decSlots, core::Decimal::kMaxScale));
    } catch (const core::NumericError&) {
      doesNotFit(n, picture);
    }
    // The minus sign goes into the digits only when parentheses do not show it.
    out = layNumber(rounded, decSlots, p.tmpl, rounded.isNegative() && !parens, picture);
  }
  const bool negative = rounded.isNegative();
  // A blank zero keeps the full width of the laid text.
  if (p.fn.blankZero && rounded.isZero()) return std::u32string(out.size(), U' ');
  if (p.fn.european)
    for (char32_t& c : out) c = c == U'.' ? U',' : (c == U',' ? U'.' : c);
  if (parens && negative) {
    const size_t first = out.find_first_not_of(U' ');
    // With no leading blank there is no room for "("; parensTight puts it just before the first
    // character, otherwise in column 0, and the ")" added makes the text one character wider.
    if (first == 0 || first == std::u32string::npos) doesNotFit(n, picture);
    if (p.fn.parensTight)
      out[first - 1] = U'(';
    else
      out[0] = U'(';
    out += U')';
  }
  if (p.fn.left) {
    // Leading blanks are moved to the end, so the width stays the same.
    const size_t first = std::min(out.find_first_not_of(U' '), out.size());
    out = out.substr(first) + std::u32string(first, U' ');
  }
  // CR is added only for positive values (zero excluded), DB only for negative ones.
  if (p.fn.credit && rounded.sign() > 0) out += U" CR";
  if (p.fn.debit && negative) out += U" DB";
  return out;
}

std::u32string formatText(const std::u32string& value, const ParsedPicture& p) {
  std::u32string out;
  if (p.tmpl.empty()) {
    out = value;
  } else {
    size_t next = 0;
    for (char32_t t : p.tmpl) {
      // A slot character takes the next character of the value (a blank past its end), and "!"
      // upper-cases it.
      const bool slot = t == U'A' || t == U'N' || t == U'X' || t == U'9' || t == U'#' || t == U'L' ||
                        t == U'Y' || t == U'!';
      if (slot) {
        char32_t c = next < value.size() ? value[next] : U' ';
        ++next;
        out += t == U'!' ? core::upperLetter(c) : c;
      } else if (p.fn.insertLiterals) {
        out += t;
      } else {
        out += t;  // a literal takes the place of a character
        ++next;
      }
    }
  }
  if (p.fn.upper)
    for (char32_t& c : out) c = core::upperLetter(c);
  // The S width cuts the text and never pads it.
  if (p.fn.width && out.size() > *p.fn.width) out.resize(*p.fn.width);
  return out;
}

std::string formatLogical(bool v, const ParsedPicture& p) {
  // A template starting with Y gives Y or N; any other template gives T or F.
  const char32_t first = p.tmpl.empty() ? U'L' : core::upperLetter(p.tmpl[0]);
  if (first == U'Y') return v ? "Y" : "N";
  return v ? "T" : "F";
}

std::string ordinary(const core::Value& x, std::string_view picture) {
  const ParsedPicture p = parsePicture(picture);
  switch (x.type()) {
    case core::ValueType::Number:
      return fromChars(formatNumber(x.asNumber(), p, picture));
    case core::ValueType::Text:
      return fromChars(formatText(toChars(x.asText()), p));
    case core::ValueType::Date:
      return x.asDate().toString();
    case core::ValueType::Timestamp: {
      const core::Timestamp& t = x.asTimestamp();
      // An empty timestamp gives empty text.
      return t.isEmpty() ? std::string() : t.date().toString() + " " + t.timeText();
    }
    case core::ValueType::Logical:
      return formatLogical(x.asLogical(), p);
    case core::ValueType::Nil:
      return {};
    default:
      throw core::Error("No se puede dar formato a un valor de tipo " + std::string(core::typeName(x.type())),
                        "ZTRANSFORM", {std::string(picture)});
  }
}

// The value's eight-digit text (yyyymmdd) for "@f".
std::string eightDigits(const core::Value& x) {
  if (x.isDate()) return x.asDate().dtos();
  if (x.isTimestamp()) return x.asTimestamp().date().dtos();
  if (x.isNumber()) return x.asNumber().truncate(0).toString();
  if (x.isText()) return x.asText();
  return {};
}

}  // namespace

core::Value ZTRANSFORM(const core::Value& x) {
  // Only dates are turned into text; other values are returned unchanged.
  if (x.isDate()) return core::Value(x.asDate().toString());
  return x;
}

std::string ZTRANSFORM(const core::Value& x, std::string_view picture) {
  // With an empty picture a text is returned unchanged.
  if (picture.empty()) return x.isText() ? x.asText() : ordinary(x, picture);
  // The "@z" token is removed from the picture; a number is then trimmed and loses its trailing
  // decimal zeros.
  if (size_t at = picture.find("@z"); at != std::string_view::npos) {
    const std::string rest = std::string(picture.substr(0, at)) + std::string(picture.substr(at + 2));
    if (!x.isNumber()) return ordinary(x, rest);
    return dropDecimalZeros(std::string(trimBlanks(ordinary(x, rest))));
  }
  if (size_t at = picture.find("@F"); at != std::string_view::npos) {
    // Everything after "@F" is the date pattern; a value that is neither text, timestamp nor date
    // formats an empty Date.
    const std::string_view pattern = picture.substr(at + 2);
    if (x.isText()) return ZDTOSTR(x.asText(), pattern);
    if (x.isTimestamp()) return ZDTOSTR(x.asTimestamp().date(), pattern);
    return x.isDate() ? ZDTOSTR(x.asDate(), pattern) : ZDTOSTR(core::Date(), pattern);
  }
  if (size_t at = picture.find("@f"); at != std::string_view::npos)
    return ZDTOSTR(eightDigits(x), picture.substr(at + 2), false, true);
  if (size_t at = picture.find("@s"); at != std::string_view::npos) {
    size_t end = at + 2;
    while (end < picture.size() && picture[end] >= '0' && picture[end] <= '9') ++end;
    // "@s" is removed only when digits follow it, and they go with it; otherwise the picture
    // reaches ordinary unchanged.
    if (end > at + 2)
      return ordinary(x, std::string(picture.substr(0, at)) + std::string(picture.substr(end)));
  }
  return ordinary(x, picture);
}

int ZPICSCRLLNUM(std::string_view picture, std::string_view token) {
  if (token.empty()) return 0;
  const size_t at = picture.find(token);
  if (at == std::string_view::npos) return 0;
  int n = 0;
  for (size_t k = at + token.size(); k < picture.size() && picture[k] >= '0' && picture[k] <= '9'; ++k)
    n = std::min(n * 10 + (picture[k] - '0'), 1 << 20);
  return n;
}

std::string ZCLEANPICTURE(std::string_view picture) {
  std::string out(picture);
  // Removes every occurrence of these exact, case-sensitive tokens anywhere in the picture.
  for (const char* token : {"@I", "@D", "@C", "@z", "@s", "@S", "@x", "@!"}) out = replaceAll(out, token, "");
  return out;
}

}  // namespace noravik::foundation
