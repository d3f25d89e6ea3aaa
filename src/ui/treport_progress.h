#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <functional>
#include <string>

#include "foundation/jobs/background_job.h"

namespace noravik::ui {

class TReport;
class ReportData;

// The window over a report that is printing or exporting: a printer (or spreadsheet) picture, the
// job's name, the page reached and a cancel button. The report runs on a worker thread; the window is
// modal over its parent, which stays disabled until the run ends.
class TReportProgress : public QDialog {
  Q_OBJECT
 public:
  TReportProgress(QWidget* parent, const std::string& jobName, bool spreadsheet = false);

  QLabel* oPicture;
  QLabel* oJob;
  QLabel* oPage;
  QPushButton* oCancel;

  // Runs `work` and answers its result: false when it was stopped, failed or answered false. The
  // failure's text is in lastError().
  bool run(std::function<bool(foundation::JobControl&)> work);
  const std::string& lastError() const { return error_; }

 private:
  foundation::BackgroundJob job_;
  std::string error_;
};

// The report to the preview, under its progress window; a report turned to landscape is upright again
// once the preview closes. False when there was nothing to show or the run was stopped.
bool previewReport(TReport& report, ReportData& data, QWidget* parent = nullptr, bool modal = true);

}  // namespace noravik::ui
