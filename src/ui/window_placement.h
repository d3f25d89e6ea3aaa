#pragma once

#include <QRect>
#include <filesystem>
#include <optional>

class QWidget;

namespace noravik::ui {

// Where a window stands on this workstation: its rectangle when not maximised, and whether it was
// maximised. The main window keeps it in the workstation's main INI, section [VENTANA] (Izquierda,
// Arriba, Ancho, Alto, Maximizada).
struct WindowPlacement {
  QRect normal;
  bool maximised = true;
};

// The placement saved in `ini`; nothing when none was saved (or it is unreadable).
std::optional<WindowPlacement> readPlacement(const std::filesystem::path& ini);
// Saves the placement; a file that cannot be written is reported to the debug log only.
void writePlacement(const std::filesystem::path& ini, const WindowPlacement& placement);

// A saved rectangle brought onto the screen's available area: no larger than the area (nor smaller
// than `least`), moved in so that all of it shows.
QRect fitOnScreen(const QRect& saved, const QRect& available, const QSize& least = {});

// Opens `window` where it stood when it last closed on this workstation (maximised the first time,
// or when the saved rectangle is unreadable), and saves where it stands each time it closes. An empty
// `ini` keeps nothing: the window opens maximised.
void keepPlacement(QWidget& window, const std::filesystem::path& ini);

}  // namespace noravik::ui
