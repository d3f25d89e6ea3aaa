/*
 * Edits the [DIR] entries of the main INI. The constructor loads the seven entries into edits,
 * then connects the server edit to propose the system folder, and the system edit to propose the
 * other five. subFolder and withSeparator keep whichever separator the typed folder already uses.
 * "Aceptar" writes all seven keys in a single set call and closes with 1 only when the write
 * succeeded; "Cancelar" closes with 2.
 */
#include "shell/data_folders.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

#include "foundation/boxes/message_box.h"
#include "foundation/boxes/style.h"
#include "foundation/settings/ini_file.h"
#include "ui/buttons.h"

namespace noravik::shell {

namespace {

constexpr const char* kSection = "DIR";

// "\" is chosen only when the folder has a backslash and no slash, so "C:\a/b" gives "/".
char separatorOf(std::string_view folder) {
  return folder.find('\\') != std::string_view::npos && folder.find('/') == std::string_view::npos ? '\\'
                                                                                                   : '/';
}

std::string withSeparator(std::string folder) {
  // An empty folder stays empty; "C:\Datos" becomes "C:\Datos\".
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += separatorOf(folder);
  return folder;
}

}  // namespace

std::string subFolder(std::string_view base, std::string_view name) {
  std::string folder(base);
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  return folder + separatorOf(base) + std::string(name);
}

TDirDatos::TDirDatos(std::filesystem::path mainIni, QWidget* parent)
    : ui::TForm(parent), ini_(std::move(mainIni)) {
  setObjectName(QStringLiteral("TDirDatos"));
  setWindowTitle(QStringLiteral("Datos"));
  resize(511, 283);
  auto* grid = new QGridLayout(this);
  auto* banner = new QLabel(QStringLiteral("Directorio de Datos:"), this);
  banner->setFont(QFont(QStringLiteral("MS Sans Serif"), 14));
  banner->setStyleSheet(foundation::bannerStyle(foundation::msgColours(1)));
  grid->addWidget(banner, 0, 0, 1, 3);

  struct Row {
    ui::TEdit** edit;
    const char* caption;
    const char* key;
  };
  const Row rows[] = {{&oServer, "Servidor:", "Servidor"},  {&oSistema, "Sistema:", "Sistema"},
                      {&oDatos, "Datos:", "Datos"},         {&oFormatos, "Formatos:", "Formatos"},
                      {&oDrivers, "Drivers:", "Drivers"},   {&oUsuarios, "Usuarios:", "Usuarios"},
                      {&oImagenes, "Imágenes:", "Imagenes"}};
  const foundation::TIni ini(ini_);
  // The textChanged handlers connected below check loading_.
  loading_ = true;
  int line = 1;
  for (const Row& row : rows) {
    auto* edit = new ui::TEdit(this);
    edit->setObjectName(QString::fromLatin1(row.key));
    // A missing entry shows as an empty edit.
    edit->setText(QString::fromStdString(ini.entry(kSection, row.key).value_or("")));
    *row.edit = edit;
    auto* browseButton = new ui::TButton(QStringLiteral("..."), this);
    const bool server = row.edit == &oServer;
    connect(browseButton, &QPushButton::clicked, this, [this, edit, server] {
      browse(edit, server ? QStringLiteral("Servidor de Datos") : QStringLiteral("Directorio de Datos"));
    });
    grid->addWidget(new QLabel(QString::fromUtf8(row.caption), this), line, 0);
    grid->addWidget(edit, line, 1);
    grid->addWidget(browseButton, line, 2);
    ++line;
  }
  loading_ = false;

  connect(oServer, &QLineEdit::textChanged, this, [this](const QString& server) {
    // textChanged also fires for browse() and for this handler's own setText calls, so the
    // proposals chain. For example, "\\SERVIDOR" proposes "\\SERVIDOR\Morvane", and that proposes
    // "\\SERVIDOR\Morvane\Datos" and the other four.
    if (!loading_) oSistema->setText(QString::fromStdString(subFolder(server.toStdString(), "Morvane")));
  });
  connect(oSistema, &QLineEdit::textChanged, this, [this](const QString& system) {
    if (loading_) return;
    const std::string base = system.toStdString();
    oDatos->setText(QString::fromStdString(subFolder(base, "Datos")));
    oFormatos->setText(QString::fromStdString(subFolder(base, "Formatos")));
    oDrivers->setText(QString::fromStdString(subFolder(base, "Drivers")));
    oUsuarios->setText(QString::fromStdString(subFolder(base, "Usuarios")));
    oImagenes->setText(QString::fromStdString(subFolder(base, "Imagenes")));
  });

  const QFont buttonFont(QStringLiteral("Arial Narrow"), 12);
  oBtnAceptar = foundation::makeOkButton(this, foundation::okCaption(), buttonFont);
  oBtnAceptar->setDefault(true);
  oBtnCancelar = foundation::makeCancelButton(this, foundation::cancelCaption(), buttonFont);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(oBtnAceptar);
  buttons->addWidget(oBtnCancelar);
  grid->addLayout(buttons, line, 0, 1, 3);
  connect(oBtnAceptar, &QPushButton::clicked, this, [this] {
    if (Save()) done(1);
  });
  connect(oBtnCancelar, &QPushButton::clicked, this, [this] { done(2); });
}

void TDirDatos::browse(ui::TEdit* edit, const QString& title) {
  // A cancelled dialog returns an empty string, which leaves the edit unchanged.
  const QString chosen = QFileDialog::getExistingDirectory(this, title, edit->text());
  if (!chosen.isEmpty()) edit->setText(chosen);
}

bool TDirDatos::Save() {
  const std::pair<const char*, ui::TEdit*> entries[] = {
      {"Servidor", oServer},   {"Sistema", oSistema}, {"Datos", oDatos},      {"Imagenes", oImagenes},
      {"Formatos", oFormatos}, {"Drivers", oDrivers}, {"Usuarios", oUsuarios}};
  std::vector<std::pair<std::string, core::Value>> values;
  for (const auto& [key, edit] : entries)
    values.emplace_back(key, core::Value(withSeparator(edit->text().trimmed().toStdString())));
  try {
    foundation::TIni(ini_).set(kSection, values);
    return true;
  } catch (const std::exception& e) {
    foundation::ZMSGSTOP(std::string("No se guardaron las carpetas:\r\n") + e.what(), "Datos");
    return false;
  }
}

}  // namespace noravik::shell
