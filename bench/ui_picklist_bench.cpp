// The pick-list over a customers table of 1,000,000 rows (CLAVE C10, NOMBRE C30, RFC C13, STATUS C1,
// with the customers' six tags), offscreen. The table and its index are made once per run in a
// temporary folder, outside the timed part (one pick-list is opened before the measures, which builds
// the index file). Opening counts from an unbuilt window to its first page
// painted, in its first order; a seek is the search of a whole typed name in the order by name, with
// the page painted where it stands.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench_support.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/settings/appdata.h"
#include "offscreen_main.h"
#include "platform/dbf/table.h"
#include "ui/zformquery.h"

namespace {

namespace fs = std::filesystem;
namespace dbf = noravik::dbf;
namespace data = noravik::data;
namespace ui = noravik::ui;

constexpr uint32_t kRows = 1000000;
const char* const kFirst[] = {"GARCÍA",  "GÁLVEZ", "NÚÑEZ", "ÑANDÚ", "ÁVILA",
                              "ORDÓÑEZ", "PEÑA",   "LÓPEZ", "RUIZ",  "DÍAZ"};
const char* const kSecond[] = {"MARTÍNEZ", "IBÁÑEZ", "SOTO", "LUNA", "MORA", "PAZ", "REY", "ORTIZ"};

std::string nameOf(uint32_t i) {
  return std::string(kFirst[i % 10]) + " " + kSecond[(i / 10) % 8] + " " +
         std::to_string(i * 7919u % 1000003u);
}

struct Run {
  noravik::bench::BenchFolder scratch{"ui-picklist"};
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> customers;
  std::unique_ptr<ui::zFormQuery> open;  // the window the seeks run in
};
Run* run = nullptr;

data::TDBFDataSet& customers() {
  if (run->customers) return *run->customers;
  noravik::foundation::resetAppData();
  const fs::path file = run->scratch.path() / "Clientes.dbf";
  auto t = dbf::Table::create(
      file, {{"CLAVE", 'C', 10, 0}, {"NOMBRE", 'C', 30, 0}, {"RFC", 'C', 13, 0}, {"STATUS", 'C', 1, 0}});
  for (uint32_t i = 1; i <= kRows; ++i) {
    t->append();
    t->setValue(0, noravik::bench::scatteredKey(i));
    t->setValue(1, nameOf(i));
    t->setValue(3, std::string(i % 10 == 0 ? "B" : "A"));
    t->flushRecord();
  }
  t->close();
  run->source = std::make_shared<data::TDataSource>(run->scratch.path());
  run->customers = data::TDBFDataSet::make(run->source, "Clientes");
  run->customers->Create(true);
  return *run->customers;
}

std::unique_ptr<ui::zFormQuery> openPickList();

// The first use of the table after it was written builds its index file; users open pick-lists on
// tables whose index is there already, so that build is left out of the measures.
void warmUp() {
  static bool done = false;
  if (done) return;
  customers();
  openPickList()->End();
  QApplication::processEvents();
  done = true;
}

std::unique_ptr<ui::zFormQuery> openPickList() {
  auto query = std::make_unique<ui::zFormQuery>();
  query->oDataSet = run->customers;
  query->cLabelBand = QStringLiteral("Clientes");
  query->New();
  query->resize(800, 500);
  query->show();
  benchmark::DoNotOptimize(query->grab());
  return query;
}

void BM_PickListOpen(benchmark::State& state) {
  warmUp();
  customers().GoTop();
  for (auto _ : state) {
    auto query = openPickList();
    state.PauseTiming();
    query->End();
    query.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
  state.counters["rows"] = static_cast<double>(customers().RecCount());
}

void BM_PickListSeek(benchmark::State& state) {
  warmUp();
  if (!run->open) {
    run->open = openPickList();
    run->open->SetTag("Nombre");
  }
  ui::TDBBrowse& grid = *run->open->oDBBrowse1;
  std::mt19937 rng(11);
  int found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    grid.ClearSeek();
    // A typed name in lower case, as users type it.
    const QString typed = QString::fromStdString(nameOf(1 + rng() % kRows)).toLower();
    state.ResumeTiming();
    found += grid.Seek(typed) ? 1 : 0;
    benchmark::DoNotOptimize(grid.viewport()->grab());
  }
  if (found != static_cast<int>(state.iterations())) state.SkipWithError("a typed name was not found");
}

// The seek alone, without the grid following it: what the order and the data set cost.
void BM_PickListSeekDataSet(benchmark::State& state) {
  warmUp();
  if (!run->open) {
    run->open = openPickList();
    run->open->SetTag("Nombre");
  }
  std::mt19937 rng(13);
  int found = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const QString typed = QString::fromStdString(nameOf(1 + rng() % kRows)).toLower();
    state.ResumeTiming();
    found += run->open->BrwSeek(typed) ? 1 : 0;
  }
  if (found != static_cast<int>(state.iterations())) state.SkipWithError("a typed name was not found");
}

// The customers' pick-list over 5,000 customers, as the customers catalog lays it out: a computed
// name column ("Nombre/Razón Social", the name and the representative) filtered over both fields. Its
// table is made once per run; opening counts from an unbuilt window to its first page in the order by
// name, and a filter is one Return in the name's box with the page painted.
struct CustomersRun {
  static constexpr uint32_t kCustomers = 5000;
  noravik::bench::BenchFolder scratch{"ui-picklist-customers"};
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> customers;

  CustomersRun() {
    const fs::path file = scratch.path() / "Clientes.dbf";
    auto t = dbf::Table::create(file, {{"CLAVE", 'C', 10, 0},
                                       {"NOMBRE", 'C', 60, 0},
                                       {"REPRESENTA", 'C', 60, 0},
                                       {"RFC", 'C', 13, 0},
                                       {"STATUS", 'C', 1, 0}});
    for (uint32_t i = 1; i <= kCustomers; ++i) {
      t->append();
      t->setValue(0, noravik::bench::scatteredKey(i));
      t->setValue(1, nameOf(i));
      t->setValue(2, nameOf(i * 31 + 7));
      t->setValue(3, std::string("XAXX010101000"));
      t->setValue(4, std::string("A"));
      t->flushRecord();
    }
    t->close();
    source = std::make_shared<data::TDataSource>(scratch.path());
    customers = data::TDBFDataSet::make(source, "Clientes");
    customers->Create(true);
    customers->AddUserField("cNomRepeMa", [](data::TDBFDataSet& ds) {
      return noravik::core::Value(ds.FieldGet("NOMBRE").asText() + "\n" + ds.FieldGet("REPRESENTA").asText());
    });
  }

  std::unique_ptr<ui::zFormQuery> open() {
    auto query = std::make_unique<ui::zFormQuery>();
    query->oDataSet = customers;
    query->cLabelBand = QStringLiteral("Consulta de Clientes");
    query->New();
    query->NEWCOL(QStringLiteral("Clave"), 70, "CLAVE");
    ui::TDBBrwColumn& name = query->NEWCOL(QStringLiteral("Nombre/Razón Social"), 380, "cNomRepeMa");
    name.aFilterFields = {"NOMBRE", "REPRESENTA"};
    query->NEWCOL(QStringLiteral("R.F.C."), 150, "RFC");
    query->SetTag("Nombre");
    query->resize(800, 500);
    query->show();
    benchmark::DoNotOptimize(query->grab());
    return query;
  }
};
CustomersRun* customersRun() {
  static std::unique_ptr<CustomersRun> made;
  if (!made) {
    made = std::make_unique<CustomersRun>();
    made->open()->End();  // builds the index file
    QApplication::processEvents();
  }
  return made.get();
}

void BM_CustomerPickListOpen5000(benchmark::State& state) {
  CustomersRun* r = customersRun();
  for (auto _ : state) {
    auto query = r->open();
    state.PauseTiming();
    query->End();
    query.reset();
    QApplication::processEvents();
    state.ResumeTiming();
  }
}

void BM_CustomerPickListFilter5000(benchmark::State& state) {
  CustomersRun* r = customersRun();
  auto query = r->open();
  ui::TDBBrowse& grid = *query->oDBBrowse1;
  const char* typed[] = {"garcía", "luna", "ordóñez paz", "rey"};
  size_t shown = 0;
  int n = 0;
  for (auto _ : state) {
    grid.SetFilterText(1, QString::fromUtf8(typed[n++ % 4]));
    benchmark::DoNotOptimize(grid.viewport()->grab());
    shown = static_cast<size_t>(grid.model()->rowCount());
  }
  state.counters["shown"] = static_cast<double>(shown);
  query->End();
}

BENCHMARK(BM_CustomerPickListOpen5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CustomerPickListFilter5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickListOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickListSeek)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickListSeekDataSet)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, run);
}
