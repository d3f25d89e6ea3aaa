// Eight workstations (processes) on the same tables for a minute: short transactions, plain updates
// of a few hot rows and the folio counter under the file lock, with the tables' default lock waits.
// Reports the operations done, the waits that ran out and the longest wait of each kind of lock.
// NORAVIK_STATIONS_SECONDS and NORAVIK_STATIONS set the length of the run and the number of stations.
// NORAVIK_STATIONS_FOLDERS (paths separated by ":", the first where the tables are made, the others
// the same folder seen otherwise, such as two mounts of one network share) runs the stations there
// instead of a local scratch folder, each station through the paths in turn.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "bench_support.h"
#include "stations.h"

namespace {

double envNumber(const char* name, double fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::atof(v) : fallback;
}

void BM_Stations(benchmark::State& state) {
  const bool sync = state.range(0) != 0;
  const int count = static_cast<int>(envNumber("NORAVIK_STATIONS", 8));
  const double seconds = envNumber("NORAVIK_STATIONS_SECONDS", 60);
  std::vector<std::filesystem::path> views;
  if (const char* list = std::getenv("NORAVIK_STATIONS_FOLDERS")) {
    std::stringstream in(list);
    for (std::string p; std::getline(in, p, ':');)
      if (!p.empty()) views.emplace_back(p);
  }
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

}  // namespace

BENCHMARK(BM_Stations)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);
