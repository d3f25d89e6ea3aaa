/*
 * Restores a backup set into a company folder from a dialog. AceptarClick runs the steps in order:
 * it checks the user's right, the two paths, the other users (only when the target already holds
 * files), the set's completeness and its key against the passphrase, and asks for confirmation. It
 * then works out which of the set's folder settings fall inside the company (carpetasRestauradas,
 * elegirCarpetas) and, for the company in use, closes its MDI windows and tables.
 * data::restoreBackup follows, with a settle callback that rewrites those settings in the restored
 * INI, and terminar reports the outcome. The hooks can replace user counting, logging, table
 * handling, restart and the key file.
 */
#include "parameters/restaura_respaldo.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "data/backup_engine.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/atomic.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "foundation/text/chars.h"
#include "parameters/herramientas.h"
#include "platform/crypto/secret_store.h"
#include "shell/startup_defaults.h"
#include "shell/user_file.h"
#include "shell/workgroup.h"
#include "ui/button_row.h"
#include "ui/rights.h"
#include "ui/user_rights.h"

namespace noravik::parameters {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTitle = "Restaurar Respaldo";

// Only an existing folder with at least one entry counts, and errors count as empty. An empty or
// missing company is therefore not "replaced": no user check and no confirmation.
bool holdsFiles(const fs::path& folder) {
  std::error_code ec;
  return fs::is_directory(folder, ec) && fs::directory_iterator(folder, ec) != fs::directory_iterator();
}

// The error_code overload of fs::equivalent returns false when either path is missing, so two
// folders match this way only when both exist.
bool sameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return !a.empty() && !b.empty() && fs::equivalent(a, b, ec);
}

// The folders a backup carries, by their [DIR] key; each is restored under that same name.
constexpr std::string_view kCarried[] = {"Datos",   "Usuarios", "SAT", "Formatos",
                                         "Drivers", "XML",      "PDF", "Imagenes"};

// Trims blanks and turns backslashes into slashes, e.g. " C:\Emp\XML " becomes "C:/Emp/XML"; a
// trailing separator is left as it was.
std::string withSlashes(std::string_view text) {
  std::string s(foundation::trimBlanks(text));
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
}

// Normalizes and ends the text with one slash, e.g. "/srv/emp/./xml" becomes "/srv/emp/xml/". The
// closing slash keeps the prefix test in carpetasRestauradas from taking "/srv/emp/xml2/" as
// inside "/srv/emp/xml/".
std::string folderText(const fs::path& folder) {
  std::string s = folder.lexically_normal().string();
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

// Two folders as the settings write them ("\\" or "/", with or without the last one) are the same.
bool mismaCarpeta(std::string_view a, std::string_view b) {
  // The texts are compared first, so matching settings agree even when the folders do not exist
  // here; the filesystem check catches the remaining spellings of one existing folder.
  const std::string x = withSlashes(a), y = withSlashes(b);
  return !x.empty() && !y.empty() && (folderText(x) == folderText(y) || sameFolder(x, y));
}

}  // namespace

// Sorts every folder member of the settings into dentro (restored inside the company, with the
// value to write) or fuera (outside, as the set wrote it). It also returns the set's own backup
// target.
CarpetasRestauradas carpetasRestauradas(const fs::path& set) {
  const foundation::TIni ini(foundation::findFileIgnoringCase(set / shell::kMainIni));
  // Where the carried folders were on the workstation that made the backup, when it named a place.
  std::vector<std::pair<std::string_view, std::string>> before;
  // Only absolute entries are kept, i.e. those starting with "/" once slashes are turned. A drive
  // form such as "C:/Emp/XML" is never kept here.
  for (std::string_view key : kCarried) {
    const std::string text = withSlashes(ini.entry("DIR", key).value_or(""));
    if (!text.empty() && text.front() == '/') before.emplace_back(key, folderText(text));
  }
  CarpetasRestauradas out;
  for (const std::string& member : shell::folderMembers()) {
    // Folder members are taken to start with "DIR_"; the first four characters are dropped with no
    // check.
    const std::string key = member.substr(4);  // "DIR_Datos" -> "Datos"
    const bool carried = std::find(std::begin(kCarried), std::end(kCarried), key) != std::end(kCarried);
    // Carried folders and Temp are restored under their own names, so they always get the default
    // folder, whatever the set's settings said.
    if (carried || key == "Temp") {
      out.dentro.emplace_back(key, shell::defaultFolder(member));
      continue;
    }
    // A missing entry falls back to the default folder; "written" keeps the settings' own
    // separators for what is stored later.
    const std::string written(
        foundation::trimBlanks(ini.entry("DIR", key).value_or(shell::defaultFolder(member))));
    const std::string text = withSlashes(written);
    if (text.empty()) {
      out.dentro.emplace_back(key, shell::defaultFolder(member));
      continue;
    }
    const fs::path folder = fs::path(text).lexically_normal();
    // A drive form counts as absolute. On this platform "D:/Facturas" parses as relative, so the
    // flag sends it past the relative case and the prefix test below refuses it, leaving it in
    // fuera.
    const bool drive = text.size() >= 2 && text[1] == ':';
    // Relative folders stay inside unless the normalized path climbs out. "Reportes" stays as
    // written, while "../Compartido" goes to fuera, and so does "a/../../b", which normalizes to
    // "../b".
    if (folder.is_relative() && !drive) {
      if (folder.empty() || *folder.begin() != "..") {
        out.dentro.emplace_back(key, written);
        continue;
      }
      out.fuera.emplace_back(key, written);
      continue;
    }
    const std::string place = folderText(folder);
    // An absolute folder under a carried folder's old place is moved under that folder's name.
    // With XML once at "/srv/emp/xml/", the entry "/srv/emp/xml/Cancelados" becomes
    // "XML\Cancelados\". The first match in kCarried order wins.
    const auto in = std::find_if(before.begin(), before.end(),
                                 [&](const auto& b) { return !drive && place.rfind(b.second, 0) == 0; });
    if (in == before.end()) {
      out.fuera.emplace_back(key, written);
      continue;
    }
    std::string rest = std::string(in->first) + "/" + place.substr(in->second.size());
    for (char& c : rest)
      if (c == '/') c = '\\';
    out.dentro.emplace_back(key, rest);
  }
  out.respaldos = foundation::trimBlanks(ini.entry("BACKUP", "Target").value_or(""));
  return out;
}

// Returns one readable line per setting that changes. It writes nothing and returns an empty list
// when the company has no main INI.
std::vector<std::string> escribirCarpetasRestauradas(const fs::path& company,
                                                     const CarpetasRestauradas& carpetas, bool usarFuera) {
  const fs::path file = foundation::findFileIgnoringCase(company / shell::kMainIni);
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  foundation::TIni ini(file);
  std::vector<std::string> cambios;
  auto cambio = [&cambios](const std::string& entry, const std::string& before, const std::string& now) {
    cambios.push_back(entry + ": era " + (before.empty() ? "(sin valor)" : before) + ", ahora " +
                      (now.empty() ? "(sin valor)" : now));
  };
  // Only the folders listed are written; the section's other entries stay as they are.
  std::vector<std::pair<std::string, core::Value>> dirs;
  // The old value defaults as carpetasRestauradas does, and separators are made equal before
  // comparing. A difference only in a trailing separator still counts as a change.
  auto poner = [&](const std::string& key, const std::string& folder) {
    const std::string before(
        foundation::trimBlanks(ini.entry("DIR", key).value_or(shell::defaultFolder("DIR_" + key))));
    if (withSlashes(before) != withSlashes(folder)) cambio("[DIR] " + key, before, folder);
    dirs.emplace_back(key, core::Value(folder));
  };
  for (const auto& [key, folder] : carpetas.dentro) poner(key, folder);
  // An outside folder is kept only when the user chose it; otherwise it is reset to the default
  // folder inside the company.
  for (const auto& [key, folder] : carpetas.fuera)
    poner(key, usarFuera ? folder : shell::defaultFolder("DIR_" + key));
  std::vector<foundation::TIni::SectionValues> sections{{"DIR", dirs}};
  const std::string target(foundation::trimBlanks(ini.entry("BACKUP", "Target").value_or("")));
  // This workstation's own destination replaces the set's target only when they differ, so an
  // equal target is neither written nor reported.
  if (!carpetas.respaldosPropios.empty() && target != carpetas.respaldosPropios) {
    sections.push_back({"BACKUP", {{"Target", core::Value(carpetas.respaldosPropios)}}});
    cambio("[BACKUP] Target", target, carpetas.respaldosPropios);
  }
  ini.set(sections);
  // When there is no own destination and the user declined outside folders, the set's target is
  // removed after the write. The restored company is then left with no backup target.
  if (carpetas.respaldosPropios.empty() && !usarFuera && !target.empty()) {
    ini.remove("BACKUP", "Target");
    cambio("[BACKUP] Target", target, {});
  }
  return cambios;
}

TRestauraRespaldo::TRestauraRespaldo(QWidget* parent, RestauraHooks hooks)
    : QDialog(parent), hooks_(std::move(hooks)) {
  setWindowTitle(QString::fromUtf8(kTitle));
  resize(760, 480);
  auto* form = new QFormLayout;
  oSet = new QLineEdit(this);
  auto* browse = new QPushButton(QStringLiteral("..."), this);
  form->addRow(QStringLiteral("Respaldo:"), ui::withButton(oSet, browse));
  // The company field starts at the folder the program is working in, so restoring over the
  // company in use is the default.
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
    // A cancelled dialog returns empty text, which leaves the typed path as it was.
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

int TRestauraRespaldo::usuariosEnLinea() const {
  if (hooks_.usersOnLine) return hooks_.usersOnLine();
  return shell::ZUSERLOGGED(shell::UserFiles::fromSettings());
}

// A count of one or less is taken as this user alone. Otherwise the user is told who is connected,
// in the text area, the log and a stop box, and the restore does not go on.
bool TRestauraRespaldo::sinOtrosUsuarios() {
  if (usuariosEnLinea() <= 1) return true;
  std::vector<std::string> lines;
  if (hooks_.whoIsOnLine) {
    lines = hooks_.whoIsOnLine();
  } else {
    const auto me = ui::currentUserRights();
    lines = shell::usersOnLineLines(shell::UserFiles::fromSettings(), me ? me->userName() : std::string());
  }
  std::string text = "No se restauró: hay otros usuarios en el sistema.";
  if (!lines.empty()) text += "\r\nUsuarios conectados:";
  for (const std::string& line : lines) text += "\r\n  " + line;
  text += "\r\nPídales que salgan del programa y vuelva a intentar.";
  memo(text + "\r\n");
  log(text);
  foundation::ZMSGSTOP(text, kTitle);
  return false;
}

CarpetasRestauradas TRestauraRespaldo::elegirCarpetas(const fs::path& set, const fs::path& company,
                                                      bool running, bool& usarFuera) {
  // Reads this workstation's own backup target from the INI named by "cFileIni". It is kept when
  // restoring the company in use or when the set's target names the same folder, and the set's
  // target is then cleared so it is not listed as outside.
  CarpetasRestauradas carpetas = carpetasRestauradas(set);
  // This workstation's own backups' destination stays: the company it replaces backed up there, or
  // the set names that same folder.
  const std::string propio(
      foundation::trimBlanks(foundation::TIni(foundation::appdataGet<std::string>("cFileIni", ""))
                                 .entry("BACKUP", "Target")
                                 .value_or("")));
  if (!propio.empty() && (running || mismaCarpeta(carpetas.respaldos, propio))) {
    carpetas.respaldosPropios = propio;
    carpetas.respaldos.clear();
  }
  // Reset before the early return, so the caller never keeps a stale choice when nothing lies
  // outside.
  usarFuera = false;
  if (carpetas.fuera.empty() && carpetas.respaldos.empty()) return carpetas;
  std::string list;
  for (const auto& [key, folder] : carpetas.fuera) list += "\r\n  " + key + ": " + folder;
  if (!carpetas.respaldos.empty()) list += "\r\n  Respaldos: " + carpetas.respaldos;
  memo("Carpetas fuera de la empresa restaurada:" + list + "\r\n");
  usarFuera = foundation::ZMSGYESNO(
      "La configuración del respaldo usa carpetas fuera de " + company.string() + ":" + list +
          "\r\n¿ Desea que la empresa restaurada siga usando esas carpetas ?\r\n(No: usará sus propias "
          "carpetas dentro de " +
          company.string() + ".)",
      kTitle, 2);
  return carpetas;
}

bool TRestauraRespaldo::AceptarClick() {
  // The right is checked again on each click, not only when the window opens.
  if (!FormInitialize()) return false;
  const fs::path set = oSet->text().trimmed().toStdString();
  const fs::path company = oEmpresa->text().trimmed().toStdString();
  if (set.empty() || company.empty()) {
    foundation::ZMSGSTOP("Indique el respaldo y la carpeta de la empresa.", kTitle);
    return false;
  }
  // A company with files is not replaced while others work in it: said before anything is asked.
  const bool replacing = holdsFiles(company);
  // Other users are checked before the set is examined, so the user is not taken through questions
  // that would only end here.
  if (replacing && !sinOtrosUsuarios()) return false;
  memo("Revisando el respaldo " + set.string() + "...\r\n");
  if (const std::string why = data::checkBackupSet(set); !why.empty()) {
    memo(why + ".\r\n");
    foundation::ZMSGSTOP("El respaldo no se puede restaurar:\r\n" + why + ".", kTitle);
    return false;
  }
  memo("El respaldo está completo.\r\n");
  // An empty string means the passphrase opens the set's key; any other text is the reason shown.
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
  o.usersOnLine = [this] { return usuariosEnLinea(); };
  o.log = [this](const std::string& line) { memo(line + "\r\n"); };
  // The company is the one in use when its folder is the program's Dir_Sistema, by filesystem
  // identity.
  const bool running = sameFolder(company, carpeta("Dir_Sistema"));
  if (replacing) {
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
  // The restored company works in its own folders; one the set's settings name outside it is kept
  // only when the user says so.
  bool usarFuera = false;
  const CarpetasRestauradas carpetas = elegirCarpetas(set, company, running, usarFuera);
  // Shared so that the settle callback, copied into the options, leaves its list where terminar
  // can read it after restoreBackup returns.
  auto cambios = std::make_shared<std::vector<std::string>>();
  o.settle = [carpetas, usarFuera, cambios](const fs::path& restored) {
    *cambios = escribirCarpetasRestauradas(restored, carpetas, usarFuera);
  };
  // Windows are closed before the tables, and any window left open cancels the restore with the
  // tables still open.
  if (running && !cerrarVentanas()) return false;
  // The program's own tables of the company it replaces are closed for the restore.
  if (running) {
    if (hooks_.closeTables)
      hooks_.closeTables();
    else
      foundation::ZCLOSEDATABASES();
  }
  log("Se procede con restauración de " + set.string() + " en " + company.string());
  const data::RestoreResult r = data::restoreBackup(o);
  // An error beginning "La empresa se restauró" means the files were restored with something left
  // over. It goes to terminar as a finished restore, which appends the error; any other failure
  // reopens the tables of the company in use.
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
  terminar(company, r, running, *cambios, o.keyFile);
  return true;
}

// Builds one closing message. For the company in use, it takes the restored users' register with a
// secret store on the same key file; a failure there is logged and added to the message but does
// not stop the rest. It then quits, or calls the restart hook.
void TRestauraRespaldo::terminar(const fs::path& company, const data::RestoreResult& r, bool running,
                                 const std::vector<std::string>& cambios, const fs::path& keyFile) {
  std::string text = "La empresa se restauró en " + company.string() + ".";
  // This workstation saw the users' register of after the backup: the restored one is taken as current.
  if (running) {
    try {
      shell::UserFiles files = shell::UserFiles::fromSettings();
      files.secrets = std::make_shared<crypto::SecretStore>(keyFile);
      files.adoptRestoredUsers();
    } catch (const core::Error& e) {
      log("No se pudo tomar el registro de usuarios restaurado: " + e.description());
      text += "\r\nNo se pudo tomar el registro de usuarios restaurado: " + e.description();
    }
  }
  if (!r.ok()) text += "\r\n" + r.error;
  if (!r.previous.empty()) text += "\r\nLa carpeta anterior quedó en " + r.previous.string() + ".";
  if (!cambios.empty()) {
    std::string list;
    for (const std::string& line : cambios) list += "\r\n  " + line;
    log("Configuración cambiada al restaurar:" + list);
    text += "\r\nSe cambió en la configuración del respaldo:" + list;
  }
  // A copy of the company: the one the set came from goes on with the same series, folios and
  // certificate.
  if (!running || r.otherKeyBefore) {
    log("La empresa restaurada es una copia de la del respaldo.");
    text +=
        "\r\nAtención: la empresa restaurada emite con las mismas series, folios y certificado que la "
        "empresa "
        "de la que se hizo el respaldo. Sólo una de las dos debe seguir emitiendo comprobantes; si las dos "
        "emiten, se repetirán folios ante el SAT.";
  }
  if (running) text += "\r\nEl programa se cerrará; ábralo de nuevo para trabajar con la empresa restaurada.";
  foundation::ZMSGINFO(text, kTitle);
  if (running) {
    if (hooks_.restart)
      hooks_.restart();
    else
      QCoreApplication::quit();
  }
}

// Finds the MDI subwindow holding this dialog by walking up its parents. Outside an MDI area there
// is nothing to close and the answer is true.
bool TRestauraRespaldo::cerrarVentanas() {
  // The windows of the main window this one was opened from, but the one it was opened from.
  QMdiSubWindow* own = nullptr;
  for (QWidget* w = parentWidget(); w && !own; w = w->parentWidget()) own = qobject_cast<QMdiSubWindow*>(w);
  QMdiArea* area = own ? own->mdiArea() : nullptr;
  if (!area) return true;
  // QPointer lets windows deleted while closing read as null, so names skips them instead of
  // reading freed windows.
  QList<QPointer<QMdiSubWindow>> open;
  for (QMdiSubWindow* sub : area->subWindowList())
    if (sub != own) open.push_back(sub);
  if (open.isEmpty()) return true;
  const auto names = [](const QList<QPointer<QMdiSubWindow>>& windows) {
    std::string text;
    for (const auto& sub : windows)
      if (sub) text += "\r\n  " + sub->windowTitle().toStdString();
    return text;
  };
  // If the user says no, every window counts as still open and the restore is refused.
  QList<QPointer<QMdiSubWindow>> left = open;
  if (foundation::ZMSGYESNO("Para restaurar la empresa en uso se cerrarán sus ventanas abiertas:" +
                                names(open) + "\r\n¿ Desea cerrarlas ?",
                            kTitle, 1)) {
    left.clear();
    // Each closes as it does by hand: a page with typed work asks first, and may stay.
    for (const auto& sub : open)
      if (sub && !sub->close()) left.push_back(sub);
    // Their tables are let go with them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  if (left.isEmpty()) return true;
  const std::string text =
      "No se restauró: siguen abiertas las ventanas:" + names(left) + "\r\nCiérrelas y vuelva a intentar.";
  memo(text + "\r\n");
  foundation::ZMSGSTOP(text, kTitle);
  return false;
}

}  // namespace noravik::parameters
