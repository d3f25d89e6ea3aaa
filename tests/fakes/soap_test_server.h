#pragma once

// Starts tests/fakes/soap_test_server.py (a scripted SOAP service on 127.0.0.1, over TLS when given a
// certificate), or another fake server of tests/fakes, for the life of a test. The test reads what the server
// reports line by line, so it waits for events instead of for time.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace noravik::testing {

// A fake server run by python3 for the life of a test: it reports on its standard output line by
// line ("PORT <n>" first), and reads commands ("release") on its standard input.
class FakeServerProcess {
 public:
  // Runs `script` of tests/fakes with python3 and `args`; waits for its "PORT <n>" line.
  FakeServerProcess(const std::string& script, const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {systemPython(), (sourceDir() / "tests" / "fakes" / script).string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, in[1]);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    close(out[1]);
    toServer_ = in[1];
    fromServer_ = fdopen(out[0], "r");
    if (rc != 0) throw std::runtime_error("cannot start " + script);
    std::string first = nextLine();
    if (!first.starts_with("PORT ")) throw std::runtime_error(script + " did not start");
    port_ = std::stoi(first.substr(5));
  }
  ~FakeServerProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (toServer_ >= 0) close(toServer_);
    if (fromServer_) fclose(fromServer_);
  }
  FakeServerProcess(const FakeServerProcess&) = delete;
  FakeServerProcess& operator=(const FakeServerProcess&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& scheme, const std::string& path) const {
    return scheme + "://127.0.0.1:" + std::to_string(port_) + path;
  }

  // The next line the server reports (blocks until it comes); empty when the server ended.
  std::string nextLine() {
    char buf[1024];
    if (!fgets(buf, sizeof buf, fromServer_)) return {};
    std::string line(buf);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    return line;
  }
  // Blocks until the server reports `line`; false when it ended first.
  bool waitFor(const std::string& line) {
    for (std::string l = nextLine(); !l.empty(); l = nextLine())
      if (l == line) return true;
    return false;
  }
  // Lets a stalled call be answered.
  void release() {
    ssize_t n = write(toServer_, "release\n", 8);
    (void)n;
  }

 private:
  pid_t pid_ = 0;
  int port_ = 0;
  int toServer_ = -1;
  FILE* fromServer_ = nullptr;
};

// The scripted SOAP service of the HTTPS and SOAP layer tests.
class SoapTestServer : public FakeServerProcess {
 public:
  // `cert` and `key` empty: plain HTTP.
  SoapTestServer(const std::filesystem::path& logDir, const std::string& cert = {},
                 const std::string& key = {})
      : FakeServerProcess("soap_test_server.py", arguments(logDir, cert, key)) {}

 private:
  static std::vector<std::string> arguments(const std::filesystem::path& logDir, const std::string& cert,
                                            const std::string& key) {
    std::filesystem::create_directories(logDir);
    std::vector<std::string> argv = {"--log-dir", logDir.string()};
    if (!cert.empty()) argv.insert(argv.end(), {"--cert", cert, "--key", key});
    return argv;
  }
};

}  // namespace noravik::testing
