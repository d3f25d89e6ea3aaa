#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/value.h"

namespace noravik::data {

// How a workbook is appended to a data set.
struct AppendXlsOptions {
  bool lUpdate = false;    // a row whose key exists updates the record's "<" columns
  bool lUpper = false;     // texts are stored in upper case
  bool lNoBlanks = false;  // blanks are removed from the key before it is sought
  bool lAll = false;       // every row is appended, key or not
  // With lUpdate and no column marked "<", every column of the sheet updates the record (but the key
  // and `aKeepOnUpdate`).
  bool lUpdateUnmarked = false;
  // Fields an update never writes (the record's own key in another order, say).
  std::vector<std::string> aKeepOnUpdate;
  // Fields no cell writes, new row or old (a ledger the program keeps, such as a balance).
  std::vector<std::string> aKeepFields;
  // The key text as the active order seeks it; by default padded with blanks to 15 characters.
  std::function<std::string(const std::string&)> bKey;
  // Told (cells read, rows x columns) while the workbook is read.
  std::function<void(int, int)> progress;
  // Ordinary headings the table understands: the field a header names when it is none itself, and the
  // key column when no header is marked "*" (see foundation::xlsRowsForAppend).
  std::function<std::string(const std::string&)> fieldOf;
  std::string keyField;
  // Why a row is refused before anything of it is written (empty text: it is written), given the
  // columns' fields and the row's values; and what to note on a row that is written.
  // Puts a row's cells in the form the table keeps (a code in the spelling of its catalog) before it is
  // checked and written, given the columns' fields.
  std::function<void(const std::vector<std::string>&, std::vector<core::Value>&)> prepareRow;
  std::function<std::string(const std::vector<std::string>&, const std::vector<core::Value>&)> refuseRow;
  std::function<std::string(const std::vector<std::string>&, const std::vector<core::Value>&)> noteRow;
  // A row with a value that does not fit is refused whole (nothing of it is written) instead of being
  // written without that value.
  bool lWholeRows = false;
  // After each row: the header names and the row's values.
  std::function<void(TDBFDataSet&, const std::vector<std::string>&, const std::vector<core::Value>&)>
      OnPostAppendXLS;
};

// What became of one row of the workbook.
struct AppendXlsRow {
  enum class Fate { Added, Updated, Unchanged, Refused };
  size_t row = 0;  // the sheet's row number
  std::string key;
  Fate fate = Fate::Added;
  std::string why;  // the reason of a refusal, or a note on a row written
};

struct AppendXlsResult {
  uint64_t appended = 0;
  uint64_t updated = 0;
  uint64_t skippedRows = 0;
  // Every row's fate, in sheet order.
  std::vector<AppendXlsRow> rows;
  // Headers that name no field of the table: their columns were not imported.
  std::vector<std::string> unknownColumns;
  // Columns of known fields that the updates left as they were (not marked "<", or kept), when a row
  // updated a record.
  std::vector<std::string> keptColumns;
  // Cells that could not be stored (a value too wide for its field, a text that is no date...):
  // "row N, FIELD: reason". The import goes on without them.
  std::vector<std::string> skippedCells;
};

// Appends the active sheet of a workbook to the data set. Row 1 names the fields: the column whose
// header ends in "*" is the key, a header that then ends in "<" marks a column that overwrites
// existing records. Every character of the cells is kept (apostrophes and line breaks included).
// Throws core::Error "No se encontraron datos suficientes para procesar..." when no column is the
// key, and the sheet layer's error when the file cannot be read; nothing is written then.
AppendXlsResult AppendFromXLS(TDBFDataSet& ds, const std::filesystem::path& file,
                              const AppendXlsOptions& options = {});

}  // namespace noravik::data
