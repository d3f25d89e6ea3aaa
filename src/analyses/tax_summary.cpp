/*
 * Keeps a report's sales taxes summed by kind and key, in first-seen order, and turns invoice
 * lines into such entries. add builds each entry's key from its tax key, factor and rate at the
 * summary's key decimals. An index from kind plus key to a position in the vector then merges
 * repeats. A line's taxes come either from its tax rows or, when it has none, from its own rate
 * fields; both paths add through REPAGREGAIMPXPARTIDA. REPIMPUESTOXVENTA then names each entry and
 * derives its profit and margin.
 */
#include "analyses/tax_summary.h"

#include "data/catsat_readers.h"
#include "data/row_fields.h"
#include "foundation/settings/appdata.h"
#include "platform/core/value.h"
#include "sales/tax_rows.h"
#include "sales/tax_table.h"

namespace noravik::analyses {

using core::Decimal;

namespace {

const Decimal kHundred(100);

// A rate stored as a percent (16) becomes the fraction (0.16).
Decimal asFraction(const Decimal& rate) {
  // Only a rate above 1 is divided: 16 gives 0.16, while 0.16 and 1 stay as they are.
  return rate > Decimal(1) ? rate / kHundred : rate;
}

// The kind's letter in front of the key keeps 'R'+key apart from 'T'+key in the index.
std::string indexKey(char trasRet, const std::string& key) {
  return std::string(1, trasRet) + key;
}

// Trims spaces only, at both ends: "  ab " gives first 2 and last 3, so substr(2, 2) is "ab"; text
// that is all spaces gives empty.
std::string trimmedText(const std::string& s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The catalogue's name comes first, then the three built-in names, then the trimmed key itself.
std::string taxName(const std::string& clave) {
  std::string name = data::SQLIMPUESTOLEE(core::Value(clave));
  if (!name.empty()) return name;
  if (clave == "001") return "ISR";
  if (clave == "002") return "IVA";
  if (clave == "003") return "IEPS";
  return trimmedText(clave);
}

}  // namespace

// A negative count of key decimals is taken as 0.
TaxSummary::TaxSummary(int keyDecimals) : keyDecimals_(keyDecimals < 0 ? 0 : keyDecimals) {}

TaxSummary TaxSummary::forSales() {
  return TaxSummary(foundation::appdataNumber("Config_Tasa33", 6).toInt());
}

const TaxSummaryEntry* TaxSummary::find(char trasRet, std::string_view key) const {
  const auto at = index_.find(indexKey(trasRet, std::string(key)));
  // The pointer goes into entries_ and can be moved by a later add that appends.
  return at == index_.end() ? nullptr : &entries_[at->second];
}

TaxSummaryEntry& TaxSummary::add(TaxSummaryEntry entry) {
  // Any key the entry carried is replaced, so entries from another summary with the same key
  // decimals merge on an equal key.
  entry.key = sales::TaxTable::keyText(entry.clave, entry.factor, entry.tasa, keyDecimals_);
  // try_emplace stores the next position only for a new kind+key; on a repeat, `at` points to the
  // existing position.
  const auto [at, added] = index_.try_emplace(indexKey(entry.trasRet, entry.key), entries_.size());
  if (added) {
    entries_.push_back(std::move(entry));
    return entries_.back();
  }
  // On a repeat only base, cost and tax add up; the first entry's code, sign and other fields stay
  // as they were.
  TaxSummaryEntry& e = entries_[at->second];
  e.base += entry.base;
  e.costo += entry.costo;
  e.impuesto += entry.impuesto;
  return e;
}

void REPAGREGAIMPXPARTIDA(TaxSummary& hImpuestos, const Decimal& nBase, char cTrasRet, char cFedLoc,
                          std::string_view cClave, const Decimal& nTasa, char cFactor, const Decimal& nCosto,
                          std::string_view cCodigo) {
  TaxSummaryEntry e;
  e.base = nBase;
  e.trasRet = cTrasRet;
  e.fedLoc = cFedLoc;
  e.clave = cClave;
  e.tasa = nTasa;
  e.factor = cFactor;
  e.costo = nCosto;
  e.codigo = cCodigo;
  // The sign marks a withheld tax, while the amount stays positive: a base of 100 at 0.04 gives 4
  // either way.
  e.signo = cTrasRet == 'R' ? -1 : 1;
  e.impuesto = nBase * nTasa;
  hImpuestos.add(std::move(e));
}

bool REPAGREGAIMPSPARTIDA(TaxSummary& hImpuestos, data::TDBFDataSet& impParts, std::string_view cTipo,
                          std::string_view cFolio, std::string_view cCodigo, int nPartida,
                          const Decimal& nCosto) {
  // The rows are read with the summary's key decimals.
  sales::TaxTable rows(hImpuestos.keyDecimals());
  if (!sales::LEEIMPUESTOSXPARTIDA(cTipo, cFolio, impParts, rows, cCodigo, nPartida)) return false;
  for (const auto& r : rows.entries())
    REPAGREGAIMPXPARTIDA(hImpuestos, r.base, r.trasRet, r.fedLoc, r.clave, asFraction(r.tasa), r.factor,
                         nCosto, r.codigo);
  return true;
}

void REPUTILIDADVENTAS(TaxSummary& hImpuestos, const data::TDBFDataSet& oLinea) {
  const Decimal cantidad = data::numberField(oLinea, "CANTIDAD");
  const Decimal base = cantidad * data::numberField(oLinea, "PRECIO");
  const Decimal costo = cantidad * data::numberField(oLinea, "COSTO");
  const std::string codigo = data::textField(oLinea, "CODIGO");
  // An exempt line adds a single IVA entry with factor 'E' and rate 0, so its tax is 0 but its
  // base and cost still count; no rate field is read.
  if (data::logicalField(oLinea, "EXENTO")) {
    REPAGREGAIMPXPARTIDA(hImpuestos, base, 'T', 'F', "002", Decimal(), 'E', costo, codigo);
    return;
  }
  struct Field {
    const char* name;
    char trasRet, fedLoc;
    const char* clave;
  };
  static const Field kFields[] = {{"IVA", 'T', 'F', "002"},
                                  {"ISH", 'T', 'L', "ISH"},
                                  {"ISRRTASA", 'R', 'F', "001"},
                                  {"IVARTASA", 'R', 'F', "002"},
                                  {"IEPSTASA", 'T', 'F', "003"}};
  // Every rate above 0 adds its own entry with the same base and cost: IVA 16 and IEPSTASA 8 on a
  // base of 200 add 32 and 16, and the cost is counted in both entries.
  for (const Field& f : kFields) {
    const Decimal rate = data::numberField(oLinea, f.name);
    if (rate > Decimal())
      REPAGREGAIMPXPARTIDA(hImpuestos, base, f.trasRet, f.fedLoc, f.clave, asFraction(rate), 'T', costo,
                           codigo);
  }
}

std::vector<TaxSaleRow> REPIMPUESTOXVENTA(const TaxSummary& hImpuestos) {
  std::vector<TaxSaleRow> rows;
  for (const auto& e : hImpuestos.entries()) {
    TaxSaleRow r;
    if (e.factor == 'E')
      r.nombre = "Exento";
    else
      r.nombre = (e.trasRet == 'R' ? "Ret." : "") + taxName(e.clave);
    r.tasa = e.tasa;
    r.impuesto = e.impuesto;
    r.base = e.base;
    r.costo = e.costo;
    // A base of 200 and a cost of 150 give a profit of 50 and a margin of 75.
    r.utilidad = e.base - e.costo;
    r.margen = e.base.isZero() ? Decimal() : e.costo / e.base * kHundred;
    rows.push_back(std::move(r));
  }
  return rows;
}

Decimal TASAPOR100(const Decimal& nTasa) {
  // 1.16 gives (1.16 − 1) × 100 = 16.
  return nTasa > Decimal() ? (nTasa - Decimal(1)) * kHundred : nTasa;
}

}  // namespace noravik::analyses
