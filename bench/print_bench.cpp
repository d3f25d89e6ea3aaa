// Document prints to PDF files, offscreen: a 200-line invoice, and 50,000 lines on 1,000 pages. The
// invoice has a frame, a header, column titles and five columns a line (quantity, code, a description
// wrapped at 60 characters, price, amount), and a QR code at the end. Counters: pages and the PDF's
// size in kB; heap_mb, what the heap grew by while the long document was written, stays flat because
// pages go to the file as they end. Then a stamped invoice of 1 and of 60 lines to a PDF as the
// register prints it: through the shipped invoice format, loaded by an earlier print, its data read
// from the stamped XML.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "cfdi_services/cadena_original.h"
#include "foundation/settings/appdata.h"
#include "offscreen_main.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/document_printer.h"
#include "printing/forms/shipped_formats.h"
#include "printing/long_invoice.h"
#include "printing/print_device.h"

namespace {

namespace fs = std::filesystem;
using noravik::core::Decimal;
using noravik::core::Value;
using noravik::printing::PrintDevice;

struct Scratch : noravik::bench::BenchFolder {
  Scratch() : BenchFolder("print") {
    noravik::foundation::ZSETAPPDATA("DIR_IMAGENES", (path() / "imagenes").string());
    noravik::printing::installShippedFormats(folders, path() / "imagenes");
    for (int lines : {1, 60})
      std::ofstream(path() / ("L" + std::to_string(lines) + ".xml"), std::ios::binary)
          << noravik::printing::testing::stampedInvoiceXml(lines);
    cadenas.stylesheet("cadenaoriginal_4_0.xslt");
    cadenas.stylesheet("cadenaoriginal_tfd_1_1.xslt");
  }
  noravik::printing::FormatFolders folders{path() / "formatos", path() / "drivers"};
  noravik::cfdi_services::CadenaOriginal cadenas{fs::path(NORAVIK_BENCH_SHARED_DIR) / "sat"};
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

// A stamped invoice of 1 and of 60 lines to a PDF through the shipped format, the format loaded by
// an earlier print (as a register keeps it).
void BM_StampedInvoiceToPdf(benchmark::State& state) {
  using namespace noravik;
  const std::string file = "L" + std::to_string(state.range(0)) + ".xml";
  printing::FormatDocumentPrinter printer(scratch->folders);
  printing::DocumentPrintRequest request;
  request.format = "FacturaCFDi40.z";
  request.complements = {{"ComplementoCartaPorte31", true}, {"ComplementoINE11", true}};
  request.pdfFolder = scratch->path();
  request.pdfName = "F" + std::to_string(state.range(0));
  request.fill = [&](printing::FormatoDoctos& form) {
    printing::XMLReport40 reader;
    reader.cadenas = &scratch->cadenas;
    reader.lookup = [](const std::string&, const std::string&) { return std::string(); };
    reader.New((scratch->path() / file).string(), form);
    reader.LeeCFD(form);
  };
  if (!printer.print(request).ok) state.SkipWithError("first print");
  for (auto _ : state) {
    const auto result = printer.print(request);
    if (!result.ok) state.SkipWithError(result.error.c_str());
  }
}
BENCHMARK(BM_StampedInvoiceToPdf)->Arg(1)->Arg(60)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, scratch);
}
