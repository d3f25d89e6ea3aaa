#include "parameters/parameter_windows.h"

#include "parameters/respaldo_datos.h"
#include "ui/window_registry.h"

namespace noravik::parameters {

void registerParameterWindows(ui::WindowRegistry& registry) {
  constexpr int kRightBackups = 268;
  registry.Register({"TRespaldoDatos",
                     [](QWidget* parent) -> QWidget* { return new TRespaldoDatos(parent); },
                     ui::WindowKind::MdiChild,
                     kRightBackups,
                     {}});
}

}  // namespace noravik::parameters
