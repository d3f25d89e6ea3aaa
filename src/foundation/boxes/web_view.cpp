/*
 * Opens web addresses with the desktop's opener and shows text or HTML documents in a Qt text
 * browser dialog that deletes itself once closed. The modal dialog runs its own loop and nothing
 * is returned; the modeless one is shown and handed back to the caller, who must not delete it.
 */
#include "foundation/boxes/web_view.h"

#include <QDialog>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "platform/process/process.h"

namespace noravik::foundation {

bool WWWTOLVANEMX(const std::string& url) {
  // An empty address is refused before the desktop opener is started, so it answers false without
  // running anything.
  return !url.empty() && process::openWithDesktop(url);
}

QDialog* ZSHOWDOCUMENT(const std::string& title, const std::string& content, bool html, QWidget* parent,
                       bool modal) {
  auto* dialog = new QDialog(parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowTitle(QString::fromStdString(title));
  dialog->resize(800, 600);
  auto* layout = new QVBoxLayout(dialog);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* browser = new QTextBrowser(dialog);
  browser->setObjectName(QStringLiteral("documento"));
  browser->setOpenExternalLinks(true);
  if (html) {
    browser->setHtml(QString::fromStdString(content));
  } else {
    browser->setPlainText(QString::fromStdString(content));
  }
  layout->addWidget(browser);
  // With WA_DeleteOnClose set, the dialog is gone once exec returns, which is why the modal path
  // answers nullptr.
  if (modal) {
    dialog->exec();
    return nullptr;
  }
  dialog->show();
  return dialog;
}

}  // namespace noravik::foundation
