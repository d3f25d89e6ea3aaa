/*
 * Tests the print preview window over a three-page TPrinter built by threePages. They cover
 * page-range validation, the print menu gated by user right 230 through an installed RightsUpTo,
 * page and zoom stepping clamped to their lists, PDF output, and cancelling it. The user rights
 * are global, so the rights test installs nullptr at its end.
 */
#include "ui/print_preview.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPrintPreviewWidget>
#include <QProgressDialog>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "gui_app.h"
#include "test_support.h"
#include "ui/tprinter.h"
#include "ui/user_rights.h"

namespace noravik::ui {
namespace {

// itemEnabled grants every right numbered up to last_, so 229 and 230 sit either side of the print
// menu's right.
class RightsUpTo : public UserRights {
 public:
  explicit RightsUpTo(int last) : last_(last) {}
  std::string userName() const override { return "CAJA"; }
  int level() const override { return 2; }
  bool isSupervisor() const override { return false; }
  bool itemEnabled(int right) const override { return right <= last_; }

 private:
  int last_;
};

// Calls guiApp first so the printer and later windows are created with an application present.
// Each page holds one text line and one frame box.
TPrinter threePages() {
  testing::guiApp();
  TPrinter printer;
  printer.title = "Factura F-1";
  for (int n = 1; n <= 3; ++n) {
    print::Page page;
    page.ops.push_back(print::TextOp{200, 300, print::Font{}, 0, "Página " + std::to_string(n)});
    page.ops.push_back(print::BoxOp{100, 100, 1959, 2594, 2, 5, 0, {}});
    printer.pages.pages.push_back(page);
  }
  return printer;
}

// A range is refused when from is below 1, to passes the page count, or from exceeds to. With 10
// pages, 10-10 passes but 3-11 and 0-2 fail.
TEST(PrintPreview, RangesOutsideTheDocumentOrReversedAreRefused) {
  const struct {
    int from, to;
    bool accepted;
  } cases[] = {{5, 3, false}, {1, 10, true}, {4, 4, true}, {0, 2, false}, {3, 11, false}, {10, 10, true}};
  for (const auto& c : cases)
    EXPECT_EQ(PrintPreviewWindow::acceptRange(c.from, c.to, 10), c.accepted) << c.from << "-" << c.to;
  PrintPreviewWindow window(threePages());
  // The same reversed range is refused on a real three-page window.
  EXPECT_FALSE(window.printRange(5, 3));
}

TEST(PrintPreview, ThePrintMenuIsOnlyForUsersWithRight230AndMailStaysHidden) {
  installUserRights(std::make_shared<RightsUpTo>(229));
  {
    PrintPreviewWindow window(threePages());
    EXPECT_EQ(window.printButton()->menu(), nullptr);
    EXPECT_FALSE(window.mailAction()->isVisible());
  }
  installUserRights(std::make_shared<RightsUpTo>(230));
  {
    PrintPreviewWindow window(threePages());
    ASSERT_NE(window.printButton()->menu(), nullptr);
    QStringList captions;
    for (QAction* a : window.printButton()->menu()->actions())
      if (!a->isSeparator()) captions << a->text();
    EXPECT_EQ(captions, (QStringList{"Todas las páginas", "Página actual", "Rango de páginas...",
                                     "Seleccionar impresora..."}));
  }
  installUserRights(nullptr);
}

TEST(PrintPreview, PagesAndZoomMoveWithinTheirLists) {
  PrintPreviewWindow window(threePages());
  EXPECT_EQ(window.pageCount(), 3);
  window.SetPage(2);
  EXPECT_EQ(window.currentPage(), 2);
  // Page 4 is past the last of three, so the current page stays at 2.
  window.SetPage(4);
  EXPECT_EQ(window.currentPage(), 2);
  EXPECT_EQ(window.zoomList()->count(), 10);
  // Zoom steps move by list index; the index is checked at both ends, so 10 cannot go smaller and
  // 500 cannot go larger.
  window.setZoomIndex(3);  // 100
  window.ZoomIn();
  EXPECT_EQ(window.zoomList()->currentText(), "150");
  window.ZoomOut();
  window.ZoomOut();
  EXPECT_EQ(window.zoomList()->currentText(), "50");
  window.setZoomIndex(6);  // 10, the smallest
  window.ZoomOut();
  EXPECT_EQ(window.zoomList()->currentText(), "10");
  window.setZoomIndex(0);  // 500, the largest
  window.ZoomIn();
  EXPECT_EQ(window.zoomList()->currentText(), "500");
}

TEST(PrintPreview, ThePdfButtonWritesEveryPage) {
  // Skipped when pdfinfo is missing; its "Pages:" line is used to count the PDF's pages.
  if (!std::filesystem::exists("/usr/bin/pdfinfo")) GTEST_SKIP() << "sin poppler-utils";
  testing::TempDir dir;
  PrintPreviewWindow window(threePages());
  ASSERT_TRUE(window.GenPDF(QString::fromStdString((dir / "vista.pdf").string())));
  auto info = testing::runCommand({"/usr/bin/pdfinfo", (dir / "vista.pdf").string()});
  EXPECT_NE(info.output.find("Pages:           3"), std::string::npos) << info.output;
}

// Cancelling the progress window while the pages are written discards the PDF: no file is left
// beside the target, and an earlier file of that name stays as it was.
TEST(PrintPreview, CancellingThePdfLeavesNoFile) {
  testing::TempDir dir;
  PrintPreviewWindow window(threePages());
  window.show();
  // The zero-delay timer fires only when events are processed inside GenPDF. While the progress
  // dialog is up, it checks that the dialog shows the title and that the view is disabled, then
  // cancels.
  auto cancelOnFirstPage = [&window] {
    QTimer::singleShot(0, &window, [&window] {
      auto* progress = window.findChild<QProgressDialog*>();
      ASSERT_NE(progress, nullptr);
      EXPECT_TRUE(progress->isEnabled());
      EXPECT_FALSE(window.view()->isEnabled());
      EXPECT_EQ(progress->labelText(), QStringLiteral("Factura F-1"));
      progress->cancel();
    });
  };
  const auto target = dir / "vista.pdf";
  cancelOnFirstPage();
  EXPECT_FALSE(window.GenPDF(QString::fromStdString(target.string())));
  EXPECT_TRUE(window.isEnabled());
  // With no earlier file, the cancelled run leaves the folder empty.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));

  ASSERT_TRUE(window.GenPDF(QString::fromStdString(target.string())));
  const std::string before = testing::readFile(target);
  cancelOnFirstPage();
  EXPECT_FALSE(window.GenPDF(QString::fromStdString(target.string())));
  EXPECT_EQ(testing::readFile(target), before);
  // With an earlier file, the cancelled run leaves its bytes unchanged and adds no second entry to
  // the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(TPrinter, AnUnknownPrinterNameKeepsTheCurrentPrinter) {
  testing::guiApp();
  TPrinter printer;
  const std::string before = printer.printerName();
  EXPECT_FALSE(printer.PrinterName("Default"));
  // An unknown name is reported as 0 and the printer in use stays as it was.
  EXPECT_EQ(printer.PrinterbyName("Default"), 0);
  EXPECT_EQ(printer.printerName(), before);
  EXPECT_FALSE(TPrinter().Preview());  // no pages: nothing to show
}

}  // namespace
}  // namespace noravik::ui
