// Eight workstations (processes) on the same tables for a minute: short transactions, plain updates
// of a few hot rows and the folio counter under the file lock, with the tables' default lock waits.
// Reports the operations done, the waits that ran out and the longest wait of each kind of lock.
// NORAVIK_STATIONS_SECONDS and NORAVIK_STATIONS set the length of the run and the number of stations.
// NORAVIK_STATIONS_FOLDERS (paths separated by ":", the first where the tables are made, the others
// the same folder seen otherwise, such as two mounts of one network share) runs the stations there
// instead of a local scratch folder, each station through the paths in turn. BM_OpenDuringCommits
// and BM_OpenDuringMemoAppends time opening a table while another station commits or appends on it.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bench_support.h"
#include "platform/dbf/table.h"
#include "platform/dbf/transaction.h"
#include "stations.h"

namespace {

double envNumber(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atof(v) : fallback;
}

std::vector<std::filesystem::path> foldersFromEnvironment() {
  std::vector<std::filesystem::path> views;
  if (const char* list = std::getenv("NORAVIK_STATIONS_FOLDERS")) {
    std::stringstream in(list);
    for (std::string p; std::getline(in, p, ':');)
      if (!p.empty()) views.emplace_back(p);
  }
  return views;
}

void BM_Stations(benchmark::State& state) {
  const bool sync = state.range(0) != 0;
  const int count = static_cast<int>(envNumber("NORAVIK_STATIONS", 8));
  const double seconds = envNumber("NORAVIK_STATIONS_SECONDS", 60);
  const std::vector<std::filesystem::path> views = foldersFromEnvironment();
  noravik::stations::Figures total;
  for (auto _ : state) {
    const noravik::bench::BenchFolder folder(std::string("stations") + (sync ? "-sync" : ""));
    if (views.empty()) {
      total = noravik::stations::runStations(folder.path(), count, seconds, sync);
    } else {
      for (const char* name : {"documentos", "productos", "folios"}) {
        std::error_code ec;
        std::filesystem::remove(views.front() / (std::string(name) + ".dbf"), ec);
        std::filesystem::remove(views.front() / (std::string(name) + ".nvx"), ec);
      }
      total = noravik::stations::runStations(views.front(), count, seconds, sync, views);
    }
  }
  state.counters["operations_per_min"] = static_cast<double>(total.operations) * 60 / seconds;
  state.counters["transactions_per_min"] = static_cast<double>(total.transactions) * 60 / seconds;
  state.counters["folio_steps_per_min"] = static_cast<double>(total.folioSteps) * 60 / seconds;
  state.counters["timed_out"] = static_cast<double>(total.timedOut);
  state.counters["longest_wait_s"] = total.longest();
  state.counters["longest_record_s"] = total.longestRecord;
  state.counters["longest_file_s"] = total.longestFile;
  state.counters["longest_commit_s"] = total.longestCommit;
  state.counters["longest_append_s"] = total.longestAppend;
}

// The folder another station works through and the one a table is opened through: the scratch folder
// for both, or with NORAVIK_STATIONS_FOLDERS the first of them and the last.
std::pair<std::filesystem::path, std::filesystem::path> workingAndOpening(const noravik::bench::BenchFolder& scratch) {
  const std::vector<std::filesystem::path> views = foldersFromEnvironment();
  if (views.empty()) return {scratch.path(), scratch.path()};
  return {views.front(), views.back()};
}

// Times opening `table` while another process runs `work` over and over (Arg 1), against opening it
// with nobody else there (Arg 0).
void timeOpening(benchmark::State& state, const std::filesystem::path& table, const std::function<void()>& work) {
  using noravik::dbf::Table;
  pid_t worker = -1;
  if (state.range(0) != 0) {
    worker = ::fork();
    if (worker == 0) {
      work();
      ::_exit(0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  for (auto _ : state) {
    auto t = Table::open(table);
    benchmark::DoNotOptimize(t.get());
  }
  if (worker > 0) {
    ::kill(worker, SIGKILL);
    ::waitpid(worker, nullptr, 0);
  }
}

// Opening a table while another station commits on it: an open that comes during a commit waits
// for it.
void BM_OpenDuringCommits(benchmark::State& state) {
  using noravik::dbf::Table;
  const noravik::bench::BenchFolder scratch("open-commit");
  const auto [committing, opening] = workingAndOpening(scratch);
  std::error_code ec;
  std::filesystem::remove(committing / "t.dbf", ec);
  Table::create(committing / "t.dbf", {{"VER", 'N', 8, 0}})->append();
  timeOpening(state, opening / "t.dbf", [&, committing = committing] {
    auto t = Table::open(committing / "t.dbf");
    for (int k = 1;; ++k) {
      noravik::dbf::Transaction tx(committing);
      tx.enlist(*t);
      t->lockRecord(1);
      t->goTo(1);
      t->setValue("VER", noravik::core::Value(k % 1000000));
      tx.commit();
    }
  });
}

// Opening a table while another station appends rows with memos: the rows it has not settled yet
// are its own to settle.
void BM_OpenDuringMemoAppends(benchmark::State& state) {
  using noravik::core::Value;
  using noravik::dbf::Table;
  const noravik::bench::BenchFolder scratch("open-memo-append");
  const auto [appending, opening] = workingAndOpening(scratch);
  std::error_code ec;
  std::filesystem::remove(appending / "notas.dbf", ec);
  std::filesystem::remove(appending / "notas.fpt", ec);
  Table::create(appending / "notas.dbf", {{"CLAVE", 'C', 10, 0}, {"NOTAS", 'M', 0, 0}});
  timeOpening(state, opening / "notas.dbf", [&, appending = appending] {
    auto t = Table::open(appending / "notas.dbf");
    const std::string note(300, 'n');
    for (int k = 1;; ++k) {
      t->append();
      t->setValue("CLAVE", Value(std::to_string(k)));
      t->setValue("NOTAS", Value(note));
      t->unlockAll();
    }
  });
}

}  // namespace

BENCHMARK(BM_Stations)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_OpenDuringCommits)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
BENCHMARK(BM_OpenDuringMemoAppends)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->MinTime(2.0);
