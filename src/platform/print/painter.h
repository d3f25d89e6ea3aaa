#pragma once

#include <QFont>
#include <QImage>
#include <QPageSize>
#include <QPainter>

#include "platform/print/display_list.h"

namespace noravik::print {

// The Qt font of `font` for a device of `dpi` dots per inch whose painter draws in tenths of a
// millimetre: its point size is chosen so that the glyphs come out at `font.points`.
QFont qtFont(const Font& font, double dpi);

// Plays `page` on `painter`, whose coordinates must already be tenths of a millimetre with (0, 0) at
// the page's top left corner.
void paintPage(QPainter& painter, const Page& page);

// Plays `page` on `painter` scaled into `target` (device coordinates), keeping the page's proportions
// and centring it along the shorter dimension; with `fromCorner` the page fills from the top left.
void paintPageFitted(QPainter& painter, const Page& page, const QRectF& target, bool fromCorner = false);

// A picture of the page at `dpi`, white background.
QImage renderPage(const Page& page, double dpi);

// The page's paper size for Qt's devices.
QPageSize qtPageSize(const Page& page);

// A QColor of a Windows colour integer.
QColor qtColor(Bgr color);

}  // namespace noravik::print
