// The page engine printing a compiled format through the real drawing object into a PDF.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "form_docs.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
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

}  // namespace
}  // namespace noravik::printing
