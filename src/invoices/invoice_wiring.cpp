/*
 * Builds the editor page's three services as closures. Each closure copies the options, creates a
 * fresh InvoiceStore over the source it is handed, and maps the store's errors to the texts the
 * page shows.
 */
#include "invoices/invoice_wiring.h"

#include <utility>

#include "platform/core/error.h"

namespace noravik::invoices {

namespace {

// The text the page shows for a refused or failed save.
[[noreturn]] void rethrowForPage(const core::Error& e) {
  // Check refusals (operation "Grabar") and the no-folios text come back as their bare
  // description. An error without an operation is rethrown unchanged; any other becomes the
  // operation, ".", a line break and the cause.
  if (e.operation() == "Grabar" || e.description() == kSinFoliosGrabar) throw core::Error(e.description());
  if (e.operation().empty()) throw e;
  throw core::Error(e.operation() + ".\r\n" + e.description());
}

}  // namespace

InvoicePageServices invoicePageServicesOn(InvoiceStoreOptions options) {
  InvoicePageServices s;
  s.folio = [options](const std::shared_ptr<data::TDataSource>& source) {
    const FolioPreview p = InvoiceStore(source, options).previewFolio();
    return FolioMostrado{p.serie, p.folio, p.valido};
  };
  s.save = [options](const std::shared_ptr<data::TDataSource>& source, InvoiceDraft& draft) {
    try {
      return InvoiceStore(source, options).save(draft);
    } catch (const core::Error& e) {
      // rethrowForPage never returns, so no value is needed after the catch.
      rethrowForPage(e);
    }
  };
  s.load = [options](const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                     const std::string& folio,
                     InvoiceMode mode) { return InvoiceStore(source, options).load(serie, folio, mode); };
  return s;
}

}  // namespace noravik::invoices
