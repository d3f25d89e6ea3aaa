#include "catalogs/caps_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>

#include "data/catsat_readers.h"
#include "foundation/settings/appdata.h"
#include "sat_catalog_files.h"
#include "test_support.h"

extern char** environ;

namespace noravik::catalogs {
namespace {

// A private X server for the test, or none when Xvfb is not installed.
class Xvfb {
 public:
  // Xvfb picks a free display number and writes it once it accepts clients.
  Xvfb() {
    std::vector<std::string> argv = {"/usr/bin/Xvfb", "-nolisten", "tcp", "-displayfd", "1"};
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
  bool ready() const { return ready_; }
  const std::string& display() const { return display_; }

 private:
  std::string display_;
  pid_t pid_ = 0;
  bool ready_ = false;
};

TEST(CapsLock, DescriptionsInCapitalsWhileCapsLockIsOnUnderX) {
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "sin xdotool";
  Xvfb x;
  if (!x.ready()) GTEST_SKIP() << "sin Xvfb";
  testing::TempDir dir;
  testing::ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").c_str());
  testing::ScopedEnv env("DISPLAY", x.display().c_str());
  foundation::resetAppData();
  testing::satWriteCatalogs(dir / "catSAT", testing::satSmallCatalogs());
  foundation::ZSETAPPDATA("DIR_CATSAT", (dir / "catSAT").string() + "/");
  installCapsLockProbe();
  EXPECT_FALSE(xkbCapsLockOn());
  EXPECT_EQ(data::SQLFORMAPAGOLEE(core::Value("04")), "Tarjeta de crédito");
  auto r = testing::runCommand({"/usr/bin/xdotool", "key", "Caps_Lock"});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_TRUE(xkbCapsLockOn());
  EXPECT_EQ(data::SQLFORMAPAGOLEE(core::Value("04")), "TARJETA DE CRÉDITO");
  EXPECT_EQ(data::SQLIMPUESTOLEE(core::Value("002")), "IVA");
  EXPECT_EQ(data::SQLBANCOSLEE(core::Value("012")), "BBVA Bancomer");
  data::setCapsLockProbe({});
  foundation::resetAppData();
}

}  // namespace
}  // namespace noravik::catalogs
