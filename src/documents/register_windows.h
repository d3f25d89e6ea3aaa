#pragma once

#include <QMenu>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "cfdi_services/ciclo_cfdi.h"
#include "data/datasource_dbf.h"
#include "documents/register_printer.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "invoices/invoice_cancel.h"
#include "invoices/menu_pdf.h"
#include "messaging/correo_window.h"
#include "ui/docs_maintenance.h"
#include "ui/user_rights.h"

// What the registers of one-step documents (credit notes, transfers) share on the desktop: the print
// environment, the reprint, the cancellation's services, the list menu's PDF and XML items, and the
// invoice picked or typed on their editor pages.
namespace noravik::documents {

// The base of the one-step registers (credit notes, transfers): the seek that zero-fills a typed
// folio, no double click on the list for general users, and standing on a document.
class OneStepRegister : public ui::ZDocsMaintenance {
  Q_OBJECT
 public:
  using ui::ZDocsMaintenance::ZDocsMaintenance;
  void BrowseCreate(ui::TDBBrowse& grid) override;
  void BrwSeek(ui::TDBBrowse& grid, const QString& text) override;
  // The list on the document of that series and folio; false when it is not stored.
  bool StandOn(const std::string& serie, const std::string& folio);

 protected:
  // After a page's committed save: the list stands on the new document, which is printed (the first
  // print stamps it).
  void Grabado(const std::string& serie, const std::string& folio);
  // Opens an editor page as a tab "<caption>: <folio>", the folio read once the page made its controls.
  void AbrePagina(ui::ZFolderPage* page, const QString& caption, const std::function<QString()>& folio);
};

// The print environment of a register: the stamp through its life cycle's context, the stop boxes,
// the mail window on the account `cuenta`, the logged-in user and the working date.
template <class Doc>
RegisterPrintEnvironment<Doc> desktopPrintEnvironment(QWidget* owner, printing::DocumentPrinter* printer,
                                                      cfdi_services::ContextoCfdi& ctx, std::string cuenta) {
  RegisterPrintEnvironment<Doc> env;
  env.printer = printer;
  env.stamp = [&ctx](Doc& doc) { return cfdi_services::GENERADOCTOELECTRONICO(doc, ctx); };
  env.stop = [](const std::string& text) { foundation::ZMSGSTOP(text); };
  env.mailDialog = [owner, cuenta](const invoices::InvoiceMail& mail) {
    messaging::DocumentMail request = invoices::invoiceDocumentMail(mail);
    request.cMailTo = cuenta;
    return messaging::documentMailWindow(owner, request);
  };
  if (auto rights = ui::currentUserRights()) env.usuario = rights->userName();
  env.fechaTrabajo = [] {
    return foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  };
  return env;
}

// "Reimprimir" of the rows selected: a general user without `right` may not re-issue a printed
// document; each from its stamped XML, else by the ordinary print. False when refused.
template <class Printer>
bool reprintSelected(ui::ZDocsMaintenance& w, Printer& printer, int right) {
  if (ui::ZDocsMaintenance::GeneralLevel() && data::logicalField(*w.oDataSet, "IMPRESO") &&
      !ui::rightGranted(right)) {
    foundation::ZMSGSTOP("No Cuenta con Permisos para re-emitir un Documento");
    return false;
  }
  for (const auto& [serie, folio] : w.SelectedKeys())
    if (!printer.DocPrintCFD(serie, folio).printed) {
      foundation::LOGDEBUG("XMl no Encontrado: " + serie + folio);
      printer.DocPrint(serie, folio);
    }
  return true;
}

// "Ubicación de PDF" and "Abrir PDF" of the current document when its PDF was written.
template <class Printer>
void addPdfItems(QWidget* owner, QMenu& menu, Printer& printer, const std::string& serie,
                 const std::string& folio, const std::string& asunto) {
  try {
    if (!printer.document().seek(serie, folio)) return;
    const printing::DocumentPrintRequest r = printer.printRequest(printing::DocumentOutput::Pdf);
    invoices::PdfFila fila;
    fila.pdf = r.pdfFolder / (r.pdfName + ".pdf");
    invoices::MENUPDF(owner, menu, {fila}, asunto);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("PDF: ") + e.what());
  }
}

// The one-step cancellation's services on the desktop: the working date, the register's CFDI
// context, the SAT's cancel dialog over the document (a substitute is typed), the boxes and the user.
invoices::CancelServices desktopOneStepCancel(QWidget* owner, std::shared_ptr<data::TDataSource> source,
                                              cfdi_services::ContextoCfdi& ctx);

// The XML tools of a register's list menu for the current document `doc`: "Recuperar XML" (when the
// provider offers it; not for general users; not cancelled), "Asignar XML" and "Corregir XML"
// (supervisor, a CFDI not cancelled), "Exportar XML" (with `exportar`; the rows `rows` gives),
// "Acuse de Cancelación" (when the provider offers it; supervisor, cancelled and stamped) and
// "Estatus en el SAT" (supervisor, stamped). `refresh` runs after a change.
struct XmlToolsState {
  std::string status;
  bool cfdi = false, stamped = false;
  bool exportar = false;
  std::function<std::vector<uint32_t>()> rows;
};
void addXmlTools(QWidget* owner, QMenu& menu, cfdi_services::CfdiSource& doc,
                 cfdi_services::ContextoCfdi& ctx, const XmlToolsState& state,
                 const std::function<void()>& refresh);

// The invoices' pick-list, from the top and without scope: series and folio, nothing when cancelled.
std::optional<std::pair<std::string, std::string>> pickFactura(
    QWidget* owner, const std::shared_ptr<data::TDataSource>& source);
// A document typed as "A000042", "A-42" or a folio of `serie`: its series and zero-filled folio,
// nothing without digits.
std::optional<std::pair<std::string, std::string>> folioTecleado(const std::string& text,
                                                                 const std::string& serie);

}  // namespace noravik::documents
