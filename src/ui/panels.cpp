/*
 * Small widgets used across the windows. A progress bar draws its own text over the bar, and a
 * date picker converts between QDate and core::Date, with an invalid QDate matching an empty Date.
 * A group box shows a TBalloon tip while the mouse is over it, and a side bar polled by a timer
 * collapses to a strip and reopens. A status bar keeps a list of label panels that elastic panels
 * share width across, and moves any control placed in a panel along with it. An image-name list
 * and a tab control that calls a page's OnFocused complete the set.
 */
#include "ui/panels.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>

#include "ui/control_settings.h"

namespace noravik::ui {

// ---------------------------------------------------------------------------------------------
TProgressBar::TProgressBar(QWidget* parent) : QProgressBar(parent) {
  // Qt's own text is hidden; paintEvent draws cText instead, in nClrText, which starts as the
  // window text colour.
  setTextVisible(false);
  nClrText = palette().color(QPalette::WindowText);
}

QString TProgressBar::DisplayText() const {
  if (cText == QStringLiteral("%")) {
    // The arithmetic is done in long long so value * 100 cannot overflow int. Example: min 0, max
    // 250, value 50 gives "20 %". A range of zero or less shows "100%".
    const long long span = static_cast<long long>(maximum()) - minimum();
    if (span <= 0) return QStringLiteral("100%");
    return QStringLiteral("%1 %").arg((static_cast<long long>(value()) - minimum()) * 100 / span);
  }
  QString text = cText;
  // Example: "%V de %T" with value 3 and maximum 10 gives "3 de 10".
  text.replace(QStringLiteral("%V"), QString::number(value()));
  text.replace(QStringLiteral("%T"), QString::number(maximum()));
  return text;
}

void TProgressBar::paintEvent(QPaintEvent* event) {
  QProgressBar::paintEvent(event);
  // The base bar is painted first, so the text lies on top; an empty cText draws nothing over it.
  if (cText.isEmpty()) return;
  QPainter painter(this);
  painter.setPen(nClrText);
  painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, DisplayText());
}

// ---------------------------------------------------------------------------------------------
TDatePicker::TDatePicker(QWidget* parent) : QDateEdit(parent) {
  setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
  setCalendarPopup(true);
  QPalette p = palette();
  p.setColor(QPalette::Text, winColor(0));
  p.setColor(QPalette::Base, winColor(16436871));
  setPalette(p);
}

core::Date TDatePicker::Date() const {
  const QDate d = date();
  // An invalid QDate maps to an empty core::Date, and SetDate maps an empty Date back to an
  // invalid QDate.
  return d.isValid() ? core::Date(d.year(), d.month(), d.day()) : core::Date();
}

void TDatePicker::SetDate(const core::Date& date) {
  setDate(date.isEmpty() ? QDate() : QDate(date.year(), date.month(), date.day()));
}

// ---------------------------------------------------------------------------------------------
TBalloon::TBalloon(const QString& text, QWidget* form)
    : QLabel(text, form, Qt::ToolTip | Qt::FramelessWindowHint), oForm(form) {
  setObjectName(QStringLiteral("balloon"));
  setStyleSheet(
      QStringLiteral("QLabel { background: rgb(255,255,225); border: 1px solid black; padding: 4px; }"));
  adjustSize();
}

TGroupBox::TGroupBox(const QString& title, QWidget* parent) : QGroupBox(title, parent) {
  setMouseTracking(true);
}

void TGroupBox::mouseMoveEvent(QMouseEvent* event) {
  // The balloon is made once, on the first move over the box, 12 px below and right of the cursor,
  // and it does not follow the mouse afterwards. An empty cTooltip shows nothing.
  if (!oTooltip && !cTooltip.isEmpty()) {
    oTooltip = new TBalloon(cTooltip, window());
    oTooltip->move(event->globalPosition().toPoint() + QPoint(12, 12));
    oTooltip->show();
  }
  QGroupBox::mouseMoveEvent(event);
}

void TGroupBox::leaveEvent(QEvent* event) {
  // The pointer is cleared so the next entry makes a new balloon; deleteLater defers the deletion
  // until the event is handled.
  if (oTooltip) oTooltip->deleteLater();
  oTooltip = nullptr;
  QGroupBox::leaveEvent(event);
}

// ---------------------------------------------------------------------------------------------
TExplorerBar::TExplorerBar(QWidget* parent) : QWidget(parent) {
  // The timer polls the cursor every 200 ms, and only while auto-hide is on.
  timer_.setInterval(200);
  connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
}

void TExplorerBar::SetAutoHide(bool on) {
  autoHide_ = on;
  if (on)
    timer_.start();
  else
    timer_.stop();
}

int TExplorerBar::nextWidth(int width, int mouseX, bool windowActive, bool mouseWithinHeight) {
  // Examples: an open bar 200 wide with the mouse at x 250 collapses to 8; an 8-wide strip with
  // the mouse at x 3 opens to 200. An inactive window, or a mouse outside the bar's height, keeps
  // the width.
  if (!windowActive || !mouseWithinHeight) return width;
  if (width > kStrip && mouseX > width) return kStrip;
  if (width == kStrip && mouseX >= 0 && mouseX < kStrip) return kOpen;
  return width;
}

void TExplorerBar::tick() {
  const QPoint mouse = mapFromGlobal(QCursor::pos());
  const int next =
      nextWidth(width(), mouse.x(), window()->isActiveWindow(), mouse.y() >= 0 && mouse.y() < height());
  // setFixedWidth is called only when the width changes, so idle ticks trigger no relayout.
  if (next != width()) setFixedWidth(next);
}

// ---------------------------------------------------------------------------------------------
namespace {

// A panel asks for its width but gives way, down to a few characters, when the window is narrower
// than the panels together: a status bar never makes its window wider than the screen.
class PanelLabel : public QLabel {
 public:
  PanelLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  }
  int preferred = 100;
  // The preferred width is the size hint, while the minimum hint drops to 40 px (or less), letting
  // the layout squeeze the panel.
  QSize sizeHint() const override { return {preferred, QLabel::sizeHint().height()}; }
  QSize minimumSizeHint() const override {
    return {std::min(preferred, kShrunk), QLabel::minimumSizeHint().height()};
  }
  static constexpr int kShrunk = 40;
};

void setPanelWidth(QLabel* label, int width, bool elastic) {
  if (auto* panel = dynamic_cast<PanelLabel*>(label)) panel->preferred = width;
  // A label that is not a PanelLabel gets only the minimum and maximum. A fixed panel is capped at
  // its width; an elastic one has no cap.
  label->setMinimumWidth(std::min(width, PanelLabel::kShrunk));
  label->setMaximumWidth(elastic ? QWIDGETSIZE_MAX : width);
  label->updateGeometry();
}

}  // namespace

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
  setSizeGripEnabled(false);
}

int TStatusBar::AddPanel(int width, int resizeStyle, int minWidth, const QString& text) {
  Panel panel;
  // The label gets object name panelN, numbered from 1. Elastic panels get stretch 1 in the bar.
  // The event filter lets a control set later in panel.control follow the label.
  panel.label = new PanelLabel(text, this);
  panel.label->setObjectName(QStringLiteral("panel%1").arg(panels_.size() + 1));
  panel.width = width;
  panel.minWidth = minWidth;
  panel.resizeStyle = resizeStyle;
  setPanelWidth(panel.label, width, resizeStyle == 1);
  panel.label->installEventFilter(this);
  addPermanentWidget(panel.label, resizeStyle == 1 ? 1 : 0);
  panels_.push_back(panel);
  return static_cast<int>(panels_.size());
}

bool TStatusBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize || event->type() == QEvent::Move)
    for (Panel& p : panels_)
      if (p.label == watched && p.control) p.control->setGeometry(p.label->geometry());
  return QStatusBar::eventFilter(watched, event);
}

void TStatusBar::SetText(int position, const QString& text) {
  // panel() uses at(), so a position outside 1..PanelCount() throws std::out_of_range.
  panel(position).label->setText(text);
}

void TStatusBar::Resize() {
  int elastic = 0, fixed = 0;
  for (const Panel& p : panels_) {
    if (p.resizeStyle == 1)
      ++elastic;
    else
      fixed += p.width;
  }
  if (elastic > 0) {
    const int parentWidth = parentWidget() ? parentWidget()->width() : width();
    // Example: parent width 800 and fixed panels of 100 and 200, with two elastic panels, gives
    // (800 - 300) / 2 - 10 = 240. An elastic panel whose minWidth is 240 or more keeps its current
    // width.
    const int share = (parentWidth - fixed) / elastic - 10;
    for (Panel& p : panels_) {
      if (p.resizeStyle != 1 || p.minWidth >= share) continue;
      p.width = share;
      setPanelWidth(p.label, share, true);
    }
  }
  for (Panel& p : panels_) p.label->update();
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
  QStatusBar::resizeEvent(event);
  // The panels are re-shared after every resize of the bar, once the base class has laid it out.
  Resize();
}

// ---------------------------------------------------------------------------------------------
std::string TImageList::GetImageName(int n) const {
  // Positions run from 1; 0, negative or past-the-end positions give an empty name.
  return n >= 1 && n <= static_cast<int>(names.size()) ? names[n - 1] : std::string();
}

TTabItem::TTabItem(QWidget* parent) : QWidget(parent) {}

TTabCtrl::TTabCtrl(QWidget* parent) : QTabWidget(parent) {
  connect(this, &QTabWidget::currentChanged, this, [this](int index) {
    // Only pages that are TTabItem with an OnFocused set are notified. Index -1 (no tab left)
    // gives a null widget and is skipped.
    if (auto* page = qobject_cast<TTabItem*>(widget(index)); page && page->OnFocused) page->OnFocused(*page);
  });
}

}  // namespace noravik::ui
