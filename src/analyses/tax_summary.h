#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/decimal.h"

namespace noravik::analyses {

// The taxes of the sales a report sums: one entry per kind (transferred or withheld), tax key, factor
// and rate, with the base it applies to and the cost of that base.
struct TaxSummaryEntry {
  core::Decimal base;
  char trasRet = 'T';  // 'T' transferred, 'R' withheld
  char fedLoc = 'F';   // 'F' federal, 'L' local
  std::string clave;   // "001" ISR, "002" IVA, "003" IEPS, "ISH"
  core::Decimal tasa;  // a fraction (0.16)
  char factor = 'T';   // 'T' rate, 'E' exempt
  core::Decimal costo;
  std::string codigo;      // the product code of the line that created it
  int signo = 1;           // +1 transferred, -1 withheld
  core::Decimal impuesto;  // the sum of base x rate
  std::string key;         // clave + factor + the rate as text
};

// Entries in the order they were first added. The rate's decimals in the key follow Config_Tasa33.
class TaxSummary {
 public:
  explicit TaxSummary(int keyDecimals);
  // The key decimals of Config_Tasa33 (6 when missing).
  static TaxSummary forSales();

  int keyDecimals() const { return keyDecimals_; }
  const std::vector<TaxSummaryEntry>& entries() const { return entries_; }
  bool empty() const { return entries_.empty(); }
  const TaxSummaryEntry* find(char trasRet, std::string_view key) const;
  // Adds the entry's base, cost and tax to the entry of its kind and key, or appends it.
  TaxSummaryEntry& add(TaxSummaryEntry entry);

 private:
  int keyDecimals_;
  std::vector<TaxSummaryEntry> entries_;
  std::unordered_map<std::string, size_t> index_;  // kind + key -> position
};

// Adds nBase (and nCosto) to the entry of that tax; its tax grows by nBase x nTasa. A withheld tax is
// kept apart from a transferred one of the same key.
void REPAGREGAIMPXPARTIDA(TaxSummary& hImpuestos, const core::Decimal& nBase, char cTrasRet, char cFedLoc,
                          std::string_view cClave, const core::Decimal& nTasa, char cFactor,
                          const core::Decimal& nCosto = {}, std::string_view cCodigo = {});

// Adds each tax row of one line (`ImpParts`, cTipo "F" invoices, "N" credit notes; cFolio the stored
// ALMACEN + SERIE + FOLIO; the line's code and position) with the row's base; nCosto, the line's cost,
// goes with each of them. A rate above 1 is read as a percent. False, adding nothing, when the line has
// no tax rows.
bool REPAGREGAIMPSPARTIDA(TaxSummary& hImpuestos, data::TDBFDataSet& impParts, std::string_view cTipo,
                          std::string_view cFolio, std::string_view cCodigo, int nPartida,
                          const core::Decimal& nCosto);

// The taxes of a line without tax rows, from the current row of its lines table: an exempt line adds
// to IVA exempt at rate 0; otherwise IVA at `IVA`, ISH (local) at `ISH`, withheld ISR at `ISRRTASA`,
// withheld IVA at `IVARTASA` and IEPS at `IEPSTASA`, each only when above 0 (a rate above 1 read as a
// percent). Base CANTIDAD x PRECIO, cost CANTIDAD x COSTO.
void REPUTILIDADVENTAS(TaxSummary& hImpuestos, const data::TDBFDataSet& oLinea);

// A row of the taxes of a sales report.
struct TaxSaleRow {
  std::string nombre;  // "IVA", "Ret.ISR", "Exento", or the SAT catalogue's name
  core::Decimal tasa;
  core::Decimal impuesto;
  core::Decimal utilidad;  // base - cost
  core::Decimal margen;    // cost / base x 100 (0 on a base of 0)
  core::Decimal base;
  core::Decimal costo;
  friend bool operator==(const TaxSaleRow&, const TaxSaleRow&) = default;
};

// The summary as rows, in its order. Names come from "catImpuestos.txt" of the SAT catalogue folder
// when it is there, else "001" ISR, "002" IVA, "003" IEPS, else the key itself; withheld taxes are
// prefixed "Ret." and exempt entries are named "Exento".
std::vector<TaxSaleRow> REPIMPUESTOXVENTA(const TaxSummary& hImpuestos);

// A factor as a percent: 1.16 gives 16; 0 or less is returned as it is.
core::Decimal TASAPOR100(const core::Decimal& nTasa);

}  // namespace noravik::analyses
