#pragma once

#include "platform/core/date.h"

namespace noravik::foundation {

// The working date (dFechadeTrabajo) as it stands now. While it is still the computer's date it was
// taken from (at the start, or at the last midnight), it follows the clock: a session started before
// midnight works on the new day after it, and dFechadeTrabajo is moved with it. A date set otherwise
// (the working-date dialog, a setting) stays as it was set.
core::Date workingDate();

}  // namespace noravik::foundation
