#pragma once

#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "shell/workgroup.h"
#include "ui/tform.h"

namespace noravik::ui {
class WindowRegistry;
}

namespace noravik::shell {

// The shape the three timed tools share: a timer, the table the tool keeps open while enabled, and
// the check the timer runs. Errors of a check end it quietly (noted in the debug log).
class WorkgroupTimer : public QObject {
  Q_OBJECT
 public:
  WorkgroupTimer(QObject* parent, int intervalMs);
  QTimer* oTimerTask;

  // Starts the tool: its table opened (made when missing) and its timer on.
  void Activate();
  void Enable();
  // Timer off and table closed (maintenance needs the tables).
  void Disable();
  // The timer's work.
  void TaskCheck();
  // The end of the run.
  virtual void Free();

 protected:
  virtual WorkgroupTableUser& tool() = 0;
  virtual void check() = 0;
};

// Delivers this user's messages: every 200 seconds, each message waiting is shown once.
class zMessenger : public WorkgroupTimer {
  Q_OBJECT
 public:
  zMessenger(QObject* parent, WorkgroupStation station);
  Messenger messenger;
  // Shows a message that arrived; by default the message window.
  std::function<void(const UserMessage&)> onMessage;

 protected:
  WorkgroupTableUser& tool() override { return messenger; }
  void check() override;
};

// Writes this workstation's presence row every 10 seconds; the last write says it left.
class ZLicencedUsers : public WorkgroupTimer {
  Q_OBJECT
 public:
  ZLicencedUsers(QObject* parent, WorkgroupStation station);
  Presence presence;
  void Free() override;

 protected:
  WorkgroupTableUser& tool() override { return presence; }
  void check() override;
};

// Shows the tasks under way in a band of the main window every 200 seconds.
class ZCalendarCheck : public WorkgroupTimer {
  Q_OBJECT
 public:
  ZCalendarCheck(QMainWindow* main, WorkgroupStation station);
  Agenda agenda;
  QLabel* oLabelBand;

 protected:
  WorkgroupTableUser& tool() override { return agenda; }
  void check() override;
};

// "Message": the users to send to, the text, "&Enviar" and "&Cancelar". Opened with a message that
// arrived, it shows that message's text.
class zMessage : public ui::TForm {
  Q_OBJECT
 public:
  zMessage(Messenger& messenger, const std::string& text = {}, QWidget* parent = nullptr);
  QListWidget* oUsers;  // "Enviar a:"
  QPlainTextEdit* oMemo;
  QPushButton* oBtnEnviar;
  QPushButton* oBtnCancelar;
  // False (after "No se Encontraron Usuarios") when the users folder has nobody to send to.
  bool hasUsers() const { return oUsers->count() > 0; }
  // "&Enviar": the text to every ticked user; closes with 1.
  void Enviar();

 private:
  Messenger& messenger_;
};

// The notice a supervisor writes for every workstation ("Mensaje").
class TNuevoAviso : public ui::TForm {
  Q_OBJECT
 public:
  explicit TNuevoAviso(const std::string& author, QWidget* parent = nullptr);
  QPlainTextEdit* oTexto;
  QLineEdit* oAutor;
  QLineEdit* oDias;
};

// One notice as a workstation sees it, with "&Eliminar" for a supervisor.
class TAviso : public ui::TForm {
  Q_OBJECT
 public:
  TAviso(const Notice& notice, bool supervisor, QWidget* parent = nullptr);
  QPushButton* oBtnEliminar = nullptr;  // result 3
  QPushButton* oBtnCerrar;
};

// A supervisor's notice to every workstation; nothing for other users.
void NEWMSG2ALL(const WorkgroupStation& station, QWidget* parent = nullptr);
// The notices this workstation has not dismissed, each shown in turn.
void MSG2ALLREAD(const WorkgroupStation& station, QWidget* parent = nullptr);

// "Usuarios Conectados": every user of the users folder, on line or not, refreshed every 2 seconds.
class ZUsersOnLine : public ui::TForm {
  Q_OBJECT
 public:
  ZUsersOnLine(UserFiles users, QWidget* parent = nullptr);
  QPushButton* oSwitch;  // "Solo Conectados" / "Mostrar Todos"
  QTableWidget* oGrid;
  QLabel* oOnLine;
  QLabel* oOffLine;
  QTimer* oTimer;
  bool lOnlyConnected = true;
  void Refresh();

 private:
  UserFiles users_;
};

// The workgroup tools of a run, each started only when its switch is on: lMessenger (messages),
// lUserControlAccess (presence rows), lCalendarEnabled (agenda), lMessages (notices at start and a
// click on the user panel to write one).
class WorkgroupTools {
 public:
  WorkgroupTools(QMainWindow& main, WorkgroupStation station);
  ~WorkgroupTools();
  // True when the settings switch on at least one tool.
  static bool anySwitchOn();
  void start(QLabel* userPanel = nullptr);
  // Pauses (true) or resumes the timed tools around data maintenance, which needs their tables.
  void pauseTimers(bool pause);

  zMessenger* messenger() { return messenger_.get(); }
  ZLicencedUsers* presence() { return presence_.get(); }
  ZCalendarCheck* agenda() { return agenda_.get(); }

 private:
  std::vector<WorkgroupTimer*> running() const;
  QMainWindow& main_;
  WorkgroupStation station_;
  std::unique_ptr<zMessenger> messenger_;
  std::unique_ptr<ZLicencedUsers> presence_;
  std::unique_ptr<ZCalendarCheck> agenda_;
  std::unique_ptr<QObject> panelClick_;
};

// Registers "ZUsersOnLine" (supervisors) with the window registry.
void registerWorkgroupWindows(ui::WindowRegistry& registry);

}  // namespace noravik::shell
