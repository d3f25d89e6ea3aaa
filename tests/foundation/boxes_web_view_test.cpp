/*
 * Checks that WWWTOLVANEMX hands a page address to the desktop opener as one untouched argument,
 * and that ZSHOWDOCUMENT shows text in a dialog holding a QTextBrowser. FakeOpener puts an
 * xdg-open script first on PATH for the test's lifetime; the script appends each argument it
 * receives to a file, one per line, and PATH is restored when FakeOpener is destroyed.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDialog>
#include <QTextBrowser>
#include <cstdlib>

#include "foundation/boxes/web_view.h"
#include "gui_app.h"
#include "test_support.h"

namespace noravik::foundation {
namespace {

using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// Puts a recording "xdg-open" first on PATH for the life of the test.
struct FakeOpener {
  TempDir dir;
  // Captured before the constructor body changes PATH; an unset PATH becomes empty.
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  FakeOpener() {
    auto script = dir / "xdg-open";
    // Each argument goes on its own line, so an address split or expanded by a shell would show up
    // as extra or altered lines.
    writeFile(script, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + (dir / "args").string() +
                          "\"; done\n");
    // Execute permission is needed for the PATH lookup to run the script.
    chmod(script.c_str(), 0755);
    setenv("PATH", (dir.path().string() + ":" + oldPath).c_str(), 1);
  }
  ~FakeOpener() { setenv("PATH", oldPath.c_str(), 1); }
  std::string args() const { return readFile(dir / "args"); }
};

TEST(WebView, PagesOpenInTheDesktopBrowserAsOneArgument) {
  FakeOpener opener;
  // Carries &, $( ), ~, ; and / characters that a shell would act on.
  std::string url = "https://www.ejemplo.mx/tipo-cambio?fecha=01/02/2024&x=$(rm -rf ~);echo";
  EXPECT_TRUE(WWWTOLVANEMX(url));
  EXPECT_EQ(opener.args(), url + "\n");  // no shell saw it: every character arrives as written
  // An empty address is refused.
  EXPECT_FALSE(WWWTOLVANEMX(""));
}

TEST(WebView, DocumentsShowInsideAWindow) {
  noravik::testing::guiApp();
  // With the third argument false the markup is shown literally; with true, as at the Ayuda
  // dialog, it is rendered, so the plain text loses the tags and splits the heading and paragraph
  // with a newline.
  QDialog* d = ZSHOWDOCUMENT("Visor CFDI", "<cfdi:Comprobante Total=\"116.00\"/>", false, nullptr, false);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->windowTitle().toStdString(), "Visor CFDI");
  auto* browser = d->findChild<QTextBrowser*>();
  ASSERT_NE(browser, nullptr);
  EXPECT_EQ(browser->toPlainText().toStdString(), "<cfdi:Comprobante Total=\"116.00\"/>");  // shown as text
  EXPECT_TRUE(browser->openExternalLinks());
  d->close();
  QDialog* h = ZSHOWDOCUMENT("Ayuda", "<h1>Catálogos</h1><p>Descarga</p>", true, nullptr, false);
  EXPECT_EQ(h->findChild<QTextBrowser*>()->toPlainText().toStdString(), "Catálogos\nDescarga");
  h->close();
}

}  // namespace
}  // namespace noravik::foundation
