/*
 * Maintenance tasks on the data and working folders. depurarAnio removes one year's rows from a
 * main table together with their dependent rows. It opens its own data source, locks every table
 * involved and gathers the row numbers. It then asks the caller to confirm the counts and deletes
 * everything in one transaction. empacarTablaDelPrograma closes the program's open copies of a
 * table, packs the table through empacarTabla and reopens them. The remaining functions delete log
 * files, sealed or cancelled voucher XML files, and the files in the temporary folder.
 */
#include "parameters/depuracion.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include "cfdi_services/precfd_cancelados.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "data/structure_tables.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/table.h"

namespace noravik::parameters {

namespace fs = std::filesystem;

namespace {

// Years kept untouched; with today in year Y, only Y - 5 and earlier can be purged.
constexpr int kAniosConservados = 5;

// Trims spaces only; tabs and other blanks stay.
std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

std::string withoutBlanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

// Each raw field value is followed by 0x1f, so "AB"+"C" and "A"+"BC" give different keys; values
// compare as stored, padding included.
std::string keyOf(dbf::Table& t, const std::vector<int>& fields) {
  std::string key;
  for (int f : fields) {
    key += t.rawField(f);
    key += '\x1f';
  }
  return key;
}

bool sameOrInside(const fs::path& a, const fs::path& b) {
  // a lies in b (or is b)
  std::error_code ec;
  // weakly_canonical resolves the part of the path that exists; if a call fails, ec is set and the
  // result is empty.
  auto ca = fs::weakly_canonical(a, ec).lexically_normal().string();
  auto cb = fs::weakly_canonical(b, ec).lexically_normal().string();
  while (ca.size() > 1 && ca.back() == '/') ca.pop_back();
  while (cb.size() > 1 && cb.back() == '/') cb.pop_back();
  // The "/" appended to b keeps "/tmp/ab" from counting as inside "/tmp/a".
  return ca == cb || ca.rfind(cb + "/", 0) == 0;
}

}  // namespace

int ultimoAnioDepurable(const core::Date& today) {
  return today.year() - kAniosConservados;
}

ResultadoDepuracion depurarAnio(const fs::path& dataFolder, const DepuracionAnual& purge, int year,
                                const core::Date& today, const ConfirmaConteo& confirm, int lockSeconds) {
  ResultadoDepuracion out;
  // Refused years return a message with done left false.
  if (year > ultimoAnioDepurable(today)) {
    out.message = "Sólo se pueden depurar años de " + std::to_string(ultimoAnioDepurable(today)) +
                  " o anteriores: la información de los últimos cinco años debe conservarse.";
    return out;
  }
  // Data sets of their own: the scopes and locks of this run never reach the windows' data sets.
  auto source = std::make_shared<data::TDataSource>(dataFolder);
  // The main table comes first, so sets[d + 1] is always dependents[d]'s table.
  std::vector<std::string> names = {purge.table};
  for (const auto& d : purge.dependents) names.push_back(d.table);
  std::vector<std::shared_ptr<data::TDBFDataSet>> sets;
  dbf::WaitPolicy wait{std::chrono::seconds(lockSeconds), std::chrono::milliseconds(100), {}, {}};
  // Unlocks every table already locked; it is called on each early return and at the end.
  auto release = [&] {
    for (auto& s : sets)
      if (s->lOpen()) s->table().unlockAll();
  };
  for (const auto& name : names) {
    if (!data::findTableFile(dataFolder, name)) {
      out.message = "No existe la tabla " + name + "; no se depuró nada.";
      release();
      return out;
    }
    auto ds = data::TDBFDataSet::make(source, name);
    try {
      ds->Open();
    } catch (const core::Error& e) {
      out.message = "No se pudo abrir la tabla " + name + ": " + e.description();
      release();
      return out;
    }
    dbf::Table& t = ds->table();
    // Each table is locked as a whole file, waiting up to lockSeconds; if one table can't be
    // locked, all earlier locks are released and nothing is purged.
    if (dbf::waitFor(wait, [&] { return t.tryLockFile(); }) != dbf::WaitResult::Acquired) {
      out.message = "La tabla " + name + " está en uso en otra estación; no se depuró nada.";
      release();
      return out;
    }
    sets.push_back(ds);
  }

  // What goes: the year's main rows, and the dependents of each.
  dbf::Table& main = sets[0]->table();
  const int dateField = main.requireField(purge.dateField);
  std::vector<uint32_t> mainRows;
  std::vector<std::set<std::string>> keys(purge.dependents.size());
  std::vector<std::vector<int>> mainKeyFields(purge.dependents.size());
  for (size_t d = 0; d < purge.dependents.size(); ++d)
    for (const auto& f : purge.dependents[d].keyFields) mainKeyFields[d].push_back(main.requireField(f));
  const uint32_t count = main.recordCount();
  // A date field holds "yyyymmdd": the year is compared as stored, without building a date per row.
  char yearText[8];
  // Zero-padded to four digits, for example 987 gives "0987"; the 8-byte buffer holds up to seven
  // digits.
  std::snprintf(yearText, sizeof yearText, "%04d", year);
  for (uint32_t r = 1; r <= count; ++r) {
    main.goTo(r);
    if (main.deleted()) continue;
    // Compares the first four stored characters, the year of "yyyymmdd", with yearText.
    if (main.rawField(dateField).substr(0, 4) != yearText) continue;
    mainRows.push_back(r);
    // For each dependent table, the purged row's key is collected for that table's key fields.
    for (size_t d = 0; d < purge.dependents.size(); ++d) keys[d].insert(keyOf(main, mainKeyFields[d]));
  }
  std::vector<std::vector<uint32_t>> depRows(purge.dependents.size());
  for (size_t d = 0; d < purge.dependents.size(); ++d) {
    dbf::Table& t = sets[d + 1]->table();
    std::vector<int> fields;
    for (const auto& f : purge.dependents[d].keyFields) fields.push_back(t.requireField(f));
    const uint32_t n = t.recordCount();
    for (uint32_t r = 1; r <= n; ++r) {
      t.goTo(r);
      // A dependent row goes when its key matches the key of any purged main row.
      if (!t.deleted() && keys[d].count(keyOf(t, fields))) depRows[d].push_back(r);
    }
    out.dependents += static_cast<int>(depRows[d].size());
  }
  out.rows = static_cast<int>(mainRows.size());
  // The counts are offered before anything is deleted; with no confirm callback the purge goes
  // ahead.
  if (confirm && !confirm(out.rows, out.dependents)) {
    out.message = "Depuración cancelada.";
    release();
    return out;
  }
  try {
    source->BeginTrans();
    // Dependent rows are deleted before the main rows, all inside the one transaction.
    for (size_t d = 0; d < depRows.size(); ++d) {
      dbf::Table& t = sets[d + 1]->table();
      for (uint32_t r : depRows[d]) {
        t.goTo(r);
        t.deleteRecord();
      }
    }
    for (uint32_t r : mainRows) {
      main.goTo(r);
      main.deleteRecord();
    }
    source->CommitTrans();
    out.done = true;
  } catch (const core::Error& e) {
    if (source->inTransaction()) source->RollBackTrans();
    // After a rollback the message says nothing was purged, and done stays false.
    out.message = "No se depuró nada: " + e.description();
  }
  release();
  return out;
}

std::string empacarTabla(const fs::path& dataFolder, const std::string& table) {
  if (!data::findTableFile(dataFolder, table)) return "No existe la tabla " + table + ".";
  auto source = std::make_shared<data::TDataSource>(dataFolder);
  auto ds = data::TDBFDataSet::make(source, table);
  // Opening unshared makes the open fail while any other user has the table, and that failure is
  // reported as "in use".
  ds->lShared = false;
  try {
    ds->Open();
  } catch (const core::Error&) {
    return "La tabla " + table + " está en uso; no se compactó.";
  }
  try {
    ds->Pack();
    ds->Close();
  } catch (const core::Error& e) {
    return "No se compactó la tabla " + table + ": " + e.description();
  }
  // An empty string means the pack succeeded.
  return {};
}

std::string empacarTablaDelPrograma(const fs::path& dataFolder, const std::string& table) {
  const std::string key = core::asciiUpper(table);
  std::vector<std::shared_ptr<data::TDBFDataSet>> held;
  for (const auto& shared : foundation::APPDATA().dataSources) {
    auto source = std::dynamic_pointer_cast<data::TDataSource>(shared);
    std::error_code ec;
    // Only data sources whose folder is the same directory as dataFolder are searched; the name
    // comparison ignores letter case.
    if (!source || !fs::equivalent(source->folder(), dataFolder, ec)) continue;
    for (auto& ds : source->liveDataSets()) {
      if (!ds->lOpen() || core::asciiUpper(ds->cName) != key) continue;
      // Any pending edit or open transaction refuses the pack before any data set has been closed.
      if (ds->editMode() != data::EditMode::None || source->inTransaction())
        return "La tabla " + table + " se está modificando en una ventana; no se compactó.";
      held.push_back(ds);
    }
  }
  for (auto& ds : held) {
    // The state is saved before closing so each window's data set can be restored after the
    // reopen.
    ds->SaveState();
    ds->Close();
  }
  std::string why = empacarTabla(dataFolder, table);
  for (auto& ds : held) {
    try {
      ds->Open();
      ds->RestoreState();
      ds->GoTop();  // row numbers changed with the pack
    } catch (const core::Error& e) {
      // Reopen errors are appended to the pack's message, separated by CRLF.
      why += (why.empty() ? "" : "\r\n") +
             ("No se pudo volver a abrir la tabla " + table + ": " + e.description());
    }
  }
  return why;
}

int borrarBitacoras(const fs::path& usersFolder) {
  int n = 0;
  std::error_code ec;
  fs::path logs;
  for (const auto& e : fs::directory_iterator(usersFolder, ec))
    if (e.is_directory(ec) && core::asciiUpper(e.path().filename().string()) == "BITACORAS") logs = e.path();
  if (logs.empty()) return 0;
  // Removes every .txt file of the Bitacoras folder, whatever the user; only successful removals
  // are counted.
  for (const auto& e : fs::directory_iterator(logs, ec)) {
    if (!e.is_regular_file(ec) || core::asciiUpper(e.path().extension().string()) != ".TXT") continue;
    if (fs::remove(e.path(), ec)) ++n;
  }
  return n;
}

int borrarPreCfdTimbrados(const fs::path& dataFolder, const fs::path& xmlFolder, bool multiAlmacen) {
  // With no XML folder nothing is read or removed.
  if (xmlFolder.empty()) return 0;
  std::set<std::string> deletable;  // upper-cased names
  if (const auto cfdDocs = data::findTableFile(dataFolder, "CFDDocs")) {
    auto table = dbf::Table::open(*cfdDocs, dbf::OpenMode::ReadOnly);
    const int tipo = table->fieldIndex("CFDDOCTO"), almacen = table->fieldIndex("ALMACEN"),
              serie = table->fieldIndex("SERIE"), folio = table->fieldIndex("FOLIO"),
              uuid = table->fieldIndex("FOLFISCAL");
    // When the key columns are missing, CFDDocs adds no names; the cancelled list below still
    // applies.
    if (tipo >= 0 && serie >= 0 && folio >= 0 && uuid >= 0) {
      const uint32_t n = table->recordCount();
      for (uint32_t r = 1; r <= n; ++r) {
        table->goTo(r);
        // Only rows with a fiscal folio, meaning stamped documents, are considered.
        if (table->deleted() || trimmed(table->value(uuid).asText()).empty()) continue;
        // The sealed file's prefix follows the document's class letter.
        const std::string letter = trimmed(table->value(tipo).asText());
        const char* prefix = letter == "F"   ? "Fact_"
                             : letter == "N" ? "NCred_"
                             : letter == "P" ? "Pago_"
                             : letter == "T" ? "Tras_"
                                             : nullptr;
        // Class letters other than F, N, P and T give no file name.
        if (!prefix) continue;
        std::string name = prefix;
        // The warehouse is part of the name only in multi-warehouse mode and only when the column
        // exists.
        if (multiAlmacen && almacen >= 0) name += table->value(almacen).asText();
        name += table->value(serie).asText() + trimmed(table->value(folio).asText());
        // Blanks are removed and the name upper-cased; for example class F, series "A " and folio
        // " 12" give "FACT_A12.XML".
        deletable.insert(core::asciiUpper(withoutBlanks(name) + ".XML"));
      }
    }
  }
  // Vouchers of documents cancelled before they were stamped, as their cancellation recorded them.
  std::map<std::string, std::string> cancelled;  // upper-cased -> as recorded
  for (const std::string& name : cfdi_services::preCfdCancelados(xmlFolder)) {
    cancelled.emplace(core::asciiUpper(name), name);
    // Cancelled vouchers may be deleted too.
    deletable.insert(core::asciiUpper(name));
  }
  int deleted = 0;
  std::set<std::string> gone;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(xmlFolder, ec)) {
    const std::string upper = core::asciiUpper(e.path().filename().string());
    // Only regular files that are not symlinks are removed, and only when their upper-cased name
    // is in the set.
    if (!e.is_regular_file(ec) || e.is_symlink(ec) || !deletable.count(upper)) continue;
    if (fs::remove(e.path(), ec)) ++deleted;
  }
  for (const auto& [upper, name] : cancelled)
    if (!fs::exists(xmlFolder / name, ec)) gone.insert(name);
  cfdi_services::olvidarPreCfdCancelados(xmlFolder, gone);
  return deleted;
}

std::string vaciarTemporal(const fs::path& tempFolder, const std::vector<fs::path>& protectedFolders,
                           int* deleted) {
  if (deleted) *deleted = 0;
  // Refuses an empty path, the root, or a path that is not a directory.
  if (tempFolder.empty() || tempFolder.lexically_normal() == "/" || !fs::is_directory(tempFolder))
    return "La carpeta temporal no está definida; no se vació.";
  for (const auto& p : protectedFolders) {
    if (p.empty()) continue;
    // Refuses when any protected folder is the temporary folder or lies inside it.
    if (sameOrInside(p, tempFolder))
      return "La carpeta temporal " + tempFolder.string() + " es o contiene la carpeta " + p.string() +
             "; no se vació.";
  }
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(tempFolder, ec)) {
    // Only top-level regular files are removed; subfolders and symlinks stay, and failed removals
    // are skipped without a message.
    if (!e.is_regular_file(ec) || e.is_symlink(ec)) continue;
    if (fs::remove(e.path(), ec) && deleted) ++*deleted;
  }
  return {};
}

}  // namespace noravik::parameters
