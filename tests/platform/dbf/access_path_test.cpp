// Which path a file takes: the folder's file system decides (a share of other computers, or this
// computer's disk), and the setting forces either.
#include "platform/dbf/access_path.h"

#include <gtest/gtest.h>
#include <linux/magic.h>

#include "platform/dbf/file_io.h"
#include "test_support.h"

namespace noravik::dbf {
namespace {

struct PathScope {
  explicit PathScope(AccessPath p) : was(accessPath()) { setAccessPath(p); }
  ~PathScope() { setAccessPath(was); }
  AccessPath was;
};

TEST(AccessPath, SharesFuseAndUnknownFileSystemsAreNetworkDisksAreNot) {
  const struct {
    long type;
    bool network;
  } cases[] = {{NFS_SUPER_MAGIC, true},
               {SMB_SUPER_MAGIC, true},
               {static_cast<long>(CIFS_SUPER_MAGIC), true},
               {static_cast<long>(SMB2_SUPER_MAGIC), true},
               {FUSE_SUPER_MAGIC, true},
               {0x12345678, true},
               {EXT4_SUPER_MAGIC, false},
               {XFS_SUPER_MAGIC, false},
               {BTRFS_SUPER_MAGIC, false},
               {TMPFS_MAGIC, false},
               {OVERLAYFS_SUPER_MAGIC, false}};
  for (const auto& c : cases) EXPECT_EQ(isNetworkFileSystem(c.type), c.network) << std::hex << c.type;
  EXPECT_EQ(accessPathFromText("Red"), AccessPath::Network);
  EXPECT_EQ(accessPathFromText("LOCAL"), AccessPath::Local);
  EXPECT_EQ(accessPathFromText("Automático"), AccessPath::Detect);
  EXPECT_EQ(accessPathFromText(""), AccessPath::Detect);
}

// A file opened on the network path is never mapped (its reads go to the file under a lock); the
// local path keeps its mapping. The setting counts for files opened after it.
TEST(AccessPath, TheSettingForcesEitherPathForFilesOpenedAfterIt) {
  noravik::testing::TempDir dir;
  const auto path = dir / "f.bin";
  noravik::testing::writeFile(path, std::string(100, 'x'));
  for (const AccessPath p : {AccessPath::Network, AccessPath::Local}) {
    PathScope scope(p);
    RawFile f = RawFile::open(path, O_RDONLY);
    EXPECT_EQ(f.network(), p == AccessPath::Network);
    EXPECT_EQ(f.mappedRange(0, 10) == nullptr, p == AccessPath::Network);
    char b[4];
    f.readFresh(10, b, 4);
    EXPECT_EQ(std::string(b, 4), "xxxx");
  }
  PathScope detect(AccessPath::Detect);
  const std::string line = describeFolder(dir.path());
  EXPECT_NE(line.find(dir.path().string()), std::string::npos) << line;
  EXPECT_NE(line.find("acceso"), std::string::npos) << line;
}

}  // namespace
}  // namespace noravik::dbf
