/*
 * Keeps a chain of ScopedMsgAnswers scopes through one file-level pointer to the innermost. Each
 * scope remembers the scope it covered and restores it when destroyed, so scopes must end in
 * reverse order of creation. Boxes ask current() whether to answer without a window, and
 * runMsgDialog lets a driving scope act on a real box once its modal loop is running.
 */
#include "foundation/boxes/answers.h"

#include <QDialog>
#include <QPointer>
#include <QTimer>

namespace noravik::foundation {

namespace {
ScopedMsgAnswers* innermost = nullptr;
}

ScopedMsgAnswers::ScopedMsgAnswers(AnswerFn answer, DriverFn driver, std::chrono::milliseconds tick)
    : answer_(std::move(answer)), driver_(std::move(driver)), tick_(tick), previous_(innermost) {
  innermost = this;
}

ScopedMsgAnswers::~ScopedMsgAnswers() {
  innermost = previous_;
}

ScopedMsgAnswers* ScopedMsgAnswers::current() {
  return innermost;
}

bool ScopedMsgAnswers::answer(const MsgRequest& request, MsgAnswer& answer) {
  asked_.push_back(request);
  if (!answer_) return false;
  answer = answer_(request);
  return true;
}

std::chrono::milliseconds msgTick() {
  return innermost ? innermost->tick() : std::chrono::milliseconds(1000);
}

int runMsgDialog(QDialog& dialog, bool hasCountdown) {
  ScopedMsgAnswers* scope = innermost;
  if (scope && scope->driver()) {
    QPointer<QDialog> box(&dialog);
    auto driver = scope->driver();
    // The zero-delay timer fires only once exec's loop runs; the guard skips the driver if the box
    // is already gone.
    QTimer::singleShot(0, &dialog, [box, driver, hasCountdown] {
      if (!box) return;
      driver(*box);
      if (box && box->isVisible() && !hasCountdown) box->reject();
    });
  }
  return dialog.exec();
}

}  // namespace noravik::foundation
