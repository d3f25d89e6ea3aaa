#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"

namespace noravik::data {

// What the search-and-replace tool is asked to do.
struct ReplaceOptions {
  std::string search;                      // "Buscar:"
  std::optional<std::string> replaceWith{};  // "Reemplazar con:" when checked
  bool inside = false;                     // "Dentro del Texto"
  bool useIndex = false;                   // "Usar Indice": visit the rows by the key of `indexField`
  std::string indexField{};                // cIndexName
};

// A table and the character fields checked in it.
struct ReplaceTarget {
  std::shared_ptr<TDBFDataSet> dataSet;
  std::vector<std::string> fields;
};

// A matching row that was not changed, and why.
struct ReplaceProblem {
  std::string table;
  std::string field;
  uint32_t recno = 0;
  std::string reason;
};

struct ReplaceProgress {
  std::string table;     // "Tabla"
  std::string field;     // "Campo"
  uint64_t matches = 0;  // "Incidencias"
  uint64_t record = 0;   // "Registros:"
  uint64_t recordMax = 0;
  size_t tableNo = 0;  // "Global:"
  size_t tables = 0;
};

struct ReplaceResult {
  uint64_t matches = 0;
  uint64_t replacements = 0;
  std::vector<ReplaceProblem> problems;
  bool cancelled = false;
};

// The search and replace of the administrator's tool, headless. For each field it first collects
// the numbers of the matching rows and then changes those rows, so a replacement that still matches
// ("A" by "AB" inside the text) is made exactly once per row and the run ends. A replacement longer
// than its field is not cut: the row stays as it was and the run reports it. Before changing a field
// that is part of an index key it asks `confirmKeyField`; without an answer function the user is
// asked. Rows are written under their record lock, so other workstations may keep working.
class zDBFReplace {
 public:
  // (table, field, rows to change): true to go on with that field.
  std::function<bool(const std::string&, const std::string&, uint64_t)> confirmKeyField;
  // Told after each row; false stops the run.
  std::function<bool(const ReplaceProgress&)> progress;
  // Key expressions of a table's tags (the index catalogue's by default).
  std::function<std::vector<std::string>(const std::string&)> tagKeys;

  ReplaceResult run(const std::vector<ReplaceTarget>& targets, const ReplaceOptions& options);

  // The closing message of a replacing run: "Se realizaron N reemplazos" and, when rows could not be
  // changed, how many and why.
  static std::string summary(const ReplaceResult& result);
};

// True when `field` appears as a name in the key expression.
bool keyUsesField(const std::string& key, const std::string& field);

}  // namespace noravik::data
