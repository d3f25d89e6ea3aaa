/*
 * Builds and drives the splash window that doubles as the about box. The constructor lays out
 * fixed-position labels, a hidden progress bar and the page link, then starts a single-shot timer.
 * While the start runs on the same thread, Say() and Progress() update the window and paint it at
 * once. When the timer runs out, the window is marked expired and ends if it is showing. done()
 * and closeEvent() both stop the timer, so whichever way the dialog ends, a pending timeout is
 * cancelled.
 */
#include "shell/splash.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLinearGradient>
#include <QPainter>

#include "foundation/boxes/web_view.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "platform/core/date.h"
#include "shell/app_version.h"
#include "shell/help.h"
#include "ui/user_rights.h"

namespace noravik::shell {

zAcercade::zAcercade(QWidget* parent, std::chrono::milliseconds closeAfter) : ui::TForm(parent) {
  setObjectName(QStringLiteral("zAcercade"));
  setWindowTitle(QStringLiteral("Acerca de ..."));
  // The window is a tool window with only a title and a close button. Its fixed size matches the
  // fixed label geometry below, and its opacity of 164/255 is about 64%.
  setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
  setFixedSize(591, 307);
  setWindowOpacity(164.0 / 255.0);

  QFont bold = font();
  bold.setBold(true);
  oLabel1 = new QLabel(this);
  oLabel1->setFont(bold);
  oLabel1->setAlignment(Qt::AlignCenter);
  oLabel1->setGeometry(48, 184, 466, 24);
  // The application name comes from the settings, trimmed; the built-in name is used only when
  // cApplication is unset.
  oLabel1->setText(QString::fromStdString(
      foundation::trimmed(foundation::appdataGet<std::string>("cApplication", "Noravik"))));
  oMessage = new QLabel(this);
  oMessage->setObjectName(QStringLiteral("oMessage"));
  oMessage->setFont(bold);
  oMessage->setAlignment(Qt::AlignCenter);
  oMessage->setGeometry(48, 212, 466, 24);
  oProgressBar = new QProgressBar(this);
  oProgressBar->setGeometry(184, 244, 322, 22);
  oProgressBar->setTextVisible(false);
  oProgressBar->setVisible(false);
  oLabel4 = new QLabel(this);
  oLabel4->setStyleSheet(QStringLiteral("color: blue;"));
  oLabel4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  oLabel4->setGeometry(224, 284, 356, 20);
  oLabel4->setText(QString::fromStdString(versionCaption(kProgramVersion)));
  oLabel5 = new QLabel(this);
  oLabel5->setGeometry(12, 284, 220, 20);
  // The notice is built for the current year of the program's clock.
  oLabel5->setText(QString::fromStdString(noticeText(core::Clock::current().now().date().year())));
  oHyperLink3 = new QLabel(this);
  oHyperLink3->setObjectName(QStringLiteral("oHyperLink3"));
  oHyperLink3->setGeometry(12, 262, 166, 20);
  const std::string page = makerPage();
  // Without a maker's page the link stays hidden. The page text is HTML-escaped and the href is
  // only "#", so a click reaches HyperLink3Click() rather than opening anything by itself.
  oHyperLink3->setVisible(!page.empty());
  oHyperLink3->setText(
      QStringLiteral("<a href=\"#\">%1</a>").arg(QString::fromStdString(page).toHtmlEscaped()));
  connect(oHyperLink3, &QLabel::linkActivated, this, [this] { HyperLink3Click(); });

  oTimer1 = new QTimer(this);
  oTimer1->setSingleShot(true);
  connect(oTimer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // Counting starts here, not when the window is shown. With the default 3000 ms and a start that
  // takes 5 s, ShowModal() returns at once.
  oTimer1->start(closeAfter);
}

// This marks the time as up. A window not yet shown is not closed here; ShowModal() then skips it.
void zAcercade::Timer1Timer() {
  expired_ = true;
  if (isVisible()) done(0);
}

void zAcercade::repaintNow() {
  if (!isVisible()) return;
  repaint();
  // Events are processed without user input, so the labels repaint during a long start while
  // clicks and keys wait.
  QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void zAcercade::Say(const std::string& text) {
  oMessage->setText(QString::fromStdString(text));
  repaintNow();
}

void zAcercade::Progress(int value, int maximum) {
  // A maximum below 1 becomes 1, so the range is never empty, and the value is clamped to it:
  // Progress(7, 5) shows 5 of 5 and Progress(3, 0) shows 1 of 1.
  oProgressBar->setRange(0, std::max(maximum, 1));
  oProgressBar->setValue(std::clamp(value, 0, std::max(maximum, 1)));
  oProgressBar->setVisible(true);
  repaintNow();
}

int zAcercade::ShowModal() {
  // When the window has expired and no ScopedFormDriver is current, it is hidden and 0 is returned
  // without entering a modal loop; otherwise Activate() runs it.
  if (expired_ && !ui::ScopedFormDriver::current()) {
    hide();
    return 0;
  }
  return Activate();
}

void zAcercade::HyperLink3Click() {
  // A supervisor gets the maker's page through WWWTOLVANEMX; anyone else simply closes the window.
  if (ui::currentUserIsSupervisor()) {
    foundation::WWWTOLVANEMX(makerPage());
    return;
  }
  close();
}

// Fills a vertical gradient from dark blue through mid blue to near white, draws the name large,
// bold and white near the top, then lets the base class paint.
void zAcercade::paintEvent(QPaintEvent* event) {
  // Stands in for the logo: the program's colours behind the texts.
  QPainter painter(this);
  QLinearGradient gradient(0, 0, 0, height());
  gradient.setColorAt(0, QColor(0, 0, 128));
  gradient.setColorAt(0.55, QColor(90, 120, 200));
  gradient.setColorAt(1, QColor(235, 240, 250));
  painter.fillRect(rect(), gradient);
  QFont title = font();
  title.setPointSize(36);
  title.setBold(true);
  painter.setFont(title);
  painter.setPen(Qt::white);
  painter.drawText(QRect(0, 40, width(), 100), Qt::AlignCenter, QStringLiteral("Noravik"));
  ui::TForm::paintEvent(event);
}

// Stopping the timer first means a timeout arriving after the dialog has ended cannot call done()
// a second time.
void zAcercade::done(int result) {
  oTimer1->stop();
  ui::TForm::done(result);
}

void zAcercade::closeEvent(QCloseEvent* event) {
  oTimer1->stop();
  ui::TForm::closeEvent(event);
}

}  // namespace noravik::shell
