#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/value.h"
#include "platform/expr/expression.h"
#include "platform/index/record_layout.h"

namespace noravik::index {

// A tag as the catalogue defines it. An empty condition keeps every row.
struct TagDefinition {
  std::string name;
  std::string key;
  std::string condition;
  bool descending = false;
  bool unique = false;
};

// The longest key a tag holds, in bytes.
inline constexpr int kMaxKeyLength = 240;

// A tag's key and condition compiled for a table: from a record image to the bytes of its index entry
// (the key in collation order, inverted for descending tags, then the record number).
class TagKeys {
 public:
  // Throws expr::ExpressionError naming the tag when the key or the condition does not compile, or
  // when the key is not text, number, date, logical or timestamp.
  TagKeys(const TagDefinition& tag, const RecordLayout& layout);

  const TagDefinition& definition() const { return def_; }
  char keyType() const { return type_; }  // C N D L T
  int keyLength() const { return keyLen_; }
  int entryLength() const { return keyLen_ + 4; }
  // The byte a key ends in when its value is shorter than the key (a blank for text).
  char padByte() const;
  bool dependsOnToday() const { return today_; }
  // True when the condition leaves deleted rows out (so a hidden-deleted walk needs no record reads).
  bool excludesDeleted() const { return excludesDeleted_; }

  bool includes(const char* image, uint32_t recno) const;
  // Writes entryLength() bytes.
  void entry(const char* image, uint32_t recno, char* out) const;
  // The key bytes of a value of the key's type; texts may be shorter than the key (a prefix). Throws
  // core::Error for a value of another type.
  std::string seekKey(const core::Value& value) const;

 private:
  struct Part {
    enum Kind { Copy, Upper, Constant } kind;
    int offset = 0;
    int length = 0;
    std::string bytes;  // Constant, already in collation order
  };
  void encode(const core::Value& v, char* out, bool prefixOnly, int* written) const;

  TagDefinition def_;
  const RecordLayout& layout_;
  expr::Expression key_;
  expr::Expression condition_;
  enum class Condition { All, Live, Deleted, Other } conditionKind_ = Condition::All;
  std::vector<Part> fast_;  // the key straight from the record bytes, when it is a plain concatenation
  bool fastKey_ = false;
  char type_ = 'C';
  int keyLen_ = 0;
  bool today_ = false;
  bool excludesDeleted_ = false;
};

}  // namespace noravik::index
