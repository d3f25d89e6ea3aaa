#pragma once

#include "analyses/analysis_access.h"
#include "ui/window_registry.h"

namespace noravik::analyses {

// Registers the windows of the cuts and the sales analyses by class name. No menu names them.
void registerAnalysisWindows(ui::WindowRegistry& registry, const Autoriza& autoriza);

}  // namespace noravik::analyses
