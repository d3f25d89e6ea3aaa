/*
 * Turns a grid walk into a TReport and renders it, either onto a paged device or into a PDF file.
 * gridReport binds each report column to its column's index in the row, so GridRecords can pass
 * the walk's rows straight through as report records. paintGridReport lays out every page into a
 * display list in tenths of a millimetre before painting anything. It then sets the device to full
 * page with zero margins and paints each page scaled from those units to device dots. A cancel
 * through JobControl comes out of both renderers as OutputCancelled.
 */
#include "ui/grid_printer_report.h"

#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrinter>
#include <algorithm>

#include "foundation/jobs/background_job.h"
#include "platform/print/painter.h"
#include "ui/grid_excel.h"
#include "ui/treport.h"
#include "ui/typed_names.h"

namespace noravik::ui {

namespace {

// The grid's rows as the records of a report.
class GridRecords : public ReportData {
 public:
  explicit GridRecords(GridOutput& rows) : rows_(rows) {}
  void top() override { rows_.top(); }
  bool next(ReportRow& row) override { return rows_.next(row); }
  uint64_t count() override { return rows_.count(); }

 private:
  GridOutput& rows_;
};

print::Font reportFont(const QFont& font) {
  print::Font f;
  f.family = print::drawnFace(font.family().toStdString());
  // pointSizeF is -1 for a font sized in pixels, so such fonts print at 10 points.
  f.points = font.pointSizeF() > 0 ? font.pointSizeF() : 10;
  f.bold = font.bold();
  f.italic = font.italic();
  return f;
}

int alignmentOf(Qt::Alignment align) {
  // Right takes precedence when both right and centre are set. Every other alignment gives 0.
  if (align & Qt::AlignRight) return 2;
  if (align & Qt::AlignHCenter) return 6;
  return 0;
}

}  // namespace

TReport gridReport(const GridOutput& rows, const GridPrintOptions& options) {
  TReport report;
  report.cName = options.title.toStdString();
  report.aTitle = {options.title.toStdString()};
  report.aFonts = {reportFont(options.dataFont), reportFont(options.titleFont)};
  report.lAutoLand = options.autoLandscape;
  report.cPageTotalText = "Total página:";
  report.cGrandTotalText = "Total general:";
  // These margins hold only for callers of gridReport alone. paintGridReport replaces them with
  // the device's.
  report.nTopMargin = report.nLeftMargin = report.nBottomMargin = 120;
  const auto& columns = rows.columns();
  for (size_t c = 0; c < columns.size(); ++c) {
    const OutputColumn& column = columns[c];
    TRptColumn col = TRptColumn::field(column.header.toStdString(), c, column.picture, column.total,
                                       alignmentOf(column.align));
    // A column is never narrower than its header. For example, width 5 with header "Descripción"
    // gives 11.
    col.nSize = std::max(column.width, static_cast<int>(column.header.size()));
    col.nTitleFont = 2;
    col.lMultiLine = column.type == 'M';
    report.aColumns.push_back(std::move(col));
  }
  return report;
}

int paintGridReport(GridOutput& rows, QPagedPaintDevice& device, const GridPrintOptions& options,
                    foundation::JobControl* control) {
  TReport report = gridReport(rows, options);
  const QPageLayout layout = device.pageLayout();
  const QSizeF paper = layout.pageSize().size(QPageSize::Millimeter);
  // Millimetres times ten gives tenths of a millimetre; A4's 210 mm width becomes 2100.
  report.nPaperWidth = paper.width() * 10;
  report.nPaperHeight = paper.height() * 10;
  const QMarginsF margins = layout.margins(QPageLayout::Millimeter);
  // Only a left margin is set, and it takes the wider of the device's two side margins. For
  // example, 10 mm and 15 mm give 150.
  report.nLeftMargin = std::max(margins.left(), margins.right()) * 10;
  report.nTopMargin = margins.top() * 10;
  report.nBottomMargin = margins.bottom() * 10;
  report.lLandscape = layout.orientation() == QPageLayout::Landscape;
  GridRecords records(rows);
  print::DisplayList pages;
  // The whole report is laid out before the painter begins, so a cancel during layout leaves the
  // device untouched.
  if (!report.Run(records, pages, control)) throw OutputCancelled();
  // The pages are drawn from the paper's corner.
  device.setPageOrientation(report.lLandscape ? QPageLayout::Landscape : QPageLayout::Portrait);
  // The display list already includes the margins, measured from the paper's corner. The device's
  // own margins are therefore removed, and full-page mode applies only to printers.
  if (auto* printer = dynamic_cast<QPrinter*>(&device)) printer->setFullPage(true);
  device.setPageMargins(QMarginsF(), QPageLayout::Millimeter);
  QPainter painter;
  if (!painter.begin(&device)) throw core::Error("No se pudo iniciar la impresión.", "Impresión de Vista");
  // 254 tenths of a millimetre make an inch. At 600 dpi one unit is about 2.36 dots.
  const double perUnit = device.logicalDpiX() / 254.0;
  for (size_t i = 0; i < pages.pages.size(); ++i) {
    if (i > 0) device.newPage();
    painter.save();
    painter.scale(perUnit, perUnit);
    print::paintPage(painter, pages.pages[i]);
    painter.restore();
  }
  painter.end();
  return report.nPage;
}

int writeGridPdf(GridOutput& rows, const std::filesystem::path& file, const GridPrintOptions& options,
                 foundation::JobControl* control) {
  TReport report = gridReport(rows, options);
  GridRecords records(rows);
  // OutputCancelled is rethrown unchanged, so runJob records a stop. Other core::Errors are
  // wrapped with the file's path.
  try {
    if (!report.ToPdf(records, file, control)) throw OutputCancelled();
  } catch (const OutputCancelled&) {
    throw;
  } catch (const core::Error& e) {
    throw core::Error("No se pudo generar el archivo PDF: " + e.description(), "Impresión a PDF",
                      {file.string()});
  }
  return report.nPage;
}

std::optional<std::filesystem::path> pdfFileFor(const std::filesystem::path& folder,
                                                const std::string& typed) {
  const auto name = typedFileName(typed);
  if (!name) return std::nullopt;
  // ".PDF" is always appended; for example, "ventas" becomes folder/ventas.PDF.
  return folder / (*name + ".PDF");
}

}  // namespace noravik::ui
