/*
 * Opens and creates the shared dBase tables of the workgroup tools and runs the messenger, the
 * notices, the presence rows, the users-on-line list and the agenda on them. Every tool goes
 * through openWorkgroupTable, which picks the system or data folder from the table's definition,
 * creates the file and its index tags when missing, and opens it on its own data source.
 * Messenger, Presence and Agenda keep their table open through WorkgroupTableUser::open, while
 * Notices opens fresh tables on each call. Rows are found by seeking keys padded to the field
 * widths (user 20, notice id 36, workstation 16), so any key built here must keep those widths.
 */
#include "shell/workgroup.h"

#include <QStandardPaths>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "data/index_catalogue.h"
#include "data/reindex_service.h"
#include "foundation/files/atomic.h"
#include "foundation/files/environment.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/guid.h"
#include "platform/core/cp1252.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/table.h"

namespace noravik::shell {
namespace {

namespace fs = std::filesystem;
using core::Value;
using data::TDBFDataSet;

// One table: its file name without extension, whether it lives in the system folder (else the data
// folder), and the fields it is created with.
struct TableDefinition {
  const char* file;
  bool systemFolder;
  std::vector<dbf::FieldSpec> fields;
};

// Indexed by the enum's value, so each WorkgroupTable value needs its entry at the same position
// in this vector.
const TableDefinition& definitionOf(WorkgroupTable table) {
  // In the order of WorkgroupTable; the tags are in the index catalogue.
  static const std::vector<TableDefinition> definitions = {
      {"Messnger",
       true,
       {{"FECHA", 'D', 8, 0},
        {"HORA", 'C', 8, 0},
        {"ENVIA", 'C', 20, 0},
        {"RECIBE", 'C', 20, 0},
        {"MENSAJE", 'M', 10, 0}}},
      // IP is kept for files other programs made; the marks of each workstation go to MsgLeido.
      {"Messages",
       true,
       {{"DATE", 'D', 8, 0},
        {"TIME", 'C', 5, 0},
        {"FROM", 'C', 30, 0},
        {"MESSAGE", 'C', 250, 0},
        {"VALIDDAYS", 'N', 2, 0},
        {"IP", 'C', 254, 0},
        {"ID", 'C', 36, 0}}},
      {"MsgLeido", true, {{"ID", 'C', 36, 0}, {"ESTACION", 'C', 16, 0}}},
      {"Usuarios",
       false,
       {{"USER", 'C', 20, 0},
        {"IP", 'C', 16, 0},
        {"NETNAME", 'C', 20, 0},
        {"LOGIN", 'C', 8, 0},
        {"IAMHERE", 'L', 1, 0},
        {"DATELOGIN", 'D', 8, 0},
        {"ESTACION", 'C', 16, 0}}},
      {"Calendar",
       true,
       {{"FECHAINI", 'D', 8, 0},
        {"FECHAFIN", 'D', 8, 0},
        {"HORAINI", 'C', 8, 0},
        {"HORAFIN", 'C', 8, 0},
        {"TITULO", 'C', 150, 0},
        {"ASUNTO", 'M', 10, 0},
        {"STATUS", 'C', 1, 0}}},
  };
  return definitions[static_cast<size_t>(table)];
}

// Pads with blanks up to `width` characters counted as UTF-8 characters, not bytes, so keys line
// up with fixed-width fields; longer text comes back unchanged, not cut. Example: "ANA" at width
// 20 gives "ANA" followed by 17 blanks.
std::string padded(std::string text, size_t width) {
  const size_t length = core::utf8Length(text);
  if (length < width) text.append(width - length, ' ');
  return text;
}

// Strips trailing blanks, CR and LF but only leading blanks; tabs are kept at either end.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

std::string text(const TDBFDataSet& ds, const char* field) {
  return trimmed(ds.FieldGet(field).asText());
}

// A user name as the messenger and the presence rows store it.
std::string userKey(const std::string& name) {
  // Trimmed and then upper-cased, so " ana" and "ANA" reach the same messenger and presence rows.
  return core::upperLetters(trimmed(name));
}

core::Date workingDate() {
  // The working date from the settings, or the clock's date when that setting is absent.
  return foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Clock::current().now().date());
}

// A folder of the settings made absolute; empty text gives an empty path.
fs::path settingFolder(const char* name) {
  const std::string value = foundation::appdataGet<std::string>(name, "");
  return value.empty() ? fs::path() : foundation::localPath(value);
}

// The table locked on `recno` and read again under the lock; false when the lock was not had.
bool lockAndReread(TDBFDataSet& ds, uint32_t recno) {
  // The Goto after the lock reloads the row, so the fields read next are those stored at lock
  // time, not a copy read before it.
  if (!ds.RecLock(recno)) return false;
  ds.Goto(recno);
  return true;
}

}  // namespace

WorkgroupStation WorkgroupStation::fromSettings(const std::string& user, bool supervisor) {
  WorkgroupStation s;
  s.systemFolder = settingFolder("Dir_Sistema");
  s.dataFolder = settingFolder("DIR_Datos");
  s.users = UserFiles::fromSettings();
  s.user = user;
  s.supervisor = supervisor;
  s.workstation = workstationId();
  s.netName = foundation::ZNETGETUSER();
  s.localIp = foundation::ZGETLOCALIP();
  return s;
}

// Keeps the file's id only when its first line, trimmed, is exactly 16 hexadecimal digits; a
// missing file, another length or any other character makes a new id that replaces the file.
std::string workstationId(const fs::path& file) {
  std::error_code ec;
  if (fs::exists(file, ec)) {
    std::ifstream in(file);
    std::string id;
    std::getline(in, id);
    id = trimmed(id);
    if (id.size() == 16 && std::all_of(id.begin(), id.end(),
                                       [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
      return id;
  }
  // A new GUID with its dashes removed and cut to its first 16 characters; a failure to create the
  // folder is only recorded in `ec`, not thrown.
  std::string id = foundation::ZCREATEGUID32();
  id.erase(std::remove(id.begin(), id.end(), '-'), id.end());
  id.resize(16);
  fs::create_directories(file.parent_path(), ec);
  core::replaceFileDurably(file, id + "\n");
  return id;
}

std::string workstationId() {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  // XDG_CONFIG_HOME when set and not empty, else $HOME/.config, else ./.config when HOME is unset.
  fs::path folder = config && *config ? fs::path(config) : fs::path(home ? home : ".") / ".config";
  return workstationId(folder / "noravik" / "estacion");
}

std::shared_ptr<TDBFDataSet> openWorkgroupTable(WorkgroupTable table, const WorkgroupStation& station) {
  const TableDefinition& d = definitionOf(table);
  const fs::path folder = d.systemFolder ? station.systemFolder : station.dataFolder;
  // An unset folder setting throws before anything on disk is touched.
  if (folder.empty())
    throw core::Error("No está definida la carpeta de la tabla " + std::string(d.file) + ".");
  auto source = std::make_shared<data::TDataSource>(folder);
  // When the file is missing, the folder, the empty table and its index tags from the catalogue
  // are made; a Busy reindex result is not treated as a failure.
  if (!source->File(std::string(d.file) + ".dbf")) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    try {
      dbf::Table::create(folder / (std::string(d.file) + ".dbf"), d.fields)->close();
      if (const data::zIndex* tags = data::indexDefinition(d.file)) {
        const data::ReindexResult r = data::MKREINDEX(*tags, folder);
        if (!r.ok() && r.status != data::ReindexStatus::Busy) throw core::Error(r.message);
      }
    } catch (const core::Error&) {
      // Another workstation created it first: it is opened below like any other.
      if (!source->File(std::string(d.file) + ".dbf")) throw;
    }
  }
  auto ds = TDBFDataSet::make(source, d.file);
  ds->Create(true);
  return ds;
}

void WorkgroupTableUser::open() {
  // Opens only once; later calls reuse table_ until close() resets it.
  if (!table_) table_ = openWorkgroupTable(which_, station_);
}

void WorkgroupTableUser::close() {
  if (table_) table_->Close();
  table_.reset();
}

// ---- messenger ----

Messenger::Messenger(WorkgroupStation station)
    : WorkgroupTableUser(std::move(station), WorkgroupTable::Messenger) {}

std::vector<std::string> Messenger::recipients() const {
  std::vector<std::string> names = station_.users.names();
  std::sort(names.begin(), names.end());
  return names;
}

void Messenger::send(const std::vector<std::string>& recipients, const std::string& message) {
  // Blank text or no recipients returns without even opening the table.
  if (trimmed(message).empty() || recipients.empty()) return;
  open();
  const core::Timestamp now = core::Clock::current().now();
  auto& source = table_->oDataSource();
  // All recipients' rows share one transaction: a failed AddNew or Update for any recipient
  // cancels the pending edit, rolls back the rows already added and rethrows, so either every
  // recipient gets the message or none does.
  source->BeginTrans();
  try {
    for (const std::string& to : recipients) {
      if (!table_->AddNew()) throw core::Error("No se pudo enviar el mensaje a " + to + ".");
      // The date is the working date from the settings, while HORA is the clock's time.
      table_->FieldPut("FECHA", Value(workingDate()));
      table_->FieldPut("HORA", Value(now.timeText()));
      table_->FieldPut("ENVIA", Value(userKey(station_.user)));
      table_->FieldPut("RECIBE", Value(userKey(to)));
      table_->FieldPut("MENSAJE", Value(message));
      if (!table_->Update(true)) throw core::Error("No se pudo enviar el mensaje a " + to + ".");
    }
    source->CommitTrans();
  } catch (...) {
    if (table_->editMode() != data::EditMode::None) table_->Cancel();
    source->RollBackTrans();
    throw;
  }
}

std::vector<UserMessage> Messenger::receive() {
  open();
  data::ScopedDataSetState state(*table_);
  // Seeks the padded user key on tag "Recibir" and walks while RECIBE still equals it; record
  // numbers are collected first and each row is locked and taken afterwards.
  table_->OrdSetFocus("Recibir");
  const std::string key = padded(userKey(station_.user), 20);
  std::vector<uint32_t> found;
  for (bool ok = table_->Seek(Value(key)); ok && !table_->Eof() && table_->FieldGet("RECIBE").asText() == key;
       table_->Skip())
    found.push_back(table_->RecNo());
  std::vector<UserMessage> out;
  for (uint32_t recno : found) {
    // Taken under the row's lock: another workstation of the same user may be looking too.
    if (!lockAndReread(*table_, recno)) continue;
    // A row deleted by another taker between the scan and the lock is skipped; a row whose lock
    // fails stays in the table for a later call.
    if (!table_->Deleted()) {
      out.push_back({table_->FieldGet("FECHA").asDate(), text(*table_, "HORA"), text(*table_, "ENVIA"),
                     table_->FieldGet("MENSAJE").asText()});
      table_->Delete();
    }
    table_->RecUnLock(recno);
  }
  return out;
}

// ---- notices ----

Notices::Notices(WorkgroupStation station) : station_(std::move(station)) {}

bool Notices::post(const std::string& message, const std::string& author, int validDays) {
  // Anyone but a supervisor gets false without any check; the limits match the field widths of
  // MESSAGE (250), FROM (30) and the two-digit VALIDDAYS.
  if (!station_.supervisor) return false;
  if (core::utf8Length(message) > 250) throw core::Error("El mensaje tiene más de 250 caracteres.");
  if (core::utf8Length(author) > 30) throw core::Error("El autor tiene más de 30 caracteres.");
  if (validDays < 0 || validDays > 99) throw core::Error("Los días de validez van de 0 a 99.");
  auto ds = openWorkgroupTable(WorkgroupTable::Notices, station_);
  if (!ds->AddNew()) throw core::Error("No se pudo grabar el mensaje.");
  ds->FieldPut("DATE", Value(workingDate()));
  // Only the first five characters of the time text are kept, to fit the 5-character TIME field.
  ds->FieldPut("TIME", Value(core::Clock::current().now().timeText().substr(0, 5)));
  ds->FieldPut("FROM", Value(author));
  ds->FieldPut("MESSAGE", Value(message));
  ds->FieldPut("VALIDDAYS", Value(validDays));
  ds->FieldPut("ID", Value(foundation::ZCREATEGUID32()));
  if (!ds->Update(true)) {
    ds->Cancel();
    throw core::Error("No se pudo grabar el mensaje.");
  }
  return true;
}

std::vector<Notice> Notices::pending() {
  std::shared_ptr<TDBFDataSet> ds, marks;
  try {
    ds = openWorkgroupTable(WorkgroupTable::Notices, station_);
    marks = openWorkgroupTable(WorkgroupTable::NoticeMarks, station_);
  } catch (const core::Error&) {
    return {};  // no notices can be read: nothing to show
  }
  marks->OrdSetFocus("Marca");
  const core::Date today = core::Clock::current().now().date();
  std::vector<Notice> out;
  std::vector<uint32_t> expired;
  for (ds->GoTop(); !ds->Eof(); ds->Skip()) {
    Notice n;
    n.id = text(*ds, "ID");
    n.date = ds->FieldGet("DATE").asDate();
    n.time = text(*ds, "TIME");
    n.author = text(*ds, "FROM");
    n.text = text(*ds, "MESSAGE");
    n.validDays = ds->FieldGet("VALIDDAYS").asNumber().toInt();
    // A notice expires once its date plus validDays falls before today: posted on the 1st with 10
    // days it still shows on the 11th and is deleted from the 12th. Undated notices never expire.
    // Today here is the clock's date, not the working date that post stores.
    if (!n.date.isEmpty() && n.date.addDays(n.validDays) < today) {
      expired.push_back(ds->RecNo());
      continue;
    }
    // The mark key is the id padded to 36 plus this workstation padded to 16, on tag "Marca"; a
    // notice with no id cannot match and always shows.
    if (!n.id.empty() && marks->Seek(Value(padded(n.id, 36) + padded(station_.workstation, 16)))) continue;
    out.push_back(std::move(n));
  }
  // Expired rows are deleted after the walk over the table, not during it.
  for (uint32_t recno : expired) {
    ds->Goto(recno);
    ds->Delete();
  }
  return out;
}

void Notices::dismiss(const std::string& id) {
  if (trimmed(id).empty()) return;
  auto marks = openWorkgroupTable(WorkgroupTable::NoticeMarks, station_);
  marks->OrdSetFocus("Marca");
  // An existing mark returns early, so dismissing a notice twice adds no second row.
  if (marks->Seek(Value(padded(id, 36) + padded(station_.workstation, 16)))) return;
  if (!marks->AddNew()) throw core::Error("No se pudo marcar el mensaje.");
  marks->FieldPut("ID", Value(id));
  marks->FieldPut("ESTACION", Value(station_.workstation));
  if (!marks->Update(true)) {
    marks->Cancel();
    throw core::Error("No se pudo marcar el mensaje.");
  }
}

// ---- presence ----

Presence::Presence(WorkgroupStation station)
    : WorkgroupTableUser(std::move(station), WorkgroupTable::Presence) {}

void Presence::beat(bool here) {
  open();
  data::ScopedDataSetState state(*table_);
  table_->OrdSetFocus("Estacion");
  const std::string user = userKey(station_.user);
  // One row per user and workstation, sought by user padded to 20 plus workstation padded to 16 on
  // tag "Estacion"; edited when found, added otherwise. When neither Edit nor AddNew succeeds the
  // beat is dropped without error, and a failed Update is cancelled.
  const bool found = table_->Seek(Value(padded(user, 20) + padded(station_.workstation, 16)));
  if (!(found ? table_->Edit() : table_->AddNew())) return;
  table_->FieldPut("DATELOGIN", Value(workingDate()));
  table_->FieldPut("USER", Value(user));
  // Address and network name are cut to the field widths, 16 and 20 bytes.
  table_->FieldPut("IP", Value(station_.localIp.substr(0, 16)));
  table_->FieldPut("NETNAME", Value(station_.netName.substr(0, 20)));
  table_->FieldPut("LOGIN", Value(core::Clock::current().now().timeText()));
  table_->FieldPut("IAMHERE", Value(here));
  table_->FieldPut("ESTACION", Value(station_.workstation));
  if (!table_->Update(true)) table_->Cancel();
}

// ---- users on line ----

std::vector<UserOnLine> usersOnLine(const UserFiles& users, bool onlyConnected) {
  std::vector<UserOnLine> out;
  for (const std::string& name : users.names()) {
    UserOnLine u;
    u.user = name;
    // The log-in record is read only for users on line and only when a temp folder is set; the
    // others keep empty details.
    u.online = userLoggedIn(users, name);
    if (!u.online && onlyConnected) continue;
    if (u.online && !users.tempFolder.empty()) {
      const fs::path record = foundation::findFileIgnoringCase(users.tempFolder / (name + ".uzr"));
      std::ifstream in(record, std::ios::binary);
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(trimmed(core::cp1252ToUtf8(line)));
      lines.resize(6);
      auto field = [](std::string s) {
        if (!s.empty() && s.back() == ',') s.pop_back();
        return s;
      };
      u.date = lines[0];
      u.time = lines[1];
      u.warehouse = field(lines[2]);
      u.seller = field(lines[3]);
      u.cashier = field(lines[4]);
      u.workstation = lines[5];
    }
    out.push_back(std::move(u));
  }
  // Users on line come first, then each group by name; names that compare equal keep the order
  // names() gave.
  std::stable_sort(out.begin(), out.end(), [](const UserOnLine& a, const UserOnLine& b) {
    if (a.online != b.online) return a.online;
    return a.user < b.user;
  });
  return out;
}

std::vector<std::string> usersOnLineLines(const UserFiles& users, std::string_view currentUser) {
  std::vector<std::string> lines;
  for (const UserOnLine& u : usersOnLine(users, true)) {
    std::string line = u.user;
    if (!u.workstation.empty()) line += " en " + u.workstation;
    if (!u.date.empty()) line += " desde el " + u.date + " " + u.time;
    // Compared exactly as given, not through userKey, so the case of `currentUser` must match the
    // stored name.
    if (!currentUser.empty() && u.user == currentUser) line += " (esta sesión)";
    lines.push_back(std::move(line));
  }
  return lines;
}

// ---- agenda ----

Agenda::Agenda(WorkgroupStation station) : WorkgroupTableUser(std::move(station), WorkgroupTable::Agenda) {}

std::string Agenda::check(const core::Timestamp& now) {
  open();
  const core::Date day = workingDate();
  const std::string time = now.timeText();
  data::ScopedDataSetState state(*table_);
  table_->OrdSetFocus("Citas");
  std::vector<uint32_t> ended;
  std::string band;
  // Seeks the working date's dtos() key with the second argument true and walks while FECHAINI is
  // still that day.
  table_->Seek(Value(day.dtos()), true);
  for (; !table_->Eof() && table_->FieldGet("FECHAINI").asDate() == day; table_->Skip()) {
    const std::string from = text(*table_, "HORAINI");
    const std::string to = text(*table_, "HORAFIN");
    // Times are compared as text. At "10:30:00" a row 09:00–10:00 is ended, a row 10:00–11:00 adds
    // its subject, and a row 11:00–12:00 does neither. An empty HORAFIN counts as ended.
    if (time > to)
      ended.push_back(table_->RecNo());
    else if (from <= time)
      band += trimmed(table_->FieldGet("ASUNTO").asText()) + " ";
  }
  for (uint32_t recno : ended) {
    if (!lockAndReread(*table_, recno)) continue;
    // Closes the row with status "L" under its lock; a row whose lock or FastEdit fails stays open
    // until a later check.
    if (table_->FastEdit()) {
      table_->FieldPut("STATUS", Value("L"));
      table_->FastUpdate();
    }
    table_->RecUnLock(recno);
  }
  return band;
}

}  // namespace noravik::shell
