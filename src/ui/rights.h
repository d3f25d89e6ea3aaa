#pragma once

namespace noravik::ui {

// Rights asked for in more than one place: the parameters windows, the data purge, and the backups
// (their window, the restore and the backup timer).
inline constexpr int kRightParameters = 131;
inline constexpr int kRightPurge = 142;
inline constexpr int kRightBackups = 268;
// The outgoing mail server's window and the advanced data import, each with a tick of its own (once
// they shared "Mantenimiento"'s 120 and "Parámetros"' 131; the user files of then keep what was set).
inline constexpr int kRightMailServer = 281;
inline constexpr int kRightDataImports = 292;

}  // namespace noravik::ui
