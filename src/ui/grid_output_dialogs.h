#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "foundation/jobs/background_job.h"
#include "ui/grid_excel.h"
#include "ui/grid_printer_report.h"
#include "ui/panels.h"

class QPrinter;

namespace noravik::ui {

// Where the dialogs take their rows from: a data grid, an array grid, or any walk the caller makes.
using GridOutputSource = std::function<std::unique_ptr<GridOutput>()>;
GridOutputSource outputSourceOf(TDBBrowse& grid);
GridOutputSource outputSourceOf(TArrayBrowse& grid);

// The windows' "Imprimir Vista" and "Vista a Excel": the dialog over the grid, run modally.
void browseToPrinter(QWidget* parent, TDBBrowse& grid);
void browseToExcel(QWidget* parent, TDBBrowse& grid);

// What both dialogs share: the grid, the work on a worker thread with its progress and stop, and the
// hand-over of the file made to the desktop's program.
class GridOutputDialog : public QDialog {
  Q_OBJECT
 public:
  QPointer<QTableView> oDBBrowse1;  // the grid, when the rows come from one
  // Opens a finished file with the desktop's program (PDF viewer, spreadsheet); false when nothing
  // could open it. Tests replace it.
  std::function<bool(const std::filesystem::path&)> OnOpenFile;
  foundation::BackgroundJob& job() { return job_; }
  // The error of the last run, empty when it succeeded or was stopped.
  const std::string& lastError() const { return error_; }

 protected:
  GridOutputDialog(QWidget* parent, GridOutputSource source);
  ~GridOutputDialog() override;
  // Runs `work` on the worker; `done` runs on this thread afterwards when the work succeeded.
  void runJob(std::function<void(foundation::JobControl&)> work, std::function<void()> done);
  virtual void setWorking(bool working) = 0;
  GridOutputSource source_;
  std::unique_ptr<GridOutput> rows_;  // made and destroyed on this thread, walked by the worker
  TProgressBar* progress_ = nullptr;

 private:
  foundation::BackgroundJob job_;
  std::function<void()> done_;
  std::string error_;
  bool stopped_ = false;
};

// "Impresión de Vista": the grid's rows to a printer, to the preview, or to a PDF file in the PDF
// folder (setting DIR_PDF).
class ZBrowse2Printer : public GridOutputDialog {
  Q_OBJECT
 public:
  ZBrowse2Printer(QWidget* parent, GridOutputSource source);
  ~ZBrowse2Printer() override;

  QLineEdit* oHeader = nullptr;    // "Encabezado de la Impresión:"
  QComboBox* oPrinters = nullptr;  // "Impresoras Disponibles:"
  QCheckBox* oPreview = nullptr;   // "Presentación Preliminar"
  QCheckBox* oPdf = nullptr;       // "Generar PDF"
  QLineEdit* oPdfName = nullptr;
  QPushButton* oPrint = nullptr;  // "Imprimir"
  QPushButton* oClose = nullptr;  // "Cerrar"
  bool lAutoLand = false;
  std::string cPDFFile;  // the PDF written last
  GridPrintOptions options;

  // "Imprimir".
  void BtnBmp2Click();
  // The folder PDF files go to.
  std::filesystem::path pdfFolder() const;

 protected:
  void setWorking(bool working) override;

 private:
  void pageSetup();
  std::unique_ptr<QPrinter> printer_;
};

// "Exportar datos a Excel": the grid's rows to a new workbook, opened with the desktop's program.
class ZBrowse2Excel : public GridOutputDialog {
  Q_OBJECT
 public:
  ZBrowse2Excel(QWidget* parent, GridOutputSource source);

  QLineEdit* oTitle = nullptr;   // "Encabezado:"
  QLineEdit* oTarget = nullptr;  // "Archivo Destino:"
  QPushButton* oExport = nullptr;
  QPushButton* oStop = nullptr;
  // Where the workbook goes; empty: a new private file, handed to the spreadsheet program.
  std::filesystem::path cTargetFile;
  std::filesystem::path lastFile() const { return lastFile_; }

  // "Exportar".
  void ExportarClick();

 protected:
  void setWorking(bool working) override;

 private:
  std::filesystem::path lastFile_;
};

}  // namespace noravik::ui
