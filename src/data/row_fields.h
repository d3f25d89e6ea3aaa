#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

namespace noravik::data {

// Fields of a data set's current row read the forgiving way the business folders need: a field the
// table lacks, or of another type, reads as its empty value.

// The stored text with its trailing blanks (key parts keep them: they are compared as stored).
std::string storedText(const TDBFDataSet& ds, std::string_view field);
// The text without trailing blanks.
std::string textField(const TDBFDataSet& ds, std::string_view field);
core::Decimal numberField(const TDBFDataSet& ds, std::string_view field);
bool logicalField(const TDBFDataSet& ds, std::string_view field);
core::Date dateField(const TDBFDataSet& ds, std::string_view field);

// The same reads for walks over many rows: the fields are found by name once, and each read takes
// the value straight from the bytes of the data set's current record, without a look-up by name or
// a copy of the whole value. A calculated field, a memo or timestamp field, and every field during a
// buffered edit are read as the functions above read them. Valid while the data set stays open.
class FieldReader {
 public:
  FieldReader(const TDBFDataSet& ds, std::initializer_list<std::string_view> names);

  // The k-th field of the list given.
  std::string stored(size_t k) const;
  std::string text(size_t k) const;
  // Whether the text without trailing blanks is exactly `ascii` (nothing is copied).
  bool textIs(size_t k, std::string_view ascii) const;
  core::Decimal number(size_t k) const;
  core::Date date(size_t k) const;
  bool logical(size_t k) const;

 private:
  enum class Kind : uint8_t { Missing, Text, Number, Date, Logical, Other };
  struct Slot {
    std::string name;
    int index = -1;
    Kind kind = Kind::Missing;
  };
  // The slot's kind for this read: Other when the value must come through FieldGet.
  Kind kindNow(const Slot& s) const;
  std::string_view raw(const Slot& s) const;

  const TDBFDataSet& ds_;
  std::vector<Slot> slots_;
};

}  // namespace noravik::data
