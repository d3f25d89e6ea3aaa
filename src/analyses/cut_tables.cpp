/*
 * Reads the company tables for the cuts. forEachInCut walks a date-keyed tag scoped to a cut's
 * days; KeyedRows walks one document's rows again and again on a handle kept on one tag.
 * CutInvoices caches the facts and the line cost of each invoice by key, so each invoice is sought
 * and costed once. Invoices met by an earlier walk are handed in with remember, which spares the
 * later seek.
 */
#include "analyses/cut_tables.h"

#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/table_use.h"
#include "platform/core/error.h"
#include "platform/core/value.h"

namespace noravik::analyses {

using core::Decimal;
using core::Value;
using data::TDBFDataSet;

std::shared_ptr<TDBFDataSet> cutTable(const std::shared_ptr<data::TDataSource>& source, const char* name) {
  return data::useTable(name, source, "Cortes");
}

void forEachInCut(TDBFDataSet& ds, const char* tag, const CutRange& range,
                  const std::function<void(TDBFDataSet&)>& f) {
  // An empty start date, or an end before the start, calls f on no row.
  if (range.inicial.isEmpty() || range.last() < range.inicial) return;
  data::ScopedDataSetState keep(ds);
  ds.ClearFilter();
  ds.OrdSetFocus(tag, {}, false);
  // The upper bound is the last day's DToS with a 0xFF byte appended, so every key that starts
  // with that day sorts inside the scope, whatever follows the date.
  ds.SetScope(Value(range.inicial.dtos()), Value(range.last().dtos() + "\xff"));
  for (ds.GoTop(); !ds.Eof(); ds.Skip())
    if (!ds.Deleted()) f(ds);
  ds.ClearScope();
}

KeyedRows::KeyedRows(std::shared_ptr<TDBFDataSet> ds, const char* tag) : ds_(std::move(ds)) {
  ds_->ClearScope();
  ds_->ClearFilter();
  ds_->OrdSetFocus(tag, {}, false);
}

void KeyedRows::forEach(const std::string& key, const std::function<void(TDBFDataSet&)>& f) {
  // The scope ends the walk by the index's keys: no row past the last one of the key is read.
  ds_->SetScope(Value(key), Value(key + "\xff"));
  for (ds_->GoTop(); !ds_->Eof(); ds_->Skip())
    if (!ds_->Deleted()) f(*ds_);
}

bool cutCancelledStatus(const std::string& status) {
  return status == "C" || status == "S";
}

Decimal CutInvoiceFacts::beforeTax(const Decimal& amount) const {
  // A zero total would divide by zero, so the amount comes back whole. Example: 116 paid on
  // SUBTOTAL 100 and TOTAL 116 gives 100.
  if (total.isZero()) return amount;
  return amount * subtotal / total;
}

CutInvoices::CutInvoices(const std::shared_ptr<data::TDataSource>& source, KeyedRows& lines)
    : facturas_(cutTable(source, "Facturas")), lines_(lines) {
  facturas_->OrdSetFocus("Folios", {}, false);
}

const CutInvoiceFacts* CutInvoices::find(const std::string& serie, const std::string& folio) {
  // try_emplace adds an empty entry on the first ask, so an invoice that is not found is also
  // recorded as absent and is never sought again.
  auto [at, added] = read_.try_emplace(serie + folio);
  if (added && facturas_->Seek(Value(serie + folio)) && !facturas_->Deleted()) {
    const TDBFDataSet& f = *facturas_;
    CutInvoiceFacts r;
    r.almacen = data::storedText(f, "ALMACEN");
    r.serie = data::storedText(f, "SERIE");
    r.folio = data::storedText(f, "FOLIO");
    r.status = data::textField(f, "STATUS");
    r.condicion = data::textField(f, "CONDICION");
    r.subtotal = data::numberField(f, "SUBTOTAL");
    r.total = data::numberField(f, "TOTAL");
    r.subtneto = data::numberField(f, "SUBTNETO");
    r.subtcosto = data::numberField(f, "SUBTCOSTO");
    at->second = std::move(r);
  }
  return at->second ? &*at->second : nullptr;
}

void CutInvoices::remember(CutInvoiceFacts invoice) {
  const std::string key = invoice.serie + invoice.folio;
  // insert_or_assign replaces any earlier entry, including one recorded as not found.
  read_.insert_or_assign(key, std::move(invoice));
}

Decimal CutInvoices::cost(const CutInvoiceFacts& invoice) {
  if (!invoice.subtcosto.isZero()) return invoice.subtcosto;
  const std::string key = invoice.almacen + invoice.serie + invoice.folio;
  // Line costs are cached by ALMACEN+SERIE+FOLIO, the key the lines are walked by; an invoice
  // whose SUBTCOSTO is not zero never reaches the cache.
  auto [at, added] = costs_.try_emplace(key);
  if (added)
    lines_.forEach(key, [&](TDBFDataSet& l) {
      at->second += data::numberField(l, "COSTO") * data::numberField(l, "CANTIDAD");
    });
  return at->second;
}

}  // namespace noravik::analyses
