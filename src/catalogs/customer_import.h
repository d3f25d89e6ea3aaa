#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "data/dataset_append_xls.h"
#include "data/dataset_dbf.h"

namespace noravik::catalogs {

struct CustomerImportOptions {
  bool lUpdate = false;       // "Modificar si existe": the sheet's columns overwrite customers that exist
  bool lUpper = false;        // "Texto Mayúsculas"
  std::string cStatus = "A";  // STATUS of customers whose row gives none
  std::function<void(int, int)> progress;
};

// The customer field an ordinary heading names ("Razón Social" -> "NOMBRE", "C.P." -> "CODPOSTAL",
// "Régimen Fiscal" -> "REGFISCAL"...); empty text for a heading it does not know.
std::string customerFieldOf(const std::string& header);

// Appends the customers of a workbook to `ds` (a clone in the customer window's order). Ordered by
// "RFC", the key column is the RFC and each new customer gets the next free key under the table's
// lock; otherwise the key column is the customer key, zero-filled to the key width. Without a column
// marked "*", the RFC or key column is the key. Headings are field names or ordinary Spanish headings.
// Every row's fate is in the result: a row whose RFC is malformed, whose postal code is not five
// digits, whose name cell is empty, whose regime or CFDI use is not in the SAT's catalog, whose key
// came before in the workbook, or with a value too long for its field is refused whole; one without a postal
// code comes in with a note. The ledger (balances, purchase totals) is never written from a workbook. The
// regime and the CFDI use are stored as the SAT's catalogs write them. With lUpdate a customer that exists
// takes every column of the sheet but its key, or only the columns marked "<" when the sheet marks some (the
// others are named in `keptColumns`).
data::AppendXlsResult importCustomers(data::TDBFDataSet& ds, const std::filesystem::path& file,
                                      const CustomerImportOptions& options);

}  // namespace noravik::catalogs
