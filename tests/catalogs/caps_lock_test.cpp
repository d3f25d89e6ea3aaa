/*
 * Checks on a private X server that the SAT catalog readers return descriptions in capitals only
 * while Caps Lock is on. The test writes small catalogs into a temporary folder, points DIR_CATSAT
 * at it and installs the X keyboard probe. It reads a description with the lock off, presses
 * Caps_Lock through xdotool, and reads again.
 */
#include "catalogs/caps_lock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "data/catsat_readers.h"
#include "foundation/settings/appdata.h"
#include "sat_catalog_files.h"
#include "test_support.h"
#include "xvfb.h"

namespace noravik::catalogs {
namespace {

TEST(CapsLock, DescriptionsInCapitalsWhileCapsLockIsOnUnderX) {
  // The test needs both xdotool and a running Xvfb, so it skips rather than fails where either is
  // missing.
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "sin xdotool";
  testing::Xvfb x;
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
  // Clearing the probe and the settings keeps the capitals and the catalog folder out of later
  // tests in the same process.
  data::setCapsLockProbe({});
  foundation::resetAppData();
}

}  // namespace
}  // namespace noravik::catalogs
