/*
 * Times the "+" key on the sales page, offscreen, from the key event to the totals field. Page
 * builds a zDoctoVenta once, fills its document with 200 varied lines, recalculates through the
 * editor, refreshes the grid, shows the page and processes pending events, so timing starts from a
 * page already on screen. BM_PlusKeyToTotals then clicks "+" on the lines grid in each iteration
 * and reads the text of oTotal.
 */
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <memory>
#include <string>

#include "foundation/settings/appdata.h"
#include "offscreen_main.h"
#include "sales/doc_venta_page.h"

namespace {

using noravik::core::Decimal;
using noravik::sales::PARTIDANUEVA;
using noravik::sales::SalesLine;

// The page with a document of 200 lines mixing every tax and both kinds of line discount.
struct Page {
  Page() {
    noravik::foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
    page = std::make_unique<noravik::sales::zDoctoVenta>(nullptr);
    page->CreateForm(true);
    page->resize(1000, 700);
    for (int i = 0; i < 200; ++i) {
      SalesLine l = PARTIDANUEVA(Decimal(1 + i % 7));
      l.codigo = "8411150" + std::to_string(i % 10);
      l.descripcion = "Concepto " + std::to_string(i);
      // Unlike the engine benchmark, every line here carries 16 IVA and no ISR retention, and
      // precioNeto equals precio.
      l.precio = l.precioNeto = Decimal::fromParts(10005 + 137 * i, 2);
      l.tasaIVA = Decimal(16);
      l.tasaIEPS = i % 5 == 0 ? Decimal::fromText("0.08") : Decimal();
      l.tasaISH = i % 9 == 0 ? Decimal(3) : Decimal();
      l.tasaRetIVA = i % 4 == 0 ? Decimal::fromText("10.6667") : Decimal();
      l.descuento = i % 3 == 0 ? Decimal::fromText("5.5") : Decimal();
      page->doc().aPartidas.push_back(l);
    }
    page->doc().nLinea = 100;
    page->editor.recalculate();
    page->RefreshLines();
    page->show();
    // This processes the events queued by show, so the page is laid out before the first timed
    // key.
    QApplication::processEvents();
  }
  std::unique_ptr<noravik::sales::zDoctoVenta> page;
};

// The benchmark dereferences this pointer, and main hands it to runOffscreenBenchmarks.
Page* current = nullptr;

// "+" on row 100: the key event through the grid to the totals fields holding the new figures.
void BM_PlusKeyToTotals(benchmark::State& state) {
  auto& page = *current->page;
  for (auto _ : state) {
    QTest::keyClick(page.oBrwPartidas, Qt::Key_Plus);
    benchmark::DoNotOptimize(page.oTotal->text());
  }
}
BENCHMARK(BM_PlusKeyToTotals)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, current);
}
