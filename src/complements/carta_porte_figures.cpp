/*
 * Builds the page that lists a Carta Porte's transport figures in a grid edited in place, and
 * reads, saves and validates those rows through the open figures table. The figure column offers
 * SAT catalog choices, the licence column is editable only where licenciaEditable allows, and F3
 * on the RFC column opens a people lookup chosen by the figure's two-character key. The chosen
 * person, and an address found for the figure, fill the current row. Rows pass in and out through
 * the Filas and SetFilas of CartaPorteFilas.
 */
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "complements/carta_porte_controls.h"
#include "complements/carta_porte_windows.h"
#include "complements/dialog_parts.h"
#include "data/catsat_readers.h"

namespace noravik::complements {

using namespace carta_porte_controls;
using namespace dialog_parts;

using core::Value;

TCtaPteFigTransporte::TCtaPteFigTransporte(QWidget* parent) : CartaPorteFilas(parent) {
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  oAgregar = button(this, bar, "Agregar");
  oEliminar = button(this, bar, "Eliminar");
  bar->addStretch();
  layout->addLayout(bar);
  oBrw = new ui::TArrayBrowse(this);
  // All seventeen columns are listed as editable, so a whole figure is typed in the grid.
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
        // The grid hands over the raw cells, which are wrapped back into a FiguraRow for the
        // check.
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
  // The grid starts empty until Leer loads it.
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
  // The key is recorded first, then the rows stored under it are loaded.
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
    // The keys 01 to 04 each pick one of the four people tables; any other key, or a table not
    // set, ends the edit with the row unchanged.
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
    // Only a result of 1 from the modal lookup counts as a choice; anything else leaves the row as
    // it was.
    if (result != 1) return false;
    // The order is set on a clone of oDBFDirecciones, not on that table itself.
    std::shared_ptr<data::TDBFDataSet> addresses = oDBFDirecciones ? oDBFDirecciones->Clone() : nullptr;
    // ordenDireccionFigura's result is dereferenced, so it must give an order for every figure key
    // that reaches here.
    if (addresses) addresses->OrdSetFocus(*ordenDireccionFigura(row.text(fig::Figura)), {}, false);
    // Null is passed as the address table when there is none.
    figuraDesdeParticipante(row, *people, addresses.get());
    return true;
  });
}

}  // namespace noravik::complements
