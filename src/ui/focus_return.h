#pragma once

#include <QPointer>

class QMdiSubWindow;
class QWidget;

namespace noravik::ui {

// Keeps the window in use across a modal window (a box, a print preview): when it closes, the child
// window that had the focus is the active one again and the focus goes back to the control that had
// it, or to that window when the control is gone. Without it the main window's area may hand the
// activation to another child (the customers' catalog), where the next key lands.
class FocusReturn {
 public:
  FocusReturn();
  ~FocusReturn();
  FocusReturn(const FocusReturn&) = delete;
  FocusReturn& operator=(const FocusReturn&) = delete;

 private:
  QPointer<QWidget> focus_;
  QPointer<QMdiSubWindow> child_;
};

}  // namespace noravik::ui
