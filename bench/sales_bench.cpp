/*
 * Times the sales engine's total calculation on a 200-line document, with no page involved.
 * document() varies quantity, price, taxes and discount by the line index, so each tax applies to
 * a different subset of lines. BM_CalculaTotal recomputes the totals of the same document in every
 * iteration. BM_PlusOnARow sends the grid's "+" action through a SalesEditor built with a null
 * parent, with nLinea set to 100.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/settings/appdata.h"
#include "sales/sales_document.h"
#include "sales/sales_editor.h"

namespace {

using noravik::core::Decimal;
using noravik::sales::PARTIDANUEVA;
using noravik::sales::SalesDocument;
using noravik::sales::SalesLine;

// A document of `lines` lines mixing every tax the engine knows and both kinds of line discount.
SalesDocument document(int lines) {
  noravik::foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
  SalesDocument doc;
  for (int i = 0; i < lines; ++i) {
    SalesLine l = PARTIDANUEVA(Decimal(1 + i % 7));
    l.codigo = "8411150" + std::to_string(i % 10);
    l.precio = Decimal::fromParts(10005 + 137 * i, 2);
    // Lines where i % 11 == 0 are exempt with zero IVA; in 200 lines these are i = 0, 11, up to
    // 198, which makes 19 lines.
    l.tasaIVA = i % 11 == 0 ? Decimal(0) : Decimal(16);
    l.exento = i % 11 == 0;
    l.tasaIEPS = i % 5 == 0 ? Decimal::fromText("0.08") : Decimal();
    l.tasaISH = i % 9 == 0 ? Decimal(3) : Decimal();
    l.tasaRetIVA = i % 4 == 0 ? Decimal::fromText("10.6667") : Decimal();
    l.tasaRetISR = i % 6 == 0 ? Decimal(10) : Decimal();
    l.descuento = i % 3 == 0 ? Decimal::fromText("5.5") : Decimal();
    l.costo = Decimal::fromParts(8000 + i, 2);
    doc.aPartidas.push_back(l);
  }
  return doc;
}

void BM_CalculaTotal(benchmark::State& state) {
  SalesDocument doc = document(static_cast<int>(state.range(0)));
  std::string error;
  for (auto _ : state) {
    // The error text is cleared so each run starts from an empty message.
    error.clear();
    doc.CalculaTotal(&error);
    benchmark::DoNotOptimize(doc.totals.total);
  }
}
BENCHMARK(BM_CalculaTotal)->Arg(200)->Unit(benchmark::kMicrosecond);

// "+" on a row of the grid, from the key to the recomputed totals (the page's widgets aside).
void BM_PlusOnARow(benchmark::State& state) {
  noravik::sales::SalesEditor editor(nullptr);
  editor.doc = document(static_cast<int>(state.range(0)));
  editor.doc.nLinea = 100;
  for (auto _ : state) {
    editor.BrwPartidasSumaCantidad();
    benchmark::DoNotOptimize(editor.doc.totals.total);
  }
}
BENCHMARK(BM_PlusOnARow)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
