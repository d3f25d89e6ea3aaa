#include "platform/core/local_time.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace noravik::core {

using namespace std::chrono;

namespace {

Timestamp fromTm(const std::tm& t, milliseconds millis) {
  return Timestamp(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                   static_cast<int>(millis.count()));
}

milliseconds millisOf(const Timestamp& t) {
  return t.timeOfDay() % seconds(1);
}

}  // namespace

Timestamp localFromUtc(const Timestamp& utc) {
  if (utc.isEmpty()) return utc;
  const auto whole = sys_days(utc.date().ymd()) + duration_cast<seconds>(utc.timeOfDay());
  const std::time_t t = static_cast<std::time_t>(whole.time_since_epoch().count());
  std::tm local{};
  if (!localtime_r(&t, &local)) return utc;
  return fromTm(local, millisOf(utc));
}

Timestamp utcFromLocal(const Timestamp& local) {
  if (local.isEmpty()) return local;
  // The wall time's fields counted as if they were UTC: the instant is this less the zone's offset.
  const std::time_t wall = static_cast<std::time_t>(
      (sys_days(local.date().ymd()) + duration_cast<seconds>(local.timeOfDay())).time_since_epoch().count());
  // A program converts the clock's time over and over in one zone: the offset found last in this
  // thread is tried first, and kept when reading the instant back in local time gives the same wall
  // time (mktime, which searches for the offset, costs some microseconds each time).
  struct Last {
    bool known = false;
    std::optional<std::string> zone;  // TZ as it was then
    long offset = 0;
  };
  thread_local Last last;
  const char* zone = std::getenv("TZ");
  const bool sameZone = last.known && (zone ? last.zone && *last.zone == zone : !last.zone);
  if (sameZone) {
    const std::time_t at = wall - last.offset;
    std::tm back{};
    if (localtime_r(&at, &back) && back.tm_year == local.date().year() - 1900 &&
        back.tm_mon == local.date().month() - 1 && back.tm_mday == local.date().day() &&
        back.tm_hour == local.hour() && back.tm_min == local.minute() && back.tm_sec == local.second()) {
      std::tm utc{};
      if (gmtime_r(&at, &utc)) return fromTm(utc, millisOf(local));
    }
  }
  std::tm t{};
  t.tm_year = local.date().year() - 1900;
  t.tm_mon = local.date().month() - 1;
  t.tm_mday = local.date().day();
  t.tm_hour = local.hour();
  t.tm_min = local.minute();
  t.tm_sec = local.second();
  t.tm_isdst = -1;
  const std::time_t at = std::mktime(&t);
  std::tm utc{};
  if (!gmtime_r(&at, &utc)) return local;
  last.known = true;
  last.zone = zone ? std::optional<std::string>(zone) : std::nullopt;
  last.offset = static_cast<long>(wall - at);
  return fromTm(utc, millisOf(local));
}

}  // namespace noravik::core
