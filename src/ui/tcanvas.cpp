/*
 * Draws single lines and wrapped blocks of text on a QPainter, taking every position and size in
 * tenths of a millimetre and converting them with the device's logical DPI. Each call sets the
 * font for the device and draws using the object's alignment, colour and pane fields. It then
 * records in position_ where the output ended, converted back to map units. The painter's own
 * state is saved and restored around each call.
 */
#include "ui/tcanvas.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPainter>
#include <algorithm>

#include "platform/print/painter.h"

namespace noravik::ui {

namespace {

constexpr double kUnitsPerInch = 254.0;

// Saves the painter on construction and restores it on destruction, so the font and pen a call
// sets end with that call.
class SavedState {
 public:
  explicit SavedState(QPainter& p) : p_(p) { p_.save(); }
  ~SavedState() { p_.restore(); }
  SavedState(const SavedState&) = delete;
  SavedState& operator=(const SavedState&) = delete;

 private:
  QPainter& p_;
};

}  // namespace

double TCanvas::pixelsX(double units) const {
  return units * painter_->device()->logicalDpiX() / kUnitsPerInch;
}

double TCanvas::pixelsY(double units) const {
  return units * painter_->device()->logicalDpiY() / kUnitsPerInch;
}

void TCanvas::TextOut(double col, double row, std::string_view text, double width,
                      std::optional<print::Bgr> color) {
  // Without a painter or device the call draws nothing and leaves the position as it was.
  if (!painter_ || !painter_->device()) return;
  SavedState saved(*painter_);
  painter_->setFont(QFont(font, painter_->device()));
  const QString line = QString::fromUtf8(text.data(), qsizetype(text.size()));
  const QFontMetricsF metrics(painter_->font(), painter_->device());
  const double textWidth = metrics.horizontalAdvance(line);
  const double x = pixelsX(col), y = pixelsY(row), span = pixelsX(width);
  double left = x;
  if (width <= 0) {
    // Example: at x = 50 px, 120 px of text centred on the point would start at -10, so it is held
    // at 0.
    if (nAlign == 6) left = std::max(0.0, x - textWidth / 2);
    if (nAlign == 2) left = std::max(0.0, x - textWidth);
  } else {
    if (nAlign == 6) left = x + span / 2 - textWidth / 2;
    if (nAlign == 2) left = x + span - textWidth;
  }
  const QRectF cell(left, y, textWidth, metrics.height());
  if (!lTransparent) painter_->fillRect(cell, print::qtColor(nClrPane));
  painter_->setPen(print::qtColor(color.value_or(nClrText)));
  painter_->drawText(QPointF(left, y + metrics.ascent()), line);
  // Only the horizontal end moves; the row stays the top that was passed in.
  position_ = QPointF((left + textWidth) * kUnitsPerInch / painter_->device()->logicalDpiX(), row);
}

double TCanvas::TextRect(const QRectF& rect, std::string_view text, std::optional<print::Bgr> color,
                         bool wordWrap, int flags, bool centreAll) {
  if (!painter_ || !painter_->device()) return 0;
  SavedState saved(*painter_);
  painter_->setFont(QFont(font, painter_->device()));
  QRectF area(pixelsX(rect.x()), pixelsY(rect.y()), pixelsX(rect.width()), pixelsY(rect.height()));
  // centreAll overrides both fields: 6 centres horizontally and 1 centres vertically.
  const int horizontal = centreAll ? 6 : nAlign;
  const int vertical = centreAll ? 1 : nVAlign;
  int qtFlags = flags;
  qtFlags |= horizontal == 6 ? Qt::AlignHCenter : horizontal == 2 ? Qt::AlignRight : Qt::AlignLeft;
  qtFlags |= vertical == 1 ? Qt::AlignVCenter : vertical == 2 ? Qt::AlignBottom : Qt::AlignTop;
  // Bottom alignment turns wrapping off and draws a single line.
  const bool wrap = wordWrap && vertical != 2;
  qtFlags |= wrap ? Qt::TextWordWrap : Qt::TextSingleLine;
  const QString body = QString::fromUtf8(text.data(), qsizetype(text.size()));
  // Example: a 100 px tall area whose centred wrapped text needs 130 px grows to 130 px, downwards
  // from its top.
  if (wrap && horizontal == 6) {
    const QRectF needed = painter_->boundingRect(area, qtFlags, body);
    if (needed.height() > area.height()) area.setHeight(needed.height());
  }
  painter_->setPen(print::qtColor(color.value_or(nClrText)));
  QRectF drawn;
  painter_->drawText(area, qtFlags, body, &drawn);
  const double unitsX = kUnitsPerInch / painter_->device()->logicalDpiX();
  const double unitsY = kUnitsPerInch / painter_->device()->logicalDpiY();
  position_ = QPointF(drawn.right() * unitsX, drawn.bottom() * unitsY);
  // At 96 dpi, 48 pixels drawn return 48 × 254 / 96 = 127 units.
  return drawn.height() * unitsY;
}

}  // namespace noravik::ui
