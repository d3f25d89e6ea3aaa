/*
 * Shared table work for the complements. It builds a document's key with each part padded to its
 * field's width. It walks, deletes and appends one document's rows in the "Folios" order, runs
 * work inside a transaction, and replaces a document's stored address. It also turns grid values
 * into text, numbers, item keys and cleaned typed text. Deletions collect record numbers before
 * deleting anything, and an addition whose fill throws cancels the pending row.
 */
#include "complements/complement_rows.h"

#include <vector>

#include "data/row_fields.h"
#include "foundation/text/chars.h"
#include "platform/core/error.h"

namespace noravik::complements {

namespace {

std::string padTo(const data::TDBFDataSet& ds, std::string_view field, const std::string& text) {
  std::string out = text;
  const int width = ds.FieldObject(field).length;
  // Pads with blanks or cuts to the field width. With width 3, "A" becomes "A  " and "ABCD"
  // becomes "ABC". A width of 0 or less leaves the text unchanged.
  if (width > 0) out.resize(static_cast<size_t>(width), ' ');
  return out;
}

// Deletes the rows at `recnos` (found first: deleting takes a row out of the order being walked).
void deleteRecords(data::TDBFDataSet& ds, const std::vector<uint32_t>& recnos, const std::string& error,
                   const char* process) {
  for (uint32_t recno : recnos) {
    ds.Goto(recno);
    // Rows already deleted are passed over. On a failing delete the error is thrown, and the rows
    // deleted before it stay gone unless the transaction rolls back.
    if (!ds.Deleted() && !ds.Delete()) throw core::Error(error, process, {});
  }
}

// Adds a row with the document's key, its kind in `kindField` where the table has that field, and
// lets `fill` set the rest; a failing fill leaves no row.
void addKeyedRow(data::TDBFDataSet& ds, const char* kindField, const DocumentoClave& clave,
                 const std::function<void(data::TDBFDataSet&)>& fill, const std::string& addError,
                 const std::string& saveError, const char* process) {
  if (!ds.AddNew()) throw core::Error(addError, process, {});
  try {
    // Tables without the kind field get only the warehouse, serie and folio.
    if (ds.IsField(kindField)) ds.FieldPut(kindField, clave.tipo);
    ds.FieldPut("ALMACEN", clave.almacen);
    ds.FieldPut("SERIE", clave.serie);
    ds.FieldPut("FOLIO", clave.folio);
    fill(ds);
  } catch (...) {
    // Discards the pending new row before passing the error on.
    ds.Cancel();
    throw;
  }
  // `Update(true)` runs outside the try block, so a failing save throws without `Cancel`.
  if (!ds.Update(true)) throw core::Error(saveError, process, {});
}

}  // namespace

std::string folioKey(const data::TDBFDataSet& ds, const DocumentoClave& clave) {
  std::string key;
  // The parts must follow the same order and widths as the "Folios" tag, or the scope and seek
  // miss the rows.
  if (ds.IsField("CFDTIPO")) key += padTo(ds, "CFDTIPO", clave.tipo);
  key += padTo(ds, "ALMACEN", clave.almacen);
  key += padTo(ds, "SERIE", clave.serie);
  key += padTo(ds, "FOLIO", clave.folio);
  return key;
}

void inTransaction(data::TDBFDataSet& ds, const std::function<void()>& work) {
  const auto& source = ds.oDataSource();
  source->BeginTrans();
  try {
    work();
    source->CommitTrans();
  } catch (...) {
    source->RollBackTrans();
    throw;
  }
}

void forEachRowOf(data::TDBFDataSet& ds, const DocumentoClave& clave, const std::function<void()>& row) {
  data::ScopedDataSetState keep(ds);
  ds.OrdSetFocus("Folios", {}, false);
  const std::string key = folioKey(ds, clave);
  // The same key as both top and bottom limits the walk to this document's rows.
  ds.SetScope(core::Value(key), core::Value(key));
  for (ds.GoTop(); !ds.Eof(); ds.Skip()) row();
}

bool firstRowOf(data::TDBFDataSet& ds, const DocumentoClave& clave, const std::function<void()>& row) {
  data::ScopedDataSetState keep(ds);
  ds.OrdSetFocus("Folios", {}, false);
  const std::string key = folioKey(ds, clave);
  // Only the `Seek` result decides whether a row exists; the key of the found row is not compared
  // again here.
  ds.ClearScope();
  if (!ds.Seek(core::Value(key))) return false;
  row();
  return true;
}

size_t deleteRowsOf(data::TDBFDataSet& ds, const DocumentoClave& clave) {
  std::vector<uint32_t> recnos;
  // Record numbers are gathered first, because deleting while walking would change the scoped
  // order under the loop.
  forEachRowOf(ds, clave, [&] { recnos.push_back(ds.RecNo()); });
  deleteRecords(ds, recnos, "No se pudo borrar un registro de " + ds.cName, "Complementos");
  return recnos.size();
}

void appendRow(data::TDBFDataSet& ds, const DocumentoClave& clave,
               const std::function<void(data::TDBFDataSet&)>& fill) {
  addKeyedRow(ds, "CFDTIPO", clave, fill, "No se pudo agregar un registro a " + ds.cName,
              "No se pudo grabar un registro en " + ds.cName, "Complementos");
}

// Unlike `folioKey`, TIPO is always included; the table is not checked for the field.
std::string addressKey(const data::TDBFDataSet& ds, const DocumentoClave& clave) {
  return padTo(ds, "TIPO", clave.tipo) + padTo(ds, "ALMACEN", clave.almacen) +
         padTo(ds, "SERIE", clave.serie) + padTo(ds, "FOLIO", clave.folio);
}

void replaceAddressOf(data::TDBFDataSet& ds, const DocumentoClave& clave,
                      const std::function<void(data::TDBFDataSet&)>& fill) {
  const std::string key = addressKey(ds, clave);
  inTransaction(ds, [&] {
    std::vector<uint32_t> stored;
    {
      data::ScopedDataSetState keep(ds);
      // The scope is cleared so the seek searches the whole current order.
      ds.ClearScope();
      // The walk stops at the first row whose stored key fields differ from `key`, or at the end
      // of the table.
      for (bool found = ds.Seek(core::Value(key)); found && !ds.Eof(); ds.Skip()) {
        if (data::storedText(ds, "TIPO") + data::storedText(ds, "ALMACEN") + data::storedText(ds, "SERIE") +
                data::storedText(ds, "FOLIO") !=
            key)
          break;
        stored.push_back(ds.RecNo());
      }
    }
    // The deletion and the new row share one transaction, so a failing add also undoes the
    // deletion when this transaction rolls back.
    deleteRecords(ds, stored, "No se pudo borrar la dirección anterior", "Direcciones");
    addKeyedRow(ds, "TIPO", clave, fill, "No se pudo agregar la dirección", "No se pudo grabar la dirección",
                "Direcciones");
  });
}

std::string positionText(const core::Value& v) {
  // Text is trimmed, a number gives its text, an empty date gives "", and any other kind of value
  // gives "".
  if (v.isText()) return std::string(foundation::trimBlanks(v.asText()));
  if (v.isNumber()) return v.asNumber().toString();
  if (v.isDate()) return v.asDate().isEmpty() ? std::string() : v.asDate().toString();
  return {};
}

core::Decimal positionNumber(const core::Value& v) {
  if (v.isNumber()) return v.asNumber();
  if (v.isText()) {
    std::string digits;
    // Thousands commas are dropped before parsing, so "1,234.50" becomes 1234.50. Text that still
    // cannot be parsed gives 0.
    for (char c : v.asText())
      if (c != ',') digits += c;
    if (auto d = core::Decimal::parse(digits)) return *d;
  }
  return core::Decimal(0);
}

std::string keyOfItem(std::string_view item) {
  const std::string text(foundation::trimBlanks(item));
  // Only the first hyphen counts. " A1 - Norte " trims to "A1 - Norte", and the part before the
  // hyphen trims to "A1".
  const size_t hyphen = text.find('-');
  if (hyphen == std::string::npos) return text;
  return std::string(foundation::trimBlanks(std::string_view(text).substr(0, hyphen)));
}

std::string cleanTypedText(std::string_view text) {
  std::string out;
  // A pending blank is written only before the next visible character when output already exists,
  // so leading and trailing blanks vanish. "  a \t b\n" gives "a b". A line break adds no blank:
  // "a\nb" gives "ab".
  bool blank = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') continue;
    if (c == ' ' || c == '\t') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace noravik::complements
