/*
 * Implements calendar dates, timestamps and the replaceable clock on top of std::chrono. A Date
 * holds a year_month_day plus a validity flag; an invalid (empty) Date makes its accessors answer
 * 0 or blank text, and date arithmetic returns it unchanged. The text parsers return nullopt for
 * malformed text but an empty Date for blank text, and they end in makeDate for the range check.
 * Timestamp pairs a Date with milliseconds since midnight, and "now" is read through
 * Clock::current(), which ScopedClock redirects.
 */
#include "platform/core/date.h"

#include <ctime>
#include <cstdio>

#include "platform/core/error.h"

namespace noravik::core {

using namespace std::chrono;

namespace {

bool allDigits(std::string_view t) {
  if (t.empty()) return false;
  for (char c : t)
    if (c < '0' || c > '9') return false;
  return true;
}

// Assumes the text holds only digits; every caller checks allDigits first.
int toInt(std::string_view t) {
  int v = 0;
  for (char c : t) v = v * 10 + (c - '0');
  return v;
}

bool allBlank(std::string_view t) {
  for (char c : t)
    if (c != ' ') return false;
  return true;
}

// Years outside 1..9999 are refused as well as impossible days, e.g. 2023-02-29 gives nullopt
// while 2024-02-29 is accepted.
std::optional<Date> makeDate(int y, int m, int d) {
  year_month_day ymd{year(y), month(static_cast<unsigned>(m)), day(static_cast<unsigned>(d))};
  if (y < 1 || y > 9999 || !ymd.ok()) return std::nullopt;
  return Date(ymd);
}

std::string two(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02d", v);
  return buf;
}

std::string four(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04d", v);
  return buf;
}

class SystemClock : public Clock {
 public:
  // localtime_r splits the seconds into local calendar fields; the milliseconds are taken from the
  // epoch count, e.g. 1700000000123 ms gives 123.
  Timestamp now() const override {
    auto tp = system_clock::now();
    std::time_t t = system_clock::to_time_t(tp);
    std::tm local{};
    localtime_r(&t, &local);
    int ms = static_cast<int>(duration_cast<milliseconds>(tp.time_since_epoch()).count() % 1000);
    return Timestamp(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                     local.tm_sec, ms);
  }
};

// Julian day number of 1970-01-01, the epoch of sys_days; fromJulianDay and julianDay shift by it.
constexpr long kJulianOfUnixEpoch = 2440588;

}  // namespace

Date::Date(int y, int m, int d) {
  auto date = makeDate(y, m, d);
  if (!date)
    throw Error("Fecha no válida: " + std::to_string(d) + "/" + std::to_string(m) + "/" + std::to_string(y),
                "Fecha");
  *this = *date;
}

// Leaves valid_ false when ymd is not a real date, which makes it an empty date.
Date::Date(year_month_day ymd) : ymd_(ymd), valid_(ymd.ok()) {}
Date::Date(sys_days days) : ymd_(days), valid_(true) {}

Date Date::today() { return Clock::current().now().date(); }

std::optional<Date> Date::fromDtos(std::string_view text) {
  if (text.empty() || allBlank(text)) return Date();
  if (text.size() != 8 || !allDigits(text)) return std::nullopt;
  return makeDate(toInt(text.substr(0, 4)), toInt(text.substr(4, 2)), toInt(text.substr(6, 2)));
}

std::optional<Date> Date::fromText(std::string_view text) {
  // The masks a blank date field shows are also taken as empty.
  if (text.empty() || allBlank(text) || text == "  /  /    " || text == "  /  /  ") return Date();
  size_t p1 = text.find('/');
  size_t p2 = p1 == std::string_view::npos ? p1 : text.find('/', p1 + 1);
  // Both slashes are required; e.g. "5/3/24" gives d "5", m "3", y "24", and the two-digit year
  // becomes 2024.
  if (p2 == std::string_view::npos) return std::nullopt;
  auto d = text.substr(0, p1), m = text.substr(p1 + 1, p2 - p1 - 1), y = text.substr(p2 + 1);
  while (!y.empty() && y.back() == ' ') y.remove_suffix(1);
  if (!allDigits(d) || !allDigits(m) || !allDigits(y) || d.size() > 2 || m.size() > 2) return std::nullopt;
  // The year's length is checked before it is converted: a long one would overflow.
  if (y.size() != 2 && y.size() != 4) return std::nullopt;
  int year = toInt(y);
  if (y.size() == 2) year += 2000;
  return makeDate(year, toInt(m), toInt(d));
}

std::optional<Date> Date::fromIso(std::string_view text) {
  // Only the first ten characters are read; a time part after them is ignored here.
  if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto y = text.substr(0, 4), m = text.substr(5, 2), d = text.substr(8, 2);
  if (!allDigits(y) || !allDigits(m) || !allDigits(d)) return std::nullopt;
  return makeDate(toInt(y), toInt(m), toInt(d));
}

Date Date::fromJulianDay(long julian) {
  // Zero or a negative day number stands for the empty date; e.g. 2440589 gives 1970-01-02.
  if (julian <= 0) return Date();
  return Date(sys_days(days(julian - kJulianOfUnixEpoch)));
}

int Date::year() const { return valid_ ? static_cast<int>(ymd_.year()) : 0; }
int Date::month() const { return valid_ ? static_cast<int>(static_cast<unsigned>(ymd_.month())) : 0; }
int Date::day() const { return valid_ ? static_cast<int>(static_cast<unsigned>(ymd_.day())) : 0; }

int Date::dayOfWeek() const {
  if (!valid_) return 0;
  // c_encoding counts Sunday as 0, so adding 1 gives the xBase range 1..7.
  return static_cast<int>(weekday(sys_days(ymd_)).c_encoding()) + 1;
}

sys_days Date::sysDays() const { return valid_ ? sys_days(ymd_) : sys_days(); }

long Date::julianDay() const {
  return valid_ ? static_cast<long>(sysDays().time_since_epoch().count()) + kJulianOfUnixEpoch : 0;
}

std::string Date::dtos() const {
  // Eight blanks, the same width as a filled "yyyymmdd".
  if (!valid_) return "        ";
  return four(year()) + two(month()) + two(day());
}

std::string Date::toString() const {
  if (!valid_) return "  /  /    ";
  return two(day()) + "/" + two(month()) + "/" + four(year());
}

std::string Date::toIso() const {
  if (!valid_) return {};
  return four(year()) + "-" + two(month()) + "-" + two(day());
}

Date Date::addDays(long n) const {
  if (!valid_) return *this;
  return Date(sysDays() + days(n));
}

Date Date::addMonths(int n) const {
  if (!valid_) return *this;
  // Month arithmetic comes first, then the day is clamped: 31/01/2024 plus one month gives
  // 29/02/2024.
  year_month ym = year_month(ymd_.year(), ymd_.month()) + months(n);
  auto last = year_month_day_last(ym.year(), month_day_last(ym.month()));
  auto d = ymd_.day() > last.day() ? last.day() : ymd_.day();
  return Date(year_month_day(ym.year(), ym.month(), d));
}

long Date::daysSince(const Date& other) const {
  if (!valid_ || !other.valid_) return 0;
  return static_cast<long>((sysDays() - other.sysDays()).count());
}

Date Date::endOfMonth() const {
  if (!valid_) return *this;
  return Date(year_month_day(year_month_day_last(ymd_.year(), month_day_last(ymd_.month()))));
}

bool operator==(const Date& a, const Date& b) {
  if (a.valid_ != b.valid_) return false;
  // Two empty dates are equal; an empty one and a real one never are.
  return !a.valid_ || a.ymd_ == b.ymd_;
}

std::strong_ordering operator<=>(const Date& a, const Date& b) {
  // Comparing the flags puts the empty date first, since false < true.
  if (!a.valid_ || !b.valid_) return a.valid_ <=> b.valid_;
  return a.sysDays() <=> b.sysDays();
}

Timestamp::Timestamp(Date date, milliseconds timeOfDay) : date_(date), time_(timeOfDay) {
  // Forcing the time to zero keeps every empty timestamp equal under the defaulted ==.
  if (date_.isEmpty()) time_ = milliseconds(0);
}

// The Date member throws core::Error on an impossible date.
Timestamp::Timestamp(int y, int mo, int d, int h, int mi, int s, int ms)
    : date_(y, mo, d), time_(hours(h) + minutes(mi) + seconds(s) + milliseconds(ms)) {}

Timestamp Timestamp::now() { return Clock::current().now(); }

std::optional<Timestamp> Timestamp::fromIso(std::string_view text) {
  auto date = Date::fromIso(text);
  if (!date) return std::nullopt;
  // Accepts a bare date (midnight), "hh:mm" with the seconds taken as 00, or "hh:mm:ss"; the
  // separator may be 'T' or a blank.
  if (text.size() == 10) return Timestamp(*date, milliseconds(0));
  if (text.size() < 16 || (text[10] != 'T' && text[10] != ' ') || text[13] != ':') return std::nullopt;
  auto h = text.substr(11, 2), m = text.substr(14, 2);
  std::string_view s = "00";
  if (text.size() >= 19) {
    if (text[16] != ':') return std::nullopt;
    s = text.substr(17, 2);
  }
  if (!allDigits(h) || !allDigits(m) || !allDigits(s)) return std::nullopt;
  int hh = toInt(h), mm = toInt(m), ss = toInt(s);
  // Rejects hours above 23 and minutes or seconds above 59, which two digits alone would allow.
  if (hh > 23 || mm > 59 || ss > 59) return std::nullopt;
  return Timestamp(*date, hours(hh) + minutes(mm) + seconds(ss));
}

int Timestamp::hour() const { return static_cast<int>(duration_cast<hours>(time_).count()); }
int Timestamp::minute() const { return static_cast<int>(duration_cast<minutes>(time_).count() % 60); }
int Timestamp::second() const { return static_cast<int>(duration_cast<seconds>(time_).count() % 60); }

std::string Timestamp::toIso() const {
  if (isEmpty()) return {};
  return date_.toIso() + "T" + timeText();
}

std::string Timestamp::timeText() const { return two(hour()) + ":" + two(minute()) + ":" + two(second()); }

Timestamp Timestamp::addSeconds(long long s) const {
  if (isEmpty()) return *this;
  // Works in absolute time and splits again with floor, so midnight is crossed in either
  // direction: 23:59:30 plus 45 gives 00:00:15 of the next day.
  auto total = sys_days(date_.ymd()) + time_ + seconds(s);
  auto day = floor<days>(total);
  return Timestamp(Date(day), duration_cast<milliseconds>(total - day));
}

long long Timestamp::secondsSince(const Timestamp& other) const {
  if (isEmpty() || other.isEmpty()) return 0;
  auto a = sys_days(date_.ymd()) + time_;
  auto b = sys_days(other.date_.ymd()) + other.time_;
  // Truncated toward zero to whole seconds, so the milliseconds can drop a part of a second.
  return duration_cast<seconds>(a - b).count();
}

std::strong_ordering operator<=>(const Timestamp& a, const Timestamp& b) {
  // Date first, then time of day; empty timestamps sort first through the Date ordering.
  if (auto c = a.date_ <=> b.date_; c != 0) return c;
  return a.time_ <=> b.time_;
}

const Clock* Clock::override_ = nullptr;

const Clock& Clock::system() {
  static SystemClock clock;
  return clock;
}

// A test clock installed by ScopedClock wins; otherwise the single SystemClock, created on first
// use.
const Clock& Clock::current() { return override_ ? *override_ : system(); }

// Saving the previous pointer lets nested ScopedClocks restore each other in reverse order.
ScopedClock::ScopedClock(const Clock& clock) : previous_(Clock::override_) { Clock::override_ = &clock; }
ScopedClock::~ScopedClock() { Clock::override_ = previous_; }

}  // namespace noravik::core
