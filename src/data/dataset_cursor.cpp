#include "data/dataset_cursor.h"

namespace noravik::data {

RowCursor::RowCursor(dbf::Table& table) : table_(table), view_(table) {}

std::optional<std::string> RowCursor::setOrder(std::string_view tag, std::string_view bag) {
  if (tag.empty()) return std::nullopt;
  std::string warning = "El Archivo no contiene Indice Relacionado:\r\n" + core::asciiUpper(table_.name()) +
                        ", " + std::string(tag);
  if (!bag.empty()) warning += ", " + std::string(bag);
  warning += "\r\nLos Datos se presentarán en Órden Natural.\r\nUse la opción Reindexar.";
  return warning;
}

bool RowCursor::visible(uint32_t recno) {
  table_.goTo(recno);
  if (table_.eof()) return false;
  if (hideDeleted_ && table_.deleted()) return false;
  return filter_.isNull() || filter_.test(view_);
}

void RowCursor::land(uint32_t recno) {
  if (table_.recNo() != recno) table_.goTo(recno);
  eof_ = false;
  bof_ = false;
}

void RowCursor::toEnd() {
  table_.goTo(0);
  eof_ = true;
}

void RowCursor::goTop() {
  const uint32_t n = table_.recordCount();
  for (uint32_t r = 1; r <= n; ++r)
    if (visible(r)) return land(r);
  toEnd();
  bof_ = true;
}

void RowCursor::goBottom() {
  for (uint32_t r = table_.recordCount(); r >= 1; --r)
    if (visible(r)) return land(r);
  toEnd();
  bof_ = true;
}

void RowCursor::skip(long n) {
  if (n == 0) {
    if (!eof_) table_.goTo(table_.recNo());  // re-read: another station may have written it
    return;
  }
  const uint32_t count = table_.recordCount();
  if (n > 0) {
    if (eof_) return;
    uint32_t r = table_.recNo();
    bof_ = false;
    while (n-- > 0) {
      uint32_t next = r + 1;
      while (next <= count && !visible(next)) ++next;
      if (next > count) return toEnd();
      r = next;
    }
    return land(r);
  }
  uint32_t r = eof_ ? count + 1 : table_.recNo();
  while (n++ < 0) {
    uint32_t prev = r - 1;
    while (prev >= 1 && !visible(prev)) --prev;
    if (prev < 1) {
      // Before the first row: stay on the first one with bof set.
      goTop();
      bof_ = true;
      return;
    }
    r = prev;
  }
  land(r);
}

void RowCursor::goTo(uint32_t recno) {
  table_.goTo(recno);
  eof_ = table_.eof();
  bof_ = false;
}

uint32_t RowCursor::recNo() {
  return eof_ ? table_.recordCount() + 1 : table_.recNo();
}

uint64_t RowCursor::keyCount() {
  if (!hideDeleted_ && filter_.isNull()) return table_.recordCount();
  const uint32_t here = eof_ ? 0 : table_.recNo();
  uint64_t count = 0;
  const uint32_t n = table_.recordCount();
  for (uint32_t r = 1; r <= n; ++r)
    if (visible(r)) ++count;
  table_.goTo(here);
  return count;
}

bool RowCursor::seek(const core::Value&, bool soft, bool, bool) {
  // Natural order has no key to look up: a soft seek ends at the end, a hard one stays.
  if (soft) toEnd();
  return false;
}

void RowCursor::setScope(std::optional<core::Value> top, std::optional<core::Value> bottom) {
  top_ = std::move(top);
  bottom_ = std::move(bottom);
}

void RowCursor::clearScope() {
  top_.reset();
  bottom_.reset();
}

void RowCursor::setFilter(std::string_view expression) {
  if (expression.empty()) return clearFilter();
  filter_ = expr::Expression::compile(expression, view_, {.operation = "SetFilter"});
}

void RowCursor::setFilter(const expr::NodePtr& tree) {
  if (!tree) return clearFilter();
  filter_ = expr::Expression::bind(tree, view_, {.operation = "SetFilter"});
}

}  // namespace noravik::data
