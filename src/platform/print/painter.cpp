/*
 * Plays a recorded page on a Qt painter whose units are tenths of a millimetre, and converts the
 * page's fonts, colours and paper size to their Qt forms. paintPage visits each operation with a
 * Player that remembers the font and text colour it last set, so it sets them again only when they
 * change. paintPageFitted first scales and places the page inside a device rectangle, and
 * renderPage first scales a white image of a given resolution.
 */
#include "platform/print/painter.h"

#include <QPaintDevice>
#include <QPainterPath>
#include <QPen>
#include <optional>

namespace noravik::print {

QFont qtFont(const Font& font, double dpi) {
  QFont f(QString::fromStdString(font.family));
  // The painter scales tenths of a millimetre to the device, so the size is given for 254 dpi.
  f.setPointSizeF(font.points * 254.0 / dpi);
  f.setBold(font.bold);
  f.setUnderline(font.underline);
  f.setItalic(font.italic);
  f.setHintingPreference(QFont::PreferNoHinting);
  f.setKerning(true);
  return f;
}

QPageSize qtPageSize(const Page& page) {
  return QPageSize(QSizeF(page.width / 10.0, page.height / 10.0), QPageSize::Millimeter, QString(),
                   QPageSize::ExactMatch);
}

QColor qtColor(Bgr color) {
  // The low byte is red, the next green and the third blue; the top byte is ignored. For example,
  // 0x0000FF gives pure red.
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

namespace {

QPen penOf(double width, Bgr color) {
  QPen pen(qtColor(color));
  pen.setWidthF(width);
  pen.setCapStyle(Qt::FlatCap);
  pen.setJoinStyle(Qt::MiterJoin);
  return pen;
}

struct Player {
  QPainter& p;
  double dpi;
  // The font and colour last set: a page sets them once per change, not once per text.
  std::optional<Font> font{};
  std::optional<Bgr> textColor{};

  void operator()(const TextOp& op) {
    if (op.text.empty()) return;
    if (font != op.font) {
      p.setFont(qtFont(op.font, dpi));
      font = op.font;
    }
    if (textColor != op.color) {
      p.setPen(qtColor(op.color));
      textColor = op.color;
    }
    const QString text = QString::fromStdString(op.text);
    // The scale is applied after moving to the text's start, so the text still begins at op.x. A
    // stretch of 80 draws the glyphs at 80% of their width.
    if (op.font.stretch != 100) {
      p.save();
      p.translate(op.x, op.baseline);
      p.scale(op.font.stretch / 100.0, 1);
      p.drawText(QPointF(0, 0), text);
      p.restore();
    } else {
      p.drawText(QPointF(op.x, op.baseline), text);
    }
  }
  void operator()(const FillOp& op) const { p.fillRect(QRectF(op.x, op.y, op.w, op.h), qtColor(op.color)); }
  void operator()(const LineOp& op) {
    // A line or a box sets its own pen, which replaces the text colour, so the next text must set
    // its colour again.
    textColor.reset();
    p.setPen(penOf(op.pen, op.color));
    p.drawLine(QPointF(op.x1, op.y1), QPointF(op.x2, op.y2));
  }
  void operator()(const BoxOp& op) {
    textColor.reset();
    p.setPen(op.pen > 0 ? penOf(op.pen, op.color) : QPen(Qt::NoPen));
    p.setBrush(op.fill ? QBrush(qtColor(*op.fill)) : QBrush(Qt::NoBrush));
    QRectF r(op.x, op.y, op.w, op.h);
    if (op.radius > 0)
      p.drawRoundedRect(r, op.radius, op.radius);
    else
      p.drawRect(r);
    // The brush is cleared so that later drawing is not filled with this box's colour.
    p.setBrush(Qt::NoBrush);
  }
  void operator()(const ImageOp& op) const {
    if (!op.image.isNull()) p.drawImage(QRectF(op.x, op.y, op.w, op.h), op.image);
  }
};

}  // namespace

void paintPage(QPainter& painter, const Page& page) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // Without a device, 254 dpi is assumed, so fonts keep their nominal point size.
  const double dpi = painter.device() ? painter.device()->logicalDpiY() : 254.0;
  Player player{painter, dpi};
  for (const Op& op : page.ops) std::visit(player, op);
  painter.restore();
}

void paintPageFitted(QPainter& painter, const Page& page, const QRectF& target, bool fromCorner) {
  if (page.width <= 0 || page.height <= 0) return;
  // Example: a 2159 × 2794 page in an 800 × 600 target gives min(0.3705, 0.2147) = 0.2147. The
  // page is about 463.6 wide, so it is centred with dx increased by about 168.2.
  const double scale = std::min(target.width() / page.width, target.height() / page.height);
  double dx = target.x(), dy = target.y();
  if (!fromCorner) {
    dx += (target.width() - page.width * scale) / 2;
    dy += (target.height() - page.height * scale) / 2;
  }
  painter.save();
  painter.translate(dx, dy);
  painter.scale(scale, scale);
  // The clip keeps operations that fall outside the page from drawing into the rest of the target.
  painter.setClipRect(QRectF(0, 0, page.width, page.height));
  paintPage(painter, page);
  painter.restore();
}

QImage renderPage(const Page& page, double dpi) {
  const double perUnit = dpi / 254.0;
  // At 300 dpi, a 2159-unit width becomes 2159 × 300 / 254 ≈ 2550 pixels, and the image is never
  // smaller than 1 × 1.
  QImage image(std::max(1, int(page.width * perUnit + 0.5)), std::max(1, int(page.height * perUnit + 0.5)),
               QImage::Format_RGB32);
  // At 300 dpi this gives 11811 dots per metre, so text drawn on the image comes out at its
  // nominal size.
  const int dotsPerMeter = int(dpi / 0.0254 + 0.5);
  image.setDotsPerMeterX(dotsPerMeter);
  image.setDotsPerMeterY(dotsPerMeter);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.scale(perUnit, perUnit);
  paintPage(painter, page);
  painter.end();
  return image;
}

}  // namespace noravik::print
