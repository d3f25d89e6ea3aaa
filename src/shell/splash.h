#pragma once

#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <chrono>
#include <string>

#include "ui/tform.h"

namespace noravik::shell {

// The splash window that is also the about box: the program's name, a status line and a progress bar
// the start writes to, the version and the maker's notice and page. It closes itself when its timer,
// started when the window is made, runs out, so a start that takes longer than the timer shows it
// without any wait; Esc closes it too.
class zAcercade : public ui::TForm {
  Q_OBJECT
 public:
  explicit zAcercade(QWidget* parent = nullptr,
                     std::chrono::milliseconds closeAfter = std::chrono::milliseconds(3000));

  QTimer* oTimer1;
  QLabel* oLabel1;  // the program's name
  QLabel* oMessage;
  QProgressBar* oProgressBar;
  QLabel* oLabel4;      // the version
  QLabel* oLabel5;      // the maker's notice
  QLabel* oHyperLink3;  // the maker's page

  // The status line, painted at once (the start runs on this thread).
  void Say(const std::string& text);
  // The progress bar, shown from its first value on.
  void Progress(int value, int maximum);
  // Shows the window modally until its timer runs out; at once when it already has.
  int ShowModal();
  bool expired() const { return expired_; }
  // A click on the maker's page: a supervisor gets it in the browser; for others it closes the window.
  void HyperLink3Click();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void done(int result) override;

 private:
  void Timer1Timer();
  void repaintNow();
  bool expired_ = false;
};

}  // namespace noravik::shell
