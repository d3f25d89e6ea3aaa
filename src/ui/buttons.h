#pragma once

#include <QAction>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidgetItem>
#include <functional>
#include <optional>
#include <string>

namespace noravik::ui {

// The rights hook: answers whether the item may be used now (the handler consults the logged-in
// user's rights). A handler that fails denies.
using CheckStateFn = std::function<bool(QObject& sender)>;
bool askCheckState(const CheckStateFn& handler, QObject& sender);

// A push button with the hand cursor.
class TButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TButton(const QString& text = {}, QWidget* parent = nullptr);
};

// A glass button: a pane colour with a shine, the rights id of the right that governs it.
class TGlassBtn : public QPushButton {
  Q_OBJECT
 public:
  explicit TGlassBtn(const QString& text = {}, QWidget* parent = nullptr);

  int nID_Check = 0;      // the right that governs the button; 0 none
  std::string cID_Check;  // the button's name in the rights tree
  bool lHide = false;
  CheckStateFn OnCheckState;

  // With a handler: its answer enables or disables the button; an error disables it.
  void RequestState();
  void SetPane(const QColor& pane, const QColor& text = Qt::black, const QColor& shine = Qt::white);
};

// The window's tool bar: "MS Sans Serif" 8.
class TToolBar : public QToolBar {
  Q_OBJECT
 public:
  explicit TToolBar(QWidget* parent = nullptr);
  CheckStateFn OnCheckState;
  // With a handler: the bar's enabled flag becomes its answer; an error disables the bar.
  void RequestState();
};

class TToolButton : public QToolButton {
  Q_OBJECT
 public:
  explicit TToolButton(QWidget* parent = nullptr);
  int nID_Check = 0;
  std::string cID_Check;
  bool lHide = true;  // hidden when the user lacks the right
  CheckStateFn OnCheckState;
  void RequestState();
};

class TMenuItem : public QAction {
  Q_OBJECT
 public:
  explicit TMenuItem(const QString& text = {}, QObject* parent = nullptr);
  int nId_Check = 0;
};

// An item of an option list (a tree of options).
class TOptionItem : public QTreeWidgetItem {
 public:
  explicit TOptionItem(const QString& text = {});
  CheckStateFn OnCheckState;
  // Asks the handler, when there is one, for this item's enabled flag; then each sub-item in turn. A
  // sub-item without a handler of its own takes this item's flag once this item has one.
  void RequestState(std::optional<bool> parentDecision = std::nullopt);
};

}  // namespace noravik::ui
