#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "platform/core/value.h"

namespace noravik::foundation {

// Runs a call that may take long (a web service, a provider's stamp) on a worker thread behind the busy
// window, which shows a "Cancelar" button. The button, or `cancelRequested` answering true (asked a few
// times a second), sets the flag the work receives; the work passes it on (to the HTTPS layer) and
// ends. Answers the work's result; nil when it threw. The windows keep drawing meanwhile, and only the
// busy window takes input.
core::Value runBehindBusyBox(const std::string& title, const std::string& text,
                             const std::function<core::Value(const std::atomic<bool>& cancel)>& work,
                             const std::function<bool()>& cancelRequested = {});

}  // namespace noravik::foundation
