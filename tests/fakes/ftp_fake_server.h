/*
 * Runs a Python FTP server as a child process for one test, with its output silenced. The
 * constructor waits until the server writes its port to a per-instance file and then reads it. It
 * throws if the spawn fails or the child exits before that file appears. kill() or the destructor
 * ends the child with SIGKILL and reaps it.
 */
#pragma once

// Starts tests/fakes/ftp_server.py (a real FTP server on 127.0.0.1) for the life of a test.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace noravik::testing {

struct FtpServerOptions {
  std::string user = "tolvane";
  std::string password = "secreto";
  int rate = 0;            // bytes per second of the data channel; 0: unlimited
  std::string tlsCert{};   // PEM with certificate and key: the server offers AUTH TLS
  std::string extraNames{};  // names added to listings, separated by "|"
};

class FtpFakeServer {
 public:
  FtpFakeServer(const std::filesystem::path& root, const std::filesystem::path& work,
                const FtpServerOptions& options = {}) {
    std::filesystem::path script = sourceDir() / "tests" / "fakes" / "ftp_server.py";
    // The shared counter keeps two servers in one work folder from reading each other's port file:
    // the first gets ftp-port-1, the next ftp-port-2.
    auto portFile = work / ("ftp-port-" + std::to_string(++counter()));
    std::vector<std::string> argv = {systemPython(), script.string(),   "--root", root.string(),
                                     "--port-file",  portFile.string(), "--user", options.user,
                                     "--password",   options.password};
    // A rate of 0 adds no --rate flag, so the data channel stays unlimited.
    if (options.rate) argv.insert(argv.end(), {"--rate", std::to_string(options.rate)});
    if (!options.tlsCert.empty()) argv.insert(argv.end(), {"--tls-cert", options.tlsCert});
    if (!options.extraNames.empty()) argv.insert(argv.end(), {"--extra-names", options.extraNames});
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Sends the child's stdout and stderr to /dev/null so its output stays out of the test log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawn takes args[0] as a path and does not search PATH.
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start the FTP server");
    // Polls every 25 ms, up to 400 times (about ten seconds).
    for (int i = 0; i < 400 && !std::filesystem::exists(portFile); ++i) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        // Clearing pid_ once the child is reaped stops kill() from signalling a pid that may have
        // been reused.
        pid_ = 0;
        throw std::runtime_error("the FTP server ended at start");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    port_ = std::stoi(readFile(portFile));
  }
  ~FtpFakeServer() { kill(); }

  int port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

  // Ends the server at once, dropping every connection it holds.
  void kill() {
    // pid_ is 0 before a spawn, after an early exit and after one kill, so a repeated kill() or
    // the destructor then does nothing.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = 0;
    }
  }

 private:
  static int& counter() {
    static int n = 0;
    return n;
  }
  pid_t pid_ = 0;
  int port_ = 0;
};

}  // namespace noravik::testing
