/*
 * Builds three invoice complement dialogs: INE, legends and local taxes. Each one reads its stored
 * rows with the matching `leer...` function and puts them into its widgets through a setter. A
 * getter collects the widgets back, and the `grabar...` function writes them. The INE and legends
 * "&Aplicar" buttons pass the collected data and its validation result to `aplicarSiValido`. The
 * local-taxes button closes with `done(1)`. Grids keep a trailing empty row for new entries, and
 * the local-taxes grids use `updating_` so their own cell edits do not run `cellChanged` again.
 */
#include "complements/complement_dialogs.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QVBoxLayout>
#include <tuple>

#include "complements/dialog_parts.h"
#include "data/catsat_readers.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "platform/core/letter_case.h"
#include "ui/form_rows.h"

namespace noravik::complements {

using namespace dialog_parts;

using core::Decimal;
using ui::formRow;

namespace {

// Index 0 is always an empty item, meaning nothing is chosen; `choose` and the INE campaign reset
// fall back to it.
void fillList(ui::TComboBox* combo, std::initializer_list<const char*> items) {
  combo->addItem(QString());
  for (const char* i : items) combo->addItem(QString::fromUtf8(i));
}

void choose(ui::TComboBox* combo, const std::string& text) {
  const int at = combo->findText(q(text));
  // Text that is not in the list selects index 0, the blank entry that `fillList` added.
  combo->setCurrentIndex(at < 0 ? 0 : at);
}

QTableWidget* grid(QWidget* parent, const QStringList& headers) {
  // The grid starts with no rows; each caller sets its own row count.
  auto* g = new QTableWidget(0, static_cast<int>(headers.size()), parent);
  g->setHorizontalHeaderLabels(headers);
  g->horizontalHeader()->setStretchLastSection(true);
  return g;
}

// A cell that was never edited has no item and reads as an empty string, the same as a cleared
// cell.
std::string cell(const QTableWidget* g, int row, int column) {
  const QTableWidgetItem* item = g->item(row, column);
  return item ? s(item->text()) : std::string();
}

// `QTableWidget::item` gives null for a cell that was never set, so an item is created and handed
// to the table. Setting the text emits the table's change signals, which the callers either guard
// against or block.
void setCell(QTableWidget* g, int row, int column, const QString& text) {
  auto* item = g->item(row, column);
  if (!item) {
    item = new QTableWidgetItem;
    g->setItem(row, column, item);
  }
  item->setText(text);
}

}  // namespace

// ---- INE ----

TCompINE::TCompINE(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Complemento INE"));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  oProceso = formRow(form, "Tipo de Proceso:", new ui::TComboBox(this));
  fillList(oProceso, {kProcesoOrdinario, kProcesoPrecampana, kProcesoCampana});
  oComite = formRow(form, "Tipo de Comité:", new ui::TComboBox(this));
  fillList(oComite, {kComiteNacional, kComiteEstatal, kComiteDirectivo});
  oIdContable = formRow(form, "Id Contable:", new ui::TEdit(this));
  // The accounting id accepts at most six characters.
  oIdContable->setMaxLength(6);
  oIdContable->setValidator(nullptr);
  // The entity list has no blank entry; `CargaEntidades` fills it at the end of the constructor.
  oEntidad = formRow(form, "Clave Entidad:", new ui::TComboBox(this));
  oAmbito = formRow(form, "Ámbito:", new ui::TComboBox(this));
  fillList(oAmbito, {"Local", "Federal"});
  oIds = formRow(form, "Id's Contabilidad", new QPlainTextEdit(this));
  layout->addLayout(form);
  std::tie(oAplicar, oCancelar) = dialogButtons(this, layout, "&Aplicar", "&Cancelar", [this] { Aplicar(); });
  connect(oProceso, &QComboBox::activated, this, [this] {
    // A campaign starts from a clean committee, id, entity, ambit and ids.
    const std::string p = s(oProceso->currentText());
    if (p == kProcesoPrecampana || p == kProcesoCampana) {
      oComite->setCurrentIndex(0);
      oIdContable->clear();
      // The entity uses -1 rather than 0 to show no choice, because its list has no blank first
      // item.
      oEntidad->setCurrentIndex(-1);
      oAmbito->setCurrentIndex(0);
      oIds->clear();
    }
    applyRules();
  });
  connect(oComite, &QComboBox::activated, this, [this] { applyRules(); });
  // States load before the first `applyRules`, so the entity combo is enabled or disabled with its
  // items already in place.
  CargaEntidades();
  applyRules();
}

void TCompINE::CargaEntidades() {
  // A missing setting gives "CFDV2", which is not one of the accepted versions, so the state list
  // stays empty.
  const std::string version = foundation::appdataGet<std::string>("CFD_VersionXML", std::string("CFDV2"));
  if (version != "CFDV4.0" && version != "CFDV3.3" && version != "CFDV3" && version != "CFDV3.2") return;
  // A catalog that cannot be read is told on the debug output by the reader, and gives no states.
  const core::Value lists = data::SATARRAY("catEstados", core::Value::array({"estado", "nombre"}),
                                           core::Value::array({"pais"}), core::Value::array({"MEX"}));
  std::vector<std::pair<std::string, std::string>> states;
  // The result is read as parallel columns: element 0 holds the keys and element 1 the names. Only
  // as many pairs as the shorter column are taken. Keys that are empty or not text are skipped,
  // and a name that is not text falls back to its key.
  if (lists.isArray() && lists.asArray().size() >= 2) {
    const core::Array& keys = lists.asArray()[0].asArray();
    const core::Array& names = lists.asArray()[1].asArray();
    for (size_t i = 0; i < keys.size() && i < names.size(); ++i)
      if (keys[i].isText() && !keys[i].asText().empty())
        states.emplace_back(keys[i].asText(), names[i].isText() ? names[i].asText() : keys[i].asText());
  }
  // Called even with no states, so an earlier list is always cleared.
  SetEntidades(states);
}

void TCompINE::SetEntidades(const std::vector<std::pair<std::string, std::string>>& states) {
  oEntidad->clear();
  // `aItemsBound` runs parallel to the visible items by index; `Datos` and `ScanBound` depend on
  // that alignment.
  oEntidad->aItemsBound.clear();
  for (const auto& [key, name] : states) {
    oEntidad->addItem(q(name));
    oEntidad->aItemsBound.push_back(core::Value(key));
  }
  oEntidad->setCurrentIndex(-1);
}

void TCompINE::applyRules() {
  // Which fields are enabled depends only on the chosen process and committee. The ids box follows
  // the entity flag.
  const IneHabilitados h = ineHabilitados(s(oProceso->currentText()), s(oComite->currentText()));
  oComite->setEnabled(h.comite);
  oIdContable->setEnabled(h.idContable);
  oEntidad->setEnabled(h.entidad);
  oIds->setEnabled(h.entidad);
  oAmbito->setEnabled(h.ambito);
}

IneDatos TCompINE::Datos() const {
  IneDatos d;
  d.proceso = s(oProceso->currentText());
  d.comite = s(oComite->currentText());
  d.idContable = s(oIdContable->text());
  d.ambito = s(oAmbito->currentText());
  // With no selection (-1), or an index beyond the bound keys, `entidad` keeps its default value.
  const int at = oEntidad->currentIndex();
  if (at >= 0 && at < static_cast<int>(oEntidad->aItemsBound.size()))
    d.entidad = oEntidad->aItemsBound[static_cast<size_t>(at)].asText();
  d.idsTexto = oIds->toPlainText().toStdString();
  return ineAjustaProceso(d);
}

void TCompINE::SetDatos(const IneDatos& d) {
  choose(oProceso, d.proceso);
  choose(oComite, d.comite);
  oIdContable->setText(q(d.idContable));
  choose(oAmbito, d.ambito);
  // A zero from `ScanBound` is taken as no match, and then no state is shown.
  if (oEntidad->ScanBound(core::Value(d.entidad)) == 0) oEntidad->setCurrentIndex(-1);
  oIds->setPlainText(q(d.idsTexto));
  // Setting indexes from code does not emit `activated`, so the enabled fields must be recomputed
  // here.
  applyRules();
}

void TCompINE::Leer(data::TDBFDataSet& ds, const DocumentoClave& clave) {
  SetDatos(leerIne(ds, clave));
}

void TCompINE::Grabar(data::TDBFDataSet& ds, const DocumentoClave& clave) const {
  grabarIne(ds, clave, Datos());
}

void TCompINE::Aplicar() {
  aplicarSiValido(*this, ineValiDatos(Datos()), "Complemento INE");
}

// ---- legends ----

TCompLeyendas::TCompLeyendas(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Complemento Leyendas"));
  auto* layout = new QVBoxLayout(this);
  oGrid = grid(this, {QStringLiteral("Texto Leyenda*"), QStringLiteral("Norma"),
                      QStringLiteral("Disposición Fiscal")});
  layout->addWidget(oGrid);
  std::tie(oAplicar, oCancelar) = dialogButtons(this, layout, "&Aplicar", "&Cancelar", [this] { Aplicar(); });
  // Typed text goes in capitals; the last row filled makes room for the next.
  connect(oGrid, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
    // `setText` emits `itemChanged` again. On that second pass the text is already in capitals, so
    // the change stops after one round.
    const QString upper = QString::fromStdString(core::xbaseUpper(item->text().toStdString()));
    if (upper != item->text()) item->setText(upper);
    if (item->row() == oGrid->rowCount() - 1 && !item->text().trimmed().isEmpty())
      oGrid->insertRow(oGrid->rowCount());
  });
  oGrid->setRowCount(1);
}

std::vector<Leyenda> TCompLeyendas::Leyendas() const {
  std::vector<Leyenda> out;
  // Every row goes out, including the trailing blank one; nothing here filters empty rows.
  for (int r = 0; r < oGrid->rowCount(); ++r)
    out.push_back({cell(oGrid, r, 0), cell(oGrid, r, 1), cell(oGrid, r, 2)});
  return out;
}

void TCompLeyendas::SetLeyendas(const std::vector<Leyenda>& leyendas) {
  // With signals blocked, the loaded cells are neither uppercased nor cause rows to be added. The
  // extra row is the trailing empty one: 2 legends give 3 rows.
  const QSignalBlocker block(oGrid);
  oGrid->setRowCount(static_cast<int>(leyendas.size()) + 1);
  for (int r = 0; r < static_cast<int>(leyendas.size()); ++r) {
    const Leyenda& l = leyendas[static_cast<size_t>(r)];
    setCell(oGrid, r, 0, q(l.texto));
    setCell(oGrid, r, 1, q(l.norma));
    setCell(oGrid, r, 2, q(l.disposicion));
  }
}

void TCompLeyendas::Leer(data::TDBFDataSet& ds, const DocumentoClave& clave) {
  SetLeyendas(leerLeyendas(ds, clave));
}

void TCompLeyendas::Grabar(data::TDBFDataSet& ds, const DocumentoClave& clave) const {
  grabarLeyendas(ds, clave, Leyendas());
}

void TCompLeyendas::Aplicar() {
  aplicarSiValido(*this, leyendasValiDatos(Leyendas()), "Complemento Leyendas");
}

// ---- local taxes ----

TCompImpLocales::TCompImpLocales(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Complemento Impuestos Locales"));
  auto* layout = new QVBoxLayout(this);
  oFolder = new QTabWidget(this);
  oTraslados =
      grid(oFolder, {QStringLiteral("Descripción Traslado"), QStringLiteral("%"), QStringLiteral("Monto")});
  oRetenciones =
      grid(oFolder, {QStringLiteral("Descripción Retención"), QStringLiteral("%"), QStringLiteral("Monto")});
  oFolder->addTab(oTraslados, QStringLiteral("Traslados"));
  oFolder->addTab(oRetenciones, QStringLiteral("Retenciones"));
  layout->addWidget(oFolder);
  // This "&Aplicar" closes with 1 directly, without any validation step.
  std::tie(oAplicar, oCancelar) = dialogButtons(this, layout, "&Aplicar", "&Cancelar", [this] { done(1); });
  for (QTableWidget* g : {oTraslados, oRetenciones}) {
    g->setRowCount(1);
    connect(g, &QTableWidget::cellChanged, this,
            [this, g](int row, int column) { cellChanged(g, row, column); });
  }
}

void TCompImpLocales::cellChanged(QTableWidget* g, int row, int column) {
  // `setCell`, `insertRow` and `removeRow` below emit `cellChanged` again. `SetImpuestos` also
  // sets this flag while it fills the grids.
  if (updating_) return;
  updating_ = true;
  if (column == 1) {
    // The rate takes the complement's 2 decimals and gives the amount.
    const Decimal rate = tasaLocal(Decimal::parse(cell(g, row, 1)).value_or(Decimal(0)));
    setCell(g, row, 1, q(rate.toFixed(2)));
    if (!rate.isZero()) setCell(g, row, 2, q(montoImpuestoLocal(nSubTotalNeto, rate).toFixed(2)));
  }
  // Clearing the description deletes the row, except in the last row, so the trailing row always
  // remains.
  if (column == 0 && cell(g, row, 0).empty() && row < g->rowCount() - 1) g->removeRow(row);
  // In consultation mode no entry row is added.
  if (!lConsulta && row == g->rowCount() - 1 && !cell(g, row, 0).empty()) g->insertRow(g->rowCount());
  updating_ = false;
  // `OnChange` runs after the flag is reset, for a change in any column. It does not run for edits
  // made while `updating_` was already set.
  if (OnChange) OnChange();
}

std::vector<ImpuestoLocal> TCompImpLocales::Impuestos() const {
  std::vector<ImpuestoLocal> out;
  // Retentions are listed before transfers. Rows with no description, such as the trailing one,
  // are skipped, and numbers that cannot be parsed become 0.
  for (const auto& [g, tipo] : {std::pair{oRetenciones, 'R'}, std::pair{oTraslados, 'T'}})
    for (int r = 0; r < g->rowCount(); ++r) {
      if (cell(g, r, 0).empty()) continue;
      out.push_back({tipo, cell(g, r, 0), Decimal::parse(cell(g, r, 1)).value_or(Decimal(0)),
                     Decimal::parse(cell(g, r, 2)).value_or(Decimal(0))});
    }
  return out;
}

void TCompImpLocales::SetImpuestos(const std::vector<ImpuestoLocal>& impuestos) {
  // While the flag is set, filling the grids runs neither `cellChanged` nor `OnChange`.
  updating_ = true;
  for (QTableWidget* g : {oTraslados, oRetenciones}) g->setRowCount(0);
  for (const ImpuestoLocal& i : impuestos) {
    // Any kind other than 'R' is shown among the transfers.
    QTableWidget* g = i.tipo == 'R' ? oRetenciones : oTraslados;
    const int row = g->rowCount();
    g->insertRow(row);
    setCell(g, row, 0, q(i.descripcion));
    // The stored percentage goes through `tasaLocal` again before it is shown.
    setCell(g, row, 1, q(tasaLocal(i.porcentaje).toFixed(2)));
    setCell(g, row, 2, q(i.monto.toFixed(2)));
  }
  if (!lConsulta)
    for (QTableWidget* g : {oTraslados, oRetenciones}) g->insertRow(g->rowCount());
  updating_ = false;
}

Decimal TCompImpLocales::Calcular(const Decimal& nTotal) {
  // The grids are read, recomputed against `nSubTotalNeto`, and written back, so whatever
  // `complements::Calcular` leaves in `list` is shown.
  std::vector<ImpuestoLocal> list = Impuestos();
  const Decimal total = complements::Calcular(nTotal, list, nSubTotalNeto);
  SetImpuestos(list);
  return total;
}

void TCompImpLocales::Leer(data::TDBFDataSet& ds, const DocumentoClave& clave) {
  SetImpuestos(leerImpuestosLocales(ds, clave));
}

void TCompImpLocales::Grabar(data::TDBFDataSet& ds, const DocumentoClave& clave) const {
  grabarImpuestosLocales(ds, clave, Impuestos());
}

}  // namespace noravik::complements
