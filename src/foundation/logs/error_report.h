#pragma once

#include <exception>
#include <string>

namespace noravik::foundation {

// The text report of a caught error, each line ending in CR LF: "Operation: ", "Description: ",
// "Cargo: ", the error's arguments one per line (empty ones left out) and the place where it was
// caught (function name + "-" + line number 10 wide). The full form starts with the user, the
// terminal and the error codes, and is also written to a new log file "Error<date> <time>.zLog" in
// the temporary folder, which becomes the debug log. Building the report never throws: whatever
// was built when something failed is returned. The place defaults to the caller's function and line.
std::string ERRORCATCH(const std::exception& error, bool full = false,
                       const char* function = __builtin_FUNCTION(), unsigned line = __builtin_LINE());

}  // namespace noravik::foundation
