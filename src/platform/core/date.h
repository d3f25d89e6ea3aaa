#pragma once

#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace noravik::core {

// A calendar date or the empty date (the blank date of a DBF field). Shown as "dd/mm/yyyy".
class Date {
 public:
  Date() = default;  // the empty date
  Date(int year, int month, int day);  // throws core::Error when not a real date
  explicit Date(std::chrono::year_month_day ymd);
  explicit Date(std::chrono::sys_days days);

  static Date empty() { return Date(); }
  // Today by the given clock (see Clock).
  static Date today();

  // "yyyymmdd" as DBF date fields and DtoS write it; eight blanks or an empty text give the empty
  // date; anything else malformed gives nullopt.
  static std::optional<Date> fromDtos(std::string_view text);
  // "dd/mm/yyyy" (also "d/m/yyyy" and two-digit years 00-99 as 2000-2099); blanks give the empty
  // date; anything else nullopt.
  static std::optional<Date> fromText(std::string_view text);
  // ISO "yyyy-mm-dd" (also the date part of "yyyy-mm-ddThh:mm:ss").
  static std::optional<Date> fromIso(std::string_view text);
  // Days since 4713 BC as DBF timestamp fields keep them.
  static Date fromJulianDay(long julian);

  bool isEmpty() const { return !valid_; }
  explicit operator bool() const { return valid_; }

  int year() const;   // 0 for the empty date
  int month() const;  // 0 for the empty date
  int day() const;    // 0 for the empty date
  // 1 = Sunday ... 7 = Saturday (xBase Dow); 0 for the empty date.
  int dayOfWeek() const;
  std::chrono::year_month_day ymd() const { return ymd_; }
  std::chrono::sys_days sysDays() const;
  long julianDay() const;  // 0 for the empty date

  // "yyyymmdd", or eight blanks for the empty date.
  std::string dtos() const;
  // "dd/mm/yyyy", or "  /  /    " for the empty date.
  std::string toString() const;
  // "yyyy-mm-dd", or an empty text.
  std::string toIso() const;

  Date addDays(long days) const;     // the empty date stays empty
  Date addMonths(int months) const;  // day clamped to the month's last day
  // Days from `other` to this date (this - other); 0 when either is empty.
  long daysSince(const Date& other) const;
  Date endOfMonth() const;

  friend bool operator==(const Date& a, const Date& b);
  // The empty date sorts before every real date.
  friend std::strong_ordering operator<=>(const Date& a, const Date& b);

 private:
  std::chrono::year_month_day ymd_{};
  bool valid_ = false;
};

// A date with a time of day (milliseconds), or empty.
class Timestamp {
 public:
  Timestamp() = default;
  Timestamp(Date date, std::chrono::milliseconds timeOfDay);
  Timestamp(int year, int month, int day, int hour, int minute, int second, int millis = 0);

  static Timestamp now();
  // "yyyy-mm-ddThh:mm:ss" (seconds and the "T" may also be a blank).
  static std::optional<Timestamp> fromIso(std::string_view text);

  bool isEmpty() const { return date_.isEmpty(); }
  const Date& date() const { return date_; }
  std::chrono::milliseconds timeOfDay() const { return time_; }
  int hour() const;
  int minute() const;
  int second() const;

  // "yyyy-mm-ddThh:mm:ss" (the form CFDI documents use); empty text when empty.
  std::string toIso() const;
  // "hh:mm:ss".
  std::string timeText() const;

  Timestamp addSeconds(long long seconds) const;
  long long secondsSince(const Timestamp& other) const;

  friend bool operator==(const Timestamp& a, const Timestamp& b) = default;
  friend std::strong_ordering operator<=>(const Timestamp& a, const Timestamp& b);

 private:
  Date date_;
  std::chrono::milliseconds time_{0};
};

// Where "now" comes from. The program uses the system's local time; tests install a fixed moment.
// The clock is consulted through Clock::current(); ScopedClock replaces it for the lifetime of a test.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual Timestamp now() const = 0;

  static const Clock& current();
  static const Clock& system();

 private:
  friend class ScopedClock;
  static const Clock* override_;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(Timestamp at) : at_(at) {}
  Timestamp now() const override { return at_; }
  void set(Timestamp at) { at_ = at; }

 private:
  Timestamp at_;
};

// Installs a clock for the current scope (tests).
class ScopedClock {
 public:
  explicit ScopedClock(const Clock& clock);
  ~ScopedClock();
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;

 private:
  const Clock* previous_;
};

}  // namespace noravik::core
