#include "analyses/analysis_windows.h"

namespace noravik::analyses {

void registerAnalysisWindows(ui::WindowRegistry& registry, const Autoriza& autoriza) {
  (void)registry;
  (void)autoriza;
}

}  // namespace noravik::analyses
