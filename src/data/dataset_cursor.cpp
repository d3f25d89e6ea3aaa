#include "data/dataset_cursor.h"

#include "foundation/logs/debug.h"

namespace noravik::data {

namespace {

// The natural order's view of the table. During a read-ahead walk the record count is the one the
// handle last read (at the start of the walk, or grown by its own appends) rather than a read of the
// header at every step.
class NaturalReader : public index::TableReader {
 public:
  NaturalReader(dbf::Table& table, const bool& walking)
      : TableReader(table), table_(table), walking_(walking) {}
  uint32_t recordCount() override {
    return walking_ ? table_.knownRecordCount() : TableReader::recordCount();
  }

 private:
  dbf::Table& table_;
  const bool& walking_;
};

}  // namespace

RowCursor::RowCursor(dbf::Table& table, const std::vector<index::TagDefinition>& tags)
    : table_(table), view_(table) {
  if (!tags.empty()) {
    try {
      index_ = std::make_unique<index::TableIndex>(table, tags);
      cursor_ = index_->cursor();
    } catch (const std::exception& e) {
      // The table stays usable in natural order; asking for a tag then says to re-index.
      foundation::LOGDEBUG("No se pudo abrir el índice de " + table.name() + ": " + e.what());
      index_.reset();
    }
  }
  if (!cursor_) {
    reader_ = std::make_unique<NaturalReader>(table, readAhead_);
    cursor_ = std::make_unique<index::Cursor>(*reader_, index::layoutOf(table));
  }
  cursor_->setHideDeleted(true);
}

RowCursor::~RowCursor() {
  cursor_.reset();
  index_.reset();
}

// Pending changes of the handle's record reach the file (and the index) before the cursor moves.
void RowCursor::before() {
  table_.flushRecord();
}

// The handle follows the cursor's row.
void RowCursor::follow() {
  const uint32_t r = cursor_->eof() ? 0 : cursor_->recNo();
  table_.goTo(r);
}

std::optional<std::string> RowCursor::setOrder(std::string_view tag, std::string_view bag) {
  before();
  top_.reset();  // a scope belongs to the order it was set on
  bottom_.reset();
  return cursor_->setOrder(tag, bag);
}

std::string RowCursor::indexKey(int n) const {
  if (n == 0) {
    index::CompoundIndex* ix = cursor_->index();
    if (!ix) return {};
    const int tag = ix->tagNumber(cursor_->order());
    return tag < 0 ? std::string() : ix->keys(tag).definition().key;
  }
  if (!index_ || n > index_->index().tagCount()) return {};
  return index_->index().keys(n - 1).definition().key;
}

std::vector<std::string> RowCursor::tagNames() const {
  std::vector<std::string> names;
  if (!index_) return names;
  for (int n = 0; n < index_->index().tagCount(); ++n)
    names.push_back(index_->index().keys(n).definition().name);
  return names;
}

void RowCursor::addTemporaryTag(const index::TagDefinition& tag) {
  before();
  setReadAhead(false);
  const std::string order = cursor_->order();
  const std::string filter = cursor_->filter();
  const bool hide = cursor_->hideDeleted();
  const bool atEnd = cursor_->eof();
  const uint32_t recno = cursor_->recNo();
  cursor_.reset();  // it points into the index being replaced
  if (!index_) {
    // A table without tags gets an index of its own now, so that the temporary tag has a home.
    reader_.reset();
    index_ = std::make_unique<index::TableIndex>(table_, std::vector<index::TagDefinition>{});
  }
  index_->addTemporaryTag(tag);
  cursor_ = index_->cursor();
  cursor_->setHideDeleted(hide);
  cursor_->setOrder(order);
  if (top_ || bottom_) cursor_->setScope(top_, bottom_);
  if (!filter.empty()) cursor_->setFilter(filter);
  cursor_->goTo(atEnd ? 0 : recno);
  follow();
}

void RowCursor::setReadAhead(bool on) {
  if (on == readAhead_) return;
  before();
  if (on) table_.recordCount();  // the count the walk keeps
  table_.setReadAhead(on);
  readAhead_ = on;
}

void RowCursor::restartWalk() {
  // A walk that starts again sees what other stations wrote since the last one: the rows read ahead
  // are dropped, and in natural order, which ends at the record count, the count is read again. In a
  // tag's order the index says which rows there are, and a row past the count the handle knows
  // makes it read the count itself.
  if (!readAhead_) return;
  table_.setReadAhead(true);
  if (!cursor_->index()) table_.recordCount();
}

void RowCursor::goTop() {
  before();
  restartWalk();
  cursor_->goTop();
  follow();
}

void RowCursor::goBottom() {
  before();
  restartWalk();
  cursor_->goBottom();
  follow();
}

void RowCursor::skip(long n) {
  before();
  cursor_->skip(n);
  follow();
}

void RowCursor::goTo(uint32_t recno) {
  before();
  cursor_->goTo(recno);
  follow();
}

uint64_t RowCursor::keyCount() {
  before();
  return cursor_->keyCount();
}

uint64_t RowCursor::keyNo() {
  before();
  return cursor_->keyNo();
}

bool RowCursor::goToKeyNo(uint64_t n) {
  before();
  const bool found = cursor_->goToKeyNo(n);
  follow();
  return found;
}

bool RowCursor::seek(const core::Value& key, bool soft, bool last, bool ignoreFilter) {
  before();
  if (!cursor_->index()) {
    // Natural order has no key to look up: a soft seek ends at the end, a hard one stays.
    if (soft) {
      cursor_->goTo(0);
      follow();
    }
    return false;
  }
  const bool found = cursor_->seek(key, soft, last, ignoreFilter);
  follow();
  return found;
}

void RowCursor::setScope(std::optional<core::Value> top, std::optional<core::Value> bottom) {
  before();
  top_ = top;
  bottom_ = bottom;
  // Without an order a scope limits nothing; it is kept for the order that comes.
  if (!cursor_->index()) return;
  if (!top && !bottom) return cursor_->clearScope();
  cursor_->setScope(std::move(top), std::move(bottom));
}

void RowCursor::clearScope() {
  top_.reset();
  bottom_.reset();
  cursor_->clearScope();
}

void RowCursor::setFilter(std::string_view expression) {
  if (expression.empty()) return clearFilter();
  cursor_->setFilter(expression);
}

void RowCursor::setFilter(const expr::NodePtr& tree) {
  if (!tree) return clearFilter();
  cursor_->setFilter(tree);
}

}  // namespace noravik::data
