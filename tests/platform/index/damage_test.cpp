// Index pages damaged on disk (a bad sector, a foreign program, a half-copied file) must never make a
// walk loop or crash: every walk is bounded, the damage is found and the file rebuilt from the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "index_test_support.h"
#include "platform/index/format.h"
#include "test_support.h"

namespace noravik::index {
namespace {

namespace fs = std::filesystem;
using namespace format;

const std::vector<TagDefinition> kTags = {{"Clave", "Clave", "", false, false},
                                          {"Nombre", "Upper(Nombre)+Clave", "!Deleted()", false, false},
                                          {"Unica", "Left(Nombre, 2)", "", false, true}};

// The index file as bytes, with its tag directory at hand.
struct IndexBytes {
  std::string b;
  // Page n starts n * kPageSize bytes into the file; widening n to size_t first keeps the product
  // from wrapping in 32 bits for page numbers as large as 0x7FFFFFFF.
  char* page(uint32_t n) { return b.data() + size_t(n) * kPageSize; }
  // Tag directory entries sit back to back from kTagsAt, kTagEntrySize bytes each, in the order of
  // kTags.
  char* dir(int tag) { return b.data() + kTagsAt + tag * kTagEntrySize; }
  uint32_t root(int tag) { return get<uint32_t>(dir(tag), kTagRootAt); }
  uint32_t firstLeaf(int tag) { return get<uint32_t>(dir(tag), kTagFirstLeafAt); }
  uint32_t lastLeaf(int tag) { return get<uint32_t>(dir(tag), kTagLastLeafAt); }
  // Root items follow the node header, each kItemEntryAt bytes of fields and then its key; with
  // Nombre, item 2 starts at kNodeHeader + 2 * (kItemEntryAt + 29).
  char* rootItem(int tag, int i, int entryLength) {
    return page(root(tag)) + kNodeHeader + i * (kItemEntryAt + entryLength);
  }
};

constexpr int kNombre = 1;
// The 25 is the length of Upper(Nombre)+Clave: 20 characters of NOMBRE plus 5 of CLAVE.
constexpr int kNombreEntry = 25 + 4;
// Rows enough for the root of Nombre to hold more than two leaves, their keys packed.
constexpr int kRows = 2400;

class IndexDamageTest : public ::testing::Test {
 protected:
  // Builds the table once per test; each case then overwrites the index and the table from copies
  // taken afterwards.
  IndexDamageTest() {
    path_ = dir_ / "Clientes.dbf";
    auto t = dbf::Table::create(path_, {{"CLAVE", 'C', 5, 0}, {"NOMBRE", 'C', 20, 0}});
    for (int i = 0; i < kRows; ++i) add(*t, i);
  }

  static void add(dbf::Table& t, int i) {
    static const char* names[] = {"Peña", "Ávila", "avila", "Núñez", "Nuno", "Zeta", "Ñandú"};
    char clave[8];
    // Keys repeat: 7919 * i modulo 1000 gives only 1000 distinct values over 2400 rows (i = 1
    // gives "00919"), so Clave and Unica both meet duplicate keys.
    std::snprintf(clave, sizeof clave, "%05d", (i * 7919) % 1000);
    const uint32_t r = t.append();
    t.setValue("CLAVE", std::string(clave));
    // Seven names times thirteen suffixes repeat every 91 rows; the accented and small-letter
    // names make the collation decide the Nombre order.
    t.setValue("NOMBRE", names[i % 7] + std::string(" ") + std::to_string(i % 13));
    // Rows 0, 11, 22 and so on are deleted, which the Nombre condition leaves out and the other
    // tags keep.
    if (i % 11 == 0) t.deleteRecord();
    t.flushRecord();
    // Appended rows stay locked in shared use, so only then is the row's lock let go.
    if (t.mode() == dbf::OpenMode::Shared) t.unlockRecord(r);
  }

  // Every move a user can make, in every order; what they return does not matter here, only that
  // they end.
  static void exercise(TableIndex& index) {
    auto c = index.cursor();
    for (const auto& tag : kTags) {
      // Each tag is taken without a filter first, then with one, so that both the plain and the
      // filtered counting and positioning run over the damaged pages.
      c->setOrder(tag.name);
      c->clearFilter();
      testing::walk(*c);
      testing::walkBack(*c);
      c->keyCount();
      c->goToKeyNo(300);
      c->keyNo();
      c->seek(core::Value("00500"), true);
      c->seek(core::Value("ZETA"), true, true);
      c->setFilter("Clave > '00100'");
      c->keyCount();
      c->goToKeyNo(50);
      c->skip(-3);
      c->keyNo();
    }
  }

  noravik::testing::TempDir dir_;
  fs::path path_;
};

TEST_F(IndexDamageTest, DamagedPagesAreFoundAndRebuiltNeverLoopedOn) {
  const fs::path ix = indexPathFor(path_);
  {
    auto t = dbf::Table::open(path_, dbf::OpenMode::Shared);
    TableIndex built(*t, kTags);
  }
  // Every case starts from these copies, so one case's damage or rebuild never carries into the
  // next.
  const std::string good = noravik::testing::readFile(ix);
  const std::string table = noravik::testing::readFile(path_);
  const auto tableTime = fs::last_write_time(path_);
  struct Case {
    const char* what;
    std::function<void(IndexBytes&)> damage;
    // Only such cases are expected to rebuild during opening; the rest must be found later, while
    // walking or writing.
    bool atOpening = false;  // the header's own checks find it
  } cases[] = {
      {"01 25 24 01 over page 1", [](IndexBytes& f) { std::memcpy(f.page(1), "\x01\x25\x24\x01", 4); }},
      {"a leaf chained to itself",
       [](IndexBytes& f) { put<uint32_t>(f.page(f.firstLeaf(kNombre)), kNodeNextAt, f.firstLeaf(kNombre)); }},
      {"the last leaf chained back to the first",
       [](IndexBytes& f) { put<uint32_t>(f.page(f.lastLeaf(kNombre)), kNodeNextAt, f.firstLeaf(kNombre)); }},
      {"a leaf whose previous is itself",
       [](IndexBytes& f) { put<uint32_t>(f.page(f.lastLeaf(kNombre)), kNodePrevAt, f.lastLeaf(kNombre)); }},
      {"a leaf count past the page",
       [](IndexBytes& f) { put<uint16_t>(f.page(f.firstLeaf(kNombre)), 2, 0xFFFF); }},
      {"a leaf count past its entries",
       [](IndexBytes& f) {
         char* n = f.page(f.firstLeaf(kNombre));
         put<uint16_t>(n, kNodeCountAt, get<uint16_t>(n, kNodeCountAt) + 10);
       }},
      {"two groups' first keys swapped in the group table",
       [](IndexBytes& f) {
         // Group 1's and the first after it whose key bytes there differ.
         char* n = f.page(f.firstLeaf(kNombre));
         // Skips row 0 of the group table to reach group 1's key bytes; the loop then moves
         // `other` forward to the first later group whose bytes differ, stopping at the last
         // group.
         char* one = n + kLeafTableAt + kLeafRowSize + kLeafRowHintAt;
         char* other = one + kLeafRowSize;
         for (int g = 2; g + 1 < get<uint16_t>(n, kLeafGroupsAt) && std::memcmp(one, other, kLeafHint) == 0;
              ++g)
           other += kLeafRowSize;
         std::swap_ranges(one, one + kLeafHint, other);
       }},
      {"two entries of a group swapped",
       [](IndexBytes& f) {
         char* n = f.page(f.firstLeaf(kNombre));
         const int bits[] = {n[kLeafRecnoBitsAt], n[kLeafSameBitsAt], n[kLeafKeptBitsAt]};
         // The info field of every entry takes as many whole bytes as the three bit widths need:
         // widths 12, 5 and 5 give (22 + 7) / 8 = 3 bytes.
         const int info = (bits[0] + bits[1] + bits[2] + 7) / 8;
         const int groups = get<uint16_t>(n, kLeafGroupsAt);
         // The entries begin after the group table, two bytes and a shared prefix whose length is
         // the byte at kLeafPrefixAt.
         char* e =
             n + kLeafTableAt + groups * kLeafRowSize + 2 + static_cast<unsigned char>(n[kLeafPrefixAt]);
         const auto length = [&](const char* at) {  // an entry's info field and kept bytes
           uint64_t v = 0;
           // The info field is read low byte first; the kept count sits above the record-number
           // and same-count bits, so with widths 12, 5 and 5 it is (v >> 17) & 31.
           for (int b = info - 1; b >= 0; --b) v = (v << 8) | static_cast<unsigned char>(at[b]);
           return info + static_cast<int>((v >> (bits[0] + bits[1])) & ((1u << bits[2]) - 1));
         };
         // Entries have no fixed size, so the way to the next one is through each one's own
         // length.
         for (int i = 0; i < 5; ++i) e += length(e);
         const int fifth = length(e), sixth = length(e + fifth);
         // Rotating the two adjacent entries swaps them in place while the leaf's used bytes stay
         // the same length.
         std::rotate(e, e + fifth, e + fifth + sixth);
       }},
      {"a group's first entry in the group table before the group's before it",
       [](IndexBytes& f) {
         char* n = f.page(f.firstLeaf(kNombre));
         // Group 2's first entry is set one below group 1's, so the group table no longer runs
         // forward.
         put<uint16_t>(n, kLeafTableAt + 2 * kLeafRowSize + kLeafRowFirstAt,
                       get<uint16_t>(n, kLeafTableAt + kLeafRowSize + kLeafRowFirstAt) - 1);
       }},
      {"a group starting past the page",
       [](IndexBytes& f) {
         put<uint16_t>(f.page(f.firstLeaf(kNombre)), kLeafTableAt + kLeafRowSize + kLeafRowStartAt, 0x2000);
       }},
      {"the root pointing to itself",
       [](IndexBytes& f) {
         // Makes a descent from the root come back to the root, a loop unless the walk is bounded.
         put<uint32_t>(f.rootItem(kNombre, 1, kNombreEntry), kItemChildAt, f.root(kNombre));
       }},
      {"the root pointing to the header",
       [](IndexBytes& f) { put<uint32_t>(f.rootItem(kNombre, 2, kNombreEntry), kItemChildAt, 0); }},
      {"the root pointing past the file",
       [](IndexBytes& f) { put<uint32_t>(f.rootItem(kNombre, 1, kNombreEntry), kItemChildAt, 0x7FFFFFFF); }},
      {"two root items on one child",
       [](IndexBytes& f) {
         // Two items sharing one child makes the tree visit one leaf twice and another not at all.
         put<uint32_t>(f.rootItem(kNombre, 2, kNombreEntry), kItemChildAt,
                       get<uint32_t>(f.rootItem(kNombre, 1, kNombreEntry), kItemChildAt));
       }},
      {"an entry count below a root item",
       [](IndexBytes& f) { put<uint32_t>(f.rootItem(kNombre, 0, kNombreEntry), kItemCountAt, 0xFFFFFFFF); }},
      {"the root marked free", [](IndexBytes& f) { f.page(f.root(kNombre))[kNodeKindAt] = kFree; }},
      {"a leaf of another tag",
       [](IndexBytes& f) { put<uint16_t>(f.page(f.firstLeaf(kNombre)), kNodeTagAt, 0); }},
      {"a tag count too small", [](IndexBytes& f) { put<uint64_t>(f.dir(kNombre), kTagCountAt, 1); }},
      {"a tag count too large", [](IndexBytes& f) { put<uint64_t>(f.dir(kNombre), kTagCountAt, ~0ull); }},
      {"a tree too tall", [](IndexBytes& f) { put<uint32_t>(f.dir(kNombre), kTagHeightAt, 200); }, true},
      {"the first leaf is the root",
       [](IndexBytes& f) { put<uint32_t>(f.dir(kNombre), kTagFirstLeafAt, f.root(kNombre)); }},
      {"the free list into a used page",
       [](IndexBytes& f) { put<uint32_t>(f.b.data(), kFreeHeadAt, f.firstLeaf(0)); }},
      {"the free list past the page count",
       [](IndexBytes& f) {
         const uint32_t pages = get<uint32_t>(f.b.data(), kPageCountAt);
         put<uint32_t>(f.b.data(), kFreeHeadAt, pages);
         // The file is grown to hold that page and the page is marked free, so it looks valid on
         // its own and only the page count gives it away.
         f.b.resize(std::max<size_t>(f.b.size(), size_t(pages + 1) * kPageSize));
         f.page(pages)[kNodeKindAt] = kFree;
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case damages a fresh copy of the good bytes.
    IndexBytes f{good};
    k.damage(f);
    noravik::testing::writeFile(ix, f.b);
    noravik::testing::writeFile(path_, table);
    // Restoring the table's own time keeps the index current for it, so any rebuild comes from its
    // damaged pages and not from a stale table.
    fs::last_write_time(path_, tableTime);  // the index still covers the table: only its pages are bad
    auto t = dbf::Table::open(path_, dbf::OpenMode::Shared);
    TableIndex index(*t, kTags);
    ASSERT_EQ(index.index().rebuilds(), k.atOpening ? 1 : 0);
    exercise(index);
    // The 400 new rows reach the damaged tree through its write path, which must also find the
    // damage rather than spread it.
    for (int i = kRows; i < kRows + 400; ++i) add(*t, i);  // writes through the damage split pages
    auto c = index.cursor();
    for (const auto& tag : kTags) {
      SCOPED_TRACE(tag.name);
      c->setOrder(tag.name);
      const auto expected = testing::referenceOrder(*t, tag);
      EXPECT_EQ(testing::walk(*c), expected);
      EXPECT_EQ(testing::walkBack(*c), expected);
      EXPECT_EQ(c->keyCount(), expected.size());
    }
    // By the end each case must have caused at least one rebuild, and the rebuilt file must pass
    // verify().
    EXPECT_NO_THROW(index.index().verify());
    EXPECT_GE(index.index().rebuilds(), 1);
  }
}

}  // namespace
}  // namespace noravik::index
