#pragma once

#include <filesystem>
#include <string>

namespace noravik::cfdi_services {

// The file `name` inside `dir`, or an empty path. Names that come from settings must be bare file
// names (no folder separators, no ".."); the match ignores case, as on the platform the data
// comes from.
std::filesystem::path fileInFolder(const std::filesystem::path& dir, const std::string& name);

// Reads a whole file; false when it cannot be read.
bool readFileBytes(const std::filesystem::path& file, std::string& bytes);

}  // namespace noravik::cfdi_services
