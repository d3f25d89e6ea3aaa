// Document prints to PDF files, offscreen: a 200-line invoice, and 50,000 lines on 1,000 pages. The
// invoice has a frame, a header, column titles and five columns a line (quantity, code, a description
// wrapped at 60 characters, price, amount), and a QR code at the end. Counters: pages and the PDF's
// size in kB; heap_mb, what the heap grew by while the long document was written, stays flat because
// pages go to the file as they end.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "offscreen_main.h"
#include "printing/print_device.h"

namespace {

namespace fs = std::filesystem;
using noravik::core::Decimal;
using noravik::core::Value;
using noravik::printing::PrintDevice;

struct Scratch : noravik::bench::BenchFolder {
  Scratch() : BenchFolder("print") {}
};
Scratch* scratch = nullptr;

class Invoice : public PrintDevice {
 public:
  explicit Invoice(int lines) : lines_(lines) {}
  void PrintTemplates() override { Rectangle(50, 50, 2050, 2650, 2); }
  void PrintHeader() override {
    nYPos = 120;
    SetFont(std::string_view("Titulo"));
    DevOut(100, Value("FACTURA A-1024"), {}, true, 0, true);
    SetFont(std::string_view("Normal"));
    DevOut(100, Value("Comercializadora del Norte, S.A. de C.V.  RFC CNO010101AB1"), {}, true, 0, true);
    SetFontSize(8);
  }
  void PrintTitles(int) override {
    DevOut(250, Value("Cant."));
    DevOut(300, Value("Clave"));
    DevOut(550, Value("Descripción"));
    DevOut(1650, Value("Precio"));
    DevOut(1950, Value("Importe"), {}, true, 2, true);
    Line(100, nYPos, 2000, nYPos, 2);
    nInitDataRow = nYPos + 10;
  }
  void Print(int) override {
    StartPage();
    PrintTemplates();
    PrintHeader();
    PrintTitles(1);
    nYPos = nInitDataRow;
    lDepart = true;
    for (int i = 1; i <= lines_; ++i) {
      const Decimal price = Decimal::fromParts(1000 + (i * 7919) % 90000, 2);
      DevOut(250, Value(i % 9 + 1));
      DevOut(300, Value("P" + std::to_string(10000 + i)));
      DevOut(1650, Value(price), "999,999.99");
      DevOut(1950, Value(price * Decimal(i % 9 + 1)), "9,999,999.99");
      DevOut(550, Value("Artículo de prueba número " + std::to_string(i) + " con descripción"), "@s60", true,
             0, true);
      if (i % 50 == 0 && i < lines_) {
        Line(100, nYPos, 2000, nYPos, 2);
        NextPageBody();
      }
    }
    lDepart = false;
    PrintBarCode(
        "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?id=5803EB8D-81CD-4557-8719-"
        "26632D2FA434&re=CNO010101AB1&rr=XAXX010101000&tt=1160.00&fe=ZJ9Q8w==",
        100, std::nullopt, 300, 300, 0, 259);
    EndPage();
  }

 private:
  int lines_;
};

void writeInvoice(benchmark::State& state, int lines) {
  const fs::path file = scratch->path() / ("doc-" + std::to_string(lines) + ".pdf");
  const double heapBefore = noravik::bench::heapMb();
  for (auto _ : state) {
    Invoice doc(lines);
    if (!doc.GenPDF(file.string())) state.SkipWithError(doc.lastError().c_str());
  }
  state.counters["heap_mb"] = noravik::bench::heapMb() - heapBefore;
  state.counters["pdf_kb"] = static_cast<double>(fs::file_size(file)) / 1024.0;
  state.counters["pages"] = (lines + 49) / 50;
}

void BM_InvoiceOf200LinesToPdf(benchmark::State& state) {
  writeInvoice(state, 200);
}
BENCHMARK(BM_InvoiceOf200LinesToPdf)->Unit(benchmark::kMillisecond);

void BM_ThousandPagesToPdf(benchmark::State& state) {
  writeInvoice(state, 50000);
}
BENCHMARK(BM_ThousandPagesToPdf)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, scratch);
}
