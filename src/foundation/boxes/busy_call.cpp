#include "foundation/boxes/busy_call.h"

#include <QEventLoop>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QWidget>

#include "foundation/boxes/wait_box.h"
#include "foundation/jobs/background_job.h"

namespace noravik::foundation {

core::Value runBehindBusyBox(const std::string& title, const std::string& text,
                             const std::function<core::Value(const std::atomic<bool>& cancel)>& work,
                             const std::function<bool()>& cancelRequested) {
  std::atomic<bool> cancel{false};
  BackgroundJob job;
  QEventLoop loop;
  QObject::connect(&job, &BackgroundJob::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);

  WAITON(title, text);
  if (QWidget* box = busyWindow()) {
    // The window may be replaced while the work runs (a busy window asked for again): the button is
    // held by a guard, never by a bare pointer.
    QPointer<QPushButton> button = new QPushButton(QStringLiteral("Cancelar"), box);
    button->setObjectName(QStringLiteral("cancelar"));
    const QSize size = box->size();
    box->setFixedSize(size.width(), size.height() + 36);
    button->setGeometry((size.width() - 100) / 2, size.height(), 100, 28);
    button->show();
    QObject::connect(button, &QPushButton::clicked, &job, [&job, button] {
      if (button) button->setEnabled(false);
      job.cancel();
    });
  }
  QTimer poll;
  if (cancelRequested) {
    QObject::connect(&poll, &QTimer::timeout, &job, [&] {
      // Asked no more once it said yes: the work may take a while to notice.
      if (!cancelRequested()) return;
      poll.stop();
      job.cancel();
    });
    poll.start(100);
  }
  job.start([&](JobControl&) { return work(cancel); }, [&cancel] { cancel = true; });
  // The busy window is application-modal: the loop delivers input to it (its button) and to nothing else.
  if (job.isRunning()) loop.exec();
  poll.stop();
  core::Value result = job.wait();
  WAITOFF();
  return result;
}

}  // namespace noravik::foundation
