#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/value.h"
#include "platform/expr/filter_builder.h"
#include "platform/expr/syntax.h"
#include "platform/index/table_index.h"

namespace noravik::ui {

// What the data grid asks of the rows it shows: a walk over a table in an order, with the rows'
// positions in that order, the current row's fields and its edits. The grid never holds more than
// the rows it shows; row N is reached through the position in the order.
class BrowseCursor {
 public:
  virtual ~BrowseCursor() = default;

  virtual std::vector<data::FieldInfo> fields() const = 0;
  virtual core::Value value(const std::string& field) = 0;
  // False once the rows went away under the grid (the window closed its data set).
  virtual bool isOpen() const { return true; }

  virtual void goTop() = 0;
  virtual void goBottom() = 0;
  virtual void skip(long n) = 0;
  virtual void goTo(uint32_t recno) = 0;
  virtual bool eof() = 0;
  virtual uint32_t recNo() = 0;
  // Rows in the order (scope, filter and hidden deleted rows counted out).
  virtual uint64_t keyCount() = 0;
  // Whether keyCount() answers without reading the rows (no filter to test on each of them).
  virtual bool countsAtOnce() { return filter().empty(); }
  // The current row's position in the order (1-based), 0 when it is not among the rows.
  virtual uint64_t keyNo() = 0;
  // To the row at that position; false (and the end) when there is none.
  virtual bool goToKeyNo(uint64_t n) = 0;
  // Grows whenever the table changed, through this handle or any other process's.
  virtual uint64_t changeStamp() = 0;
  // Forgets what was remembered of positions (the order, scope or filter may have been changed
  // behind the grid's back).
  virtual void forget() {}

  // The active tag ("" in natural order); a tag that is not there leaves natural order and answers
  // false.
  virtual std::string order() const = 0;
  virtual bool setOrder(const std::string& tag) = 0;
  // A key lookup in the active order (texts may be a leading part of the key).
  virtual bool seek(const core::Value& key, bool soft) = 0;
  // The condition of a column's filter-bar text, and what typed text looks for in a search (typed
  // parts are literal values).
  virtual expr::NodePtr filterCondition(const data::FieldInfo& field, const std::string& typed) const {
    return expr::columnFilter(field.name, field.type, typed);
  }
  virtual expr::SeekTarget seekTarget(const data::FieldInfo& field, const std::string& typed) const {
    return expr::seekForText(field.name, field.type, typed);
  }
  // Orders by a key expression the program wrote (a tag of this handle only).
  virtual bool sortBy(const std::string& name, const std::string& key, bool descending) = 0;
  // The filter as the program wrote it ("" without one), and a filter given as a tree (null clears).
  virtual std::string filter() const = 0;
  virtual void setFilter(const expr::NodePtr& tree) = 0;

  virtual bool readOnly() const = 0;
  // Edits of the current row, under its record lock (a bounded wait the grid shows and may cancel).
  virtual bool beginEdit() = 0;
  // A new row, written on saveEdit.
  virtual bool beginAppend() = 0;
  virtual void put(const std::string& field, const core::Value& value) = 0;
  virtual bool saveEdit() = 0;
  virtual void cancelEdit() = 0;
  virtual bool editing() const = 0;
  virtual bool deleteRow() = 0;
  // Told while an edit waits for a lock; answering false cancels the wait.
  virtual void setLockWaitObserver(data::LockWaitObserver observer) = 0;
};

// The grid's walk over a data set: its order, scope, filter, locks and edits are the data set's.
class DataSetBrowseCursor : public BrowseCursor {
 public:
  explicit DataSetBrowseCursor(std::shared_ptr<data::TDBFDataSet> dataSet);
  data::TDBFDataSet& dataSet() { return *ds_; }

  bool isOpen() const override { return ds_->lOpen(); }
  std::vector<data::FieldInfo> fields() const override { return ds_->Fields(); }
  core::Value value(const std::string& field) override { return ds_->FieldGet(field); }
  void goTop() override { ds_->GoTop(); }
  void goBottom() override { ds_->GoBottom(); }
  void skip(long n) override { ds_->Skip(n); }
  void goTo(uint32_t recno) override { ds_->Goto(recno); }
  bool eof() override { return ds_->Eof(); }
  uint32_t recNo() override { return ds_->RecNo(); }
  uint64_t keyCount() override;
  uint64_t keyNo() override;
  bool goToKeyNo(uint64_t n) override;
  uint64_t changeStamp() override;
  void forget() override {
    known_ = {};
    count_.reset();
  }
  std::string order() const override { return ds_->OrdSetFocus(); }
  bool setOrder(const std::string& tag) override;
  bool seek(const core::Value& key, bool soft) override { return ds_->Seek(key, soft); }
  bool sortBy(const std::string& name, const std::string& key, bool descending) override;
  expr::NodePtr filterCondition(const data::FieldInfo& field, const std::string& typed) const override {
    return ds_->GetFilterExp(field.name, typed);
  }
  expr::SeekTarget seekTarget(const data::FieldInfo& field, const std::string& typed) const override {
    return ds_->GetSeekExp(field.name, typed);
  }
  std::string filter() const override { return ds_->Filter(); }
  void setFilter(const expr::NodePtr& tree) override;
  bool readOnly() const override { return ds_->lReadOnly; }
  bool beginEdit() override;
  bool beginAppend() override { return ds_->AddNew(); }
  void put(const std::string& field, const core::Value& value) override { ds_->FieldPut(field, value); }
  bool saveEdit() override;
  void cancelEdit() override { ds_->Cancel(); }
  bool editing() const override { return ds_->editMode() != data::EditMode::None; }
  bool deleteRow() override;
  void setLockWaitObserver(data::LockWaitObserver observer) override { observer_ = std::move(observer); }

 private:
  // The last row whose position is known: moves by a page start from it, not from the top.
  struct Known {
    uint64_t keyNo = 0;
    uint32_t recno = 0;
    uint64_t stamp = 0;
  };
  bool knownValid();
  template <typename F>
  bool withObserver(F&& f);
  std::shared_ptr<data::TDBFDataSet> ds_;
  index::TableReader file_;  // asks the table file when it last changed
  data::LockWaitObserver observer_;
  Known known_;
  std::optional<uint64_t> count_;
  uint64_t countStamp_ = 0;
};

// The grid's walk over a table through its compound index: the index's ranks give row positions
// without reading the rows before them, and its change sequence tells of every other process's write.
// Edits take the record lock with the table's bounded wait.
class IndexBrowseCursor : public BrowseCursor {
 public:
  // The table stays the caller's; the index is opened (and rebuilt when it must be) here.
  IndexBrowseCursor(dbf::Table& table, const std::vector<index::TagDefinition>& tags);
  index::Cursor& cursor() { return *cursor_; }

  std::vector<data::FieldInfo> fields() const override;
  core::Value value(const std::string& field) override;
  void goTop() override { cursor_->goTop(); }
  void goBottom() override { cursor_->goBottom(); }
  void skip(long n) override { cursor_->skip(n); }
  void goTo(uint32_t recno) override { cursor_->goTo(recno); }
  bool eof() override { return cursor_->eof(); }
  uint32_t recNo() override { return cursor_->recNo(); }
  uint64_t keyCount() override { return cursor_->keyCount(); }
  uint64_t keyNo() override { return cursor_->keyNo(); }
  bool goToKeyNo(uint64_t n) override { return cursor_->goToKeyNo(n); }
  uint64_t changeStamp() override;
  std::string order() const override { return cursor_->order(); }
  bool setOrder(const std::string& tag) override { return !cursor_->setOrder(tag).has_value(); }
  bool seek(const core::Value& key, bool soft) override { return cursor_->seek(key, soft); }
  bool sortBy(const std::string& name, const std::string& key, bool descending) override;
  std::string filter() const override { return cursor_->filter(); }
  void setFilter(const expr::NodePtr& tree) override;
  bool readOnly() const override { return table_.mode() == dbf::OpenMode::ReadOnly; }
  bool beginEdit() override;
  bool beginAppend() override;
  void put(const std::string& field, const core::Value& value) override;
  bool saveEdit() override;
  void cancelEdit() override;
  bool editing() const override { return editRecno_ != 0 || appending_; }
  bool deleteRow() override;
  void setLockWaitObserver(data::LockWaitObserver observer) override { observer_ = std::move(observer); }

 private:
  bool lockCurrent();
  dbf::Table& table_;
  index::TableReader file_;
  data::LockWaitObserver observer_;
  index::TableIndex index_;
  std::unique_ptr<index::Cursor> cursor_;
  expr::NodePtr filterTree_;
  uint32_t editRecno_ = 0;
  bool appending_ = false;
  std::vector<std::pair<std::string, core::Value>> pending_;
};

}  // namespace noravik::ui
