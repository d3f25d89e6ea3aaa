#pragma once

namespace noravik::ui {
class WindowRegistry;
}

namespace noravik::shell {

class Companies;

// The shell's own windows, opened by name through the registry:
// - "zParametros": the parameters window, on its company page ("Empresa"); right 131.
// - "TEmpresas": the companies of the installation; a double-click on one runs it
//   (Companies::SelectEmpresa), "&Nuevo" creates one.
// `companies` must outlive the registry.
void registerShellWindows(ui::WindowRegistry& registry, Companies& companies);

}  // namespace noravik::shell
