#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/error.h"

namespace noravik::process {

// A program that could not be started (not found, not executable, bad working folder...).
class ProcessError : public core::Error {
 public:
  using core::Error::Error;
};

struct RunOptions {
  // Wait for the program to end. A program not waited for is reaped in the background.
  bool wait = true;
  // Collect standard output and standard error (only when waiting); otherwise they are inherited.
  bool captureOutput = false;
  // Folder the program starts in; empty keeps the caller's.
  std::filesystem::path workingDir;
  // Longest wait. When it passes the program (and what it started) is killed, unless
  // killOnTimeout is off and the output is not captured: then it goes on running and is reaped in
  // the background.
  std::optional<std::chrono::milliseconds> timeout;
  bool killOnTimeout = true;
};

struct RunResult {
  pid_t pid = 0;
  // Exit code of a program that ended normally; 128 + signal number when a signal ended it;
  // -1 when it was not waited for.
  int exitCode = -1;
  bool signaled = false;
  bool timedOut = false;
  std::string output;  // standard output, when captured
  std::string errors;  // standard error, when captured

  bool ok() const { return exitCode == 0 && !timedOut; }
};

// Runs argv[0] with the arguments argv[1..] exactly as given: no shell ever sees them, so blanks,
// quotes, "&", ";" or "$" reach the program literally. A name without "/" is looked up on PATH.
// Throws ProcessError when the program cannot be started.
RunResult run(const std::vector<std::string>& argv, const RunOptions& options = {});

// Hands a file or an address to the desktop's default application (xdg-open). Waits a few seconds
// for the opener's verdict: false when it is missing or reports that nothing can open the target;
// true when it succeeded or is still busy starting the application (which is left running).
bool openWithDesktop(const std::string& fileOrUrl);

}  // namespace noravik::process
