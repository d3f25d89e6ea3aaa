#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "foundation/logs/message_hook.h"

namespace noravik::testing {

// Answers the program's yes/no questions for its lifetime with `answer`, keeping each question's text
// in `asked`.
struct ScopedQuestions {
  explicit ScopedQuestions(bool yes = false) : answer(yes) {
    foundation::setQuestionHook([this](std::string_view, std::string_view text, bool) {
      asked.emplace_back(text);
      return answer;
    });
  }
  ~ScopedQuestions() { foundation::setQuestionHook({}); }
  ScopedQuestions(const ScopedQuestions&) = delete;
  ScopedQuestions& operator=(const ScopedQuestions&) = delete;

  // Leaves `window` by `leave` answering "No" and, when that kept it open, again answering "Sí"; the
  // window is closed at the end. True when "No" kept it.
  template <class Window, class Leave>
  bool leaveNoThenYes(Window& window, const Leave& leave) {
    answer = false;
    leave(window);
    const bool kept = window.isVisible();
    answer = true;
    if (kept) leave(window);
    EXPECT_FALSE(window.isVisible());
    return kept;
  }

  bool answer;
  std::vector<std::string> asked;
};

}  // namespace noravik::testing
