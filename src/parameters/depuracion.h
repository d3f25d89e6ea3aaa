#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/date.h"

namespace noravik::parameters {

// Rows of another table that belong to a main row: those whose `keyFields` equal the main row's.
struct TablaDependiente {
  std::string table;
  std::vector<std::string> keyFields;
};

// One yearly purge: the rows of `table` whose `dateField` falls in the year, with their dependents.
struct DepuracionAnual {
  std::string table;
  std::string dateField = "FECHA";
  std::vector<TablaDependiente> dependents;
};

// Fiscal records are kept five years: the newest year that may be purged on `today`.
int ultimoAnioDepurable(const core::Date& today);

struct ResultadoDepuracion {
  bool done = false;
  int rows = 0;         // main rows deleted (or found, when not done)
  int dependents = 0;   // dependent rows deleted (or found)
  std::string message;  // why nothing was done
};

// Asked with the counts before anything is deleted; false leaves every table as it was.
using ConfirmaConteo = std::function<bool(int rows, int dependents)>;

// The purge of one year: refused for a year less than five years back; the main table and its
// dependents are locked together (a table held elsewhere refuses the whole purge, naming it), the
// rows are counted and confirmed, then every row and its dependents are deleted in one transaction.
ResultadoDepuracion depurarAnio(const std::filesystem::path& dataFolder, const DepuracionAnual& purge,
                                int year, const core::Date& today, const ConfirmaConteo& confirm,
                                int lockSeconds = 5);

// Packs a table: opened exclusively (refused with a message while anyone has it open), its kept rows
// written into a new file that replaces the old one at once, its indexes rebuilt. Empty text when
// packed, else the reason.
std::string empacarTabla(const std::filesystem::path& dataFolder, const std::string& table);

// The same for a table the running program holds: the program's own data sets on it (those of every
// registered data source of the data folder: the start-up tables and the windows' copies) are closed
// for the pack and opened again after it, with their order, scope and filter, at their first row.
// Refused, naming the table, while one of them is in the middle of an edit or a transaction, or while
// another workstation has the table open; the program's handles are opened again either way.
std::string empacarTablaDelPrograma(const std::filesystem::path& dataFolder, const std::string& table);

// Deletes the users' action logs ("*.txt" of the "Bitacoras" folder of the users folder); the count.
int borrarBitacoras(const std::filesystem::path& usersFolder);

// The sealed, unstamped vouchers of documents already stamped: "[Tipo][Almacen][Serie][Folio].XML" of
// the XML folder, [Tipo] being "Fact_", "NCred_", "Pago_" or "Tras_" by the row's CFDDOCTO letter, (not its
// sub-folders) for each row of CFDDocs that carries a fiscal folio, and those of documents cancelled before
// their stamp, as their cancellation recorded them (the record then forgets them). A voucher still waiting
// for its stamp is never among them. Answers how many were deleted.
int borrarPreCfdTimbrados(const std::filesystem::path& dataFolder, const std::filesystem::path& xmlFolder,
                          bool multiAlmacen);

// Empties the temporary folder (its files, not its sub-folders). Refused, with the reason, when the
// folder is not set or is or holds one of `protectedFolders` (data, system, XML, users).
std::string vaciarTemporal(const std::filesystem::path& tempFolder,
                           const std::vector<std::filesystem::path>& protectedFolders,
                           int* deleted = nullptr);

}  // namespace noravik::parameters
