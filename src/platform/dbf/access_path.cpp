/*
 * Decides whether a table file takes the local or the network read path. A process-wide atomic
 * setting, read from the environment on first use, can force Network or Local. Under Detect,
 * statfs's f_type is looked up in a table of known file systems, and any type not in it counts as
 * network. describeFolder combines both answers into one log line.
 */
#include "platform/dbf/access_path.h"

#include <linux/magic.h>
#include <sys/statfs.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/core/letter_case.h"

namespace noravik::dbf {

namespace {

// An unset variable gives Detect, and so does any set text other than "red" or "local".
AccessPath fromEnvironment() {
  const char* value = std::getenv("NORAVIK_ACCESO_DATOS");
  return value ? accessPathFromText(value) : AccessPath::Detect;
}

// A function-local static: the environment is read once, on the first call, and later calls share
// the same atomic.
std::atomic<AccessPath>& current() {
  static std::atomic<AccessPath> path{fromEnvironment()};
  return path;
}

// type is a statfs f_type value, name is what the log shows, and local marks a disk or memory of
// this computer.
struct KnownType {
  long type;
  const char* name;
  bool local;
};

// Disks and memory of this computer; anything else may be another computer's.
constexpr KnownType kKnownTypes[] = {
    {EXT4_SUPER_MAGIC, "ext4", true},
    {XFS_SUPER_MAGIC, "xfs", true},
    {BTRFS_SUPER_MAGIC, "btrfs", true},
    {TMPFS_MAGIC, "tmpfs", true},
    {RAMFS_MAGIC, "ramfs", true},
    {OVERLAYFS_SUPER_MAGIC, "overlay", true},
    {F2FS_SUPER_MAGIC, "f2fs", true},
    {MSDOS_SUPER_MAGIC, "vfat", true},
    {EXFAT_SUPER_MAGIC, "exfat", true},
    {0x5346544e, "ntfs", true},
    {0x2fc12fc1, "zfs", true},
    {0xca451a4e, "bcachefs", true},
    {0x3153464a, "jfs", true},
    {REISERFS_SUPER_MAGIC, "reiserfs", true},
    {NILFS_SUPER_MAGIC, "nilfs", true},
    {ISOFS_SUPER_MAGIC, "iso9660", true},
    {UDF_SUPER_MAGIC, "udf", true},
    {SQUASHFS_MAGIC, "squashfs", true},
    {ECRYPTFS_SUPER_MAGIC, "ecryptfs", true},
    {NFS_SUPER_MAGIC, "nfs", false},
    {SMB_SUPER_MAGIC, "smb", false},
    {static_cast<long>(CIFS_SUPER_MAGIC), "cifs", false},
    {static_cast<long>(SMB2_SUPER_MAGIC), "smb2", false},
    {FUSE_SUPER_MAGIC, "fuse", false},
    {0x6b414653, "afs", false},
    {0x47504653, "gpfs", false},
    {0x00c36400, "ceph", false},
    {0x01161970, "gfs2", false},
    {0x7461636f, "ocfs2", false},
    {0x0bd00bd0, "lustre", false},
};

const KnownType* known(long type) {
  // f_type is a signed word on some systems: compare the low 32 bits.
  const auto low = static_cast<uint32_t>(type);
  for (const KnownType& k : kKnownTypes)
    if (static_cast<uint32_t>(k.type) == low) return &k;
  return nullptr;
}

}  // namespace

void setAccessPath(AccessPath path) {
  current().store(path);
}

AccessPath accessPath() {
  return current().load();
}

// The text is lowercased first, so "RED" gives Network; empty or any other text gives Detect.
AccessPath accessPathFromText(std::string_view text) {
  const std::string t = core::asciiLower(text);
  if (t == "red") return AccessPath::Network;
  if (t == "local") return AccessPath::Local;
  return AccessPath::Detect;
}

// A type missing from the table (nullptr) counts as network, so an unlisted file system is read
// under locks.
bool isNetworkFileSystem(long type) {
  const KnownType* k = known(type);
  return !k || !k->local;
}

bool takesNetworkPath(int fd) {
  const AccessPath path = accessPath();
  // A forced setting wins, and only Detect asks fstatfs.
  if (path != AccessPath::Detect) return path == AccessPath::Network;
  return onNetworkFileSystem(fd);
}

bool onNetworkFileSystem(int fd) {
  struct statfs st {};
  if (::fstatfs(fd, &st) != 0) return true;  // not known to be local
  return isNetworkFileSystem(static_cast<long>(st.f_type));
}

std::string describeFolder(const std::filesystem::path& folder) {
  std::string line = "Carpeta de datos " + folder.string() + ": ";
  struct statfs st {};
  bool network = true;
  // When statfs fails, network stays true, the same answer onNetworkFileSystem gives on failure.
  if (::statfs(folder.c_str(), &st) != 0) {
    line += "no se pudo consultar su sistema de archivos";
  } else {
    const KnownType* k = known(static_cast<long>(st.f_type));
    char hex[24];
    // The hex is printed from the low 32 bits, as known() compares them; 24 bytes hold "0x" and 8
    // digits.
    std::snprintf(hex, sizeof hex, "0x%lx", static_cast<unsigned long>(static_cast<uint32_t>(st.f_type)));
    line += std::string("sistema de archivos ") + (k ? k->name : "desconocido (" + std::string(hex) + ")");
    network = isNetworkFileSystem(static_cast<long>(st.f_type));
    line += network ? " (de red)" : " (local)";
  }
  const AccessPath path = accessPath();
  // The file-system part still shows the detected type, and only the access part follows the
  // setting. For example, an nfs folder with Local forced reads "sistema de archivos nfs (de red),
  // acceso local (forzado por la configuración)".
  if (path != AccessPath::Detect) network = path == AccessPath::Network;
  line += std::string(", acceso ") + (network ? "de red" : "local") +
          (path == AccessPath::Detect ? "" : " (forzado por la configuración)");
  return line;
}

}  // namespace noravik::dbf
