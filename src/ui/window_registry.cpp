#include "ui/window_registry.h"

#include <QApplication>
#include <QDialog>
#include <QIcon>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPixmap>
#include <algorithm>
#include <memory>

#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "platform/core/letter_case.h"
#include "ui/tform.h"
#include "ui/user_rights.h"

namespace noravik::ui {

namespace {

QIcon blankIcon() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  return QIcon(pixmap);
}

// Ties an MDI child to its frame: Esc that none of its controls took closes the frame, through the
// window's own close (a window with unsaved work may refuse), and a dialog that finishes by any road
// (Esc, "Cerrar", a button) or a window that ends takes its frame with it, so no empty frame stays behind
// naming it. Esc is heard on the frame too: a window with no control that takes the focus leaves it on the
// frame.
class MdiChildCloser : public QObject {
 public:
  MdiChildCloser(QMdiSubWindow* sub, QWidget* window) : QObject(sub), sub_(sub) {
    window->installEventFilter(this);
    sub->installEventFilter(this);
    if (auto* dialog = qobject_cast<QDialog*>(window))
      connect(dialog, &QDialog::finished, this, [this] {
        if (sub_) sub_->close();
      });
    // A page that closes itself (its "&Cerrar") goes away: its frame goes with it.
    // Queued: the frame may itself be on its way out, taking the window with it.
    connect(window, &QObject::destroyed, this, [this] {
      if (sub_)
        QMetaObject::invokeMethod(
            sub_.data(),
            [sub = sub_] {
              if (sub) sub->close();
            },
            Qt::QueuedConnection);
    });
  }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier) return false;
    if (sub_) sub_->close();
    return true;
  }

 private:
  QPointer<QMdiSubWindow> sub_;
};

// Puts the keyboard focus inside an MDI child that has not got it (a window that gives none of its
// controls the focus would leave it on the menu bar the window was opened from, and its keys, Esc
// among them, would go nowhere): its last focused control, else its first that takes the Tab, else
// its frame.
void focusInside(QMdiSubWindow& sub, QWidget& window) {
  if (sub.isAncestorOf(QApplication::focusWidget())) return;
  if (QWidget* last = window.focusWidget(); last && last->isEnabled() && last->isVisible())
    return last->setFocus(Qt::ActiveWindowFocusReason);
  for (QWidget* w = window.nextInFocusChain(); w && w != &window; w = w->nextInFocusChain())
    if (window.isAncestorOf(w) && w->isEnabled() && w->isVisible() && (w->focusPolicy() & Qt::TabFocus))
      return w->setFocus(Qt::TabFocusReason);
  sub.setFocus(Qt::ActiveWindowFocusReason);
}

}  // namespace

void fitInside(QMdiSubWindow& sub, const QMdiArea& area) {
  const QSize room = area.viewport()->size();
  if (room.isEmpty()) return;
  const QSize least = sub.minimumSizeHint().expandedTo(sub.minimumSize());
  const QSize size = sub.size().boundedTo(room).expandedTo(least);
  QPoint at = sub.pos();
  at.setX(std::clamp(at.x(), 0, std::max(0, room.width() - size.width())));
  at.setY(std::clamp(at.y(), 0, std::max(0, room.height() - size.height())));
  sub.setGeometry(QRect(at, size));
}

void WindowRegistry::Register(WindowClass windowClass) {
  const std::string key = core::asciiUpper(windowClass.name);
  classes_[key] = std::move(windowClass);
}

const WindowClass* WindowRegistry::Find(std::string_view name) const {
  const auto found = classes_.find(core::asciiUpper(name));
  return found == classes_.end() ? nullptr : &found->second;
}

std::vector<std::string> WindowRegistry::Names() const {
  std::vector<std::string> names;
  for (const auto& [key, c] : classes_) names.push_back(c.name);
  return names;
}

QWidget* WindowRegistry::OpenWindow(std::string_view name) const {
  const auto found = open_.find(core::asciiUpper(name));
  return found == open_.end() ? nullptr : found->second.data();
}

QWidget* WindowRegistry::Launch(std::string_view name, QMdiArea* area, QWidget* parent) {
  const WindowClass* c = Find(name);
  if (!c || !c->factory) {
    foundation::ZMSGSTOP("No existe la ventana " + std::string(name) + ".");
    return nullptr;
  }
  if (c->right != 0 && !rightGranted(c->right) && !currentUserIsSupervisor()) {
    foundation::ZMSGSTOP(missingRightMessage(c->right));
    return nullptr;
  }
  std::vector<std::string> missing;
  const auto& open = foundation::APPDATA().openTables;
  for (const std::string& table : c->tables) {
    const bool isOpen = std::any_of(open.begin(), open.end(), [&](const auto& t) {
      return t && core::asciiUpper(t->alias()) == core::asciiUpper(table);
    });
    if (!isOpen) missing.push_back(table);
  }
  if (!missing.empty()) {
    std::string names;
    for (const auto& m : missing) names += (names.empty() ? "" : ", ") + m;
    foundation::ZMSGSTOP("No se puede abrir la ventana: las tablas " + names + " no están abiertas.");
    return nullptr;
  }
  const std::string key = core::asciiUpper(c->name);
  if (QWidget* existing = OpenWindow(key)) {
    auto* sub = qobject_cast<QMdiSubWindow*>(existing->parentWidget());
    if (sub && area) area->setActiveSubWindow(sub);
    existing->raise();
    existing->activateWindow();
    if (sub && area) focusInside(*sub, *existing);
    return existing;
  }
  switch (c->kind) {
    case WindowKind::Modal: {
      std::unique_ptr<QWidget> window(c->factory(parent));
      if (!window) return nullptr;
      if (auto* form = qobject_cast<TForm*>(window.get()))
        form->Activate();
      else if (auto* dialog = qobject_cast<QDialog*>(window.get()))
        dialog->exec();
      return nullptr;
    }
    case WindowKind::MdiChild: {
      // The factory learns which window it was opened from (a page over the customer under the
      // cursor); the area takes the window as its own right after.
      QWidget* window = c->factory(area ? parent : nullptr);
      if (!window) return nullptr;
      window->setAttribute(Qt::WA_DeleteOnClose);
      if (area) {
        // The size the window gave itself, else the one its controls ask for.
        const QSize wanted = window->testAttribute(Qt::WA_Resized) ? window->size() : window->sizeHint();
        QMdiSubWindow* sub = area->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // No toolkit's logo in the title bar: a window of its own icon keeps it, others show none.
        if (window->windowIcon().isNull() ||
            window->windowIcon().cacheKey() == QApplication::windowIcon().cacheKey())
          sub->setWindowIcon(blankIcon());
        new MdiChildCloser(sub, window);
        sub->show();
        // Shown maximized when the window in front was: it stays so, filling the area.
        if (!sub->isMaximized()) {
          sub->resize(wanted.expandedTo(window->minimumSizeHint()) + (sub->size() - window->size()));
          fitInside(*sub, *area);
        }
        focusInside(*sub, *window);
      } else {
        window->show();
      }
      open_[key] = window;
      return window;
    }
    case WindowKind::Modeless: {
      QWidget* window = c->factory(parent);
      if (!window) return nullptr;
      window->setAttribute(Qt::WA_DeleteOnClose);
      window->show();
      open_[key] = window;
      return window;
    }
  }
  return nullptr;
}

}  // namespace noravik::ui
