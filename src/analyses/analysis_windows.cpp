#include "analyses/analysis_windows.h"

#include "analyses/cut_windows.h"

namespace noravik::analyses {

void registerAnalysisWindows(ui::WindowRegistry& registry, const Autoriza& autoriza) {
  (void)registry;
  (void)autoriza;
  registerCutWindows(registry, autoriza);
}

}  // namespace noravik::analyses
