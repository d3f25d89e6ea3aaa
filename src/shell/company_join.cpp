#include "shell/company_join.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <fstream>
#include <system_error>

#include "data/structure_tables.h"
#include "foundation/boxes/answers.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/atomic.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/ini_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/crypto/crypto.h"
#include "shell/company_key.h"
#include "shell/startup_defaults.h"
#include "ui/button_row.h"

namespace noravik::shell {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Unirse a una Empresa";

// Sections of a workstation's own settings that another workstation does not take: where its window
// stood and the tasks an update left for it.
bool ownSection(const std::string& section) {
  const std::string s = core::asciiUpper(section);
  return s == "VENTANA" || s == "UPDATESYS" || s == "DIR";
}

std::string memberKey(const std::string& member) {
  return member.substr(4);  // "DIR_Datos" -> "Datos"
}

// The company's installation folder for what the user chose: the folder with the company's main INI,
// or the data folder whose parent has it.
fs::path companyFolderOf(const fs::path& chosen) {
  std::error_code ec;
  if (fs::exists(foundation::findFileIgnoringCase(chosen / kMainIni), ec)) return chosen;
  const fs::path parent = chosen.lexically_normal().parent_path();
  const fs::path up = parent.filename().empty() ? parent.parent_path() : parent;
  if (data::folderHasTables(chosen) && fs::exists(foundation::findFileIgnoringCase(up / kMainIni), ec))
    return up;
  return {};
}

}  // namespace

std::vector<std::string> sharedFolderMembers() {
  std::vector<std::string> members;
  for (const std::string& m : folderMembers())
    if (m != "DIR_Temp") members.push_back(m);
  return members;
}

std::string joinCompany(const fs::path& installation, const JoinRequest& request, const fs::path& keyFile) {
  std::error_code ec;
  if (request.company.empty()) return "Indique la carpeta de la empresa.";
  // The settings keep the folder as every start will find it again, whatever folder this one began in.
  const fs::path chosen = fs::absolute(request.company, ec).lexically_normal();
  if (!fs::is_directory(chosen, ec))
    return "No se encontró la carpeta " + chosen.string() +
           ".\r\nVerifique que la unidad de red esté conectada.";
  const fs::path company = companyFolderOf(chosen);
  if (company.empty())
    return "La carpeta " + chosen.string() + " no es la de una empresa: no tiene " + kMainIni +
           " ni tablas de datos.\r\nIndique la carpeta de la empresa en la estación donde se creó (la que "
           "tiene "
           "las carpetas Datos, Usuarios y SAT).";

  // The company's folders as its own settings give them.
  const foundation::TIni ini(foundation::findFileIgnoringCase(company / kMainIni));
  std::vector<std::pair<std::string, fs::path>> folders;
  try {
    for (const std::string& member : sharedFolderMembers()) {
      const std::string text = ini.entry("DIR", memberKey(member)).value_or(defaultFolder(member));
      folders.emplace_back(member, fs::path(resolveSettingFolder(member, text, company)));
    }
  } catch (const core::Error& e) {
    return "La configuración de la empresa en " + company.string() + " no se puede usar:\r\n" +
           e.description();
  }
  fs::path data, users;
  for (const auto& [member, folder] : folders) {
    if (member == "DIR_Datos") data = folder;
    if (member == "DIR_Usuarios") users = folder;
  }
  if (!data::folderHasTables(data))
    return "La carpeta de datos " + data.string() +
           " de la empresa no tiene tablas.\r\nVerifique que la unidad "
           "de red esté conectada.";
  if (!fs::is_directory(users, ec)) return "No se encontró la carpeta de usuarios " + users.string() + ".";

  // The key, under the word of a supervisor of the company.
  UserFiles files;
  files.usersFolder = users;
  files.tempFolder = installation / "Temp";
  const KeyImport key = importCompanyKey(files, request.keyFile, request.passphrase, request.supervisor,
                                         request.password, keyFile);
  if (!key.error.empty()) return key.error;

  // The folders the company has not made yet are made inside its folder; one outside it that is
  // missing is the company's to mend.
  for (const auto& [member, folder] : folders) {
    if (fs::is_directory(folder, ec)) continue;
    const std::string f = folder.lexically_normal().string(), c = (company / "").lexically_normal().string();
    if (f.compare(0, c.size(), c) != 0)
      return "No se encontró la carpeta " + folder.string() + " (" + member + ") de la empresa.";
    fs::create_directories(folder, ec);
    if (ec) return "No se pudo crear la carpeta " + folder.string() + ": " + ec.message();
  }

  // This workstation's settings: the company's, with the shared folders pointing into the company's.
  std::vector<foundation::TIni::SectionValues> sections;
  for (const std::string& section : ini.sections()) {
    if (ownSection(section)) continue;
    std::vector<std::pair<std::string, core::Value>> entries;
    for (const std::string& k : ini.entries(section))
      entries.emplace_back(k, core::Value(*ini.entry(section, k)));
    if (!entries.empty()) sections.emplace_back(section, std::move(entries));
  }
  std::vector<std::pair<std::string, core::Value>> dirs;
  for (const auto& [member, folder] : folders)
    dirs.emplace_back(memberKey(member), core::Value(folder.string()));
  sections.emplace_back("DIR", std::move(dirs));
  fs::create_directories(installation, ec);
  try {
    foundation::TIni(installation / kMainIni).set(sections);
  } catch (const std::exception& e) {
    return "No se pudo escribir la configuración " + (installation / kMainIni).string() + ":\r\n" + e.what();
  }
  foundation::LOGDEBUG("Estación unida a la empresa de " + company.string() + " por " + request.supervisor +
                       ".");
  return {};
}

// ---- windows ----

namespace {

QLineEdit* secret(QWidget* parent) {
  auto* edit = new QLineEdit(parent);
  edit->setEchoMode(QLineEdit::Password);
  return edit;
}

QWidget* withBrowse(QLineEdit* edit, QPushButton* browse) {
  auto* row = new QWidget(edit->parentWidget());
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(edit, 1);
  layout->addWidget(browse);
  return row;
}

}  // namespace

TUnirseEmpresa::TUnirseEmpresa(fs::path installation, fs::path keyFile, QWidget* parent)
    : QDialog(parent), installation_(std::move(installation)), keyFile_(std::move(keyFile)) {
  setWindowTitle(QString::fromUtf8(kTitle));
  auto* intro = new QLabel(
      QStringLiteral("Esta estación trabajará con la empresa de otra estación: indique la carpeta de la "
                     "empresa (la carpeta compartida con Datos, Usuarios y SAT), la llave que exportó su "
                     "supervisor y el supervisor que la autoriza."),
      this);
  intro->setWordWrap(true);
  oCarpeta = new QLineEdit(this);
  oLlave = new QLineEdit(this);
  oFrase = secret(this);
  oSupervisor = new QLineEdit(this);
  oClave = secret(this);
  auto* browseFolder = new QPushButton(QStringLiteral("..."), this);
  auto* browseKey = new QPushButton(QStringLiteral("..."), this);
  auto* form = new QFormLayout;
  form->addRow(QStringLiteral("Carpeta de la empresa:"), withBrowse(oCarpeta, browseFolder));
  form->addRow(QStringLiteral("Archivo de la llave:"), withBrowse(oLlave, browseKey));
  form->addRow(QStringLiteral("Frase de la llave:"), oFrase);
  form->addRow(QStringLiteral("Supervisor:"), oSupervisor);
  form->addRow(QStringLiteral("Contraseña:"), oClave);
  oBtnUnirse = new QPushButton(QStringLiteral("&Unirse"), this);
  oBtnCancelar = new QPushButton(QStringLiteral("&Cancelar"), this);
  auto* buttons = ui::buttonsAtRight({oBtnUnirse, oBtnCancelar});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(intro);
  layout->addLayout(form);
  layout->addLayout(buttons);
  resize(560, sizeHint().height());

  connect(browseFolder, &QPushButton::clicked, this, [this] {
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Carpeta de la empresa"), oCarpeta->text());
    if (!chosen.isEmpty()) oCarpeta->setText(chosen);
  });
  connect(browseKey, &QPushButton::clicked, this, [this] {
    const QString chosen =
        QFileDialog::getOpenFileName(this, QStringLiteral("Llave de la empresa"), oLlave->text(),
                                     QStringLiteral("Llaves (*.nvk);;Todos (*)"));
    if (!chosen.isEmpty()) oLlave->setText(chosen);
  });
  connect(oBtnUnirse, &QPushButton::clicked, this, [this] { Unirse(); });
  connect(oBtnCancelar, &QPushButton::clicked, this, [this] { done(2); });
}

bool TUnirseEmpresa::Unirse() {
  JoinRequest request;
  request.company = oCarpeta->text().trimmed().toStdString();
  request.keyFile = oLlave->text().trimmed().toStdString();
  request.passphrase = oFrase->text().toStdString();
  request.supervisor = oSupervisor->text().trimmed().toUpper().toStdString();
  request.password = oClave->text().toStdString();
  const std::string error = joinCompany(installation_, request, keyFile_);
  crypto::cleanse(request.passphrase);
  crypto::cleanse(request.password);
  if (!error.empty()) {
    foundation::ZMSGSTOP(error, kTitle);
    return false;
  }
  oFrase->clear();
  oClave->clear();
  done(1);
  return true;
}

FirstRun askFirstRun(const fs::path& installation, const fs::path& keyFile) {
  constexpr int kJoin = 2;
  for (;;) {
    // The key that answers by itself (Enter) takes the joining window, never a new company: a desk
    // meant to join does not found a company by one key. Creating is chosen by its own button.
    const int choice = foundation::MSGOPTIONS(
        {"&Sí, crear una empresa nueva", "&Unirse a una empresa existente", "&Cancelar"},
        "No hay ninguna empresa en " + installation.string() +
            ".\r\nPuede crear una empresa nueva o trabajar en esta estación con la empresa de otra "
            "estación.",
        "Noravik", {}, kJoin);
    if (choice == 1) return FirstRun::Create;
    if (choice != kJoin) return FirstRun::Cancel;
    // Boxes answered without windows (a check with no screen) cannot fill the window: nothing joins.
    if (const auto* scope = foundation::ScopedMsgAnswers::current(); scope && !scope->driver())
      return FirstRun::Cancel;
    TUnirseEmpresa join(installation, keyFile);
    if (foundation::runMsgDialog(join, false) == 1) return FirstRun::Joined;
    // The joining window closed without joining: the choice is offered again.
  }
}

}  // namespace noravik::shell
