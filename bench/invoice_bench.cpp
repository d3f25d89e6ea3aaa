// The invoice save on an installed company folder: a credit invoice of 200 lines at 16 % IVA (every
// row: folio, header, CFDI row, cash row, receivable, lines with their tax rows, document taxes) in
// one transaction, synced to disk. The counter "syncs" is per save. The folder's indexes are built
// before the measures.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "data/dataset_open.h"
#include "data/installer.h"
#include "data/structure_file.h"
#include "foundation/settings/appdata.h"
#include "invoices/invoice_store.h"
#include "platform/dbf/file_io.h"
#include "sales/sales_line.h"
#include "sync_counter.h"

namespace {

namespace data = noravik::data;
namespace dbf = noravik::dbf;
namespace core = noravik::core;
namespace inv = noravik::invoices;
using core::Decimal;

constexpr int kLines = 200;

// Owns everything the measures share, built once in main() before the benchmarks run. The scratch
// folder is declared first, so it is destroyed last, after the store and data source that use its
// files.
struct Fixture {
  noravik::bench::BenchFolder scratch{"invoice"};
  std::shared_ptr<data::TDataSource> source;
  std::unique_ptr<inv::InvoiceStore> store;
  inv::InvoiceDraft draft;
  // Installed as the file backend in the constructor, so the file access of the install, the
  // warm-up save and the timed saves all goes through it, and its syncs field keeps one running
  // total.
  noravik::bench::SyncCounter counter;

  Fixture() {
    noravik::foundation::resetAppData();
    noravik::foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
    noravik::foundation::ZSETAPPDATA("dFechadeTrabajo", core::Value(core::Date(2026, 6, 15)));
    // Set before the install so that no file is touched outside the counter.
    dbf::setFileBackend(&counter);
    const data::StructureFile s = data::readStructureFile(NORAVIK_STRUCTURE_FILE, {});
    if (!data::installData(scratch.path(), s, {}).installed) throw std::runtime_error("install");
    source = data::CDX_DATASOURCE(scratch.path());
    auto p = data::ZDBUSE("Params", true, source);
    p->AddNew();
    p->FieldPut("SERIE", "A");
    p->FieldPut("FOLFACTURA", "000000");
    p->Update(true);
    auto c = data::ZDBUSE("Clientes", true, source);
    c->AddNew();
    c->FieldPut("CLAVE", "00010");
    c->FieldPut("NOMBRE", "CLIENTE");
    c->FieldPut("CREDITO", true);
    c->Update(true);
    inv::InvoiceStoreOptions o;
    o.unitName = [](const std::string&) { return std::string("Pieza"); };
    store = std::make_unique<inv::InvoiceStore>(source, o);

    draft.cliente = "00010";
    draft.condicion = 'R';
    draft.ivaTasa = Decimal::fromText("0.16");
    draft.pago.concepto = "99 Por definir";
    // Line i has quantity 1 + i % 7 and price 12.35 × i. For example, i = 6 gives 7 × 74.10, and i
    // = 7 wraps back to quantity 1 at 86.45.
    for (int i = 1; i <= kLines; ++i) {
      noravik::sales::SalesLine l = noravik::sales::PARTIDANUEVA(Decimal(1 + i % 7));
      l.codigo = "01010101";
      l.unidad = "H87";
      l.descripcion = "Artículo de prueba número " + std::to_string(i);
      l.precio = Decimal::fromText("12.35") * Decimal(i);
      l.tasaIVA = Decimal(16);
      draft.doc.aPartidas.push_back(l);
    }
    // Totals are computed once on the template. Every iteration copies the already-totalled draft.
    draft.doc.CalculaTotal();
    // The save works on a copy, so the fixture's draft stays as built, whatever save does to the
    // draft it is given.
    inv::InvoiceDraft warm = draft;
    store->save(warm);  // builds the indexes outside the measures
  }
  // The store goes first, then every open data source, and the backend is cleared while the
  // counter still exists.
  ~Fixture() {
    store.reset();
    noravik::foundation::ZDATASOURCECLOSEALL();
    dbf::setFileBackend(nullptr);
  }
};

Fixture* run = nullptr;

void BM_Save200LinesSynced(benchmark::State& state) {
  // The counter already holds the warm-up save's syncs, so only the growth during this run is
  // divided out.
  const long before = run->counter.syncs;
  for (auto _ : state) {
    // The copy is made inside the timed part, so its cost is part of each measure.
    inv::InvoiceDraft d = run->draft;
    run->store->save(d);
  }
  // std::max guards the division when the run has no iterations.
  state.counters["syncs"] = static_cast<double>(run->counter.syncs - before) /
                            static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

BENCHMARK(BM_Save200LinesSynced)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  Fixture fixture;
  run = &fixture;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
