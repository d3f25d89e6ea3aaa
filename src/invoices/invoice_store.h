#pragma once

#include <functional>
#include <memory>
#include <string>

#include "data/datasource_dbf.h"
#include "documents/document_store.h"
#include "invoices/invoice_draft.h"
#include "invoices/invoice_folio.h"
#include "platform/core/date.h"

// Saving an invoice and opening a stored one, apart from any window.
namespace noravik::invoices {

// Messages of the save's checks.
inline constexpr const char* kSinPartidas = "El Documento no Contiene Partidas.\r\nVerifique y reintente.";
inline constexpr const char* kSinMotivoDescuento = "Debe proporcionar el Motívo de Descuento.";

// The steps of a save, in the order it writes, as the step observer is told of them.
enum class SaveStep {
  Folio,         // the folio drawn under the counter's file lock
  Encabezado,    // the Facturas row appended
  DatosCfd,      // the CFDDocs row appended
  Complementos,  // local taxes, INE, legends (by key)
  Cabecera,      // the header's fields, held in edit
  Caja,          // the cash row, then the header, posted
  CuentaCobrar,  // the receivable and the customer's balance
  Mostrador,     // the walk-in customer's name
  Partidas,      // the lines, each with its tax rows
  Impuestos,     // the document's tax rows
  Confirmacion,  // about to commit
  Grabada,       // committed
};
const char* saveStepName(SaveStep step);

struct InvoiceStoreOptions {
  // The working date of the cash row (empty: dFechadeTrabajo of the settings, else today).
  core::Date workingDate;
  // The table of the approved folio ranges (read only with CFD_FoliosSAT "Si").
  std::string seriesTable = "Series";
  // The SAT unit name of a unit key for the lines (empty: the SAT catalog's SQLUNIMEDIDALEE).
  std::function<std::string(const std::string&)> unitName;
  // Told of each step as the save reaches it (tests and progress).
  std::function<void(SaveStep)> onStep;
};

// The invoices of a company's data source. Every table it writes is opened on `source`, so a save
// is ONE transaction of that source: the folio, the header and its CFDI row, the complements, the
// cash row, the receivable, the walk-in name, the lines with their tax rows and the document taxes
// all land, or none does (after a failure, and after a crash at the next open). Locks wait as the
// source's lock policy says (bounded; its observer may cancel).
class InvoiceStore : public documents::DocumentStore<SaveStep, InvoiceStoreOptions> {
 public:
  explicit InvoiceStore(std::shared_ptr<data::TDataSource> source, InvoiceStoreOptions options = {});
  ~InvoiceStore();

  // SerieCreate/FolioCreate of a new page: the series and folio it will take.
  FolioPreview previewFolio();

  // Grabar (with BtnGrabarClick's check of the lines). A new invoice (Nueva, Copia) draws its folio
  // inside the transaction and gets its rows appended; an edit (Edicion) rewrites the stored
  // invoice's rows by key in the same single transaction, and is refused for an invoice cancelled,
  // stamped or whose stamp is pending (cfdi_services::timbrePendiente); a query is refused. The draft gets
  // the serie and folio written. A refused check or a failing step rolls everything back and throws
  // core::Error: the check's message, or the step's context text as operation() with the cause as
  // description().
  SavedInvoice save(InvoiceDraft& draft);

  // CargaDocto: the stored invoice as the editor page shows it. A copy (Copia) comes back with an
  // empty folio and without the related UUID. Throws core::Error when the invoice does not exist.
  InvoiceDraft load(const std::string& serie, const std::string& folio, InvoiceMode mode);

 private:
  struct Tables;
  struct Saving;
  SavedInvoice write(documents::SaveRun<SaveStep>& run, InvoiceDraft& draft, bool timbrePendiente);

  std::unique_ptr<Tables> t_;
};

}  // namespace noravik::invoices
