/*
 * Builds a Carta Porte's locations page and the dialog that edits one location. The page shows
 * origin and destination rows in a grid, with the total kilometres above it, and adds or edits
 * rows through TUbicacionPartida; the first row added is an origin and any later one a
 * destination. The dialog shows its type fixed, takes a distance only for a destination, cleans up
 * the typed name and NumRegIdTrib, and accepts only when ubicacionFinEdicion finds no problem with
 * the filled row. Leer, Grabar and ValiDatos pass the rows to the locations table helpers.
 */
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "complements/carta_porte_controls.h"
#include "complements/carta_porte_windows.h"
#include "complements/dialog_parts.h"
#include "foundation/text/chars.h"
#include "ui/form_rows.h"

namespace noravik::complements {

using namespace carta_porte_controls;
using namespace dialog_parts;

using core::Decimal;
using core::Value;
using ui::formRow;

TCtaPteUbicaciones::TCtaPteUbicaciones(QWidget* parent) : CartaPorteFilas(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  oAgregar = button(this, bar, "Agregar");
  oEditar = button(this, bar, "Editar");
  oEliminar = button(this, bar, "Eliminar");
  bar->addWidget(new QLabel(QStringLiteral("Km Recorridos:"), this));
  oKmRecorridos = new ui::TNoEdit(this);
  bar->addWidget(oKmRecorridos);
  bar->addStretch();
  layout->addLayout(bar);
  oBrw = new ui::TArrayBrowse(this);
  // No column is listed as editable, so rows change only through the dialog or Eliminar.
  addColumns(*oBrw, {{ubic::Tipo, "Origen/Destino"},
                     {ubic::Id, "ID Ubicación"},
                     {ubic::Rfc, "R.F.C. "},
                     {ubic::Nombre, "Nombre"},
                     {ubic::CodPostal, "Cod.Postal"},
                     {ubic::Calle, "Calle"},
                     {ubic::NoExterior, "#.Ext."},
                     {ubic::NoInterior, "#.Int."},
                     {ubic::Colonia, "Colonia"},
                     {ubic::Localidad, "Localidad"},
                     {ubic::Referencia, "Referencia"},
                     {ubic::Municipio, "Municipio"},
                     {ubic::Estado, "Estado"},
                     {ubic::Pais, "País"},
                     {ubic::ResFiscal, "Res.Fiscal"},
                     {ubic::NumRegIdTrib, "Num.Reg.idTrib."},
                     {ubic::Fecha, "F. Entrada/Salida"},
                     {ubic::Hora, "H. Entrada/Salida"},
                     {ubic::Km, "KM Recorridos"}});
  setRows<UbicacionRow>(*oBrw, {});
  layout->addWidget(oBrw);
  layout->addWidget(editButtons());
  connect(oAgregar, &QPushButton::clicked, this, [this] { Agregar(); });
  connect(oEditar, &QPushButton::clicked, this, [this] { Editar(); });
  connect(oEliminar, &QPushButton::clicked, this, [this] { Eliminar(); });
  connect(oBrw, &QAbstractItemView::doubleClicked, this, [this] {
    // A double-click opens the edit dialog only while lNuevaCarta is not set.
    if (!lNuevaCarta) Editar();
  });
}

Decimal TCtaPteUbicaciones::UbicacionesCalcKM() {
  // The total comes from the rows alone and is shown through kmText, so 350 reads "350" and 12.5
  // reads "12.50".
  const Decimal total = complements::UbicacionesCalcKM(Filas());
  oKmRecorridos->setText(kmText(total));
  // The total is also passed to OnKmRecorridos when one is set.
  if (OnKmRecorridos) OnKmRecorridos(total);
  return total;
}

void TCtaPteUbicaciones::Leer(const DocumentoClave& clave) {
  SetClave(clave);
  std::vector<UbicacionRow> rows = Filas();
  // Stored rows are appended after any rows already in the grid, not put in their place.
  for (UbicacionRow& r : leerUbicaciones(*oTablas.ubicaciones, clave)) rows.push_back(std::move(r));
  SetFilas(rows);
}

void TCtaPteUbicaciones::Grabar(const DocumentoClave& clave) {
  grabarUbicaciones(*oTablas.ubicaciones, clave, Filas());
}

std::string TCtaPteUbicaciones::ValiDatos() const {
  return ubicacionesValiDatos(Filas());
}

bool TCtaPteUbicaciones::editRow(UbicacionRow& row, const QString& banner) {
  TUbicacionPartida dialog(this);
  dialog.oBanner->setText(banner);
  // Origin rows open as origin and every other row as destination, which also decides whether the
  // distance can be typed.
  dialog.SetTipo(esOrigen(row) ? kOrigen : kDestino);
  dialog.Leer(row);
  if (dialog.Activate() != 1) return false;
  dialog.Guardar(row);
  return true;
}

void TCtaPteUbicaciones::Agregar() {
  // With no rows yet the new location is an origin; any later one is a destination, whatever rows
  // came before.
  agregarFila(nuevaUbicacion(Filas().empty() ? kOrigen : kDestino),
              [this](UbicacionRow& row) { return editRow(row, QStringLiteral("Nueva Ubicación")); });
}

void TCtaPteUbicaciones::Editar() {
  editarFila([this](UbicacionRow& row) { return editRow(row, QStringLiteral("Ubicación")); });
}

// ---- location dialog ----

TUbicacionPartida::TUbicacionPartida(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Ubicación"));
  auto* layout = new QVBoxLayout(this);
  oBanner = new QLabel(QStringLiteral("Ubicación"), this);
  layout->addWidget(oBanner);
  auto* form = new QFormLayout;
  oTipo = formRow(form, "Tipo:", new ui::TComboBox(this));
  oTipo->addItem(QString::fromUtf8(kOrigen));
  oTipo->addItem(QString::fromUtf8(kDestino));
  // The type is shown but cannot be changed by the user; only SetTipo sets it.
  oTipo->setEnabled(false);
  oId = formRow(form, "ID:", edit(this, 20));
  oFecha = formRow(form, "Fecha y Hora:", edit(this, 10));
  oHora = formRow(form, "", edit(this, 8));
  // Through this mask an untouched field reads "::", which Guardar maps to no time.
  oHora->setInputMask(QStringLiteral("99:99:99"));
  oDistancia = formRow(form, "Distancia Km:", number(this, "999,999,999"));
  oRfc = formRow(form, "R.F.C.:", edit(this, 15));
  oNombre = formRow(form, "Nombre:", edit(this, 100));
  oResFiscal = formRow(form, "Residencia Fiscal:", edit(this, 40));
  oNumRegIdTrib = formRow(form, "Número de Registro de Identidad Fiscal:", edit(this, 40));
  oEstacion = formRow(form, "Estación:", edit(this, 8));
  oNavegacion = formRow(form, "Navegación/Tráfico:", edit(this, 10));
  layout->addLayout(form);
  oDireccion = new catalogs::TDireccion(this);
  oDireccion->cTipo = "U";
  layout->addWidget(oDireccion);
  std::tie(oGuardar, oDescartar) =
      dialogButtons(this, layout, "Guardar", "Descartar", [this] { GuardarClick(); });
  for (ui::TEdit* e : {oNombre, oNumRegIdTrib})
    connect(e, &QLineEdit::editingFinished, this,
            [e] { e->setText(q(cleanTypedText(e->text().toStdString()))); });
}

void TUbicacionPartida::SetTipo(const std::string& tipo) {
  oTipo->setCurrentIndex(tipo == kOrigen ? 0 : 1);
  // cOrigDestino gets "OR" for an origin and "DE" for anything else.
  cOrigDestino = tipo == kOrigen ? "OR" : "DE";
  // Only a destination takes a distance; for an origin the field is disabled.
  oDistancia->setEnabled(tipo == kDestino);
}

void TUbicacionPartida::Leer(const UbicacionRow& r) {
  const core::Date fecha = r.date(ubic::Fecha);
  // An empty date shows as blank instead of as a formatted empty date.
  oFecha->setText(fecha.isEmpty() ? QString() : q(fecha.toString()));
  oHora->setText(q(r.text(ubic::Hora)));
  oId->setText(q(r.text(ubic::Id)));
  oDistancia->SetNumber(r.number(ubic::Km));
  oResFiscal->setText(q(r.text(ubic::ResFiscal)));
  oNumRegIdTrib->setText(q(r.text(ubic::NumRegIdTrib)));
  oRfc->setText(q(r.text(ubic::Rfc)));
  oNombre->setText(q(r.text(ubic::Nombre)));
  oEstacion->setText(q(r.text(ubic::NumEstacion)));
  oNavegacion->setText(q(r.text(ubic::NavTrafico)));
  // Address fields come from the row through LeerDir and go back through GuardarDir in Guardar.
  oDireccion->LeerArray(LeerDir(r));
}

void TUbicacionPartida::Guardar(UbicacionRow& r) const {
  // The type is saved as the combo's text, kOrigen or kDestino.
  r[ubic::Tipo] = Value(s(oTipo->currentText()));
  r[ubic::Id] = Value(s(oId->text()));
  // Text that is not a readable date is saved as an empty Date, through dateOf.
  r[ubic::Fecha] = Value(dateOf(oFecha));
  const std::string hora = s(oHora->text());
  // An untouched time field reads "::" through its mask and is saved as an empty string.
  r[ubic::Hora] = Value(hora == "::" ? std::string() : hora);
  // A disabled distance, as for an origin, is saved as zero whatever it shows.
  r[ubic::Km] = Value(oDistancia->isEnabled() ? oDistancia->Value() : Decimal(0));
  r[ubic::ResFiscal] = Value(s(oResFiscal->text()));
  r[ubic::NumRegIdTrib] = Value(s(oNumRegIdTrib->text()));
  r[ubic::Rfc] = Value(s(oRfc->text()));
  r[ubic::Nombre] = Value(s(oNombre->text()));
  r[ubic::NumEstacion] = Value(s(oEstacion->text()));
  r[ubic::NavTrafico] = Value(s(oNavegacion->text()));
  GuardarDir(r, oDireccion->GuardarArray());
}

void TUbicacionPartida::GuardarClick() {
  // The check runs on a fresh row filled from the dialog, so the row being edited is written only
  // after editRow sees the dialog accepted.
  UbicacionRow row = nuevaUbicacion();
  Guardar(row);
  if (const auto problem = ubicacionFinEdicion(row)) {
    // Any problem text is shown and keeps the dialog open.
    foundation::ZMSGSTOP(*problem, kTitulo);
    return;
  }
  done(1);
}

}  // namespace noravik::complements
