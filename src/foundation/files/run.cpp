/*
 * Runs a command through the platform process layer and reduces the outcome to a yes or no answer,
 * telling the user when the program cannot start.
 */
#include "foundation/files/run.h"

#include "foundation/logs/debug.h"
#include "foundation/logs/message_hook.h"
#include "platform/process/process.h"

namespace noravik::foundation {

bool MYRUN(const std::vector<std::string>& command, int, bool wait, bool reportError) {
  try {
    process::RunOptions options;
    options.wait = wait;
    process::RunResult result = process::run(command, options);
    // Without waiting there is no exit code, so having started counts as success.
    if (!wait) return true;
    if (reportError && result.exitCode >= 1 && result.exitCode <= 32)
      showSystemMessage("Erro Win_Run(): " + std::to_string(result.exitCode));
    return result.exitCode == 0;
  } catch (const process::ProcessError& e) {
    LOGDEBUG("MyRun: " + e.description() + (command.empty() ? std::string() : " " + command.front()));
    showSystemMessage("Error MYRUN()");
    return false;
  }
}

}  // namespace noravik::foundation
