/*
 * Checks text measurement and the painter against fixed numbers: widths and heights in tenths of a
 * millimetre, how wrap splits text into lines, and how stored colours become pixels. Each test
 * calls testing::paintingApp() before it measures or paints.
 */
#include <gtest/gtest.h>

#include "painting_app.h"
#include "platform/print/display_list.h"
#include "platform/print/painter.h"

namespace noravik::print {
namespace {

TEST(TextMetrics, LiberationSansHasArialMetricsInTenthsOfAMillimetre) {
  testing::paintingApp();
  Font font;
  font.points = 10;
  // Arial's "B" advance is 0.667 em: 10 pt = 35.28 tenths of a millimetre per em.
  EXPECT_NEAR(TextMetrics::width(font, "B"), 0.667 * 35.28, 0.3);
  // A run of four equal letters must cost four single advances within 0.01, so no extra spacing is
  // added per character.
  EXPECT_NEAR(TextMetrics::width(font, "BBBB"), 4 * TextMetrics::width(font, "B"), 0.01);
  Font wide = font;
  wide.stretch = 50;
  // Here stretch is a percentage: at 50, four letters take the room of two normal ones.
  EXPECT_NEAR(TextMetrics::width(wide, "BBBB"), 2 * TextMetrics::width(font, "B"), 0.05);
  // Line height must exceed 35, just under the 35.28 em at 10 pt, so a line is at least about as
  // tall as the font size.
  EXPECT_GT(TextMetrics::height(font), 35);
}

TEST(TextMetrics, WrapBreaksAtLineEndsBlanksAndInsideLongWordsBetweenCharacters) {
  testing::paintingApp();
  Font font;
  // w is the width of exactly ten letters, which gives the cases below a line of about ten
  // characters.
  const double w = TextMetrics::width(font, "abcdefghij");
  struct Case {
    const char* text;
    double width;
    bool wordWrap;
    std::vector<std::string> lines;
  } cases[] = {
      {"uno\ndos", 0, true, {"uno", "dos"}},
      {"uno\r\ndos\rtres", 0, true, {"uno", "dos", "tres"}},
      {"uno\n\ndos", 0, true, {"uno", "", "dos"}},
      {"abcde fghij klmno", w, true, {"abcde", "fghij", "klmno"}},
      {"abcdefghijabcdefghijab", w, true, {"abcdefghij", "abcdefghij", "ab"}},
      {"abcde fghij", w, false, {"abcde fgh", "ij"}},
      {"abcde fghij", w * 3, true, {"abcde fghij"}},
      {"", w, true, {""}},
      // Emoji are one character each, never cut in halves.
      {"\U0001F600\U0001F600\U0001F600", 1, true, {"\U0001F600", "\U0001F600", "\U0001F600"}},
  };
  // A width of 0 splits only at line ends, as the first three cases show. Each of \r\n, \r and \n
  // ends one line, a blank line stays as an empty string, and empty text still gives one empty
  // line. With word wrap off, the break falls between characters wherever the width runs out,
  // blanks included.
  for (const auto& c : cases)
    EXPECT_EQ(TextMetrics::wrap(font, c.text, c.width, c.wordWrap), c.lines) << c.text;
}

TEST(Painter, DrawsWindowsColoursAsBlueGreenRed) {
  testing::paintingApp();
  Page page{100, 100, {}};
  page.ops.push_back(FillOp{0, 0, 50, 100, 0x0000FF});   // red in Windows order
  page.ops.push_back(FillOp{50, 0, 50, 100, 0xFF0000});  // blue
  QImage image = renderPage(page, 254);
  EXPECT_EQ(image.pixelColor(25, 50), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(75, 50), QColor(0, 0, 255));
  // 16777215 is 0xFFFFFF, with every byte full, so it is white whichever order the bytes are read
  // in.
  EXPECT_EQ(qtColor(16777215), QColor(Qt::white));
}

}  // namespace
}  // namespace noravik::print
