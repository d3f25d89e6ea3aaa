// Eight workstations (processes) on the same tables for a minute: short transactions, plain updates
// of a few hot rows and the folio counter under the file lock, with the tables' default lock waits.
// Reports the operations done, the waits that ran out and the longest wait of each kind of lock.
// NORAVIK_STATIONS_SECONDS and NORAVIK_STATIONS sets the length of the run and the number of stations.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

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
  noravik::stations::Figures total;
  for (auto _ : state) {
    const noravik::bench::BenchFolder folder(std::string("stations") + (sync ? "-sync" : ""));
    total = noravik::stations::runStations(folder.path(), count, seconds, sync);
  }
  state.counters["operations_per_min"] = static_cast<double>(total.operations) * 60 / seconds;
  state.counters["timed_out"] = static_cast<double>(total.timedOut);
  state.counters["longest_wait_s"] = total.longest();
  state.counters["longest_record_s"] = total.longestRecord;
  state.counters["longest_file_s"] = total.longestFile;
  state.counters["longest_commit_s"] = total.longestCommit;
  state.counters["longest_append_s"] = total.longestAppend;
}

}  // namespace

BENCHMARK(BM_Stations)->Arg(1)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);
