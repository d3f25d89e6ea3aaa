#pragma once

// Workstations busy on the same tables at once, as a shop's counters are at the end of the day: short
// transactions (a document appended, a product row updated), plain updates of a few hot product rows
// and the folio counter advanced under the file lock. Each station is a process of its own that reports
// how long each kind of lock took to be granted and how many operations gave up waiting. Shared by the
// process test (a few seconds) and the benchmark (a minute).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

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
      } else if (what < 8) {
        // A plain update of a hot row.
        timed(f.longestRecord, [&] { products->lockRecord(product); });
        products->goTo(product);
        products->setValue(1, core::Value(products->value(1).asNumber().toInt() + 1));
        products->unlockRecord(product);
        ++f.updates;
      } else {
        // The folio counter, under the file lock.
        timed(f.longestFile, [&] { folios->lockFile(); });
        folios->goTo(1);
        folios->setValue(0, core::Value(folios->value(0).asNumber().toInt() + 1));
        folios->unlockFile();
        ++f.folioSteps;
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

// Runs `count` stations as processes for `seconds` and adds up their figures; a station that did not
// end normally counts as one wait that ran out. With `views` (other paths of the same folder, such as
// two mounts of one network share) station s works through views[s % views.size()].
inline Figures runStations(const std::filesystem::path& dir, int count, double seconds, bool sync,
                           const std::vector<std::filesystem::path>& views = {}) {
  makeTables(dir);
  std::vector<pid_t> pids;
  for (int s = 0; s < count; ++s) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      int code = 0;
      try {
        const std::filesystem::path& at = views.empty() ? dir : views[static_cast<size_t>(s) % views.size()];
        runStation(at, s, seconds, sync, dir / ("station-" + std::to_string(s)));
      } catch (const std::exception& e) {
        std::fprintf(stderr, "station %d: %s\n", s, e.what());
        code = 1;
      }
      ::_exit(code);
    }
    pids.push_back(pid);
  }
  Figures total;
  for (int s = 0; s < count; ++s) {
    int status = 0;
    ::waitpid(pids[static_cast<size_t>(s)], &status, 0);
    Figures f;
    std::ifstream in(dir / ("station-" + std::to_string(s)));
    if (!(WIFEXITED(status) && WEXITSTATUS(status) == 0) ||
        !(in >> f.operations >> f.timedOut >> f.transactions >> f.updates >> f.folioSteps >>
          f.longestRecord >> f.longestFile >> f.longestCommit >> f.longestAppend)) {
      std::fprintf(stderr, "station %d ended without its figures (status %d)\n", s, status);
      f = Figures{};
      f.timedOut = 1;
    }
    total.add(f);
  }
  return total;
}

}  // namespace noravik::stations
