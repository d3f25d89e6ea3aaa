/*
 * Paints TCanvas text onto a white 254-dpi picture, where one map unit is one pixel. ink then
 * finds the bounding box of a colour to check where the text landed. Cases cover TextOut's
 * alignment, width and near-edge clamping, its colour override and background pane, and TextRect's
 * wrapping, line count and lengthening. A canvas with no painter draws nothing.
 */
#include "ui/tcanvas.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <string>

#include "gui_app.h"

namespace noravik::ui {
namespace {

// Colours are BGR, so pure red is the low byte and pure blue the high one.
constexpr print::Bgr kRed = 0x0000FF;  // 0x00BBGGRR
constexpr print::Bgr kBlue = 0xFF0000;

// A white picture at 254 dots per inch, so that one map unit (a tenth of a millimetre) is one pixel.
QImage blankPicture() {
  QImage image(600, 300, QImage::Format_RGB32);
  // 10000 dots per metre is 254 dpi, so a pixel is a tenth of a millimetre.
  image.setDotsPerMeterX(10000);
  image.setDotsPerMeterY(10000);
  image.fill(Qt::white);
  return image;
}

// The box of the pixels of colour `color` (empty when none).
QRect ink(const QImage& image, QColor color) {
  int left = image.width(), top = image.height(), right = -1, bottom = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // A summed channel difference of up to 60 counts as the colour, so antialiased edge pixels
      // are included. No match leaves right at -1 and gives an empty QRect.
      if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
              std::abs(c.blue() - color.blue()) >
          60)
        continue;
      left = std::min(left, x), right = std::max(right, x);
      top = std::min(top, y), bottom = std::max(bottom, y);
    }
  return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

QFont testFont() {
  QFont font("Liberation Sans");
  font.setPointSizeF(10);
  return font;
}

TEST(TCanvasTest, TextOutPlacesTextByAlignmentAndWidth) {
  testing::guiApp();
  enum Edge { Left, Centre, Right };
  struct Case {
    const char* name;
    int align;
    double col, width;
    Edge edge;
    int expected;
  };
  // Align 0 is left, 2 right and 6 centred. With width 300 from column 50, centring lands on 50 +
  // 150 = 200 and right alignment ends at 50 + 300 = 350. Centring or ending at column 5 would
  // push text past the left edge, so it starts at 0.
  const Case cases[] = {
      {"left at the point", 0, 50, 0, Left, 50},
      {"centred on the point", 6, 300, 0, Centre, 300},
      {"centred near the edge stays inside", 6, 5, 0, Left, 0},
      {"ending at the point", 2, 400, 0, Right, 400},
      {"ending near the edge stays inside", 2, 5, 0, Left, 0},
      {"centred in the width", 6, 50, 300, Centre, 200},
      {"ending at the end of the width", 2, 50, 300, Right, 350},
      {"left ignores the width", 0, 50, 300, Left, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image = blankPicture();
    {
      QPainter painter(&image);
      TCanvas canvas(&painter);
      canvas.font = testFont();
      canvas.nClrText = kRed;
      canvas.nAlign = c.align;
      canvas.TextOut(c.col, 100, "MWMWMW", c.width);
    }
    const QRect box = ink(image, Qt::red);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GE(box.top(), 100);
    const int at = c.edge == Left ? box.left() : c.edge == Right ? box.right() : box.center().x();
    // Six pixels of slack cover glyph bearings and antialiasing.
    EXPECT_NEAR(at, c.expected, 6);
  }
}

TEST(TCanvasTest, TextOutColourAndPane) {
  testing::guiApp();
  QImage image = blankPicture();
  {
    QPainter painter(&image);
    TCanvas canvas(&painter);
    canvas.font = testFont();
    canvas.nClrText = kRed;
    canvas.lTransparent = false;
    canvas.nClrPane = kBlue;
    // The explicit colour 0x00FF00 is green in BGR as well, so green ink and no red ink show that
    // it replaced nClrText.
    canvas.TextOut(50, 50, "Hola", 0, 0x00FF00);          // the colour given wins over nClrText
    EXPECT_EQ(painter.pen().color(), QColor(Qt::black));  // the painter's own state comes back
  }
  EXPECT_TRUE(ink(image, Qt::red).isEmpty());
  EXPECT_FALSE(ink(image, Qt::green).isEmpty());
  const QRect pane = ink(image, Qt::blue);
  ASSERT_FALSE(pane.isEmpty());
  // With lTransparent false, the blue pane is filled from the text's point (50, 50).
  EXPECT_NEAR(pane.left(), 50, 1);
  EXPECT_NEAR(pane.top(), 50, 1);
}

TEST(TCanvasTest, TextRectWrapsAlignsAndReturnsHeight) {
  testing::guiApp();
  const std::string longText = "uno dos tres cuatro cinco seis siete ocho nueve diez";
  struct Case {
    const char* name;
    int align, valign;
    bool wrap, centreAll;
    QRectF rect;
    int minLines, maxLines;
    int inkTopAtLeast;  // text never climbs above the rectangle's top
    bool lengthened;    // the text runs on below the rectangle's bottom
  };
  const Case cases[] = {
      {"left top wrapped", 0, 0, true, false, {20, 40, 150, 200}, 3, 8, 40, false},
      {"single line when not wrapping", 0, 0, false, false, {20, 40, 150, 200}, 1, 1, 40, false},
      {"bottom is a single line", 0, 2, true, false, {20, 40, 150, 200}, 1, 1, 40, false},
      {"centred wrapped lengthens a short rectangle", 6, 1, true, false, {20, 40, 150, 20}, 3, 8, 39, true},
      {"centre all lengthens a short rectangle", 0, 0, true, true, {20, 40, 150, 20}, 3, 8, 39, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage image = blankPicture();
    double height = 0, lineHeight = 0;
    {
      QPainter painter(&image);
      TCanvas canvas(&painter);
      canvas.font = testFont();
      canvas.nClrText = kRed;
      canvas.nAlign = c.align;
      canvas.nVAlign = c.valign;
      // The line height is measured with the picture as the device, so it matches what the painter
      // uses.
      lineHeight = QFontMetricsF(QFont(canvas.font, &image), &image).height();
      height = canvas.TextRect(c.rect, longText, {}, c.wrap, 0, c.centreAll);
    }
    // TextRect returns the height used, and dividing by one line's height rounds to the number of
    // lines drawn.
    const int lines = int(height / lineHeight + 0.5);
    EXPECT_GE(lines, c.minLines);
    EXPECT_LE(lines, c.maxLines);
    const QRect box = ink(image, Qt::red);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GE(box.top(), c.inkTopAtLeast);
    // A lengthened case must have ink more than a full line below the rectangle's bottom. Its top
    // bound of 39 allows one pixel above the rectangle.
    if (c.lengthened) {
      EXPECT_GT(box.bottom(), c.rect.bottom() + lineHeight);
    }
  }
}

TEST(TCanvasTest, WithoutADeviceNothingIsDrawn) {
  TCanvas canvas;
  canvas.TextOut(10, 10, "x");
  // A canvas built without a painter returns a height of 0 from TextRect.
  EXPECT_EQ(canvas.TextRect({0, 0, 100, 100}, "x"), 0);
}

}  // namespace
}  // namespace noravik::ui
