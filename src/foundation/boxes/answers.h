#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/value.h"

class QDialog;

namespace noravik::foundation {

enum class MsgKind { Options, OptionsList, Edit, Date, Array };

// What a modal box asks: what a user would see.
struct MsgRequest {
  MsgKind kind = MsgKind::Options;
  std::string title;
  std::string text;                  // the box's text, or the prompt of an input box
  std::vector<std::string> options;  // option captions, list items, or the array box's headers
  int defaultOption = 1;
  int seconds = 0;  // countdown
  int scheme = 1;
  core::Value value;  // input box: the starting value; date box: {from, to}; array box: the rows
};

// The answer given in place of a user.
struct MsgAnswer {
  int option = 0;     // option box: the option (0 none); array box: the row; others: 1 accept, 0 cancel
  core::Value value;  // input box: the new value; date box: {from, to}
};

// Installs, for its lifetime, who answers the program's modal boxes (tests). Two ways:
// - answering: every box asks the function and shows no window;
// - driving: every box is built and run as usual, and the function is called once the box runs, with
//   the box, to act on it as a user would (click, type) or leave it to its countdown. A box still
//   open after the driver returned and that has no countdown is closed with no answer, so nothing
//   ever waits for a user. `tick` is the length of one countdown second.
// Every request is recorded in asked(). Scopes nest; the innermost answers.
class ScopedMsgAnswers {
 public:
  using AnswerFn = std::function<MsgAnswer(const MsgRequest&)>;
  using DriverFn = std::function<void(QDialog&)>;

  static ScopedMsgAnswers answering(AnswerFn answer) { return ScopedMsgAnswers(std::move(answer), {}, {}); }
  static ScopedMsgAnswers driving(DriverFn driver,
                                  std::chrono::milliseconds tick = std::chrono::milliseconds(1000)) {
    return ScopedMsgAnswers({}, std::move(driver), tick);
  }
  ~ScopedMsgAnswers();
  ScopedMsgAnswers(const ScopedMsgAnswers&) = delete;
  ScopedMsgAnswers& operator=(const ScopedMsgAnswers&) = delete;

  const std::vector<MsgRequest>& asked() const { return asked_; }

  // The innermost scope, or nullptr (then boxes wait for the user).
  static ScopedMsgAnswers* current();
  // Records the request; true with `answer` filled when this scope answers without a window.
  bool answer(const MsgRequest& request, MsgAnswer& answer);
  const DriverFn& driver() const { return driver_; }
  std::chrono::milliseconds tick() const { return tick_; }

 private:
  ScopedMsgAnswers(AnswerFn answer, DriverFn driver, std::chrono::milliseconds tick);

  AnswerFn answer_;
  DriverFn driver_;
  std::chrono::milliseconds tick_;
  std::vector<MsgRequest> asked_;
  ScopedMsgAnswers* previous_;
};

// Runs a built box modally: under a driving scope the driver acts on it, otherwise the user does.
// Answers QDialog::exec's result. `hasCountdown` keeps a driven box open after its driver returned.
int runMsgDialog(QDialog& dialog, bool hasCountdown);
// Length of one countdown second under the current scope (1000 ms without one).
std::chrono::milliseconds msgTick();

}  // namespace noravik::foundation
