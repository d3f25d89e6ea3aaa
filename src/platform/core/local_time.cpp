#include "platform/core/local_time.h"

#include <ctime>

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
  return fromTm(utc, millisOf(local));
}

}  // namespace noravik::core
