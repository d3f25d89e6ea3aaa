#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace noravik::dbf {

// How the engine reads what other processes write to a table, its memo file and its index.
// - Local: one computer. The files' mappings follow every process's writes, so a read may copy from
//   a mapping and compare a change counter there without a lock.
// - Network: a share seen by several computers, each with a cache of its own that it looks at again
//   only when it takes a lock of the file or opens it again. No mapping is trusted for what another
//   computer wrote: every read that decides something (a record count, a commit mark, an index's
//   change sequence and pages, a memo file's size and blocks) is made under a lock of that file.
// - Detect: each file takes the path its file system calls for (see isNetworkFileSystem).
enum class AccessPath { Detect, Local, Network };

// The path files opened from now on take. Until set, the environment variable NORAVIK_ACCESO_DATOS
// ("red" or "local", any letter case) decides, and without it Detect.
void setAccessPath(AccessPath path);
AccessPath accessPath();
// "Red", "Local", anything else (empty, "Automático") Detect; letter case ignored.
AccessPath accessPathFromText(std::string_view text);

// A file system type (statfs's f_type) that another computer may share: NFS, SMB/CIFS, FUSE and
// every type not known to be a local disk or memory.
bool isNetworkFileSystem(long type);

// Whether the file open at `fd` takes the network path, as set or as its file system says.
bool takesNetworkPath(int fd);
// Whether the file open at `fd` is on a file system another computer may share, whatever the path set.
bool onNetworkFileSystem(int fd);

// A line for the debug log: the folder, its file system and the path its tables take, such as
// "Carpeta de datos /datos/: sistema de archivos ext4, acceso local".
std::string describeFolder(const std::filesystem::path& folder);

}  // namespace noravik::dbf
