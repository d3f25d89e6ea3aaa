// Credit notes on an installed company folder with a stamped credit invoice of 200 lines at 16 % IVA
// and three notes on it already (a return of one unit a line, an amount, a percentage):
//   - loading the invoice into the note model (its lines with their tax rows, its CFDI and cash rows,
//     the earlier notes with their lines, the ceilings they leave);
//   - saving a return of one unit of every line (the invoice and the notes read again under the
//     invoice's lock, folio, note, CFDI and cash rows, the invoice's credit, the receivable's
//     movement and balances, lines with their tax rows, document taxes) in one synced transaction.
//     The counter "syncs" is per save.
#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "credit_notes/credit_note_store.h"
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
namespace cn = noravik::credit_notes;
namespace inv = noravik::invoices;
using core::Decimal;

constexpr int kLines = 200;

struct Fixture {
  noravik::bench::BenchFolder scratch{"credit_notes"};
  std::shared_ptr<data::TDataSource> source;
  std::unique_ptr<cn::CreditNoteStore> notes;
  std::string folio;
  noravik::bench::SyncCounter counter;

  Fixture() {
    noravik::foundation::resetAppData();
    noravik::foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
    noravik::foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
    noravik::foundation::ZSETAPPDATA("dFechadeTrabajo", core::Value(core::Date(2026, 6, 15)));
    dbf::setFileBackend(&counter);
    const data::StructureFile s = data::readStructureFile(NORAVIK_STRUCTURE_FILE, {});
    if (!data::installData(scratch.path(), s, {}).installed) throw std::runtime_error("install");
    source = data::CDX_DATASOURCE(scratch.path());
    auto p = data::ZDBUSE("Params", true, source);
    p->AddNew();
    p->FieldPut("SERIE", "A");
    p->FieldPut("FOLFACTURA", "000000");
    p->FieldPut("FOLNOTACRD", "000000");
    p->Update(true);
    auto c = data::ZDBUSE("Clientes", true, source);
    c->AddNew();
    c->FieldPut("CLAVE", "00010");
    c->FieldPut("NOMBRE", "CLIENTE");
    c->FieldPut("CREDITO", true);
    c->Update(true);

    inv::InvoiceStoreOptions o;
    o.unitName = [](const std::string&) { return std::string("Pieza"); };
    inv::InvoiceStore invoices(source, o);
    inv::InvoiceDraft d;
    d.cliente = "00010";
    d.condicion = 'R';
    d.ivaTasa = Decimal::fromText("0.16");
    d.pago.concepto = "99 Por definir";
    for (int i = 1; i <= kLines; ++i) {
      noravik::sales::SalesLine l = noravik::sales::PARTIDANUEVA(Decimal(1000));
      l.codigo = "01010101";
      l.unidad = "H87";
      l.descripcion = "Artículo de prueba número " + std::to_string(i);
      l.precio = Decimal::fromText("12.35") * Decimal(i);
      l.tasaIVA = Decimal(16);
      d.doc.aPartidas.push_back(l);
    }
    d.doc.CalculaTotal();
    folio = invoices.save(d).folio;
    auto cfd = data::ZDBUSE("CFDDocs", true, source);
    cfd->GoTop();
    cfd->Edit();
    cfd->FieldPut("FOLFISCAL", "6F0C1C3A-0000-4000-8000-000000000001");
    cfd->Update(true);

    cn::CreditNoteStoreOptions no;
    no.workingDate = core::Date(2026, 6, 15);
    notes = std::make_unique<cn::CreditNoteStore>(source, no);
    cn::CreditNoteDraft ret = returnDraft();
    notes->save(ret);
    cn::CreditNoteDraft amount = draft(cn::NoteKind::Monto);
    amount.model.setMonto(Decimal(500));
    notes->save(amount);
    cn::CreditNoteDraft percent = draft(cn::NoteKind::Porcentaje);
    percent.model.setPorcentaje(Decimal(2));
    notes->save(percent);
  }
  ~Fixture() {
    notes.reset();
    noravik::foundation::ZDATASOURCECLOSEALL();
    dbf::setFileBackend(nullptr);
  }
  cn::CreditNoteDraft draft(cn::NoteKind kind) {
    cn::CreditNoteDraft d;
    d.model = cn::CreditNoteModel(notes->invoice("A", folio), kind);
    d.cliente = "00010";
    return d;
  }
  // One unit of every line returned.
  cn::CreditNoteDraft returnDraft() {
    cn::CreditNoteDraft d = draft(cn::NoteKind::Devolucion);
    for (size_t i = 0; i < d.model.lines().size(); ++i) d.model.setCantidad(i, Decimal(1));
    return d;
  }
};

Fixture* run = nullptr;

void BM_LoadInvoiceWithThreeNotes(benchmark::State& state) {
  for (auto _ : state) {
    cn::CreditNoteModel m(run->notes->invoice("A", run->folio), cn::NoteKind::Devolucion);
    benchmark::DoNotOptimize(m.totals().total);
  }
}

void BM_SaveReturnOf200LinesSynced(benchmark::State& state) {
  long syncs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    cn::CreditNoteDraft d = run->returnDraft();
    const long before = run->counter.syncs;
    state.ResumeTiming();
    run->notes->save(d);
    syncs += run->counter.syncs - before;
  }
  state.counters["syncs"] =
      static_cast<double>(syncs) / static_cast<double>(std::max<int64_t>(state.iterations(), 1));
}

BENCHMARK(BM_LoadInvoiceWithThreeNotes)->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_SaveReturnOf200LinesSynced)->Unit(benchmark::kMillisecond)->Iterations(30);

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
