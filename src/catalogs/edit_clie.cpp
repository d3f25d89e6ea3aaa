/*
 * The customer editing window builds a header (key, name, status) and four tabbed pages, copies
 * the current row of oDataSet into the controls, and writes them back when saved. Open sets lNew
 * and then calls showRow, which also fills the fiscal catalogs and, when lEstados holds, the SAT
 * address combos through showAddress. While the user edits, the key and RFC are checked and the
 * regimes and CFDI uses are reloaded to follow the RFC. Grabar refuses incomplete data, takes a
 * locked new key for new customers, and puts every control into the row. The window then closes
 * with done(1); Cancel closes it with done(2).
 */
#include "catalogs/edit_clie.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QRadioButton>
#include <QVBoxLayout>
#include <tuple>

#include "catalogs/customer_rules.h"
#include "catalogs/form_parts.h"
#include "data/catsat_readers.h"
#include "data/row_fields.h"
#include "foundation/boxes/message_box.h"
#include "foundation/desktop/whatsapp_handover.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "platform/core/letter_case.h"
#include "ui/cat_maintenance.h"
#include "ui/form_rows.h"
#include "ui/unsaved_work.h"
#include "ui/user_rights.h"

namespace noravik::catalogs {

using ui::formRow;

namespace {

// Copies the trimmed view into an owned string, so the result never refers to the argument's
// storage.
std::string trimmed(std::string_view s) {
  return std::string(foundation::trimBlanks(s));
}
std::string utf8(const QString& s) {
  return s.toStdString();
}
QString qs(const std::string& s) {
  return QString::fromStdString(s);
}

// True only when the setting is exactly "Si"; an unset setting reads as an empty string and gives
// false.
bool electronicInvoices() {
  return foundation::appdataGet<std::string>("CFD_FacturaElectronica", std::string()) == "Si";
}
// An unset version reads as "CFDV2". The callers compare it against exact strings such as
// "CFDV4.0".
std::string cfdiVersion() {
  return foundation::appdataGet<std::string>("CFD_VersionXML", std::string("CFDV2"));
}

// A caption in red: a field the customer must have.
QLabel* requiredCaption(const char* caption) {
  auto* l = new QLabel(QString::fromUtf8(caption));
  l->setStyleSheet(QStringLiteral("color: red"));
  return l;
}

// A page of the window's folder, its fields in a form.
QFormLayout* folderPage(QTabWidget* folder, const char* caption) {
  // The page widget is parented to the folder. Only its form layout is returned, for the caller to
  // add rows to.
  auto* w = new QWidget(folder);
  auto* f = new QFormLayout(w);
  folder->addTab(w, QString::fromUtf8(caption));
  return f;
}

}  // namespace

tFrmEditClie::tFrmEditClie(std::shared_ptr<data::TDBFDataSet> dataSet, QWidget* parent)
    : ui::TForm(parent), oDataSet(std::move(dataSet)) {
  setWindowTitle(QStringLiteral("Cliente"));
  const std::string v = cfdiVersion();
  // The address catalogs are used only for versions CFDV3, 3.2, 3.3 and 4.0. With the default
  // "CFDV2", showRow skips showAddress and Grabar passes no snapshot to putAddressChoices.
  lEstados = v == "CFDV4.0" || v == "CFDV3.3" || v == "CFDV3" || v == "CFDV3.2";
  build();
  // After the window is created, a ZCatMaintenance parent hands over its record clipboard and its
  // append flag. With any other parent, Open is not called from here.
  OnPostNew = [this](ui::TForm&, QWidget*) {
    if (auto* catalog = qobject_cast<ui::ZCatMaintenance*>(oParent2.data())) {
      aRecClipboard = catalog->oRecClipboard;
      Open(catalog->lOnAppend);
    }
  };
}

void tFrmEditClie::Open(bool isNew) {
  lNew = isNew;
  if (lNew) {
    // A failed key generation is only logged, and CLAVE keeps whatever the row held.
    try {
      oDataSet->FieldPut("CLAVE", core::Value(ClienteNuevo(*oDataSet)));
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("Error ") + e.what());
    }
    oDataSet->FieldPut("CORREOS", core::Value(""));
  }
  showRow();
  // The key can be typed only for a new customer, and the status buttons work only for an existing
  // one.
  oClave->setEnabled(lNew);
  for (auto* b : oStatus->buttons()) b->setEnabled(!lNew);
  oClave->setFocus();
  // The snapshot is taken after showRow, so reject can tell whether the user changed anything
  // since the row was shown.
  shown_ = ui::controlValues(*this);
}

void tFrmEditClie::reject() {
  // An empty snapshot means Open never ran, so the window closes without asking. Otherwise, if any
  // control differs from the snapshot and abandonarDocumento returns false, the window stays open.
  if (!shown_.isEmpty() && ui::controlValues(*this) != shown_ && !ui::abandonarDocumento()) return;
  ui::TForm::reject();
}

AddressCombos tFrmEditClie::combos() const {
  return oAddress->combos();
}

void tFrmEditClie::build() {
  auto* top = new QVBoxLayout(this);
  buildHead(*top);
  oFolder = new QTabWidget(this);
  top->addWidget(oFolder);
  buildGeneralTab();
  buildFiscalTab();
  buildContactTab();
  buildMoreDataTab();
  // connectRules runs last because it connects widgets from every page and the Save button made
  // here.
  std::tie(oBtnGrabar, oBtnCancelar) = addSaveCancel(top, this);
  connectRules();
}

// Above the folder: the key, the name and the status.
void tFrmEditClie::buildHead(QVBoxLayout& top) {
  auto* head = new QFormLayout;
  top.addLayout(head);
  oClave = newEdit(this, customerKeyWidth(), false);
  head->addRow(requiredCaption("Clave:"), oClave);
  oNombre = new QPlainTextEdit(this);
  oNombre->setMaximumHeight(60);
  head->addRow(requiredCaption("Nombre:"), oNombre);
  oStatus = new QButtonGroup(this);
  auto* statusRow = new QHBoxLayout;
  const char* states[] = {"Activo", "Baja", "Suspendido"};
  // Button ids 0, 1 and 2 stand for the STATUS values "A", "B" and "S" in both showRow and Grabar.
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(QString::fromUtf8(states[i]), this);
    oStatus->addButton(r, i);
    statusRow->addWidget(r);
  }
  head->addRow(QString(), statusRow);
}

// "Generales": the address and the credit.
void tFrmEditClie::buildGeneralTab() {
  QFormLayout* gen = folderPage(oFolder, "Generales");
  // The address is the embedded address panel; the customer keeps the street in DIRECCION.
  oAddress = new TDireccion(this);
  oAddress->markInvoiceFields();
  gen->addRow(oAddress);
  // The street's length follows the DIRECCION field's width when the table has that field, and 60
  // otherwise.
  oAddress->oCalle->setMaxLength(
      oDataSet && oDataSet->IsField("DIRECCION") ? oDataSet->FieldObject("DIRECCION").length : 60);
  oCredito = formRow(gen, "Crédito:", new ui::TCheckBox(QStringLiteral("Autorizado"), this));
  oLimCredito = formRow(gen, "Límite $:", new ui::TMaskEdit(this));
  oLimCredito->SetPicture("999,999,999.99");
  oDiasCredit = formRow(gen, "Plazo (Días):", new QSpinBox(this));
  oDiasCredit->setRange(0, 365);
  oSaldo = formRow(gen, "Saldo $:", new ui::TMaskEdit(this));
  oSaldo->SetPicture("99,999,999,999.99");
  // The balance is only shown and never written back by Grabar.
  oSaldo->setEnabled(false);
}

// "Fiscales": the RFC, the regime, the use of the CFDI, the foreign residence and the retentions.
void tFrmEditClie::buildFiscalTab() {
  QFormLayout* fis = folderPage(oFolder, "Fiscales");
  oRFC = newEdit(this, 15, true);
  oBtnValidarSAT = new QPushButton(QStringLiteral("Validar SAT"), this);
  oBtnValidarSAT->setToolTip(
      QStringLiteral("Validación del RFC en la lista de contribuyentes del SAT (consume un timbre)"));
  oBtnValidarSAT->hide();
  oCbxRegimen = new ui::TComboBox(this);
  oCbxUsoCFDI = new ui::TComboBox(this);
  // The use of CFDI can be chosen only for versions CFDV4.0 and CFDV3.3, although it is still
  // shown and saved for the others.
  oCbxUsoCFDI->setEnabled(cfdiVersion() == "CFDV4.0" || cfdiVersion() == "CFDV3.3");
  oCbxResFiscal = new ui::TComboBox(this);
  oNRegIdTrib = newEdit(this, 40, false);
  oRetIva = new ui::TCheckBox(QStringLiteral("Aplicar Retención de I.V.A %:"), this);
  oRetIvaTas = new ui::TMaskEdit(this);
  oRetIvaTas->SetPicture("999.9999");
  oRetIvaTas->setToolTip(QStringLiteral("0 aplica la retención normal"));
  oRetIsr = new ui::TCheckBox(QStringLiteral("Aplicar Retención de I.S.R. %:"), this);
  oRetIsrTas = new ui::TMaskEdit(this);
  oRetIsrTas->SetPicture("999.9999");
  fis->addRow(requiredCaption("R.F.C.:"), oRFC);
  fis->addRow(QString(), oBtnValidarSAT);
  fis->addRow(requiredCaption("Régimen Fiscal:"), oCbxRegimen);
  fis->addRow(requiredCaption("Uso de CFDi:"), oCbxUsoCFDI);
  fis->addRow(QStringLiteral("Residencia Fiscal:"), oCbxResFiscal);
  fis->addRow(QStringLiteral("Número de Registro de Identidad Fiscal:"), oNRegIdTrib);
  fis->addRow(oRetIva, oRetIvaTas);
  fis->addRow(oRetIsr, oRetIsrTas);
}

// "Contacto": the representative, the telephones and the e-mails.
void tFrmEditClie::buildContactTab() {
  QFormLayout* con = folderPage(oFolder, "Contacto");
  oRepresenta = formRow(con, "Representante:", newEdit(this, 50, true));
  oTelOficina = formRow(con, "Oficina:", newEdit(this, 30, false));
  oTelResiden = formRow(con, "Residencial:", newEdit(this, 30, false));
  oTelFax = formRow(con, "Tel/Fax:", newEdit(this, 30, false));
  oCelular = newEdit(this, 30, false);
  oBtnWhatsApp = new QPushButton(QStringLiteral("WhatsApp"), this);
  oCorreos = new TCorreos(true, this);
  auto* mobile = new QHBoxLayout;
  mobile->addWidget(oCelular);
  mobile->addWidget(oBtnWhatsApp);
  con->addRow(QStringLiteral("Celular:"), mobile);
  con->addRow(oCorreos);
}

// "Más Datos": the price list, the date of the customer's start and the comments.
void tFrmEditClie::buildMoreDataTab() {
  QFormLayout* mas = folderPage(oFolder, "Más Datos");
  oCbxPrecioVta = new ui::TComboBox(this);
  // The price lists have no captions of their own in this company's parameters: cost and default.
  if (ui::currentUserIsSupervisor()) {
    oCbxPrecioVta->addItem(QStringLiteral("Costo"));
    oCbxPrecioVta->aItemsBound.push_back(core::Value(7));
  }
  oCbxPrecioVta->addItem(QStringLiteral("Default"));
  oCbxPrecioVta->aItemsBound.push_back(core::Value(0));
  oFechaAlta = new QDateEdit(this);
  oFechaAlta->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  oFechaAlta->setCalendarPopup(true);
  // The first day stands for no date.
  oFechaAlta->setMinimumDate(QDate(1900, 1, 1));
  oFechaAlta->setSpecialValueText(QStringLiteral(" "));
  oFechaAlta->setDate(oFechaAlta->minimumDate());
  oComentario = new QPlainTextEdit(this);
  auto* precioLabel = new QLabel(QStringLiteral("Precio de Venta:"), this);
  mas->addRow(precioLabel, oCbxPrecioVta);
  mas->addRow(QStringLiteral("Fecha Alta:"), oFechaAlta);
  mas->addRow(QStringLiteral("Comentarios:"), oComentario);
  // The price row is hidden unless prices per customer are enabled. It is still written by Grabar.
  const bool pricePerCustomer = foundation::appdataGet<bool>("lPrecioXCliente", false);
  precioLabel->setVisible(pricePerCustomer);
  oCbxPrecioVta->setVisible(pricePerCustomer);
}

// The window's rules: the credit right, the retentions' rates, the mobile's WhatsApp, the checks of
// the key and the RFC, the catalogs that follow the RFC, and the buttons.
void tFrmEditClie::connectRules() {
  const bool mayGrant = ui::rightGranted(kRightCredit);
  oCredito->setEnabled(mayGrant);
  // The limit and the days can be edited only when the user holds the credit right and credit is
  // checked. The call at the end of connectRules sets this initial state.
  auto creditState = [this, mayGrant] {
    const bool on = mayGrant && oCredito->isChecked();
    oLimCredito->setEnabled(on);
    oDiasCredit->setEnabled(on);
  };
  connect(oCredito, &QCheckBox::toggled, this, creditState);
  connect(oRetIva, &QCheckBox::toggled, oRetIvaTas, &QWidget::setEnabled);
  connect(oRetIsr, &QCheckBox::toggled, oRetIsrTas, &QWidget::setEnabled);
  connect(oCelular, &QLineEdit::textChanged, this,
          [this](const QString& t) { oBtnWhatsApp->setEnabled(!t.trimmed().isEmpty()); });
  connect(oBtnWhatsApp, &QPushButton::clicked, this,
          [this] { foundation::ZWHATSAPP(trimmed(utf8(oCelular->text()))); });
  connect(oClave, &QLineEdit::editingFinished, this, [this] {
    // editingFinished also fires when focus leaves the field. Skipping the check when focus moved
    // to Cancel lets the user cancel without a message, and the check runs only while the key is
    // editable.
    if (QApplication::focusWidget() != oBtnCancelar && oClave->isEnabled()) ClaveValid();
  });
  connect(oRFC, &QLineEdit::editingFinished, this, [this] {
    if (QApplication::focusWidget() != oBtnCancelar) RfcValid();
  });
  // Every change to the RFC reloads the regimes. showRow blocks this signal while filling the RFC
  // and then loads them once itself.
  connect(oRFC, &QLineEdit::textChanged, this, [this] { LoadRegimenes(); });
  connect(oCbxRegimen, &QComboBox::currentIndexChanged, this, [this] { LoadUsosCFDI(); });
  for (ui::TEdit* e : {oAddress->oCalle, oNRegIdTrib})
    connect(e, &QLineEdit::editingFinished, this, [e] { e->setText(qs(spacesCleaned(utf8(e->text())))); });
  connect(oBtnGrabar, &QPushButton::clicked, this, [this] { Grabar(); });
  connect(oBtnCancelar, &QPushButton::clicked, this, [this] { done(2); });
  creditState();
}

void tFrmEditClie::showRow() {
  data::TDBFDataSet& ds = *oDataSet;
  auto text = [&](const char* field) {
    // A missing field or a value that is not text both give an empty string, so every control is
    // filled even for odd rows.
    return ds.IsField(field) ? trimmed(ds.FieldGet(field).isText() ? ds.FieldGet(field).asText() : "")
                             : std::string();
  };
  auto number = [&](const char* field) {
    const core::Value v = ds.FieldGet(field);
    return v.isNumber() ? v.asNumber() : core::Decimal();
  };
  oClave->setText(qs(text("CLAVE")));
  oNombre->setPlainText(qs(text("NOMBRE")));
  const std::string status = text("STATUS");
  // "B" selects Baja and "S" selects Suspendido. Any other value, including an empty one, selects
  // Activo.
  oStatus->button(status == "B" ? 1 : status == "S" ? 2 : 0)->setChecked(true);
  oAddress->oCalle->setText(qs(text("DIRECCION")));
  oAddress->oNoExterior->setText(qs(text("NOEXTERIOR")));
  oAddress->oNoInterior->setText(qs(text("NOINTERIOR")));
  oAddress->oCodPostal->setText(qs(text("CODPOSTAL")));
  oAddress->oBtnCodPostal->setEnabled(!oAddress->oCodPostal->text().isEmpty());
  oAddress->oReferencia->setPlainText(qs(text("REFERENCIA")));
  oCredito->SetChecked(ds.FieldGet("CREDITO"));
  oLimCredito->SetNumber(number("LIMCREDITO"));
  oDiasCredit->setValue(number("DIASCREDIT").toInt());
  oSaldo->SetNumber(number("SALDO"));
  {
    // The blocker stops textChanged from loading the regimes here. shownRfc_ then records the RFC,
    // so RfcValid skips an unchanged RFC once a regime is chosen.
    const QSignalBlocker block(oRFC);
    oRFC->setText(qs(text("RFC")));
  }
  shownRfc_ = text("RFC");
  oNRegIdTrib->setText(qs(text("NREGIDTRIB")));
  oRetIva->SetChecked(ds.FieldGet("RET_IVA"));
  oRetIvaTas->SetNumber(number("RET_IVATAS"));
  oRetIvaTas->setEnabled(oRetIva->isChecked());
  oRetIsr->SetChecked(ds.FieldGet("RET_ISR"));
  oRetIsrTas->SetNumber(number("RET_ISRTAS"));
  oRetIsrTas->setEnabled(oRetIsr->isChecked());
  oRepresenta->setText(qs(text("REPRESENTA")));
  oTelOficina->setText(qs(text("TELOFICINA")));
  oTelResiden->setText(qs(text("TELRESIDEN")));
  oTelFax->setText(qs(text("TEL_FAX")));
  oCelular->setText(qs(text("CELULAR")));
  oBtnWhatsApp->setEnabled(!oCelular->text().isEmpty());
  // A new customer shows no e-mails. PasteRecord clears lNew for its call so the copied row's list
  // is shown.
  oCorreos->SetCorreos(lNew ? std::string() : text("CORREOS"));
  const core::Value alta = ds.FieldGet("FECHAALTA");
  // The date is reset first, so a row without a valid date does not keep the previous row's date.
  oFechaAlta->setDate(oFechaAlta->minimumDate());
  if (alta.isDate() && !alta.asDate().isEmpty()) {
    const auto ymd = alta.asDate().ymd();
    oFechaAlta->setDate(QDate(int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day())));
  }
  oComentario->setPlainText(qs(text("COMENTARIO")));
  const int price = number("PRECIOVTA").toInt();
  // When ScanBound returns 0 for the stored price, the last item, Default, is chosen. For example,
  // a stored 7 shown to a non-supervisor, whose list has no Costo.
  if (oCbxPrecioVta->ScanBound(core::Value(price)) == 0)
    oCbxPrecioVta->setCurrentIndex(oCbxPrecioVta->count() - 1);

  // The regime is chosen before the uses are loaded, because loadUsosCFDI filters the uses by the
  // chosen regime's key.
  LoadRegimenes();
  chooseByKey(*oCbxRegimen, text("REGFISCAL"));
  LoadUsosCFDI();
  chooseByKey(*oCbxUsoCFDI, text("USOCFDI"));
  try {
    core::Value countries = data::SQLPAISCARGA(true, false, true);
    // The catalog comes as two parallel arrays, keys in [0] and names in [1]. Names get their key
    // as a prefix, so key "ABC" with name "Pais" shows as "ABC-Pais", while the bound key stays
    // "ABC" for chooseByKey.
    auto& keys = countries.asArray()[0].asArray();
    auto& names = countries.asArray()[1].asArray();
    for (size_t i = 0; i < keys.size() && i < names.size(); ++i)
      if (!trimmed(keys[i].asText()).empty())
        names[i] = core::Value(trimmed(keys[i].asText()) + "-" + names[i].asText());
    fillAddressCombo(*oCbxResFiscal, countries);
    chooseByKey(*oCbxResFiscal, text("RESFISCAL"));
  } catch (const std::exception& e) {
    // A failing country catalog is only logged, and the foreign residence keeps its previous
    // items.
    foundation::LOGDEBUG(std::string("Error ") + e.what());
  }

  if (lEstados) showAddress();
}

void tFrmEditClie::showAddress() {
  data::TDBFDataSet& ds = *oDataSet;
  auto text = [&](const char* field) {
    return ds.IsField(field) ? data::textField(ds, field) : std::string();
  };
  const AddressCombos c = combos();
  // A catalog that fails leaves its list empty; every stored name is shown all the same.
  auto guarded = [](auto step) {
    try {
      step();
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("Error ") + e.what());
    }
  };
  // The combos are filled top-down: country, states, state, the state's municipalities,
  // localities, then colonias. Each step needs the choice made above it.
  guarded([&] { fillAddressCombo(*c.oCbxPais, data::SQLPAISCARGA(false, false, true)); });
  showStored(*c.oCbxPais, text("PAIS"), text("ID_PAIS"));
  loadStates(c, false);
  guarded([&] {
    // The state is looked up by its stored name. When no key is found, or the key is not in the
    // list, the stored name is shown bound to ID_ESTADO.
    const std::string state = data::SQLESTADOIDLEE(core::Value(text("ESTADO")));
    if (state.empty() || !chooseByKey(*c.oCbxEstado, state))
      showStored(*c.oCbxEstado, text("ESTADO"), text("ID_ESTADO"));
  });
  loadStateChildren(c, false);
  showStored(*c.oCbxCiudad, text("CIUDAD"), text("ID_CIUDAD"));
  guarded([&] {
    fillAddressCombo(
        *c.oCbxLocalidad,
        data::SQLLOCALIDADCARGA(core::Value(chosenKey(*c.oCbxEstado).value_or("")), true, false, true),
        kLocalidadKeyWidth);
  });
  showStored(*c.oCbxLocalidad, text("LOCALIDAD"), text("ID_LOCALID"));
  guarded([&] {
    fillAddressCombo(*c.oCbxColonia,
                     data::SQLCOLONIACARGA(core::Value(text("CODPOSTAL")), false, false, true),
                     kColoniaKeyWidth);
  });
  showStored(*c.oCbxColonia, text("COLONIA"), text("ID_COLONIA"));
  // What the row holds is kept unless the user changes it; what the program proposes is not the row's.
  addressShown_ = addressShown(c);
  // MEX is proposed only when the row has no country name and its ID_PAIS matches no item. Because
  // the snapshot above was taken first, this proposal counts as a change and is saved.
  if (text("PAIS").empty() && !chooseByKey(*c.oCbxPais, text("ID_PAIS"))) chooseByKey(*c.oCbxPais, "MEX");
}

bool tFrmEditClie::ClaveValid() {
  const std::string key = trimmed(utf8(oClave->text()));
  // An empty key passes. When editing, the customer's own record number is excluded, so its
  // unchanged key is not reported as taken; a new customer passes 0.
  if (key.empty() || !customerKeyTaken(*oDataSet, key, lNew ? 0 : oDataSet->RecNo())) return true;
  QApplication::beep();
  foundation::ZMSGSTOP(kKeyExists);
  oClave->setFocus();
  return false;
}

void tFrmEditClie::RfcValid() {
  // The RFC is checked only when electronic invoices are enabled.
  if (!electronicInvoices()) return;
  std::string rfc = trimmed(utf8(oRFC->text()));
  // A blank RFC is skipped, as is an RFC equal to the last one checked while a regime past the
  // first item is chosen.
  if (rfc.empty() || (rfc == shownRfc_ && oCbxRegimen->currentIndex() > 0)) return;
  shownRfc_ = rfc;
  bool valid = false;
  try {
    // An exception from the structure check is treated as an invalid RFC. The warning does not
    // stop the rest of the check.
    valid = rfcStructureValid(rfc);
  } catch (const std::exception&) {
  }
  if (!valid) foundation::ZMSGWARNING(kRfcInvalid);
  // Only a new customer has its RFC cleaned and looked up in other rows. Generic RFCs are exempt
  // from the duplicate message, which only warns.
  if (lNew) {
    const std::string cleaned = rfcCleaned(rfc);
    if (cleaned != rfc) {
      oRFC->setText(qs(cleaned));
      shownRfc_ = rfc = cleaned;
    }
    if (!rfcIsGeneric(rfc) && rfcHolder(*oDataSet, {rfc}, 0)) {
      QApplication::beep();
      foundation::ZMSGSTOP(rfcExistsText(rfc));
    }
  }
  LoadRegimenes();
}

void tFrmEditClie::LoadRegimenes() {
  // The uses are reloaded only when loadRegimenes returns true.
  if (loadRegimenes(*oCbxRegimen, trimmed(utf8(oRFC->text())))) LoadUsosCFDI();
}

void tFrmEditClie::LoadUsosCFDI() {
  // With no regime chosen, the uses are loaded for an empty regime key.
  loadUsosCFDI(*oCbxUsoCFDI, trimmed(utf8(oRFC->text())), chosenKey(*oCbxRegimen).value_or(""));
}

void tFrmEditClie::PasteRecord() {
  if (aRecClipboard.empty()) return;
  pasteCustomer(*oDataSet, aRecClipboard);
  const bool wasNew = lNew;
  lNew = false;  // the list of e-mails of the copied row is shown too
  showRow();
  lNew = wasNew;
}

void tFrmEditClie::contextMenuEvent(QContextMenuEvent* event) {
  QMenu menu(this);
  QAction* paste = menu.addAction(QStringLiteral("Pegar Datos Registro"));
  // Paste is offered but disabled when the clipboard is empty. exec returns the chosen action, or
  // null when the menu is dismissed.
  paste->setEnabled(!aRecClipboard.empty());
  if (menu.exec(event->globalPos()) == paste) PasteRecord();
}

void tFrmEditClie::Grabar() {
  // lGrabando turns repeated clicks into no-ops while a save is in progress.
  if (lGrabando) return;
  // A customer without a name, or with a code the SAT does not have, could never be invoiced.
  if (const std::string refusal =
          customerRefusalText(oNombre->toPlainText().toStdString(), chosenKey(*oCbxRegimen).value_or(""),
                              chosenKey(*oCbxUsoCFDI).value_or(""));
      !refusal.empty()) {
    QApplication::beep();
    foundation::ZMSGSTOP(refusal);
    if (oNombre->toPlainText().trimmed().isEmpty())
      oNombre->setFocus();
    else
      oCbxRegimen->setFocus();
    return;
  }
  // An address typed and not added is kept as if "&Añadir" had been pressed.
  if (!oCorreos->TakeTyped()) {
    QApplication::beep();
    foundation::ZMSGSTOP(typedMailRefusal(utf8(oCorreos->oCorreo->text())));
    oFolder->setCurrentWidget(oCorreos->parentWidget());
    oCorreos->oCorreo->setFocus();
    return;
  }
  lGrabando = true;
  // The button is disabled until the save either fails back to the form or closes the window.
  oBtnGrabar->setEnabled(false);
  data::TDBFDataSet& ds = *oDataSet;
  if (lNew) {
    // The key lock lives in keyLock_. It is released on any outcome other than Assigned and kept
    // after a successful assignment.
    keyLock_ = std::make_unique<CustomerKeyLock>(ds);
    const KeyTake took = takeCustomerKey(ds, *keyLock_, utf8(oClave->text()));
    if (took != KeyTake::Assigned) {
      // Only Taken and Empty produce a message. Any other outcome other than Assigned returns
      // quietly with focus on the key.
      if (took == KeyTake::Taken || took == KeyTake::Empty) {
        QApplication::beep();
        foundation::ZMSGSTOP(kKeyExists);
      }
      keyLock_.reset();
      lGrabando = false;
      oBtnGrabar->setEnabled(true);
      oClave->setFocus();
      return;
    }
    // The key actually stored, which may differ from the typed one, is shown in the form.
    oClave->setText(qs(trimmed(ds.FieldGet("CLAVE").asText())));
  }
  auto put = [&](const char* field, const core::Value& value) {
    // Fields the table lacks are skipped, so the same form works on tables without some columns.
    if (ds.IsField(field)) ds.FieldPut(field, value);
  };
  auto text = [](const QString& s) { return core::Value(spacesCleaned(s.toStdString())); };
  std::string rfc = trimmed(utf8(oRFC->text()));
  // A blank RFC is saved as kGenericRfc.
  if (rfc.empty()) rfc = kGenericRfc;
  // The name is saved in upper case with its spaces cleaned.
  put("NOMBRE", text(oNombre->toPlainText().toUpper()));
  const int status = oStatus->checkedId();
  put("STATUS", core::Value(std::string(status == 1 ? "B" : status == 2 ? "S" : "A")));
  put("DIRECCION", text(oAddress->oCalle->text()));
  put("NOEXTERIOR", text(oAddress->oNoExterior->text()));
  put("NOINTERIOR", text(oAddress->oNoInterior->text()));
  put("CODPOSTAL", text(oAddress->oCodPostal->text()));
  put("REFERENCIA", text(oAddress->oReferencia->toPlainText()));
  put("CREDITO", core::Value(oCredito->isChecked()));
  put("LIMCREDITO", core::Value(oLimCredito->Value()));
  put("DIASCREDIT", core::Value(core::Decimal(oDiasCredit->value())));
  put("RFC", core::Value(rfc));
  put("REGFISCAL", core::Value(chosenKey(*oCbxRegimen).value_or("")));
  put("USOCFDI", core::Value(chosenKey(*oCbxUsoCFDI).value_or("")));
  put("RESFISCAL", core::Value(chosenKey(*oCbxResFiscal).value_or("")));
  put("NREGIDTRIB", text(oNRegIdTrib->text()));
  put("RET_IVA", core::Value(oRetIva->isChecked()));
  put("RET_IVATAS", core::Value(oRetIvaTas->Value()));
  put("RET_ISR", core::Value(oRetIsr->isChecked()));
  put("RET_ISRTAS", core::Value(oRetIsrTas->Value()));
  put("REPRESENTA", text(oRepresenta->text()));
  put("TELOFICINA", text(oTelOficina->text()));
  put("TELRESIDEN", text(oTelResiden->text()));
  put("TEL_FAX", text(oTelFax->text()));
  put("CELULAR", text(oCelular->text()));
  put("CORREOS", core::Value(oCorreos->Correos()));
  const int price = oCbxPrecioVta->currentIndex();
  // The price saved is the bound value of the chosen item. With no item chosen, or an index past
  // the bound values, 0 is saved.
  put("PRECIOVTA", price >= 0 && static_cast<size_t>(price) < oCbxPrecioVta->aItemsBound.size()
                       ? oCbxPrecioVta->aItemsBound[static_cast<size_t>(price)]
                       : core::Value(0));
  const QDate d = oFechaAlta->date();
  // A date still at the minimum is saved as an empty core::Date.
  put("FECHAALTA",
      core::Value(d == oFechaAlta->minimumDate() ? core::Date() : core::Date(d.year(), d.month(), d.day())));
  // Comments are saved as typed, without spacesCleaned.
  put("COMENTARIO", core::Value(oComentario->toPlainText().toStdString()));
  // When lEstados holds, the snapshot from showAddress lets combos the user did not touch keep
  // their stored name and key. Otherwise all five combos are written as they show.
  putAddressChoices(ds, combos(), lEstados ? &addressShown_ : nullptr);
  lGrabando = false;
  // lGrabando is cleared before closing with done(1), which callers can tell apart from Cancel's
  // done(2).
  done(1);
}

}  // namespace noravik::catalogs
