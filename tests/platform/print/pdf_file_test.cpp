#include "platform/print/pdf_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <sstream>

#include "painting_app.h"
#include "platform/print/display_list.h"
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

// pdffonts' report: every font row says "yes" in the "emb" column (the fifth from the end).
bool allFontsEmbedded(const std::string& report) {
  std::istringstream lines(report);
  std::string line;
  int rows = 0;
  while (std::getline(lines, line)) {
    if (line.starts_with("name") || line.starts_with("---") || line.empty()) continue;
    std::istringstream words(line);
    std::vector<std::string> w{std::istream_iterator<std::string>(words), {}};
    if (w.size() < 6 || w[w.size() - 5] != "yes") return false;
    ++rows;
  }
  return rows > 0;
}

bool havePoppler() {
  return fs::exists("/usr/bin/pdfinfo") && fs::exists("/usr/bin/qpdf");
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
  writePdf(twoPages(), file, PdfOptions{.title = "Factura F-1"});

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
