#pragma once

#include <string>
#include <vector>

namespace noravik::foundation {

// Runs a program with its arguments, each reaching it exactly as given (no shell takes part, so
// "a&b;rm x" is one literal argument). True when it ended with exit code 0, or, when not waiting,
// when it started. `show` is the window style of the caller's platform and has no effect here. With
// `reportError` an exit code from 1 to 32 is shown to the user; a program that cannot be started is
// always reported ("Error MYRUN()").
bool MYRUN(const std::vector<std::string>& command, int show = 0, bool wait = true, bool reportError = false);

}  // namespace noravik::foundation
