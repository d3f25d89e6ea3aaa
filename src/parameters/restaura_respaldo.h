#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "data/backup_engine.h"

namespace noravik::parameters {

// The [DIR] folders of a company restored from a set. A backup copies the company's folders, not a
// workstation's settings: the folders it carries (data, users, SAT, formats, drivers, XML, PDF,
// images) are used where the restore puts them, inside the restored company, and "Temp" is the
// restored installation's own. Any other folder of the set's settings keeps its place when that lies
// inside the restored company (a relative folder, or one inside a folder the set carries) and is
// listed in `fuera` when it names a place outside (the share of the workstation that made the
// backup, for one). The backups' destination of the set's settings is a folder outside too, unless it
// is this workstation's own. Keys of [DIR] the program does not know (the SAT catalogs' folder CATSAT,
// XSLT, Servidor, Sistema) are not moved: they stay as the set has them.
struct CarpetasRestauradas {
  std::vector<std::pair<std::string, std::string>> dentro;  // key of [DIR], the folder written
  std::vector<std::pair<std::string, std::string>> fuera;   // key of [DIR], the folder outside
  std::string respaldos;                                    // [BACKUP] Target, when set
  // This workstation's own backups' destination, which the restored company keeps without a question
  // (the company it replaces backed up there, or the set names the same folder); empty when none.
  std::string respaldosPropios;
};
CarpetasRestauradas carpetasRestauradas(const std::filesystem::path& set);

// Writes into the main settings file of a restored company (when the set carried one) the [DIR]
// folders of `dentro`, and of `fuera` as they are when `usarFuera`, else each at its usual folder
// inside the company; every other entry stays as the set has it. The backups' destination becomes
// `respaldosPropios` when set; otherwise the set's is kept when `usarFuera` and removed when not (the
// backup window asks for one). Answers the settings it changed, one line each, for the closing box.
// Throws core::Error when it cannot be written.
std::vector<std::string> escribirCarpetasRestauradas(const std::filesystem::path& company,
                                                     const CarpetasRestauradas& carpetas, bool usarFuera);

// What the restore window asks of its surroundings; tests give their own.
struct RestauraHooks {
  std::function<int()> usersOnLine;                   // default: ZUSERLOGGED
  std::function<void(const std::string&)> actionLog;  // default: the user's log
  std::function<void()> closeTables;                  // default: the start-up tables are ended
  std::function<void()> reopenTables;                 // default: they are opened again
  std::function<void()> restart;                      // default: the program ends to open it again
  std::filesystem::path keyFile;                      // default: the installation key
  // Who is on line, one line each (user, workstation and address, since when); default: from the
  // users folder and the log-in records.
  std::function<std::vector<std::string>()> whoIsOnLine;
};

// "Restaurar Respaldo": a supervisor restores a backup set into an empty company folder, or over the
// current company after a confirmation naming what is replaced; a company with files is not replaced
// while other users are on line, which is said, naming them, before anything is asked. The set is
// checked first and the key it carries is installed with the backup passphrase. The restored
// company's settings point at the restored folders; a folder of the set's settings outside the
// restored company is named, and kept only when the user says so; the closing box names every setting
// changed. Over the running company, the other windows of the main window are closed first when the
// user agrees (a page with typed work asks as it does on closing); those left open are named and
// nothing is restored. A company restored as a copy (into another folder, or onto an installation
// that did not hold its key) is said, in the closing box, to issue the same series and folios as the
// one the set came from.
class TRestauraRespaldo : public QDialog {
  Q_OBJECT
 public:
  explicit TRestauraRespaldo(QWidget* parent = nullptr, RestauraHooks hooks = {});

  QLineEdit* oSet;
  QLineEdit* oEmpresa;
  QLineEdit* oFrase;
  QPlainTextEdit* oMemo;
  QPushButton* oBtnProceder;
  QPushButton* oBtnCerrar;

  // True when the user may use the window (a supervisor holding the backup right).
  bool FormInitialize();
  // "&Proceder": true when the company was restored.
  bool AceptarClick();

 private:
  void memo(const std::string& text);
  void log(const std::string& text) const;
  // The running company's windows are closed (after asking); false, with their names said, when any
  // stays open.
  bool cerrarVentanas();
  int usuariosEnLinea() const;
  // False, after saying who, when users of other workstations are on line.
  bool sinOtrosUsuarios();
  // The set's settings with this workstation's own backups' destination, and whether the folders
  // outside the restored company are kept (asked when there are any).
  CarpetasRestauradas elegirCarpetas(const std::filesystem::path& set, const std::filesystem::path& company,
                                     bool running, bool& usarFuera);
  // The closing box: where, what was kept aside, the settings changed, and that a copy issues the same
  // folios; over the running company, the program ends to open it again.
  void terminar(const std::filesystem::path& company, const data::RestoreResult& r, bool running,
                const std::vector<std::string>& cambios, const std::filesystem::path& keyFile);
  RestauraHooks hooks_;
};

}  // namespace noravik::parameters
