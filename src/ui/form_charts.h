#pragma once

#include <QColor>
#include <QImage>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/decimal.h"

namespace noravik::ui {

// One chart of the chart window: its kind, legend, category labels and one list of values per series.
struct TChartDef {
  int nType = 1;  // 1 bars, 2 lines, 3 pie
  QString cLegend;
  std::vector<QString> aLabels;
  std::vector<std::vector<core::Decimal>> aDatas;
};

// The chart window "FormCharts": bars, lines and pies of a grid's figures, drawn by the program itself
// (no chart control is registered or copied anywhere). It prints, copies to the clipboard and saves
// the picture as a JPG in the "Gráficas" folder of the images folder (setting DIR_IMAGENES).
class TFormCharts : public QWidget {
  Q_OBJECT
 public:
  explicit TFormCharts(QWidget* parent = nullptr);

  // The palette: 180 distinct colours, the first ones those users know.
  static const std::vector<QColor>& aColors();

  std::vector<TChartDef> aCharts;
  QString cTitle;
  QString cLegend;  // the value axis' text
  std::optional<core::Decimal> nMax;
  int nTypeChart = 1;

  // A new chart definition, appended.
  TChartDef& AddChart();
  // The scale's maximum: the largest value over all series when none was given.
  void FormInitialize();
  // The chart as a picture of that size.
  QImage ChartImage(QSize size) const;

  // Saves the picture as name + ".Jpg" in the charts folder. Asks the name when none is given, asks
  // before overwriting and tells where the file went. A name with folders or separators is refused.
  // Answers the file written, nothing when nothing was written.
  std::optional<std::filesystem::path> SaveChart(std::optional<std::string> name = std::nullopt);
  void CopyChart();
  void PrintChart();
  // The folder the pictures go to.
  static std::filesystem::path chartsFolder();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void paintChart(class QPainter& painter, const QRectF& area) const;
  void paintFrame(class QPainter& painter, const QRectF& area, double line, double small) const;
  // The colour drawn for the i-th chart.
  QColor seriesColour(size_t i) const;
  std::vector<QColor> seriesColors_;
};

}  // namespace noravik::ui
