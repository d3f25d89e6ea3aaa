/*
 * Runs one Work on a worker thread and keeps its result for wait(). start resets the cancel flag
 * and the result and joins any ended thread, and running_ holds until the work returns.
 */
#include "foundation/jobs/background_job.h"

namespace noravik::foundation {

bool JobControl::cancelled() const {
  return job_.cancelled_;
}

void JobControl::progress(int64_t done, int64_t total, const std::string& text) {
  emit job_.progressed(static_cast<qint64>(done), static_cast<qint64>(total), QString::fromStdString(text));
}

BackgroundJob::BackgroundJob(QObject* parent) : QObject(parent) {}

BackgroundJob::~BackgroundJob() {
  cancel();
  if (worker_.joinable()) worker_.join();
}

bool BackgroundJob::start(Work work, std::function<void()> interrupt) {
  if (running_) return false;
  if (worker_.joinable()) worker_.join();
  interrupt_ = std::move(interrupt);
  cancelled_ = false;
  result_ = core::Value();
  running_ = true;
  worker_ = std::thread([this, work = std::move(work)] {
    JobControl control(*this);
    core::Value result;
    try {
      result = work(control);
    } catch (...) {
      result = core::Value();
    }
    result_ = std::move(result);
    // Cleared before finished is emitted, so a receiver already sees isRunning() false.
    running_ = false;
    emit finished(succeeded(result_));
  });
  return true;
}

core::Value BackgroundJob::wait() {
  if (worker_.joinable()) worker_.join();
  return result_;
}

bool BackgroundJob::succeeded(const core::Value& result) {
  // Only nil and a logical false fail; any other value, such as a list, counts as success.
  return !result.isNil() && !(result.isLogical() && !result.asLogical());
}

void BackgroundJob::cancel() {
  if (!running_) return;
  // The flag is set before the interrupt, so work woken by it already sees cancelled().
  cancelled_ = true;
  if (interrupt_) interrupt_();
}

}  // namespace noravik::foundation
