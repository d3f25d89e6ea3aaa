#pragma once

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QPointer>
#include <QString>
#include <functional>

namespace noravik::ui {

// The base of every window: dialogs, editors, catalogs and registers. `oParent2` is the window or
// page that opened this one and receives its call-backs.
class TForm : public QDialog {
  Q_OBJECT
 public:
  explicit TForm(QWidget* parent = nullptr);

  QPointer<QWidget> oParent2;
  std::function<void(TForm&, QWidget* parent)> OnPostNew;
  std::function<void(TForm&, QWidget* parent)> OnPostInitialize;
  // Fired by the catalogs after a save or a delete; nothing assigns it yet.
  std::function<void(TForm&)> ProcessWEB;
  // While the user moves over this window's menus: the item under the mouse and its message text
  // (its status tip); leaving the menu answers no item and no text.
  std::function<void(TForm&, const QString& text, QAction* item)> OnMenuSelect;

  // Creation: the handlers after the window exists.
  void New(QWidget* parent = nullptr);
  // Shows the window modally and answers its result (1 OK); under a ScopedFormDriver the driver
  // answers in place of the user.
  int Activate();
  // Closes the window; then the main window re-evaluates its tool bar and menus (see setStatesHook).
  bool Close();

  // Every TEdit at any depth gets its default value.
  void Blank(QWidget* control = nullptr);
  // Every TEdit directly on the window.
  void DisableEdits();
  // Every control directly on the window.
  void ComponentsEnable();
  void ComponentsDisable();

  // Reports the item the mouse is over (nullptr: the menu was left) to OnMenuSelect.
  void WMMenuSelect(QAction* item);
  // Makes a menu of this window (its sub-menus included) report to WMMenuSelect.
  void WatchMenu(QMenu* menu);

  // What the main window runs after a window closes (its tool bar and menu states). Set by the shell.
  using StatesHook = std::function<void()>;
  static void setStatesHook(StatesHook hook);
};

// Answers modal windows in place of a user for its lifetime (tests): the function gets the window,
// may fill its controls, and answers the modal result. Scopes nest; the innermost answers.
class ScopedFormDriver {
 public:
  using Driver = std::function<int(TForm&)>;
  explicit ScopedFormDriver(Driver driver);
  ~ScopedFormDriver();
  ScopedFormDriver(const ScopedFormDriver&) = delete;
  ScopedFormDriver& operator=(const ScopedFormDriver&) = delete;
  static ScopedFormDriver* current();
  int drive(TForm& form) { return driver_(form); }

 private:
  Driver driver_;
  ScopedFormDriver* previous_;
};

}  // namespace noravik::ui
