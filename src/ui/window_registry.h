#pragma once

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace noravik::ui {

enum class WindowKind { MdiChild, Modal, Modeless };

inline constexpr const char* kWindowRefused = "No tiene derecho para usar esta opción.";

// Places an MDI child inside the area's visible part: no wider or taller than the area (unless its
// controls cannot be narrower), moved left and up as far as that takes, never above or left of it.
void fitInside(QMdiSubWindow& sub, const QMdiArea& area);

// A window the main window can open by name: its factory, how it is shown, the right that governs it
// (0: none) and the start-up tables it needs open.
struct WindowClass {
  std::string name;
  std::function<QWidget*(QWidget* parent)> factory;
  WindowKind kind = WindowKind::MdiChild;
  int right = 0;
  std::vector<std::string> tables;
};

// The windows of the business folders, registered by class name at start, so that the main window
// opens them without knowing their headers. One MDI child (or modeless window) per class: launching a
// class that is open brings that window forward.
class WindowRegistry {
 public:
  // Registers (or replaces) a class.
  void Register(WindowClass windowClass);
  const WindowClass* Find(std::string_view name) const;
  std::vector<std::string> Names() const;

  // Opens the class by name: the right is checked now (a supervisor passes), the needed tables must be
  // open. MDI children go into `area` (their factory gets `parent`, the window they were opened from,
  // and the area then owns them); a modal window runs until it closes (and answers nullptr).
  // Answers the window shown, nullptr when refused or modal; refusals are told to the user.
  QWidget* Launch(std::string_view name, QMdiArea* area, QWidget* parent = nullptr);
  // The open window of that class, or nullptr.
  QWidget* OpenWindow(std::string_view name) const;

 private:
  std::map<std::string, WindowClass> classes_;  // by upper-cased name
  std::map<std::string, QPointer<QWidget>> open_;
};

}  // namespace noravik::ui
