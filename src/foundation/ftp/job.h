#pragma once

#include <QObject>
#include <QString>
#include <functional>

#include "foundation/ftp/transfer.h"
#include "foundation/jobs/background_job.h"

namespace noravik::foundation {

// Runs transfers of an FTP component as a background job and reports the component's events as Qt
// signals, which reach windows on the GUI thread queued: a window connects its progress bar and its
// cancel button and stays responsive while the transfer runs.
class FtpJob : public QObject {
  Q_OBJECT

 public:
  explicit FtpJob(QObject* parent = nullptr);
  ~FtpJob() override;  // waits for a running transfer to end

  // Binds `ftp`'s events to the signals and runs `work` (e.g. a download) on a worker. `ftp` must
  // outlive the job's run. False when a transfer is already running.
  bool start(XFTPFile& ftp, std::function<bool(XFTPFile&)> work);
  bool isRunning() const { return job_.isRunning(); }

 public slots:
  void cancel();

 signals:
  void connected();
  void started(qint64 totalBytes);
  void progress(qint64 blockBytes, const QString& from, const QString& to);
  void failed(int code, const QString& description);
  void completed();
  void finished(bool ok);

 private:
  XFTPFile* ftp_ = nullptr;
  BackgroundJob job_;
};

}  // namespace noravik::foundation
