/*
 * Builds the Carta Porte capture and edit windows. The locations, goods and transport-figure pages
 * derive from CartaPorteFilas and keep their rows in an array grid. They read, validate and save
 * through free functions over their CartaPorteTablas, and two dialogs edit one location or goods
 * row. TCompCartaPorte hosts all three pages under a header and gathers them into one
 * CartaPorteCaptura. TCtaporteEdit hosts one page, built by the factory in
 * registerComplementWindows from properties that the submenu's launch sets on the parent.
 * Anonymous helpers convert grid arrays to rows and fill combos from SAT catalogs.
 */
#include "complements/carta_porte_windows.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMdiArea>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <iterator>
#include <regex>
#include <tuple>

#include "complements/dialog_parts.h"
#include "data/catsat_readers.h"
#include "data/dataset_open.h"
#include "data/datasource_dbf.h"
#include "data/row_fields.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "platform/core/check.h"
#include "platform/core/error.h"
#include "ui/form_rows.h"

namespace noravik::complements {

using namespace dialog_parts;

using core::Decimal;
using core::Value;
using ui::formRow;

namespace {

constexpr const char* kTitulo = "Carta Porte";

using namespace dialog_parts;

ui::TEdit* edit(QWidget* parent, int maxLength = 0) {
  auto* e = new ui::TEdit(parent);
  // A length of 0 or less leaves the widget's default limit in place.
  if (maxLength > 0) e->setMaxLength(maxLength);
  return e;
}

ui::TMaskEdit* number(QWidget* parent, const char* picture) {
  auto* e = new ui::TMaskEdit(parent);
  // The picture is a digit mask such as "999,999,999". Callers read and set these fields through
  // Value and SetNumber.
  e->SetPicture(picture);
  return e;
}

template <class Row>
std::vector<Row> rowsOf(const ui::TArrayBrowse& grid) {
  std::vector<Row> rows;
  const Value& all = grid.Array();
  // A grid whose content is not an array reads as no rows instead of failing.
  if (!all.isArray()) return rows;
  for (const Value& r : all.asArray()) rows.push_back(Row::fromValue(r));
  return rows;
}

template <class Row>
void setRows(ui::TArrayBrowse& grid, const std::vector<Row>& rows) {
  core::Array all;
  // The whole array is rebuilt and replaced on each call, so a caller passes the complete row
  // list, not a change.
  for (const Row& r : rows) all.push_back(r.toValue());
  grid.SetArray(Value::array(std::move(all)));
  grid.Refresh();
}

void addColumns(ui::TArrayBrowse& grid, std::initializer_list<std::pair<int, const char*>> columns,
                std::initializer_list<int> editable = {}) {
  // Each pair is an array position and its header. Columns appear in list order whatever their
  // positions. A column is editable only when its position is also in editable, so an empty list
  // gives a read-only grid.
  for (const auto& [pos, header] : columns) {
    ui::TArrayBrwColumn c;
    c.cHeader = QString::fromUtf8(header);
    c.nIndex = pos;
    c.lEditable = std::find(editable.begin(), editable.end(), pos) != editable.end();
    grid.AddColumn(c);
  }
}

// The grid's current row among `rows` (0-based), or nothing.
template <class Row>
std::optional<size_t> currentIndex(const ui::TArrayBrowse& grid, const std::vector<Row>& rows) {
  const int current = grid.CurrentRow();
  // CurrentRow is 1-based. 0 gives nothing, and so does 4 when there are 3 rows, while 2 gives
  // index 1.
  if (current < 1 || current > static_cast<int>(rows.size())) return std::nullopt;
  return static_cast<size_t>(current - 1);
}

// Distances are whole kilometres as a rule; a fraction is shown when there is one.
QString kmText(const Decimal& km) {
  // 120 shows as "120", while 120.5 shows as "120.50".
  return q(km.round(0) == km ? km.round(0).toFixed(0) : km.toFixed(2));
}

core::Date dateOf(const ui::TEdit* e) {
  // Empty or unreadable text gives a default Date rather than an error.
  return core::Date::fromText(s(e->text())).value_or(core::Date());
}

// A combo over a SAT catalog's {keys, descriptions}: an empty first item (no key), then the
// descriptions with their keys bound. A catalog that cannot be read leaves only the empty item.
ui::TComboBox* catalogCombo(QWidget* parent, const Value& pairs) {
  auto* combo = new ui::TComboBox(parent);
  catalogs::fillAddressCombo(*combo, pairs);
  // The blank item is inserted only when the catalog did not already begin with an empty key, so a
  // catalog that has one still shows a single blank. aItemsBound stays parallel to the items, with
  // index 0 bound to the empty key.
  if (combo->aItemsBound.empty() || !combo->aItemsBound.front().asText().empty()) {
    combo->insertItem(0, QString());
    combo->aItemsBound.insert(combo->aItemsBound.begin(), Value(std::string()));
  }
  combo->setCurrentIndex(0);
  return combo;
}

ui::TComboBox* satCombo(QWidget* parent,
                        Value (*reader)(const Value&, const Value&, const Value&, bool, const Value&)) {
  // The reader is asked for its clave and descripcion columns.
  return catalogCombo(parent, reader(Value::array({"clave", "descripcion"}), {}, {}, true, {}));
}

// Chooses the item bound to the key. A stored key the catalog no longer lists is kept as an item of
// its own, so that saving again does not lose it.
void chooseKey(ui::TComboBox& combo, const std::string& key) {
  if (key.empty()) {
    // An empty key selects the blank item, or nothing (-1) when the combo has no items at all.
    combo.setCurrentIndex(combo.aItemsBound.empty() ? -1 : 0);
    return;
  }
  if (catalogs::chooseByKey(combo, key)) return;
  // The unlisted key becomes both the item's text and its bound value.
  combo.addItem(q(key));
  combo.aItemsBound.push_back(Value(key));
  combo.setCurrentIndex(combo.count() - 1);
}

// A grid column's choice list from a SAT catalog's {keys, descriptions}, numeric keys zero-filled to
// the key's width; a catalog that cannot be read gives none (the column then takes a typed key).
std::vector<std::pair<std::string, std::string>> catalogChoices(const Value& pairs, int keyWidth) {
  std::vector<std::pair<std::string, std::string>> choices;
  // Anything other than exactly two arrays, keys then descriptions, gives an empty list.
  if (!pairs.isArray() || pairs.asArray().size() != 2 || !pairs.asArray()[0].isArray() ||
      !pairs.asArray()[1].isArray())
    return choices;
  const core::Array& keys = pairs.asArray()[0].asArray();
  const core::Array& names = pairs.asArray()[1].asArray();
  // The shorter of the two arrays bounds the loop, and keys that satKey turns empty are skipped.
  for (size_t i = 0; i < keys.size() && i < names.size(); ++i) {
    const std::string key = catalogs::satKey(positionText(keys[i]), keyWidth);
    if (!key.empty()) choices.emplace_back(key, positionText(names[i]));
  }
  return choices;
}

std::string keyOf(const ui::TComboBox& combo) {
  // When no key is chosen this reads as an empty string, so the saved field is blank.
  return catalogs::chosenKey(combo).value_or(std::string());
}

}  // namespace

// ---- pages ----

QWidget* CartaPortePage::editButtons() {
  auto* box = new QWidget(this);
  auto* bar = new QHBoxLayout(box);
  bar->setContentsMargins(0, 0, 0, 0);
  auto* descartar = button(box, bar, "Descartar");
  auto* grabar = button(box, bar, "Grabar");
  connect(descartar, &QPushButton::clicked, this, [this] { closeHost(2); });
  connect(grabar, &QPushButton::clicked, this, [this] {
    // Validation comes first, and its text blocks the save with the form still open. A core::Error
    // from Grabar is reported the same way, and only a finished save closes with 1. Discard closes
    // with 2.
    const std::string problems = ValiDatos();
    if (!problems.empty()) {
      foundation::ZMSGSTOP(problems, kTitulo);
      return;
    }
    try {
      Grabar(Clave());
    } catch (const core::Error& e) {
      foundation::ZMSGSTOP("No se pudo grabar la Carta Porte:\r\n" + e.description(), kTitulo);
      return;
    }
    closeHost(1);
  });
  // Hidden on a new carta; SetNuevaCarta later shows or hides it through oEditBar.
  box->setVisible(!lNuevaCarta);
  oEditBar = box;
  return box;
}

void CartaPortePage::SetClave(const DocumentoClave& clave) {
  cTipo = clave.tipo, cAlmacen = clave.almacen, cSerie = clave.serie, cFolio = clave.folio;
}

void CartaPortePage::SetNuevaCarta(bool nueva) {
  lNuevaCarta = nueva;
  if (oEditBar) oEditBar->setVisible(!nueva);
}

void CartaPortePage::closeHost(int result) {
  // Closes the nearest TForm ancestor; a page outside any form ignores the call.
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* form = qobject_cast<ui::TForm*>(w)) {
      form->done(result);
      return;
    }
}

template <class Row>
std::vector<Row> CartaPorteFilas<Row>::Filas() const {
  return rowsOf<Row>(*oBrw);
}

template <class Row>
void CartaPorteFilas<Row>::SetFilas(const std::vector<Row>& rows) {
  setRows(*oBrw, rows);
  FilasCambiadas();
}

template <class Row>
void CartaPorteFilas<Row>::Eliminar() {
  auto rows = Filas();
  // Row 3 of 5 erases index 2; with no current row nothing changes.
  if (const auto at = currentIndex(*oBrw, rows)) {
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*at));
    SetFilas(rows);
  }
}

template <class Row>
bool CartaPorteFilas<Row>::agregarFila(Row row, const std::function<bool(Row&)>& edit) {
  // The edit runs on the new row before anything is added, so a cancelled edit leaves the grid as
  // it was.
  if (!edit(row)) return false;
  std::vector<Row> rows = Filas();
  rows.push_back(std::move(row));
  SetFilas(rows);
  // GoToRow is 1-based, so rows.size() selects the row just appended.
  oBrw->GoToRow(static_cast<int>(rows.size()));
  return true;
}

template <class Row>
void CartaPorteFilas<Row>::editarFila(const std::function<bool(Row&)>& edit) {
  auto rows = Filas();
  const auto at = currentIndex(*oBrw, rows);
  // The edit works on a copy of the full list, which is written back only when the edit returns
  // true. The cursor then goes back to the same 1-based row.
  if (!at || !edit(rows[*at])) return;
  SetFilas(rows);
  oBrw->GoToRow(static_cast<int>(*at) + 1);
}

template class CartaPorteFilas<UbicacionRow>;
template class CartaPorteFilas<FiguraRow>;
template class CartaPorteFilas<MercanciaRow>;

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
  // The location columns are read-only in the grid, so rows change only through the dialog or
  // Eliminar.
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
  // Starting with an empty array makes Filas empty, so the first Agregar proposes an origin.
  setRows<UbicacionRow>(*oBrw, {});
  layout->addWidget(oBrw);
  layout->addWidget(editButtons());
  connect(oAgregar, &QPushButton::clicked, this, [this] { Agregar(); });
  connect(oEditar, &QPushButton::clicked, this, [this] { Editar(); });
  connect(oEliminar, &QPushButton::clicked, this, [this] { Eliminar(); });
  connect(oBrw, &QAbstractItemView::doubleClicked, this, [this] {
    // Double-click edits only outside a new carta; the buttons stay active either way.
    if (!lNuevaCarta) Editar();
  });
}

Decimal TCtaPteUbicaciones::UbicacionesCalcKM() {
  // The total is computed from all rows. Besides the page's own field, it goes to OnKmRecorridos,
  // which TCompCartaPorte uses to mirror it in its header.
  const Decimal total = complements::UbicacionesCalcKM(Filas());
  oKmRecorridos->setText(kmText(total));
  if (OnKmRecorridos) OnKmRecorridos(total);
  return total;
}

void TCtaPteUbicaciones::Leer(const DocumentoClave& clave) {
  SetClave(clave);
  std::vector<UbicacionRow> rows = Filas();
  // Stored rows are appended after any rows already in the grid instead of replacing them.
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
  // The dialog's type combo is disabled, so the row's current type decides origin or destination
  // here. The row changes only when the dialog returns 1.
  dialog.SetTipo(esOrigen(row) ? kOrigen : kDestino);
  dialog.Leer(row);
  if (dialog.Activate() != 1) return false;
  dialog.Guardar(row);
  return true;
}

void TCtaPteUbicaciones::Agregar() {
  // The first row proposed is the origin, and every later one is a destination.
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
  // Disabled, so only SetTipo changes the type.
  oTipo->setEnabled(false);
  oId = formRow(form, "ID:", edit(this, 20));
  oFecha = formRow(form, "Fecha y Hora:", edit(this, 10));
  oHora = formRow(form, "", edit(this, 8));
  // With this mask an empty edit reads back as "::", which Guardar stores as an empty time.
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
  // The name and tax registration pass through cleanTypedText as soon as editing finishes.
  for (ui::TEdit* e : {oNombre, oNumRegIdTrib})
    connect(e, &QLineEdit::editingFinished, this,
            [e] { e->setText(q(cleanTypedText(e->text().toStdString()))); });
}

void TUbicacionPartida::SetTipo(const std::string& tipo) {
  oTipo->setCurrentIndex(tipo == kOrigen ? 0 : 1);
  // The distance is enabled only for a destination, so Guardar stores 0 km for an origin.
  cOrigDestino = tipo == kOrigen ? "OR" : "DE";
  oDistancia->setEnabled(tipo == kDestino);
}

void TUbicacionPartida::Leer(const UbicacionRow& r) {
  const core::Date fecha = r.date(ubic::Fecha);
  // An empty date shows as a blank field rather than as a default date's text.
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
  oDireccion->LeerArray(LeerDir(r));
}

void TUbicacionPartida::Guardar(UbicacionRow& r) const {
  r[ubic::Tipo] = Value(s(oTipo->currentText()));
  r[ubic::Id] = Value(s(oId->text()));
  r[ubic::Fecha] = Value(dateOf(oFecha));
  const std::string hora = s(oHora->text());
  r[ubic::Hora] = Value(hora == "::" ? std::string() : hora);
  // A disabled distance field, as on an origin, stores 0 whatever it shows.
  r[ubic::Km] = Value(oDistancia->isEnabled() ? oDistancia->Value() : Decimal(0));
  r[ubic::ResFiscal] = Value(s(oResFiscal->text()));
  r[ubic::NumRegIdTrib] = Value(s(oNumRegIdTrib->text()));
  r[ubic::Rfc] = Value(s(oRfc->text()));
  r[ubic::Nombre] = Value(s(oNombre->text()));
  r[ubic::NumEstacion] = Value(s(oEstacion->text()));
  r[ubic::NavTrafico] = Value(s(oNavegacion->text()));
  // GuardarDir merges the address fields into the row from TDireccion's array.
  GuardarDir(r, oDireccion->GuardarArray());
}

void TUbicacionPartida::GuardarClick() {
  // Checks a fresh row filled from the dialog, not the caller's row; the caller's row is written
  // by Guardar after Activate returns 1. If a problem is found, the dialog stays open.
  UbicacionRow row = nuevaUbicacion();
  Guardar(row);
  if (const auto problem = ubicacionFinEdicion(row)) {
    foundation::ZMSGSTOP(*problem, kTitulo);
    return;
  }
  done(1);
}

// ---- figures ----

TCtaPteFigTransporte::TCtaPteFigTransporte(QWidget* parent) : CartaPorteFilas(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  oAgregar = button(this, bar, "Agregar");
  oEliminar = button(this, bar, "Eliminar");
  bar->addStretch();
  layout->addLayout(bar);
  oBrw = new ui::TArrayBrowse(this);
  // Every column in this grid is editable in place, because the second list repeats each position.
  addColumns(*oBrw,
             {{fig::Figura, "FiguraTransporte"},
              {fig::Rfc, "R.F.C."},
              {fig::Nombre, "Nombre"},
              {fig::Licencia, "Núm. Licencia"},
              {fig::ResFiscal, "Res.Fiscal"},
              {fig::NumRegIdTrib, "Núm.Reg.Id.Tributria"},
              {fig::ParteTransporte, "Part/Transporte"},
              {fig::CodPostal, "Cód. Postal"},
              {fig::Calle, "Calle"},
              {fig::NoExterior, "Núm.Ext."},
              {fig::NoInterior, "Núm.Int."},
              {fig::Colonia, "Colonia"},
              {fig::Localidad, "Localidad"},
              {fig::Referencia, "Referencia"},
              {fig::Municipio, "Municipio"},
              {fig::Estado, "Estado"},
              {fig::Pais, "País"}},
             {fig::Figura, fig::Rfc, fig::Nombre, fig::Licencia, fig::ResFiscal, fig::NumRegIdTrib,
              fig::ParteTransporte, fig::CodPostal, fig::Calle, fig::NoExterior, fig::NoInterior,
              fig::Colonia, fig::Localidad, fig::Referencia, fig::Municipio, fig::Estado, fig::Pais});
  for (ui::TArrayBrwColumn& c : oBrw->Columns()) {
    if (c.nIndex == fig::Figura)
      c.aChoices = catalogChoices(
          data::SATFIGURATRANSPORTEARRAY(Value::array({"clave", "descripcion"}), {}, {}, false, {}), 2);
    if (c.nIndex == fig::Licencia)  // only a driver carries a licence
      c.bEditWhen = [](const core::Array& row) {
        return licenciaEditable(FiguraRow::fromValue(Value::array(row)));
      };
    if (c.nIndex == fig::Rfc)
      c.OnBtnClicF3 = [this](ui::TArrayBrowse&, const Value&) {
        BuscaParticipante();
        const auto rows = Filas();
        const auto at = currentIndex(*oBrw, rows);
        return at ? rows[*at][fig::Rfc] : Value();
      };
  }
  // Edited in place: a row past the end starts empty, the current row may go.
  oBrw->lAllowEdit = oBrw->lAllowAppend = oBrw->lAllowDelete = true;
  setRows<FiguraRow>(*oBrw, {});
  layout->addWidget(oBrw);
  layout->addWidget(editButtons());
  // A new figure is edited in the grid itself.
  connect(oAgregar, &QPushButton::clicked, this,
          [this] { agregarFila(nuevaFigura(), [](FiguraRow&) { return true; }); });
  connect(oEliminar, &QPushButton::clicked, this, [this] { Eliminar(); });
}

void TCtaPteFigTransporte::Leer(const DocumentoClave& clave) {
  SetClave(clave);
  // Replaces the grid's rows, unlike the locations page, which appends.
  SetFilas(leerFiguras(*oTablas.figuras, clave));
}

void TCtaPteFigTransporte::Grabar(const DocumentoClave& clave) {
  grabarFiguras(*oTablas.figuras, clave, Filas());
}

std::string TCtaPteFigTransporte::ValiDatos() const {
  return figurasValiDatos(Filas());
}

void TCtaPteFigTransporte::BuscaParticipante() {
  editarFila([this](FiguraRow& row) {
    // The first two characters of the figure key choose the catalogue; substr on a shorter text
    // returns what there is. An unknown kind or a missing catalogue returns false and leaves the
    // row unchanged.
    const std::string kind = row.text(fig::Figura).substr(0, 2);
    std::shared_ptr<data::TDBFDataSet> people;
    if (kind == "01") people = oDBFOperadores;
    if (kind == "02") people = oDBFPropietarios;
    if (kind == "03") people = oDBFArrendatarios;
    if (kind == "04") people = oDBFNotificados;
    if (!people) return false;
    TQParticipantes lookUp(kind, this);
    lookUp.oDataSet = people;
    lookUp.New(this);
    const int result = lookUp.ShowModal();
    lookUp.End();
    if (result != 1) return false;
    // The ordering is set on a clone rather than on oDBFDirecciones itself. Without an address
    // catalogue, null is passed on to figuraDesdeParticipante.
    std::shared_ptr<data::TDBFDataSet> addresses = oDBFDirecciones ? oDBFDirecciones->Clone() : nullptr;
    if (addresses) addresses->OrdSetFocus(*ordenDireccionFigura(row.text(fig::Figura)), {}, false);
    figuraDesdeParticipante(row, *people, addresses.get());
    return true;
  });
}

// ---- goods ----

TCtaPteMercancias::TCtaPteMercancias(QWidget* parent) : CartaPorteFilas(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* totals = new QHBoxLayout;
  auto label = [&](const char* text, QWidget* w) {
    totals->addWidget(new QLabel(QString::fromUtf8(text), this));
    totals->addWidget(w);
  };
  oTotal = new ui::TNoEdit(this);
  oPesoBruto = new ui::TNoEdit(this);
  oPesoNeto = new ui::TNoEdit(this);
  oUnidadPeso = edit(this, 3);
  oCargo = number(this, "999,999,999.999");
  // The charge field is disabled, so its value comes only from SetDatos.
  oCargo->setEnabled(false);
  label("Total Mercancías:", oTotal);
  label("Peso Bruto Total:", oPesoBruto);
  label("Peso NetoTotal:", oPesoNeto);
  label("Unidad de Peso:", oUnidadPeso);
  label("Cargo por Tasación:", oCargo);
  layout->addLayout(totals);
  oFolder = new QTabWidget(this);
  auto* goods = new QWidget(oFolder);
  auto* goodsLayout = new QVBoxLayout(goods);
  auto* bar = new QHBoxLayout;
  oAgregar = button(goods, bar, "Agregar");
  oEditar = button(goods, bar, "Editar");
  oEliminar = button(goods, bar, "Eliminar");
  oRecargar = button(goods, bar, "Recargar de Documento");
  oRecargarProductos = button(goods, bar, "Recargar Productos");
  oXML = button(goods, bar, "XML");
  // Both reload buttons start hidden; the edit-window factory shows them on the goods page.
  oRecargar->hide();
  oRecargarProductos->hide();
  bar->addStretch();
  goodsLayout->addLayout(bar);
  oBrw = new ui::TArrayBrowse(goods);
  addColumns(*oBrw, {{merc::ClaveProd, "Cve.Prod/Serv"},
                     {merc::Descripcion, "Descripción"},
                     {merc::Cantidad, "Cantidad"},
                     {merc::Unidad, "Uni.Med."},
                     {merc::Valor, "Valor $"},
                     {merc::Moneda, "Moneda"},
                     {merc::PesoKg, "Peso KG"},
                     {merc::Dimensiones, "Dimensiones"},
                     {merc::MatPeligro, "Mat.Peligro"},
                     {merc::CveMatPeligro, "Mat.Peligroso"},
                     {merc::Embalaje, "Embalaje"},
                     {merc::DescEmbalaje, "Descrip. Embalaje"},
                     {merc::FraccArancel, "Fracc.Arancel."},
                     {merc::ClaveStcc, "Clave STCC"}});
  setRows<MercanciaRow>(*oBrw, {});
  goodsLayout->addWidget(oBrw);
  oFolder->addTab(goods, QStringLiteral("Mercancía"));

  auto* road = new QWidget(oFolder);
  auto* grid = new QFormLayout(road);
  oPlaca = formRow(grid, "Placa:", edit(road, 10));
  oConfiguracion = formRow(grid, "Configuración:", satCombo(road, data::SATCONFIGAUTOTRANSPORTEARRAY));
  oModelo = formRow(grid, "Año:", edit(road, 4));
  oPesoVehiculo = formRow(grid, "Peso Bruto:", number(road, "999,999,999.99"));
  oRemolque1 = formRow(grid, "Subtipo 1:", satCombo(road, data::SATSUBTIPOREMOLQUEARRAY));
  oPlaca1 = formRow(grid, "Placa 1:", edit(road, 10));
  oRemolque2 = formRow(grid, "Subtipo 2:", satCombo(road, data::SATSUBTIPOREMOLQUEARRAY));
  oPlaca2 = formRow(grid, "Placa 2:", edit(road, 10));
  oPermiso = formRow(grid, "Permiso:", satCombo(road, data::SATTIPOPERMISOSCTARRAY));
  oNumPermiso = formRow(grid, "Número:", edit(road, 50));
  oAsegCivil = formRow(grid, "R. Civil:", edit(road, 50));
  oPolizaCivil = formRow(grid, "Póliza:", edit(road, 30));
  oAsegCarga = formRow(grid, "Carga:", edit(road, 50));
  oPolizaCarga = formRow(grid, "Póliza:", edit(road, 30));
  oAsegAmbiente = formRow(grid, "M. Ambiente:", edit(road, 50));
  oPolizaAmbiente = formRow(grid, "Póliza:", edit(road, 30));
  oPrima = formRow(grid, "Prima $:", number(road, "999,999,999.99"));
  oFolder->addTab(road, QStringLiteral("Autotransporte Federal"));
  // The other ways are not captured in this edition: their pages stay disabled.
  for (const char* caption : {"Transporte Maritimo", "Transporte Aereo", "Transporte Ferroviario",
                              "Pedimentos/Guías", "Cantidad Transportada"}) {
    oFolder->addTab(new QWidget(oFolder), QString::fromUtf8(caption));
    oFolder->setTabEnabled(oFolder->count() - 1, false);
  }
  // Tab 1 is the Autotransporte Federal page. Its enabled state is the page's road flag, read by
  // Autotransporte and set by SetAutotransporte, so the tab order must stay as built.
  SetAutotransporte(false);
  layout->addWidget(oFolder);
  layout->addWidget(editButtons());

  auto* vehicleLookUp = new QPushButton(QStringLiteral("..."), road);
  grid->addRow(QString(), vehicleLookUp);
  connect(vehicleLookUp, &QPushButton::clicked, this, [this] {
    // Does nothing without a vehicles catalogue, and only a result of 1 loads the chosen vehicle.
    if (!oDBFVehiculos) return;
    TQVehiculos lookUp(this);
    lookUp.oDataSet = oDBFVehiculos;
    lookUp.New(this);
    const int result = lookUp.ShowModal();
    lookUp.End();
    if (result == 1) SetVehiculo(vehiculoDesdeCatalogo(*oDBFVehiculos));
  });
  connect(oAgregar, &QPushButton::clicked, this, [this] { Agregar(); });
  connect(oEditar, &QPushButton::clicked, this, [this] { Editar(); });
  connect(oEliminar, &QPushButton::clicked, this, [this] { Eliminar(); });
  // Both reload buttons run Actualiza with the page's key.
  connect(oRecargar, &QPushButton::clicked, this, [this] { Actualiza(Clave()); });
  connect(oRecargarProductos, &QPushButton::clicked, this, [this] { Actualiza(Clave()); });
  connect(oXML, &QPushButton::clicked, this, [this] {
    // The dialog opens in the DIR_XML folder, or in the dialog's default folder when that setting
    // is empty.
    const QString folder = q(foundation::appdataGet<std::string>("DIR_XML", std::string()));
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("XML de Compra: "), folder,
        QStringLiteral("Facturas Electrónicas (*.xml);;Todos los Archivos (*.*)"));
    if (!file.isEmpty()) LeeCompraXML(file.toStdString());
  });
}

void TCtaPteMercancias::BrwCPMercanciasCalcDatos() {
  // Shows the row count and the gross and net weights, with three decimals.
  const MercanciasTotales t = complements::BrwCPMercanciasCalcDatos(Filas());
  oTotal->setText(QString::number(t.numero));
  oPesoBruto->setText(q(t.pesoBruto.toFixed(3)));
  oPesoNeto->setText(q(t.pesoNeto.toFixed(3)));
}

void TCtaPteMercancias::SetAutotransporte(bool on) {
  oFolder->setTabEnabled(1, on);
}

bool TCtaPteMercancias::Autotransporte() const {
  // The tab's enabled state is the only store of this flag.
  return oFolder->isTabEnabled(1);
}

complements::Autotransporte TCtaPteMercancias::Vehiculo() const {
  complements::Autotransporte a;
  a.placa = s(oPlaca->text());
  a.modelo = s(oModelo->text());
  // keyOf yields an empty key for any combo with nothing chosen.
  a.configuracion = keyOf(*oConfiguracion);
  a.pesoBruto = oPesoVehiculo->Value();
  a.remolque1 = keyOf(*oRemolque1);
  a.placaRemolque1 = s(oPlaca1->text());
  a.remolque2 = keyOf(*oRemolque2);
  a.placaRemolque2 = s(oPlaca2->text());
  a.permisoTipo = keyOf(*oPermiso);
  a.permisoNumero = s(oNumPermiso->text());
  a.aseguraCivil = s(oAsegCivil->text());
  a.polizaCivil = s(oPolizaCivil->text());
  a.aseguraCarga = s(oAsegCarga->text());
  a.polizaCarga = s(oPolizaCarga->text());
  a.aseguraAmbiente = s(oAsegAmbiente->text());
  a.polizaAmbiente = s(oPolizaAmbiente->text());
  a.prima = oPrima->Value();
  return a;
}

void TCtaPteMercancias::SetVehiculo(const complements::Autotransporte& a) {
  oPlaca->setText(q(a.placa));
  oModelo->setText(q(a.modelo));
  // chooseKey keeps a stored key that the catalog no longer lists.
  chooseKey(*oConfiguracion, a.configuracion);
  oPesoVehiculo->SetNumber(a.pesoBruto);
  chooseKey(*oRemolque1, a.remolque1);
  oPlaca1->setText(q(a.placaRemolque1));
  chooseKey(*oRemolque2, a.remolque2);
  oPlaca2->setText(q(a.placaRemolque2));
  chooseKey(*oPermiso, a.permisoTipo);
  oNumPermiso->setText(q(a.permisoNumero));
  oAsegCivil->setText(q(a.aseguraCivil));
  oPolizaCivil->setText(q(a.polizaCivil));
  oAsegCarga->setText(q(a.aseguraCarga));
  oPolizaCarga->setText(q(a.polizaCarga));
  oAsegAmbiente->setText(q(a.aseguraAmbiente));
  oPolizaAmbiente->setText(q(a.polizaAmbiente));
  oPrima->SetNumber(a.prima);
}

Mercancias TCtaPteMercancias::Datos() const {
  Mercancias m;
  m.filas = Filas();
  m.unidadPeso = s(oUnidadPeso->text());
  m.cargoTasacion = oCargo->Value();
  // The vehicle is gathered only while the road tab is on; otherwise a default Autotransporte is
  // kept.
  m.autotransporte = Autotransporte();
  if (m.autotransporte) m.vehiculo = Vehiculo();
  return m;
}

void TCtaPteMercancias::SetDatos(const Mercancias& m) {
  oUnidadPeso->setText(q(m.unidadPeso));
  oCargo->SetNumber(m.cargoTasacion);
  // The vehicle fields are filled whatever the road flag.
  SetVehiculo(m.vehiculo);
  SetFilas(m.filas);
}

void TCtaPteMercancias::Leer(const DocumentoClave& clave) {
  SetClave(clave);
  // The road flag that the caller set before Leer survives the read; the edit factory sets it from
  // the stored vía.
  const bool road = Autotransporte();
  SetDatos(leerMercancias(*oTablas.mercancias, *oTablas.mercancia, *oTablas.autotransporte, clave));
  SetAutotransporte(road);
}

void TCtaPteMercancias::Grabar(const DocumentoClave& clave) {
  grabarMercancias(*oTablas.mercancias, *oTablas.mercancia, *oTablas.autotransporte, clave, Datos());
}

std::string TCtaPteMercancias::ValiDatos() const {
  return mercanciasValiDatos(Datos());
}

void TCtaPteMercancias::Actualiza(const DocumentoClave& documento) {
  // Without a lines dataset nothing happens. The key is passed with an empty tipo, and the rows it
  // gives replace the grid's.
  if (!oDBFPartidas) return;
  SetFilas(complements::Actualiza(*oDBFPartidas, {"", documento.almacen, documento.serie, documento.folio},
                                  cMoneda));
}

void TCtaPteMercancias::LeeCompraXML(const std::filesystem::path& file) {
  const CompraXML compra = complements::LeeCompraXML(file);
  // A purchase that fails to read shows its error and leaves the grid unchanged; otherwise its
  // rows are appended.
  if (!compra.error.empty()) {
    foundation::ZMSGSTOP(compra.error, "Importar Compra");
    return;
  }
  std::vector<MercanciaRow> rows = Filas();
  rows.insert(rows.end(), compra.filas.begin(), compra.filas.end());
  SetFilas(rows);
}

bool TCtaPteMercancias::editRow(MercanciaRow& row) {
  TMercanciaPartida dialog(this);
  // The row changes only when the dialog returns 1.
  dialog.Leer(row);
  if (dialog.Activate() != 1) return false;
  dialog.Guardar(row);
  return true;
}

void TCtaPteMercancias::Agregar() {
  // A new goods row goes through the dialog before it is appended.
  agregarFila(nuevaMercancia(), [this](MercanciaRow& row) { return editRow(row); });
}

void TCtaPteMercancias::Editar() {
  editarFila([this](MercanciaRow& row) { return editRow(row); });
}

// ---- goods dialog ----

TMercanciaPartida::TMercanciaPartida(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Mercancías"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Mercancía"), this));
  auto* form = new QFormLayout;
  oClave = formRow(form, "Clave Prod./Serv.:", edit(this, 8));
  oDescripcion = formRow(form, "", edit(this, 254));
  oCantidad = formRow(form, "Cantidad:", number(this, "999,999.999"));
  oValor = formRow(form, "Valor $:", number(this, "999,999.999"));
  oPeso = formRow(form, "Peso en KG:", number(this, "999,999.999"));
  oUnidad = formRow(form, "Clave U.Medida:", edit(this, 3));
  oMatPeligro = formRow(form, "Material Peligroso?:", edit(this, 2));
  oCveMatPeligro = formRow(form, "T. Mat. Peligroso:", edit(this, 4));
  oDimensiones = formRow(form, "Dimensiones:", edit(this, 11));
  oEmbalaje = formRow(form, "Embalaje:", edit(this, 3));
  oFraccion = formRow(form, "Fracc, Arancelaria:", edit(this, 10));
  oStcc = formRow(form, "Clave STCC:", edit(this, 7));
  layout->addLayout(form);
  std::tie(oGuardar, oDescartar) =
      dialogButtons(this, layout, "Guardar", "Descartar", [this] { GuardarClick(); });
}

void TMercanciaPartida::Leer(const MercanciaRow& r) {
  oClave->setText(q(r.text(merc::ClaveProd)));
  oDescripcion->setText(q(r.text(merc::Descripcion)));
  oCantidad->SetNumber(r.number(merc::Cantidad));
  oUnidad->setText(q(r.text(merc::Unidad)));
  oValor->SetNumber(r.number(merc::Valor));
  oPeso->SetNumber(r.number(merc::PesoKg));
  oDimensiones->setText(q(r.text(merc::Dimensiones)));
  oMatPeligro->setText(q(r.text(merc::MatPeligro)));
  oCveMatPeligro->setText(q(r.text(merc::CveMatPeligro)));
  oEmbalaje->setText(q(r.text(merc::Embalaje)));
  oFraccion->setText(q(r.text(merc::FraccArancel)));
  oStcc->setText(q(r.text(merc::ClaveStcc)));
  // cClave keeps the key the row had when the dialog opened.
  cClave = r.text(merc::ClaveProd);
}

void TMercanciaPartida::Guardar(MercanciaRow& r) const {
  r[merc::Descripcion] = Value(s(oDescripcion->text()));
  r[merc::Cantidad] = Value(oCantidad->Value());
  r[merc::Unidad] = Value(s(oUnidad->text()));
  r[merc::Valor] = Value(oValor->Value());
  // A row keeps its currency (a purchase's); a new one is in pesos.
  if (r.text(merc::Moneda).empty()) r[merc::Moneda] = Value(std::string("MXN"));
  r[merc::ClaveProd] = Value(s(oClave->text()));
  r[merc::MatPeligro] = Value(s(oMatPeligro->text()));
  r[merc::CveMatPeligro] = Value(s(oCveMatPeligro->text()));
  r[merc::ClaveStcc] = Value(s(oStcc->text()));
  r[merc::PesoKg] = Value(oPeso->Value());
  r[merc::FraccArancel] = Value(s(oFraccion->text()));
  r[merc::Embalaje] = Value(s(oEmbalaje->text()));
  r[merc::Dimensiones] = Value(s(oDimensiones->text()));
}

void TMercanciaPartida::GuardarClick() {
  const std::string dims = s(oDimensiones->text());
  // regex_search finds the pattern anywhere in the text, so "10/20/30cm" and even "1234/5/6" pass,
  // while "10/20" fails.
  static const std::regex pattern("([0-9]{1,3}[/]){2}([0-9]{1,3})");
  // Empty dimensions are allowed.
  if (!dims.empty() && !std::regex_search(dims, pattern)) {
    foundation::ZMSGSTOP(
        "Estructura de las Dimensines es Inválida [99/99/99(cm/plg)].\r\nCorrija y Reintente.");
    oDimensiones->setFocus();
    return;
  }
  // Only closes with 1; the caller writes the fields into the row through Guardar.
  done(1);
}

// ---- capture window ----

TCompCartaPorte::TCompCartaPorte(CartaPorteTablas tablas, QWidget* parent)
    : ui::TForm(parent), oTablas(std::move(tablas)) {
  setWindowTitle(QStringLiteral("Complemento Carta Porte"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Complemento Carta Porte"), this));
  auto* header = new QGridLayout;
  oInternacional = new ui::TComboBox(this);
  oInternacional->addItems({QStringLiteral("No"), QStringLiteral("Si")});
  oEntSal = new ui::TComboBox(this);
  oEntSal->addItems({QStringLiteral("Entrada"), QStringLiteral("Salida")});
  oPais = catalogCombo(this, data::SATPAISARRAY(Value::array({"pais", "descripcion"}), {}, {}, true));
  oPais->setMinimumWidth(160);  // room for a country's name even before the catalog fills it
  oFecha = edit(this, 10);
  oHora = edit(this, 8);
  oKmRecorridos = new ui::TNoEdit(this);
  header->addWidget(new QLabel(QStringLiteral("Transporte Internacional"), this), 0, 0);
  header->addWidget(oInternacional, 0, 1);
  header->addWidget(new QLabel(QStringLiteral("Mercancía: "), this), 0, 2);
  header->addWidget(oEntSal, 0, 3);
  header->addWidget(new QLabel(QStringLiteral("País:"), this), 0, 4);
  header->addWidget(oPais, 0, 5);
  header->addWidget(new QLabel(QStringLiteral("Salida:"), this), 1, 0);
  header->addWidget(oFecha, 1, 1);
  header->addWidget(oHora, 1, 2);
  header->addWidget(new QLabel(QStringLiteral("Km Recorridos:"), this), 1, 3);
  header->addWidget(oKmRecorridos, 1, 4);
  auto* ways = new QHBoxLayout;
  ways->addWidget(new QLabel(QStringLiteral("Vía:"), this));
  // All four way buttons are made checkable and disabled; only Carretera is then enabled and
  // checked.
  for (QPushButton** b : {&oCarretera, &oAereo, &oMaritimo, &oFerroviario}) {
    *b = new QPushButton(this);
    (*b)->setCheckable(true);
    (*b)->setEnabled(false);
    ways->addWidget(*b);
  }
  oCarretera->setText(QStringLiteral("Carretera"));
  oAereo->setText(QStringLiteral("Aérea"));
  oMaritimo->setText(QStringLiteral("Marítima"));
  oFerroviario->setText(QStringLiteral("Ferroviaria"));
  oCarretera->setEnabled(true);
  oCarretera->setChecked(true);
  header->addLayout(ways, 2, 0, 1, 6);
  layout->addLayout(header);

  oFolder = new QTabWidget(this);
  oFPUbicaciones = new TCtaPteUbicaciones(oFolder);
  oFPMercancias = new TCtaPteMercancias(oFolder);
  oFPFigTransporte = new TCtaPteFigTransporte(oFolder);
  // Each page gets oTablas assigned, so all three read and save through the tables given to this
  // window.
  for (CartaPortePage* page :
       std::initializer_list<CartaPortePage*>{oFPUbicaciones, oFPMercancias, oFPFigTransporte})
    page->oTablas = oTablas;
  oFolder->addTab(oFPUbicaciones, QStringLiteral("Ubicaciones"));
  oFolder->addTab(oFPMercancias, QStringLiteral("Mercancías"));
  oFolder->addTab(oFPFigTransporte, QStringLiteral("Fig. Transporte"));
  oFolder->setCurrentIndex(0);
  layout->addWidget(oFolder);
  // Matches the checked Carretera button, since toggled reports only later changes.
  oFPMercancias->SetAutotransporte(true);
  // Each recalculation of the locations' total is mirrored in the header's km field.
  oFPUbicaciones->OnKmRecorridos = [this](const Decimal& km) { oKmRecorridos->setText(kmText(km)); };

  std::tie(oAplicar, oCancelar) = dialogButtons(this, layout, "&Aplicar", "&Cancelar", [this] { Aplicar(); });
  // Entry/exit and country are enabled only for "Si". The lambda is called once here so the
  // initial "No" disables them.
  const auto international = [this] {
    const bool on = oInternacional->currentText() == QStringLiteral("Si");
    oEntSal->setEnabled(on);
    oPais->setEnabled(on);
  };
  international();
  connect(oInternacional, &QComboBox::currentIndexChanged, this, international);
  // Carretera's checked state drives the goods page's road tab.
  connect(oCarretera, &QPushButton::toggled, this, [this](bool on) { oFPMercancias->SetAutotransporte(on); });
  oInternacional->setFocus();
}

void TCompCartaPorte::Inicia(const Domicilio& empresa, const std::optional<Domicilio>& destino) {
  const core::Date today = core::Date::today();
  const std::string now = core::Timestamp::now().timeText();
  // Initial locations are set only when the grid is empty, while the date and time are reset on
  // every call.
  if (oFPUbicaciones->Filas().empty())
    oFPUbicaciones->SetFilas(ubicacionesIniciales(empresa, destino, today, now));
  oFecha->setText(q(today.toString()));
  oHora->setText(q(now));
}

CartaPorteCaptura TCompCartaPorte::Captura() const {
  CartaPorteCaptura c;
  CartaPorteEncabezado& e = c.encabezado;
  e.internacional = s(oInternacional->currentText());
  e.entradaSalida = s(oEntSal->currentText());
  e.pais = keyOf(*oPais);
  e.fecha = dateOf(oFecha);
  e.hora = s(oHora->text());
  // The vía is derived from the four buttons' checked states.
  e.via = viaDeBotones(oCarretera->isChecked(), oAereo->isChecked(), oMaritimo->isChecked(),
                       oFerroviario->isChecked());
  c.ubicaciones = oFPUbicaciones->Filas();
  c.mercancias = oFPMercancias->Datos();
  c.figuras = oFPFigTransporte->Filas();
  return c;
}

void TCompCartaPorte::Aplicar() {
  // Validates the whole capture and hands the problems text to aplicarSiValido.
  aplicarSiValido(*this, cartaPorteValiDatos(Captura()), kTitulo);
}

void TCompCartaPorte::Grabar(const DocumentoClave& clave) {
  // Saves from a fresh Captura, so what is saved is what the widgets show at that moment.
  grabarCartaPorte(oTablas, clave, Captura());
}

// ---- edit window ----

TCtaporteEdit::TCtaporteEdit(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Carta Porte Edición"));
  auto* layout = new QVBoxLayout(this);
  oBanner = new QLabel(QStringLiteral("Complemento Carta Porte"), this);
  layout->addWidget(oBanner);
  oFolder1 = new QTabWidget(this);
  layout->addWidget(oFolder1);
  std::tie(oAplicar, oCancelar) = dialogButtons(this, layout, "&Aplicar", "&Cancelar", [this] { Aplicar(); });
  // The buttons take no focus away from the page's fields.
  oAplicar->setFocusPolicy(Qt::NoFocus);
  oCancelar->setFocusPolicy(Qt::NoFocus);
}

CartaPortePage* TCtaporteEdit::Pagina() const {
  // Null when the current tab is not a CartaPortePage or there is no tab.
  return qobject_cast<CartaPortePage*>(oFolder1->currentWidget());
}

void TCtaporteEdit::Aplicar() {
  const CartaPortePage* page = Pagina();
  // With no page, the problems text is empty.
  aplicarSiValido(*this, page ? page->ValiDatos() : std::string(), kTitulo);
}

// ---- address dialog ----

TDirecciones::TDirecciones(std::shared_ptr<data::TDBFDataSet> addresses, QWidget* parent)
    : ui::TForm(parent), oDataSet(std::move(addresses)) {
  setWindowTitle(QStringLiteral("Direcciones"));
  auto* layout = new QVBoxLayout(this);
  oDireccion = new catalogs::TDireccion(this);
  oDireccion->oDataSet = oDataSet;
  layout->addWidget(oDireccion);
  // Aplicar only closes with 1; reading and saving the address are left to Leer and Grabar.
  std::tie(oAplicar, oCancelar) = dialogButtons(this, layout, "&Aplicar", "&Cancelar", [this] { done(1); });
  oAplicar->setFocusPolicy(Qt::NoFocus);
  oCancelar->setFocusPolicy(Qt::NoFocus);
}

void TDirecciones::Leer() {
  // Without a dataset the address fields stay as they are.
  if (oDataSet) oDireccion->Leer(Value(addressKey(*oDataSet, {cTipo, cAlmacen, cSerie, cFolio})));
}

void TDirecciones::Grabar(data::TDBFDataSet& ds) {
  // The stored address for the key is replaced by what oDireccion writes into the row.
  replaceAddressOf(ds, {cTipo, cAlmacen, cSerie, cFolio},
                   [&](data::TDBFDataSet& row) { oDireccion->Grabar(&row); });
}

// ---- look-ups ----

namespace {

// The window title and the name column's header of each kind of participant.
struct ParticipantList {
  std::string_view kind;
  const char* title;
  const char* nameHeader;
};
constexpr ParticipantList kParticipantLists[] = {
    {"01", "Consulta de Operadores", "Nombre del Operador"},
    {"02", "Consulta de Propietarios", "Nombre del Propietario"},
    {"03", "Consulta de Arrendatarios", "Nombre del Arrendatario"},
    {"04", "Consulta de Notificados", "Nombre del Notificado"},
};

const ParticipantList& participantList(const std::string& kind) {
  // Unknown kinds such as "05" stop at the check instead of returning the end.
  const auto* list = std::find_if(std::begin(kParticipantLists), std::end(kParticipantLists),
                                  [&](const ParticipantList& l) { return l.kind == kind; });
  NORAVIK_CHECK(list != std::end(kParticipantLists), "a participant kind is 01 to 04");
  return *list;
}

}  // namespace

TQParticipantes::TQParticipantes(const std::string& kind, QWidget* parent)
    : PickList(QString::fromUtf8(participantList(kind).title),
               {{"St", 30, "STATUS"},
                {"Clave", 80, "CLAVE"},
                {"R.F.C.", 120, "RFC"},
                {QString::fromUtf8(participantList(kind).nameHeader), 300, "NOMBRE"}},
               parent) {}

TQUbicaciones::TQUbicaciones(QWidget* parent)
    : PickList(QStringLiteral("Consulta de Ubicaciones"),
               {{"Tipo", 60, "TIPO"}, {"ID", 80, "ID"}, {"R.F.C.", 120, "RFC"}, {"Nombre ", 260, "NOMBRE"}},
               parent) {}

TQVehiculos::TQVehiculos(QWidget* parent)
    : PickList(QStringLiteral("Consulta de Vehículos"),
               {{"Placa", 90, "PLACA"},
                {"Vehículo", 200, "DESCVEHIC"},
                {"Tipo", 60, "TIPOVEHIC"},
                {"Modelo", 60, "MODELO"},
                {"Remolque 1", 80, "REMOLQ1"},
                {"Remolque 2", 80, "REMOLQ2"}},
               parent) {}

// ---- submenu ----

void CARTAPORTEMENU(QMenu& menu, const std::function<CartaPorteMenu()>& state,
                    const CartaPorteMenuActions& actions) {
  // Nothing is added when the state says not visible. All items share one enabled flag, and a
  // figurasOperador of 3 gives three figure items that pass 1, 2 and 3.
  const CartaPorteMenu now = state();
  if (!now.visible) return;
  menu.addSeparator();
  QMenu* sub = menu.addMenu(QStringLiteral("Carta Porte"));
  sub->menuAction()->setObjectName(QStringLiteral("bSAT16_256"));
  auto add = [sub](const QString& caption, const std::function<void()>& run) {
    QAction* a = sub->addAction(caption);
    a->setObjectName(QStringLiteral("bSAT16_256"));
    // Empty actions leave inert items, and using sub as context ends each connection with the
    // submenu.
    if (run) QObject::connect(a, &QAction::triggered, sub, run);
    return a;
  };
  add(QStringLiteral("Actualizar IdCCP"), actions.actualizarIdCCP);
  add(QStringLiteral("Actualizar Transporte Vehícular"), actions.actualizarTransporte);
  for (int i = 1; i <= now.figurasOperador; ++i)
    add(QStringLiteral("Actualizar Figura de Transporte"), [run = actions.actualizarFigura, i] {
      if (run) run(i);
    });
  add(QStringLiteral("Editar Ubicaciones"), actions.editarUbicaciones);
  add(QStringLiteral("Editar Mercancías"), actions.editarMercancias);
  const auto apply = [sub](bool enabled) {
    for (QAction* a : sub->actions()) a->setEnabled(enabled);
  };
  apply(now.enabled);
  // The document may be stamped while the menu is open elsewhere: asked again on every show, and
  // again when an item runs (the action is refused when it no longer holds).
  QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, state, apply] { apply(state().enabled); });
}

void menuCartaPorteDelRegistro(QMenu& menu, QWidget& host, ui::WindowRegistry* registry,
                               data::TDBFDataSet& documento, CartaPorteTablas& tablas,
                               const std::string& tipo, const std::function<bool()>& timbrado,
                               const std::function<void()>& refresh) {
  // The key is read once here; later actions use it even after the dataset moves.
  const DocumentoClave clave{tipo, data::storedText(documento, "ALMACEN"),
                             data::storedText(documento, "SERIE"), data::storedText(documento, "FOLIO")};
  const uint32_t recno = documento.RecNo();
  // The document and tables are captured by raw pointer, so they must outlive the menu's actions.
  data::TDBFDataSet* doc = &documento;
  CartaPorteTablas* t = &tablas;
  // The document as stored now: it may have been stamped since the menu was drawn.
  const auto state = [doc, recno, t, tipo, timbrado] {
    CartaPorteMenu m;
    {
      data::ScopedDataSetState keep(*doc);
      // The cursor may have moved by the time the menu shows, so the state is read at the record
      // number saved when the menu was built.
      doc->Goto(recno);
      m = cartaPorteMenu(*doc, *t, tipo);
    }
    // A stamped document disables the items whatever the tables say.
    if (m.enabled && timbrado && timbrado()) m.enabled = false;
    return m;
  };
  const QPointer<QWidget> owner(&host);
  // Each action runs only while the document allows it, and reports its failure.
  const auto guarded = [state, refresh](const std::function<void()>& action) {
    return [state, refresh, action] {
      // A refused action skips refresh, while one that throws still refreshes after its message.
      if (!state().enabled) return;
      try {
        action();
      } catch (const std::exception& e) {
        foundation::ZMSGSTOP(e.what(), kTitulo);
      }
      if (refresh) refresh();
    };
  };
  const auto launch = [owner, registry, clave](const char* page) {
    // The key and page ride on the host's properties, which the TCtaporteEdit factory reads from
    // its parent. The window goes into the nearest QMdiArea ancestor, or null.
    if (!owner || !registry) return;
    owner->setProperty("cTipo", q(clave.tipo));
    owner->setProperty("cAlmacen", q(clave.almacen));
    owner->setProperty("cSerie", q(clave.serie));
    owner->setProperty("cFolio", q(clave.folio));
    owner->setProperty("cPagina", QString::fromUtf8(page));
    QMdiArea* area = nullptr;
    for (QWidget* w = owner->parentWidget(); w && !area; w = w->parentWidget())
      area = qobject_cast<QMdiArea*>(w);
    registry->Launch("TCtaporteEdit", area, owner);
  };
  const std::shared_ptr<data::TDataSource> source = documento.oDataSource();
  CartaPorteMenuActions actions;
  actions.actualizarIdCCP = guarded([t, clave] { actualizaIdCCP(*t, clave); });
  // The vehicles' and drivers' catalogues, where the company has them.
  actions.actualizarTransporte = guarded([t, clave, source] {
    auto vehiculos = data::ZDBUSE("Vehiculo", true, source);
    actualizaTransporte(*t, clave, vehiculos.get());
  });
  // Built per call because it takes the figure number; the guard is made and run at once.
  actions.actualizarFigura = [guarded, t, clave, source, owner](int operador) {
    guarded([t, clave, source, owner, operador] {
      auto choferes = data::ZDBUSE("Operador", true, source);
      // Returns without a message when the drivers catalogue or the host is missing, or when
      // firstRowOf finds no autotransporte row for the key.
      if (!choferes || !owner || !firstRowOf(*t->autotransporte, clave, [] {})) return;
      TQParticipantes lookUp("01", owner);
      lookUp.oDataSet = choferes;
      lookUp.New(owner);
      const int result = lookUp.ShowModal();
      lookUp.End();
      if (result != 1) return;
      auto direcciones = data::ZDBUSE("Direccns", true, source);
      // The address catalogue is put on its Chofer order before use, and passed as null when it is
      // missing.
      if (direcciones) direcciones->OrdSetFocus("Chofer", {}, false);
      actualizaFigura(*t, clave, operador, *choferes, direcciones.get());
    })();
  };
  actions.editarUbicaciones = guarded([launch] { launch("Ubicaciones"); });
  actions.editarMercancias = guarded([launch] { launch("Mercancias"); });
  CARTAPORTEMENU(menu, state, actions);
}

void menuCartaPorteDelRegistro(QMenu& menu, QWidget& host, ui::WindowRegistry* registry,
                               data::TDBFDataSet& documento, std::unique_ptr<CartaPorteTablas>& tablas,
                               const std::shared_ptr<data::TDataSource>& source, const std::string& tipo,
                               const std::function<bool()>& timbrado, const std::function<void()>& refresh) {
  try {
    // Opens the tables once. A failed open leaves tablas empty so a later call can retry, and the
    // failure is only logged.
    if (!tablas) tablas = std::make_unique<CartaPorteTablas>(CartaPorteTablas::open(source));
    menuCartaPorteDelRegistro(menu, host, registry, documento, *tablas, tipo, timbrado, refresh);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Carta Porte: ") + e.what());
  }
}

void registerComplementWindows(ui::WindowRegistry& registry) {
  registry.Register(
      {"TCtaporteEdit",
       [](QWidget* parent) -> QWidget* {
         auto source = data::registeredDataSource();
         // Returns null when there is no registered data source or no parent to read the key from.
         if (!source || !parent) return nullptr;
         // The properties read here are the ones launch sets on the host.
         auto text = [&](const char* name) { return parent->property(name).toString().toStdString(); };
         const DocumentoClave clave{text("cTipo"), text("cAlmacen"), text("cSerie"), text("cFolio")};
         const std::string pagina = text("cPagina");
         auto* w = new TCtaporteEdit(parent);
         CartaPortePage* page = nullptr;
         // The accepted page names are Ubicaciones, Mercancias and Figuras; any other name deletes
         // the window and returns null.
         if (pagina == "Ubicaciones") page = new TCtaPteUbicaciones(w->oFolder1);
         if (pagina == "Mercancias") page = new TCtaPteMercancias(w->oFolder1);
         if (pagina == "Figuras") page = new TCtaPteFigTransporte(w->oFolder1);
         if (!page) {
           delete w;
           return nullptr;
         }
         // Shows the page's edit bar, whose save or discard closes this window.
         page->SetNuevaCarta(false);
         // The page opens its own tables from the registered source.
         page->oTablas = CartaPorteTablas::open(source);
         if (auto* goods = qobject_cast<TCtaPteMercancias*>(page)) {
           const CartaPorteCaptura stored = leerCartaPorte(page->oTablas, clave);
           // A stored vía of "01" turns the road tab on before Leer, which keeps it; any other vía
           // leaves it off.
           goods->SetAutotransporte(stored.encabezado.via == "01");
         }
         page->Leer(clave);
         w->setWindowTitle(pagina == "Ubicaciones"  ? QStringLiteral("Edición de Ubicaciones")
                           : pagina == "Mercancias" ? QStringLiteral("Edición de Mercancías")
                                                    : QStringLiteral("Edición de Transporte"));
         if (auto* goods = qobject_cast<TCtaPteMercancias*>(page)) {
           // The goods may be reloaded from the document's lines, or recovered from its products.
           goods->oDBFPartidas = data::ZDBUSE(clave.tipo == "T" ? "TrasPar" : "FactPar", true, source);
           goods->oRecargar->setText(QStringLiteral("Recargar de Traspaso"));
           goods->oRecargar->show();
           goods->oRecargarProductos->show();
         }
         // The tab caption is the page name exactly as received.
         w->oFolder1->addTab(page, q(pagina));
         return w;
       },
       ui::WindowKind::Modal,
       0,
       {}});
}

}  // namespace noravik::complements
