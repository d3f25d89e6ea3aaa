#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "platform/core/value.h"

namespace noravik::foundation {

class BackgroundJob;

// What a running piece of work sees of its job: whether it has been asked to stop, and where it
// reports its progress. Used from the worker thread.
class JobControl {
 public:
  bool cancelled() const;
  // `done` of `total` units (0 when the total is not known), with a line for the user.
  void progress(int64_t done, int64_t total, const std::string& text = {});

 private:
  friend class BackgroundJob;
  explicit JobControl(BackgroundJob& job) : job_(job) {}
  BackgroundJob& job_;
};

// Runs one piece of long work (a transfer, a mail, a web service call, a print run) on a thread of its
// own, so the window that started it keeps drawing. The signals come from the worker thread and so
// reach objects of the GUI thread queued: a window connects its progress bar and its cancel button.
// A caller without a window polls isRunning() and takes the result with wait().
class BackgroundJob : public QObject {
  Q_OBJECT

 public:
  using Work = std::function<core::Value(JobControl&)>;

  explicit BackgroundJob(QObject* parent = nullptr);
  ~BackgroundJob() override;  // asks a running work to stop and waits for its end

  // Starts `work` on a worker thread; false while an earlier work still runs. `interrupt`, when given,
  // is called by cancel() to break off a blocking call the work may be in (a transfer, say).
  bool start(Work work, std::function<void()> interrupt = {});
  bool isRunning() const { return running_; }
  // Waits for the end; answers the work's result (nil when it threw).
  core::Value wait();

  // True when the result counts as done: not nil and not false.
  static bool succeeded(const core::Value& result);

 public slots:
  void cancel();

 signals:
  void progressed(qint64 done, qint64 total, const QString& text);
  void finished(bool ok);

 private:
  friend class JobControl;

  std::thread worker_;
  std::atomic<bool> running_{false};
  std::atomic<bool> cancelled_{false};
  std::function<void()> interrupt_;
  core::Value result_;
};

}  // namespace noravik::foundation
