/*
 * Puts an address panel inside a dialog and moves a document's address between that panel and a
 * table. Leer loads the address stored under the key made of cTipo, cAlmacen, cSerie and cFolio,
 * and does nothing when no table was given. Grabar replaces that key's address in the given table
 * with the panel's fields.
 */
#include <QVBoxLayout>
#include <tuple>

#include "complements/carta_porte_windows.h"
#include "complements/dialog_parts.h"

namespace noravik::complements {

using namespace dialog_parts;

using core::Value;

TDirecciones::TDirecciones(std::shared_ptr<data::TDBFDataSet> addresses, QWidget* parent)
    : ui::TForm(parent), oDataSet(std::move(addresses)) {
  setWindowTitle(QStringLiteral("Direcciones"));
  auto* layout = new QVBoxLayout(this);
  oDireccion = new catalogs::TDireccion(this);
  oDireccion->oDataSet = oDataSet;
  layout->addWidget(oDireccion);
  std::tie(oAplicar, oCancelar) = dialogButtons(this, layout, "&Aplicar", "&Cancelar", [this] { done(1); });
  // Both buttons stay out of the tab order, so the keyboard moves only among the panel's fields.
  oAplicar->setFocusPolicy(Qt::NoFocus);
  oCancelar->setFocusPolicy(Qt::NoFocus);
}

void TDirecciones::Leer() {
  if (oDataSet) oDireccion->Leer(Value(addressKey(*oDataSet, {cTipo, cAlmacen, cSerie, cFolio})));
}

void TDirecciones::Grabar(data::TDBFDataSet& ds) {
  replaceAddressOf(ds, {cTipo, cAlmacen, cSerie, cFolio},
                   [&](data::TDBFDataSet& row) { oDireccion->Grabar(&row); });
}

}  // namespace noravik::complements
