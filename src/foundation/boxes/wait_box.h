#pragma once

#include <optional>
#include <string>

class QProgressBar;
class QWidget;

namespace noravik::foundation {

// The busy window ("please wait"). One at a time: a second WAITON replaces the first. While it is up
// the application is busy and the window that was active takes no input: the busy window is
// application-modal, the window under it is disabled, and WAITSAY repaints without delivering user
// input, so nothing can re-enter the work that is running. The window is the GUI thread's: called
// from another thread (work running behind it), WAITON and WAITSAY only put their text in the window
// that is up, and WAITOFF does nothing.

// Opens the busy window; answers its progress bar (range 0..max) when max is given, else nullptr.
// The caller advances the bar by setting its value and calls WAITSAY to show it.
QProgressBar* WAITON(const std::string& title = "Espere un momento por favor...",
                     const std::string& text = {}, std::optional<int> max = std::nullopt);
// Replaces the busy window's text when one is given (widening the window when needed); then lets the
// program repaint and run its timers and posted work, never user input.
void WAITSAY(const std::optional<std::string>& text = std::nullopt);
// Closes the busy window and gives the input back to the window under it.
void WAITOFF();

// The application's busy flag: true while the busy window exists.
bool applicationBusy();
// The busy window, or nullptr.
QWidget* busyWindow();

}  // namespace noravik::foundation
