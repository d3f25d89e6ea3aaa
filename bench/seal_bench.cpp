// Sealing speed: cadena original with the SAT's 4.0 stylesheet plus the RSA-2048 seal, for a
// one-line and a 200-line invoice. Uses the SAT's test certificate with the clock set within its
// validity. Run: build/bench/bench_seal [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "bench_support.h"
#include "cfdi_services/factura_electronica.h"
#include "foundation/logs/debug.h"

namespace {

namespace fs = std::filesystem;
using namespace noravik;

std::string invoice(int lines) {
  std::string conceptos;
  for (int i = 1; i <= lines; ++i) {
    std::string n = std::to_string(i);
    conceptos +=
        R"X(    <cfdi:Concepto ClaveProdServ="50211503" NoIdentificacion="ART-)X" + n +
        R"X(" Cantidad="1" ClaveUnidad="H87" Unidad="Pieza" Descripcion="Artículo de papelería número )X" +
        n +
        R"X(" ValorUnitario="200.00" Importe="200.00" ObjetoImp="02">
      <cfdi:Impuestos><cfdi:Traslados><cfdi:Traslado Base="200.00" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="32.00"/></cfdi:Traslados></cfdi:Impuestos>
    </cfdi:Concepto>
)X";
  }
  std::string sub = std::to_string(200 * lines) + ".00";
  std::string iva = std::to_string(32 * lines) + ".00";
  std::string total = std::to_string(232 * lines) + ".00";
  return R"X(<?xml version="1.0" encoding="UTF-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.sat.gob.mx/cfd/4 http://www.sat.gob.mx/sitio_internet/cfd/4/cfdv40.xsd" Version="4.0" Serie="A" Folio="1" Fecha="2021-06-01T10:15:00" Sello="" FormaPago="01" NoCertificado="" Certificado="" SubTotal=")X" +
         sub + R"X(" Moneda="MXN" Total=")X" + total +
         R"X(" TipoDeComprobante="I" Exportacion="01" MetodoPago="PUE" LugarExpedicion="45079">
  <cfdi:Emisor Rfc="EKU9003173C9" Nombre="ESCUELA KEMPER URGATE" RegimenFiscal="601"/>
  <cfdi:Receptor Rfc="URE180429TM6" Nombre="UNIVERSIDAD ROBOTICA ESPAÑOLA" DomicilioFiscalReceptor="86991" RegimenFiscalReceptor="601" UsoCFDI="G01"/>
  <cfdi:Conceptos>
)X" + conceptos +
         R"X(  </cfdi:Conceptos>
  <cfdi:Impuestos TotalImpuestosTrasladados=")X" +
         iva + R"X("><cfdi:Traslados><cfdi:Traslado Base=")X" + sub +
         R"X(" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe=")X" + iva +
         R"X("/></cfdi:Traslados></cfdi:Impuestos>
</cfdi:Comprobante>
)X";
}

struct Setup {
  noravik::bench::BenchFolder scratch{"seal"};  // the debug log's file
  fs::path shared = NORAVIK_BENCH_SHARED_DIR;
  fs::path satDir = shared / "sat" / "csd";
  cfdi_services::CadenaOriginal cadenas{shared / "sat"};
  cfdi_services::CredencialesCSD credenciales;
  cfdi_services::ConfiguracionCFD config;
  core::FixedClock clock{core::Timestamp(2021, 6, 5, 12, 0, 0)};
  core::ScopedClock scoped{clock};
  Setup() {
    foundation::ZFILELOGDEBUG(scratch.path() / "bitacora.txt");
    config.satDir = satDir;
    config.cadenas = &cadenas;
    config.credenciales = &credenciales;
    config.versionXml = "CFDV4.0";
    cadenas.stylesheet("cadenaoriginal_4_0.xslt");  // compiled once per run, before timing
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The whole sealing of one document as the program does it: parse, certificate, cadena, key, RSA
// signature, attributes written (certificate and key read at the first document of the run).
void sealDocument(benchmark::State& state) {
  Setup& s = setup();
  const std::string xml = invoice(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cfdi_services::TFacturaElectronica doc;
    doc.New(s.config, xml, "eku9003173c9_csd.cer", "eku9003173c9_csd.key", crypto::Secret("12345678a"));
    if (doc.nError != 0) {
      state.SkipWithError(doc.cError.c_str());
      break;
    }
    benchmark::DoNotOptimize(doc.cXmlConFirma);
  }
}
BENCHMARK(sealDocument)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

// Reading the certificate and opening the encrypted key with its password: what every seal would
// cost on top without the run's credentials.
void openKey(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state)
    benchmark::DoNotOptimize(crypto::PrivateKey::fromEncryptedPkcs8File(s.satDir / "eku9003173c9_csd.key",
                                                                        crypto::Secret("12345678a")));
}
BENCHMARK(openKey)->Unit(benchmark::kMicrosecond);

void readCertificate(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state)
    benchmark::DoNotOptimize(cfdi_services::TCertificadoSAT(s.satDir, "eku9003173c9_csd.cer"));
}
BENCHMARK(readCertificate)->Unit(benchmark::kMicrosecond);

// The cadena original alone (stylesheet already compiled).
void cadenaOnly(benchmark::State& state) {
  Setup& s = setup();
  xslt::ParseError error;
  auto doc = xslt::XmlDocument::parse(invoice(static_cast<int>(state.range(0))), error);
  for (auto _ : state) benchmark::DoNotOptimize(s.cadenas.transform("cadenaoriginal_4_0.xslt", *doc));
}
BENCHMARK(cadenaOnly)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

}  // namespace
