// The cuts on a company folder with one month of sales: 5,000 invoices (cash and credit, one in 50
// cancelled) of two lines each, half of them with their tax rows; 500 credit notes of one line;
// 3,000 receivable movements (charges and collections of the credit invoices); 5,000 cash payments in
// four forms. The folder is filled once per run, outside the measures; its indexes are built by the
// first opening, also outside them.
//   - global month: "Corte Global" of the month with every section chosen.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "analyses/cuts.h"
#include "bench_support.h"
#include "data/datasource_dbf.h"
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

using noravik::bench::TableFiller;

std::string key(int i) {
  return noravik::bench::sixDigitKey(i);
}

struct Fixture {
  noravik::bench::BenchFolder scratch{"analyses"};
  std::shared_ptr<data::TDataSource> source;

  Fixture() {
    noravik::foundation::resetAppData();
    // The SAT catalogues stay in the scratch folder (none: the payment forms keep their keys).
    noravik::foundation::ZSETAPPDATA("DIR_CATSAT", (scratch.path() / "catSAT").string() + "/");
    noravik::bench::installWithoutIndexes(scratch.path(), NORAVIK_STRUCTURE_FILE);
    {
      TableFiller f(scratch.path() / "Facturas.dbf"), l(scratch.path() / "FactPar.dbf"),
          t(scratch.path() / "ImpParts.dbf");
      for (int i = 1; i <= kInvoices; ++i) {
        const Value folio(key(i));
        const core::Date day = kFirst.addDays(i % 30);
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
               {"FECHA", kFirst.addDays(i % 30)},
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
               {"APLICA", kFirst.addDays(i % 30)},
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
               {"FECHA", kFirst.addDays(i % 30)},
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
Fixture* run = nullptr;

void BM_GlobalCutOfAMonth(benchmark::State& state) {
  size_t rows = 0;
  for (auto _ : state) rows = an::corteGlobal(run->source, Fixture::options()).rows.size();
  state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_GlobalCutOfAMonth)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  Fixture fixture;
  run = &fixture;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  run = nullptr;
  noravik::foundation::ZDATASOURCECLOSEALL();
  return 0;
}
