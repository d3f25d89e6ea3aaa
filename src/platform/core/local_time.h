#pragma once

#include "platform/core/date.h"

namespace noravik::core {

// The local wall time (by the process's time zone, TZ) of an instant given in UTC, and the instant in
// UTC of a local wall time. An instant such as a certificate's validity is compared in UTC and shown
// in local time; the program's clock (Clock) gives local time. A local time that a daylight-saving
// change skips or repeats is read as the system reads it. Empty stays empty.
Timestamp localFromUtc(const Timestamp& utc);
Timestamp utcFromLocal(const Timestamp& local);

}  // namespace noravik::core
