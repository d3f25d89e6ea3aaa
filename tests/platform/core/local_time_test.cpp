#include "platform/core/local_time.h"

#include <gtest/gtest.h>

#include "time_zone.h"

namespace noravik::core {
namespace {

// Wall times converted in turn across zones and seasons, each twice in a row, so that a conversion
// that follows another in the same zone, in another zone or at another offset of the same zone is
// the instant of its own zone and season.
TEST(LocalTime, EachWallTimeIsTheInstantOfItsZoneAndSeasonWhateverCameBefore) {
  struct Case {
    const char* zone;
    Timestamp local;
    Timestamp utc;
  };
  const Case cases[] = {
      {"America/Mexico_City", Timestamp(2026, 12, 15, 9, 0, 0), Timestamp(2026, 12, 15, 15, 0, 0)},
      {"America/Mexico_City", Timestamp(2026, 12, 15, 9, 0, 1), Timestamp(2026, 12, 15, 15, 0, 1)},
      {"America/Tijuana", Timestamp(2026, 7, 1, 12, 0, 0), Timestamp(2026, 7, 1, 19, 0, 0)},
      {"America/Tijuana", Timestamp(2026, 12, 1, 12, 0, 0), Timestamp(2026, 12, 1, 20, 0, 0)},
      {"America/Tijuana", Timestamp(2026, 3, 8, 1, 59, 59), Timestamp(2026, 3, 8, 9, 59, 59)},
      {"America/Tijuana", Timestamp(2026, 3, 8, 3, 0, 0), Timestamp(2026, 3, 8, 10, 0, 0)},
      {"Asia/Kolkata", Timestamp(2026, 1, 1, 5, 30, 0), Timestamp(2026, 1, 1, 0, 0, 0)},
      {"UTC", Timestamp(2026, 1, 1, 5, 30, 0), Timestamp(2026, 1, 1, 5, 30, 0)},
      {"America/Mexico_City", Timestamp(2021, 6, 5, 12, 0, 0), Timestamp(2021, 6, 5, 17, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + c.local.date().toString() + " " + c.local.timeText());
    testing::ScopedTimeZone tz(c.zone);
    EXPECT_EQ(utcFromLocal(c.local), c.utc);
    EXPECT_EQ(utcFromLocal(c.local), c.utc) << "again";
    EXPECT_EQ(localFromUtc(c.utc), c.local);
  }
}

}  // namespace
}  // namespace noravik::core
