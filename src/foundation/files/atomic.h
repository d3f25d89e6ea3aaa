#pragma once

#include <filesystem>
#include <string_view>

namespace noravik::foundation {

// The path of an existing file whose name matches `file`'s last component ignoring letter case
// (names come from a platform where "Noravik.Ini" and "NORAVIK.INI" are one file). When nothing
// matches, `file` itself.
std::filesystem::path findFileIgnoringCase(const std::filesystem::path& file);

}  // namespace noravik::foundation
