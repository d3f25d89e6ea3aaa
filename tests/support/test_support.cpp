/*
 * Support for tests: a uniquely named temporary folder removed at the end, scoped environment
 * changes that restore the prior state, folder lookups where environment variables override
 * build-time paths, running a program with its combined output captured through a pipe, and
 * whole-file reads and writes that throw on failure.
 */
#include "test_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

// The current environment is handed to the spawned child.
extern char** environ;

namespace noravik::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  std::random_device rd;
  // create_directory returns false when the name already exists, so up to 100 random names are
  // tried before throwing.
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::temp_directory_path() / ("noravik-test-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing.
  fs::remove_all(path_, ec);
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // had_ separates an unset variable from an empty one, so the destructor restores the exact
  // earlier state.
  if (const char* old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (had_)
    ::setenv(name_.c_str(), old_.c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

static fs::path envPath(const char* name) {
  const char* v = std::getenv(name);
  return v ? fs::path(v) : fs::path();
}

fs::path sharedDir() {
  fs::path p = envPath("NORAVIK_SHARED_DIR");
  if (p.empty()) p = NORAVIK_BUILT_SHARED_DIR;
  // The folder counts only if it has both sat and fixtures.
  if (p.empty() || !fs::exists(p / "sat") || !fs::exists(p / "fixtures")) return {};
  return fs::canonical(p);
}

fs::path sourceDir() {
  fs::path p = envPath("NORAVIK_SOURCE_DIR");
  return p.empty() ? fs::path(NORAVIK_BUILT_SOURCE_DIR) : p;
}
fs::path binaryDir() {
  fs::path p = envPath("NORAVIK_BINARY_DIR");
  return p.empty() ? fs::path(NORAVIK_BUILT_BINARY_DIR) : p;
}

std::string systemPython() {
  return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

CommandResult runCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  int pipefd[2];
  if (pipe(pipefd) != 0) return result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard output and standard error share the pipe's write end, and the child closes the read
  // end.
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 1);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], 2);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or read would never see end of file.
  close(pipefd[1]);
  // On a spawn failure exitCode stays -1.
  if (rc != 0) {
    close(pipefd[0]);
    result.output = "cannot start " + argv[0];
    return result;
  }
  char buf[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0) result.output.append(buf, static_cast<size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A signal death maps to 128 plus the signal, e.g. SIGKILL (9) gives 137.
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path.string());
  out << bytes;
}

}  // namespace noravik::testing
