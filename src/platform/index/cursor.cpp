/*
 * Walks a table's rows either in record order or in the order of one tag of a CompoundIndex,
 * honouring scope bounds, a compiled filter, hidden deleted rows and a unique tag's hidden
 * duplicates. Each tag move runs inside index->read(), which may rerun the lambda when pages
 * change or look damaged, so the walk helpers keep no state apart from entry_, at_ and
 * atSequence_. A position is recno_ plus the tag entry entry_; the record image is loaded lazily,
 * and moved() drops it and bumps generation_. Every public operation first calls sync(), which
 * repositions a related child whenever its parent's generation has changed.
 */
#include "platform/index/cursor.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace noravik::index {

namespace {

// Reads the record number stored big-endian in the four bytes right after the key; for example,
// bytes 00 00 01 02 give 258.
uint32_t recnoOf(const char* entry, int keyLen) {
  const auto* p = reinterpret_cast<const unsigned char*>(entry + keyLen);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

// image_ starts as a copy of the layout's blank record, so its size is the record length that
// every later memcpy uses.
Cursor::Cursor(TableSource& table, std::shared_ptr<const RecordLayout> layout, CompoundIndex* index)
    : table_(table), layout_(std::move(layout)), image_(layout_->blank().begin(), layout_->blank().end()) {
  // With a null index, setOrder() finds no tag and the cursor stays in natural order.
  if (index) indexes_.push_back(index);
  // Starts on the first visible row, or at Eof when there is none.
  goTop();
}

Cursor::~Cursor() {
  // Children that outlive this cursor must not sync against it afterwards.
  for (auto& r : relations_) r.child->parent_ = nullptr;
  detachFromParent();  // a child that goes first must not stay in its parent's relations
}

void Cursor::detachFromParent() {
  if (!parent_) return;
  // sync() finds a child's relation by its index in this vector, so removing one entry means
  // renumbering each later child.
  auto& siblings = parent_->relations_;
  for (size_t i = 0; i < siblings.size(); ++i)
    if (siblings[i].child == this) {
      siblings.erase(siblings.begin() + static_cast<long>(i));
      // The later children's relations moved down by one.
      for (size_t j = i; j < siblings.size(); ++j) siblings[j].child->parentRelation_ = j;
      break;
    }
  parent_ = nullptr;
}

// ---- order ----

std::optional<std::string> Cursor::setOrder(std::string_view tag, std::string_view bag) {
  // Syncing first puts the cursor on the row its parent relation implies before the order changes.
  // Each attached index is asked in turn and the first that knows the tag wins; an empty tag
  // selects natural order.
  sync();
  int number = -1;
  index_ = nullptr;
  for (CompoundIndex* ix : indexes_) {
    if (tag.empty()) break;
    number = ix->tagNumber(tag);
    if (number >= 0) {
      index_ = ix;
      break;
    }
  }
  tag_ = number;
  // Scope keys are encoded for the previous tag and mean nothing under the new one, so they are
  // dropped.
  top_.clear();
  bottom_.clear();
  topValue_.reset();
  bottomValue_.reset();
  // entry_ is rebuilt for the new tag from the current image, so later skips carry on from this
  // row in the new order.
  if (!eof_ && tag_ >= 0) {
    entry_.resize(static_cast<size_t>(keys().entryLength()));
    keys().entry(image(), recno_, entry_.data());
  }
  // An unknown tag leaves the cursor in natural order and returns a user message naming the alias,
  // the tag and the bag if one was given; otherwise nothing is returned.
  if (!tag.empty() && number < 0) {
    std::string where = std::string(alias()) + ", " + std::string(tag);
    if (!bag.empty()) where += ", " + std::string(bag);
    return "El Archivo no contiene Indice Relacionado:\r\n" + where +
           "\r\nLos Datos se presentarán en Órden Natural.\r\nUse la opción Reindexar.";
  }
  return std::nullopt;
}

std::string Cursor::order() const {
  // index_ is non-null whenever tag_ >= 0, because setOrder() sets both together.
  return tag_ < 0 ? std::string() : index_->keys(tag_).definition().name;
}

// ---- position helpers ----

void Cursor::moved() {
  // Every change of position drops the loaded image, bumps generation_ so that related children
  // resync, and forgets the cached tree position.
  loaded_ = false;
  ++generation_;
  at_ = {};
}

void Cursor::setEof() {
  // Eof is record 0 with no entry; recNo() reports it as the record count + 1.
  recno_ = 0;
  eof_ = true;
  entry_.clear();
  moved();
}

void Cursor::land(const BTree::Pos& p, const char* e) {
  // A real entry never carries record 0, so record 0 is treated as damaged pages, and read()
  // retries or rebuilds.
  const uint32_t recno = recnoOf(e, keys().keyLength());
  if (recno == 0) throw Inconsistent{};
  entry_.assign(e, static_cast<size_t>(keys().entryLength()));
  recno_ = recno;
  eof_ = false;
  moved();
  // This is set after moved(), which clears it; together with atSequence_ it lets here() reuse the
  // position while the file's sequence stays the same.
  at_ = p;
  atSequence_ = index_->sequence();
}

BTree::Pos Cursor::here(const BTree::Pos& at, uint64_t atSequence, const std::string& entry) const {
  // Returns the cached position only when the sequence is unchanged and the entry there is still
  // byte-equal; otherwise it returns an invalid position and the caller searches by key.
  if (!at.valid() || atSequence != index_->sequence() || entry.empty() ||
      std::memcmp(tree().entry(at), entry.data(), entry.size()) != 0)
    return {};
  return at;
}

void Cursor::loadImage() const {
  if (loaded_) return;
  // Record 0 (Eof) and records past the table's present end read as the blank record, so field
  // values at Eof come out blank.
  if (recno_ == 0) {
    std::memcpy(image_.data(), layout_->blank().data(), image_.size());
  } else if (table_.hasRecord(recno_)) {
    table_.readRecords(recno_, 1, image_.data());
  } else {
    std::memcpy(image_.data(), layout_->blank().data(), image_.size());
  }
  loaded_ = true;
}

bool Cursor::visible() {
  // The deleted flag is tested only when the tag does not already leave deleted rows out; the
  // filter is evaluated against this cursor at its current row.
  if (hideDeleted_ && !(tag_ >= 0 && keys().excludesDeleted()) && deleted()) return false;
  return filter_.isNull() || filter_.test(*this);
}

bool Cursor::inScope(const char* e) const {
  // Only the bound's length is compared, so an entry whose key starts with a bound counts as
  // inside it: top "AB" keeps "ABC", and bottom "AB" keeps "ABZ".
  if (!top_.empty() && std::memcmp(e, top_.data(), top_.size()) < 0) return false;
  if (!bottom_.empty() && std::memcmp(e, bottom_.data(), bottom_.size()) > 0) return false;
  return true;
}

bool Cursor::hiddenDuplicate(const BTree::Pos& p) const {
  // A unique tag shows only the first entry of each key; an entry is hidden whenever the entry
  // just before it has the same key, even if that earlier row is itself filtered out.
  if (!keys().definition().unique) return false;
  const BTree::Pos before = tree().prev(p);
  return before.valid() && std::memcmp(tree().entry(before), tree().entry(p), keys().keyLength()) == 0;
}

bool Cursor::forwardFrom(BTree::Pos p) {
  // A damaged leaf chain could run in a circle: no walk is longer than the tag.
  for (uint64_t steps = 0, most = tree().walkLimit(); p.valid(); ++steps) {
    if (steps > most) throw Inconsistent{};
    const char* e = tree().entry(p);
    // Passing bottom ends the walk; entries before top, which appear only when the walk starts
    // early, are stepped over.
    if (!bottom_.empty() && std::memcmp(e, bottom_.data(), bottom_.size()) > 0) return false;
    if (inScope(e) && !hiddenDuplicate(p)) {
      // The cursor lands on each candidate before visible() is called, because the filter and the
      // deleted test read the row at the cursor. A failed walk leaves the cursor on the last
      // candidate, and callers then set Eof.
      land(p, e);
      if (visible()) return true;
    }
    p = tree().next(p);
  }
  return false;
}

bool Cursor::backwardFrom(BTree::Pos p) {
  for (uint64_t steps = 0, most = tree().walkLimit(); p.valid(); ++steps) {
    if (steps > most) throw Inconsistent{};
    const char* e = tree().entry(p);
    // Mirrors forwardFrom(): here top ends the walk.
    if (!top_.empty() && std::memcmp(e, top_.data(), top_.size()) < 0) return false;
    if (inScope(e) && !hiddenDuplicate(p)) {
      land(p, e);
      if (visible()) return true;
    }
    p = tree().prev(p);
  }
  return false;
}

BTree::Pos Cursor::scopeFirst() const {
  // lowerBound of the top prefix finds the first entry that starts with it or sorts after it.
  return top_.empty() ? tree().first() : tree().lowerBound(top_.data(), static_cast<int>(top_.size()));
}

BTree::Pos Cursor::scopeLast() const {
  if (bottom_.empty()) return tree().last();
  // The last entry in scope is the one just before the first entry past bottom; when no entry is
  // past bottom, it is the tree's last entry.
  const BTree::Pos after = tree().upperBound(bottom_.data(), static_cast<int>(bottom_.size()));
  return after.valid() ? tree().prev(after) : tree().last();
}

// The first entry at or after the current row's entry.
BTree::Pos Cursor::relocate() const {
  return tree().lowerBound(entry_.data(), static_cast<int>(entry_.size()));
}

void Cursor::naturalForward(uint32_t from) {
  // The count is read once, so rows appended during the walk are not visited.
  const uint32_t count = table_.recordCount();
  for (uint32_t r = from; r <= count; ++r) {
    recno_ = r;
    eof_ = false;
    moved();
    if (visible()) return;
  }
  setEof();
}

void Cursor::naturalBackward(uint32_t from) {
  // An empty walk, including from 0, leaves recno_ at 0 without setting Eof; the callers choose
  // between Eof and Bof.
  for (uint32_t r = from; r >= 1; --r) {
    recno_ = r;
    eof_ = false;
    moved();
    if (visible()) return;
  }
  recno_ = 0;
}

// ---- moves ----

void Cursor::goTop() {
  sync();
  if (tag_ < 0) {
    naturalForward(1);
  } else {
    index_->ensureCurrent(tag_);
    // ensureCurrent() runs before the walk, so a date-dependent tag is rebuilt on a new day first;
    // read() may run the lambda more than once.
    if (!index_->read([&] { return forwardFrom(scopeFirst()); })) setEof();
  }
  // An empty result sets both Bof and Eof.
  bof_ = eof_;
}

void Cursor::goBottom() {
  sync();
  if (tag_ < 0) {
    naturalBackward(table_.recordCount());
    if (recno_ == 0) setEof();
  } else {
    index_->ensureCurrent(tag_);
    if (!index_->read([&] { return backwardFrom(scopeLast()); })) setEof();
  }
  bof_ = eof_;
}

void Cursor::skip(long n) {
  sync();
  if (n == 0) {
    // skip(0) keeps the row but counts as a move: the image is reread and children resync.
    moved();
    return;
  }
  if (tag_ >= 0) index_->ensureCurrent(tag_);
  for (; n > 0; --n) {
    bof_ = false;
    // Skipping forward at Eof does nothing more; Bof is already cleared.
    if (eof_) return;
    if (tag_ < 0) {
      naturalForward(recno_ + 1);
    } else {
      // Each try starts from the row the skip started from (a try that lands and then finds the pages
      // changed runs again) and must end past it: over damaged pages a skip could otherwise come back,
      // and a loop over skips never end. While no page has changed, it steps from where the last move
      // landed: no descent, and each step is checked against the one before.
      const std::string from = entry_;
      const BTree::Pos at = at_;
      const uint64_t atSequence = atSequence_;
      if (!index_->read([&] {
            BTree::Pos p = here(at, atSequence, from);
            if (p.valid()) {
              p = tree().next(p);
            } else {
              // Without a usable cached position, the row's own entry is searched for by key. An
              // exact match is the row itself and is stepped over; otherwise the entry is gone and
              // lowerBound is already past it.
              p = tree().lowerBound(from.data(), static_cast<int>(from.size()));
              if (p.valid() && std::memcmp(tree().entry(p), from.data(), from.size()) == 0)
                p = tree().next(p);
            }
            const bool landed = forwardFrom(p);
            if (landed && !from.empty() && std::memcmp(entry_.data(), from.data(), from.size()) <= 0)
              throw Inconsistent{};
            return landed;
          }))
        setEof();
    }
  }
  for (; n < 0; ++n) {
    const uint32_t was = recno_;
    const std::string wasEntry = entry_;
    bool found;
    if (tag_ < 0) {
      // Going back from Eof starts at the last record; otherwise it starts at the record before
      // the current one.
      const uint32_t from = eof_ ? table_.recordCount() : recno_ - 1;
      naturalBackward(from);
      found = recno_ != 0;
    } else {
      const bool fromEnd = eof_ || entry_.empty();
      const BTree::Pos at = at_;
      const uint64_t atSequence = atSequence_;
      found = index_->read([&] {
        BTree::Pos p;
        if (fromEnd) {
          p = scopeLast();
        } else if (const BTree::Pos start = here(at, atSequence, wasEntry); start.valid()) {
          p = tree().prev(start);
        } else {
          const BTree::Pos after = tree().lowerBound(wasEntry.data(), static_cast<int>(wasEntry.size()));
          // This is the entry just before the first one >= the row's entry, which is the row's
          // predecessor even if the row's entry has gone.
          p = after.valid() ? tree().prev(after) : tree().last();
        }
        const bool landed = backwardFrom(p);
        if (landed && !fromEnd && std::memcmp(entry_.data(), wasEntry.data(), wasEntry.size()) >= 0)
          throw Inconsistent{};
        return landed;
      });
    }
    if (!found) {
      // Before the first row: stay on it with Bof set.
      if (was == 0) {
        // There was no row to return to, such as an empty scope reached from Eof, so the cursor
        // stays at Eof with Bof set as well.
        setEof();
      } else {
        // The old row is restored and goTop() re-lands on the first visible row; for example,
        // skip(-1) on the top row ends on that same row with Bof set.
        recno_ = was;
        entry_ = wasEntry;
        eof_ = false;
        moved();
        goTop();
      }
      bof_ = true;
      return;
    }
    eof_ = false;
    bof_ = false;
  }
}

void Cursor::goTo(uint32_t recno) {
  sync();
  bof_ = false;
  if (!table_.hasRecord(recno)) {
    setEof();
    return;
  }
  recno_ = recno;
  eof_ = false;
  moved();
  if (tag_ >= 0) {
    entry_.resize(static_cast<size_t>(keys().entryLength()));
    keys().entry(image(), recno_, entry_.data());
  }
}

bool Cursor::eof() {
  sync();
  return eof_;
}

bool Cursor::bof() {
  sync();
  return bof_;
}

uint32_t Cursor::recNo() {
  sync();
  // Eof reads as one past the last record.
  return eof_ ? table_.recordCount() + 1 : recno_;
}

uint32_t Cursor::recCount() {
  return table_.recordCount();
}

// ---- key positions ----

bool Cursor::countsAreFast() const {
  // Counts come from tree ranks only when every entry in scope is a visible row: no filter, no
  // hidden duplicates, and no deleted rows that the tag keeps but the cursor must hide.
  return tag_ >= 0 && filter_.isNull() && !keys().definition().unique &&
         (!hideDeleted_ || keys().excludesDeleted());
}

uint64_t Cursor::rankOf(const BTree::Pos& p) const {
  // An invalid position stands for the end of the tree, whose rank is the entry count.
  return p.valid() ? tree().rank(tree().entry(p)) : tree().count();
}

uint64_t Cursor::keyCount() {
  sync();
  if (tag_ < 0 && filter_.isNull() && !hideDeleted_) return table_.recordCount();
  if (countsAreFast()) {
    index_->ensureCurrent(tag_);
    return index_->read([&] {
      const uint64_t low =
          top_.empty() ? 0 : rankOf(tree().lowerBound(top_.data(), static_cast<int>(top_.size())));
      const uint64_t high = bottom_.empty()
                                ? tree().count()
                                : rankOf(tree().upperBound(bottom_.data(), static_cast<int>(bottom_.size())));
      // For example, a top rank of 10 and a rank of 25 for the first entry past bottom give 15
      // rows; crossed bounds give 0.
      return high > low ? high - low : 0;
    });
  }
  // Hidden deleted rows or a unique tag: the rows of the order are known from the index alone; only
  // the deleted flags of those the tag keeps are read, in record order.
  if (filter_.isNull()) return countLive();
  // A filter: count by walking, keeping the position.
  const uint32_t wasRecno = recno_;
  const std::string wasEntry = entry_;
  const bool wasEof = eof_, wasBof = bof_;
  uint64_t n = 0;
  // This walk moves the cursor, so the row and the flags are saved and put back, and moved() then
  // drops the image and the cached position.
  for (goTop(); !eof_; skip(1)) ++n;
  recno_ = wasRecno;
  entry_ = wasEntry;
  eof_ = wasEof;
  bof_ = wasBof;
  moved();
  return n;
}

uint64_t Cursor::countLive() {
  // Deleted rows the tag keeps are hidden by their flags; a unique tag hides each entry whose key the
  // entry before it in the tag has.
  const bool byFlags = hideDeleted_ && !(tag_ >= 0 && keys().excludesDeleted());
  const uint32_t records = table_.recordCount();
  // The rows of the order, marked by record number where their flags decide (every row in natural
  // order).
  std::vector<char> listed;
  if (tag_ >= 0) {
    index_->ensureCurrent(tag_);
    const uint64_t entries = index_->read([&] {
      // listed is sized inside the lambda because read() may rerun it; it grows when an entry
      // names a record past the count read earlier.
      listed.assign(byFlags ? size_t{records} + 1 : 0, 0);
      const int keyLen = keys().keyLength();
      const bool unique = keys().definition().unique;
      uint64_t shown = 0;
      BTree::Pos p = scopeFirst();
      std::string previous;  // the key of the entry before, for a unique tag
      if (unique && p.valid())
        if (const BTree::Pos before = tree().prev(p); before.valid())
          previous.assign(tree().entry(before), keyLen);
      for (uint64_t steps = 0, most = tree().walkLimit(); p.valid(); ++steps, p = tree().next(p)) {
        if (steps > most) throw Inconsistent{};
        const char* e = tree().entry(p);
        if (!bottom_.empty() && std::memcmp(e, bottom_.data(), bottom_.size()) > 0) break;
        if (unique) {
          // previous is empty only when no entry comes before the scope's first, so the first
          // entry is never hidden.
          const bool repeated = !previous.empty() && std::memcmp(previous.data(), e, keyLen) == 0;
          previous.assign(e, keyLen);
          if (repeated) continue;
        }
        const uint32_t recno = recnoOf(e, keyLen);
        if (recno == 0) throw Inconsistent{};
        ++shown;
        if (!byFlags) continue;
        if (recno >= listed.size()) listed.resize(size_t{recno} + 1, 0);
        listed[recno] = 1;
      }
      return shown;
    });
    // With no flags to check, the number of entries shown is the answer.
    if (!byFlags) return entries;
  }
  // Runs of listed rows, in record order: their flags where the table can give them alone, else the
  // rows a block at a time (a read-ahead scan).
  constexpr uint32_t kBlock = 1024;
  const size_t length = layout_->blank().size();
  std::vector<char> flags(kBlock), block;
  // In natural order every record from 1 to the count is considered.
  const uint32_t last = tag_ >= 0 ? static_cast<uint32_t>(listed.size() - 1) : records;
  uint64_t n = 0;
  for (uint32_t r = 1; r <= last;) {
    if (tag_ >= 0 && !listed[r]) {
      ++r;
      continue;
    }
    if (r > records) {  // an entry past the rows the table has now reads as a blank row
      ++n, ++r;
      continue;
    }
    uint32_t run = 1;
    while (run < kBlock && r + run <= records && (tag_ < 0 || listed[r + run])) ++run;
    if (!table_.readDeletedFlags(r, run, flags.data())) {
      block.resize(size_t{kBlock} * length);
      table_.readRecords(r, run, block.data());
      // The deleted flag is the first byte of each record image, the same byte deleted() tests.
      for (uint32_t i = 0; i < run; ++i) flags[i] = block[size_t{i} * length];
    }
    n += static_cast<uint64_t>(
        std::count_if(flags.begin(), flags.begin() + run, [](char f) { return f != '*'; }));
    r += run;
  }
  return n;
}

uint64_t Cursor::keyNo() {
  sync();
  if (eof_) return 0;
  // In natural order with nothing hidden, the key number is the record number.
  if (tag_ < 0 && filter_.isNull() && !hideDeleted_) return recno_;
  if (countsAreFast()) {
    index_->ensureCurrent(tag_);
    return index_->read([&]() -> uint64_t {
      const BTree::Pos at = relocate();
      // The result is 0 when the row's entry is no longer in the tag or lies outside scope;
      // otherwise it is the 1-based rank within scope, for example rank 12 − low 10 + 1 = 3.
      if (!at.valid() || std::memcmp(tree().entry(at), entry_.data(), entry_.size()) != 0) return 0;
      if (!inScope(entry_.data())) return 0;
      const uint64_t low =
          top_.empty() ? 0 : rankOf(tree().lowerBound(top_.data(), static_cast<int>(top_.size())));
      return tree().rank(entry_.data()) - low + 1;
    });
  }
  const uint32_t wasRecno = recno_;
  const std::string wasEntry = entry_;
  const bool wasBof = bof_;
  uint64_t n = 0, found = 0;
  for (goTop(); !eof_; skip(1)) {
    ++n;
    if (recno_ == wasRecno) {
      found = n;
      break;
    }
  }
  recno_ = wasRecno;
  entry_ = wasEntry;
  // keyNo() returned early at Eof, so the cursor was on a row; found stays 0 when that row is not
  // visible.
  eof_ = false;
  bof_ = wasBof;
  moved();
  return found;
}

bool Cursor::goToKeyNo(uint64_t n) {
  sync();
  bof_ = false;
  if (n == 0) {
    setEof();
    return false;
  }
  if (tag_ < 0 && filter_.isNull() && !hideDeleted_) {
    // The key number is clamped to 32 bits; goTo() sets Eof when no such record exists.
    goTo(static_cast<uint32_t>(std::min<uint64_t>(n, UINT32_MAX)));
    return !eof_;
  }
  if (countsAreFast()) {
    index_->ensureCurrent(tag_);
    const bool ok = index_->read([&] {
      const uint64_t low =
          top_.empty() ? 0 : rankOf(tree().lowerBound(top_.data(), static_cast<int>(top_.size())));
      // Selecting rank low + n − 1 picks the nth entry of the scope; for example, low 10 and n 3
      // select rank 12.
      const BTree::Pos p = tree().select(low + n - 1);
      if (!p.valid()) return false;
      const char* e = tree().entry(p);
      if (!inScope(e)) return false;
      land(p, e);
      return true;
    });
    if (!ok) setEof();
    return ok;
  }
  goTop();
  // The slow path makes n − 1 single skips from the top; reaching Eof returns false.
  for (uint64_t i = 1; i < n && !eof_; ++i) skip(1);
  return !eof_;
}

// ---- seek ----

bool Cursor::seekHere(const std::string& key, bool soft, bool last) {
  const int len = static_cast<int>(key.size());
  // Only the seek key's length is compared, so a short key matches any entry that starts with it.
  auto matches = [&] { return !eof_ && std::memcmp(entry_.data(), key.data(), key.size()) == 0; };
  return index_->read([&] {
    if (last) {
      // The last entry carrying the key lies just before the first entry past it; the backward
      // walk finds the last visible row, and matches() checks that it still carries the key.
      const BTree::Pos after = tree().upperBound(key.data(), len);
      BTree::Pos p = after.valid() ? tree().prev(after) : tree().last();
      if (p.valid() && std::memcmp(tree().entry(p), key.data(), key.size()) == 0 && backwardFrom(p) &&
          matches())
        return true;
      if (!soft) return false;
      // A soft last-seek that misses lands on the first visible row after the key, or at Eof.
      if (!forwardFrom(after)) setEof();
      return false;
    }
    BTree::Pos p = tree().lowerBound(key.data(), len);
    // A key below the scope's top starts the walk at the scope's first entry instead.
    if (p.valid() && !top_.empty() && std::memcmp(tree().entry(p), top_.data(), top_.size()) < 0)
      p = scopeFirst();
    const bool landed = forwardFrom(p);
    if (landed && matches()) return true;
    // A soft seek stays on the row after the key when there is one; seek() undoes a hard miss.
    if (soft && !landed) setEof();
    return false;
  });
}

bool Cursor::seek(const core::Value& key, bool soft, bool last, bool ignoreFilter) {
  sync();
  if (tag_ < 0)
    throw core::Error("No hay un orden activo para buscar en " + std::string(alias()), "Seek",
                      {std::string(alias())});
  index_->ensureCurrent(tag_);
  const std::string k = keys().seekKey(key);
  const uint32_t wasRecno = recno_;
  const std::string wasEntry = entry_;
  const bool wasEof = eof_, wasBof = bof_;

  expr::Expression savedFilter;
  std::string savedTop, savedBottom;
  // Filter and scope are swapped out for the search and swapped back on both the normal path and
  // the exception path.
  if (ignoreFilter) {
    std::swap(savedFilter, filter_);
    std::swap(savedTop, top_);
    std::swap(savedBottom, bottom_);
  }
  bool found = false;
  try {
    found = seekHere(k, soft, last);
  } catch (...) {
    if (ignoreFilter) {
      std::swap(savedFilter, filter_);
      std::swap(savedTop, top_);
      std::swap(savedBottom, bottom_);
    }
    throw;
  }
  if (ignoreFilter) {
    std::swap(savedFilter, filter_);
    std::swap(savedTop, top_);
    std::swap(savedBottom, bottom_);
  }
  if (!found && !soft) {
    // A failed seek never leaves the cursor at the end: back to the row it was on.
    recno_ = wasRecno;
    entry_ = wasEntry;
    eof_ = wasEof;
    moved();
  }
  // A seek that finds its key clears Bof; a miss keeps the old Bof only for a hard seek, which
  // also restores the row.
  bof_ = found ? false : wasBof && !soft;
  return found;
}

// ---- scope, filter, relations ----

void Cursor::setScope(std::optional<core::Value> top, std::optional<core::Value> bottom) {
  sync();
  if (tag_ < 0) throw core::Error("No hay un orden activo para limitar " + std::string(alias()), "SetScope");
  // Bounds are stored as seek keys, and an absent bound is empty, meaning unbounded. On a
  // descending tag, the top value becomes the bottom key and vice versa. The cursor itself does
  // not move.
  top_ = top ? keys().seekKey(*top) : std::string();
  bottom_ = bottom ? keys().seekKey(*bottom) : std::string();
  if (keys().definition().descending) std::swap(top_, bottom_);
  topValue_ = std::move(top);
  bottomValue_ = std::move(bottom);
}

void Cursor::clearScope() {
  top_.clear();
  bottom_.clear();
  topValue_.reset();
  bottomValue_.reset();
}

void Cursor::setFilter(std::string_view expression) {
  // A blank or all-space expression clears the filter.
  if (expression.find_first_not_of(' ') == std::string_view::npos) {
    clearFilter();
    return;
  }
  expr::CompileOptions options;
  options.operation = "SetFilter";
  filter_ = expr::Expression::compile(expression, *this, options);
}

void Cursor::setFilter(const expr::NodePtr& tree) {
  if (!tree) {
    clearFilter();
    return;
  }
  expr::CompileOptions options;
  options.operation = "SetFilter";
  filter_ = expr::Expression::bind(tree, *this, options);
}

void Cursor::clearFilter() {
  filter_ = expr::Expression();
}

void Cursor::setRelation(Cursor& child, std::string_view expression, bool scoped) {
  expr::CompileOptions options;
  options.operation = "SetRelation";
  Relation r{&child, expr::Expression::compile(expression, *this, options), scoped};
  // A child taken from another parent is detached from that parent first.
  if (child.parent_ != this) child.detachFromParent();
  relations_.push_back(std::move(r));
  child.parent_ = this;
  child.parentRelation_ = relations_.size() - 1;
  // Marks the child as out of step, so its next sync() compares generations and repositions it.
  child.syncedWith_ = UINT64_MAX;
}

void Cursor::clearRelations() {
  for (auto& r : relations_) r.child->parent_ = nullptr;
  relations_.clear();
}

void Cursor::sync() {
  // Repositions only when the parent has moved since the last sync; a parent at Eof puts the child
  // at Eof.
  if (!parent_ || syncedWith_ == parent_->generation_) return;
  syncedWith_ = parent_->generation_;
  const Relation& r = parent_->relations_.at(parentRelation_);
  if (parent_->eof_) {
    setEof();
    return;
  }
  const core::Value key = r.expression.evaluate(*parent_);
  if (tag_ < 0) {
    // Without an order the relation's value is a record number.
    const uint32_t recno = key.isNumber() ? static_cast<uint32_t>(std::max(0, key.asNumber().toInt())) : 0;
    recno_ = recno;
    eof_ = !table_.hasRecord(recno);
    if (eof_) recno_ = 0;
    moved();
    return;
  }
  if (r.scoped) {
    // A scoped relation replaces any earlier scope with the rows whose key starts with the value,
    // and lands on the first of them.
    top_ = bottom_ = keys().seekKey(key);
    topValue_ = bottomValue_ = key;
    index_->ensureCurrent(tag_);
    if (!index_->read([&] { return forwardFrom(scopeFirst()); })) setEof();
    bof_ = eof_;
    return;
  }
  index_->ensureCurrent(tag_);
  const std::string k = keys().seekKey(key);
  // An unscoped relation lands on the first visible row at or after the key, and becomes Eof
  // unless that row's entry starts with the key.
  if (!index_->read([&] {
        const BTree::Pos p = tree().lowerBound(k.data(), static_cast<int>(k.size()));
        return forwardFrom(p) && std::memcmp(entry_.data(), k.data(), k.size()) == 0;
      }))
    setEof();
}

// ---- the current row ----

const char* Cursor::image() {
  sync();
  // Syncing first makes the image belong to the row the parent relation implies.
  loadImage();
  return image_.data();
}

core::Value Cursor::value(std::string_view name) {
  const int slot = layout_->fieldSlot(name);
  if (slot < 0)
    throw core::Error("No existe el campo " + std::string(name) + " en " + std::string(alias()), "Leer campo",
                      {std::string(name)});
  image();
  return layout_->decode(slot, image_.data());
}

// Being const, this does not sync; it decodes the image of the row the cursor already holds.
core::Value Cursor::field(int slot) const {
  loadImage();
  return layout_->decode(slot, image_.data());
}

bool Cursor::deleted() const {
  loadImage();
  return image_[0] == '*';
}

const expr::Schema* Cursor::related(std::string_view name, int& relation) const {
  // Aliases are compared ASCII case-insensitively and the first matching child wins; relation
  // receives its index for related(int).
  const std::string wanted = core::asciiUpper(name);
  for (size_t i = 0; i < relations_.size(); ++i)
    if (core::asciiUpper(relations_[i].child->alias()) == wanted) {
      relation = static_cast<int>(i);
      return relations_[i].child;
    }
  return nullptr;
}

const expr::Record* Cursor::related(int relation) const {
  if (relation < 0 || static_cast<size_t>(relation) >= relations_.size()) return nullptr;
  Cursor* child = relations_[static_cast<size_t>(relation)].child;
  // The child is synced before it is handed out, so its fields follow the parent's current row.
  child->sync();
  return child;
}

}  // namespace noravik::index
