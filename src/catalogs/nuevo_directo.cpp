#include "catalogs/nuevo_directo.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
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
  oCorreos = new TCorreos(false, this);
  form->addRow(oCorreos);
  std::tie(oBtnGrabar, oBtnCancelar) = addSaveCancel(top, this);

  // The proposed key on a buffered new row.
  oClave->setText(QString::fromStdString(ClienteNuevo(*oDataSet)));
  if (oDataSet->AddNew()) oDataSet->FieldPut("CLAVE", core::Value(oClave->text().toStdString()));

  const bool capitals = setting("DEFAULT_Texto") == "Mayusculas" || data::capsLockOn();
  oCbxPais->addItem(capitals ? QStringLiteral("MÉXICO") : QStringLiteral("México"));
  oCbxPais->setCurrentIndex(0);
  if (const std::string pais = setting("DEFAULT_Pais"); !pais.empty())
    oCbxPais->setCurrentText(QString::fromStdString(pais));
  const AddressCombos c{oCodPostal, oCbxPais, oCbxEstado, oCbxCiudad, nullptr, oCbxLocalidad};
  loadStates(c, true);
  chooseByName(*oCbxEstado, setting("DEFAULT_Estado"));
  loadStateChildren(c, true);
  chooseByName(*oCbxCiudad, setting("DEFAULT_Municipio"));
  chooseByName(*oCbxLocalidad, setting("DEFAULT_Localidad"));
  connect(oCbxEstado, &QComboBox::activated, this, [c] { loadStateChildren(c, false); });

  connect(oClave, &QLineEdit::editingFinished, this, [this] {
    if (QApplication::focusWidget() != oBtnCancelar) ClaveValid();
  });
  connect(oRFC, &QLineEdit::editingFinished, this, [this] {
    if (QApplication::focusWidget() != oBtnCancelar) RfcValid();
  });
  connect(oBtnGrabar, &QPushButton::clicked, this, [this] { Grabar(); });
  connect(oBtnCancelar, &QPushButton::clicked, this, [this] { Cancelar(); });
}

bool TNuevoDirecto::ClaveValid() {
  const std::string key = trimmed(oClave->text().toStdString());
  if (key.empty() || !customerKeyTaken(*oDataSet, key)) return true;
  QApplication::beep();
  foundation::ZMSGSTOP(kKeyExists);
  oClave->setFocus();
  return false;
}

void TNuevoDirecto::RfcValid() {
  const std::string rfc = trimmed(oRFC->text().toStdString());
  if (rfc.empty() || rfcIsGeneric(rfc)) return;
  std::string dashed = rfc;
  for (char& ch : dashed)
    if (ch == ' ') ch = '-';
  if (rfcHolder(*oDataSet, {rfc, dashed, rfcCleaned(rfc)}, 0)) {
    QApplication::beep();
    foundation::ZMSGSTOP(rfcExistsText(rfc));
  }
}

void TNuevoDirecto::Grabar() {
  data::TDBFDataSet& ds = *oDataSet;
  if (ds.editMode() != data::EditMode::Buffered) return;
  if (const std::string refusal = customerRefusalText(oNombre->text().toStdString(), {}, {}); !refusal.empty()) {
    QApplication::beep();
    foundation::ZMSGSTOP(refusal);
    oNombre->setFocus();
    return;
  }
  CustomerKeyLock lock(ds);
  const KeyTake took = takeCustomerKey(ds, lock, oClave->text().toStdString());
  if (took != KeyTake::Assigned) {
    if (took != KeyTake::LockFailed) {
      QApplication::beep();
      foundation::ZMSGSTOP(kKeyExists);
    }
    oClave->setFocus();
    return;
  }
  auto put = [&](const char* field, const QString& text) {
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
  ds.FieldPut("CORREOS", core::Value(oCorreos->Correos()));
  ds.FieldPut("STATUS", core::Value("A"));
  if (!ds.Update()) return;  // reported by the data set
  lock.release();
  oClave->setText(QString::fromStdString(trimmed(ds.FieldGet("CLAVE").asText())));
  done(1);
}

void TNuevoDirecto::Cancelar() {
  oDataSet->Cancel();
  done(2);
}

}  // namespace noravik::catalogs
