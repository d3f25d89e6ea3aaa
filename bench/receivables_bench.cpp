// The receivables on a company folder of 1,000 credit customers, each with 10 documents of 10
// movements (100,000 movements), one of them (the statement's) with 1,000 documents of 10 movements
// (10,000), and 5,000 invoices of one day. The folder is filled once per run, outside the measures;
// its indexes are built by the first opening, also outside them.
//   - statement: the report rows of the customer with 10,000 movements (the lists read the same).
//   - rebuild: "Ajustar Saldos" over every customer when nothing changed, on tables it opens (as the
//     customers window runs it) and on the ledger's open tables (as the statement page runs it), and
//     the ledger's dry run.
//   - daily cut: the fixed cut of the 5,000 invoices of the day, and its work table.
//   - posting: one captured payment, in its own transaction, with the disk syncs and without them
//     (a backend that counts them and skips them); the counter "syncs" is per posting.
//   - sales relation: the invoice history ("Relación de Ventas") of a customer with 2,000 invoices,
//     one a day, opened on its current month: the heap it holds while open and the peak resident
//     memory of its opening, in all and per invoice of the customer (offscreen).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <QApplication>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>

#include "bench_support.h"
#include "catalogs/customer_balance.h"
#include "data/dataset_open.h"
#include "data/installer.h"
#include "data/memdataset.h"
#include "data/structure_file.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "offscreen_main.h"
#include "platform/core/date.h"
#include "platform/dbf/file_io.h"
#include "platform/dbf/table.h"
#include "receivables/daily_cut.h"
#include "receivables/ledger.h"
#include "receivables/receivables_windows.h"
#include "receivables/reports.h"
#include "sync_counter.h"

namespace {

namespace fs = std::filesystem;
namespace data = noravik::data;
namespace dbf = noravik::dbf;
namespace core = noravik::core;
namespace rx = noravik::receivables;
using core::Decimal;
using core::Value;

constexpr int kCustomers = 1000;
constexpr int kDocuments = 10;
constexpr int kMovements = 10;  // a charge and nine payments
constexpr int kStatementDocuments = 1000;
constexpr int kCutInvoices = 5000;
const core::Date kDay(2026, 3, 1);
constexpr int kHistoryCustomer = kCustomers + 1;
constexpr int kHistoryInvoices = 2000;
// The working date of the history, its last invoice: its invoices come after every other.
const core::Date kHistoryDay(2032, 6, 20);

std::string key(int i) {
  return noravik::foundation::ZFILLZERO(Decimal(i), 6);
}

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

struct Fixture {
  noravik::bench::BenchFolder scratch{"receivables"};
  std::shared_ptr<data::TDataSource> source;
  std::unique_ptr<rx::ReceivablesLedger> ledger;
  noravik::bench::SyncCounter counter;

  Fixture() {
    noravik::foundation::resetAppData();
    noravik::foundation::ZSETAPPDATA("nClienteDigs", 6);
    dbf::setFileBackend(&counter);
    const data::StructureFile s = data::readStructureFile(NORAVIK_STRUCTURE_FILE, data::KeyWidths{6, 10, 6});
    if (!data::installData(scratch.path(), s, {}).installed) throw std::runtime_error("install");
    for (const auto& e : fs::directory_iterator(scratch.path()))
      if (e.path().extension() != ".dbf" && e.path().extension() != ".DBF" && e.path().extension() != ".fpt")
        fs::remove(e.path());
    Filler c(scratch.path() / "Clientes.dbf");
    Filler f(scratch.path() / "Facturas.dbf"), d(scratch.path() / "CxCDocs.dbf"),
        m(scratch.path() / "CuenxCob.dbf");
    int folio = 0;
    for (int i = 1; i <= kCustomers; ++i) {
      const int documents = i == 1 ? kStatementDocuments : kDocuments;
      c.row({{"CLAVE", key(i)},
             {"NOMBRE", "CLIENTE " + key(i)},
             {"STATUS", "A"},
             {"CREDITO", true},
             {"DIASCREDIT", 30},
             {"SALDO", Decimal(documents * 100)}});
      for (int n = 0; n < documents; ++n) {
        const std::string fo = key(++folio);
        const Value serie("A"), cliente(key(i));
        f.row({{"SERIE", serie},
               {"FOLIO", fo},
               {"CLIENTE", cliente},
               {"FECHA", kDay},
               {"FVENCE", kDay.addDays(30)},
               {"CONDICION", "R"},
               {"STATUS", "A"},
               {"TOTAL", Decimal(1000)},
               {"SALDO", Decimal(100)}});
        d.row({{"TIPO", "f"},
               {"SERIE", serie},
               {"FOLIO", fo},
               {"CLIENTE", cliente},
               {"CONDICION", "R"},
               {"APLICA", kDay},
               {"VENCE", kDay.addDays(30)},
               {"MONTO", Decimal(1000)},
               {"SALDO", Decimal(100)}});
        Decimal saldo(1000);
        m.row({{"TIPO", "f"},
               {"SERIE", serie},
               {"FOLIO", fo},
               {"CLIENTE", cliente},
               {"CONCEPTO", "01"},
               {"MOVTO", "C"},
               {"APLICA", kDay},
               {"VENCE", kDay.addDays(30)},
               {"MONTO", saldo},
               {"SALDO", saldo}});
        for (int p = 1; p < kMovements; ++p) {
          saldo -= Decimal(100);
          m.row({{"TIPO", "f"},
                 {"SERIE", serie},
                 {"FOLIO", fo},
                 {"CLIENTE", cliente},
                 {"CONCEPTO", "10"},
                 {"FOLIOMOVTO", key(folio * 10 + p)},
                 {"MOVTO", "A"},
                 {"APLICA", kDay.addDays(p)},
                 {"VENCE", kDay.addDays(p)},
                 {"MONTO", Decimal(100)},
                 {"SALDO", saldo}});
        }
      }
    }
    for (int n = 0; n < kCutInvoices; ++n)
      f.row({{"SERIE", "B"},
             {"FOLIO", key(n + 1)},
             {"CLIENTE", key(2 + n % 500)},
             {"FECHA", kDay.addDays(40)},
             {"CONDICION", n % 3 ? "C" : "R"},
             {"STATUS", n % 50 ? "A" : "C"},
             {"SUBTOTAL", Decimal(100)},
             {"IVA", Decimal(16)},
             {"TOTAL", Decimal(116)}});
    c.row({{"CLAVE", key(kHistoryCustomer)}, {"NOMBRE", "CLIENTE HISTORIA"}, {"STATUS", "A"}});
    for (int n = 0; n < kHistoryInvoices; ++n)
      f.row({{"SERIE", "H"},
             {"FOLIO", key(n + 1)},
             {"CLIENTE", key(kHistoryCustomer)},
             {"FECHA", kHistoryDay.addDays(-n)},
             {"CONDICION", n % 3 ? "C" : "R"},
             {"STATUS", n % 50 ? "A" : "C"},
             {"SUBTOTAL", Decimal(100)},
             {"IVA", Decimal(16)},
             {"TOTAL", Decimal(116)}});
  }

  void open() {
    if (ledger) return;
    source = std::make_shared<data::TDataSource>(scratch.path());
    ledger = std::make_unique<rx::ReceivablesLedger>(rx::LedgerTables::open(source), kDay.addDays(60));
  }
};
Fixture* run = nullptr;

void BM_Statement10000Movements(benchmark::State& state) {
  run->open();
  rx::ReceivablesReader reader(run->ledger->tables());
  size_t rows = 0;
  for (auto _ : state) rows = rx::statementRows(reader, key(1), kDay.addDays(60)).size();
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_RebuildNothingChanged(benchmark::State& state) {
  run->open();
  for (auto _ : state) {
    noravik::catalogs::ReceivableTables t = noravik::catalogs::ReceivableTables::open(run->scratch.path());
    auto walker = t.clientes->Clone();
    walker->OrdSetFocus("Clave", {}, false);
    benchmark::DoNotOptimize(noravik::catalogs::AjustarSaldos(*walker, t));
  }
}

// The same rebuild over the ledger's open tables, as the statement page runs it.
void BM_RebuildOnTheLedgersTables(benchmark::State& state) {
  run->open();
  for (auto _ : state) {
    noravik::catalogs::ReceivableTables t = run->ledger->rebuildTables();
    auto walker = t.clientes->Clone();
    walker->OrdSetFocus("Clave", {}, false);
    benchmark::DoNotOptimize(noravik::catalogs::AjustarSaldos(*walker, t));
  }
}

void BM_CheckInvariants(benchmark::State& state) {
  run->open();
  size_t differences = 0;
  for (auto _ : state) differences = run->ledger->checkInvariants().size();
  state.counters["differences"] = static_cast<double>(differences);
}

void BM_DailyCut5000(benchmark::State& state) {
  run->open();
  auto facturas = run->ledger->tables().facturas->Clone();
  rx::CutOptions cut;
  cut.fecha = cut.fechaFin = kDay.addDays(40);
  size_t rows = 0;
  for (auto _ : state) {
    rx::CutTotals totals;
    const auto cutRows = rx::DIARIOCORTEFIJO(*facturas, "FA", cut, &totals);
    data::TMemDataSet table;
    table.Field("Serie", Value(std::string()), 'C', 10);
    table.Field("Folio", Value(std::string()), 'C', 6);
    table.Field("Total", Value(Decimal(0)), 'N', 14, 2);
    data::TDBFDataSet& ds = table.Create();
    for (const auto& r : cutRows) {
      ds.FastAddNew();
      ds.FieldPut("Serie", r.serie);
      ds.FieldPut("Folio", r.folio);
      ds.FieldPut("Total", r.total);
      ds.FastUpdate();
    }
    rows = cutRows.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void posting(benchmark::State& state, bool skipSyncs) {
  run->open();
  std::mt19937 random(11);
  run->counter.skip = skipSyncs;
  const long before = run->counter.syncs;
  for (auto _ : state) {
    const int doc = 1 + static_cast<int>(random() % (kCustomers * kDocuments));
    run->ledger->capturePayment({"A", key(doc), "10", Decimal(1), {}, {}, "", "", 0});
  }
  run->counter.skip = false;
  state.counters["syncs"] = static_cast<double>(run->counter.syncs - before) /
                            static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}
void BM_PostingWithSyncs(benchmark::State& state) {
  posting(state, false);
}
void BM_PostingBesidesSyncs(benchmark::State& state) {
  posting(state, true);
}

// The process's resident high-water mark (VmHWM), in MB; `resetPeak` brings it down to what is
// resident now.
double peakResidentMb() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  return 0;
}
bool resetPeak() {
  std::FILE* refs = std::fopen("/proc/self/clear_refs", "w");
  return refs && std::fputs("5", refs) >= 0 && std::fclose(refs) == 0;
}

void BM_SalesRelation2000DocumentsMemory(benchmark::State& state) {
  run->open();
  double heldMb = 0, peakMb = 0;
  int shown = 0;
  for (auto _ : state) {
    ::malloc_trim(0);
    if (!resetPeak()) {
      state.SkipWithError("the resident high-water mark cannot be reset");
      return;
    }
    const double heapBefore = noravik::bench::heapMb(), residentBefore = noravik::bench::residentMb();
    {
      rx::TClientRelCompras page(run->source, key(kHistoryCustomer), kHistoryDay);
      page.show();
      QApplication::processEvents();
      shown = page.oBrw->model()->rowCount();
      heldMb = std::max(heldMb, noravik::bench::heapMb() - heapBefore);
    }
    QApplication::processEvents();
    peakMb = std::max(peakMb, peakResidentMb() - residentBefore);
  }
  state.counters["shown"] = shown;
  state.counters["held_MB"] = heldMb;
  state.counters["peak_MB"] = peakMb;
  state.counters["peak_KB_per_doc"] = peakMb * 1024.0 / kHistoryInvoices;
}

BENCHMARK(BM_Statement10000Movements)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RebuildNothingChanged)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RebuildOnTheLedgersTables)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CheckInvariants)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_DailyCut5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PostingWithSyncs)->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_PostingBesidesSyncs)->Unit(benchmark::kMillisecond)->Iterations(500);
BENCHMARK(BM_SalesRelation2000DocumentsMemory)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, run);
}
