#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/structure_file.h"

namespace noravik::data {

// Receives the lines a maintenance run writes to its log window.
using LogSink = std::function<void(const std::string&)>;

// Builds the indexes of one table after it was created or rebuilt (the index catalogue's owner
// supplies it). Gets the table file and the table's name as the structure file writes it.
using ReindexHook = std::function<void(const std::filesystem::path& table, const std::string& name)>;

// The table file of that name in the folder: "<name>.dbf" in any letter case (the data come from a
// case-insensitive platform). nullopt when there is none.
std::optional<std::filesystem::path> findTableFile(const std::filesystem::path& folder,
                                                   std::string_view name);

// True when the folder holds at least one table file.
bool folderHasTables(const std::filesystem::path& folder);

// Creates the table of `def` in the folder with its initial rows when `withRows`, replacing a table
// of that name. The table is built under a temporary name and renamed into place once it is on disk,
// so the folder holds either the old table or the whole new one. Returns the table's path.
std::filesystem::path createTable(const std::filesystem::path& folder, const TableDef& def, bool withRows);

// Prefix of the temporary files that table builds leave behind when they are interrupted.
inline constexpr const char* kTemporaryPrefix = "~ntmp_";

// Removes the temporary files that an interrupted build of that table (or of any table, when `name` is
// empty) left in the folder. The tables themselves are never touched.
void removeBuildLeftovers(const std::filesystem::path& folder, std::string_view name = {});

}  // namespace noravik::data
