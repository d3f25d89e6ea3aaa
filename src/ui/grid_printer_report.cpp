#include "ui/grid_printer_report.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>

#include "foundation/jobs/background_job.h"
#include "platform/core/durable_file.h"
#include "ui/browse_common.h"
#include "ui/grid_excel.h"
#include "ui/typed_names.h"

namespace noravik::ui {

namespace {

constexpr double kPointsPerChar = 6;  // printed width of a character of a column
constexpr double kGapPoints = 4;

class ReportPainter {
 public:
  ReportPainter(GridOutput& rows, QPagedPaintDevice& device, const GridPrintOptions& options)
      : rows_(rows), device_(device), options_(options), columns_(rows.columns()) {}

  int run(foundation::JobControl* control) {
    const double points = device_.logicalDpiX() / 72.0;
    double wanted = 0;
    for (const auto& c : columns_) wanted += (c.width * kPointsPerChar + kGapPoints) * points;
    if (options_.autoLandscape && wanted > pageRect().width())
      device_.setPageOrientation(QPageLayout::Landscape);

    QPainter painter;
    if (!painter.begin(&device_)) throw core::Error("No se pudo iniciar la impresión.", "Impresión de Vista");
    p_ = &painter;
    const QRectF page = pageRect();
    left_ = 0;
    width_ = page.width();
    bottom_ = page.height();
    // Columns wider than the page share it in proportion.
    const double fit = wanted > width_ ? width_ / wanted : 1.0;
    double x = left_;
    for (const auto& c : columns_) {
      const double w = (c.width * kPointsPerChar + kGapPoints) * points * fit;
      x_.push_back(x);
      w_.push_back(w);
      x += w;
    }
    gap_ = kGapPoints * points * fit / 2;
    const QFontMetricsF data(options_.dataFont, &device_);
    const QFontMetricsF title(options_.titleFont, &device_);
    lineHeight_ = data.height() * 1.15;
    titleHeight_ = title.height() * 1.3;
    hasTotals_ = std::any_of(columns_.begin(), columns_.end(), [](const auto& c) { return c.total; });
    pageTotals_.assign(columns_.size(), core::Decimal());
    grandTotals_.assign(columns_.size(), core::Decimal());

    const int64_t count = static_cast<int64_t>(rows_.count());
    int64_t done = 0;
    startPage();
    std::vector<core::Value> row;
    rows_.top();
    while (rows_.next(row)) {
      int lines = 1;
      std::vector<QStringList> texts(columns_.size());
      for (size_t c = 0; c < columns_.size(); ++c) {
        texts[c] = outputCellText(columns_[c], row[c]).remove(QLatin1Char('\r')).split(QLatin1Char('\n'));
        lines = std::max(lines, static_cast<int>(texts[c].size()));
      }
      if (y_ + lines * lineHeight_ > bodyBottom()) {
        endPage(false);
        device_.newPage();
        startPage();
      }
      painter.setFont(options_.dataFont);
      for (size_t c = 0; c < columns_.size(); ++c) {
        for (int l = 0; l < texts[c].size(); ++l) cell(c, y_ + l * lineHeight_, texts[c][l]);
        if (columns_[c].total && row[c].isNumber()) {
          pageTotals_[c] += row[c].asNumber();
          grandTotals_[c] += row[c].asNumber();
        }
      }
      y_ += lines * lineHeight_;
      if (control && ++done % 200 == 0) {
        if (control->cancelled()) throw OutputCancelled();
        control->progress(done, count);
      }
    }
    endPage(true);
    painter.end();
    if (control) control->progress(count, count);
    return pages_;
  }

 private:
  QRectF pageRect() const {
    const QPageLayout layout = device_.pageLayout();
    return QRectF(QPointF(0, 0), layout.paintRectPixels(device_.logicalDpiX()).size());
  }
  // Rows stop above the room the totals need.
  double bodyBottom() const { return bottom_ - (hasTotals_ ? 2.5 * lineHeight_ : lineHeight_); }

  void cell(size_t c, double y, const QString& text) {
    const QRectF r(x_[c] + gap_, y, w_[c] - 2 * gap_, lineHeight_);
    p_->drawText(r, static_cast<int>(columns_[c].align | Qt::AlignVCenter) | Qt::TextSingleLine, text);
  }

  void startPage() {
    ++pages_;
    pageTotals_.assign(columns_.size(), core::Decimal());
    p_->setFont(options_.titleFont);
    p_->drawText(QRectF(left_, 0, width_, titleHeight_), Qt::AlignHCenter | Qt::AlignVCenter, options_.title);
    p_->setFont(options_.dataFont);
    p_->drawText(QRectF(left_, 0, width_, titleHeight_), Qt::AlignRight | Qt::AlignVCenter,
                 QStringLiteral("Página %1").arg(pages_));
    y_ = titleHeight_ * 1.5;
    p_->setFont(options_.titleFont);
    for (size_t c = 0; c < columns_.size(); ++c) cell(c, y_, columns_[c].header);
    y_ += lineHeight_ * 1.2;
    p_->drawLine(QPointF(left_, y_), QPointF(left_ + width_, y_));
    y_ += lineHeight_ * 0.2;
  }

  void totalsLine(const QString& label, const std::vector<core::Decimal>& totals) {
    p_->setFont(options_.titleFont);
    size_t first = columns_.size();
    for (size_t c = 0; c < columns_.size(); ++c)
      if (columns_[c].total) {
        first = std::min(first, c);
        cell(c, y_, gridCellText(core::Value(totals[c]), columns_[c].picture));
      }
    // The label sits left of the first total, when a column without total is there to hold it.
    if (first > 0 && first < columns_.size())
      p_->drawText(QRectF(left_, y_, x_[first] - left_ - gap_, lineHeight_),
                   Qt::AlignRight | Qt::AlignVCenter, label);
    y_ += lineHeight_;
  }

  void endPage(bool last) {
    if (!hasTotals_) return;
    p_->drawLine(QPointF(left_, y_), QPointF(left_ + width_, y_));
    y_ += lineHeight_ * 0.2;
    totalsLine(QStringLiteral("Total página:"), pageTotals_);
    if (last) totalsLine(QStringLiteral("Total general:"), grandTotals_);
  }

  GridOutput& rows_;
  QPagedPaintDevice& device_;
  const GridPrintOptions& options_;
  const std::vector<OutputColumn>& columns_;
  QPainter* p_ = nullptr;
  std::vector<double> x_, w_;
  double left_ = 0, width_ = 0, bottom_ = 0, gap_ = 0, y_ = 0, lineHeight_ = 0, titleHeight_ = 0;
  bool hasTotals_ = false;
  std::vector<core::Decimal> pageTotals_, grandTotals_;
  int pages_ = 0;
};

}  // namespace

int paintGridReport(GridOutput& rows, QPagedPaintDevice& device, const GridPrintOptions& options,
                    foundation::JobControl* control) {
  return ReportPainter(rows, device, options).run(control);
}

int writeGridPdf(GridOutput& rows, const std::filesystem::path& file, const GridPrintOptions& options,
                 foundation::JobControl* control) {
  int pages = 0;
  try {
    core::replaceFileDurably(file, [&](const std::filesystem::path& temp) {
      QPdfWriter writer(QString::fromStdString(temp.string()));
      writer.setResolution(300);
      writer.setPageSize(QPageSize(QPageSize::Letter));
      writer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
      writer.setTitle(options.title);
      writer.setCreator(QStringLiteral("Noravik"));
      pages = paintGridReport(rows, writer, options, control);
    });
  } catch (const OutputCancelled&) {
    throw;
  } catch (const core::Error& e) {
    throw core::Error("No se pudo generar el archivo PDF: " + e.description(), "Impresión a PDF",
                      {file.string()});
  }
  return pages;
}

std::optional<std::filesystem::path> pdfFileFor(const std::filesystem::path& folder,
                                                const std::string& typed) {
  const auto name = typedFileName(typed);
  if (!name) return std::nullopt;
  return folder / (*name + ".PDF");
}

}  // namespace noravik::ui
