/*
 * Qt dialogs for data maintenance that each run their work on a foundation::BackgroundJob and keep
 * the window responsive. TFormMaintenance, with its reindex and normalise subclasses, drives a
 * data::MaintenanceSession whose hooks send logs, progress and messages back to the window thread.
 * ZDBFInstall installs or normalises a structure file into a folder, asking and backing up first
 * when existing tables hold rows. TDBFReplaceWindow searches, and optionally replaces, text in the
 * checked character fields of open tables, working on cloned data sets. Each dialog restores its
 * widgets and emits runFinished from the job's finished signal, and stops or waits for the job
 * before it is destroyed.
 */
#include "ui/maintenance_windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

#include "data/installer.h"
#include "data/normaliser.h"
#include "data/reindex_service.h"
#include "foundation/boxes/message_box.h"
#include "foundation/settings/appdata.h"
#include "platform/core/letter_case.h"
#include "ui/banner_label.h"
#include "ui/button_row.h"

namespace noravik::ui {

namespace {

// Runs `f` on the window's thread, queued (from the worker); dropped once the window is gone.
template <class F>
void onWindow(QObject* window, F f) {
  // Each call posts its own event to the window, so log lines and progress updates from one worker
  // arrive in the order they were sent.
  QMetaObject::invokeMethod(window, std::move(f), Qt::QueuedConnection);
}

// Asks a yes/no question on the window's thread and waits for the answer (from the worker).
bool askOnWindow(QObject* window, const std::string& text, const std::string& title) {
  // The blocking connection keeps this frame alive until the lambda has run, so capturing `answer`
  // by reference holds; `answer` stays false if the call is not made. It must only be called from
  // a thread other than the window's, because Qt deadlocks a blocking queued call made on the
  // receiver's own thread.
  bool answer = false;
  QMetaObject::invokeMethod(
      window, [&] { answer = foundation::ZMSGYESNO(text, title); }, Qt::BlockingQueuedConnection);
  return answer;
}

// Read-only log panel in green text, seeded with `text`.
QPlainTextEdit* logView(QWidget* parent, const QString& text) {
  auto* log = new QPlainTextEdit(parent);
  log->setReadOnly(true);
  log->setStyleSheet(QStringLiteral("color: green;"));
  log->setPlainText(text);
  return log;
}

// Removes carriage returns, so the "\r\n" pairs built for message boxes become single line breaks.
// The cursor goes to the end before inserting, so text is appended wherever the user clicked, and
// again after, so the view follows the newest line.
void appendLog(QPlainTextEdit* log, const std::string& text) {
  QString t = QString::fromStdString(text);
  t.remove(QLatin1Char('\r'));
  log->moveCursor(QTextCursor::End);
  log->insertPlainText(t);
  log->moveCursor(QTextCursor::End);
}

}  // namespace

// ---- TFormMaintenance ----

TFormMaintenance::TFormMaintenance(QWidget* parent, std::filesystem::path dataFolder,
                                   std::filesystem::path mainIni, data::MaintenanceSession::Action action,
                                   MaintenanceShell shell)
    : QDialog(parent), shell_(std::move(shell)) {
  setWindowTitle(QStringLiteral("Mantenimiento de Archivos..."));
  resize(582, 423);
  oBanner = bannerLabel(QStringLiteral("Datos"), this);
  oItems = new QListWidget(this);
  oItems->setSelectionMode(QAbstractItemView::MultiSelection);
  auto* all = new QPushButton(QStringLiteral("&Todos"), this);
  auto* none = new QPushButton(QStringLiteral("&Ninguno"), this);
  auto* pick = new QGroupBox(QStringLiteral("Seleccionar"), this);
  auto* pickLayout = new QVBoxLayout(pick);
  pickLayout->addWidget(all);
  pickLayout->addWidget(none);
  pickLayout->addStretch();
  oProgress = new TProgressBar(this);
  // Range 0..1 at value 0 shows an empty bar until the first progress report arrives.
  oProgress->setMaximum(1);
  oProgress->setValue(0);
  oLog = logView(this, QStringLiteral(">"));
  oAction = new QPushButton(QStringLiteral("&Proceder"), this);
  oClose = new QPushButton(QStringLiteral("&Cerrar"), this);
  auto* middle = new QHBoxLayout;
  auto* list = new QVBoxLayout;
  list->addWidget(new QLabel(QStringLiteral("Archivos:"), this));
  list->addWidget(oItems);
  middle->addLayout(list, 3);
  middle->addWidget(pick, 1);
  auto* buttons = ui::buttonsAtRight({oAction, oClose});
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(oBanner);
  layout->addLayout(middle);
  layout->addWidget(oProgress);
  layout->addWidget(oLog);
  layout->addLayout(buttons);

  // Shell callbacks are passed through unchanged. The hooks below run on the worker and only post
  // their effects to this window.
  data::MaintenanceHooks hooks;
  hooks.flag = shell_.processFlag;
  hooks.usersLoggedIn = shell_.usersOnLine;
  hooks.whoIsOnLine = shell_.whoIsOnLine;
  hooks.closeTables = shell_.closeTables;
  hooks.openTables = shell_.openTables;
  // Read on the window's thread when the run starts: the run asks from the worker.
  hooks.openWindows = [this] { return windowsAtRun_; };
  // Posted rather than blocking, so the worker goes on while the message box is open.
  hooks.notify = [this](const std::string& text) {
    onWindow(this, [this, text] { foundation::ZMSGSTOP(text, windowTitle().toStdString()); });
  };
  hooks.log = [this](const std::string& text) { onWindow(this, [this, text] { appendLog(oLog, text); }); };
  hooks.progress = [this](const data::ReindexProgress& p) {
    onWindow(this, [this, p] {
      // A total of zero is raised to 1, so the bar never gets an empty 0..0 range: total 0, done 0
      // gives maximum 1, value 0.
      oProgress->setMaximum(static_cast<int>(std::max<uint32_t>(p.total, 1)));
      oProgress->setValue(static_cast<int>(p.done));
    });
  };
  // The hooks capture `this`, so the session must not run past the window. The destructor cancels
  // it and waits for the job before members are destroyed.
  session_ = std::make_unique<data::MaintenanceSession>(std::move(dataFolder), std::move(mainIni),
                                                        std::move(action), std::move(hooks));
  // Timers pause before the session initialises. They restart in closeEvent, or in the destructor
  // when the window goes without a close.
  if (shell_.pauseTimers) shell_.pauseTimers(true);
  session_->FormInitialize();
  // The list is filled from the session's aItems as they stand after FormInitialize. Row numbers
  // equal session item indexes from here on.
  listItems();

  // Both the session and the list are updated, so they agree even before syncSelection runs.
  connect(all, &QPushButton::clicked, this, [this] {
    session_->selectAll();
    oItems->selectAll();
  });
  connect(none, &QPushButton::clicked, this, [this] {
    session_->selectNone();
    oItems->clearSelection();
  });
  connect(oAction, &QPushButton::clicked, this, [this] { btnReindexClick(); });
  // While a run is active this button cancels it instead of closing. closeEvent also refuses to
  // close during a run.
  connect(oClose, &QPushButton::clicked, this, [this] {
    if (job_.isRunning())
      session_->cancel();
    else
      close();
  });
  // job_.wait() collects the job's result. The list is then rebuilt from the session's selection,
  // which is authoritative after the run. The current row is set with NoUpdate so that setting it
  // leaves the rebuilt selection untouched.
  connect(&job_, &foundation::BackgroundJob::finished, this, [this](bool) {
    const bool ok = foundation::BackgroundJob::succeeded(job_.wait());
    for (int row = 0; row < oItems->count(); ++row) oItems->item(row)->setSelected(session_->isSelected(row));
    if (session_->currentRow() >= 0)
      oItems->setCurrentRow(session_->currentRow(), QItemSelectionModel::NoUpdate);
    setWorking(false);
    emit runFinished(ok);
  });
}

// Cancel first, then wait, so the worker stops calling hooks that capture `this` before the
// members are torn down.
TFormMaintenance::~TFormMaintenance() {
  session_->cancel();
  job_.wait();
  // A window that goes without its close still restarts the timers (the session reopens the tables).
  if (!timersBack_ && shell_.pauseTimers) shell_.pauseTimers(false);
}

void TFormMaintenance::listItems() {
  oItems->clear();
  for (const auto& item : session_->aItems) oItems->addItem(QString::fromStdString(item.cDescrip));
}

// Copies each row's selection into the session by the same index, just before a run.
void TFormMaintenance::syncSelection() {
  for (int row = 0; row < oItems->count(); ++row) session_->setSelected(row, oItems->item(row)->isSelected());
}

// Returns false, leaving the list as it was, when the session rejects the table. Otherwise the
// list mirrors the selection the session now holds.
bool TFormMaintenance::SetIndexFromDBF(const std::string& table) {
  if (!session_->SetIndexFromDBF(table)) return false;
  for (int row = 0; row < oItems->count(); ++row) oItems->item(row)->setSelected(session_->isSelected(row));
  return true;
}

void TFormMaintenance::setWorking(bool working) {
  oItems->setEnabled(!working);
  oAction->setEnabled(!working && !blockAction_);
  for (auto* b : findChildren<QGroupBox*>()) b->setEnabled(!working);
}

// The order matters. The selection is synced and the open-window list is captured on this thread
// before the job starts, because the openWindows hook hands windowsAtRun_ to the worker. The
// second lambda is the job's cancel callback, and the result is the session's bool wrapped in a
// core::Value.
void TFormMaintenance::btnReindexClick() {
  if (job_.isRunning() || blockAction_) return;
  syncSelection();
  windowsAtRun_ = shell_.openWindows ? shell_.openWindows() : std::vector<std::string>{};
  setWorking(true);
  job_.start([this](foundation::JobControl&) { return core::Value(session_->btnReindexClick()); },
             [this] { session_->cancel(); });
}

// FormShow runs only on the first show, guarded by shown_. When the session reports it closed, the
// selection is mirrored and the close is queued, so it runs after showEvent returns rather than
// inside it.
void TFormMaintenance::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (shown_) return;
  shown_ = true;
  const auto shown = session_->FormShow();
  oAction->setEnabled(shown.actionEnabled && !blockAction_);
  if (!shown.message.empty()) foundation::ZMSGSTOP(shown.message, windowTitle().toStdString());
  if (shown.closed) {
    for (int row = 0; row < oItems->count(); ++row) oItems->item(row)->setSelected(session_->isSelected(row));
    QMetaObject::invokeMethod(this, &QDialog::close, Qt::QueuedConnection);
  }
}

// The close is refused during a run or when the session's FormClose says no. Otherwise timers
// restart here and timersBack_ keeps the destructor from restarting them a second time.
void TFormMaintenance::closeEvent(QCloseEvent* event) {
  if (job_.isRunning() || !session_->FormClose()) {
    event->ignore();
    return;
  }
  if (shell_.pauseTimers) shell_.pauseTimers(false);
  timersBack_ = true;
  QDialog::closeEvent(event);
}

// Same form driven by data::reindexAction(); only the title and banner differ.
TFrmReindex::TFrmReindex(QWidget* parent, std::filesystem::path dataFolder, std::filesystem::path mainIni,
                         MaintenanceShell shell)
    : TFormMaintenance(parent, std::move(dataFolder), std::move(mainIni), data::reindexAction(),
                       std::move(shell)) {
  setWindowTitle(QStringLiteral("Reindexar Datos..."));
  oBanner->setText(QStringLiteral("Organización de Datos..."));
}

// `shell` is copied into the base rather than moved, because its backup callback is still used
// below. No question is asked when lAutoNormalize is set or no backup service exists, and Proceder
// stays usable if the user answers No.
TNormalize::TNormalize(QWidget* parent, std::filesystem::path dataFolder, std::filesystem::path mainIni,
                       std::filesystem::path structureFile, data::KeyWidths widths,
                       std::vector<data::ExtraFields> extras, MaintenanceShell shell)
    : TFormMaintenance(parent, std::move(dataFolder), std::move(mainIni),
                       data::normaliseAction(std::move(structureFile), widths, std::move(extras)), shell) {
  setWindowTitle(QStringLiteral("Normalizar Datos..."));
  oBanner->setText(QStringLiteral("Normalización de Datos..."));
  if (session().lAutoNormalize || !shell.backup ||
      !foundation::ZMSGYESNO(
          "Este Proceso puede Eliminar Toda o Parte de su información Actual.\r\nHaga un Respaldo "
          "antes de Proceder\r\n¿ Desea generar un respaldo ?",
          "Normalización de Datos"))
    return;
  appendLog(oLog, "\nGenerando respaldo de datos...\n");
  // The backup runs synchronously on the window thread, inside the constructor.
  const data::DataCopyResult copy = shell.backup(session().dataFolder());
  if (copy.ok()) {
    appendLog(oLog,
              "Respaldo de " + std::to_string(copy.files) + " archivos en " + copy.folder.string() + "\n");
    return;
  }
  // The user asked for a copy first: without it nothing is normalised.
  appendLog(oLog, "El respaldo falló: " + copy.error + "\nNo se normalizó nada.\n");
  foundation::ZMSGSTOP("El respaldo no se pudo completar; no se normalizará nada.\r\n" + copy.error,
                       "Normalización de Datos");
  // blockAction_ keeps Proceder disabled for the window's lifetime, since setWorking and showEvent
  // both check it.
  blockAction_ = true;
  oAction->setEnabled(false);
}

// ---- ZDBFInstall ----

ZDBFInstall::ZDBFInstall(QWidget* parent, std::filesystem::path dataFolder,
                         std::filesystem::path structureFile, data::KeyWidths widths, MaintenanceShell shell)
    : QDialog(parent),
      dataFolder_(std::move(dataFolder)),
      structure_(std::move(structureFile)),
      widths_(widths),
      shell_(std::move(shell)) {
  resize(603, 413);
  // The folder starts as the current data folder. The user may type or browse to another one, and
  // Run reads it when it starts.
  oFolder = new QLineEdit(QString::fromStdString(dataFolder_.string()), this);
  auto* browse = new QPushButton(QStringLiteral("..."), this);
  oDos = new QCheckBox(QStringLiteral("Versión D.O.S."), this);
  oDos->setToolTip(QStringLiteral("Indica que los datos son de Kvo-DOS y los adapta a Kvo-Win."));
  oDelete = new QCheckBox(QStringLiteral("Eliminar datos actuales"), this);
  oLog = logView(this, {});
  oAction = new QPushButton(this);
  oCancel = new QPushButton(QStringLiteral("Cancelar"), this);
  auto* folder = new QHBoxLayout;
  folder->addWidget(new QLabel(QStringLiteral("Directorio:"), this));
  folder->addWidget(oFolder);
  folder->addWidget(browse);
  auto* buttons = ui::buttonsAtRight({oAction, oCancel});
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(folder);
  layout->addWidget(oDos);
  layout->addWidget(oDelete);
  layout->addWidget(oLog);
  layout->addLayout(buttons);
  connect(browse, &QPushButton::clicked, this, [this] {
    const QString chosen =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Directorio de Datos"), oFolder->text());
    // An empty result means the directory dialog was cancelled, so the folder text is kept.
    if (!chosen.isEmpty()) oFolder->setText(chosen);
  });
  connect(oAction, &QPushButton::clicked, this, [this] { Run(); });
  connect(oCancel, &QPushButton::clicked, this, &QDialog::close);
  // error_ is written only by the worker and read here after wait(). Only Cancel is re-enabled,
  // relabelled Cerrar; Instalar/Normalizar stays disabled. An unattended window closes itself once
  // the run ends.
  connect(&job_, &foundation::BackgroundJob::finished, this, [this](bool) {
    const bool ok = foundation::BackgroundJob::succeeded(job_.wait());
    if (!error_.empty()) {
      addLog("\r\n" + error_);
      foundation::ZMSGSTOP(error_, windowTitle().toStdString());
    }
    ran_ = true;
    oCancel->setText(QStringLiteral("Cerrar"));
    oCancel->setEnabled(true);
    emit runFinished(ok);
    if (lAuto) close();
  });
  // The run needs the tables closed: this workstation's go now and come back when the window closes.
  if (shell_.pauseTimers) shell_.pauseTimers(true);
  if (shell_.closeTables) shell_.closeTables();
  // The window opens in install mode.
  Parameters(1);
}

// Waits for the worker, which uses `this`, before restoring tables and timers if closeEvent has
// not already done so.
ZDBFInstall::~ZDBFInstall() {
  job_.wait();
  giveTablesBack();
}

// The workstation's tables and timers come back once, at the close or when the window goes.
void ZDBFInstall::giveTablesBack() {
  // tablesBack_ turns the second call into a no-op, for example closeEvent followed by the
  // destructor.
  if (tablesBack_) return;
  tablesBack_ = true;
  if (shell_.openTables) shell_.openTables();
  if (shell_.pauseTimers) shell_.pauseTimers(false);
}

// Process 1 means install and any other value means normalise. Both checkboxes are hidden in
// either mode, and only normalise seeds the log with a warning.
void ZDBFInstall::Parameters(int process) {
  nProcess = process;
  const bool install = process == 1;
  setWindowTitle(install ? QStringLiteral("Instalación de Datos") : QStringLiteral("Normalización de Datos"));
  oAction->setText(install ? QStringLiteral("Instalar") : QStringLiteral("Normalizar"));
  oDos->setVisible(false);  // legacy conversions are not offered
  oDelete->setVisible(false);
  oLog->setPlainText(install ? QString()
                             : QStringLiteral("Esta opción modificará sus archivos de datos del Sistema.\n"
                                              "Antes de continuar realice un respaldo de sus datos.\n"));
}

void ZDBFInstall::addLog(const std::string& text) {
  appendLog(oLog, text);
}

// The checks run in order: no run already active, the structure file exists, and no more than one
// user is online. A count of 2 or more stops the run with a message.
void ZDBFInstall::Run() {
  if (job_.isRunning()) return;
  if (!std::filesystem::exists(structure_)) {
    foundation::ZMSGSTOP("Archivo de Normalización o Instalación no Existe", "Error de Sistema");
    return;
  }
  if (shell_.usersOnLine && shell_.usersOnLine() > 1) {
    foundation::ZMSGSTOP(data::kUsersConnected, windowTitle().toStdString());
    return;
  }
  // Folder, mode and the unattended flag are copied into locals on the window thread, so the
  // worker never reads widgets.
  const std::filesystem::path folder = oFolder->text().toStdString();
  const int process = nProcess;
  const bool unattended = lAuto;
  bool keepExisting = false;
  // An interactive install reads the structure file and asks its questions before the run. A parse
  // error is shown and stops it, and declining logs the cancel and emits runFinished(false).
  if (process == 1 && !unattended) {
    data::StructureFile structure;
    try {
      structure = data::readStructureFile(structure_, widths_);
    } catch (const std::exception& e) {
      foundation::ZMSGSTOP(e.what(), "Error de Sistema");
      return;
    }
    if (!confirmInstall(folder, structure, keepExisting)) {
      addLog("\r\nInstalación cancelada.");
      emit runFinished(false);
      return;
    }
  }
  // Clearing error_ makes the finished handler report only this run's error.
  error_.clear();
  oAction->setEnabled(false);
  oCancel->setEnabled(false);
  // The worker reads the structure file again for itself. It raises processFlag only when a raise
  // callback exists, and lowers it only if it was raised, including after a caught exception.
  job_.start([this, folder, process, unattended, keepExisting](foundation::JobControl&) -> core::Value {
    auto log = [this](const std::string& text) { onWindow(this, [this, text] { addLog(text); }); };
    bool raised = false;
    try {
      if (shell_.processFlag.raise) {
        shell_.processFlag.raise();
        raised = true;
      }
      const data::StructureFile structure = data::readStructureFile(structure_, widths_);
      if (process == 1) {
        data::InstallOptions options;
        options.unattended = unattended;
        // An install the user asked for was confirmed before the run.
        if (unattended)
          options.confirm = [this](const std::string& text, const std::string& title) {
            return askOnWindow(this, text, title);
          };
        options.keepExisting = keepExisting;
        options.reindex = data::reindexHook();
        options.log = log;
        result_ = data::installData(folder, structure, options);
        // An install that did not happen but left no message does not set error_, so the run still
        // counts as successful.
        if (!result_.installed && !result_.message.empty()) error_ = result_.message;
      } else {
        data::NormaliseOptions options;
        options.reindex = data::reindexHook();
        options.log = log;
        data::normaliseAll(folder, structure, options);
        log("\r\nNormalización de Datos Finalizada.");
      }
    } catch (const core::Error& e) {
      error_ = e.description();
    } catch (const std::exception& e) {
      error_ = e.what();
    }
    if (raised && shell_.processFlag.lower) shell_.processFlag.lower();
    // The job result is true exactly when no error was recorded.
    return core::Value(error_.empty());
  });
}

namespace {

// No count reads as "no se pudo leer"; 1 gives "1 registro", 5 gives "5 registros".
std::string rowsText(const std::optional<uint32_t>& rows) {
  if (!rows) return "no se pudo leer";
  return std::to_string(*rows) + (*rows == 1 ? " registro" : " registros");
}

// Comma-separated: {"A","B"} gives "A, B", and an empty list gives "".
std::string namesText(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
  return text;
}

}  // namespace

// Tables that hold rows are replaced only after a checked backup and a second question that names the
// company and what it would lose, both answered "No" unless the user picks "Sí"; declining keeps them
// and installs only the tables that are missing.
bool ZDBFInstall::confirmInstall(const std::filesystem::path& folder, const data::StructureFile& structure,
                                 bool& keepExisting) {
  // With no table holding rows, only the general warning is asked.
  const std::string title = windowTitle().toStdString();
  const data::InstallPlan plan = data::planInstall(folder, structure);
  const std::vector<data::ExistingTable> withRows = plan.withRows();
  keepExisting = false;
  if (withRows.empty())
    return foundation::ZMSGYESNO(
        "Este Proceso puede Eliminar Toda su información Actual.\r\nHaga un Respaldo antes de "
        "Proceder\r\n¿ Desea continuar ?",
        title, 2);

  std::error_code ec;
  // Passing an error_code means a failed comparison, such as a missing folder, counts as not equal
  // instead of throwing.
  const bool ownFolder = !dataFolder_.empty() && std::filesystem::equivalent(folder, dataFolder_, ec);
  // A path ending in a separator has no filename, so its parent is shown instead: "/data/" is
  // shown as "/data".
  const std::filesystem::path shown = folder.has_filename() ? folder : folder.parent_path();
  // The registered company name is used, falling back to the other name key. It appears only when
  // the target is the current data folder.
  std::string company = foundation::appdataGet<std::string>("EMPRESA_RazonSocial", "");
  if (company.empty()) company = foundation::appdataGet<std::string>("EMPRESA_Nombre", "");
  const std::string owner = ownFolder && !company.empty()
                                ? "la empresa " + company + " (" + shown.string() + ")"
                                : "la carpeta " + shown.string();
  std::string tables;
  uint64_t total = 0;
  // Unreadable counts add 0 to the total: 10 rows plus an unreadable table gives "Total: 10
  // registros en 2 tablas".
  for (const data::ExistingTable& t : withRows) {
    tables += "   " + t.name + ": " + rowsText(t.rows) + "\r\n";
    total += t.rows.value_or(0);
  }
  tables += "   Total: " + std::to_string(total) + " registros en " + std::to_string(withRows.size()) +
            (withRows.size() == 1 ? " tabla" : " tablas") + "\r\n";
  addLog("\r\nTablas con información en " + owner + ":\r\n" + tables);

  // Short-circuit: the replace question is asked only after a successful backup. A declined or
  // failed backup, or a No, keeps the tables that hold rows.
  keepExisting = !backupBeforeReplacing(folder, owner, tables) ||
                 !foundation::ZMSGYESNO("Se reemplazarán TODAS las tablas de " + owner +
                                            ".\r\nSe perderá la información que contienen:\r\n" + tables +
                                            "\r\n¿ Desea reemplazar las tablas de " + owner + " ?",
                                        title, 2);
  if (!keepExisting) {
    addLog("\r\nSe reemplazan las tablas de " + owner + ".");
    return true;
  }
  addLog("\r\nNo se reemplaza ninguna tabla con información.");
  // With nothing missing, keeping the existing tables leaves nothing to install, so the run is
  // declined.
  if (plan.missing.empty()) return false;
  return foundation::ZMSGYESNO("Faltan las tablas: " + namesText(plan.missing) +
                                   ".\r\nSe instalarán sin modificar las tablas existentes.\r\n¿ Desea "
                                   "continuar ?",
                               title);
}

// Returns true only after a backup that reports ok. A declined question, no backup service, a
// thrown exception or a failed copy all return false, and the last three are also reported.
bool ZDBFInstall::backupBeforeReplacing(const std::filesystem::path& folder, const std::string& owner,
                                        const std::string& tables) {
  const std::string title = windowTitle().toStdString();
  if (!foundation::ZMSGYESNO("Las tablas de " + owner + " tienen información:\r\n" + tables +
                                 "\r\nPara reemplazarlas primero se genera un respaldo de los datos.\r\n¿ "
                                 "Desea generar el respaldo ahora ?",
                             title, 2))
    return false;
  if (!shell_.backup) {
    foundation::ZMSGSTOP("No hay servicio de respaldo disponible; no se reemplaza ninguna tabla.", title);
    return false;
  }
  addLog("\r\nGenerando respaldo de datos...");
  // The backup runs synchronously on the window thread. Its exception is turned into copy.error so
  // the wait cursor is always restored.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  data::DataCopyResult copy;
  try {
    copy = shell_.backup(folder);
  } catch (const std::exception& e) {
    copy.error = e.what();
  }
  QApplication::restoreOverrideCursor();
  if (!copy.ok()) {
    addLog("\r\nEl respaldo falló: " + copy.error);
    foundation::ZMSGSTOP("El respaldo no se pudo completar; no se reemplaza ninguna tabla.\r\n" + copy.error,
                         title);
    return false;
  }
  addLog("\r\nRespaldo en " + copy.folder.string() + " (" + std::to_string(copy.files) + " archivos).");
  return true;
}

// An unattended window starts its run once after it is shown, unless it already ran or is running.
// The call is queued so the show completes first.
void ZDBFInstall::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (lAuto && !ran_ && !job_.isRunning())
    QMetaObject::invokeMethod(
        this, [this] { Run(); }, Qt::QueuedConnection);
}

// Closing is refused during a run. Otherwise tables and timers come back before the dialog closes.
void ZDBFInstall::closeEvent(QCloseEvent* event) {
  if (job_.isRunning()) {
    event->ignore();
    return;
  }
  giveTablesBack();
  QDialog::closeEvent(event);
}

// ---- search and replace ----

TDBFReplaceWindow::TDBFReplaceWindow(QWidget* parent, std::vector<std::shared_ptr<data::TDBFDataSet>> tables)
    : QDialog(parent) {
  setObjectName(QStringLiteral("DBFReplace"));
  setWindowTitle(QStringLiteral("Buscar... y Reemplazar...."));
  resize(619, 437);
  // Only open tables are kept, and an alias of PARAMS in any ASCII case is skipped. tables_ order
  // is the tree's top-level order, which checkedTargets relies on.
  for (auto& t : tables)
    if (t && t->lOpen() && core::asciiUpper(t->alias()) != "PARAMS") tables_.push_back(t);

  oTree = new TTreeView(this);
  oTree->setHeaderLabel(QStringLiteral("Tablas/Campos"));
  for (const auto& t : tables_) {
    // Each table entry is followed by its fields of type 'C' only, so only character fields can be
    // picked.
    oTree->aItems.push_back({"m1" + t->alias(), {}, "1", {}});
    for (const auto& f : t->Fields())
      if (f.type == 'C') oTree->aItems.push_back({"i2" + f.name, {}, "2", {}});
  }
  oTree->CreateFromArray();
  oTree->collapseAll();
  // Checking a field also checks its table. The parent has no parent, so the change stops there
  // and does not loop.
  oTree->OnCheckStateChanged = [](QTreeWidgetItem* item, bool checked) {
    if (checked && item->parent()) item->parent()->setCheckState(0, Qt::Checked);
  };
  connect(oTree, &QTreeWidget::itemChanged, this, [](QTreeWidgetItem* item, int) {
    if (item->checkState(0) == Qt::Checked && item->parent() && item->parent()->checkState(0) != Qt::Checked)
      item->parent()->setCheckState(0, Qt::Checked);
  });
  oTree->setContextMenuPolicy(Qt::CustomContextMenu);
  // Only field items, which have a parent, offer the menu. Choosing it makes that field the index
  // field and checks it.
  connect(oTree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
    QTreeWidgetItem* item = oTree->itemAt(at);
    if (!item || !item->parent()) return;
    QMenu menu(this);
    QAction* select = menu.addAction(QStringLiteral("Seleccionar Campo"));
    if (menu.exec(oTree->viewport()->mapToGlobal(at)) == select) SelectField(item->text(0).toStdString());
  });

  oSearch = new QLineEdit(this);
  oReplace = new QCheckBox(QStringLiteral("Reemplazar con:"), this);
  oReplaceWith = new QLineEdit(this);
  oReplaceWith->setEnabled(false);
  oInside = new QCheckBox(QStringLiteral("Dentro del Texto"), this);
  oUseIndex = new QCheckBox(QStringLiteral("Usar Indice"), this);
  oProcess = new QPushButton(QStringLiteral("&Procesar"), this);
  oProcess->setEnabled(false);
  oStop = new QPushButton(QStringLiteral("Detener"), this);
  oStop->setEnabled(false);
  connect(oReplace, &QCheckBox::toggled, oReplaceWith, &QWidget::setEnabled);
  // Procesar is enabled only with search text and no run active.
  connect(oSearch, &QLineEdit::textChanged, this,
          [this](const QString& text) { oProcess->setEnabled(!text.isEmpty() && !job_.isRunning()); });
  connect(oProcess, &QPushButton::clicked, this, [this] { BtnScanClick(); });
  // Stop cancels the job directly. The worker sees it through control.cancelled() in the progress
  // callback.
  connect(oStop, &QPushButton::clicked, &job_, &foundation::BackgroundJob::cancel);

  auto* group = new QGroupBox(QStringLiteral("Progreso"), this);
  oProgressGroup = group;
  oTable = new QLabel(group);
  oField = new QLabel(group);
  oMatches = new QLabel(QStringLiteral("0"), group);
  oRecords = new QLabel(QStringLiteral("0"), group);
  oTableBar = new TProgressBar(group);
  oGlobalBar = new TProgressBar(group);
  oElapsed = new QLabel(QStringLiteral("00:00:00"), group);
  auto* progress = new QFormLayout(group);
  progress->addRow(QStringLiteral("Tabla"), oTable);
  progress->addRow(QStringLiteral("Campo"), oField);
  progress->addRow(QStringLiteral("Incidencias"), oMatches);
  progress->addRow(QStringLiteral("Registros:"), oRecords);
  progress->addRow(QString(), oTableBar);
  progress->addRow(QStringLiteral("Global:"), oGlobalBar);
  progress->addRow(QStringLiteral("Tiempo"), oElapsed);
  group->hide();

  auto* inputs = new QFormLayout;
  inputs->addRow(QStringLiteral("Buscar:"), oSearch);
  inputs->addRow(oReplace, oReplaceWith);
  inputs->addRow(oInside);
  inputs->addRow(oUseIndex);
  auto* right = new QVBoxLayout;
  right->addLayout(inputs);
  right->addWidget(group);
  right->addStretch();
  auto* buttons = ui::buttonsAtRight({oProcess, oStop});
  right->addLayout(buttons);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(oTree, 1);
  layout->addLayout(right, 1);

  // The clones are released here, on the window thread. A summary is shown only for a successful
  // run that replaced; a search-only run shows none.
  connect(&job_, &foundation::BackgroundJob::finished, this, [this](bool) {
    const bool ok = foundation::BackgroundJob::succeeded(job_.wait());
    clones_.clear();  // the run's handles go on this thread
    setWorking(false);
    if (ok && replacing_)
      foundation::ZMSGINFO(data::zDBFReplace::summary(result_), windowTitle().toStdString());
    emit runFinished(ok);
  });
}

// Cancels, then waits, so the worker no longer posts to or writes this window once it is
// destroyed.
TDBFReplaceWindow::~TDBFReplaceWindow() {
  job_.cancel();
  job_.wait();
}

// Every field with this name, compared in ASCII case-insensitively, is checked in every table, not
// only the one that was clicked.
void TDBFReplaceWindow::SelectField(const std::string& field) {
  cIndexName = field;
  for (QTreeWidgetItem* item : oTree->allItems())
    if (item->parent() && core::asciiUpper(item->text(0).toStdString()) == core::asciiUpper(field))
      item->setCheckState(0, Qt::Checked);
}

// Top item t pairs with tables_[t] by position, and tables with no checked field are skipped. With
// fields checked only under the second table, one target results, for tables_[1].
std::vector<data::ReplaceTarget> TDBFReplaceWindow::checkedTargets() const {
  std::vector<data::ReplaceTarget> targets;
  const auto tops = oTree->topItems();
  for (size_t t = 0; t < tops.size() && t < tables_.size(); ++t) {
    data::ReplaceTarget target;
    for (int c = 0; c < tops[t]->childCount(); ++c)
      if (tops[t]->child(c)->checkState(0) == Qt::Checked)
        target.fields.push_back(tops[t]->child(c)->text(0).toStdString());
    if (target.fields.empty()) continue;
    target.dataSet = tables_[t];
    targets.push_back(std::move(target));
  }
  return targets;
}

// The replace text stays disabled when its checkbox is off, and the progress group shows only
// during a run.
void TDBFReplaceWindow::setWorking(bool working) {
  oTree->setEnabled(!working);
  oSearch->setEnabled(!working);
  oReplace->setEnabled(!working);
  oReplaceWith->setEnabled(!working && oReplace->isChecked());
  oInside->setEnabled(!working);
  oUseIndex->setEnabled(!working);
  oProcess->setEnabled(!working && !oSearch->text().isEmpty());
  oStop->setEnabled(working);
  oProgressGroup->setVisible(working);
}

void TDBFReplaceWindow::BtnScanClick() {
  if (job_.isRunning() || oSearch->text().isEmpty()) return;
  std::vector<data::ReplaceTarget> targets = checkedTargets();
  // The run works on handles of its own, so the windows' data sets are never moved from the worker;
  // what it writes reaches them through the tables.
  clones_.clear();
  // Each clone has its relations cleared and is kept in clones_, so it lives until the finished
  // handler releases it.
  for (auto& t : targets) {
    auto clone = t.dataSet->Clone();
    if (!clone) continue;
    clone->ClearRelations();
    clones_.push_back(clone);
    t.dataSet = clone;
  }
  data::ReplaceOptions options;
  options.search = oSearch->text().toStdString();
  // replaceWith is set only when the checkbox is on, and that alone decides whether the run
  // replaces.
  if (oReplace->isChecked()) options.replaceWith = oReplaceWith->text().toStdString();
  options.inside = oInside->isChecked();
  options.useIndex = oUseIndex->isChecked();
  options.indexField = cIndexName;
  replacing_ = options.replaceWith.has_value();
  result_ = {};
  // Start time for the elapsed-time label.
  started_ = QDateTime::currentMSecsSinceEpoch();
  oElapsed->setText(QStringLiteral("00:00:00"));
  setWorking(true);
  job_.start([this, targets, options](foundation::JobControl& control) -> core::Value {
    data::zDBFReplace replacer;
    // Updates are posted to the window. The callback returns false once the job has been cancelled
    // by Stop or the destructor.
    replacer.progress = [this, &control](const data::ReplaceProgress& p) {
      onWindow(this, [this, p] {
        oTable->setText(QString::fromStdString(p.table));
        oField->setText(QString::fromStdString(p.field));
        oMatches->setText(QLocale().toString(static_cast<qulonglong>(p.matches)));
        oRecords->setText(QLocale().toString(static_cast<qulonglong>(p.record)));
        oTableBar->setMaximum(static_cast<int>(std::max<uint64_t>(p.recordMax, 1)));
        // The record is clamped to the maximum: recordMax 0 with record 3 gives maximum 1, value
        // 1.
        oTableBar->setValue(
            static_cast<int>(std::min<uint64_t>(p.record, std::max<uint64_t>(p.recordMax, 1))));
        oGlobalBar->setMaximum(static_cast<int>(std::max<size_t>(p.tables, 1)));
        oGlobalBar->setValue(static_cast<int>(p.tableNo));
        // Milliseconds since started_ are added to midnight: 3723000 ms reads 01:02:03.
        oElapsed->setText(QTime(0, 0)
                              .addMSecs(static_cast<int>(QDateTime::currentMSecsSinceEpoch() - started_))
                              .toString(QStringLiteral("hh:mm:ss")));
      });
      return !control.cancelled();
    };
    result_ = replacer.run(targets, options);
    return core::Value(true);
  });
}

}  // namespace noravik::ui
