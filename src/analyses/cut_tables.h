#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "analyses/cut_range.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

namespace noravik::analyses {

// The reading side of the cuts: the tables opened shared, the rows of a cut's days walked in date
// order, and the documents a collection or a payment names, each read once.

// One of the company's tables opened shared on `source`; core::Error when it cannot be opened.
std::shared_ptr<data::TDBFDataSet> cutTable(const std::shared_ptr<data::TDataSource>& source,
                                            const char* name);

// Calls `f` on every live row whose tag `tag` (a key starting with the date as DToS) falls in the
// cut's days, in the tag's order. The data set's state is kept.
void forEachInCut(data::TDBFDataSet& ds, const char* tag, const CutRange& range,
                  const std::function<void(data::TDBFDataSet&)>& f);

// The rows of one key of a table (a key the tag's keys start with), walked again and again on a
// handle that stays in the tag's order.
class KeyedRows {
 public:
  KeyedRows(std::shared_ptr<data::TDBFDataSet> ds, const char* tag);
  // Calls `f` on every live row of the key.
  void forEach(const std::string& key, const std::function<void(data::TDBFDataSet&)>& f);
  data::TDBFDataSet& table() { return *ds_; }

 private:
  std::shared_ptr<data::TDBFDataSet> ds_;
};

// A document is cancelled for the cuts once it is cancelled ("C") or its cancellation is at the SAT
// ("S").
bool cutCancelledStatus(const std::string& status);

// What the cuts need of an invoice named by a collection or a cash payment.
struct CutInvoiceFacts {
  std::string almacen, serie, folio;  // as stored
  std::string status, condicion;
  core::Decimal subtotal, total, subtneto, subtcosto;
  bool active() const { return !cutCancelledStatus(status); }
  // The part of an amount paid that is before tax: amount x SUBTOTAL / TOTAL (the amount itself on a
  // total of 0).
  core::Decimal beforeTax(const core::Decimal& amount) const;
};

// The invoices by series and folio ("Folios" order of Facturas on a handle of its own), each read
// once; the cost of their lines (FactPar) read once when asked.
class CutInvoices {
 public:
  // `lines`: the invoices' lines (FactPar) by "Folios".
  CutInvoices(const std::shared_ptr<data::TDataSource>& source, KeyedRows& lines);
  // The invoice of the stored SERIE + FOLIO, or nullptr.
  const CutInvoiceFacts* find(const std::string& serie, const std::string& folio);
  // Keeps an invoice read by another walk, so that it is not read again.
  void remember(CutInvoiceFacts invoice);
  // The invoice's cost: SUBTCOSTO, or the sum of its lines' COSTO x CANTIDAD when that is 0.
  core::Decimal cost(const CutInvoiceFacts& invoice);

 private:
  std::shared_ptr<data::TDBFDataSet> facturas_;
  KeyedRows& lines_;
  std::map<std::string, std::optional<CutInvoiceFacts>> read_;
  std::map<std::string, core::Decimal> costs_;
};

}  // namespace noravik::analyses
