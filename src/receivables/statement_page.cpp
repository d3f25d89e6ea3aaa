/*
 * Shows one customer's receivables: the documents filtered by tab, the movements and summary of
 * the selected document, and actions that post through a ReceivablesLedger and then reload with
 * Refresh. docs_ holds the current tab's documents and current_ indexes it. movs_ and
 * currentMovement_ follow the selected document. The grids count rows from 1, so their handlers
 * subtract 1 to get these indexes, and -1 means nothing is selected. A ledger listener reloads the
 * page when another window posts for this customer, and the destructor removes that listener.
 */
#include <QHBoxLayout>
#include <QShortcut>
#include <QVBoxLayout>
#include <filesystem>

#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/boxes/message_box.h"
#include "foundation/desktop/whatsapp_handover.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "receivables/capture_rules.h"
#include "receivables/receipt_printer.h"
#include "receivables/receivables_windows.h"
#include "receivables/trimmed.h"
#include "receivables/window_parts.h"
#include "ui/user_rights.h"

namespace noravik::receivables {

using core::Date;
using core::Decimal;
using core::Value;
using namespace window_parts;

namespace {

// The function-local static is shared by every page and is replaced through setInvoiceViewer.
// While it is empty, VerDocumento does nothing.
InvoiceViewer& invoiceViewer() {
  static InvoiceViewer viewer;
  return viewer;
}

// Maps the one-letter tipo to the grid caption. Any other code shows "----".
std::string kindName(const std::string& tipo) {
  if (tipo == "n") return "Nota Venta";
  if (tipo == "f") return "Factura";
  if (tipo == "d") return "Documento";
  return "----";
}

// An empty path falls back to the DIR_PDF application setting, resolved through localPath. A
// non-empty path is used as given.
std::filesystem::path pdfRootOf(const std::filesystem::path& given) {
  return given.empty() ? foundation::localPath(foundation::appdataGet<std::string>("DIR_PDF", "")) : given;
}

}  // namespace

void setInvoiceViewer(InvoiceViewer viewer) {
  invoiceViewer() = std::move(viewer);
}

TCliexEdoCtas::TCliexEdoCtas(std::shared_ptr<data::TDataSource> source, const std::string& clave,
                             QWidget* parent)
    : ui::ZFolderPage(parent), cClave(clave), source_(std::move(source)) {
  // Must run first: customerBar reads cNombre, and SetTab needs ledger_.
  openLedger();
  setWindowTitle(q("CxC: " + trimmed(clave)));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(customerBar());
  // The tabs and grids must exist before connectActions, which connects their signals and
  // selection models. oResumen must exist before SetTab, because SelectDocument writes to it.
  documentTabs();
  layout->addWidget(oTabs);
  documentsGrid();
  layout->addWidget(oBrwDoctos);
  oResumen = new QTextBrowser(this);
  layout->addWidget(oResumen);
  movementsGrid();
  layout->addWidget(oBrwMovtos);
  layout->addLayout(actionBar());
  connectActions();
  gridKeys();
  // The tab is set after connectActions, so moving from tab 0 to tab 4 also reaches SetTab through
  // currentChanged. The direct call below then loads the same tab again.
  oTabs->setCurrentIndex(4);  // "Saldo Pendiente"
  SetTab(4);
}

// The page's own ledger over the company's tables, the printer of its receipts, and the customer's
// name and balance.
void TCliexEdoCtas::openLedger() {
  // The ledger's working date is today. EstadoDeCuenta dates its statement with it.
  ledger_ = std::make_unique<ReceivablesLedger>(LedgerTables::open(source_), Date::today());
  receiptPrinter = std::make_shared<printing::FormatDocumentPrinter>();
  // OnPrintReceipt is a replaceable hook. By default it prints with receiptPrinter and turns a
  // non-empty error text into a core::Error, which the guarded call in ImprimirComprobante shows.
  OnPrintReceipt = [this](const std::filesystem::path& pdf, const ReceiptData& data) {
    const std::string error = printReceipt(*receiptPrinter, pdf, data);
    if (!error.empty()) throw core::Error(error, "Comprobante de Cuenta por Cobrar");
  };
  data::TDBFDataSet& c = *ledger_->tables().clientes;
  c.OrdSetFocus("Clave", {}, false);
  // When the key is not found, cNombre and nSaldo keep their defaults.
  if (c.Seek(Value(cClave))) {
    cNombre = data::textField(c, "NOMBRE");
    nSaldo = data::numberField(c, "SALDO");
  }
  // A document saved for this customer in another window shows here at once, with the new balance.
  listening_ = listenToLedger([this](const std::string& cliente) {
    // An empty key stands for a change of any customer. Both keys are trimmed because stored keys
    // carry padding.
    if (cliente.empty() || trimmed(cliente) == trimmed(cClave)) Refresh();
  });
}

// The customer with its balance, "&Ajustar Saldo", "Revisar Documentos" and "&Cerrar".
QLayout* TCliexEdoCtas::customerBar() {
  auto* header = new QHBoxLayout;
  auto* customer = new QLabel(q("Cliente: " + trimmed(cClave) + "  " + trimmed(cNombre)), this);
  customer->setObjectName(QStringLiteral("cliente"));
  customer->setTextInteractionFlags(Qt::TextSelectableByMouse);
  header->addWidget(customer, 1);
  oSaldoCliente = new QLabel(this);
  header->addWidget(oSaldoCliente);
  oBtnAjustar = new ui::TButton(QStringLiteral("&Ajustar Saldo"), this);
  header->addWidget(oBtnAjustar);
  oCBxRevisar = new ui::TCheckBox(QStringLiteral("Revisar Documentos"), this);
  // The check box is enabled only with kRightReviewDocuments. Its state is passed to
  // rebuildCustomer by AjustarSaldo.
  oCBxRevisar->setEnabled(ui::rightGranted(kRightReviewDocuments));
  oCBxRevisar->setToolTip(QStringLiteral(
      "Activa la revisión de documentos de ventas (Notas de Venta \r\ny Facturas) sin saldar."));
  header->addWidget(oCBxRevisar);
  oBtnCerrar = new ui::TButton(QStringLiteral("&Cerrar"), this);
  header->addWidget(oBtnCerrar);
  return header;
}

void TCliexEdoCtas::documentTabs() {
  oTabs = new QTabBar(this);
  // SetTab reads the tab indices 0 to 4 in this order, so reordering the tabs changes which filter
  // each one applies.
  for (const char* t : {"Todos", "Otros Documentos", "Notas de Venta", "Facturas", "Saldo Pendiente"})
    oTabs->addTab(QString::fromUtf8(t));
  // The "Notas de Venta" tab cannot be chosen, though SetTab still handles index 2.
  oTabs->setTabEnabled(2, false);
}

void TCliexEdoCtas::documentsGrid() {
  oBrwDoctos = new ui::TArrayBrowse(this);
  // The second argument is the 1-based position in each row array that SetTab builds, so these
  // positions and that array must stay in the same order.
  for (const auto& c :
       {ui::readOnlyColumn("Fecha", 1), ui::readOnlyColumn("Serie", 2), ui::readOnlyColumn("Folio", 3),
        ui::readOnlyColumn("Documento", 4), ui::readOnlyColumn("$ Total", 5, 'N', "999,999,999.99"),
        ui::readOnlyColumn("Moneda", 6), ui::readOnlyColumn("Vencimiento", 7),
        ui::readOnlyColumn("$ Saldo", 8, 'N', "999,999,999.99")})
    oBrwDoctos->AddColumn(c);
  // An empty array gives the grid valid contents before the first SetTab.
  oBrwDoctos->SetArray(Value(std::make_shared<core::Array>()));
}

void TCliexEdoCtas::movementsGrid() {
  oBrwMovtos = new ui::TArrayBrowse(this);
  // The positions match the row arrays built in SelectDocument.
  for (const auto& c :
       {ui::readOnlyColumn("#Movto", 1), ui::readOnlyColumn("Fecha.Aplica", 2),
        ui::readOnlyColumn("Concepto", 3), ui::readOnlyColumn("Documento", 4),
        ui::readOnlyColumn("$ Monto", 5, 'N', "999,999,999.99"), ui::readOnlyColumn(".", 6),
        ui::readOnlyColumn("$ Saldo", 7, 'N', "999,999,999.99"), ui::readOnlyColumn("Comentario", 8)})
    oBrwMovtos->AddColumn(c);
  oBrwMovtos->SetArray(Value(std::make_shared<core::Array>()));
}

// The captures, the statement, the sum of the selected balances and the receipts.
QLayout* TCliexEdoCtas::actionBar() {
  auto* buttons = new QHBoxLayout;
  oBtnDocumento = new ui::TButton(QStringLiteral("Agregar Documento"), this);
  oBtnEstado = new ui::TButton(QStringLiteral("Estado de Cuenta"), this);
  oBtnPago = new ui::TButton(QStringLiteral("&Agregar Pago"), this);
  oBtnGlobal = new ui::TButton(QStringLiteral("Pago Global"), this);
  oBtnProgramar = new ui::TButton(QStringLiteral("Programar Pagos"), this);
  // The field is read-only. Only Sumar and the "C" key write to it.
  oSuma = amount(this, true, "999,999,999.99");
  oBtnComprobante = new ui::TButton(QStringLiteral("Imprimir Comprobante"), this);
  oBtnWhatsApp = new ui::TButton(QStringLiteral("Comprobante WhatsApp."), this);
  oBtnWhatsApp->setToolTip(QStringLiteral("Enviar pago vía WhatsApp."));
  for (QWidget* w : {static_cast<QWidget*>(oBtnDocumento), static_cast<QWidget*>(oBtnEstado),
                     static_cast<QWidget*>(oBtnPago), static_cast<QWidget*>(oBtnGlobal),
                     static_cast<QWidget*>(oBtnProgramar), static_cast<QWidget*>(oSuma),
                     static_cast<QWidget*>(oBtnComprobante), static_cast<QWidget*>(oBtnWhatsApp)})
    buttons->addWidget(w);
  return buttons;
}

void TCliexEdoCtas::connectActions() {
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
  // CurrentRow counts from 1, the same offset Sumar uses, so subtracting 1 gives the docs_ index.
  // Row 0 becomes -1, meaning no document.
  connect(oBrwDoctos->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { SelectDocument(oBrwDoctos->CurrentRow() - 1); });
  connect(oBrwMovtos->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this] { SelectMovement(oBrwMovtos->CurrentRow() - 1); });
  connect(oBrwDoctos, &QAbstractItemView::doubleClicked, this, [this] { VerDocumento(); });
}

// "+" on the documents sums the selected balances.
void TCliexEdoCtas::gridKeys() {
  // "+" is handled through the grid's OnKeyDown hook rather than a QShortcut.
  oBrwDoctos->OnKeyDown = [this](ui::TArrayBrowse&, int key) {
    if (key == Qt::Key_Plus) Sumar();
  };
  // Del deletes (a direct document, a movement); "C" clears the sum.
  auto key = [this](QWidget* grid, const QKeySequence& sequence, std::function<void()> action) {
    auto* shortcut = new QShortcut(sequence, grid);
    // WidgetWithChildrenShortcut limits each key to the grid it was created on, so Del on the
    // documents does not delete a movement.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, std::move(action));
  };
  key(oBrwDoctos, QKeySequence(Qt::Key_Delete), [this] { EliminarDocumento(); });
  key(oBrwDoctos, QKeySequence(Qt::Key_C), [this] { oSuma->SetNumber(Decimal(0)); });
  key(oBrwMovtos, QKeySequence(Qt::Key_Delete), [this] { EliminarMovimiento(); });
}

void TCliexEdoCtas::showSaldo() {
  data::TDBFDataSet& c = *ledger_->tables().clientes;
  c.OrdSetFocus("Clave", {}, false);
  // SALDO is read again on every reload, so the label shows the balance after the latest posting.
  // If the customer is not found, the last known nSaldo is shown.
  if (c.Seek(Value(cClave))) nSaldo = data::numberField(c, "SALDO");
  oSaldoCliente->setText(q("Saldo: " + foundation::ZTRANSFORM(Value(nSaldo), "9,999,999,999.99")));
}

// Rebuilds docs_ from the whole customer ledger on every call. A document with saldo 0 appears on
// tab 0 but not on tab 4.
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
  // Pago Global and Programar Pagos are enabled only on "Saldo Pendiente" with at least one
  // document, which matches the checks inside those methods.
  const bool pending = index == 4 && !docs_.empty();
  oBtnGlobal->setEnabled(pending);
  oBtnProgramar->setEnabled(pending);
  // Selects the first document, or nothing, which loads its movements and resets current_.
  SelectDocument(docs_.empty() ? -1 : 0);
  showSaldo();
}

TCliexEdoCtas::~TCliexEdoCtas() {
  forgetLedgerListener(listening_);
}

// The index is kept across the reload, not the document itself. For example, if current_ is 3 and
// a payment clears that document, tab 4 may list only 3 documents; 3 is then out of range and row
// 0 stays selected.
void TCliexEdoCtas::Refresh() {
  const int keep = current_;
  SetTab(oTabs->currentIndex());
  if (keep >= 0 && keep < static_cast<int>(docs_.size())) SelectDocument(keep);
}

std::optional<ReceivableDocument> TCliexEdoCtas::CurrentDocument() const {
  // Guards every reader of docs_ against -1 and against an index left over from a longer list.
  if (current_ < 0 || current_ >= static_cast<int>(docs_.size())) return std::nullopt;
  return docs_[static_cast<size_t>(current_)];
}

void TCliexEdoCtas::SelectDocument(int row) {
  current_ = row;
  // The movement state is cleared first, so a missing document leaves an empty movements grid.
  movs_.clear();
  currentMovement_ = -1;
  const auto doc = CurrentDocument();
  if (doc) movs_ = ledger_->movements(doc->serie, doc->folio);
  const bool supervisor = ui::currentUserIsSupervisor();
  // With a pending document on tab 4, Agregar Pago is enabled. A supervisor has it enabled always,
  // but AgregarPago still returns when no document is selected.
  oBtnPago->setEnabled((doc && oTabs->currentIndex() == 4 && doc->saldo.sign() > 0) || supervisor);
  ReceivablesReader reader(ledger_->tables());
  const auto& names = reader.conceptNames();
  auto rows = std::make_shared<core::Array>();
  for (const LedgerMovement& m : movs_) {
    // A concept shows as "(code)name". The name is left blank when the code has no entry. Movement
    // 'C' shows "+" and any other movement shows "-".
    const auto n = names.find(m.concepto);
    rows->push_back(Value(std::make_shared<core::Array>(core::Array{
        Value(m.folioMovto), Value(dateText(m.aplica)),
        Value("(" + m.concepto + ")" + (n == names.end() ? std::string() : n->second)), Value(m.documento),
        Value(m.monto), Value(m.movto == 'C' ? "+" : "-"), Value(m.saldo), Value(m.comentario)})));
  }
  oBrwMovtos->SetArray(Value(rows));
  oBrwMovtos->Refresh();
  // The last movement becomes the current one, so Imprimir Comprobante prints the latest movement
  // without a click.
  if (!movs_.empty()) currentMovement_ = static_cast<int>(movs_.size()) - 1;
  if (doc) {
    auto facturas = ledger_->tables().facturas->Clone();
    auto factPar = data::ZDBUSE("FactPar", true, source_);
    // The summary is filled only when FactPar opens. Otherwise it is left empty.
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
  // kindIndex is offset by 1 to give the combo box index.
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
  // A planned payment prefills the amount and date, and its recno goes with the capture. When
  // there is none, 0 is sent.
  const auto planned = ledger_->firstPlanned(doc->serie, doc->folio);
  if (planned) {
    dialog.oMonto->SetNumber(planned->monto);
    dialog.oAplica->SetDate(planned->aplica);
  }
  dialog.Recalculate();
  // Activate returns 1 only on acceptance. Any other result posts nothing.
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
  // guarded shows a failure instead of throwing. Refresh runs in either case.
  guarded("Cuentas por Cobrar", [&] { r = ledger_->capturePayment(c); });
  Refresh();
  if (r.posted && dialog.oCBxImprimir->isChecked()) {
    currentMovement_ = -1;
    // The new movement is found by recno in the reloaded movs_. If it is not there,
    // currentMovement_ stays -1 and ImprimirComprobante returns without printing.
    for (size_t i = 0; i < movs_.size(); ++i)
      if (movs_[i].recno == r.movement) currentMovement_ = static_cast<int>(i);
    ImprimirComprobante();
  }
}

void TCliexEdoCtas::AgregarDocumento() {
  TCuenxCob dialog(this);
  // Combo index 2 with serie "directa" marks a direct document. EliminarDocumento accepts only
  // that serie.
  dialog.oCBxDocto->setCurrentIndex(2);
  dialog.oSerie->setText(QStringLiteral("directa"));
  dialog.oCliente->setText(q(trimmed(cClave)));
  dialog.oNombre->setText(q(cNombre));
  dialog.oFolioMovto->hide();
  dialog.SetConcepts({"01: Venta               -C"});
  dialog.oCBxConcepto->setEnabled(false);
  // The folio entry is capped at the width of the FOLIO field.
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

// Only runs on "Saldo Pendiente", where docs_ holds just the documents with a positive saldo.
void TCliexEdoCtas::PagoGlobal() {
  if (oTabs->currentIndex() != 4 || docs_.empty()) return;
  TCuenxCobGeneral dialog(this);
  Decimal saldo, total;
  std::vector<uint32_t> recnos;
  for (const ReceivableDocument& d : docs_) {
    // The dialog shows the totals of every listed document, and the payment is posted against all
    // of their recnos.
    saldo += d.saldo;
    total += d.monto;
    recnos.push_back(d.recno);
  }
  dialog.oCliente->setText(q(trimmed(cClave)));
  dialog.oNombre->setText(q(cNombre));
  dialog.oSaldo->SetNumber(saldo);
  dialog.oTotal->SetNumber(total);
  dialog.oFolioMovto->setText(q(ledger_->nextMovementFolio()));
  // Only credit concepts are offered here.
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
  // The schedule is built for the remaining saldo of the selected document.
  if (!doc || oTabs->currentIndex() != 4) return;
  TCxCPagos dialog(this);
  dialog.oMontoCubrir->SetNumber(doc->saldo);
  dialog.setWindowTitle(q("Programación de Pagos " + trimmed(doc->serie) + trimmed(doc->folio)));
  if (dialog.Activate() != 1) return;
  guarded("Cuentas por Cobrar", [&] { ledger_->programPayments(doc->serie, doc->folio, dialog.aPagos); });
  Refresh();
}

void TCliexEdoCtas::EliminarMovimiento() {
  // Needs kRightDeleteMovements or a supervisor. Otherwise Del is silently ignored.
  if (!ui::rightGranted(kRightDeleteMovements) && !ui::currentUserIsSupervisor()) return;
  const auto doc = CurrentDocument();
  // The index is checked against movs_ before any prompt, because the selection can point past a
  // reloaded list.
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
  // The serie is compared trimmed and lowercased, so "DIRECTA" also qualifies. Any other serie is
  // refused without a prompt.
  if (!doc || core::asciiLower(trimmed(doc->serie)) != "directa") return;
  if (!foundation::ZMSGYESNO("¿ Desea Eliminar el Documento: " + trimmed(doc->folio) + " ?",
                             "Cuentas por Cobrar", 2))
    return;
  guarded("Cuentas por Cobrar", [&] { ledger_->deleteDirectDocument(doc->recno); });
  Refresh();
}

void TCliexEdoCtas::AjustarSaldo() {
  // The button is disabled during the rebuild. guarded catches any failure, so the button is
  // always re-enabled.
  oBtnAjustar->setEnabled(false);
  guarded("Ajustar Saldo", [&] { ledger_->rebuildCustomer(cClave, oCBxRevisar->isChecked()); });
  oBtnAjustar->setEnabled(true);
  Refresh();
}

void TCliexEdoCtas::ImprimirComprobante() {
  const auto doc = CurrentDocument();
  if (!doc || currentMovement_ < 0 || currentMovement_ >= static_cast<int>(movs_.size())) return;
  guarded("Cuentas por Cobrar", [&] {
    // The PDF path depends on the document and the customer. ComprobanteWhatsApp builds the same
    // path to find the file.
    std::filesystem::path pdf = receiptPdfPath(pdfRootOf(pdfFolder), *doc, cClave);
    pdf += ".PDF";
    // The folder is created before the hook is checked, so it exists even when no printer hook is
    // set.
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
  // Only invoices (tipo "f") open, and only when a viewer has been set.
  if (!doc || doc->tipo != "f" || !invoiceViewer()) return;
  invoiceViewer()(this, trimmed(doc->serie), trimmed(doc->folio));
}

void TCliexEdoCtas::ComprobanteWhatsApp() {
  const auto doc = CurrentDocument();
  if (!doc) return;
  guarded("Cuentas por Cobrar", [&] {
    std::filesystem::path pdf = receiptPdfPath(pdfRootOf(pdfFolder), *doc, cClave);
    pdf += ".PDF";
    // The receipt must first be printed by ImprimirComprobante at this same path. Otherwise the
    // user is told, and nothing is sent.
    if (!std::filesystem::exists(pdf)) {
      foundation::ZMSGINFO(
          "El Comprobante a enviar no existe, \r\nuse la opción de Imprimir Comprobante y \r\nreintente",
          "Cuentas por Cobrar", 10);
      return;
    }
    data::TDBFDataSet& c = *ledger_->tables().clientes;
    c.OrdSetFocus("Clave", {}, false);
    // The number comes from the CELULAR field through whatsappPhone. An empty result raises an
    // error, which guarded shows.
    const std::string phone =
        c.Seek(Value(cClave)) ? whatsappPhone(data::textField(c, "CELULAR")) : std::string();
    if (phone.empty()) throw core::Error("El cliente no tiene un número de celular válido.");
    foundation::ZWHATSAPP(phone, "Envío de Abono", {pdf});
  });
}

// Builds the statement's header lines: the title with the long date, then the customer line, then
// the address when there is one. An unknown key yields just the title and "Cliente: key". Empty
// address parts are skipped, so no separators double up; for example, DIRECCION "Juarez",
// NOEXTERIOR "12", an empty COLONIA and CODPOSTAL "45000" give "Juarez 12, …, C.P. 45000".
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
  // The report job is named "EdoCta_(key)name" from the trimmed key and name.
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
  // With zero or one row selected, only the current document is summed. Rows count from 1. For
  // example, selected rows {2, 4} add docs_[1].saldo and docs_[3].saldo. Rows out of range are
  // skipped, so when nothing is current the sum is 0.
  if (selected.size() <= 1) selected = {current_ + 1};
  for (const int r : selected)
    if (r >= 1 && r <= static_cast<int>(docs_.size())) sum += docs_[static_cast<size_t>(r - 1)].saldo;
  oSuma->SetNumber(sum);
}

}  // namespace noravik::receivables
