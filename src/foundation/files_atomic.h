#pragma once

#include <filesystem>
#include <string_view>

namespace noravik::foundation {

// Replaces the file's content as one step: the bytes go to a temporary file in the same folder,
// reach the disk, and the temporary file is renamed over the old one. A reader (or another
// workstation) sees the old content or the new one, never half of it. An existing file keeps its
// permissions. Throws core::Error with the system's reason; the old file is then untouched.
void replaceFileAtomically(const std::filesystem::path& file, std::string_view bytes);

// The path of an existing file whose name matches `file`'s last component ignoring letter case
// (names come from a platform where "Noravik.Ini" and "NORAVIK.INI" are one file). When nothing
// matches, `file` itself.
std::filesystem::path findFileIgnoringCase(const std::filesystem::path& file);

}  // namespace noravik::foundation
