// Sealing speed: cadena original of the SAT's 4.0 stylesheet plus the RSA-2048 seal, for a
// one-line and a 200-line invoice, with the cadena built natively and through the stylesheet engine
// side by side, the check before sealing (the SAT's rules and its schemas) of a 200-line invoice
// and of a receipt paying 50 invoices, and the whole preparation of a stamp from a stored invoice of
// 1 and 200 lines. Uses the SAT's test certificate with the clock set within its validity. The
// allocator's thresholds are fixed before the first row, so that each row's figure is the same
// whatever rows ran before it. Run: build/bench/bench_seal [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>

#include "bench_support.h"
#include "cfdi_fixture.h"
#include "cfdi_services/cadena_nativa.h"
#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_services/factura_electronica.h"
#include "cfdi_source_fixture.h"
#include "cfdi_xml/cfdi40_builder.h"
#include "cfdi_xml/esquemas_sat.h"
#include "cfdi_xml/reglas_sat.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/crypto/private_key.h"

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
  cfdi_services::CadenaOriginal engineOnly{shared / "sat", false};
  cfdi_services::CredencialesCSD credenciales;
  cfdi_services::ConfiguracionCFD config;
  cfdi_services::ConfiguracionCFD engineConfig;
  core::FixedClock clock{core::Timestamp(2021, 6, 5, 12, 0, 0)};
  core::ScopedClock scoped{clock};
  Setup() {
    foundation::ZFILELOGDEBUG(scratch.path() / "bitacora.txt");
    config.satDir = satDir;
    config.cadenas = &cadenas;
    config.credenciales = &credenciales;
    config.versionXml = "CFDV4.0";
    engineConfig = config;
    engineConfig.cadenas = &engineOnly;
    // compiled (and the native walk checked against it) once per run, before timing
    cadenas.native("cadenaoriginal_4_0.xslt");
    engineOnly.native("cadenaoriginal_4_0.xslt");
  }
};

Setup& setup() {
  static Setup s;
  return s;
}
// Before the first row, whichever runs first.
[[maybe_unused]] const bool kSteadyHeap = (noravik::bench::steadyHeap(), true);

// False, with the run marked as failed, when the document was not sealed.
bool sealed(benchmark::State& state, const cfdi_services::TFacturaElectronica& doc) {
  if (doc.nError != 0) {
    state.SkipWithError(doc.cError.c_str());
    return false;
  }
  benchmark::DoNotOptimize(doc.cXmlConFirma);
  return true;
}

// The whole sealing of one document given as text: parse, certificate, cadena, key, RSA signature,
// attributes written (certificate and key read at the first document of the run).
void seal(benchmark::State& state, const cfdi_services::ConfiguracionCFD& config) {
  const std::string xml = invoice(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    cfdi_services::TFacturaElectronica doc;
    doc.New(config, xml, "eku9003173c9_csd.cer", "eku9003173c9_csd.key", crypto::Secret("12345678a"));
    if (!sealed(state, doc)) break;
  }
}
void sealDocument(benchmark::State& state) {
  seal(state, setup().config);
}
BENCHMARK(sealDocument)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);
void sealDocumentEngine(benchmark::State& state) {
  seal(state, setup().engineConfig);
}
BENCHMARK(sealDocumentEngine)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

// The voucher's tree as the builder makes it: the root's namespaces declared, then each element
// appended by name and its attributes set one by one, in document order.
void build(xml::Element from, xml::Element to) {
  for (const auto& [name, value] : from.attributes()) to.setAttribute(name, value);
  for (xml::Element c = from.firstChild(); c; c = c.nextSibling()) build(c, to.appendChild(c.name()));
}

xml::Document builtLikeTheBuilder(const xml::Document& parsed) {
  xml::Document tree;
  xml::Element root = tree.setRoot(parsed.root().name());
  root.declareNamespace("xsi", "http://www.w3.org/2001/XMLSchema-instance");
  root.declareNamespace("cfdi", "http://www.sat.gob.mx/cfd/4");
  build(parsed.root(), root);
  return tree;
}

// The same, from the tree of a voucher built in the run, as the program seals what it builds: the
// text made once from the tree, the tree itself walked and freed with the sealed document (building
// the tree, the builder's work, is left out of the time).
void sealTree(benchmark::State& state, const cfdi_services::ConfiguracionCFD& config) {
  const xml::Document parsed = xml::Document::parse(invoice(static_cast<int>(state.range(0))));
  for (auto _ : state) {
    state.PauseTiming();
    xml::Document tree = builtLikeTheBuilder(parsed);
    state.ResumeTiming();
    cfdi_services::TFacturaElectronica doc;
    doc.New(config, std::move(tree), "eku9003173c9_csd.cer", "eku9003173c9_csd.key",
            crypto::Secret("12345678a"));
    if (!sealed(state, doc)) break;
  }
}
void sealBuiltVoucher(benchmark::State& state) {
  sealTree(state, setup().config);
}
BENCHMARK(sealBuiltVoucher)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);
void sealBuiltVoucherEngine(benchmark::State& state) {
  sealTree(state, setup().engineConfig);
}
BENCHMARK(sealBuiltVoucherEngine)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

// The RSA-2048 signature alone (SHA-256) of the 1-line invoice's cadena.
void signOnly(benchmark::State& state) {
  Setup& s = setup();
  auto key = crypto::PrivateKey::fromEncryptedPkcs8File(s.satDir / "eku9003173c9_csd.key",
                                                        crypto::Secret("12345678a"));
  xslt::ParseError error;
  const std::string cadena =
      s.cadenas.transform("cadenaoriginal_4_0.xslt", *xslt::XmlDocument::parse(invoice(1), error));
  for (auto _ : state) benchmark::DoNotOptimize(key.sign(cadena, crypto::Digest::Sha256));
}
BENCHMARK(signOnly)->Unit(benchmark::kMicrosecond);

double threadCpuMicroseconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// The seal of a built voucher as a multiple of the RSA signature alone, the two timed in turn in
// each iteration (this thread's CPU time), so that a machine whose speed drifts under load weighs on
// both alike: "seal_us" and "sign_us" per iteration, and "per_signature" their ratio.
void sealPerSignature(benchmark::State& state) {
  Setup& s = setup();
  const xml::Document parsed = xml::Document::parse(invoice(static_cast<int>(state.range(0))));
  auto key = crypto::PrivateKey::fromEncryptedPkcs8File(s.satDir / "eku9003173c9_csd.key",
                                                        crypto::Secret("12345678a"));
  xslt::ParseError error;
  const std::string cadena =
      s.cadenas.transform("cadenaoriginal_4_0.xslt", *xslt::XmlDocument::parse(invoice(1), error));
  double seal = 0, sign = 0;
  for (auto _ : state) {
    xml::Document tree = builtLikeTheBuilder(parsed);
    const double start = threadCpuMicroseconds();
    benchmark::DoNotOptimize(key.sign(cadena, crypto::Digest::Sha256));
    const double signed_ = threadCpuMicroseconds();
    {
      cfdi_services::TFacturaElectronica doc;
      doc.New(s.config, std::move(tree), "eku9003173c9_csd.cer", "eku9003173c9_csd.key",
              crypto::Secret("12345678a"));
      if (!sealed(state, doc)) break;
    }
    const double end = threadCpuMicroseconds();
    sign += signed_ - start;
    seal += end - signed_;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["seal_us"] = seal / n;
  state.counters["sign_us"] = sign / n;
  state.counters["per_signature"] = sign > 0 ? seal / sign : 0;
}
BENCHMARK(sealPerSignature)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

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

// The cadena original alone: built natively, and by the stylesheet engine (already compiled).
void cadenaNative(benchmark::State& state) {
  xslt::ParseError error;
  auto doc = xslt::XmlDocument::parse(invoice(static_cast<int>(state.range(0))), error);
  const cfdi_services::CadenaNativa* walk = setup().cadenas.walk("cadenaoriginal_4_0.xslt");
  for (auto _ : state) benchmark::DoNotOptimize(walk->cadena(*doc));
}
BENCHMARK(cadenaNative)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

void cadenaEngine(benchmark::State& state) {
  Setup& s = setup();
  xslt::ParseError error;
  auto doc = xslt::XmlDocument::parse(invoice(static_cast<int>(state.range(0))), error);
  const xslt::Stylesheet& sheet = s.cadenas.stylesheet("cadenaoriginal_4_0.xslt");
  for (auto _ : state) benchmark::DoNotOptimize(sheet.transform(*doc));
}
BENCHMARK(cadenaEngine)->Arg(1)->Arg(200)->Unit(benchmark::kMicrosecond);

// Two vouchers built from stored rows as the program builds them before sealing: a 200-line invoice
// and a receipt paying 50 invoices. The shipped catalogs and schemas are read at the first check,
// before timing, as a running program has them after its first voucher.
struct Vouchers {
  cfdi_xml::testing::CfdiFolder folder;
  cfdi_xml::CfdiBuild invoice, receipt;
  std::string error;

  Vouchers() {
    foundation::ZSETAPPDATA("DIR_CATSAT",
                            (fs::path(NORAVIK_BENCH_SOURCE_DIR) / "resources" / "catsat").string() + "/");
    cfdi_xml::testing::Documento large;
    large.folio = "000200";
    large.lineas.clear();
    for (int i = 1; i <= 200; ++i)
      large.lineas.push_back(cfdi_xml::testing::Linea{.cantidad = "3", .precio = "33.333333"});
    folder.write(large);
    cfdi_xml::CfdiDocumentSource invoiceSource = folder.source(large);
    invoice = cfdi_xml::MAKEXML40(invoiceSource);

    cfdi_xml::testing::Documento paying;
    paying.tipo = "P";
    paying.serie = "P";
    paying.folio = "000050";
    cfdi_xml::testing::Pago pago{.monto = "5800"};
    pago.documentos.clear();
    for (int i = 0; i < 50; ++i) {
      char uuid[40];
      std::snprintf(uuid, sizeof uuid, "8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A%04d", i);
      pago.documentos.push_back(cfdi_xml::testing::Pago::Documento{.uuid = uuid});
    }
    paying.pagos = {pago};
    folder.write(paying);
    cfdi_xml::CfdiDocumentSource receiptSource = folder.source(paying);
    receipt = cfdi_xml::MAKEXML40(receiptSource);

    for (const cfdi_xml::CfdiBuild* b : {&invoice, &receipt}) {
      if (!*b) {
        error = b->cErrorXML;
        return;
      }
      auto faltas = cfdi_xml::revisaReglasSat(*b->xml);
      if (faltas.empty()) faltas = cfdi_xml::revisaEsquemaSat(*b->xml);
      if (!faltas.empty()) error = cfdi_xml::textoFaltasSat(faltas);
    }
  }
  const xml::Document& voucher(int64_t which) const { return which == 0 ? *invoice.xml : *receipt.xml; }
};

Vouchers& vouchers() {
  static Vouchers v;
  return v;
}

// The SAT's rules: 0, the 200-line invoice; 1, the receipt paying 50 invoices.
void checkRules(benchmark::State& state) {
  Vouchers& v = vouchers();
  if (!v.error.empty()) {
    state.SkipWithError(v.error.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(cfdi_xml::revisaReglasSat(v.voucher(state.range(0))));
}
BENCHMARK(checkRules)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The SAT's schemas of the whole voucher with its complements (parsed once per process).
void checkSchemas(benchmark::State& state) {
  Vouchers& v = vouchers();
  if (!v.error.empty()) {
    state.SkipWithError(v.error.c_str());
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(cfdi_xml::revisaEsquemaSat(v.voucher(state.range(0))));
}
BENCHMARK(checkSchemas)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The same by libxml2 alone over the schemas as published (the reference the check answers to).
void checkPublishedSchemas(benchmark::State& state) {
  Vouchers& v = vouchers();
  if (!v.error.empty()) {
    state.SkipWithError(v.error.c_str());
    return;
  }
  for (auto _ : state)
    benchmark::DoNotOptimize(cfdi_xml::revisaEsquemaSatPublicado(v.voucher(state.range(0))));
}
BENCHMARK(checkPublishedSchemas)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The whole preparation of a stamp as the first print makes it from a stored invoice of 1 or 200
// lines: its rows read and the voucher built, the SAT's rules and schemas checked, the key password
// read from the settings file, the cadena made and sealed with the program's kept certificate and key
// (read at the first stamp of the run, before timing), and the sealed file written durably. Times are
// this thread's CPU: the row's time is the preparation; the RSA-2048 signature alone is timed in the
// same iteration, "sign_us", and "per_signature" is the preparation as a multiple of it.
// The sealed files go to a folder of their own beside this program, not under the system's temporary
// folder: on a file system without a journal a new file's inode is sought past every inode deleted
// near it in the last minutes, and the test runs that share the temporary folder delete thousands, so
// that creating the sealed file aside took from 8 to 350 µs of CPU as other processes came and went.
struct Preparation {
  cfdi_xml::testing::CfdiFolder folder;
  noravik::bench::BenchFolder sealedFolder{"sealed", NORAVIK_BENCH_BINARY_DIR};
  fs::path sat = folder.dir.path() / "SAT";
  std::shared_ptr<crypto::SecretStore> secrets =
      std::make_shared<crypto::SecretStore>(folder.dir.path() / "instalacion.key");
  cfdi_services::ContextoCfdi ctx;
  cfdi_xml::testing::Documento one, many;
  std::optional<crypto::PrivateKey> key;
  std::string cadena;

  Preparation() {
    Setup& s = setup();
    foundation::ZSETAPPDATA("DIR_CATSAT",
                            (fs::path(NORAVIK_BENCH_SOURCE_DIR) / "resources" / "catsat").string() + "/");
    cfdi_services::testing::setCfdiFolders(folder.dir.path());
    foundation::ZSETAPPDATA("DIR_XML", sealedFolder.path().string() + "/");
    fs::create_directories(sat);
    for (const char* f : {"eku9003173c9_csd.cer", "eku9003173c9_csd.key"}) fs::copy_file(s.satDir / f, sat / f);
    cfdi_services::CertificadoSettings settings;
    settings.certificado = "eku9003173c9_csd.cer";
    settings.llave = "eku9003173c9_csd.key";
    settings.clave = crypto::Secret("12345678a");
    cfdi_services::grabarCertificadoSettings(sat, settings, *secrets);
    // The context as the registers prepare it.
    ctx.config.satDir = sat;
    ctx.config.cadenas = &s.cadenas;
    ctx.config.credenciales = &cfdi_services::credencialesDelPrograma();
    ctx.config.versionXml = "CFDV4.0";
    ctx.certificado = settings.certificado;
    ctx.llave = settings.llave;
    ctx.clave = [sat = sat, secrets = secrets] {
      return cfdi_services::leerCertificadoSettings(sat, *secrets).clave;
    };
    one.folio = "000001";
    many.folio = "000200";
    many.lineas.clear();
    for (int i = 1; i <= 200; ++i)
      many.lineas.push_back(cfdi_xml::testing::Linea{.cantidad = "3", .precio = "33.333333"});
    folder.write(one);
    folder.write(many);
    key.emplace(crypto::PrivateKey::fromEncryptedPkcs8File(sat / settings.llave, settings.clave));
    xslt::ParseError error;
    cadena = s.cadenas.transform("cadenaoriginal_4_0.xslt", *xslt::XmlDocument::parse(invoice(1), error));
  }
};

Preparation& preparation() {
  static Preparation p;
  return p;
}

void stampPreparation(benchmark::State& state) {
  Preparation& p = preparation();
  cfdi_services::testing::DocumentoSource doc(p.folder.source(state.range(0) == 1 ? p.one : p.many));
  auto prepare = [&] {
    cfdi_services::Sellado s = cfdi_services::MAKECFD2(doc, p.ctx);
    if (s.nError == 0) fs::remove(s.archivo);
    return s;
  };
  if (const cfdi_services::Sellado first = prepare(); first.nError != 0)
    return state.SkipWithError(first.cError.c_str());
  double prepared = 0, sign = 0;
  for (auto _ : state) {
    const double start = threadCpuMicroseconds();
    benchmark::DoNotOptimize(p.key->sign(p.cadena, crypto::Digest::Sha256));
    const double signed_ = threadCpuMicroseconds();
    cfdi_services::Sellado s = cfdi_services::MAKECFD2(doc, p.ctx);
    const double end = threadCpuMicroseconds();
    if (s.nError != 0) return state.SkipWithError(s.cError.c_str());
    fs::remove(s.archivo);  // else the next print would send the same sealed file
    state.SetIterationTime((end - signed_) / 1e6);
    sign += signed_ - start;
    prepared += end - signed_;
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["sign_us"] = sign / n;
  state.counters["per_signature"] = sign > 0 ? prepared / sign : 0;
}
BENCHMARK(stampPreparation)->Arg(1)->Arg(200)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
