#include "platform/process/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

extern char** environ;

namespace noravik::process {
namespace {

using Clock = std::chrono::steady_clock;

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd readEnd, writeEnd;
  void open(const std::string& program) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      throw ProcessError(
          std::string("No se pudo crear la comunicación con el programa: ") + std::strerror(errno),
          "Ejecutar", {program});
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
  }
};

// RAII holders for the spawn attributes so that every exit path releases them.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
  }
};

int decodeStatus(int status, bool& signaled) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  signaled = WIFSIGNALED(status);
  return signaled ? 128 + WTERMSIG(status) : -1;
}

int waitForExit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// Kills the program and everything it started (it leads its own process group).
void killGroup(pid_t pid) {
  ::kill(-pid, SIGKILL);
  ::kill(pid, SIGKILL);
}

int remainingMs(const std::optional<Clock::time_point>& deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(std::min<long long>(left, 1000 * 60 * 60));
}

// Waits for the end of a program whose output is not captured, within the deadline. Linux gives a
// descriptor that becomes readable when the process ends; without it we fall back to short polls.
bool waitUntil(pid_t pid, const std::optional<Clock::time_point>& deadline, int& status) {
  if (!deadline) {
    status = waitForExit(pid);
    return true;
  }
#ifdef SYS_pidfd_open
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    Fd holder(pidfd);
    for (;;) {
      pollfd p{pidfd, POLLIN, 0};
      int rc = ::poll(&p, 1, remainingMs(deadline));
      if (rc < 0 && errno == EINTR) continue;
      if (rc == 0) return false;
      status = waitForExit(pid);
      return true;
    }
  }
#endif
  for (;;) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return true;
    if (r < 0 && errno != EINTR) return true;
    if (remainingMs(deadline) == 0) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// How the child starts: its input, its output (into the pipes when captured), its folder, its
// descriptors and signals, its process group.
void describeChild(SpawnSetup& setup, const RunOptions& options, bool capture, const Pipe& out,
                   const Pipe& err) {
  // The child starts with no input, the default signal dispositions and an empty mask, whatever
  // the GUI thread had set, and in its own process group so that a timeout can end all of it.
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&setup.actions, out.writeEnd.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&setup.actions, err.writeEnd.get(), STDERR_FILENO);
  }
  if (!options.workingDir.empty())
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.workingDir.c_str());
  // Descriptors the program happens to hold open (tables, locks) are not handed down.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, 3);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setflags(&setup.attr,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
}

// Starts the program (looked up on PATH); the child's id goes into `result`.
void spawnProgram(const std::vector<std::string>& argv, const RunOptions& options, SpawnSetup& setup,
                  RunResult& result) {
  const std::string& program = argv.front();
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  int rc = ::posix_spawnp(&result.pid, program.c_str(), &setup.actions, &setup.attr, args.data(), environ);
  if (rc != 0) {
    std::vector<std::string> details{program};
    if (!options.workingDir.empty()) details.push_back(options.workingDir.string());
    throw ProcessError(std::string("No se pudo ejecutar el programa: ") + std::strerror(rc), "Ejecutar",
                       details);
  }
}

// Reads the child's output and errors until both close or the deadline passes (result.timedOut).
void readOutputs(Pipe& out, Pipe& err, const std::optional<Clock::time_point>& deadline, RunResult& result) {
  pollfd fds[2] = {{out.readEnd.get(), POLLIN, 0}, {err.readEnd.get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.output, &result.errors};
  int open = 2;
  char buffer[8192];
  while (open > 0) {
    int pr = ::poll(fds, 2, remainingMs(deadline));
    if (pr < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (pr == 0) {
      result.timedOut = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        fds[i].fd = -1;
        --open;
      }
    }
  }
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const RunOptions& options) {
  if (argv.empty() || argv.front().empty())
    throw ProcessError("No se indicó el programa a ejecutar", "Ejecutar");
  const std::string& program = argv.front();
  const bool capture = options.captureOutput && options.wait;

  Pipe out, err;
  if (capture) {
    out.open(program);
    err.open(program);
  }

  SpawnSetup setup;
  describeChild(setup, options, capture, out, err);

  RunResult result;
  spawnProgram(argv, options, setup, result);
  const pid_t pid = result.pid;

  if (!options.wait) {
    std::thread([pid] { waitForExit(pid); }).detach();
    return result;
  }

  std::optional<Clock::time_point> deadline;
  if (options.timeout) deadline = Clock::now() + *options.timeout;

  int status = 0;
  if (capture) {
    out.writeEnd.reset();
    err.writeEnd.reset();
    readOutputs(out, err, deadline, result);
    if (result.timedOut) {
      killGroup(pid);
      status = waitForExit(pid);
    } else if (!waitUntil(pid, deadline, status)) {
      result.timedOut = true;
      killGroup(pid);
      status = waitForExit(pid);
    }
  } else if (!waitUntil(pid, deadline, status)) {
    result.timedOut = true;
    if (!options.killOnTimeout) {
      std::thread([pid] { waitForExit(pid); }).detach();
      return result;
    }
    killGroup(pid);
    status = waitForExit(pid);
  }
  result.exitCode = decodeStatus(status, result.signaled);
  return result;
}

bool openWithDesktop(const std::string& fileOrUrl) {
  if (fileOrUrl.empty()) return false;
  try {
    RunOptions options;
    options.timeout = std::chrono::seconds(5);
    options.killOnTimeout = false;
    RunResult r = run({"xdg-open", fileOrUrl}, options);
    return r.timedOut || r.exitCode == 0;
  } catch (const ProcessError&) {
    return false;
  }
}

}  // namespace noravik::process
