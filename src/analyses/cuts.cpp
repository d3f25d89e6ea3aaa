/*
 * Computes the global, general and profit cuts as rows of labels and amounts. Each cut opens its
 * tables through one CutTables, which keeps a single handle per table and lets its sections share
 * the invoice cache. The chosen sections then run in a fixed order. Each section walks its table
 * over the cut's days, filters by branch, adds its rows through a builder, adds cost and sale into
 * Results and cash into out.ingresos. The global and general cuts end with the running totals and
 * the result rows; the profit cut sums its profit cells into a last line.
 */
#include "analyses/cuts.h"

#include <map>
#include <vector>

#include "analyses/cut_tables.h"
#include "analyses/tax_summary.h"
#include "data/catsat_readers.h"
#include "data/row_fields.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "foundation/text/price_taxes.h"
#include "platform/core/value.h"
#include "sales/tax_rows.h"
#include "sales/tax_table.h"

namespace noravik::analyses {

using core::Decimal;
using core::Value;
using data::FieldReader;
using data::TDBFDataSet;

namespace {

const Decimal kHundred(100);

// Only spaces are stripped, at both ends; a string of spaces alone gives an empty string.
std::string trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

bool ofBranch(const std::string& wanted, const std::string& almacen) {
  // An empty branch choice takes every branch; otherwise the stored and chosen codes are compared
  // after trimming.
  return wanted.empty() || trimmed(almacen) == trimmed(wanted);
}

// The configured IVA rate as a fraction.
Decimal ivaRate() {
  const Decimal r = foundation::appdataNumber("CONFIG_TasaIVA", Decimal::fromText("0.16"));
  // A configured value above 1 is read as a percent: 16 becomes 0.16, while 0.16 stays as it is.
  return r > Decimal(1) ? r / kHundred : r;
}

Decimal asFraction(const Decimal& rate) {
  return rate > Decimal(1) ? rate / kHundred : rate;
}

// Cost and sale of what a cut sold.
struct Results {
  Decimal costo, venta;
  Decimal utilidad() const { return venta - costo; }
  // (1 - cost / sale) x 100 while there is a profit, else 0.
  Decimal margen() const {
    // There is no margin on a loss, at break-even or without sales. Example: cost 80 and sale 100
    // give (1 - 0.8) x 100 = 20.00.
    if (!(utilidad() > Decimal()) || venta.isZero()) return Decimal();
    return ((Decimal(1) - costo / venta) * kHundred).round(2);
  }
};

// The cut's rows with the sections' headers, whose nets make the running total.
class CutBuilder {
 public:
  explicit CutBuilder(CutRows& rows) : rows_(rows) {}
  // Only a header with a net joins the running total; its net goes in cell 1 and its index is kept
  // for total().
  void header(const std::string& title, std::optional<Decimal> net) {
    CutRow r(title);
    if (net) {
      r.cells[1] = net->round(2);
      headers_.push_back(rows_.size());
    }
    rows_.push_back(std::move(r));
  }
  void row(const std::string& label, const Decimal& monto) { rows_.emplace_back(label, monto.round(2)); }
  void empty() { rows_.emplace_back(); }
  // Each header's running total, then "Total" with the grand total.
  void total() {
    Decimal sum;
    // Headers are summed in the order they were added. Example: Facturas net 1000, then Notas net
    // -200, give running totals of 1000 and 800, and a Total of 800.
    for (size_t at : headers_) {
      sum += *rows_[at].cells[1];
      rows_[at].cells[2] = sum;
    }
    CutRow t("Total");
    t.cells[2] = sum;
    rows_.push_back(std::move(t));
  }
  CutRows& rows() { return rows_; }

 private:
  CutRows& rows_;
  std::vector<size_t> headers_;
};

// Amounts by a key, in the order the keys were first met.
class OrderedSums {
 public:
  void add(const std::string& key, const Decimal& amount) {
    // The first time a key is seen it takes the next slot, so sums come out in the order keys were
    // first met, not in key order.
    auto [at, added] = index_.try_emplace(key, sums_.size());
    if (added) sums_.push_back({key, Decimal()});
    sums_[at->second].second += amount;
  }
  const std::vector<std::pair<std::string, Decimal>>& sums() const { return sums_; }

 private:
  std::map<std::string, size_t> index_;
  std::vector<std::pair<std::string, Decimal>> sums_;
};

// The first folio met and the highest one, and how many documents.
struct FolioCount {
  uint64_t count = 0;
  std::string first, highest, highestKey;
  void add(const std::string& serie, const std::string& folio) {
    ++count;
    const std::string shown = trimmed(serie) + trimmed(folio);
    if (count == 1) first = shown;
    // The highest folio is chosen by comparing the stored, untrimmed series plus folio as strings;
    // only the shown text is trimmed.
    if (count == 1 || serie + folio > highestKey) {
      highestKey = serie + folio;
      highest = shown;
    }
  }
  std::string label() const { return "Folios: " + first + " - " + highest; }
};

// The tax rows of an invoice's lines (ImpParts), by the line's stored code and position.
std::map<std::string, sales::TaxTable> invoiceLineTaxes(KeyedRows& impParts, const std::string& docKey) {
  std::map<std::string, sales::TaxTable> out;
  // ImpParts keys start with the document letter, F for invoices, followed by the invoice key.
  impParts.forEach("F" + docKey, [&](TDBFDataSet& r) {
    const std::string kind = data::textField(r, "TRASLRETEN"), fedLoc = data::textField(r, "FEDLOC"),
                      factor = data::textField(r, "FACTOR");
    // Blank kind, federal/local and factor fields default to T, F and T; a kind other than T
    // passes a sign of -1 instead of 1.
    const char k = kind.empty() ? 'T' : kind[0];
    // Rows of one line share the stored CODIGO+PARTIDA, so several tax rows add up into that
    // line's table.
    auto [at, added] = out.try_emplace(data::storedText(r, "CODIGO") + data::storedText(r, "PARTIDA"));
    sales::AGREGAPARTIMPUESTO(at->second, data::textField(r, "CODIGO"), k, fedLoc.empty() ? 'F' : fedLoc[0],
                              data::textField(r, "CLAVE"), data::numberField(r, "TASA"),
                              data::numberField(r, "MONTO"), factor.empty() ? 'T' : factor[0],
                              k == 'T' ? 1 : -1, data::numberField(r, "BASE"));
  });
  return out;
}

// Adds the taxes of one invoice line to the document table of the cut: its tax rows, or its own
// fields when it has none; every rate as a fraction.
void addLineTaxes(sales::TaxTable& taxes, const std::map<std::string, sales::TaxTable>& rows,
                  TDBFDataSet& line, int position) {
  std::string partida = data::storedText(line, "PARTIDA");
  // A blank PARTIDA falls back to ZFILLZERO of the line's 1-based position in the walk, with width
  // 5.
  if (partida.find_first_not_of(' ') == std::string::npos) partida = foundation::ZFILLZERO(position, 5);
  const auto found = rows.find(data::storedText(line, "CODIGO") + partida);
  sales::TaxTable own(taxes.keyDecimals());
  // A line with no tax rows loads its own fields into a temporary table with the same key
  // decimals.
  if (found == rows.end()) sales::CARGAIMPUESTOSDBFPARTIDA(data::textField(line, "CODIGO"), own, line);
  for (sales::TaxEntry e : (found == rows.end() ? own : found->second).entries()) {
    // Rates are made fractions before they are summed, so a rate stored as 16 and one stored as
    // 0.16 add to the same entry.
    e.tasa = asFraction(e.tasa);
    sales::SUMADOCTOIMPUESTO(taxes, e);
  }
}

// The description of a receivable concept, each read once.
class ConceptNames {
 public:
  explicit ConceptNames(const std::shared_ptr<data::TDataSource>& source)
      : conceptos_(cutTable(source, "Concepto")) {
    conceptos_->OrdSetFocus("CuenxCob", {}, false);
  }
  std::string label(const std::string& clave) {
    // Each concept is sought once; a concept that is not found keeps just its code. Labels are
    // indented by 20 spaces.
    auto [at, added] = names_.try_emplace(clave);
    if (added) {
      std::string desc;
      if (conceptos_->Seek(Value(clave))) desc = data::textField(*conceptos_, "DESCRIP");
      at->second = std::string(20, ' ') + clave + " " + desc;
    }
    return at->second;
  }

 private:
  std::shared_ptr<TDBFDataSet> conceptos_;
  std::map<std::string, std::string> names_;
};

// ---- the sections of the global and general cuts ----

struct CutTables {
  explicit CutTables(const std::shared_ptr<data::TDataSource>& s)
      : source(s), factPar_(cutTable(s, "FactPar"), "Folios"), invoices(s, factPar_) {}
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<TDBFDataSet> table(const char* name) {
    // A table is opened on its first use and the handle is reused after that, so the sections that
    // share a table walk the same data set.
    auto& t = open_[name];
    if (!t) t = cutTable(source, name);
    return t;
  }
  // The invoices' lines, the credit notes' lines and the lines' tax rows, by document.
  KeyedRows& invoiceLines() { return factPar_; }
  KeyedRows& noteLines() { return keyed(nCredPar_, "NCredPar"); }
  KeyedRows& lineTaxes() { return keyed(impParts_, "ImpParts"); }

 private:
  KeyedRows& keyed(std::optional<KeyedRows>& rows, const char* name) {
    // NCredPar and ImpParts are opened only when a section first needs them, both in Folios order.
    if (!rows) rows.emplace(cutTable(source, name), "Folios");
    return *rows;
  }
  std::map<std::string, std::shared_ptr<TDBFDataSet>> open_;
  // Declared before invoices, so it is built first; invoices holds a reference to it for the whole
  // cut.
  KeyedRows factPar_;
  std::optional<KeyedRows> nCredPar_, impParts_;

 public:
  CutInvoices invoices;
};

enum class CutKind { Global, General };

struct DocumentChoices {
  CutRange range;
  std::string almacen;
  // The conditions a section takes: corteGeneral sets them again from the note ticks before its
  // notes section.
  bool contado = false, credito = false, antesDeIva = false;
};

// "Facturas" of the global cut (with folios and average) or of the general cut.
void invoicesSection(CutKind kind, CutTables& t, const DocumentChoices& o, CutBuilder& b, CutResult& out,
                     Results& res, sales::TaxTable* taxes) {
  TDBFDataSet& facturas = *t.table("Facturas");
  Decimal net, activas, credito, contado, canceladas;
  FolioCount folios;
  const FieldReader f(facturas, {"ALMACEN", "SERIE", "FOLIO", "STATUS", "CONDICION", "TOTAL", "SUBTOTAL",
                                 "SUBTNETO", "FCANCELADA", "SUBTCOSTO"});
  const FieldReader lf(t.invoiceLines().table(), {"CANTIDAD", "COSTO", "PRECIO", "DESCUENTO"});
  forEachInCut(facturas, "Fecha", o.range, [&](TDBFDataSet&) {
    const std::string almacen = f.stored(0), serie = f.stored(1), folio = f.stored(2);
    // The collections and cash payments of the cut mostly name these invoices: kept.
    t.invoices.remember(
        {almacen, serie, folio, f.text(3), f.text(4), f.number(6), f.number(5), f.number(7), f.number(9)});
    if (!ofBranch(o.almacen, almacen)) return;
    const Decimal total = f.number(5).round(2);
    // The total is rounded to cents; before tax, the global cut takes SUBTOTAL and the general cut
    // takes SUBTNETO.
    const Decimal amount =
        !o.antesDeIva ? total : (kind == CutKind::Global ? f.number(6) : f.number(7)).round(2);
    if (!cutCancelledStatus(f.text(3))) {
      activas += amount;
      const bool cash = f.textIs(4, "C"), credit = f.textIs(4, "R");
      // A chosen invoice is a cash or credit one whose condition is ticked; only chosen invoices
      // move the section's net.
      const bool chosen = (cash && o.contado) || (credit && o.credito);
      if (chosen) net += amount;
      // The global cut counts only chosen invoices in Contado and Crédito; the general cut counts
      // every active cash or credit one.
      const bool counted = kind == CutKind::Global ? chosen : (cash || credit);
      if (counted && cash) {
        contado += amount;
        // Cash income takes the amount shown in the global cut, but always the full total in the
        // general cut.
        out.ingresos += kind == CutKind::Global ? amount : total;
      } else if (counted && credit) {
        credito += amount;
      }
      // The general cut's results are its cash sales; the global cut's, its chosen ones.
      const bool toResults = kind == CutKind::Global ? chosen : cash;
      if (toResults) {
        const std::string key = almacen + serie + folio;
        // Tax rows are read only when a tax table is passed in, which only the global cut does.
        const auto lineTaxes =
            taxes ? invoiceLineTaxes(t.lineTaxes(), key) : std::map<std::string, sales::TaxTable>();
        int position = 0;
        t.invoiceLines().forEach(key, [&](TDBFDataSet& l) {
          ++position;
          const Decimal cantidad = lf.number(0);
          // Example: a line of 3 at cost 10 and price 15 adds 30 to cost and 45 to sale; the
          // global cut then subtracts its DESCUENTO field once.
          res.costo += lf.number(1) * cantidad;
          res.venta += lf.number(2) * cantidad;
          if (kind == CutKind::Global) {
            res.venta -= lf.number(3);
            if (taxes) addLineTaxes(*taxes, lineTaxes, l, position);
          }
        });
      }
    } else if (kind == CutKind::General || o.range.isRange() || f.date(8) == o.range.inicial) {
      canceladas -= amount;
    }
    // In the global cut every invoice of the branch, active or cancelled, feeds the folio count.
    if (kind == CutKind::Global) folios.add(serie, folio);
  });
  b.header("Facturas", net);
  b.row("Activas", activas);
  b.row("Crédito", credito);
  b.row("Contado", contado);
  b.row("Canceladas", canceladas);
  if (kind == CutKind::Global) {
    // The folio row carries the number of documents as its amount.
    b.row(folios.label(), Decimal(static_cast<long long>(folios.count)));
    // The average divides the active amounts by every folio, cancelled ones included; with no
    // folios it is 0.
    b.row("Promedio Venta por Folio $",
          folios.count ? activas / Decimal(static_cast<long long>(folios.count)) : Decimal());
  }
}

// "Notas de Credito": `contado` and `credito` say which credited conditions move the section's net
// (the global cut moves it for every note) and which notes' lines take back their sale and cost.
void notesSection(CutKind kind, CutTables& t, const DocumentChoices& o, bool netAll, CutBuilder& b,
                  CutResult& out, Results& res) {
  TDBFDataSet& notas = *t.table("NotaCred");
  Decimal net, activas, credito, contado, canceladas;
  FolioCount folios;
  const FieldReader f(notas,
                      {"ALMACEN", "SERIE", "FOLIO", "STATUS", "DOCTOCONDI", "TOTAL", "SUBTOTAL", "TIPO"});
  const FieldReader lf(t.noteLines().table(), {"CANTIDAD", "COSTO", "PRECIO"});
  forEachInCut(notas, "Fecha", o.range, [&](TDBFDataSet&) {
    if (!ofBranch(o.almacen, f.stored(0))) return;
    const Decimal total = f.number(5);
    // Before tax, notes take SUBTOTAL in both cuts.
    const Decimal amount = o.antesDeIva ? f.number(6) : total;
    // Notes are counted by folio before the cancelled check, so cancelled notes are in the count.
    folios.add(f.stored(1), f.stored(2));
    if (cutCancelledStatus(f.text(3))) {
      canceladas -= amount;
      return;
    }
    const bool cash = f.textIs(4, "C");
    // A note whose DOCTOCONDI is anything but C counts as credit.
    const bool chosen = cash ? o.contado : o.credito;
    activas += amount;
    // Notes are subtracted from the net; the global cut passes netAll, so every active note moves
    // it.
    if (netAll || chosen) net -= amount;
    if (cash) {
      contado += amount;
      out.ingresos += total;
    } else {
      credito += amount;
    }
    // The general cut's results are its cash sales: notes on cash documents take back theirs.
    const bool fromResults = kind == CutKind::Global ? chosen : cash;
    if (!fromResults) return;
    const bool devolucion = f.textIs(7, "D");
    // Note lines are keyed by SERIE+FOLIO without the branch, unlike invoice lines.
    t.noteLines().forEach(f.stored(1) + f.stored(2), [&](TDBFDataSet&) {
      const Decimal cantidad = lf.number(0);
      res.venta -= lf.number(2) * cantidad;
      // Every note takes back its sale; only a return, TIPO D, also takes back its cost.
      if (devolucion) res.costo -= lf.number(1) * cantidad;
    });
  });
  b.header("Notas de Credito", net);
  b.row("Activas", activas);
  b.row("Crédito", credito);
  b.row("Contado", contado);
  b.row("Canceladas", canceladas);
  b.row(folios.label(), Decimal(static_cast<long long>(folios.count)));
}

// The collections of the cut: each movement's amount, before tax when asked, and its paid invoice.
struct Collection {
  std::string concepto;
  Decimal monto;  // as the cut counts it
  const CutInvoiceFacts* factura = nullptr;
};

// Walks the receivable movements of the cut (cash-sale movements aside): charges other than the
// invoice's own to `cargo`, the credits of collected concepts to `cobro`.
void forEachMovement(CutTables& t, const CutRange& range, const std::string& almacen, bool beforeTax,
                     const std::function<void(const Decimal&)>& cargo,
                     const std::function<void(const Collection&)>& cobro) {
  TDBFDataSet& cuenxCob = *t.table("CuenxCob");
  const Decimal iva = ivaRate();
  const FieldReader f(cuenxCob, {"ALMACEN", "SERIE", "FOLIO", "CONCEPTO", "MOVTO", "MONTO", "CONDICION"});
  forEachInCut(cuenxCob, "Fecha", range, [&](TDBFDataSet&) {
    if (f.textIs(6, "C") || !ofBranch(almacen, f.stored(0))) return;
    const std::string concepto = f.text(3);
    if (f.textIs(4, "C")) {
      if (concepto != "01") cargo(f.number(5));
      return;
    }
    if (!f.textIs(4, "A") || !collectedConcept(concepto)) return;
    // The paid invoice comes from the cache, so an invoice already walked is not sought again.
    Collection c{concepto, f.number(5), t.invoices.find(f.stored(1), f.stored(2))};
    // Before tax: the paid invoice's own taxes in proportion; the configured rate only when the
    // invoice is not on file.
    if (beforeTax)
      c.monto = c.factura ? c.factura->beforeTax(c.monto).round(2) : foundation::DESCPORCENT(c.monto, iva);
    cobro(c);
  });
}

void receivablesSection(CutKind kind, CutTables& t, const DocumentChoices& o, CutBuilder& b, CutResult& out,
                        Results& res) {
  ConceptNames names(t.source);
  Decimal net, cargos, abonos;
  OrderedSums conceptos;
  forEachMovement(
      t, o.range, o.almacen, o.antesDeIva, [&](const Decimal& monto) { cargos += monto; },
      [&](const Collection& c) {
        // Each collection adds to income and to the net as a positive amount, but to Abonos as a
        // negative one.
        out.ingresos += c.monto;
        net += c.monto;
        abonos -= c.monto;
        conceptos.add(c.concepto, c.monto);
        // Only the global cut moves the results with collections, and only for an invoice on file
        // whose SUBTNETO is not zero, since it is the divisor.
        if (kind != CutKind::Global || !c.factura || c.factura->subtneto.isZero()) return;
        // Example: 500 collected on a SUBTNETO of 1000 with a cost of 600 adds 300 to cost and 500
        // to sale.
        const Decimal ratio = c.monto / c.factura->subtneto;
        res.costo += ratio * t.invoices.cost(*c.factura);
        res.venta += ratio * c.factura->subtneto;
      });
  b.header("Cuentas por Cobrar", net);
  b.row("+Cargos", cargos);
  b.row("-Abonos", abonos);
  // One row per collected concept, in the order first met, labelled with its code and description.
  for (const auto& [clave, monto] : conceptos.sums()) b.row(names.label(clave), monto);
}

void cashSection(CutTables& t, const GlobalCutOptions& o, CutBuilder& b) {
  TDBFDataSet& caja = *t.table("CajaPago");
  OrderedSums formas;
  Decimal total;
  const FieldReader f(caja, {"ALMACEN", "TIPODOC", "SERIE", "FOLIO", "CAJA", "CONCEPTO", "MONTO", "CAMBIO"});
  forEachInCut(caja, "Fecha", o.range, [&](TDBFDataSet&) {
    if (!ofBranch(o.almacen, f.stored(0))) return;
    // The register filter compares trimmed texts; an empty choice keeps every register.
    if (!o.cajaClave.empty() && f.text(4) != trimmed(o.cajaClave)) return;
    // Sales notes are not part of this edition: only invoices' payments.
    if (!f.textIs(1, "f") && !f.textIs(1, "F")) return;
    const CutInvoiceFacts* factura = t.invoices.find(f.stored(2), f.stored(3));
    // Payments of invoices that are not on file or are cancelled are left out.
    if (!factura || !factura->active()) return;
    const std::string forma = trimmed(f.text(5));
    // The amount counted is MONTO less CAMBIO: 200 paid with 50 change counts as 150.
    const Decimal monto = f.number(6) - f.number(7);
    formas.add(forma, monto);
    // The forms outOfCashTotal lists still get their rows but stay out of Total Caja.
    if (!outOfCashTotal(forma)) total += monto;
  });
  // Caja has no net, so it stays out of the running total.
  b.header("Caja", std::nullopt);
  for (const auto& [forma, monto] : formas.sums()) {
    // The form's description replaces its code when one is found; an empty form shows an empty
    // label.
    const std::string desc = forma.empty() ? std::string() : data::SQLFORMAPAGOLEE(Value(forma));
    b.row(desc.empty() ? forma : desc, monto);
  }
  b.row("Total Caja: ", total);
}

void resultRows(CutBuilder& b, const Results& res, bool withTax) {
  b.row("Costo de lo Vendido", res.costo);
  b.row("Venta sin IVA", res.venta);
  b.row("Utilidad o Pérdida", res.utilidad());
  // The margin goes in the second cell of the profit row.
  b.rows().back().cells[1] = res.margen();
  // Profit with tax is scaled by one plus the configured IVA: 100 at 0.16 gives 116.
  if (withTax) b.row("Utilidad o Pérdida c/impuesto", res.utilidad() * (Decimal(1) + ivaRate()));
}

std::string rateLabel(const std::string& name, const Decimal& rate) {
  return name + "  " + rate.toFixed(6);
}

}  // namespace

bool collectedConcept(const std::string& concepto) {
  return concepto == "05" || concepto == "10" || concepto == "22" || concepto == "71" || concepto == "72";
}

bool outOfCashTotal(const std::string& forma) {
  return forma == "99" || forma == "29" || forma == "30" || forma == "17";
}

CutResult corteGlobal(const std::shared_ptr<data::TDataSource>& source, const GlobalCutOptions& o) {
  CutTables t(source);
  CutResult out;
  CutBuilder b(out.rows);
  Results res;
  sales::TaxTable taxes(6);
  const DocumentChoices docs{o.range, o.almacen, o.facturasContado, o.facturasCredito, o.antesDeIva};
  // Sections run in this order so invoices are remembered before the collections and cash payments
  // look them up.
  if (o.facturasContado || o.facturasCredito) invoicesSection(CutKind::Global, t, docs, b, out, res, &taxes);
  if (o.notasCredito) notesSection(CutKind::Global, t, docs, true, b, out, res);
  if (o.cuentasPorCobrar) receivablesSection(CutKind::Global, t, docs, b, out, res);
  if (o.caja) cashSection(t, o, b);
  // total() comes after every section that has a net and before the result rows, which carry none.
  b.total();
  resultRows(b, res, true);
  b.empty();
  b.header("Desglose de Impuestos", std::nullopt);
  // Only summary rows that have a rate become rows of the breakdown.
  for (const sales::TaxSummaryRow& r : sales::IMPUESTOVENTA(taxes, {}, {}))
    if (r.rate) b.row(rateLabel(r.label, *r.rate), r.amount);
  return out;
}

CutResult corteGeneral(const std::shared_ptr<data::TDataSource>& source, const GeneralCutOptions& o) {
  CutTables t(source);
  CutResult out;
  CutBuilder b(out.rows);
  Results res;
  DocumentChoices docs{o.range, o.almacen, o.facturasContado, o.facturasCredito, o.antesDeIva};
  if (o.facturasContado || o.facturasCredito)
    invoicesSection(CutKind::General, t, docs, b, out, res, nullptr);
  // The notes use their own ticks through docs; the receivables section after them reads only the
  // range, the branch and the before-tax flag.
  if (o.notasContado || o.notasCredito) {
    docs.contado = o.notasContado;
    docs.credito = o.notasCredito;
    notesSection(CutKind::General, t, docs, false, b, out, res);
  }
  if (o.cuentasPorCobrar) receivablesSection(CutKind::General, t, docs, b, out, res);
  b.total();
  resultRows(b, res, false);
  return out;
}

// ---- the profit cut ----

namespace {

// A row of the profit cut: amount, results or markup, profit.
struct ProfitRow {
  Decimal monto, utilidad;
  std::optional<Decimal> resultado;
};

// The markup of an amount over its cost, in percent (0 without a cost).
Decimal markup(const Decimal& amount, const Decimal& cost) {
  // A zero cost gives 0 instead of dividing.
  return cost.isZero() ? Decimal() : TASAPOR100(amount / cost).round(2);
}

class ProfitBuilder {
 public:
  explicit ProfitBuilder(CutRows& rows) : rows_(rows) {}
  void header(const std::string& title, const Decimal& net) {
    CutRow r(title);
    r.cells[1] = net.round(2);
    rows_.push_back(std::move(r));
  }
  // The profit cell stays empty when the profit is zero or withProfit is false.
  void row(const std::string& label, const ProfitRow& p, bool withProfit = true) {
    CutRow r(label, p.monto.round(2));
    if (p.resultado) r.cells[1] = p.resultado->round(2);
    if (withProfit && !p.utilidad.isZero()) r.cells[2] = p.utilidad.round(2);
    rows_.push_back(std::move(r));
  }
  void empty() { rows_.emplace_back(); }

 private:
  CutRows& rows_;
};

void profitInvoices(CutTables& t, const ProfitCutOptions& o, ProfitBuilder& b, TaxSummary* taxes) {
  TDBFDataSet& facturas = *t.table("Facturas");
  TDBFDataSet& impParts = *t.table("ImpParts");
  Decimal net;
  ProfitRow contado, costoContado, credito, costoCredito;
  const FieldReader f(facturas, {"ALMACEN", "SERIE", "FOLIO", "STATUS", "CONDICION"});
  forEachInCut(facturas, "Fecha", o.range, [&](TDBFDataSet&) {
    if (!ofBranch(o.almacen, f.stored(0)) || cutCancelledStatus(f.text(3))) return;
    const std::string key = f.stored(0) + f.stored(1) + f.stored(2);
    Decimal venta, costo;
    int position = 0;
    t.invoiceLines().forEach(key, [&](TDBFDataSet& l) {
      ++position;
      const Decimal cantidad = data::numberField(l, "CANTIDAD");
      // The discount is taken per unit: price 20, discount 2 and quantity 5 give a sale of 90.
      Decimal lineSale = (data::numberField(l, "PRECIO") - data::numberField(l, "DESCUENTO")) * cantidad;
      Decimal lineCost = data::numberField(l, "COSTO") * cantidad;
      if (o.incluyeImpuestos) {
        // An exempt line is given an IVA rate of 0.
        const Decimal iva = data::logicalField(l, "EXENTO") ? Decimal() : data::numberField(l, "IVA");
        const Decimal ieps = data::numberField(l, "IEPSTASA"), iepsMonto = data::numberField(l, "IEPS_MTO");
        lineSale = foundation::SUMAIMPUESTOS(lineSale, iva, ieps, std::nullopt, iepsMonto);
        lineCost = foundation::SUMAIMPUESTOS(lineCost, iva, ieps, std::nullopt, iepsMonto);
      }
      if (taxes) {
        const std::string codigo = data::textField(l, "CODIGO");
        const Decimal partida = data::numberField(l, "PARTIDA");
        const Decimal cost = data::numberField(l, "COSTO") * cantidad;
        // When the line's tax rows are not added, its own fields feed the summary instead; a zero
        // PARTIDA uses the position in the walk.
        if (!REPAGREGAIMPSPARTIDA(*taxes, impParts, "F", key, codigo,
                                  partida.isZero() ? position : partida.toInt(), cost))
          REPUTILIDADVENTAS(*taxes, l);
      }
      venta += lineSale;
      costo += lineCost;
    });
    // Only cash invoices move the section's net.
    if (f.textIs(4, "C")) {
      net += venta;
      contado.monto += venta;
      costoContado.monto += costo;
      costoContado.utilidad += venta - costo;
    } else {
      credito.monto += venta;
      costoCredito.monto += costo;
      // With the receivables in the cut, a credit sale earns its profit when it is collected.
      if (!o.cuentasPorCobrar) credito.utilidad += venta - costo;
    }
  });
  contado.resultado = markup(contado.monto, costoContado.monto);
  // With the receivables in the cut, credit sales get no markup either.
  if (!o.cuentasPorCobrar) credito.resultado = markup(credito.monto, costoCredito.monto);
  b.header("Facturas", net);
  b.row("Contado", contado);
  b.row("Costo Contado", costoContado);
  b.empty();
  b.row("Crédito", credito);
  b.row("Costo Crédito", costoCredito);
  b.empty();
}

void profitNotes(CutTables& t, const ProfitCutOptions& o, ProfitBuilder& b) {
  TDBFDataSet& notas = *t.table("NotaCred");
  Decimal net;
  ProfitRow contado, costoContado, credito, costoCredito;
  const FieldReader f(notas, {"ALMACEN", "STATUS", "DOCTOCONDI", "SUBTOTAL", "TIPO", "SUBTCOST"});
  forEachInCut(notas, "Fecha", o.range, [&](TDBFDataSet&) {
    // Cancelled notes are left out entirely.
    if (!ofBranch(o.almacen, f.stored(0)) || cutCancelledStatus(f.text(1))) return;
    const Decimal amount = f.number(3);
    const bool devolucion = f.textIs(4, "D");
    if (f.textIs(2, "C")) {
      net += amount;
      contado.monto += amount;
      // A cash note lowers profit by its SUBTOTAL; a return also adds its SUBTCOST back as cost
      // and profit. Example: a note of 100 with a cost of 60 leaves a profit of -40.
      costoContado.utilidad -= amount;
      if (devolucion) {
        costoContado.monto += f.number(5);
        costoContado.utilidad += f.number(5);
      }
    } else {
      credito.monto += amount;
      // Credit notes change no profit.
      if (devolucion) costoCredito.monto += f.number(5);
    }
  });
  contado.resultado = markup(contado.monto, costoContado.monto);
  b.header("Notas de Credito", net);
  b.row("Contado", contado);
  b.row("Costo Contado", costoContado);
  b.row("Crédito", credito);
  b.row("Costo Crédito", costoCredito);
}

void profitReceivables(CutTables& t, const ProfitCutOptions& o, ProfitBuilder& b, CutResult& out) {
  ConceptNames names(t.source);
  Decimal net;
  ProfitRow abonos, costos;
  OrderedSums conceptos;
  // The cost already counted of each paid invoice: several payments of the cut never count more
  // than the invoice's whole cost.
  std::map<std::string, Decimal> counted;
  // The profit cut always takes collections before tax and ignores charges.
  forEachMovement(
      t, o.range, o.almacen, true, [](const Decimal&) {},
      [&](const Collection& c) {
        net += c.monto;
        abonos.monto += c.monto;
        out.ingresos += c.monto;
        // The collection counts as profit, less the cost taken off below.
        costos.utilidad += c.monto;
        conceptos.add(c.concepto, c.monto);
        if (!c.factura || c.factura->subtneto.isZero()) return;
        const Decimal whole = t.invoices.cost(*c.factura);
        Decimal& already = counted[c.factura->serie + c.factura->folio];
        // Example: an invoice cost of 600 on a SUBTNETO of 1000, with payments of 700 and then
        // 500, takes 420 and then only the 180 left, not 300.
        Decimal cost = c.monto / c.factura->subtneto * whole;
        if (cost > whole - already) cost = whole - already;
        if (cost < Decimal()) cost = Decimal();
        already += cost;
        costos.monto += cost;
        costos.utilidad -= cost;
      });
  abonos.resultado = markup(abonos.monto, costos.monto);
  b.header("Cuentas por Cobrar", net);
  b.row("-Abonos", abonos);
  b.row("Costos", costos);
  // Concept rows carry no profit, so they add nothing to the final sum.
  for (const auto& [clave, monto] : conceptos.sums()) b.row(names.label(clave), ProfitRow{monto, {}, {}});
}

}  // namespace

CutResult corteUtilidades(const std::shared_ptr<data::TDataSource>& source, const ProfitCutOptions& o) {
  CutTables t(source);
  CutResult out;
  ProfitBuilder b(out.rows);
  // When DEFAULT_MultiImpuestos is false (it defaults to true), no tax summary is gathered.
  const bool multi = foundation::appdataGet<bool>("DEFAULT_MultiImpuestos", true);
  TaxSummary taxes = TaxSummary::forSales();
  if (o.facturas) profitInvoices(t, o, b, multi ? &taxes : nullptr);
  if (o.notasCredito) profitNotes(t, o, b);
  if (o.cuentasPorCobrar) profitReceivables(t, o, b, out);
  Decimal profit;
  // The final profit sums cell 2 of every row so far; header rows never fill that cell.
  for (const CutRow& r : out.rows) profit += r.cell(2);
  if (multi && !taxes.empty()) {
    out.rows.emplace_back("Desglose de Impuestos - Utilidades");
    for (const TaxSaleRow& r : REPIMPUESTOXVENTA(taxes)) {
      // Breakdown rows come after the profit sum: the base in cell 0, the tax in cell 1 and the
      // cost in cell 3.
      CutRow row(rateLabel(r.nombre, r.tasa), r.base.round(2));
      row.cells[1] = r.impuesto.round(2);
      row.cells[3] = r.costo.round(2);
      out.rows.push_back(std::move(row));
    }
    out.rows.emplace_back();
  }
  out.rows.emplace_back("Utilidad o Perdida:");
  out.rows.back().cells[2] = profit.round(2);
  return out;
}

}  // namespace noravik::analyses
