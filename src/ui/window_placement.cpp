/*
 * Reads and writes a window's normal rectangle and maximised flag in an INI section, and brings a
 * saved rectangle onto the screen's available area. keepPlacement reads the saved placement, fits
 * and applies it, then installs an event filter owned by the window that writes the placement back
 * when the visible window gets its close event.
 */
#include "ui/window_placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <exception>
#include <string>

#include "foundation/logs/debug.h"
#include "foundation/settings/ini_file.h"

namespace noravik::ui {

namespace {

constexpr const char* kSection = "VENTANA";

// Saves the window's placement when it closes.
class PlacementKeeper : public QObject {
 public:
  PlacementKeeper(QWidget& window, std::filesystem::path ini)
      : QObject(&window), window_(window), ini_(std::move(ini)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only a close of a visible window is saved; while maximised, normalGeometry is kept, so the
    // window comes back to the rectangle it had before maximising. Returning false lets the close
    // go on.
    if (watched == &window_ && event->type() == QEvent::Close && window_.isVisible())
      writePlacement(ini_, {window_.isMaximized() ? window_.normalGeometry() : window_.geometry(),
                            window_.isMaximized()});
    return false;
  }

 private:
  QWidget& window_;
  std::filesystem::path ini_;
};

}  // namespace

std::optional<WindowPlacement> readPlacement(const std::filesystem::path& ini) {
  if (ini.empty()) return std::nullopt;
  const foundation::TIni file(ini);
  const auto number = [&file](const char* key) -> std::optional<int> {
    const auto text = file.entry(kSection, key);
    if (!text) return std::nullopt;
    try {
      size_t used = 0;
      // The whole text must be a number: "120px" stops after 3 characters and is refused, and stoi
      // throws on text that is no number or out of range.
      const int n = std::stoi(*text, &used);
      if (used != text->size()) return std::nullopt;
      return n;
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  const auto left = number("Izquierda"), top = number("Arriba"), width = number("Ancho"),
             height = number("Alto");
  if (!left || !top || !width || !height || *width <= 0 || *height <= 0) return std::nullopt;
  return WindowPlacement{QRect(*left, *top, *width, *height),
                         file.get(kSection, "Maximizada", false).asLogical()};
}

void writePlacement(const std::filesystem::path& ini, const WindowPlacement& placement) {
  if (ini.empty()) return;
  try {
    foundation::TIni file(ini);
    file.set(kSection, {{"Izquierda", core::Value(placement.normal.x())},
                        {"Arriba", core::Value(placement.normal.y())},
                        {"Ancho", core::Value(placement.normal.width())},
                        {"Alto", core::Value(placement.normal.height())},
                        {"Maximizada", core::Value(placement.maximised)}});
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("No se guardó la posición de la ventana: ") + e.what());
  }
}

QRect fitOnScreen(const QRect& saved, const QRect& available, const QSize& least) {
  const QSize size = saved.size().boundedTo(available.size()).expandedTo(least);
  // Example: available 0,0 1366x728, saved 1200,100 800x600, least 300x200: the size stays
  // 800x600, x is clamped to at most 1365+1-800 = 566, y to at most 128 and stays 100. The outer
  // max keeps the upper bound from dropping below the left or top edge when least makes the size
  // larger than the area.
  const int x = std::clamp(saved.x(), available.left(),
                           std::max(available.left(), available.right() + 1 - size.width()));
  const int y = std::clamp(saved.y(), available.top(),
                           std::max(available.top(), available.bottom() + 1 - size.height()));
  return {QPoint(x, y), size};
}

void keepPlacement(QWidget& window, const std::filesystem::path& ini) {
  const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
  const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1366, 768);
  const std::optional<WindowPlacement> saved = readPlacement(ini);
  // The first time: a rectangle of the screen to go back to from maximised, and maximised.
  const WindowPlacement placement =
      saved ? *saved : WindowPlacement{available.adjusted(40, 30, -40, -30), true};
  // least is bounded by the area so the minimum size hint cannot push the window past the screen;
  // the geometry is set before maximising so it is the rectangle restored from maximised.
  window.setGeometry(
      fitOnScreen(placement.normal, available, window.minimumSizeHint().boundedTo(available.size())));
  if (placement.maximised) window.setWindowState(window.windowState() | Qt::WindowMaximized);
  if (!ini.empty()) window.installEventFilter(new PlacementKeeper(window, ini));
}

}  // namespace noravik::ui
