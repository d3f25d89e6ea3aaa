/*
 * Checks ZControlFlag, the file-based marker that a maintenance or update process is running.
 * raise writes the process, user and owner into ZControl.qvd and fails while the flag is held.
 * read shows the state to any other instance. A flag whose owning process has died reads as stale,
 * and only clearStale lowers it, recording who did so.
 */
#include "data/datasource_process_flag.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "foundation/settings/ini_file.h"
#include "test_support.h"

namespace {

using noravik::data::ZControlFlag;

TEST(ProcessFlagTest, AMissingFileReadsAsNoProcessAndARaisedFlagRecordsItsOwner) {
  noravik::testing::TempDir dir;
  ZControlFlag flag(dir.path());
  EXPECT_FALSE(flag.inProgress());
  // A raised maintenance flag is stored under "Proccess" as "2", next to the user.
  ASSERT_TRUE(flag.raise(ZControlFlag::kMaintenance, "ADMIN"));
  noravik::foundation::TIni ini(dir / "ZControl.qvd");
  EXPECT_EQ(ini.entry("Zystem", "Proccess"), "2");
  EXPECT_EQ(ini.entry("Zystem", "Usuario"), "ADMIN");

  ZControlFlag elsewhere(dir.path());
  auto info = elsewhere.read();
  EXPECT_EQ(info.process, 2);
  EXPECT_TRUE(info.held);
  EXPECT_FALSE(info.stale());
  // A second instance cannot raise while the flag is held.
  EXPECT_FALSE(elsewhere.raise(ZControlFlag::kUpdate, "OTRO"));
  // clearStale refuses because the owner is this test's own live process.
  EXPECT_FALSE(elsewhere.clearStale("OTRO"));  // its process is alive
  EXPECT_EQ(elsewhere.read().process, 2);
  EXPECT_NE(ZControlFlag::describe(info).find("Iniciado por ADMIN en "), std::string::npos);

  // Once lowered, the flag reads as not in progress from the other instance.
  flag.lower();
  EXPECT_FALSE(elsewhere.inProgress());
}

TEST(ProcessFlagTest, AFlagLeftByADeadProcessIsStaleAndAnAdministratorClearsIt) {
  noravik::testing::TempDir dir;
  // The child raises the flag and ends with _exit, so nothing lowers it.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A maintenance run that dies without lowering its flag.
    ZControlFlag* flag = new ZControlFlag(dir.path());
    ::_exit(flag->raise(ZControlFlag::kMaintenance, "CAJA1") ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  ZControlFlag flag(dir.path());
  auto info = flag.read();
  EXPECT_EQ(info.process, 2);
  EXPECT_EQ(info.user, "CAJA1");
  EXPECT_EQ(info.pid, child);
  // The recorded pid is the dead child's, so the flag reads as stale.
  EXPECT_TRUE(info.stale());
  EXPECT_TRUE(flag.inProgress());  // start-up still refuses until someone clears it
  // Clearing writes a "Liberado" entry that begins with the clearer's name.
  EXPECT_TRUE(flag.clearStale("ADMIN"));
  EXPECT_FALSE(flag.inProgress());
  EXPECT_TRUE(
      noravik::foundation::TIni(dir / "ZControl.qvd").entry("Zystem", "Liberado")->starts_with("ADMIN "));
}

}  // namespace
