/*
 * Reads the receivable tables (CuenxCob movements, CxCDocs documents, Clientes, Concepto,
 * Almacens) and builds the rows of the journal, due-date bucket, movement query,
 * overdue-by-customer and balances-by-month analyses. AnalysisTables opens each table once and
 * loads customers, concepts and branches into maps on first use; these maps are kept for the
 * instance's life. Every scan goes through walk, which sets an index order and a key scope, runs a
 * callback on each record, then clears the scope. openDocuments adds a per-customer walk over open
 * documents, shared by the last two analyses.
 */
#include "analyses/receivable_analyses.h"

#include <algorithm>
#include <utility>

#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/table_use.h"
#include "platform/core/error.h"
#include "receivables/reports.h"
#include "receivables/trimmed.h"

namespace noravik::analyses {

using core::Date;
using core::Decimal;
using core::Value;
using data::dateField;
using data::numberField;
using data::TDBFDataSet;
using data::textField;
using receivables::trimmed;

namespace {

// Trims the text and left-pads it with zeros to the width, e.g. "123" with width 6 gives "000123";
// longer text is kept whole.
std::string zeroFilled(std::string_view typed, int width) {
  std::string s = trimmed(typed);
  if (static_cast<int>(s.size()) < width) s.insert(0, width - s.size(), '0');
  return s;
}

std::string cut(const std::string& s, size_t n) {
  return s.size() <= n ? s : s.substr(0, n);
}

// Walks `table` in the order of `tag` over the keys from `top` to `bottom` (both prefixes).
template <class F>
void walk(TDBFDataSet& table, const char* tag, const std::string& top, const std::string& bottom, F&& each) {
  // The filter is cleared so the scope alone limits the walk. Afterwards the scope is cleared, but
  // the chosen order stays set on the table.
  table.ClearFilter();
  table.OrdSetFocus(tag, {}, false);
  // A bottom ending in "\xff" reaches every key that starts with the text before it.
  table.SetScope(Value(top), Value(bottom));
  for (table.GoTop(); !table.Eof(); table.Skip()) each(table);
  table.ClearScope();
}

// Balances are compared to the centavo.
bool open(const Decimal& saldo) {
  // e.g. 0.001 rounds to 0.00 and counts as settled, while 0.01 is still open.
  return saldo.round(2) > Decimal(0);
}

bool kindChosen(const DocumentKinds& kinds, const std::string& tipo) {
  // Only the types "f" and "n" can be chosen; a document of any other TIPO is never counted.
  return (kinds.facturas && tipo == "f") || (kinds.notas && tipo == "n");
}

}  // namespace

AnalysisTables::AnalysisTables(std::shared_ptr<data::TDataSource> source) : source_(std::move(source)) {}

TDBFDataSet& AnalysisTables::table(const std::string& name) {
  // operator[] creates an empty slot on first use, so each table is opened once and then reused
  // from open_.
  auto& ds = open_[name];
  if (!ds) {
    ds = data::useTable(name, source_, "Análisis");
  }
  return *ds;
}

const std::map<std::string, AnalysisTables::Customer>& AnalysisTables::customers() {
  // Loaded once per instance, so later calls see the same map even if Clientes changes. Keys are
  // the untrimmed CLAVE and a duplicate key keeps the last record read.
  if (!customers_) {
    customers_.emplace();
    TDBFDataSet& c = table("Clientes");
    c.ClearFilter();
    c.ClearScope();
    c.OrdSetFocus("Clave", {}, false);
    for (c.GoTop(); !c.Eof(); c.Skip())
      (*customers_)[textField(c, "CLAVE")] = {trimmed(textField(c, "NOMBRE")), textField(c, "RFC"),
                                              textField(c, "STATUS"),
                                              static_cast<int>(numberField(c, "DIASCREDIT").toInt())};
  }
  return *customers_;
}

const std::map<std::string, AnalysisTables::Concept>& AnalysisTables::concepts() {
  if (!concepts_) {
    concepts_.emplace();
    TDBFDataSet& c = table("Concepto");
    // The empty top and "\xff" bottom cover every key of the CuenxCob tag.
    walk(c, "CuenxCob", "", "\xff", [&](TDBFDataSet& r) {
      (*concepts_)[textField(r, "CLAVE")] = {trimmed(textField(r, "DESCRIP")), textField(r, "STATUS")};
    });
  }
  return *concepts_;
}

const std::map<std::string, std::string>& AnalysisTables::branches() {
  if (!branches_) {
    branches_.emplace();
    TDBFDataSet& a = table("Almacens");
    a.ClearFilter();
    a.ClearScope();
    // No order is set, so records come in the table's current order; the map sorts them by key
    // regardless.
    for (a.GoTop(); !a.Eof(); a.Skip()) (*branches_)[textField(a, "CLAVE")] = trimmed(textField(a, "NOMBRE"));
  }
  return *branches_;
}

int AnalysisTables::customerKeyWidth() {
  // Field lengths give the fixed widths that keys are padded to.
  return table("Clientes").FieldObject("CLAVE").length;
}

int AnalysisTables::folioWidth() {
  return table("CuenxCob").FieldObject("FOLIOMOVTO").length;
}

// ---- journal ----

std::vector<JournalRow> journalRows(AnalysisTables& t, const CutRange& range) {
  std::vector<JournalRow> rows;
  // An end date before the start date gives no rows.
  if (range.last() < range.inicial) return rows;
  const auto& customers = t.customers();
  const auto& concepts = t.concepts();
  // Appending "\xff" to the last day's text lets the scope reach every Fecha key that begins with
  // that date.
  walk(t.table("CuenxCob"), "Fecha", range.inicial.dtos(), range.last().dtos() + "\xff", [&](TDBFDataSet& m) {
    JournalRow r;
    r.concepto = textField(m, "CONCEPTO");
    // Concepts in kJournalLeftOut are dropped before any lookup.
    if (kJournalLeftOut.count(r.concepto)) return;
    r.folioMovto = textField(m, "FOLIOMOVTO");
    const auto c = concepts.find(r.concepto);
    // A concept missing from the map leaves its code followed by a space; a missing customer
    // likewise gets no name and zero credit days.
    r.conceptoTexto = r.concepto + " " + (c == concepts.end() ? std::string() : c->second.descrip);
    r.almacen = textField(m, "ALMACEN");
    r.serie = textField(m, "SERIE");
    r.folio = textField(m, "FOLIO");
    r.cliente = textField(m, "CLIENTE");
    const auto k = customers.find(r.cliente);
    r.clienteTexto = r.cliente + " " + (k == customers.end() ? std::string() : k->second.nombre);
    r.diasCredito = k == customers.end() ? 0 : k->second.diasCredito;
    r.aplica = dateField(m, "APLICA");
    r.monto = numberField(m, "MONTO");
    rows.push_back(std::move(r));
  });
  // The sort is stable, so movements with equal folios keep the date order of the walk.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const JournalRow& a, const JournalRow& b) { return a.folioMovto < b.folioMovto; });
  return rows;
}

std::vector<DueBucketRow> dueBucketRows(AnalysisTables& t, const Date& workingDate) {
  std::map<std::pair<std::string, std::string>, DueBucketRow> byKey;
  const auto& branches = t.branches();
  walk(t.table("CxCDocs"), "Folios", "", "\xff", [&](TDBFDataSet& d) {
    const Decimal saldo = numberField(d, "SALDO");
    if (!open(saldo)) return;
    // late is the number of days since VENCE at the working date. Documents for which
    // overdueBucket returns an empty text are skipped, as are documents with no due date.
    const long late = workingDate.daysSince(dateField(d, "VENCE"));
    const std::string bucket = receivables::overdueBucket(late);
    if (bucket.empty() || dateField(d, "VENCE").isEmpty()) return;
    const std::string almacen = textField(d, "ALMACEN");
    // There is one row per bucket and branch, so the result comes out ordered by bucket text, then
    // branch key. The first document fills in the labels, with the branch caption cut to 20
    // characters.
    DueBucketRow& row = byKey[{bucket, almacen}];
    if (row.dias.empty()) {
      row.dias = bucket;
      row.almacen = almacen;
      const auto b = branches.find(almacen);
      row.almacenTexto = cut(almacen + " " + (b == branches.end() ? std::string() : b->second), 20);
    }
    row.monto += numberField(d, "MONTO");
    row.saldo += saldo;
    // retraso keeps the lateness of the last document added to the row.
    row.retraso = late;
  });
  std::vector<DueBucketRow> rows;
  for (auto& [key, row] : byKey) rows.push_back(std::move(row));
  return rows;
}

// ---- movement query ----

std::vector<std::pair<std::string, std::string>> conceptItems(AnalysisTables& t) {
  std::vector<std::pair<std::string, std::string>> items;
  for (const auto& [clave, c] : t.concepts())
    if (c.status != "B") items.emplace_back(clave, clave + "- " + c.descrip);
  return items;
}

std::vector<MovementRow> movementRows(AnalysisTables& t, const MovementQuery& q) {
  // incluirVentas replaces the chosen concepts with the fixed set "01", "52", "11".
  const std::set<std::string> chosen =
      q.incluirVentas ? std::set<std::string>{"01", "52", "11"} : q.conceptos;
  const auto& customers = t.customers();
  const auto& concepts = t.concepts();
  const auto& branches = t.branches();
  std::vector<MovementRow> rows;
  const auto add = [&](TDBFDataSet& m) {
    const std::string concepto = textField(m, "CONCEPTO");
    if (!chosen.count(concepto)) return;
    MovementRow r;
    r.folioMovto = textField(m, "FOLIOMOVTO");
    r.almacen = textField(m, "ALMACEN");
    const auto b = branches.find(r.almacen);
    // Each label is the code in parentheses, " - ", then the name cut to 15 characters; the
    // concept and customer below use 10 and 30.
    r.almacen = "(" + r.almacen + ") - " + cut(b == branches.end() ? std::string() : b->second, 15);
    r.serie = textField(m, "SERIE");
    r.folio = textField(m, "FOLIO");
    r.aplica = dateField(m, "APLICA");
    r.vence = dateField(m, "VENCE");
    const auto c = concepts.find(concepto);
    r.concepto = "(" + concepto + ") - " + cut(c == concepts.end() ? std::string() : c->second.descrip, 10);
    const std::string cliente = textField(m, "CLIENTE");
    const auto k = customers.find(cliente);
    r.cliente = "(" + cliente + ") - " + cut(k == customers.end() ? std::string() : k->second.nombre, 30);
    r.monto = numberField(m, "MONTO");
    rows.push_back(std::move(r));
  };
  TDBFDataSet& m = t.table("CuenxCob");
  // A folio number takes precedence over the overdue query, which takes precedence over the date
  // range; only one walk runs.
  const std::string numero = trimmed(q.numero);
  if (!numero.empty()) {
    // The number is zero-filled to the FOLIOMOVTO width, e.g. "45" with width 8 gives "00000045",
    // and the scope matches that one key.
    const std::string key = zeroFilled(numero, t.folioWidth());
    walk(m, "FolioxMov", key, key, add);
  } else if (q.vencidos) {
    // The FVencidos scope runs from the range's first day to the working date.
    walk(m, "FVencidos", q.range.inicial.dtos(), q.workingDate.dtos(), add);
  } else if (!(q.range.last() < q.range.inicial)) {
    walk(m, "Fecha", q.range.inicial.dtos(), q.range.last().dtos() + "\xff", add);
  }
  return rows;
}

// ---- overdue and balances by customer ----

namespace {

// Every active customer (or the one asked for) with its open documents of the kinds, in key order.
template <class F>
void openDocuments(AnalysisTables& t, const DocumentKinds& kinds, const std::optional<std::string>& only,
                   F&& each) {
  std::vector<std::string> keys;
  // Only customers with status "A" are taken, in map key order; `only` narrows them to that one
  // key.
  for (const auto& [clave, c] : t.customers())
    if (c.status == "A" && (!only || *only == clave)) keys.push_back(clave);
  TDBFDataSet& docs = t.table("CxCDocs");
  const int width = docs.FieldObject("CLIENTE").length;
  for (const std::string& clave : keys) {
    std::string key = clave;
    // The key is space-padded to the CLIENTE field width so it lines up with the fixed-width index
    // keys; a longer key is kept as is.
    key.resize(std::max<size_t>(key.size(), width), ' ');
    walk(docs, "Cliente", key, key + "\xff", [&](TDBFDataSet& d) {
      if (!kindChosen(kinds, textField(d, "TIPO"))) return;
      if (!open(numberField(d, "SALDO"))) return;
      DocumentRow r;
      r.cliente = clave;
      // at() finds the key, since clave came from this same map.
      r.nombre = t.customers().at(clave).nombre;
      r.almacen = textField(d, "ALMACEN");
      r.folio = textField(d, "SERIE") + textField(d, "FOLIO");
      r.monto = numberField(d, "MONTO");
      r.saldo = numberField(d, "SALDO");
      r.vence = dateField(d, "VENCE");
      each(r, dateField(d, "APLICA"));
    });
  }
}

}  // namespace

OverdueAnalysis overdueByCustomer(AnalysisTables& t, const DocumentKinds& kinds,
                                  const std::optional<std::string>& cliente, const Date& workingDate) {
  OverdueAnalysis out;
  out.totals.nombre = "Totales";
  openDocuments(t, kinds, cliente, [&](const DocumentRow& d, const Date&) {
    // Documents with no due date, or not yet due, are skipped. A document due exactly today is
    // listed but added to no bucket.
    if (d.vence.isEmpty() || workingDate < d.vence) return;
    out.documents.push_back(d);
    // A new customer entry starts whenever the customer changes, which relies on openDocuments
    // giving each customer's documents together.
    if (out.customers.empty() || out.customers.back().cliente != d.cliente)
      out.customers.push_back({d.cliente, d.nombre, {}});
    const std::string bucket = receivables::overdueBucket(workingDate.daysSince(d.vence));
    if (bucket.empty()) return;  // due today: late by no day
    // Bucket "30" goes to column 0, "60" to 1, "90" to 2 and any other text to 3.
    const size_t column = bucket == "30" ? 0 : bucket == "60" ? 1 : bucket == "90" ? 2 : 3;
    out.customers.back().buckets[column] += d.saldo;
    out.totals.buckets[column] += d.saldo;
  });
  return out;
}

MonthBalances balancesByMonth(AnalysisTables& t, const DocumentKinds& kinds, int month,
                              const Date& workingDate) {
  MonthBalances out;
  openDocuments(t, kinds, std::nullopt, [&](const DocumentRow& d, const Date& aplica) {
    // Only documents applied in the given month of the working date's year are counted.
    if (aplica.isEmpty() || aplica.year() != workingDate.year() || aplica.month() != month) return;
    const bool first = out.customers.empty() || out.customers.back().cliente != d.cliente;
    if (first) out.customers.push_back({d.cliente, d.nombre, {}});
    out.customers.back().saldo += d.saldo;
    out.total += d.saldo;
    DocumentRow row = d;
    // Later rows of the same customer blank the key and name, so these print only on the
    // customer's first row.
    if (!first) row.cliente.clear(), row.nombre.clear();
    out.documents.push_back(std::move(row));
  });
  return out;
}

}  // namespace noravik::analyses
