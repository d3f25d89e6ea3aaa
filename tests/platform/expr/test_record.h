#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/expr/expression.h"

namespace noravik::expr::testing {

// A table of named values, related tables by alias, and the record they make.
class TestTable : public Schema, public Record {
 public:
  TestTable(std::string alias, std::vector<std::pair<std::string, core::Value>> fields)
      : alias_(std::move(alias)), fields_(std::move(fields)) {}

  // Only the pointer is kept, so the related table must outlive this one.
  void relate(TestTable& other) { related_.push_back(&other); }
  void set(const std::string& name, core::Value v) {
    // An unknown name gives slot -1, which at() rejects by throwing instead of writing out of
    // range.
    fields_.at(static_cast<size_t>(fieldSlot(name))).second = std::move(v);
  }
  void setDeleted(bool d) { deleted_ = d; }

  std::string_view alias() const override { return alias_; }
  // Names and aliases match without regard to ASCII case; -1 means no such field.
  int fieldSlot(std::string_view name) const override {
    for (size_t i = 0; i < fields_.size(); ++i)
      if (core::asciiUpper(fields_[i].first) == core::asciiUpper(name)) return static_cast<int>(i);
    return -1;
  }
  // The position in the relate() order becomes the relation number later given to related(int).
  const Schema* related(std::string_view alias, int& relation) const override {
    for (size_t i = 0; i < related_.size(); ++i)
      if (core::asciiUpper(related_[i]->alias_) == core::asciiUpper(alias)) {
        relation = static_cast<int>(i);
        return related_[i];
      }
    return nullptr;
  }

  core::Value field(int slot) const override { return fields_[static_cast<size_t>(slot)].second; }
  bool deleted() const override { return deleted_; }
  // Every record reports the same number, 7.
  long recNo() const override { return 7; }
  const Record* related(int relation) const override { return related_[static_cast<size_t>(relation)]; }

 private:
  std::string alias_;
  std::vector<std::pair<std::string, core::Value>> fields_;
  std::vector<TestTable*> related_;
  bool deleted_ = false;
};

}  // namespace noravik::expr::testing
