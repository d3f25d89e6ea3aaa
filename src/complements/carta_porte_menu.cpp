/*
 * Adds a "Carta Porte" submenu for one document record and binds its actions.
 * menuCartaPorteDelRegistro reads the document's key and record number and builds a state function
 * that rereads that record and the stamp flag. It wraps each action so the action rechecks that
 * state and reports exceptions, then passes state and actions to CARTAPORTEMENU, which draws the
 * items. The outer overload opens the tables on first use into the caller's unique_ptr and logs
 * failures rather than letting them escape.
 */
#include <QMdiArea>
#include <QPointer>

#include "complements/carta_porte_controls.h"
#include "complements/carta_porte_windows.h"
#include "complements/dialog_parts.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/logs/debug.h"

namespace noravik::complements {

using namespace carta_porte_controls;
using namespace dialog_parts;

// Nothing is added when the state says the menu is not visible. Every item shares one enabled
// flag. figurasOperador sets how many figure items appear, so 2 gives two items that pass 1 and 2.
void CARTAPORTEMENU(QMenu& menu, const std::function<CartaPorteMenu()>& state,
                    const CartaPorteMenuActions& actions) {
  const CartaPorteMenu now = state();
  if (!now.visible) return;
  menu.addSeparator();
  QMenu* sub = menu.addMenu(QStringLiteral("Carta Porte"));
  sub->menuAction()->setObjectName(QStringLiteral("bSAT16_256"));
  auto add = [sub](const QString& caption, const std::function<void()>& run) {
    QAction* a = sub->addAction(caption);
    a->setObjectName(QStringLiteral("bSAT16_256"));
    // An item whose action is empty still shows but does nothing. Connecting with sub as context
    // ties each connection's lifetime to the submenu.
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

// The lambdas hold the document and the tables by raw pointer, so the caller must keep both alive
// for as long as the menu's actions can run.
void menuCartaPorteDelRegistro(QMenu& menu, QWidget& host, ui::WindowRegistry* registry,
                               data::TDBFDataSet& documento, CartaPorteTablas& tablas,
                               const std::string& tipo, const std::function<bool()>& timbrado,
                               const std::function<void()>& refresh) {
  // The key is taken once, when the menu is built, and later actions and launches use it even if
  // the dataset has moved on.
  const DocumentoClave clave{tipo, data::storedText(documento, "ALMACEN"),
                             data::storedText(documento, "SERIE"), data::storedText(documento, "FOLIO")};
  const uint32_t recno = documento.RecNo();
  data::TDBFDataSet* doc = &documento;
  CartaPorteTablas* t = &tablas;
  // The document as stored now: it may have been stamped since the menu was drawn.
  const auto state = [doc, recno, t, tipo, timbrado] {
    CartaPorteMenu m;
    {
      data::ScopedDataSetState keep(*doc);
      // The dataset's cursor may be on another record by the time the menu shows, so the state is
      // read at the record number taken when the menu was built.
      doc->Goto(recno);
      m = cartaPorteMenu(*doc, *t, tipo);
    }
    // A stamped document turns the items off even where the tables would allow them.
    if (m.enabled && timbrado && timbrado()) m.enabled = false;
    return m;
  };
  const QPointer<QWidget> owner(&host);
  // Each action runs only while the document allows it, and reports its failure.
  const auto guarded = [state, refresh](const std::function<void()>& action) {
    return [state, refresh, action] {
      if (!state().enabled) return;
      try {
        action();
      } catch (const std::exception& e) {
        foundation::ZMSGSTOP(e.what(), kTitulo);
      }
      if (refresh) refresh();
    };
  };
  // The key and the page travel as dynamic properties on the host, and the registered
  // TCtaporteEdit factory reads them back from its parent. The window goes into the nearest
  // QMdiArea ancestor, or null when there is none.
  const auto launch = [owner, registry, clave](const char* page) {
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
  // Not wrapped directly, because it needs the figure number: the guard is built on each call and
  // run at once.
  actions.actualizarFigura = [guarded, t, clave, source, owner](int operador) {
    guarded([t, clave, source, owner, operador] {
      auto choferes = data::ZDBUSE("Operador", true, source);
      // Leaves quietly, with no message, when there is no drivers catalogue, when the host is
      // gone, or when firstRowOf reports no autotransporte row for the key. refresh still runs.
      if (!choferes || !owner || !firstRowOf(*t->autotransporte, clave, [] {})) return;
      TQParticipantes lookUp("01", owner);
      lookUp.oDataSet = choferes;
      lookUp.New(owner);
      const int result = lookUp.ShowModal();
      lookUp.End();
      // Only a result of 1 accepts the pick; any other result leaves the tables untouched.
      if (result != 1) return;
      auto direcciones = data::ZDBUSE("Direccns", true, source);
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
    // The tables open once and later calls reuse them. If open throws, tablas stays empty and the
    // next call tries again.
    if (!tablas) tablas = std::make_unique<CartaPorteTablas>(CartaPorteTablas::open(source));
    menuCartaPorteDelRegistro(menu, host, registry, documento, *tablas, tipo, timbrado, refresh);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Carta Porte: ") + e.what());
  }
}

}  // namespace noravik::complements
