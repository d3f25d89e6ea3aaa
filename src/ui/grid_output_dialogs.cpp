/*
 * Builds the two modal dialogs that send a grid's rows to a printer, a print preview, a PDF file
 * or an xlsx workbook, and the sources that make a fresh row walk from a grid for each run.
 * GridOutputDialog::runJob makes the walk on the GUI thread and hands the work to the background
 * job. The job's finished handler then waits for the worker, drops the walk, re-enables the
 * controls, and either shows the error or runs the success step. The worker writes error_ and
 * stopped_ only while it runs, and both destructors cancel and wait, so it never outlives the
 * rows, the printer or the error text. The preview is the exception: it paints on this thread from
 * a walk of its own.
 */
#include "ui/grid_output_dialogs.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPageSetupDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QVBoxLayout>

#include "foundation/boxes/answers.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "platform/core/temporary_file.h"
#include "platform/process/process.h"
#include "ui/array_browse.h"
#include "ui/button_row.h"
#include "ui/dbbrowse.h"

namespace noravik::ui {

// The lambda holds a QPointer rather than a reference. A grid destroyed while the dialog is open
// then makes the next run throw core::Error, which runJob and the preview catch and show.
GridOutputSource outputSourceOf(TDBBrowse& grid) {
  QPointer<TDBBrowse> g(&grid);
  return [g]() -> std::unique_ptr<GridOutput> {
    if (!g) throw core::Error("La vista ya no existe.", "Salida de vista");
    return gridOutput(*g);
  };
}

// Same guard as the data grid's source. Each call makes a new walk over the array grid's shown
// rows.
GridOutputSource outputSourceOf(TArrayBrowse& grid) {
  QPointer<TArrayBrowse> g(&grid);
  return [g]() -> std::unique_ptr<GridOutput> {
    if (!g) throw core::Error("La vista ya no existe.", "Salida de vista");
    return gridOutput(*g);
  };
}

GridOutputDialog::GridOutputDialog(QWidget* parent, GridOutputSource source)
    : QDialog(parent), source_(std::move(source)) {
  setModal(true);
  // By default a finished file goes to the desktop's program, and its answer is passed through;
  // the Excel dialog treats false as a missing spreadsheet program.
  OnOpenFile = [](const std::filesystem::path& file) { return process::openWithDesktop(file.string()); };
  connect(&job_, &foundation::BackgroundJob::progressed, this,
          [this](qint64 done, qint64 total, const QString&) {
            // Progress may arrive before a subclass has made its bar. The qint64 counts are
            // clamped to INT_MAX because the bar takes int.
            if (!progress_) return;
            progress_->setMaximum(static_cast<int>(std::min<qint64>(total, INT_MAX)));
            progress_->setValue(static_cast<int>(std::min<qint64>(done, INT_MAX)));
          });
  connect(&job_, &foundation::BackgroundJob::finished, this, [this](bool) {
    // Waiting for the worker first means error_ and stopped_ are settled before they are read. It
    // also lets rows_ be destroyed here, on the thread that made it.
    job_.wait();
    rows_.reset();
    setWorking(false);
    // An error takes precedence over the success step. A stopped run shows nothing and leaves the
    // dialog open for another try.
    if (!error_.empty())
      foundation::ZMSGSTOP(error_, windowTitle().toStdString());
    else if (!stopped_ && done_)
      done_();
  });
}

GridOutputDialog::~GridOutputDialog() {
  // The worker reads the rows and writes the error: it ends before they go.
  job_.cancel();
  job_.wait();
}

void GridOutputDialog::runJob(std::function<void(foundation::JobControl&)> work, std::function<void()> done) {
  // Clears what the previous run left, so lastError reflects only this run.
  error_.clear();
  stopped_ = false;
  try {
    // The walk is made here on the GUI thread, as GridOutput requires. If the source throws, the
    // message is shown, nothing starts and the controls stay enabled.
    rows_ = source_();
  } catch (const core::Error& e) {
    foundation::ZMSGSTOP(e.description(), windowTitle().toStdString());
    return;
  }
  // Stored before the job starts, so the finished handler finds the step for this run.
  done_ = std::move(done);
  setWorking(true);
  // OutputCancelled counts as a stop, not an error, so lastError stays empty. core::Error and
  // other std::exception fill error_ for the finished handler to show.
  job_.start([this, work = std::move(work)](foundation::JobControl& control) -> core::Value {
    try {
      work(control);
    } catch (const OutputCancelled&) {
      stopped_ = true;
    } catch (const core::Error& e) {
      error_ = e.description();
    } catch (const std::exception& e) {
      error_ = e.what();
    }
    return core::Value(error_.empty() && !stopped_);
  });
}

// ---- printer ----

ZBrowse2Printer::ZBrowse2Printer(QWidget* parent, GridOutputSource source)
    : GridOutputDialog(parent, std::move(source)) {
  setWindowTitle(QStringLiteral("Impresión de Vista"));
  resize(589, 443);
  auto* form = new QFormLayout;
  oHeader = new QLineEdit(QStringLiteral("Impresión de Vista"), this);
  form->addRow(QStringLiteral("Encabezado de la Impresión:"), oHeader);
  const QPrinterInfo defaultPrinter = QPrinterInfo::defaultPrinter();
  const QList<QPrinterInfo> printers = QPrinterInfo::availablePrinters();
  // Stays 0 when no listed printer matches the default. The label shows a 1-based position, so the
  // third printer shows "(3)". The combo box itself is left at its first entry.
  int defaultIndex = 0;
  oPrinters = new QComboBox(this);
  for (int i = 0; i < printers.size(); ++i) {
    oPrinters->addItem(printers[i].printerName());
    if (printers[i].printerName() == defaultPrinter.printerName()) defaultIndex = i;
  }
  // The label is empty when the system has no default printer.
  form->addRow(QStringLiteral("Predeterminada:"),
               new QLabel(defaultPrinter.isNull()
                              ? QString()
                              : defaultPrinter.printerName() + QStringLiteral("  (%1)").arg(defaultIndex + 1),
                          this));
  form->addRow(QStringLiteral("Impresoras Disponibles:"), oPrinters);
  auto* setup = new QPushButton(QStringLiteral("Configurar Página"), this);
  form->addRow(QString(), setup);
  oPreview = new QCheckBox(QStringLiteral("Presentación Preliminar"), this);
  form->addRow(QString(), oPreview);
  oPdf = new QCheckBox(QStringLiteral("Generar PDF"), this);
  oPdfName = new QLineEdit(this);
  oPdfName->setObjectName(QStringLiteral("pdfName"));
  form->addRow(oPdf, oPdfName);
  progress_ = new TProgressBar(this);
  // Starts at 0 of 1 so the bar reads empty until the first progress report.
  progress_->setMaximum(1);
  progress_->setValue(0);
  oPrint = new QPushButton(QStringLiteral("Imprimir"), this);
  oClose = new QPushButton(QStringLiteral("Cerrar"), this);
  auto* buttons = ui::buttonsAtRight({oPrint, oClose});
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(progress_);
  layout->addLayout(buttons);
  connect(setup, &QPushButton::clicked, this, [this] { pageSetup(); });
  connect(oPrint, &QPushButton::clicked, this, [this] { BtnBmp2Click(); });
  // While a job runs, "Cerrar" only cancels it. The finished handler then re-enables the controls
  // and the dialog stays open; a second click closes it.
  connect(oClose, &QPushButton::clicked, this, [this] {
    if (job().isRunning())
      job().cancel();
    else
      reject();
  });
}

ZBrowse2Printer::~ZBrowse2Printer() {
  // The worker may still paint on the printer: it stops before the printer goes.
  job().cancel();
  // Waits here as well as in the base destructor, because the printer member is destroyed before
  // the base destructor runs.
  job().wait();
}

std::filesystem::path ZBrowse2Printer::pdfFolder() const {
  // Read from the setting on each call. An unset setting gives an empty path.
  return foundation::localPath(foundation::appdataGet<std::string>("DIR_PDF", ""));
}

void ZBrowse2Printer::pageSetup() {
  // The printer is made once and kept, so the paper chosen in page setup is the one the later
  // print uses.
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  // The chosen printer is applied before the setup dialog opens, so it offers that printer's
  // paper.
  if (oPrinters->currentIndex() >= 0) printer_->setPrinterName(oPrinters->currentText());
  QPageSetupDialog dialog(printer_.get(), this);
  dialog.exec();
}

void ZBrowse2Printer::setWorking(bool working) {
  // oClose is not in this list, so it stays usable to stop a running job.
  for (QWidget* w :
       {static_cast<QWidget*>(oHeader), static_cast<QWidget*>(oPrinters), static_cast<QWidget*>(oPreview),
        static_cast<QWidget*>(oPdf), static_cast<QWidget*>(oPdfName), static_cast<QWidget*>(oPrint)})
    w->setEnabled(!working);
}

void ZBrowse2Printer::BtnBmp2Click() {
  // The options member is refreshed on every click and read later by the worker, so it must not
  // change while a job runs.
  options.title = oHeader->text().trimmed();
  options.autoLandscape = lAutoLand;
  if (oPdf->isChecked()) {
    if (oPdfName->text().trimmed().isEmpty()) {
      foundation::ZMSGSTOP("Ingrese el Nombre del archivo PDF a generar", "Impresión a PDF");
      oPdfName->setFocus();
      return;
    }
    // The checks run in this order: empty name, a name that is not a plain file name, then an
    // unset folder. With an empty folder pdfFileFor would yield a bare relative name, so nothing
    // is written until the folder check passes.
    const auto file = pdfFileFor(pdfFolder(), oPdfName->text().toStdString());
    if (!file) {
      foundation::ZMSGSTOP("El nombre del archivo PDF no puede llevar carpetas ni separadores.",
                           "Impresión a PDF");
      oPdfName->setFocus();
      return;
    }
    if (pdfFolder().empty()) {
      foundation::ZMSGSTOP("No está configurada la carpeta de los archivos PDF.", "Impresión a PDF");
      return;
    }
    std::error_code ec;
    // A failure to create the folder is ignored here. It surfaces as the PDF writer's error when
    // the file cannot be written.
    std::filesystem::create_directories(pdfFolder(), ec);
    const std::filesystem::path target = *file;
    // cPDFFile is set only when the PDF was written completely. Whether the viewer opened is not
    // checked.
    runJob(
        [this, target](foundation::JobControl& control) { writeGridPdf(*rows_, target, options, &control); },
        [this, target] {
          cPDFFile = target.string();
          if (OnOpenFile) OnOpenFile(target);
          accept();
        });
    return;
  }
  if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
  if (oPrinters->currentIndex() >= 0) printer_->setPrinterName(oPrinters->currentText());
  printer_->setDocName(rows_ && !rows_->alias().empty() ? QString::fromStdString(rows_->alias())
                                                        : QStringLiteral("Impresión de Vista"));
  if (oPreview->isChecked()) {
    // The preview draws on this thread, as the preview window asks for its pages.
    std::unique_ptr<GridOutput> rows;
    try {
      // The preview gets its own walk, separate from rows_. The paint lambda captures it by
      // reference, so it must live until preview.exec() returns, which this local scope ensures.
      rows = source_();
    } catch (const core::Error& e) {
      foundation::ZMSGSTOP(e.description(), windowTitle().toStdString());
      return;
    }
    QPrintPreviewDialog preview(printer_.get(), this);
    // No JobControl is passed, so painting the preview cannot be stopped. An error is shown inside
    // the handler instead of escaping the signal.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, [&](QPrinter* printer) {
      try {
        paintGridReport(*rows, *printer, options);
      } catch (const core::Error& e) {
        foundation::ZMSGSTOP(e.description(), windowTitle().toStdString());
      }
    });
    preview.exec();
    return;
  }
  // The control lets "Cerrar" stop a print in progress. The dialog closes only when the print
  // finished.
  runJob([this](foundation::JobControl& control) { paintGridReport(*rows_, *printer_, options, &control); },
         [this] { accept(); });
}

// ---- Excel ----

ZBrowse2Excel::ZBrowse2Excel(QWidget* parent, GridOutputSource source)
    : GridOutputDialog(parent, std::move(source)) {
  setWindowTitle(QStringLiteral("Exportar datos a Excel"));
  resize(597, 410);
  auto* form = new QFormLayout;
  oTitle = new QLineEdit(QStringLiteral("Datos Exportados"), this);
  oTarget = new QLineEdit(QStringLiteral("Exportados"), this);
  form->addRow(QStringLiteral("Encabezado:"), oTitle);
  form->addRow(QStringLiteral("Archivo Destino:"), oTarget);
  auto* group = new QGroupBox(QStringLiteral("Avance"), this);
  progress_ = new TProgressBar(group);
  progress_->setMaximum(1);
  progress_->setValue(0);
  (new QVBoxLayout(group))->addWidget(progress_);
  oExport = new QPushButton(QStringLiteral("Exportar"), this);
  oStop = new QPushButton(QStringLiteral("Detener"), this);
  // "Detener" is usable only while a job runs; setWorking switches it.
  oStop->setEnabled(false);
  auto* buttons = ui::buttonsAtRight({oExport, oStop});
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(group);
  layout->addLayout(buttons);
  connect(oExport, &QPushButton::clicked, this, [this] { ExportarClick(); });
  // Wired straight to the job's cancel, which the export sees through its JobControl.
  connect(oStop, &QPushButton::clicked, &job(), &foundation::BackgroundJob::cancel);
}

void ZBrowse2Excel::setWorking(bool working) {
  oTitle->setEnabled(!working);
  oTarget->setEnabled(!working);
  oExport->setEnabled(!working);
  oStop->setEnabled(working);
}

void ZBrowse2Excel::ExportarClick() {
  GridExcelOptions options;
  // The company name comes from the EMPRESA_Nombre setting and is empty when that is unset.
  options.company = foundation::appdataGet<std::string>("EMPRESA_Nombre", "");
  options.title = oTitle->text().trimmed().toStdString();
  std::filesystem::path target = cTargetFile;
  try {
    // The book goes to a private file of the program's own name, never one made of typed text.
    if (target.empty()) target = core::createTemporaryFile("vista-", ".xlsx");
  } catch (const core::Error& e) {
    foundation::ZMSGSTOP(e.description(), windowTitle().toStdString());
    return;
  }
  // On success lastFile_ records the workbook. When the open handler answers false, the message
  // gives the file's location. The dialog closes in both cases.
  runJob([this, target,
          options](foundation::JobControl& control) { exportGridToXlsx(*rows_, target, options, &control); },
         [this, target] {
           lastFile_ = target;
           if (OnOpenFile && !OnOpenFile(target))
             foundation::ZMSGSTOP(
                 "No cuenta con el programa EXCEL.\r\nCorrija y vuelva a Intentar.\r\nEl libro quedó en " +
                     target.string(),
                 windowTitle().toStdString());
           accept();
         });
}

void browseToPrinter(QWidget* parent, TDBBrowse& grid) {
  // The dialog lives on the stack for the modal run. Its destructor cancels and waits for any
  // worker still running.
  ZBrowse2Printer dialog(parent, outputSourceOf(grid));
  foundation::runMsgDialog(dialog, false);
}

void browseToExcel(QWidget* parent, TDBBrowse& grid) {
  ZBrowse2Excel dialog(parent, outputSourceOf(grid));
  foundation::runMsgDialog(dialog, false);
}

}  // namespace noravik::ui
