/*
 * Gives every window its common behaviour: post-creation handlers, a modal run that a test driver
 * can answer, a close followed by the shell's state hook, bulk blanking and enabling of child
 * controls, and forwarding of menu hovering to OnMenuSelect. The states hook and the innermost
 * driver live in function-local statics shared by all windows.
 */
#include "ui/tform.h"

#include <exception>

#include "foundation/logs/debug.h"
#include "ui/edits.h"

namespace noravik::ui {

void TForm::WMMenuSelect(QAction* item) {
  if (!OnMenuSelect) return;
  // Separators and a null item both report empty text.
  OnMenuSelect(*this, item && !item->isSeparator() ? item->statusTip() : QString(), item);
}

void TForm::WatchMenu(QMenu* menu) {
  if (!menu) return;
  // hovered() also comes from the sub-menus' items.
  connect(menu, &QMenu::hovered, this, [this](QAction* item) { WMMenuSelect(item); });
  connect(menu, &QMenu::aboutToHide, this, [this] { WMMenuSelect(nullptr); });
}

namespace {
TForm::StatesHook& statesHook() {
  static TForm::StatesHook hook;
  return hook;
}
ScopedFormDriver*& innermostDriver() {
  static ScopedFormDriver* driver = nullptr;
  return driver;
}
}  // namespace

TForm::TForm(QWidget* parent) : QDialog(parent) {}

void TForm::New(QWidget* parent) {
  if (OnPostNew) OnPostNew(*this, parent);
  if (OnPostInitialize) OnPostInitialize(*this, parent);
}

int TForm::Activate() {
  if (ScopedFormDriver* driver = ScopedFormDriver::current()) {
    // The window is never shown. The driver's answer is stored with setResult, so result() reads
    // as it would after exec.
    const int result = driver->drive(*this);
    setResult(result);
    return result;
  }
  return exec();
}

bool TForm::Close() {
  // The hook runs whether or not close() was accepted, and its exceptions are logged instead of
  // reaching the caller.
  const bool closed = close();
  if (statesHook()) {
    try {
      statesHook()();
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(e.what());
    }
  }
  return closed;
}

void TForm::Blank(QWidget* control) {
  QWidget* root = control ? control : this;
  if (auto* edit = qobject_cast<TEdit*>(root)) edit->Blank();
  for (TEdit* edit : root->findChildren<TEdit*>()) edit->Blank();
}

void TForm::DisableEdits() {
  for (TEdit* edit : findChildren<TEdit*>(Qt::FindDirectChildrenOnly)) edit->setEnabled(false);
}

void TForm::ComponentsEnable() {
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(true);
}

void TForm::ComponentsDisable() {
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->setEnabled(false);
}

void TForm::setStatesHook(StatesHook hook) {
  statesHook() = std::move(hook);
}

// Each driver remembers the one it hides, so destroying drivers in reverse order of creation
// restores the outer one each time.
ScopedFormDriver::ScopedFormDriver(Driver driver) : driver_(std::move(driver)), previous_(innermostDriver()) {
  innermostDriver() = this;
}

ScopedFormDriver::~ScopedFormDriver() {
  innermostDriver() = previous_;
}

ScopedFormDriver* ScopedFormDriver::current() {
  return innermostDriver();
}

}  // namespace noravik::ui
