// A data set's rows, eight columns (CLAVE C10, NOMBRE C30, RFC C13, FECHA D, IMPORTE N12.2, IVA N12.2,
// TOTAL N12.2, PAGADO L), written as a grid export does: 100,000 (and 300,000) rows to an .xlsx
// workbook and 10,000 rows to PDF, offscreen. The tables are made once, outside the timed part. The
// counter heap_mb is what the heap grew by during the measure: it stays flat, whatever the rows, when
// they are streamed to the file rather than held. rss_mb is what resident memory grew by: it also
// counts the table's pages read through its mapping (about the table's size), which the system may
// drop at any time.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "bench_support.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/settings/appdata.h"
#include "offscreen_main.h"
#include "platform/dbf/table.h"
#include "ui/grid_excel.h"
#include "ui/grid_printer_report.h"

namespace {

namespace fs = std::filesystem;
using noravik::core::Date;
using noravik::core::Decimal;
namespace dbf = noravik::dbf;
namespace data = noravik::data;
namespace ui = noravik::ui;

// The scratch folder of the run, made once by the benchmark program's main.
struct OutputFolder : noravik::bench::BenchFolder {
  OutputFolder() : BenchFolder("ui-output") {}
};
OutputFolder* scratch = nullptr;

std::shared_ptr<data::TDBFDataSet> table(uint32_t rows) {
  static std::map<uint32_t, std::shared_ptr<data::TDBFDataSet>> made;
  if (auto it = made.find(rows); it != made.end()) return it->second;
  const fs::path folder = scratch->path() / std::to_string(rows);
  fs::create_directories(folder);
  {
    auto t = dbf::Table::create(folder / "VENTAS.dbf", {{"CLAVE", 'C', 10, 0},
                                                        {"NOMBRE", 'C', 30, 0},
                                                        {"RFC", 'C', 13, 0},
                                                        {"FECHA", 'D', 8, 0},
                                                        {"IMPORTE", 'N', 12, 2},
                                                        {"IVA", 'N', 12, 2},
                                                        {"TOTAL", 'N', 12, 2},
                                                        {"PAGADO", 'L', 1, 0}});
    for (uint32_t i = 1; i <= rows; ++i) {
      const Decimal importe = Decimal::fromParts((i * 7919) % 1000000, 2);
      const Decimal iva = (importe * Decimal::fromParts(16, 2)).round(2);
      t->append();
      t->setValue(0, noravik::bench::scatteredKey(i));
      t->setValue(1, "CLIENTE DE PRUEBA " + std::to_string(i % 997));
      t->setValue(2, std::string("XAXX010101000"));
      t->setValue(3, Date(2024, 1, 1).addDays(static_cast<int>(i % 365)));
      t->setValue(4, importe);
      t->setValue(5, iva);
      t->setValue(6, importe + iva);
      t->setValue(7, i % 3 == 0);
      t->flushRecord();
    }
    t->close();
  }
  auto source = std::make_shared<data::TDataSource>(folder);
  auto ds = data::TDBFDataSet::make(source, "VENTAS");
  ds->Create(true);
  made[rows] = ds;
  return ds;
}

std::vector<ui::OutputColumn> columns() {
  std::vector<ui::OutputColumn> out;
  for (const char* f : {"CLAVE", "NOMBRE", "RFC", "FECHA", "IMPORTE", "IVA", "TOTAL", "PAGADO"}) {
    ui::OutputColumn c;
    c.header = QString::fromLatin1(f);
    c.field = f;
    c.type = 'C';
    if (std::string(f) == "IMPORTE" || std::string(f) == "TOTAL") {
      c.total = true;
      c.picture = "9,999,999.99";
    }
    out.push_back(c);
  }
  return out;
}

void BM_GridToXlsx(benchmark::State& state) {
  auto ds = table(static_cast<uint32_t>(state.range(0)));
  const fs::path target = scratch->path() / "vista.xlsx";
  double grew = 0, heap = 0;
  for (auto _ : state) {
    const double before = noravik::bench::residentMb();
    const double heapBefore = noravik::bench::heapMb();
    auto rows = ui::gridOutput(*ds, columns());
    ui::exportGridToXlsx(*rows, target, {"Empresa", "Datos Exportados"});
    grew = noravik::bench::residentMb() - before;
    heap = noravik::bench::heapMb() - heapBefore;
  }
  state.counters["rss_mb"] = grew;
  state.counters["heap_mb"] = heap;
  state.counters["file_mb"] = static_cast<double>(fs::file_size(target)) / (1024.0 * 1024.0);
}

void BM_GridToPdf(benchmark::State& state) {
  auto ds = table(static_cast<uint32_t>(state.range(0)));
  const fs::path target = scratch->path() / "vista.PDF";
  int pages = 0;
  double grew = 0, heap = 0;
  for (auto _ : state) {
    const double before = noravik::bench::residentMb();
    const double heapBefore = noravik::bench::heapMb();
    auto rows = ui::gridOutput(*ds, columns());
    pages = ui::writeGridPdf(*rows, target, {});
    grew = noravik::bench::residentMb() - before;
    heap = noravik::bench::heapMb() - heapBefore;
  }
  state.counters["pages"] = pages;
  state.counters["rss_mb"] = grew;
  state.counters["heap_mb"] = heap;
}

BENCHMARK(BM_GridToXlsx)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GridToPdf)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The reading alone, for the share of the table walk in the export.
void BM_WalkOnly(benchmark::State& state) {
  auto ds = table(static_cast<uint32_t>(state.range(0)));
  double grew = 0, heap = 0;
  for (auto _ : state) {
    const double before = noravik::bench::residentMb();
    const double heapBefore = noravik::bench::heapMb();
    auto rows = ui::gridOutput(*ds, columns());
    std::vector<noravik::core::Value> row;
    uint64_t n = 0;
    for (rows->top(); rows->next(row);) ++n;
    benchmark::DoNotOptimize(n);
    grew = noravik::bench::residentMb() - before;
    heap = noravik::bench::heapMb() - heapBefore;
  }
  state.counters["rss_mb"] = grew;
  state.counters["heap_mb"] = heap;
}
BENCHMARK(BM_WalkOnly)->Arg(100000)->Arg(300000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, scratch);
}
