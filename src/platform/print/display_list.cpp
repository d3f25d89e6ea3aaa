#include "platform/print/display_list.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/print/painter.h"
#include "platform/print/shaped_text.h"

namespace noravik::print {

namespace {

// Metrics are taken on an image of 254 dots per inch: one dot is a tenth of a millimetre.
const QImage& referenceDevice() {
  static const QImage image = [] {
    QImage img(1, 1, QImage::Format_ARGB32);
    img.setDotsPerMeterX(10000);
    img.setDotsPerMeterY(10000);
    return img;
  }();
  return image;
}

struct Measured {
  Measured(const QFont& qfont, double stretch)
      : font(qfont), metrics(qfont, &referenceDevice()), scale(stretch) {}
  QFont font;
  QFontMetricsF metrics;
  double scale;  // the horizontal stretch
  // The widths of the texts measured whole (captions, figures, names), which documents print again
  // and again; forgotten all at once when there are many.
  std::mutex lock;
  std::unordered_map<QString, double> widths;
};

Measured& measured(const Font& font) {
  static std::mutex lock;
  static std::map<Font, std::unique_ptr<Measured>> cache;
  std::lock_guard guard(lock);
  auto& slot = cache[font];
  if (!slot) {
    slot = std::make_unique<Measured>(qtFont(font, 254), font.stretch / 100.0);
  }
  return *slot;
}

double widthOf(const Measured& m, const QString& text) {
  return m.metrics.horizontalAdvance(text) * m.scale;
}

double rememberedWidth(Measured& m, const QString& text) {
  std::lock_guard guard(m.lock);
  if (const auto it = m.widths.find(text); it != m.widths.end()) return it->second;
  const double w = widthOf(m, text);
  if (m.widths.size() >= 16384) m.widths.clear();
  m.widths.emplace(text, w);
  return w;
}

// The layout gives one run per face, each with all of its glyphs: a text whose emoji come from
// another face has them after the rest of the line. Cut into pieces in the order they are read (left
// to right), the text reads back in its order.
std::vector<detail::ShapedRun> inReadingOrder(std::vector<detail::ShapedRun> runs) {
  struct At {
    double x;
    size_t run, glyph;
  };
  std::vector<At> all;
  for (size_t r = 0; r < runs.size(); ++r)
    for (size_t g = 0; g < runs[r].glyphs.size(); ++g) all.push_back({runs[r].positions[g].x(), r, g});
  std::stable_sort(all.begin(), all.end(), [](const At& a, const At& b) { return a.x < b.x; });
  std::vector<detail::ShapedRun> pieces;
  for (size_t i = 0; i < all.size(); ++i) {
    const detail::ShapedRun& from = runs[all[i].run];
    if (i == 0 || all[i].run != all[i - 1].run) pieces.push_back(detail::ShapedRun{from.font, {}, {}});
    pieces.back().glyphs.push_back(from.glyphs[all[i].glyph]);
    pieces.back().positions.push_back(from.positions[all[i].glyph]);
  }
  return pieces;
}

}  // namespace

detail::ShapedText detail::shapedText(const Font& font, std::string_view text) {
  const Measured& m = measured(font);
  ShapedText shaped;
  const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));

  QTextLayout layout(line, m.font, &referenceDevice());
  layout.beginLayout();
  QTextLine laid = layout.createLine();
  if (laid.isValid()) laid.setPosition(QPointF(0, 0));
  layout.endLayout();
  if (!laid.isValid()) return shaped;
  const double baseline = laid.ascent();
  for (const QGlyphRun& run : layout.glyphRuns()) {
    ShapedRun out;
    out.font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    out.glyphs.assign(glyphs.begin(), glyphs.end());
    out.positions.reserve(positions.size());
    for (const QPointF& p : positions) out.positions.emplace_back(p.x(), p.y() - baseline);
    shaped.runs.push_back(std::move(out));
  }
  if (shaped.runs.size() > 1) shaped.runs = inReadingOrder(std::move(shaped.runs));
  shaped.width = laid.horizontalAdvance();
  shaped.underlinePosition = m.metrics.underlinePos();
  shaped.lineWidth = m.metrics.lineWidth();
  return shaped;
}

double TextMetrics::width(const Font& font, std::string_view text) {
  return rememberedWidth(measured(font), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

double TextMetrics::height(const Font& font) {
  return measured(font).metrics.height();
}

double TextMetrics::ascent(const Font& font) {
  return measured(font).metrics.ascent();
}

std::vector<std::string> TextMetrics::wrap(const Font& font, std::string_view text, double width,
                                           bool wordWrap) {
  const Measured& m = measured(font);
  QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  all.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  all.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  std::vector<std::string> lines;
  for (const QString& paragraph : all.split(QLatin1Char('\n'))) {
    if (width <= 0 || widthOf(m, paragraph) <= width) {
      lines.push_back(paragraph.toStdString());
      continue;
    }
    QString rest = paragraph;
    while (!rest.isEmpty()) {
      if (widthOf(m, rest) <= width) {
        lines.push_back(rest.toStdString());
        break;
      }
      // The longest head that fits, at least one character so that the text always advances: found
      // by halving, a head being no narrower than any shorter one.
      qsizetype fit = 1, over = rest.size();
      while (over - fit > 1) {
        const qsizetype mid = fit + (over - fit) / 2;
        if (widthOf(m, rest.left(mid)) <= width)
          fit = mid;
        else
          over = mid;
      }
      // A character beyond the basic plane (an emoji) is two code units and is never split.
      if (fit < rest.size() && rest.at(fit - 1).isHighSurrogate()) fit += fit > 1 ? -1 : 1;
      qsizetype cut = fit;
      if (wordWrap) {
        qsizetype blank = rest.left(fit + 1).lastIndexOf(QLatin1Char(' '));
        if (blank > 0) cut = blank;
      }
      QString line = rest.left(cut);
      while (line.endsWith(QLatin1Char(' '))) line.chop(1);
      lines.push_back(line.toStdString());
      rest = rest.mid(cut);
      while (rest.startsWith(QLatin1Char(' '))) rest.remove(0, 1);
    }
  }
  return lines;
}

std::string drawnFace(std::string_view name) {
  std::string upper(name);
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (upper.empty() || upper.starts_with("ARIAL") || upper == "HELVETICA" || upper == "MS SANS SERIF")
    return "Liberation Sans";
  if (upper.starts_with("COURIER")) return "Liberation Mono";
  if (upper.starts_with("TIMES")) return "Liberation Serif";
  return std::string(name);
}

}  // namespace noravik::print
