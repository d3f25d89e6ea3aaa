#pragma once

#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <string>

namespace noravik::parameters {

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
// it carries is installed with the backup passphrase.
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
  RestauraHooks hooks_;
};

}  // namespace noravik::parameters
