/*
 * Gives the program's buttons, tool bars and option items their common setup and their rights
 * check. The constructors set the hand cursor, the glass button's grey pane or the tool bar's
 * font. Each RequestState asks its OnCheckState handler through askCheckState, which turns any
 * exception into a denial. TOptionItem also passes its answer down its tree.
 */
#include "ui/buttons.h"

#include <QObject>

#include "foundation/boxes/fonts.h"
#include "foundation/boxes/style.h"

namespace noravik::ui {

namespace {
// QTreeWidgetItem is no QObject; its handler gets this stand-in as sender.
QObject& optionSender() {
  // Built once, on first use, and shared by every option item.
  static QObject sender;
  return sender;
}
}  // namespace

bool askCheckState(const CheckStateFn& handler, QObject& sender) {
  try {
    return handler(sender);
  } catch (...) {
    return false;  // a right that cannot be checked is a right not granted
  }
}

TButton::TButton(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setCursor(Qt::PointingHandCursor);
}

TGlassBtn::TGlassBtn(const QString& text, QWidget* parent) : QPushButton(text, parent) {
  setCursor(Qt::PointingHandCursor);
  SetPane(QColor(128, 128, 128));
}

void TGlassBtn::SetPane(const QColor& pane, const QColor& text, const QColor& shine) {
  setStyleSheet(foundation::glassStyle(pane, text, shine));
}

// Without a handler the button's enabled state is left as it is.
void TGlassBtn::RequestState() {
  if (OnCheckState) setEnabled(askCheckState(OnCheckState, *this));
}

TToolBar::TToolBar(QWidget* parent) : QToolBar(parent) {
  setFont(foundation::programFont("MS Sans Serif", 8, 400));
}

void TToolBar::RequestState() {
  if (OnCheckState) setEnabled(askCheckState(OnCheckState, *this));
}

TToolButton::TToolButton(QWidget* parent) : QToolButton(parent) {
  setCursor(Qt::PointingHandCursor);
}

void TToolButton::RequestState() {
  if (OnCheckState) setEnabled(askCheckState(OnCheckState, *this));
}

TMenuItem::TMenuItem(const QString& text, QObject* parent) : QAction(text, parent) {}

TOptionItem::TOptionItem(const QString& text) : QTreeWidgetItem(QStringList{text}) {}

// Example: a root whose handler answers false is disabled, and so is its child that has no
// handler. A grandchild whose own handler answers true is enabled, and it passes true on to its
// own children. An item with neither a handler nor a parent decision keeps its state.
void TOptionItem::RequestState(std::optional<bool> parentDecision) {
  std::optional<bool> decision;
  if (OnCheckState)
    decision = askCheckState(OnCheckState, optionSender());
  else
    decision = parentDecision;
  if (decision) setDisabled(!*decision);
  for (int i = 0; i < childCount(); ++i)
    if (auto* option = dynamic_cast<TOptionItem*>(child(i))) option->RequestState(decision);
}

}  // namespace noravik::ui
