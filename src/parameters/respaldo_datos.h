#pragma once

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/backup_engine.h"
#include "parameters/power_off.h"
#include "ui/tform.h"

class QHBoxLayout;

namespace noravik::parameters {

// The groups ticked in the backup window.
struct SeleccionRespaldo {
  bool xml = true, pdf = true, imagenes = true, formatos = true, datos = true, periodos = false,
       sistema = true;
  bool separarPorFecha = false;
};

// The groups of a backup from the settings: the XML folder with the stamped files wherever the
// provider's settings put them, the PDF, image and print-format folders, the data folder (its tables
// copied under their locks), the other accounting periods and the system files (drivers, users,
// SAT files and the INI files; never the program, never the installation key).
std::vector<data::BackupGroup> gruposRespaldo(const SeleccionRespaldo& seleccion,
                                              const core::Date& fechaTrabajo,
                                              const std::vector<std::string>& periodos);

// The period folders listed in "periodos.zcf" of the system folder (section "Periodos").
std::vector<std::string> periodosContables(const std::filesystem::path& systemFolder);

// What the backup window asks of its surroundings; tests give their own.
struct RespaldoHooks {
  std::function<int()> usersOnLine;                           // default: ZUSERLOGGED
  std::function<std::string()> whoIsOnLine;                   // names for a held table
  std::function<QString(const QString& start)> chooseFolder;  // default: the folder dialog
  std::function<void(const std::string&)> actionLog;          // default: the user's log
  std::shared_ptr<PowerOff> powerOff;                         // default: logind
  std::function<std::filesystem::path()> mainIni;             // default: Dir_Sistema + cFileIni
  std::chrono::milliseconds lockWait{30000};                  // for the tables of a group
  std::filesystem::path keyFile;                              // default: the installation key
};

// "Respaldo Sistema": copies the company's files into dated sets of a chosen folder, by hand or when
// the main window's clock finds the daily backup due.
class TRespaldoDatos : public ui::TForm {
  Q_OBJECT
 public:
  using Hooks = RespaldoHooks;

  explicit TRespaldoDatos(QWidget* parent = nullptr, Hooks hooks = {});

  bool lDir = false;
  bool lAutoBackup = false;
  bool lChanged = false;
  int nCopiados = 0;
  int nNoCopiados = 0;
  std::vector<std::string> aPeriodos;

  QLineEdit* oGetDir;
  QPushButton* oBtnDestino;
  QCheckBox* oChkXML;
  QCheckBox* oChkPDF;
  QCheckBox* oChkImagenes;
  QCheckBox* oChkFormatos;
  QCheckBox* oChkDatos;
  QCheckBox* oChkFecha;
  QCheckBox* oChkPeriodos;
  QCheckBox* oChkSistema;
  QCheckBox* oChkSysOff;
  QCheckBox* oChkDiario;
  QTimeEdit* oTime;
  // Interval mode: created hidden, shown once the stored options ask for it ("Type" 2).
  QCheckBox* oChkIntervalo;
  QSpinBox* oMinutos;
  QPushButton* oBtnDetener;
  // The backup passphrase, under which each set carries the company's key.
  QPushButton* oBtnFrase;
  QLabel* oLblFrase;
  QPushButton* oBtnRestaurar;
  QPlainTextEdit* oMemo;
  QPushButton* oBtnProceder;
  QPushButton* oBtnCerrar;

  TRespaldoDatos* AutoBackup() {
    lAutoBackup = true;
    return this;
  }
  // Checks the user and loads the options; false when the window must close.
  bool FormInitialize();
  // "&Proceder".
  void AceptarClick();
  // Runs the backup of the ticked groups; true when every file was copied and the set is complete.
  bool MakeBackup();
  void SaveOptions();
  // "&Detener": ends the interval runs.
  void DetenerClick();
  // Keeps the backup passphrase with the company, sealed under its key; empty text when kept, else why not.
  std::string SetPassphrase(const std::string& passphrase, const std::string& confirm);
  // "Frase de Respaldo": the passphrase asked twice until it is kept; false when the user gave up.
  bool AskPassphrase();
  // Before the first backup without a passphrase: asked for it, or told what such a backup loses
  // (once: the answer is kept in the options).
  void AskPassphraseFirst();
  bool intervalRunning() const { return timer_ != nullptr; }
  // The automatic run of the schedule.
  void FormShow();
  // The outcome of the last run (for the window's callers and tests).
  const data::BackupResult& lastResult() const { return last_; }

 protected:
  void showEvent(QShowEvent* event) override;
  // While the interval runs the window stays ("&Detener" stands where "&Cerrar" was): Esc, its frame's
  // close button or the program's exit leave it open.
  void closeEvent(QCloseEvent* event) override;

 private:
  // The window's construction, by its panels.
  QLayout* destinationRow();
  QLayout* optionsPanel();
  QHBoxLayout* buttonsRow();
  void connectControls();
  void log(const std::string& text) const;
  void memo(const std::string& text);
  void loadOptions();
  void setControlsEnabled(bool on);
  void shutDownAfterGoodRun();
  std::filesystem::path mainIni() const;
  std::filesystem::path keyFile() const;
  // The company's settings file that keeps the backup passphrase; empty without a SAT folder.
  std::filesystem::path companySettings() const;
  SeleccionRespaldo seleccion() const;

  Hooks hooks_;
  void showPassphraseState();
  std::string storedPassphrase() const;

  data::BackupResult last_;
  QTimer* timer_ = nullptr;
  bool initialized_ = false;
  bool shown_ = false;
};

}  // namespace noravik::parameters
