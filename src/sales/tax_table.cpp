/*
 * Keeps the taxes of a sales line or document in the order they were first added, merging entries
 * that share kind and key text, and provides the routines that fill, compute and summarize those
 * tables. AGREGAPARTIMPUESTO, SUMAPARTIMPUESTO and SUMADOCTOIMPUESTO all pass through addLineTax
 * into TaxTable::add. That method builds the key from code, factor and rate at the table's key
 * decimals, then either adds into a matching entry or appends a new one. CALCPARTIDAIMPUESTOS
 * recomputes bases and amounts from a net amount. CALCTOTALIMPUESTOS and IMPUESTOVENTA total by
 * kind, rounding each entry to cents first.
 */
#include "sales/tax_table.h"

#include <algorithm>

#include "foundation/settings/appdata.h"

namespace noravik::sales {

using core::Decimal;

TaxTable TaxTable::forLine() {
  // The setting decides how finely rates are told apart in keys: with 2 decimals, rates 0.16 and
  // 0.1600001 both give "002T0.16" and merge into one entry.
  return TaxTable(foundation::appdataNumber("Config_Tasa33", 6).toInt());
}

std::string TaxTable::keyText(std::string_view clave, char factor, const Decimal& tasa, int decimals) {
  std::string key(clave);
  key += factor;
  // A negative decimals count is clamped to 0.
  key += tasa.toFixed(std::max(decimals, 0));
  return key;
}

TaxEntry* TaxTable::find(char trasRet, std::string_view key) {
  for (auto& e : entries_)
    if (e.trasRet == trasRet && e.key == key) return &e;
  return nullptr;
}

const TaxEntry* TaxTable::find(char trasRet, std::string_view key) const {
  // The const overload reuses the mutable search and gives nullptr when no entry matches.
  return const_cast<TaxTable*>(this)->find(trasRet, key);
}

TaxEntry& TaxTable::add(TaxEntry entry, bool keepRate) {
  // Any key the caller set is overwritten, so every stored key matches its rate text at this
  // table's decimals.
  entry.key = keyText(entry.clave, entry.factor, entry.tasa, keyDecimals_);
  // The kind is matched too, so a withheld entry and a transferred entry with the same key text
  // stay separate.
  if (TaxEntry* e = find(entry.trasRet, entry.key)) {
    e->base += entry.base;
    e->monto += entry.monto;
    // The key is left as it was; both rates share that key text, so they can differ only past the
    // table's key decimals.
    if (!keepRate) e->tasa = entry.tasa;
    return *e;
  }
  // The returned reference points into the vector and can be invalidated by a later add that
  // appends.
  entries_.push_back(std::move(entry));
  return entries_.back();
}

namespace {

void addLineTax(TaxTable& t, std::string_view codigo, char trasRet, char fedLoc, std::string_view clave,
                const Decimal& tasa, const Decimal& monto, char factor, int movto, const Decimal& base,
                bool keepRate) {
  TaxEntry e;
  e.monto = monto;
  e.trasRet = trasRet;
  e.fedLoc = fedLoc;
  e.clave = clave;
  e.tasa = tasa;
  e.factor = factor;
  e.base = base;
  e.codigo = codigo;
  e.movto = movto;
  t.add(std::move(e), keepRate);
}

}  // namespace

void AGREGAPARTIMPUESTO(TaxTable& hTasas, std::string_view cCodigo, char cTrasRet, char cFedLoc,
                        std::string_view cClave, const Decimal& nTasa, const Decimal& nMonto, char cFactor,
                        int nMovto, const Decimal& nBase) {
  addLineTax(hTasas, cCodigo, cTrasRet, cFedLoc, cClave, nTasa, nMonto, cFactor, nMovto, nBase, false);
}

void SUMAPARTIMPUESTO(TaxTable& hTasas, std::string_view cCodigo, char cTrasRet, char cFedLoc,
                      std::string_view cClave, const Decimal& nTasa, char cFactor, int nMovto,
                      const Decimal& nBase) {
  // The amount is nBase x nTasa, unrounded: a base of 100 at 0.16 adds 16.
  addLineTax(hTasas, cCodigo, cTrasRet, cFedLoc, cClave, nTasa, nBase * nTasa, cFactor, nMovto, nBase, true);
}

void SUMADOCTOIMPUESTO(TaxTable& hTasas, const TaxEntry& aImpuesto) {
  // A document entry gets no line code and movement 0, and is keyed with hTasas's own decimals.
  addLineTax(hTasas, {}, aImpuesto.trasRet, aImpuesto.fedLoc, aImpuesto.clave, aImpuesto.tasa,
             aImpuesto.monto, aImpuesto.factor, 0, aImpuesto.base, true);
}

void CALCPARTIDAIMPUESTOS(TaxTable& hPartidas, const Decimal& nSubtNeto) {
  // The base is the very amount each tax is computed from: the voucher writes both, and the SAT checks
  // the one against the other.
  const Decimal net = nSubtNeto.round(6);
  for (auto& e : hPartidas.entries()) {
    e.base = net;
    // Example: a net of 100.25 at rate 0.16 gives base 100.25 and amount 16.04.
    e.monto = (net * e.tasa).round(6);
  }
}

Decimal CALCTOTALIMPUESTOS(const TaxTable& hImpuestos, const Decimal& nTotal) {
  Decimal transferred, withheld;
  // Each entry is rounded to cents before it is added to its kind's sum; then the sums are rounded
  // again.
  for (const auto& e : hImpuestos.entries()) (e.trasRet == 'T' ? transferred : withheld) += e.monto.round(2);
  return nTotal + transferred.round(2) - withheld.round(2);
}

void RESETPARTIMPUESTO(TaxTable& hTasas, std::string_view cKey, const Decimal& nTasa) {
  // The match is on key alone, so entries of both kinds with that key are reset; the key text is
  // not rebuilt for the new rate.
  for (auto& e : hTasas.entries())
    if (e.key == cKey) {
      e.base = Decimal();
      e.monto = Decimal();
      e.tasa = nTasa;
    }
}

namespace {

std::string summaryLabel(const TaxEntry& e) {
  std::string label;
  if (e.clave == "001")
    label = "ISR";
  else if (e.clave == "002")
    label = "IVA";
  else if (e.clave == "003")
    label = "IEPS";
  else if (e.clave == "ISH")
    label = "ISH";
  else {
    // An unknown code is shown trimmed of spaces; an empty or all-space code gives an empty label.
    const auto first = e.clave.find_first_not_of(' ');
    const auto last = e.clave.find_last_not_of(' ');
    label = first == std::string::npos ? std::string() : e.clave.substr(first, last - first + 1);
  }
  // The prefix and suffix combine: a withheld exempt ISR entry reads "Ret.ISR Exento".
  if (e.trasRet == 'R') label = "Ret." + label;
  if (e.factor == 'E') label += " Exento";
  return label;
}

}  // namespace

std::vector<TaxSummaryRow> IMPUESTOVENTA(const TaxTable& hImpuestos,
                                         const std::vector<LocalTax>& aRetenciones,
                                         const std::vector<LocalTax>& aTraslados) {
  Decimal transferred, withheld;  // federal and local together: only their sums are shown
  std::vector<TaxSummaryRow> rows;
  for (const auto& e : hImpuestos.entries()) {
    (e.trasRet == 'T' ? transferred : withheld) += e.monto.round(2);
    rows.push_back({summaryLabel(e), e.tasa, e.monto});
  }
  // Only the table's rows are sorted, and stably, so equal labels keep their order; local taxes
  // follow afterwards in the order given.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TaxSummaryRow& a, const TaxSummaryRow& b) { return a.label < b.label; });
  for (const auto& r : aRetenciones) {
    withheld += r.amount.round(2);
    rows.push_back({"Ret." + r.name, r.rate, r.amount});
  }
  for (const auto& t : aTraslados) {
    transferred += t.amount.round(2);
    rows.push_back({t.name, t.rate, t.amount});
  }
  // A closing total row appears only when its sum is positive.
  if (transferred > 0) rows.push_back({"Traslados:", std::nullopt, transferred});
  if (withheld > 0) rows.push_back({"Retenidos:", std::nullopt, withheld});
  return rows;
}

}  // namespace noravik::sales
