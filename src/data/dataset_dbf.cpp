/*
 * Opens a table file of a data source and drives it through a RowCursor, which holds order, scope
 * and filter and keeps the table handle on the cursor's row. Edits take one of two paths: AddNew
 * or Edit fill a field buffer that Update writes under a record lock, while FastAddNew or FastEdit
 * write straight to the locked record until FastUpdate or Cancel. Every move of the cursor ends in
 * moved(), which repositions related child data sets. Most calls need Open first and throw through
 * requireOpen otherwise. SaveState and RestoreState form a stack that Eval and CopyToDB use to
 * leave position, order, scope and filter as they found them.
 */
#include "data/dataset_dbf.h"

#include <cctype>

#include "data/index_catalogue.h"
#include "foundation/logs/debug.h"
#include "foundation/logs/message_hook.h"
#include "platform/dbf/errors.h"

namespace fs = std::filesystem;

namespace noravik::data {

namespace {

// The value each field of a new buffered record starts with: zero for the numeric types, an empty
// date, false, a default timestamp, and empty text for any other type (character, memo and the
// rest).
core::Value blankOf(const dbf::Field& f) {
  switch (f.type) {
    case dbf::FieldType::Numeric:
    case dbf::FieldType::Float:
    case dbf::FieldType::Integer:
    case dbf::FieldType::Currency:
      return core::Decimal(0);
    case dbf::FieldType::Date:
      return core::Date::empty();
    case dbf::FieldType::Logical:
      return false;
    case dbf::FieldType::Timestamp:
      return core::Timestamp();
    default:
      return std::string();
  }
}

// The table file of a name in a folder, found whatever the letter case of the file.
fs::path tablePath(const TDataSource& source, const std::string& name) {
  // GetTables is asked for the file name so that a file stored in another letter case is still
  // found; with no match the name is used as spelled, and Table::open reports what it finds there.
  const auto found = source.GetTables(name + ".dbf");
  return source.folder() / (found.empty() ? name + ".dbf" : found.front());
}

// `change` made to row n of the table, whose lock is let go afterwards unless it was held before, also
// when the write fails (which leaves the row as it was).
template <class Change>
void changeRow(dbf::Table& t, uint32_t n, bool held, Change change) {
  // The unlock runs on both paths so a failed write never leaves a lock behind that this call
  // took; a lock held before the call (`held`) is left alone.
  try {
    change();
  } catch (...) {
    if (!held) t.unlockRecord(n);
    throw;
  }
  if (!held) t.unlockRecord(n);
}

}  // namespace

// attach receives the shared pointer, so it can only run once the object is owned; the destructor
// undoes it with detach(this).
std::shared_ptr<TDBFDataSet> TDBFDataSet::make(std::shared_ptr<TDataSource> source, std::string_view table) {
  if (!source) throw core::Error("No hay origen de datos para abrir " + std::string(table), "ZDBUSE");
  std::shared_ptr<TDBFDataSet> ds(new TDBFDataSet(std::move(source), table));
  ds->source_->attach(ds);
  return ds;
}

TDBFDataSet::TDBFDataSet(std::shared_ptr<TDataSource> source, std::string_view table)
    : source_(std::move(source)) {
  // Leading and trailing blanks are dropped, so " Clientes " and "Clientes" open the same file.
  std::string name(table);
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back()))) name.pop_back();
  while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front()))) name.erase(0, 1);
  cName = name;
}

// A destructor must not throw, so any error from Close is swallowed before the source is told this
// data set is gone.
TDBFDataSet::~TDBFDataSet() {
  try {
    Close();
  } catch (...) {
  }
  if (source_) source_->detach(this);
}

dbf::OpenOptions TDBFDataSet::openOptions() const {
  // A work table is this process's alone and goes with it: opened without sharing (no locks to take)
  // and never synced.
  const bool work = source_->role == DataSourceRole::Temp;
  // Read-only wins; otherwise shared only when asked for and the source is not a work source. For
  // example, lShared on a Temp source still opens Exclusive.
  const dbf::OpenMode mode = lReadOnly          ? dbf::OpenMode::ReadOnly
                             : lShared && !work ? dbf::OpenMode::Shared
                                                : dbf::OpenMode::Exclusive;
  dbf::OpenOptions options(mode, source_->lockPolicy());
  options.durable = !work;
  return options;
}

void TDBFDataSet::Create(bool open) {
  if (open) Open();
}

void TDBFDataSet::Open() {
  // Opening an open data set does nothing; position, order and filter stay as they are.
  if (table_) return;
  auto table = dbf::Table::open(tablePath(*source_, cName), openOptions());
  // The source is told before table_ is set, so if tableOpened throws, the data set stays closed
  // and the handle is released.
  source_->tableOpened(*table);
  table_ = std::move(table);
  // Every handle that may write keeps the table's index in step, so the tags are always opened.
  std::vector<index::TagDefinition> tags;
  // A table with no index definition gets an empty tag list, and its cursor walks in natural
  // order.
  if (const zIndex* def = indexDefinition(cName))
    for (const auto& t : def->tags) tags.push_back({t.name, t.key, t.condition, t.descending, t.unique});
  // The cursor refers to *table_, so it is rebuilt on every Open and must never outlive the
  // handle.
  cursor_ = std::make_unique<RowCursor>(*table_, tags);
  mode_ = EditMode::None;
  // GoTop both places the cursor and runs moved(), so related children follow from the first row.
  GoTop();
}

namespace {

// A handle and its cursor, let go of in that order.
struct ParkedHandle {
  std::unique_ptr<dbf::Table> table;
  std::unique_ptr<RowCursor> cursor;
  // The cursor refers to the table, so it goes first; the reverse order would leave it pointing at
  // a freed handle.
  ~ParkedHandle() {
    cursor.reset();
    table.reset();
  }
};

}  // namespace

void TDBFDataSet::Close() {
  if (!table_) return;
  buffer_.clear();
  mode_ = EditMode::None;
  // During a transaction a writable handle is handed to the source instead of being closed. The
  // data set counts as closed (table_ is empty) while the handle lives on in the source.
  if (source_->inTransaction() && table_->mode() != dbf::OpenMode::ReadOnly) {
    // The transaction still writes through this handle when it commits or rolls back.
    auto parked = std::make_shared<ParkedHandle>();
    parked->table = std::move(table_);
    parked->cursor = std::move(cursor_);
    source_->park(std::move(parked));
    return;
  }
  cursor_.reset();
  table_->close();
  table_.reset();
}

dbf::Table& TDBFDataSet::table() {
  return requireOpen("Tabla");
}

const dbf::Table& TDBFDataSet::table() const {
  return requireOpen("Tabla");
}

dbf::Table& TDBFDataSet::requireOpen(const char* operation) const {
  // Every guarded method passes its own name as the operation, so the error says which call found
  // the file closed.
  if (!table_) throw core::Error("El archivo de datos " + cName + " no está abierto", operation, {cName});
  return *table_;
}

std::string TDBFDataSet::tableLabel() const {
  return core::asciiUpper(cName);
}

// ---- fields ----

void TDBFDataSet::notFound(std::string_view name) const {
  throw core::Error("Message not found", std::string(name), {cName});
}

const TDBFDataSet::UserField* TDBFDataSet::userField(std::string_view name) const {
  // Names are matched by ASCII upper case, so "Total" and "TOTAL" are the same user field.
  if (userFields_.empty()) return nullptr;  // every field read asks: most data sets have none
  const std::string upper = core::asciiUpper(name);
  for (const auto& f : userFields_)
    if (core::asciiUpper(f.name) == upper) return &f;
  return nullptr;
}

bool TDBFDataSet::IsField(std::string_view name) const {
  return (table_ && table_->fieldIndex(name) >= 0) || userField(name);
}

core::Value TDBFDataSet::FieldGet(std::string_view name, FieldRead read) const {
  // User fields are checked before the table, so a calculated field hides a stored field of the
  // same name.
  if (const UserField* uf = userField(name)) return uf->value(const_cast<TDBFDataSet&>(*this));
  const dbf::Table& t = requireOpen("FieldGet");
  const int i = t.fieldIndex(name);
  if (i < 0) notFound(name);
  // buffer_ is indexed by field slot, since AddNew and Edit fill it in the table's field order. In
  // fast or no edit mode the handle's current value is read instead.
  if (read != FieldRead::Stored && mode_ == EditMode::Buffered) return buffer_[static_cast<size_t>(i)];
  return t.value(i);
}

FieldInfo TDBFDataSet::FieldObject(std::string_view name) const {
  if (const UserField* uf = userField(name)) {
    const core::Value v = uf->value(const_cast<TDBFDataSet&>(*this));
    // A calculated field has no stored size: its type letter comes from the value it gives now,
    // and its length and decimals are zero.
    return {uf->name, v.typeLetter(), 0, 0, true};
  }
  const dbf::Table& t = requireOpen("FieldObject");
  const int i = t.fieldIndex(name);
  if (i < 0) notFound(name);
  const dbf::Field& f = t.fields()[static_cast<size_t>(i)];
  return {f.name, static_cast<char>(f.type), f.length, f.decimals, false};
}

std::vector<FieldInfo> TDBFDataSet::Fields() const {
  std::vector<FieldInfo> out;
  for (const auto& f : requireOpen("Fields").fields())
    out.push_back({f.name, static_cast<char>(f.type), f.length, f.decimals, false});
  return out;
}

void TDBFDataSet::FieldPut(std::string_view name, const core::Value& value) {
  if (userField(name))
    throw core::Error("El campo calculado " + std::string(name) + " no se puede modificar", "FieldPut",
                      {cName});
  dbf::Table& t = requireOpen("FieldPut");
  const int i = t.fieldIndex(name);
  if (i < 0) notFound(name);
  // In buffered mode nothing reaches the file until Update. Otherwise the value goes straight into
  // the handle's record, which fast edits rely on.
  if (mode_ == EditMode::Buffered) {
    buffer_[static_cast<size_t>(i)] = value;
    return;
  }
  t.setValue(i, value);  // a refused value leaves the field as it was
}

void TDBFDataSet::FieldSkipped() {
  // Only outside buffered mode, where values go straight to the table handle; a buffer has nothing
  // to accept.
  if (table_ && mode_ != EditMode::Buffered) table_->acceptRefusal();
}

void TDBFDataSet::AddUserField(std::string_view name, Calculated value) {
  // A second field of the same name, matched by ASCII upper case, replaces the calculator of the
  // first instead of adding a duplicate.
  for (auto& f : userFields_)
    if (core::asciiUpper(f.name) == core::asciiUpper(name)) {
      f.value = std::move(value);
      return;
    }
  userFields_.push_back({std::string(name), std::move(value)});
}

// ---- navigation ----

void TDBFDataSet::moved() {
  // Children held only by weak pointer are dropped from the list once they are gone. The relation
  // expression is evaluated on this row through the cursor's view, and gives nil at the end.
  for (auto it = relations_.begin(); it != relations_.end();) {
    auto child = it->child.lock();
    if (!child) {
      it = relations_.erase(it);
      continue;
    }
    if (child->lOpen()) {
      const core::Value key = Eof() ? core::Value() : it->compiled.evaluate(cursor_->view());
      // A scoped relation limits the child to rows whose key equals this row's value; otherwise
      // the child is placed on one row.
      if (it->scoped) {
        child->SetScope(key, key);
        child->GoTop();
      } else if (child->IndexKey().empty() && key.isNumber()) {
        child->Goto(static_cast<uint32_t>(key.asNumber().toInt64()));
      } else if (key.isNil() || !child->Seek(key)) {
        child->Goto(0);  // a related table without a match shows its blank record
      }
    }
    ++it;
  }
}

// Each move requires an open table, moves the cursor (which also places the handle) and then lets
// related children follow.
void TDBFDataSet::GoTop() {
  requireOpen("GoTop");
  cursor_->goTop();
  moved();
}

void TDBFDataSet::GoBottom() {
  requireOpen("GoBottom");
  cursor_->goBottom();
  moved();
}

void TDBFDataSet::Goto(uint32_t recno) {
  requireOpen("Goto");
  cursor_->goTo(recno);
  moved();
}

bool TDBFDataSet::KeyGoto(uint64_t n) {
  requireOpen("KeyGoto");
  const bool found = cursor_->goToKeyNo(n);
  moved();
  return found;
}

void TDBFDataSet::Skip(long n) {
  requireOpen("Skip");
  cursor_->skip(n);
  moved();
}

bool TDBFDataSet::Eof() const {
  // A closed data set reports itself at both ends, and its counts and record number are zero.
  return !table_ || cursor_->eof();
}

bool TDBFDataSet::Bof() const {
  return !table_ || cursor_->bof();
}

uint32_t TDBFDataSet::RecNo() const {
  return table_ ? cursor_->recNo() : 0;
}

uint32_t TDBFDataSet::RecCount() const {
  return table_ ? cursor_->recCount() : 0;
}

uint64_t TDBFDataSet::KeyCount() const {
  return table_ ? cursor_->keyCount() : 0;
}

uint64_t TDBFDataSet::KeyNo() const {
  return table_ ? cursor_->keyNo() : 0;
}

bool TDBFDataSet::Deleted() const {
  // At the end the handle sits on no record, so false is answered there without asking the table.
  return table_ && !cursor_->eof() && table_->deleted();
}

// ---- order, seek, scope, filter ----

std::string TDBFDataSet::OrdSetFocus(std::optional<std::string_view> tag, std::string_view bag, bool warn) {
  requireOpen("OrdSetFocus");
  // The previous order is always returned, so a call with no tag only asks which order is active.
  const std::string previous = cursor_->order();
  if (!tag) return previous;
  // "0" stands for natural order, as an empty name does.
  const std::string_view wanted = (*tag == "0") ? std::string_view() : *tag;
  if (auto warning = cursor_->setOrder(wanted, bag); warning && warn) foundation::showSystemWarning(*warning);
  return previous;
}

bool TDBFDataSet::Seek(const core::Value& key, bool soft, bool last, bool ignoreFilter) {
  requireOpen("Seek");
  const bool found = cursor_->seek(key, soft, last, ignoreFilter);
  moved();
  return found;
}

// A scope does not move the cursor or the children; it takes effect at the next navigation.
void TDBFDataSet::SetScope(std::optional<core::Value> top, std::optional<core::Value> bottom) {
  requireOpen("SetScope");
  cursor_->setScope(std::move(top), std::move(bottom));
}

void TDBFDataSet::ClearScope() {
  requireOpen("ClearScope");
  cursor_->clearScope();
}

core::Value TDBFDataSet::GetScope() const {
  // Always a pair, with nil for a bound that is not set, whether the table is open or not.
  if (!table_) return core::Value::array({core::Value(), core::Value()});
  return core::Value::array(
      {cursor_->scopeTop().value_or(core::Value()), cursor_->scopeBottom().value_or(core::Value())});
}

bool TDBFDataSet::IsScope() const {
  return table_ && cursor_->hasScope();
}

void TDBFDataSet::SetFilter(std::string_view expression) {
  requireOpen("SetFilter");
  cursor_->setFilter(expression);
}

void TDBFDataSet::SetFilter(const expr::NodePtr& tree) {
  requireOpen("SetFilter");
  cursor_->setFilter(tree);
}

void TDBFDataSet::ClearFilter() {
  requireOpen("ClearFilter");
  cursor_->clearFilter();
}

std::string TDBFDataSet::Filter() const {
  return table_ ? cursor_->filter() : std::string();
}

expr::NodePtr TDBFDataSet::GetSeekExp(std::string_view field) const {
  // FieldObject also answers for calculated fields, so their type letter, with length 0, shapes
  // the expression.
  const FieldInfo f = FieldObject(field);
  return expr::seekKeyExpression(f.name, f.type, f.length, f.decimals);
}

expr::SeekTarget TDBFDataSet::GetSeekExp(std::string_view field, std::string_view typed) const {
  const FieldInfo f = FieldObject(field);
  return expr::seekForText(f.name, f.type, typed);
}

expr::NodePtr TDBFDataSet::GetFilterExp(std::string_view field, std::string_view typed) const {
  const FieldInfo f = FieldObject(field);
  return expr::columnFilter(f.name, f.type, typed);
}

std::string TDBFDataSet::IndexKey(int n) const {
  return table_ ? cursor_->indexKey(n) : std::string();
}

std::vector<std::string> TDBFDataSet::TagNames() const {
  return table_ ? cursor_->tagNames() : std::vector<std::string>();
}

void TDBFDataSet::AddTag(const std::string& cTag, const std::string& cKey, const std::string& cFor,
                         bool lDescend, bool lUnique, const Progress& progress) {
  requireOpen("AddTag");
  // Progress is reported only before and after the tag is built: 0 of RecCount, then RecCount of
  // RecCount.
  if (progress) progress(0, RecCount(), cName);
  cursor_->addTemporaryTag({cTag, cKey, cFor, lDescend, lUnique});
  if (progress) progress(RecCount(), RecCount(), cName);
}

void TDBFDataSet::ClearIndex() {
  requireOpen("ClearIndex");
  // Only the active order is cleared; the tags, temporary ones included, stay for a later
  // OrdSetFocus.
  cursor_->setOrder({});
}

// ---- locks ----

bool TDBFDataSet::waitLock(const std::string& what, const dbf::WaitPolicy& base,
                           const std::function<dbf::WaitResult(const dbf::WaitPolicy&)>& wait) {
  // The caller's policy is copied so the cancel and wait hooks can be added. They capture locals
  // by reference, which holds because the policy is used only inside wait().
  dbf::WaitPolicy policy = base;
  const LockWaitObserver& observer = source_->lockWaitObserver();
  bool cancelled = false;
  if (observer) {
    policy.cancel = [&] { return cancelled; };
    policy.onWait = [&](std::chrono::milliseconds waited) {
      // The observer is told how long the wait has lasted at each step; answering false ends the
      // wait as cancelled.
      if (!observer({what, waited, false, false})) cancelled = true;
    };
  }
  dbf::WaitResult result;
  try {
    result = wait(policy);
  } catch (const dbf::DbfError& e) {
    foundation::LOGDEBUG(e.description());
    // A lock call that throws counts as not locked; the observer gets its closing call with
    // nothing acquired.
    if (observer) observer({what, {}, true, false});
    return false;
  }
  // The observer always gets one closing call that says whether the lock was acquired.
  if (observer) observer({what, {}, true, result == dbf::WaitResult::Acquired});
  if (result == dbf::WaitResult::Acquired) return true;
  if (result == dbf::WaitResult::Cancelled) {
    foundation::LOGDEBUG("Se canceló la espera para bloquear " + what);
    return false;
  }
  // The caller skips its write; the user is told why.
  const std::string text =
      "No se pudo bloquear " + what + ": otra estación lo tiene bloqueado. Intente más tarde.";
  foundation::LOGDEBUG(text);
  foundation::showSystemMessage(text);
  return false;
}

bool TDBFDataSet::RecLock(std::optional<uint32_t> recno) {
  dbf::Table& t = requireOpen("RecLock");
  // Without a record number the current row is locked, or record 0 at the end, which is refused
  // below.
  const uint32_t n = recno.value_or(cursor_->eof() ? 0 : t.recNo());
  // Rows are never taken away in shared use: one the handle has seen needs no read of the count.
  if (n == 0 || (n > t.knownRecordCount() && n > t.recordCount())) return false;
  // A lock already held, on the file or the record, is answered at once without waiting.
  if (t.isFileLocked() || t.isRecordLocked(n)) return true;
  return waitLock("el registro " + std::to_string(n) + " de " + tableLabel(), source_->lockPolicy(),
                  [&](const dbf::WaitPolicy& p) { return t.waitLockRecord(n, p); });
}

void TDBFDataSet::RecUnLock(std::optional<uint32_t> recno) {
  dbf::Table& t = requireOpen("RecUnLock");
  // The handle's record is used, so no unlock is attempted for record 0.
  const uint32_t n = recno.value_or(t.recNo());
  if (n != 0) t.unlockRecord(n);
}

bool TDBFDataSet::FilLock(std::optional<int> timeOutSeconds) {
  dbf::Table& t = requireOpen("FilLock");
  if (t.isFileLocked()) return true;
  // The optional time-out shapes the wait policy the source builds.
  return waitLock("la tabla " + tableLabel(), source_->lockPolicy(timeOutSeconds),
                  [&](const dbf::WaitPolicy& p) { return t.waitLockFile(p); });
}

void TDBFDataSet::FilUnlock() {
  requireOpen("FilUnlock").unlockFile();
}

bool TDBFDataSet::IsLocked(std::optional<uint32_t> recno) const {
  if (!table_) return false;
  if (table_->isFileLocked()) return true;
  return table_->isRecordLocked(recno.value_or(table_->recNo()));
}

// ---- edits ----

bool TDBFDataSet::AddNew() {
  dbf::Table& t = requireOpen("AddNew");
  // Fails while any edit, buffered or fast, is in progress. Nothing is written or locked until
  // Update.
  if (lReadOnly || mode_ != EditMode::None) return false;
  buffer_.clear();
  for (const auto& f : t.fields()) buffer_.push_back(blankOf(f));
  bufferNew_ = true;
  // Record 0 marks the buffer as new; writeBuffer appends a row for it.
  bufferRecno_ = 0;
  mode_ = EditMode::Buffered;
  return true;
}

bool TDBFDataSet::Edit() {
  // Edit takes no lock; the lock is taken only when Update writes the buffer.
  dbf::Table& t = requireOpen("Edit");
  if (lReadOnly || Eof()) return false;
  if (mode_ != EditMode::None) {
    foundation::LOGDEBUG("Already in edit mode");
    return false;
  }
  t.goTo(t.recNo());  // the record as stored now, not as this handle last read it
  buffer_.clear();
  for (int i = 0; i < static_cast<int>(t.fields().size()); ++i) buffer_.push_back(t.value(i));
  bufferNew_ = false;
  bufferRecno_ = t.recNo();
  mode_ = EditMode::Buffered;
  return true;
}

void TDBFDataSet::writeBuffer() {
  dbf::Table& t = *table_;
  const size_t n = t.fields().size();
  // A new buffer is written to a freshly appended row, and its lock is let go afterwards.
  if (bufferNew_) {
    t.setWaitPolicy(source_->lockPolicy());
    const uint32_t recno = t.append();
    try {
      for (size_t i = 0; i < n; ++i) t.setValue(static_cast<int>(i), buffer_[i]);
      t.flushRecord();
    } catch (...) {
      // A failed save leaves no row behind: a shared append that was not written is given up; a row
      // already in the table (exclusive use, a transaction) stays blank and deleted.
      try {
        t.discardChanges();
        if (t.recNo() == recno) t.deleteRecord();
        t.unlockRecord(recno);
      } catch (...) {
      }
      throw;
    }
    t.unlockRecord(recno);
    // The cursor moves to the new row, so after Update the data set stands on the record just
    // added.
    cursor_->goTo(recno);
    return;
  }
  // A lock already held on the row or the file is kept after the write; a lock taken here is let
  // go.
  const bool held = t.isFileLocked() || t.isRecordLocked(bufferRecno_);
  if (!held && !RecLock(bufferRecno_))
    throw dbf::LockError(dbf::LockError::Reason::TimedOut, "No se pudo bloquear el registro", "Update",
                         {cName});
  try {
    // Only fields whose buffered value differs from the handle's current value are set.
    for (size_t i = 0; i < n; ++i)
      if (!(t.value(static_cast<int>(i)) == buffer_[i])) t.setValue(static_cast<int>(i), buffer_[i]);
    t.flushRecord();
  } catch (...) {
    // Nothing of a failed save is written: the row stays as it was.
    t.discardChanges();
    if (!held) t.unlockRecord(bufferRecno_);
    throw;
  }
  if (!held) t.unlockRecord(bufferRecno_);
}

bool TDBFDataSet::Update(bool quiet) {
  if (mode_ != EditMode::Buffered || !table_) return false;
  // If the cursor left the edited record since Edit, the buffer is dropped instead of being
  // written to the wrong row.
  if (!bufferNew_ && bufferRecno_ != table_->recNo()) {
    foundation::LOGDEBUG("El registro en edición de " + cName +
                         " ya no es el registro actual: se canceló la edición");
    Cancel();
    return false;
  }
  // OnUpdate runs while the buffer is still open, so FieldPut calls inside it change what is
  // written.
  if (!quiet && OnUpdate) OnUpdate(*this);
  try {
    writeBuffer();
  } catch (const dbf::LockError&) {
    Cancel();  // already reported
    return false;
  } catch (const core::Error& e) {
    foundation::LOGDEBUG("No se pudo grabar en " + cName + ": " + e.description());
    if (lDisplayErrors)
      foundation::showSystemMessage("No se pudo grabar en " + cName + ":\r\n" + e.description());
    Cancel();
    return false;
  }
  mode_ = EditMode::None;
  buffer_.clear();
  // A quiet save commits at once and skips OnPostSave. Either way, children follow the saved row
  // afterwards.
  if (quiet) {
    table_->commit();
  } else if (OnPostSave) {
    OnPostSave(*this);
  }
  moved();
  return true;
}

void TDBFDataSet::Cancel() {
  // Only a fast edit has pending writes in the handle; a buffered edit is given up by dropping its
  // buffer.
  if (mode_ == EditMode::Fast && table_) {
    // A fast edit given up: what was assigned and not yet written is dropped, so that nothing of a
    // failed edit reaches the row, and the record's lock goes back.
    mode_ = EditMode::None;
    table_->discardChanges();
    if (!Eof() && !table_->isFileLocked()) table_->unlockRecord(table_->recNo());
  }
  mode_ = EditMode::None;
  buffer_.clear();
}

bool TDBFDataSet::FastAddNew() {
  dbf::Table& t = requireOpen("FastAddNew");
  if (lReadOnly || mode_ != EditMode::None) return false;
  // The wait policy governs how long append waits for its lock. A lock failure is shown to the
  // user and answered false.
  t.setWaitPolicy(source_->lockPolicy());
  try {
    const uint32_t recno = t.append();
    cursor_->goTo(recno);
  } catch (const dbf::LockError& e) {
    foundation::LOGDEBUG(e.description());
    foundation::showSystemMessage(e.description());
    return false;
  }
  // From here FieldPut writes straight into the appended row until FastUpdate or Cancel.
  mode_ = EditMode::Fast;
  moved();
  return true;
}

bool TDBFDataSet::FastEdit() {
  requireOpen("FastEdit");
  if (lReadOnly || Eof() || mode_ != EditMode::None) return false;
  // The lock comes first, so the re-read below sees the record no other station can change until
  // FastUpdate.
  if (!RecLock()) return false;
  table_->goTo(table_->recNo());  // the record as stored now that it is ours
  mode_ = EditMode::Fast;
  return true;
}

bool TDBFDataSet::FastUpdate() {
  if (!table_) return false;
  // Always answers true. At the end, or under a file lock, the record is only flushed and no
  // record lock is let go.
  mode_ = EditMode::None;
  // unlockRecord writes the record first; a failed write leaves the row as it was and still gives
  // the lock back.
  if (!Eof() && !table_->isFileLocked()) {
    table_->unlockRecord(table_->recNo());
  } else {
    table_->flushRecord();
  }
  return true;
}

bool TDBFDataSet::Delete() {
  dbf::Table& t = requireOpen("Delete");
  if (lReadOnly || Eof()) return false;
  const uint32_t n = t.recNo();
  const bool held = t.isFileLocked() || t.isRecordLocked(n);
  if (!held && !RecLock(n)) return false;
  changeRow(t, n, held, [&] { t.deleteRecord(); });
  // With deleted rows hidden, the cursor moves past the row it just deleted.
  if (cursor_->hideDeleted()) Skip(1);
  return true;
}

bool TDBFDataSet::Recall(bool fromTop) {
  dbf::Table& t = requireOpen("Recall");
  const bool hide = cursor_->hideDeleted();
  // Deleted rows are shown for the duration, so the cursor can stand on the row to recall.
  cursor_->setHideDeleted(false);
  const uint32_t here = RecNo();
  const auto top = cursor_->scopeTop();
  const auto bottom = cursor_->scopeBottom();
  // With fromTop the top bound of the scope is lifted and the first row of the order is the one
  // recalled, if it is deleted; otherwise the current row is.
  if (fromTop) {
    cursor_->setScope(std::nullopt, bottom);
    GoTop();
  }
  bool recalled = false;
  if (!Eof() && t.deleted() && RecLock()) {
    const uint32_t n = t.recNo();
    const bool held = t.isFileLocked();
    changeRow(t, n, held, [&] { t.recall(); });
    recalled = true;
  }
  // Position, the hide setting and the scope return to what they were, whether or not a row was
  // recalled.
  Goto(here);
  cursor_->setHideDeleted(hide);
  if (fromTop) cursor_->setScope(top, bottom);
  return recalled;
}

void TDBFDataSet::ShowDeleted(bool show) {
  requireOpen("ShowDeleted");
  // Pending changes reach the file before the cursor starts showing or hiding deleted rows.
  table_->flushRecord();
  cursor_->setHideDeleted(!show);
}

bool TDBFDataSet::DeletedShown() const {
  return cursor_ && !cursor_->hideDeleted();
}

void TDBFDataSet::Zap() {
  requireOpen("Zap").zap();
  // Both leave the old position meaningless, so the data set goes to the first row and its
  // children follow.
  GoTop();
}

void TDBFDataSet::Pack() {
  requireOpen("Pack").pack();
  GoTop();
}

void TDBFDataSet::Commit() {
  requireOpen("Commit").commit();
}

// ---- state stack ----

void TDBFDataSet::SaveState(std::optional<bool> quiet) {
  requireOpen("SaveState");
  // Record number, order, filter and scope are saved; the hide-deleted setting is not.
  DataSetState s;
  s.recno = RecNo();
  s.tag = cursor_->order();
  s.filter = cursor_->filter();
  s.scopeTop = cursor_->scopeTop();
  s.scopeBottom = cursor_->scopeBottom();
  aState.push_back(std::move(s));
  // SaveState(true) turns linked updates off until RestoreState puts them back.
  if (quiet) lUpdLinked = !*quiet;
}

bool TDBFDataSet::RestoreState(std::optional<bool> updLinked) {
  if (aState.empty() || !table_) return false;
  const bool previous = lUpdLinked;
  // Linked updates are off while the state is rebuilt, then set to the caller's choice or back to
  // what they were.
  lUpdLinked = false;
  DataSetState s = std::move(aState.back());
  aState.pop_back();
  cursor_->setOrder(s.tag);
  cursor_->setScope(s.scopeTop, s.scopeBottom);
  cursor_->setFilter(s.filter);
  // A position saved at the end is RecCount + 1, out of range, so it restores as the first row; so
  // does one beyond a table that shrank.
  if (s.recno >= 1 && s.recno <= RecCount())
    Goto(s.recno);
  else
    GoTop();
  lUpdLinked = updLinked.value_or(previous);
  return true;
}

// ---- clones ----

std::shared_ptr<TDBFDataSet> TDBFDataSet::Clone() const {
  // Only a shared data set can be cloned; otherwise the answer is nullptr.
  if (!lShared) return nullptr;
  auto clone = make(source_, cName);
  clone->cProcess = cProcess;
  clone->lReadOnly = lReadOnly;
  clone->lDisplayErrors = lDisplayErrors;
  clone->lUpdLinked = lUpdLinked;
  clone->userFields_ = userFields_;
  if (!table_) return clone;
  clone->Open();
  const std::string tag = cursor_->order();
  // A scope is copied only with an order, since natural order limits nothing with one.
  if (!tag.empty()) {
    clone->cursor_->setOrder(tag);
    clone->cursor_->setScope(cursor_->scopeTop(), cursor_->scopeBottom());
  }
  clone->cursor_->setFilter(cursor_->filter());
  clone->cursor_->setHideDeleted(cursor_->hideDeleted());
  // Relations are added one by one (additive) to the same children, with the same expression and
  // scoped setting.
  for (const auto& r : relations_)
    if (auto child = r.child.lock()) clone->SetRelation(child, r.expression, true, r.scoped);
  clone->Goto(RecNo());
  return clone;
}

void TDBFDataSet::SetRelation(const std::shared_ptr<TDBFDataSet>& child, std::string_view expression,
                              bool additive, bool scoped) {
  dbf::Table& t = requireOpen("SetRelation");
  if (!additive) relations_.clear();
  std::string text(expression);
  // A bare expression is prefixed with this table's alias: "CODIGO" becomes "CLIENTES->CODIGO",
  // and "STR(N)" becomes "CLIENTES->(STR(N))".
  if (text.find("->") == std::string::npos) {
    const std::string a = core::asciiUpper(t.name());
    text = text.find('(') != std::string::npos ? a + "->(" + text + ")" : a + "->" + text;
  }
  Relation r{child, text, expr::Expression::compile(text, cursor_->view(), {.operation = "SetRelation"}),
             scoped};
  relations_.push_back(std::move(r));
  // The new child is placed at once from the current row.
  moved();
}

void TDBFDataSet::SetReadAhead(bool on) {
  requireOpen("SetReadAhead");
  // The cursor keeps the read-ahead state and the record count it walks with.
  cursor_->setReadAhead(on);
}

bool TDBFDataSet::ReadAhead() const {
  return cursor_ && cursor_->readAhead();
}

void TDBFDataSet::ClearRelations() {
  relations_.clear();
}

// ---- bulk work ----

void TDBFDataSet::Eval(const Block& doBlock, const Condition& forCond, const Condition& whileCond,
                       std::optional<uint64_t> next, std::optional<uint32_t> record, bool rest) {
  // The scope given by record, rest, next and while decides the start. The top is used only when
  // none of them is given, and next counts rows visited, not rows that pass the for condition:
  // next = 3 with row 2 refused runs the block on rows 1 and 3.
  const bool linked = lUpdLinked;  // a scan leaves linked updates as it found them
  SaveState(true);
  try {
    if (record) {
      Goto(*record);
      if (!Eof() && (!forCond || forCond(*this))) doBlock(*this);
    } else {
      if (!rest && !next && !whileCond) GoTop();
      uint64_t done = 0;
      while (!Eof()) {
        if (next && done >= *next) break;
        if (whileCond && !whileCond(*this)) break;
        if (!forCond || forCond(*this)) doBlock(*this);
        ++done;
        Skip(1);
      }
    }
  } catch (...) {
    // Position, order, filter, scope and the linked-update flag come back even when the block
    // throws.
    RestoreState(linked);
    throw;
  }
  RestoreState(linked);
}

uint64_t TDBFDataSet::CopyToDB(TDBFDataSet& target, const Condition& forCond, const Condition& whileCond,
                               const Progress& progress, const Block& extra) {
  uint64_t copied = 0;
  // The total includes rows the filter or the while condition pass over, so progress can end below
  // it.
  const uint64_t total = RecCount();
  uint64_t seen = 0;
  const bool linked = lUpdLinked;  // a scan leaves linked updates as it found them
  SaveState(true);
  try {
    GoTop();
    while (!Eof()) {
      if (whileCond && !whileCond(*this)) break;
      if (!forCond || forCond(*this)) {
        // A row the target refuses to append ends the copy; rows already copied stay.
        if (!target.FastAddNew()) break;
        try {
          InitTo(target);
          if (extra) extra(target);
        } catch (...) {
          // The target's fast edit is closed even when the copy of a row fails, so its lock is let
          // go.
          target.FastUpdate();
          throw;
        }
        target.FastUpdate();
        ++copied;
      }
      // Progress returning false stops the copy after the current row.
      if (progress && !progress(++seen, total, cName)) break;
      Skip(1);
    }
  } catch (...) {
    RestoreState(linked);
    throw;
  }
  RestoreState(linked);
  return copied;
}

void TDBFDataSet::InitTo(TDBFDataSet& target) const {
  for (const auto& f : requireOpen("InitTo").fields())
    if (target.table_ && target.table_->fieldIndex(f.name) >= 0) target.FieldPut(f.name, FieldGet(f.name));
}

void TDBFDataSet::zPasteRecord(const TDBFDataSet& source) {
  source.InitTo(*this);
}

std::string TDBFDataSet::KeyVal(bool noBlanks, bool evaluate) const {
  const dbf::Table& t = requireOpen("KeyVal");
  // The whole key is upper-cased, quoted literals included, before field names are replaced by the
  // current row's values.
  const std::string key = core::asciiUpper(IndexKey());
  std::string out;
  for (size_t i = 0; i < key.size();) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    if (c == '\'' || c == '"') {  // literals stay as written
      // A quoted literal is copied up to its matching quote; an unclosed one runs to the end of
      // the key.
      const size_t end = key.find(static_cast<char>(c), i + 1);
      const size_t stop = end == std::string::npos ? key.size() : end + 1;
      out += key.substr(i, stop - i);
      i = stop;
      continue;
    }
    if (!(std::isalpha(c) || c == '_')) {
      out += key[i++];
      continue;
    }
    size_t j = i;
    while (j < key.size() && (std::isalnum(static_cast<unsigned char>(key[j])) || key[j] == '_')) ++j;
    const std::string word = key.substr(i, j - i);
    const int slot = t.fieldIndex(word);
    const bool call = j < key.size() && key[j] == '(';
    // Words that are no field, function names followed by "(" and memo fields stay as written.
    if (slot < 0 || call || t.fields()[static_cast<size_t>(slot)].type == dbf::FieldType::Memo) {
      out += word;
    } else {
      const core::Value v = FieldGet(word);
      if (evaluate) {
        if (v.isDate())
          out += "CtoD('" + v.toDisplay() + "')";
        else if (v.isText())
          out += "'" + v.asText() + "'";
        else
          out += v.toDisplay();
      } else {
        // Without evaluation, text is put in as it stands and other values as quoted display text.
        out += v.isText() ? v.asText() : "'" + v.toDisplay() + "'";
      }
    }
    i = j;
  }
  if (evaluate && !out.empty()) {
    const core::Value v =
        expr::Expression::compile(out, cursor_->view(), {.operation = "KeyVal"}).evaluate(cursor_->view());
    out = v.isText() ? v.asText() : v.toDisplay();
  }
  // For a key "SERIE+NUMERO" with text "A " and "0012", the output "A +0012" loses its "+" to give
  // "A 0012", or "A0012" with noBlanks.
  std::erase(out, '+');
  if (noBlanks) std::erase(out, ' ');
  return out;
}

void TDBFDataSet::CopyStruct(const fs::path& file, const std::vector<dbf::FieldSpec>& fields) const {
  std::vector<dbf::FieldSpec> specs = fields;
  // An empty field list copies the current table's structure; the new file is created and closed
  // at once.
  if (specs.empty())
    for (const auto& f : requireOpen("CopyStruct").fields())
      specs.push_back({f.name, static_cast<char>(f.type), f.length, f.decimals});
  dbf::Table::create(file, specs)->close();
}

}  // namespace noravik::data
