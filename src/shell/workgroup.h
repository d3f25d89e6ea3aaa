#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset_fwd.h"
#include "platform/core/date.h"
#include "shell/user_file.h"

namespace noravik::shell {

// The workgroup tools' tables, each created (with its index) the first time it is needed.
enum class WorkgroupTable {
  Messenger,    // "Messnger.dbf" of the system folder: messages between users
  Notices,      // "Messages.Dbf" of the system folder: notices to every workstation
  NoticeMarks,  // "MsgLeido.dbf" of the system folder: the notices each workstation dismissed
  Presence,     // "Usuarios.dbf" of the data folder: one row per user and workstation
  Agenda,       // "Calendar.dbf" of the system folder: the task agenda
};

// Who and where this workstation is.
struct WorkgroupStation {
  std::filesystem::path systemFolder;
  std::filesystem::path dataFolder;
  UserFiles users;
  std::string user;
  bool supervisor = false;
  // This workstation's own id (workstationId()); notice marks and presence rows use it, never an
  // address that two workstations may share or that changes.
  std::string workstation;
  std::string netName;  // the network user name
  std::string localIp;

  // The folders and users of the settings, this workstation's id, names and address, and `user`.
  static WorkgroupStation fromSettings(const std::string& user, bool supervisor);
};

// This workstation's id: 16 hexadecimal digits made once and kept in the user's configuration folder
// ($XDG_CONFIG_HOME/noravik/estacion, else ~/.config/noravik/estacion), not in the shared data.
std::string workstationId();
std::string workstationId(const std::filesystem::path& file);

// The table opened shared on its own data source, created with its index when it is missing. Throws
// core::Error when it can be neither created nor opened.
std::shared_ptr<data::TDBFDataSet> openWorkgroupTable(WorkgroupTable table, const WorkgroupStation& station);

// A tool that keeps one of the tables open while it runs.
class WorkgroupTableUser {
 public:
  WorkgroupTableUser(WorkgroupStation station, WorkgroupTable which)
      : station_(std::move(station)), which_(which) {}
  data::TDBFDataSet* table() { return table_.get(); }
  // Opens (creating when missing) the table; throws core::Error when it cannot.
  void open();
  void close();
  const WorkgroupStation& station() const { return station_; }

 protected:
  WorkgroupStation station_;
  WorkgroupTable which_;
  std::shared_ptr<data::TDBFDataSet> table_;
};

// ---- messenger ----
struct UserMessage {
  core::Date date;
  std::string time;
  std::string from;
  std::string text;
};

// Messages between users. Each message is handed out once: taking it removes it from the table.
class Messenger : public WorkgroupTableUser {
 public:
  explicit Messenger(WorkgroupStation station);
  // One message per recipient, from this user. Empty text or no recipient sends nothing.
  void send(const std::vector<std::string>& recipients, const std::string& text);
  // The messages waiting for this user, oldest first, each taken off the table.
  std::vector<UserMessage> receive();
  // The names of the users of the users folder, in alphabetical order.
  std::vector<std::string> recipients() const;
};

// ---- notices to every workstation ----
struct Notice {
  std::string id;  // the row's identifier (a GUID)
  core::Date date;
  std::string time;  // "hh:mm"
  std::string author;
  std::string text;
  int validDays = 10;
};

class Notices {
 public:
  explicit Notices(WorkgroupStation station);
  // A new notice from today's working date and the time now. Only a supervisor posts notices: false
  // for anyone else. Throws core::Error when the text or the author does not fit.
  bool post(const std::string& text, const std::string& author, int validDays);
  // The notices this workstation has not dismissed, in table order. Notices whose days ran out before
  // today are deleted on the way.
  std::vector<Notice> pending();
  // Marks the notice dismissed on this workstation (a supervisor's "&Eliminar").
  void dismiss(const std::string& id);

 private:
  WorkgroupStation station_;
};

// ---- presence ----
// The presence row of this user on this workstation, written on every beat.
class Presence : public WorkgroupTableUser {
 public:
  explicit Presence(WorkgroupStation station);
  // Writes the row (added the first time): working date, user, address, network name, the time now
  // and whether the user is here.
  void beat(bool here);
};

// One user of the users folder as the users-on-line window lists him.
struct UserOnLine {
  std::string user;
  bool online = false;
  // From the user's log-in record (empty when off line or without one).
  std::string date, time, warehouse, seller, cashier, workstation;
};

// Every user of the users folder (or only those on line), on line first and then by name. A user is
// on line while a workstation holds his presence; a workstation that died holds nothing.
std::vector<UserOnLine> usersOnLine(const UserFiles& users, bool onlyConnected);
// One line per user on line, for the windows that refuse to run while others are connected: the name,
// and where and since when when the log-in record says so; `currentUser` is marked "(esta sesión)".
std::vector<std::string> usersOnLineLines(const UserFiles& users, std::string_view currentUser);

// ---- agenda ----
class Agenda : public WorkgroupTableUser {
 public:
  explicit Agenda(WorkgroupStation station);
  // The check at `now`: rows of today whose end has passed are closed (status "L"); the subjects of
  // the rows under way now are answered, each followed by a blank.
  std::string check(const core::Timestamp& now);
};

}  // namespace noravik::shell
