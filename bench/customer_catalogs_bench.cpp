// The customers' catalog work on a company folder of 100,000 customers (keys of six digits), 5,000 of
// them with credit, each of those with 10 credit invoices and their receivable documents, and
// 200,000 movements (a charge and three payments per document). The folder is installed from the
// structure file and filled once per run, outside the measures; its index is built by the first
// opening, also outside them.
//   - CLIENTE_SEEK: one look-up of a random key, from a data set in the order by name.
//   - pick-list first page: a contains filter typed in the name column of the customer pick-list,
//     until its first page is read.
//   - "Ajustar Saldos": every credit customer, when one movement of each customer changed since the
//     last run (so every balance changes) and when nothing did.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "bench_support.h"
#include "catalogs/customer_balance.h"
#include "catalogs/customer_lookups.h"
#include "catalogs/customer_windows.h"
#include "data/dataset_open.h"
#include "data/installer.h"
#include "data/row_fields.h"
#include "data/structure_file.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "offscreen_main.h"
#include "platform/core/date.h"
#include "platform/dbf/table.h"
#include "sync_counter.h"

namespace {

namespace fs = std::filesystem;
namespace data = noravik::data;
namespace dbf = noravik::dbf;
namespace core = noravik::core;
namespace catalogs = noravik::catalogs;
using core::Decimal;
using core::Value;

constexpr int kCustomers = 100000;
constexpr int kCreditEvery = 20;  // 5,000 credit customers
constexpr int kDocuments = 10;    // per credit customer
constexpr int kPayments = 3;      // per document, after its charge

const char* const kFirst[] = {"GARCÍA",  "GÁLVEZ", "NÚÑEZ", "ÑANDÚ", "ÁVILA",
                              "ORDÓÑEZ", "PEÑA",   "LÓPEZ", "RUIZ",  "DÍAZ"};
const char* const kSecond[] = {"MARTÍNEZ", "IBÁÑEZ", "SOTO", "LUNA", "MORA", "PAZ", "REY", "ORTIZ"};

std::string key(int i) {
  return noravik::foundation::ZFILLZERO(Decimal(i), 6);
}

// Appends rows to a table written without its index (the first opening builds it).
class Filler {
 public:
  explicit Filler(const fs::path& file)
      : t_(dbf::Table::open(file, dbf::OpenOptions(dbf::OpenMode::Exclusive))) {}
  ~Filler() { t_->close(); }
  void row(std::initializer_list<std::pair<const char*, Value>> fields) {
    t_->append();
    for (const auto& [name, value] : fields) t_->setValue(t_->fieldIndex(name), value);
    t_->flushRecord();
  }

 private:
  std::unique_ptr<dbf::Table> t_;
};

// Counts the disk syncs and the time they take, and the record and range locks taken.
struct DiskCounter : noravik::bench::SyncCounter {
  std::chrono::nanoseconds syncTime{0};
  long locks = 0;
  int fsync(int fd) override {
    const auto start = std::chrono::steady_clock::now();
    const int rc = SyncCounter::fsync(fd);
    syncTime += std::chrono::steady_clock::now() - start;
    return rc;
  }
  int syncFolder(const char* path) override {
    const auto start = std::chrono::steady_clock::now();
    const int rc = SyncCounter::syncFolder(path);
    syncTime += std::chrono::steady_clock::now() - start;
    return rc;
  }
  int setLock(int fd, short type, uint64_t start, uint64_t len) override {
    ++locks;
    return FileBackend::setLock(fd, type, start, len);
  }
};

struct Fixture {
  DiskCounter disk;  // first, so that it outlives every file of the run
  noravik::bench::BenchFolder scratch{"customer-catalogs"};
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> clientes, mostrado;
  bool even = false;  // which amount the changed movements hold now

  Fixture() {
    dbf::setFileBackend(&disk);
    noravik::foundation::resetAppData();
    noravik::foundation::ZSETAPPDATA("nClienteDigs", 6);
    noravik::foundation::ZSETAPPDATA("CONFIG_ClaveMostrador", "1");
    const data::StructureFile s = data::readStructureFile(NORAVIK_STRUCTURE_FILE, data::KeyWidths{6, 10, 6});
    if (!data::installData(scratch.path(), s, {}).installed) throw std::runtime_error("install");
    for (const auto& e : fs::directory_iterator(scratch.path()))
      if (e.path().extension() != ".dbf" && e.path().extension() != ".DBF" && e.path().extension() != ".fpt")
        fs::remove(e.path());
    const core::Date day(2026, 3, 1);
    {
      Filler c(scratch.path() / "Clientes.dbf");
      for (int i = 2; i <= kCustomers; ++i) {
        const bool credit = i % kCreditEvery == 0;
        c.row({{"CLAVE", key(i)},
               {"NOMBRE", std::string(kFirst[i % 10]) + " " + kSecond[(i / 10) % 8] + " " +
                              std::to_string(i * 7919 % 1000003)},
               {"STATUS", "A"},
               {"CREDITO", credit},
               {"DIASCREDIT", credit ? 30 : 0},
               {"SALDO", Decimal(0)}});
      }
    }
    Filler f(scratch.path() / "Facturas.dbf"), d(scratch.path() / "CxCDocs.dbf"),
        m(scratch.path() / "CuenxCob.dbf");
    int folio = 0;
    for (int i = kCreditEvery; i <= kCustomers; i += kCreditEvery) {
      for (int n = 0; n < kDocuments; ++n) {
        const std::string fo = key(++folio);
        const Value serie("A"), cliente(key(i)), total(Decimal(1000));
        f.row({{"SERIE", serie},
               {"FOLIO", fo},
               {"CLIENTE", cliente},
               {"FECHA", day},
               {"CONDICION", "R"},
               {"STATUS", "A"},
               {"TOTAL", total},
               {"SALDO", total}});
        d.row({{"TIPO", "f"},
               {"SERIE", serie},
               {"FOLIO", fo},
               {"CLIENTE", cliente},
               {"CONDICION", "R"},
               {"APLICA", day},
               {"MONTO", total},
               {"SALDO", total}});
        m.row({{"TIPO", "f"},
               {"SERIE", serie},
               {"FOLIO", fo},
               {"CLIENTE", cliente},
               {"CONCEPTO", "01"},
               {"MOVTO", "C"},
               {"APLICA", day},
               {"MONTO", total}});
        for (int p = 1; p <= kPayments; ++p)
          m.row({{"TIPO", "f"},
                 {"SERIE", serie},
                 {"FOLIO", fo},
                 {"CLIENTE", cliente},
                 {"CONCEPTO", "10"},
                 {"MOVTO", "A"},
                 {"APLICA", day.addDays(p)},
                 {"MONTO", Decimal(100)}});
      }
    }
  }

  ~Fixture() { dbf::setFileBackend(nullptr); }

  void open() {
    if (clientes) return;
    source = std::make_shared<data::TDataSource>(scratch.path());
    clientes = data::ZDBUSE("Clientes", true, source);
    mostrado = data::ZDBUSE("Mostrado", true, source);
    // The other tables' indexes are built now, not in the first measure.
    for (const char* t : {"Facturas", "CxCDocs", "CuenxCob"}) data::ZDBUSE(t, true, source)->Close();
  }

  catalogs::RebuildSummary rebuild() {
    catalogs::ReceivableTables tables = catalogs::ReceivableTables::open(scratch.path());
    auto walker = clientes->Clone();
    walker->OrdSetFocus("Clave", {}, false);
    return catalogs::AjustarSaldos(*walker, tables);
  }

  // The first payment of every credit customer's first document takes another amount.
  void changeOneMovementPerCustomer() {
    even = !even;
    auto movs = data::ZDBUSE("CuenxCob", true, source);
    movs->OrdSetFocus("Cliente", {}, false);
    for (int i = kCreditEvery; i <= kCustomers; i += kCreditEvery) {
      movs->Seek(Value(key(i)));
      movs->Skip();
      movs->Edit();
      movs->FieldPut("MONTO", Decimal(even ? 101 : 100));
      movs->Update(true);
    }
    movs->Close();
  }
};
Fixture* run = nullptr;

void BM_ClienteSeek(benchmark::State& state) {
  run->open();
  data::TDBFDataSet& c = *run->clientes;
  c.OrdSetFocus("Nombre", {}, false);
  c.GoTop();
  std::mt19937 random(7);
  for (auto _ : state) {
    const std::string name =
        catalogs::CLIENTE_SEEK(c, run->mostrado.get(), key(2 + random() % (kCustomers - 1)));
    benchmark::DoNotOptimize(name);
  }
}

void BM_PickListFirstPage(benchmark::State& state) {
  run->open();
  int n = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto clone = run->clientes->Clone();
    clone->OrdSetFocus("Nombre", {}, false);
    catalogs::TQClientes pick;
    pick.oDataSet = clone;
    pick.New();
    pick.resize(900, 600);
    pick.show();
    QApplication::processEvents();
    state.ResumeTiming();
    pick.oDBBrowse1->Columns()[2].cFilterText = QString::fromUtf8(++n % 2 ? "ibáñez" : "peña soto");
    pick.oDBBrowse1->ApplyFilter();
    benchmark::DoNotOptimize(pick.oDBBrowse1->model()->data(pick.oDBBrowse1->model()->index(0, 2)));
    QApplication::processEvents();
    state.PauseTiming();
    pick.End();
    state.ResumeTiming();
  }
}

// The disk's share of the rebuilds measured: syncs, the milliseconds they took and the locks taken,
// per rebuild.
class DiskShare {
 public:
  explicit DiskShare(benchmark::State& state) : state_(state) {}
  void start() { before_ = {run->disk.syncs, run->disk.syncTime, run->disk.locks}; }
  void stop() {
    syncs_ += run->disk.syncs - before_.syncs;
    syncTime_ += run->disk.syncTime - before_.time;
    locks_ += run->disk.locks - before_.locks;
  }
  ~DiskShare() {
    const auto avg = benchmark::Counter::kAvgIterations;
    state_.counters["syncs"] = benchmark::Counter(static_cast<double>(syncs_), avg);
    state_.counters["sync_ms"] =
        benchmark::Counter(std::chrono::duration<double, std::milli>(syncTime_).count(), avg);
    state_.counters["locks"] = benchmark::Counter(static_cast<double>(locks_), avg);
  }

 private:
  struct Mark {
    long syncs;
    std::chrono::nanoseconds time;
    long locks;
  };
  benchmark::State& state_;
  Mark before_{};
  long syncs_ = 0, locks_ = 0;
  std::chrono::nanoseconds syncTime_{0};
};

void BM_AjustarSaldosEveryBalanceChanges(benchmark::State& state) {
  run->open();
  run->rebuild();  // the first run also writes the due dates; the measures start from a rebuilt folder
  DiskShare disk(state);
  for (auto _ : state) {
    state.PauseTiming();
    run->changeOneMovementPerCustomer();
    disk.start();
    state.ResumeTiming();
    const catalogs::RebuildSummary s = run->rebuild();
    state.PauseTiming();
    disk.stop();
    state.ResumeTiming();
    if (s.changed != s.customers) state.SkipWithError("a customer did not change");
  }
  state.counters["customers"] = kCustomers / kCreditEvery;
}

void BM_AjustarSaldosNothingChanges(benchmark::State& state) {
  run->open();
  run->rebuild();
  DiskShare disk(state);
  for (auto _ : state) {
    disk.start();
    const catalogs::RebuildSummary s = run->rebuild();
    disk.stop();
    if (s.changed != 0) state.SkipWithError("a customer changed");
  }
}

BENCHMARK(BM_ClienteSeek)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickListFirstPage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(BM_AjustarSaldosEveryBalanceChanges)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_AjustarSaldosNothingChanges)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, run);
}
