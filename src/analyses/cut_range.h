#pragma once

#include <optional>

#include "platform/core/date.h"

namespace noravik::analyses {

// The days a cut or an analysis covers: the start date alone, or with "Final:" ticked the range from
// the start to the end date (an end before the start covers nothing).
struct CutRange {
  core::Date inicial;
  std::optional<core::Date> final;

  bool contains(const core::Date& d) const;
  bool isRange() const { return final.has_value(); }
  // The last day covered.
  core::Date last() const { return final ? *final : inicial; }
  // "Día Ant." and "Día Sig.": the start date one day back or forward (the end date stays).
  void previousDay() { inicial = inicial.addDays(-1); }
  void nextDay() { inicial = inicial.addDays(1); }
};

}  // namespace noravik::analyses
