// Table engine speed on a table of a million rows shaped CLAVE C10, NOMBRE C40, FECHA D, SALDO N14.2,
// NOTAS M (a memo on every tenth row); memo rewrites on a table of their own.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>

#include "access_path_scope.h"
#include "bench_support.h"
#include "platform/dbf/table.h"
#include "platform/dbf/transaction.h"
#include "sync_counter.h"

namespace {

namespace fs = std::filesystem;
using noravik::core::Date;
using noravik::core::Decimal;
using noravik::core::Value;
using noravik::dbf::OpenMode;
using noravik::dbf::OpenOptions;
using noravik::dbf::Table;

constexpr uint32_t kRows = 1000000;

const fs::path& folder() {
  static const noravik::bench::BenchFolder scratch("dbf");
  return scratch.path();
}

fs::path bigTable() {
  return folder() / "clientes.dbf";
}

double maxRssMb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// Appends `rows` rows through the field API; returns the seconds the last tenth of them took.
double fill(Table& t, uint32_t rows) {
  const int clave = t.requireField("CLAVE"), nombre = t.requireField("NOMBRE"),
            fecha = t.requireField("FECHA"), saldo = t.requireField("SALDO"), notas = t.requireField("NOTAS");
  const Value name("Cliente de prueba con acentos: áéíóú ñ");
  const Value memo("Notas del cliente.\r\nSegunda línea de las notas, algo más larga que la primera.");
  const Date base(2024, 1, 1);
  char key[16];
  auto lastTenth = std::chrono::steady_clock::now();
  for (uint32_t i = 1; i <= rows; ++i) {
    if (i == rows - rows / 10 + 1) lastTenth = std::chrono::steady_clock::now();
    t.append();
    std::snprintf(key, sizeof key, "%010u", i);
    t.setValue(clave, Value(std::string_view(key, 10)));
    t.setValue(nombre, name);
    t.setValue(fecha, Value(base.addDays(i % 3650)));
    t.setValue(saldo, Value(Decimal::fromParts(static_cast<long long>(i) * 37 % 10000000 - 5000000, 2)));
    if (i % 10 == 0) t.setValue(notas, memo);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - lastTenth).count();
}

void ensureBigTable() {
  if (fs::exists(bigTable())) return;
  auto t = Table::create(bigTable(), {{"CLAVE", 'C', 10, 0},
                                      {"NOMBRE", 'C', 40, 0},
                                      {"FECHA", 'D', 0, 0},
                                      {"SALDO", 'N', 14, 2},
                                      {"NOTAS", 'M', 0, 0}});
  fill(*t, kRows);
}

void BM_ExclusiveAppend(benchmark::State& state) {
  double last = 0;
  for (auto _ : state) {
    fs::remove(bigTable());
    fs::remove(folder() / "clientes.fpt");
    auto t = Table::create(bigTable(), {{"CLAVE", 'C', 10, 0},
                                        {"NOMBRE", 'C', 40, 0},
                                        {"FECHA", 'D', 0, 0},
                                        {"SALDO", 'N', 14, 2},
                                        {"NOTAS", 'M', 0, 0}});
    last = fill(*t, kRows);
    t->close();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
  state.counters["last_100k_rows_per_s"] = (kRows / 10) / last;
  state.counters["max_rss_MB"] = maxRssMb();
}

void scan(benchmark::State& state, const OpenOptions& options, bool readAhead) {
  ensureBigTable();
  auto t = Table::open(bigTable(), options);
  t->setReadAhead(readAhead);
  const int saldo = t->requireField("SALDO");
  Decimal sum;
  for (auto _ : state) {
    sum = Decimal();
    const uint32_t n = t->recordCount();
    for (uint32_t r = 1; r <= n; ++r) {
      t->goTo(r);
      sum += t->decimalAt(saldo);
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
  state.counters["max_rss_MB"] = maxRssMb();
}

void BM_ScanSumExclusive(benchmark::State& state) {
  scan(state, OpenMode::Exclusive, false);
}
void BM_ScanSumSharedReadAhead(benchmark::State& state) {
  scan(state, OpenMode::Shared, true);
}
void BM_ScanSumSharedFresh(benchmark::State& state) {
  scan(state, OpenMode::Shared, false);
}

// Shared append, each row locked and unlocked by its appender. First argument (here and below): 0 the
// local path, 1 the network path forced on the same local folder. Second: 1 a memo on every tenth
// row, 0 none. The disk syncs made per row, the closing included, are counted.
void BM_SharedAppendWithRecordLock(benchmark::State& state) {
  const noravik::bench::AccessPathScope access(state.range(0));
  const bool memos = state.range(1) != 0;
  const fs::path path = folder() / "compartida.dbf";
  constexpr uint32_t kAppends = 200000;
  noravik::bench::SyncCounter counter;
  for (auto _ : state) {
    state.PauseTiming();
    std::error_code ec;
    fs::remove(path, ec);
    fs::remove(folder() / "compartida.fpt", ec);
    Table::create(path, {{"CLAVE", 'C', 10, 0},
                         {"NOMBRE", 'C', 40, 0},
                         {"FECHA", 'D', 0, 0},
                         {"SALDO", 'N', 14, 2},
                         {"NOTAS", 'M', 0, 0}})
        ->close();
    noravik::dbf::setFileBackend(&counter);  // taken by the files when they open
    auto t = Table::open(path, OpenMode::Shared);
    state.ResumeTiming();
    const int clave = t->requireField("CLAVE"), saldo = t->requireField("SALDO"),
              notas = t->requireField("NOTAS");
    const Value memo("Notas del cliente.");
    char key[16];
    for (uint32_t i = 1; i <= kAppends; ++i) {
      const uint32_t r = t->append();  // locked for this handle
      std::snprintf(key, sizeof key, "%010u", i);
      t->setValue(clave, Value(std::string_view(key, 10)));
      t->setValue(saldo, Value(Decimal::fromParts(i, 2)));
      if (memos && i % 10 == 0) t->setValue(notas, memo);
      t->unlockRecord(r);
    }
    t.reset();
    noravik::dbf::setFileBackend(nullptr);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kAppends);
  state.counters["syncs_per_row"] =
      static_cast<double>(counter.syncs) / (static_cast<double>(state.iterations()) * kAppends);
  state.counters["max_rss_MB"] = maxRssMb();
}

// Counts the system calls the table engine makes through its backend (reads, writes, locks, syncs,
// sizes, opens), passing each on to the backend it replaces, mappings included.
struct CallCounter : noravik::dbf::FileBackend {
  FileBackend& inner = noravik::dbf::fileBackend();
  int64_t calls = 0;
  int open(const char* path, int flags, mode_t mode) override {
    ++calls;
    return inner.open(path, flags, mode);
  }
  int close(int fd) override {
    ++calls;
    return inner.close(fd);
  }
  ssize_t pread(int fd, void* buffer, size_t len, uint64_t offset) override {
    ++calls;
    return inner.pread(fd, buffer, len, offset);
  }
  ssize_t pwrite(int fd, const void* buffer, size_t len, uint64_t offset) override {
    ++calls;
    return inner.pwrite(fd, buffer, len, offset);
  }
  int fsync(int fd) override {
    ++calls;
    return inner.fsync(fd);
  }
  int ftruncate(int fd, uint64_t length) override {
    ++calls;
    return inner.ftruncate(fd, length);
  }
  int fileSize(int fd, uint64_t& size) override {
    ++calls;
    return inner.fileSize(fd, size);
  }
  int setLock(int fd, short type, uint64_t start, uint64_t len) override {
    ++calls;
    return inner.setLock(fd, type, start, len);
  }
  int waitLock(int fd, short type, uint64_t start, uint64_t len) override {
    ++calls;
    return inner.waitLock(fd, type, start, len);
  }
  int getLock(int fd, struct flock& lock) override {
    ++calls;
    return inner.getLock(fd, lock);
  }
  const char* mapPrefix(int fd, size_t len) override { return inner.mapPrefix(fd, len); }
  char* mapForWriting(int fd, size_t len) override { return inner.mapForWriting(fd, len); }
  void unmapPrefix(const char* view, size_t len) override { inner.unmapPrefix(view, len); }
};

// Lock a random row, add to its balance, rename it, unlock: on the local path and on the network path
// (argument 1), with the system calls one such update makes.
void BM_RandomGotoLockedUpdate(benchmark::State& state) {
  ensureBigTable();
  const noravik::bench::AccessPathScope access(state.range(0));
  CallCounter counter;
  noravik::dbf::setFileBackend(&counter);
  auto t = Table::open(bigTable(), OpenMode::Shared);
  const int nombre = t->requireField("NOMBRE"), saldo = t->requireField("SALDO");
  const Value name("Nombre cambiado");
  std::mt19937 rng(7);
  constexpr uint32_t kUpdates = 200000;
  const int64_t before = counter.calls;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kUpdates; ++i) {
      const uint32_t r = 1 + rng() % kRows;
      t->goTo(r);
      t->lockRecord(r);
      t->setValue(saldo, Value(t->decimalAt(saldo) + Decimal(1)));
      t->setValue(nombre, name);
      t->unlockRecord(r);
    }
  }
  const int64_t updates = static_cast<int64_t>(state.iterations()) * kUpdates;
  state.counters["calls_per_update"] =
      static_cast<double>(counter.calls - before) / static_cast<double>(updates);
  t.reset();
  noravik::dbf::setFileBackend(nullptr);
  state.SetItemsProcessed(updates);
  state.counters["max_rss_MB"] = maxRssMb();
}

// A table CLAVE C10, NOTAS M made afresh with `rows` rows, each with a memo of 60 characters.
void makeMemoTable(const fs::path& path, uint32_t rows) {
  std::error_code ec;
  fs::remove(path, ec);
  fs::remove(fs::path(path).replace_extension(".fpt"), ec);
  auto t = Table::create(path, {{"CLAVE", 'C', 10, 0}, {"NOTAS", 'M', 0, 0}});
  for (uint32_t i = 1; i <= rows; ++i) {
    t->append();
    t->setValue("NOTAS", Value(std::string(60, 'n')));
  }
}

// Memo rewrites by a workstation in shared use: lock a random row, give it a longer or shorter
// memo, unlock; then every memo read back.
void BM_SharedMemoRewrite(benchmark::State& state) {
  const fs::path path = folder() / "memos.dbf";
  constexpr uint32_t kMemoRows = 10000, kRewrites = 5000;  // each one puts its memo on disk
  for (auto _ : state) {
    state.PauseTiming();
    makeMemoTable(path, kMemoRows);
    auto t = Table::open(path, OpenMode::Shared);
    const int notas = t->requireField("NOTAS");
    const Value shorter(std::string(40, 'a')), longer(std::string(200, 'b'));
    std::mt19937 rng(11);
    state.ResumeTiming();
    for (uint32_t i = 0; i < kRewrites; ++i) {
      const uint32_t r = 1 + rng() % kMemoRows;
      t->goTo(r);
      t->lockRecord(r);
      t->setValue(notas, i % 2 ? longer : shorter);
      t->unlockRecord(r);
    }
    size_t total = 0;
    for (uint32_t r = 1; r <= kMemoRows; ++r) {
      t->goTo(r);
      total += t->value(notas).asText().size();
    }
    benchmark::DoNotOptimize(total);
    state.counters["fpt_MB"] = static_cast<double>(fs::file_size(folder() / "memos.fpt")) / (1024.0 * 1024.0);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRewrites);
}

// One plain (shared, no transaction) change at a time, as a catalog edit makes it: the cost of putting
// a new memo on disk before the row that points to it, and of reusing freed blocks only once the row
// that freed them is on disk. Argument: 0 a field without memo (for comparison), 1 a new row with a
// memo, 2 a memo rewritten (longer, then shorter, so freed blocks are reused), 3 a memo emptied.
// Second argument: 1 the syncs made, 0 only counted (the difference is what ordering the writes
// costs: new memo blocks on disk before the row, freed blocks reused once the row is).
void BM_PlainMemoChange(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool synced = state.range(1) != 0;
  const fs::path path = folder() / "plain.dbf";
  constexpr uint32_t kTableRows = 2000, kChanges = 300;
  for (auto _ : state) {
    state.PauseTiming();
    makeMemoTable(path, kTableRows);
    noravik::bench::SyncCounter counter;
    counter.skip = !synced;
    noravik::dbf::setFileBackend(&counter);
    auto t = Table::open(path, OpenMode::Shared);
    const int clave = t->requireField("CLAVE"), notas = t->requireField("NOTAS");
    const Value shorter(std::string(40, 'a')), longer(std::string(200, 'b')), none{std::string()};
    std::mt19937 rng(5);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kChanges; ++i) {
      if (kind == 1) {
        const uint32_t r = t->append();
        t->setValue(notas, longer);
        t->unlockRecord(r);
        continue;
      }
      const uint32_t r = 1 + rng() % kTableRows;
      t->goTo(r);
      t->lockRecord(r);
      if (kind == 0) t->setValue(clave, Value(std::to_string(i)));
      if (kind == 2) t->setValue(notas, i % 2 ? shorter : longer);
      if (kind == 3) t->setValue(notas, none);
      t->unlockRecord(r);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.PauseTiming();
    t.reset();
    noravik::dbf::setFileBackend(nullptr);
    state.counters["us_per_change"] = seconds * 1e6 / kChanges;
    state.counters["syncs_per_change"] = static_cast<double>(counter.syncs) / kChanges;
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kChanges);
}

// A transaction that changes 10 rows of a shared table of 1,000 (one number each) and commits.
// Arguments: the path (0 local, 1 network forced), and 1 with syncs, 0 without.
void BM_TenRowTransaction(benchmark::State& state) {
  const noravik::bench::AccessPathScope access(state.range(0));
  const bool sync = state.range(1) != 0;
  const fs::path dir = folder() / "diez";
  fs::create_directories(dir);
  const fs::path path = dir / "saldos.dbf";
  {
    auto t = Table::create(path, {{"CLAVE", 'C', 10, 0}, {"SALDO", 'N', 14, 2}}, OpenMode::Exclusive,
                           {.replace = true});
    for (int i = 0; i < 1000; ++i) {
      t->append();
      t->setValue(1, Value(0));
    }
  }
  auto t = Table::open(path, OpenMode::Shared);
  std::mt19937 rng(3);
  for (auto _ : state) {
    noravik::dbf::Transaction tx(dir, {sync});
    tx.enlist(*t);
    for (int i = 0; i < 10; ++i) {
      const uint32_t r = 1 + static_cast<uint32_t>(i * 100) + rng() % 100;
      t->lockRecord(r);
      t->goTo(r);
      t->setValue(1, Value(t->decimalAt(1) + Decimal(1)));
    }
    t->unlockAll();
    tx.commit();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

// The save of a 200-line invoice: about 650 rows appended over six tables (document, lines, taxes,
// stock moves, payment, ledger) and 10 rows updated in two more (the folio counter, nine products),
// in one transaction. Argument: 1 with syncs, 0 without.
void BM_InvoiceSave(benchmark::State& state) {
  const bool sync = state.range(0) != 0;
  const fs::path dir = folder() / (sync ? "factura-sync" : "factura");
  fs::create_directories(dir);
  struct Spec {
    const char* name;
    int rows;
  };
  const Spec appended[] = {{"documentos", 1},    {"renglones", 200}, {"impuestos", 200},
                           {"movimientos", 200}, {"pagos", 1},       {"polizas", 48}};
  const std::vector<noravik::dbf::FieldSpec> fields = {{"FOLIO", 'N', 10, 0},
                                                       {"CLAVE", 'C', 20, 0},
                                                       {"CANTIDAD", 'N', 12, 4},
                                                       {"IMPORTE", 'N', 14, 2},
                                                       {"NOTAS", 'M', 0, 0}};
  std::vector<std::unique_ptr<Table>> tables;
  for (const Spec& s : appended)
    tables.push_back(
        Table::create(dir / (std::string(s.name) + ".dbf"), fields, OpenMode::Shared, {.replace = true}));
  for (const char* name : {"folios", "productos"}) {
    auto t = Table::create(dir / (std::string(name) + ".dbf"), fields, OpenMode::Shared, {.replace = true});
    for (int i = 0; i < 50; ++i) {
      t->append();
      t->setValue("CANTIDAD", Value(1000));
      t->unlockAll();
    }
    tables.push_back(std::move(t));
  }
  noravik::bench::SyncCounter counter;
  noravik::dbf::setFileBackend(&counter);
  // Reopened under the counting backend.
  std::vector<std::unique_ptr<Table>> open;
  for (auto& t : tables) {
    const fs::path p = t->path();
    t.reset();
    open.push_back(Table::open(p, OpenMode::Shared));
  }
  double commitSeconds = 0;
  int folio = 0, syncs = 0;
  const Value clave("PRODUCTO-0001"), nota("Factura de prueba con notas");
  for (auto _ : state) {
    ++folio;
    noravik::dbf::Transaction tx(dir, {sync});
    for (auto& t : open) tx.enlist(*t);
    for (size_t i = 0; i < std::size(appended); ++i) {
      Table& t = *open[i];
      for (int r = 0; r < appended[i].rows; ++r) {
        t.append();
        t.setValue(0, Value(folio));
        t.setValue(1, clave);
        t.setValue(2, Value(r + 1));
        t.setValue(3, Value(Decimal::fromParts(12345 + r, 2)));
        if (i == 0) t.setValue(4, nota);
      }
    }
    Table& folios = *open[6];
    folios.lockRecord(1);
    folios.goTo(1);
    folios.setValue(0, Value(folio));
    Table& products = *open[7];
    for (uint32_t r = 1; r <= 9; ++r) {
      products.lockRecord(r * 5);
      products.goTo(r * 5);
      products.setValue(2, Value(products.decimalAt(2) - Decimal(1)));
    }
    counter.syncs = 0;
    const auto start = std::chrono::steady_clock::now();
    tx.commit();
    commitSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    syncs = counter.syncs;
  }
  open.clear();
  noravik::dbf::setFileBackend(nullptr);
  state.counters["commit_ms"] = commitSeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["syncs_per_commit"] = syncs;
}

// A transaction of ten rows in a shared table: five appended, five updated. Argument: 1 with syncs,
// 0 without.
void BM_TenRowTransactionWithAppends(benchmark::State& state) {
  const bool sync = state.range(0) != 0;
  const fs::path path = folder() / (sync ? "diez-sync.dbf" : "diez.dbf");
  auto t = Table::create(path, {{"CLAVE", 'C', 10, 0}, {"SALDO", 'N', 14, 2}}, OpenMode::Shared,
                         {.replace = true});
  for (int i = 0; i < 5; ++i) {
    t->append();
    t->unlockAll();
  }
  int n = 0;
  for (auto _ : state) {
    noravik::dbf::Transaction tx(folder(), {sync});
    tx.enlist(*t);
    for (uint32_t r = 1; r <= 5; ++r) {
      t->lockRecord(r);
      t->goTo(r);
      t->setValue(1, Value(++n));
    }
    for (int i = 0; i < 5; ++i) {
      t->append();
      t->setValue(1, Value(++n));
    }
    tx.commit();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}

}  // namespace

BENCHMARK(BM_InvoiceSave)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_TenRowTransactionWithAppends)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->Iterations(2000);
BENCHMARK(BM_ExclusiveAppend)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_ScanSumExclusive)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanSumSharedReadAhead)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ScanSumSharedFresh)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_SharedAppendWithRecordLock)
    ->ArgsProduct({{0, 1}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_RandomGotoLockedUpdate)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_TenRowTransaction)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(300);
BENCHMARK(BM_SharedMemoRewrite)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainMemoChange)
    ->ArgsProduct({{0, 1, 2, 3}, {1, 0}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
