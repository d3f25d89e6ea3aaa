#pragma once

#include <QImage>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Printed pages as a list of drawing operations in tenths of a millimetre, independent of any device.
// Everything that depends on text metrics (line breaks, alignment, baselines) is settled when the
// operations are recorded, with one reference metric, so the preview, the PDF, the printer and a
// picture of a page all show the same lines.
namespace noravik::print {

// A Windows colour integer: 0x00BBGGRR (16777215 is white).
using Bgr = std::uint32_t;

struct Font {
  std::string family = "Liberation Sans";  // the face actually drawn
  double points = 10;
  double stretch = 100;  // horizontal scale in percent
  bool bold = false;
  bool underline = false;
  bool italic = false;
  auto operator<=>(const Font&) const = default;
};

// One line of text; `baseline` is the row of the glyphs' base, `x` where the text starts.
struct TextOp {
  double x = 0, baseline = 0;
  Font font;
  Bgr color = 0;
  std::string text;
};
struct FillOp {
  double x = 0, y = 0, w = 0, h = 0;
  Bgr color = 0;
};
struct LineOp {
  double x1 = 0, y1 = 0, x2 = 0, y2 = 0, pen = 1;
  Bgr color = 0;
};
// A rectangle outline, with rounded corners when `radius` is above 0, filled when `fill` is set.
struct BoxOp {
  double x = 0, y = 0, w = 0, h = 0, pen = 1, radius = 0;
  Bgr color = 0;
  std::optional<Bgr> fill;
};
struct ImageOp {
  double x = 0, y = 0, w = 0, h = 0;
  QImage image;
};
using Op = std::variant<TextOp, FillOp, LineOp, BoxOp, ImageOp>;

struct Page {
  double width = 2159, height = 2794;
  std::vector<Op> ops;
};

// Where finished pages go: kept for a preview, or written at once (a PDF of many pages).
class PageSink {
 public:
  virtual ~PageSink() = default;
  virtual void addPage(Page&& page) = 0;
};

// The face drawn for a font the settings or the formats name: the free faces of the same metrics
// for Arial (and Helvetica, MS Sans Serif), Courier and Times; any other name as it is.
std::string drawnFace(std::string_view name);

// Pages kept in memory.
class DisplayList : public PageSink {
 public:
  void addPage(Page&& page) override { pages.push_back(std::move(page)); }
  std::string title;
  std::vector<Page> pages;
};

// Text metrics of the reference device (0.1 mm units). Needs a QGuiApplication.
class TextMetrics {
 public:
  static double width(const Font& font, std::string_view text);
  static double height(const Font& font);  // one line, ascent plus descent
  static double ascent(const Font& font);
  // The text's lines within `width`: line ends (CR LF, LF, CR) always break; with `wordWrap` a
  // line too wide breaks after the last blank that fits, else (or without a blank) at the last
  // character that fits. A width of 0 or less breaks only at line ends.
  static std::vector<std::string> wrap(const Font& font, std::string_view text, double width,
                                       bool wordWrap = true);
};

}  // namespace noravik::print
