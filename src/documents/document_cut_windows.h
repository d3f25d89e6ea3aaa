#pragma once

#include <QWidget>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "documents/document_cut.h"
#include "receivables/daily_cut.h"
#include "ui/treport.h"

namespace noravik::documents {

// A register's side of the cut dialog: the work table it made, the fixed cut's report and the cut
// through the chosen format, each on the cuts printer (LPT_CORTES).
class DocumentCutRegister : public receivables::CutRegister {
 public:
  DocumentCutRegister(QWidget* parent, std::shared_ptr<data::TDataSource> source,
                      std::unique_ptr<CutWorkTable> work, CutKind kind = {});
  void DiarioVentaFormato(const receivables::CutOptions& cut) override;
  void DiarioVentaFijo(const receivables::CutOptions& cut) override;
  CutWorkTable& work() { return *work_; }

 private:
  QWidget* parent_;
  std::shared_ptr<data::TDataSource> source_;
  std::unique_ptr<CutWorkTable> work_;
  CutKind kind_;
};

// The cut dialog of a kind of document: the work table with the structure of its table in the
// temporary folder ("Existe Otro Proceso en Progreso...\r\nIntente mas tarde" when it cannot be
// made), then the dialog with its caption, title and format, starting on the working day, shown
// modally; the register's cut is `kind`'s. False when the work table cannot be made (the box says so).
bool abreCorteDiario(QWidget* parent, const std::shared_ptr<data::TDataSource>& source, const CutKind& kind,
                     const std::string& caption, const std::string& title, const std::string& format,
                     bool sinNotaVenta);

// The fixed cut's report: its records and layout, the set-up's headers and options.
std::vector<ui::ReportRow> fixedCutRecords(const FixedCut& cut);
ui::TReport fixedCutReport(const FixedCut& data, const receivables::CutOptions& cut,
                           const receivables::ReportSetup& setup);
// The set-up of the cut's reports from the dialog's choices and LPT_CORTES.
receivables::ReportSetup cutReportSetup(const receivables::CutOptions& cut);
// The fixed cut as a PDF file; false when there is nothing to print.
bool writeFixedCutPdf(const FixedCut& data, const receivables::CutOptions& cut,
                      const std::filesystem::path& file);

// Runs a report on the cuts printer (LPT_CORTES; the default one when it is not set) and shows it in
// the preview when asked, else prints it (a failure is shown).
void printCutsReport(ui::TReport& report, ui::ReportData& rows, const std::string& job, bool preview);

}  // namespace noravik::documents
