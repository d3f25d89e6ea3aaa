/*
 * Row-level helpers over the DBF tables a document save uses. They open all the tables on one
 * source, lock records by hand until releaseLocks, find rows through the "Folios" and "Clave"
 * orders, and write rows, throwing core::Error so the enclosing transaction can roll back.
 * documentFolio with take must run inside an open transaction, because lockFolioCounter checks for
 * one before it locks the counter.
 */
#include "documents/document_rows.h"

#include <algorithm>

#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/row_reading.h"
#include "data/table_use.h"
#include "data/transaction_rows.h"
#include "documents/document_save.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/dates.h"
#include "foundation/text/numbers.h"
#include "platform/core/error.h"

namespace noravik::documents {

using namespace data::row_reading;

namespace {

// A setting counts as yes only when it is stored as a logical true or as the text "Si" after
// trimming; a missing value or any other value is no.
bool siSetting(const char* name) {
  const Value v = foundation::APPDATA().get(name, Value());
  if (v.isLogical()) return v.asLogical();
  return v.isText() && trimmed(v.asText()) == "Si";
}

}  // namespace

std::string formKey(const std::string& concepto) {
  const std::string t = trimmed(concepto);
  // The key is cut at the first space, hyphen or colon of the trimmed text: "28:Tarjeta" gives
  // "28". Text without any of these is returned whole.
  const size_t end = t.find_first_of(" -:");
  return end == std::string::npos ? t : t.substr(0, end);
}

std::string trimmed(const std::string& s) {
  return std::string(foundation::trimBlanks(s));
}

std::string padded(const TDBFDataSet& ds, const char* field, const std::string& text) {
  // A negative field length counts as 0 and gives an empty string. With width 4, "12" becomes "12
  // " and "12345" becomes "1234".
  const size_t width = static_cast<size_t>(std::max(ds.FieldObject(field).length, 0));
  std::string s = text.substr(0, std::min(text.size(), width));
  s.resize(width, ' ');
  return s;
}

std::shared_ptr<TDBFDataSet> openTable(const std::shared_ptr<data::TDataSource>& source, const char* table,
                                       const char* context) {
  return data::useTable(table, source, context);
}

std::string linesKey(const TDBFDataSet& row) {
  return storedText(row, "ALMACEN") + storedText(row, "SERIE") + storedText(row, "FOLIO");
}

void forEachLine(TDBFDataSet& lines, const std::string& key, const std::function<void(TDBFDataSet&)>& f) {
  // Seek lands on the first row of the key, and the loop stops at the first row whose key differs,
  // so only that contiguous block is visited and deleted rows are skipped.
  lines.OrdSetFocus("Folios", {}, false);
  if (!lines.Seek(Value(key))) return;
  for (; !lines.Eof() && linesKey(lines) == key; lines.Skip())
    if (!lines.Deleted()) f(lines);
}

DocumentTables DocumentTables::open(const std::shared_ptr<data::TDataSource>& source, const char* context) {
  DocumentTables t;
  t.source = source;
  // Each open throws naming its table; the handles opened before a failure are released when t is
  // destroyed.
  auto use = [&](const char* table) { return openTable(source, table, context); };
  t.params = use("Params");
  t.facturas = use("Facturas");
  t.factPar = use("FactPar");
  t.cfdDocs = use("CFDDocs");
  t.cajaPago = use("CajaPago");
  t.clientes = use("Clientes");
  t.cxcDocs = use("CxCDocs");
  t.cuenxCob = use("CuenxCob");
  t.concepto = use("Concepto");
  t.mostrado = use("Mostrado");
  t.impParts = use("ImpParts");
  t.impDoctos = use("ImpDoctos");
  return t;
}

std::vector<TDBFDataSet*> DocumentTables::all() const {
  return {params.get(),  facturas.get(), factPar.get(),  cfdDocs.get(),  cajaPago.get(), clientes.get(),
          cxcDocs.get(), cuenxCob.get(), concepto.get(), mostrado.get(), impParts.get(), impDoctos.get()};
}

bool DocumentTables::lock(TDBFDataSet& ds, uint32_t recno) {
  // A lock is recorded only after RecLock succeeds, so releaseLocks unlocks exactly what was
  // taken.
  if (!ds.RecLock(recno)) return false;
  locked.emplace_back(&ds, recno);
  ds.Goto(recno);  // as stored now that it is held
  return true;
}

void DocumentTables::releaseLocks() {
  for (const auto& [ds, recno] : locked) ds->RecUnLock(recno);
  // Clearing the list makes a second release do nothing.
  locked.clear();
}

namespace {

// The fields put into the row in edit and the row written; a refused value gives the edit up.
void putAndPost(TDBFDataSet& ds, const Fields& fields, const std::string& what) {
  try {
    for (const auto& [name, value] : fields)
      if (ds.IsField(name)) ds.FieldPut(name, value);
  } catch (...) {
    // If a field is refused, the edit buffer is dropped before rethrowing, so the dataset is not
    // left in edit mode.
    ds.Cancel();
    throw;
  }
  if (!ds.Update(true)) throw core::Error("No se pudo grabar " + what + " de " + ds.cName + ".");
}

}  // namespace

uint32_t appendRow(TDBFDataSet& ds, const Fields& fields) {
  if (!ds.AddNew()) throw core::Error("No se pudo agregar un registro a " + ds.cName + ".");
  putAndPost(ds, fields, "un registro nuevo");
  return ds.RecNo();
}

void editRow(TDBFDataSet& ds, uint32_t recno, const Fields& fields) {
  ds.Goto(recno);
  // Both a record past the end and one whose Edit fails report the same "otra terminal" error.
  if (ds.Eof() || !ds.Edit())
    throw core::Error("No se pudo bloquear el registro " + std::to_string(recno) + " de " + ds.cName +
                      ": otra terminal lo está usando.");
  putAndPost(ds, fields, "el registro");
}

std::string walkInKey(const TDBFDataSet& clientes) {
  std::string clave = trimmed(foundation::appdataGet<std::string>("CONFIG_ClaveMostrador", "1"));
  const int width = clientes.FieldObject("CLAVE").length;
  if (!clave.empty() && clave.find_first_not_of("0123456789") == std::string::npos &&
      static_cast<int>(clave.size()) < width)
    clave.insert(0, static_cast<size_t>(width) - clave.size(), '0');
  return clave;
}

std::string customerName(TDBFDataSet* clientes, const std::string& clave) {
  // Seek uses the table's current order. A null table or a missing key gives an empty name.
  return clientes && clientes->Seek(Value(clave)) ? cfdi_xml::fieldTrim(clientes, "NOMBRE") : std::string();
}

uint32_t invoiceRecno(DocumentTables& t, const std::string& serie, const std::string& folio) {
  // Series and folio are each padded to their field widths to form the Folios key; the first
  // matching record wins, and 0 is returned when there is none.
  const auto rows = data::rowsUnder(
      *t.facturas, "Folios", padded(*t.facturas, "SERIE", serie) + padded(*t.facturas, "FOLIO", folio));
  return rows.empty() ? 0 : rows.front();
}

Decimal customerSaldo(DocumentTables& t, const std::string& cliente) {
  TDBFDataSet& c = *t.clientes;
  c.OrdSetFocus("Clave", {}, false);
  return c.Seek(Value(padded(c, "CLAVE", cliente))) ? numberField(c, "SALDO") : Decimal();
}

std::optional<DatosDocumentoMas> readMoreData(const std::shared_ptr<data::TDataSource>& source,
                                              TDBFDataSet& n, TDBFDataSet& c, const std::string& serie,
                                              const std::string& folio) {
  const auto found = data::rowsUnder(n, "Folios", padded(n, "SERIE", serie) + padded(n, "FOLIO", folio));
  if (found.empty()) return std::nullopt;
  data::ScopedDataSetState keep(n);
  n.Goto(found.front());
  DatosDocumentoMas d;
  d.serie = textField(n, "SERIE");
  d.folio = textField(n, "FOLIO");
  d.status = textField(n, "STATUS");
  d.fCancelada = data::dateField(n, "FCANCELADA");
  d.comCancela = textField(n, "COMCANCELA");
  c.OrdSetFocus("Clave", {}, false);
  // c is left on the Clave order. A customer who is not found leaves nombreCliente at its default.
  if (c.Seek(Value(storedText(n, "CLIENTE")))) d.nombreCliente = textField(c, "NOMBRE");
  // Only this document's mails: the rows of its own series and folio.
  auto mails = data::ZDBUSE("CFDMail", true, source);
  // When CFDMail cannot be opened, relacionados stays empty. The mail key joins the header's
  // stored series and folio rather than the caller's arguments.
  if (mails)
    for (uint32_t r : data::rowsUnder(*mails, "Folios", storedText(n, "SERIE") + storedText(n, "FOLIO"))) {
      mails->Goto(r);
      d.relacionados.push_back({textField(*mails, "USUARIO"), textField(*mails, "CORREO"),
                                foundation::ZDTOSTR(data::dateField(*mails, "FECHA"), "dd-mmm-yyyy"),
                                textField(*mails, "HORA"), std::nullopt});
    }
  return d;
}

std::pair<std::string, std::string> documentFolio(TDBFDataSet& p, const FolioCounter& c, bool take) {
  // Approved folio ranges need the series table, which this edition does not install.
  if (siSetting("CFD_FoliosSAT")) {
    if (take) throw core::Error(c.sinFolios, c.context);
    return {};
  }
  // The counter is locked before it is read, so stations taking a folio at the same moment wait on
  // each other.
  if (take) lockFolioCounter(p, c.context);
  data::ScopedDataSetState keep(p);
  p.GoTop();
  if (p.Eof()) {
    if (take) throw core::Error(c.sinFolios, c.context);
    return {};
  }
  std::string serie = textField(p, c.serieField);
  if (serie.empty() && c.fallbackSerieField) serie = textField(p, c.fallbackSerieField);
  const int digits = foundation::appdataGet<int>("nFolioDigs", 6);
  std::string folio = textField(p, c.folioField);
  TDBFDataSet& n = *c.documents;
  n.OrdSetFocus("Folios", {}, false);
  // Each pass raises the folio and zero-fills it to digits (6 unless nFolioDigs says otherwise).
  // If the result already exists among the documents, the loop raises it again, so the counter
  // skips past every folio in use.
  do {
    try {
      folio = foundation::ZFILLZERO(folio, digits, Decimal(1));
    } catch (const core::NumericError&) {
      // A numeric error while raising counts as the limit: the folio becomes all nines.
      folio = std::string(static_cast<size_t>(digits), '9');
    }
    // An all-nines folio, such as "999999" with 6 digits, is the limit: take throws, and a preview
    // returns the series with an empty folio.
    if (folio.find_first_not_of('9') == std::string::npos) {
      const std::string limit = "El Límite de Folios se ha alcanzado,\r\nFolio: " + folio + "\r\n" +
                                "Notifique a Administración para cambio de Serie";
      if (take) throw core::Error(limit, c.context);
      return {serie, {}};
    }
  } while (n.Seek(Value(padded(n, "SERIE", serie) + padded(n, "FOLIO", folio))));
  if (take) {
    // The folio taken is written back as the new counter value, so the next save starts from it.
    editRow(p, p.RecNo(), {{c.folioField, folio}});
    p.FilUnlock();  // the transaction keeps the lock until it ends
  }
  return {serie, folio};
}

}  // namespace noravik::documents
