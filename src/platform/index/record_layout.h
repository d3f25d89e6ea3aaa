#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/core/value.h"
#include "platform/expr/expression.h"

namespace noravik::index {

// Where a field lies in a record image (byte 0 is the deleted flag) and how it is written.
struct FieldLayout {
  std::string name;
  char type = 'C';  // C N F D L M I Y T
  int offset = 0;
  int length = 0;
  int decimals = 0;
};

// The fields of a table's records: names for expressions, values decoded straight from record images.
class RecordLayout : public expr::Schema {
 public:
  RecordLayout(std::string alias, std::vector<FieldLayout> fields, int recordLength);

  std::string_view alias() const override { return alias_; }
  int fieldSlot(std::string_view name) const override;
  const std::vector<FieldLayout>& fields() const { return fields_; }
  int recordLength() const { return recordLength_; }
  // A record of blanks (not deleted).
  const std::string& blank() const { return blank_; }
  // The field's value in a record image. Memo fields read as empty text (keys never hold memos).
  core::Value decode(int slot, const char* image) const;

 private:
  std::string alias_;
  std::vector<FieldLayout> fields_;
  std::unordered_map<std::string, int> byName_;
  int recordLength_;
  std::string blank_;
};

// A record image seen as an expression's current record.
class ImageRecord : public expr::Record {
 public:
  explicit ImageRecord(const RecordLayout& layout) : layout_(layout), image_(layout.blank().data()) {}
  void set(const char* image, uint32_t recno) {
    image_ = image;
    recno_ = recno;
  }
  core::Value field(int slot) const override { return layout_.decode(slot, image_); }
  bool deleted() const override { return image_[0] == '*'; }
  long recNo() const override { return static_cast<long>(recno_); }

 private:
  const RecordLayout& layout_;
  const char* image_;
  uint32_t recno_ = 0;
};

}  // namespace noravik::index
