// Customer keys and the workbook import. The key of a new customer is proposed (and taken again at
// save under the table's file lock) over 100,000 customers numbered 1 to 100,000 with a few gaps
// and a few customers in the recycle bin; the import appends 10,000 new RFCs in the "RFC" order,
// each given the next free key under the lock as it is appended. Tables are made outside the timed
// part, in a temporary folder.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "bench_support.h"
#include "catalogs/customer_import.h"
#include "catalogs/customer_keys.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/settings/appdata.h"
#include "platform/dbf/table.h"
#include "platform/sheet/workbook.h"

namespace {

namespace fs = std::filesystem;
namespace dbf = noravik::dbf;
namespace data = noravik::data;
namespace cat = noravik::catalogs;
using noravik::core::Value;

constexpr uint32_t kCustomers = 100000;
constexpr int kImportRows = 10000;

std::string key6(uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%06u", n);
  return buf;
}
std::string rfcOf(uint32_t n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "XYZ%06u%03u", n % 1000000, n % 997);
  return buf;
}

std::shared_ptr<data::TDBFDataSet> makeCustomers(const fs::path& folder, const std::string& name,
                                                 uint32_t rows, std::shared_ptr<data::TDataSource>& source) {
  auto t = dbf::Table::create(folder / (name + ".dbf"), {{"CLAVE", 'C', 6, 0},
                                                         {"NOMBRE", 'C', 60, 0},
                                                         {"RFC", 'C', 15, 0},
                                                         {"STATUS", 'C', 1, 0},
                                                         {"SALDO", 'N', 14, 2},
                                                         {"ANUAL", 'N', 14, 2},
                                                         {"MENSUAL", 'N', 14, 2},
                                                         {"ULTFCOMPRA", 'D', 8, 0}});
  for (uint32_t i = 1; i <= rows; ++i) {
    if (i % 20000 == 0) continue;  // gaps further on
    t->append();
    t->setValue(0, key6(i));
    t->setValue(1, "CLIENTE " + std::to_string(i));
    t->setValue(2, rfcOf(i));
    t->setValue(3, std::string("A"));
    t->flushRecord();
  }
  t->close();
  source = std::make_shared<data::TDataSource>(folder);
  auto ds = data::TDBFDataSet::make(source, name);
  ds->Create(true);
  ds->AddTag("Clave", "Clave");
  ds->AddTag("RFC", "RFC");
  ds->AddTag("Papelera", "Clave", "Deleted()");
  return ds;
}

struct Run {
  noravik::bench::BenchFolder scratch{"customers"};
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> customers;
};

void BM_NewCustomerKey(benchmark::State& state) {
  noravik::foundation::resetAppData();
  noravik::foundation::ZSETAPPDATA("nClienteDigs", 6);
  Run run;
  run.customers = makeCustomers(run.scratch.path(), "Clientes", kCustomers, run.source);
  // The first gaps go to the recycle bin, so that the answer lies past them.
  run.customers->OrdSetFocus("Clave");
  for (uint32_t n : {1u, 2u, 3u}) {
    run.customers->Seek(Value(key6(n)));
    run.customers->Delete();
  }
  std::string key;
  for (auto _ : state) {
    cat::CustomerKeyLock lock(*run.customers);
    lock.acquire();
    key = cat::ClienteNuevo(*run.customers);
    benchmark::DoNotOptimize(key);
  }
  if (key != "020000") state.SkipWithError(("unexpected key " + key).c_str());
  state.counters["customers"] = static_cast<double>(run.customers->RecCount());
}
BENCHMARK(BM_NewCustomerKey)->Unit(benchmark::kMicrosecond);

void BM_ImportCustomers(benchmark::State& state) {
  noravik::foundation::resetAppData();
  noravik::foundation::ZSETAPPDATA("nClienteDigs", 6);
  noravik::bench::BenchFolder scratch{"customers-import"};
  const fs::path book = scratch.path() / "clientes.xlsx";
  {
    noravik::sheet::Workbook wb;
    auto& sheet = wb.addSheet("Clientes");
    sheet.setValue(1, 1, Value("RFC*"));
    sheet.setValue(1, 2, Value("NOMBRE"));
    sheet.setValue(1, 3, Value("SALDO<"));
    for (int r = 0; r < kImportRows; ++r) {
      sheet.setValue(r + 2, 1, Value(rfcOf(500000 + static_cast<uint32_t>(r))));
      sheet.setValue(r + 2, 2, Value("NUEVO " + std::to_string(r)));
      sheet.setValue(r + 2, 3, Value(noravik::core::Decimal(100)));
    }
    noravik::sheet::writeXlsx(wb, book);
  }
  int round = 0;
  uint64_t appended = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::shared_ptr<data::TDataSource> source;
    auto customers = makeCustomers(scratch.path(), "Clientes" + std::to_string(round++), 1000, source);
    customers->OrdSetFocus("RFC");
    state.ResumeTiming();
    appended = cat::importCustomers(*customers, book, {}).appended;
  }
  if (appended != kImportRows) state.SkipWithError("not every row was imported");
}
BENCHMARK(BM_ImportCustomers)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
