/*
 * Decides whether a date lies within a cut's days, both ends included.
 */
#include "analyses/cut_range.h"

namespace noravik::analyses {

bool CutRange::contains(const core::Date& d) const {
  if (d.isEmpty()) return false;
  return !(d < inicial) && !(last() < d);
}

}  // namespace noravik::analyses
