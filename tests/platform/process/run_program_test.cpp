/*
 * Exercises run() and openWithDesktop() with real programs such as printf, the shell, pwd, echo
 * and sleep. run() takes an argument vector and RunOptions (capture, working folder, timeout,
 * waiting, killing) and returns a RunResult whose fields the tests compare; a program that cannot
 * start throws ProcessError. Children that outlive run() write a .part file and rename it, and
 * waitForFile() polls for the finished name. FakeDesktop writes its own xdg-open script and puts
 * its folder first on PATH, so openWithDesktop() runs that script, which records the address it
 * was given.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/process/process.h"
#include "test_support.h"

namespace noravik::process {
namespace {

using namespace std::chrono_literals;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// Options that collect stdout and stderr into RunResult::output and RunResult::errors, which every
// comparison of output below needs.
RunOptions captured() {
  RunOptions o;
  o.captureOutput = true;
  return o;
}

TEST(ProcessRun, ArgumentsReachTheProgramLiterally) {
  // Shell syntax, quotes, globs, an empty string and non-ASCII text must all arrive unchanged. A
  // shell in between would expand $HOME, * or `id`, and a lost empty argument would drop one []
  // pair.
  const std::vector<std::string> args = {"a&b;rm x", "$HOME", "", "it's \"quoted\"", "*", "`id`", "ñandú €"};
  std::vector<std::string> argv = {"printf", "[%s]"};
  argv.insert(argv.end(), args.begin(), args.end());
  RunResult r = run(argv, captured());
  ASSERT_TRUE(r.ok());
  std::string expected;
  for (const auto& a : args) expected += "[" + a + "]";
  EXPECT_EQ(r.output, expected);
}

TEST(ProcessRun, ExitCodesOutputAndSignals) {
  struct Case {
    const char* script;
    int exitCode;
    bool signaled;
    const char* out;
    const char* err;
  } cases[] = {
      {"exit 0", 0, false, "", ""},
      {"exit 7", 7, false, "", ""},
      {"echo uno; echo dos >&2; exit 1", 1, false, "uno\n", "dos\n"},
      {"kill -TERM $$", 128 + SIGTERM, true, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    RunResult r = run({"/bin/sh", "-c", c.script}, captured());
    EXPECT_EQ(r.exitCode, c.exitCode);
    EXPECT_EQ(r.signaled, c.signaled);
    // ok() follows the exit code. A kill by SIGTERM reports 128 + SIGTERM, as shells do, and still
    // counts as a failure.
    EXPECT_EQ(r.ok(), c.exitCode == 0);
    EXPECT_EQ(r.output, c.out);
    EXPECT_EQ(r.errors, c.err);
  }
}

TEST(ProcessRun, StartsInTheGivenFolder) {
  TempDir dir;
  RunOptions o = captured();
  o.workingDir = dir.path();
  RunResult r = run({"pwd", "-P"}, o);
  // pwd -P prints the physical path, so the expected folder goes through canonical() to resolve
  // any symbolic links in the temporary path.
  EXPECT_EQ(r.output, std::filesystem::canonical(dir.path()).string() + "\n");

  o.workingDir = dir / "missing";
  // A missing working folder is a start failure that throws, not a non-zero exit.
  EXPECT_THROW(run({"pwd"}, o), ProcessError);
}

TEST(ProcessRun, ProgramThatCannotStartIsAnError) {
  TempDir dir;
  writeFile(dir / "not-executable", "#!/bin/sh\n");
  EXPECT_THROW(run({"noravik-no-such-program"}), ProcessError);
  // The file exists but has no execute bit, so starting it fails in the same way as an unknown
  // program.
  EXPECT_THROW(run({(dir / "not-executable").string()}), ProcessError);
  EXPECT_THROW(run({}), ProcessError);
}

TEST(ProcessRun, TimeoutKillsTheProgramAndWhatItStarted) {
  for (bool capture : {false, true}) {
    SCOPED_TRACE(capture);
    RunOptions o;
    o.captureOutput = capture;
    o.timeout = 200ms;
    // The inner sleep keeps the output pipe open; it must die with its parent.
    RunResult r = run({"/bin/sh", "-c", "sleep 60 & sleep 60; echo never"}, o);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.ok());
    EXPECT_TRUE(r.signaled);
    // Output is empty in both modes because echo never runs. With capture on, run() must not wait
    // for the background sleep to close the pipe.
    EXPECT_EQ(r.output, "");
  }
  RunOptions o = captured();
  o.timeout = 60s;
  // A generous timeout that is never reached leaves the result of a normal run.
  EXPECT_EQ(run({"echo", "rápido"}, o).output, "rápido\n");
}

// Waits (bounded) for a file that another process writes; empty when it never appears.
std::string waitForFile(const std::filesystem::path& path) {
  for (int i = 0; i < 1000; ++i) {
    std::error_code ec;
    // On error, file_size returns the largest uintmax_t, which passes the > 0 test, so the !ec
    // check is what turns a missing file into another try. 1000 tries of 10 ms bound the wait to
    // about ten seconds.
    if (std::filesystem::file_size(path, ec) > 0 && !ec) return readFile(path);
    std::this_thread::sleep_for(10ms);
  }
  return {};
}

TEST(ProcessRun, NotWaitingReturnsAtOnce) {
  TempDir dir;
  RunOptions o;
  o.wait = false;
  // $0 is the path given after the script. Writing to .part and then renaming means the file
  // appears only when it is complete.
  RunResult r =
      run({"/bin/sh", "-c", "echo hecho > \"$0.part\" && mv \"$0.part\" \"$0\"", (dir / "done").string()}, o);
  EXPECT_GT(r.pid, 0);
  // exitCode stays -1 because run() returned before the program ended.
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_EQ(waitForFile(dir / "done"), "hecho\n");
}

// Puts a stand-in for the desktop opener first on PATH for the life of the object.
class FakeDesktop {
 public:
  explicit FakeDesktop(const TempDir& dir, int exitCode = 0) : log_(dir / "opened") {
    auto script = dir / "xdg-open";
    // The script writes its first argument to a .part file, renames it to the log and exits with
    // exitCode, so a test can choose whether the opener succeeds.
    writeFile(script, "#!/bin/sh\nprintf '%s' \"$1\" > \"" + log_.string() + ".part\" && mv \"" +
                          log_.string() + ".part\" \"" + log_.string() + "\"\nexit " +
                          std::to_string(exitCode) + "\n");
    ::chmod(script.c_str(), 0755);
    const char* old = std::getenv("PATH");
    // PATH is saved, as empty when unset, so the destructor can put it back.
    oldPath_ = old ? old : "";
    ::setenv("PATH", (dir.path().string() + ":" + oldPath_).c_str(), 1);
  }
  ~FakeDesktop() { ::setenv("PATH", oldPath_.c_str(), 1); }
  std::string opened() const { return waitForFile(log_); }

 private:
  std::filesystem::path log_;
  std::string oldPath_;
};

TEST(ProcessDesktop, OpensTheAddressAsOneArgument) {
  TempDir dir;
  FakeDesktop desktop(dir);
  // Spaces, & and $(id) must reach the opener as one unexpanded argument.
  const std::string url = "https://example.invalid/a b?x=1&y=$(id);z";
  EXPECT_TRUE(openWithDesktop(url));
  EXPECT_EQ(desktop.opened(), url);
  // An empty address gives false.
  EXPECT_FALSE(openWithDesktop(""));
}

TEST(ProcessDesktop, NothingToOpenItIsAFailure) {
  TempDir dir;
  FakeDesktop desktop(dir, 3);
  // The opener's exit code of 3 makes openWithDesktop() return false.
  EXPECT_FALSE(openWithDesktop("whatsapp://send?phone=1"));
}

TEST(ProcessRun, TimeoutCanLeaveTheProgramRunning) {
  TempDir dir;
  RunOptions o;
  o.timeout = 50ms;
  o.killOnTimeout = false;
  // The program sleeps past the 50 ms timeout and only then writes alive, which can happen only
  // because killOnTimeout = false left it running.
  RunResult r = run({"/bin/sh", "-c", "sleep 0.3; echo vivo > \"$0.part\" && mv \"$0.part\" \"$0\"",
                     (dir / "alive").string()},
                    o);
  EXPECT_TRUE(r.timedOut);
  EXPECT_EQ(r.exitCode, -1);
  EXPECT_EQ(waitForFile(dir / "alive"), "vivo\n");
}

}  // namespace
}  // namespace noravik::process
