// A table of 1,000,000 rows (CLAVE C10, NOMBRE C40, FECHA D, SALDO N14.2, NOTAS M on every tenth row)
// with three tags: CLAVE, Upper(NOMBRE) and DtoS(FECHA)+CLAVE, each for live rows. The table is made
// once per run in a temporary folder.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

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
