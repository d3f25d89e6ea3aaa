#pragma once

#include <filesystem>
#include <string>

namespace noravik::foundation {

// Merges settings that an update brings into an INI file. cSpec is a section name followed by
// "key=value" items, all separated by "|"; each entry is written unless the file already has a
// non-empty value for that key, so what an installation has set is never overwritten.
void ANEXAINI(const std::filesystem::path& cIniFile, const std::string& cSpec);

}  // namespace noravik::foundation
