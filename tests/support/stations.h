#pragma once

// Workstations busy on the same tables at once, as a shop's counters are at the end of the day: short
// transactions (a document appended, a product row updated), plain updates of a few hot product rows,
// stock moved between two products (the higher row locked first), the folio counter advanced under the
// file lock and a stock or document count under the file lock of the table others lock rows of and
// append to. Each station is a process of its own that reports how long each kind of lock took to be
// granted and how many operations gave up waiting; one more station may be killed at random moments
// and started again. Shared by the process test (a few seconds) and the benchmark (a minute).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/table.h"
#include "platform/dbf/transaction.h"
#include "platform/index/table_index.h"

namespace noravik::stations {

struct Figures {
  long operations = 0;
  long timedOut = 0;  // lock waits that ran out
  // What the operations that went through did: documents appended (one a transaction), plain
  // updates of a product, folio steps; a product's stock goes up with each update and down with
  // each transaction.
  long transactions = 0, updates = 0, folioSteps = 0;
  double longestRecord = 0;  // seconds, for a record lock
  double longestFile = 0;    // for the file lock
  double longestCommit = 0;  // for a transaction's commit (its commit and index locks)
  double longestAppend = 0;  // for the append lock
  double longest() const { return std::max({longestRecord, longestFile, longestCommit, longestAppend}); }

  void add(const Figures& o) {
    operations += o.operations;
    transactions += o.transactions;
    updates += o.updates;
    folioSteps += o.folioSteps;
    timedOut += o.timedOut;
    longestRecord = std::max(longestRecord, o.longestRecord);
    longestFile = std::max(longestFile, o.longestFile);
    longestCommit = std::max(longestCommit, o.longestCommit);
    longestAppend = std::max(longestAppend, o.longestAppend);
  }
};

inline constexpr uint32_t kHotProducts = 8;

// Moves one unit of stock from one hot product to a lower one, the higher row locked first: a file
// lock waiting meanwhile must not hold the lower one against it.
inline void moveStock(dbf::Table& products, std::mt19937& rng, double& longestRecord) {
  const uint32_t lower = 1 + rng() % (kHotProducts - 1);
  const uint32_t higher = lower + 1 + rng() % (kHotProducts - lower);
  const auto start = std::chrono::steady_clock::now();
  products.lockRecord(higher);
  products.lockRecord(lower);
  longestRecord = std::max(longestRecord,
                           std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  products.goTo(higher);
  products.setValue(1, core::Value(products.value(1).asNumber().toInt() - 1));
  products.goTo(lower);
  products.setValue(1, core::Value(products.value(1).asNumber().toInt() + 1));
  products.unlockAll();
}

// Reads every row of `table` under its file lock, while the others lock its rows and append to it.
inline void countUnderFileLock(dbf::Table& table, double& longestFile) {
  const auto start = std::chrono::steady_clock::now();
  table.lockFile();
  longestFile =
      std::max(longestFile, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  for (uint32_t r = 1; r <= table.recordCount(); ++r) {
    table.goTo(r);
    static_cast<void>(table.value(1));
  }
  table.unlockFile();
}

// The tables of the run, made afresh in `dir`: documents (indexed by key), products and the folio row.
inline void makeTables(const std::filesystem::path& dir) {
  using dbf::Table;
  Table::create(dir / "documentos.dbf", {{"CLAVE", 'C', 20, 0}, {"IMPORTE", 'N', 14, 2}})->close();
  auto products = Table::create(dir / "productos.dbf", {{"CLAVE", 'C', 10, 0}, {"EXISTENCIA", 'N', 10, 0}});
  for (uint32_t i = 0; i < kHotProducts; ++i) {
    products->append();
    products->setValue(0, core::Value("P" + std::to_string(i)));
  }
  products->close();
  auto folios = Table::create(dir / "folios.dbf", {{"FOLIO", 'N', 10, 0}});
  folios->append();
  folios->close();
}

// One station: works for `seconds` with the tables' default waits, then writes its figures to `out`.
inline void runStation(const std::filesystem::path& dir, int station, double seconds, bool sync,
                       const std::filesystem::path& out) {
  using Clock = std::chrono::steady_clock;
  using dbf::Table;
  auto docs = Table::open(dir / "documentos.dbf", dbf::OpenMode::Shared);
  auto products = Table::open(dir / "productos.dbf", dbf::OpenMode::Shared);
  auto folios = Table::open(dir / "folios.dbf", dbf::OpenMode::Shared);
  index::TableIndex docIndex(*docs, {{"Clave", "CLAVE", "", false, false}});
  std::mt19937 rng(static_cast<unsigned>(station) * 7919u + 1u);
  Figures f;
  auto timed = [](double& longest, auto&& step) {
    const auto start = Clock::now();
    step();
    longest = std::max(longest, std::chrono::duration<double>(Clock::now() - start).count());
  };
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  for (int k = 1; Clock::now() < end; ++k) {
    const int what = static_cast<int>(rng() % 10);
    const uint32_t product = 1 + rng() % kHotProducts;
    try {
      if (what < 4) {
        // A short transaction: a document and the stock of one product.
        dbf::Transaction tx(dir, {sync});
        tx.enlist(*docs);
        tx.enlist(*products);
        timed(f.longestAppend, [&] { docs->append(); });
        docs->setValue(0, core::Value("E" + std::to_string(station) + "-" + std::to_string(k)));
        docs->setValue(1, core::Value(k));
        timed(f.longestRecord, [&] { products->lockRecord(product); });
        products->goTo(product);
        products->setValue(1, core::Value(products->value(1).asNumber().toInt() - 1));
        timed(f.longestCommit, [&] { tx.commit(); });
        docs->unlockAll();  // the rows a transaction locked stay locked until their handle lets go
        products->unlockAll();
        ++f.transactions;
      } else if (what < 7) {
        // A plain update of a hot row.
        timed(f.longestRecord, [&] { products->lockRecord(product); });
        products->goTo(product);
        products->setValue(1, core::Value(products->value(1).asNumber().toInt() + 1));
        products->unlockRecord(product);
        ++f.updates;
      } else if (what < 8) {
        moveStock(*products, rng, f.longestRecord);
      } else if (what < 9) {
        // The folio counter, under the file lock.
        timed(f.longestFile, [&] { folios->lockFile(); });
        folios->goTo(1);
        folios->setValue(0, core::Value(folios->value(0).asNumber().toInt() + 1));
        folios->unlockFile();
        ++f.folioSteps;
      } else {
        countUnderFileLock(k % 2 ? *products : *docs, f.longestFile);
      }
      ++f.operations;
    } catch (const dbf::LockError& e) {
      if (f.timedOut++ == 0) std::fprintf(stderr, "station %d: %s\n", station, e.what());
      docs->unlockAll();
      products->unlockAll();
      folios->unlockAll();
    }
  }
  std::ofstream(out) << f.operations << ' ' << f.timedOut << ' ' << f.transactions << ' ' << f.updates << ' '
                     << f.folioSteps << ' ' << f.longestRecord << ' ' << f.longestFile << ' '
                     << f.longestCommit << ' ' << f.longestAppend << '\n';
}

// The station that is killed: it works with the same locks as the others, holds two product rows at
// a time (the higher first), counts under the file locks and appends documents of its own ("K"), alone
// and in transactions, without changing what the others count; a kill takes its locks away and leaves
// its commit to be put back. Each wait that runs out is noted in `out` at once.
inline void runVictim(const std::filesystem::path& dir, unsigned seed, const std::filesystem::path& out) {
  using dbf::Table;
  auto docs = Table::open(dir / "documentos.dbf", dbf::OpenMode::Shared);
  auto products = Table::open(dir / "productos.dbf", dbf::OpenMode::Shared);
  index::TableIndex docIndex(*docs, {{"Clave", "CLAVE", "", false, false}});
  std::mt19937 rng(seed);
  double longest = 0;
  for (int k = 1;; ++k) {
    const std::string key = "K" + std::to_string(seed % 100000) + "-" + std::to_string(k);
    try {
      switch (rng() % 4) {
        case 0: {
          const uint32_t lower = 1 + rng() % (kHotProducts - 1);
          products->lockRecord(lower + 1 + rng() % (kHotProducts - lower));
          products->lockRecord(lower);
          products->unlockAll();
          break;
        }
        case 1:
          countUnderFileLock(k % 2 ? *products : *docs, longest);
          break;
        case 2: {
          dbf::Transaction tx(dir, {false});
          tx.enlist(*docs);
          docs->append();
          docs->setValue(0, core::Value(key));
          products->lockRecord(1 + rng() % kHotProducts);
          tx.commit();
          docs->unlockAll();
          products->unlockAll();
          break;
        }
        default:
          docs->append();
          docs->setValue(0, core::Value(key));
          docs->unlockAll();
      }
    } catch (const dbf::LockError& e) {
      std::ofstream(out, std::ios::app) << e.what() << std::endl;
      docs->unlockAll();
      products->unlockAll();
    }
  }
}

// Runs `count` stations as processes for `seconds` and adds up their figures; a station that did not
// end normally counts as one wait that ran out. With `views` (other paths of the same folder, such as
// two mounts of one network share) station s works through views[s % views.size()]; otherwise each
// station runs where the test's processes do (testing::spawn). With `killing`, one more station is
// killed every few hundred milliseconds and started again; its waits that ran out count too.
inline Figures runStations(const std::filesystem::path& dir, int count, double seconds, bool sync,
                           const std::vector<std::filesystem::path>& views = {}, bool killing = false) {
  makeTables(dir);
  auto start = [&](const std::function<void()>& body) {
    if (views.empty()) return testing::spawn(body);
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      try {
        body();
      } catch (const std::exception& e) {
        std::fprintf(stderr, "station: %s\n", e.what());
        code = 1;
      }
      ::_exit(code);
    }
    return pid;
  };
  // True when the process ended normally with 0.
  auto reap = [&](pid_t pid) {
    if (views.empty()) return testing::waitExit(pid) == 0;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };
  std::vector<pid_t> pids;
  for (int s = 0; s < count; ++s) {
    const std::filesystem::path at = views.empty() ? dir : views[static_cast<size_t>(s) % views.size()];
    pids.push_back(start([=] { runStation(at, s, seconds, sync, dir / ("station-" + std::to_string(s))); }));
  }
  const std::filesystem::path victimLog = dir / "victim";
  if (killing) {
    std::mt19937 rng(2718);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      const unsigned seed = rng();
      const pid_t victim =
          start([&, seed] { runVictim(views.empty() ? dir : views.back(), seed, victimLog); });
      std::this_thread::sleep_for(std::chrono::milliseconds(50 + rng() % 400));
      const bool alive = ::kill(victim, 0) == 0 && ::waitpid(victim, nullptr, WNOHANG) == 0;
      ::kill(victim, SIGKILL);
      reap(victim);
      if (!alive) std::ofstream(victimLog, std::ios::app) << "stopped on its own" << std::endl;
    }
  }
  Figures total;
  for (int s = 0; s < count; ++s) {
    const bool ended = reap(pids[static_cast<size_t>(s)]);
    Figures f;
    std::ifstream in(dir / ("station-" + std::to_string(s)));
    if (!ended || !(in >> f.operations >> f.timedOut >> f.transactions >> f.updates >> f.folioSteps >>
                    f.longestRecord >> f.longestFile >> f.longestCommit >> f.longestAppend)) {
      std::fprintf(stderr, "station %d ended without its figures\n", s);
      f = Figures{};
      f.timedOut = 1;
    }
    total.add(f);
  }
  std::ifstream victimWaits(victimLog);
  for (std::string line; std::getline(victimWaits, line);) {
    if (total.timedOut++ == 0) std::fprintf(stderr, "killed station: %s\n", line.c_str());
  }
  return total;
}

}  // namespace noravik::stations
