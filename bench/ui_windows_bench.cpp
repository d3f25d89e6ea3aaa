// The base windows over a receivables table of 1,000,000 rows (CxCDocs: SERIE, FOLIO, CLIENTE,
// APLICA, MONTO; three tags from the index catalogue), offscreen. The table and its index are made once
// per run, outside the timed part. Measures: a catalog window opened and shown (its first page painted),
// a change of the tab over the grid (another tag), the total of the amount column (rows/s), and the
// purge of the recycle bin with a tenth of the rows deleted (pack and index rebuild included).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "bench_support.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "offscreen_main.h"
#include "platform/core/date.h"
#include "platform/dbf/table.h"
#include "ui/cat_maintenance.h"
#include "ui/user_rights.h"

namespace {

namespace fs = std::filesystem;
using noravik::core::Date;
using noravik::core::Decimal;
namespace dbf = noravik::dbf;
namespace data = noravik::data;
namespace ui = noravik::ui;
namespace nf = noravik::foundation;

constexpr uint32_t kRows = 1000000;

class Supervisor : public ui::UserRights {
 public:
  std::string userName() const override { return "SUPERVISOR"; }
  int level() const override { return 5; }
  bool isSupervisor() const override { return true; }
  bool itemEnabled(int) const override { return true; }
};

void makeTable(const fs::path& folder) {
  auto t = dbf::Table::create(folder / "CxCDocs.dbf", {{"SERIE", 'C', 10, 0},
                                                       {"FOLIO", 'C', 6, 0},
                                                       {"CLIENTE", 'C', 5, 0},
                                                       {"APLICA", 'D', 8, 0},
                                                       {"MONTO", 'N', 14, 2}});
  const Date first(2025, 1, 1);
  for (uint32_t i = 1; i <= kRows; ++i) {
    t->append();
    t->setValue(0, std::string(i % 2 ? "A" : "B"));
    t->setValue(1, noravik::bench::scatteredKey(i).substr(4));
    t->setValue(2, noravik::bench::scatteredKey(i * 13).substr(5));
    t->setValue(3, first.addDays(static_cast<int>(i % 365)));
    t->setValue(4, Decimal::fromParts(static_cast<long long>(i % 100000), 2));
    t->flushRecord();
  }
  t->close();
}

// A catalog window over the table: the grid in the order of the first tag, with a second tab for the
// customers' order.
std::unique_ptr<ui::ZCatMaintenance> openWindow(const std::shared_ptr<data::TDBFDataSet>& startup) {
  auto w = std::make_unique<ui::ZCatMaintenance>();
  w->setWindowTitle(QStringLiteral("Cartera"));
  w->oDataSet = startup->Clone();
  w->New();
  w->AddTab(QStringLiteral("Folios"), {"Folios", {}, {}});
  w->AddTab(QStringLiteral("Clientes"), {"Cliente", {}, {}});
  w->TabIndexsChange(0);
  w->resize(1100, 700);
  w->show();
  QApplication::processEvents();
  return w;
}

struct Run {
  noravik::bench::BenchFolder scratch{"ui-windows"};
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> startup;
  Run() {
    nf::resetAppData();
    makeTable(scratch.path());
    source = std::make_shared<data::TDataSource>(scratch.path());
    startup = data::TDBFDataSet::make(source, "CxCDocs");
    startup->Create(true);  // builds the index once
  }
};
Run* run = nullptr;

void paint(QWidget& w) {
  benchmark::DoNotOptimize(w.grab());
}

void BM_CatalogWindowShown(benchmark::State& state) {
  for (auto _ : state) {
    auto w = openWindow(run->startup);
    paint(*w);
    state.PauseTiming();
    w.reset();
    state.ResumeTiming();
  }
}

void BM_TabChange(benchmark::State& state) {
  auto w = openWindow(run->startup);
  int tab = 0;
  for (auto _ : state) {
    tab = 1 - tab;
    w->TabIndexsChange(tab);
    paint(*w->oDBBrowse1);
  }
}

void BM_ColumnTotal(benchmark::State& state) {
  auto w = openWindow(run->startup);
  for (auto _ : state)
    if (!w->ColAccounting(4)) state.SkipWithError("no total");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}

// Each run purges a fresh copy of the table with every tenth row deleted.
void BM_PurgeTenthDeleted(benchmark::State& state) {
  ui::installUserRights(std::make_shared<Supervisor>());
  auto yes = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) {
    nf::MsgAnswer a;
    a.option = 1;
    return a;
  });
  for (auto _ : state) {
    state.PauseTiming();
    const fs::path folder = run->scratch.path() / "purge";
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (const auto& entry : fs::directory_iterator(run->scratch.path()))
      if (entry.is_regular_file()) fs::copy_file(entry.path(), folder / entry.path().filename());
    auto source = std::make_shared<data::TDataSource>(folder);
    auto startup = data::TDBFDataSet::make(source, "CxCDocs");
    startup->Create(true);
    {
      auto& table = startup->table();
      for (uint32_t r = 10; r <= kRows; r += 10) {
        table.goTo(r);
        table.lockRecord(r);
        table.deleteRecord();
        table.unlockRecord(r);
      }
    }
    auto w = openWindow(startup);
    startup.reset();  // only the window's own data set stays open
    state.ResumeTiming();
    if (!w->Purge()) state.SkipWithError("purge refused");
    state.PauseTiming();
    if (w->oDataSet->RecCount() != kRows - kRows / 10) state.SkipWithError("wrong row count after the pack");
    w.reset();
    state.ResumeTiming();
  }
  ui::installUserRights(nullptr);
}

BENCHMARK(BM_CatalogWindowShown)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TabChange)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ColumnTotal)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PurgeTenthDeleted)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, run);
}
