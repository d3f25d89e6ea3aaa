#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/backup_engine.h"
#include "data/installer.h"
#include "data/reindex_maintenance.h"
#include "data/search_replace.h"
#include "data/structure_file.h"
#include "foundation/jobs/background_job.h"
#include "ui/panels.h"
#include "ui/tree_view.h"

namespace noravik::ui {

// What the shell gives every data-maintenance window; set at log-in. Without them nobody else counts
// as on line, no table is closed or reopened, no timer is paused and no process flag is raised.
struct MaintenanceShell {
  std::function<int()> usersOnLine;                       // users logged in now, this one included
  std::function<std::vector<std::string>()> whoIsOnLine;  // who they are, one line each
  std::function<void()> closeTables;                      // this workstation's start-up tables
  std::function<void()> openTables;
  std::function<void(bool)> pauseTimers;  // agenda, messenger and users-on-line timers
  data::MaintenanceFlag processFlag;      // "ZControl.qvd" raised for the time of a run
  // The data backup offered before normalising and before an install replaces tables with rows: a
  // checked copy of that data folder's tables.
  std::function<data::DataCopyResult(const std::filesystem::path& dataFolder)> backup;
  // The captions of this workstation's open windows (their tables are open while they are).
  std::function<std::vector<std::string>()> openWindows;
};

// The maintenance window: the index definitions to pick, their run on a worker with progress, a
// stop and the log, while the process flag keeps the other workstations out.
class TFormMaintenance : public QDialog {
  Q_OBJECT
 public:
  TFormMaintenance(QWidget* parent, std::filesystem::path dataFolder, std::filesystem::path mainIni,
                   data::MaintenanceSession::Action action, MaintenanceShell shell);
  ~TFormMaintenance() override;

  data::MaintenanceSession& session() { return *session_; }
  foundation::BackgroundJob& job() { return job_; }

  QLabel* oBanner = nullptr;
  QListWidget* oItems = nullptr;  // "Archivos:"
  TProgressBar* oProgress = nullptr;
  QPlainTextEdit* oLog = nullptr;
  QPushButton* oAction = nullptr;  // "&Proceder"
  QPushButton* oClose = nullptr;   // "&Cerrar"; stops a run

  // Selects the first definition of that table (start-up pre-selects a table it could not open).
  bool SetIndexFromDBF(const std::string& table);
  // "&Proceder": runs the selected definitions on the worker.
  void btnReindexClick();

 signals:
  void runFinished(bool ok);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool blockAction_ = false;  // nothing may run (a backup the user asked for failed)

 private:
  void listItems();
  void syncSelection();
  void setWorking(bool working);
  MaintenanceShell shell_;
  std::vector<std::string> windowsAtRun_;
  std::unique_ptr<data::MaintenanceSession> session_;
  foundation::BackgroundJob job_;
  bool shown_ = false;
  bool timersBack_ = false;
};

// "Reindexar Datos...": rebuilds the indexes of the chosen tables.
class TFrmReindex : public TFormMaintenance {
  Q_OBJECT
 public:
  TFrmReindex(QWidget* parent, std::filesystem::path dataFolder, std::filesystem::path mainIni,
              MaintenanceShell shell);
};

// "Normalizar Datos...": brings the chosen tables to the structure file and re-indexes them; offers a
// backup first. A backup that fails leaves "&Proceder" disabled: nothing is normalised without the
// copy the user asked for.
class TNormalize : public TFormMaintenance {
  Q_OBJECT
 public:
  TNormalize(QWidget* parent, std::filesystem::path dataFolder, std::filesystem::path mainIni,
             std::filesystem::path structureFile, data::KeyWidths widths,
             std::vector<data::ExtraFields> extras, MaintenanceShell shell);
};

// The data installer and the normaliser of every table ("Instalación de Datos", "Normalización de
// Datos"). Process 1 installs, 2 normalises every table of the structure file.
class ZDBFInstall : public QDialog {
  Q_OBJECT
 public:
  ZDBFInstall(QWidget* parent, std::filesystem::path dataFolder, std::filesystem::path structureFile,
              data::KeyWidths widths, MaintenanceShell shell);
  ~ZDBFInstall() override;

  int nProcess = 1;
  bool lAuto = false;  // unattended: runs as soon as shown, then closes
  // Sets the process and the captions.
  void Parameters(int process);
  // The action button.
  void Run();
  foundation::BackgroundJob& job() { return job_; }
  const data::InstallResult& installResult() const { return result_; }

  QLineEdit* oFolder = nullptr;  // "Directorio:"
  QCheckBox* oDos = nullptr;     // "Versión D.O.S."
  QCheckBox* oDelete = nullptr;  // "Eliminar datos actuales"
  QPlainTextEdit* oLog = nullptr;
  QPushButton* oAction = nullptr;
  QPushButton* oCancel = nullptr;

 signals:
  void runFinished(bool ok);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void addLog(const std::string& text);
  void giveTablesBack();
  // The questions of an install the user asked for; false: nothing is installed. `keepExisting`
  // says whether the tables already in the folder stay.
  bool confirmInstall(const std::filesystem::path& folder, const data::StructureFile& structure,
                      bool& keepExisting);
  bool backupBeforeReplacing(const std::filesystem::path& folder, const std::string& owner,
                             const std::string& tables);
  std::filesystem::path dataFolder_;
  std::filesystem::path structure_;
  data::KeyWidths widths_;
  MaintenanceShell shell_;
  foundation::BackgroundJob job_;
  data::InstallResult result_;
  std::string error_;
  bool ran_ = false;
  bool tablesBack_ = false;
};

// "DBFReplace": searches a text in chosen character fields of the start-up tables and may replace it.
class TDBFReplaceWindow : public QDialog {
  Q_OBJECT
 public:
  TDBFReplaceWindow(QWidget* parent, std::vector<std::shared_ptr<data::TDBFDataSet>> tables);
  ~TDBFReplaceWindow() override;

  TTreeView* oTree = nullptr;  // "Tablas/Campos"
  QLineEdit* oSearch = nullptr;
  QCheckBox* oReplace = nullptr;
  QLineEdit* oReplaceWith = nullptr;
  QCheckBox* oInside = nullptr;
  QCheckBox* oUseIndex = nullptr;
  QPushButton* oProcess = nullptr;  // "&Procesar"
  QPushButton* oStop = nullptr;
  QLabel* oTable = nullptr;
  QLabel* oField = nullptr;
  QLabel* oMatches = nullptr;
  QLabel* oRecords = nullptr;
  TProgressBar* oTableBar = nullptr;
  TProgressBar* oGlobalBar = nullptr;
  QLabel* oElapsed = nullptr;
  QWidget* oProgressGroup = nullptr;
  std::string cIndexName;

  // Checks every field of that name in all tables and makes it the field for indexed search.
  void SelectField(const std::string& field);
  // "&Procesar".
  void BtnScanClick();
  foundation::BackgroundJob& job() { return job_; }
  const data::ReplaceResult& result() const { return result_; }

 signals:
  void runFinished(bool ok);

 private:
  std::vector<data::ReplaceTarget> checkedTargets() const;
  void setWorking(bool working);
  std::vector<std::shared_ptr<data::TDBFDataSet>> tables_;
  std::vector<std::shared_ptr<data::TDBFDataSet>> clones_;  // the run's own handles
  foundation::BackgroundJob job_;
  data::ReplaceResult result_;
  bool replacing_ = false;
  qint64 started_ = 0;
};

}  // namespace noravik::ui
