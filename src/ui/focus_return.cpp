#include "ui/focus_return.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

namespace noravik::ui {

namespace {

QMdiSubWindow* enclosingChild(QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* child = qobject_cast<QMdiSubWindow*>(w)) return child;
  return nullptr;
}

}  // namespace

FocusReturn::FocusReturn() : focus_(QApplication::focusWidget()), child_(enclosingChild(focus_)) {}

FocusReturn::~FocusReturn() {
  if (child_ && child_->isVisible()) {
    if (QMdiArea* area = child_->mdiArea(); area && area->activeSubWindow() != child_)
      area->setActiveSubWindow(child_);
    if (focus_ && focus_->isVisible() && child_->isAncestorOf(focus_))
      focus_->setFocus(Qt::OtherFocusReason);
    else if (QWidget* inside = child_->widget())
      inside->setFocus(Qt::OtherFocusReason);
  } else if (focus_ && focus_->isVisible()) {
    focus_->setFocus(Qt::OtherFocusReason);
  }
}

}  // namespace noravik::ui
