#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace noravik::testing {

// A private X server for a test, or none when Xvfb is not installed (the test then skips).
class Xvfb {
 public:
  // Xvfb picks a free display number and writes it once it accepts clients. It never resets: a
  // server resets when its last client leaves, and refuses whoever connects meanwhile.
  explicit Xvfb(const std::string& screen = {}) {
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-nolisten", "tcp", "-noreset", "-displayfd", "1"};
    if (!screen.empty()) argv.insert(argv.end(), {"-screen", "0", screen});
    if (access(argv[0].c_str(), X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char buf[16] = {};
    ready_ = pid_ > 0 && read(fds[0], buf, sizeof buf - 1) > 0;
    close(fds[0]);
    display_ = ":" + std::to_string(std::atoi(buf));
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  Xvfb(const Xvfb&) = delete;
  Xvfb& operator=(const Xvfb&) = delete;

  bool ready() const { return ready_; }
  const std::string& display() const { return display_; }

 private:
  std::string display_;
  pid_t pid_ = 0;
  bool ready_ = false;
};

}  // namespace noravik::testing
