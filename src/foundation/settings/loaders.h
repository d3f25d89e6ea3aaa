#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/value.h"

namespace noravik::foundation {

// What DATAFROMINI walked through.
struct IniData {
  core::Value last;                   // the last typed value (nil when nothing was read)
  std::vector<std::string> sections;  // the sections walked
  std::vector<std::string> keys;      // the keys of the last section walked
  core::Array values;                 // the typed values of every section, in order
};

// Loads an INI file (every section, one section, or one key) into the settings as members
// "SECTION_Key", each entry typed by typeIniEntry. With `noSet` nothing is stored. A missing or
// unreadable file loads nothing and says nothing; a value that cannot be stored is noted in the
// debug output and the loading goes on.
IniData DATAFROMINI(const std::filesystem::path& file, const std::optional<std::string>& section = {},
                    const std::optional<std::string>& key = {}, bool noSet = false);

// The same walk and typing, into a hash keyed by the bare key name (a key repeated in a later
// section replaces the earlier value).
core::Value HASHFROMINI(const std::filesystem::path& file, const std::optional<std::string>& section = {},
                        const std::optional<std::string>& key = {});

// Reads without storing, with the short typing (typeIniEntryShort). With a key, or with no section,
// the plain list of values; with only a section, {keys, values}.
core::Value INFOFROMINI(const std::filesystem::path& file, const std::optional<std::string>& section = {},
                        const std::optional<std::string>& key = {});

}  // namespace noravik::foundation
