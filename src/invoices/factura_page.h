#pragma once

#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "complements/complement_dialogs.h"
#include "invoices/invoice_draft.h"
#include "invoices/invoice_pages.h"
#include "invoices/invoice_subkinds.h"
#include "sales/doc_venta_page.h"

class QGridLayout;
class QHBoxLayout;
class QScrollArea;
class QVBoxLayout;

// The invoice editor page: a sales-document page with the invoice's sub-kinds, tax switches, SAT keys
// on the lines, customer and credit checks, related CFDI, local taxes, INE and legends. It fills an
// `InvoiceDraft` and hands it to the save it was given; it writes nothing itself.
namespace noravik::invoices {

// The series and folio a new invoice will take, as the page shows them before the save.
struct FolioMostrado {
  std::string serie, folio;
  bool valido = true;  // false when no folio is left: the page refuses to save
};

// What the editor page's module needs from the invoice store, each on the company's data source.
// Filled by the program when the windows are registered.
struct InvoicePageServices {
  // The series and folio shown on a new page.
  std::function<FolioMostrado(const std::shared_ptr<data::TDataSource>&)> folio;
  // Writes the invoice (all or nothing); throws with the text to show when it cannot.
  std::function<SavedInvoice(const std::shared_ptr<data::TDataSource>&, InvoiceDraft&)> save;
  // A stored invoice for query, edit or copy.
  std::function<InvoiceDraft(const std::shared_ptr<data::TDataSource>&, const std::string& serie,
                             const std::string& folio, InvoiceMode mode)>
      load;
};

// Sets the register's editor-page factory: the page opens as a tab of the register's folder on the
// register's data source, with these services.
void registerInvoicePage(InvoicePageServices services);

// The data sets the page reads (never writes): customers, invoices (credit and related documents), the
// CFDI rows (related UUIDs) and the students (may be null).
struct FacturaTablas {
  std::shared_ptr<data::TDBFDataSet> clientes, facturas, cfdDocs, alumnos;
};

class TFactura : public sales::zDoctoVenta {
  Q_OBJECT
 public:
  TFactura(FacturaTablas tablas, InvoiceMode mode = InvoiceMode::Nueva, QWidget* parent = nullptr);
  ~TFactura() override;

  const InvoiceMode mode;
  const bool lConsulta, lEdicion, lCopia;
  bool lGrabando = false, lGrabado = false;
  std::string cDoctoCFD = "F";
  std::string cSerie;
  SubtipoEstado estado;

  // ---- what the program provides ----
  std::function<FolioMostrado()> OnFolio;               // series and folio of a new invoice
  std::function<SavedInvoice(InvoiceDraft&)> OnGrabar;  // the save; throws with the text to show
  std::function<void(const SavedInvoice&)> OnGrabado;   // after a committed save
  std::function<bool(const InvoiceDraft&)> OnConfirmaTipoCambio;  // before the folio: the rate may go
  // The SAT catalog pick windows; the chosen key, nothing when cancelled. Without them, TQCatalogoSAT.
  std::function<std::optional<std::string>(const std::string& catalogo)> OnCatalogoSAT;
  // The invoice picked as the advance a relation "07" applies (the facturas data set stands on it); false
  // when cancelled. Relation "04" opens the substitute picker over the customer's stamped invoices.
  std::function<bool(const std::string& tag)> OnBuscaDocumento;
  // The student picked for the customer's RFC: the CURP, nothing when cancelled.
  std::function<std::optional<std::string>(const std::string& rfc)> OnBuscaAlumno;
  // "Datos": the customer's address and e-mails, read only.
  std::function<void(const std::string& clave)> OnClienteDatos;

  // ---- controls ----
  QComboBox* oSubtipo = nullptr;
  ui::TNoEdit *oSerie = nullptr, *oFolio = nullptr;
  QLabel* oHora = nullptr;
  QLabel* oCancelada = nullptr;
  QDateEdit* oVence = nullptr;
  QComboBox* oMoneda = nullptr;
  ui::TMaskEdit* oTipoCambio = nullptr;
  QCheckBox *oPredial = nullptr, *oExento = nullptr, *oISHSw = nullptr, *oIEPSSw = nullptr;
  ui::TMaskEdit *oTasaIVA = nullptr, *oTasaIVARet = nullptr, *oTasaISRRet = nullptr, *oTasaISH = nullptr,
                *oPropina = nullptr;
  ui::TEdit* oMotivoDesc = nullptr;
  QLabel* oCondicionTexto = nullptr;
  QComboBox *oMetodoPago = nullptr, *oFormaPago = nullptr, *oTipoRelacion = nullptr;
  ui::TEdit *oCuenta = nullptr, *oFolioRelacionado = nullptr;
  ui::TButton* oBtnRelacionado = nullptr;
  QTabWidget* oFolder =
      nullptr;  // "Partidas", "Comentario", "Ret. Locales", "Tras. Locales", "INE", "Leyendas"
  QPlainTextEdit* oComentario = nullptr;
  QCheckBox* oImpComenta = nullptr;
  QTableWidget *oRetLocales = nullptr, *oTrasLocales = nullptr, *oLeyendas = nullptr;
  ui::TComboBox *oINEProceso = nullptr, *oINEComite = nullptr, *oINEEntidad = nullptr, *oINEAmbito = nullptr;
  ui::TEdit* oINEIdContable = nullptr;
  QPlainTextEdit* oINEIds = nullptr;
  ui::TButton* oBtnDatos = nullptr;  // "Datos", beside the customer key
  ui::TButton *oBtnLeyendas = nullptr, *oBtnImpLocales = nullptr, *oBtnINE = nullptr,
              *oBtnCartaPorte = nullptr;

  void CreateForm(bool) override;
  // The data sets the page reads.
  const FacturaTablas& tablas() const { return tablas_; }

  // Opens a stored invoice (query, edit) or starts a copy of one.
  void Carga(const InvoiceDraft& draft);
  // The page's invoice substitutes the stamped CFDI `uuid`: relation "04" to it.
  void Sustituye(const std::string& uuid);
  // What the page holds, as the save takes it.
  InvoiceDraft Draft();

  // ---- header ----
  void SerieCreate();  // the series and folio shown; the refusal when none is left
  void ComboBox1Change();
  void CbxDolaresChange();
  void RMCondicionChange();
  // The customer exit's checks (electronic invoicing); false keeps the focus on the key.
  bool ClienteValidar();
  // The SAT's rules on the receiver of an electronic invoice (regime and use against the RFC, ...),
  // shown when broken: such an invoice would never be stamped, so it is not saved.
  bool ReceptorSatValidar(const InvoiceDraft& draft);
  void GlassBtn1Click();               // the related-document pick ("07" advance, "04" substituted)
  void GlassBtn1aClick();              // "Datos"
  void BrwPartidasColumn15BtnClick();  // the student pick

  // ---- switches ----
  void CbxExentoChange();
  void CbxRetencionesChange();
  void CbxISHChange();
  void TasasChange();

  // ---- lines ----
  // A new line under the limit, with the default SAT keys and the document's retention rates.
  bool BrwPartidasPastEof();
  // The invoice's cell rules: SAT keys checked, blanks in texts squeezed; then the page's own rules.
  bool PartidaPostEdit(int nRow, int nElement, const core::Value& value);
  void FactLibreCveProdSer();
  void FactLCveUniMedida();

  // ---- complements ----
  void GlassBtn4Click();   // "I.N.E."
  void GlassBtn5aClick();  // "Imp. Locales"
  void GlassBtn6Click();   // "Leyendas"

  // ---- save ----
  void BtnGrabarClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void ClienteElegido() override { afterCustomerExit(); }

 private:
  // The parts of the form, made in the order the user tabs through them, over the sales page's own.
  QHBoxLayout* makeHeaderRow();
  QHBoxLayout* makeTaxSwitches();
  QGridLayout* makePaymentGrid();
  void makeLinesFolder(QVBoxLayout& layout);
  QScrollArea* makeIneTab();
  void fillIneStates();
  void makeComplementButtons(QVBoxLayout& layout);
  void adaptLineGrid();
  void connectHandlers();
  void fillCatalogLists();
  void startNewPage();

  bool gridKey(QObject* watched, QEvent* event);
  void applyEstado();
  void afterCustomerExit();
  void showLocalTaxes();
  void readLocalTaxes();
  void fillFormasPago(bool con99);
  void ineRules();
  void setConsulta();
  std::optional<std::string> pickCatalog(const std::string& catalogo);
  void readIne(const complements::IneDatos& ine);
  complements::IneDatos ineDatos() const;
  std::vector<complements::Leyenda> leyendas() const;
  void setLeyendas(const std::vector<complements::Leyenda>& rows);

  FacturaTablas tablas_;
  QTimer clock_;
  bool loading_ = false;
  // The date a new page was given: left as it was, the save dates the invoice on the working date of
  // the moment it is saved (a page opened before midnight and saved after it).
  core::Date fechaInicial_;
};

}  // namespace noravik::invoices
