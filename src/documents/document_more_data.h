#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/logs/debug.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

// What the more-data dialog of any stored document shows, read apart from any window: its band, the
// mails it was sent to and its cancellation. A kind adds its own blocks.
namespace noravik::documents {

// A row of "Relacionados": document or user, folio or mail address, date, time, amount.
struct FilaRelacionada {
  std::string documento, folio, fecha, hora;
  std::optional<core::Decimal> monto;
};
// What the more-data dialog of any document shows: its band, related rows and cancellation.
struct DatosDocumentoMas {
  std::string serie, folio;  // trimmed
  std::string nombreCliente;
  std::string status;  // "A", "C", ...
  std::vector<FilaRelacionada> relacionados;
  core::Date fCancelada;
  std::string comCancela;

  bool cancelada() const { return status == "C"; }
};

// The data of any stored CFDI document of header table `tabla` (a receipt's "FacPagos"): its band,
// status and cancellation, and the mails it was sent to (the CFDMail rows of its series and folio).
// Nothing when it is not stored; a table that cannot be read leaves its block out.
std::optional<DatosDocumentoMas> leeDocumentoMas(const std::shared_ptr<data::TDataSource>& source,
                                                 const std::string& tabla, const std::string& serie,
                                                 const std::string& folio);

// One block of a more-data dialog: a table that cannot be read leaves it out, and the rest still shows.
template <class F>
void bloqueMasDatos(const char* block, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Más datos, ") + block + ": " + e.what());
  }
}
// The table `name` of `source`; throws core::Error when it cannot be opened.
std::shared_ptr<data::TDBFDataSet> tablaMasDatos(const std::shared_ptr<data::TDataSource>& source,
                                                 const char* name);
// A date field as the dialog shows it: "dd-mmm-yyyy".
std::string fechaMasDatos(const data::TDBFDataSet& ds, const char* field);
// The band and cancellation of the document the header data set `h` stands on.
void leeBandaMasDatos(const std::shared_ptr<data::TDataSource>& source, const data::TDBFDataSet& h,
                      DatosDocumentoMas& d);
// The mails the document of stored series and folio `key` was sent to: user, address, date, time.
void leeCorreosMasDatos(const std::shared_ptr<data::TDataSource>& source, const std::string& key,
                        std::vector<FilaRelacionada>& rows);

}  // namespace noravik::documents
