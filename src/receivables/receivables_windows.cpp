/*
 * Opens the receivables windows and registers three of them with the window registry. Each
 * registered opener takes the customer from the widget chain it is launched over and the company's
 * data source, and answers null (no window) when either is missing. Registration also installs
 * printReceivablesReport as the report printer when no printer was set before.
 */
#include "receivables/receivables_windows.h"

#include "data/row_fields.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "platform/core/letter_case.h"
#include "receivables/report_printer.h"
#include "ui/maintenance.h"

namespace noravik::receivables {

using core::Date;

TDocVencidos* openDocVencidos(std::shared_ptr<data::TDataSource> source, std::vector<std::string> clientes,
                              QWidget* parent) {
  return new TDocVencidos(std::move(source), std::move(clientes), parent);
}

TCobranzaCustom* openCobranzaCustom(std::shared_ptr<data::TDataSource> source, QWidget* parent) {
  // With lCxCCobranzaCust off (also when unset) the user is told and no page is made.
  if (!foundation::appdataGet<bool>("lCxCCobranzaCust", false)) {
    foundation::ZMSGINFO("Opción no Disponible");
    return nullptr;
  }
  return new TCobranzaCustom(std::move(source), parent);
}

namespace {

// The customer the customers' window stands on (its property "cClave", else its data set's row).
std::string customerOf(QWidget* parent) {
  // Walks from `parent` up to the top window; on each widget the "cClave" property is tried before
  // the maintenance window's data set, and the first match wins.
  for (QWidget* w = parent; w; w = w->parentWidget()) {
    const QVariant key = w->property("cClave");
    if (key.isValid() && !key.toString().isEmpty()) return key.toString().toStdString();
    // A maintenance window counts only when its data set is named "CLIENTES" in any letter case
    // and stands on a row (not at Eof); that row's CLAVE is answered.
    if (auto* owner = qobject_cast<ui::ZMaintenance*>(w);
        owner && owner->oDataSet && core::asciiUpper(owner->oDataSet->cName) == "CLIENTES" &&
        !owner->oDataSet->Eof())
      return data::storedText(*owner->oDataSet, "CLAVE");
  }
  return {};
}

std::shared_ptr<data::TDataSource> companySource() {
  return data::registeredDataSource(data::DataSourceRole::Data);
}

}  // namespace

void registerReceivablesWindows(ui::WindowRegistry& registry) {
  // A printer plugged in earlier is kept.
  if (!reportPrinter()) setReportPrinter(&printReceivablesReport);
  const std::vector<std::string> tables = {"Clientes", "Facturas", "CxCDocs", "CuenxCob"};
  registry.Register({"CxCEstadoCuenta",
                     [](QWidget* parent) -> QWidget* {
                       const std::string clave = customerOf(parent);
                       auto source = companySource();
                       if (clave.empty() || !source) return nullptr;
                       // The statement and history pages are made without a Qt parent and keep the
                       // launching widget in oParent2; the collection dialog takes `parent` as its
                       // Qt parent.
                       auto* page = new TCliexEdoCtas(source, clave, nullptr);
                       page->oParent2 = parent;
                       return page;
                     },
                     ui::WindowKind::MdiChild, 0, tables});
  registry.Register({"CxCCobranzas",
                     [](QWidget* parent) -> QWidget* {
                       const std::string clave = customerOf(parent);
                       auto source = companySource();
                       if (clave.empty() || !source) return nullptr;
                       return new TCobranzas(source, {clave}, parent);
                     },
                     ui::WindowKind::Modal, 0, tables});
  registry.Register({"CxCRelacionVentas",
                     [](QWidget* parent) -> QWidget* {
                       const std::string clave = customerOf(parent);
                       auto source = companySource();
                       if (clave.empty() || !source) return nullptr;
                       // The history's reference date is the setting dFechadeTrabajo, today when
                       // it is not set.
                       const Date working = foundation::appdataGet<Date>("dFechadeTrabajo", Date::today());
                       auto* page = new TClientRelCompras(source, clave, working, nullptr);
                       page->oParent2 = parent;
                       return page;
                     },
                     ui::WindowKind::MdiChild,
                     0,
                     {"Facturas"}});
}

}  // namespace noravik::receivables
