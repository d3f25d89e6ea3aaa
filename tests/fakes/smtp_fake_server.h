/*
 * Runs a Python SMTP test server as a child process for as long as a SmtpFakeServer lives, then
 * reads back the mail it saved. The constructor turns SmtpServerOptions into command-line flags
 * and spawns the script. The child's standard output goes to /dev/null and its standard error goes
 * to smtp-server.log. The constructor then polls until the script writes its port file. The
 * destructor kills and reaps the child. captures() and envelope() read the numbered .eml files,
 * and their .json companions, from the capture folder. readMail() passes one capture to a second
 * script and parses its output into a multimap.
 */
#pragma once

// Starts tests/fakes/smtp_server.py (a real SMTP server on 127.0.0.1) for the life of a test, and
// reads what it captured.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

// posix_spawn receives this so the child inherits the test's own environment.
extern char** environ;

namespace noravik::testing {

// Each non-default field adds one or two flags to the server's command line. The defaults start
// STARTTLS with a login and with every fault switch off.
struct SmtpServerOptions {
  // None adds neither TLS flag, so the server speaks plain SMTP.
  enum class Tls { None, StartTls, Implicit } tls = Tls::StartTls;
  std::string cert, key;  // the server's certificate (signed by the test's CA) and key
  std::string user = "ventas@empresa.mx";
  std::string password = "12.50";
  bool failAuth = false;
  // Empty adds no flag; any other text is passed to --refuse-rcpt as it stands.
  std::string refuseRcpt;
  bool dropData = false;
  bool stall = false;
};

class SmtpFakeServer {
 public:
  // Throws when the spawn fails, or when the child exits before writing its port file; that
  // message carries the log's text. Otherwise it waits up to 800 polls of 25 ms (20 s) for the
  // port file.
  SmtpFakeServer(const std::filesystem::path& work, const SmtpServerOptions& o)
      : capture_(work / "capturas") {
    std::filesystem::create_directories(capture_);
    std::filesystem::path script = sourceDir() / "tests" / "fakes" / "smtp_server.py";
    auto portFile = work / "smtp-port";
    std::vector<std::string> argv = {systemPython(),    script.string(), "--port-file",
                                     portFile.string(), "--capture",     capture_.string()};
    // --key is only ever added together with --cert, whatever key holds.
    if (!o.cert.empty()) argv.insert(argv.end(), {"--cert", o.cert, "--key", o.key});
    if (o.tls == SmtpServerOptions::Tls::StartTls) argv.push_back("--starttls");
    if (o.tls == SmtpServerOptions::Tls::Implicit) argv.push_back("--implicit-tls");
    // An empty user drops both --user and --password, so the password is sent only with a user.
    if (!o.user.empty()) argv.insert(argv.end(), {"--user", o.user, "--password", o.password});
    if (o.failAuth) argv.push_back("--fail-auth");
    if (!o.refuseRcpt.empty()) argv.insert(argv.end(), {"--refuse-rcpt", o.refuseRcpt});
    if (o.dropData) argv.push_back("--drop-data");
    if (o.stall) argv.push_back("--stall");
    std::vector<char*> args;
    // posix_spawn needs mutable char pointers. They point into argv's strings, which live until
    // the constructor returns, well after the spawn.
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // Created with mode 0600 if missing. It is read back into the exception when the server dies
    // during start-up.
    posix_spawn_file_actions_addopen(&actions, 2, (work / "smtp-server.log").c_str(), O_WRONLY | O_CREAT,
                                     0600);
    // posix_spawn, unlike posix_spawnp, does no PATH search, so systemPython() must give a path
    // the call can open directly.
    int rc = posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start the SMTP server");
    for (int i = 0; i < 800 && !std::filesystem::exists(portFile); ++i) {
      int status = 0;
      // With WNOHANG, waitpid returns the pid only once the child has already exited, which here
      // means it failed before announcing a port.
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = 0;
        throw std::runtime_error("the SMTP server ended at start: " + readFile(work / "smtp-server.log"));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The port file must hold a decimal number; std::stoi throws on any other text.
    port_ = std::stoi(readFile(portFile));
  }
  // SIGKILL and then a blocking waitpid, so the child is reaped and no zombie outlives the test.
  ~SmtpFakeServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }

  int port() const { return port_; }
  // The captured messages (n.eml) in the order they arrived.
  std::vector<std::filesystem::path> captures() const {
    std::vector<std::filesystem::path> out;
    for (int n = 1; std::filesystem::exists(capture_ / (std::to_string(n) + ".eml")); ++n)
      out.push_back(capture_ / (std::to_string(n) + ".eml"));
    return out;
  }
  // The envelope saved with a capture (JSON text).
  static std::string envelope(const std::filesystem::path& eml) {
    auto json = eml;
    return readFile(json.replace_extension(".json"));
  }

 private:
  // The folder the server is told to save captures in; it is created before the spawn.
  std::filesystem::path capture_;
  // Zero means there is no child to kill.
  pid_t pid_ = 0;
  int port_ = 0;
};

// What tests/fakes/read_mail.py makes of a captured message: "key: value" lines, a key repeated for
// every part.
inline std::multimap<std::string, std::string> readMail(const std::filesystem::path& eml) {
  // Runs read_mail.py on one capture and keeps its exit code and output.
  auto r =
      runCommand({systemPython(), (sourceDir() / "tests" / "fakes" / "read_mail.py").string(), eml.string()});
  if (r.exitCode != 0) throw std::runtime_error("read_mail.py: " + r.output);
  std::multimap<std::string, std::string> out;
  size_t start = 0;
  // Splits the output on '\n'; a last line without a newline is still read. Lines without ": " are
  // skipped. The key ends at the first ": ", so "Subject: a: b" gives key "Subject" and value "a:
  // b". Repeated keys are kept in the order they arrived.
  while (start < r.output.size()) {
    size_t end = r.output.find('\n', start);
    if (end == std::string::npos) end = r.output.size();
    std::string line = r.output.substr(start, end - start);
    size_t colon = line.find(": ");
    if (colon != std::string::npos) out.emplace(line.substr(0, colon), line.substr(colon + 2));
    start = end + 1;
  }
  return out;
}

}  // namespace noravik::testing
