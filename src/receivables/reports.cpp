/*
 * Builds the receivables reports' rows from the ledger tables. ReceivablesReader gathers one
 * customer's documents, each with its movements, and caches the concept names after the first
 * read. walk turns one document's movements into rows with a running balance, and the collection,
 * statement and selective functions decide which documents and rows to keep. fillReportTable loads
 * those rows into a memory table ordered by currency, customer, folio and date, while overdueRows
 * groups open past-due documents by ageing bucket. The rest builds the invoice history tabs, the
 * invoice summary panel and the movement receipt's path, data and phone number.
 */
#include "receivables/reports.h"

#include <algorithm>
#include <cctype>
#include <tuple>

#include "data/row_fields.h"
#include "foundation/files/names.h"
#include "foundation/text/chars.h"
#include "foundation/text/dates.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "receivables/trimmed.h"

namespace noravik::receivables {

using core::Date;
using core::Decimal;
using core::Value;
using data::TDBFDataSet;

namespace {

// Rounding to centavos first means a residue such as 0.004 counts as settled.
bool above0(const Decimal& d) {
  return d.round(2).sign() > 0;
}

// With no range every date is inside; both bounds are inclusive, and only operator< is used.
bool inside(const Date& d, const std::optional<std::pair<Date, Date>>& range) {
  return !range || (!(d < range->first) && !(range->second < d));
}

// An empty date on either side gives 0, not a day count; an earlier `later` gives a negative
// result.
long daysBetween(const Date& later, const Date& earlier) {
  if (later.isEmpty() || earlier.isEmpty()) return 0;
  return later.julianDay() - earlier.julianDay();
}

}  // namespace

ReceivablesReader::ReceivablesReader(LedgerTables tables) : t_(std::move(tables)) {}

// The table is read only on the first call, and later calls return the cached map; a repeated
// CLAVE keeps the last description read.
const std::map<std::string, std::string>& ReceivablesReader::conceptNames() {
  if (conceptsRead_) return concepts_;
  conceptsRead_ = true;
  TDBFDataSet& c = *t_.concepto;
  c.OrdSetFocus("CuenxCob", {}, false);
  for (c.GoTop(); !c.Eof(); c.Skip()) concepts_[data::textField(c, "CLAVE")] = data::textField(c, "DESCRIP");
  return concepts_;
}

// Two scoped walks on the "Cliente" orders: first the documents, indexed by serie+folio, then the
// movements, each appended to its document. Both scopes are cleared afterwards.
std::vector<ReceivablesReader::DocumentMovements> ReceivablesReader::customerLedger(
    const std::string& cliente) {
  std::vector<DocumentMovements> out;
  std::map<std::string, size_t> byKey;
  TDBFDataSet& docs = *t_.cxcDocs;
  docs.OrdSetFocus("Cliente", {}, false);
  docs.SetScope(Value(cliente), Value(cliente));
  for (docs.GoTop(); !docs.Eof(); docs.Skip()) {
    out.push_back({readReceivableDocument(docs), {}});
    // emplace keeps the first index, so with a repeated serie+folio all movements go to the first
    // such document.
    byKey.emplace(out.back().document.serie + out.back().document.folio, out.size() - 1);
  }
  docs.ClearScope();
  // One walk over the customer's movements, which its order keeps together by document and date.
  TDBFDataSet& m = *t_.cuenxCob;
  m.OrdSetFocus("Cliente", {}, false);
  m.SetScope(Value(cliente), Value(cliente));
  for (m.GoTop(); !m.Eof(); m.Skip()) {
    LedgerMovement mv = readLedgerMovement(m);
    // A movement whose serie+folio matches none of the customer's documents is dropped.
    if (const auto found = byKey.find(mv.serie + mv.folio); found != byKey.end())
      out[found->second].movements.push_back(std::move(mv));
  }
  m.ClearScope();
  return out;
}

namespace {

// The rows of one document's movements with their running balances.
struct Walked {
  // Rows in movement date order; `balance` is the unrounded sum of their signed amounts.
  std::vector<ReportRow> rows;
  Decimal balance;
  // The due date and date of the last walked movement, both left empty when nothing was walked.
  Date lastVence, lastAplica;
};

Walked walk(const ReceivablesReader::DocumentMovements& d, const std::map<std::string, std::string>& concepts,
            const std::optional<std::pair<Date, Date>>& range) {
  Walked w;
  std::vector<const LedgerMovement*> ms;
  for (const LedgerMovement& m : d.movements)
    if (inside(m.aplica, range)) ms.push_back(&m);
  // The yyyymmdd text sorts chronologically, and the stable sort keeps the ledger order of
  // same-day movements.
  std::stable_sort(ms.begin(), ms.end(), [](const LedgerMovement* a, const LedgerMovement* b) {
    return a->aplica.dtos() < b->aplica.dtos();
  });
  for (const LedgerMovement* m : ms) {
    const Decimal amount = signedDocumentAmount(*m, d.document.dollars);
    w.balance += amount;
    ReportRow r;
    r.cliente = d.document.cliente;
    r.moneda = d.document.dollars ? "USD" : "MXN";
    r.folio = d.document.folio;
    r.folioMovto = m->folioMovto;
    r.fecha = m->aplica;
    r.fvence = m->vence;
    const auto c = concepts.find(m->concepto);
    // Key, a space and the description, cut to the 25 characters of the table's Concepto field; an
    // unknown key keeps only the key and the space.
    r.concepto =
        foundation::leftChars(m->concepto + " " + (c == concepts.end() ? std::string() : c->second), 25);
    r.documento = m->documento;
    r.comentario = m->comentario;
    r.monto = amount;
    // The running balance stays unrounded, and each row shows it to the centavo.
    r.saldo = w.balance.round(2);
    w.rows.push_back(std::move(r));
    w.lastVence = m->vence;
    w.lastAplica = m->aplica;
  }
  return w;
}

// Open balance: working date minus the last movement's due date; with the last due on the 1st and
// the working date the 31st of the same month this gives 30. Settled: the last movement's date
// minus the document's due date, so a payment ten days after the due date gives 10.
long lateness(const Walked& w, const ReceivableDocument& doc, const Date& workingDate) {
  return above0(w.balance) ? daysBetween(workingDate, w.lastVence) : daysBetween(w.lastAplica, doc.vence);
}

}  // namespace

std::vector<ReportRow> collectionRows(ReceivablesReader& reader, const std::string& cliente,
                                      const CollectionOptions& options, const Date& workingDate) {
  std::vector<ReportRow> out;
  for (const auto& d : reader.customerLedger(cliente)) {
    // The range tests the document's own date here and then each movement's date in walk.
    if (!inside(d.document.aplica, options.rango)) continue;
    // Paid documents are judged by their stored balance, not by the walked one.
    if (!options.incluirPagados && !above0(d.document.saldo)) continue;
    Walked w = walk(d, reader.conceptNames(), options.rango);
    // A document with no movement inside the range gives no row.
    if (w.rows.empty()) continue;
    const long late = lateness(w, d.document, workingDate);
    for (ReportRow& r : w.rows) r.retraso = late;
    if (options.desglosar) {
      for (ReportRow& r : w.rows) out.push_back(std::move(r));
    } else {
      // The summary row keeps the first movement's date, concept and amount; only Saldo becomes
      // the final balance.
      ReportRow first = std::move(w.rows.front());
      first.saldo = w.balance.round(2);
      out.push_back(std::move(first));
    }
  }
  return out;
}

std::vector<ReportRow> statementRows(ReceivablesReader& reader, const std::string& cliente,
                                     const Date& workingDate) {
  std::vector<ReportRow> out;
  for (const auto& d : reader.customerLedger(cliente)) {
    // The stored balance decides, unlike the selective report, which uses the walked balance.
    if (!above0(d.document.saldo)) continue;
    Walked w = walk(d, reader.conceptNames(), std::nullopt);
    const long late = lateness(w, d.document, workingDate);
    for (ReportRow& r : w.rows) {
      r.retraso = late;
      out.push_back(std::move(r));
    }
  }
  return out;
}

std::vector<ReportRow> selectiveCollectionRows(ReceivablesReader& reader,
                                               const std::vector<ReceivableDocument>& docs,
                                               const Date& workingDate) {
  std::vector<ReportRow> out;
  std::map<std::string, std::vector<ReceivablesReader::DocumentMovements>> ledgers;
  for (const ReceivableDocument& doc : docs) {
    auto& ledger = ledgers[doc.cliente];
    // Each customer's ledger is read once for all of its listed documents; a customer with no
    // documents leaves an empty entry, so it is read again.
    if (ledger.empty()) ledger = reader.customerLedger(doc.cliente);
    for (const auto& d : ledger) {
      if (d.document.serie != doc.serie || d.document.folio != doc.folio) continue;
      Walked w = walk(d, reader.conceptNames(), std::nullopt);
      // The walked balance, to the centavo, decides whether the listed document is still open.
      if (w.rows.empty() || !above0(w.balance)) continue;
      ReportRow first = std::move(w.rows.front());
      first.saldo = w.balance.round(2);
      first.retraso = lateness(w, d.document, workingDate);
      out.push_back(std::move(first));
    }
  }
  return out;
}

void fillReportTable(data::TMemDataSet& table, const std::vector<ReportRow>& rows, int clienteWidth,
                     int folioWidth) {
  table.Field("Cliente", Value(std::string()), 'C', clienteWidth);
  table.Field("Almacen", Value(std::string()), 'C', 2);
  table.Field("Folio", Value(std::string()), 'C', folioWidth);
  table.Field("FolioMovto", Value(std::string()), 'C', folioWidth);
  table.Field("Fecha", Value(Date()), 'D');
  table.Field("FVence", Value(Date()), 'D');
  table.Field("Retraso", Value(Decimal(0)), 'N', 8, 0);
  table.Field("Concepto", Value(std::string()), 'C', 25);
  table.Field("Documento", Value(std::string()), 'C', 20);
  table.Field("Comentario", Value(std::string()), 'M', 10);
  table.Field("Monto", Value(Decimal(0)), 'N', 14, 2);
  table.Field("Saldo", Value(Decimal(0)), 'N', 14, 2);
  table.Field("Moneda", Value(std::string()), 'C', 3);
  // All fields are declared before Create; each row is one FastAddNew/FastUpdate pair.
  TDBFDataSet& ds = table.Create();
  for (const ReportRow& r : rows) {
    ds.FastAddNew();
    ds.FieldPut("Cliente", r.cliente);
    ds.FieldPut("Almacen", r.almacen);
    ds.FieldPut("Folio", r.folio);
    ds.FieldPut("FolioMovto", r.folioMovto);
    ds.FieldPut("Fecha", r.fecha);
    ds.FieldPut("FVence", r.fvence);
    ds.FieldPut("Retraso", Decimal(r.retraso));
    ds.FieldPut("Concepto", r.concepto);
    ds.FieldPut("Documento", foundation::leftChars(r.documento, 20));
    ds.FieldPut("Comentario", r.comentario);
    ds.FieldPut("Monto", r.monto.round(2));
    ds.FieldPut("Saldo", r.saldo.round(2));
    ds.FieldPut("Moneda", r.moneda);
    ds.FastUpdate();
  }
  // Each currency's rows together: a report totals them apart.
  ds.AddTag("Cliente", "Moneda+Cliente+Folio+DToS(Fecha)", "!Deleted()");
  // Focus on the new tag and go to its top, so the reader of the table starts at the first row in
  // this order.
  ds.OrdSetFocus("Cliente", {}, false);
  ds.GoTop();
}

// ---- overdue ----

std::string overdueBucket(long late) {
  // Example: 0 or less gives "", 30 gives "30", 31 gives "60", 90 gives "90", and 91 or more gives
  // "91".
  if (late <= 0) return {};
  if (late <= 30) return "30";
  if (late <= 60) return "60";
  if (late <= 90) return "90";
  return "91";
}

std::string overdueCaption(const std::string& bucket) {
  // Only "91" gets the "Mas de" wording, and any other text is used as given, so "" becomes "
  // Días".
  return (bucket == "91" ? std::string("Mas de 91") : bucket) + " Días";
}

std::vector<OverdueRow> overdueRows(ReceivablesReader& reader, const std::vector<std::string>& clientes,
                                    const OverdueOptions& o, const Date& workingDate) {
  // The key is bucket, customer, document and currency; parts an option does not ask for stay
  // empty, so those documents share a row.
  std::map<std::tuple<std::string, std::string, std::string, std::string>, OverdueRow> rows;
  const bool detail = o.ciclos || o.clientes || o.documentos;
  for (const std::string& cliente : clientes)
    for (const auto& d : reader.customerLedger(cliente)) {
      const ReceivableDocument& doc = d.document;
      // A document due on the working date is 0 days late, lands in bucket "", and is skipped at
      // the next test.
      if (!above0(doc.saldo) || doc.vence.isEmpty() || workingDate < doc.vence) continue;
      const long late = daysBetween(workingDate, doc.vence);
      const std::string bucket = overdueBucket(late);
      if (bucket.empty()) continue;
      const std::string who = o.clientes || o.documentos ? doc.cliente : std::string();
      const std::string which = o.documentos ? doc.serie + doc.folio : std::string();
      const std::string moneda = doc.dollars ? "USD" : "MXN";
      // The row is default-built only the first time its key is seen; `added` then fills its
      // descriptive fields once.
      auto [it, added] = rows.try_emplace({bucket, who, which, moneda});
      OverdueRow& r = it->second;
      if (added) {
        r.dias = bucket;
        r.moneda = moneda;
        if (o.clientes || o.documentos) r.cliente = doc.cliente;
        if (o.documentos) {
          r.almacen = {};
          r.folio = trimmed(doc.serie) + trimmed(doc.folio);
          r.fecha = doc.aplica;
          r.fvence = doc.vence;
        }
      }
      // Sums use the documents' stored amount and balance, never mixing currencies, because
      // currency is part of the key.
      r.monto += doc.monto;
      r.saldo += doc.saldo;
      // With any option Retraso holds the days late of the last document added to the row; with
      // none it counts the row's documents.
      r.retraso = detail ? late : r.retraso + 1;
    }
  std::vector<OverdueRow> out;
  // The map's key order is the output order: the bucket strings "30" < "60" < "90" < "91", then
  // customer, document and currency.
  for (auto& [key, row] : rows) out.push_back(std::move(row));
  return out;
}

// ---- invoice history ----

namespace {

// Both sides are trimmed, so padding in the stored key or the argument does not block the exact
// comparison.
expr::NodePtr customerIs(const std::string& cliente) {
  return expr::binary(expr::Op::ExactEqual, expr::call("AllTrim", {expr::field("CLIENTE")}),
                      expr::literal(Value(trimmed(cliente))));
}

// True only when the seek succeeds and the record it lands on has a FECHA whose yyyymmdd text
// starts with the prefix.
bool anyInvoice(TDBFDataSet& facturas, const std::string& prefix) {
  return facturas.Seek(Value(prefix), true) &&
         data::dateField(facturas, "FECHA").dtos().rfind(prefix, 0) == 0;
}

}  // namespace

std::vector<HistoryTab> invoiceHistoryTabs(TDBFDataSet& facturas, const std::string& cliente,
                                           const Date& workingDate) {
  std::vector<HistoryTab> tabs;
  facturas.OrdSetFocus("Fecha", {}, false);
  // The first four characters of the yyyymmdd text give the working year.
  const std::string year = workingDate.dtos().substr(0, 4);
  if (workingDate.month() > 1)
    for (int month = workingDate.month(); month >= 1; --month) {
      const std::string prefix = year + (month < 10 ? "0" : "") + std::to_string(month);
      if (!anyInvoice(facturas, prefix)) continue;
      tabs.push_back({foundation::ZSTRMONTH(month), prefix, customerIs(cliente)});
    }
  // Years run back from the working year and stop at the first year with no invoices, so older
  // years beyond a gap get no tab.
  for (int y = workingDate.year(); y > 0; --y) {
    const std::string prefix = std::to_string(y);
    if (!anyInvoice(facturas, prefix)) break;
    tabs.push_back({prefix, prefix, customerIs(cliente)});
  }
  return tabs;
}

// ---- statement pieces ----

std::string LEECXCDOCTO(TDBFDataSet& facturas, TDBFDataSet& factPar, const ReceivableDocument& doc) {
  // Only invoices ("f") found on "Folios" by serie+folio get a panel; other documents give "".
  if (doc.tipo != "f") return {};
  facturas.OrdSetFocus("Folios", {}, false);
  if (!facturas.Seek(Value(doc.serie + doc.folio))) return {};
  std::string html = "<b>Condición: </b>";
  // Any condition other than "C" reads as credit; a PROCEDE value other than D, C or N adds no
  // word.
  html += data::textField(facturas, "CONDICION") == "C" ? "Contado" : "Crédito";
  html += "<br>";
  const std::string procede = data::textField(facturas, "PROCEDE");
  if (procede == "D") html += "Directa";
  if (procede == "C") html += "Cotización";
  if (procede == "N") html += "Nota Venta";
  html += "<br><hr> <br><ul>";
  // The lines are scoped on the invoice's stored warehouse text followed by serie+folio.
  const std::string key = data::storedText(facturas, "ALMACEN") + doc.serie + doc.folio;
  factPar.OrdSetFocus("Folios", {}, false);
  factPar.SetScope(Value(key), Value(key));
  // "&" is escaped before "<", so the "&" of each "&lt;" is not escaped a second time.
  for (factPar.GoTop(); !factPar.Eof(); factPar.Skip()) {
    std::string description = data::textField(factPar, "DESCRIP");
    // Rich text: the line's own text is shown, never read as markup.
    description = foundation::replaceAll(foundation::replaceAll(description, "&", "&amp;"), "<", "&lt;");
    html += "<li>" + foundation::ZTRANSFORM(Value(data::numberField(factPar, "CANTIDAD")), "@z999,999.999") +
            " " + trimmed(description) + " <br></li>";
  }
  factPar.ClearScope();
  html += "</ul>";
  return html;
}

// "f" and "n" have their own words; any other kind, empty included, is "Directa".
std::string receiptKindWord(const std::string& tipo) {
  if (tipo == "f") return "Factura";
  if (tipo == "n") return "NotaVenta";
  return "Directa";
}

std::filesystem::path receiptPdfPath(const std::filesystem::path& pdfRoot, const ReceivableDocument& doc,
                                     const std::string& cliente) {
  // Serie and folio are trimmed and joined, so serie "A " with folio "12" gives "A12", also used
  // as cFolio in receiptData.
  const std::string folio = trimmed(trimmed(doc.serie) + doc.folio);
  const std::string name = "ABONO_" + trimmed(cliente) + "_" + receiptKindWord(doc.tipo) + "_" + folio;
  // Only the customer key and folio come from data; the kind word is always one of three fixed
  // words.
  for (const std::string& part : {trimmed(cliente), folio})
    if (!foundation::isPlainFileName(part) || part.find_first_of("\\:*?\"<>|") != std::string::npos ||
        std::any_of(part.begin(), part.end(), [](unsigned char c) { return c < 32; }))
      throw core::Error("El nombre del comprobante no es válido: \"" + part + "\".",
                        "Comprobante de Cuenta por Cobrar");
  // A document with no date is filed under today's year and month; the month is zero-padded, so
  // March is "03".
  const Date d = doc.aplica.isEmpty() ? Date::today() : doc.aplica;
  const std::string month = (d.month() < 10 ? "0" : "") + std::to_string(d.month());
  return pdfRoot / "Abonos" / std::to_string(d.year()) / month / name;
}

ReceiptData receiptData(const ReceivableDocument& doc, const LedgerMovement& m, const std::string& cliente,
                        const std::string& nombre, const std::string& conceptName) {
  ReceiptData r;
  r.documento.set("cTipoNota", receiptKindWord(doc.tipo));
  // The same folio text as the receipt's file name.
  r.documento.set("cFolio", trimmed(trimmed(doc.serie) + doc.folio));
  r.documento.set("dFecha", doc.aplica);
  r.documento.set("dFechaVence", doc.vence);
  r.documento.set("nTotal", doc.monto);
  r.documento.set("nSaldo", doc.saldo);
  r.cliente.set("cClave", trimmed(cliente));
  r.cliente.set("cNombre", trimmed(nombre));
  r.movimiento.set("cFolioMovto", m.folioMovto);
  r.movimiento.set("cConcepto", conceptName);
  // The movement's stored amount, not the signed amount used by the reports.
  r.movimiento.set("nMonto", m.monto);
  r.movimiento.set("cReferencia", m.referencia);
  r.movimiento.set("dAplica", m.aplica);
  r.movimiento.set("dVence", m.vence);
  r.movimiento.set("mComentario", trimmed(m.comentario));
  return r;
}

// Only digits are kept: "(55) 0000-0000" gives ten digits and returns "525500000000". More than
// ten digits are returned unchanged.
std::string whatsappPhone(const std::string& celular) {
  std::string digits;
  for (const char c : celular)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.size() < 10) return {};
  return digits.size() == 10 ? "52" + digits : digits;
}

}  // namespace noravik::receivables
