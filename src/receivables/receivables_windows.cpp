#include "receivables/receivables_windows.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMdiArea>
#include <QShortcut>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "catalogs/customer_balance.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/boxes/message_box.h"
#include "foundation/desktop/whatsapp_handover.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/dates.h"
#include "foundation/text/numbers.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "printing/forms/print_forms.h"
#include "receivables/capture_rules.h"
#include "receivables/payment_plan.h"
#include "receivables/receipt_printer.h"
#include "receivables/report_printer.h"
#include "receivables/trimmed.h"
#include "ui/dialog_buttons.h"
#include "ui/form_rows.h"
#include "ui/grid_images.h"
#include "ui/maintenance.h"
#include "ui/user_rights.h"

namespace noravik::receivables {

using core::Date;
using core::Decimal;
using core::Value;
using ui::formRow;

namespace {

ReportPrinter& printerHook() {
  static ReportPrinter printer;
  return printer;
}

QString q(const std::string& s) {
  return QString::fromStdString(s);
}

ui::TMaskEdit* amount(QWidget* parent, bool readOnly, const char* picture = "99,999,999.99") {
  auto* e = new ui::TMaskEdit(parent);
  e->SetPicture(picture);
  e->setReadOnly(readOnly);
  return e;
}

ui::TDatePicker* datePicker(QWidget* parent, const Date& d) {
  auto* p = new ui::TDatePicker(parent);
  p->SetDate(d);
  return p;
}

std::string dateText(const Date& d) {
  return foundation::ZDTOSTR(d, "dd-mmm-yyyy");
}

// The failures of postings are shown, never swallowed.
template <class F>
bool guarded(const std::string& title, F&& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(e.what(), title);
    return false;
  }
}

// The names and credit days of the customers, for the reports' group headers.
std::map<std::string, ReportLayout::Customer> customerCaptions(data::TDBFDataSet& clientes,
                                                               const std::vector<std::string>& claves) {
  std::map<std::string, ReportLayout::Customer> out;
  clientes.OrdSetFocus("Clave", {}, false);
  for (const std::string& clave : claves)
    if (clientes.Seek(Value(clave)))
      out[clave] = {trimmed(data::textField(clientes, "NOMBRE")),
                    static_cast<int>(data::numberField(clientes, "DIASCREDIT").toDouble())};
  return out;
}

bool printRows(const ReportSetup& setup, const ReportLayout& layout, const std::vector<ReportRow>& rows,
               const std::string& job) {
  if (rows.empty()) {
    foundation::ZMSGINFO("No hay información para mostrar.");
    return false;
  }
  int clienteWidth = 5, folioWidth = 6;
  for (const ReportRow& r : rows) {
    clienteWidth = std::max(clienteWidth, static_cast<int>(r.cliente.size()));
    folioWidth =
        std::max({folioWidth, static_cast<int>(r.folio.size()), static_cast<int>(r.folioMovto.size())});
  }
  data::TMemDataSet table;
  fillReportTable(table, rows, clienteWidth, folioWidth);
  if (!printerHook()) {
    foundation::ZMSGINFO("La impresión de reportes no está disponible en esta instalación.", job);
    return false;
  }
  printerHook()(setup, layout, table, job);
  return true;
}

InvoiceViewer& invoiceViewer() {
  static InvoiceViewer viewer;
  return viewer;
}

std::string lptCortes() {
  return foundation::appdataGet<std::string>("LPT_CORTES", "");
}

}  // namespace

void setInvoiceViewer(InvoiceViewer viewer) {
  invoiceViewer() = std::move(viewer);
}

void setReportPrinter(ReportPrinter printer) {
  printerHook() = std::move(printer);
}

const ReportPrinter& reportPrinter() {
  return printerHook();
}

// ---- the capture dialogs ----

TCxCCapture::TCxCCapture(const QString& banner, QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Cuentas x Cobrar"));
  form_ = new QFormLayout(this);
  form_->addRow(new QLabel(banner, this));
  oCliente = new ui::TEdit(this);
  oCliente->setEnabled(false);
  oNombre = new QLabel(this);
  oTotal = amount(this, true);
  oSaldo = amount(this, true);
  oNSaldo = amount(this, true);
  oFolioMovto = new QLabel(this);
  oCBxConcepto = new ui::TComboBox(this);
  oMonto = amount(this, false);
  oAplica = datePicker(this, Date::today());
  oVence = datePicker(this, Date::today());
  oReferencia = new ui::TEdit(this);
  ommComentario = new ui::TEdit(this);
  oCBxImprimir = new ui::TCheckBox(QStringLiteral("Imprimir comprobante"), this);
  oBtnGrabar = new ui::TButton(QStringLiteral("&Grabar"), this);
  oBtnCerrar = new ui::TButton(QStringLiteral("&Cerrar"), this);
  connect(oBtnGrabar, &QPushButton::clicked, this, [this] { done(1); });
  connect(oBtnCerrar, &QPushButton::clicked, this, [this] { done(2); });
  connect(oMonto, &QLineEdit::textChanged, this, [this] { Recalculate(); });
  connect(oCBxConcepto, &QComboBox::currentIndexChanged, this, [this] { Recalculate(); });
}

void TCxCCapture::finish() {
  form_->addRow(QStringLiteral("Cliente:"), oCliente);
  form_->addRow(QString(), oNombre);
  form_->addRow(QStringLiteral("Total:"), oTotal);
  form_->addRow(QStringLiteral("Saldo:"), oSaldo);
  form_->addRow(QStringLiteral("Nuevo Saldo:"), oNSaldo);
  form_->addRow(QStringLiteral("Concepto:"), oCBxConcepto);
  form_->addRow(QStringLiteral("Monto:"), oMonto);
  form_->addRow(QStringLiteral("Aplica:"), oAplica);
  form_->addRow(QStringLiteral("Vence:"), oVence);
  form_->addRow(QStringLiteral("Referencia:"), oReferencia);
  form_->addRow(QStringLiteral("Comentario:"), ommComentario);
  form_->addRow(QStringLiteral("Folio:"), oFolioMovto);
  form_->addRow(oCBxImprimir);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(oBtnGrabar);
  buttons->addWidget(oBtnCerrar);
  form_->addRow(buttons);
  Recalculate();
}

void TCxCCapture::SetConcepts(const std::vector<std::string>& lines) {
  oCBxConcepto->clear();
  for (const std::string& l : lines) oCBxConcepto->addItem(q(l));
  if (!lines.empty()) oCBxConcepto->setCurrentIndex(0);
}

std::string TCxCCapture::ConceptLine() const {
  return oCBxConcepto->currentText().toStdString();
}

void TCxCCapture::Recalculate() {
  oNSaldo->SetNumber(nuevoSaldo());
  oBtnGrabar->setEnabled(oMonto->Value().sign() > 0);
}

void TCxCCapture::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_F12 && oBtnGrabar->isEnabled()) return oBtnGrabar->click();
  ui::TForm::keyPressEvent(event);
}

TCuenxCob::TCuenxCob(QWidget* parent) : TCxCCapture(QStringLiteral("Movimientos: Cargos y Abonos"), parent) {
  oCBxDocto = new ui::TComboBox(this);
  for (const char* k : {"Nota Venta", "Facturas", "Documento"}) oCBxDocto->addItem(QString::fromUtf8(k));
  oCBxDocto->setEnabled(false);
  oSerie = new ui::TEdit(this);
  oSerie->setEnabled(false);
  oFolio = new ui::TEdit(this);
  oNotaCredito = amount(this, true);
  oBtnBmp2 = oBtnCerrar;
  form_->addRow(QStringLiteral("Documento:"), oCBxDocto);
  form_->addRow(QStringLiteral("Serie:"), oSerie);
  form_->addRow(QStringLiteral("Folio:"), oFolio);
  form_->addRow(QStringLiteral("Nota Crédito:"), oNotaCredito);
  connect(oCBxDocto, &QComboBox::currentIndexChanged, this, [this] { Recalculate(); });
  finish();
}

Decimal TCuenxCob::nuevoSaldo() const {
  return newBalance(oCBxDocto->currentIndex() + 1, ConceptLine(), oSaldo->Value(), oMonto->Value());
}

TCuenxCobGeneral::TCuenxCobGeneral(QWidget* parent) : TCxCCapture(QStringLiteral("Pagos Globales"), parent) {
  finish();
}

Decimal TCuenxCobGeneral::nuevoSaldo() const {
  return oSaldo->Value() - oMonto->Value();
}

// ---- TCxCPagos ----

TCxCPagos::TCxCPagos(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Programación de Pagos"));
  auto* form = new QFormLayout(this);
  form->addRow(new QLabel(QStringLiteral("Generación de Pagos"), this));
  oInicio = formRow(form, "Fecha Inicio:", datePicker(this, Date::today()));
  oPlazo = formRow(form, "Plazo (Días):", amount(this, false, "999"));
  oPagos = formRow(form, "No. de Pagos:", amount(this, false, "999"));
  oMontoPago = formRow(form, "Monto Pago:", amount(this, false, "999,999,999.99"));
  oMontoCubrir = formRow(form, "Monto a Cubrir:", amount(this, false, "999,999,999.99"));
  oBtnSimular = new ui::TButton(QStringLiteral("Simular Pagos"), this);
  form->addRow(oBtnSimular);
  oBrwPagos = new ui::TArrayBrowse(this);
  ui::TArrayBrwColumn fecha;
  fecha.cHeader = QStringLiteral("Fecha");
  fecha.nIndex = 1;
  fecha.cType = 'D';
  fecha.lEditable = true;
  oBrwPagos->AddColumn(fecha);
  ui::TArrayBrwColumn monto;
  monto.cHeader = QStringLiteral("Monto Pago $");
  monto.nIndex = 2;
  monto.cType = 'N';
  monto.cPicture = "999,999,999.99";
  monto.lEditable = true;
  oBrwPagos->AddColumn(monto);
  oBrwPagos->SetArray(Value(std::make_shared<core::Array>()));
  form->addRow(oBrwPagos);
  const auto apply = [this] {
    aPagos = Plan();
    done(1);
  };
  const ui::DialogButtons buttons =
      ui::dialogButtonRow(this, "&Aplicar", "&Descartar", apply, ui::ButtonsAt::Left);
  oBtnAplicar = buttons.accept;
  oBtnDescartar = buttons.dismiss;
  oBtnAplicar->setEnabled(false);
  form->addRow(buttons.row);
  connect(oBtnSimular, &QPushButton::clicked, this, [this] { Simular(); });
}

bool TCxCPagos::Simular() {
  PlanRequest r;
  r.inicio = oInicio->Date();
  r.plazoDias = oPlazo->Value().toInt();
  r.pagos = oPagos->Value().toInt();
  r.montoPago = oMontoPago->Value();
  r.montoCubrir = oMontoCubrir->Value();
  std::vector<PlannedPayment> plan;
  if (!guarded("Programación de Pagos", [&] { plan = simulatePayments(r); })) return false;
  if (r.pagos > 0 && !plan.empty()) oMontoPago->SetNumber(plan.front().monto);
  auto rows = std::make_shared<core::Array>();
  for (const PlannedPayment& p : plan)
    rows->push_back(Value(std::make_shared<core::Array>(core::Array{Value(p.fecha), Value(p.monto)})));
  oBrwPagos->SetArray(Value(rows));
  oBrwPagos->Refresh();
  oBtnAplicar->setEnabled(!plan.empty());
  return true;
}

std::vector<PlannedPayment> TCxCPagos::Plan() const {
  std::vector<PlannedPayment> out;
  const Value& rows = oBrwPagos->Array();
  if (!rows.isArray()) return out;
  for (const Value& row : rows.asArray()) {
    if (!row.isArray() || row.asArray().size() < 2) continue;
    const core::Array& r = row.asArray();
    out.push_back({r[0].isDate() ? r[0].asDate() : Date(), r[1].isNumber() ? r[1].asNumber() : Decimal(0)});
  }
  return out;
}

// ---- TCortes ----

TCortes::TCortes(CutRegister& owner, QWidget* parent) : ui::TForm(parent), owner_(owner) {
  setWindowTitle(QStringLiteral("Cortes"));
  auto* form = new QFormLayout(this);
  oTitulo = new ui::TEdit(this);
  form->addRow(QStringLiteral("Título del Corte"), oTitulo);
  oFecha = datePicker(this, Date::today());
  oCbxCiclo = new ui::TCheckBox(QStringLiteral("Final:"), this);
  oFechaFin = datePicker(this, Date::today());
  oFechaFin->setEnabled(false);
  form->addRow(QStringLiteral("Inicial:"), oFecha);
  form->addRow(oCbxCiclo, oFechaFin);
  connect(oCbxCiclo, &QCheckBox::toggled, oFechaFin, &QWidget::setEnabled);
  oCBxSeparaFechas = new ui::TCheckBox(QStringLiteral("Separar por Días"), this);
  oCBxPautado = new ui::TCheckBox(QStringLiteral("Simular Pautado"), this);
  oSummary = new ui::TCheckBox(QStringLiteral("Sólo Totales"), this);
  oPreview = new ui::TCheckBox(QStringLiteral("Vista Preliminar"), this);
  oPreview->setChecked(true);
  for (QWidget* w : {static_cast<QWidget*>(oCBxSeparaFechas), static_cast<QWidget*>(oCBxPautado),
                     static_cast<QWidget*>(oSummary), static_cast<QWidget*>(oPreview)})
    form->addRow(w);
  oFormat = new ui::TCheckBox(QStringLiteral("Archivo del Corte:"), this);
  oFileFormat = new ui::TEdit(this);
  oFileFormat->setEnabled(false);
  // The format's name is read whole: the field widens to it.
  connect(oFileFormat, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The text, the field's inner margins and frame, and room for the cursor.
    const QFontMetrics metrics = oFileFormat->fontMetrics();
    const int wanted = metrics.horizontalAdvance(text) + 2 * metrics.averageCharWidth() + 16;
    oFileFormat->setMinimumWidth(std::max(wanted, oFileFormat->sizeHint().width()));
    if (width() < minimumSizeHint().width()) resize(minimumSizeHint().width(), height());
  });
  oBtnFormat = new ui::TButton(QStringLiteral("..."), this);
  oBtnFormat->setEnabled(false);
  connect(oFormat, &QCheckBox::toggled, oFileFormat, &QWidget::setEnabled);
  connect(oFormat, &QCheckBox::toggled, oBtnFormat, &QWidget::setEnabled);
  // The format is picked among the print formats; the cut looks for it there by its name alone.
  connect(oBtnFormat, &QPushButton::clicked, this, [this] {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Archivo del Corte"),
        QString::fromStdString(printing::settingsFormatFolders().formats.string()),
        QStringLiteral("Formatos de Impresión (*.z);;Todos los Archivos (*.*)"), nullptr,
        QFileDialog::DontUseNativeDialog);
    if (!chosen.isEmpty()) oFileFormat->setText(QFileInfo(chosen).fileName());
  });
  auto* formatRow = new QHBoxLayout;
  formatRow->addWidget(oFileFormat, 1);
  formatRow->addWidget(oBtnFormat);
  form->addRow(oFormat, formatRow);
  oCBxSinNotaVenta = new ui::TCheckBox(QStringLiteral("Excluir de Nota Venta"), this);
  oCBxSinNotaVenta->setChecked(true);
  oCBxSinNotaVenta->hide();
  form->addRow(oCBxSinNotaVenta);
  const std::string lpt = lptCortes();
  form->addRow(new QLabel(q(lpt.empty() ? "Default" : trimmed(lpt.substr(0, lpt.find(';')))), this));
  const ui::DialogButtons buttons = ui::dialogButtonRow(
      this, "&Aceptar", "&Cerrar", [this] { Aceptar(); }, ui::ButtonsAt::Left);
  oAceptar = buttons.accept;
  oSalir = buttons.dismiss;
  form->addRow(buttons.row);
}

CutOptions TCortes::Options() const {
  CutOptions c;
  c.cTipoDoc = cTipoDoc;
  c.titulo = trimmed(oTitulo->text().toStdString());
  c.fecha = oFecha->Date();
  c.ciclo = oCbxCiclo->isChecked();
  c.fechaFin = oFechaFin->Date();
  c.separarFechas = oCBxSeparaFechas->isChecked();
  c.pautado = oCBxPautado->isChecked();
  c.soloTotales = oSummary->isChecked();
  c.preview = oPreview->isChecked();
  c.porFormato = oFormat->isChecked();
  c.formato = trimmed(oFileFormat->text().toStdString());
  if (c.formato.empty()) c.formato = cFormatName;
  c.sinNotaVenta = oCBxSinNotaVenta->isChecked();
  return c;
}

ReportCaller TCortes::Caller() const {
  ReportCaller c;
  c.titulo = oTitulo->text().toStdString();
  c.fechas = std::make_pair(oFecha->Date(), oFechaFin->Date());
  c.ciclo = oCbxCiclo->isChecked();
  c.soloTotales = oSummary->isChecked();
  c.preview = oPreview->isChecked();
  return c;
}

void TCortes::Aceptar() {
  const CutOptions cut = Options();
  guarded(windowTitle().toStdString(), [&] { acceptCut(cut, owner_); });
  done(1);
}

// ---- TCliexEdoCtas ----

namespace {

std::string kindName(const std::string& tipo) {
  if (tipo == "n") return "Nota Venta";
  if (tipo == "f") return "Factura";
  if (tipo == "d") return "Documento";
  return "----";
}

}  // namespace

TCliexEdoCtas::TCliexEdoCtas(std::shared_ptr<data::TDataSource> source, const std::string& clave,
                             QWidget* parent)
    : ui::ZFolderPage(parent), cClave(clave), source_(std::move(source)) {
  ledger_ = std::make_unique<ReceivablesLedger>(LedgerTables::open(source_), Date::today());
  receiptPrinter = std::make_shared<printing::FormatDocumentPrinter>();
  OnPrintReceipt = [this](const std::filesystem::path& pdf, const ReceiptData& data) {
    const std::string error = printReceipt(*receiptPrinter, pdf, data);
    if (!error.empty()) throw core::Error(error, "Comprobante de Cuenta por Cobrar");
  };
  data::TDBFDataSet& c = *ledger_->tables().clientes;
  c.OrdSetFocus("Clave", {}, false);
  if (c.Seek(Value(clave))) {
    cNombre = data::textField(c, "NOMBRE");
    nSaldo = data::numberField(c, "SALDO");
  }
  // A document saved for this customer in another window shows here at once, with the new balance.
  listening_ = listenToLedger([this](const std::string& cliente) {
    if (cliente.empty() || trimmed(cliente) == trimmed(cClave)) Refresh();
  });
  setWindowTitle(q("CxC: " + trimmed(clave)));
  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  auto* customer = new QLabel(q("Cliente: " + trimmed(clave) + "  " + trimmed(cNombre)), this);
  customer->setObjectName(QStringLiteral("cliente"));
  customer->setTextInteractionFlags(Qt::TextSelectableByMouse);
  header->addWidget(customer, 1);
  oSaldoCliente = new QLabel(this);
  header->addWidget(oSaldoCliente);
  oBtnAjustar = new ui::TButton(QStringLiteral("&Ajustar Saldo"), this);
  header->addWidget(oBtnAjustar);
  oCBxRevisar = new ui::TCheckBox(QStringLiteral("Revisar Documentos"), this);
  oCBxRevisar->setEnabled(ui::rightGranted(kRightReviewDocuments));
  oCBxRevisar->setToolTip(QStringLiteral(
      "Activa la revisión de documentos de ventas (Notas de Venta \r\ny Facturas) sin saldar."));
  header->addWidget(oCBxRevisar);
  oBtnCerrar = new ui::TButton(QStringLiteral("&Cerrar"), this);
  header->addWidget(oBtnCerrar);
  layout->addLayout(header);
  oTabs = new QTabBar(this);
  for (const char* t : {"Todos", "Otros Documentos", "Notas de Venta", "Facturas", "Saldo Pendiente"})
    oTabs->addTab(QString::fromUtf8(t));
  oTabs->setTabEnabled(2, false);
  layout->addWidget(oTabs);
  oBrwDoctos = new ui::TArrayBrowse(this);
  for (const auto& c :
       {ui::readOnlyColumn("Fecha", 1), ui::readOnlyColumn("Serie", 2), ui::readOnlyColumn("Folio", 3),
        ui::readOnlyColumn("Documento", 4), ui::readOnlyColumn("$ Total", 5, 'N', "999,999,999.99"),
        ui::readOnlyColumn("Moneda", 6), ui::readOnlyColumn("Vencimiento", 7),
        ui::readOnlyColumn("$ Saldo", 8, 'N', "999,999,999.99")})
    oBrwDoctos->AddColumn(c);
  oBrwDoctos->SetArray(Value(std::make_shared<core::Array>()));
  layout->addWidget(oBrwDoctos);
  oResumen = new QTextBrowser(this);
  layout->addWidget(oResumen);
  oBrwMovtos = new ui::TArrayBrowse(this);
  for (const auto& c :
       {ui::readOnlyColumn("#Movto", 1), ui::readOnlyColumn("Fecha.Aplica", 2),
        ui::readOnlyColumn("Concepto", 3), ui::readOnlyColumn("Documento", 4),
        ui::readOnlyColumn("$ Monto", 5, 'N', "999,999,999.99"), ui::readOnlyColumn(".", 6),
        ui::readOnlyColumn("$ Saldo", 7, 'N', "999,999,999.99"), ui::readOnlyColumn("Comentario", 8)})
    oBrwMovtos->AddColumn(c);
  oBrwMovtos->SetArray(Value(std::make_shared<core::Array>()));
  layout->addWidget(oBrwMovtos);
  auto* buttons = new QHBoxLayout;
  oBtnDocumento = new ui::TButton(QStringLiteral("Agregar Documento"), this);
  oBtnEstado = new ui::TButton(QStringLiteral("Estado de Cuenta"), this);
  oBtnPago = new ui::TButton(QStringLiteral("&Agregar Pago"), this);
  oBtnGlobal = new ui::TButton(QStringLiteral("Pago Global"), this);
  oBtnProgramar = new ui::TButton(QStringLiteral("Programar Pagos"), this);
  oSuma = amount(this, true, "999,999,999.99");
  oBtnComprobante = new ui::TButton(QStringLiteral("Imprimir Comprobante"), this);
  oBtnWhatsApp = new ui::TButton(QStringLiteral("Comprobante WhatsApp."), this);
  oBtnWhatsApp->setToolTip(QStringLiteral("Enviar pago vía WhatsApp."));
  for (QWidget* w : {static_cast<QWidget*>(oBtnDocumento), static_cast<QWidget*>(oBtnEstado),
                     static_cast<QWidget*>(oBtnPago), static_cast<QWidget*>(oBtnGlobal),
                     static_cast<QWidget*>(oBtnProgramar), static_cast<QWidget*>(oSuma),
                     static_cast<QWidget*>(oBtnComprobante), static_cast<QWidget*>(oBtnWhatsApp)})
    buttons->addWidget(w);
  layout->addLayout(buttons);

  connect(oTabs, &QTabBar::currentChanged, this, [this](int i) { SetTab(i); });
  connect(oBtnPago, &QPushButton::clicked, this, [this] { AgregarPago(); });
  connect(oBtnDocumento, &QPushButton::clicked, this, [this] { AgregarDocumento(); });
  connect(oBtnGlobal, &QPushButton::clicked, this, [this] { PagoGlobal(); });
  connect(oBtnProgramar, &QPushButton::clicked, this, [this] { ProgramarPagos(); });
  connect(oBtnAjustar, &QPushButton::clicked, this, [this] { AjustarSaldo(); });
  connect(oBtnComprobante, &QPushButton::clicked, this, [this] { ImprimirComprobante(); });
  connect(oBtnWhatsApp, &QPushButton::clicked, this, [this] { ComprobanteWhatsApp(); });
  connect(oBtnEstado, &QPushButton::clicked, this, [this] { EstadoDeCuenta(); });
  connect(oBtnCerrar, &QPushButton::clicked, this, [this] { Close(); });
  // Esc closes the page as "&Cerrar" does.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [this] { Close(); });
  connect(oBrwDoctos->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { SelectDocument(oBrwDoctos->CurrentRow() - 1); });
  connect(oBrwMovtos->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { SelectMovement(oBrwMovtos->CurrentRow() - 1); });
  connect(oBrwDoctos, &QAbstractItemView::doubleClicked, this, [this] { VerDocumento(); });
  oBrwDoctos->OnKeyDown = [this](ui::TArrayBrowse&, int key) {
    if (key == Qt::Key_Plus) Sumar();
  };
  // Del deletes (a direct document, a movement); "C" clears the sum.
  auto key = [this](QWidget* grid, const QKeySequence& sequence, std::function<void()> action) {
    auto* shortcut = new QShortcut(sequence, grid);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
  };
  key(oBrwDoctos, QKeySequence(Qt::Key_Delete), [this] { EliminarDocumento(); });
  key(oBrwDoctos, QKeySequence(Qt::Key_C), [this] { oSuma->SetNumber(Decimal(0)); });
  key(oBrwMovtos, QKeySequence(Qt::Key_Delete), [this] { EliminarMovimiento(); });
  oTabs->setCurrentIndex(4);  // "Saldo Pendiente"
  SetTab(4);
}

void TCliexEdoCtas::showSaldo() {
  data::TDBFDataSet& c = *ledger_->tables().clientes;
  c.OrdSetFocus("Clave", {}, false);
  if (c.Seek(Value(cClave))) nSaldo = data::numberField(c, "SALDO");
  oSaldoCliente->setText(q("Saldo: " + foundation::ZTRANSFORM(Value(nSaldo), "9,999,999,999.99")));
}

void TCliexEdoCtas::SetTab(int index) {
  ReceivablesReader reader(ledger_->tables());
  docs_.clear();
  for (const auto& d : reader.customerLedger(cClave)) {
    const ReceivableDocument& doc = d.document;
    const bool shown = index == 0 || (index == 1 && doc.tipo == "d") || (index == 2 && doc.tipo == "n") ||
                       (index == 3 && doc.tipo == "f") || (index == 4 && doc.saldo.sign() > 0);
    if (shown) docs_.push_back(doc);
  }
  auto rows = std::make_shared<core::Array>();
  for (const ReceivableDocument& d : docs_)
    rows->push_back(Value(std::make_shared<core::Array>(core::Array{
        Value(dateText(d.aplica)), Value(trimmed(d.serie)), Value(trimmed(d.folio)), Value(kindName(d.tipo)),
        Value(d.monto), Value(d.dollars ? "USD" : "MXN"), Value(dateText(d.vence)), Value(d.saldo)})));
  oBrwDoctos->SetArray(Value(rows));
  oBrwDoctos->Refresh();
  const bool pending = index == 4 && !docs_.empty();
  oBtnGlobal->setEnabled(pending);
  oBtnProgramar->setEnabled(pending);
  SelectDocument(docs_.empty() ? -1 : 0);
  showSaldo();
}

TCliexEdoCtas::~TCliexEdoCtas() {
  forgetLedgerListener(listening_);
}

void TCliexEdoCtas::Refresh() {
  const int keep = current_;
  SetTab(oTabs->currentIndex());
  if (keep >= 0 && keep < static_cast<int>(docs_.size())) SelectDocument(keep);
}

std::optional<ReceivableDocument> TCliexEdoCtas::CurrentDocument() const {
  if (current_ < 0 || current_ >= static_cast<int>(docs_.size())) return std::nullopt;
  return docs_[static_cast<size_t>(current_)];
}

void TCliexEdoCtas::SelectDocument(int row) {
  current_ = row;
  movs_.clear();
  currentMovement_ = -1;
  const auto doc = CurrentDocument();
  if (doc) movs_ = ledger_->movements(doc->serie, doc->folio);
  const bool supervisor = ui::currentUserIsSupervisor();
  oBtnPago->setEnabled((doc && oTabs->currentIndex() == 4 && doc->saldo.sign() > 0) || supervisor);
  ReceivablesReader reader(ledger_->tables());
  const auto& names = reader.conceptNames();
  auto rows = std::make_shared<core::Array>();
  for (const LedgerMovement& m : movs_) {
    const auto n = names.find(m.concepto);
    rows->push_back(Value(std::make_shared<core::Array>(core::Array{
        Value(m.folioMovto), Value(dateText(m.aplica)),
        Value("(" + m.concepto + ")" + (n == names.end() ? std::string() : n->second)), Value(m.documento),
        Value(m.monto), Value(m.movto == 'C' ? "+" : "-"), Value(m.saldo), Value(m.comentario)})));
  }
  oBrwMovtos->SetArray(Value(rows));
  oBrwMovtos->Refresh();
  if (!movs_.empty()) currentMovement_ = static_cast<int>(movs_.size()) - 1;
  if (doc) {
    auto facturas = ledger_->tables().facturas->Clone();
    auto factPar = data::ZDBUSE("FactPar", true, source_);
    oResumen->setHtml(factPar ? q(LEECXCDOCTO(*facturas, *factPar, *doc)) : QString());
  } else {
    oResumen->clear();
  }
}

void TCliexEdoCtas::SelectMovement(int row) {
  currentMovement_ = row;
}

void TCliexEdoCtas::AgregarPago() {
  const auto doc = CurrentDocument();
  if (!doc) return;
  TCuenxCob dialog(this);
  dialog.oCBxDocto->setCurrentIndex(kindIndex(doc->tipo) - 1);
  dialog.oSerie->setText(q(trimmed(doc->serie)));
  dialog.oFolio->setText(q(trimmed(doc->folio)));
  dialog.oFolio->setEnabled(false);
  dialog.oCliente->setText(q(trimmed(doc->cliente)));
  dialog.oNombre->setText(q(cNombre));
  dialog.oTotal->SetNumber(doc->monto);
  dialog.oSaldo->SetNumber(doc->saldo);
  dialog.oFolioMovto->setText(q(ledger_->nextMovementFolio()));
  dialog.SetConcepts(conceptLines(*ledger_->tables().concepto));
  const auto planned = ledger_->firstPlanned(doc->serie, doc->folio);
  if (planned) {
    dialog.oMonto->SetNumber(planned->monto);
    dialog.oAplica->SetDate(planned->aplica);
  }
  dialog.Recalculate();
  if (dialog.Activate() != 1) return;
  Capture c;
  c.serie = doc->serie;
  c.folio = doc->folio;
  c.concepto = lineKey(dialog.ConceptLine());
  c.monto = dialog.oMonto->Value();
  c.aplica = dialog.oAplica->Date();
  c.vence = dialog.oVence->Date();
  c.referencia = dialog.oReferencia->text().toStdString();
  c.comentario = dialog.ommComentario->text().toStdString();
  c.planned = planned ? planned->recno : 0;
  PostResult r;
  guarded("Cuentas por Cobrar", [&] { r = ledger_->capturePayment(c); });
  Refresh();
  if (r.posted && dialog.oCBxImprimir->isChecked()) {
    currentMovement_ = -1;
    for (size_t i = 0; i < movs_.size(); ++i)
      if (movs_[i].recno == r.movement) currentMovement_ = static_cast<int>(i);
    ImprimirComprobante();
  }
}

void TCliexEdoCtas::AgregarDocumento() {
  TCuenxCob dialog(this);
  dialog.oCBxDocto->setCurrentIndex(2);
  dialog.oSerie->setText(QStringLiteral("directa"));
  dialog.oCliente->setText(q(trimmed(cClave)));
  dialog.oNombre->setText(q(cNombre));
  dialog.oFolioMovto->hide();
  dialog.SetConcepts({"01: Venta               -C"});
  dialog.oCBxConcepto->setEnabled(false);
  dialog.oFolio->setMaxLength(ledger_->tables().cxcDocs->FieldObject("FOLIO").length);
  dialog.Recalculate();
  if (dialog.Activate() != 1) return;
  OpeningCharge c;
  c.tipo = "d";
  c.serie = "directa";
  c.folio = trimmed(dialog.oFolio->text().toStdString());
  c.cliente = cClave;
  c.aplica = dialog.oAplica->Date();
  c.vence = dialog.oVence->Date();
  c.total = dialog.oMonto->Value();
  c.referencia = dialog.oReferencia->text().toStdString();
  c.comentario = dialog.ommComentario->text().toStdString();
  guarded("Cuentas por Cobrar", [&] { ledger_->postOpeningCharge(c); });
  Refresh();
}

void TCliexEdoCtas::PagoGlobal() {
  if (oTabs->currentIndex() != 4 || docs_.empty()) return;
  TCuenxCobGeneral dialog(this);
  Decimal saldo, total;
  std::vector<uint32_t> recnos;
  for (const ReceivableDocument& d : docs_) {
    saldo += d.saldo;
    total += d.monto;
    recnos.push_back(d.recno);
  }
  dialog.oCliente->setText(q(trimmed(cClave)));
  dialog.oNombre->setText(q(cNombre));
  dialog.oSaldo->SetNumber(saldo);
  dialog.oTotal->SetNumber(total);
  dialog.oFolioMovto->setText(q(ledger_->nextMovementFolio()));
  for (const std::string& l : creditConceptLines(*ledger_->tables().concepto))
    dialog.oCBxConcepto->addItem(q(l));
  dialog.Recalculate();
  if (dialog.Activate() != 1) return;
  GlobalPayment g;
  g.cliente = cClave;
  g.documents = recnos;
  g.concepto = lineKey(dialog.oCBxConcepto->currentText().toStdString());
  g.monto = dialog.oMonto->Value();
  g.aplica = dialog.oAplica->Date();
  g.vence = dialog.oVence->Date();
  g.referencia = dialog.oReferencia->text().toStdString();
  g.comentario = dialog.ommComentario->text().toStdString();
  guarded("Cuentas por Cobrar", [&] { ledger_->postGlobalPayment(g); });
  Refresh();
}

void TCliexEdoCtas::ProgramarPagos() {
  const auto doc = CurrentDocument();
  if (!doc || oTabs->currentIndex() != 4) return;
  TCxCPagos dialog(this);
  dialog.oMontoCubrir->SetNumber(doc->saldo);
  dialog.setWindowTitle(q("Programación de Pagos " + trimmed(doc->serie) + trimmed(doc->folio)));
  if (dialog.Activate() != 1) return;
  guarded("Cuentas por Cobrar", [&] { ledger_->programPayments(doc->serie, doc->folio, dialog.aPagos); });
  Refresh();
}

void TCliexEdoCtas::EliminarMovimiento() {
  if (!ui::rightGranted(kRightDeleteMovements) && !ui::currentUserIsSupervisor()) return;
  const auto doc = CurrentDocument();
  if (!doc || currentMovement_ < 0 || currentMovement_ >= static_cast<int>(movs_.size())) return;
  if (!foundation::ZMSGYESNO("¿ Desea Eliminar el Movimiento al Documento: " + trimmed(doc->folio) + " ?",
                             "Cuentas por Cobrar", 2))
    return;
  guarded("Cuentas por Cobrar",
          [&] { ledger_->deleteMovement(movs_[static_cast<size_t>(currentMovement_)].recno); });
  Refresh();
}

void TCliexEdoCtas::EliminarDocumento() {
  if (!ui::rightGranted(kRightDeleteMovements) && !ui::currentUserIsSupervisor()) return;
  const auto doc = CurrentDocument();
  if (!doc || core::asciiLower(trimmed(doc->serie)) != "directa") return;
  if (!foundation::ZMSGYESNO("¿ Desea Eliminar el Documento: " + trimmed(doc->folio) + " ?",
                             "Cuentas por Cobrar", 2))
    return;
  guarded("Cuentas por Cobrar", [&] { ledger_->deleteDirectDocument(doc->recno); });
  Refresh();
}

void TCliexEdoCtas::AjustarSaldo() {
  oBtnAjustar->setEnabled(false);
  guarded("Ajustar Saldo", [&] { ledger_->rebuildCustomer(cClave, oCBxRevisar->isChecked()); });
  oBtnAjustar->setEnabled(true);
  Refresh();
}

namespace {

std::filesystem::path pdfRootOf(const std::filesystem::path& given) {
  return given.empty() ? foundation::localPath(foundation::appdataGet<std::string>("DIR_PDF", "")) : given;
}

}  // namespace

void TCliexEdoCtas::ImprimirComprobante() {
  const auto doc = CurrentDocument();
  if (!doc || currentMovement_ < 0 || currentMovement_ >= static_cast<int>(movs_.size())) return;
  guarded("Cuentas por Cobrar", [&] {
    std::filesystem::path pdf = receiptPdfPath(pdfRootOf(pdfFolder), *doc, cClave);
    pdf += ".PDF";
    std::filesystem::create_directories(pdf.parent_path());
    if (!OnPrintReceipt) return;
    const LedgerMovement& m = movs_[static_cast<size_t>(currentMovement_)];
    ReceivablesReader reader(ledger_->tables());
    const auto name = reader.conceptNames().find(m.concepto);
    OnPrintReceipt(
        pdf, receiptData(*doc, m, cClave, cNombre, name == reader.conceptNames().end() ? "" : name->second));
  });
}

void TCliexEdoCtas::VerDocumento() {
  const auto doc = CurrentDocument();
  if (!doc || doc->tipo != "f" || !invoiceViewer()) return;
  invoiceViewer()(this, trimmed(doc->serie), trimmed(doc->folio));
}

void TCliexEdoCtas::ComprobanteWhatsApp() {
  const auto doc = CurrentDocument();
  if (!doc) return;
  guarded("Cuentas por Cobrar", [&] {
    std::filesystem::path pdf = receiptPdfPath(pdfRootOf(pdfFolder), *doc, cClave);
    pdf += ".PDF";
    if (!std::filesystem::exists(pdf)) {
      foundation::ZMSGINFO(
          "El Comprobante a enviar no existe, \r\nuse la opción de Imprimir Comprobante y \r\nreintente",
          "Cuentas por Cobrar", 10);
      return;
    }
    data::TDBFDataSet& c = *ledger_->tables().clientes;
    c.OrdSetFocus("Clave", {}, false);
    const std::string phone =
        c.Seek(Value(cClave)) ? whatsappPhone(data::textField(c, "CELULAR")) : std::string();
    if (phone.empty()) throw core::Error("El cliente no tiene un número de celular válido.");
    foundation::ZWHATSAPP(phone, "Envío de Abono", {pdf});
  });
}

std::vector<std::string> statementHeaders(data::TDBFDataSet& clientes, const std::string& clave,
                                          const core::Date& fecha) {
  std::vector<std::string> headers{"ESTADO DE CUENTA al " + longDate(fecha)};
  clientes.OrdSetFocus("Clave", {}, false);
  if (!clientes.Seek(Value(clave))) {
    headers.push_back("Cliente: " + trimmed(clave));
    return headers;
  }
  const auto f = [&](const char* field) { return trimmed(data::textField(clientes, field)); };
  headers.push_back("Cliente: " + trimmed(clave) + " " + f("NOMBRE") + "   RFC: " + f("RFC"));
  std::string street = f("DIRECCION");
  if (!f("NOEXTERIOR").empty()) street += " " + f("NOEXTERIOR");
  if (!f("NOINTERIOR").empty()) street += " Int. " + f("NOINTERIOR");
  std::string address;
  for (const std::string& part : {street, f("COLONIA"), f("CIUDAD"), f("ESTADO"),
                                  f("CODPOSTAL").empty() ? std::string() : "C.P. " + f("CODPOSTAL")})
    if (!part.empty()) address += (address.empty() ? "" : ", ") + part;
  if (!address.empty()) headers.push_back(address);
  return headers;
}

void TCliexEdoCtas::EstadoDeCuenta() {
  ReceivablesReader reader(ledger_->tables());
  const auto rows = statementRows(reader, cClave, ledger_->workingDate());
  ReportCaller caller;
  ReportSetup setup = REPORTEXCORTES(caller, lptCortes(), {}, "Cliente: " + trimmed(cClave));
  // Titled, and naming the customer: name, RFC and address.
  setup.headers = statementHeaders(*ledger_->tables().clientes, cClave, ledger_->workingDate());
  ReportLayout layout;
  layout.clientes = customerCaptions(*ledger_->tables().clientes, {cClave});
  printRows(setup, layout, rows, "EdoCta_(" + trimmed(cClave) + ")" + trimmed(cNombre));
}

void TCliexEdoCtas::Sumar() {
  Decimal sum;
  std::vector<int> selected = oBrwDoctos->SelectedRows();
  if (selected.size() <= 1) selected = {current_ + 1};
  for (const int r : selected)
    if (r >= 1 && r <= static_cast<int>(docs_.size())) sum += docs_[static_cast<size_t>(r - 1)].saldo;
  oSuma->SetNumber(sum);
}

// ---- TCxCFolio ----

TCxCFolio::TCxCFolio(std::shared_ptr<data::TDataSource> source, const std::string& cSerie,
                     const std::string& cFolio, QWidget* parent)
    : ui::ZFolderPage(parent) {
  setWindowTitle(QStringLiteral("Cuenta x Cobrar"));
  auto* layout = new QVBoxLayout(this);
  oBrw = new ui::TArrayBrowse(this);
  for (const auto& c : {ui::readOnlyColumn("Fecha", 1), ui::readOnlyColumn("Concepto", 2),
                        ui::readOnlyColumn("$ Monto", 3, 'N', "999,999.99"), ui::readOnlyColumn(".", 4),
                        ui::readOnlyColumn("$ Saldo", 5, 'N', "999,999.99"),
                        ui::readOnlyColumn("Referencia", 6), ui::readOnlyColumn("Comentario", 7)})
    oBrw->AddColumn(c);
  LedgerTables t = LedgerTables::open(source);
  ReceivablesLedger ledger(t);
  ReceivablesReader reader(t);
  const auto& names = reader.conceptNames();
  auto rows = std::make_shared<core::Array>();
  for (const LedgerMovement& m : ledger.movements(cSerie, cFolio)) {
    const auto n = names.find(m.concepto);
    rows->push_back(Value(std::make_shared<core::Array>(core::Array{
        Value(dateText(m.aplica)), Value("(" + m.concepto + ")" + (n == names.end() ? "" : n->second)),
        Value(m.monto), Value(m.movto == 'C' ? "+" : "-"), Value(m.saldo), Value(m.referencia),
        Value(m.comentario)})));
  }
  oBrw->SetArray(Value(rows));
  layout->addWidget(oBrw);
}

int TCxCFolio::Rows() const {
  return oBrw->Array().isArray() ? static_cast<int>(oBrw->Array().asArray().size()) : 0;
}

// ---- TCobranzas ----

TCobranzas::TCobranzas(std::shared_ptr<data::TDataSource> source, std::vector<std::string> clientes,
                       QWidget* parent)
    : ui::TForm(parent), source_(std::move(source)), clientes_(std::move(clientes)) {
  setWindowTitle(QStringLiteral("Impresión de Cobranzas"));
  auto* form = new QFormLayout(this);
  oTitulo = new ui::TEdit(this);
  oTitulo->setText(QStringLiteral("Cobranzas"));
  form->addRow(QStringLiteral("Título del Corte"), oTitulo);
  oFolio = new QLabel(this);
  {
    ReceivablesLedger l(LedgerTables::open(source_));
    data::TDBFDataSet& p = *l.tables().params;
    p.GoTop();
    oFolio->setText(
        q(foundation::ZFILLZERO(data::textField(p, "FCOBRANZAS"), p.FieldObject("FCOBRANZAS").length, 1)));
  }
  form->addRow(QStringLiteral("Folio:"), oFolio);
  oRango = new ui::TCheckBox(QStringLiteral("Rango"), this);
  oFecha = datePicker(this, Date::today());
  oFechaFin = datePicker(this, Date::today());
  oFecha->setEnabled(false);
  oFechaFin->setEnabled(false);
  connect(oRango, &QCheckBox::toggled, oFecha, &QWidget::setEnabled);
  connect(oRango, &QCheckBox::toggled, oFechaFin, &QWidget::setEnabled);
  form->addRow(oRango);
  form->addRow(QStringLiteral("Inicial:"), oFecha);
  form->addRow(QStringLiteral("Final:"), oFechaFin);
  oPorCliente = new ui::TCheckBox(QStringLiteral("Por Cliente"), this);
  oPorCliente->setChecked(true);
  oPorDocumento = new ui::TCheckBox(QStringLiteral("Por Documento"), this);
  oSummary = new ui::TCheckBox(QStringLiteral("Imprimir Sólo Totales"), this);
  oPagados = new ui::TCheckBox(QStringLiteral("Incluír Documentos Pagados"), this);
  oDesglosar = new ui::TCheckBox(QStringLiteral("Desglosar Movimientos del Documento"), this);
  oComentarios = new ui::TCheckBox(QStringLiteral("Imprimir Comentarios"), this);
  oComentarios->setEnabled(false);
  connect(oDesglosar, &QCheckBox::toggled, oComentarios, &QWidget::setEnabled);
  oPreview = new ui::TCheckBox(QStringLiteral("Vista Preliminar"), this);
  oPreview->setChecked(true);
  oPautado = new ui::TCheckBox(QStringLiteral("Simular Pautado"), this);
  for (QWidget* w : {static_cast<QWidget*>(oPorCliente), static_cast<QWidget*>(oPorDocumento),
                     static_cast<QWidget*>(oSummary), static_cast<QWidget*>(oPagados),
                     static_cast<QWidget*>(oDesglosar), static_cast<QWidget*>(oComentarios),
                     static_cast<QWidget*>(oPreview), static_cast<QWidget*>(oPautado)})
    form->addRow(w);
  const auto print = [this] {
    Imprimir();
    done(1);
  };
  form->addRow(ui::dialogButtonRow(this, "&Imprimir", "&Cerrar", print, ui::ButtonsAt::Left).row);
}

size_t TCobranzas::Imprimir() {
  LedgerTables t = LedgerTables::open(source_);
  ReceivablesReader reader(t);
  CollectionOptions o;
  if (oRango->isChecked()) o.rango = std::make_pair(oFecha->Date(), oFechaFin->Date());
  o.incluirPagados = oPagados->isChecked();
  o.desglosar = oDesglosar->isChecked();
  std::vector<ReportRow> rows;
  for (const std::string& c : clientes_) {
    auto part = collectionRows(reader, c, o, Date::today());
    rows.insert(rows.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  if (rows.empty()) {
    foundation::ZMSGINFO("No hay información para mostrar.");
    return 0;
  }
  ReceivablesLedger ledger(t);
  try {
    cFolioCobranza = ledger.drawCollectionFolio();
  } catch (const std::exception&) {
    foundation::ZMSGSTOP("Error al Generar Folio de Cobranza");
    return 0;
  }
  oFolio->setText(q(cFolioCobranza));
  ReportCaller caller;
  caller.titulo = oTitulo->text().toStdString();
  if (oRango->isChecked()) {
    caller.fechas = std::make_pair(oFecha->Date(), oFechaFin->Date());
    caller.ciclo = true;
  }
  caller.soloTotales = oSummary->isChecked();
  caller.preview = oPreview->isChecked();
  ReportLayout layout;
  layout.kind = ReportKind::Collection;
  layout.porCliente = oPorCliente->isChecked();
  layout.porDocumento = oPorDocumento->isChecked();
  layout.pautado = oPautado->isChecked();
  layout.comentarios = oDesglosar->isChecked() && oComentarios->isChecked();
  layout.movimientos = oDesglosar->isChecked();
  layout.clientes = customerCaptions(*t.clientes, clientes_);
  printRows(REPORTEXCORTES(caller, lptCortes(), {}, "Folio Cobranza: " + cFolioCobranza), layout, rows,
            "Cobranzas");
  return rows.size();
}

// ---- TDocVencidos ----

TDocVencidos::TDocVencidos(std::shared_ptr<data::TDataSource> source, std::vector<std::string> clientes,
                           QWidget* parent)
    : ui::TForm(parent), source_(std::move(source)), clientes_(std::move(clientes)) {
  setWindowTitle(QStringLiteral("Impresión de Cobranzas"));
  auto* form = new QFormLayout(this);
  form->addRow(new QLabel(QStringLiteral("Documentos Vencidos"), this));
  oTitulo = new ui::TEdit(this);
  oTitulo->setText(QStringLiteral("Documentos con Vencimientos"));
  form->addRow(QStringLiteral("Título del Corte"), oTitulo);
  oCiclos = new ui::TCheckBox(QStringLiteral("Ciclos"), this);
  oClientes = new ui::TCheckBox(QStringLiteral("Clientes"), this);
  oDocumentos = new ui::TCheckBox(QStringLiteral("Documentos"), this);
  oPreview = new ui::TCheckBox(QStringLiteral("Vista Preliminar"), this);
  oPreview->setChecked(true);
  oPautado = new ui::TCheckBox(QStringLiteral("Simular Pautado"), this);
  for (QWidget* w :
       {static_cast<QWidget*>(oCiclos), static_cast<QWidget*>(oClientes), static_cast<QWidget*>(oDocumentos),
        static_cast<QWidget*>(oPreview), static_cast<QWidget*>(oPautado)})
    form->addRow(w);
}

std::vector<OverdueRow> TDocVencidos::Rows() const {
  ReceivablesReader reader(LedgerTables::open(source_));
  return overdueRows(reader, clientes_,
                     {oCiclos->isChecked(), oClientes->isChecked(), oDocumentos->isChecked()}, Date::today());
}

size_t TDocVencidos::Imprimir() {
  const auto overdue = Rows();
  std::vector<ReportRow> rows;
  for (const OverdueRow& o : overdue) {
    ReportRow r;
    r.cliente = o.cliente;
    r.folio = o.folio;
    r.fecha = o.fecha;
    r.fvence = o.fvence;
    r.retraso = o.retraso;
    r.concepto = overdueCaption(o.dias);
    r.monto = o.monto;
    r.saldo = o.saldo;
    r.moneda = o.moneda;
    rows.push_back(std::move(r));
  }
  ReportCaller caller;
  caller.titulo = oTitulo->text().toStdString();
  caller.preview = oPreview->isChecked();
  caller.soloTotales = !oCiclos->isChecked() && !oClientes->isChecked() && !oDocumentos->isChecked();
  ReportLayout layout;
  layout.kind = ReportKind::Overdue;
  layout.pautado = oPautado->isChecked();
  layout.overdue = {oCiclos->isChecked(), oClientes->isChecked(), oDocumentos->isChecked()};
  layout.clientes = customerCaptions(*LedgerTables::open(source_).clientes, clientes_);
  printRows(REPORTEXCORTES(caller, lptCortes()), layout, rows, "Cobranzas");
  return rows.size();
}

// ---- TCobranzaCustom ----

TCobranzaCustom::TCobranzaCustom(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : ui::ZFolderPage(parent), source_(std::move(source)) {
  setWindowTitle(QStringLiteral("Cobranzas"));
}

void TCobranzaCustom::BuscarYCargar(const std::vector<std::string>& clientes) {
  LedgerTables t = LedgerTables::open(source_);
  ReceivablesReader reader(t);
  data::TDBFDataSet& c = *t.clientes;
  c.OrdSetFocus("Clave", {}, false);
  for (const std::string& clave : clientes) {
    if (!c.Seek(Value(clave)) || data::textField(c, "STATUS") != "A") continue;
    for (const auto& d : reader.customerLedger(clave))
      if (d.document.saldo.sign() > 0) aDocumentos.push_back(d.document);
  }
}

void TCobranzaCustom::Quitar(size_t index) {
  if (index < aDocumentos.size()) aDocumentos.erase(aDocumentos.begin() + static_cast<long>(index));
}

size_t TCobranzaCustom::Imprimir() {
  LedgerTables t = LedgerTables::open(source_);
  ReceivablesReader reader(t);
  const auto rows = selectiveCollectionRows(reader, aDocumentos, Date::today());
  if (rows.empty()) {
    foundation::ZMSGINFO("No hay información para mostrar.");
    return 0;
  }
  ReceivablesLedger ledger(t);
  std::string folio;
  try {
    folio = ledger.drawCollectionFolio();
  } catch (const std::exception&) {
    foundation::ZMSGSTOP("Error al Generar Folio de Cobranza");
    return 0;
  }
  ReportLayout layout;
  layout.kind = ReportKind::Selective;
  std::vector<std::string> claves;
  for (const ReceivableDocument& d : aDocumentos) claves.push_back(d.cliente);
  layout.clientes = customerCaptions(*t.clientes, claves);
  printRows(REPORTEXCORTES(ReportCaller{}, lptCortes(), {}, "Folio Cobranza: " + folio), layout, rows,
            "Cobranzas");
  return rows.size();
}

// ---- TClientRelCompras ----

TClientRelCompras::TClientRelCompras(std::shared_ptr<data::TDataSource> source, const std::string& clave,
                                     const Date& workingDate, QWidget* parent)
    : ui::ZFolderPage(parent), cClave(clave) {
  setWindowTitle(q("Cli: " + trimmed(clave)));
  oFacturas = data::ZDBUSE("Facturas", true, source);
  if (!oFacturas) throw core::Error("No se pudo abrir la tabla Facturas.");
  if (auto clientes = data::ZDBUSE("Clientes", true, source)) {
    clientes->OrdSetFocus("Clave", {}, false);
    if (clientes->Seek(Value(clave))) cNombre = data::textField(*clientes, "NOMBRE");
    clientes->Close();
  }
  aTabs = invoiceHistoryTabs(*oFacturas, clave, workingDate);
  oFacturas->AddUserField("cCondicion", [](data::TDBFDataSet& f) {
    return Value(std::string(data::storedText(f, "CONDICION") == "C" ? "Contado" : "Crédito"));
  });
  oFacturas->AddUserField("cCancelada", [](data::TDBFDataSet& f) {
    const Date fecha = data::dateField(f, "FCANCELADA");
    if (fecha.isEmpty()) return Value(std::string());
    return Value(foundation::ZDTOSTR(fecha, "dd-mmm-yyyy") + "\n" +
                 trimmed(data::storedText(f, "HCANCELADA")));
  });

  // What the customer bought: a cancelled invoice is listed but not summed.
  oFacturas->AddUserField("nVigente", [](data::TDBFDataSet& f) {
    return data::storedText(f, "STATUS") == "C" ? Value(core::Decimal()) : Value(data::numberField(f, "TOTAL"));
  });

  auto* layout = new QVBoxLayout(this);
  auto* header = new QHBoxLayout;
  oCliente = new QLabel(q("Cliente: " + trimmed(clave) + "  " + trimmed(cNombre)), this);
  oCliente->setTextInteractionFlags(Qt::TextSelectableByMouse);
  header->addWidget(oCliente, 1);
  oBtnCerrar = new ui::TButton(QStringLiteral("&Cerrar"), this);
  header->addWidget(oBtnCerrar);
  layout->addLayout(header);
  oTabs = new QTabBar(this);
  for (const HistoryTab& t : aTabs) oTabs->addTab(q(t.caption));
  layout->addWidget(oTabs);

  oBrw = new ui::TDBBrowse(this);
  const auto column = [this](const char* header, const char* field, const char* picture = "") {
    ui::TDBBrwColumn c = ui::listColumn(header, field, {}, picture);
    oBrw->AddColumn(c);
    return &oBrw->Columns().back();
  };
  column("st", "STATUS")->bImage = [](const Value& v) { return ui::DOCPOSSTATUS(v); };
  column("Fecha", "FECHA");
  column("Serie", "SERIE");
  column("Folio", "FOLIO");
  ui::TDBBrwColumn* total = column("Total", "TOTAL", "999,999,999.99");
  total->lTotal = true;
  total->cTotalField = "nVigente";
  total->lFilter = false;
  ui::TDBBrwColumn* saldo = column("Saldo", "SALDO", "999,999,999.99");
  saldo->lVisible = false;
  saldo->lFilter = false;
  column("Condición", "cCondicion")->aFilterFields = {"CONDICION"};
  column("F.Cancelación", "cCancelada")->aFilterFields = {"FCANCELADA"};
  oBrw->setToolTip(QStringLiteral("Verde: Factura Activa\r\nRojo: Factura Cancelada"));
  layout->addWidget(oBrw, 1);
  resize(720, 420);

  connect(oTabs, &QTabBar::currentChanged, this, [this](int i) { SetTab(i); });
  connect(oBtnCerrar, &QPushButton::clicked, this, [this] { Close(); });
  // Esc closes the page as "&Cerrar" does.
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, [this] { Close(); });
  if (!aTabs.empty()) {
    SetTab(0);
  } else {
    // No tab, no invoice to show: not the whole table.
    oFacturas->SetFilter(expr::literal(Value(false)));
  }
  // The grid is bound once its columns are given (bound first it shows every field).
  oBrw->SetDataSet(oFacturas);
  oBrw->FitColumns();
  setFocusProxy(oBrw);
}

void TClientRelCompras::SetTab(int index) {
  if (index < 0 || index >= static_cast<int>(aTabs.size())) return;
  const HistoryTab& tab = aTabs[static_cast<size_t>(index)];
  oFacturas->OrdSetFocus("Fecha", {}, false);
  oFacturas->SetScope(Value(tab.scope), Value(tab.scope));
  oFacturas->SetFilter(tab.filter);
  oFacturas->GoTop();
  if (oBrw && oBrw->Cursor()) {
    oBrw->Refresh();
    oBrw->GoTop();
  }
}

// ---- openers and registration ----

TDocVencidos* openDocVencidos(std::shared_ptr<data::TDataSource> source, std::vector<std::string> clientes,
                              QWidget* parent) {
  return new TDocVencidos(std::move(source), std::move(clientes), parent);
}

TCobranzaCustom* openCobranzaCustom(std::shared_ptr<data::TDataSource> source, QWidget* parent) {
  if (!foundation::appdataGet<bool>("lCxCCobranzaCust", false)) {
    foundation::ZMSGINFO("Opción no Disponible");
    return nullptr;
  }
  return new TCobranzaCustom(std::move(source), parent);
}

namespace {

// The customer the customers' window stands on (its property "cClave", else its data set's row).
std::string customerOf(QWidget* parent) {
  for (QWidget* w = parent; w; w = w->parentWidget()) {
    const QVariant key = w->property("cClave");
    if (key.isValid() && !key.toString().isEmpty()) return key.toString().toStdString();
    if (auto* owner = qobject_cast<ui::ZMaintenance*>(w);
        owner && owner->oDataSet && core::asciiUpper(owner->oDataSet->cName) == "CLIENTES" &&
        !owner->oDataSet->Eof())
      return data::storedText(*owner->oDataSet, "CLAVE");
  }
  return {};
}

std::shared_ptr<data::TDataSource> companySource() {
  return data::registeredDataSource(data::DataSourceRole::Data);
}

}  // namespace

void registerReceivablesWindows(ui::WindowRegistry& registry) {
  if (!reportPrinter()) setReportPrinter(&printReceivablesReport);
  const std::vector<std::string> tables = {"Clientes", "Facturas", "CxCDocs", "CuenxCob"};
  registry.Register({"CxCEstadoCuenta",
                     [](QWidget* parent) -> QWidget* {
                       const std::string clave = customerOf(parent);
                       auto source = companySource();
                       if (clave.empty() || !source) return nullptr;
                       auto* page = new TCliexEdoCtas(source, clave, nullptr);
                       page->oParent2 = parent;
                       return page;
                     },
                     ui::WindowKind::MdiChild, 0, tables});
  registry.Register({"CxCCobranzas",
                     [](QWidget* parent) -> QWidget* {
                       const std::string clave = customerOf(parent);
                       auto source = companySource();
                       if (clave.empty() || !source) return nullptr;
                       return new TCobranzas(source, {clave}, parent);
                     },
                     ui::WindowKind::Modal, 0, tables});
  registry.Register({"CxCRelacionVentas",
                     [](QWidget* parent) -> QWidget* {
                       const std::string clave = customerOf(parent);
                       auto source = companySource();
                       if (clave.empty() || !source) return nullptr;
                       const Date working = foundation::appdataGet<Date>("dFechadeTrabajo", Date::today());
                       auto* page = new TClientRelCompras(source, clave, working, nullptr);
                       page->oParent2 = parent;
                       return page;
                     },
                     ui::WindowKind::MdiChild,
                     0,
                     {"Facturas"}});
}

}  // namespace noravik::receivables
