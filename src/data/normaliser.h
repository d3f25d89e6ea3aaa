#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/structure_file.h"
#include "data/structure_tables.h"
#include "platform/core/error.h"

namespace noravik::data {

// A table that cannot be brought to its structure without losing data, or that others have open.
// The table is left as it was.
class NormaliseError : public core::Error {
 public:
  using core::Error::Error;
};

enum class NormaliseOutcome { Created, Rebuilt, Unchanged };

struct NormaliseResult {
  std::string table;
  NormaliseOutcome outcome = NormaliseOutcome::Unchanged;
  uint32_t rows = 0;    // rows carried over by a rebuild
  int widenedKeys = 0;  // folio and customer-key fields zero-filled to a new width
};

struct NormaliseOptions {
  ReindexHook reindex;
  LogSink log;
  // Told after each row a rebuild carries over, for the busy box.
  std::function<void(uint32_t done, uint32_t total)> progress;
};

// The differences between a table's fields and its structure, one line per difference (empty when
// the table matches): fields compare in order by name, type, width and decimals.
std::vector<std::string> structureDifferences(const std::filesystem::path& table, const TableDef& def);

// Brings one table of the folder to its structure: creates it when missing; when any field differs
// it rebuilds the table under a temporary name, carrying every row over by field name (folio and
// customer keys that grew are zero-filled, a text field that became a memo keeps its text in the
// memo), and renames the rebuilt table over the old one once it is on disk. The old memo file stays
// and serves the rebuilt table, so the folder always holds the old table or the new one, whole.
// Needs the table closed everywhere (it is opened exclusively). Throws NormaliseError when a value
// would not fit its new field (nothing is changed then).
NormaliseResult normaliseTable(const std::filesystem::path& folder, const TableDef& def,
                               const NormaliseOptions& options = {});

// Normalises every table of the structure file; a table that fails is reported in the log and the
// run goes on. Returns the results of the tables that were handled.
std::vector<NormaliseResult> normaliseAll(const std::filesystem::path& folder, const StructureFile& structure,
                                          const NormaliseOptions& options = {});

}  // namespace noravik::data
