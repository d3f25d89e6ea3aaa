#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/value.h"

namespace noravik::foundation {

// The debug output: messages for the developer, not a file. Standard error unless a sink is set
// (tests, or a GUI that shows them); setting an empty sink restores standard error.
void LOGDEBUG(std::string_view text);
void setDebugOutput(std::function<void(std::string_view)> sink);

// Appends `bytes` to the file with one write() on a descriptor opened with O_APPEND, so entries of
// several processes and workstations never overwrite or split each other. Creates the file when
// missing. A log may lie in a shared folder: a link or anything but a plain file under its name is
// never followed or written. Throws core::Error with the system's reason.
void appendToFile(const std::filesystem::path& file, std::string_view bytes);

// Sets the debug log file (default "bitacora.txt" in the program's folder), empties it when
// `clear`, and returns its name. Without a name it keeps the current one.
std::filesystem::path ZFILELOGDEBUG(const std::filesystem::path& file = {}, bool clear = false);

// Appends one line to the debug log: the items' text forms joined by one blank, or "-----" without
// items. A log that cannot be written is reported on the debug output; the caller's work goes on.
void ZLOGDEBUG(const core::Array& items = {});

// The text forms of the items joined by one blank ("-----" for none): the line of both logs.
std::string logLine(const core::Array& items);

}  // namespace noravik::foundation
