#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/decimal.h"

namespace noravik::sales {

// One tax of a line or of a document. Rates are fractions (0.16); a document entry carries no line
// code and no movement sign.
struct TaxEntry {
  core::Decimal monto;  // tax amount
  char trasRet = 'T';   // 'T' transferred, 'R' withheld
  char fedLoc = 'F';    // 'F' federal, 'L' local
  std::string clave;    // "001" ISR, "002" IVA, "003" IEPS, "ISH"
  core::Decimal tasa;
  char factor = 'T';  // 'T' rate, 'E' exempt
  core::Decimal base;
  std::string codigo;  // the line's code
  int movto = 1;       // +1 transferred, -1 withheld, 0 exempt
  std::string key;     // the key text, see TaxTable::keyText
};

// The taxes of a line or a document by key, in the order they were first added, so rows and XML nodes
// come out the same on every run. An entry is found by its kind (transferred or withheld) and its key
// text: a retention at a transfer's code and rate keeps an entry of its own.
class TaxTable {
 public:
  // Decimals of the rate in the keys: lines use `Config_Tasa33`, documents 6.
  explicit TaxTable(int keyDecimals = 6) : keyDecimals_(keyDecimals) {}
  // A line's table, keyed with the `Config_Tasa33` decimals (6 when missing).
  static TaxTable forLine();

  // Code + factor + the rate with `decimals` places: "002T0.160000", "002E0.000000".
  static std::string keyText(std::string_view clave, char factor, const core::Decimal& tasa, int decimals);

  int keyDecimals() const { return keyDecimals_; }
  const std::vector<TaxEntry>& entries() const { return entries_; }
  std::vector<TaxEntry>& entries() { return entries_; }
  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  void clear() { entries_.clear(); }

  TaxEntry* find(char trasRet, std::string_view key);
  const TaxEntry* find(char trasRet, std::string_view key) const;

  // Adds an entry, or to the existing one of its kind and key: base and amount add, the rate is
  // replaced (`keepRate` leaves it).
  TaxEntry& add(TaxEntry entry, bool keepRate = false);

 private:
  int keyDecimals_;
  std::vector<TaxEntry> entries_;
};

// ---- the tax-table routines of the sales documents ----

// Adds nMonto and nBase to the entry of that kind and key (its rate becomes nTasa), or inserts one.
void AGREGAPARTIMPUESTO(TaxTable& hTasas, std::string_view cCodigo, char cTrasRet, char cFedLoc,
                        std::string_view cClave, const core::Decimal& nTasa, const core::Decimal& nMonto,
                        char cFactor = 'T', int nMovto = 1, const core::Decimal& nBase = {});
// Like AGREGAPARTIMPUESTO with the amount nBase x nTasa; an existing entry keeps its rate.
void SUMAPARTIMPUESTO(TaxTable& hTasas, std::string_view cCodigo, char cTrasRet, char cFedLoc,
                      std::string_view cClave, const core::Decimal& nTasa, char cFactor = 'T', int nMovto = 1,
                      const core::Decimal& nBase = {});
// Merges a line entry into a document table (keyed with 6 decimals), without line code or sign.
void SUMADOCTOIMPUESTO(TaxTable& hTasas, const TaxEntry& aImpuesto);
// Every entry of a line table on the line's net amount: base r(net, 6), amount r(base x rate, 6).
void CALCPARTIDAIMPUESTOS(TaxTable& hPartidas, const core::Decimal& nSubtNeto);
// nTotal plus the transferred amounts less the withheld ones, each entry rounded to cents first.
core::Decimal CALCTOTALIMPUESTOS(const TaxTable& hImpuestos, const core::Decimal& nTotal);
// Zeroes base and amount of the entry with that key (any kind) and sets its rate; no entry, nothing.
void RESETPARTIMPUESTO(TaxTable& hTasas, std::string_view cKey, const core::Decimal& nTasa);

// A local tax captured on the document (name, rate, amount).
struct LocalTax {
  std::string name;
  core::Decimal rate;
  core::Decimal amount;
};

// A row of the taxes summary; the closing "Traslados:" and "Retenidos:" rows have no rate.
struct TaxSummaryRow {
  std::string label;
  std::optional<core::Decimal> rate;
  core::Decimal amount;
  friend bool operator==(const TaxSummaryRow&, const TaxSummaryRow&) = default;
};

// The summary rows of a document table and its local taxes.
std::vector<TaxSummaryRow> IMPUESTOVENTA(const TaxTable& hImpuestos,
                                         const std::vector<LocalTax>& aRetenciones,
                                         const std::vector<LocalTax>& aTraslados);

}  // namespace noravik::sales
