#pragma once

#include <QFont>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>

#include "ui/grid_output.h"

class QPagedPaintDevice;

namespace noravik::foundation {
class JobControl;
}

namespace noravik::ui {

struct GridPrintOptions {
  QString title = QStringLiteral("Impresión de Vista");
  QFont titleFont = QFont(QStringLiteral("Arial"), 10, QFont::Bold);
  QFont dataFont = QFont(QStringLiteral("Arial"), 8);
  bool autoLandscape = false;  // landscape when the columns do not fit the page upright
};

class TReport;

// The report of a grid's rows: the title, the headers on every page, one line per row (a memo one
// line per text line), and under the totalling columns each page's total at its end and the grand
// total after the last row, the sum of the rows printed. Columns that do not fit the page print in
// further blocks of pages, each with the same rows.
TReport gridReport(const GridOutput& rows, const GridPrintOptions& options);

// Paints that report on a paged device (a printer, a PDF writer). Stops at the request of `control`
// (OutputCancelled). Answers the pages painted.
int paintGridReport(GridOutput& rows, QPagedPaintDevice& device, const GridPrintOptions& options,
                    foundation::JobControl* control = nullptr);

// The report as a PDF file, which replaces `file` only once complete.
int writeGridPdf(GridOutput& rows, const std::filesystem::path& file, const GridPrintOptions& options,
                 foundation::JobControl* control = nullptr);

// Where the PDF of a typed name goes: the PDF folder + name + ".PDF". Nothing when the name is empty
// or is not one plain file name (a separator, "..", a drive), so a typed name never leaves the folder.
std::optional<std::filesystem::path> pdfFileFor(const std::filesystem::path& folder,
                                                const std::string& typed);

}  // namespace noravik::ui
