#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"
#include "platform/expr/expression.h"
#include "platform/index/compound_index.h"

namespace noravik::index {

// A cursor over a table: natural order or the order of one tag of its compound index, with scopes,
// a filter, the switch that hides deleted rows and relations to other cursors. The record is read
// when a field is first asked for, so walking an order costs no record reads unless a filter or the
// deleted switch needs them. Other processes' changes show up at the next move.
class Cursor : public expr::Schema, public expr::Record {
 public:
  Cursor(TableSource& table, std::shared_ptr<const RecordLayout> layout, CompoundIndex* index = nullptr);
  // Another index whose tags this cursor may use (a temporary index of this handle).
  void addIndex(CompoundIndex& index) { indexes_.push_back(&index); }
  ~Cursor() override;
  Cursor(const Cursor&) = delete;
  Cursor& operator=(const Cursor&) = delete;

  // ---- order ----
  // Switches to a tag (names in any case); an empty name gives natural order. A tag the index lacks
  // leaves natural order and returns the warning for the user.
  std::optional<std::string> setOrder(std::string_view tag, std::string_view bag = {});
  std::string order() const;

  // ---- moves ----
  void goTop();
  void goBottom();
  void skip(long n = 1);
  // Goes to a record by number, whatever the order, scope or filter.
  void goTo(uint32_t recno);
  bool eof();
  bool bof();
  // The record number; the record count + 1 at the end.
  uint32_t recNo();
  uint32_t recCount();

  // Visible rows in the order (within the scope, passing the filter and the deleted switch).
  uint64_t keyCount();
  // Position of the current row among them (1-based), 0 when it is not among them.
  uint64_t keyNo();
  // Goes to the row at that position; false (and the end) when there is none.
  bool goToKeyNo(uint64_t n);

  // Looks a key up in the active order: texts may be a leading part of the key. `last` finds the last
  // row of the key; a miss without `soft` stays on the row it was on; with `soft` it goes to the next
  // greater key (or the end). With `ignoreFilter` filter and scope do not count for the search and are
  // kept afterwards.
  bool seek(const core::Value& key, bool soft = false, bool last = false, bool ignoreFilter = false);

  // Limits the order to keys from `top` to `bottom` (either may be missing; texts compare on their
  // length). The cursor does not move.
  void setScope(std::optional<core::Value> top, std::optional<core::Value> bottom);
  void clearScope();
  bool hasScope() const { return !top_.empty() || !bottom_.empty(); }

  // A condition rows must meet (the cursor does not move). Throws expr::ExpressionError.
  void setFilter(std::string_view expression);
  void setFilter(const expr::NodePtr& tree);
  void clearFilter();
  std::string filter() const { return filter_.text(); }

  void setHideDeleted(bool hide) { hideDeleted_ = hide; }
  bool hideDeleted() const { return hideDeleted_; }

  // Positions `child` on the row whose key (in its active order) is the expression's value on this
  // cursor's row, after every move of this cursor; `scoped` limits the child to the rows of that key.
  void setRelation(Cursor& child, std::string_view expression, bool scoped = false);
  void clearRelations();

  // ---- the current row ----
  const char* image();
  core::Value value(std::string_view field);

  // expr::Schema and expr::Record
  std::string_view alias() const override { return layout_->alias(); }
  int fieldSlot(std::string_view name) const override { return layout_->fieldSlot(name); }
  const expr::Schema* related(std::string_view alias, int& relation) const override;
  core::Value field(int slot) const override;
  bool deleted() const override;
  long recNo() const override { return static_cast<long>(recno_); }
  const expr::Record* related(int relation) const override;

  const RecordLayout& layout() const { return *layout_; }
  // The index of the active order, or null in natural order.
  CompoundIndex* index() const { return index_; }

 private:
  struct Relation {
    Cursor* child;
    expr::Expression expression;
    bool scoped;
  };

  const BTree& tree() const { return index_->tree(tag_); }
  const TagKeys& keys() const { return index_->keys(tag_); }
  void sync();
  void moved();
  void setEof();
  // Moves to the entry `e` at `p` (as the tree gave it; a look at the entry before, which unpacks at
  // most one other leaf, leaves it in place).
  void land(const BTree::Pos& p, const char* e);
  bool visible();
  bool inScope(const char* entry) const;
  bool hiddenDuplicate(const BTree::Pos& p) const;
  bool forwardFrom(BTree::Pos p);
  bool backwardFrom(BTree::Pos p);
  BTree::Pos scopeFirst() const;
  BTree::Pos scopeLast() const;
  BTree::Pos relocate() const;
  // `at` when it still holds `entry` and no page changed since `atSequence`, else an invalid position.
  BTree::Pos here(const BTree::Pos& at, uint64_t atSequence, const std::string& entry) const;
  bool countsAreFast() const;
  uint64_t rankOf(const BTree::Pos& p) const;
  // The visible rows of the order without a filter, where hidden deleted rows or a unique tag keep the
  // index from counting them at once.
  uint64_t countLive();
  void loadImage() const;
  void naturalForward(uint32_t from);
  void naturalBackward(uint32_t from);
  bool seekHere(const std::string& key, bool soft, bool last);

  TableSource& table_;
  std::shared_ptr<const RecordLayout> layout_;
  std::vector<CompoundIndex*> indexes_;
  CompoundIndex* index_ = nullptr;  // the active order's
  int tag_ = -1;
  uint32_t recno_ = 0;
  bool eof_ = true;
  bool bof_ = true;
  std::string entry_;  // the current row's entry in the active tag
  BTree::Pos at_;      // where it was found, valid until the next move
  uint64_t atSequence_ = 0;
  mutable std::vector<char> image_;
  mutable bool loaded_ = false;
  std::string top_, bottom_;
  std::optional<core::Value> topValue_, bottomValue_;
  expr::Expression filter_;
  bool hideDeleted_ = false;

  // Leaves the parent's relations (the later children's positions follow).
  void detachFromParent();
  std::vector<Relation> relations_;
  Cursor* parent_ = nullptr;
  size_t parentRelation_ = 0;
  uint64_t generation_ = 0;  // grows with every move
  uint64_t syncedWith_ = UINT64_MAX;
};

}  // namespace noravik::index
