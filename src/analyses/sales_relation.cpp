/*
 * Builds the sales relation in one walk over the range's invoices in date order. Each invoice
 * becomes a row filled from its own fields, its customer, its stamp document and its cash-register
 * row. Its lines' taxes go first into a summary of its own and then into the relation's shared
 * summary. The rate columns are only known once every invoice has been read, so each invoice keeps
 * its tax by position in the shared summary, and after the walk those positions are spread over
 * the columns.
 */
#include "analyses/sales_relation.h"

#include <algorithm>
#include <cstdlib>
#include <map>

#include "data/row_fields.h"
#include "receivables/trimmed.h"
#include "sales/tax_rows.h"

namespace noravik::analyses {

using core::Decimal;
using core::Value;
using data::dateField;
using data::numberField;
using data::storedText;
using data::TDBFDataSet;
using data::textField;

namespace {

const Decimal kHundred(100);

// The fraction times 100 with two decimals: 0.16 gives "16.00", so a column is headed "IVA-16.00"
// and, once its point is removed, its field is "IVA1600".
std::string rateText(const Decimal& tasa) {
  return (tasa * kHundred).toFixed(2);
}

}  // namespace

SalesRelation salesRelation(AnalysisTables& t, const CutRange& range, TaxSummary summary,
                            const std::function<std::string(const std::string&)>& formaPago) {
  SalesRelation out;
  out.summary = std::move(summary);
  // An empty or reversed range returns the given summary with no rows and no columns.
  if (range.last() < range.inicial) return out;
  TDBFDataSet& facturas = t.table("Facturas");
  TDBFDataSet& partidas = t.table("FactPar");
  TDBFDataSet& impParts = t.table("ImpParts");
  TDBFDataSet& cfdDocs = t.table("CFDDocs");
  TDBFDataSet& caja = t.table("CajaPago");
  // Each lookup table is unfiltered and ordered on the index its Seek or scope below relies on.
  partidas.ClearFilter();
  partidas.OrdSetFocus("Folios", {}, false);
  cfdDocs.ClearFilter();
  cfdDocs.OrdSetFocus("Facturas", {}, false);
  caja.ClearFilter();
  caja.OrdSetFocus("Folios", {}, false);
  const auto& customers = t.customers();

  // Each invoice's taxes by the summary's entry, gathered in one walk with the rows.
  std::vector<std::map<size_t, Decimal>> taxes;
  facturas.ClearFilter();
  facturas.OrdSetFocus("Fecha", {}, false);
  // The upper bound is the last day's text followed by a high byte, so index keys that begin with
  // that date still fall inside the scope.
  facturas.SetScope(Value(range.inicial.dtos()), Value(range.last().dtos() + "\xff"));
  for (facturas.GoTop(); !facturas.Eof(); facturas.Skip()) {
    SalesRelationRow r;
    r.status = textField(facturas, "STATUS");
    r.fecha = dateField(facturas, "FECHA");
    r.hora = textField(facturas, "HORA");
    r.serie = textField(facturas, "SERIE");
    r.folio = textField(facturas, "FOLIO");
    r.subtotal = numberField(facturas, "SUBTOTAL");
    r.descuentos = numberField(facturas, "DESC1_IMP");
    r.total = numberField(facturas, "TOTAL");
    r.saldo = numberField(facturas, "SALDO");
    // Any condition other than "C", including an empty one, is shown as credit.
    r.condicion = textField(facturas, "CONDICION") == "C" ? "Contado" : "Crédito";
    r.fechaCancelacion = dateField(facturas, "FCANCELADA");
    r.horaCancelacion = textField(facturas, "HCANCELADA");
    const std::string cliente = textField(facturas, "CLIENTE");
    if (const auto c = customers.find(cliente); c != customers.end()) {
      r.rfc = c->second.rfc;
      r.nombre = c->second.nombre;
    }
    // Stored text keeps the fields as written in the tables; this series and folio is the stamp
    // documents' key, and with a leading "f" it is the cash-register rows' key.
    const std::string serieFolio = storedText(facturas, "SERIE") + storedText(facturas, "FOLIO");
    if (cfdDocs.Seek(Value(serieFolio))) {
      r.fechaTimbre = dateField(cfdDocs, "TIMBRAFECH");
      r.horaTimbre = textField(cfdDocs, "TIMBRAHORA");
      r.folioFiscal = textField(cfdDocs, "FOLFISCAL");
    }
    // Without a formaPago function the payment form stays empty, even when a cash row is found.
    if (caja.Seek(Value("f" + serieFolio)) && formaPago) r.formaPago = formaPago(textField(caja, "CONCEPTO"));

    // The invoice's lines: their taxes into an invoice summary, then into the relation's.
    TaxSummary own(out.summary.keyDecimals());
    const std::string key = storedText(facturas, "ALMACEN") + serieFolio;
    partidas.SetScope(Value(key), Value(key));
    for (partidas.GoTop(); !partidas.Eof(); partidas.Skip()) {
      const Decimal costo = numberField(partidas, "CANTIDAD") * numberField(partidas, "COSTO");
      const int partida = std::atoi(textField(partidas, "PARTIDA").c_str());
      // A line that has no tax rows falls back to the rate fields of the line itself.
      if (!REPAGREGAIMPSPARTIDA(own, impParts, "F", key, textField(partidas, "CODIGO"), partida, costo))
        REPUTILIDADVENTAS(own, partidas);
    }
    partidas.ClearScope();
    // One map is pushed for every invoice, even one without lines, so taxes[i] always matches
    // rows[i].
    std::map<size_t, Decimal>& mine = taxes.emplace_back();
    for (const TaxSummaryEntry& e : own.entries()) {
      const TaxSummaryEntry& all = out.summary.add(e);
      // The position is taken from the entry's address inside the entries vector, at once, because
      // a later add may append to that vector and move it.
      mine[&all - out.summary.entries().data()] += e.impuesto;
    }
    out.rows.push_back(std::move(r));
  }
  facturas.ClearScope();

  // One name row per summary entry, in the same order, so names[i] names entries()[i]; entries
  // already in the given summary get columns too.
  const std::vector<TaxSaleRow> names = REPIMPUESTOXVENTA(out.summary);
  for (size_t i = 0; i < names.size(); ++i) {
    const TaxSummaryEntry& e = out.summary.entries()[i];
    RateColumn c;
    c.header = names[i].nombre + "-" + rateText(e.tasa);
    c.field = names[i].nombre + rateText(e.tasa);
    c.field.erase(std::remove(c.field.begin(), c.field.end(), '.'), c.field.end());
    c.trasRet = e.trasRet;
    c.key = e.key;
    out.columns.push_back(std::move(c));
  }
  for (size_t i = 0; i < out.rows.size(); ++i) {
    // Each row gets a zero per column, and then only the positions its invoice used are set: an
    // invoice whose only tax is at position 0 of three columns gets {tax, 0, 0}.
    out.rows[i].impuestos.assign(out.columns.size(), Decimal());
    for (const auto& [entry, amount] : taxes[i]) out.rows[i].impuestos[entry] = amount;
  }
  return out;
}

}  // namespace noravik::analyses
