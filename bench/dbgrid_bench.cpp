// The data grid over a data set of 100,000 and 1,000,000 rows (CLAVE C10 zero-filled, NUMERO N7,
// NOMBRE C30, IMPORTE N12.2) in the order of a tag on CLAVE, offscreen. Each table is made once per
// run in a temporary folder, outside the timed part. Every measure includes painting the grid.
// The counter rss_mb is the process's resident memory after the measure, grid_rss_mb what it grew by
// since the data set was open (the grid's share, with the index pages its moves touched), grid_heap_mb
// the heap in use it added; grid_held_rows the rows the grid's model holds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>

#include "bench_support.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/settings/appdata.h"
#include "offscreen_main.h"
#include "platform/dbf/table.h"
#include "ui/dbbrowse.h"

namespace {

namespace fs = std::filesystem;
using noravik::core::Decimal;
namespace dbf = noravik::dbf;
namespace data = noravik::data;
namespace ui = noravik::ui;

std::string clave(uint32_t i) {
  return noravik::bench::scatteredKey(i);
}

struct Opened;

// What one run keeps between measures, owned by main() inside the application's lifetime: the grids
// are widgets and must go before the application, and the data sets (with their temporary index
// files) before the scratch folder is removed.
struct Run {
  noravik::bench::BenchFolder scratch{"dbgrid"};
  std::map<uint32_t, std::unique_ptr<Opened>> opened;
};
Run* run = nullptr;

const fs::path& folder() {
  return run->scratch.path();
}

// The table of `rows` rows, made on first use.
std::string tableFor(uint32_t rows) {
  const std::string name = "MUESTRA" + std::to_string(rows / 1000);
  const fs::path file = folder() / (name + ".dbf");
  if (fs::exists(file)) return name;
  auto t = dbf::Table::create(
      file, {{"CLAVE", 'C', 10, 0}, {"NUMERO", 'N', 7, 0}, {"NOMBRE", 'C', 30, 0}, {"IMPORTE", 'N', 12, 2}});
  std::mt19937 rng(42);
  static const char* names[] = {"Ana López", "José Martínez", "Núñez García", "Ávila Ordóñez", "Peña Ibáñez"};
  for (uint32_t i = 1; i <= rows; ++i) {
    t->append();
    t->setValue(0, clave(i));
    t->setValue(1, Decimal(static_cast<long long>(i)));
    t->setValue(2, std::string(names[rng() % 5]) + " " + std::to_string(rng() % 1000));
    t->setValue(3, Decimal::fromParts(static_cast<long long>(rng() % 10000000), 2));
    t->flushRecord();
  }
  t->close();
  return name;
}

// A data set over the table in CLAVE order and a grid window, kept for the run.
struct Opened {
  explicit Opened(uint32_t rows) {
    noravik::foundation::resetAppData();
    const std::string name = tableFor(rows);
    source = std::make_shared<data::TDataSource>(folder());
    dataSet = data::TDBFDataSet::make(source, name);
    dataSet->Create(true);
    dataSet->AddTag("CLAVE", "CLAVE", "!Deleted()");
    dataSet->OrdSetFocus("CLAVE");
    before = noravik::bench::residentMb();  // the data set open, its tag built: what the grid adds is
                                            // measured from here
    heapBefore = noravik::bench::heapMb();
    grid = std::make_unique<ui::TDBBrowse>();
    grid->resize(900, 600);
    grid->show();
    QApplication::processEvents();
  }
  void paint() { benchmark::DoNotOptimize(grid->viewport()->grab()); }
  void key(int k, Qt::KeyboardModifiers mods = {}) {
    QKeyEvent press(QEvent::KeyPress, k, mods);
    QApplication::sendEvent(grid.get(), &press);
  }
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> dataSet;
  std::unique_ptr<ui::TDBBrowse> grid;
  double before = 0;
  double heapBefore = 0;
};

Opened& opened(uint32_t rows) {
  auto& o = run->opened[rows];
  if (!o) o = std::make_unique<Opened>(rows);
  return *o;
}

void counters(benchmark::State& state, Opened& o) {
  state.counters["rss_mb"] = noravik::bench::residentMb();
  state.counters["grid_rss_mb"] = noravik::bench::residentMb() - o.before;
  state.counters["grid_heap_mb"] = noravik::bench::heapMb() - o.heapBefore;
  state.counters["grid_held_rows"] = o.grid->browseModel()->heldRows();
  state.counters["rows"] = o.grid->browseModel()->totalRows();
}

void BM_FirstPageShown(benchmark::State& state) {
  Opened& o = opened(static_cast<uint32_t>(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    o.grid->Free();
    o.dataSet->GoTop();
    state.ResumeTiming();
    o.grid->SetDataSet(o.dataSet);
    o.paint();
  }
  counters(state, o);
}

void BM_JumpToLastRow(benchmark::State& state) {
  Opened& o = opened(static_cast<uint32_t>(state.range(0)));
  if (!o.grid->Cursor()) o.grid->SetDataSet(o.dataSet);
  for (auto _ : state) {
    state.PauseTiming();
    o.grid->GoTop();
    o.paint();
    state.ResumeTiming();
    o.key(Qt::Key_End);
    o.paint();
  }
  counters(state, o);
}

void BM_PageDown(benchmark::State& state) {
  Opened& o = opened(static_cast<uint32_t>(state.range(0)));
  if (!o.grid->Cursor()) o.grid->SetDataSet(o.dataSet);
  std::mt19937 rng(7);
  const int count = o.grid->browseModel()->totalRows();
  for (auto _ : state) {
    state.PauseTiming();
    o.grid->GoToRow(1 + rng() % static_cast<uint32_t>(count - 100));
    o.paint();
    state.ResumeTiming();
    o.key(Qt::Key_PageDown);
    o.paint();
  }
  counters(state, o);
}

void BM_IncrementalSeek(benchmark::State& state) {
  Opened& o = opened(static_cast<uint32_t>(state.range(0)));
  if (!o.grid->Cursor()) o.grid->SetDataSet(o.dataSet);
  std::mt19937 rng(11);
  const uint32_t rows = static_cast<uint32_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    o.grid->ClearSeek();
    const std::string key = clave(1 + rng() % rows).substr(0, 7);
    state.ResumeTiming();
    // The seek of the whole typed text, as the last key of a typed run does it.
    if (!o.grid->Seek(QString::fromStdString(key))) state.SkipWithError("not found");
    o.paint();
  }
  counters(state, o);
}

BENCHMARK(BM_FirstPageShown)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JumpToLastRow)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PageDown)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IncrementalSeek)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, run);
}
