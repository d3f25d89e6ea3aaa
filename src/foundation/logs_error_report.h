#pragma once

#include <exception>
#include <source_location>
#include <string>

namespace noravik::foundation {

// The text report of a caught error, each line ending in CR LF: "Operation: ", "Description: ",
// "Cargo: ", the error's arguments one per line (empty ones left out) and the place where it was
// caught (function name + "-" + line number 10 wide). The full form starts with the user, the
// terminal and the error codes, and is also written to a new log file "Error<date> <time>.zLog" in
// the temporary folder, which becomes the debug log. Building the report never throws: whatever
// was built when something failed is returned.
std::string ERRORCATCH(const std::exception& error, bool full = false,
                       std::source_location where = std::source_location::current());

}  // namespace noravik::foundation
