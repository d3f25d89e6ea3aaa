#include "platform/index/btree.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <set>

#include "platform/index/format.h"
#include "test_support.h"

namespace noravik::index {
namespace {

// An index file holding one tree, with its header set up as the compound index does.
struct OneTree {
  explicit OneTree(const std::filesystem::path& path, int entryLength, size_t cachePages = 64)
      : file(path, cachePages), tree(file, 0, entryLength) {
    file.tryLockWriter();
    char* h = file.header();
    format::put<uint32_t>(h, format::kPageCountAt, 1);
    format::put<uint32_t>(h, format::kFreeHeadAt, 0);
  }
  PageFile file;
  BTree tree;
};

std::string entryOf(uint32_t key, uint32_t recno) {
  std::string e(12, ' ');
  std::snprintf(e.data(), 9, "%08u", key);
  e[8] = static_cast<char>(recno >> 24);
  e[9] = static_cast<char>(recno >> 16);
  e[10] = static_cast<char>(recno >> 8);
  e[11] = static_cast<char>(recno);
  return e;
}

std::vector<std::string> walk(const BTree& t) {
  std::vector<std::string> out;
  for (auto p = t.first(); p.valid(); p = t.next(p)) out.emplace_back(t.entry(p), 12);
  return out;
}

// Random inserts and erases (appends in order, keys clustered, keys spread) against a sorted set: the
// tree keeps its order, its leaf chain, its counts, and positions agree with the set's.
TEST(BTreeTest, FollowsASortedSetThroughInsertsAndErases) {
  noravik::testing::TempDir dir;
  OneTree t(dir / "t.nvx", 12, 0);  // the smallest cache: pages come and go
  t.tree.reset();
  std::set<std::string> model;
  std::mt19937 rng(7);
  for (int round = 0; round < 3; ++round) {
    for (uint32_t i = 0; i < 30000; ++i) {
      const uint32_t key = round == 0 ? i : (round == 1 ? rng() % 50 : rng() % 1000000);
      const std::string e = entryOf(key, rng() % 100000 + 1);
      EXPECT_EQ(t.tree.insert(e.data()), model.insert(e).second);
    }
    // Erase most, leaving holes and whole empty leaves.
    std::vector<std::string> all(model.begin(), model.end());
    for (size_t i = 0; i < all.size(); ++i) {
      if (i % 7 == 3) continue;
      EXPECT_TRUE(t.tree.erase(all[i].data()));
      model.erase(all[i]);
    }
    EXPECT_FALSE(t.tree.erase(entryOf(99999999, 1).data()));
    ASSERT_NO_THROW(t.tree.verify());
    ASSERT_EQ(t.tree.count(), model.size());
    EXPECT_EQ(walk(t.tree), std::vector<std::string>(model.begin(), model.end()));
  }
  std::vector<std::string> all(model.begin(), model.end());
  for (size_t i = 0; i < all.size(); i += 97) {
    EXPECT_EQ(t.tree.rank(all[i].data()), i);
    EXPECT_EQ(std::string(t.tree.entry(t.tree.select(i)), 12), all[i]);
  }
  EXPECT_FALSE(t.tree.select(all.size()).valid());
  // Bounds on a key prefix (the first 8 bytes).
  const std::string key = all[all.size() / 2].substr(0, 8);
  const auto lower = std::lower_bound(all.begin(), all.end(), key);
  auto upper = lower;
  while (upper != all.end() && upper->compare(0, 8, key) == 0) ++upper;
  EXPECT_EQ(std::string(t.tree.entry(t.tree.lowerBound(key.data(), 8)), 12), *lower);
  if (upper != all.end()) {
    EXPECT_EQ(std::string(t.tree.entry(t.tree.upperBound(key.data(), 8)), 12), *upper);
  }
  // Everything out: the tree is empty and usable again.
  for (const auto& e : all) EXPECT_TRUE(t.tree.erase(e.data()));
  EXPECT_EQ(t.tree.count(), 0u);
  EXPECT_FALSE(t.tree.first().valid());
  EXPECT_TRUE(t.tree.insert(entryOf(5, 5).data()));
  ASSERT_NO_THROW(t.tree.verify());
}

TEST(BTreeTest, LoadsSortedEntriesAndAcceptsChangesAfterwards) {
  noravik::testing::TempDir dir;
  OneTree t(dir / "t.nvx", 12);
  std::string sorted;
  std::set<std::string> model;
  for (uint32_t i = 0; i < 20000; ++i) {
    sorted += entryOf(i * 2, i + 1);
    model.insert(entryOf(i * 2, i + 1));
  }
  t.tree.load(sorted.data(), 20000);
  for (uint32_t i = 0; i < 5000; ++i) {
    model.insert(entryOf(i * 8 + 1, 1));
    t.tree.insert(entryOf(i * 8 + 1, 1).data());
  }
  ASSERT_NO_THROW(t.tree.verify());
  EXPECT_EQ(walk(t.tree), std::vector<std::string>(model.begin(), model.end()));
  EXPECT_EQ(std::string(t.tree.entry(t.tree.last()), 12), *model.rbegin());
  EXPECT_EQ(std::string(t.tree.entry(t.tree.prev(t.tree.last())), 12), *std::next(model.rbegin()));
}

// Keys packed in every way a leaf packs them: trailing blanks, long runs of equal keys, keys sharing
// long prefixes put into the middle of one group, record numbers that outgrow the bits their leaf
// gave them, and erasures after which an entry shares less with the one before it.
TEST(BTreeTest, PackedLeavesKeepEveryEntryThroughChanges) {
  constexpr int kKey = 20;
  const auto entry = [](const std::string& key, uint32_t recno) {
    std::string e = key;
    e.resize(kKey, ' ');
    for (int b = 0; b < 4; ++b) e.push_back(static_cast<char>(recno >> (24 - 8 * b)));
    return e;
  };
  struct Case {
    const char* what;
    std::function<std::string(uint32_t, std::mt19937&)> entryOf;
  } cases[] = {
      {"few names ending in blanks",
       [&](uint32_t i, std::mt19937& rng) {
         static const char* names[] = {"ANA", "ANA LOPEZ", "", "Z", "ANA LOPEZ GARCIA"};
         return entry(names[rng() % 5], i + 1);
       }},
      {"long prefixes inserted into one group",
       [&](uint32_t i, std::mt19937& rng) {
         return entry("PREFIJO-COMUN-" + std::to_string(rng() % 700), i + 1);
       }},
      {"record numbers outgrowing their bits",
       [&](uint32_t i, std::mt19937& rng) {
         return entry(std::to_string(rng() % 50), (i % 2 ? 1u : 0x7FFFFFFFu) - i);
       }},
      {"keys full to their last byte",
       [&](uint32_t i, std::mt19937& rng) {
         std::string k(kKey, 'A');
         for (char& c : k) c = static_cast<char>('A' + rng() % 3);
         return entry(k, i + 1);
       }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    noravik::testing::TempDir dir;
    OneTree t(dir / "t.nvx", kKey + 4, 0);
    t.tree.reset();
    std::set<std::string> model;
    std::mt19937 rng(11);
    for (uint32_t i = 0; i < 12000; ++i) {
      const std::string e = k.entryOf(i, rng);
      ASSERT_EQ(t.tree.insert(e.data()), model.insert(e).second);
    }
    ASSERT_NO_THROW(t.tree.verify());
    std::vector<std::string> all(model.begin(), model.end());
    for (size_t i = 0; i < all.size(); i += 2) {
      ASSERT_TRUE(t.tree.erase(all[i].data()));
      model.erase(all[i]);
    }
    ASSERT_NO_THROW(t.tree.verify());
    std::vector<std::string> walked;
    for (auto p = t.tree.first(); p.valid(); p = t.tree.next(p))
      walked.emplace_back(t.tree.entry(p), kKey + 4);
    EXPECT_EQ(walked, std::vector<std::string>(model.begin(), model.end()));
    all.assign(model.begin(), model.end());
    for (size_t i = 0; i < all.size(); i += 37) {
      EXPECT_EQ(t.tree.rank(all[i].data()), i);
      EXPECT_EQ(std::string(t.tree.entry(t.tree.lowerBound(all[i].data(), kKey)), kKey + 4),
                *std::lower_bound(all.begin(), all.end(), all[i].substr(0, kKey)));
    }
    // Bounds on keys of every length, taken from entries and set one step off them: a search meets
    // the leaf's shared prefix, the bytes the groups' table holds and the entries read in place.
    const auto at = [&](BTree::Pos p) { return p.valid() ? std::string(t.tree.entry(p), kKey + 4) : ""; };
    for (size_t i = 0; i < all.size(); i += 53) {
      for (const int len : {1, 3, 6, 9, 15, kKey, kKey + 2, kKey + 4}) {
        for (const int step : {0, -1, 1}) {
          std::string key = all[i].substr(0, static_cast<size_t>(len));
          key.back() = static_cast<char>(key.back() + step);
          const auto before = [&](bool orEqual) {
            const auto it = std::partition_point(all.begin(), all.end(), [&](const std::string& e) {
              const int c = e.compare(0, key.size(), key);
              return orEqual ? c <= 0 : c < 0;
            });
            return it == all.end() ? std::string() : *it;
          };
          EXPECT_EQ(at(t.tree.lowerBound(key.data(), len)), before(false)) << len << " " << step;
          EXPECT_EQ(at(t.tree.upperBound(key.data(), len)), before(true)) << len << " " << step;
        }
      }
    }
  }
}

// A search in a leaf remembers the last key it looked for there: the next search for the same bytes
// at another length or bound, or after a change to the leaf, must give what the entries say.
TEST(BTreeTest, RepeatedSearchesSeeOtherBoundsAndChanges) {
  noravik::testing::TempDir dir;
  OneTree t(dir / "t.nvx", 12);
  std::set<std::string> model;
  for (uint32_t i = 0; i < 20000; ++i) model.insert(entryOf(i * 4, i + 1));
  std::string sorted;
  for (const std::string& e : model) sorted += e;
  t.tree.load(sorted.data(), model.size());
  const auto found = [&](const std::string& key, bool upper) {
    const BTree::Pos p = upper ? t.tree.upperBound(key.data(), static_cast<int>(key.size()))
                               : t.tree.lowerBound(key.data(), static_cast<int>(key.size()));
    return p.valid() ? std::string(t.tree.entry(p), 12) : std::string();
  };
  const auto expected = [&](const std::string& key, bool upper) {
    const auto it = std::partition_point(model.begin(), model.end(), [&](const std::string& e) {
      const int c = e.compare(0, key.size(), key);
      return upper ? c <= 0 : c < 0;
    });
    return it == model.end() ? std::string() : *it;
  };
  // A key between two entries, one that has an entry, the last one; each before an entry of it comes
  // in, while it is there, and after it went.
  for (const uint32_t key : {2802u, 2804u, 4u * 19999}) {
    const std::string e = entryOf(key, 7);
    for (const char* phase : {"before", "in", "out"}) {
      SCOPED_TRACE(std::to_string(key) + " " + phase);
      if (phase[0] == 'i') {
        ASSERT_TRUE(t.tree.insert(e.data()) && model.insert(e).second);
      }
      if (phase[0] == 'o') {
        ASSERT_TRUE(t.tree.erase(e.data()) && model.erase(e));
      }
      for (const size_t len : {8, 12})
        for (const bool upper : {false, true})
          EXPECT_EQ(found(e.substr(0, len), upper), expected(e.substr(0, len), upper)) << len << upper;
    }
  }
}

}  // namespace
}  // namespace noravik::index
