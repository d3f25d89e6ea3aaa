/*
 * Holds one Carta Porte page in a modal edit window and registers the factory that builds it. The
 * factory reads the document's key and a page name from properties of the parent widget, creates
 * the matching page, opens the Carta Porte tables and lets the page read its rows. Aplicar asks
 * the shown page for its validation text before closing. The goods page also gets its
 * road-transport tab state from the stored header and a table of the document's lines to reload
 * from.
 */
#include <QVBoxLayout>
#include <tuple>

#include "complements/carta_porte_controls.h"
#include "complements/carta_porte_windows.h"
#include "complements/dialog_parts.h"
#include "data/dataset_open.h"
#include "data/datasource_dbf.h"

namespace noravik::complements {

using namespace carta_porte_controls;
using namespace dialog_parts;

TCtaporteEdit::TCtaporteEdit(QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Carta Porte Edición"));
  auto* layout = new QVBoxLayout(this);
  oBanner = new QLabel(QStringLiteral("Complemento Carta Porte"), this);
  layout->addWidget(oBanner);
  oFolder1 = new QTabWidget(this);
  layout->addWidget(oFolder1);
  std::tie(oAplicar, oCancelar) = dialogButtons(this, layout, "&Aplicar", "&Cancelar", [this] { Aplicar(); });
  // Neither button takes focus, so keyboard focus stays on the page's controls.
  oAplicar->setFocusPolicy(Qt::NoFocus);
  oCancelar->setFocusPolicy(Qt::NoFocus);
}

CartaPortePage* TCtaporteEdit::Pagina() const {
  // Null when the current tab is not a CartaPortePage, as when no tab has been added.
  return qobject_cast<CartaPortePage*>(oFolder1->currentWidget());
}

void TCtaporteEdit::Aplicar() {
  const CartaPortePage* page = Pagina();
  // With no page, an empty text is passed in place of a validation message.
  aplicarSiValido(*this, page ? page->ValiDatos() : std::string(), kTitulo);
}

void registerComplementWindows(ui::WindowRegistry& registry) {
  registry.Register(
      {"TCtaporteEdit",
       [](QWidget* parent) -> QWidget* {
         auto source = data::registeredDataSource();
         // Without a registered data source, or a parent to read the key from, no window is made.
         if (!source || !parent) return nullptr;
         auto text = [&](const char* name) { return parent->property(name).toString().toStdString(); };
         const DocumentoClave clave{text("cTipo"), text("cAlmacen"), text("cSerie"), text("cFolio")};
         const std::string pagina = text("cPagina");
         auto* w = new TCtaporteEdit(parent);
         CartaPortePage* page = nullptr;
         if (pagina == "Ubicaciones") page = new TCtaPteUbicaciones(w->oFolder1);
         if (pagina == "Mercancias") page = new TCtaPteMercancias(w->oFolder1);
         if (pagina == "Figuras") page = new TCtaPteFigTransporte(w->oFolder1);
         // A page name other than the three known ones deletes the half-built window and returns
         // null.
         if (!page) {
           delete w;
           return nullptr;
         }
         page->SetNuevaCarta(false);
         // The tables must be open before Leer below reads from them.
         page->oTablas = CartaPorteTablas::open(source);
         if (auto* goods = qobject_cast<TCtaPteMercancias*>(page)) {
           const CartaPorteCaptura stored = leerCartaPorte(page->oTablas, clave);
           // Via "01" in the stored header enables the road tab; it is set before Leer, which
           // keeps that state across its read.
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
         // The tab caption is the page name as received, so Mercancias shows without its accent.
         w->oFolder1->addTab(page, q(pagina));
         return w;
       },
       ui::WindowKind::Modal,
       0,
       {}});
}

}  // namespace noravik::complements
