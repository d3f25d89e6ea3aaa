// Voucher building speed: a 200-line CFDI 4.0 invoice built from its tables, and a one-line invoice
// built, given its cadena original and sealed with the SAT's test certificate.
// Run: build/bench/bench_cfdi_xml [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include "cfdi_fixture.h"
#include "cfdi_services/factura_electronica.h"
#include "cfdi_xml/cfdi40_builder.h"
#include "cfdi_xml/reglas_sat.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"

namespace {

namespace fs = std::filesystem;
using namespace noravik;
using cfdi_xml::testing::Documento;
using cfdi_xml::testing::Linea;

struct Setup {
  cfdi_xml::testing::CfdiFolder folder;
  Documento large;
  Documento small;
  fs::path shared = NORAVIK_BENCH_SHARED_DIR;
  cfdi_services::CadenaOriginal cadenas{shared / "sat"};
  cfdi_services::CredencialesCSD credenciales;
  cfdi_services::ConfiguracionCFD config;
  core::FixedClock clock{core::Timestamp(2021, 6, 5, 12, 0, 0)};
  core::ScopedClock scoped{clock};

  Setup() {
    foundation::ZFILELOGDEBUG(folder.dir.path() / "bitacora.txt");  // the seal's trace goes beside it
    large.folio = "000200";
    large.lineas.clear();
    for (int i = 1; i <= 200; ++i)
      large.lineas.push_back(
          Linea{.codigo = "ART-" + std::to_string(i), .cantidad = "3", .precio = "33.333333"});
    for (int i = 1; i <= 200; ++i)
      folder.addArticulo({.lExiste = true,
                          .cCodigo = "ART-" + std::to_string(i),
                          .cDescrip = "Artículo de papelería número " + std::to_string(i),
                          .cCveProSer = "14111514",
                          .cUniMedCve = "H87",
                          .cUniMedida = "Pieza",
                          .cObjImpSAT = "02"});
    folder.write(large);
    small.folio = "000001";
    folder.write(small);
    config.satDir = shared / "sat" / "csd";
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

// From the stored rows to the voucher's text.
void build200Lines(benchmark::State& state) {
  Setup& s = setup();
  cfdi_xml::CfdiDocumentSource source = s.folder.source(s.large);
  for (auto _ : state) {
    cfdi_xml::CfdiBuild b = cfdi_xml::MAKEXML40(source);
    if (!b) {
      state.SkipWithError(b.cErrorXML.c_str());
      break;
    }
    if (state.range(0)) benchmark::DoNotOptimize(b.xml->toString());
  }
}
// 0: the voucher's tree, as the builder hands it on; 1: with its text.
BENCHMARK(build200Lines)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The SAT's rules checked on the built 200-line voucher over the shipped catalogs (read once, before
// timing, as a running program has them after its first voucher).
void rules200Lines(benchmark::State& state) {
  Setup& s = setup();
  foundation::ZSETAPPDATA("DIR_CATSAT",
                          (fs::path(NORAVIK_BENCH_SOURCE_DIR) / "resources" / "catsat").string() + "/");
  cfdi_xml::CfdiDocumentSource source = s.folder.source(s.large);
  cfdi_xml::CfdiBuild b = cfdi_xml::MAKEXML40(source);
  if (!b) {
    state.SkipWithError(b.cErrorXML.c_str());
    return;
  }
  if (const auto faltas = cfdi_xml::revisaReglasSat(*b.xml); !faltas.empty()) {
    state.SkipWithError(cfdi_xml::textoFaltasSat(faltas).c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(cfdi_xml::revisaReglasSat(*b.xml));
}
BENCHMARK(rules200Lines)->Unit(benchmark::kMicrosecond);

// Build, cadena original and seal of a one-line invoice (credentials read once per run).
void buildAndSealOneLine(benchmark::State& state) {
  Setup& s = setup();
  cfdi_xml::CfdiDocumentSource source = s.folder.source(s.small);
  for (auto _ : state) {
    cfdi_xml::CfdiBuild b = cfdi_xml::MAKEXML40(source);
    cfdi_services::TFacturaElectronica doc;
    doc.New(s.config, b.xml->toString(), "eku9003173c9_csd.cer", "eku9003173c9_csd.key",
            crypto::Secret("12345678a"));
    if (doc.nError != 0) {
      state.SkipWithError(doc.cError.c_str());
      break;
    }
    benchmark::DoNotOptimize(doc.cXmlConFirma);
  }
}
BENCHMARK(buildAndSealOneLine)->Unit(benchmark::kMicrosecond);

}  // namespace
