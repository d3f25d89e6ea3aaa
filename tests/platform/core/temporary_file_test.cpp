/*
 * Checks where temporary files are created and with what permissions. Files go under the folder
 * named by XDG_CACHE_HOME, or under XDG_RUNTIME_DIR when that cache folder cannot be made. Files
 * are expected at mode 0600 and their folder at 0700. Each test builds a PrivateHome, whose
 * TempDir and ScopedEnv point the cache into a scratch folder for the test's lifetime. The refusal
 * tests plant links, files, group- or world-writable folders or another owner where the private
 * folder belongs, and expect an Error that names the reason.
 */
#include "platform/core/temporary_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "platform/core/error.h"
#include "test_support.h"

namespace noravik::core {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::ScopedEnv;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// lstat reports a symbolic link's own mode, not its target's. Masking with 07777 keeps the
// permission, setuid, setgid and sticky bits and drops the file-type bits.
mode_t modeOf(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The user's cache folder, as the environment names it, inside a test folder.
struct PrivateHome {
  TempDir dir;
  ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").c_str()};
  // Members initialise in declaration order, so dir exists before cache and folder are built from
  // it; folder is where created files are expected to appear.
  fs::path folder = dir / "cache" / "noravik" / "tmp";
};

TEST(TemporaryFile, PrivateFilesInAPrivateFolder) {
  PrivateHome home;
  const fs::path a = createTemporaryFile("noravik-", ".nvx");
  const fs::path b = createTemporaryFile("noravik-", ".nvx");
  EXPECT_EQ(a.parent_path(), home.folder);
  EXPECT_NE(a, b);
  EXPECT_TRUE(a.filename().string().starts_with("noravik-"));
  EXPECT_TRUE(a.filename().string().ends_with(".nvx"));
  EXPECT_EQ(modeOf(a), 0600u);
  EXPECT_EQ(modeOf(home.folder), 0700u);
  EXPECT_EQ(fs::file_size(a), 0u);
  fs::path scopedPath;
  {
    TemporaryFile scoped("x-");
    scopedPath = scoped.path();
    EXPECT_EQ(scopedPath.parent_path(), home.folder);
    EXPECT_EQ(modeOf(scopedPath), 0600u);
  }
  EXPECT_FALSE(fs::exists(scopedPath));
  // Two entries remain: a and b stay because createTemporaryFile leaves them behind, while the
  // scoped file was removed when its object went out of scope.
  EXPECT_EQ(std::distance(fs::directory_iterator(home.folder), fs::directory_iterator()), 2);

  // Without a home, the session's runtime folder takes them.
  ScopedEnv noCache("XDG_CACHE_HOME", (home.dir / "un-archivo" / "cache").c_str());
  writeFile(home.dir / "un-archivo", "");  // the cache cannot be made below a file
  ScopedEnv runtime("XDG_RUNTIME_DIR", (home.dir / "run").c_str());
  fs::create_directory(home.dir / "run");
  // With the cache path blocked by a regular file, the runtime folder is used, and it gets noravik
  // directly below it with no tmp level.
  EXPECT_EQ(privateTemporaryFolder(), home.dir / "run" / "noravik");
}

TEST(TemporaryFile, AnUnsafeFolderIsRefusedNotUsed) {
  struct Case {
    std::string what;
    std::function<void(const fs::path& folder, const fs::path& elsewhere)> plant;
    std::string why;  // empty: accepted
  } cases[] = {
      {"link to a folder", [](const fs::path& f, const fs::path& e) { fs::create_directory_symlink(e, f); },
       "es un enlace simbólico"},
      {"link to nowhere",
       [](const fs::path& f, const fs::path& e) { fs::create_directory_symlink(e / "nada", f); },
       "es un enlace simbólico"},
      {"a file", [](const fs::path& f, const fs::path&) { writeFile(f, ""); }, "no es una carpeta"},
      {"writable by all",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         ::chmod(f.c_str(), 0777);
       },
       "otros usuarios pueden escribir en ella"},
      {"writable by the group",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         ::chmod(f.c_str(), 0770);
       },
       "otros usuarios pueden escribir en ella"},
      {"readable by others: narrowed",
       [](const fs::path& f, const fs::path&) {
         fs::create_directory(f);
         ::chmod(f.c_str(), 0755);
       },
       ""},
  };
  for (const auto& c : cases) {
    PrivateHome home;
    const fs::path elsewhere = home.dir / "ajena";
    fs::create_directories(elsewhere);
    fs::create_directories(home.folder.parent_path());
    // The parent is made first, so plant only decides what sits at the last path step.
    c.plant(home.folder, elsewhere);
    if (c.why.empty()) {
      // Mode 0755 is not refused: the folder is used and tightened to 0700.
      EXPECT_EQ(createTemporaryFile("t-").parent_path(), home.folder) << c.what;
      EXPECT_EQ(modeOf(home.folder), 0700u) << c.what;
      continue;
    }
    try {
      createTemporaryFile("t-");
      ADD_FAILURE() << c.what;
    } catch (const Error& e) {
      EXPECT_EQ(e.description(),
                "La carpeta de archivos temporales " + home.folder.string() + " no es segura: " + c.why)
          << c.what;
    }
    EXPECT_TRUE(fs::is_empty(elsewhere)) << c.what;  // nothing was written through a link
  }
}

TEST(TemporaryFile, AFolderOfAnotherUserIsRefused) {
  // Giving the folder to uid and gid 65534, which are not root's, needs root. At mode 0700 only
  // the ownership can cause the refusal.
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  PrivateHome home;
  fs::create_directories(home.folder);
  ASSERT_EQ(::chown(home.folder.c_str(), 65534, 65534), 0);
  ::chmod(home.folder.c_str(), 0700);
  EXPECT_THROW(createTemporaryFile("t-"), Error);
}

}  // namespace
}  // namespace noravik::core
