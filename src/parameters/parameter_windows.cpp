/*
 * Registers four windows with the registry under their class names, each with a factory, a window
 * kind and the right needed to open it. zParametros gets a launch callback that opens other
 * registered windows by name through the same registry, parented to the parameters dialog, which
 * is how its certificate button reaches "TSysCertificado".
 */
#include "parameters/parameter_windows.h"

#include "parameters/bitacoras.h"
#include "parameters/parametros.h"
#include "parameters/respaldo_datos.h"
#include "parameters/sistema_depura.h"
#include "ui/rights.h"
#include "ui/window_registry.h"

namespace noravik::parameters {

void registerParameterWindows(ui::WindowRegistry& registry) {
  registry.Register(
      {"zParametros",
       [&registry](QWidget* parent) -> QWidget* {
         // The registry is captured by reference, so it must outlive every zParametros made here.
         return new zParametros(
             [&registry, parent](const std::string& name) { registry.Launch(name, nullptr, parent); },
             parent);
       },
       ui::WindowKind::Modal,
       ui::kRightParameters,
       {}});
  registry.Register({"TRespaldoDatos",
                     [](QWidget* parent) -> QWidget* { return new TRespaldoDatos(parent); },
                     ui::WindowKind::MdiChild,
                     ui::kRightBackups,
                     {}});
  registry.Register({"TSistemaDepura",
                     [](QWidget* parent) -> QWidget* { return new TSistemaDepura(parent); },
                     ui::WindowKind::Modal,
                     ui::kRightPurge,
                     {}});
  registry.Register({"TBitacoras",
                     [](QWidget* parent) -> QWidget* { return new TBitacoras(parent); },
                     ui::WindowKind::MdiChild,
                     0,
                     {}});
}

}  // namespace noravik::parameters
