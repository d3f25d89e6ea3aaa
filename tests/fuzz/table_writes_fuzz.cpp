// Applies a fuzzed sequence of writes to a table (appends, field updates, memo rewrites of any length,
// deletes, recalls, packs, transactions committed and rolled back, reopening shared or exclusive) and,
// after every step, checks what the engine reads, through the handle and through its index, against a
// plain in-memory model of the rows.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fuzz_scratch.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/table.h"
#include "platform/dbf/transaction.h"
#include "platform/index/table_index.h"

namespace {

namespace fs = std::filesystem;
using noravik::core::Decimal;
using noravik::core::Value;
namespace dbf = noravik::dbf;
namespace ix = noravik::index;

// One record of the model: what the table must give back for it. cents holds IMPORTE in
// hundredths, so 12.34 is 1234.
struct Row {
  std::string clave;  // as stored: padded to the field
  long long cents = 0;
  std::string notas;
  bool deleted = false;
  bool operator==(const Row&) const = default;
};

// Reads the fuzz input as a stream of choices. Past its end every byte reads as 0, so a short
// input still finishes the step it is in.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool done() const { return p_ == end_; }
  uint8_t next() { return p_ == end_ ? 0 : *p_++; }
  // Reads two bytes, high byte first, reduced below the bound: 0x01 0x02 with below 2000 gives
  // 258. A bound of 0 reads nothing and gives 0.
  unsigned number(unsigned below) { return below ? (unsigned{next()} << 8 | next()) % below : 0; }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "table writes: %s\n", what.c_str());
  std::abort();
}

// Owns the table file, its index, an optional transaction and the model rows. step applies one
// fuzzed write to both sides and then checks them against each other.
class Run {
 public:
  // The table is created exclusive and closed at once, so open can then take it in either mode.
  explicit Run(const fs::path& dir) : dir_(dir), path_(dir / "t.dbf") {
    dbf::Table::create(path_, {{"CLAVE", 'C', 6, 0}, {"IMPORTE", 'N', 12, 2}, {"NOTAS", 'M', 0, 0}},
                       dbf::OpenMode::Exclusive, {false, 64})
        ->close();
  }

  // The index goes before the table it was built on. It is rebuilt over each opening with one tag
  // ordered by CLAVE that leaves deleted rows out.
  void open(bool exclusive) {
    index_.reset();
    table_.reset();
    table_ = dbf::Table::open(path_, exclusive ? dbf::OpenMode::Exclusive : dbf::OpenMode::Shared);
    index_ = std::make_unique<ix::TableIndex>(
        *table_, std::vector<ix::TagDefinition>{{"Clave", "Clave", "!Deleted()", false, false}});
  }

  void step(Input& in) {
    const bool shared = table_->mode() == dbf::OpenMode::Shared;
    const uint32_t count = static_cast<uint32_t>(rows_.size());
    // The record number is drawn before the operation, so every step reads its bytes in the same
    // order. It is 0 only when the model has no rows.
    const uint32_t recno = count ? 1 + in.number(count) : 0;
    switch (in.next() % 10) {
      case 0: {
        // The model stops at 40 rows, and any further append is skipped.
        if (rows_.size() >= 40) break;
        Row r{clave(in), static_cast<long long>(in.number(2000000)) - 1000000, memo(in)};
        const uint32_t n = table_->append();
        if (n != count + 1) fail("append gave record " + std::to_string(n));
        write(r);
        if (shared) table_->unlockRecord(n);
        rows_.push_back(r);
        break;
      }
      case 1:
      case 2:
      case 3: {
        if (!recno) break;
        Row& r = rows_[recno - 1];
        // In shared use, the record is locked around each change and released after it is written.
        if (shared) table_->lockRecord(recno);
        table_->goTo(recno);
        switch (in.next() % 3) {
          case 0:
            r.clave = clave(in);
            break;
          case 1:
            r.cents = static_cast<long long>(in.number(60000)) - 30000;
            break;
          default:
            r.notas = memo(in);
        }
        write(r);
        if (shared) table_->unlockRecord(recno);
        break;
      }
      case 4:
      case 5: {
        if (!recno) break;
        // One byte chooses delete or recall. The model's flag follows either way, so recalling a
        // live row is exercised too.
        const bool remove = in.next() & 1;
        if (shared) table_->lockRecord(recno);
        table_->goTo(recno);
        remove ? table_->deleteRecord() : table_->recall();
        if (shared) table_->unlockRecord(recno);
        rows_[recno - 1].deleted = remove;
        break;
      }
      // No pack runs inside a transaction. In shared use, pack must throw DbfError. Exclusive, it
      // drops the deleted rows, and the model drops the same rows while keeping the others' order.
      case 6:
        if (tx_) break;
        if (shared) {
          try {
            table_->pack();
            fail("pack in shared use");
          } catch (const dbf::DbfError&) {
          }
          break;
        }
        table_->pack();
        std::erase_if(rows_, [](const Row& r) { return r.deleted; });
        break;
      case 7:
        if (tx_) {
          (in.next() & 1) ? commit() : rollback();
        } else {
          // A new transaction is enlisted on the table, and the model is copied so a rollback can
          // restore it.
          tx_ = std::make_unique<dbf::Transaction>(dir_, dbf::TransactionOptions{false});
          tx_->enlist(*table_);
          saved_ = rows_;
        }
        break;
      // Reopening first rolls back any open transaction, then takes the table shared or exclusive
      // according to one byte.
      case 8:
        if (tx_) rollback();
        open(in.next() & 1);
        break;
      // Code 9 commits an open transaction and otherwise does nothing.
      default:
        if (tx_) commit();
    }
    // Every step, skipped ones included, ends with a full comparison.
    check();
  }

  void finish() {
    if (tx_) rollback();
    check();
    index_.reset();
    table_.reset();
    // What another opening finds is what was last committed.
    open(false);
    check();
    index_.reset();
    table_.reset();
  }

 private:
  // Builds a key of up to six letters from A to E, padded with spaces to the field width. Many
  // rows therefore share keys, and ties must come out in record-number order.
  static std::string clave(Input& in) {
    std::string s(6, ' ');
    const int n = in.next() % 7;
    for (int i = 0; i < n; ++i) s[static_cast<size_t>(i)] = static_cast<char>('A' + in.next() % 5);
    return s;
  }

  // One time in four the memo has up to 2999 characters, otherwise fewer than 80. Its letters
  // follow from position and length: n = 3 gives d, k, r.
  static std::string memo(Input& in) {
    const unsigned n = in.next() % 4 == 0 ? in.number(3000) : in.next() % 80;
    std::string s(n, 'a');
    for (unsigned i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + n) % 26);
    return s;
  }

  // Writes all three fields of the current record and flushes, whichever field the step changed.
  void write(const Row& r) {
    table_->setValue("CLAVE", Value(r.clave));
    table_->setValue("IMPORTE", Value(Decimal::fromParts(r.cents, 2)));
    table_->setValue("NOTAS", Value(r.notas));
    table_->flushRecord();
  }

  void commit() {
    tx_->commit();
    tx_.reset();
  }

  // Restores the model from the copy taken when the transaction began.
  void rollback() {
    tx_->rollback();
    tx_.reset();
    rows_ = saved_;
  }

  // Reads every record back through the handle and compares key, memo and deleted flag exactly,
  // and the amount by value. Live rows, sorted by key and then by record number, give the order
  // the tag must walk.
  void check() {
    if (table_->recordCount() != rows_.size())
      fail("count " + std::to_string(table_->recordCount()) + " instead of " + std::to_string(rows_.size()));
    std::vector<std::pair<std::string, uint32_t>> order;
    for (uint32_t n = 1; n <= rows_.size(); ++n) {
      table_->goTo(n);
      const Row& want = rows_[n - 1];
      const Row got{table_->value("CLAVE").asText(), 0, table_->value("NOTAS").asText(), table_->deleted()};
      const Decimal importe = table_->value("IMPORTE").asNumber();
      if (!(got == Row{want.clave, 0, want.notas, want.deleted}) ||
          Decimal::compare(importe, Decimal::fromParts(want.cents, 2)) != 0)
        fail("record " + std::to_string(n) + " differs from what was written");
      if (!want.deleted) order.emplace_back(want.clave, n);
    }
    // A transaction's own changes reach the index when it commits: the tag is checked outside one.
    if (tx_) return;
    std::sort(order.begin(), order.end());
    auto c = index_->cursor();
    c->setOrder("Clave");
    size_t i = 0;
    // The walk fails at the first entry whose record differs or that runs past the expected rows.
    // A walk that ends early is caught after the loop.
    for (c->goTop(); !c->eof(); c->skip(1), ++i)
      if (i >= order.size() || c->recNo() != order[i].second)
        fail("the tag lost its order at entry " + std::to_string(i));
    if (i != order.size()) fail("the tag misses rows");
  }

  fs::path dir_;
  fs::path path_;
  std::unique_ptr<dbf::Table> table_;
  std::unique_ptr<ix::TableIndex> index_;
  // Set only while a transaction is open.
  std::unique_ptr<dbf::Transaction> tx_;
  // rows_ is the model, and saved_ is the copy taken when the transaction began.
  std::vector<Row> rows_, saved_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Each input starts from an empty folder inside the program's private scratch folder.
  static const fs::path work = noravik::fuzz::scratchFolder("writes") / "run";
  std::error_code ec;
  // Wiped so each input starts with no files left by the previous input.
  fs::remove_all(work, ec);
  fs::create_directories(work);
  Input in(data, size);
  Run run(work);
  // The first byte picks the opening mode. At most 64 steps follow, fewer if the input runs out.
  run.open(in.next() & 1);
  for (int steps = 0; steps < 64 && !in.done(); ++steps) run.step(in);
  run.finish();
  return 0;
}
