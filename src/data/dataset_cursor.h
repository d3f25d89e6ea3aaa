#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/dbf/table.h"
#include "platform/expr/expression.h"
#include "platform/index/table_index.h"

namespace noravik::data {

// The fields of a table handle's current record as an expression sees them.
class TableRecordView : public expr::Schema, public expr::Record {
 public:
  explicit TableRecordView(dbf::Table& table) : table_(table), alias_(core::asciiUpper(table.name())) {}
  std::string_view alias() const override { return alias_; }
  int fieldSlot(std::string_view name) const override { return table_.fieldIndex(name); }
  core::Value field(int slot) const override { return table_.value(slot); }
  bool deleted() const override { return table_.deleted(); }
  long recNo() const override { return static_cast<long>(table_.recNo()); }

 private:
  dbf::Table& table_;
  std::string alias_;
};

// A data set's walk over its table: the index cursor (order, scope, filter, the switch that hides
// deleted rows) over the table's compound index, with the table handle kept on the cursor's row so
// that fields are read and written there. A table without tags, or whose index cannot be opened,
// walks in natural order; asking it for a tag answers the missing-tag warning.
class RowCursor {
 public:
  // `tags` are the table's own (from the index catalogue); empty for none.
  RowCursor(dbf::Table& table, const std::vector<index::TagDefinition>& tags);
  ~RowCursor();
  RowCursor(const RowCursor&) = delete;
  RowCursor& operator=(const RowCursor&) = delete;

  // An empty name gives natural order; a tag the index lacks leaves natural order and answers the
  // warning for the user.
  std::optional<std::string> setOrder(std::string_view tag, std::string_view bag = {});
  std::string order() const { return cursor_->order(); }
  // Key expression of the active tag (n = 0) or of the n-th tag of the table's index; empty when
  // there is none.
  std::string indexKey(int n = 0) const;
  // Names of the table's own tags in their order (this handle's temporary tags left out).
  std::vector<std::string> tagNames() const;
  // A tag of this handle only, kept while it is open (position, filter and scope stay).
  void addTemporaryTag(const index::TagDefinition& tag);
  bool hasIndex() const { return index_ != nullptr; }

  void goTop();
  void goBottom();
  void skip(long n = 1);
  void goTo(uint32_t recno);
  bool eof() const { return cursor_->eof(); }
  bool bof() const { return cursor_->bof(); }
  // The record count + 1 at the end.
  uint32_t recNo() const { return cursor_->recNo(); }
  uint32_t recCount() { return table_.recordCount(); }
  uint64_t keyCount();
  uint64_t keyNo();
  // To the row at that position in the order; false (and the end) when there is none.
  bool goToKeyNo(uint64_t n);

  bool seek(const core::Value& key, bool soft = false, bool last = false, bool ignoreFilter = false);

  void setScope(std::optional<core::Value> top, std::optional<core::Value> bottom);
  void clearScope();
  bool hasScope() const { return top_.has_value() || bottom_.has_value(); }
  std::optional<core::Value> scopeTop() const { return top_; }
  std::optional<core::Value> scopeBottom() const { return bottom_; }

  // Throws expr::ExpressionError for an expression that does not compile.
  void setFilter(std::string_view expression);
  void setFilter(const expr::NodePtr& tree);
  void clearFilter() { cursor_->clearFilter(); }
  std::string filter() const { return cursor_->filter(); }

  void setHideDeleted(bool hide) { cursor_->setHideDeleted(hide); }
  bool hideDeleted() const { return cursor_->hideDeleted(); }

  // A walk over every row in record order that need not see each record fresh (exports, totals):
  // records come from the handle's read-ahead blocks, each block accepted when a second read of it
  // agrees, and the record count is the one read when the walk began, instead of a read of the
  // header and of the record at every row. Only in natural order; a change of order ends it.
  void setReadAhead(bool on);
  bool readAhead() const { return readAhead_; }

  const TableRecordView& view() const { return view_; }

 private:
  void before();
  void follow();
  void restartWalk();

  dbf::Table& table_;
  TableRecordView view_;
  std::unique_ptr<index::TableIndex> index_;
  std::unique_ptr<index::TableReader> reader_;  // natural order only
  std::unique_ptr<index::Cursor> cursor_;
  std::optional<core::Value> top_, bottom_;
  bool readAhead_ = false;
};

}  // namespace noravik::data
