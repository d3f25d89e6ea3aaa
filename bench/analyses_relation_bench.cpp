// The sales relation over a company folder of 10,000 invoices of one month, each with three lines:
// one with tax rows (IVA 16 % and withheld ISR), one with its taxes in its own fields (IVA 16 % and
// IEPS 8 %), one at IVA 0 %; each stamped, half paid at the cash register. The folder is filled
// once per run, outside the measure; its indexes are built by the first opening, also outside it.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "analyses/sales_relation.h"
#include "bench_support.h"
#include "data/installer.h"
#include "data/structure_file.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/numbers.h"
#include "platform/core/date.h"
#include "platform/dbf/table.h"

namespace {

namespace fs = std::filesystem;
namespace data = noravik::data;
namespace dbf = noravik::dbf;
namespace core = noravik::core;
namespace an = noravik::analyses;
using core::Decimal;
using core::Value;

// Each invoice n gives one Facturas row, three FactPar rows, two ImpParts rows and one CFDDocs
// row; only odd n add a CajaPago row, so the folder holds 10,000, 30,000, 20,000, 10,000 and 5,000
// rows.
constexpr int kInvoices = 10000;
constexpr int kCustomers = 500;
const core::Date kFirst(2026, 3, 1);

// The key is built six wide, the same width the fixture gives "nClienteDigs"; customers and folios
// both use it.
std::string key(int i) {
  return noravik::foundation::ZFILLZERO(Decimal(i), 6);
}

// Opens an installed table exclusively, appends one record per call of row() and closes the table
// when destroyed, so the table must already exist in the folder.
class Filler {
 public:
  explicit Filler(const fs::path& file)
      : t_(dbf::Table::open(file, dbf::OpenOptions(dbf::OpenMode::Exclusive))) {}
  ~Filler() { t_->close(); }
  // Fields are set by name; any field left out keeps what append() gave it, and flushRecord()
  // writes the record before the next append.
  void row(std::initializer_list<std::pair<const char*, Value>> fields) {
    t_->append();
    for (const auto& [name, value] : fields) t_->setValue(t_->fieldIndex(name), value);
    t_->flushRecord();
  }

 private:
  std::unique_ptr<dbf::Table> t_;
};

// The constructor fills the folder, called once from main before any benchmark; open() then builds
// the data source and tables on first use.
struct Fixture {
  noravik::bench::BenchFolder scratch{"analyses_relation"};
  std::shared_ptr<data::TDataSource> source;
  std::unique_ptr<an::AnalysisTables> tables;

  Fixture() {
    noravik::foundation::resetAppData();
    noravik::foundation::ZSETAPPDATA("nClienteDigs", 6);
    const data::StructureFile s = data::readStructureFile(NORAVIK_STRUCTURE_FILE, data::KeyWidths{6, 10, 6});
    // A failed install throws, so the program stops before any benchmark runs.
    if (!data::installData(scratch.path(), s, {}).installed) throw std::runtime_error("install");
    // Every file other than .dbf, .DBF and .fpt is removed, so the indexes are built by the first
    // opening in open() rather than taken from the install.
    for (const auto& e : fs::directory_iterator(scratch.path()))
      if (e.path().extension() != ".dbf" && e.path().extension() != ".DBF" && e.path().extension() != ".fpt")
        fs::remove(e.path());
    {
      // Inside its own scope, so the customers' table is closed before the invoices are written.
      // With 500 customers and customer 1 + n % 500, invoice 500 goes to customer 1 and invoice
      // 499 to customer 500.
      Filler c(scratch.path() / "Clientes.dbf");
      for (int i = 1; i <= kCustomers; ++i)
        c.row(
            {{"CLAVE", key(i)}, {"NOMBRE", "CLIENTE " + key(i)}, {"STATUS", "A"}, {"RFC", "XAXX010101000"}});
    }
    // These five stay open through the whole loop and are closed when the constructor ends.
    Filler f(scratch.path() / "Facturas.dbf"), p(scratch.path() / "FactPar.dbf"),
        i(scratch.path() / "ImpParts.dbf"), d(scratch.path() / "CFDDocs.dbf"),
        k(scratch.path() / "CajaPago.dbf");
    for (int n = 1; n <= kInvoices; ++n) {
      const Value almacen("001"), serie("A"), folio(key(n));
      // Days run from March 1 to 28 only: n = 28 gives March 1, n = 27 gives March 28.
      const core::Date fecha = kFirst.addDays(n % 28);
      // Odd invoices are "C", even ones "R"; every 50th is cancelled, 200 in all.
      f.row({{"ALMACEN", almacen},
             {"SERIE", serie},
             {"FOLIO", folio},
             {"FECHA", fecha},
             {"HORA", "10:00:00"},
             {"CLIENTE", key(1 + n % kCustomers)},
             {"CONDICION", n % 2 ? "C" : "R"},
             {"STATUS", n % 50 ? "A" : "C"},
             {"SUBTOTAL", Decimal(300)},
             {"TOTAL", Decimal(340)}});
      // Captures the current invoice's almacen, serie and folio by reference, so it is only called
      // inside this iteration.
      const auto line = [&](const char* partida, const char* codigo, int iva, int ieps) {
        p.row({{"ALMACEN", almacen},
               {"SERIE", serie},
               {"FOLIO", folio},
               {"PARTIDA", partida},
               {"CODIGO", codigo},
               {"CANTIDAD", Decimal(1)},
               {"PRECIO", Decimal(100)},
               {"COSTO", Decimal(60)},
               {"IVA", Decimal(iva)},
               {"IEPSTASA", Decimal(ieps)}});
      };
      line("00001", "TORNILLO", 0, 0);
      for (const auto& [kind, clave, tasa] :
           {std::tuple{"T", "002", Decimal(16)}, std::tuple{"R", "001", Decimal::parse("0.0125").value()}})
        i.row({{"DOCUMENTO", "F"},
               {"ALMACEN", almacen},
               {"SERIE", serie},
               {"FOLIO", folio},
               {"CODIGO", "TORNILLO"},
               {"PARTIDA", "00001"},
               {"TRASLRETEN", kind},
               {"FEDLOC", "F"},
               {"CLAVE", clave},
               {"TASA", tasa},
               {"FACTOR", "T"},
               {"BASE", Decimal(100)}});
      line("00002", "CLAVO", 16, 8);
      line("00003", "LIBRO", 0, 0);
      // FOLFISCAL ends in the invoice's key, so each stamp differs; n = 7 ends in "000007000000".
      d.row({{"ALMACEN", almacen},
             {"SERIE", serie},
             {"FOLIO", folio},
             {"COMPROBANT", "I"},
             {"FOLFISCAL", "6F0C1C3A-0000-4000-8000-" + key(n) + "000000"},
             {"TIMBRAFECH", fecha},
             {"TIMBRAHORA", "10:00:01"}});
      // A cash payment of 340, the invoice's TOTAL, only for odd n.
      if (n % 2)
        k.row({{"ALMACEN", almacen},
               {"TIPODOC", "f"},
               {"SERIE", serie},
               {"FOLIO", folio},
               {"FECHA", fecha},
               {"CONCEPTO", "01"},
               {"MONTO", Decimal(340)}});
    }
  }

  // The tables check makes open() run its body once; the one-day relation only opens the tables,
  // so the index building happens here, outside the timed loop.
  void open() {
    if (tables) return;
    source = std::make_shared<data::TDataSource>(scratch.path());
    tables = std::make_unique<an::AnalysisTables>(source);
    // The first opening builds the indexes.
    an::salesRelation(*tables, an::CutRange{kFirst, kFirst}, an::TaxSummary(6), {});
  }
};
// Points to main's fixture while the benchmarks run, null before and after.
Fixture* run = nullptr;

void BM_SalesRelation10000(benchmark::State& state) {
  run->open();
  size_t rows = 0, columns = 0;
  for (auto _ : state) {
    // Each iteration covers the whole month, March 1 to its end, with a function that returns the
    // form it is given.
    const an::SalesRelation r = an::salesRelation(*run->tables, an::CutRange{kFirst, kFirst.endOfMonth()},
                                                  an::TaxSummary(6), [](const std::string& k) { return k; });
    rows = r.rows.size();
    columns = r.columns.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["columns"] = static_cast<double>(columns);
}
BENCHMARK(BM_SalesRelation10000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // Built before benchmark::Initialize, so the folder is filled once per run even if the filter
  // picks nothing; its destruction at the end of main removes the folder.
  Fixture fixture;
  run = &fixture;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  run = nullptr;
  return 0;
}
