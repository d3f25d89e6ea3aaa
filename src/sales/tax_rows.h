#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "data/dataset_dbf.h"
#include "platform/core/decimal.h"
#include "sales/tax_table.h"

namespace noravik::sales {

// Tax rows of the sales documents: one row per tax entry in `ImpDoctos` (per document) and `ImpParts`
// (per line, with the line's code and its position PARTIDA, "00003"). Keys are the stored, fixed-width
// DOCUMENTO + ALMACEN + SERIE + FOLIO (+ CODIGO + PARTIDA).

// The stored key of a document in that table: each part padded to its field's width.
std::string storedDocumentKey(const data::TDBFDataSet& oDbf, std::string_view almacen, std::string_view serie,
                              std::string_view folio);

// Appends one row per entry, in the table's order. Every row is checked before the first is written,
// so a value too wide for its field throws core::NumericError and writes nothing; a failing append
// throws core::Error. Runs inside the caller's transaction, which a throw makes it roll back.
void GRABAIMPUESTOS(std::string_view cTipo, std::string_view cSerie, std::string_view cFolio,
                    data::TDBFDataSet& oDbf, const TaxTable& hPartidas,
                    std::optional<std::string_view> cCodigo = std::nullopt,
                    std::optional<int> nPartida = std::nullopt);

class SalesDocument;

// A document's taxes as the save writes them, into the caller's transaction: each line with a quantity
// other than 0 in `ImpParts` under its position in the line list, then the document's table in
// `ImpDoctos`. Throws as GRABAIMPUESTOS does.
void saveDocumentTaxes(std::string_view cTipo, std::string_view cSerie, std::string_view cFolio,
                       data::TDBFDataSet& impParts, data::TDBFDataSet& impDoctos, const SalesDocument& doc);

// The document's taxes (cFolio = stored ALMACEN + SERIE + FOLIO): each entry's amount is the sum of
// BASE x TASA of its rows. False, with hPartidas untouched, when there is no row.
bool LEEIMPUESTOSXDOCS(std::string_view cTipo, std::string_view cFolio, data::TDBFDataSet& oDbf,
                       TaxTable& hPartidas);

// The taxes of one line, by its code and its position: two lines of one code keep their own taxes.
// Unless lAcumular, hPartidas is replaced when rows exist. False, with hPartidas untouched, when the
// line has no row.
bool LEEIMPUESTOSXPARTIDA(std::string_view cTipo, std::string_view cFolio, data::TDBFDataSet& oDbf,
                          TaxTable& hPartidas, std::string_view cCodigo, int nPartida,
                          bool lAcumular = false);

// The tax rates of a catalog article and the page's retention switches.
struct ArticleTaxes {
  std::string codigo;
  core::Decimal ivaPercent, iepsFraction, ishPercent;
  bool exento = false;
  bool retieneISR = false, retieneIVA = false;
  core::Decimal nValorISR, nValorRetIVA;  // the customer's retention percents
};
// A line's table from an article (amounts and bases 0).
void IMPUESTOSXCATALOGO(TaxTable& hPartida, const ArticleTaxes& oArticulo);
// A line's table from the current row of a sales-note lines table: every amount is
// (PRECIO x CANTIDAD - DESCUENTO) x rate.
void IMPUESTOSXVENTAS(std::string_view cCodigo, TaxTable& hPartida, const data::TDBFDataSet& oLinea);
// A line's table from the current row of the invoice lines (FactPar), for the cuts: rates as percents,
// amounts on the gross CANTIDAD x PRECIO, bases 0.
void CARGAIMPUESTOSDBFPARTIDA(std::string_view cCodigo, TaxTable& hPartidas, const data::TDBFDataSet& oLinea);

}  // namespace noravik::sales
