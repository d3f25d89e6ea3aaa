#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace noravik::e2e {
namespace {

// Runs the driver with the test's own standard output, so that its step lines reach the test log.
int runDriver(const std::vector<std::string>& argv) {
  const pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The clerk's first day in the real program: first run, company, certificate, provider, mail server,
// a customer, an invoice stamped, printed, mailed, reprinted and cancelled, every menu's windows. The
// steps and the faults some of them still wait for are the table at the end of first_day.py.
TEST(FirstDay, AClerkTypesIntoTheProgram) {
  NORAVIK_REQUIRE_SHARED();
  const int status =
      runDriver({noravik::testing::systemPython(), "-B", NORAVIK_E2E_DRIVER, "--program", NORAVIK_PROGRAM,
                 "--fakes", NORAVIK_FAKES_DIR, "--shared", noravik::testing::sharedDir().string()});
  if (status == 77) GTEST_SKIP() << "Xvfb, xdotool or xwd not installed";
  EXPECT_EQ(status, 0) << "a step failed that is not marked as a known fault (see the lines above)";
}

// The same day on a desk's display, with a window manager (openbox) placing and focusing the windows.
TEST(FirstDay, AClerkTypesIntoTheProgramUnderAWindowManager) {
  NORAVIK_REQUIRE_SHARED();
  const int status = runDriver({noravik::testing::systemPython(), "-B", NORAVIK_E2E_DRIVER, "--program",
                                NORAVIK_PROGRAM, "--fakes", NORAVIK_FAKES_DIR, "--shared",
                                noravik::testing::sharedDir().string(), "--wm", "openbox"});
  if (status == 77) GTEST_SKIP() << "Xvfb, xdotool, xwd or openbox not installed";
  EXPECT_EQ(status, 0) << "a step failed that is not marked as a known fault (see the lines above)";
}

}  // namespace
}  // namespace noravik::e2e
