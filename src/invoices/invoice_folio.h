#pragma once

#include <memory>
#include <string>

#include "data/dataset_dbf.h"

// The invoice folio: the series and folio a new invoice page shows, and the folio a save takes.
namespace noravik::invoices {

inline constexpr const char* kSinFoliosPagina = "No hay Folios Disponibles para Facturar";
inline constexpr const char* kSinFoliosGrabar = "Ya no Cuenta con Folios Disponibles de Facturas.";

// Where the folios come from, read from the settings.
struct FolioSettings {
  bool foliosSAT = false;  // CFD_FoliosSAT "Si": the approved range of the series table's "FA" row
  bool foliosPAC = false;  // CFD_FoliosPAC "Si": the provider assigns the folio when it stamps
  int digits = 6;          // nFolioDigs

  static FolioSettings fromAppData();
};

// The series and folio a new invoice will take, as the page shows them.
struct FolioPreview {
  std::string serie;
  std::string folio;                       // "X" repeated to the folio width when the range is used up
  bool valido = false;                     // a folio is available
  std::string anoAprobado, numAprobacion;  // approval data of the series row
};

// A folio taken by a save.
struct FolioTomado {
  std::string serie, folio;
  std::string anoAprobado, numAprobacion;
};

// The folio counter: Params (SERIE, FOLFACTURA) or, with CFD_FoliosSAT, the "FA" row of the series
// table (TIPO, SERIE, FOLIO, FOLIOFIN, STATUS, APROBANO, APROBANUM). `series` may be null: without the
// series table a page asking for SAT folios has none.
class InvoiceFolios {
 public:
  InvoiceFolios(std::shared_ptr<data::TDBFDataSet> params, std::shared_ptr<data::TDBFDataSet> series,
                std::shared_ptr<data::TDBFDataSet> facturas, FolioSettings settings);

  // SerieCreate/FolioCreate: the next folio, without taking it. A used-up range is marked "C" on its
  // row.
  FolioPreview preview();

  // FolioNuevo, inside the caller's open transaction: the counter is file-locked (a bounded,
  // cancellable wait by the data source's lock policy), raised past every folio Facturas already
  // holds for the series, and written; the engine keeps the lock until the transaction ends, so
  // stations queue, and a rolled-back save gives its folio back. A used-up range (or a folio wider
  // than nFolioDigs) throws core::Error with kSinFoliosGrabar, and no folio is ever reused.
  FolioTomado take();

  const FolioSettings& settings() const { return settings_; }

 private:
  bool seriesRow();
  bool folioUsed(const std::string& serie, const std::string& folio);
  void markUsedUp();

  std::shared_ptr<data::TDBFDataSet> params_, series_, facturas_;
  FolioSettings settings_;
};

}  // namespace noravik::invoices
