/*
 * Supplies the help menu's pieces from the application settings and opens the help pages in the
 * browser. Every setting is read through appdataGet, and every address the menu receives first
 * passes httpsAddress. The pages carried as Qt resources are copied into a folder and opened from
 * there as a file URL. ShowHelp joins the steps: it installs into the system folder's "Ayuda"
 * subfolder, swaps in the requested page when that file exists, and turns each failure into a
 * message box rather than an exception.
 */
#include "shell/help.h"

#include <QDirIterator>
#include <QFile>
#include <QUrl>

#include "foundation/boxes/message_box.h"
#include "foundation/boxes/web_view.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"

namespace noravik::shell {

namespace fs = std::filesystem;
using foundation::appdataGet;

namespace {

// Qt resource folder whose files installHelpPages copies out, one file per resource.
constexpr const char* kHelpResources = ":/noravik/ayuda";

// A missing or unreadable file reads as empty text, so installHelpPages writes it unless the
// resource is empty as well.
std::string readAll(const fs::path& file) {
  QFile f(QString::fromStdString(file.string()));
  if (!f.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = f.readAll();
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

}  // namespace

std::string httpsAddress(std::string_view text) {
  const std::string address(foundation::trimBlanks(text));
  for (unsigned char c : address)
    if (c <= 0x20 || c == 0x7f) return {};
  const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
  if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() ||
      !url.userInfo().isEmpty())
    return {};
  // The trimmed text is answered as the user wrote it, not QUrl's rewritten form.
  return address;
}

std::vector<WebLink> webLinks() {
  std::vector<WebLink> links;
  for (int i = 1; i <= 5; ++i) {
    const std::string setting = "AYUDA_Enlace" + std::to_string(i);
    const std::string value = appdataGet<std::string>(setting, "");
    if (value.empty()) continue;
    const size_t bar = value.find('|');
    const std::string caption(foundation::trimBlanks(std::string_view(value).substr(0, bar)));
    const std::string address =
        bar == std::string::npos ? std::string() : httpsAddress(std::string_view(value).substr(bar + 1));
    if (caption.empty() || address.empty()) {
      foundation::LOGDEBUG("Liga de ayuda omitida (" + setting + "): se espera \"Título|https://...\"");
      continue;
    }
    links.push_back({caption, address});
  }
  return links;
}

std::string makerPage() {
  return httpsAddress(appdataGet<std::string>("AYUDA_Pagina", ""));
}

std::string noticeText(int year) {
  const std::string notice(foundation::trimBlanks(appdataGet<std::string>("AYUDA_Aviso", "Noravik")));
  return (notice.empty() ? std::string("Noravik") : notice) + " " + std::to_string(year);
}

fs::path installHelpPages(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  // Raised as core::Error, which ShowHelp catches and reports.
  if (ec) throw core::Error("No se pudo crear la carpeta " + folder.string() + ": " + ec.message(), "Ayuda");
  QDirIterator it(QString::fromLatin1(kHelpResources), QDir::Files);
  while (it.hasNext()) {
    const QString resource = it.next();
    QFile in(resource);
    // A resource that cannot be opened is skipped and leaves the others unaffected.
    if (!in.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = in.readAll();
    const std::string content(bytes.constData(), static_cast<size_t>(bytes.size()));
    const fs::path target = folder / it.fileName().toStdString();
    // Only a file whose bytes differ is rewritten, so a second call over an up-to-date folder
    // writes nothing.
    if (readAll(target) != content) core::replaceFileDurably(target, content);
  }
  // The index path is answered even when no resource of that name was copied.
  return folder / "index.html";
}

std::string helpPageOf(const std::vector<std::string>& classes) {
  // Matching is exact and case-sensitive. The first name in `classes` that has a page wins, so the
  // focused widget's own class outranks the windows around it.
  static const std::pair<const char*, const char*> pages[] = {
      {"TFactura", "primera_factura.html"},      {"TFacturas", "primera_factura.html"},
      {"TNotaCredito", "primera_nota.html"},     {"tNotasCredito", "primera_nota.html"},
      {"TMultiPagos", "primer_pago.html"},       {"TPagosCFDi", "primer_pago.html"},
      {"TSysCertificado", "certificado.html"},   {"TParamCertificado", "certificado.html"},
      {"TPacConfigCFD", "proveedor.html"},
      {"TClientes", "primera_factura.html"},     {"tFrmEditClie", "primera_factura.html"},
  };
  for (const std::string& name : classes)
    for (const auto& [window, page] : pages)
      if (name == window) return page;
  return "ventana_principal.html";
}

bool ShowHelp(const std::string& page) {
  try {
    // An empty Dir_Sistema leaves a relative "Ayuda" folder under the working directory.
    const fs::path system = appdataGet<std::string>("Dir_Sistema", "");
    fs::path index = installHelpPages(system / "Ayuda");
    // A page that was not installed is ignored, and the table of contents opens instead.
    if (!page.empty() && fs::exists(index.parent_path() / page)) index = index.parent_path() / page;
    if (foundation::WWWTOLVANEMX(
            QUrl::fromLocalFile(QString::fromStdString(index.string())).toString().toStdString()))
      return true;
    foundation::ZMSGSTOP("No se pudo abrir la ayuda en el navegador:\r\n" + index.string(), "Ayuda");
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("No se pudo preparar la ayuda:\r\n") + e.what(), "Ayuda");
  }
  return false;
}

}  // namespace noravik::shell
