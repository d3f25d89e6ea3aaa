// Building the tags of an index: entries sorted in runs on disk when they do not fit the sort memory,
// and what a build that fails half-way leaves behind.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "file_backends.h"
#include "platform/index/compound_index.h"
#include "platform/index/format.h"
#include "test_support.h"

namespace noravik::index {
namespace {

namespace fs = std::filesystem;

// Rows made up on the spot: CLAVE (C6) repeats every 5000 rows in scattered order; NOMBRE (C120)
// shares its first 21 characters with every other row, then a number that repeats every 997 rows,
// so entries differ only far past their first bytes, then letters of its own up to the field's end.
// The long name, which leaves pack no smaller than it is, makes a tag of some tens of thousands of
// rows fill more pages than a build keeps in memory.
class Rows : public TableSource {
 public:
  static constexpr int kLength = 1 + 6 + 120;
  explicit Rows(uint32_t count) : count_(count) {}
  uint32_t recordCount() override { return count_; }
  void readRecords(uint32_t first, uint32_t n, char* out) override {
    for (uint32_t i = 0; i < n; ++i) {
      const std::string row = image(first + i);
      std::memcpy(out + size_t(i) * kLength, row.data(), kLength);
    }
  }
  static std::string clave(uint32_t r) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%06u", (r * 7919u) % 5000u);
    return buf;
  }
  static std::string nombre(uint32_t r) {
    std::string n = "CLIENTE DE LA CIUDAD " + std::to_string(r % 997) + " ";
    for (uint32_t x = r * 2654435761u; n.size() < 120;) {
      x = x * 1103515245u + 12345u;
      n.push_back(static_cast<char>('A' + (x >> 16) % 26));
    }
    return n;
  }
  static std::string image(uint32_t r) { return " " + clave(r) + nombre(r); }

 private:
  uint32_t count_;
};

std::shared_ptr<const RecordLayout> layout() {
  return std::make_shared<RecordLayout>(
      "T", std::vector<FieldLayout>{{"CLAVE", 'C', 1, 6, 0}, {"NOMBRE", 'C', 7, 120, 0}}, Rows::kLength);
}

const std::vector<TagDefinition> kTags = {
    {"Clave", "Clave", "", false, false}, {"Nombre", "Nombre", "", true, false},  // descending
};

// The record numbers each tag must hold, in order: a plain stable sort of the rows' keys (plain
// capitals, digits and blanks sort as their bytes do).
std::vector<uint32_t> expectedOrder(uint32_t rows, int tag) {
  std::vector<uint32_t> order(rows);
  std::vector<std::string> keys(rows + 1);
  for (uint32_t r = 1; r <= rows; ++r) {
    order[r - 1] = r;
    keys[r] = tag == 0 ? Rows::clave(r) : Rows::nombre(r);
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return tag == 0 ? keys[a] < keys[b] : keys[a] > keys[b]; });
  return order;
}

std::vector<uint32_t> walkTag(CompoundIndex& index, int tag) {
  return index.read([&] {
    std::vector<uint32_t> out;
    const BTree& t = index.tree(tag);
    for (auto p = t.first(); p.valid(); p = t.next(p)) {
      const unsigned char* e = reinterpret_cast<const unsigned char*>(t.entry(p)) + t.entryLength() - 4;
      out.push_back(uint32_t{e[0]} << 24 | uint32_t{e[1]} << 16 | uint32_t{e[2]} << 8 | e[3]);
    }
    return out;
  });
}

IndexOptions sortMemory(size_t bytes) {
  IndexOptions o;
  o.sortMemory = bytes;
  return o;
}

TEST(IndexBuild, EveryTagComesOutInOrderWhetherItsEntriesFitInMemoryOrGoThroughRuns) {
  noravik::testing::TempDir dir;
  const noravik::testing::ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").c_str());
  constexpr uint32_t kRows = 20000;
  Rows rows(kRows);
  // The whole table in memory; runs of a little over a thousand entries (several batches of rows
  // read while other tags write their runs).
  for (size_t memory : {IndexOptions{}.sortMemory, size_t{1}}) {
    SCOPED_TRACE(memory);
    fs::remove(dir / "t.nvx");
    CompoundIndex index(dir / "t.nvx", layout(), kTags, rows, sortMemory(memory));
    for (int tag = 0; tag < 2; ++tag) {
      SCOPED_TRACE(kTags[tag].name);
      EXPECT_EQ(walkTag(index, tag), expectedOrder(kRows, tag));
    }
    EXPECT_NO_THROW(index.verify());
  }
}

// Limits the size of every file this process writes (as a full disk would stop it) while it lives.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) : signal_(::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &was_);
    rlimit now = was_;
    now.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &now);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &was_);
    ::signal(SIGXFSZ, signal_);
  }

 private:
  rlimit was_{};
  sighandler_t signal_;
};

// A rebuild that fails says why. When it failed while sorting (its runs did not fit on the disk) the
// file was never touched: the index stays in use as it was, with no rebuild at the next opening. When
// it failed while writing pages (the index's own disk is full), the file is marked as being changed:
// the next opening rebuilds it and never reads the half-written pages.
TEST(IndexBuild, ARebuildThatFailsLeavesTheOldIndexOrOneMarkedForRebuilding) {
  enum class Fault { RunsBeyondTheDisk, PageWriteOnAFullDisk };
  struct Case {
    Fault fault;
    const char* message;  // part of the error's description
    int rebuildsAtNextOpening;
  };
  const Case cases[] = {
      {Fault::RunsBeyondTheDisk, "Libere espacio en disco", 0},
      {Fault::PageWriteOnAFullDisk, "No se pudo escribir el índice", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    noravik::testing::TempDir dir;
    const noravik::testing::ScopedEnv cache("XDG_CACHE_HOME", (dir / "cache").c_str());
    constexpr uint32_t kRows = 50000;  // the name tag alone fills more pages than a build keeps
    Rows rows(kRows);
    { CompoundIndex built(dir / "t.nvx", layout(), kTags, rows); }
    {
      // The index's file calls go through the failing backend from its opening on.
      noravik::testing::FaultBackend backend;
      std::optional<noravik::testing::BackendScope> scope;
      if (c.fault == Fault::PageWriteOnAFullDisk) scope.emplace(&backend);
      CompoundIndex index(dir / "t.nvx", layout(), kTags, rows, sortMemory(1));
      ASSERT_EQ(index.rebuilds(), 0);
      const uint64_t sequence = index.currentSequence();
      try {
        if (c.fault == Fault::RunsBeyondTheDisk) {
          const FileSizeLimit limit(64 * 1024);
          index.rebuild();
        } else {
          // The mark of the change, the mark of pages not synced (written and synced), then the
          // first batch of pages fails.
          backend.arm(4, noravik::testing::FaultBackend::Effect::Fail, ENOSPC);
          index.rebuild();
        }
        ADD_FAILURE() << "the rebuild did not fail";
      } catch (const core::Error& e) {
        EXPECT_NE(e.description().find(c.message), std::string::npos) << e.description();
      }
      if (c.rebuildsAtNextOpening == 0) {
        EXPECT_EQ(index.currentSequence(), sequence);
        EXPECT_EQ(walkTag(index, 1), expectedOrder(kRows, 1));
      }
    }
    CompoundIndex reopened(dir / "t.nvx", layout(), kTags, rows);
    EXPECT_EQ(reopened.rebuilds(), c.rebuildsAtNextOpening);
    for (int tag = 0; tag < 2; ++tag) EXPECT_EQ(walkTag(reopened, tag), expectedOrder(kRows, tag));
  }
}

// A file of an earlier format, or built for a larger table, is rebuilt to the size its new pages need:
// nothing of the former file stays past them.
TEST(IndexBuild, ARebuildKeepsNoPagesOfTheFormerFile) {
  noravik::testing::TempDir dir;
  const std::filesystem::path path = dir / "t.nvx";
  {
    Rows rows(50000);
    CompoundIndex built(path, layout(), kTags, rows);
  }
  const uint64_t before = std::filesystem::file_size(path);
  {
    std::string bytes = noravik::testing::readFile(path);
    const uint32_t earlier = format::kVersion - 1;
    std::memcpy(bytes.data() + format::kVersionAt, &earlier, sizeof earlier);
    noravik::testing::writeFile(path, bytes);
  }
  Rows rows(100);
  {
    CompoundIndex rebuilt(path, layout(), kTags, rows);
    EXPECT_EQ(rebuilt.rebuilds(), 1);
    for (int tag = 0; tag < 2; ++tag) EXPECT_EQ(walkTag(rebuilt, tag), expectedOrder(100, tag));
  }
  const std::string bytes = noravik::testing::readFile(path);
  uint32_t pages = 0;
  std::memcpy(&pages, bytes.data() + format::kPageCountAt, sizeof pages);
  EXPECT_EQ(bytes.size(), uint64_t{pages} * kPageSize);
  EXPECT_LT(bytes.size() * 20, before);
  CompoundIndex reopened(path, layout(), kTags, rows);
  EXPECT_EQ(reopened.rebuilds(), 0);
}

}  // namespace
}  // namespace noravik::index
