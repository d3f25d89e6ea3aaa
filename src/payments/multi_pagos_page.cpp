/*
 * Builds the payment receipt page. TMultiPagos holds the receipt's header, customer and relation,
 * plus one TMultiPagoEdit tab for each payment of its model. Each tab shows that payment's fields,
 * banks and the invoices it pays. The model oModelo is the shared state: a payment page copies its
 * widgets into it with Lee and shows it again with Muestra, while amounts typed in the grid go to
 * the model at once. CalcTotalGlobal then redraws every page's invoices and the total, and decides
 * whether saving is allowed. The customer, invoice, related-receipt and transfer-file pickers are
 * callbacks set in the constructor, so they can be replaced. Saving reads every page first, checks
 * the relation and future dates, and hands a copy of the draft to the store.
 */
#include "payments/multi_pagos_page.h"

#include <QAbstractSpinBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include "catalogs/customer_windows.h"
#include "data/catsat_readers.h"
#include "data/catsat_store.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "foundation/text/picture.h"
#include "payments/receipt_print.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "sales/consulta_docs.h"
#include "ui/browse_common.h"

namespace noravik::payments {

using core::Decimal;
using core::Value;
using documents::padded;
using documents::trimmed;

namespace {

// Every amount on the page uses this mask, with thousands separators and two decimals.
std::string amount(const Decimal& d) {
  return foundation::ZNUM2SRT(d, "99,999,999.99");
}

// The two-character key of a catalog item ("03: Transferencia" -> "03"); empty for a blank item.
std::string itemKey(const QComboBox& c) {
  return trimmed(c.currentText().toStdString()).substr(0, 2);
}

// The name of a catalog item ("012: BBVA Bancomer" -> "BBVA Bancomer").
std::string itemName(const QString& text) {
  const std::string t = text.toStdString();
  const size_t colon = t.find(": ");
  return trimmed(colon == std::string::npos ? t : t.substr(colon + 2));
}

// Items come from the catalog loader, and each non-text item is added as an empty line. A
// non-array answer adds nothing, and an exception keeps the items added before it.
void fill(QComboBox& c, const std::function<Value()>& items) {
  try {
    const Value v = items();
    if (v.isArray())
      for (const Value& item : v.asArray())
        c.addItem(ui::qText(item.isText() ? item.asText() : std::string()));
  } catch (const std::exception&) {
    // Without the catalog the list stays empty.
  }
}

// Picks the first item whose text starts with the key. An empty key picks the first item, and a
// key with no match leaves nothing selected.
void selectKey(QComboBox& c, const std::string& key) {
  for (int i = 0; i < c.count(); ++i)
    if (!key.empty() && c.itemText(i).startsWith(ui::qText(key))) {
      c.setCurrentIndex(i);
      return;
    }
  c.setCurrentIndex(key.empty() ? 0 : -1);
}

// Names are compared without case or surrounding blanks. A name not in the list becomes the
// combo's edit text, so a bank typed by hand is still shown.
void selectName(QComboBox& c, const std::string& name) {
  for (int i = 0; i < c.count(); ++i)
    if (core::asciiUpper(itemName(c.itemText(i))) == core::asciiUpper(trimmed(name))) {
      c.setCurrentIndex(i);
      return;
    }
  c.setEditText(ui::qText(name));
}

}  // namespace

// Opens the invoices and customers tables for the shared picker. It throws core::Error when either
// table cannot be opened, and the caller shows that error.
std::unique_ptr<sales::TConsultaDocs> facturasPorPagar(QWidget* parent,
                                                       const std::shared_ptr<data::TDataSource>& source,
                                                       const std::string& cliente) {
  auto pick = std::make_unique<sales::TConsultaDocs>(parent);
  pick->oDataSet = data::ZDBUSE("Facturas", true, source);
  pick->oDBFClientes = data::ZDBUSE("Clientes", true, source);
  if (!pick->oDataSet || !pick->oDBFClientes)
    throw core::Error("No se pudo abrir la tabla de facturas.", "Facturas");
  pick->cLabelBand = QStringLiteral("Facturas");
  // The customer's scope is a prefix of the "SinSaldar" keys: the order is set before the window is
  // built, so the grid counts the customer's invoices with a balance, not the whole table.
  pick->oDataSet->OrdSetFocus("SinSaldar", {}, false);
  // The scope is the customer's key padded to the field's width, so it matches the start of the
  // index keys exactly.
  pick->cDataSetScope = padded(*pick->oDataSet, "CLIENTE", cliente);
  pick->New(parent);
  pick->SetTag("SinSaldar");
  return pick;
}

namespace {

// The relation key of the combo's text ("04: Sustitución..." -> "04").
std::string relationKey(const QComboBox& c) {
  return trimmed(c.currentText().toStdString()).substr(0, 2);
}

}  // namespace

// Shows the rows in a list box with a cancel choice. The caller reads the answer as the 1-based
// row picked, and anything below 1 as a cancel.
int eligeReciboTimbrado(const Value& rows, const std::string& titulo, const std::string& cliente) {
  foundation::MsgArrayOptions o;
  o.title = titulo;
  o.banner = "Recibos de Pago timbrados del Cliente " + trimmed(cliente);
  o.headers = {"Recibo", "Fecha", "Total", "Estatus", "Folio Fiscal"};
  o.cancel = true;
  return foundation::MSGARRAY(rows, o);
}

// ---- a payment ----

TMultiPagoEdit::TMultiPagoEdit(TMultiPagos& receipt, size_t index, QWidget* parent)
    : QWidget(parent), nPago(index), r_(receipt) {
  // The page is named from its index, so payment 0 is "pago1".
  setObjectName(QStringLiteral("pago%1").arg(index + 1));
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(makeFields());
  layout->addWidget(makeBankTabs());
  layout->addLayout(makeInvoiceButtons());
  layout->addWidget(makeInvoicesGrid(), 1);
  layout->addLayout(makeAmountRow());
  // Signals are connected before Muestra so that showing the payment triggers them. The
  // form-of-payment handler is then run for the current index, because showing may not have
  // changed that index.
  connectFields();
  Muestra();
  oFormaPago->currentIndexChanged(oFormaPago->currentIndex());
  // Showing the chain kind may have enabled the transfer file button; it starts disabled and is
  // enabled only when the chain kind later changes to a non-blank item.
  oBtnSpei->setEnabled(false);
}

// How, when and in what currency it was paid, two captioned fields a row.
QGridLayout* TMultiPagoEdit::makeFields() {
  auto* g = new QGridLayout;
  oTipoCadena = new QComboBox(this);
  fill(*oTipoCadena, [] { return data::SQLPTIPOCADENAPAGOLEE(true); });
  oFormaPago = new QComboBox(this);
  fill(*oFormaPago, [] { return data::SQLFORMAPAGOCARGA(false); });
  oFechaPago = new ui::TDatePicker(this);
  oHora = new ui::TEdit(this);
  oNumOperacion = new ui::TEdit(this);
  oMoneda = new QComboBox(this);
  oMoneda->addItems({QStringLiteral("MXN"), QStringLiteral("USD")});
  oTipoCambio = new ui::TMaskEdit(this);
  // The exchange rate takes up to six integer digits and four decimals.
  oTipoCambio->SetPicture("999,999.9999");
  int row = 0;
  for (auto [label, w] :
       std::initializer_list<std::pair<const char*, QWidget*>>{{"Tipo Cadena:", oTipoCadena},
                                                               {"Forma de Pago:", oFormaPago},
                                                               {"Fecha Pago:", oFechaPago},
                                                               {"Hora:", oHora},
                                                               {"#Operación:", oNumOperacion},
                                                               {"Moneda:", oMoneda},
                                                               {"Tipo de Cambio:", oTipoCambio}}) {
    // Field n goes to row n/2, in columns 0-1 or 2-3. The seventh field, index 6, sits alone in
    // row 3, with its label in column 0 and its widget in column 1.
    g->addWidget(new QLabel(QString::fromUtf8(label), this), row / 2, (row % 2) * 2);
    g->addWidget(w, row / 2, (row % 2) * 2 + 1);
    ++row;
  }
  return g;
}

// The payee's and the payer's banks, the transfer receipt's data and the seal it came with.
QTabWidget* TMultiPagoEdit::makeBankTabs() {
  auto* bancos = new QTabWidget(this);
  addBankPage(*bancos, "Banco Beneficiario", oRfcBen, oBancoBen, oCtaBen, false);
  addBankPage(*bancos, "Banco Ordenante", oRfcOrd, oBancoOrd, oCtaOrd, true);
  // The transfer receipt's data.
  auto* generales = new QWidget(bancos);
  auto* gl = new QGridLayout(generales);
  oClaveSpei = new QLabel(generales);
  oMontoSpei = new QLabel(generales);
  oConceptoSpei = new QLabel(generales);
  gl->addWidget(new QLabel(QStringLiteral("Clave SPEI:"), generales), 0, 0);
  gl->addWidget(oClaveSpei, 0, 1);
  gl->addWidget(new QLabel(QStringLiteral("Monto:"), generales), 1, 0);
  gl->addWidget(oMontoSpei, 1, 1);
  gl->addWidget(new QLabel(QStringLiteral("Concepto:"), generales), 2, 0);
  gl->addWidget(oConceptoSpei, 2, 1);
  bancos->addTab(generales, QStringLiteral("Generales"));
  // Certificate, seal and chain each get a plain-text tab. Whether they can be edited follows the
  // form of payment, in connectFields.
  for (auto [title, memo] :
       {std::pair{"Certificado", &oCertificado}, {"Sello", &oSello}, {"Cadena", &oCadena}}) {
    *memo = new QPlainTextEdit(bancos);
    bancos->addTab(*memo, QString::fromUtf8(title));
  }
  return bancos;
}

// A bank's R.F.C., name and account (the payer's also a foreign bank's name): the bank chosen fills
// its R.F.C. and empties the account, and the account is checked on leaving it.
void TMultiPagoEdit::addBankPage(QTabWidget& bancos, const char* title, ui::TEdit*& rfc, QComboBox*& banco,
                                 ui::TEdit*& cuenta, bool ext) {
  auto* w = new QWidget(&bancos);
  auto* l = new QGridLayout(w);
  rfc = new ui::TEdit(w);
  // The R.F.C. field takes at most 12 characters.
  rfc->setMaxLength(12);
  banco = new QComboBox(w);
  banco->setEditable(true);
  fill(*banco, [] { return data::SQLBANCOCARGA(true); });
  cuenta = new ui::TEdit(w);
  l->addWidget(new QLabel(QStringLiteral("R.F.C.:"), w), 0, 0);
  l->addWidget(rfc, 0, 1);
  l->addWidget(new QLabel(QStringLiteral("Banco:"), w), 0, 2);
  l->addWidget(banco, 0, 3);
  l->addWidget(new QLabel(QStringLiteral("Cuenta:"), w), 1, 0);
  l->addWidget(cuenta, 1, 1);
  if (ext) {
    oBancoExt = new ui::TEdit(w);
    l->addWidget(new QLabel(QStringLiteral("Banco Ext.:"), w), 1, 2);
    l->addWidget(oBancoExt, 1, 3);
  }
  l->setColumnStretch(1, 1);
  l->setColumnStretch(3, 1);
  bancos.addTab(w, QString::fromUtf8(title));
  // Choosing a bank from the list fills the R.F.C. through OnBancoRfc with the item's name, or
  // empty text when no lookup is set, and clears the account.
  connect(banco, &QComboBox::textActivated, this, [this, rfc, cuenta](const QString& text) {
    rfc->setText(ui::qText(r_.OnBancoRfc ? r_.OnBancoRfc(itemName(text)) : std::string()));
    cuenta->clear();
  });
  // The account is checked each time the user leaves the field.
  connect(cuenta, &QLineEdit::editingFinished, this, [this, cuenta] { ValidaCuenta(*cuenta); });
}

QHBoxLayout* TMultiPagoEdit::makeInvoiceButtons() {
  auto* botones = new QHBoxLayout;
  oBtnSpei = new ui::TButton(QStringLiteral("XML SPEI"), this);
  oBtnFactura = new ui::TButton(QStringLiteral("Factura..."), this);
  botones->addWidget(new QLabel(QStringLiteral("Facturas para pago:"), this));
  botones->addStretch(1);
  botones->addWidget(oBtnFactura);
  botones->addWidget(oBtnSpei);
  return botones;
}

// The invoices the payment pays: the amount paid is typed in its cell, F3 there picks an invoice.
ui::TArrayBrowse* TMultiPagoEdit::makeInvoicesGrid() {
  oBrwFacturas = new ui::TArrayBrowse(this);
  oBrwFacturas->setObjectName(QStringLiteral("facturas"));
  int column = 0;
  for (auto [header, picture] :
       std::initializer_list<std::pair<const char*, const char*>>{{"$ Pago", "999,999.99"},
                                                                  {"Serie", ""},
                                                                  {"Folio", ""},
                                                                  {"#Pago", "999"},
                                                                  {"$ Saldo Ant.", "999,999.99"},
                                                                  {"$ Nuevo Saldo", "999,999.99"},
                                                                  {"Met.Pago", ""}}) {
    // Columns take positions 1 to 7 and are numeric ('N') when they have a picture, text ('C')
    // otherwise. Only the first, the amount paid, is made editable, and its F3 picks an invoice
    // unless the receipt is a query.
    ui::TArrayBrwColumn c = ui::readOnlyColumn(header, ++column, picture[0] ? 'N' : 'C', picture);
    if (column == 1) {
      c.lEditable = true;
      c.OnBtnClicF3 = [this](ui::TArrayBrowse&, const Value&) -> Value {
        if (!r_.lConsulta) FacturaBusca();
        return Value();
      };
    }
    oBrwFacturas->AddColumn(c);
  }
  oBrwFacturas->SetArray(Value::array());
  oBrwFacturas->lAllowEdit = true;  // the amount paid is typed in its cell
  oBrwFacturas->OnChange = [this](ui::TArrayBrowse& b) { MontoCambia(b.CurrentRow()); };
  // Moving past the last row adds no row; invoices are added only by picking.
  oBrwFacturas->OnPastEof = [](ui::TArrayBrowse&) { return Value(false); };
  // Insert adds a paid invoice, as "Factura..." does.
  oBrwFacturas->installEventFilter(this);
  return oBrwFacturas;
}

QHBoxLayout* TMultiPagoEdit::makeAmountRow() {
  auto* pie = new QHBoxLayout;
  pie->addStretch(1);
  pie->addWidget(new QLabel(QStringLiteral("Monto"), this));
  oMonto = new QLabel(this);
  oMonto->setObjectName(QStringLiteral("monto"));
  pie->addWidget(oMonto);
  return pie;
}

// The buttons, and the fields whose change changes others: a transfer's chain kind and seal, the
// exchange rate of the currency.
void TMultiPagoEdit::connectFields() {
  connect(oBtnFactura, &QPushButton::clicked, this, [this] { FacturaBusca(); });
  connect(oBtnSpei, &QPushButton::clicked, this, [this] {
    if (r_.OnArchivoSpei)
      if (auto file = r_.OnArchivoSpei()) SpeiImporta(*file);
  });
  // Form of payment 03 enables the chain kind and makes the certificate, seal and chain editable.
  // Any other key resets the chain kind to the first item and makes those texts read-only.
  connect(oFormaPago, &QComboBox::currentIndexChanged, this, [this] {
    const bool transfer = itemKey(*oFormaPago) == "03";
    oTipoCadena->setEnabled(transfer);
    if (!transfer) oTipoCadena->setCurrentIndex(0);
    for (QPlainTextEdit* m : {oCertificado, oSello, oCadena}) m->setReadOnly(!transfer);
  });
  // The transfer file can be read only after a chain kind is chosen.
  connect(oTipoCadena, &QComboBox::currentIndexChanged, this,
          [this] { oBtnSpei->setEnabled(!itemKey(*oTipoCadena).empty()); });
  // While Muestra loads the payment, a currency change leaves the rate alone. Otherwise the rate
  // for the new currency is set, the page is read into the model, and the totals are redone.
  connect(oMoneda, &QComboBox::currentIndexChanged, this, [this] {
    if (loading_) return;
    oTipoCambio->SetNumber(exchangeRateFor(oMoneda->currentText().toStdString()));
    Lee();
    r_.CalcTotalGlobal();
  });
  connect(oTipoCambio, &QLineEdit::editingFinished, this, [this] {
    Lee();
    r_.CalcTotalGlobal();
  });
}

// The payment is looked up by index in the shared model on each call.
Payment& TMultiPagoEdit::pago() {
  return r_.oModelo.payment(nPago);
}

// Copies every widget into the payment: keys for catalog fields, names for banks, the rate as
// typed. Invoices are not read here, because grid amounts reach the model as they are typed.
void TMultiPagoEdit::Lee() {
  Payment& p = pago();
  p.formaPago = itemKey(*oFormaPago);
  p.fecha = oFechaPago->Date();
  p.hora = oHora->text().toStdString();
  p.numOperacion = oNumOperacion->text().toStdString();
  p.moneda = oMoneda->currentText().toStdString();
  p.tipoCambio = oTipoCambio->Value();
  BankData& b = p.banco;
  b.tipoCadPago = itemKey(*oTipoCadena);
  b.rfcEmisorCtaBen = oRfcBen->text().toStdString();
  b.bancoBeneficiario = itemName(oBancoBen->currentText());
  b.ctaBeneficiario = oCtaBen->text().toStdString();
  b.rfcEmisorCtaOrd = oRfcOrd->text().toStdString();
  b.bancoOrdenante = itemName(oBancoOrd->currentText());
  b.ctaOrdenante = oCtaOrd->text().toStdString();
  b.bancoOrdExt = oBancoExt->text().toStdString();
  b.certPago = oCertificado->toPlainText().toStdString();
  b.selloPago = oSello->toPlainText().toStdString();
  b.cadPago = oCadena->toPlainText().toStdString();
}

// loading_ is set while the fields are filled, so the handlers that check it do not treat the
// filling as an edit. It is cleared before the invoices are shown, because MuestraFacturas sets it
// again.
void TMultiPagoEdit::Muestra() {
  loading_ = true;
  const Payment& p = pago();
  selectKey(*oFormaPago, p.formaPago);
  oFechaPago->SetDate(p.fecha);
  oHora->setText(ui::qText(p.hora));
  oNumOperacion->setText(ui::qText(p.numOperacion));
  oMoneda->setCurrentText(ui::qText(p.moneda));
  oTipoCambio->SetNumber(p.tipoCambio);
  const BankData& b = p.banco;
  selectKey(*oTipoCadena, b.tipoCadPago);
  oRfcBen->setText(ui::qText(b.rfcEmisorCtaBen));
  selectName(*oBancoBen, b.bancoBeneficiario);
  oCtaBen->setText(ui::qText(b.ctaBeneficiario));
  oRfcOrd->setText(ui::qText(b.rfcEmisorCtaOrd));
  selectName(*oBancoOrd, b.bancoOrdenante);
  oCtaOrd->setText(ui::qText(b.ctaOrdenante));
  oBancoExt->setText(ui::qText(b.bancoOrdExt));
  oCertificado->setPlainText(ui::qText(b.certPago));
  oSello->setPlainText(ui::qText(b.selloPago));
  oCadena->setPlainText(ui::qText(b.cadPago));
  loading_ = false;
  MuestraFacturas();
}

void TMultiPagoEdit::MuestraFacturas() {
  loading_ = true;
  const Payment& p = pago();
  Value rows = Value::array();
  // Each grid row holds elements 1 to 16 of the paid row, in order.
  for (const PaidRow& r : p.rows) {
    Value row = Value::array();
    for (int n = 1; n <= 16; ++n) row.asArray().push_back(r.element(n));
    rows.asArray().push_back(std::move(row));
  }
  oBrwFacturas->SetArray(std::move(rows));
  // The payment's own total is shown under its grid; the receipt's total is drawn by
  // CalcTotalGlobal.
  oMonto->setText(ui::qText(amount(p.total())));
  loading_ = false;
}

// The picker receives the receipt's customer, and a pick adds that invoice to this payment.
void TMultiPagoEdit::FacturaBusca() {
  if (r_.OnBuscaFactura)
    if (auto picked = r_.OnBuscaFactura(r_.oModelo.cliente)) FacturaAgrega(picked->first, picked->second);
}

// Insert, without Ctrl or Shift and outside cell editing, picks an invoice as the button does,
// unless the receipt is a query. The key is consumed then; every other event goes to the base
// filter.
bool TMultiPagoEdit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == oBrwFacturas && event->type() == QEvent::KeyPress && !oBrwFacturas->Editing() &&
      !r_.lConsulta) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Insert && !(key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier))) {
      FacturaBusca();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

// When the store or the model throws, the message is shown and the invoice is not added. The
// totals are redone either way.
void TMultiPagoEdit::FacturaAgrega(const std::string& serie, const std::string& folio) {
  try {
    r_.oModelo.addInvoice(nPago, r_.store().invoice(serie, folio));
  } catch (const core::Error& e) {
    r_.aviso(e.description().empty() ? e.operation() : e.description());
  }
  r_.CalcTotalGlobal();
}

// In a query, any change redraws the stored rows, undoing what was typed. Otherwise, changes while
// loading, rows outside the payment's invoices (row is 1-based) and unchanged amounts are ignored.
// Example: typing 500 in row 2 sets rows[1]'s amount to 500. If the model refuses, its message is
// shown, the grid is redrawn from the model, and focus returns to that row.
void TMultiPagoEdit::MontoCambia(int row) {
  if (r_.lConsulta && !loading_) {
    MuestraFacturas();  // a query shows what is stored
    return;
  }
  if (loading_ || row < 1 || static_cast<size_t>(row) > pago().rows.size()) return;
  const Value v = oBrwFacturas->GetValue(1, row);
  // A blank or non-numeric cell counts as zero.
  const Decimal monto = v.isNumber() ? v.asNumber() : Decimal();
  if (monto == pago().rows[static_cast<size_t>(row - 1)].monto) return;
  bool refused = false;
  try {
    r_.oModelo.setAmount(nPago, static_cast<size_t>(row - 1), monto);
  } catch (const core::Error& e) {
    r_.aviso(e.description());
    refused = true;
  }
  r_.CalcTotalGlobal();
  if (refused) {  // corrected where it was typed
    oBrwFacturas->setFocus(Qt::OtherFocusReason);
    oBrwFacturas->setCurrentIndex(oBrwFacturas->model()->index(row - 1, 0));
  }
}

// The page is read first, so the import starts from the current values. applySpei fills the
// payment and the values that only the Generales tab shows, then the page is redrawn. Refused
// values from the file are listed in one notice, and a file that cannot be read is reported.
void TMultiPagoEdit::SpeiImporta(const std::filesystem::path& file) {
  Lee();
  try {
    const SpeiTransfer t = readSpeiFile(file, r_.OnBancoRfc);
    SpeiShown shown;
    applySpei(t, pago(), shown);
    Muestra();
    oClaveSpei->setText(ui::qText(shown.claveSpei));
    oConceptoSpei->setText(ui::qText(shown.concepto));
    oMontoSpei->setText(ui::qText(amount(shown.monto)));
    if (!t.refused.empty()) {
      std::string text = "Valores no válidos en el archivo SPEI:";
      for (const std::string& r : t.refused) text += "\r\n" + r;
      r_.aviso(text);
    }
  } catch (const core::Error& e) {
    r_.aviso(e.description());
  }
}

// The account is checked against the form of payment's key. A problem is reported, focus stays in
// the field, and the answer is false.
bool TMultiPagoEdit::ValidaCuenta(ui::TEdit& cuenta) {
  if (auto problem = accountProblem(itemKey(*oFormaPago), cuenta.text().toStdString())) {
    r_.aviso(*problem);
    cuenta.setFocus();
    return false;
  }
  return true;
}

// ---- the receipt ----

TMultiPagos::TMultiPagos(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : documents::DocumentPage(std::move(source), "Recibo de Pago", parent) {
  setObjectName(QStringLiteral("TMultiPagos"));
  // The store shares the page's data source. Bank R.F.C.s are looked up in the catalog store of
  // the catalog folder.
  store_ = std::make_unique<ReceiptStore>(source_);
  OnBancoRfc = catalogBankRfc(data::catalogStoreFor(data::catalogFolder()));
  // Picking an invoice needs a customer. The picker is shown modally, and when the user accepts on
  // a row, that row's series and folio are answered.
  OnBuscaFactura = [this](const std::string& cliente) -> std::optional<std::pair<std::string, std::string>> {
    if (trimmed(cliente).empty()) {
      aviso("No se ha definido el Cliente.");
      return std::nullopt;
    }
    try {
      auto pick = facturasPorPagar(this, source_, cliente);
      if (pick->ShowModal() == 1 && !pick->oDataSet->Eof())
        return std::pair{data::storedText(*pick->oDataSet, "SERIE"),
                         data::storedText(*pick->oDataSet, "FOLIO")};
    } catch (const core::Error& e) {
      aviso(e.description());
    }
    return std::nullopt;
  };
  OnBuscaCliente = [this]() -> std::optional<std::string> {
    // A fresh, unscoped copy of the customers in key order: the page's own stays where it stood.
    auto rows = store_->tables().rows.clientes->Clone();
    rows->ClearScope();
    rows->OrdSetFocus("Clave", {}, false);
    catalogs::TQClientes pick(this);
    pick.oDataSet = rows;
    pick.New(this);
    std::optional<std::string> chosen;
    if (pick.ShowModal() == 1 && !rows->Eof()) chosen = data::textField(*rows, "CLAVE");
    pick.End();
    return chosen;
  };
  // The customer's stamped receipts are listed, given this receipt's series and folio. The answer
  // is the fifth cell of the chosen row, under the "Folio Fiscal" header.
  OnBuscaRelacionado = [this](const std::string& cliente) -> std::optional<std::string> {
    const Value rows = recibosTimbrados(source_, cliente, oBase.serie, oBase.folio);
    if (rows.asArray().empty()) {
      aviso("El Cliente no tiene Recibos de Pago timbrados que relacionar.");
      return std::nullopt;
    }
    const int chosen = eligeReciboTimbrado(rows, "Pagos", cliente);
    if (chosen < 1) return std::nullopt;
    return rows.asArray()[static_cast<size_t>(chosen - 1)].asArray()[4].asText();
  };
  // The dialog opens in the import folder from the settings, and a cancel answers nothing.
  OnArchivoSpei = [this]() -> std::optional<std::filesystem::path> {
    const std::string folder = foundation::appdataGet<std::string>("DIR_IMPORTAR", "");
    const QString file =
        QFileDialog::getOpenFileName(this, QStringLiteral("XML SPEI"), ui::qText(folder),
                                     QStringLiteral("XML SPEI (*.xml);;Todos los Archivos (*.*)"));
    if (file.isEmpty()) return std::nullopt;
    return std::filesystem::path(file.toStdString());
  };
}

TMultiPagos::~TMultiPagos() = default;

// Runs once, because oSerie is built first. Order matters here: the header sets lFolioValido,
// which saving needs, and the tab widget exists before showPayments adds the pages. The save
// button is made in the footer before the last CalcTotalGlobal sets its state.
void TMultiPagos::CreateForm(bool) {
  if (oSerie) return;
  QVBoxLayout* layout = makeScrollingBody();
  const core::Date working = addHeader(*layout);
  auto* datos = new QTabWidget(this);
  datos->addTab(makeCustomerTab(datos), QStringLiteral("Cliente"));
  datos->addTab(makeRelationTab(datos), QStringLiteral("CFDi Relacionados"));
  layout->addWidget(datos);
  connectCustomer();
  addPaymentTabs(*layout);
  layout->addLayout(makeFooter());
  showPayments(working);
  // Without a folio the page still opens, but saving stays disabled.
  if (!lFolioValido) aviso(kSinFoliosPago);
  CalcTotalGlobal();
}

// In a small window the page scrolls rather than squeezing its fields.
QVBoxLayout* TMultiPagos::makeScrollingBody() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  scroll->setWidget(body);
  outer->addWidget(scroll);
  return new QVBoxLayout(body);
}

core::Date TMultiPagos::addHeader(QVBoxLayout& layout) {
  auto* header = new QHBoxLayout;
  oSerie = new ui::TNoEdit(this);
  oFolio = new ui::TNoEdit(this);
  // A stored receipt keeps its folio; a new one shows the folio it will take.
  const auto [serie, folio] = oBase.edicion ? std::pair{oBase.serie, oBase.folio} : store_->previewFolio();
  // An empty folio means no folio can be given, and saving is refused.
  lFolioValido = !folio.empty();
  oSerie->setText(ui::qText(serie));
  oFolio->setText(ui::qText(folio));
  const core::Date working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  // A stored receipt shows its own date; a new one shows the working date, or today when none is
  // stored.
  oFecha = new QLabel(ui::qText((oBase.edicion ? oBase.fecha : working).toString()), this);
  header->addWidget(new QLabel(QStringLiteral("Pago:"), this));
  header->addWidget(oSerie);
  header->addWidget(oFolio);
  header->addWidget(new QLabel(QStringLiteral("Fecha:"), this));
  header->addWidget(oFecha);
  header->addStretch(1);
  layout.addLayout(header);
  return working;
}

QWidget* TMultiPagos::makeCustomerTab(QTabWidget* datos) {
  auto* cliente = new QWidget(datos);
  auto* cl = new QGridLayout(cliente);
  oCliente = new ui::TEditBtn(cliente);
  oCliente->setObjectName(QStringLiteral("cliente"));
  oNombre = new ui::TEdit(cliente);
  oRfc = new ui::TEdit(cliente);
  oNombre->setReadOnly(true);
  oRfc->setReadOnly(true);
  // Alt with the underlined letter goes to the field (the label shows no "&").
  auto* claveCaption = new QLabel(QStringLiteral("&Clave:"), cliente);
  claveCaption->setBuddy(oCliente);
  auto* rfcCaption = new QLabel(QStringLiteral("&RFC:"), cliente);
  rfcCaption->setBuddy(oRfc);
  cl->addWidget(claveCaption, 0, 0);
  cl->addWidget(oCliente, 0, 1);
  cl->addWidget(new QLabel(QStringLiteral("Nombre:"), cliente), 0, 2);
  cl->addWidget(oNombre, 0, 3);
  cl->addWidget(rfcCaption, 1, 2);
  cl->addWidget(oRfc, 1, 3);
  return cliente;
}

QWidget* TMultiPagos::makeRelationTab(QTabWidget* datos) {
  auto* relacion = new QWidget(datos);
  auto* rl = new QGridLayout(relacion);
  oTipoRelacion = new QComboBox(relacion);
  oTipoRelacion->setObjectName(QStringLiteral("tipoRelacion"));
  // A payment receipt relates only by substituting earlier receipts ("04").
  fill(*oTipoRelacion, [] { return data::SQLTIPORELACIONCARGA(true, Value::array({Value("04")})); });
  oUuidRelacionado = new ui::TEdit(relacion);
  oUuidRelacionado->setObjectName(QStringLiteral("uuidRelacionado"));
  oUuidRelacionado->setReadOnly(true);
  oUuidRelacionado->setPlaceholderText(QStringLiteral("Elija el recibo con el botón C.F.D.i."));
  oBtnRelacionado = new ui::TButton(QStringLiteral("C.F.D.i."), relacion);
  oBtnRelacionado->setEnabled(false);
  rl->addWidget(new QLabel(QStringLiteral("Tipo Relación:"), relacion), 0, 0);
  rl->addWidget(oTipoRelacion, 0, 1);
  rl->addWidget(new QLabel(QStringLiteral("UUI:"), relacion), 1, 0);
  rl->addWidget(oUuidRelacionado, 1, 1);
  rl->addWidget(oBtnRelacionado, 1, 2);
  // Only 04 and 07 enable the picker button, and never in a query. A blank type empties the chosen
  // UUID. Leaving 04 drops the installments taken over from a substituted receipt, then recomputes
  // the model and the totals.
  connect(oTipoRelacion, &QComboBox::currentIndexChanged, this, [this] {
    const std::string key = relationKey(*oTipoRelacion);
    oBtnRelacionado->setEnabled(!lConsulta && (key == "04" || key == "07"));
    if (key.empty()) oUuidRelacionado->clear();
    if (key != "04" && !oModelo.reemplazado.empty()) {
      oModelo.reemplazado.clear();
      oModelo.recompute();
      CalcTotalGlobal();
    }
  });
  connect(oBtnRelacionado, &QPushButton::clicked, this, [this] { RelacionadoClick(); });
  return relacion;
}

// The customer's key: its pick-list on the button, F2 and F3, and its check when it is left changed.
void TMultiPagos::connectCustomer() {
  oCliente->OnBtnClickF3 = [this](ui::TEditBtn&, const Value&) {
    ClienteBtnClick();
    return Value();
  };
  oCliente->installEventFilter(this);
  // The key is checked only when it was typed since the field was last left. The flag is then
  // cleared, so leaving the field again unchanged does not check it twice.
  connect(oCliente, &QLineEdit::editingFinished, this, [this] {
    if (oCliente->isModified()) ClienteValida(oCliente->text().toStdString());
    oCliente->setModified(false);
  });
}

void TMultiPagos::addPaymentTabs(QVBoxLayout& layout) {
  oPagos = new QTabWidget(this);
  oBtnNuevoPago = new ui::TButton(QStringLiteral("+Pago"), this);
  // +Pago sits in the corner of the tab bar; the edit page hides it.
  oPagos->setCornerWidget(oBtnNuevoPago);
  connect(oBtnNuevoPago, &QPushButton::clicked, this, [this] { NuevoPago(); });
  layout.addWidget(oPagos, 1);
}

QHBoxLayout* TMultiPagos::makeFooter() {
  auto* pie = new QHBoxLayout;
  pie->addStretch(1);
  pie->addWidget(new QLabel(QStringLiteral("Monto $:"), this));
  oMontoTotal = new QLabel(this);
  oMontoTotal->setObjectName(QStringLiteral("montoTotal"));
  // The total's label is wide enough for the widest amount the mask gives.
  oMontoTotal->setMinimumWidth(oMontoTotal->fontMetrics().horizontalAdvance(QStringLiteral("99,999,999.99")));
  pie->addWidget(oMontoTotal);
  makeSaveButtons();
  pie->addWidget(oBtnGrabar);
  pie->addWidget(oBtnCerrar);
  return pie;
}

// A new receipt's first payment is the model's own, dated today; a stored one shows each of its
// payments, its customer and its relation.
void TMultiPagos::showPayments(const core::Date& working) {
  if (!oBase.edicion) {
    Payment& first = oModelo.payment(0);
    first.fecha = working;
    // The hour is the clock's current time as text.
    first.hora = core::Clock::current().now().timeText();
  }
  // One page for each payment of the model, with tabs "Pago 1", "Pago 2" and so on.
  for (size_t n = 0; n < oModelo.payments().size(); ++n) {
    aPaginas.push_back(new TMultiPagoEdit(*this, n, oPagos));
    oPagos->addTab(aPaginas.back(), QStringLiteral("Pago %1").arg(n + 1));
  }
  if (oBase.edicion) {
    oCliente->setText(ui::qText(oModelo.cliente));
    oNombre->setText(ui::qText(oModelo.nombre));
    oRfc->setText(ui::qText(oModelo.rfc));
    selectKey(*oTipoRelacion, oModelo.tipoRelacion);
    oUuidRelacionado->setText(ui::qText(oModelo.uuidRelacionado));
  }
}

// Every child becomes read-only or disabled except Cerrar, grid editing stops on each payment
// page, and Grabar is hidden. lConsulta, set here, also blocks the pickers and the grid's Insert.
void TMultiPagos::SoloLectura() {
  lConsulta = true;
  for (QLineEdit* e : findChildren<QLineEdit*>()) e->setReadOnly(true);
  for (QAbstractSpinBox* e : findChildren<QAbstractSpinBox*>()) e->setReadOnly(true);
  for (QPlainTextEdit* e : findChildren<QPlainTextEdit*>()) e->setReadOnly(true);
  for (QComboBox* c : findChildren<QComboBox*>()) c->setEnabled(false);
  for (QPushButton* b : findChildren<QPushButton*>())
    if (b != oBtnCerrar) b->setEnabled(false);
  for (TMultiPagoEdit* p : aPaginas) p->oBrwFacturas->lAllowEdit = false;
  oBtnGrabar->hide();
}

// A key made only of digits goes through ZFILLZERO with the configured digit count, or the CLAVE
// field's length when none is set; a key with letters is used as typed. An unknown or empty key is
// emptied without a box. A status of B, S or anything other than A is refused with its reason.
// Choosing another customer clears every payment's invoices.
bool TMultiPagos::ClienteValida(const std::string& typed) {
  auto& clientes = *store_->tables().rows.clientes;
  std::string clave = trimmed(typed);
  const int digits = foundation::appdataGet<int>("nClienteDigs", clientes.FieldObject("CLAVE").length);
  if (!clave.empty() && clave.find_first_not_of("0123456789") == std::string::npos)
    clave = foundation::ZFILLZERO(clave, digits);
  clientes.OrdSetFocus("Clave", {}, false);
  std::string refused;
  // The search uses the key padded to the field's width in the "Clave" order.
  if (clave.empty() || !clientes.Seek(Value(padded(clientes, "CLAVE", clave)))) {
    refused = " ";  // an unknown key is emptied silently
  } else {
    const std::string st = data::textField(clientes, "STATUS");
    if (st == "B")
      refused = "El Cliente se encuentra dado de Baja.";
    else if (st == "S")
      refused = "El Cliente se encuentra Suspendido.";
    else if (st != "A")
      refused = "El Cliente no tiene Asignado un Estatus.";
  }
  if (!refused.empty()) {
    if (refused != " ") aviso(refused);
    oCliente->clear();
    return false;
  }
  if (clave != oModelo.cliente) {
    // Invoices of another customer do not stay.
    for (Payment& p : oModelo.payments()) p.rows.clear();
    oModelo.recompute();
  }
  oModelo.cliente = clave;
  oModelo.nombre = data::textField(clientes, "NOMBRE");
  oModelo.rfc = data::textField(clientes, "RFC");
  oCliente->setText(ui::qText(clave));
  oNombre->setText(ui::qText(oModelo.nombre));
  oRfc->setText(ui::qText(oModelo.rfc));
  CalcTotalGlobal();
  return true;
}

// After a pick, the key is validated as if it were typed, and the modified flag is cleared so
// leaving the field does not check it again.
void TMultiPagos::ClienteBtnClick() {
  if (lConsulta || !OnBuscaCliente) return;
  if (const auto key = OnBuscaCliente()) {
    ClienteValida(*key);
    oCliente->setModified(false);
  }
}

// Needs the button enabled and a customer. The picked folio fiscal is shown and handed to
// Sustituye.
void TMultiPagos::RelacionadoClick() {
  if (lConsulta || !oBtnRelacionado->isEnabled()) return;
  if (trimmed(oModelo.cliente).empty()) {
    aviso("No se ha definido el Cliente.");
    return;
  }
  if (!OnBuscaRelacionado) return;
  if (const auto uuid = OnBuscaRelacionado(oModelo.cliente)) {
    oUuidRelacionado->setText(ui::qText(*uuid));
    Sustituye(*uuid);
  }
}

// When substitutes() holds for the relation type, the replaced receipt is looked up by UUID and
// its installments go to the model. If this receipt's total is still zero and the old one had
// payments, those payments replace the model's and every payment page is rebuilt. Example: a fresh
// receipt relating an old one with 2 payments ends with tabs Pago 1 and Pago 2 filled from it,
// while a receipt with amounts keeps its own payments.
void TMultiPagos::Sustituye(const std::string& uuid) {
  std::optional<ReplacedReceipt> old;
  if (substitutes(relationKey(*oTipoRelacion))) old = store_->replaced(uuid);
  oModelo.reemplazado.clear();
  if (old) {
    oModelo.reemplazado = old->installments;
    if (oModelo.total().isZero() && !old->payments.empty()) {
      for (TMultiPagoEdit* p : aPaginas) {
        oPagos->removeTab(oPagos->indexOf(p));
        delete p;
      }
      aPaginas.clear();
      oModelo.payments() = old->payments;
      for (size_t n = 0; n < oModelo.payments().size(); ++n) {
        aPaginas.push_back(new TMultiPagoEdit(*this, n, oPagos));
        oPagos->addTab(aPaginas.back(), QStringLiteral("Pago %1").arg(n + 1));
      }
    }
  }
  oModelo.recompute();
  CalcTotalGlobal();
}

bool TMultiPagos::eventFilter(QObject* watched, QEvent* event) {
  // F2 in the customer's key opens its pick-list, as F3 and the key's button do.
  if (watched == oCliente && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_F2) {
    ClienteBtnClick();
    return true;
  }
  return ui::ZFolderPage::eventFilter(watched, event);
}

// Every page is read into the model before the model grows. The new page is then shown at once.
TMultiPagoEdit* TMultiPagos::NuevoPago() {
  for (TMultiPagoEdit* p : aPaginas) p->Lee();
  const size_t n = oModelo.addPayment();
  aPaginas.push_back(new TMultiPagoEdit(*this, n, oPagos));
  oPagos->addTab(aPaginas.back(), QStringLiteral("Pago %1").arg(n + 1));
  oPagos->setCurrentWidget(aPaginas.back());
  return aPaginas.back();
}

// Redraws every page's invoices from the model, then the total, then the save button's state. It
// runs after each change to amounts, invoices, customer or relation.
void TMultiPagos::CalcTotalGlobal() {
  for (TMultiPagoEdit* p : aPaginas) p->MuestraFacturas();
  oMontoTotal->setText(ui::qText(amount(oModelo.total())));
  BtnGrabarCheckState();
}

// Saving needs an editable page that is not already saving, a folio, and a total above zero. A
// receipt whose invoices add up to 0.00 cannot be saved.
void TMultiPagos::BtnGrabarCheckState() {
  if (oBtnGrabar)
    oBtnGrabar->setEnabled(!lConsulta && !lGrabando && lFolioValido && oModelo.total().sign() > 0);
}

void TMultiPagos::BtnGrabarClick() {
  // A click that arrives while saving, or while the button is disabled, does nothing.
  if (lGrabando || !oBtnGrabar->isEnabled()) return;
  for (TMultiPagoEdit* p : aPaginas) p->Lee();
  // A relation is a type and a receipt picked for it, or neither.
  const bool conTipo = !relationKey(*oTipoRelacion).empty();
  const bool conUuid = !oUuidRelacionado->text().trimmed().isEmpty();
  if (conTipo != conUuid) {
    aviso(conTipo ? "Elija el C.F.D.i. relacionado con el botón \"C.F.D.i.\" o quite el Tipo de Relación."
                  : "Indique el Tipo de Relación del C.F.D.i. relacionado.");
    return;
  }
  // A payment dated after the working date (a year typed ahead) is saved only when the clerk says so.
  const core::Date working = foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  for (TMultiPagoEdit* p : aPaginas) {
    const core::Date fecha = p->pago().fecha;
    // Undated payments and those on or before the working date pass. A later date asks the user,
    // and No shows that payment's tab with its date focused and saves nothing.
    if (fecha.isEmpty() || fecha <= working) continue;
    if (!pregunta("La Fecha de Pago " + fecha.toString() + " del Pago " + std::to_string(p->nPago + 1) +
                  " es posterior a la fecha de trabajo " + working.toString() +
                  ".\r\n¿ Desea Grabar el Recibo con esa Fecha ?")) {
      if (oPagos) oPagos->setCurrentWidget(p);
      p->oFechaPago->setFocus();
      return;
    }
  }
  // lGrabando keeps a second click from saving twice. The draft is oBase with the page's model,
  // the relation type as its full text and the UUID trimmed.
  lGrabando = true;
  ReceiptDraft d = oBase;
  d.model = oModelo;
  d.model.tipoRelacion = oTipoRelacion->currentText().toStdString();
  d.model.uuidRelacionado = oUuidRelacionado->text().trimmed().toStdString();
  saveAndClose([&] { return store_->save(d); }, OnGrabado, "Recibo de Pago");
}

// A new receipt with 150.00 typed passes true to abandona, while an empty new receipt passes
// false.
bool TMultiPagos::Cierra() {
  // A stored receipt opened to edit already carries its amounts: only what changed counts there.
  return abandona(!oBase.edicion && !oModelo.total().isZero());
}

}  // namespace noravik::payments
