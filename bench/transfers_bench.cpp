// Transfers on an installed company folder with a stamped invoice of 200 lines:
//   - saving a transfer of the invoice's 200 lines (folio under the parameters' lock, header, CFDI
//     row, shipping address, lines) in one transaction, with the disk syncs, and without them (the
//     syncs counted but not made: the time of the save besides the journal's syncs);
//   - the same for 200 lines typed directly (each line's SAT keys checked against the catalogs).
// The counter "syncs" is per save.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "data/catsat_shipped.h"
#include "data/dataset_open.h"
#include "data/installer.h"
#include "data/structure_file.h"
#include "foundation/settings/appdata.h"
#include "invoices/invoice_store.h"
#include "platform/dbf/file_io.h"
#include "sales/sales_line.h"
#include "sync_counter.h"
#include "transfers/transfer_store.h"

namespace {

namespace data = noravik::data;
namespace dbf = noravik::dbf;
namespace core = noravik::core;
namespace tr = noravik::transfers;
namespace inv = noravik::invoices;
using core::Decimal;

constexpr int kLines = 200;

// Counts the syncs and makes none.
struct NoSyncs : noravik::bench::SyncCounter {
  // Shadows the base's own skip, which stays false: with this one false, each call goes through
  // SyncCounter, which counts the sync and makes it; with it true, the sync is counted here and 0
  // is returned without touching the disk.
  bool skip = false;
  int fsync(int fd) override {
    if (!skip) return SyncCounter::fsync(fd);
    ++syncs;
    return 0;
  }
  int syncFolder(const char* path) override {
    if (!skip) return SyncCounter::syncFolder(path);
    ++syncs;
    return 0;
  }
};

// One installed company, shared by every benchmark in the run: parameters with folio series, one
// customer, a 200-line invoice and the transfer store that saves against them.
struct Fixture {
  noravik::bench::BenchFolder scratch{"transfers"};
  std::shared_ptr<data::TDataSource> source;
  std::unique_ptr<tr::TransferStore> transfers;
  std::string folio;
  NoSyncs counter;

  Fixture() {
    noravik::foundation::resetAppData();
    noravik::foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
    noravik::foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
    noravik::foundation::ZSETAPPDATA("dFechadeTrabajo", core::Value(core::Date(2026, 6, 15)));
    data::installShippedSatFiles(scratch.path() / "catSAT", {});
    noravik::foundation::ZSETAPPDATA("DIR_CATSAT", (scratch.path() / "catSAT").string());
    // The counter becomes the engine's backend before the install, so every sync the tables ask
    // for from here on passes through it.
    dbf::setFileBackend(&counter);
    const data::StructureFile s = data::readStructureFile(NORAVIK_STRUCTURE_FILE, {});
    if (!data::installData(scratch.path(), s, {}).installed) throw std::runtime_error("install");
    source = data::CDX_DATASOURCE(scratch.path());
    // Folios start at "000000" for both the invoice series A and the transfer series T, since
    // saving an invoice or a transfer takes its folio from this row.
    auto p = data::ZDBUSE("Params", true, source);
    p->AddNew();
    p->FieldPut("SERIE", "A");
    p->FieldPut("FOLFACTURA", "000000");
    p->FieldPut("SERIETRAS", "T");
    p->FieldPut("FOLTRASLAD", "000000");
    p->Update(true);
    auto c = data::ZDBUSE("Clientes", true, source);
    c->AddNew();
    c->FieldPut("CLAVE", "00010");
    c->FieldPut("NOMBRE", "CLIENTE");
    c->Update(true);

    inv::InvoiceStoreOptions o;
    o.unitName = [](const std::string&) { return std::string("Pieza"); };
    inv::InvoiceStore invoices(source, o);
    inv::InvoiceDraft d;
    d.cliente = "00010";
    d.condicion = 'C';
    d.ivaTasa = Decimal::fromText("0.16");
    d.pago.concepto = "01 Efectivo";
    for (int i = 1; i <= kLines; ++i) {
      noravik::sales::SalesLine l = noravik::sales::PARTIDANUEVA(Decimal(10));
      l.codigo = "24101500";
      l.unidad = "H87";
      l.descripcion = "Artículo de prueba número " + std::to_string(i);
      l.precio = Decimal::fromText("12.35") * Decimal(i);
      l.tasaIVA = Decimal(16);
      d.doc.aPartidas.push_back(l);
    }
    d.doc.CalculaTotal();
    // The payment covers the whole total, so the invoice is saved as fully paid in cash.
    d.pago.monto = d.pago.recibido = d.doc.totals.total;
    folio = invoices.save(d).folio;
    // Gives the first CFDDocs row a fiscal folio, so the invoice reads as stamped and fromInvoice
    // has a uuid to relate.
    auto cfd = data::ZDBUSE("CFDDocs", true, source);
    cfd->GoTop();
    cfd->Edit();
    cfd->FieldPut("FOLFISCAL", "6F0C1C3A-0000-4000-8000-000000000001");
    cfd->Update(true);

    tr::TransferStoreOptions to;
    to.workingDate = core::Date(2026, 6, 15);
    transfers = std::make_unique<tr::TransferStore>(source, to);
  }
  // The store is dropped before the data sources are closed, and the backend is cleared last,
  // before the counter member it points to is destroyed.
  ~Fixture() {
    transfers.reset();
    noravik::foundation::ZDATASOURCECLOSEALL();
    dbf::setFileBackend(nullptr);
  }
  // Reads invoice A with the saved folio again on each call and copies its customer, folio, uuid
  // and lines into a new draft; the address callback fills CALLE on the shipping-address row.
  tr::TransferDraft fromInvoice() {
    const tr::SourceInvoice f = transfers->invoice("A", folio);
    tr::TransferDraft d;
    d.origen = tr::Origen::Factura;
    d.cliente = f.cliente;
    d.doctoSerie = f.serie;
    d.doctoFolio = f.folio;
    d.folFisRel = f.uuid;
    d.lines = f.lines;
    d.direccion = [](data::TDBFDataSet& row) { row.FieldPut("CALLE", "Av. Universidad 10"); };
    return d;
  }
  // 200 typed lines with the same SAT product and unit keys, no invoice behind them, so each
  // line's keys are checked against the catalogs during the save.
  tr::TransferDraft direct() {
    tr::TransferDraft d;
    d.cliente = "00010";
    for (int i = 1; i <= kLines; ++i)
      d.lines.push_back({"ART-" + std::to_string(i),
                         Decimal(3),
                         "Pieza",
                         "Artículo " + std::to_string(i),
                         "24101500",
                         "H87",
                         {}});
    return d;
  }
};

// Set by main before any benchmark runs; the benchmark functions reach the fixture only through
// it.
Fixture* run = nullptr;

// The draft is built and the sync count read while timing is paused, so only transfers->save is
// measured. The counter reports syncs per save: 30 iterations with 900 syncs in all give 30. The
// max with 1 avoids dividing by zero.
void save(benchmark::State& state, bool syncs, bool typed) {
  long made = 0;
  run->counter.skip = !syncs;
  for (auto _ : state) {
    state.PauseTiming();
    tr::TransferDraft d = typed ? run->direct() : run->fromInvoice();
    const long before = run->counter.syncs;
    state.ResumeTiming();
    run->transfers->save(d);
    made += run->counter.syncs - before;
  }
  // Syncs are made again after each benchmark, whatever the next one asks for.
  run->counter.skip = false;
  state.counters["syncs"] =
      static_cast<double>(made) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

void BM_SaveInvoiceTransferOf200LinesSynced(benchmark::State& state) {
  save(state, true, false);
}
void BM_SaveInvoiceTransferOf200LinesWithoutSyncs(benchmark::State& state) {
  save(state, false, false);
}
void BM_SaveDirectTransferOf200LinesWithoutSyncs(benchmark::State& state) {
  save(state, false, true);
}

BENCHMARK(BM_SaveInvoiceTransferOf200LinesSynced)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_SaveInvoiceTransferOf200LinesWithoutSyncs)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_SaveDirectTransferOf200LinesWithoutSyncs)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace

int main(int argc, char** argv) {
  // Built before the benchmarks start, so the install and the invoice stay out of every measure;
  // all three benchmarks save into the same folder, one after another.
  Fixture fixture;
  run = &fixture;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
