// Prints to the queues of the private CUPS server the test fixture starts.
#include <cups/cups.h>
#include <gtest/gtest.h>
#include <sched.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "invoice_fixture.h"
#include "platform/print/display_list.h"
#include "test_support.h"
#include "ui/tprinter.h"

namespace noravik::printing {
namespace {

namespace fs = std::filesystem;
// The folder of the CUPS server's socket and of its out/ files, fixed at build time.
const fs::path kCups = NORAVIK_CUPS_DIR;

// Before anything asks CUPS (Qt's printer list does at start): this process talks to the private server.
const bool kServerSet = [] {
  // Runs during static initialisation, before main, and overwrites any CUPS_SERVER already set, so
  // every CUPS request from this process goes to the private socket.
  setenv("CUPS_SERVER", (kCups / "cups.sock").c_str(), 1);
  return true;
}();

class PrintQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kServerSet);
    // Without the socket the test is skipped rather than failed.
    if (!fs::exists(kCups / "cups.sock")) GTEST_SKIP() << "sin servidor CUPS privado (cupsd no instalado)";
    noravik::testing::guiApp();
    foundation::resetAppData();
  }
  // The queue's file once every job sent to it is done.
  static std::string jobsOf(const std::string& queue) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      cups_job_t* jobs = nullptr;
      // Counts the queue's active jobs, freeing the list on each pass, until none is left or 60
      // seconds have passed; after the deadline, whatever was written so far is read.
      const int active = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, queue.c_str(), 0, CUPS_WHICHJOBS_ACTIVE);
      cupsFreeJobs(active, jobs);
      if (active == 0 || std::chrono::steady_clock::now() > deadline) break;
      sched_yield();
    }
    return noravik::testing::readFile(kCups / "out" / (queue + ".out"));
  }
  // What a poppler tool (pdfinfo, pdftotext) says of a job that is a PDF.
  static std::string pdfTool(const std::string& tool, const std::string& job) {
    noravik::testing::TempDir dir;
    noravik::testing::writeFile(dir / "job.pdf", job);
    std::vector<std::string> command{"/usr/bin/" + tool, (dir / "job.pdf").string()};
    // "-" makes pdftotext write its text to standard output, which runCommand captures.
    if (tool == "pdftotext") command.push_back("-");
    return noravik::testing::runCommand(command).output;
  }
};

TEST_F(PrintQueueTest, PrintCommandSendsItsBytesUntouched) {
  PrintDevice device;
  device.SetPrinter("noravik-command");
  // The comma-separated hex text becomes three raw bytes, which must reach the queue file
  // unchanged.
  ASSERT_TRUE(device.PrintCommand("1D,56,30")) << device.lastError();
  EXPECT_EQ(jobsOf("noravik-command"), std::string("\x1D\x56\x30", 3));
}

TEST_F(PrintQueueTest, ATicketEndsWithThePaperCut) {
  foundation::ZSETAPPDATA("POS_CortarHoja", core::Value(true));
  foundation::ZSETAPPDATA("POS_Cortador", core::Value("1D,56,30"));
  testing::LinesDocument ticket(5);
  ticket.SetPrinter("noravik-ticket");
  ticket.SetPaperSize("Ticket");
  ticket.SetPageWidth(800);
  ticket.Begin();
  ticket.Print(1);
  // The y position after the last line is taken before End; the page height must equal it, so the
  // ticket page ends at its content.
  const double lastRow = ticket.nYPos;
  ticket.End();
  EXPECT_TRUE(ticket.lastError().empty()) << ticket.lastError();
  const std::string bytes = jobsOf("noravik-ticket");
  ASSERT_GT(bytes.size(), 3u);
  // With POS_CortarHoja true, the POS_Cortador bytes are the last three bytes of the job.
  EXPECT_EQ(bytes.substr(bytes.size() - 3), std::string("\x1D\x56\x30", 3));
  EXPECT_DOUBLE_EQ(ticket.pages().pages.at(0).height, lastRow);
}

TEST_F(PrintQueueTest, OneHundredTwentyLinesReachTheQueueAsThreePages) {
  testing::LinesDocument doc(120);
  doc.SetPrinter("noravik-raw");
  doc.Begin();
  doc.Print(1);
  doc.End();
  EXPECT_TRUE(doc.lastError().empty()) << doc.lastError();
  const std::string job = jobsOf("noravik-raw");
  ASSERT_EQ(job.substr(0, 5), "%PDF-");
  const std::string info = pdfTool("pdfinfo", job);
  EXPECT_NE(info.find("Pages:           3"), std::string::npos) << info;
}

TEST_F(PrintQueueTest, TheDrawerIsOpenedByAJobOfItsOwnKeepingThePrintersPages) {
  ui::TPrinter printer;
  ASSERT_TRUE(printer.PrinterName("noravik-drawer"));
  printer.pages.addPage(print::Page{});
  printer.pages.addPage(print::Page{});
  std::string error;
  // The drawer job is sent on its own, as a one-page PDF holding "A", while the printer's two
  // pages stay in place.
  ASSERT_TRUE(ABRIRCAJON(&printer, &error)) << error;
  EXPECT_EQ(printer.pages.pages.size(), 2u);
  const std::string job = jobsOf("noravik-drawer");
  ASSERT_EQ(job.substr(0, 5), "%PDF-");
  const std::string info = pdfTool("pdfinfo", job);
  EXPECT_NE(info.find("Pages:           1"), std::string::npos) << info;
  const std::string text = pdfTool("pdftotext", job);
  EXPECT_NE(text.find('A'), std::string::npos) << text;
}

}  // namespace
}  // namespace noravik::printing
