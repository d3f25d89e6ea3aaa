// The invoice register opened offscreen over a company folder of 100,000 invoices (one line and one
// CFDI row each, the last ones dated on the working day): the window built, its first page shown
// and the lines pane filled for the current invoice. The folder is made once, outside the timed part.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdio>
#include <string>

#include "bench_support.h"
#include "data/datasource_dbf.h"
#include "data/index_catalogue.h"
#include "data/installer.h"
#include "data/reindex_service.h"
#include "data/structure_file.h"
#include "foundation/settings/appdata.h"
#include "invoices/facturas_register.h"
#include "offscreen_main.h"
#include "platform/dbf/table.h"

namespace {

using namespace noravik;
namespace fs = std::filesystem;
using core::Decimal;
using core::Value;

constexpr uint32_t kInvoices = 100000;
// The last invoices are dated on this day. BM_OpenRegister also sets it as the working date.
const core::Date kWorkingDay(2026, 12, 14);

// Pads to six digits, for example 42 → "000042". The 16-byte buffer holds any uint32_t, whose
// widest value has ten digits.
std::string folio6(uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06u", n);
  return buf;
}

// The scratch folder is declared before folder, so folder can be computed from it. The folder is
// filled through raw tables and indexed once, before the data source over it is made.
struct Company {
  bench::BenchFolder scratch{"invoice-register"};
  fs::path folder = scratch.path() / "Datos";
  std::shared_ptr<data::TDataSource> source;

  Company() {
    fs::create_directories(folder);
    const data::StructureFile structure =
        data::readStructureFile(fs::path(NORAVIK_SOURCE_DIR) / "resources" / "Instalar.Tolv", {});
    if (!data::installData(folder, structure, {}).installed) throw std::runtime_error("install failed");
    auto facturas = dbf::Table::open(folder / "Facturas.dbf");
    auto lines = dbf::Table::open(folder / "FactPar.dbf");
    auto cfd = dbf::Table::open(folder / "CFDDocs.dbf");
    auto caja = dbf::Table::open(folder / "CajaPago.dbf");
    for (uint32_t i = 1; i <= kInvoices; ++i) {
      const std::string folio = folio6(i);
      // 300 invoices a day back from the working day.
      const core::Date fecha = kWorkingDay.addDays(-static_cast<long>((kInvoices - i) / 300));
      // Totals run from 116 to 165, for example i = 50 → 116 and i = 49 → 165, with IVA fixed at
      // 16 and the subtotal the rest.
      const Decimal total(116 + static_cast<int>(i % 50));
      facturas->append();
      facturas->setValue("SERIE", Value("A"));
      facturas->setValue("FOLIO", Value(folio));
      facturas->setValue("FECHA", Value(fecha));
      facturas->setValue("HORA", Value("10:30:00"));
      facturas->setValue("CLIENTE", Value("00002"));
      facturas->setValue("CONDICION", Value("C"));
      facturas->setValue("STATUS", Value("A"));
      facturas->setValue("CFDTIPO", Value("2"));
      facturas->setValue("PROCEDE", Value("D"));
      facturas->setValue("SUBTOTAL", Value(total - Decimal(16)));
      facturas->setValue("IVA", Value(Decimal(16)));
      facturas->setValue("TOTAL", Value(total));
      // Every seventh invoice has a zero CAJAPAGO and IMPRESO false. A CajaPago row is still
      // appended for every invoice.
      facturas->setValue("CAJAPAGO", Value(i % 7 == 0 ? Decimal() : total));
      facturas->setValue("IMPRESO", Value(i % 7 != 0));
      facturas->flushRecord();
      lines->append();
      lines->setValue("SERIE", Value("A"));
      lines->setValue("FOLIO", Value(folio));
      lines->setValue("PARTIDA", Value("    1"));
      lines->setValue("CODIGO", Value("TORNILLO"));
      lines->setValue("DESCRIP", Value("Tornillos de acero"));
      lines->setValue("CANTIDAD", Value(Decimal(2)));
      // Quantity 2 at half the total, so the line's amount equals the invoice total.
      lines->setValue("PRECIO", Value(total / Decimal(2)));
      lines->setValue("IVA", Value(Decimal(16)));
      lines->flushRecord();
      cfd->append();
      cfd->setValue("SERIE", Value("A"));
      cfd->setValue("FOLIO", Value(folio));
      cfd->setValue("COMPROBANT", Value("I"));
      cfd->setValue("CFDTIPO", Value("2"));
      cfd->flushRecord();
      caja->append();
      caja->setValue("TIPODOC", Value("f"));
      caja->setValue("SERIE", Value("A"));
      caja->setValue("FOLIO", Value(folio));
      caja->setValue("CONCEPTO", Value("01: Efectivo"));
      caja->setValue("MONTO", Value(total));
      caja->flushRecord();
    }
    // The rows are written and the files closed before MKREINDEX builds each table's indexes from
    // its catalogue definition.
    facturas->close();
    lines->close();
    cfd->close();
    caja->close();
    for (const char* table : {"Facturas", "FactPar", "CFDDocs", "CajaPago"})
      data::MKREINDEX(*data::indexDefinition(table), folder);
    // Made only after the indexes exist, so the register opens over an indexed folder.
    source = std::make_shared<data::TDataSource>(folder);
  }
};

Company* current = nullptr;

void BM_OpenRegister(benchmark::State& state) {
  foundation::ZSETAPPDATA("dFechadeTrabajo", kWorkingDay);
  // The payment forms' names the list shows come from the shipped SAT catalogs.
  foundation::ZSETAPPDATA("DIR_CATSAT",
                          (fs::path(NORAVIK_SOURCE_DIR) / "resources" / "catsat").string() + "/");
  size_t lines = 0;
  uint64_t rows = 0;
  for (auto _ : state) {
    // The timed part is the window's construction, New, showing it and handling the pending
    // events.
    auto w = std::make_unique<invoices::TFacturas>(current->source);
    w->New(nullptr);
    w->resize(1280, 720);
    w->show();
    QApplication::processEvents();
    // Every invoice has exactly one line, so a filled pane holds 1. This is checked after the loop
    // on the last iteration's value.
    lines = w->oBrwPartidas->Array().asArray().size();
    rows = w->oDBBrowse1->browseModel()->totalRows();
    // Destroying the window is outside the measure. processEvents lets any deferred deletions run
    // before the next iteration.
    state.PauseTiming();
    w.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  if (lines != 1) state.SkipWithError("the lines pane is not filled");
  state.counters["invoices"] = kInvoices;
  state.counters["rows_on_tab"] = static_cast<double>(rows);
}
BENCHMARK(BM_OpenRegister)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

int main(int argc, char** argv) {
  // The pointer is handed over by name for the offscreen runner to use with the company it sets
  // up.
  return noravik::bench::runOffscreenBenchmarks(argc, argv, current);
}
