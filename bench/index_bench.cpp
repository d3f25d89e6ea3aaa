// A table of 1,000,000 rows (CLAVE C10, NOMBRE C40, FECHA D, SALDO N14.2, NOTAS M on every tenth row)
// with three tags: CLAVE, Upper(NOMBRE) and DtoS(FECHA)+CLAVE, each for live rows. The table is made
// once per run in a temporary folder.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "access_path_scope.h"
#include "bench_support.h"
#include "platform/index/table_index.h"

namespace {

namespace fs = std::filesystem;
using noravik::core::Date;
using noravik::core::Decimal;
namespace dbf = noravik::dbf;
namespace index = noravik::index;

constexpr uint32_t kRows = 1000000;

const std::vector<index::TagDefinition> kTags = {
    {"Clave", "CLAVE", "!Deleted()", false, false},
    {"Nombre", "Upper(NOMBRE)", "!Deleted()", false, false},
    {"Fecha", "DtoS(FECHA)+CLAVE", "!Deleted()", false, false},
};

std::string clave(uint32_t i) {
  return noravik::bench::scatteredKey(i);
}

const fs::path& folder() {
  static const noravik::bench::BenchFolder scratch("index");
  static const fs::path dir = [] {
    const fs::path& d = scratch.path();
    static const char* first[] = {"Ana",   "José",   "Núñez",  "Ávila", "Peña",
                                  "Ñandú", "Zapata", "Úrsula", "Beto"};
    static const char* last[] = {"López", "Martínez", "García", "Ordóñez", "Ibáñez", "Cruz", "Sáenz", "Díaz"};
    auto t = dbf::Table::create(d / "Clientes.dbf", {{"CLAVE", 'C', 10, 0},
                                                     {"NOMBRE", 'C', 40, 0},
                                                     {"FECHA", 'D', 8, 0},
                                                     {"SALDO", 'N', 14, 2},
                                                     {"NOTAS", 'M', 10, 0}});
    std::mt19937 rng(42);
    for (uint32_t i = 1; i <= kRows; ++i) {
      t->append();
      t->setValue(0, clave(i));
      t->setValue(1,
                  std::string(first[rng() % 9]) + " " + last[rng() % 8] + " " + std::to_string(rng() % 1000));
      t->setValue(2, Date(2020 + static_cast<int>(rng() % 7), 1 + static_cast<int>(rng() % 12),
                          1 + static_cast<int>(rng() % 28)));
      t->setValue(3, Decimal::fromParts(static_cast<long long>(rng() % 10000000), 2));
      if (i % 10 == 0) t->setValue(4, std::string("Nota del cliente ") + std::to_string(i));
      t->flushRecord();
    }
    t->close();
    return d;
  }();
  return dir;
}

struct Opened {
  Opened()
      : table(dbf::Table::open(folder() / "Clientes.dbf", dbf::OpenOptions(dbf::OpenMode::Shared))),
        ix(*table, kTags) {}
  std::unique_ptr<dbf::Table> table;
  index::TableIndex ix;
};

void BM_BuildThreeTags(benchmark::State& state) {
  folder();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(folder() / "Clientes.nvx");
    auto table = dbf::Table::open(folder() / "Clientes.dbf", dbf::OpenOptions(dbf::OpenMode::Shared));
    state.ResumeTiming();
    index::TableIndex ix(*table, kTags);  // no index file: every tag is built
    benchmark::DoNotOptimize(ix.index().tree(0).count());
  }
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BuildThreeTags)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same build in a child process, to see its memory alone: the child gives the heap it inherited
// back to the system and resets its resident high-water mark (which a child starts at its parent's
// size), so its peak resident memory (getrusage) above what it held when the build started is the
// build's own. The table is read with plain reads (no pages of it stay mapped), so the whole growth
// is the build's. Time per iteration is the child's build time (wall clock).
void BM_BuildThreeTagsPeakMemory(benchmark::State& state) {
  folder();
  double worstMb = 0, cpuSeconds = 0;
  for (auto _ : state) {
    fs::remove(folder() / "Clientes.nvx");
    int report[2];
    if (::pipe(report) != 0) {
      state.SkipWithError("pipe");
      return;
    }
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(report[0]);
      ::malloc_trim(0);
      std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
      const bool reset = refs && std::fputs("5", refs) >= 0 && std::fclose(refs) == 0;
      if (!reset) ::_exit(2);
      auto table = dbf::Table::open(folder() / "Clientes.dbf", dbf::OpenOptions(dbf::OpenMode::Shared));
      rusage before{}, after{};
      ::getrusage(RUSAGE_SELF, &before);
      const auto start = std::chrono::steady_clock::now();
      {
        index::TableIndex ix(*table, kTags);
        benchmark::DoNotOptimize(ix.index().tree(0).count());
      }
      const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      ::getrusage(RUSAGE_SELF, &after);
      auto cpu = [](const rusage& u) {
        return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
               static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
      };
      const double out[3] = {seconds, static_cast<double>(after.ru_maxrss - before.ru_maxrss) / 1024.0,
                             cpu(after) - cpu(before)};
      const bool sent = ::write(report[1], out, sizeof out) == static_cast<ssize_t>(sizeof out);
      ::_exit(sent ? 0 : 1);
    }
    ::close(report[1]);
    double got[3] = {0, 0, 0};
    const bool read = ::read(report[0], got, sizeof got) == static_cast<ssize_t>(sizeof got);
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the build in the child process failed");
      return;
    }
    state.SetIterationTime(got[0]);
    worstMb = std::max(worstMb, got[1]);
    cpuSeconds += got[2];
  }
  state.counters["peak_MB"] = worstMb;
  // Processor time of every thread of the build (less swayed by other work on a shared machine).
  state.counters["cpu_ms"] = cpuSeconds * 1000.0 / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BuildThreeTagsPeakMemory)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The index file's size over the keys it holds (the three tags' entries), as built from the table.
void BM_IndexBytesPerKey(benchmark::State& state) {
  folder();
  fs::remove(folder() / "Clientes.nvx");
  uint64_t keys = 0;
  {
    Opened o;
    for (int t = 0; t < o.ix.index().tagCount(); ++t) keys += o.ix.index().tree(t).count();
  }
  const auto bytes = fs::file_size(folder() / "Clientes.nvx");
  for (auto _ : state) benchmark::DoNotOptimize(bytes);
  state.counters["bytes_per_key"] = static_cast<double>(bytes) / static_cast<double>(keys);
  state.counters["bytes_per_row"] = static_cast<double>(bytes) / kRows;
  state.counters["file_MB"] = static_cast<double>(bytes) / 1e6;
}
BENCHMARK(BM_IndexBytesPerKey)->Iterations(1);

// Argument (here and for the appends): 0 the local path, 1 the network path forced on the same folder,
// where every search takes the index's readers' lock.
void BM_RandomExactSeek(benchmark::State& state) {
  folder();
  const noravik::bench::AccessPathScope access(state.range(0));
  Opened o;
  auto c = o.ix.cursor();
  c->setOrder("Clave");
  std::mt19937 rng(1);
  std::vector<noravik::core::Value> keys;
  for (int i = 0; i < 4096; ++i) keys.emplace_back(clave(1 + rng() % kRows));
  size_t i = 0;
  for (auto _ : state) {
    if (!c->seek(keys[i++ & 4095])) state.SkipWithError("key not found");
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RandomExactSeek)->DenseRange(0, 1);

void BM_WalkTag(benchmark::State& state) {
  Opened o;
  auto c = o.ix.cursor();
  c->setOrder("Nombre");
  uint64_t rows = 0;
  for (auto _ : state) {
    for (c->goTop(); !c->eof(); c->skip(1)) ++rows;
  }
  state.SetItemsProcessed(static_cast<int64_t>(rows));
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  state.counters["maxRSS_MB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}
BENCHMARK(BM_WalkTag)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_KeyNoOfARow(benchmark::State& state) {
  Opened o;
  auto c = o.ix.cursor();
  c->setOrder("Fecha");
  std::mt19937 rng(3);
  for (auto _ : state) {
    c->goTo(1 + rng() % kRows);
    benchmark::DoNotOptimize(c->keyNo());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyNoOfARow)->Unit(benchmark::kMicrosecond);

void BM_GotoKeyPosition(benchmark::State& state) {
  Opened o;
  auto c = o.ix.cursor();
  c->setOrder("Nombre");
  std::mt19937 rng(4);
  for (auto _ : state) {
    c->goToKeyNo(1 + rng() % kRows);
    benchmark::DoNotOptimize(c->value("NOMBRE"));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GotoKeyPosition)->Unit(benchmark::kMicrosecond);

// Appends to the million-row table opened shared, each row under its record lock, all three tags kept.
void BM_SharedAppendThreeTags(benchmark::State& state) {
  folder();
  const noravik::bench::AccessPathScope access(state.range(0));
  Opened o;
  std::mt19937 rng(5);
  uint32_t n = kRows;
  for (auto _ : state) {
    const uint32_t r = o.table->append();
    o.table->setValue(0, clave(++n));
    o.table->setValue(1, std::string("Cliente nuevo ") + std::to_string(rng() % 100000));
    o.table->setValue(2, Date(2026, 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28)));
    o.table->setValue(3, Decimal(static_cast<int>(rng() % 100000)));
    o.table->flushRecord();
    o.table->unlockRecord(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedAppendThreeTags)->DenseRange(0, 1)->Iterations(100000);

}  // namespace

namespace {

// The same appends without an index, for comparison.
void BM_SharedAppendNoIndex(benchmark::State& state) {
  auto table = dbf::Table::open(folder() / "Clientes.dbf", dbf::OpenOptions(dbf::OpenMode::Shared));
  std::mt19937 rng(6);
  uint32_t n = 2 * kRows;
  for (auto _ : state) {
    const uint32_t r = table->append();
    table->setValue(0, clave(++n));
    table->setValue(1, std::string("Cliente nuevo ") + std::to_string(rng() % 100000));
    table->setValue(2, Date(2026, 1 + static_cast<int>(rng() % 12), 1 + static_cast<int>(rng() % 28)));
    table->setValue(3, Decimal(static_cast<int>(rng() % 100000)));
    table->flushRecord();
    table->unlockRecord(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SharedAppendNoIndex)->Iterations(100000);

}  // namespace
