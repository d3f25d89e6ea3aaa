/*
 * Parses the backup time setting once and, on each tick, decides whether the daily backup is due.
 * tick remembers the previous tick's time to detect a crossing of the due time, and records the
 * date it fired so it fires at most once per date. catchUp switches the rule from a crossing to
 * "at or past the time".
 */
#include "shell/backup_schedule.h"

#include <charconv>
#include <string>
#include <vector>

namespace noravik::shell {

namespace {

std::optional<std::chrono::milliseconds> timeOfDay(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  std::vector<int> parts;
  while (!text.empty()) {
    const size_t colon = text.find(':');
    const std::string_view piece = text.substr(0, colon);
    int value = -1;
    // Each piece must be exactly two characters: "07:30" is accepted, "7:30" is not.
    if (piece.size() != 2 || std::from_chars(piece.data(), piece.data() + 2, value).ec != std::errc())
      return std::nullopt;
    parts.push_back(value);
    if (colon == std::string_view::npos) break;
    text.remove_prefix(colon + 1);
    // A trailing colon, as in "07:30:", is rejected.
    if (text.empty()) return std::nullopt;
  }
  if (parts.size() == 2) parts.push_back(0);
  // More than three pieces, or an hour over 23 or a minute or second over 59, makes the setting
  // invalid.
  if (parts.size() != 3 || parts[0] > 23 || parts[1] > 59 || parts[2] > 59) return std::nullopt;
  return std::chrono::hours(parts[0]) + std::chrono::minutes(parts[1]) + std::chrono::seconds(parts[2]);
}

}  // namespace

BackupSchedule::BackupSchedule(std::string_view setting, const core::Timestamp& started)
    : at_(timeOfDay(setting)), last_(started) {}

bool BackupSchedule::tick(const core::Timestamp& now) {
  const core::Timestamp previous = last_;
  last_ = now;
  // last_ has already moved, so a tick that does not fire still starts the next crossing window at
  // now.
  if (!at_ || fired_ == now.date()) return false;
  const core::Timestamp due(now.date(), *at_);
  // Example: with a due time of 23:00:00, the previous tick at 22:59:58 and now at 23:00:03, the
  // crossing is seen and the backup fires.
  const bool crossed = catchUp_ ? due <= now : previous < due && due <= now;
  if (!crossed) return false;
  fired_ = now.date();
  return true;
}

void BackupSchedule::catchUp(const core::Date& lastRun) {
  catchUp_ = true;
  // An empty date leaves fired_ as it was.
  if (!lastRun.isEmpty()) fired_ = lastRun;
}

}  // namespace noravik::shell
