/*
 * Keeps the MDI child in use across modal windows and losses of activation. FocusReturn records
 * the focused widget and its child window when it is built and, when destroyed, makes that child
 * active again and puts the keys back, so it is meant to span a modal window. WindowInUseKeeper
 * filters the main window's events: on deactivation it records the active child and the open
 * children, and on reactivation it restores that child and its keys. Both hold QPointers, so a
 * closed child or control reads as null.
 */
#include "ui/focus_return.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QWidget>

#include "ui/dbbrowse.h"

namespace noravik::ui {

namespace {

// Walks up the parents to the nearest MDI subwindow; null when the widget is in none.
QMdiSubWindow* enclosingChild(QWidget* w) {
  for (; w; w = w->parentWidget())
    if (auto* child = qobject_cast<QMdiSubWindow*>(w)) return child;
  return nullptr;
}

}  // namespace

// With no focused widget both pointers start null and the destructor does nothing.
FocusReturn::FocusReturn() : focus_(QApplication::focusWidget()), child_(enclosingChild(focus_)) {}

FocusReturn::~FocusReturn() {
  if (child_ && child_->isVisible()) {
    if (QMdiArea* area = child_->mdiArea(); area && area->activeSubWindow() != child_)
      area->setActiveSubWindow(child_);
    // The old control is used only while it is visible and still inside that child; otherwise the
    // child's content widget takes the keys.
    if (focus_ && focus_->isVisible() && child_->isAncestorOf(focus_))
      focus_->setFocus(Qt::OtherFocusReason);
    else if (QWidget* inside = child_->widget())
      inside->setFocus(Qt::OtherFocusReason);
  } else if (focus_ && focus_->isVisible()) {
    focus_->setFocus(Qt::OtherFocusReason);
  }
}

// Parented to the window, so the filter is destroyed with it.
WindowInUseKeeper::WindowInUseKeeper(QWidget& window, QMdiArea& area) : QObject(&window), area_(area) {
  window.installEventFilter(this);
}

bool WindowInUseKeeper::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::WindowDeactivate) {
    inUse_ = area_.activeSubWindow();
    known_ = area_.subWindowList();
  } else if (event->type() == QEvent::WindowActivate && inUse_ && inUse_->isVisible()) {
    QMdiSubWindow* now = area_.activeSubWindow();
    if (now && now != inUse_ && !known_.contains(now)) return false;  // opened meanwhile: it is in use
    if (now != inUse_) area_.setActiveSubWindow(inUse_);
    // The keys go where they were in it, else to its list (before Qt would give them to the
    // window's first control, in another child).
    QWidget* keys = inUse_->focusWidget();
    // Key fallback order: the child's own focus widget, a TDBBrowse in it, any item view, then its
    // content widget.
    if (!keys && inUse_->widget()) keys = inUse_->widget()->findChild<TDBBrowse*>();
    if (!keys && inUse_->widget()) keys = inUse_->widget()->findChild<QAbstractItemView*>();
    if (!keys) keys = inUse_->widget();
    if (keys && keys->isVisible()) keys->setFocus(Qt::ActiveWindowFocusReason);
  }
  // Always false: the event still goes on to the window.
  return false;
}

}  // namespace noravik::ui
