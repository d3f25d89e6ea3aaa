#include "app/program.h"

#include "app/sales_page_hooks.h"
#include "catalogs/clientes.h"
#include "catalogs/customer_windows.h"
#include "cfdi_services/cfdi_windows.h"
#include "complements/carta_porte_windows.h"
#include "invoices/facturas_register.h"
#include "messaging/messaging_windows.h"
#include "parameters/parameter_windows.h"
#include "printing/forms/shipped_formats.h"
#include "printing/windows/assignment_windows.h"
#include "receivables/receivables_windows.h"
#include "shell/companies.h"
#include "shell/data_imports.h"
#include "shell/shell_windows.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "shell/user_authorize.h"
#include "shell/user_session.h"
#include "shell/workgroup_windows.h"
#include "ui/window_registry.h"

namespace noravik::app {

void installProgramHooks() {
  shell::setCompanyFilesHook(
      [](const std::filesystem::path& root) { return printing::installCompanyFormats(root).errors; });
  printing::installFormatWaitBox();
}

void registerProgramWindows(ui::WindowRegistry& registry, shell::Companies& companies,
                            shell::UserSession& session) {
  (void)session;
  registry.Register({"zAcercade",
                     [](QWidget* parent) { return new shell::zAcercade(parent); },
                     ui::WindowKind::Modal,
                     0,
                     {}});
  shell::registerShellWindows(registry, companies);
  cfdi_services::registerCfdiWindows(registry);
  shell::registerDataImports(registry);
  shell::registerWorkgroupWindows(registry);
  catalogs::registerCustomerWindows(registry);
  catalogs::registerCustomerCatalogWindows(registry);
  complements::registerComplementWindows(registry);
  receivables::registerReceivablesWindows(registry);
  messaging::registerMessagingWindows(registry);
  printing::registerPrintingWindows(registry);
  parameters::registerParameterWindows(registry);
  invoices::registerInvoiceWindows(registry, [](int right, const std::string& title) {
    std::string user;
    return shell::MSGAUTHORIZE(title, user, right);
  });
  installSalesPageHooks();
}

const std::vector<std::string>& windowsNotYetBuilt() {
  // Payment receipts and credit notes.
  static const std::vector<std::string> names = {"TPagosCFDi", "tNotasCredito"};
  return names;
}

}  // namespace noravik::app
