// Speed of the CFDI viewer: a sealed voucher of 200 lines opened in the viewer page (the tree, the XML
// as text, the seal checked with the run's compiled stylesheets), offscreen.
// Run: build/bench/bench_cfdi_tools_windows
#include <benchmark/benchmark.h>

#include <fstream>

#include "bench_support.h"
#include "cfdi_services/cfd_visor.h"
#include "cfdi_services/factura_electronica.h"
#include "offscreen_main.h"
#include "platform/core/date.h"
#include "platform/xml/document.h"

namespace {

namespace fs = std::filesystem;
using namespace noravik;

// An unsealed CFDI 4.0 invoice of `lines` concepts, each with its VAT.
std::string invoice(int lines) {
  using Attrs = std::initializer_list<std::pair<const char*, std::string>>;
  // Sets each pair as an attribute in list order and hands back the same element, so a call can be
  // nested in `appendChild` chains or kept, as the Concepto loop keeps `k`.
  auto put = [](xml::Element e, Attrs attrs) {
    for (const auto& [name, value] : attrs) e.setAttribute(name, value);
    return e;
  };
  // Every concept is 200.00 with 32.00 VAT at 0.16, so the totals scale with `lines`: for 200
  // lines SubTotal is 40000.00, the VAT 6400.00 and Total 46400.00 (232 × 200).
  const std::string sub = std::to_string(200 * lines) + ".00", iva = std::to_string(32 * lines) + ".00";
  xml::Document doc;
  xml::Element c = doc.setRoot("cfdi:Comprobante");
  c.declareNamespace("cfdi", "http://www.sat.gob.mx/cfd/4");
  // Sello, NoCertificado and Certificado stay empty here; the Fixture seals the text afterwards.
  put(c, {{"Version", "4.0"},
          {"Serie", "A"},
          {"Folio", "1"},
          {"Fecha", "2021-06-01T10:15:00"},
          {"Sello", ""},
          {"FormaPago", "01"},
          {"NoCertificado", ""},
          {"Certificado", ""},
          {"SubTotal", sub},
          {"Moneda", "MXN"},
          {"Total", std::to_string(232 * lines) + ".00"},
          {"TipoDeComprobante", "I"},
          {"Exportacion", "01"},
          {"MetodoPago", "PUE"},
          {"LugarExpedicion", "45079"}});
  put(c.appendChild("cfdi:Emisor"),
      {{"Rfc", "EKU9003173C9"}, {"Nombre", "ESCUELA KEMPER URGATE"}, {"RegimenFiscal", "601"}});
  put(c.appendChild("cfdi:Receptor"), {{"Rfc", "URE180429TM6"},
                                       {"Nombre", "UNIVERSIDAD ROBOTICA ESPAÑOLA"},
                                       {"DomicilioFiscalReceptor", "86991"},
                                       {"RegimenFiscalReceptor", "601"},
                                       {"UsoCFDI", "G01"}});
  xml::Element conceptos = c.appendChild("cfdi:Conceptos");
  // One attribute list serves every concept, since each line has the same 200.00 base and 32.00
  // tax.
  const Attrs traslado = {{"Base", "200.00"},
                          {"Impuesto", "002"},
                          {"TipoFactor", "Tasa"},
                          {"TasaOCuota", "0.160000"},
                          {"Importe", "32.00"}};
  // Lines count from 1, so the codes run ART-1 to ART-`lines`.
  for (int i = 1; i <= lines; ++i) {
    xml::Element k = put(conceptos.appendChild("cfdi:Concepto"),
                         {{"ClaveProdServ", "50211503"},
                          {"NoIdentificacion", "ART-" + std::to_string(i)},
                          {"Cantidad", "1"},
                          {"ClaveUnidad", "H87"},
                          {"Unidad", "Pieza"},
                          {"Descripcion", "Artículo de papelería número " + std::to_string(i)},
                          {"ValorUnitario", "200.00"},
                          {"Importe", "200.00"},
                          {"ObjetoImp", "02"}});
    put(k.appendChild("cfdi:Impuestos").appendChild("cfdi:Traslados").appendChild("cfdi:Traslado"), traslado);
  }
  // The document's tax node sums the per-line transfers: its Base equals SubTotal and its Importe
  // equals the VAT total.
  xml::Element impuestos = put(c.appendChild("cfdi:Impuestos"), {{"TotalImpuestosTrasladados", iva}});
  put(impuestos.appendChild("cfdi:Traslados").appendChild("cfdi:Traslado"), {{"Base", sub},
                                                                             {"Impuesto", "002"},
                                                                             {"TipoFactor", "Tasa"},
                                                                             {"TasaOCuota", "0.160000"},
                                                                             {"Importe", iva}});
  return doc.toString();
}

// The run's sealed voucher on disk and the compiled stylesheets, made once.
struct Fixture {
  // Members initialize in declaration order, so `scratch` and `shared` exist before `cadenas` and
  // `xml` are built from them, and `clock` before `scoped` takes it.
  bench::BenchFolder scratch{"cfdi-visor"};
  fs::path shared = NORAVIK_BENCH_SHARED_DIR;
  cfdi_services::CadenaOriginal cadenas{shared / "sat"};
  core::FixedClock clock{core::Timestamp(2021, 6, 5, 12, 0, 0)};
  core::ScopedClock scoped{clock};
  // The file name joins the issuer's Rfc, the Serie and the Folio of the invoice built below.
  fs::path xml = scratch.path() / "EKU9003173C9_A_1.xml";
  Fixture() {
    cfdi_services::ConfiguracionCFD config;
    config.satDir = shared / "sat" / "csd";
    config.cadenas = &cadenas;
    config.versionXml = "CFDV4.0";
    // Sealing runs once in the constructor, outside any timed loop.
    cfdi_services::TFacturaElectronica doc;
    doc.New(config, invoice(200), "eku9003173c9_csd.cer", "eku9003173c9_csd.key",
            crypto::Secret("12345678a"));
    // Written in binary so the sealed text reaches the disk byte for byte.
    std::ofstream(xml, std::ios::binary) << doc.cXmlConFirma;
  }
};
// Read through `current->` by the benchmark; `main` passes it to `runOffscreenBenchmarks`.
Fixture* current = nullptr;

void BM_Visor200Lineas(benchmark::State& state) {
  for (auto _ : state) {
    // Each iteration builds a fresh viewer over the one file, so parsing, the tree and the seal
    // check are all timed, while the fixture's `cadenas` is reused rather than rebuilt.
    cfdi_services::zCFDVisor visor({current->xml}, nullptr, &current->cadenas);
    // Any label other than the valid one marks the run as an error instead of timing a failed
    // check.
    if (visor.oSello->text() != "Sello: Válido") state.SkipWithError("the seal was not verified");
    // Using the tree's item count keeps the viewer's construction from being optimized away.
    benchmark::DoNotOptimize(visor.oTree->topLevelItemCount());
  }
}
BENCHMARK(BM_Visor200Lineas)->Unit(benchmark::kMillisecond);

}  // namespace

// Runs the registered benchmarks offscreen, handing over `current` for the fixture.
int main(int argc, char** argv) {
  return noravik::bench::runOffscreenBenchmarks(argc, argv, current);
}
