/*
 * Builds the PDF actions of a register's context menu from the rows whose PDF file exists, and
 * opens the WhatsApp dialog with those files. Files and folders are opened through the desktop's
 * default handler.
 */
#include "invoices/menu_pdf.h"

#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QUrl>

#include "foundation/text/chars.h"
#include "messaging/whatsapp_dialog.h"
#include "ui/edits.h"

namespace noravik::invoices {

namespace fs = std::filesystem;

namespace {

void openLocal(const fs::path& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

}  // namespace

QMenu& MENUPDF(QWidget* page, QMenu& menu, const std::vector<PdfFila>& filas, const std::string& mensaje,
               bool whatsApp) {
  std::vector<fs::path> archivos;
  std::string celular;
  for (const PdfFila& f : filas) {
    // The error_code overload keeps a missing or unreadable path from throwing; such rows are
    // simply skipped.
    std::error_code ec;
    if (f.pdf.empty() || !fs::is_regular_file(f.pdf, ec)) continue;
    archivos.push_back(f.pdf);
    // The mobile number comes from the first row that has an existing PDF and a non-blank number.
    if (celular.empty()) celular = std::string(foundation::trimBlanks(f.celular));
  }
  if (archivos.empty()) return menu;
  menu.addSeparator();
  // Each lambda captures copies, so it still works after filas is gone; the menu as context object
  // ends the connections along with it.
  QObject::connect(menu.addAction(QStringLiteral("Ubicación de PDF")), &QAction::triggered, &menu,
                   [folder = archivos.front().parent_path()] { openLocal(folder); });
  QObject::connect(menu.addAction(QStringLiteral("Abrir PDF")), &QAction::triggered, &menu, [archivos] {
    for (const fs::path& f : archivos) openLocal(f);
  });
  if (whatsApp)
    QObject::connect(menu.addAction(QStringLiteral("Enviar PDF por WhatsApp")), &QAction::triggered, &menu,
                     [page, celular, mensaje, archivos] { WHATSAPPSEND(page, celular, mensaje, archivos); });
  return menu;
}

void WHATSAPPSEND(QWidget* parent, const std::string& celular, const std::string& mensaje,
                  const std::vector<fs::path>& archivos) {
  messaging::zWhatsAppDialog dialog(archivos, parent);
  dialog.oCelular->setText(QString::fromStdString(celular));
  dialog.oMensaje->setPlainText(QString::fromStdString(mensaje));
  dialog.Activate();
}

}  // namespace noravik::invoices
