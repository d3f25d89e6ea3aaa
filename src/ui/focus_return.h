#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QMdiArea;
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

// Keeps the child window in use across the main window's loss of the activation. A window manager
// gives the activation back once a box or a preview is gone, and then Qt puts the keys on the window's
// first control when the one that had them is gone too: in whichever child that control is (the
// customers' catalog, opened first), which the area then makes the one in use. The child in use when
// the activation left is the one in use again, with its keys, unless the child now in front was
// opened meanwhile.
class WindowInUseKeeper : public QObject {
 public:
  // Watches `window`, whose area is `area`; a child of `window`.
  WindowInUseKeeper(QWidget& window, QMdiArea& area);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QMdiArea& area_;
  QPointer<QMdiSubWindow> inUse_;
  QList<QMdiSubWindow*> known_;  // the children open when the activation left
};

}  // namespace noravik::ui
