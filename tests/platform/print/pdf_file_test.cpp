#include "platform/print/pdf_file.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <iterator>
#include <regex>
#include <sstream>

#include "painting_app.h"
#include "platform/barcode/barcode.h"
#include "platform/print/display_list.h"
#include "platform/print/painter.h"
#include "test_support.h"

namespace noravik::print {
namespace {

namespace fs = std::filesystem;
using testing::runCommand;

// A field of pdfinfo's report, trimmed.
std::string infoField(const std::string& report, const std::string& name) {
  const auto at = report.find(name + ":");
  if (at == std::string::npos) return {};
  auto start = report.find_first_not_of(' ', at + name.size() + 1);
  return report.substr(start, report.find('\n', start) - start);
}

// pdffonts' report: every font is embedded as a subset ("yes" in the "emb" and "sub" columns, the
// fifth and fourth from the end) whose name carries the six capital letters of its tag and a "+".
bool allFontsEmbedded(const std::string& report) {
  std::istringstream lines(report);
  std::string line;
  int rows = 0;
  static const std::regex tagged("[A-Z]{6}\\+[^+]+");
  while (std::getline(lines, line)) {
    if (line.starts_with("name") || line.starts_with("---") || line.empty()) continue;
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    if (w.size() < 6 || w[w.size() - 5] != "yes" || w[w.size() - 4] != "yes" ||
        !std::regex_match(w[0], tagged))
      return false;
    ++rows;
  }
  return rows > 0;
}

bool havePoppler() {
  return fs::exists("/usr/bin/pdfinfo") && fs::exists("/usr/bin/qpdf");
}

// `page` written as `<name>.pdf` in `dir` and drawn back by poppler at `dpi` as `<name>.png`; the
// picture's path, empty when poppler failed.
fs::path drawnByPoppler(const Page& page, const testing::TempDir& dir, const std::string& name, int dpi) {
  DisplayList list;
  list.pages.push_back(page);
  const fs::path file = dir / (name + ".pdf");
  writePdf(list, file, PdfOptions{});
  if (runCommand({"/usr/bin/pdftoppm", "-r", std::to_string(dpi), "-png", "-singlefile", file.string(),
                  (dir / name).string()})
          .exitCode != 0)
    return {};
  return dir / (name + ".png");
}

QImage pictureOf(const fs::path& png) {
  return QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
}

DisplayList twoPages() {
  testing::paintingApp();
  DisplayList list;
  for (int n = 1; n <= 2; ++n) {
    Page page;
    Font font;  // Liberation Sans, the face drawn for "Arial"
    page.ops.push_back(TextOp{100, 200, font, 0, "Página " + std::to_string(n) + " — Ñandú & año"});
    page.ops.push_back(LineOp{100, 250, 2000, 250, 2, 0x0000FF});
    page.ops.push_back(BoxOp{100, 300, 800, 200, 1, 5, 0, Bgr{0xC0C0C0}});
    list.pages.push_back(page);
  }
  return list;
}

TEST(PdfFile, WritesTitleProducerEmbeddedFontsAndPassesCheck) {
  if (!havePoppler()) GTEST_SKIP() << "sin poppler-utils o qpdf";
  testing::TempDir dir;
  const fs::path file = dir / "F-1.pdf";
  PdfOptions options;
  options.title = "Factura F-1";
  writePdf(twoPages(), file, options);

  auto check = runCommand({"/usr/bin/qpdf", "--check", file.string()});
  EXPECT_EQ(check.exitCode, 0) << check.output;
  auto info = runCommand({"/usr/bin/pdfinfo", file.string()});
  EXPECT_EQ(infoField(info.output, "Title"), "Factura F-1");
  EXPECT_EQ(infoField(info.output, "Producer"), "Noravik");
  EXPECT_EQ(infoField(info.output, "Pages"), "2");
  EXPECT_EQ(infoField(info.output, "Page size"), "612 x 792 pts (letter)");
  auto fonts = runCommand({"/usr/bin/pdffonts", file.string()});
  EXPECT_NE(fonts.output.find("LiberationSans"), std::string::npos) << fonts.output;
  EXPECT_TRUE(allFontsEmbedded(fonts.output)) << fonts.output;
  auto text = runCommand({"/usr/bin/pdftotext", "-f", "2", "-l", "2", file.string(), "-"});
  EXPECT_NE(text.output.find("Página 2 — Ñandú & año"), std::string::npos) << text.output;
}

// Words of pdftotext's -bbox report: the word and its left and right edges in points.
struct Placed {
  std::string word;
  double left, right;
};
std::vector<Placed> placedWords(const std::string& report) {
  std::vector<Placed> words;
  static const std::regex word(
      R"re(<word xMin="([0-9.]+)" yMin="[0-9.]+" xMax="([0-9.]+)" yMax="[0-9.]+">([^<]*)</word>)re");
  for (std::sregex_iterator it(report.begin(), report.end(), word), end; it != end; ++it)
    words.push_back({(*it)[3], std::stod((*it)[1]), std::stod((*it)[2])});
  return words;
}

TEST(PdfFile, TextStandsWhereTheMetricsPutItWithOneEmbeddedFontPerFace) {
  if (!havePoppler()) GTEST_SKIP() << "sin poppler-utils o qpdf";
  testing::paintingApp();
  Font normal, small, narrow, bold, mono;
  small.points = 6;
  narrow.points = 8;
  narrow.stretch = 80;
  bold.points = 12;
  bold.bold = true;
  mono.family = "Liberation Mono";
  Font underlined = normal;
  underlined.underline = true;
  struct Case {
    Font font;
    double x;
    std::string text;
  } cases[] = {{normal, 100, "Importe:1,234,567.89"}, {small, 900, "Ñandú-Ávila"},
               {narrow, 1400, "AVATAR-Wolf-Type"},    {bold, 100, "FACTURA-A-1024"},
               {mono, 900, "RFC:EKU9003173C9"},       {underlined, 1400, "Subrayado"}};
  Page page;
  double baseline = 200;
  for (const Case& c : cases) {
    page.ops.push_back(TextOp{c.x, baseline, c.font, 0, c.text});
    baseline += 100;
  }
  DisplayList list;
  list.pages.push_back(page);
  testing::TempDir dir;
  const fs::path file = dir / "texto.pdf";
  writePdf(list, file, PdfOptions{});

  const auto words = placedWords(runCommand({"/usr/bin/pdftotext", "-bbox", file.string(), "-"}).output);
  ASSERT_EQ(words.size(), std::size(cases));
  constexpr double kPoints = 72.0 / 254.0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    EXPECT_EQ(words[i].word, c.text);
    EXPECT_NEAR(words[i].left, c.x * kPoints, 0.05) << c.text;
    EXPECT_NEAR(words[i].right, (c.x + TextMetrics::width(c.font, c.text)) * kPoints, 0.05) << c.text;
  }
  // Sizes, stretches and the underline share their face's font.
  const auto fonts = runCommand({"/usr/bin/pdffonts", file.string()}).output;
  for (const char* face : {"+LiberationSans ", "+LiberationSans-Bold ", "+LiberationMono "}) {
    const auto at = fonts.find(face);
    EXPECT_NE(at, std::string::npos) << face << fonts;
    EXPECT_EQ(fonts.find(face, at + 1), std::string::npos) << face << fonts;
  }
  EXPECT_TRUE(allFontsEmbedded(fonts)) << fonts;
}

// A character beyond the basic plane, drawn by the face that has it, is in the page's picture where
// the painter puts it and reads back as the character it is (its map to text holds surrogate pairs).
TEST(PdfFile, AnEmojiIsDrawnAndReadsBackAsText) {
  if (!havePoppler() || !fs::exists("/usr/bin/pdftoppm")) GTEST_SKIP() << "sin poppler-utils";
  if (runCommand({"/usr/bin/fc-list", ":charset=1f600"}).output.empty())
    GTEST_SKIP() << "ninguna fuente instalada dibuja U+1F600";
  testing::paintingApp();
  Font big;
  big.points = 24;
  const std::string before = "Pastel ", emoji = "\U0001F600", text = before + emoji + " listo \U0001F60A";
  Page page;
  page.ops.push_back(TextOp{100, 300, big, 0, text});
  testing::TempDir dir;
  const fs::path png = drawnByPoppler(page, dir, "emoji", 100);
  ASSERT_FALSE(png.empty());
  const fs::path file = dir / "emoji.pdf";
  EXPECT_EQ(runCommand({"/usr/bin/qpdf", "--check", file.string()}).exitCode, 0);
  const std::string read = runCommand({"/usr/bin/pdftotext", "-raw", file.string(), "-"}).output;
  EXPECT_NE(read.find(text), std::string::npos) << read;
  const std::string fonts = runCommand({"/usr/bin/pdffonts", file.string()}).output;
  EXPECT_TRUE(allFontsEmbedded(fonts)) << fonts;
  const QImage printed = pictureOf(png);
  const QImage painted = renderPage(page, 100);
  // The emoji's cell: from the end of "Pastel " to the end of the emoji, a line high.
  const double from = 100 + TextMetrics::width(big, before),
               to = 100 + TextMetrics::width(big, before + emoji);
  auto ink = [&](const QImage& image) {
    int dark = 0;
    for (int y = int((300 - TextMetrics::ascent(big)) * 100 / 254); y <= int(320 * 100 / 254); ++y)
      for (int x = int(from * 100 / 254) + 1; x < int(to * 100 / 254); ++x)
        if (qGray(image.pixel(x, y)) < 128) ++dark;
    return dark;
  };
  EXPECT_GT(ink(painted), 20);
  EXPECT_NEAR(ink(printed), ink(painted), ink(painted) / 5);
}

// A character that no installed face draws prints as a box, but the text keeps it: copying and
// searching the PDF find it, with the characters around it, in a field that mixes drawn and undrawn.
TEST(PdfFile, ACharacterNoFaceDrawsStaysInTheText) {
  if (!havePoppler()) GTEST_SKIP() << "sin poppler-utils o qpdf";
  const std::string undrawn = "\U0010FFFD";  // a private character no face has
  if (!runCommand({"/usr/bin/fc-list", ":charset=10fffd"}).output.empty())
    GTEST_SKIP() << "una fuente instalada dibuja U+10FFFD";
  testing::paintingApp();
  Page page;
  const std::string text = "Razón " + undrawn + " Ñandú";
  page.ops.push_back(TextOp{100, 300, Font{}, 0, text});
  page.ops.push_back(TextOp{100, 400, Font{}, 0, "Línea sin cambios"});
  testing::TempDir dir;
  DisplayList list;
  list.pages.push_back(page);
  const fs::path file = dir / "sin-fuente.pdf";
  writePdf(list, file, PdfOptions{});
  EXPECT_EQ(runCommand({"/usr/bin/qpdf", "--check", file.string()}).exitCode, 0);
  const std::string read = runCommand({"/usr/bin/pdftotext", "-raw", file.string(), "-"}).output;
  EXPECT_NE(read.find(text), std::string::npos) << read;
  EXPECT_NE(read.find("Línea sin cambios"), std::string::npos) << read;
  EXPECT_TRUE(allFontsEmbedded(runCommand({"/usr/bin/pdffonts", file.string()}).output));
}

// The PDF's page drawn by poppler and the same page painted by the screen's painter agree: shapes,
// colours, the way up of pictures and the glyphs (composite ones, accents, included).
TEST(PdfFile, APageLooksAsThePainterDrawsIt) {
  if (!havePoppler() || !fs::exists("/usr/bin/pdftoppm")) GTEST_SKIP() << "sin poppler-utils";
  testing::paintingApp();
  QImage picture(2, 2, QImage::Format_RGB32);
  picture.setPixel(0, 0, qRgb(0, 0, 255));
  picture.setPixel(1, 0, qRgb(0, 0, 255));
  picture.setPixel(0, 1, qRgb(0, 160, 0));
  picture.setPixel(1, 1, qRgb(0, 160, 0));
  Page page;
  Font big;
  big.points = 28;
  page.ops.push_back(BoxOp{100, 100, 1900, 2500, 4, 40, 0, std::nullopt});
  page.ops.push_back(FillOp{200, 200, 400, 200, 0x0000FF});  // red
  page.ops.push_back(ImageOp{800, 200, 400, 400, picture});  // blue above green
  page.ops.push_back(LineOp{200, 800, 1800, 800, 6, 0});
  page.ops.push_back(BoxOp{1400, 200, 400, 300, 3, 0, 0x00A000, Bgr{0xFFFF00}});
  page.ops.push_back(TextOp{200, 1100, big, 0, "Ñandú ÁÉÍÓÚ àèìòù çÇ ¿? 0123"});
  page.ops.push_back(TextOp{200, 1300, big, 0x0000FF, "Año fiscal, Carta Porte"});
  testing::TempDir dir;
  const fs::path png = drawnByPoppler(page, dir, "dibujo", 50);
  ASSERT_FALSE(png.empty());
  const QImage printed = pictureOf(png);
  const QImage painted = renderPage(page, 50);
  ASSERT_EQ(printed.size(), painted.size());

  auto at = [&](const QImage& image, double x, double y) {
    return image.pixel(int(x * 50 / 254), int(y * 50 / 254));
  };
  EXPECT_EQ(at(printed, 400, 300), qRgb(255, 0, 0));
  EXPECT_EQ(at(printed, 1000, 300), qRgb(0, 0, 255));
  EXPECT_EQ(at(printed, 1000, 500), qRgb(0, 160, 0));
  EXPECT_EQ(at(printed, 1600, 350), qRgb(0, 255, 255));
  // Ink where the painter puts ink and nowhere else, give or take a dot of the edges' smoothing.
  auto inkNear = [](const QImage& image, int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const QPoint p(x + dx, y + dy);
        if (image.rect().contains(p) && qGray(image.pixel(p)) < 160) return true;
      }
    return false;
  };
  int ink = 0, missing = 0, stray = 0;
  for (int y = 0; y < painted.height(); ++y)
    for (int x = 0; x < painted.width(); ++x) {
      if (qGray(painted.pixel(x, y)) < 96) {
        ++ink;
        if (!inkNear(printed, x, y)) ++missing;
      }
      if (qGray(printed.pixel(x, y)) < 96 && !inkNear(painted, x, y)) ++stray;
    }
  EXPECT_GT(ink, 1000);
  EXPECT_LT(missing, ink / 200) << "de " << ink << " puntos de tinta";
  EXPECT_LT(stray, ink / 200) << "de " << ink << " puntos de tinta";
}

// A Carta Porte's verification code in its 30 mm box reads from the page drawn at 72 dpi: its
// modules come out black and white, not blurred into grey.
TEST(PdfFile, AQrCodeReadsAtScreenResolution) {
  if (!havePoppler() || !fs::exists("/usr/bin/pdftoppm") || !fs::exists("/usr/bin/zbarimg"))
    GTEST_SKIP() << "sin poppler-utils o zbarimg";
  testing::paintingApp();
  const std::string address =
      "https://verificacfdi.facturaelectronica.sat.gob.mx/verificaccp/default.aspx?IdCCP=CCC3246C-8865-45AC-"
      "ACDD-F46F41C71FC3&FechaOrig=2021-06-05T12:00:00&FechaTimb=2021-06-05T12:00:05";
  const auto symbol = barcode::encode(barcode::kQrCode, address);
  ASSERT_TRUE(symbol);
  Page page;
  const double module = 300 / symbol->width;
  for (const auto& bar : symbol->bars)
    page.ops.push_back(
        FillOp{1750 + bar.x * module, 600 + bar.y * module, bar.w * module, bar.h * module, 0});
  testing::TempDir dir;
  const fs::path png = drawnByPoppler(page, dir, "qr", 72);
  ASSERT_FALSE(png.empty());
  const std::string read = runCommand({"/usr/bin/zbarimg", "-q", "--raw", png.string()}).output;
  EXPECT_NE(read.find(address), std::string::npos) << read;
}

TEST(PdfFile, OwnerPasswordEncryptsWithTheGivenPermissions) {
  if (!havePoppler()) GTEST_SKIP() << "sin poppler-utils o qpdf";
  testing::TempDir dir;
  const fs::path file = dir / "protegido.pdf";
  writePdf(twoPages(), file, PdfOptions{.title = "T", .ownerPassword = "s3creta", .allowCopy = false});
  auto check = runCommand({"/usr/bin/qpdf", "--check", file.string()});
  EXPECT_EQ(check.exitCode, 0) << check.output;
  auto info = runCommand({"/usr/bin/pdfinfo", file.string()});
  EXPECT_EQ(infoField(info.output, "Encrypted").substr(0, 35), "yes (print:yes copy:no change:no ad")
      << info.output;
  EXPECT_EQ(infoField(info.output, "Producer"), "Noravik");
  auto owner = runCommand({"/usr/bin/qpdf", "--password=s3creta", "--show-encryption", file.string()});
  EXPECT_NE(owner.output.find("Supplied password is owner password"), std::string::npos) << owner.output;
  EXPECT_NE(owner.output.find("extract for any purpose: not allowed"), std::string::npos) << owner.output;
  EXPECT_NE(owner.output.find("print high resolution: allowed"), std::string::npos) << owner.output;
  auto wrong = runCommand({"/usr/bin/qpdf", "--password=otra", "--show-encryption", file.string()});
  EXPECT_EQ(wrong.output.find("owner password"), std::string::npos) << wrong.output;
}

TEST(PdfFile, AnAbandonedDocumentLeavesTheEarlierFileAndNoStrayFile) {
  testing::paintingApp();
  testing::TempDir dir;
  const fs::path file = dir / "F-2.pdf";
  testing::writeFile(file, "earlier");
  {
    PdfFile pdf(file, PdfOptions{});
    pdf.addPage(Page{});
    // destroyed without finish()
  }
  EXPECT_EQ(testing::readFile(file), "earlier");
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(PdfFile, AFinishedDocumentReplacesTheEarlierFile) {
  testing::paintingApp();
  testing::TempDir dir;
  const fs::path file = dir / "F-3.pdf";
  testing::writeFile(file, "earlier");
  writePdf(twoPages(), file, PdfOptions{});
  EXPECT_EQ(testing::readFile(file).substr(0, 5), "%PDF-");
  size_t entries = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator(dir.path())) ++entries;
  EXPECT_EQ(entries, 1u);
}

}  // namespace
}  // namespace noravik::print
