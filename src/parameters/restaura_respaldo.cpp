#include "parameters/restaura_respaldo.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "data/backup_engine.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "parameters/herramientas.h"
#include "platform/crypto/secret_store.h"
#include "shell/user_file.h"
#include "ui/button_row.h"
#include "ui/rights.h"

namespace noravik::parameters {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Restaurar Respaldo";

bool holdsFiles(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::directory_iterator(folder, ec) != fs::directory_iterator();
}

bool sameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && fs::equivalent(a, b, ec);
}

}  // namespace

TRestauraRespaldo::TRestauraRespaldo(QWidget* parent, RestauraHooks hooks)
    : QDialog(parent), hooks_(std::move(hooks)) {
  setWindowTitle(QString::fromUtf8(kTitle));
  resize(760, 480);
  auto* form = new QFormLayout;
  oSet = new QLineEdit(this);
  auto* browse = new QPushButton(QStringLiteral("..."), this);
  form->addRow(QStringLiteral("Respaldo:"), ui::withButton(oSet, browse));
  oEmpresa = new QLineEdit(QString::fromStdString(carpeta("Dir_Sistema").string()), this);
  form->addRow(QStringLiteral("Carpeta de la empresa:"), oEmpresa);
  oFrase = new QLineEdit(this);
  oFrase->setEchoMode(QLineEdit::Password);
  form->addRow(QStringLiteral("Frase de respaldo:"), oFrase);
  oMemo = panelTexto(this);
  const BotonesProceso buttons = botonesProceso(this);
  oBtnProceder = buttons.proceder;
  oBtnCerrar = buttons.cerrar;
  auto* layout = new QVBoxLayout(this);
  auto* banner = new QLabel(QStringLiteral("Restaurar un respaldo de la empresa"), this);
  layout->addWidget(banner);
  layout->addLayout(form);
  layout->addWidget(oMemo, 1);
  layout->addLayout(buttons.fila);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Seleccione el respaldo (carpeta Respaldo_...):"), oSet->text());
    if (!chosen.isEmpty()) oSet->setText(chosen);
  });
  connect(oBtnProceder, &QPushButton::clicked, this, [this] { AceptarClick(); });
  connect(oBtnCerrar, &QPushButton::clicked, this, &QDialog::reject);
}

void TRestauraRespaldo::memo(const std::string& text) {
  agregarTexto(*oMemo, text);
}

void TRestauraRespaldo::log(const std::string& text) const {
  if (hooks_.actionLog) return hooks_.actionLog(text);
  registrarAccion(text);
}

bool TRestauraRespaldo::FormInitialize() {
  return puedeIngresar(ui::kRightBackups, true);
}

bool TRestauraRespaldo::AceptarClick() {
  if (!FormInitialize()) return false;
  const fs::path set = oSet->text().trimmed().toStdString();
  const fs::path company = oEmpresa->text().trimmed().toStdString();
  if (set.empty() || company.empty()) {
    foundation::ZMSGSTOP("Indique el respaldo y la carpeta de la empresa.", kTitle);
    return false;
  }
  memo("Revisando el respaldo " + set.string() + "...\r\n");
  if (const std::string why = data::checkBackupSet(set); !why.empty()) {
    memo(why + ".\r\n");
    foundation::ZMSGSTOP("El respaldo no se puede restaurar:\r\n" + why + ".", kTitle);
    return false;
  }
  memo("El respaldo está completo.\r\n");
  if (const std::string why = data::checkBackupKey(set, oFrase->text().toStdString()); !why.empty()) {
    memo(why + "\r\n");
    foundation::ZMSGSTOP(why, kTitle);
    return false;
  }
  data::RestoreOptions o;
  o.set = set;
  o.company = company;
  o.passphrase = oFrase->text().toStdString();
  o.keyFile = hooks_.keyFile.empty() ? crypto::SecretStore::defaultKeyFile() : hooks_.keyFile;
  o.usersOnLine = hooks_.usersOnLine ? hooks_.usersOnLine : std::function<int()>([] {
    return shell::ZUSERLOGGED(shell::UserFiles::fromSettings());
  });
  o.log = [this](const std::string& line) { memo(line + "\r\n"); };
  const bool running = sameFolder(company, carpeta("Dir_Sistema"));
  if (holdsFiles(company)) {
    if (!foundation::ZMSGYESNO(
            "Se reemplazará la empresa de " + company.string() +
                ": sus datos, XML, PDF, imágenes, formatos, usuarios y configuración quedarán "
                "como en el respaldo " +
                set.filename().string() +
                ".\r\nLa carpeta actual se conservará aparte.\r\n¿ Desea continuar ?",
            kTitle, 2))
      return false;
    o.replaceConfirmed = true;
  }
  // The program's own tables of the company it replaces are closed for the restore.
  if (running) {
    if (hooks_.closeTables)
      hooks_.closeTables();
    else
      foundation::ZCLOSEDATABASES();
  }
  log("Se procede con restauración de " + set.string() + " en " + company.string());
  const data::RestoreResult r = data::restoreBackup(o);
  if (!r.ok() && r.error.rfind("La empresa se restauró", 0) != 0) {
    if (running) {
      if (hooks_.reopenTables)
        hooks_.reopenTables();
      else
        foundation::ZOPENDATABASES();
    }
    memo(r.error + "\r\n");
    log(r.error);
    foundation::ZMSGSTOP(r.error, kTitle);
    return false;
  }
  log("Restauración terminada: " + std::to_string(r.files) + " archivos.");
  std::string text = "La empresa se restauró en " + company.string() + ".";
  // This workstation saw the users' register of after the backup: the restored one is taken as current.
  if (running) {
    try {
      shell::UserFiles files = shell::UserFiles::fromSettings();
      files.secrets = std::make_shared<crypto::SecretStore>(o.keyFile);
      files.adoptRestoredUsers();
    } catch (const core::Error& e) {
      log("No se pudo tomar el registro de usuarios restaurado: " + e.description());
      text += "\r\nNo se pudo tomar el registro de usuarios restaurado: " + e.description();
    }
  }
  if (!r.ok()) text += "\r\n" + r.error;
  if (!r.previous.empty()) text += "\r\nLa carpeta anterior quedó en " + r.previous.string() + ".";
  if (running) text += "\r\nEl programa se cerrará; ábralo de nuevo para trabajar con la empresa restaurada.";
  foundation::ZMSGINFO(text, kTitle);
  if (running) {
    if (hooks_.restart)
      hooks_.restart();
    else
      QCoreApplication::quit();
  }
  return true;
}

}  // namespace noravik::parameters
