// The page engine printing a compiled format through the real drawing object into a PDF.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "form_docs.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "printed_figures.h"
#include "test_support.h"

namespace noravik::printing {
namespace {

namespace fs = std::filesystem;
using noravik::testing::runCommand;
using noravik::testing::TempDir;

std::string pageText(const std::string& pdf, int page) {
  return runCommand({"/usr/bin/pdftotext", "-layout", "-f", std::to_string(page), "-l", std::to_string(page),
                     pdf, "-"})
      .output;
}

TEST(PrintEnginePdf, AFormatOfOneHundredTwentyLinesMakesThreePagesRepeatingItsHeaderAndTitles) {
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler-utils";
  noravik::testing::guiApp();
  foundation::resetAppData();
  std::vector<std::string> messages;
  foundation::setMessageHook([&](std::string_view, std::string_view t) { messages.emplace_back(t); });

  testing::FormDocs docs(noravik::testing::sourceDir() / "tests/printing/data/invoice", "Factura.z");
  ASSERT_TRUE(docs.loaded) << ::testing::PrintToString(docs.errors);
  docs.addLines(120);
  docs.cJobTitle = "Factura F-1";
  TempDir dir;
  ASSERT_TRUE(docs.GenPDF("F-1", dir.path().string() + "/")) << docs.lastError();
  foundation::setMessageHook({});
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);

  const std::string pdf = (dir / "F-1.pdf").string();
  const auto info = runCommand({"/usr/bin/pdfinfo", pdf}).output;
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
  EXPECT_NE(info.find("Title:           Factura F-1"), std::string::npos) << info;

  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    const std::string text = pageText(pdf, page);
    for (const char* shown : {"PLANTILLA DE FACTURA", "FACTURA F-1", "Descripción", "Importe"})
      EXPECT_NE(text.find(shown), std::string::npos) << shown << "\n" << text;
    // The first line of each page follows the last of the page before: 1, 51, 101.
    const auto first = text.find("Línea ");
    ASSERT_NE(first, std::string::npos) << text;
    EXPECT_EQ(std::stoi(text.substr(first + std::string("Línea ").size())), (page - 1) * 50 + 1) << text;
    // Each page holds its 50 lines and no other.
    const int last = page * 50 < 120 ? page * 50 : 120;
    EXPECT_NE(text.find("Línea " + std::to_string(last) + " "), std::string::npos) << text;
    if (page < 3) {
      EXPECT_EQ(text.find("Línea " + std::to_string(last + 1) + " "), std::string::npos) << text;
    }
  }
  // The total (1 + ... + 120) and the footer close the last page only.
  EXPECT_EQ(pageText(pdf, 2).find("Fin del documento"), std::string::npos);
  const std::string last = pageText(pdf, 3);
  EXPECT_NE(last.find("7,260.00"), std::string::npos) << last;
  EXPECT_NE(last.find("Fin del documento"), std::string::npos) << last;

  const auto fonts = runCommand({"/usr/bin/pdffonts", pdf}).output;
  EXPECT_NE(fonts.find("Liberation"), std::string::npos) << fonts;
  const auto emb = fonts.find("emb");
  for (size_t at = fonts.find("Liberation"); at != std::string::npos; at = fonts.find("Liberation", at + 1))
    EXPECT_EQ(fonts.substr(fonts.rfind('\n', at) + 1 + emb, 3), "yes") << fonts;
}

// A user's own format gives a field its box and a rule, through the shipped command table: "Reduce"
// keeps a long name within its width and height (smaller, in the lines the box holds, cut with "…"
// only below the floor), "Divide" wraps it and moves the row below it, and a field without a rule
// prints as before.
TEST(PrintEnginePdf, AFieldKeepsToItsBoxByItsRule) {
  if (!fs::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler-utils";
  noravik::testing::guiApp();
  foundation::resetAppData();
  std::vector<std::string> messages;
  foundation::setMessageHook([&](std::string_view, std::string_view t) { messages.emplace_back(t); });
  TempDir dir;
  fs::copy_file(noravik::testing::sourceDir() / "resources/formats/CommandsVars.tolv",
                dir / "CommandsVars.tolv");
  const std::string name =
      "DISTRIBUIDORA DE REFACCIONES INDUSTRIALES Y AGRICOLAS DEL OCCIDENTE SOCIEDAD ANONIMA DE CAPITAL "
      "VARIABLE";
  noravik::testing::writeFile(dir / "Propio.z",
                              "Encabezado\r\n  Tamano 10\r\n"
                              "  Texto \"" +
                                  name +
                                  "\" Fila 100 Columna 100 Ancho 700 Alto 80 Ajuste \"Reduce\"\r\n"
                                  "  Texto \"Vecino\" Fila 100 Columna 820\r\n"
                                  "  Texto \"Recortado " +
                                  name +
                                  "\" Fila 300 Columna 100 Ancho 500 Ajuste \"Reduce\" Minimo 8\r\n"
                                  "  Texto \"Dividido " +
                                  name +
                                  "\" Fila 500 Columna 100 Ancho 700 Ajuste \"Divide\"\r\n"
                                  "  (:TextOut(100, \"Debajo\", , , , , , .F.))\r\n"
                                  "  Texto \"Sin regla \" + \"" +
                                  name +
                                  "\" Fila 900 Columna 100\r\n"
                                  "  Fila 1200\r\nFinEncabezado\r\n");
  testing::FormDocs docs(dir.path(), "Propio.z");
  ASSERT_TRUE(docs.loaded) << ::testing::PrintToString(docs.errors);
  ASSERT_TRUE(docs.GenPDF("propio", dir.path().string() + "/")) << docs.lastError();
  foundation::setMessageHook({});
  EXPECT_TRUE(messages.empty()) << ::testing::PrintToString(messages);
  const auto words = noravik::testing::pdfWords(
      runCommand({"/usr/bin/pdftotext", "-bbox", (dir / "propio.pdf").string(), "-"}).output);
  EXPECT_EQ(noravik::testing::overlappingWords(words), std::vector<std::string>{});
  const double mm = 72 / 25.4;  // points in a millimetre
  const auto line = [&](const std::string& first) {
    std::vector<noravik::testing::PdfWord> out;
    for (const auto& w : words)
      if (!out.empty() || w.text == first) out.push_back(w);
    return out;
  };
  // Reduced: every word within 10..80 mm across and 10..18 mm down, the whole name there.
  const auto reduced = line("DISTRIBUIDORA");
  std::vector<std::string> nameWords;
  std::istringstream in(name);
  for (std::string w; in >> w;) nameWords.push_back(w);
  ASSERT_GE(reduced.size(), nameWords.size());
  for (size_t i = 0; i < nameWords.size(); ++i) {
    EXPECT_EQ(reduced[i].text, nameWords[i]);
    EXPECT_GE(reduced[i].xMin, 10 * mm - 0.5) << reduced[i].text;
    EXPECT_LE(reduced[i].xMax, 80 * mm + 0.5) << reduced[i].text;
    EXPECT_LE(reduced[i].yMax, 18 * mm + 0.5) << reduced[i].text;
  }
  // Below the floor: one line of 50 mm that ends in an ellipsis.
  const auto cut = line("Recortado");
  ASSERT_FALSE(cut.empty());
  std::string cutLine;
  for (const auto& w : cut) {
    if (w.yMin > cut.front().yMax) break;
    cutLine += w.text + " ";
    EXPECT_LE(w.xMax, 60 * mm + 0.5) << w.text;
  }
  EXPECT_NE(cutLine.find("…"), std::string::npos) << cutLine;
  // Divided: two lines or more at 10 points, and "Debajo" under the last.
  const auto divided = line("Dividido");
  const auto below = line("Debajo");
  ASSERT_FALSE(divided.empty());
  ASSERT_FALSE(below.empty());
  double lowest = 0;
  for (const auto& w : divided)
    if (w.text != "Debajo" && w.yMin < below.front().yMin) lowest = std::max(lowest, w.yMax);
  EXPECT_GT(lowest - divided.front().yMax, 3 * mm);
  EXPECT_GE(below.front().yMin, lowest - 0.5);
  // Without a rule: one line, as a format written before the rules prints it.
  const auto plain = line("Sin");
  ASSERT_GE(plain.size(), 3u);
  EXPECT_NEAR(plain.back().yMin, plain.front().yMin, 0.5);
}

}  // namespace
}  // namespace noravik::printing
