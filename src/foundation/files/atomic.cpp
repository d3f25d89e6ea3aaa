/*
 * Finds the file on disk whose name matches a path's last component ignoring letter case, trying
 * the exact path first and otherwise scanning its folder with both names upper-cased.
 */
#include "foundation/files/atomic.h"

#include <string>

#include "platform/core/value.h"

namespace noravik::foundation {
namespace fs = std::filesystem;

fs::path findFileIgnoringCase(const fs::path& file) {
  std::error_code ec;
  if (fs::exists(file, ec)) return file;
  const fs::path folder = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const std::string wanted = core::asciiUpper(file.filename().string());
  // An error opening or stepping through the folder ends the scan, and the path is then returned
  // as given.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (core::asciiUpper(it->path().filename().string()) == wanted)
      return file.has_parent_path() ? folder / it->path().filename() : it->path().filename();
  }
  return file;
}

}  // namespace noravik::foundation
