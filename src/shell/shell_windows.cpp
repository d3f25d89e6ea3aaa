/*
 * Registers the shell's two modal windows with the registry by name. Each entry gives a factory
 * that builds the window on the given parent, its kind and the right it needs (none for the
 * companies window). The companies factory captures `companies` by reference, so that object must
 * outlive the registry.
 */
#include "shell/shell_windows.h"

#include "shell/companies.h"
#include "shell/companies_window.h"
#include "shell/company_identity.h"
#include "shell/sys_config.h"
#include "ui/rights.h"
#include "ui/window_registry.h"

namespace noravik::shell {

void registerShellWindows(ui::WindowRegistry& registry, Companies& companies) {
  registry.Register({"zParametros",
                     [](QWidget* parent) -> QWidget* {
                       return new zSysConfig(std::shared_ptr<CompanyCatalogs>(satCompanyCatalogs()), {},
                                             parent);
                     },
                     ui::WindowKind::Modal,
                     ui::kRightParameters,
                     {}});
  registry.Register({"TEmpresas",
                     [&companies](QWidget* parent) -> QWidget* { return new TEmpresas(companies, parent); },
                     ui::WindowKind::Modal,
                     0,
                     {}});
}

}  // namespace noravik::shell
