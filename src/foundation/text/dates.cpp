/*
 * Formats dates through patterns and answers Spanish month and weekday names, month and year
 * fields, and elapsed years and weeks. Both ZDTOSTR forms hand a token list and a value callback
 * to applyTokens, which edits the pattern one token at a time, so the token order decides which
 * letters are consumed first. Several formatters answer fixed-width blanks for an empty date
 * instead of failing.
 */
#include "foundation/text/dates.h"

#include <array>
#include <functional>

#include "foundation/text/chars.h"

namespace noravik::foundation {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"Enero",      "Febrero", "Marzo",     "Abril",
                                                      "Mayo",       "Junio",   "Julio",     "Agosto",
                                                      "Septiembre", "Octubre", "Noviembre", "Diciembre"};
constexpr std::array<std::string_view, 7> kWeekdays = {"Domingo", "Lunes",   "Martes", "Miércoles",
                                                       "Jueves",  "Viernes", "Sabado"};

std::string twoDigits(int n) {
  // n % 100 keeps the last two digits: 2026 gives "26", 5 gives "05".
  std::string s = std::to_string(n % 100);
  return s.size() < 2 ? "0" + s : s;
}

std::string zeroFilled(int n, size_t width) {
  std::string s = std::to_string(n);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

// Replaces each token's run (see ZDTOSTR) by the value `valueFor` gives for the token and run length.
std::string applyTokens(std::string_view pattern, std::initializer_list<std::string_view> tokens, bool pad,
                        const std::function<std::string(std::string_view, size_t)>& valueFor) {
  std::string text(pattern);
  for (std::string_view token : tokens) {
    const size_t at = text.find(token);
    if (at == std::string::npos) continue;
    size_t end = at;
    while (end < text.size() && text[end] == token[0]) ++end;
    const std::string run = text.substr(at, end - at);
    std::string value = valueFor(token, run.size());
    if (pad) {
      const size_t len = charCount(value);
      // Blanks are counted in characters, so a name with an accented letter is padded exactly to
      // its run's width.
      if (len < run.size()) value.append(run.size() - len, ' ');
    }
    // Every occurrence of the run is replaced, so later tokens are searched in text that already
    // holds earlier values.
    text = replaceAll(text, run, value);
  }
  return text;
}

std::string_view sub(std::string_view s, size_t from, size_t len) {
  // A start past the end yields an empty view instead of letting substr throw std::out_of_range.
  return from >= s.size() ? std::string_view() : s.substr(from, len);
}

int monthOf(std::string_view digits) {
  int m = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    m = m * 10 + (c - '0');
  }
  return m;
}

}  // namespace

std::string ZDTOSTR(const core::Date& date, std::string_view pattern, bool pad, bool /*numericMonth*/) {
  if (date.isEmpty()) return std::string(8, ' ');
  // With the default pattern the day fills "dd", the month name is cut to ten characters by
  // "mmmmmmmmmm" and "yyyy" takes four digits.
  return applyTokens(pattern, {"dd", "DDD", "mm", "MM", "yy"}, pad, [&](std::string_view token, size_t run) {
    if (token == "dd") return zeroFilled(date.day(), run);
    if (token == "DDD") return leftChars(ZSTRDOW(date), run);
    if (token == "mm") return leftChars(ZSTRMONTH(date.month()), run);
    if (token == "MM") return twoDigits(date.month());
    return run <= 2 ? twoDigits(date.year()) : zeroFilled(date.year(), 4);
  });
}

std::string ZDTOSTR(std::string_view yyyymmdd, std::string_view pattern, bool pad, bool numericMonth) {
  if (trimBlanks(yyyymmdd).empty()) return std::string(8, ' ');
  return applyTokens(pattern, {"dd", "mm", "yy"}, pad, [&](std::string_view token, size_t run) {
    if (token == "dd") return std::string(sub(yyyymmdd, 6, 2));
    if (token == "mm") {
      const std::string_view digits = sub(yyyymmdd, 4, 2);
      // Without numericMonth the two digits are turned back into a name; "00" or non-digits give
      // ten blanks.
      return numericMonth ? std::string(digits) : leftChars(ZSTRMONTH(monthOf(digits)), run);
    }
    // A short run takes characters 2 and 3 ("26" of "20261213"), a longer one the first four.
    return std::string(run <= 2 ? sub(yyyymmdd, 2, 2) : sub(yyyymmdd, 0, 4));
  });
}

std::string ZSTRMONTH(int month) {
  if (month < 1 || month > 12) return std::string(10, ' ');
  return std::string(kMonths[static_cast<size_t>(month - 1)]);
}

std::string ZSTRMONTH(const core::Date& date) {
  return ZSTRMONTH(date.month());
}

std::string ZSTRMONTH(const core::Timestamp& stamp) {
  return ZSTRMONTH(stamp.date().month());
}

std::string ZSTRMONTH(std::string_view monthNumber) {
  return ZSTRMONTH(monthOf(trimBlanks(monthNumber)));
}

std::string ZSTRDOW(const core::Date& date) {
  if (date.isEmpty()) return {};
  return std::string(kWeekdays[static_cast<size_t>(date.dayOfWeek() - 1)]);
}

std::string ZCMONTH(const core::Date& date, bool zero) {
  if (date.isEmpty()) return " ";
  const std::string m = std::to_string(date.month());
  // A one-digit month is padded on the left: month 5 gives " 5", or "05" with zero.
  return m.size() == 2 ? m : (zero ? "0" : " ") + m;
}

std::string ZNMONTH(const core::Date& date) {
  return date.isEmpty() ? "  " : twoDigits(date.month());
}

int ZNYEAR(const core::Date& date, bool twoDigits) {
  return twoDigits ? date.year() % 100 : date.year();
}

std::string ZCYEAR(const core::Date& date, bool twoDigitsOnly) {
  if (date.isEmpty()) return std::string(twoDigitsOnly ? 2 : 4, ' ');
  const std::string y = zeroFilled(date.year(), 4);
  // Zero-filling to four first keeps two digits available: year 7 gives "0007" and then "07".
  return twoDigitsOnly ? y.substr(y.size() - 2) : y;
}

std::string ZSTRYMONTH(const core::Date& date) {
  return date.dtos().substr(0, 6);
}

std::string ZNTOCDAY(const core::Date& date) {
  return std::to_string(date.day());
}

std::string ZDTOCH(const core::Date& date) {
  return date.toIso();
}

std::string YMD(const core::Date& date) {
  return date.toIso();
}

core::Date ZDT2D(std::string_view text) {
  std::string digits;
  // Only the first ten characters are read and dashes dropped, so "2026-12-13T10:00" yields
  // "20261213"; any other digit count gives the empty date.
  for (char c : text.substr(0, 10))
    if (c != '-') digits += c;
  if (digits.size() != 8) return core::Date();
  return core::Date::fromDtos(digits).value_or(core::Date());
}

core::Date LASTDAY(const core::Date& date) {
  return date.endOfMonth();
}

int ZDAYSOFMONTH(const core::Date& date) {
  return date.isEmpty() ? 0 : date.endOfMonth().day();
}

int ZNELAPYEARS(const core::Date& d1, const core::Date& d2) {
  // Days times 100 over 36525 divides by 365.25 in integers: 730 days give 73000 / 36525 = 1, 731
  // give 2.
  return static_cast<int>(d2.daysSince(d1) * 100 / 36525);
}

std::string ZCELAPYEARS(const core::Date& d1, const core::Date& d2) {
  return std::to_string(ZNELAPYEARS(d1, d2));
}

int ZNELAPWEEKS(const core::Date& d1, const core::Date& d2) {
  const long days = d2.daysSince(d1);
  const long w = days / 7;
  const long r = days % 7;
  const int dow = d1.dayOfWeek();
  // Weeks run Monday to Sunday; d1's week still holds k days counting d1 itself, so an offset r stays
  // in that week only while r < k.
  const long k = 8 - (dow == 1 ? 7 : dow - 1);
  // Trace: d1 a Saturday (dow 7, Monday-based 6, k = 2) to the next Monday gives days 2, w 0, r 2;
  // k is not above r, so the answer is 2. The same day gives 1.
  return static_cast<int>(k > r ? w + 1 : w + 2);
}

std::string ZCELAPWEEKS(const core::Date& d1, const core::Date& d2) {
  return std::to_string(ZNELAPWEEKS(d1, d2));
}

}  // namespace noravik::foundation
