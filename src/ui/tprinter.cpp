/*
 * Holds the recorded pages together with the chosen printer's name and paper size. It sends the
 * pages out three ways: straight to the printer through QPrinter in printPages, into a preview
 * window built from a copy of this object, or as raw bytes. Paper size and offsets are re-read
 * from the system whenever the printer changes. pdfOptions reads the PDF permissions and owner
 * password from the application settings.
 */
#include "ui/tprinter.h"

#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/crypto/secret_store.h"
#include "platform/print/painter.h"
#include "platform/print/raw_job.h"
#include "ui/focus_return.h"
#include "ui/print_preview.h"

namespace noravik::ui {

TPrinter::TPrinter() {
  name_ = defaultPrinterName();
  readPaper();
}

print::PdfOptions TPrinter::pdfOptions(const std::string& title) {
  using foundation::appdataGet;
  print::PdfOptions options;
  options.title = title;
  // Editing and copying are off and printing is on, unless the settings say otherwise.
  options.allowEdit = appdataGet<bool>("PDF_PermiteEditar", false);
  options.allowCopy = appdataGet<bool>("PDF_PermiteCopiar", false);
  options.allowPrint = appdataGet<bool>("PDF_PermiteImprimir", true);
  const std::string stored = appdataGet<std::string>("PDF_Clave", std::string());
  if (stored.empty()) return options;
  // A stored value that is not protected is logged but still passed to unprotect. Any failure is
  // logged, and the options go out without an owner password.
  try {
    if (!crypto::SecretStore::isProtected(stored))
      foundation::LOGDEBUG("La clave de los archivos PDF está sin proteger en la configuración.");
    options.ownerPassword =
        crypto::SecretStore(crypto::SecretStore::defaultKeyFile()).unprotect(stored, "PDF/Clave").reveal();
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("No se pudo leer la clave de los archivos PDF: ") + e.what());
  }
  return options;
}

std::vector<std::string> TPrinter::installedPrinters() {
  std::vector<std::string> names;
  for (const QString& n : QPrinterInfo::availablePrinterNames()) names.push_back(n.toStdString());
  return names;
}

std::string TPrinter::defaultPrinterName() {
  return QPrinterInfo::defaultPrinterName().toStdString();
}

bool TPrinter::PrinterName(std::string_view name) {
  if (PrinterbyName(name) == 0) return false;
  name_ = std::string(name);
  readPaper();
  return true;
}

// Answers the 1-based position among the installed printers, or 0 for an empty or unknown name;
// PrinterName treats 0 as a reason to keep the current printer.
int TPrinter::PrinterbyName(std::string_view name) const {
  if (name.empty()) return 0;
  const auto all = installedPrinters();
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == name) return static_cast<int>(i) + 1;
  return 0;
}

void TPrinter::readPaper() {
  if (name_.empty()) return;
  QPrinter printer(QPrinterInfo::printerInfo(QString::fromStdString(name_)), QPrinter::HighResolution);
  const QPageLayout layout = printer.pageLayout();
  const QRectF full = layout.fullRect(QPageLayout::Millimeter);
  const QRectF paint = layout.paintRect(QPageLayout::Millimeter);
  // Millimetres times ten give map units, so 210 mm becomes 2100. An empty page size keeps the
  // previous paper size; the offsets are the printable area's top and left margins.
  if (full.width() > 0 && full.height() > 0) {
    paperWidth_ = full.width() * 10;
    paperHeight_ = full.height() * 10;
  }
  offsetLeft_ = paint.left() * 10;
  offsetTop_ = paint.top() * 10;
}

bool TPrinter::printPages(int from, int to, std::string* error) {
  const int count = static_cast<int>(pages.pages.size());
  if (count == 0) return false;
  // Example: with 5 pages, 0 to 0 prints pages 1 to 5 and 3 to 9 prints 3 to 5, while 4 to 2
  // prints nothing.
  if (from <= 0) from = 1;
  if (to <= 0 || to > count) to = count;
  if (from > to) return false;
  QPrinter printer(QPrinterInfo::printerInfo(QString::fromStdString(name_)), QPrinter::HighResolution);
  printer.setDocName(QString::fromStdString(title));
  printer.setCopyCount(std::max(1, copies));
  printer.setFullPage(false);
  printer.setPageLayout(
      QPageLayout(print::qtPageSize(pages.pages[from - 1]), QPageLayout::Portrait, QMarginsF()));
  QPainter painter;
  if (!painter.begin(&printer)) {
    if (error) *error = "No se pudo abrir la impresora " + name_ + ".";
    return false;
  }
  // Pages are drawn in map units through this scale; at 600 dpi one unit is 600 / 254 ≈ 2.36
  // pixels. Without full page, the origin is the printable area's corner.
  const double perUnit = printer.resolution() / 254.0;
  for (int i = from; i <= to; ++i) {
    const print::Page& page = pages.pages[i - 1];
    // Each later page sets its own size before newPage starts it.
    if (i > from) {
      printer.setPageSize(print::qtPageSize(page));
      printer.newPage();
    }
    painter.save();
    painter.scale(perUnit, perUnit);
    print::paintPage(painter, page);
    painter.restore();
  }
  return painter.end();
}

bool TPrinter::Preview(bool modal, QWidget* parent) {
  if (pages.pages.empty()) return false;
  // The window gets its own copy of this printer and deletes itself when closed. A modal run
  // returns after the window closes; a non-modal one returns at once.
  auto* window = new PrintPreviewWindow(*this, parent);
  window->setAttribute(Qt::WA_DeleteOnClose);
  if (modal) {
    const FocusReturn back;  // the window that printed stays the one in use
    window->setWindowModality(Qt::ApplicationModal);
    window->showMaximized();
    window->exec();
  } else {
    window->showMaximized();
  }
  return true;
}

bool TPrinter::sendRaw(std::string_view bytes, std::string* error) {
  return print::sendRawJob(name_, title, bytes, error);
}

}  // namespace noravik::ui
