/*
 * Checks that encode turns a text into a Symbol of bars and captions measured in modules, for
 * every kind allKinds lists. drawn paints the bars as filled rectangles on a print page and
 * rasterises it. Kinds zbarimg can read are decoded back from a PNG, and are skipped where
 * /usr/bin/zbarimg is absent. The other kinds are compared pixel by pixel with the picture from
 * raster.
 */
#include "platform/barcode/barcode.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "painting_app.h"
#include "platform/print/display_list.h"
#include "platform/print/painter.h"
#include "test_support.h"

namespace noravik::barcode {
namespace {

namespace fs = std::filesystem;

// The symbol drawn from its vectors with `pixels` per module and a quiet zone of 10 modules.
QImage drawn(const Symbol& symbol, double pixels, double quiet = 10) {
  // Each module spans 10 page units; the resolution 254 × pixels / 10, e.g. 101.6 for 4 pixels,
  // makes one module `pixels` pixels wide, which the exact size checks below rely on.
  print::Page page{(symbol.width + 2 * quiet) * 10, (symbol.height + 2 * quiet) * 10, {}};
  for (const auto& bar : symbol.bars)
    page.ops.push_back(print::FillOp{(bar.x + quiet) * 10, (bar.y + quiet) * 10, bar.w * 10, bar.h * 10, 0});
  return print::renderPage(page, 254.0 * pixels / 10.0);
}

struct Case {
  int kind;
  const char* text;
  const char* decoded;  // what a reader finds; empty: the reader does not know the kind
};

// Decoded forms are what the reader prints: 12 EAN-13 digits come back with a 13th check digit,
// and Codabar with start and stop characters A and B.
const Case kCases[] = {
    {kEan13, "750100000001", "7501000000012"},
    {kEan8, "7501234", "75012342"},
    {kUpcA, "01234567890", "0012345678905"},
    {kUpcE, "0123456", "0012345000065"},
    {kCode128, "F-1234/abc", "F-1234/abc"},
    {kCode93, "FACTURA-12", "FACTURA-12"},
    {kCode39, "FOLIO 123", "FOLIO 123"},
    {kCode11, "123-45", ""},
    {kCodabar, "12345", "A12345B"},
    {kItf, "12345678", "12345678"},
    {kMsi, "123456", ""},
    {kEan2, "12", ""},
    {kEan5, "12345", ""},
    {kPdf417, "Factura F-1 por $1,160.00", ""},
    {kDataMatrix, "AAA010101AAA|F-1", ""},
    {kQrCode,
     "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?id=5803EB8D-81CD-4557-8719-26632D2FA434"
     "&re=AAA010101AAA&rr=ÑAÑ850101&A9&tt=1160.000000&fe=ZJ9Q8w==",
     "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?id=5803EB8D-81CD-4557-8719-26632D2FA434"
     "&re=AAA010101AAA&rr=ÑAÑ850101&A9&tt=1160.000000&fe=ZJ9Q8w=="},
};

TEST(Barcode, EveryKindIsReadBackOrMatchesTheLibrarysOwnPicture) {
  testing::paintingApp();
  const bool reader = fs::exists("/usr/bin/zbarimg");
  testing::TempDir dir;
  // One case per kind, so a kind added without a case fails here.
  ASSERT_EQ(std::size(kCases), allKinds().size());
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.kind);
    std::string error;
    auto symbol = encode(c.kind, c.text, &error, false);
    ASSERT_TRUE(symbol) << error;
    ASSERT_FALSE(symbol->bars.empty());
    // A non-empty decoded text means the reader knows this kind.
    if (*c.decoded) {
      if (!reader) continue;
      const fs::path png = dir / (std::to_string(c.kind) + ".png");
      ASSERT_TRUE(drawn(*symbol, 4).save(QString::fromStdString(png.string())));
      auto r = testing::runCommand({"/usr/bin/zbarimg", "-q", "--raw", png.string()});
      ASSERT_EQ(r.exitCode, 0) << r.output;
      // (the reader may first complain about a missing system bus: the code is on the last line)
      std::string out = r.output.substr(0, r.output.size() - 1);
      EXPECT_EQ(out.substr(out.rfind('\n') + 1), c.decoded) << r.output;
      continue;
    }
    // Kinds the reader does not know: the vectors give libzint's own raster, pixel for pixel.
    auto own = raster(c.kind, c.text, 1.0f);
    ASSERT_TRUE(own);
    // The raster's pixels per module must be a whole number so that drawing at that scale, with no
    // quiet zone, can match it exactly.
    const double perModule = own->width / symbol->width;
    ASSERT_NEAR(perModule, std::round(perModule), 1e-6);
    QImage mine = drawn(*symbol, perModule, 0);
    ASSERT_EQ(mine.width(), own->width);
    ASSERT_EQ(mine.height(), own->height);
    int differing = 0;
    for (int y = 0; y < own->height; ++y)
      for (int x = 0; x < own->width; ++x)
        differing += (qGray(mine.pixel(x, y)) < 128) != (own->pixels[size_t(y) * own->width + x] == 0);
    EXPECT_EQ(differing, 0);
  }
}

// An unknown kind, whitespace-only text and letters in an EAN-13 are all refused; the first and
// the last leave a message in error.
TEST(Barcode, RefusesUnknownKindsEmptyTextsAndTextsAKindCannotHold) {
  std::string error;
  EXPECT_FALSE(encode(12, "123", &error));
  EXPECT_NE(error.find("desconocido"), std::string::npos);
  EXPECT_FALSE(encode(kCode39, "   ", &error));
  EXPECT_FALSE(encode(kEan13, "ABC", &error));
  EXPECT_FALSE(error.empty());
}

TEST(Barcode, LinearCodesCarryTheirTextAndTwoDimensionalOnesDoNot) {
  // The surrounding spaces are dropped, and Code 39's caption shows the asterisks that start and
  // stop the symbol.
  auto code39 = encode(kCode39, " FOLIO 123 ");
  ASSERT_TRUE(code39);
  ASSERT_EQ(code39->captions.size(), 1u);
  EXPECT_EQ(code39->captions[0].text, "*FOLIO 123*");
  auto qr = encode(kQrCode, "x");
  ASSERT_TRUE(qr);
  EXPECT_TRUE(qr->captions.empty());
  // A QR symbol is square in modules.
  EXPECT_DOUBLE_EQ(qr->width, qr->height);
}

}  // namespace
}  // namespace noravik::barcode
