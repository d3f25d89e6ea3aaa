// Print data of stamped documents. A stamped CFDI 4.0 invoice of 200 concepts (each with a transfer
// and a retention), INE and local taxes: LeeCFD reading it into the print object, its cadena original
// included (the SAT's stylesheets compiled once, before timing); and the same invoice from its XML to a
// PDF through the shipped format "FacturaCFDi40(XML).z" (format compiled once per run, as a register
// keeps it).
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "bench_support.h"
#include "cfdi_services/cadena_original.h"
#include "foundation/settings/appdata.h"
#include "offscreen_main.h"
#include "printing/cfdi/xml_report.h"
#include "printing/forms/document_printer.h"
#include "printing/forms/shipped_formats.h"
#include "printing/long_invoice.h"

namespace {

namespace fs = std::filesystem;
using namespace noravik;
using printing::FormatoDoctos;

struct Scratch : bench::BenchFolder {
  Scratch() : BenchFolder("print-data") {
    foundation::ZSETAPPDATA("DIR_IMAGENES", (path() / "imagenes").string());
    printing::installShippedFormats(folders, path() / "imagenes");
    std::ofstream(path() / "A1024.xml", std::ios::binary) << printing::testing::stampedInvoiceXml(200);
    cadenas.stylesheet("cadenaoriginal_4_0.xslt");
    cadenas.stylesheet("cadenaoriginal_tfd_1_1.xslt");
  }
  printing::FormatFolders folders{path() / "formatos", path() / "drivers"};
  cfdi_services::CadenaOriginal cadenas{fs::path(NORAVIK_BENCH_SHARED_DIR) / "sat"};
};
Scratch* scratch = nullptr;

void read(FormatoDoctos& form) {
  printing::XMLReport reader;
  reader.cadenas = &scratch->cadenas;
  reader.lookup = [](const std::string&, const std::string&) { return std::string(); };
  reader.New((scratch->path() / "A1024.xml").string(), form);
  reader.LeeCFD(form);
}

void BM_LeeCFDOf200ConceptsWithCadena(benchmark::State& state) {
  std::shared_ptr<const printing::zProgram> program;
  for (auto _ : state) {
    state.PauseTiming();
    // As a print runs it: the format's definition pass first (its program compiled once), then the reading.
    auto form = std::make_unique<FormatoDoctos>(scratch->folders);
    form->LoadForm("FacturaCFDi40(XML).z", program);
    form->CompileForm();
    state.ResumeTiming();
    read(*form);
    benchmark::DoNotOptimize(form->record("oXML").get("cCadenaOriginal"));
    state.PauseTiming();
    form.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LeeCFDOf200ConceptsWithCadena)->Unit(benchmark::kMillisecond);

void BM_InvoiceOf200ConceptsFromXmlToPdf(benchmark::State& state) {
  printing::FormatDocumentPrinter printer(scratch->folders);
  printing::DocumentPrintRequest request;
  request.format = "FacturaCFDi40(XML).z";
  request.complements = {{"ComplementoCartaPorte31", true}, {"ComplementoINE11", true}};
  request.pdfFolder = scratch->path();
  request.pdfName = "A1024";
  request.fill = read;
  for (auto _ : state) {
    const auto result = printer.print(request);
    if (!result.ok) state.SkipWithError(result.error.c_str());
  }
}
BENCHMARK(BM_InvoiceOf200ConceptsFromXmlToPdf)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, scratch);
}
