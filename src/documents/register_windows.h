#pragma once

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "data/datasource_dbf.h"
#include "documents/cancel_services.h"
#include "documents/menu_pdf.h"
#include "documents/register_printer.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "messaging/correo_window.h"
#include "ui/array_browse.h"
#include "ui/docs_maintenance.h"
#include "ui/user_rights.h"

// What the registers of one-step documents (credit notes, receipts, transfers) share on the desktop:
// the print environment, the reprint, the cancellation's services, the list menu's PDF and XML items,
// and the invoice picked or typed on their editor pages.
namespace noravik::documents {

// The right to cancel a document, which the register's cancel item asks for.
inline constexpr int kDerechoCancelarDocumentos = 175;

// What a kind of document tells the shared register: its settings keys, captions and rights.
struct RegisterKind {
  const char* cfdTag;          // the kind's order of CFDDocs
  const char* lpt;             // "LPT_<kind>": printer ";" preview ";" copies
  const char* forms;           // "FORMS_<kind>": the print formats
  const char* formato;         // the format when none is set
  const char* titulo;          // the shifting title over the list: "CFDi Egreso"
  const char* masDatos;        // the options list's "Más Datos" caption; none: the kind adds its own
  const char* asuntoPdf;       // the PDF items' mail subject
  const char* tituloCancelar;  // the title of a failed cancellation's box
  int derechoReimprimir;       // re-issuing a printed document at the general level; 0: anyone may
  bool exportaXml = false;     // the list menu offers "Exportar XML" of the rows selected
  const char* tituloProcesos = "Otros Procesos";  // the header of the options list
  bool generalCancela = true;                     // a user of the general level may cancel (with the right)
  // The box of a certificate that is not valid.
  const char* certificadoInvalido =
      "Su Certificado de Sello Digital (CSD) se encuentra vencido.\r\nVerifique y Reintente";
  bool foliosPac = false;      // "CFD_FoliosPAC" = "Si": the provider's folios, so no stamp of its own
  bool mailsSelected = false;  // the mail sends every row selected, not only the current one
  // The certificate is checked when the register opens, and "Nuevo" follows it.
  bool revisaCertificado = true;
  int derechoCancelar = kDerechoCancelarDocumentos;  // the cancel item's right; 0: none asked
  // A user of the general level gets no list menu and no double click on the list.
  bool generalSoloLista = true;
  // A re-issue from the stamped XML that fails prints the ordinary way (else the error is shown).
  bool reimprimeTrasError = false;
  const char* pagina = "";  // the caption of its editor page's tab
};

// A kind's printer as a register's print, re-issue and mail drive it, made for one action.
class RegisterPrintActions {
 public:
  virtual ~RegisterPrintActions() = default;
  // The print of one document (the first print stamps it); `multiples` when it is one of several
  // re-issued at once. True when it was printed.
  virtual bool print(const std::string& serie, const std::string& folio, bool multiples) = 0;
  // Whether a re-issue prints from the stamped XML first, and that print (false when it did not print).
  virtual bool reissuesFromXml() const { return true; }
  virtual bool printFromXml(const std::string& serie, const std::string& folio, bool multiples) = 0;
  virtual void mail(const std::string& serie, const std::string& folio) = 0;
};

// The register of a stored document kind (invoices, credit notes, receipts, transfers): the list on
// date tabs with the document's lines under it, the certificate's check, the options list with "Más
// Datos" and the cancel and new-item states, the printer and format settings of its status bar, the
// seek that zero-fills a typed folio (general users get no double click on the list unless the kind
// keeps it), the editor pages as tabs and the cancellation. Its actions (DocPrint, DocReprint,
// Doc2eMail, Cancelacion, StandOn) are the same for every kind; a kind gives its tables, columns,
// lines, printer (printActions), cancellation and more data.
class DocumentRegister : public ui::ZDocsMaintenance {
  Q_OBJECT
 public:
  DocumentRegister(std::shared_ptr<data::TDataSource> source, RegisterKind kind, QWidget* parent);

  bool lCertificadoValido = false;
  ui::TArrayBrowse* oBrwPartidas = nullptr;
  // The printer the register prints through (the print formats unless a caller sets its own).
  std::shared_ptr<printing::DocumentPrinter> oPrinter;
  cfdi_services::ContextoCfdi oContexto;
  std::function<bool(int right, const std::string& title)> OnAutoriza;
  // The page a new document opens (tests reach its controls).
  QPointer<QWidget> oPagina;

  void BrowseCreate(ui::TDBBrowse& grid) override;
  void BrwSeek(ui::TDBBrowse& grid, const QString& text) override;
  // The list on the document of that series and folio; false when it is not stored.
  virtual bool StandOn(const std::string& serie, const std::string& folio);

  void Initialize(QWidget* parent) override;
  void DocPrint(const std::string& folio) override;
  // The print of that document (the first print stamps it), then the list again; true when it was
  // printed.
  virtual bool DocPrint(const std::string& serie, const std::string& folio);
  // "Re-Emitir" of the rows selected (a general user needs the kind's right for a printed document):
  // each from its stamped XML when the kind re-issues so, else or when that did not print by the
  // ordinary print.
  void DocReprint() override;
  // The mail of the current document (of the rows selected when the kind mails them all).
  void Doc2eMail() override;
  // The cancellation of the current document; a failure is shown in the kind's box.
  void Cancelacion();
  // The status bar's printer and format: the user chooses them (by right or as a supervisor).
  void CambiaImpresora();
  void CambiaFormato();
  virtual void LoadLines() = 0;

 protected:
  // The kind's parts.
  virtual void addColumns(ui::TDBBrowse& grid) = 0;
  // The lines pane under the list.
  virtual ui::TArrayBrowse* addLinesPane() = 0;
  // The kind's cancellation of the current document; throws what it cannot.
  virtual void cancelCurrent() = 0;
  virtual void showMoreData() {}
  // Before the list is made (user fields), the options besides "Más Datos", and the tabs over the
  // list (the date tabs unless the kind adds its own).
  virtual void beforeList() {}
  virtual void addOptions() {}
  virtual void addTabs();
  // After the printer (or, with `format`, the format) was changed.
  virtual void printSettingsChanged(bool format) { (void)format; }
  // The kind's printer for one print, re-issue or mail; `mailDialog`: its mail goes through the mail
  // window (the first print's own mail goes directly).
  virtual std::unique_ptr<RegisterPrintActions> printActions(bool mailDialog) = 0;
  // Before a cancellation: 0 or 2 go on, anything else stops it.
  virtual int validateCancel() { return 0; }
  // Whether the current document is a CFDI (CFDTIPO "2").
  virtual bool currentIsCfdi();

  // "Contabilizar Columna" adds the column's number of the rows `counts` lets in (text adds nothing).
  void countRowsWhen(std::function<bool(data::TDBFDataSet& row)> counts);
  // The list's header table `table` in its "Folios" order; throws core::Error when it cannot be opened.
  void openList(const char* table);
  // A table that follows the list's current document (its lines, its CFDI row), in order `tag`; none
  // when it cannot be opened.
  std::shared_ptr<data::TDBFDataSet> openFollower(const char* table, const char* tag = "Folios");

  // Opens an editor page as a tab "<caption>: <folio>", the folio read once the page made its controls.
  void AbrePagina(ui::ZFolderPage* page, const QString& caption, const std::function<QString()>& folio);
  // The list and its lines again after a print or a cancellation.
  void refreshAfterPrint();

  // A column of the list (a field that starts in lower case is a user field and cannot filter), and
  // the status and mail columns with their images.
  static void addColumn(ui::TDBBrowse& grid, const char* header, const char* field,
                        std::vector<std::string> tags = {}, const char* picture = "");
  static void addStatusColumns(ui::TDBBrowse& grid);
  // The document's CFDI row in the kind's own order of CFDDocs, nothing without one.
  data::TDBFDataSet* cfdRowOf(data::TDBFDataSet& header);
  // The customer's name of a header row.
  std::string customerName(data::TDBFDataSet& header);
  // The calculated columns that filter: the customer's name through the customers it stands for, the
  // series and folio through the folio.
  void filterCalculatedColumns(ui::TDBBrowse& grid);
  // The documents of the customers whose name or key a filter-bar text stands for.
  expr::NodePtr customerFilter(const std::string& typed);

  std::shared_ptr<data::TDataSource> source_;
  std::shared_ptr<data::TDBFDataSet> cfdList_, clientesList_;
  RegisterKind kind_;

 private:
  void checkCertificate();
};

// The register of a one-step stored document (credit notes, receipts, transfers): a new document
// prints (and so stamps) once saved; the print, reprint and mail go through the kind's printer; the
// list menu holds "Más Datos..", the PDF items and the XML tools.
class OneStepRegister : public DocumentRegister {
  Q_OBJECT
 public:
  OneStepRegister(std::shared_ptr<data::TDataSource> source, RegisterKind kind, QWidget* parent);

  QMenu* BrowseContextMenu(ui::TDBBrowse& grid, const QPoint& pos) override;

 protected:
  // The kind's printer; without `mailDialog` the first print mails directly.
  virtual std::unique_ptr<StoredDocumentPrinter> printer(bool mailDialog) = 0;
  std::unique_ptr<RegisterPrintActions> printActions(bool mailDialog) override;
  // The current row as the CFDI services see it.
  virtual RegisterDocument& listDocument() = 0;
  // The list menu's items of the kind after "Más Datos.." and at its end.
  virtual void addMenuItems(QMenu& menu, const std::string& status, bool cfdi, bool stamped) {}
  virtual void addMenuTools(QMenu& menu) {}

  // The kind's printer on the register's environment.
  template <class Printer>
  std::unique_ptr<StoredDocumentPrinter> printerOn(bool mailDialog);
  // A page of the kind for a new document (it prints once saved) or for the current one.
  template <class Page>
  void openNewPage(const QString& caption);
  template <class Page>
  void openCurrentPage(const QString& caption);

  // After a page's committed save: the list stands on the new document, which is printed (the first
  // print stamps it).
  void Grabado(const std::string& serie, const std::string& folio);
};

// A register's printer or format setting ("LPT_Factura", "FORMS_Factura", ...) changed from its status
// bar: kept for the session and written to the user's own settings file (section and key from the
// name, "LPT" and "Factura"), which the next log-in loads. Without a logged-in user, the session only.
void storeRegisterSetting(const std::string& setting, const std::string& value);

// A register's status bar changing its printer (`setting` "LPT_...") or its format ("FORMS_...") by
// the user's right or as a supervisor, the setting read with `defaultValue` when missing and kept by
// storeRegisterSetting; the bar shows what it holds afterwards. The format's answers whether it
// changed (the next print then compiles it).
void changeRegisterPrinter(ui::ZDocsMaintenance& w, const std::string& setting,
                           const std::string& defaultValue);
bool changeRegisterFormat(ui::ZDocsMaintenance& w, const std::string& setting,
                          const std::string& defaultValue);

// A date as a register's list shows it: "dd-mmm-yyyy".
std::string listDate(const core::Date& d);

// The status and mail columns of a register's list, with their images.
void addStatusColumn(ui::TDBBrowse& grid);
void addMailColumn(ui::TDBBrowse& grid);

// The print environment of a register: the stamp through its life cycle's context, the stop boxes,
// the mail window on the account of the kind's print, the logged-in user and the working date.
template <class Doc>
RegisterPrintEnvironment<Doc> desktopPrintEnvironment(QWidget* owner, printing::DocumentPrinter* printer,
                                                      cfdi_services::ContextoCfdi& ctx) {
  RegisterPrintEnvironment<Doc> env;
  env.printer = printer;
  env.stamp = [&ctx](Doc& doc) { return cfdi_services::GENERADOCTOELECTRONICO(doc, ctx); };
  env.stop = [](const std::string& text) { foundation::ZMSGSTOP(text); };
  env.ask = [](const std::string& text) { return foundation::ZMSGYESNO(text); };
  env.mailDialog = [owner](const StoredMail& mail) {
    const messaging::DocumentMail request = documentMailRequest(mail, Doc::printKind().texts.cuenta);
    return messaging::documentMailWindow(owner, request);
  };
  if (auto rights = ui::currentUserRights()) env.usuario = rights->userName();
  env.fechaTrabajo = [] {
    return foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  };
  return env;
}

template <class Printer>
std::unique_ptr<StoredDocumentPrinter> OneStepRegister::printerOn(bool mailDialog) {
  auto env = desktopPrintEnvironment<typename Printer::Document>(this, oPrinter.get(), oContexto);
  if (!mailDialog) env.mailDialog = nullptr;
  return std::make_unique<Printer>(source_, std::move(env));
}

template <class Page>
void OneStepRegister::openNewPage(const QString& caption) {
  if (!lDocNew) return;
  auto* page = new Page(source_, this);
  page->oParent2 = this;
  if constexpr (requires { page->OnAutoriza; }) page->OnAutoriza = OnAutoriza;
  page->OnGrabado = [this](const auto& saved) { Grabado(saved.serie, saved.folio); };
  oPagina = page;
  AbrePagina(page, caption, [page] { return page->oFolio->text(); });
}

template <class Page>
void OneStepRegister::openCurrentPage(const QString& caption) {
  if (!oDataSet || oDataSet->Eof()) return;
  auto* page = new Page(source_, this);
  oPagina = page;
  AbrePagina(page, caption,
             [folio = QString::fromStdString(std::string(foundation::trimBlanks(CurrentFolio())))] {
               return folio;
             });
  page->Carga(CurrentSerie(), CurrentFolio());
}

// Whether the current document may be re-issued: a general user without `right` may not re-issue a
// printed document (a box says so). Without a right (0) anyone may.
inline bool mayReprint(ui::ZDocsMaintenance& w, int right) {
  if (right != 0 && ui::ZDocsMaintenance::GeneralLevel() && data::logicalField(*w.oDataSet, "IMPRESO") &&
      !ui::rightGranted(right)) {
    foundation::ZMSGSTOP("No Cuenta con Permisos para re-emitir un Documento");
    return false;
  }
  return true;
}

// "Ubicación de PDF" and "Abrir PDF" of the current document when its PDF was written.
inline void addPdfItems(QWidget* owner, QMenu& menu, StoredDocumentPrinter& printer, const std::string& serie,
                        const std::string& folio, const std::string& asunto) {
  try {
    if (!printer.storedDocument().seek(serie, folio)) return;
    const printing::DocumentPrintRequest r = printer.pdfRequest();
    PdfFila fila;
    fila.pdf = r.pdfFolder / (r.pdfName + ".pdf");
    MENUPDF(owner, menu, {fila}, asunto);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("PDF: ") + e.what());
  }
}

// Fills what `services` leaves unset with the desktop's own: the boxes of the CFDI context (when it
// has none), the logged-in user (name, level, rights) and the reason box.
void desktopCancelBasics(CancelServices& services);

// The one-step cancellation's services on the desktop: the working date, the register's CFDI
// context, the SAT's cancel dialog over the document of `kind` (its "C.F.D.i." picks the substitute
// among the customer's stamped documents of the kind), the boxes and the user.
CancelServices desktopOneStepCancel(QWidget* owner, std::shared_ptr<data::TDataSource> source,
                                    cfdi_services::ContextoCfdi& ctx,
                                    const cfdi_services::StoredCfdiKind& kind);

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
