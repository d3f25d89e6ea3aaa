#include "cfdi_services/cfdi_windows.h"

#include "cfdi_services/certificado_page.h"
#include "cfdi_services/facturas_canceladas_window.h"
#include "cfdi_services/pac_config_dialog.h"
#include "cfdi_services/portales_sat.h"
#include "cfdi_services/reporte_mensual_window.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"

namespace noravik::cfdi_services {

QLabel* bannerLabel(const QString& text, QWidget* parent) {
  auto* banner = new QLabel(text, parent);
  QFont bold = banner->font();
  bold.setBold(true);
  bold.setPointSize(bold.pointSize() + 2);
  banner->setFont(bold);
  return banner;
}

void registerCfdiWindows(ui::WindowRegistry& registry) {
  // The web portals of the main menu: a "window" that opens the page and shows nothing itself.
  for (int n = 1; n <= 10; ++n)
    registry.Register({.name = "SATPORTALES" + std::to_string(n),
                       .factory = [n](QWidget*) -> QWidget* {
                         SATPORTALES(n);
                         return nullptr;
                       },
                       .kind = ui::WindowKind::Modal,
                       .right = 0,
                       .tables = {}});
  registry.Register({.name = "SPEIPORTALES1",
                     .factory = [](QWidget*) -> QWidget* {
                       SPEIPORTALES(1);
                       return nullptr;
                     },
                     .kind = ui::WindowKind::Modal,
                     .right = 0,
                     .tables = {}});
  registry.Register({.name = "TRepMensualFE",
                     .factory = [](QWidget* parent) -> QWidget* { return new TRepMensualFE(parent); },
                     .kind = ui::WindowKind::MdiChild,
                     .right = 0,
                     .tables = {}});
  registry.Register({.name = "TFactsCanceladas",
                     .factory = [](QWidget* parent) -> QWidget* { return new TFactsCanceladas(parent); },
                     .kind = ui::WindowKind::MdiChild,
                     .right = 0,
                     .tables = {}});
  registry.Register(
      {.name = "zPACConfig",
       .factory = [](QWidget* parent) -> QWidget* {
         const auto satDir = foundation::localPath(foundation::appdataGet<std::string>("DIR_SAT", ""));
         return new zPACConfig(
             satDir, std::make_shared<crypto::SecretStore>(crypto::SecretStore::defaultKeyFile()), parent);
       },
       .kind = ui::WindowKind::Modal,
       .right = 0,
       .tables = {}});
  registry.Register(
      {.name = "TSysCertificado",
       .factory = [](QWidget* parent) -> QWidget* {
         const auto satDir = foundation::localPath(foundation::appdataGet<std::string>("DIR_SAT", ""));
         return new TSysCertificado(
             satDir, std::make_shared<crypto::SecretStore>(crypto::SecretStore::defaultKeyFile()), parent);
       },
       .kind = ui::WindowKind::Modal,
       .right = 0,
       .tables = {}});
}

}  // namespace noravik::cfdi_services
