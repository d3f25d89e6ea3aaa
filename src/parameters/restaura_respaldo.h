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

namespace noravik::parameters {

// The [DIR] folders of a company restored from a set. A backup copies the company's folders, not a
// workstation's settings: the folders it carries (data, users, SAT, formats, drivers, XML, PDF,
// images) are used where the restore puts them, inside the restored company, and "Temp" is the
// restored installation's own. Any other folder of the set's settings keeps its place when that lies
// inside the restored company (a relative folder, or one inside a folder the set carries) and is
// listed in `fuera` when it names a place outside (the share of the workstation that made the
// backup, for one). The backups' destination of the set's settings is a folder outside too.
struct CarpetasRestauradas {
  std::vector<std::pair<std::string, std::string>> dentro;  // key of [DIR], the folder written
  std::vector<std::pair<std::string, std::string>> fuera;   // key of [DIR], the folder outside
  std::string respaldos;                                    // [BACKUP] Target, when set
};
CarpetasRestauradas carpetasRestauradas(const std::filesystem::path& set);

// Writes the [DIR] section of the main settings file of a restored company (when the set carried
// one), in place of the one the set brought: `dentro`, and `fuera` as it is when `usarFuera`, else
// each of those at its usual folder inside the company and no backups' destination (the backup window
// asks for one). Throws core::Error when it cannot be written.
void escribirCarpetasRestauradas(const std::filesystem::path& company, const CarpetasRestauradas& carpetas,
                                 bool usarFuera);

// What the restore window asks of its surroundings; tests give their own.
struct RestauraHooks {
  std::function<int()> usersOnLine;                   // default: ZUSERLOGGED
  std::function<void(const std::string&)> actionLog;  // default: the user's log
  std::function<void()> closeTables;                  // default: the start-up tables are ended
  std::function<void()> reopenTables;                 // default: they are opened again
  std::function<void()> restart;                      // default: the program ends to open it again
  std::filesystem::path keyFile;                      // default: the installation key
};

// "Restaurar Respaldo": a supervisor restores a backup set into an empty company folder, or over the
// current company after a confirmation naming what is replaced; the set is checked first and the key
// it carries is installed with the backup passphrase. The restored company's settings point at the
// restored folders; a folder of the set's settings outside the restored company is named, and kept
// only when the user says so. Over the running company, the other windows of the main window are
// closed first when the user agrees (a page with typed work asks as it does on closing); those left
// open are named and nothing is restored.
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
  RestauraHooks hooks_;
};

}  // namespace noravik::parameters
