/*
 * Builds a Carta Porte's goods page and the dialog that edits one good. The page shows the goods
 * in a grid with totals above it and, on a second tab, the federal road-transport vehicle, a tab
 * that is enabled only when the carta travels by road. Datos gathers the rows, weight unit,
 * appraisal charge and, while that tab is on, the vehicle; Leer, Grabar and ValiDatos pass that
 * bundle to the table helpers. Goods are added or edited through TMercanciaPartida, reloaded from
 * the document's lines or appended from a purchase XML, and the vehicle may be filled from the
 * vehicles' catalog.
 */
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <regex>

#include "complements/carta_porte_controls.h"
#include "complements/carta_porte_windows.h"
#include "complements/dialog_parts.h"
#include "data/catsat_readers.h"
#include "foundation/settings/appdata.h"
#include "ui/form_rows.h"

namespace noravik::complements {

using namespace carta_porte_controls;
using namespace dialog_parts;

using core::Decimal;
using core::Value;
using ui::formRow;

TCtaPteMercancias::TCtaPteMercancias(QWidget* parent) : CartaPorteFilas(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(totalsBar());
  oFolder = new QTabWidget(this);
  // The goods tab is added first and the road tab second; SetAutotransporte and Autotransporte
  // rely on the road tab sitting at index 1.
  goodsTab();
  QFormLayout* road = roadTab();
  // The other ways are not captured in this edition: their pages stay disabled.
  for (const char* caption : {"Transporte Maritimo", "Transporte Aereo", "Transporte Ferroviario",
                              "Pedimentos/Guías", "Cantidad Transportada"}) {
    // Five placeholder tabs follow, after the road tab, so its index stays 1.
    oFolder->addTab(new QWidget(oFolder), QString::fromUtf8(caption));
    oFolder->setTabEnabled(oFolder->count() - 1, false);
  }
  // The road tab starts disabled; the edit window enables it from the stored header.
  SetAutotransporte(false);
  layout->addWidget(oFolder);
  layout->addWidget(editButtons());
  // The lookup button goes on the road form, so this must come after roadTab has built it.
  vehicleLookUp(road);
  connectButtons();
}

// The goods' figures: their number, gross and net weight, weight unit and appraisal charge.
QHBoxLayout* TCtaPteMercancias::totalsBar() {
  auto* totals = new QHBoxLayout;
  auto label = [&](const char* text, QWidget* w) {
    totals->addWidget(new QLabel(QString::fromUtf8(text), this));
    totals->addWidget(w);
  };
  // Count and weights are display-only and filled by BrwCPMercanciasCalcDatos; the appraisal
  // charge is shown but cannot be typed.
  oTotal = new ui::TNoEdit(this);
  oPesoBruto = new ui::TNoEdit(this);
  oPesoNeto = new ui::TNoEdit(this);
  oUnidadPeso = edit(this, 3);
  oCargo = number(this, "999,999,999.999");
  oCargo->setEnabled(false);
  label("Total Mercancías:", oTotal);
  label("Peso Bruto Total:", oPesoBruto);
  label("Peso NetoTotal:", oPesoNeto);
  label("Unidad de Peso:", oUnidadPeso);
  label("Cargo por Tasación:", oCargo);
  return totals;
}

// "Mercancía": the goods' grid and its buttons.
void TCtaPteMercancias::goodsTab() {
  auto* goods = new QWidget(oFolder);
  auto* goodsLayout = new QVBoxLayout(goods);
  auto* bar = new QHBoxLayout;
  oAgregar = button(goods, bar, "Agregar");
  oEditar = button(goods, bar, "Editar");
  oEliminar = button(goods, bar, "Eliminar");
  oRecargar = button(goods, bar, "Recargar de Documento");
  oRecargarProductos = button(goods, bar, "Recargar Productos");
  oXML = button(goods, bar, "XML");
  // The reload buttons stay hidden until the edit window shows them for an existing document.
  oRecargar->hide();
  oRecargarProductos->hide();
  bar->addStretch();
  goodsLayout->addLayout(bar);
  oBrw = new ui::TArrayBrowse(goods);
  // No column is listed as editable, so goods change only through the dialog, the reloads, the XML
  // import or Eliminar.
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
}

// "Autotransporte Federal": the vehicle, its trailers, permit and insurance.
QFormLayout* TCtaPteMercancias::roadTab() {
  auto* road = new QWidget(oFolder);
  auto* grid = new QFormLayout(road);
  // Edit lengths cap what may be typed: plates ten characters, year four, permit number and
  // insurers fifty, policies thirty.
  oPlaca = formRow(grid, "Placa:", edit(road, 10));
  // Configuration, trailer subtypes and permit type are SAT catalog combos, each starting on its
  // blank item.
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
  return grid;
}

// "..." at the foot of the road page: the vehicles' catalog fills the vehicle.
void TCtaPteMercancias::vehicleLookUp(QFormLayout* grid) {
  auto* button = new QPushButton(QStringLiteral("..."), grid->parentWidget());
  // The button goes in an unlabelled last row of the road form.
  grid->addRow(QString(), button);
  connect(button, &QPushButton::clicked, this, [this] {
    // Without a vehicles table the button does nothing.
    if (!oDBFVehiculos) return;
    TQVehiculos lookUp(this);
    lookUp.oDataSet = oDBFVehiculos;
    lookUp.New(this);
    const int result = lookUp.ShowModal();
    lookUp.End();
    // Only a result of 1 from the lookup fills the vehicle, read from oDBFVehiculos.
    if (result == 1) SetVehiculo(vehiculoDesdeCatalogo(*oDBFVehiculos));
  });
}

void TCtaPteMercancias::connectButtons() {
  connect(oAgregar, &QPushButton::clicked, this, [this] { Agregar(); });
  connect(oEditar, &QPushButton::clicked, this, [this] { Editar(); });
  connect(oEliminar, &QPushButton::clicked, this, [this] { Eliminar(); });
  // Both reload buttons call Actualiza with the page's key.
  connect(oRecargar, &QPushButton::clicked, this, [this] { Actualiza(Clave()); });
  connect(oRecargarProductos, &QPushButton::clicked, this, [this] { Actualiza(Clave()); });
  connect(oXML, &QPushButton::clicked, this, [this] {
    // The file dialog starts in the DIR_XML folder from the application settings, or with no start
    // folder when that setting is absent.
    const QString folder = q(foundation::appdataGet<std::string>("DIR_XML", std::string()));
    const QString file = QFileDialog::getOpenFileName(
        this, QStringLiteral("XML de Compra: "), folder,
        QStringLiteral("Facturas Electrónicas (*.xml);;Todos los Archivos (*.*)"));
    // A cancelled dialog gives an empty name, so nothing is imported.
    if (!file.isEmpty()) LeeCompraXML(file.toStdString());
  });
}

void TCtaPteMercancias::BrwCPMercanciasCalcDatos() {
  // Totals come from the rows alone; only the count and the gross and net weights are shown, each
  // weight with three decimals.
  const MercanciasTotales t = complements::BrwCPMercanciasCalcDatos(Filas());
  oTotal->setText(QString::number(t.numero));
  oPesoBruto->setText(q(t.pesoBruto.toFixed(3)));
  oPesoNeto->setText(q(t.pesoNeto.toFixed(3)));
}

void TCtaPteMercancias::SetAutotransporte(bool on) {
  // The road tab's enabled state is also the flag Autotransporte reads and Datos saves.
  oFolder->setTabEnabled(1, on);
}

bool TCtaPteMercancias::Autotransporte() const {
  return oFolder->isTabEnabled(1);
}

complements::Autotransporte TCtaPteMercancias::Vehiculo() const {
  complements::Autotransporte a;
  a.placa = s(oPlaca->text());
  a.modelo = s(oModelo->text());
  // Catalog fields take the chosen key, or an empty string when the blank item is chosen.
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
  // A stored key the catalog no longer lists still shows, because chooseKey appends it.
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
  m.autotransporte = Autotransporte();
  // The vehicle is collected only while the road tab is enabled; otherwise it stays
  // default-constructed.
  if (m.autotransporte) m.vehiculo = Vehiculo();
  return m;
}

void TCtaPteMercancias::SetDatos(const Mercancias& m) {
  oUnidadPeso->setText(q(m.unidadPeso));
  oCargo->SetNumber(m.cargoTasacion);
  // SetDatos leaves the road tab alone; whether it is enabled is up to the caller.
  SetVehiculo(m.vehiculo);
  SetFilas(m.filas);
}

void TCtaPteMercancias::Leer(const DocumentoClave& clave) {
  SetClave(clave);
  // The road tab's state is captured before loading and restored after, so the read leaves it as
  // the caller set it.
  const bool road = Autotransporte();
  SetDatos(leerMercancias(*oTablas.mercancias, *oTablas.mercancia, *oTablas.autotransporte, clave));
  SetAutotransporte(road);
}

void TCtaPteMercancias::Grabar(const DocumentoClave& clave) {
  // Saving uses the same bundle from Datos that ValiDatos checks.
  grabarMercancias(*oTablas.mercancias, *oTablas.mercancia, *oTablas.autotransporte, clave, Datos());
}

std::string TCtaPteMercancias::ValiDatos() const {
  return mercanciasValiDatos(Datos());
}

void TCtaPteMercancias::Actualiza(const DocumentoClave& documento) {
  // Without a lines table, which only the edit window opens, reloading does nothing.
  if (!oDBFPartidas) return;
  // The lookup key leaves the document type empty and takes store, series and folio from the
  // page's key; the rows found replace the grid, with cMoneda passed along.
  SetFilas(complements::Actualiza(*oDBFPartidas, {"", documento.almacen, documento.serie, documento.folio},
                                  cMoneda));
}

void TCtaPteMercancias::LeeCompraXML(const std::filesystem::path& file) {
  const CompraXML compra = complements::LeeCompraXML(file);
  // A non-empty error stops the import with a message and leaves the rows untouched.
  if (!compra.error.empty()) {
    foundation::ZMSGSTOP(compra.error, "Importar Compra");
    return;
  }
  std::vector<MercanciaRow> rows = Filas();
  // Imported goods are appended after the existing rows, not put in their place.
  rows.insert(rows.end(), compra.filas.begin(), compra.filas.end());
  SetFilas(rows);
}

bool TCtaPteMercancias::editRow(MercanciaRow& row) {
  TMercanciaPartida dialog(this);
  dialog.Leer(row);
  // Only a result of 1, given by GuardarClick once the dimensions pass, writes the dialog back
  // into the row.
  if (dialog.Activate() != 1) return false;
  dialog.Guardar(row);
  return true;
}

void TCtaPteMercancias::Agregar() {
  // The dialog's answer is what the callback returns to agregarFila.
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
  // Edit lengths cap the typed keys: product key eight, unit three, hazardous flag two, its key
  // four, packing three, tariff fraction ten, STCC seven.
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
  // cClave keeps the product key the row had when the dialog opened.
  cClave = r.text(merc::ClaveProd);
}

void TMercanciaPartida::Guardar(MercanciaRow& r) const {
  // Every field the dialog shows is written back over the row's own value; only the currency is
  // kept when already set.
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
  // Dimensions must contain three groups of one to three digits joined by slashes, such as
  // "30/40/50"; regex_search matches anywhere, so "30/40/50cm" passes while "30/40" fails.
  static const std::regex pattern("([0-9]{1,3}[/]){2}([0-9]{1,3})");
  // An empty field skips the check; on a mismatch the dialog stays open with focus on the field.
  if (!dims.empty() && !std::regex_search(dims, pattern)) {
    foundation::ZMSGSTOP(
        "Estructura de las Dimensines es Inválida [99/99/99(cm/plg)].\r\nCorrija y Reintente.");
    oDimensiones->setFocus();
    return;
  }
  // A result of 1 is the one editRow accepts.
  done(1);
}

}  // namespace noravik::complements
