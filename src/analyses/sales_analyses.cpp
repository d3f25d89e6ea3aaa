/*
 * Builds the purchases-per-customer analysis in two passes. The first walks the "Facturas" table
 * within the range's dates and sums each active invoice by customer and branch. The second walks
 * the active customers, skipping the walk-in key, and turns those sums into rows. The branches
 * that end up with a cell become the column list, in key order because they are gathered in a
 * std::set.
 */
#include "analyses/sales_analyses.h"

#include <set>

#include "data/row_fields.h"
#include "receivables/trimmed.h"

namespace noravik::analyses {

using core::Decimal;
using core::Value;
using data::numberField;
using data::TDBFDataSet;
using data::textField;

Purchases purchasesByCustomer(AnalysisTables& t, const CutRange& range, const PurchasesOptions& options,
                              const BusyText& busy) {
  Purchases out;
  // An inverted range returns an empty result without touching any table.
  if (range.last() < range.inicial) return out;
  // One walk over the invoices of the range, summed by customer and branch.
  struct Sum {
    Decimal monto;
    std::map<std::string, Decimal> almacenes;  // the amounts, or the counts
  };
  std::map<std::string, Sum> sums;
  std::set<std::string> almacenes;
  TDBFDataSet& f = t.table("Facturas");
  f.ClearFilter();
  f.OrdSetFocus("Fecha", {}, false);
  // The upper bound is the last day's date string followed by a 0xFF byte, so index keys that
  // begin with that date and carry more characters still fall inside the scope.
  f.SetScope(Value(range.inicial.dtos()), Value(range.last().dtos() + "\xff"));
  for (f.GoTop(); !f.Eof(); f.Skip()) {
    if (textField(f, "STATUS") != "A") continue;
    const std::string almacen = textField(f, "ALMACEN");
    if (options.almacen && *options.almacen != almacen) continue;
    Sum& sum = sums[textField(f, "CLIENTE")];
    const Decimal total = numberField(f, "TOTAL");
    sum.monto += total;
    // In count mode each invoice adds 1 to its branch cell, but monto still sums the totals, so
    // the check below keeps listing customers by amount.
    sum.almacenes[almacen] += options.numDocumentos ? Decimal(1) : total;
  }
  f.ClearScope();

  // With a key width of 5 the skipped walk-in key is "00001".
  std::string walkIn(t.customerKeyWidth() - 1, '0');
  walkIn += '1';
  for (const auto& [clave, c] : t.customers()) {
    if (c.status != "A" || clave == walkIn) continue;
    if (busy)
      busy("Leyendo Información.\r\n" + clave + " " + receivables::trimmed(c.nombre.substr(0, 40)) +
           "\r\nEspere...");
    const auto s = sums.find(clave);
    // Whatever is shown, a customer is listed for what it bought.
    if (s == sums.end() || !(s->second.monto > Decimal(0))) continue;
    PurchasesRow row{clave, c.nombre, {}, {}};
    for (const auto& [almacen, sum] : s->second.almacenes) {
      row.total += sum;
      // With one branch chosen the row keeps no cells and only its total, and zero cells are
      // dropped. So with all branches, a customer with 0 at branch "02" has no "02" cell.
      if (!options.almacen && !sum.isZero()) row.almacenes[almacen] = sum;
    }
    for (const auto& [almacen, sum] : row.almacenes) almacenes.insert(almacen);
    out.rows.push_back(std::move(row));
  }
  out.almacenes.assign(almacenes.begin(), almacenes.end());
  return out;
}

}  // namespace noravik::analyses
