#pragma once

#include <functional>
#include <string_view>

namespace noravik::foundation {

// The helpers of this folder that must tell the user something (a command that failed to run) do it
// through this hook, so they need no window code. The GUI installs its message box at start-up;
// until then (and in tests that install nothing) the message goes to the debug output.
using MessageHook = std::function<void(std::string_view title, std::string_view text)>;
void setMessageHook(MessageHook hook);
void showSystemMessage(std::string_view text, std::string_view title = "¡ATENCIÓN!");

}  // namespace noravik::foundation
