#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset_cursor.h"
#include "data/datasource_dbf.h"
#include "foundation/settings/appdata.h"
#include "platform/core/value.h"
#include "platform/dbf/table.h"
#include "platform/expr/filter_builder.h"

namespace noravik::data {

// Which value a field read answers.
enum class FieldRead {
  Current = 0,  // the edit buffer while a buffered edit is open, else the stored record
  Stored = 1,   // the stored record even during an edit
  Buffer = 2,   // the edit buffer
};

// A field as the data set describes it (the "field object" of a read).
struct FieldInfo {
  std::string name;
  char type = 'C';
  int length = 0;
  int decimals = 0;
  bool calculated = false;
};

enum class EditMode { None, Buffered, Fast };

// One saved position of the state stack.
struct DataSetState {
  uint32_t recno = 0;
  std::string tag;
  std::string filter;
  std::optional<core::Value> scopeTop, scopeBottom;
  std::string baseFilter;  // the grid's base filter, empty without a grid
};

// A table opened as a data set: its own handle on the file (so its own cursor and its own locks),
// buffered and direct edits, the state stack, clones, relations and calculated fields.
//
// Fields are read and written by name; a name that is neither a field nor a calculated field is the
// error "Message not found". Writing a stored record needs its record lock or the table lock (the
// edits take it themselves); a write without it is refused, never done unprotected.
class TDBFDataSet : public foundation::SharedTable, public std::enable_shared_from_this<TDBFDataSet> {
 public:
  using Block = std::function<void(TDBFDataSet&)>;
  using Condition = std::function<bool(TDBFDataSet&)>;
  using Calculated = std::function<core::Value(TDBFDataSet&)>;
  // Told (current, maximum, text) while a long operation runs; answers false to stop it.
  using Progress = std::function<bool(uint64_t, uint64_t, const std::string&)>;

  // A data set over `table` (the name without folder or extension) of that source; Create() opens it.
  static std::shared_ptr<TDBFDataSet> make(std::shared_ptr<TDataSource> source, std::string_view table);
  ~TDBFDataSet() override;

  // ---- settings, as the data set's members ----
  std::string cName;
  std::string cProcess = "GENERAL";
  bool lShared = true;
  bool lReadOnly = false;
  bool lDisplayErrors = true;
  bool lUpdLinked = true;
  int nTimeOut = 0;  // not used: locks wait as the data source says
  // Events of a buffered Update (not fired by a quiet one).
  Block OnUpdate;
  Block OnPostSave;

  const std::shared_ptr<TDataSource>& oDataSource() const { return source_; }
  bool lOpen() const { return table_ != nullptr; }
  // Opens the table; throws dbf::DbfError when it cannot.
  void Create(bool open = true);
  void Open();
  void Close();
  // The table handle (for the layers that read records in bulk).
  dbf::Table& table();
  const dbf::Table& table() const;

  // foundation::SharedTable
  std::string alias() const override { return core::asciiUpper(cName); }
  void end() override { Close(); }
  void reopen() override { Open(); }

  // ---- fields ----
  core::Value FieldGet(std::string_view name, FieldRead read = FieldRead::Current) const;
  FieldInfo FieldObject(std::string_view name) const;
  // To the edit buffer during a buffered edit, else to the record (direct write).
  void FieldPut(std::string_view name, const core::Value& value);
  // After a FieldPut refused in an unbuffered edit, the caller goes on with the edit on purpose (a
  // field in its own guard): the other fields are written after all (see dbf::Table::acceptRefusal).
  void FieldSkipped();
  bool IsField(std::string_view name) const;
  std::vector<FieldInfo> Fields() const;
  // A calculated field: read like a field, never stored.
  void AddUserField(std::string_view name, Calculated value);

  // ---- navigation ----
  void GoTop();
  void GoBottom();
  void Goto(uint32_t recno);
  void Skip(long n = 1);
  bool Eof() const;
  bool Bof() const;
  uint32_t RecNo() const;
  uint32_t RecCount() const;
  uint64_t KeyCount() const;
  // Position of the current row in the order (1-based), 0 when it is not visible.
  uint64_t KeyNo() const;
  // Goes to the row at that position in the order (1-based); false, at the end, when there is none.
  bool KeyGoto(uint64_t n);
  bool Deleted() const;
  // Deleted rows are hidden from every walk unless shown (the recycle bin lists them through a tag
  // whose condition is Deleted()).
  void ShowDeleted(bool show);
  bool DeletedShown() const;

  // ---- order, seek, scope, filter ----
  // Empty: answers the active tag and changes nothing. "0" or a tag: switches and answers the order
  // that was active. A missing tag shows the warning (with `warn`) and leaves natural order.
  std::string OrdSetFocus(std::optional<std::string_view> tag = std::nullopt, std::string_view bag = {},
                          bool warn = true);
  bool Seek(const core::Value& key, bool soft = false, bool last = false, bool ignoreFilter = false);
  void SetScope(std::optional<core::Value> top, std::optional<core::Value> bottom);
  void ClearScope();
  core::Value GetScope() const;
  bool IsScope() const;
  // A filter in the engine's expression language; throws expr::ExpressionError when it does not
  // compile. The tree form takes filters built from typed text.
  void SetFilter(std::string_view expression);
  void SetFilter(const expr::NodePtr& tree);
  void ClearFilter();
  std::string Filter() const;
  // The grid's incremental search: the key expression of a field, and what typed text looks for.
  expr::NodePtr GetSeekExp(std::string_view field) const;
  expr::SeekTarget GetSeekExp(std::string_view field, std::string_view typed) const;
  // The condition of a grid column's filter-bar text for a field (null for blank text).
  expr::NodePtr GetFilterExp(std::string_view field, std::string_view typed) const;
  // The key expression of the n-th tag (0: active); empty in natural order.
  std::string IndexKey(int n = 0) const;
  // Names of the table's tags in their order; empty in a table without tags.
  std::vector<std::string> TagNames() const;
  // A tag of this handle only, kept while it is open (the re-index tool builds the file's own tags);
  // `progress` is told at the start and at the end. Throws expr::ExpressionError for a bad key.
  void AddTag(const std::string& cTag, const std::string& cKey, const std::string& cFor = {},
              bool lDescend = false, bool lUnique = false, const Progress& progress = {});
  void ClearIndex();

  // ---- locks (bounded waits; a failure answers false and is reported) ----
  bool RecLock(std::optional<uint32_t> recno = std::nullopt);
  void RecUnLock(std::optional<uint32_t> recno = std::nullopt);
  bool FilLock(std::optional<int> timeOutSeconds = std::nullopt);
  void FilUnlock();
  bool IsLocked(std::optional<uint32_t> recno = std::nullopt) const;

  // ---- edits ----
  bool AddNew();
  bool Edit();
  bool Update(bool quiet = false);
  void Cancel();
  bool FastAddNew();
  bool FastEdit();
  bool FastUpdate();
  EditMode editMode() const { return mode_; }
  // Marks the current record deleted under its lock and, while deleted rows are hidden, moves on.
  bool Delete();
  // Undeletes the current record (with `fromTop`, the first one) when it is deleted.
  bool Recall(bool fromTop = false);
  void Zap();
  void Pack();
  void Commit();

  // ---- state stack ----
  // Pushes the position; with `quiet` given, linked updates become its negation.
  void SaveState(std::optional<bool> quiet = std::nullopt);
  bool RestoreState(std::optional<bool> updLinked = std::nullopt);
  size_t stateDepth() const { return aState.size(); }

  // A second data set on the same table with its own handle: order, scope, filter, calculated
  // fields, relations and position copied. Nothing for a table not opened shared.
  std::shared_ptr<TDBFDataSet> Clone() const;
  // For a data set that only walks its rows once (an export, a total; usually a clone): in natural
  // order the rows are read in blocks, each accepted when a second read agrees, with the record
  // count of the walk's start. A change of order ends it; in a tag's order it does nothing.
  void SetReadAhead(bool on);
  bool ReadAhead() const;

  // Relations: after every move, the child is positioned on the key the expression gives here.
  void SetRelation(const std::shared_ptr<TDBFDataSet>& child, std::string_view expression,
                   bool additive = true, bool scoped = false);
  void ClearRelations();

  // ---- bulk work ----
  // Runs `doBlock` over the records that pass `forCond` while `whileCond` holds: from the top, or
  // with `rest`/`next`/`whileCond` from the current record, or only record `record`. The position
  // is restored afterwards.
  void Eval(const Block& doBlock, const Condition& forCond = {}, const Condition& whileCond = {},
            std::optional<uint64_t> next = std::nullopt, std::optional<uint32_t> record = std::nullopt,
            bool rest = false);
  // Appends every passing record to `target`, fields copied by name; answers how many.
  uint64_t CopyToDB(TDBFDataSet& target, const Condition& forCond = {}, const Condition& whileCond = {},
                    const Progress& progress = {}, const Block& extra = {});
  // Copies every field value by name to the target's current record or edit buffer.
  void InitTo(TDBFDataSet& target) const;
  // Copies the fields of the source's current record whose names exist here.
  void zPasteRecord(const TDBFDataSet& source);
  // The active key expression with each field replaced by its value (see KeyVal in the layer notes).
  std::string KeyVal(bool noBlanks = false, bool evaluate = false) const;
  // An empty table with this data set's structure (or `fields`).
  void CopyStruct(const std::filesystem::path& file, const std::vector<dbf::FieldSpec>& fields = {}) const;

  std::vector<DataSetState> aState;

 private:
  struct Relation {
    std::weak_ptr<TDBFDataSet> child;
    std::string expression;
    expr::Expression compiled;
    bool scoped = false;
  };
  struct UserField {
    std::string name;
    Calculated value;
  };

  TDBFDataSet(std::shared_ptr<TDataSource> source, std::string_view table);
  dbf::Table& requireOpen(const char* operation) const;
  [[noreturn]] void notFound(std::string_view name) const;
  const UserField* userField(std::string_view name) const;
  dbf::OpenOptions openOptions() const;
  bool waitLock(const std::string& what, const dbf::WaitPolicy& base,
                const std::function<dbf::WaitResult(const dbf::WaitPolicy&)>& wait);
  void moved();
  void writeBuffer();
  std::string tableLabel() const;

  std::shared_ptr<TDataSource> source_;
  std::unique_ptr<dbf::Table> table_;
  std::unique_ptr<RowCursor> cursor_;
  EditMode mode_ = EditMode::None;
  std::vector<core::Value> buffer_;
  uint32_t bufferRecno_ = 0;
  bool bufferNew_ = false;
  std::vector<UserField> userFields_;
  std::vector<Relation> relations_;
};

// Pushes the data set's state and pops it at the end of the scope, so a routine that changes order,
// scope, filter or position leaves them as its caller had them.
class ScopedDataSetState {
 public:
  explicit ScopedDataSetState(TDBFDataSet& ds) : ds_(ds) { ds_.SaveState(); }
  ~ScopedDataSetState() { ds_.RestoreState(); }
  ScopedDataSetState(const ScopedDataSetState&) = delete;
  ScopedDataSetState& operator=(const ScopedDataSetState&) = delete;

 private:
  TDBFDataSet& ds_;
};

}  // namespace noravik::data
