/*
 * Runs an XFTPFile operation on a worker thread and turns the component's events into the job's Qt
 * signals. start binds the events and launches the work, while cancel and the destructor pass a
 * stop request to the component during a run.
 */
#include "foundation/ftp_job.h"

namespace noravik::foundation {

FtpJob::FtpJob(QObject* parent) : QObject(parent) {}

FtpJob::~FtpJob() {
  // Cancels first so that the join below does not wait for a whole transfer to finish.
  if (ftp_ && running_) ftp_->Cancel();
  if (worker_.joinable()) worker_.join();
  if (ftp_) {  // the component may outlive the job: its events no longer point here
    ftp_->OnConnected = nullptr;
    ftp_->OnStart = nullptr;
    ftp_->OnProgress = nullptr;
    ftp_->OnError = nullptr;
    ftp_->OnComplete = nullptr;
  }
}

bool FtpJob::start(XFTPFile& ftp, std::function<bool(XFTPFile&)> work) {
  if (running_) return false;
  if (worker_.joinable()) worker_.join();
  ftp_ = &ftp;
  ftp.OnConnected = [this] { emit connected(); };
  ftp.OnStart = [this](uint64_t total) { emit started(static_cast<qint64>(total)); };
  ftp.OnProgress = [this](uint64_t bytes, const std::string& from, const std::string& to) {
    emit progress(static_cast<qint64>(bytes), QString::fromStdString(from), QString::fromStdString(to));
  };
  ftp.OnError = [this](int code, const std::string& text) {
    emit failed(code, QString::fromStdString(text));
  };
  ftp.OnComplete = [this] { emit completed(); };
  running_ = true;
  worker_ = std::thread([this, &ftp, work = std::move(work)] {
    bool ok = false;
    try {
      // An exception counts as failure, and running_ is cleared before finished is emitted.
      ok = work(ftp);
    } catch (...) {
      ok = false;
    }
    running_ = false;
    emit finished(ok);
  });
  return true;
}

void FtpJob::cancel() {
  if (ftp_ && running_) ftp_->Cancel();
}

}  // namespace noravik::foundation
