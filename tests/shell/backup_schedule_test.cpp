/*
 * Tests BackupSchedule, which is built from a time-of-day setting and a start timestamp and then
 * given timestamps through tick. tick returns true on the first tick each day that reaches or
 * passes the set time. catchUp takes the date of the last backup and lets a start that is already
 * past the time fire once straight away, unless that date is the current day. A malformed setting
 * leaves valid() false, and tick never fires.
 */
#include "shell/backup_schedule.h"

#include <gtest/gtest.h>

namespace noravik::shell {
namespace {

using core::Timestamp;

// Every timestamp falls in one fixed month, so only the day and the clock change between calls.
Timestamp at(int day, int h, int m, int s) {
  return Timestamp(2026, 12, day, h, m, s);
}

TEST(BackupSchedule, FiresOnceADayWhenTheClockCrossesTheTime) {
  BackupSchedule schedule("14:30", at(14, 14, 29, 58));
  EXPECT_TRUE(schedule.valid());
  EXPECT_FALSE(schedule.tick(at(14, 14, 29, 59)));
  // The window was busy from 14:29:59 to 14:30:02: the tick after still fires, once.
  EXPECT_TRUE(schedule.tick(at(14, 14, 30, 2)));
  EXPECT_FALSE(schedule.tick(at(14, 14, 30, 3)));
  EXPECT_FALSE(schedule.tick(at(14, 23, 59, 59)));
  EXPECT_FALSE(schedule.tick(at(15, 14, 29, 59)));
  EXPECT_TRUE(schedule.tick(at(15, 14, 30, 0)));  // "hh:mm" is "hh:mm:00"
}

TEST(BackupSchedule, AStartAfterTheTimeWaitsForTheNextDayAndABadSettingNeverFires) {
  BackupSchedule late("08:00:30", at(14, 9, 0, 0));
  EXPECT_FALSE(late.tick(at(14, 9, 0, 1)));
  EXPECT_FALSE(late.tick(at(15, 8, 0, 29)));
  EXPECT_TRUE(late.tick(at(15, 8, 0, 31)));

  for (const char* bad : {"", "14", "25:00", "14:60", "14:30:", "2:30", "ab:cd"}) {
    BackupSchedule never(bad, at(14, 0, 0, 0));
    EXPECT_FALSE(never.valid()) << bad;
    EXPECT_FALSE(never.tick(at(15, 23, 0, 0))) << bad;
  }
}

TEST(BackupSchedule, CatchingUpRunsALateStartOnceUnlessTodaysBackupRan) {
  BackupSchedule late("08:00:30", at(14, 9, 0, 0));
  late.catchUp(core::Date(2026, 12, 13));
  EXPECT_TRUE(late.tick(at(14, 9, 0, 1)));
  EXPECT_FALSE(late.tick(at(14, 9, 0, 2)));
  EXPECT_FALSE(late.tick(at(15, 8, 0, 29)));
  // After the caught-up run on day 14, day 15 fires as usual on the first tick past the time, even
  // hours late.
  EXPECT_TRUE(late.tick(at(15, 11, 0, 0)));

  BackupSchedule doneToday("08:00:30", at(14, 9, 0, 0));
  doneToday.catchUp(core::Date(2026, 12, 14));
  EXPECT_FALSE(doneToday.tick(at(14, 9, 0, 1)));
  EXPECT_TRUE(doneToday.tick(at(15, 8, 0, 30)));
}

}  // namespace
}  // namespace noravik::shell
