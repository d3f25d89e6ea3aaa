/*
 * A chart window. Callers add TChartDef entries with AddChart and fill their series, then
 * FormInitialize fixes the scale maximum and picks one colour per chart. paintChart draws the
 * title, footer, legend, value axis and each chart's series as bars, lines or pies into any
 * rectangle, and the screen, the saved JPG, the clipboard image and the printer all draw through
 * it. The three buttons route to print, copy and save.
 */
#include "ui/form_charts.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "foundation/boxes/message_box.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/value.h"
#include "ui/typed_names.h"

namespace noravik::ui {

namespace {

// Decimals become doubles only for pixel positions; the value labels are still written from the
// Decimal itself.
double toDouble(const core::Decimal& d) {
  return d.toDouble();  // drawing measure only
}

QColor argb(int32_t v) {
  return QColor::fromRgba(static_cast<QRgb>(static_cast<uint32_t>(v)));
}

}  // namespace

// Built once: four fixed colours, then generated colours up to 180 entries.
const std::vector<QColor>& TFormCharts::aColors() {
  static const std::vector<QColor> palette = [] {
    std::vector<QColor> p{argb(-984833), argb(-332841), argb(-8388652), argb(-10053274)};
    // The rest: hues around the circle at three saturations and lightnesses, all distinct.
    for (int i = 0; p.size() < 180; ++i) {
      // Hue steps by 37 degrees (i = 10 gives 370 % 360 = 10), saturation falls by 60 every 60
      // steps, and value cycles 230, 180, 130; a colour already in the palette is skipped.
      const QColor c = QColor::fromHsv((i * 37) % 360, 255 - (i / 60) * 60, 230 - (i % 3) * 50);
      if (std::find(p.begin(), p.end(), c) == p.end()) p.push_back(c);
    }
    return p;
  }();
  return palette;
}

TFormCharts::TFormCharts(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("FormCharts"));
  setWindowTitle(QStringLiteral("Gráficas"));
  if (const QScreen* s = QApplication::primaryScreen()) resize(s->availableSize() * 0.8);
  auto* buttons = new QHBoxLayout;
  for (const auto& [name, caption] :
       {std::pair{"print", "Imprimir"}, {"copy", "Copiar"}, {"save", "Grabar"}}) {
    auto* b = new QPushButton(QString::fromUtf8(caption), this);
    b->setObjectName(QString::fromLatin1(name));
    buttons->addWidget(b);
    // Copied into a std::string so the lambda compares text; comparing the pair's char pointers
    // would compare addresses.
    const std::string which = name;
    connect(b, &QPushButton::clicked, this, [this, which] {
      if (which == "print") PrintChart();
      if (which == "copy") CopyChart();
      if (which == "save") SaveChart();
    });
  }
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  // The stretch pushes the buttons to the bottom, leaving the space above for paintEvent, which
  // leaves the bottom 40 pixels out of the chart.
  layout->addStretch();
  layout->addLayout(buttons);
}

// The reference is valid only until the next AddChart, which may move the vector's elements.
TChartDef& TFormCharts::AddChart() {
  aCharts.emplace_back();
  return aCharts.back();
}

void TFormCharts::FormInitialize() {
  // Only an unset nMax is computed: the largest value in all series, starting from zero, so
  // all-negative data gives zero, which paintChart treats as 1.
  if (!nMax) {
    core::Decimal largest;
    for (const auto& chart : aCharts)
      for (const auto& series : chart.aDatas)
        for (const auto& v : series) largest = std::max(largest, v);
    nMax = largest;
  }
  // One random colour per chart, not per series; two charts may draw the same colour.
  seriesColors_.clear();
  for (size_t i = 0; i < aCharts.size(); ++i)
    seriesColors_.push_back(
        aColors()[QRandomGenerator::global()->bounded(static_cast<int>(aColors().size()))]);
}

std::filesystem::path TFormCharts::chartsFolder() {
  return foundation::localPath(foundation::appdataGet<std::string>("DIR_IMAGENES", "")) / "Gráficas";
}

namespace {

// Where a chart is drawn: the whole area, the plot inside it, the heights of the title's and the small
// text's lines, and the value at the top of the plot.
struct ChartPlot {
  QRectF area, plot;
  double line = 0, small = 0, maximum = 1;

  double yOf(const core::Decimal& v) const {
    // Negative values sit on the baseline and a value above the maximum rises past the top.
    // Example: bottom 500, height 400, maximum 200, value 50 gives 500 − 400·50/200 = 400.
    return plot.bottom() - plot.height() * std::max(0.0, toDouble(v)) / maximum;
  }
};

// The value axis from 0 to the maximum in 10 steps, 2 decimals, with its text and unit.
void drawValueAxis(QPainter& p, const ChartPlot& c, const QString& unit) {
  const QRectF& plot = c.plot;
  p.setPen(QColor(210, 210, 210));
  for (int t = 0; t <= 10; ++t) {
    const double y = plot.bottom() - plot.height() * t / 10;
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
  }
  p.setPen(Qt::black);
  for (int t = 0; t <= 10; ++t) {
    const double y = plot.bottom() - plot.height() * t / 10;
    // Each tick reads maximum·t/10 with two decimals and " $".
    const QString tick = QString::number(c.maximum * t / 10, 'f', 2) + QStringLiteral(" $");
    p.drawText(QRectF(c.area.left(), y - c.small / 2, plot.left() - c.area.left() - 4, c.small),
               Qt::AlignRight | Qt::AlignVCenter, tick);
  }
  p.save();
  // The unit is drawn rotated a quarter turn, centred on the plot's height along the left edge.
  p.translate(c.area.left() + c.small / 2, plot.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-plot.height() / 2, -c.small / 2, plot.height(), c.small), Qt::AlignCenter, unit);
  p.restore();
  p.drawLine(plot.bottomLeft(), plot.bottomRight());
  p.drawLine(plot.bottomLeft(), plot.topLeft());
}

// One series of bars, the `barIndex`-th of `barSeries` side by side in each category's slot.
void drawBars(QPainter& p, const ChartPlot& c, const std::vector<core::Decimal>& series, const QColor& colour,
              double slot, int barSeries, int barIndex) {
  // The bars share 80% of the slot, leaving 10% at each side. Example: slot 100 with 2 bar series
  // gives width 40, the first bar at +10 and the second at +50.
  const double width = slot * 0.8 / std::max(1, barSeries);
  for (size_t k = 0; k < series.size(); ++k) {
    const double x = c.plot.left() + slot * k + slot * 0.1 + width * barIndex;
    const QRectF bar(x, c.yOf(series[k]), width, c.plot.bottom() - c.yOf(series[k]));
    p.fillRect(bar, colour);
    p.drawText(QRectF(x - slot / 2, bar.top() - c.small, width + slot, c.small), Qt::AlignCenter,
               QString::fromStdString(series[k].toFixed(2)));
  }
}

void drawLineSeries(QPainter& p, const ChartPlot& c, const std::vector<core::Decimal>& series,
                    const QColor& colour, double slot) {
  p.setPen(QPen(colour, 2));
  QPointF last;
  for (size_t k = 0; k < series.size(); ++k) {
    // Each point sits at the middle of its category's slot.
    const QPointF point(c.plot.left() + slot * (k + 0.5), c.yOf(series[k]));
    if (k > 0) p.drawLine(last, point);
    p.setBrush(colour);
    p.drawEllipse(point, 3, 3);
    last = point;
  }
  p.setPen(Qt::black);
  p.setBrush(Qt::NoBrush);
}

// A pie of the series' positive values, each slice with its label and value; nothing when they add up
// to no more than zero.
void drawPie(QPainter& p, const ChartPlot& c, const std::vector<core::Decimal>& series,
             const std::vector<QString>& labels, const std::vector<QColor>& colours) {
  core::Decimal sum;
  for (const auto& v : series) sum += v;
  if (sum.isZero() || sum.isNegative()) return;
  const double side = std::min(c.plot.width(), c.plot.height()) * 0.9;
  const QRectF pie(c.plot.center().x() - side / 2, c.plot.center().y() - side / 2, side, side);
  // Qt angles are sixteenths of a degree; slices start at the top (90°), and negative spans go
  // clockwise.
  double start = 90 * 16;
  for (size_t k = 0; k < series.size(); ++k) {
    if (!series[k].isNegative() && !series[k].isZero()) {
      // Each positive value gets its share of the series' sum; zero and negative values draw no
      // slice.
      const double span = -360.0 * 16 * toDouble(series[k]) / toDouble(sum);
      p.setBrush(colours[k % colours.size()]);
      p.drawPie(pie, static_cast<int>(start), static_cast<int>(span));
      // Each label sits at the slice's middle angle, 0.35 of the side from the centre.
      const double middle = (start + span / 2) / 16 * M_PI / 180;
      const QPointF at(pie.center().x() + std::cos(middle) * side * 0.35,
                       pie.center().y() - std::sin(middle) * side * 0.35);
      p.drawText(QRectF(at.x() - 40, at.y() - c.small / 2, 80, c.small), Qt::AlignCenter,
                 (k < labels.size() ? labels[k] + QStringLiteral(" ") : QString()) +
                     QString::fromStdString(series[k].toFixed(2)));
      start += span;
    }
  }
  p.setBrush(Qt::NoBrush);
}

}  // namespace

QColor TFormCharts::seriesColour(size_t i) const {
  // Before FormInitialize the colour falls back to the palette entry at the chart's index.
  return i < seriesColors_.size() ? seriesColors_[i] : aColors()[i % aColors().size()];
}

// The title at the top, the program's name at the foot and the legend on the right.
void TFormCharts::paintFrame(QPainter& p, const QRectF& area, double line, double small) const {
  p.drawText(QRectF(area.left(), area.bottom() - small * 1.2, area.width(), small), Qt::AlignCenter,
             QString::fromStdString(foundation::appdataGet<std::string>("cApplication", "Noravik")));
  // Only charts with a legend text are listed, stacked in the right 18% of the area.
  const double legendWidth = area.width() * 0.18;
  double ly = area.top() + line * 2;
  for (size_t i = 0; i < aCharts.size(); ++i) {
    if (aCharts[i].cLegend.isEmpty()) continue;
    p.fillRect(QRectF(area.right() - legendWidth, ly, small * 0.8, small * 0.8), seriesColour(i));
    p.drawText(QRectF(area.right() - legendWidth + small, ly - small * 0.1, legendWidth - small, small),
               Qt::AlignLeft | Qt::AlignVCenter, aCharts[i].cLegend);
    ly += small * 1.3;
  }
}

void TFormCharts::paintChart(QPainter& p, const QRectF& area) const {
  p.fillRect(area, Qt::white);
  p.setPen(Qt::black);
  QFont titleFont(QStringLiteral("Arial"), 12, QFont::Bold);
  p.setFont(titleFont);
  const QString title = !cTitle.isEmpty() ? cTitle : windowTitle();
  ChartPlot c;
  c.area = area;
  c.line = p.fontMetrics().height();
  p.drawText(QRectF(area.left(), area.top(), area.width(), c.line * 1.5), Qt::AlignCenter, title);
  p.setFont(QFont(QStringLiteral("Arial"), 8));
  c.small = p.fontMetrics().height();
  paintFrame(p, area, c.line, c.small);

  // The plot leaves 10% at the left for the tick labels and about 20% at the right for the legend;
  // its height leaves room for the title, the category labels and the footer.
  c.plot = QRectF(area.left() + area.width() * 0.1, area.top() + c.line * 2, area.width() * 0.7,
                  area.height() - c.line * 2 - c.small * 4);
  // An unset or zero maximum becomes 1, so yOf never divides by zero.
  c.maximum = nMax && !nMax->isZero() ? toDouble(*nMax) : 1.0;
  // The axis is left out only when there are charts and every one is a pie.
  const bool pieOnly = !aCharts.empty() && std::all_of(aCharts.begin(), aCharts.end(),
                                                       [](const auto& chart) { return chart.nType == 3; });
  if (!pieOnly) drawValueAxis(p, c, cLegend);

  size_t categories = 0;
  int barSeries = 0;
  for (const auto& chart : aCharts) {
    for (const auto& s : chart.aDatas) categories = std::max(categories, s.size());
    // Every series of every bar chart counts, so all bars share each slot side by side.
    if (chart.nType == 1) barSeries += static_cast<int>(chart.aDatas.size());
  }
  // Nothing beyond the frame is drawn when no series has a value.
  if (categories == 0) return;
  const double slot = c.plot.width() / static_cast<double>(categories);
  // Category labels under the axis, from the first chart that has them.
  for (const auto& chart : aCharts)
    if (!chart.aLabels.empty() && !pieOnly) {
      for (size_t k = 0; k < chart.aLabels.size() && k < categories; ++k)
        p.drawText(QRectF(c.plot.left() + slot * k, c.plot.bottom() + 2, slot, c.small), Qt::AlignCenter,
                   chart.aLabels[k]);
      break;
    }

  int barIndex = 0;
  for (size_t i = 0; i < aCharts.size(); ++i) {
    const TChartDef& chart = aCharts[i];
    for (const auto& series : chart.aDatas) {
      if (chart.nType == 1)
        drawBars(p, c, series, seriesColour(i), slot, barSeries, barIndex++);
      else if (chart.nType == 2)
        drawLineSeries(p, c, series, seriesColour(i), slot);
      else
        drawPie(p, c, series, chart.aLabels, aColors());
    }
  }
}

QImage TFormCharts::ChartImage(QSize size) const {
  QImage image(size, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  paintChart(p, QRectF(QPointF(0, 0), size));
  return image;
}

void TFormCharts::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The chart leaves out the bottom 40 pixels, where the buttons sit.
  paintChart(p, QRectF(rect()).adjusted(0, 0, 0, -40));
}

std::optional<std::filesystem::path> TFormCharts::SaveChart(std::optional<std::string> name) {
  if (!name) {
    core::Value typed(cTitle.isEmpty() ? windowTitle().toStdString() : cTitle.toStdString());
    foundation::MsgEditOptions options;
    options.title = "Grabar gráfico en Disco";
    options.prompt = "Nombre del gráfico a guardar";
    // A cancelled prompt or a non-text answer saves nothing.
    if (!foundation::MSGEDIT(typed, options) || !typed.isText()) return std::nullopt;
    // The typed name is cut to 200 characters before it is checked.
    name = QString::fromStdString(typed.asText()).left(200).toStdString();
  }
  const auto plain = typedFileName(*name);
  if (!plain) {
    foundation::ZMSGSTOP("El nombre del gráfico no puede llevar carpetas ni separadores.",
                         "Grabar gráfico en Disco");
    return std::nullopt;
  }
  const std::filesystem::path folder = chartsFolder();
  // ".Jpg" is always appended, even to a name that already has an extension.
  const std::filesystem::path file = folder / (*plain + ".Jpg");
  if (std::filesystem::exists(file) &&
      !foundation::ZMSGYESNO("El Archivo " + file.string() + "\r\n\r\nYa existe.  ¿Desea Sobreescribirlo?",
                             "Grabar gráfico en Disco")) {
    foundation::ZMSGINFO("El archivo no ha sido grabado", "Grabar gráfico en Disco");
    return std::nullopt;
  }
  // The image uses the window's size, or 1024×768 while the window has none.
  const QImage image = ChartImage(size().isEmpty() ? QSize(1024, 768) : size());
  try {
    std::filesystem::create_directories(folder);
    // The image is written to the temporary path handed over; a failed write throws, and the catch
    // below reports it and saves nothing.
    core::replaceFileDurably(file, [&](const std::filesystem::path& temp) {
      if (!image.save(QString::fromStdString(temp.string()), "JPG", 90))
        throw core::Error("No se pudo escribir la imagen", "Grabar gráfico", {temp.string()});
    });
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("El archivo no ha sido grabado: ") + e.what(),
                         "Grabar gráfico en Disco");
    return std::nullopt;
  }
  foundation::ZMSGINFO("Objeto grabado en el disco como \r\n\r\n" + file.string(), "Grabar gráfico en Disco");
  return file;
}

void TFormCharts::CopyChart() {
  QApplication::clipboard()->setImage(ChartImage(size().isEmpty() ? QSize(1024, 768) : size()));
  foundation::ZMSGINFO("Objeto copiado al portapapeles");
}

void TFormCharts::PrintChart() {
  QPrinter printer(QPrinter::HighResolution);
  printer.setPageOrientation(QPageLayout::Landscape);
  QPrintDialog dialog(&printer, this);
  if (dialog.exec() != QDialog::Accepted) return;
  QPainter p(&printer);
  // Draws into the page's printable rectangle, in device pixels at the printer's resolution.
  paintChart(p, QRectF(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size()));
}

}  // namespace noravik::ui
