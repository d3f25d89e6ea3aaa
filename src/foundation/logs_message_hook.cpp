/*
 * Holds one replaceable message callback guarded by a mutex. showSystemMessage copies it under the
 * lock and calls the copy unlocked. When no callback is set, it writes the title and text to the
 * debug output.
 */
#include "foundation/logs_message_hook.h"

#include <mutex>
#include <string>

#include "foundation/logs_debug.h"

namespace noravik::foundation {
namespace {

std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}

MessageHook& hook() {
  static MessageHook h;
  return h;
}

}  // namespace

void setMessageHook(MessageHook h) {
  std::lock_guard lock(hookMutex());
  hook() = std::move(h);
}

void showSystemMessage(std::string_view text, std::string_view title) {
  MessageHook h;
  {
    std::lock_guard lock(hookMutex());
    h = hook();
  }
  if (h) {
    h(title, text);
  } else {
    LOGDEBUG(std::string(title) + ": " + std::string(text));
  }
}

}  // namespace noravik::foundation
