#pragma once

namespace noravik::ui {

// Rights asked for in more than one place: the parameters windows, the data purge, and the backups
// (their window, the restore and the backup timer).
inline constexpr int kRightParameters = 131;
inline constexpr int kRightPurge = 142;
inline constexpr int kRightBackups = 268;

}  // namespace noravik::ui
