#pragma once

#include <QFont>
#include <QPointF>
#include <QRectF>
#include <optional>
#include <string_view>

#include "platform/print/display_list.h"

class QPainter;

namespace noravik::ui {

// Text output on a device's painter. Positions and sizes are map units (tenths of a millimetre),
// converted to the device's pixels by its resolution.
class TCanvas {
 public:
  explicit TCanvas(QPainter* painter = nullptr) : painter_(painter) {}

  print::Bgr nClrText = 0;
  print::Bgr nClrPane = 16777215;
  bool lTransparent = true;  // false: the text's cell is filled with nClrPane first
  QFont font;
  int nAlign = 0;   // 0 left, 6 centre, 2 right
  int nVAlign = 0;  // 0 top, 1 centre, 2 bottom (single line)

  // Writes `text` with its top at (`col`, `row`). Without a width it starts at the point, is centred
  // on it or ends at it; with a width it is centred in, or ends at the right of, the span from the
  // point. Never placed left of the device's left edge when centred or right-aligned on the point.
  void TextOut(double col, double row, std::string_view text, double width = 0,
               std::optional<print::Bgr> color = {});
  // Writes `text` in `rect` (map units) and returns the height drawn, in map units. Centred wrapped
  // text taller than the rectangle lengthens it downwards; `flags` adds Qt text flags; `centreAll`
  // centres both ways whatever the alignments say.
  double TextRect(const QRectF& rect, std::string_view text, std::optional<print::Bgr> color = {},
                  bool wordWrap = true, int flags = 0, bool centreAll = false);

  QPointF currentPosition() const { return position_; }  // map units, where the last output ended

 private:
  double pixelsX(double units) const;
  double pixelsY(double units) const;
  QPainter* painter_;
  QPointF position_;
};

}  // namespace noravik::ui
