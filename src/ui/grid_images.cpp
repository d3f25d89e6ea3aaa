/*
 * Draws the grids' 14 x 14 icons with QPainter and hands them out by index from a cache that draws
 * each on its first request. Two helpers map a document register's status letter and mail flag to
 * the index of the icon showing them.
 */
#include "ui/grid_images.h"

#include <QPainter>
#include <QPainterPath>
#include <array>
#include <initializer_list>

#include "foundation/text/chars.h"

namespace noravik::ui {

namespace {

constexpr int kSize = 14;

// Shared shapes are lambdas over one painter; an index with no drawing answers a null pixmap.
QPixmap draw(int index) {
  QPixmap pixmap(kSize, kSize);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF disc(1.5, 1.5, 11, 11);
  // A coloured disc, with white strokes over it.
  const auto status = [&](const QColor& fill, std::initializer_list<QLineF> strokes = {}) {
    // The outline is a darker shade of the fill, so the disc keeps an edge on any background.
    p.setPen(QPen(fill.darker(150), 1));
    p.setBrush(fill);
    p.drawEllipse(disc);
    p.setPen(QPen(Qt::white, 1.6));
    for (const QLineF& stroke : strokes) p.drawLine(stroke);
  };
  const auto box = [&] {
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 11, 11));
  };
  const auto envelope = [&](const QColor& color) {
    p.setPen(QPen(color.darker(140), 1));
    p.setBrush(color);
    p.drawRect(QRectF(0.5, 3.5, 13, 8));
    p.drawPolyline(QPolygonF({QPointF(0.5, 3.5), QPointF(7, 8), QPointF(13.5, 3.5)}));
  };
  const auto document = [&] {
    QPainterPath sheet;
    sheet.moveTo(2.5, 0.5);
    sheet.lineTo(9, 0.5);
    sheet.lineTo(11.5, 3);
    sheet.lineTo(11.5, 13.5);
    sheet.lineTo(2.5, 13.5);
    sheet.closeSubpath();
    p.setPen(QPen(QColor(90, 90, 90), 1));
    p.setBrush(Qt::white);
    p.drawPath(sheet);
  };
  switch (index) {
    case kImgStatusA:
      status(QColor(46, 160, 67));
      break;
    case kImgStatusC:
      status(QColor(207, 34, 46), {QLineF(4.5, 4.5, 9.5, 9.5), QLineF(9.5, 4.5, 4.5, 9.5)});
      break;
    case kImgStatusS:
      // Two strokes meeting at the centre, like clock hands.
      status(QColor(230, 160, 0), {QLineF(7, 3.5, 7, 7), QLineF(7, 7, 9.5, 9)});
      break;
    case kImgBoxChecked:
      box();
      p.setPen(QPen(QColor(20, 100, 40), 2));
      p.drawPolyline(QPolygonF({QPointF(3.5, 7), QPointF(6, 10), QPointF(11, 3.5)}));
      break;
    case kImgBoxUnchecked:
      box();
      break;
    // "Not sent" and "no state" share the light envelope; only the red slash of kImgMailNone tells
    // them apart.
    case kImgMailNotSent:
      envelope(QColor(235, 235, 235));
      break;
    case kImgMailSent:
      envelope(QColor(120, 170, 230));
      break;
    case kImgMailNone:
      envelope(QColor(235, 235, 235));
      p.setPen(QPen(QColor(207, 34, 46), 1.6));
      p.drawLine(QPointF(1, 13), QPointF(13, 1));
      break;
    case kImgDocBlocked:
      document();
      p.setPen(QPen(QColor(150, 110, 20), 1));
      p.setBrush(QColor(230, 180, 60));
      p.drawRect(QRectF(4.5, 7.5, 5, 4));
      p.setBrush(Qt::NoBrush);
      // Qt measures arcs in sixteenths of a degree, so 180 * 16 is the upper half circle: the
      // padlock's shackle over its body.
      p.drawArc(QRectF(5, 4.5, 4, 5), 0, 180 * 16);
      break;
    case kImgDocClean:
      document();
      p.setPen(QPen(QColor(150, 150, 150), 1));
      for (double y : {4.5, 7.0, 9.5}) p.drawLine(QPointF(4.5, y), QPointF(9.5, y));
      break;
    default:
      return {};
  }
  return pixmap;
}

}  // namespace

QPixmap gridImage(int index) {
  // Slot 0 is never used, so indexes map straight to slots; a drawn pixmap is returned on every
  // later call.
  static std::array<QPixmap, kImgDocClean + 1> cache;
  if (index < kImgStatusA || index > kImgDocClean) return {};
  if (cache[index].isNull()) cache[index] = draw(index);
  return cache[index];
}

int DOCPOSSTATUS(const core::Value& status) {
  if (!status.isText()) return kImgStatusA;
  const std::string s(foundation::trimBlanks(status.asText()));
  // Example: " C " trims to "C" at position 1 and answers 2; "c", "AC" or an empty text answer 1,
  // since the match is exact and needs one letter.
  if (s.size() != 1) return kImgStatusA;
  const size_t at = std::string_view("ACS").find(s[0]);
  return at == std::string_view::npos ? kImgStatusA : static_cast<int>(at) + 1;
}

int DOCPOSMAIL(const core::Value& mailed) {
  if (!mailed.isLogical()) return kImgMailNone;
  return mailed.asLogical() ? kImgMailSent : kImgMailNotSent;
}

}  // namespace noravik::ui
