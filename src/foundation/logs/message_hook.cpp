/*
 * Keeps three replaceable callbacks in function-local statics guarded by one mutex: stop messages,
 * warnings and yes/no questions. Setters swap a hook under the lock. The show and ask functions
 * copy the hook under the lock and call the copy once the lock is released, so a hook may itself
 * replace hooks without deadlocking. With no hook set, they fall back to the debug output.
 */
#include "foundation/logs/message_hook.h"

#include <mutex>
#include <string>

#include "foundation/logs/debug.h"

namespace noravik::foundation {
namespace {

std::mutex& hookMutex() {
  static std::mutex m;
  return m;
}

MessageHook& stopHook() {
  static MessageHook h;
  return h;
}

MessageHook& warningHook() {
  static MessageHook h;
  return h;
}

QuestionHook& questionHook() {
  static QuestionHook h;
  return h;
}

// A copy taken under the lock, so a hook replaced meanwhile is never called half-assigned.
template <typename Hook>
Hook current(const Hook& h) {
  std::lock_guard lock(hookMutex());
  return h;
}

template <typename Hook>
void replace(Hook& h, Hook with) {
  std::lock_guard lock(hookMutex());
  h = std::move(with);
}

void toDebug(std::string_view title, std::string_view text) {
  LOGDEBUG(std::string(title) + ": " + std::string(text));
}

void tell(const MessageHook& hook, std::string_view title, std::string_view text) {
  if (MessageHook h = current(hook))
    h(title, text);
  else
    toDebug(title, text);
}

}  // namespace

void setMessageHook(MessageHook h) {
  replace(stopHook(), std::move(h));
}

void setWarningHook(MessageHook h) {
  replace(warningHook(), std::move(h));
}

void setQuestionHook(QuestionHook h) {
  replace(questionHook(), std::move(h));
}

void showSystemMessage(std::string_view text, std::string_view title) {
  tell(stopHook(), title, text);
}

void showSystemWarning(std::string_view text, std::string_view title) {
  tell(warningHook(), title, text);
}

bool askSystemQuestion(std::string_view text, bool defaultYes, std::string_view title) {
  // Without a hook, the question is logged and answered with the preselected value, so callers go
  // on as if the user had chosen it.
  if (QuestionHook h = current(questionHook())) return h(title, text, defaultYes);
  toDebug(title, text);
  return defaultYes;
}

}  // namespace noravik::foundation
