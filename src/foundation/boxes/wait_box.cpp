#include "foundation/boxes/wait_box.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScreen>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "foundation/boxes/fonts.h"
#include "foundation/boxes/message_box.h"
#include "foundation/boxes/style.h"

namespace noravik::foundation {

namespace {

struct Busy {
  QPointer<QWidget> window;
  QPointer<QWidget> under;  // the window that was active when it opened
  QPointer<QLabel> banner;
  QPointer<QLabel> text;
  QPointer<QProgressBar> progress;
  int lineHeight = 0;
  int width = 0;  // W
  bool busy = false;
  bool cursor = false;
};

Busy& state() {
  static Busy busy;
  return busy;
}

QStringList linesOf(const QString& text) {
  QString normal = text;
  normal.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  return normal.split(QLatin1Char('\n'));
}

// W for a title and a text: the title plus 60; each line of a multi-line text widens it and adds 70,
// a single line adds 60.
int textWidth(const QFontMetrics& metrics, const QString& title, const QString& text) {
  int w = metrics.horizontalAdvance(title) + 60;
  QStringList lines = linesOf(text);
  if (lines.size() > 1) {
    for (const QString& line : lines) w = std::max(w, metrics.horizontalAdvance(line)) + 70;
  } else if (!text.isEmpty()) {
    w = std::max(w, metrics.horizontalAdvance(text)) + 60;
  }
  return w;
}

void closeWindow() {
  Busy& b = state();
  if (b.window) {
    b.window->hide();
    b.window->deleteLater();
  }
  b.window = nullptr;
}

void layOut(Busy& b, int lines) {
  const int l = b.lineHeight;
  const bool withBar = b.progress != nullptr;
  const int w = b.width;
  if (withBar)
    b.window->setFixedSize(w + 30, l * (lines + 1) + 70);
  else
    b.window->setFixedSize(w + 40, l * (lines + 1) + 50);
  b.banner->setGeometry(5, 0, w, static_cast<int>(1.5 * l));
  b.text->setGeometry(5, 2 * l + 5, w, l * lines);
  if (withBar) b.progress->setGeometry(5, l * (lines + 1) + 40, w + 10, 20);
}

// Work running behind the busy window on a worker thread (a format compiled while a PDF is written)
// may ask for the busy window too. Widgets live on the GUI thread only: from another thread the
// text goes to the window that is up, by the GUI thread, and nothing else is touched.
bool offGuiThread() {
  return QCoreApplication::instance() && QThread::currentThread() != QCoreApplication::instance()->thread();
}

void sayFromWorker(const std::string& text) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [text] { WAITSAY(text); }, Qt::QueuedConnection);
}

}  // namespace

QProgressBar* WAITON(const std::string& title, const std::string& text, std::optional<int> max) {
  if (offGuiThread()) {
    sayFromWorker(text.empty() ? title : text);
    return nullptr;
  }
  Busy& b = state();
  if (!b.window) {
    QWidget* active = QApplication::activeWindow();
    b.under = active;
    if (active) active->setEnabled(false);
  }
  closeWindow();
  b.busy = true;
  qApp->setProperty("lBusy", true);
  if (!b.cursor) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    b.cursor = true;
  }

  auto* window = new QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  window->setObjectName(QStringLiteral("WAITON"));
  window->setAttribute(Qt::WA_DeleteOnClose);
  window->setWindowModality(Qt::ApplicationModal);
  QFont font = programFont("Arial Narrow", 12);
  window->setFont(font);
  QFontMetrics metrics(font);
  const QString qTitle = QString::fromStdString(title);
  const QString qText = QString::fromStdString(text);
  b.window = window;
  b.lineHeight = static_cast<int>(std::lround(metrics.height() * 1.3));
  b.width = textWidth(metrics, qTitle, qText);
  if (QScreen* screen = QGuiApplication::primaryScreen();
      screen && b.width >= screen->availableGeometry().width()) {
    QWidget* main = b.under ? b.under->window() : nullptr;
    b.width = (main ? main->width() : screen->availableGeometry().width()) - 60;
  }
  b.banner = new QLabel(qTitle, window);
  b.banner->setObjectName(QStringLiteral("title"));
  b.banner->setAlignment(Qt::AlignCenter);
  b.banner->setStyleSheet(bannerStyle(msgColours(1)));
  b.text = new QLabel(qText, window);
  b.text->setObjectName(QStringLiteral("text"));
  b.text->setAlignment(Qt::AlignCenter);
  b.progress = nullptr;
  if (max) {
    b.progress = new QProgressBar(window);
    b.progress->setObjectName(QStringLiteral("progress"));
    b.progress->setRange(0, std::max(0, *max));
    b.progress->setValue(0);
  }
  layOut(b, static_cast<int>(linesOf(qText).size()));
  window->show();
  window->raise();
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return b.progress;
}

void WAITSAY(const std::optional<std::string>& text) {
  if (offGuiThread()) {
    if (text) sayFromWorker(*text);
    return;
  }
  Busy& b = state();
  if (b.window && text) {
    const QString qText = QString::fromStdString(*text);
    QFontMetrics metrics(b.window->font());
    b.text->setText(qText);
    b.width = std::max(b.width, textWidth(metrics, b.banner->text(), qText));
    layOut(b, static_cast<int>(linesOf(qText).size()));
  }
  // Repaint and run timers and posted work; user input stays queued until the work is done.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void WAITOFF() {
  // The GUI thread that opened the window closes it.
  if (offGuiThread()) return;
  Busy& b = state();
  closeWindow();
  if (b.under) b.under->setEnabled(true);
  b.under = nullptr;
  b.busy = false;
  qApp->setProperty("lBusy", false);
  if (b.cursor) {
    QApplication::restoreOverrideCursor();
    b.cursor = false;
  }
}

bool applicationBusy() {
  return state().busy;
}

QWidget* busyWindow() {
  return state().window;
}

}  // namespace noravik::foundation
