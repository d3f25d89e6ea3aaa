#pragma once

#include <QPointF>
#include <QRawFont>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/print/display_list.h"

// A line of text as glyphs of the faces that draw it, placed as the painter places them on the
// reference device (0.1 mm units, origin at the start of the baseline, y down).
namespace noravik::print::detail {

struct ShapedRun {
  QRawFont font;
  std::vector<quint32> glyphs;
  std::vector<QPointF> positions;
};

struct ShapedText {
  std::vector<ShapedRun> runs;
  double width = 0;
  double underlinePosition = 0, lineWidth = 0;
};

// Needs a QGuiApplication. The faces of the runs belong to the calling thread: they must not be kept
// for another one (a thread's faces go when it ends).
ShapedText shapedText(const Font& font, std::string_view text);

}  // namespace noravik::print::detail
