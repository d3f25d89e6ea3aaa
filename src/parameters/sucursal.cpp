/*
 * Builds the Sucursal settings page on the generic parameter page and adds a row of two buttons
 * under its fields. One button browses for a folder and writes it into the price server field. The
 * other opens the server's data folder, as carpetaServidorPrecios derives it, through
 * abrirCarpeta. abrirCarpeta is a replaceable member, so the check can run without a desktop. The
 * buttons' enabled state follows the server field and the two check boxes.
 */
#include "parameters/sucursal.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QUrl>
#include <QVBoxLayout>

#include "foundation/boxes/message_box.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"

namespace noravik::parameters {

namespace fs = std::filesystem;

// Blanks and tabs are trimmed first. "\\" is prefixed unless the text already starts with "\\" or
// "/", and the path is closed with the separator it starts with. The data folder is then appended
// when the path does not name it. Example: " srv1 " becomes "\\srv1\" followed by that folder;
// "/mnt/srv" becomes "/mnt/srv/" followed by it with forward slashes.
std::string carpetaServidorPrecios(std::string_view servidor) {
  const size_t a = servidor.find_first_not_of(" \t");
  if (a == std::string_view::npos) return {};
  std::string path(servidor.substr(a, servidor.find_last_not_of(" \t") - a + 1));
  if (path.rfind("\\\\", 0) != 0 && path.front() != '/') path = "\\\\" + path;
  const char separator = path.front() == '/' ? '/' : '\\';
  if (path.back() != '\\' && path.back() != '/') path += separator;
  if (path.find("Morvane\\Datos") == std::string::npos && path.find("Morvane/Datos") == std::string::npos)
    path += separator == '/' ? "Morvane/Datos/" : "Morvane\\Datos\\";
  return path;
}

TSysSucursal::TSysSucursal(const PaginaParametros& page, fs::path mainIni, fs::path satIni, QWidget* parent)
    : TSysPagina(page, std::move(mainIni), std::move(satIni), parent) {
  abrirCarpeta = [](const fs::path& folder) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(folder.string())));
  };
  // The field is looked up by its caption and may be absent; each use below checks for null.
  auto* server = qobject_cast<QLineEdit*>(control("Servidor de Precios:"));
  oBuscar = new QPushButton(QStringLiteral("..."), this);
  oBuscar->setToolTip(QStringLiteral("Buscar carpeta"));
  oVerificar = new QPushButton(QStringLiteral("Verificar Conexión"), this);
  connect(oBuscar, &QPushButton::clicked, this, [this, server] {
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Seleccione la carpeta donde se grabarán los XML:"),
        QString::fromStdString(
            foundation::localPath(foundation::appdataGet<std::string>("DIR_XML", "")).string()));
    // A cancelled dialog, or a page without the field, changes nothing. Otherwise the chosen
    // folder is written with a closing slash and the page is marked changed.
    if (chosen.isEmpty() || !server) return;
    server->setText(chosen + QStringLiteral("/"));
    changed();
  });
  connect(oVerificar, &QPushButton::clicked, this, [this] { VerificarConexion(); });
  // Browsing follows whether the server field is enabled; verifying follows whether the field has
  // text. This runs again whenever the field or either check box changes, and once now for the
  // initial state.
  auto follow = [this, server] {
    oBuscar->setEnabled(server && server->isEnabled());
    oVerificar->setEnabled(server && !server->text().trimmed().isEmpty());
  };
  if (server) connect(server, &QLineEdit::textChanged, this, follow);
  if (auto* update = qobject_cast<QCheckBox*>(control("Actualizar Precios")))
    connect(update, &QCheckBox::toggled, this, follow);
  if (auto* data = qobject_cast<QCheckBox*>(control("Datos de Sucursal")))
    connect(data, &QCheckBox::toggled, this, follow);
  follow();
  auto* line = new QHBoxLayout;
  line->addWidget(oBuscar);
  line->addWidget(oVerificar);
  line->addStretch();
  // The button row is inserted two items before the end of the page's main layout, above the last
  // two items the base page placed there.
  if (auto* main = qobject_cast<QVBoxLayout*>(layout())) main->insertLayout(main->count() - 2, line);
}

// An empty server gives an empty folder and answers false without a box. Otherwise the folder,
// converted to a local path, goes to abrirCarpeta. A missing opener or a failed open shows a box
// naming the derived folder.
bool TSysSucursal::VerificarConexion() {
  auto* server = qobject_cast<QLineEdit*>(control("Servidor de Precios:"));
  const std::string folder = carpetaServidorPrecios(server ? server->text().toStdString() : std::string());
  if (folder.empty()) return false;
  const fs::path local = foundation::localPath(folder);
  if (abrirCarpeta && abrirCarpeta(local)) return true;
  foundation::ZMSGSTOP("No se pudo abrir la carpeta del servidor:\r\n" + folder, "Sucursal");
  return false;
}

}  // namespace noravik::parameters
