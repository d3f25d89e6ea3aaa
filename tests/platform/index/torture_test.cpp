// Several workstations (processes, each with a page cache of its own as a network client keeps)
// append, update, rewrite memos and run two-table transactions, while one of them is killed at random
// moments; each logs what it committed. Afterwards every committed change is there, nothing rolled
// back or uncommitted is, every memo matches its row, and the index equals a fresh sort.
//
// NORAVIK_TORTURE_SECONDS sets how long the workstations run (a few seconds by default).
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "child_process.h"
#include "file_backends.h"
#include "index_test_support.h"
#include "platform/dbf/lock_layout.h"
#include "platform/dbf/transaction.h"
#include "platform/index/format.h"
#include "test_support.h"

namespace noravik::index {
namespace {

namespace fs = std::filesystem;
using core::Value;
using noravik::testing::spawn;
using noravik::testing::waitExit;

const TagDefinition kTag{"Clave", "Clave", "", false, false};

// Each version is longer by more than a block, so that every rewrite goes to new blocks.
std::string memoText(const std::string& clave, int version) {
  return clave + "/" + std::to_string(version) + std::string(static_cast<size_t>(version * 37 % 300), '~');
}

std::string trimmed(const Value& v) {
  std::string s = v.asText();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The files as the killed workstations left them, before anything opens them: what the index's
// header claims, what the table's header says, and which journals wait for recovery.
std::string leftOnDisk(const fs::path& dir) {
  std::ostringstream out;
  auto bytes = [](const fs::path& path, size_t n) {
    std::ifstream in(path, std::ios::binary);
    std::string b(n, '\0');
    in.read(b.data(), static_cast<std::streamsize>(n));
    b.resize(static_cast<size_t>(in.gcount()));
    return b;
  };
  const std::string h = bytes(dir / "a.nvx", format::kTagsAt + format::kTagEntrySize);
  if (h.size() == format::kTagsAt + format::kTagEntrySize) {
    out << "index: sequence " << format::get<uint64_t>(h.data(), format::kSequenceAt) << ", covers "
        << format::get<uint32_t>(h.data(), format::kIndexedRecordsAt) << " records, "
        << format::get<uint64_t>(h.data() + format::kTagsAt, format::kTagCountAt) << " entries, table stamp "
        << format::get<uint64_t>(h.data(), format::kTableStampAt) << "; ";
  }
  const std::string t = bytes(dir / "a.dbf", 16);
  if (t.size() == 16)
    out << "table: " << format::get<uint32_t>(t.data(), 4) << " records, commit mark "
        << int(t[dbf::locks::kCommitMarkOffset]) << ", " << fs::file_size(dir / "a.dbf")
        << " bytes; journals:";
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind("~tx", 0) == 0) out << " " << e.path().filename().string();
  return out.str();
}

// One workstation: works until killed, logging each change once it is committed.
void workstation(const fs::path& dir, const std::string& name, unsigned seed) {
  noravik::testing::WorkstationBackend backend;
  noravik::testing::BackendScope scope(&backend);
  const dbf::OpenOptions options(
      dbf::OpenMode::Shared, dbf::WaitPolicy{std::chrono::seconds(60), std::chrono::milliseconds(2), {}, {}});
  auto a = dbf::Table::open(dir / "a.dbf", options);
  auto b = dbf::Table::open(dir / "b.dbf", options);
  TableIndex ix(*a, {kTag});
  std::ofstream log(dir / ("log-" + name), std::ios::app);
  std::mt19937 rng(seed);
  std::vector<std::pair<uint32_t, std::string>> mine;  // rows this workstation appended
  for (int k = 1;; ++k) {
    const std::string clave = name + "-" + std::to_string(k);
    const int what = static_cast<int>(rng() % 10);
    if (what < 3 || mine.empty()) {
      const uint32_t r = a->append();
      a->setValue("CLAVE", Value(clave));
      a->setValue("VER", Value(1));
      a->setValue("NOTAS", Value(memoText(clave, 1)));
      a->unlockRecord(r);
      mine.emplace_back(r, clave);
      log << "A " << clave << std::endl;
    } else if (what < 6) {
      const auto& [r, owned] = mine[rng() % mine.size()];
      a->lockRecord(r);
      a->goTo(r);
      const int version = a->value("VER").asNumber().toInt() + 1;
      a->setValue("VER", Value(version));
      a->setValue("NOTAS", Value(memoText(owned, version)));
      a->unlockRecord(r);
      log << "U " << owned << " " << version << std::endl;
    } else {
      // Two tables in one transaction; one in four is rolled back and must never be seen.
      const bool keep = rng() % 4 != 0;
      const std::string key = (keep ? "T" : "R") + clave;
      dbf::Transaction tx(dir);
      tx.enlist(*a);
      tx.enlist(*b);
      a->append();
      a->setValue("CLAVE", Value(key));
      a->setValue("VER", Value(1));
      a->setValue("NOTAS", Value(memoText(key, 1)));
      b->append();
      b->setValue("CLAVE", Value(key));
      if (keep) {
        tx.commit();
        log << "T " << key << std::endl;
      } else {
        tx.rollback();
      }
      a->unlockAll();
      b->unlockAll();
    }
  }
}

TEST(IndexTorture, KilledWorkstationsLoseNothingCommittedAndLeaveNothingElse) {
  const char* env = std::getenv("NORAVIK_TORTURE_SECONDS");
  const double seconds = env ? std::atof(env) : 3.0;
  noravik::testing::TempDir dir;
  dbf::Table::create(dir / "a.dbf", {{"CLAVE", 'C', 16, 0}, {"VER", 'N', 8, 0}, {"NOTAS", 'M', 0, 0}})
      ->close();
  dbf::Table::create(dir / "b.dbf", {{"CLAVE", 'C', 16, 0}})->close();
  constexpr int kStations = 4;
  std::mt19937 rng(1412);
  int generation = 0, kills = 0;
  auto start = [&](int station) {
    const std::string name = "S" + std::to_string(station) + "g" + std::to_string(generation++);
    const unsigned seed = rng();
    return spawn([&, name, seed] { workstation(dir.path(), name, seed); });
  };
  std::vector<pid_t> stations;
  for (int s = 0; s < kStations; ++s) stations.push_back(start(s));
  // The workstations run for the time set and until they have logged enough to check (a slow or busy
  // machine, a sanitizer build, gets less done in the time), within a bound.
  constexpr int kEnough = 20;
  auto loggedSoFar = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      if (e.path().filename().string().rfind("log-", 0) != 0) continue;
      std::ifstream in(e.path());
      n += static_cast<int>(std::count(std::istreambuf_iterator<char>(in), {}, '\n'));
    }
    return n;
  };
  const auto begun = std::chrono::steady_clock::now();
  const auto until = begun + std::chrono::duration<double>(seconds);
  const auto bound = until + std::chrono::minutes(2);
  while (std::chrono::steady_clock::now() < bound &&
         (std::chrono::steady_clock::now() < until || loggedSoFar() <= kEnough)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20 + rng() % 200));
    const int victim = static_cast<int>(rng() % kStations);
    ::kill(stations[victim], SIGKILL);
    EXPECT_EQ(waitExit(stations[victim]), -1) << "a workstation stopped on its own";
    ++kills;
    stations[victim] = start(victim);
  }
  for (pid_t p : stations) {
    ::kill(p, SIGKILL);
    waitExit(p);
  }

  // What the logs say was committed.
  std::set<std::string> appended, committed;
  std::map<std::string, int> updated;
  int logged = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().filename().string().rfind("log-", 0) != 0) continue;
    std::ifstream in(e.path());
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string kind, clave;
      int version = 0;
      words >> kind >> clave >> version;
      ++logged;
      if (kind == "A") appended.insert(clave);
      if (kind == "T") committed.insert(clave);
      if (kind == "U") updated[clave] = std::max(updated[clave], version);
    }
  }
  const std::string left = leftOnDisk(dir.path());
  auto a = dbf::Table::open(dir / "a.dbf");
  auto b = dbf::Table::open(dir / "b.dbf");
  std::map<std::string, int> rowsA;
  std::set<std::string> rowsB;
  int wrongMemos = 0;
  for (uint32_t r = 1; r <= a->recordCount(); ++r) {
    a->goTo(r);
    const std::string clave = trimmed(a->value("CLAVE"));
    if (clave.empty()) continue;  // appended by a workstation killed before it filled the row
    const int version = a->value("VER").asNumber().toInt();
    EXPECT_TRUE(rowsA.emplace(clave, version).second) << "twice: " << clave;
    std::string memo;
    try {
      memo = a->value("NOTAS").asText();
    } catch (const core::Error& e) {
      memo = e.what();
    }
    if (memo != memoText(clave, version)) {
      ++wrongMemos;
      ADD_FAILURE() << "record " << r << " " << clave << " v" << version << ": memo " << memo.substr(0, 40)
                    << " (" << memo.size() << " bytes)";
    }
  }
  for (uint32_t r = 1; r <= b->recordCount(); ++r) {
    b->goTo(r);
    rowsB.insert(trimmed(b->value("CLAVE")));
  }
  EXPECT_EQ(wrongMemos, 0);
  for (const auto& c : appended) EXPECT_TRUE(rowsA.count(c)) << "lost append " << c;
  for (const auto& c : committed) {
    EXPECT_TRUE(rowsA.count(c)) << "lost transaction " << c;
    EXPECT_TRUE(rowsB.count(c)) << "lost transaction " << c;
  }
  for (const auto& [c, version] : updated) {
    ASSERT_TRUE(rowsA.count(c)) << c;
    EXPECT_GE(rowsA[c], version) << "lost update " << c;
  }
  for (const auto& [c, version] : rowsA) {
    EXPECT_NE(c[0], 'R') << "rolled back, yet there: " << c;
    if (c[0] == 'T') {
      EXPECT_TRUE(rowsB.count(c)) << "half a transaction: " << c;
    }
  }
  for (const auto& c : rowsB) {
    EXPECT_NE(c[0], 'R') << "rolled back, yet there: " << c;
    EXPECT_TRUE(rowsA.count(c)) << "half a transaction: " << c;
  }
  TableIndex ix(*a, {kTag});
  auto cursor = ix.cursor();
  cursor->setOrder("Clave");
  const std::vector<uint32_t> walked = testing::walk(*cursor), reference = testing::referenceOrder(*a, kTag);
  if (walked != reference) {
    // Which rows the index lacks or has in excess (the key's first letter tells an append, a
    // transaction or an updated row), and why the index was trusted.
    std::ostringstream diff;
    std::set<uint32_t> w(walked.begin(), walked.end()), r(reference.begin(), reference.end());
    auto describe = [&](uint32_t recno) {
      a->goTo(recno);
      diff << " " << recno << " \"" << trimmed(a->value("CLAVE")) << "\" v"
           << a->value("VER").asNumber().toInt() << (a->deleted() ? " deleted" : "");
    };
    diff << "missing from the index:";
    for (uint32_t recno : reference)
      if (!w.count(recno)) describe(recno);
    diff << "; not in the table:";
    for (uint32_t recno : walked)
      if (!r.count(recno)) describe(recno);
    ADD_FAILURE() << "the index does not match a fresh sort (" << walked.size() << " entries walked, "
                  << reference.size() << " expected): " << diff.str()
                  << "\nleft by the workstations: " << left << "\nafter opening: " << ix.index().rebuilds()
                  << " rebuilds, sequence " << ix.index().sequence() << ", " << a->recordCount()
                  << " records";
  }
  std::printf("torture: %.1f s, %d kills, %d logged changes, %zu rows in a, %zu in b\n", seconds, kills,
              logged, rowsA.size(), rowsB.size());
  EXPECT_GT(logged, kEnough);
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_NE(e.path().filename().string().rfind("~tx", 0), 0u) << e.path();
}

}  // namespace
}  // namespace noravik::index
