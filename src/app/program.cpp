#include "app/program.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <memory>

#include "analyses/analysis_windows.h"
#include "app/sales_page_hooks.h"
#include "catalogs/cat_sat_down.h"
#include "catalogs/clientes.h"
#include "catalogs/customer_windows.h"
#include "cfdi_addenda_ui/addenda_windows.h"
#include "cfdi_services/cfdi_windows.h"
#include "complements/carta_porte_windows.h"
#include "credit_notes/notas_credito_register.h"
#include "data/backup_engine.h"
#include "data/catsat_shipped.h"
#include "data/datasource_process_flag.h"
#include "data/reindex_maintenance.h"
#include "data/structure_file.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/working_date.h"
#include "invoices/facturas_register.h"
#include "messaging/messaging_windows.h"
#include "parameters/parameter_windows.h"
#include "payments/pagos_register.h"
#include "platform/dbf/memo_file.h"
#include "printing/forms/shipped_formats.h"
#include "printing/windows/assignment_windows.h"
#include "receivables/receivables_windows.h"
#include "shell/companies.h"
#include "shell/data_imports.h"
#include "shell/kvo_principal.h"
#include "shell/shell_windows.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "shell/user_authorize.h"
#include "shell/user_control.h"
#include "shell/user_session.h"
#include "shell/workgroup.h"
#include "shell/workgroup_windows.h"
#include "transfers/traslados_register.h"
#include "ui/maintenance_windows.h"
#include "ui/window_registry.h"

namespace noravik::app {

namespace {

namespace fs = std::filesystem;
using foundation::appdataGet;

// What the data-maintenance windows need of the running program: who else is on line, this
// workstation's tables closed and opened again around a run, and the process flag that keeps every
// workstation out while it runs (kept in the data folder, with the tables it guards, so that every
// workstation of the company sees it; its claim ends with the process that holds it).
ui::MaintenanceShell maintenanceShell(const ProgramParts& parts, QWidget* parent) {
  ui::MaintenanceShell shell;
  shell::UserSession* session = &parts.session;
  shell.usersOnLine = [session] {
    return static_cast<int>(shell::usersOnLine(session->files(), true).size());
  };
  shell.whoIsOnLine = [session] {
    const shell::ZUser* me = session->current();
    return shell::usersOnLineLines(session->files(), me ? me->cName : std::string());
  };
  shell.backup = [](const fs::path& folder) {
    return data::BACKUPDATAFILES(folder, foundation::workingDate());
  };
  // The windows of the main window the maintenance window was opened over.
  QPointer<QMdiArea> area = parent ? parent->findChild<QMdiArea*>() : nullptr;
  shell.openWindows = [area] {
    std::vector<std::string> captions;
    if (area)
      for (QMdiSubWindow* sub : area->subWindowList()) captions.push_back(sub->windowTitle().toStdString());
    return captions;
  };
  if (shell::StartupSequence* startup = parts.startup) {
    shell.closeTables = [startup] { startup->closeTables(); };
    shell.openTables = [startup] { startup->openTables(); };
    auto flag = std::make_shared<data::ZControlFlag>(startup->dataFolder());
    const shell::ZUser* user = session->current();
    const data::MaintenanceFlag held = data::maintenanceFlag(*flag, user ? user->cName : std::string());
    shell.processFlag.raise = [flag, held] { held.raise(); };
    shell.processFlag.lower = [flag, held] { held.lower(); };
  }
  return shell;
}

fs::path dataFolder() {
  return foundation::localPath(appdataGet<std::string>("DIR_Datos", ""));
}

fs::path mainIni() {
  return appdataGet<std::string>("cFileIni", "");
}

// Re-index, normalisation and the data installer, over the company's data folder.
void registerMaintenanceWindows(ui::WindowRegistry& registry, const ProgramParts& parts) {
  constexpr int kRightNormalise = 133;
  constexpr int kRightInstall = 132;
  registry.Register({"TFrmReindex",
                     [parts](QWidget* parent) -> QWidget* {
                       return new ui::TFrmReindex(parent, dataFolder(), mainIni(),
                                                  maintenanceShell(parts, parent));
                     },
                     ui::WindowKind::Modal,
                     0,
                     {}});
  registry.Register({"TNormalize",
                     [parts](QWidget* parent) -> QWidget* {
                       return new ui::TNormalize(
                           parent, dataFolder(), mainIni(), shell::structureFile(parts.structure),
                           data::keyWidthsOf(foundation::APPDATA()), {}, maintenanceShell(parts, parent));
                     },
                     ui::WindowKind::Modal,
                     kRightNormalise,
                     {}});
  registry.Register({"ZDBFInstall",
                     [parts](QWidget* parent) -> QWidget* {
                       auto* window = new ui::ZDBFInstall(
                           parent, dataFolder(), shell::structureFile(parts.structure),
                           data::keyWidthsOf(foundation::APPDATA()), maintenanceShell(parts, parent));
                       window->Parameters(1);
                       return window;
                     },
                     ui::WindowKind::Modal,
                     kRightInstall,
                     {}});
}

// The users window, the SAT catalog download and the addenda window of the main menu.
void registerSystemWindows(ui::WindowRegistry& registry, shell::UserSession& session) {
  registry.Register(
      {"ZUserControl",
       [&session](QWidget* parent) -> QWidget* {
         // The rights tree is the main window's own menu, tool bar and extra rows.
         std::vector<shell::RightsRow> rows;
         if (auto* main = qobject_cast<shell::KvoPrincipal*>(parent)) rows = main->RightsTree();
         return new shell::ZUserControl(session, std::move(rows), parent);
       },
       ui::WindowKind::Modal,
       shell::kRightUserControl,
       {}});
  registry.Register({"zCatSATDown",
                     [](QWidget* parent) -> QWidget* { return new catalogs::zCatSATDown(parent); },
                     ui::WindowKind::Modal,
                     0,
                     {}});
  // By itself, with no document under it, the addenda window shows only its caption.
  registry.Register({"TAddendas",
                     [](QWidget* parent) -> QWidget* {
                       return new cfdi_addenda_ui::TAddendas([] { return cfdi_addenda_ui::StampedXml{}; },
                                                             parent);
                     },
                     ui::WindowKind::MdiChild,
                     0,
                     {}});
}

}  // namespace

void installProgramHooks() {
  shell::setCompanyFilesHook([](const std::filesystem::path& root) {
    std::vector<std::string> errors = printing::installCompanyFormats(root).errors;
    for (std::string& e : data::installCompanySatFiles(root).errors) errors.push_back(std::move(e));
    return errors;
  });
  printing::installFormatWaitBox();
  // What the table engine works around or sets aside (a journal it would not put back) goes to the
  // debug log, from whichever thread it is found on.
  dbf::setWarningSink([](const std::string& text) { foundation::LOGDEBUG(text); });
}

void registerProgramWindows(ui::WindowRegistry& registry, const ProgramParts& parts) {
  shell::Companies& companies = parts.companies;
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
  registerMaintenanceWindows(registry, parts);
  registerSystemWindows(registry, parts.session);
  const auto autoriza = [](int right, const std::string& title) {
    std::string user;
    return shell::MSGAUTHORIZE(title, user, right);
  };
  invoices::registerInvoiceWindows(registry, autoriza);
  credit_notes::registerCreditNoteWindows(registry, autoriza);
  payments::registerPaymentWindows(registry, autoriza);
  transfers::registerTransferWindows(registry, autoriza);
  analyses::registerAnalysisWindows(registry, autoriza);
  installSalesPageHooks();
}

const std::vector<std::string>& windowsNotYetBuilt() {
  static const std::vector<std::string> names;
  return names;
}

}  // namespace noravik::app
