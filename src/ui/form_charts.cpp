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

double toDouble(const core::Decimal& d) {
  return d.toDouble();  // drawing measure only
}

QColor argb(int32_t v) {
  return QColor::fromRgba(static_cast<QRgb>(static_cast<uint32_t>(v)));
}

}  // namespace

const std::vector<QColor>& TFormCharts::aColors() {
  static const std::vector<QColor> palette = [] {
    std::vector<QColor> p{argb(-984833), argb(-332841), argb(-8388652), argb(-10053274)};
    // The rest: hues around the circle at three saturations and lightnesses, all distinct.
    for (int i = 0; p.size() < 180; ++i) {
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
    const std::string which = name;
    connect(b, &QPushButton::clicked, this, [this, which] {
      if (which == "print") PrintChart();
      if (which == "copy") CopyChart();
      if (which == "save") SaveChart();
    });
  }
  buttons->addStretch();
  auto* layout = new QVBoxLayout(this);
  layout->addStretch();
  layout->addLayout(buttons);
}

TChartDef& TFormCharts::AddChart() {
  aCharts.emplace_back();
  return aCharts.back();
}

void TFormCharts::FormInitialize() {
  if (!nMax) {
    core::Decimal largest;
    for (const auto& chart : aCharts)
      for (const auto& series : chart.aDatas)
        for (const auto& v : series) largest = std::max(largest, v);
    nMax = largest;
  }
  seriesColors_.clear();
  for (size_t i = 0; i < aCharts.size(); ++i)
    seriesColors_.push_back(
        aColors()[QRandomGenerator::global()->bounded(static_cast<int>(aColors().size()))]);
}

std::filesystem::path TFormCharts::chartsFolder() {
  return foundation::localPath(foundation::appdataGet<std::string>("DIR_IMAGENES", "")) / "Gráficas";
}

void TFormCharts::paintChart(QPainter& p, const QRectF& area) const {
  p.fillRect(area, Qt::white);
  p.setPen(Qt::black);
  QFont titleFont(QStringLiteral("Arial"), 12, QFont::Bold);
  p.setFont(titleFont);
  const QString title = !cTitle.isEmpty() ? cTitle : windowTitle();
  const double line = p.fontMetrics().height();
  p.drawText(QRectF(area.left(), area.top(), area.width(), line * 1.5), Qt::AlignCenter, title);
  p.setFont(QFont(QStringLiteral("Arial"), 8));
  const double small = p.fontMetrics().height();
  p.drawText(QRectF(area.left(), area.bottom() - small * 1.2, area.width(), small), Qt::AlignCenter,
             QString::fromStdString(foundation::appdataGet<std::string>("cApplication", "Noravik")));

  // Legend on the right.
  const double legendWidth = area.width() * 0.18;
  double ly = area.top() + line * 2;
  for (size_t i = 0; i < aCharts.size(); ++i) {
    if (aCharts[i].cLegend.isEmpty()) continue;
    const QColor c = i < seriesColors_.size() ? seriesColors_[i] : aColors()[i % aColors().size()];
    p.fillRect(QRectF(area.right() - legendWidth, ly, small * 0.8, small * 0.8), c);
    p.drawText(QRectF(area.right() - legendWidth + small, ly - small * 0.1, legendWidth - small, small),
               Qt::AlignLeft | Qt::AlignVCenter, aCharts[i].cLegend);
    ly += small * 1.3;
  }

  const QRectF plot(area.left() + area.width() * 0.1, area.top() + line * 2, area.width() * 0.7,
                    area.height() - line * 2 - small * 4);
  const double maximum = nMax && !nMax->isZero() ? toDouble(*nMax) : 1.0;
  auto yOf = [&](const core::Decimal& v) {
    return plot.bottom() - plot.height() * std::max(0.0, toDouble(v)) / maximum;
  };

  const bool pieOnly = !aCharts.empty() && std::all_of(aCharts.begin(), aCharts.end(),
                                                       [](const auto& c) { return c.nType == 3; });
  if (!pieOnly) {
    // Value axis from 0 to the maximum in 10 steps, 2 decimals, with its text and unit.
    p.setPen(QColor(210, 210, 210));
    for (int t = 0; t <= 10; ++t) {
      const double y = plot.bottom() - plot.height() * t / 10;
      p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    p.setPen(Qt::black);
    for (int t = 0; t <= 10; ++t) {
      const double y = plot.bottom() - plot.height() * t / 10;
      const QString tick = QString::number(maximum * t / 10, 'f', 2) + QStringLiteral(" $");
      p.drawText(QRectF(area.left(), y - small / 2, plot.left() - area.left() - 4, small),
                 Qt::AlignRight | Qt::AlignVCenter, tick);
    }
    p.save();
    p.translate(area.left() + small / 2, plot.center().y());
    p.rotate(-90);
    p.drawText(QRectF(-plot.height() / 2, -small / 2, plot.height(), small), Qt::AlignCenter, cLegend);
    p.restore();
    p.drawLine(plot.bottomLeft(), plot.bottomRight());
    p.drawLine(plot.bottomLeft(), plot.topLeft());
  }

  size_t categories = 0;
  int barSeries = 0;
  for (const auto& c : aCharts) {
    for (const auto& s : c.aDatas) categories = std::max(categories, s.size());
    if (c.nType == 1) barSeries += static_cast<int>(c.aDatas.size());
  }
  if (categories == 0) return;
  const double slot = plot.width() / static_cast<double>(categories);
  // Category labels under the axis, from the first chart that has them.
  for (const auto& c : aCharts)
    if (!c.aLabels.empty() && !pieOnly) {
      for (size_t k = 0; k < c.aLabels.size() && k < categories; ++k)
        p.drawText(QRectF(plot.left() + slot * k, plot.bottom() + 2, slot, small), Qt::AlignCenter,
                   c.aLabels[k]);
      break;
    }

  int barIndex = 0;
  for (size_t i = 0; i < aCharts.size(); ++i) {
    const TChartDef& c = aCharts[i];
    const QColor colour = i < seriesColors_.size() ? seriesColors_[i] : aColors()[i % aColors().size()];
    for (const auto& series : c.aDatas) {
      if (c.nType == 1) {
        const double width = slot * 0.8 / std::max(1, barSeries);
        for (size_t k = 0; k < series.size(); ++k) {
          const double x = plot.left() + slot * k + slot * 0.1 + width * barIndex;
          const QRectF bar(x, yOf(series[k]), width, plot.bottom() - yOf(series[k]));
          p.fillRect(bar, colour);
          p.drawText(QRectF(x - slot / 2, bar.top() - small, width + slot, small), Qt::AlignCenter,
                     QString::fromStdString(series[k].toFixed(2)));
        }
        ++barIndex;
      } else if (c.nType == 2) {
        p.setPen(QPen(colour, 2));
        QPointF last;
        for (size_t k = 0; k < series.size(); ++k) {
          const QPointF point(plot.left() + slot * (k + 0.5), yOf(series[k]));
          if (k > 0) p.drawLine(last, point);
          p.setBrush(colour);
          p.drawEllipse(point, 3, 3);
          last = point;
        }
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
      } else {
        core::Decimal sum;
        for (const auto& v : series) sum += v;
        if (sum.isZero() || sum.isNegative()) continue;
        const double side = std::min(plot.width(), plot.height()) * 0.9;
        const QRectF pie(plot.center().x() - side / 2, plot.center().y() - side / 2, side, side);
        double start = 90 * 16;
        for (size_t k = 0; k < series.size(); ++k) {
          if (!series[k].isNegative() && !series[k].isZero()) {
            const double span = -360.0 * 16 * toDouble(series[k]) / toDouble(sum);
            p.setBrush(aColors()[k % aColors().size()]);
            p.drawPie(pie, static_cast<int>(start), static_cast<int>(span));
            const double middle = (start + span / 2) / 16 * M_PI / 180;
            const QPointF at(pie.center().x() + std::cos(middle) * side * 0.35,
                             pie.center().y() - std::sin(middle) * side * 0.35);
            p.drawText(QRectF(at.x() - 40, at.y() - small / 2, 80, small), Qt::AlignCenter,
                       (k < c.aLabels.size() ? c.aLabels[k] + QStringLiteral(" ") : QString()) +
                           QString::fromStdString(series[k].toFixed(2)));
            start += span;
          }
        }
        p.setBrush(Qt::NoBrush);
      }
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
  paintChart(p, QRectF(rect()).adjusted(0, 0, 0, -40));
}

std::optional<std::filesystem::path> TFormCharts::SaveChart(std::optional<std::string> name) {
  if (!name) {
    core::Value typed(cTitle.isEmpty() ? windowTitle().toStdString() : cTitle.toStdString());
    foundation::MsgEditOptions options;
    options.title = "Grabar gráfico en Disco";
    options.prompt = "Nombre del gráfico a guardar";
    if (!foundation::MSGEDIT(typed, options) || !typed.isText()) return std::nullopt;
    name = QString::fromStdString(typed.asText()).left(200).toStdString();
  }
  const auto plain = typedFileName(*name);
  if (!plain) {
    foundation::ZMSGSTOP("El nombre del gráfico no puede llevar carpetas ni separadores.",
                         "Grabar gráfico en Disco");
    return std::nullopt;
  }
  const std::filesystem::path folder = chartsFolder();
  const std::filesystem::path file = folder / (*plain + ".Jpg");
  if (std::filesystem::exists(file) &&
      !foundation::ZMSGYESNO("El Archivo " + file.string() + "\r\n\r\nYa existe.  ¿Desea Sobreescribirlo?",
                             "Grabar gráfico en Disco")) {
    foundation::ZMSGINFO("El archivo no ha sido grabado", "Grabar gráfico en Disco");
    return std::nullopt;
  }
  const QImage image = ChartImage(size().isEmpty() ? QSize(1024, 768) : size());
  try {
    std::filesystem::create_directories(folder);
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
  paintChart(p, QRectF(QPointF(0, 0), printer.pageLayout().paintRectPixels(printer.resolution()).size()));
}

}  // namespace noravik::ui
