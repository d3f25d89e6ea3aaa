// The cuts on a company folder with one month of sales, written day by day: 5,000 invoices (cash and credit,
// one in 50 cancelled) of two lines each, half of them with their tax rows; 500 credit notes of one line;
// 3,000 receivable movements (charges and collections of the credit invoices); 5,000 cash payments in
// four forms. The folder is filled once per run, outside the measures; its indexes are built by the
// first opening, also outside them.
//   - global month: "Corte Global" of the month with every section chosen; "scattered" the same over
//     a folder whose rows were not written in date order.
//   - sales relation: 10,000 invoices with their tax columns, on a folder of their own (below).
//   - the invoice register's work tables: its daily cut and the monthly fiscal report (below).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "analyses/cuts.h"
#include "analyses/sales_relation.h"
#include "bench_support.h"
#include "cfdi_services/reporte_mensual.h"
#include "data/datasource_dbf.h"
#include "documents/document_cut.h"
#include "foundation/settings/appdata.h"
#include "platform/core/date.h"
#include "table_filler.h"

namespace {

namespace data = noravik::data;
namespace core = noravik::core;
namespace an = noravik::analyses;
using core::Decimal;
using core::Value;

constexpr int kInvoices = 5000;
constexpr int kNotes = 500;
constexpr int kMovements = 3000;
constexpr int kPayments = 5000;
const core::Date kFirst(2026, 6, 1);

// Row i of n: its day of June, the rows written day by day as the month went or, scattered, each
// row on another day than the one before (every row read apart from its neighbours).
core::Date dayOf(int i, int n, bool scattered) {
  return kFirst.addDays(scattered ? i % 30 : (i - 1) * 30 / n);
}

using noravik::bench::TableFiller;

std::string key(int i) {
  return noravik::bench::sixDigitKey(i);
}

struct Fixture {
  noravik::bench::BenchFolder scratch;
  std::shared_ptr<data::TDataSource> source;

  explicit Fixture(bool scattered) : scratch(scattered ? "analyses-scattered" : "analyses") {
    noravik::foundation::resetAppData();
    // The SAT catalogues stay in the scratch folder (none: the payment forms keep their keys).
    noravik::foundation::ZSETAPPDATA("DIR_CATSAT", (scratch.path() / "catSAT").string() + "/");
    noravik::bench::installWithoutIndexes(scratch.path(), NORAVIK_STRUCTURE_FILE);
    {
      TableFiller f(scratch.path() / "Facturas.dbf"), l(scratch.path() / "FactPar.dbf"),
          t(scratch.path() / "ImpParts.dbf");
      for (int i = 1; i <= kInvoices; ++i) {
        const Value folio(key(i));
        const core::Date day = dayOf(i, kInvoices, scattered);
        f.row({{"SERIE", "A"},
               {"FOLIO", folio},
               {"CLIENTE", key(1 + i % 500)},
               {"FECHA", day},
               {"CONDICION", i % 3 ? "C" : "R"},
               {"STATUS", i % 50 ? "A" : "C"},
               {"FCANCELADA", i % 50 ? core::Date::empty() : day},
               {"SUBTOTAL", Decimal(300)},
               {"SUBTNETO", Decimal(300)},
               {"SUBTCOSTO", Decimal(180)},
               {"IVA", Decimal(48)},
               {"TOTAL", Decimal(348)}});
        for (int p = 1; p <= 2; ++p) {
          const Value codigo("ART" + std::to_string(p));
          l.row({{"SERIE", "A"},
                 {"FOLIO", folio},
                 {"PARTIDA", noravik::foundation::ZFILLZERO(Decimal(p), 5)},
                 {"CODIGO", codigo},
                 {"CANTIDAD", Decimal(p)},
                 {"PRECIO", Decimal(100)},
                 {"COSTO", Decimal(60)},
                 {"IVA", Decimal(16)}});
          if (i % 2)
            t.row({{"DOCUMENTO", "F"},
                   {"SERIE", "A"},
                   {"FOLIO", folio},
                   {"CODIGO", codigo},
                   {"PARTIDA", noravik::foundation::ZFILLZERO(Decimal(p), 5)},
                   {"TRASLRETEN", "T"},
                   {"FEDLOC", "F"},
                   {"CLAVE", "002"},
                   {"TASA", Decimal::fromText("0.16")},
                   {"FACTOR", "T"},
                   {"BASE", Decimal(100 * p)},
                   {"MONTO", Decimal(16 * p)}});
        }
      }
    }
    {
      TableFiller n(scratch.path() / "NotaCred.dbf"), l(scratch.path() / "NCredPar.dbf");
      for (int i = 1; i <= kNotes; ++i) {
        n.row({{"SERIE", "N"},
               {"FOLIO", key(i)},
               {"FECHA", dayOf(i, kNotes, scattered)},
               {"STATUS", i % 25 ? "A" : "C"},
               {"TIPO", i % 2 ? "D" : "B"},
               {"DOCTOSERIE", "A"},
               {"DOCTOFOLIO", key(i * 10)},
               {"DOCTOCONDI", (i * 10) % 3 ? "C" : "R"},
               {"SUBTOTAL", Decimal(100)},
               {"SUBTCOST", Decimal(60)},
               {"TOTAL", Decimal(116)}});
        l.row({{"SERIE", "N"},
               {"FOLIO", key(i)},
               {"CODIGO", "ART1"},
               {"CANTIDAD", Decimal(1)},
               {"PRECIO", Decimal(100)},
               {"COSTO", Decimal(60)}});
      }
    }
    {
      TableFiller m(scratch.path() / "CuenxCob.dbf");
      for (int i = 1; i <= kMovements; ++i) {
        const int invoice = 3 * (1 + i % (kInvoices / 3));  // a credit invoice
        const bool charge = i % 3 == 0;
        m.row({{"TIPO", "F"},
               {"SERIE", "A"},
               {"FOLIO", key(invoice)},
               {"CLIENTE", key(1 + invoice % 500)},
               {"CONCEPTO", charge ? "01" : (i % 3 == 1 ? "05" : "10")},
               {"MOVTO", charge ? "C" : "A"},
               {"APLICA", dayOf(i, kMovements, scattered)},
               {"MONTO", charge ? Decimal(348) : Decimal(174)},
               {"CONDICION", "R"}});
      }
    }
    {
      TableFiller c(scratch.path() / "CajaPago.dbf");
      static const char* kForms[] = {"01", "04", "28", "99"};
      for (int i = 1; i <= kPayments; ++i)
        c.row({{"TIPODOC", "f"},
               {"SERIE", "A"},
               {"FOLIO", key(1 + (i * 7) % kInvoices)},
               {"FECHA", dayOf(i, kPayments, scattered)},
               {"CAJA", "001"},
               {"CONCEPTO", kForms[i % 4]},
               {"MONTO", Decimal(350)},
               {"CAMBIO", Decimal(2)}});
    }
    source = data::CDX_DATASOURCE(scratch.path());
    // The first opening builds the indexes.
    an::corteGlobal(source, options());
  }

  static an::GlobalCutOptions options() {
    an::GlobalCutOptions o;
    o.range = {kFirst, core::Date(2026, 6, 30)};
    o.facturasContado = o.facturasCredito = o.notasCredito = o.cuentasPorCobrar = o.caja = true;
    return o;
  }
};

void cut(benchmark::State& state, bool scattered) {
  static std::unique_ptr<Fixture> fixtures[2];
  auto& f = fixtures[scattered ? 1 : 0];
  if (!f) f = std::make_unique<Fixture>(scattered);
  size_t rows = 0;
  for (auto _ : state) rows = an::corteGlobal(f->source, Fixture::options()).rows.size();
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_GlobalCutOfAMonth(benchmark::State& state) {
  cut(state, false);
}
void BM_GlobalCutOfAMonthScattered(benchmark::State& state) {
  cut(state, true);
}

BENCHMARK(BM_GlobalCutOfAMonth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GlobalCutOfAMonthScattered)->Unit(benchmark::kMillisecond);

// The sales relation over a folder of its own: 10,000 invoices of one month, each with three lines,
// one with tax rows (IVA 16 % and withheld ISR), one with its taxes in its own fields (IVA 16 % and
// IEPS 8 %), one at IVA 0 %; each stamped, half paid at the cash register. Filled at its first use.
//   - sales relation: the month's relation with its tax columns.
struct RelationFixture {
  static constexpr int kRelationInvoices = 10000;
  noravik::bench::BenchFolder scratch{"analyses_relation"};
  std::shared_ptr<data::TDataSource> source;
  std::unique_ptr<an::AnalysisTables> tables;
  const core::Date first{2026, 3, 1};

  RelationFixture() {
    noravik::bench::installWithoutIndexes(scratch.path(), NORAVIK_STRUCTURE_FILE);
    {
      TableFiller c(scratch.path() / "Clientes.dbf");
      for (int i = 1; i <= 500; ++i)
        c.row(
            {{"CLAVE", key(i)}, {"NOMBRE", "CLIENTE " + key(i)}, {"STATUS", "A"}, {"RFC", "XAXX010101000"}});
    }
    TableFiller f(scratch.path() / "Facturas.dbf"), p(scratch.path() / "FactPar.dbf"),
        t(scratch.path() / "ImpParts.dbf"), d(scratch.path() / "CFDDocs.dbf"),
        k(scratch.path() / "CajaPago.dbf");
    for (int n = 1; n <= kRelationInvoices; ++n) {
      const Value almacen("001"), serie("A"), folio(key(n));
      const core::Date fecha = first.addDays(n % 28);
      f.row({{"ALMACEN", almacen},
             {"SERIE", serie},
             {"FOLIO", folio},
             {"FECHA", fecha},
             {"HORA", "10:00:00"},
             {"CLIENTE", key(1 + n % 500)},
             {"CONDICION", n % 2 ? "C" : "R"},
             {"STATUS", n % 50 ? "A" : "C"},
             {"SUBTOTAL", Decimal(300)},
             {"TOTAL", Decimal(340)}});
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
           {std::tuple{"T", "002", Decimal(16)}, std::tuple{"R", "001", Decimal::fromText("0.0125")}})
        t.row({{"DOCUMENTO", "F"},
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
      d.row({{"ALMACEN", almacen},
             {"SERIE", serie},
             {"FOLIO", folio},
             {"COMPROBANT", "I"},
             {"FOLFISCAL", "6F0C1C3A-0000-4000-8000-" + key(n) + "000000"},
             {"TIMBRAFECH", fecha},
             {"TIMBRAHORA", "10:00:01"}});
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

  an::SalesRelation relation() {
    if (!tables) {
      source = data::CDX_DATASOURCE(scratch.path());
      tables = std::make_unique<an::AnalysisTables>(source);
    }
    return an::salesRelation(*tables, an::CutRange{first, first.endOfMonth()}, an::TaxSummary(6),
                             [](const std::string& forma) { return forma; });
  }
};

void BM_SalesRelation10000(benchmark::State& state) {
  static RelationFixture fixture;
  fixture.relation();  // the first opening builds the indexes
  size_t rows = 0, columns = 0;
  for (auto _ : state) {
    const an::SalesRelation r = fixture.relation();
    rows = r.rows.size();
    columns = r.columns.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["columns"] = static_cast<double>(columns);
}

BENCHMARK(BM_SalesRelation10000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The register's work tables over a folder of their own: one month of 1,400 invoices, 500 of them
// on one day, one in 50 cancelled (some of them in the next month). Filled at its first use.
//   - daily cut: the fixed cut of the day of 500 invoices, with its work table.
//   - monthly report: the fiscal report's collection of the month (1,400 rows).
struct WorkTablesFixture {
  static constexpr int kMonthInvoices = 1400;
  static constexpr int kDayInvoices = 500;
  noravik::bench::BenchFolder scratch{"analyses_work_tables"};
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> facturas, clientes;
  const core::Date busyDay{2026, 6, 10};

  WorkTablesFixture() {
    noravik::foundation::resetAppData();
    noravik::foundation::ZSETAPPDATA("DIR_TEMP", scratch.path().string() + "/");
    noravik::foundation::ZSETAPPDATA("nClienteDigs", 6);
    noravik::bench::installWithoutIndexes(scratch.path(), NORAVIK_STRUCTURE_FILE);
    {
      TableFiller c(scratch.path() / "Clientes.dbf");
      for (int i = 1; i <= 500; ++i)
        c.row(
            {{"CLAVE", key(i)}, {"NOMBRE", "CLIENTE " + key(i)}, {"STATUS", "A"}, {"RFC", "XAXX010101000"}});
    }
    TableFiller f(scratch.path() / "Facturas.dbf");
    for (int i = 1; i <= kMonthInvoices; ++i) {
      const core::Date day = i <= kDayInvoices ? busyDay : core::Date(2026, 6, 1 + i % 28);
      const bool cancelled = i % 50 == 0;
      f.row({{"SERIE", "A"},
             {"FOLIO", key(i)},
             {"CLIENTE", key(1 + i % 500)},
             {"FECHA", day},
             {"HORA", "10:00:00"},
             {"CONDICION", i % 3 ? "C" : "R"},
             {"STATUS", cancelled ? "C" : "A"},
             {"FCANCELADA", cancelled ? day.addDays(i % 100 == 0 ? 25 : 0) : core::Date::empty()},
             {"SUBTOTAL", Decimal(300)},
             {"IVA", Decimal(48)},
             {"TOTAL", Decimal(348)}});
    }
  }

  void open() {
    if (source) return;
    source = data::CDX_DATASOURCE(scratch.path());
    facturas = data::TDBFDataSet::make(source, "Facturas");
    facturas->Create(true);  // the first opening builds the index
    clientes = data::TDBFDataSet::make(source, "Clientes");
    clientes->Create(true);
    clientes->OrdSetFocus("Clave", {}, false);
  }
};

WorkTablesFixture& workTables() {
  static WorkTablesFixture fixture;
  fixture.open();
  return fixture;
}

void BM_DailyCutOfADayOf500Invoices(benchmark::State& state) {
  WorkTablesFixture& f = workTables();
  noravik::receivables::CutOptions options;
  options.fecha = f.busyDay;
  size_t rows = 0;
  for (auto _ : state) {
    noravik::documents::CutWorkTable work(*f.facturas, noravik::documents::cutTempFolder());
    rows = noravik::documents::fixedCut(f.source, work.table(), options).rows.size();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

void BM_MonthlyReportOf1400Rows(benchmark::State& state) {
  WorkTablesFixture& f = workTables();
  size_t rows = 0;
  for (auto _ : state) {
    noravik::cfdi_services::ReporteMensualFE report;
    report.Buscar(6, 2026, f.facturas.get(), nullptr, f.clientes.get());
    rows = report.tabla().RecCount();
  }
  state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_DailyCutOfADayOf500Invoices)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MonthlyReportOf1400Rows)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  noravik::foundation::ZDATASOURCECLOSEALL();
  return 0;
}
