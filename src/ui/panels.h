#pragma once

#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStatusBar>
#include <QTabWidget>
#include <QTimer>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/date.h"
#include "platform/core/value.h"

namespace noravik::ui {

// A progress bar with a text over it: "%" shows the whole percentage, any other text has "%V"
// replaced by the value and "%T" by the maximum.
class TProgressBar : public QProgressBar {
  Q_OBJECT
 public:
  explicit TProgressBar(QWidget* parent = nullptr);
  QString cText = QStringLiteral("%");
  QColor nClrText;
  QString DisplayText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A date picker with the program's colours.
class TDatePicker : public QDateEdit {
  Q_OBJECT
 public:
  explicit TDatePicker(QWidget* parent = nullptr);
  core::Date Date() const;
  void SetDate(const core::Date& date);
};

// A balloon tip shown over a window.
class TBalloon : public QLabel {
  Q_OBJECT
 public:
  explicit TBalloon(const QString& text, QWidget* form);
  QPointer<QWidget> oForm;
};

// A group frame that shows a balloon tip while the mouse is over it.
class TGroupBox : public QGroupBox {
  Q_OBJECT
 public:
  explicit TGroupBox(const QString& title = {}, QWidget* parent = nullptr);
  QString cTooltip;
  QPointer<TBalloon> oTooltip;

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

// A side bar that shrinks to a strip and grows back when the mouse reaches it.
class TExplorerBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kStrip = 8;
  static constexpr int kOpen = 200;
  explicit TExplorerBar(QWidget* parent = nullptr);
  bool AutoHide() const { return autoHide_; }
  void SetAutoHide(bool on);
  // The width after one tick for a mouse at `mouseX` (bar coordinates) within the bar's height.
  static int nextWidth(int width, int mouseX, bool windowActive, bool mouseWithinHeight);

 private:
  void tick();
  bool autoHide_ = false;
  QTimer timer_;
};

// A status bar of panels; panels of resize style 1 share the free width. A window narrower than the
// panels together narrows them: the bar never sets its window's minimum width.
class TStatusBar : public QStatusBar {
  Q_OBJECT
 public:
  struct Panel {
    QLabel* label = nullptr;
    int width = 100;
    int minWidth = 0;
    int resizeStyle = 0;        // 1: elastic
    QPointer<QWidget> control;  // a control placed in the panel
  };
  explicit TStatusBar(QWidget* parent = nullptr);
  // Adds a panel; answers its position (1-based).
  int AddPanel(int width, int resizeStyle = 0, int minWidth = 0, const QString& text = {});
  Panel& panel(int position) { return panels_.at(position - 1); }
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  void SetText(int position, const QString& text);
  // Elastic panels take (parent width - the other panels) / their count - 10, when that exceeds their
  // minimum; controls in them follow.
  void Resize();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // A control placed in a panel follows the panel.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  std::vector<Panel> panels_;
};

// Names of the images of a list.
class TImageList {
 public:
  std::vector<std::string> names;
  // The name of the n-th image (1-based), empty when there is none.
  std::string GetImageName(int n) const;
};

// A page of a tab control, with a cargo and an event when its tab is chosen.
class TTabItem : public QWidget {
  Q_OBJECT
 public:
  explicit TTabItem(QWidget* parent = nullptr);
  core::Value Cargo;
  std::function<void(TTabItem&)> OnFocused;
};

class TTabCtrl : public QTabWidget {
  Q_OBJECT
 public:
  explicit TTabCtrl(QWidget* parent = nullptr);
  // True when the first tab is the one chosen.
  bool IsMainPage() const { return currentIndex() == 0; }
};

}  // namespace noravik::ui
