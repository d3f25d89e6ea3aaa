/*
 * Tests the unique-name helpers. ZFILEUNIQUE and its relatives pick the first free numbered name
 * and create the file at once, leaving existing files alone. Clock-based names come from the
 * injected clock. Without a folder, names go in the user's private cache folder with owner-only
 * permissions and links are not followed. isPlainFileName refuses names that could leave their
 * folder, and localPath turns backslashes into slashes.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/files/names.h"
#include "platform/core/date.h"
#include "platform/core/error.h"
#include "test_support.h"

namespace noravik::foundation {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

TEST(UniqueNames, TakeTheFirstFreeNameAndNeverTouchAnExistingFile) {
  TempDir dir;
  writeFile(dir / "Z_1.tmp", "de otro programa");
  // Held open to show that an existing file is skipped, not reused, even while in use.
  int held = ::open((dir / "Z_1.tmp").c_str(), O_RDONLY);  // held open, as a viewer would
  writeFile(dir / "Z_2.tmp", "");
  // Z_1 and Z_2 exist, so Z_3 is chosen and created, and the next call gets Z_4.
  EXPECT_EQ(ZFILEUNIQUE(dir.path()), "Z_3.tmp");
  EXPECT_EQ(ZFILEUNIQUE(dir.path()), "Z_4.tmp");  // the name is taken at once: no second caller gets it
  ::close(held);
  EXPECT_EQ(readFile(dir / "Z_1.tmp"), "de otro programa");
  EXPECT_TRUE(fs::exists(dir / "Z_2.tmp"));
  // The extension and prefix replace "tmp" and "Z_".
  EXPECT_EQ(ZFILEUNIQUE(dir.path(), "xml", "Fact_"), "Fact_1.xml");

  // 3600·9 + 65 seconds is 09:01:05, so the fixed time formats as 20261213090105.
  core::FixedClock clock(
      core::Timestamp(*core::Date::fromText("13/12/2026"), std::chrono::seconds(3600 * 9 + 65)));
  core::ScopedClock scoped(clock);
  EXPECT_EQ(ZFILETEMP(), "20261213090105");
  // A counter, starting at 1, is appended to the time. The file is created with the extension,
  // while the returned name has none.
  EXPECT_EQ(ZFILENAMEUNIQUE(dir.path(), "pdf"), "202612130901051");
  EXPECT_EQ(ZFILENAMEUNIQUE(dir.path(), "pdf"), "202612130901052");
  // Gives the full path, with the TOLV_ prefix.
  EXPECT_EQ(ZFULLFILENAMEUNIQUE(dir.path()), dir / "TOLV_1.tmp");
  EXPECT_TRUE(fs::exists(dir / "202612130901051.pdf"));

  // A prefix that would leave the folder throws, as does a missing folder.
  EXPECT_THROW(ZFILEUNIQUE(dir.path(), "tmp", "../"), core::Error);
  EXPECT_THROW(ZFILEUNIQUE(dir / "no-existe"), core::Error);
  // The file is created, so it must be removed here.
  fs::path temp = TEMPFILENAME();
  EXPECT_TRUE(fs::is_regular_file(temp));
  fs::remove(temp);
}

// Without a folder the names are taken in the user's private folder, readable by the user alone; a
// link where the file would go is never followed.
TEST(UniqueNames, WithoutAFolderThePrivateFolder) {
  TempDir dir;
  noravik::testing::ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").c_str());
  const fs::path folder = dir / "cache" / "noravik" / "tmp";
  fs::create_directories(folder);
  // Owner-only permissions on the folder.
  fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
  writeFile(dir / "victima", "no tocar");
  // The link at Z_1.tmp counts as taken, so Z_2 is chosen and the victim is never written.
  fs::create_symlink(dir / "victima", folder / "Z_1.tmp");
  const fs::path made[] = {folder / ZFILEUNIQUE(), ZFULLFILENAMEUNIQUE(), TEMPFILENAME()};
  EXPECT_EQ(made[0], folder / "Z_2.tmp");
  for (const auto& f : made) {
    SCOPED_TRACE(f.string());
    EXPECT_EQ(f.parent_path(), folder);
    struct stat st {};
    // lstat reports a link itself rather than its target, so S_ISREG proves the name is a real
    // file.
    ASSERT_EQ(::lstat(f.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
  EXPECT_EQ(readFile(dir / "victima"), "no tocar");
}

TEST(UniqueNames, NamesFromDataStayInTheirFolder) {
  struct Case {
    const char* name;
    bool plain;
  } cases[] = {{"CAJA1", true}, {"Fact_A 12.xml", true}, {"", false},     {".", false}, {"..", false},
               {"../x", false}, {"a\\b", false},         {"/etc", false}, {"...", true}};
  // Empty names, "." and "..", and anything holding a slash or backslash are refused; "..." is an
  // ordinary name.
  for (const auto& c : cases) EXPECT_EQ(isPlainFileName(c.name), c.plain) << c.name;
  // Backslashes become slashes, and the trailing separator is kept.
  EXPECT_EQ(localPath("Datos\\SAT\\"), fs::path("Datos/SAT/"));
}

}  // namespace
}  // namespace noravik::foundation
