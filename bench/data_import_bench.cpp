// The data import of customers: 10,000 sheet rows of 12 columns read from an .xlsx, every row checked
// (key, repeats, widths, kinds) and appended in one transaction to an empty customers table with its
// tags.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "data/datasource_dbf.h"
#include "data/index_catalogue.h"
#include "data/reindex_service.h"
#include "data/table_import.h"
#include "foundation/settings/appdata.h"
#include "platform/dbf/table.h"
#include "platform/sheet/workbook.h"

namespace {

using namespace noravik;

// The empty customers table each iteration imports into: 15 fields, of which STATUS, CREDITO and
// FECHAALTA get no sheet column.
const std::vector<dbf::FieldSpec> kClientes = {
    {"CLAVE", 'C', 10, 0},      {"NOMBRE", 'C', 254, 0},    {"STATUS", 'C', 1, 0},
    {"RFC", 'C', 15, 0},        {"DIRECCION", 'C', 60, 0},  {"NOEXTERIOR", 'C', 10, 0},
    {"CODPOSTAL", 'C', 6, 0},   {"COLONIA", 'C', 60, 0},    {"CIUDAD", 'C', 60, 0},
    {"ESTADO", 'C', 40, 0},     {"LIMCREDITO", 'N', 14, 2}, {"DIASCREDIT", 'N', 3, 0},
    {"TELOFICINA", 'C', 30, 0}, {"CREDITO", 'L', 1, 0},     {"FECHAALTA", 'D', 8, 0}};

// The twelve sheet headers, in sheet column order; the mapping pairs each with column c + 1, so
// their order must match the workbook's columns.
const char* const kColumns[] = {"CLAVE",   "NOMBRE", "RFC",    "DIRECCION",  "NOEXTERIOR", "CODPOSTAL",
                                "COLONIA", "CIUDAD", "ESTADO", "LIMCREDITO", "DIASCREDIT", "TELOFICINA"};
constexpr int kRows = 10000;

// Row 1 holds the headers and rows 2 to kRows + 1 the data, so 10,000 rows end at row 10,001.
std::filesystem::path workbook(const std::filesystem::path& folder) {
  sheet::Workbook book;
  sheet::Sheet& s = book.addSheet("Clientes");
  for (int c = 0; c < 12; ++c) s.setValue(1, c + 1, std::string(kColumns[c]));
  for (int r = 0; r < kRows; ++r) {
    const int row = r + 2;
    s.setValue(row, 1, bench::scatteredKey(static_cast<uint32_t>(r)));
    s.setValue(row, 2, "Cliente O'Neil número " + std::to_string(r));
    s.setValue(row, 3, std::string("XAXX010101000"));
    s.setValue(row, 4, "Avenida Revolución " + std::to_string(r % 900));
    s.setValue(row, 5, std::to_string(r % 300));
    // A numeric cell for the C 6 field CODPOSTAL, cycling 44100 to 44179, so the check also meets
    // a kind to convert.
    s.setValue(row, 6, core::Value(44100 + r % 80));
    s.setValue(row, 7, std::string("Centro"));
    s.setValue(row, 8, std::string("Guadalajara"));
    s.setValue(row, 9, std::string("Jalisco"));
    s.setValue(row, 10, core::Value(core::Decimal::fromText("15000.50")));
    s.setValue(row, 11, core::Value(30));
    s.setValue(row, 12, std::string("33 3333 3333"));
  }
  const auto file = folder / "clientes.xlsx";
  sheet::writeXlsx(book, file);
  return file;
}

void BM_ImportCustomers(benchmark::State& state) {
  bench::BenchFolder folder("data-import");
  foundation::ZSETAPPDATA("nClienteDigs", 10);  // the ten-digit keys of the generated rows
  const auto file = workbook(folder.path());
  std::vector<data::ImportMapping> mapping;
  for (int c = 0; c < 12; ++c) mapping.push_back({kColumns[c], c + 1});
  const data::zIndex& tags = *data::indexDefinition("Clientes");
  size_t appended = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Made anew and reindexed outside the timed part, so every measure appends to an empty table
    // with its tags.
    dbf::Table::create(folder.path() / "Clientes.dbf", kClientes, dbf::OpenMode::Exclusive, {true})->close();
    data::MKREINDEX(tags, folder.path());
    auto source = std::make_shared<data::TDataSource>(folder.path());
    auto clientes = data::TDBFDataSet::make(source, "Clientes");
    clientes->Create(true);
    data::TableImport import(clientes, *data::importTable("Clientes"));
    state.ResumeTiming();

    // Reading the .xlsx is timed with the check and the append, so a measure covers the whole
    // import.
    const sheet::Workbook book = sheet::readWorkbook(file);
    const data::ImportPlan plan = import.check(book.sheets().front(), mapping);
    appended = import.append(plan);

    state.PauseTiming();
    // Closing is paused out, so the time stops at the append; the next iteration's create still
    // needs the table closed.
    clientes->Close();
    state.ResumeTiming();
  }
  // Only the last iteration's count is checked.
  if (appended != kRows) state.SkipWithError("not every row was imported");
  state.counters["rows"] = static_cast<double>(appended);
}
// Real time is reported, since reading the file and writing the table spend much of it waiting on
// the disk rather than on the CPU.
BENCHMARK(BM_ImportCustomers)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
