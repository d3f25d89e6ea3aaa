#include "foundation/ftp/job.h"

namespace noravik::foundation {

FtpJob::FtpJob(QObject* parent) : QObject(parent) {
  // Re-emitted on the worker thread, so receivers on the GUI thread still get it queued.
  connect(&job_, &BackgroundJob::finished, this, &FtpJob::finished, Qt::DirectConnection);
}

FtpJob::~FtpJob() {
  job_.cancel();
  job_.wait();
  if (ftp_) {  // the component may outlive the job: its events no longer point here
    ftp_->OnConnected = nullptr;
    ftp_->OnStart = nullptr;
    ftp_->OnProgress = nullptr;
    ftp_->OnError = nullptr;
    ftp_->OnComplete = nullptr;
  }
}

bool FtpJob::start(XFTPFile& ftp, std::function<bool(XFTPFile&)> work) {
  if (job_.isRunning()) return false;
  job_.wait();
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
  return job_.start([&ftp, work = std::move(work)](JobControl&) { return core::Value(work(ftp)); },
                    [&ftp] { ftp.Cancel(); });
}

void FtpJob::cancel() {
  job_.cancel();
}

}  // namespace noravik::foundation
