/*
 * Registers the CFDI windows in the window registry by name and supplies the bold banner label.
 * Each entry pairs a name and kind with a factory that takes the parent. The portal entries open
 * their page as a side effect and return null. The provider and certificate windows are built by
 * withSatFolder with the SAT folder and a secret store.
 */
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
  // The banner is two points larger than the label's default font.
  bold.setPointSize(bold.pointSize() + 2);
  banner->setFont(bold);
  return banner;
}

namespace {

// The certificate and provider windows keep their secrets in the company's SAT folder.
template <class Window>
QWidget* withSatFolder(QWidget* parent) {
  // DIR_SAT is read each time a window opens, so a changed setting applies to the next opening.
  const auto satDir = foundation::localPath(foundation::appdataGet<std::string>("DIR_SAT", ""));
  return new Window(satDir, std::make_shared<crypto::SecretStore>(crypto::SecretStore::defaultKeyFile()),
                    parent);
}

}  // namespace

void registerCfdiWindows(ui::WindowRegistry& registry) {
  // Every entry is registered with right 0 and no tables.
  const auto add = [&](std::string name, ui::WindowKind kind, std::function<QWidget*(QWidget*)> factory) {
    registry.Register(
        {.name = std::move(name), .factory = std::move(factory), .kind = kind, .right = 0, .tables = {}});
  };
  // The web portals of the main menu: a "window" that opens the page and shows nothing itself.
  for (int n = 1; n <= 10; ++n)
    add("SATPORTALES" + std::to_string(n), ui::WindowKind::Modal, [n](QWidget*) -> QWidget* {
      // Each lambda captures its own n, so "SATPORTALES3" opens portal 3. The factory returns null
      // because there is no widget to show.
      SATPORTALES(n);
      return nullptr;
    });
  add("SPEIPORTALES1", ui::WindowKind::Modal, [](QWidget*) -> QWidget* {
    SPEIPORTALES(1);
    return nullptr;
  });
  add("TRepMensualFE", ui::WindowKind::MdiChild,
      [](QWidget* parent) -> QWidget* { return new TRepMensualFE(parent); });
  add("TFactsCanceladas", ui::WindowKind::MdiChild,
      [](QWidget* parent) -> QWidget* { return new TFactsCanceladas(parent); });
  // The same template serves both SAT-folder windows; only the window class differs.
  add("zPACConfig", ui::WindowKind::Modal, withSatFolder<zPACConfig>);
  add("TSysCertificado", ui::WindowKind::Modal, withSatFolder<TSysCertificado>);
}

}  // namespace noravik::cfdi_services
