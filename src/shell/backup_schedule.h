#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/core/date.h"

namespace noravik::shell {

// When the scheduled backup is due: the time of day of the BACKUP_Timer setting ("hh:mm:ss", or
// "hh:mm" meaning "hh:mm:00"). It is due once a day, at the first tick that finds the clock has
// crossed that time since the tick before, so a window busy for some seconds around it still gets it.
class BackupSchedule {
 public:
  BackupSchedule(std::string_view setting, const core::Timestamp& started);

  // False for a setting that is no time of day: the backup never runs by itself.
  bool valid() const { return at_.has_value(); }
  // The tick of `now`: true when the backup is due now.
  bool tick(const core::Timestamp& now);
  // From now on the backup is due at any tick at or past the time of a day on which none ran yet
  // (`lastRun` is the day of the last good backup), so a program started late still makes it.
  void catchUp(const core::Date& lastRun);

 private:
  std::optional<std::chrono::milliseconds> at_;
  core::Timestamp last_;
  core::Date fired_;
  bool catchUp_ = false;
};

}  // namespace noravik::shell
