#pragma once

// Test bodies run in forked child processes, for tests of several processes sharing files.
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <map>
#include <string>

namespace noravik::testing {

// Two workstations on one share: with NORAVIK_TEST_SECOND_MOUNT="<first>:<second>" (two mounts of one
// folder, the tests' temporary folder under <first>), a child runs on the mount with fewer of the
// test's processes alive (the test itself counts on the first, a tie goes to the second), in a mount
// namespace of its own with <second> mounted over <first>: the paths the test hands it reach the same
// files through the other mount, with that mount's cache.
inline const char* secondMount() {
  const char* spec = std::getenv("NORAVIK_TEST_SECOND_MOUNT");
  return spec && *spec ? spec : nullptr;
}

inline void moveToSecondMount(const std::string& both) {
  const size_t colon = both.find(':');
  const std::string first = both.substr(0, colon),
                    second = colon == std::string::npos ? "" : both.substr(colon + 1);
  if (second.empty() || ::unshare(CLONE_NEWNS) != 0 ||
      ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      ::mount(second.c_str(), first.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    std::perror("child: cannot move to the second mount");
    ::_exit(96);
  }
}

// Runs `body` in a child process; its exit code is 0 when it returned without an exception.
inline std::map<pid_t, bool>& liveChildren() {  // pid, and whether it runs on the second mount
  static std::map<pid_t, bool> live;
  return live;
}

inline pid_t spawn(const std::function<void()>& body) {
  size_t onSecond = 0;
  for (const auto& [pid, second] : liveChildren()) onSecond += second;
  const bool moves = secondMount() && onSecond <= liveChildren().size() - onSecond + 1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (moves) moveToSecondMount(secondMount());
    int code = 0;
    try {
      body();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "child: %s\n", e.what());
      code = 1;
    }
    ::_exit(code);
  }
  if (pid > 0) liveChildren()[pid] = moves;
  return pid;
}

// The child's exit code, or -1 when it did not exit normally (killed by a signal).
inline int waitExit(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  liveChildren().erase(pid);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace noravik::testing
