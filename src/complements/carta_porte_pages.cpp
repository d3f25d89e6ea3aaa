/*
 * Gives every Carta Porte page an edit bar whose save button validates, saves under the page's key
 * and closes the enclosing form. Also implements CartaPorteFilas, which keeps a page's rows in its
 * array grid. Every row change rebuilds the whole array through setRows and then calls
 * FilasCambiadas. The three row types are instantiated explicitly.
 */
#include <QHBoxLayout>

#include "complements/carta_porte_controls.h"
#include "complements/carta_porte_windows.h"
#include "complements/dialog_parts.h"
#include "platform/core/error.h"

namespace noravik::complements {

using namespace carta_porte_controls;
using namespace dialog_parts;

QWidget* CartaPortePage::editButtons() {
  auto* box = new QWidget(this);
  auto* bar = new QHBoxLayout(box);
  bar->setContentsMargins(0, 0, 0, 0);
  auto* descartar = button(box, bar, "Descartar");
  auto* grabar = button(box, bar, "Grabar");
  connect(descartar, &QPushButton::clicked, this, [this] { closeHost(2); });
  connect(grabar, &QPushButton::clicked, this, [this] {
    // The order matters. ValiDatos runs first, and any text it returns is shown with the form left
    // open. A core::Error from Grabar is shown the same way. Only a clean save closes with 1,
    // while discard closes with 2.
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
  // Walks up to the nearest TForm ancestor; with none, the call does nothing.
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
  // currentIndex maps the grid's 1-based row to a vector index: row 3 of 5 erases index 2, and no
  // current row erases nothing.
  if (const auto at = currentIndex(*oBrw, rows)) {
    rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(*at));
    SetFilas(rows);
  }
}

template <class Row>
bool CartaPorteFilas<Row>::agregarFila(Row row, const std::function<bool(Row&)>& edit) {
  if (!edit(row)) return false;
  std::vector<Row> rows = Filas();
  rows.push_back(std::move(row));
  SetFilas(rows);
  // GoToRow is 1-based, so rows.size() lands on the row just appended.
  oBrw->GoToRow(static_cast<int>(rows.size()));
  return true;
}

template <class Row>
void CartaPorteFilas<Row>::editarFila(const std::function<bool(Row&)>& edit) {
  auto rows = Filas();
  const auto at = currentIndex(*oBrw, rows);
  if (!at || !edit(rows[*at])) return;
  SetFilas(rows);
  oBrw->GoToRow(static_cast<int>(*at) + 1);
}

template class CartaPorteFilas<UbicacionRow>;
template class CartaPorteFilas<FiguraRow>;
template class CartaPorteFilas<MercanciaRow>;

}  // namespace noravik::complements
