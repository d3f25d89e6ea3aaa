#pragma once

#include <functional>
#include <string_view>

namespace noravik::foundation {

// The helpers of this folder and the data layer must tell the user something (a command that failed to
// run, a record another station holds) or ask a yes/no question without any window code of their own.
// They do it through these hooks, which the boxes install at start-up; until then (and in tests that
// install nothing) a message goes to the debug output and a question gets its preselected answer.
using MessageHook = std::function<void(std::string_view title, std::string_view text)>;
using QuestionHook = std::function<bool(std::string_view title, std::string_view text, bool defaultYes)>;

// A failure the user must know about (the stop box).
void setMessageHook(MessageHook hook);
void showSystemMessage(std::string_view text, std::string_view title = "¡ATENCIÓN!");
// Something the user should know but that stops nothing (the warning box).
void setWarningHook(MessageHook hook);
void showSystemWarning(std::string_view text, std::string_view title = "¡ATENCIÓN!");
// A yes/no question; true for yes. `defaultYes` is the preselected answer.
void setQuestionHook(QuestionHook hook);
bool askSystemQuestion(std::string_view text, bool defaultYes, std::string_view title = "¡ATENCIÓN!");

}  // namespace noravik::foundation
