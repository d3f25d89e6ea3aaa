#include "analyses/cut_tables.h"

#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "platform/core/error.h"
#include "platform/core/value.h"

namespace noravik::analyses {

using core::Decimal;
using core::Value;
using data::TDBFDataSet;

std::shared_ptr<TDBFDataSet> cutTable(const std::shared_ptr<data::TDataSource>& source, const char* name) {
  auto ds = data::ZDBUSE(name, true, source);
  if (!ds) throw core::Error(std::string("No se pudo abrir la tabla ") + name + ".", "Cortes");
  return ds;
}

void forEachInCut(TDBFDataSet& ds, const char* tag, const CutRange& range,
                  const std::function<void(TDBFDataSet&)>& f) {
  if (range.inicial.isEmpty() || range.last() < range.inicial) return;
  data::ScopedDataSetState keep(ds);
  ds.ClearFilter();
  ds.OrdSetFocus(tag, {}, false);
  ds.SetScope(Value(range.inicial.dtos()), Value(range.last().dtos() + "\xff"));
  for (ds.GoTop(); !ds.Eof(); ds.Skip())
    if (!ds.Deleted()) f(ds);
  ds.ClearScope();
}

void forEachLine(TDBFDataSet& lines, const char* tag, const std::string& key,
                 const std::function<void(TDBFDataSet&)>& f) {
  data::ScopedDataSetState keep(lines);
  lines.ClearScope();
  lines.ClearFilter();
  lines.OrdSetFocus(tag, {}, false);
  lines.SetScope(Value(key), Value(key + "\xff"));
  for (lines.GoTop(); !lines.Eof(); lines.Skip())
    if (!lines.Deleted()) f(lines);
  lines.ClearScope();
}

bool cutCancelledStatus(const std::string& status) {
  return status == "C" || status == "S";
}

Decimal CutInvoiceFacts::beforeTax(const Decimal& amount) const {
  if (total.isZero()) return amount;
  return amount * subtotal / total;
}

CutInvoices::CutInvoices(const std::shared_ptr<data::TDataSource>& source)
    : facturas_(cutTable(source, "Facturas")), lines_(cutTable(source, "FactPar")) {
  facturas_->OrdSetFocus("Folios", {}, false);
}

const CutInvoiceFacts* CutInvoices::find(const std::string& serie, const std::string& folio) {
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

Decimal CutInvoices::cost(const CutInvoiceFacts& invoice) {
  if (!invoice.subtcosto.isZero()) return invoice.subtcosto;
  const std::string key = invoice.almacen + invoice.serie + invoice.folio;
  auto [at, added] = costs_.try_emplace(key);
  if (added)
    forEachLine(*lines_, "Folios", key, [&](TDBFDataSet& l) {
      at->second += data::numberField(l, "COSTO") * data::numberField(l, "CANTIDAD");
    });
  return at->second;
}

}  // namespace noravik::analyses
