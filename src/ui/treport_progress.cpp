/*
 * Shows a modal progress window while a report job runs on a BackgroundJob worker thread. The
 * cancel button asks the job to stop, each non-empty progress text replaces the page label, and
 * the job's finished signal accepts the window. run starts the work, blocks in the window's event
 * loop until that signal arrives, then collects the result. previewReport renders the report into
 * a TPrinter's pages under this window, then previews them and puts the orientation back.
 */
#include "ui/treport_progress.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QIcon>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/tprinter.h"
#include "ui/treport.h"

namespace noravik::ui {

TReportProgress::TReportProgress(QWidget* parent, const std::string& jobName, bool spreadsheet)
    : QDialog(parent) {
  setWindowTitle(QApplication::applicationDisplayName());
  setModal(true);
  oPicture = new QLabel(this);
  const QIcon icon =
      QIcon::fromTheme(spreadsheet ? QStringLiteral("x-office-spreadsheet") : QStringLiteral("printer"),
                       style()->standardIcon(QStyle::SP_FileIcon));
  oPicture->setPixmap(icon.pixmap(48, 48));
  oJob = new QLabel(QString::fromStdString(jobName), this);
  oPage = new QLabel(this);
  QFont bold = oPage->font();
  bold.setBold(true);
  oPage->setFont(bold);
  oCancel = new QPushButton(QStringLiteral("Cancelar"), this);
  auto* texts = new QVBoxLayout;
  texts->addWidget(oJob);
  texts->addWidget(oPage);
  auto* top = new QHBoxLayout;
  top->addWidget(oPicture);
  top->addLayout(texts, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(oCancel, 0, Qt::AlignHCenter);
  // Cancelling only asks the job to stop; the window closes later, when finished arrives.
  connect(oCancel, &QPushButton::clicked, &job_, &foundation::BackgroundJob::cancel);
  connect(&job_, &foundation::BackgroundJob::progressed, this, [this](qint64, qint64, const QString& text) {
    // An empty progress text leaves the last page text showing.
    if (!text.isEmpty()) oPage->setText(text);
  });
  connect(&job_, &foundation::BackgroundJob::finished, this, [this] { accept(); });
}

bool TReportProgress::run(std::function<bool(foundation::JobControl&)> work) {
  error_.clear();
  job_.start([this, work = std::move(work)](foundation::JobControl& control) {
    try {
      // A std::exception from the work becomes a false result, with its message kept in error_ for
      // lastError().
      return core::Value(work(control));
    } catch (const std::exception& e) {
      error_ = e.what();
      return core::Value(false);
    }
  });
  // The event loop runs here until finished accepts the window; wait then hands back the work's
  // value.
  exec();
  return foundation::BackgroundJob::succeeded(job_.wait());
}

bool previewReport(TReport& report, ReportData& data, QWidget* parent, bool modal) {
  TPrinter printer;
  printer.title = report.cName;
  TReportProgress progress(parent, report.cName);
  if (!progress.run(
          [&](foundation::JobControl& control) { return report.Run(data, printer.pages, &control); }))
    return false;
  const bool shown = printer.Preview(modal, parent);
  // Done after the preview so an automatic turn to landscape does not stay on the report.
  report.restoreOrientation();
  return shown;
}

}  // namespace noravik::ui
