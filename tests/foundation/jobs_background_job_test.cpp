#include "foundation/jobs/background_job.h"

#include <gtest/gtest.h>

#include <QEventLoop>
#include <QThread>
#include <QTimer>
#include <stdexcept>

#include "gui_app.h"

namespace noravik::foundation {
namespace {

// Does `act` (which starts or stops the job), then runs the event loop until the job says it finished;
// answers its ok flag.
bool runUntilFinished(BackgroundJob& job, const std::function<void()>& act) {
  QEventLoop loop;
  bool ok = false;
  QObject::connect(&job, &BackgroundJob::finished, &loop, [&](bool result) {
    ok = result;
    loop.quit();
  });
  QTimer::singleShot(60000, &loop, &QEventLoop::quit);  // a guard, never the expected path
  act();
  loop.exec();
  return ok;
}

TEST(BackgroundJob, ProgressReachesTheGuiThreadAndTheResultIsKept) {
  noravik::testing::guiApp();
  BackgroundJob job;
  std::vector<qint64> steps;
  bool onGuiThread = true;
  QObject::connect(&job, &BackgroundJob::progressed, &job,
                   [&](qint64 done, qint64 total, const QString& text) {
                     onGuiThread = onGuiThread && QThread::currentThread() == qApp->thread();
                     steps.push_back(done);
                     EXPECT_EQ(total, 3);
                     EXPECT_EQ(text, QString::fromUtf8("Enviando…"));
                   });
  EXPECT_TRUE(runUntilFinished(job, [&] {
    ASSERT_TRUE(job.start([](JobControl& control) -> core::Value {
      for (int i = 1; i <= 3; ++i) control.progress(i, 3, "Enviando…");
      return "hecho";
    }));
  }));
  EXPECT_EQ(job.wait().asText(), "hecho");
  EXPECT_EQ(steps, (std::vector<qint64>{1, 2, 3}));
  EXPECT_TRUE(onGuiThread);
}

TEST(BackgroundJob, CancelInterruptsTheWorkAndOneRunsAtATime) {
  noravik::testing::guiApp();
  BackgroundJob job;
  std::atomic<bool> interrupted{false};
  std::atomic<bool> started{false};
  ASSERT_TRUE(job.start(
      [&](JobControl& control) -> core::Value {
        started = true;
        while (!control.cancelled() || !interrupted) QThread::yieldCurrentThread();
        return false;
      },
      [&] { interrupted = true; }));
  EXPECT_FALSE(job.start([](JobControl&) -> core::Value { return true; }));
  while (!started) QThread::yieldCurrentThread();
  EXPECT_FALSE(runUntilFinished(job, [&] { job.cancel(); }));
  EXPECT_FALSE(job.isRunning());
  EXPECT_TRUE(interrupted);

  // A work that throws ends as a failure with no result; the job can run again.
  ASSERT_TRUE(job.start([](JobControl&) -> core::Value { throw std::runtime_error("caída"); }));
  EXPECT_TRUE(job.wait().isNil());
}

}  // namespace
}  // namespace noravik::foundation
