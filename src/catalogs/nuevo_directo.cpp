/*
 * Adds one customer through a single form. The constructor puts the data set on a buffered new row
 * with the proposed key, fills the address combos from the default settings, and links the RFC to
 * the regime and CFDI-use combos. Leaving the key or the RFC warns about duplicates, but only
 * Grabar enforces rules. Grabar first runs refused(), which checks the required and invoice data.
 * It then takes the key again under CustomerKeyLock, writes the fields and calls Update. The form
 * closes with 1 after a written row and with 2 through Cancelar; its close box is taken off.
 */
#include "catalogs/nuevo_directo.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <initializer_list>
#include <tuple>

#include "catalogs/customer_rules.h"
#include "catalogs/direccion.h"
#include "catalogs/form_parts.h"
#include "data/catsat_readers.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "ui/form_rows.h"

namespace noravik::catalogs {

using ui::formRow;

namespace {

std::string trimmed(std::string_view s) {
  return std::string(foundation::trimBlanks(s));
}

std::string setting(const char* name) {
  return foundation::appdataGet<std::string>(name, std::string());
}

}  // namespace

TNuevoDirecto::TNuevoDirecto(std::shared_ptr<data::TDBFDataSet> dataSet, QWidget* parent)
    : ui::TForm(parent), oDataSet(std::move(dataSet)) {
  setWindowTitle(QStringLiteral("Nuevo Cliente"));
  setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
  auto* top = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  top->addLayout(form);
  // Every edit goes through newEdit, and among them only the name keeps its text as typed; all the
  // others turn it to capitals.
  auto edit = [this](int maxLength, bool caps) { return newEdit(this, maxLength, caps); };
  oClave = formRow(form, "Clave:", edit(customerKeyWidth(), true));
  oNombre = formRow(form, "Nombre:", edit(40, false));
  oDireccion = formRow(form, "Calle:", edit(60, true));
  oColonia = formRow(form, "Colonia:", edit(60, true));
  oCodPostal = formRow(form, "C.P.:", edit(5, true));
  oNoExterior = formRow(form, "No. Ext.:", edit(7, true));
  oNoInterior = formRow(form, "No. Int.:", edit(7, true));
  oReferencia = formRow(form, "Referencia:", new QPlainTextEdit(this));
  oReferencia->setMaximumHeight(50);
  oCbxPais = formRow(form, "País:", new ui::TComboBox(this));
  oCbxEstado = formRow(form, "Estado:", new ui::TComboBox(this));
  oCbxCiudad = formRow(form, "Municipio:", new ui::TComboBox(this));
  oCbxLocalidad = formRow(form, "Localidad:", new ui::TComboBox(this));
  oRFC = formRow(form, "RFC:", edit(15, true));
  oCURP = formRow(form, "CURP:", edit(18, true));
  oCbxRegimen = formRow(form, "Régimen Fiscal:", new ui::TComboBox(this));
  oCbxUsoCFDI = formRow(form, "Uso de CFDi:", new ui::TComboBox(this));
  oCorreos = new TCorreos(false, this);
  form->addRow(oCorreos);
  std::tie(oBtnGrabar, oBtnCancelar) = addSaveCancel(top, this);
  // What the invoice will ask for.
  for (QWidget* field :
       std::initializer_list<QWidget*>{oNombre, oDireccion, oColonia, oCodPostal, oNoExterior, oCbxPais,
                                       oCbxEstado, oCbxCiudad, oRFC, oCbxRegimen, oCbxUsoCFDI})
    if (QWidget* label = form->labelForField(field)) label->setStyleSheet(QStringLiteral("color: red"));

  // The proposed key on a buffered new row.
  oClave->setText(QString::fromStdString(ClienteNuevo(*oDataSet)));
  // The key goes into CLAVE only when AddNew succeeds. Grabar works only while the data set is in
  // buffered mode.
  if (oDataSet->AddNew()) oDataSet->FieldPut("CLAVE", core::Value(oClave->text().toStdString()));

  // Capitals come from the DEFAULT_Texto setting or from caps lock being on when the form opens.
  // They decide how the country entry is spelled.
  const bool capitals = setting("DEFAULT_Texto") == "Mayusculas" || data::capsLockOn();
  oCbxPais->addItem(capitals ? QStringLiteral("MÉXICO") : QStringLiteral("México"));
  oCbxPais->setCurrentIndex(0);
  if (const std::string pais = setting("DEFAULT_Pais"); !pais.empty())
    oCbxPais->setCurrentText(QString::fromStdString(pais));
  // The combos load in order: states first, then the chosen state's children. Each default is
  // chosen by name only after its list exists. One slot of the group is left null.
  const AddressCombos c{oCodPostal, oCbxPais, oCbxEstado, oCbxCiudad, nullptr, oCbxLocalidad};
  loadStates(c, true);
  chooseByName(*oCbxEstado, setting("DEFAULT_Estado"));
  loadStateChildren(c, true);
  chooseByName(*oCbxCiudad, setting("DEFAULT_Municipio"));
  chooseByName(*oCbxLocalidad, setting("DEFAULT_Localidad"));
  // Only a pick by the user (activated) reloads the state's children, so the choices made in code
  // above do not trigger a reload.
  connect(oCbxEstado, &QComboBox::activated, this, [c] { loadStateChildren(c, false); });

  // When focus moves to "&Cancelar", the check is skipped, so the user can leave without meeting
  // the stop box.
  connect(oClave, &QLineEdit::editingFinished, this, [this] {
    if (QApplication::focusWidget() != oBtnCancelar) ClaveValid();
  });
  connect(oRFC, &QLineEdit::editingFinished, this, [this] {
    if (QApplication::focusWidget() != oBtnCancelar) RfcValid();
  });
  connect(oRFC, &QLineEdit::textChanged, this, [this] {
    // Each RFC change reloads the regimes. Only when they did load, for an RFC of 12 or 13
    // characters, are the CFDI uses reloaded for the chosen regime.
    if (loadRegimenes(*oCbxRegimen, trimmed(oRFC->text().toStdString())))
      loadUsosCFDI(*oCbxUsoCFDI, trimmed(oRFC->text().toStdString()), chosenKey(*oCbxRegimen).value_or(""));
  });
  connect(oCbxRegimen, &QComboBox::currentIndexChanged, this, [this] {
    loadUsosCFDI(*oCbxUsoCFDI, trimmed(oRFC->text().toStdString()), chosenKey(*oCbxRegimen).value_or(""));
  });
  connect(oBtnGrabar, &QPushButton::clicked, this, [this] { Grabar(); });
  connect(oBtnCancelar, &QPushButton::clicked, this, [this] { Cancelar(); });
}

bool TNuevoDirecto::ClaveValid() {
  const std::string key = trimmed(oClave->text().toStdString());
  // A blank key passes here. The key is taken for real only in Grabar, under the lock.
  if (key.empty() || !customerKeyTaken(*oDataSet, key)) return true;
  QApplication::beep();
  foundation::ZMSGSTOP(kKeyExists);
  oClave->setFocus();
  return false;
}

void TNuevoDirecto::RfcValid() {
  const std::string rfc = trimmed(oRFC->text().toStdString());
  // Blank and generic RFCs are not looked up. Others are searched as typed, with spaces turned to
  // dashes, and as rfcCleaned returns them; for example, "ABC 123" is also searched as "ABC-123".
  if (rfc.empty() || rfcIsGeneric(rfc)) return;
  std::string dashed = rfc;
  for (char& ch : dashed)
    if (ch == ' ') ch = '-';
  // A duplicate RFC only warns. The RFC stays in the box, and refused() does not look at
  // duplicates.
  if (rfcHolder(*oDataSet, {rfc, dashed, rfcCleaned(rfc)}, 0)) {
    QApplication::beep();
    foundation::ZMSGSTOP(rfcExistsText(rfc));
  }
}

// Returns true after telling the user why and putting focus on the control to fix. The checks run
// in order and stop at the first reason: customerRefusalText; then, with CFD_FacturaElectronica
// set to "Si", the invoice data and the RFC structure; then the typed e-mail.
bool TNuevoDirecto::refused() {
  const std::string nombre = oNombre->text().toStdString();
  const std::string regimen = chosenKey(*oCbxRegimen).value_or("");
  std::string why = customerRefusalText(nombre, regimen, chosenKey(*oCbxUsoCFDI).value_or(""));
  // Focus goes by default to the name when it is blank, otherwise to the regime combo. The invoice
  // checks below point it at the control of the missing field.
  QWidget* at = trimmed(nombre).empty() ? static_cast<QWidget*>(oNombre) : oCbxRegimen;
  if (why.empty() && setting("CFD_FacturaElectronica") == "Si") {
    const std::string rfc = trimmed(oRFC->text().toStdString());
    const InvoiceCustomer c{rfc,
                            nombre,
                            oDireccion->text().toStdString(),
                            oNoExterior->text().toStdString(),
                            oColonia->text().toStdString(),
                            oCbxCiudad->currentText().toStdString(),
                            oCbxEstado->currentText().toStdString(),
                            oCbxPais->currentText().toStdString(),
                            oCodPostal->text().toStdString(),
                            regimen};
    const std::pair<const char*, QWidget*> controls[] = {{"RFC", oRFC},
                                                         {"NOMBRE", oNombre},
                                                         {"DIRECCION", oDireccion},
                                                         {"NOEXTERIOR", oNoExterior},
                                                         {"COLONIA", oColonia},
                                                         {"CIUDAD", oCbxCiudad},
                                                         {"ESTADO", oCbxEstado},
                                                         {"PAIS", oCbxPais},
                                                         {"CODPOSTAL", oCodPostal},
                                                         {"REGFISCAL", oCbxRegimen}};
    if (const auto missing = invoiceDatumMissing(c)) {
      why = missing->message + "\r\nCorrija y Reintente.";
      // missing->field names a data field, which the table maps to its control. A field missing
      // from the table leaves the earlier focus target.
      for (const auto& [field, control] : controls)
        if (missing->field == field) at = control;
    } else if (!rfcStructureValid(rfc)) {
      why = "Dato R.F.C. Mal estructurado (XXXX999999XXX).\r\nCorrija y Reintente.";
      at = oRFC;
    }
  }
  // TakeTyped runs only when nothing else refused. It may move a typed address into the list
  // before the list is written.
  if (why.empty() && !oCorreos->TakeTyped()) {
    why = typedMailRefusal(oCorreos->oCorreo->text().toStdString());
    at = oCorreos->oCorreo;
  }
  if (why.empty()) return false;
  QApplication::beep();
  foundation::ZMSGSTOP(why);
  at->setFocus();
  return true;
}

void TNuevoDirecto::Grabar() {
  data::TDBFDataSet& ds = *oDataSet;
  // Nothing happens unless a buffered row is held and refused() lets it through.
  if (ds.editMode() != data::EditMode::Buffered || refused()) return;
  // The key is taken again under the lock at the moment of saving. After Update, the key is read
  // back from CLAVE so the edit shows what was written.
  CustomerKeyLock lock(ds);
  const KeyTake took = takeCustomerKey(ds, lock, oClave->text().toStdString());
  if (took != KeyTake::Assigned) {
    // A lock failure gets no stop box here, only the focus move. Other refusals show the
    // key-exists box.
    if (took != KeyTake::LockFailed) {
      QApplication::beep();
      foundation::ZMSGSTOP(kKeyExists);
    }
    oClave->setFocus();
    return;
  }
  auto put = [&](const char* field, const QString& text) {
    // Only fields the table has are written, each through spacesCleaned. CORREOS and STATUS below
    // are written without that check.
    if (ds.IsField(field)) ds.FieldPut(field, core::Value(spacesCleaned(text.toStdString())));
  };
  put("NOMBRE", oNombre->text());
  put("DIRECCION", oDireccion->text());
  put("COLONIA", oColonia->text());
  put("CODPOSTAL", oCodPostal->text());
  put("NOEXTERIOR", oNoExterior->text());
  put("NOINTERIOR", oNoInterior->text());
  put("REFERENCIA", oReferencia->toPlainText());
  put("PAIS", oCbxPais->currentText());
  put("ESTADO", oCbxEstado->currentText());
  put("CIUDAD", oCbxCiudad->currentText());
  put("LOCALIDAD", oCbxLocalidad->currentText());
  put("RFC", oRFC->text());
  put("CURP", oCURP->text());
  put("REGFISCAL", QString::fromStdString(chosenKey(*oCbxRegimen).value_or("")));
  put("USOCFDI", QString::fromStdString(chosenKey(*oCbxUsoCFDI).value_or("")));
  ds.FieldPut("CORREOS", core::Value(oCorreos->Correos()));
  // STATUS is always written as "A" for a customer added here.
  ds.FieldPut("STATUS", core::Value("A"));
  if (!ds.Update()) return;  // reported by the data set
  // The lock is released early only after a successful Update. When Update fails, the form stays
  // open on its buffered row.
  lock.release();
  oClave->setText(QString::fromStdString(trimmed(ds.FieldGet("CLAVE").asText())));
  done(1);
}

void TNuevoDirecto::Cancelar() {
  // Cancel drops the buffered new row before the form closes with 2.
  oDataSet->Cancel();
  done(2);
}

}  // namespace noravik::catalogs
