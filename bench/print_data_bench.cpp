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

namespace {

namespace fs = std::filesystem;
using namespace noravik;
using printing::FormatoDoctos;

std::string invoice(int concepts) {
  std::string lines;
  for (int i = 1; i <= concepts; ++i) {
    lines +=
        "<cfdi:Concepto ClaveProdServ=\"01010101\" NoIdentificacion=\"ART-" + std::to_string(i) +
        "\" Cantidad=\"1\" ClaveUnidad=\"H87\" Unidad=\"Pieza\" Descripcion=\"Artículo de prueba número " +
        std::to_string(i) +
        "\" ValorUnitario=\"100.00\" Importe=\"100.00\" ObjetoImp=\"02\"><cfdi:Impuestos><cfdi:Traslados>"
        "<cfdi:Traslado Base=\"100.00\" Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" "
        "Importe=\"16.00\"/></cfdi:Traslados><cfdi:Retenciones><cfdi:Retencion Base=\"100.00\" "
        "Impuesto=\"001\" TipoFactor=\"Tasa\" TasaOCuota=\"0.100000\" Importe=\"10.00\"/></cfdi:Retenciones>"
        "</cfdi:Impuestos></cfdi:Concepto>\n";
  }
  const std::string n = std::to_string(concepts);
  return R"X(<?xml version="1.0" encoding="UTF-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" xmlns:implocal="http://www.sat.gob.mx/implocal" xmlns:ine="http://www.sat.gob.mx/ine" Version="4.0" Serie="A" Folio="1024" Fecha="2024-03-01T10:00:00" Sello="U0VMTE9ERVBSVUVCQTEyMzQ1Njc4OTA=" FormaPago="03" NoCertificado="30001000000500003416" Certificado="QUJD" SubTotal=")X" +
         n + R"X(00.00" Moneda="MXN" Total=")X" + n +
         R"X(06.00" TipoDeComprobante="I" Exportacion="01" MetodoPago="PUE" LugarExpedicion="44100">
<cfdi:Emisor Rfc="EKU9003173C9" Nombre="ESCUELA KEMPER URGATE" RegimenFiscal="601"/>
<cfdi:Receptor Rfc="URE180429TM6" Nombre="UNIVERSIDAD ROBOTICA ESPAÑOLA" DomicilioFiscalReceptor="65000" RegimenFiscalReceptor="601" UsoCFDI="G03"/>
<cfdi:Conceptos>
)X" + lines +
         R"X(</cfdi:Conceptos>
<cfdi:Impuestos TotalImpuestosRetenidos=")X" +
         n + R"X(0.00" TotalImpuestosTrasladados=")X" + n + R"X(16.00">
<cfdi:Retenciones><cfdi:Retencion Impuesto="001" Importe=")X" +
         n + R"X(0.00"/></cfdi:Retenciones>
<cfdi:Traslados><cfdi:Traslado Base=")X" +
         n + R"X(00.00" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe=")X" + n +
         R"X(16.00"/></cfdi:Traslados>
</cfdi:Impuestos>
<cfdi:Complemento>
<implocal:ImpuestosLocales version="1.0" TotaldeRetenciones="0.00" TotaldeTraslados="10.00"><implocal:TrasladosLocales ImpLocTrasladado="ISH" TasadeTraslado="1.00" Importe="10.00"/></implocal:ImpuestosLocales>
<ine:INE Version="1.1" TipoProceso="Ordinario" TipoComite="Ejecutivo Estatal"><ine:Entidad ClaveEntidad="JAL" Ambito="Local"><ine:Contabilidad IdContabilidad="123456"/></ine:Entidad></ine:INE>
<tfd:TimbreFiscalDigital xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" Version="1.1" UUID="5FB2822E-396D-4725-8521-CDC4BDD20CCF" FechaTimbrado="2024-03-01T10:01:02" RfcProvCertif="SPR190613I52" SelloCFD="U0VMTE9ERVBSVUVCQTEyMzQ1Njc4OTA=" NoCertificadoSAT="30001000000500003456" SelloSAT="U0VMTE9TQVQ="/>
</cfdi:Complemento>
</cfdi:Comprobante>
)X";
}

struct Scratch : bench::BenchFolder {
  Scratch() : BenchFolder("print-data") {
    foundation::ZSETAPPDATA("DIR_IMAGENES", (path() / "imagenes").string());
    printing::installShippedFormats(folders, path() / "imagenes");
    std::ofstream(path() / "A1024.xml", std::ios::binary) << invoice(200);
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
