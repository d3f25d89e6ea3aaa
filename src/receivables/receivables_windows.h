#pragma once

#include <QFormLayout>
#include <QLabel>
#include <QPointer>
#include <QTabBar>
#include <QTextBrowser>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "printing/forms/document_printer.h"
#include "receivables/daily_cut.h"
#include "receivables/ledger.h"
#include "receivables/reports.h"
#include "ui/array_browse.h"
#include "ui/buttons.h"
#include "ui/dbbrowse.h"
#include "ui/docs_maintenance.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/panels.h"
#include "ui/tform.h"
#include "ui/window_registry.h"

namespace noravik::receivables {

// Which report a work table is and how its dialog asked for it: the columns and groups follow.
enum class ReportKind { Statement, Collection, Overdue, Selective };
struct ReportLayout {
  ReportKind kind = ReportKind::Statement;
  bool porCliente = false, porDocumento = false;  // the collection report's groups
  bool pautado = false;                           // "Simular Pautado": ruled rows
  bool comentarios = false;                       // each row's comment under it
  bool movimientos = false;                       // the collection report: one row per movement
  OverdueOptions overdue;                         // the overdue report's options
  // Name and credit days of the customers, for the group headers.
  struct Customer {
    std::string nombre;
    int diasCredito = 0;
  };
  std::map<std::string, Customer> clientes;
};

// Where the receivables' reports go once their rows are built: the report engine plugs in here
// (the title lines and options of the set-up, the report's layout, the work table, the job name).
// Without one the windows say that printing is not available.
using ReportPrinter = std::function<void(const ReportSetup& setup, const ReportLayout& layout,
                                         data::TMemDataSet& rows, const std::string& job)>;
void setReportPrinter(ReportPrinter printer);
const ReportPrinter& reportPrinter();

// Opens an invoice read-only in an invoice page, over `parent`: the invoice register sets it when
// the program starts. Without one a double click on an invoice of the statement page does nothing.
using InvoiceViewer =
    std::function<void(QWidget* parent, const std::string& serie, const std::string& folio)>;
void setInvoiceViewer(InvoiceViewer viewer);

// Rights of the statement page.
inline constexpr int kRightDeleteMovements = 179;
inline constexpr int kRightReviewDocuments = 271;

// The controls both capture dialogs share ("Cuentas x Cobrar"): the customer, the balances, the
// movement (concept, amount, dates, reference, comment), the folio preview and "&Grabar", enabled
// only while the amount is above 0 (F12 presses it). The dialogs write nothing: their caller reads
// the fields when they answer 1.
class TCxCCapture : public ui::TForm {
  Q_OBJECT
 public:
  TCxCCapture(const QString& banner, QWidget* parent);
  ui::TEdit* oCliente = nullptr;
  QLabel* oNombre = nullptr;
  ui::TMaskEdit* oTotal = nullptr;
  ui::TMaskEdit* oSaldo = nullptr;
  ui::TMaskEdit* oNSaldo = nullptr;
  QLabel* oFolioMovto = nullptr;
  ui::TComboBox* oCBxConcepto = nullptr;
  ui::TMaskEdit* oMonto = nullptr;
  ui::TDatePicker* oAplica = nullptr;
  ui::TDatePicker* oVence = nullptr;
  ui::TEdit* oReferencia = nullptr;
  ui::TEdit* ommComentario = nullptr;
  ui::TCheckBox* oCBxImprimir = nullptr;
  ui::TButton* oBtnGrabar = nullptr;
  ui::TButton* oBtnCerrar = nullptr;

  // The concept lines offered (the first is selected).
  void SetConcepts(const std::vector<std::string>& lines);
  std::string ConceptLine() const;
  // "Nuevo Saldo" and the state of "&Grabar" follow the amount.
  void Recalculate();

 protected:
  QFormLayout* form_ = nullptr;
  virtual core::Decimal nuevoSaldo() const = 0;
  void keyPressEvent(QKeyEvent* event) override;
  void finish();  // the controls below the movement, and the buttons
};

// "Movimientos: Cargos y Abonos": one payment or charge of a document, or a direct document.
class TCuenxCob : public TCxCCapture {
  Q_OBJECT
 public:
  explicit TCuenxCob(QWidget* parent = nullptr);
  ui::TComboBox* oCBxDocto = nullptr;  // "Nota Venta", "Facturas", "Documento"
  ui::TEdit* oSerie = nullptr;
  ui::TEdit* oFolio = nullptr;
  ui::TMaskEdit* oNotaCredito = nullptr;
  ui::TButton* oBtnBmp2 = nullptr;  // "&Cerrar"

 protected:
  core::Decimal nuevoSaldo() const override;
};

// "Pagos Globales": the amount of a global payment with its credit concept.
class TCuenxCobGeneral : public TCxCCapture {
  Q_OBJECT
 public:
  explicit TCuenxCobGeneral(QWidget* parent = nullptr);

 protected:
  core::Decimal nuevoSaldo() const override;
};

// "Programación de Pagos": the plan of one document's payments ("Simular Pagos" builds it, the
// grid edits it); `aPagos` is what "&Aplicar" hands back.
class TCxCPagos : public ui::TForm {
  Q_OBJECT
 public:
  explicit TCxCPagos(QWidget* parent = nullptr);
  ui::TDatePicker* oInicio = nullptr;
  ui::TMaskEdit* oPlazo = nullptr;
  ui::TMaskEdit* oPagos = nullptr;
  ui::TMaskEdit* oMontoPago = nullptr;
  ui::TMaskEdit* oMontoCubrir = nullptr;
  ui::TButton* oBtnSimular = nullptr;
  ui::TArrayBrowse* oBrwPagos = nullptr;
  ui::TButton* oBtnAplicar = nullptr;
  ui::TButton* oBtnDescartar = nullptr;
  std::vector<PlannedPayment> aPagos;
  // "Simular Pagos": the plan, or the reason it cannot be made (shown).
  bool Simular();
  // The plan as the grid holds it now.
  std::vector<PlannedPayment> Plan() const;
};

// "Cortes": the parameters of a daily cut; "&Aceptar" calls its register back.
class TCortes : public ui::TForm {
  Q_OBJECT
 public:
  explicit TCortes(CutRegister& owner, QWidget* parent = nullptr);
  std::string cTipoDoc = "F";
  std::string cFormatName;
  ui::TEdit* oTitulo = nullptr;
  ui::TDatePicker* oFecha = nullptr;
  ui::TCheckBox* oCbxCiclo = nullptr;
  ui::TDatePicker* oFechaFin = nullptr;
  ui::TCheckBox* oCBxSeparaFechas = nullptr;
  ui::TCheckBox* oCBxPautado = nullptr;
  ui::TCheckBox* oSummary = nullptr;
  ui::TCheckBox* oPreview = nullptr;
  ui::TCheckBox* oFormat = nullptr;
  ui::TEdit* oFileFormat = nullptr;
  ui::TButton* oBtnFormat = nullptr;  // picks the format file among the print formats
  ui::TCheckBox* oCBxSinNotaVenta = nullptr;
  ui::TButton* oAceptar = nullptr;
  ui::TButton* oSalir = nullptr;
  // What the dialog's controls say now.
  CutOptions Options() const;
  // "&Aceptar": the register's cut, then the dialog closes.
  void Aceptar();
  // The report set-up of this dialog as caller.
  ReportCaller Caller() const;

 private:
  CutRegister& owner_;
};

// "Estados de Cuenta": a customer's receivable documents by tab, the movements of the selected one,
// and the captures, deletions, rebuild, receipts and statement through the ledger.
// The statement's header lines: its title with the date, the customer's key, name and RFC, and its
// address.
std::vector<std::string> statementHeaders(data::TDBFDataSet& clientes, const std::string& clave,
                                          const core::Date& fecha);

class TCliexEdoCtas : public ui::ZFolderPage {
  Q_OBJECT
 public:
  // `source`: the company's data source (the ledger's tables are opened on it).
  TCliexEdoCtas(std::shared_ptr<data::TDataSource> source, const std::string& cClave,
                QWidget* parent = nullptr);
  ~TCliexEdoCtas() override;

  std::string cClave, cNombre;
  core::Decimal nSaldo;
  QTabBar* oTabs = nullptr;  // "Todos", "Otros Documentos", "Notas de Venta", "Facturas", "Saldo Pendiente"
  ui::TArrayBrowse* oBrwDoctos = nullptr;
  ui::TArrayBrowse* oBrwMovtos = nullptr;
  QTextBrowser* oResumen = nullptr;
  QLabel* oSaldoCliente = nullptr;
  ui::TButton* oBtnPago = nullptr;
  ui::TButton* oBtnGlobal = nullptr;
  ui::TButton* oBtnProgramar = nullptr;
  ui::TButton* oBtnDocumento = nullptr;
  ui::TButton* oBtnAjustar = nullptr;
  ui::TButton* oBtnComprobante = nullptr;
  ui::TButton* oBtnWhatsApp = nullptr;
  ui::TButton* oBtnEstado = nullptr;
  ui::TButton* oBtnCerrar = nullptr;
  ui::TCheckBox* oCBxRevisar = nullptr;
  ui::TMaskEdit* oSuma = nullptr;

  ReceivablesLedger& Ledger() { return *ledger_; }
  // Reloads the documents of the tab and the movements of the selected one.
  void Refresh();
  void SetTab(int index);
  // The documents shown and the selected one.
  const std::vector<ReceivableDocument>& Documents() const { return docs_; }
  std::optional<ReceivableDocument> CurrentDocument() const;
  const std::vector<LedgerMovement>& Movements() const { return movs_; }
  void SelectDocument(int row);
  void SelectMovement(int row);

  // The page's actions (each shows its own failure).
  void AgregarPago();
  void AgregarDocumento();
  void PagoGlobal();
  void ProgramarPagos();
  void EliminarMovimiento();
  void EliminarDocumento();
  void AjustarSaldo();
  void ImprimirComprobante();
  void ComprobanteWhatsApp();
  void EstadoDeCuenta();
  // Double click on a document: an invoice opens read-only (see setInvoiceViewer).
  void VerDocumento();
  // "+" on the documents: the sum of the selected documents' balances.
  void Sumar();

  // Where receipts' PDFs go (the PDF folder); empty: the setting DIR_PDF.
  std::filesystem::path pdfFolder;
  // The printer of the movement receipts (the page compiles their format once).
  std::shared_ptr<printing::DocumentPrinter> receiptPrinter;
  // Makes the movement receipt's PDF and prints it ("ComprobanteCuenxCob(Ticket).z" unless
  // FORMS_RECIBOCXC names another, on the printer of LPT_RECIBOCXC) through `receiptPrinter`; a
  // failure is thrown as core::Error.
  std::function<void(const std::filesystem::path& pdf, const ReceiptData& data)> OnPrintReceipt;

 private:
  // The page's construction, by its panels: the ledger and the customer first, then the bars and grids
  // from top to bottom, then what each control does.
  void openLedger();
  QLayout* customerBar();
  void documentTabs();
  void documentsGrid();
  void movementsGrid();
  QLayout* actionBar();
  void connectActions();
  void gridKeys();
  void showSaldo();
  std::shared_ptr<data::TDataSource> source_;
  std::unique_ptr<ReceivablesLedger> ledger_;
  std::vector<ReceivableDocument> docs_;
  std::vector<LedgerMovement> movs_;
  int current_ = -1, currentMovement_ = -1;
  int listening_ = 0;  // the ledger's news of documents saved elsewhere
};

// The movements of one document, read-only ("Cuenta x Cobrar" of the details dialogs).
class TCxCFolio : public ui::ZFolderPage {
  Q_OBJECT
 public:
  TCxCFolio(std::shared_ptr<data::TDataSource> source, const std::string& cSerie, const std::string& cFolio,
            QWidget* parent = nullptr);
  ui::TArrayBrowse* oBrw = nullptr;
  int Rows() const;
};

// "Impresión de Cobranzas": the collection report of the covered customers.
class TCobranzas : public ui::TForm {
  Q_OBJECT
 public:
  TCobranzas(std::shared_ptr<data::TDataSource> source, std::vector<std::string> clientes,
             QWidget* parent = nullptr);
  ui::TEdit* oTitulo = nullptr;
  QLabel* oFolio = nullptr;
  ui::TCheckBox* oRango = nullptr;
  ui::TDatePicker* oFecha = nullptr;
  ui::TDatePicker* oFechaFin = nullptr;
  ui::TCheckBox* oPorCliente = nullptr;
  ui::TCheckBox* oPorDocumento = nullptr;
  ui::TCheckBox* oSummary = nullptr;
  ui::TCheckBox* oPagados = nullptr;
  ui::TCheckBox* oDesglosar = nullptr;
  ui::TCheckBox* oComentarios = nullptr;
  ui::TCheckBox* oPreview = nullptr;
  ui::TCheckBox* oPautado = nullptr;
  // "&Imprimir": the rows, the collection number, the report. Answers the rows printed (0: none).
  size_t Imprimir();
  std::string cFolioCobranza;

 private:
  std::shared_ptr<data::TDataSource> source_;
  std::vector<std::string> clientes_;
};

// "Documentos Vencidos" (no control of this edition opens it; its opener does).
class TDocVencidos : public ui::TForm {
  Q_OBJECT
 public:
  TDocVencidos(std::shared_ptr<data::TDataSource> source, std::vector<std::string> clientes,
               QWidget* parent = nullptr);
  ui::TEdit* oTitulo = nullptr;
  ui::TCheckBox* oCiclos = nullptr;
  ui::TCheckBox* oClientes = nullptr;
  ui::TCheckBox* oDocumentos = nullptr;
  ui::TCheckBox* oPreview = nullptr;
  ui::TCheckBox* oPautado = nullptr;  // "Simular Pautado"
  std::vector<OverdueRow> Rows() const;
  size_t Imprimir();

 private:
  std::shared_ptr<data::TDataSource> source_;
  std::vector<std::string> clientes_;
};

// "Cobranzas", the selective collection page (dormant; its opener inserts it when
// `lCxCCobranzaCust` is on).
class TCobranzaCustom : public ui::ZFolderPage {
  Q_OBJECT
 public:
  TCobranzaCustom(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  std::vector<ReceivableDocument> aDocumentos;
  // "Buscar y Cargar": appends the open documents of the customers (status "A" only).
  void BuscarYCargar(const std::vector<std::string>& clientes);
  void Quitar(size_t index);
  size_t Imprimir();

 private:
  std::shared_ptr<data::TDataSource> source_;
};

// The invoice history of a customer ("Cli: " + key): tabs of months and years.
class TClientRelCompras : public ui::ZFolderPage {
  Q_OBJECT
 public:
  TClientRelCompras(std::shared_ptr<data::TDataSource> source, const std::string& cClave,
                    const core::Date& workingDate, QWidget* parent = nullptr);
  std::string cClave, cNombre;
  QLabel* oCliente = nullptr;  // "Cliente:", key and name
  QTabBar* oTabs = nullptr;
  std::vector<HistoryTab> aTabs;
  std::shared_ptr<data::TDBFDataSet> oFacturas;
  // The invoices of the tab: "st", "Fecha", "Serie", "Folio", "Total", "Saldo" (hidden),
  // "Condición", "F.Cancelación".
  ui::TDBBrowse* oBrw = nullptr;
  ui::TButton* oBtnCerrar = nullptr;
  void SetTab(int index);
};

// The openers of the dormant windows: the overdue report and the selective collection page
// ("Opción no Disponible" while `lCxCCobranzaCust` is off; answers null then).
TDocVencidos* openDocVencidos(std::shared_ptr<data::TDataSource> source, std::vector<std::string> clientes,
                              QWidget* parent);
TCobranzaCustom* openCobranzaCustom(std::shared_ptr<data::TDataSource> source, QWidget* parent);

// Registers "CxCEstadoCuenta" (the statement page), "CxCCobranzas" (the collection report) and
// "CxCRelacionVentas" (the invoice history), launched over the customers' window (windows of their
// own, modeless, since they need the window that launches them for its customer).
void registerReceivablesWindows(ui::WindowRegistry& registry);

}  // namespace noravik::receivables
