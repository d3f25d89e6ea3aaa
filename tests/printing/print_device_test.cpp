/*
 * Exercises the print device through its public members: paper names, hex byte lists, PDF target
 * paths, styles and fonts read from app settings, text and number output, wrapping, page texts,
 * tickets, images, QR codes, page breaks, colours, seals and PDF output. Most tests use Recorder,
 * which turns lPrint off so pages are only recorded, and read the TextOp, ImageOp and FillOp
 * entries back from pages(). Each test starts from reset app settings, with debug output captured
 * in the fixture's debug string so a test can check which settings were reported missing. Tests
 * that run poppler or qpdf tools skip themselves when the tool they check for is absent.
 */
#include "printing/print_device.h"

#include <gtest/gtest.h>

#include <QImage>
#include <filesystem>
#include <tuple>

#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "invoice_fixture.h"
#include "platform/crypto/secret_store.h"
#include "platform/print/display_list.h"
#include "platform/print/painter.h"
#include "printing/print_device_impl.h"
#include "test_support.h"

namespace noravik::printing {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::runCommand;
using noravik::testing::TempDir;

// A print that records its pages without printing them.
struct Recorder : PrintDevice {
  // The GUI application is created before any drawing, and lPrint false keeps the pages in the
  // recorded display list.
  Recorder() {
    noravik::testing::guiApp();
    lPrint = false;
  }
  // Collects every text operation of every recorded page, in page order and then drawing order,
  // skipping images, fills and any other kind of op.
  std::vector<print::TextOp> texts() const {
    std::vector<print::TextOp> out;
    for (const auto& page : pages().pages)
      for (const auto& op : page.ops)
        if (auto* t = std::get_if<print::TextOp>(&op)) out.push_back(*t);
    return out;
  }
};

class PrintDeviceTest : public ::testing::Test {
 protected:
  // Each test gets the GUI application, app settings reset, and every debug message appended to
  // debug as its own line.
  void SetUp() override {
    noravik::testing::guiApp();
    foundation::resetAppData();
    foundation::setDebugOutput([this](std::string_view text) { debug += std::string(text) + "\n"; });
  }
  // The hook captures this, so it is cleared before the fixture goes away and later output cannot
  // reach a destroyed string.
  void TearDown() override { foundation::setDebugOutput({}); }
  std::string debug;
};

// Only the four known names map to their own types; "Oficio" and the empty name both give letter,
// and because "Oficio" follows "Ticket", an unknown name is also shown to replace the previous
// type.
TEST_F(PrintDeviceTest, PaperNamesGiveTheirTypesAndAnyOtherNameIsLetter) {
  PrintDevice device;
  const std::pair<const char*, int> cases[] = {
      {"Carta", kPaperLetter},  {"MediaCarta", kPaperHalfLetter}, {"MediaOficio", kPaperHalfLegal},
      {"Ticket", kPaperTicket}, {"Oficio", kPaperLetter},         {"", kPaperLetter}};
  for (auto [name, type] : cases) {
    device.SetPaperSize(name);
    EXPECT_EQ(device.nPaperSizeType, type) << name;
  }
}

// Entries are two hex digits separated by commas, with spaces around them and lowercase digits
// accepted; an empty list, a non-hex digit, three digits, an empty entry or another separator all
// give no value rather than a partial string.
TEST_F(PrintDeviceTest, HexListsBecomeBytesAndBadListsNothing) {
  EXPECT_EQ(parseHexList("1D,56,30"), std::string("\x1D\x56\x30", 3));
  EXPECT_EQ(parseHexList("1B,70,30,14,14"), std::string("\x1B\x70\x30\x14\x14", 5));
  EXPECT_EQ(parseHexList(" 1d , 0a"), std::string("\x1D\x0A", 2));
  for (const char* bad : {"", "1G", "100", "1D,,30", "1D;56"}) EXPECT_FALSE(parseHexList(bad)) << bad;
}

// pdfTarget keeps the file name, adds ".pdf" when there is no extension, writes an upper-case
// ".PDF" as ".pdf", and joins the name to the folder whether or not the folder ends in a
// separator; with an empty folder the name's own folder is used. Parent steps, a subfolder and an
// empty name are refused.
TEST_F(PrintDeviceTest, PdfNamesDropTheFolderTheyCarryAndCannotLeaveIt) {
  struct Case {
    const char* file;
    const char* dir;
    const char* target;  // empty: refused
  } cases[] = {
      {"C:\\PDF\\F-1.pdf", "C:\\PDF\\", "C:/PDF/F-1.pdf"},
      {"F-1.PDF", "/srv/pdf/", "/srv/pdf/F-1.pdf"},
      {"F-1", "/srv/pdf", "/srv/pdf/F-1.pdf"},
      {"/srv/pdf/NCred_A-7", "", "/srv/pdf/NCred_A-7.pdf"},
      {"../../etc/F-1", "/srv/pdf/", ""},
      {"sub/F-1", "/srv/pdf/", ""},
      {"/srv/pdf/../F-1", "", ""},
      {"", "/srv/pdf/", ""},
  };
  for (const auto& c : cases) {
    std::string error;
    auto target = pdfTarget(c.file, c.dir, &error);
    // A non-empty expected target means the name must be accepted; the error text is streamed only
    // to explain a failure.
    if (*c.target) {
      ASSERT_TRUE(target) << c.file << ": " << error;
      EXPECT_EQ(target->generic_string(), c.target);
    } else {
      // Every refusal must also fill in the error message.
      EXPECT_FALSE(target) << c.file;
      EXPECT_FALSE(error.empty());
    }
  }
}

// SetStyle answers the style in effect before the call. Bold and underline accumulate across
// calls, and an unrecognised name such as "Cursiva" turns both off at once.
TEST_F(PrintDeviceTest, SetStyleAnswersThePreviousStyleAndUnknownNamesClearBoldAndUnderline) {
  PrintDevice device;
  device.DefineFont("Arial", 10);
  EXPECT_EQ(device.SetStyle(core::Value("Negrita")), "Normal");
  EXPECT_TRUE(device.currentFont().bold);
  EXPECT_EQ(device.SetStyle(core::Value("Subrayado")), "Negrita");
  EXPECT_EQ(device.SetStyle(core::Value(1)), "Subrayado");  // not a text: nothing changes
  EXPECT_TRUE(device.currentFont().bold && device.currentFont().underline);
  EXPECT_EQ(device.SetStyle(core::Value("Cursiva")), "Subrayado");
  EXPECT_FALSE(device.currentFont().bold || device.currentFont().underline);
}

// Font names are looked up under the FTICKET_ prefix for a ticket, then FUENTES_, then built-in
// defaults. The debug log names the fonts not found in the ticket section, while Titulo, found
// there, is not logged.
TEST_F(PrintDeviceTest, FontsComeFromTheTicketSectionThenTheSheetSectionThenDefaults) {
  foundation::ZSETAPPDATA("FUENTES_StdNombre", core::Value("Courier"));
  foundation::ZSETAPPDATA("FUENTES_StdAlto", core::Value(9));
  foundation::ZSETAPPDATA("FTICKET_TituloNombre", core::Value("Times"));
  foundation::ZSETAPPDATA("FTICKET_TituloAlto", core::Value(14));
  Recorder ticket;
  ticket.SetPaperSize("Ticket");
  ticket.Begin();
  EXPECT_EQ(ticket.currentFont(), (DeviceFont{"Courier", 9, 0, false, false}));
  ticket.SetFont(std::string_view("Titulo"));
  EXPECT_EQ(ticket.currentFont(), (DeviceFont{"Times", 14, 0, true, false}));
  ticket.SetFont(std::string_view("Negrita"));
  EXPECT_EQ(ticket.currentFont(), (DeviceFont{"Arial", 10, 0, true, false}));
  ticket.SetFont(std::string_view("Comprimido"));
  EXPECT_EQ(ticket.currentFont(), (DeviceFont{"Arial", 12, 10, false, false}));
  EXPECT_NE(debug.find("No Body"), std::string::npos);
  EXPECT_NE(debug.find("No Bold"), std::string::npos);
  EXPECT_EQ(debug.find("No Titulo"), std::string::npos);
  EXPECT_EQ(print::TextMetrics::width(drawnFont(ticket.currentFont()), "B"),
            ticket.nWidthCol);  // "B" of the body font, drawn at 10/12 of its width
}

// A value with a picture is formatted first: 1234 with "999,999.99" gives "  1,234.00", and its
// right edge lands on column 1500. A text without a picture starts at the column, though both
// calls pass the same alignment argument.
TEST_F(PrintDeviceTest, NumbersAreRightAlignedAtTheirColumnWhateverTheAlignmentSays) {
  Recorder device;
  device.Begin();
  device.StartPage();
  device.DevOut(1500, core::Value(1234), "999,999.99", true, 0);
  device.DevOut(1500, core::Value("texto"), {}, true, 0);
  device.EndPage();
  auto texts = device.texts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "  1,234.00");
  EXPECT_NEAR(texts[0].x + print::TextMetrics::width(texts[0].font, texts[0].text), 1500, 0.01);
  EXPECT_DOUBLE_EQ(texts[1].x, 1500);
}

// With wrapping on and the picture "@s10", the text breaks at spaces into lines of at most ten
// characters: "uno dos" is 7 and "cinco seis" exactly 10. The returned count equals the texts
// drawn, and the row moves down by that count times nHeightRow.
TEST_F(PrintDeviceTest, WrappedOutputBreaksLinesOnceAndAdvancesByThem) {
  Recorder device;
  device.Begin();
  device.StartPage();
  const double row = device.nYPos;
  const int lines =
      device.DevOut(100, core::Value("uno dos tres cuatro cinco seis siete"), "@s10", true, 0, true);
  device.EndPage();
  auto texts = device.texts();
  EXPECT_EQ(lines, static_cast<int>(texts.size()));
  const std::vector<std::string> expected = {"uno dos", "tres", "cuatro", "cinco seis", "siete"};
  std::vector<std::string> got;
  for (const auto& t : texts) got.push_back(t.text);
  EXPECT_EQ(got, expected);
  EXPECT_NEAR(device.nYPos, row + lines * device.nHeightRow, 0.01);
}

// Page texts for the printer and the preview: "{n}" is the page's number and "{m}" the count,
// settled when the document ends, a right-aligned one still ending at its column.
TEST_F(PrintDeviceTest, PageTextsKnowTheirPageAndThePageCountAtTheEnd) {
  Recorder device;
  device.Begin();
  for (int page = 1; page <= 12; ++page) {
    device.StartPage();
    // The final 2 right-aligns the text at 2100. The second call passes no text of its own, yet is
    // expected to draw the same resolved text, left-aligned at 100.
    device.PageText("Página {n} de {m}", 2100, 2700, 2);
    device.PageText({}, 100, 2700, 0);
    device.EndPage();
  }
  // "{m}" can only be filled in after the twelfth page, so End must run before the texts are read.
  device.End();
  ASSERT_EQ(device.pages().pages.size(), 12u);
  const auto texts = device.texts();
  ASSERT_EQ(texts.size(), 24u);
  // Texts come in pairs per page; i / 2 + 1 is the page number, so pair 0 must read "Página 1 de
  // 12".
  for (size_t i = 0; i < texts.size(); i += 2) {
    const std::string expected = "Página " + std::to_string(i / 2 + 1) + " de 12";
    EXPECT_EQ(texts[i].text, expected);
    EXPECT_NEAR(texts[i].x + print::TextMetrics::width(texts[i].font, texts[i].text), 2100, 0.01);
    EXPECT_EQ(texts[i + 1].text, expected);
    EXPECT_DOUBLE_EQ(texts[i + 1].x, 100);
  }
}

// A ticket's page height is set at Begin from its line count: (10 + 80) * 38 = 3420, and
// nRowEndDatas starts at 0. End trims the single page to the last row reached and keeps the width
// of 800 set before Begin.
TEST_F(PrintDeviceTest, TicketStartsAtLinesPlusEightyRowsAndEndsAtTheLastRow) {
  noravik::testing::guiApp();
  testing::LinesDocument ticket(10);
  ticket.lPrint = false;
  ticket.SetPaperSize("Ticket");
  ticket.SetPageWidth(800);
  ticket.Begin();
  EXPECT_DOUBLE_EQ(ticket.nPageHeight, (10 + 80) * 38.0);
  EXPECT_EQ(ticket.nRowEndDatas, 0);
  ticket.Print(1);
  const double lastRow = ticket.nYPos;
  ticket.End();
  ASSERT_EQ(ticket.pages().pages.size(), 1u);
  EXPECT_DOUBLE_EQ(ticket.pages().pages[0].height, lastRow);
  EXPECT_DOUBLE_EQ(ticket.pages().pages[0].width, 800);
}

// With 200 lines the ticket stays one page, taller than half of the (200 + 80) * 38 computed at
// Begin, and its templates print only once.
TEST_F(PrintDeviceTest, ALongTicketGrowsInsteadOfBreakingPages) {
  testing::LinesDocument ticket(200);
  ticket.lPrint = false;
  ticket.SetPaperSize("Ticket");
  ticket.SetPageWidth(800);
  ticket.Begin();
  ticket.Print(1);
  ticket.End();
  ASSERT_EQ(ticket.pages().pages.size(), 1u);
  EXPECT_GT(ticket.pages().pages[0].height, (200 + 80) * 38.0 / 2);
  EXPECT_EQ(ticket.templatesPrinted, 1);
}

// ImgPaint looks names up under DIR_IMAGENES, accepting backslashes and another letter case. Names
// that climb out of the folder, a missing file and a full path outside it all draw nothing, so
// only the first call adds an image.
TEST_F(PrintDeviceTest, ImagesAreTakenFromTheImagesFolderOnly) {
  TempDir dir;
  fs::create_directories(dir / "imagenes/Sellos");
  QImage seal(96, 48, QImage::Format_RGB32);
  seal.fill(Qt::red);
  // 3780 dots per metre is 96 dots per inch, the resolution the expected sizes below rest on.
  seal.setDotsPerMeterX(3780);
  seal.setDotsPerMeterY(3780);
  ASSERT_TRUE(seal.save(QString::fromStdString((dir / "imagenes/Sellos/Cancelado.png").string())));
  ASSERT_TRUE(seal.save(QString::fromStdString((dir / "fuera.png").string())));
  foundation::ZSETAPPDATA("DIR_IMAGENES", core::Value((dir / "imagenes").string() + "/"));
  Recorder device;
  device.Begin();
  device.StartPage();
  for (const char* name :
       {"Sellos\\CANCELADO.PNG", "../fuera.png", "Sellos/../../fuera.png", "no-existe.png"})
    device.ImgPaint(name, 100, 500);
  device.ImgPaint((dir / "fuera.png").string(), 100, 500);
  device.EndPage();
  std::vector<print::ImageOp> images;
  for (const auto& op : device.pages().pages[0].ops)
    if (auto* i = std::get_if<print::ImageOp>(&op)) images.push_back(*i);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_NEAR(images[0].w, 254, 0.5);  // 96 pixels at 96 dpi: one inch
  EXPECT_NEAR(images[0].h, 127, 0.5);
  // nYPos moves to the image's bottom edge: row 500 plus its height of 127.
  EXPECT_NEAR(device.nYPos, 500 + 127, 0.5);
}

// A QR code is drawn as fill rectangles. Their bounds must be square and about the box height of
// 300, quiet zone included, and centred in the 600-wide box starting at 100, so the centre is 400.
// Kind 12 draws nothing and returns false.
TEST_F(PrintDeviceTest, QrCodesAreSquareAndCentredInTheirBoxAndUnknownKindsDrawNothing) {
  Recorder device;
  device.Begin();
  device.StartPage();
  EXPECT_TRUE(device.PrintBarCode("https://verificacfdi.facturaelectronica.sat.gob.mx/?id=1&re=ÑAÑ", 100,
                                  1000, 600, 300, 0, 259));
  EXPECT_FALSE(device.PrintBarCode("123", 100, 1000, 600, 300, 0, 12));
  device.EndPage();
  // The bounds start inverted so the first fill sets all four.
  double left = 1e9, right = 0, top = 1e9, bottom = 0;
  for (const auto& op : device.pages().pages[0].ops)
    if (auto* f = std::get_if<print::FillOp>(&op)) {
      left = std::min(left, f->x);
      right = std::max(right, f->x + f->w);
      top = std::min(top, f->y);
      bottom = std::max(bottom, f->y + f->h);
    }
  EXPECT_NEAR(right - left, bottom - top, 0.01);
  EXPECT_NEAR(bottom - top, 300, 30);  // the quiet zone is inside the box
  EXPECT_NEAR((left + right) / 2, 400, 0.01);
}

// Through GenPDF, 120 lines become three pages of 50 lines each, every page carrying the title
// header and column titles. The job title becomes the PDF title, qpdf must find the file well
// formed, and every Liberation font must be embedded.
TEST_F(PrintDeviceTest, OneHundredTwentyLinesMakeThreePagesWithHeaderAndTitlesOnEach) {
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler-utils";
  TempDir dir;
  testing::LinesDocument doc(120);
  doc.cJobTitle = "Factura F-1";
  ASSERT_TRUE(doc.GenPDF("F-1", (dir.path().string() + "/"))) << doc.lastError();
  const std::string pdf = (dir / "F-1.pdf").string();
  auto info = runCommand({"/usr/bin/pdfinfo", pdf});
  EXPECT_NE(info.output.find("Pages:           3"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Producer:        Noravik"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("Title:           Factura F-1"), std::string::npos) << info.output;
  EXPECT_EQ(runCommand({"/usr/bin/qpdf", "--check", pdf}).exitCode, 0);
  for (int page = 1; page <= 3; ++page) {
    auto text = runCommand({"/usr/bin/pdftotext", "-layout", "-f", std::to_string(page), "-l",
                            std::to_string(page), pdf, "-"})
                    .output;
    EXPECT_NE(text.find("FACTURA F-1"), std::string::npos) << page;
    EXPECT_NE(text.find("Descripción"), std::string::npos) << page;
    const auto first = text.find("Línea ");
    ASSERT_NE(first, std::string::npos);
    const int firstLine = std::stoi(text.substr(first + std::string("Línea ").size()));
    // (page - 1) * 50 + 1 gives 1, 51 and 101 for pages one to three.
    EXPECT_EQ(firstLine, (page - 1) * 50 + 1) << text;
  }
  auto fonts = runCommand({"/usr/bin/pdffonts", pdf}).output;
  EXPECT_NE(fonts.find("LiberationSans"), std::string::npos) << fonts;
  // The column of the "emb" heading in pdffonts' header is used as an offset into each font's row,
  // where it reads that font's embedded flag.
  const auto emb = fonts.find("emb");
  for (size_t at = fonts.find("Liberation"); at != std::string::npos; at = fonts.find("Liberation", at + 1))
    EXPECT_EQ(fonts.substr(fonts.rfind('\n', at) + 1 + emb, 3), "yes") << fonts;
  // Templates print once per page: three in all.
  EXPECT_EQ(doc.templatesPrinted, 3);
}

// Counts what a page break asks of the document.
struct Flow : Recorder {
  // Counters for each page-break hook, so a test can see which hooks a break called.
  int templates = 0, headers = 0, titles = 0;
  void PrintTemplates() override { ++templates; }
  void PrintHeader() override { ++headers; }
  void PrintTitles(int) override { ++titles; }
};

// Skip breaks the page at the grid bottom only while lDepart is set, and always when the row
// passes the page height. The new page resumes at nInitDataRow, 700 here, after templates, header
// and titles have each run once.
TEST_F(PrintDeviceTest, RowsPastTheGridBottomOrThePageStartANewPageAtTheFirstDataRow) {
  Flow flow;
  flow.Begin();
  flow.StartPage();
  flow.nInitDataRow = 700;
  flow.nBottomDeparts = 1000;
  flow.SetRow(995);
  flow.Skip(1);  // no grid printing: the grid bottom does not count
  EXPECT_EQ(flow.pages().pages.size(), 0u);
  flow.lDepart = true;
  flow.SetRow(995);
  flow.Skip(1);
  EXPECT_EQ(flow.pages().pages.size(), 1u);
  EXPECT_DOUBLE_EQ(flow.nYPos, 700);
  // The grid goes on under the page's templates, header and titles.
  EXPECT_EQ(std::tuple(flow.templates, flow.headers, flow.titles), std::tuple(1, 1, 1));
  flow.lDepart = false;
  flow.SetRow(flow.nPageHeight - 1);
  // The third argument false keeps templates from printing on this break, so only the page count
  // grows. NextPageBody then breaks again and leaves the column back at the margin.
  flow.Skip(1, true, false);  // past the page, without templates
  EXPECT_EQ(flow.pages().pages.size(), 2u);
  EXPECT_EQ(flow.templates, 1);
  flow.NextPageBody();
  EXPECT_EQ(flow.pages().pages.size(), 3u);
  EXPECT_EQ(std::tuple(flow.templates, flow.headers, flow.titles), std::tuple(2, 2, 2));
  EXPECT_DOUBLE_EQ(flow.nCurrCol, flow.nXOffSet);
}

// TextOut draws at nXOffSet plus the column (40 + 100 = 140) and then skips a row, returning 1.
// Empty text returns 0, and a call whose print flag is false still returns 1 but draws nothing.
TEST_F(PrintDeviceTest, TextOutStartsAtTheMarginAndEmptyOrUnprintedTextDrawsNothing) {
  Recorder device;
  device.Begin();
  device.StartPage();
  device.nXOffSet = 40;
  EXPECT_EQ(device.TextOut(100, ""), 0);
  EXPECT_EQ(device.TextOut(100, "oculto", 0, 0, 0, false, false), 1);
  const double row = device.nYPos;
  EXPECT_EQ(device.TextOut(100, "Folio:"), 1);
  EXPECT_NEAR(device.nYPos, row + device.nHeightRow, 1e-9);
  device.EndPage();
  auto texts = device.texts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "Folio:");
  EXPECT_DOUBLE_EQ(texts[0].x, 140);
  EXPECT_DOUBLE_EQ(device.nCurrCol, device.nXOffSet);  // the row skip went back to the margin
}

// Colours are Windows-style integers with red in the low byte, so 255 is red and 128 << 16 blue,
// which the name "AZUL" also gives. SetTextColor answers the previous colour. A colour passed to a
// single DevOut call applies to that call only, and the next call returns to red.
TEST_F(PrintDeviceTest, ColoursAreWindowsIntegersOrNamesAndOneOutputsColourIsRestored) {
  foundation::ZSETAPPDATA("REPORTES_TextoColor", core::Value(8421504));  // grey
  Recorder device;
  device.Begin();
  device.StartPage();
  device.DevOut(100, core::Value("gris"));
  EXPECT_EQ(device.SetTextColor(core::Value(255)), 8421504);
  device.DevOut(100, core::Value("rojo"));
  device.DevOut(100, core::Value("azul"), {}, true, 0, false, 0, false, core::Value("AZUL"));
  device.DevOut(100, core::Value("rojo otra vez"));
  device.EndPage();
  auto texts = device.texts();
  ASSERT_EQ(texts.size(), 4u);
  EXPECT_EQ(texts[0].color, 8421504u);
  EXPECT_EQ(texts[1].color, 255u);
  EXPECT_EQ(texts[2].color, 128u << 16);
  EXPECT_EQ(texts[3].color, 255u);
}

// The seal file under DIR_IMAGENES, given here without a trailing separator, is stamped once on
// each page, scaled to 80% of the page width and placed 10% in from the left edge.
TEST_F(PrintDeviceTest, TheSealIsStampedOnEveryPageAtFourFifthsOfThePaper) {
  TempDir dir;
  QImage seal(40, 20, QImage::Format_ARGB32);
  seal.fill(Qt::red);
  ASSERT_TRUE(seal.save(QString::fromStdString((dir / "Cancelado.gif.png").string())));
  foundation::ZSETAPPDATA("DIR_IMAGENES", core::Value(dir.path().string()));
  Recorder device;
  device.cSealFile = "Cancelado.gif.png";
  device.Begin();
  device.StartPage();
  device.NextPage();
  device.EndPage();
  ASSERT_EQ(device.pages().pages.size(), 2u);
  for (const auto& page : device.pages().pages) {
    int stamps = 0;
    for (const auto& op : page.ops)
      if (auto* i = std::get_if<print::ImageOp>(&op)) {
        ++stamps;
        EXPECT_NEAR(i->w, page.width * 0.8, 1e-9);
        EXPECT_NEAR(i->x, page.width * 0.1, 1e-9);
      }
    EXPECT_EQ(stamps, 1);
  }
}

// PDF_Clave holds the owner password as protected by SecretStore, with the config home pointed
// into the temporary folder. qpdf must accept the plain password as the owner password, and
// PDF_PermiteCopiar allows extraction while modification stays forbidden.
TEST_F(PrintDeviceTest, ThePdfOwnerPasswordComesFromItsProtectedSetting) {
  if (!fs::exists("/usr/bin/qpdf")) GTEST_SKIP() << "sin qpdf";
  TempDir dir;
  noravik::testing::ScopedEnv config("XDG_CONFIG_HOME", (dir / "config").c_str());
  const crypto::SecretStore store(crypto::SecretStore::defaultKeyFile());
  const std::string stored = store.protect("clave-del-dueño", "PDF/Clave");
  // The stored value must not contain the plain password in readable form.
  ASSERT_EQ(stored.find("clave"), std::string::npos);
  foundation::ZSETAPPDATA("PDF_Clave", core::Value(stored));
  foundation::ZSETAPPDATA("PDF_PermiteCopiar", core::Value(true));
  testing::LinesDocument doc(3);
  ASSERT_TRUE(doc.GenPDF((dir / "F-9").string())) << doc.lastError();
  auto shown = runCommand(
      {"/usr/bin/qpdf", "--password=clave-del-dueño", "--show-encryption", (dir / "F-9.pdf").string()});
  EXPECT_NE(shown.output.find("Supplied password is owner password"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("extract for any purpose: allowed"), std::string::npos) << shown.output;
  EXPECT_NE(shown.output.find("modify anything: not allowed"), std::string::npos) << shown.output;
}

// With both preview and PDF requested, End writes cPDFFile with ".pdf" added and opens no preview
// window.
TEST_F(PrintDeviceTest, APreviewAskedForAPdfWritesItAndShowsNoWindow) {
  TempDir dir;
  testing::LinesDocument doc(60);
  doc.lPreView = true;
  doc.lToPDF = true;
  doc.cPDFFile = (dir / "vista").string();
  doc.Begin();
  doc.Print(1);
  doc.End();  // a window would wait here for the user
  EXPECT_TRUE(doc.lastError().empty()) << doc.lastError();
  // The "%PDF-" header is enough to show a PDF was written.
  EXPECT_EQ(readFile(dir / "vista.pdf").substr(0, 5), "%PDF-");
}

// A name with "../" is refused before anything is written: GenPDF returns false with a "no válido"
// error, the file outside keeps its content and the output folder stays empty.
TEST_F(PrintDeviceTest, ARefusedPdfNameTouchesNoFile) {
  TempDir dir;
  fs::create_directories(dir / "pdf");
  noravik::testing::writeFile(dir / "victima.pdf", "x");
  testing::LinesDocument doc(3);
  EXPECT_FALSE(doc.GenPDF("../victima", (dir / "pdf").string() + "/"));
  EXPECT_NE(doc.lastError().find("no válido"), std::string::npos);
  EXPECT_EQ(readFile(dir / "victima.pdf"), "x");
  EXPECT_TRUE(fs::is_empty(dir / "pdf"));
}

}  // namespace
}  // namespace noravik::printing
