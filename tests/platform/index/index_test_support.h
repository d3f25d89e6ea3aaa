#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/cp1252.h"
#include "platform/dbf/table.h"
#include "platform/index/table_index.h"

namespace noravik::index::testing {

// The characters the index tests store, in the order of the Spanish Windows-1252 collation: signs and
// digits in ASCII order, then each letter with its small and accented forms (A a Á á B b ... N n Ñ ñ
// ... U u Ú ú Ü ü ...). Written out by hand, so that an index is checked against this table and never
// against the comparison it uses itself.
inline int characterRank(char32_t c) {
  static const std::u32string order =
      U" !\"#$%&'()*+,-./0123456789:;<=>?@AaÁáBbCcDdEeÉéFfGgHhIiÍíJjKkLlMmNnÑñOoÓóPpQqRrSsTtUuÚúÜüVvWwXxYyZz";
  const size_t at = order.find(c);
  if (at == std::u32string::npos)
    ADD_FAILURE() << "a character the order table does not hold: U+" << std::hex << int(c);
  return static_cast<int>(at);
}

inline int compareByTable(std::string_view a, std::string_view b) {
  size_t i = 0, k = 0;
  while (i < a.size() && k < b.size()) {
    const int d = characterRank(core::decodeUtf8(a, i)) - characterRank(core::decodeUtf8(b, k));
    if (d != 0) return d;
  }
  return i < a.size() ? 1 : (k < b.size() ? -1 : 0);
}

// Orders two key values as an index must: texts by the table above, numbers, dates and logicals by value.
inline int compareKeys(const core::Value& a, const core::Value& b) {
  if (a.isText()) return compareByTable(a.asText(), b.asText());
  if (a.isNumber()) return core::Decimal::compare(a.asNumber(), b.asNumber());
  if (a.isDate()) return a.asDate() < b.asDate() ? -1 : (a.asDate() == b.asDate() ? 0 : 1);
  if (a.isLogical()) return int(a.asLogical()) - int(b.asLogical());
  return 0;
}

// The record numbers a tag must hold, in order, worked out row by row with the expression evaluator
// and a plain sort: the reference the index is checked against.
inline std::vector<uint32_t> referenceOrder(dbf::Table& table, const TagDefinition& tag) {
  const auto layout = layoutOf(table);
  const auto key = expr::Expression::compile(tag.key, *layout);
  const auto condition = expr::Expression::compile(tag.condition.empty() ? ".T." : tag.condition, *layout);
  struct Row {
    core::Value key;
    uint32_t recno;
  };
  std::vector<Row> rows;
  std::string image(static_cast<size_t>(table.recordLength()), ' ');
  ImageRecord record(*layout);
  const uint32_t count = table.recordCount();
  for (uint32_t r = 1; r <= count; ++r) {
    table.readRecord(r, image.data());
    record.set(image.data(), r);
    if (condition.test(record)) rows.push_back({key.evaluate(record), r});
  }
  std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
    const int c = compareKeys(a.key, b.key);
    return tag.descending ? c > 0 : c < 0;
  });
  std::vector<uint32_t> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (tag.unique && i > 0 && compareKeys(rows[i].key, rows[i - 1].key) == 0) continue;
    out.push_back(rows[i].recno);
  }
  return out;
}

inline std::vector<uint32_t> walk(Cursor& c) {
  std::vector<uint32_t> out;
  for (c.goTop(); !c.eof(); c.skip(1)) out.push_back(c.recNo());
  return out;
}

inline std::vector<uint32_t> walkBack(Cursor& c) {
  std::vector<uint32_t> out;
  for (c.goBottom(); !c.eof() && !c.bof(); c.skip(-1)) out.push_back(c.recNo());
  std::reverse(out.begin(), out.end());
  return out;
}

}  // namespace noravik::index::testing
