#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/dbf/table.h"
#include "platform/expr/expression.h"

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

// A data set's walk over its table: order, scope, filter and the switch that hides deleted rows.
// The current record is the table handle's. Ordered access (tags, seeks, scopes) belongs to the
// table's compound index; a table opened without one walks in natural order, where asking for a
// tag answers the warning of a missing tag, a seek finds nothing and a scope limits nothing.
class RowCursor {
 public:
  explicit RowCursor(dbf::Table& table);

  // An empty name gives natural order; a tag the table's index lacks leaves natural order and
  // answers the warning for the user.
  std::optional<std::string> setOrder(std::string_view tag, std::string_view bag = {});
  std::string order() const { return {}; }
  // Key expression of the n-th tag (0: the active one); empty in natural order.
  std::string indexKey(int n = 0) const { return {}; }

  void goTop();
  void goBottom();
  void skip(long n = 1);
  void goTo(uint32_t recno);
  bool eof() const { return eof_; }
  bool bof() const { return bof_; }
  // The record count + 1 at the end.
  uint32_t recNo();
  uint32_t recCount() { return table_.recordCount(); }
  // Rows visible in the order (within scope, passing the filter and the deleted switch).
  uint64_t keyCount();

  bool seek(const core::Value& key, bool soft = false, bool last = false, bool ignoreFilter = false);

  void setScope(std::optional<core::Value> top, std::optional<core::Value> bottom);
  void clearScope();
  bool hasScope() const { return top_.has_value() || bottom_.has_value(); }
  std::optional<core::Value> scopeTop() const { return top_; }
  std::optional<core::Value> scopeBottom() const { return bottom_; }

  // Throws expr::ExpressionError for an expression that does not compile.
  void setFilter(std::string_view expression);
  void setFilter(const expr::NodePtr& tree);
  void clearFilter() { filter_ = expr::Expression(); }
  std::string filter() const { return filter_.isNull() ? std::string() : filter_.text(); }

  void setHideDeleted(bool hide) { hideDeleted_ = hide; }
  bool hideDeleted() const { return hideDeleted_; }

  const TableRecordView& view() const { return view_; }

 private:
  bool visible(uint32_t recno);
  void land(uint32_t recno);
  void toEnd();

  dbf::Table& table_;
  TableRecordView view_;
  expr::Expression filter_;
  bool hideDeleted_ = true;
  bool eof_ = true;
  bool bof_ = true;
  std::optional<core::Value> top_, bottom_;
};

}  // namespace noravik::data
