#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/structure_file.h"
#include "data/structure_tables.h"

namespace noravik::data {

// The file that says a data folder was made to receive a new company's tables. Creating a company
// writes it; the unattended install asks for it, because a folder without tables may as well be a
// network folder that is not mounted. The install removes it once the tables are in place.
inline constexpr const char* kNewFolderMarker = "EmpresaNueva.qvd";

void markFolderAsNew(const std::filesystem::path& folder);
bool folderMarkedAsNew(const std::filesystem::path& folder);

struct InstallOptions {
  // The run that start-up and company creation start by themselves.
  bool unattended = false;
  // The question shown before anything is written; false stops the install. The unattended install
  // refuses to run without it.
  std::function<bool(const std::string& question, const std::string& title)> confirm;
  // Tables already in the folder stay as they are: only the missing ones are created and indexed.
  bool keepExisting = false;
  ReindexHook reindex;
  LogSink log;
};

// A table of the structure file found in the folder, with its rows (deleted ones included, they can
// still be recalled); no count when the table cannot be read, which counts as holding rows.
struct ExistingTable {
  std::string name;
  std::optional<uint32_t> rows;
  bool holdsRows() const { return !rows || *rows > 0; }
};

// What an install would do to a folder: the tables it would create and those it would replace.
struct InstallPlan {
  std::vector<std::string> missing;
  std::vector<ExistingTable> existing;
  std::vector<ExistingTable> withRows() const;
};

InstallPlan planInstall(const std::filesystem::path& folder, const StructureFile& structure);

struct InstallResult {
  bool installed = false;
  std::vector<std::string> tables;  // the tables created
  bool indexed = false;             // the reindex hook ran for every table
  std::string message;              // why nothing was installed
};

// Creates every table of the structure file, with its first rows, in the data folder (replacing the
// tables there), then has each indexed. Throws StructureError or the table engine's errors when a
// table cannot be created; the tables created before stay.
InstallResult installData(const std::filesystem::path& folder, const StructureFile& structure,
                          const InstallOptions& options);

}  // namespace noravik::data
