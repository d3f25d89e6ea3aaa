/*
 * Appends context-menu items to a register's list: PDF items over the selected rows' existing
 * files, and XML repair and SAT items enabled by what XmlMenuFila says of the current row. Each
 * item's action is a lambda connected to QAction::triggered with the menu as its context object,
 * so Qt drops the connection when the menu is destroyed. Lambdas that capture `doc` and `ctx` by
 * reference need both to live as long as the menu can fire.
 */
#include "documents/menu_pdf.h"

#include <QDesktopServices>
#include <QPlainTextEdit>
#include <QUrl>

#include "cfdi_services/reparacion_xml_ui.h"
#include "cfdi_services/sat_consulta.h"
#include "cfdi_xml/build_support.h"
#include "foundation/boxes/message_box.h"
#include "foundation/text/chars.h"
#include "messaging/whatsapp_dialog.h"
#include "ui/edits.h"

namespace noravik::documents {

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
    std::error_code ec;
    // Rows with an empty path or no regular file are skipped; the error_code overload keeps an
    // unreadable path from throwing.
    if (f.pdf.empty() || !fs::is_regular_file(f.pdf, ec)) continue;
    archivos.push_back(f.pdf);
    // The mobile number comes from the first row whose PDF exists and whose number is not blank.
    if (celular.empty()) celular = std::string(foundation::trimBlanks(f.celular));
  }
  if (archivos.empty()) return menu;
  menu.addSeparator();
  // The folder, list, number and message are captured by value, so the items keep working after
  // `filas` is gone.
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
  // The files go in at construction; the number and message are filled in before the dialog is
  // activated.
  messaging::zWhatsAppDialog dialog(archivos, parent);
  dialog.oCelular->setText(QString::fromStdString(celular));
  dialog.oMensaje->setPlainText(QString::fromStdString(mensaje));
  dialog.Activate();
}

namespace {

void addItem(QMenu& menu, const char* caption, bool enabled, std::function<void()> action) {
  QAction* a = menu.addAction(QString::fromUtf8(caption));
  a->setEnabled(enabled);
  QObject::connect(a, &QAction::triggered, &menu, std::move(action));
}

std::string providerOf(const cfdi_services::ContextoCfdi& ctx) {
  // The context's provider wins; the CFD_PAC setting is used only when the context names none.
  return ctx.pac.empty() ? cfdi_xml::setting("CFD_PAC") : ctx.pac;
}

}  // namespace

void MENUXMLREPARA(QWidget* page, QMenu& menu, cfdi_services::CfdiSource& doc,
                   cfdi_services::ContextoCfdi& ctx, const XmlMenuFila& fila,
                   const std::function<void()>& refresh) {
  // Any status other than "C" counts as in force for the repairs.
  const bool vigente = fila.status != "C";
  // "Recuperar XML" appears only when the provider's adapter handles RecoverCFDI, and stays
  // disabled for a general user.
  if (cfdi_services::adaptadorPAC("RecoverCFDI", providerOf(ctx)))
    addItem(menu, "Recuperar XML", !fila.general && vigente, [&doc, &ctx, refresh, n = fila.seleccionados] {
      cfdi_services::RECUPERAXML(doc, ctx, n);
      if (refresh) refresh();
    });
  addItem(menu, "Asignar XML", fila.supervisor && vigente && fila.cfdi, [&doc, page, refresh] {
    cfdi_services::asignarXml(doc, page);
    if (refresh) refresh();
  });
  addItem(menu, "Corregir XML", fila.supervisor && vigente && fila.cfdi,
          [&doc, page] { cfdi_services::corregirXml(doc, page); });
}

void MENUXMLSAT(QMenu& menu, cfdi_services::CfdiSource& doc, cfdi_services::ContextoCfdi& ctx,
                const XmlMenuFila& fila) {
  // The acknowledgement item appears only when the provider's adapter handles AcuseCancelado.
  if (cfdi_services::adaptadorPAC("AcuseCancelado", providerOf(ctx)))
    addItem(menu, "Acuse de Cancelación", fila.supervisor && fila.status == "C" && fila.stamped,
            [&doc, &ctx] { cfdi_services::ACUSECFDICANCELADO(doc, true, ctx); });
  addItem(menu, "Estatus en el SAT", fila.supervisor && fila.stamped, [&doc, &ctx] {
    // The SAT's answer is shown in an information box, with the title and text the query passes.
    cfdi_services::SATCONSULTA(
        doc, [](const std::string& titulo, const std::string& texto) { foundation::ZMSGINFO(texto, titulo); },
        ctx.ejecutor);
  });
}

}  // namespace noravik::documents
