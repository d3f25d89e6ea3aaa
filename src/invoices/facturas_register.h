#pragma once

#include <QMenu>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "cfdi_services/ciclo_cfdi.h"
#include "complements/carta_porte.h"
#include "documents/menu_pdf.h"
#include "documents/register_windows.h"
#include "invoices/invoice_pages.h"
#include "invoices/invoice_print.h"
#include "ui/array_browse.h"
#include "ui/docs_maintenance.h"
#include "ui/window_registry.h"

namespace noravik::invoices {

// Rights the register asks for when an action runs.
inline constexpr int kRightCashTab = 159;         // the "Caja" tab, F12 and Ctrl+F3
inline constexpr int kRightCancelInvoice = 175;   // cancel
inline constexpr int kRightInvoiceCosts = 219;    // costs in the lines pane
inline constexpr int kRightReissuePrinted = 220;  // re-issue a printed invoice (general level)
inline constexpr int kRightDailyCut = 233;        // "Corte Diario"

inline constexpr const char* kCertificateInvalid =
    "Su Certificado de Sello Digital (CSD) no es válido o está vencido.\r\nVerifique y Reintente";
inline constexpr const char* kNoReissueRight = "No Cuenta con Permisos para re-emitir un Documento";
inline constexpr const char* kAlreadyPaid =
    "El Documento ya cuenta con pago registrado\r\nUilice la opción Re-emitir.";
inline constexpr const char* kPayOnlyFromMainTab =
    "El pago solo se puede realizar desde la pestaña principal o de CAJA.\r\n"
    "Use la opción de Re-Emitir para Completar el Proceso";
inline constexpr const char* kAskMoveFromCash = "¿ Desea Mover la Factura de la Caja ?";
inline constexpr const char* kPaymentNotAssigned =
    "El Pago no pudo ser Asignado.\r\nUse la opción de Verificar Pago para Completar el Proceso";
inline constexpr const char* kMensajeWhatsApp = "Envío de Factura";
inline constexpr const char* kAskUpdateBalance =
    "La Factura ya tiene Saldo Definido.\r\n¿ Desea Actualizar el Saldo con el Total ?";

// The invoice register "Facturas", a documents::DocumentRegister: the invoices under the cash tab and the
// date tabs with their lines under the list, the first print that stamps, prints, writes the PDF and
// mails, re-issues, the mail of the selected invoices and the list's context menu. The editor page
// opens through invoicePageFactory(); cancellation, more data, the Excel export and the daily cut are
// plugged in through the hooks below.
class TFacturas : public documents::DocumentRegister, public InvoiceRegisterLink {
  Q_OBJECT
 public:
  explicit TFacturas(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  ~TFacturas() override;

  // ---- InvoiceRegisterLink ----
  std::shared_ptr<data::TDataSource> source() override { return source_; }
  QTabWidget* folder() override { return oFolder1; }
  void afterSave(const SavedInvoice& invoice) override;
  bool confirmaTipoCambio(const InvoiceDraft& invoice) override;
  // A saved invoice's folio as the table stores it, zeros on the left to the field's width.
  std::string storedFolio(const std::string& folio) const;

  // ---- data sets (clones of the company's tables) ----
  std::shared_ptr<data::TDBFDataSet> oFactPar, oCajaPago, oMostrado, oCFDMail;

  // ---- switches ----
  bool lFacturaDirecta = true;  // CONFIG_FacturaDirecta
  bool lTimbrar = true;         // "Timbrar"
  bool lXML = true;             // "XML"
  bool lCaja = false;           // the "Caja" tab is shown
  bool lWhatsApp = true;        // the list's menu offers the PDF to WhatsApp

  ui::TOptionItem* oTimbrarItem = nullptr;
  ui::TOptionItem* oXMLItem = nullptr;
  ui::TOptionItem* oCopiarItem = nullptr;

  // ---- what other modules plug in ----
  // Cancellation: the check (0 or 2 go on) and the cancellation with its code.
  std::function<int(TFacturas&)> OnValidaCancelacion;
  std::function<void(TFacturas&, int code)> OnCancelacion;
  std::function<void(TFacturas&)> OnMasDatos;     // "Mas Datos..." / "Más Datos.."
  std::function<void(TFacturas&)> OnDoc2Excel;    // "Documento a Excel"
  std::function<void(TFacturas&)> OnCorteDiario;  // "Corte Diario"
  std::function<void(TFacturas&)> OnEstatusSAT;   // "Estatus en el SAT"
  // The interactive mail window (profile "CFD", template "CFDFC"): the addresses the mail went to,
  // nothing when it was not sent. Without it the mail goes directly.
  std::function<std::optional<std::vector<std::string>>(const documents::StoredMail&)> OnMailDialog;

  // The print service of the register (made at the first print).
  InvoicePrinter& Printer();

  // ---- actions ----
  void DocNew() override;
  void DocQuery() override;
  void DocCopy();
  void Doc2Excel() override;
  using documents::DocumentRegister::DocPrint;
  bool DocPrint(const std::string& serie, const std::string& folio, bool desdePago, bool multiples);
  bool DocPrintCFD(const std::string& serie, const std::string& folio, bool desdePago, bool multiples);
  bool FacturaOk(const std::string& serie, const std::string& folio, bool desdePago);
  // F12 on the cash tab: the payment check of the current invoice.
  void VerificaPago();
  // The mail window (profile "CFD", template "CFDFC") with the invoice's recipients, files and
  // variables: the addresses the mail went to, nothing when it was not sent.
  std::optional<std::vector<std::string>> MailWindow(const documents::StoredMail& mail);
  // Ctrl+F3 on the cash tab: settles the selected invoices (the current one when only one is).
  void SaldaCaja();
  // The lines of the current invoice into the lines pane.
  void LoadLines() override;
  // The PDF files the print writes for the selected invoices (the current one when none is
  // selected), each with its customer's mobile number.
  std::vector<documents::PdfFila> PdfFilas();
  // Stands on an invoice in the main order ("Folios") on the tab without scope; false when it is not
  // there.
  bool StandOn(const std::string& serie, const std::string& folio) override;

  void Initialize(QWidget* parent) override;
  bool BrowseKeyDown(ui::TDBBrowse& grid, int key, Qt::KeyboardModifiers mods) override;
  QMenu* BrowseContextMenu(ui::TDBBrowse& grid, const QPoint& pos) override;

  // The registry the Carta Porte items open their window through.
  ui::WindowRegistry* oRegistry = nullptr;

  // The window's status bar messages from the print (tests read them).
  std::vector<std::string> aMessages;

 protected:
  // ---- the register's parts ----
  void addColumns(ui::TDBBrowse& grid) override;
  ui::TArrayBrowse* addLinesPane() override;
  // The checks, then (when they let it go on) the cancellation, through the hooks above.
  void cancelCurrent() override;
  void showMoreData() override;
  // The list's user fields; the print options, "Copiar Factura", "Mas Datos..." and "Corte Diario";
  // the "Caja" tab before the date tabs.
  void beforeList() override;
  void addOptions() override;
  void addTabs() override;
  void printSettingsChanged(bool format) override;
  // The invoice printer: a re-issue prints from the stamped XML only with
  // DEFAULT_CFDImpresionXMLFact, the mail goes to the invoices selected.
  std::unique_ptr<documents::RegisterPrintActions> printActions(bool mailDialog) override;

 private:
  void addCalculatedFields();
  bool onMainTab() const;
  cfdi_services::CfdiSource& currentDocument();
  // The list's menu, part by part in its order.
  void addDocumentItems(QMenu& menu, const documents::XmlMenuFila& fila);
  void addXmlItems(QMenu& menu, documents::XmlMenuFila& fila, InvoiceDocument& d);
  void addCartaPorteItems(QMenu& menu);
  void addSatItems(QMenu& menu, const documents::XmlMenuFila& fila);
  void addAddendaItems(QMenu& menu, const documents::XmlMenuFila& fila);

  std::unique_ptr<InvoicePrinter> printer_;
  std::unique_ptr<InvoiceDocument> listDoc_;  // the current row as the CFDI services see it
  std::map<std::string, std::string> forms_;  // payment forms
  std::unique_ptr<complements::CartaPorteTablas> cartaPorte_;
  // Clones the list's calculated fields seek in.
  std::shared_ptr<data::TDBFDataSet> cajaList_, mostradoList_;
};

// Registers "TFacturas" (the company's invoice tables) with the registry; `autoriza` is the
// supervisor's authorisation the stamp asks for to print an unstamped invoice.
void registerInvoiceWindows(ui::WindowRegistry& registry,
                            std::function<bool(int right, const std::string& title)> autoriza = {});

}  // namespace noravik::invoices
