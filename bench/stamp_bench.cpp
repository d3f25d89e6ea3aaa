// The stamp round trip against the local fake provider (tests/fakes/pac_server.py over TLS): the
// envelope, HTTPS on the connection the connector keeps, the answer decoded, the stamp read and the stamped
// file written aside and renamed. The time the fake spends checking the seal and signing (it reports it per
// call) is taken out, so the figure is ours. A second run makes 100 stamps in a row and reports the change of
// open descriptors and of the heap in use after the first ten. Needs python3 with python3-cryptography,
// openssl and xsltproc. Run: build/bench/bench_stamp [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <chrono>
#include <filesystem>

#include "../tests/fakes/pac_fake_server.h"
#include "../tests/fakes/test_tls.h"
#include "bench_support.h"
#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_services/factura_electronica.h"
#include "cfdi_services/pac_facturaloplus.h"
#include "foundation/logs/debug.h"
#include "platform/core/durable_file.h"
#include "platform/net/https_client.h"

namespace {

namespace fs = std::filesystem;
using namespace noravik;
using namespace noravik::cfdi_services;

struct Setup {
  noravik::bench::BenchFolder scratch{"stamp"};
  fs::path shared = NORAVIK_BENCH_SHARED_DIR;
  fs::path sat = scratch.path() / "SAT", xmlDir = scratch.path() / "XML";
  noravik::testing::TlsCertificates certs;
  std::shared_ptr<crypto::SecretStore> secrets =
      std::make_shared<crypto::SecretStore>(scratch.path() / "instalacion.key");
  CadenaOriginal cadenas{shared / "sat"};
  core::FixedClock clock{core::Timestamp(2021, 6, 5, 12, 0, 0)};
  core::ScopedClock scoped{clock};
  std::unique_ptr<noravik::testing::PacFakeServer> server;
  std::string voucher;
  int folio = 0;
  // The API key as the settings store it.
  std::string apiKey = secrets->protect("clave-de-prueba", "FacturaLOPlus/ApiKey");

  Setup() {
    foundation::ZFILELOGDEBUG(scratch.path() / "bitacora.txt");
    fs::create_directories(sat);
    fs::create_directories(xmlDir);
    for (const char* f : {"eku9003173c9_csd.cer", "eku9003173c9_csd.key"})
      fs::copy_file(shared / "sat" / "csd" / f, sat / f);
    voucher = noravik::testing::readFile(fs::path(NORAVIK_BENCH_SOURCE_DIR) /
                                         "tests/cfdi_services/data/factura.xml");
    server = std::make_unique<noravik::testing::PacFakeServer>(scratch.path() / "pac", certs.server.string(),
                                                               certs.serverKey.string());
  }

  std::unique_ptr<TCFDConnector> conector() { return crearConector(datos(), secrets); }

  DatosPAC datos() {
    DatosPAC d;
    d.id = kFacturaLOPlus;
    d.url33 = server->endpoint();
    d.archivoCA = certs.ca.string();
    d.apiKey = apiKey;
    d.dirXml = d.dirCFDI = xmlDir;
    d.dirSat = sat;
    d.versionXml = "CFDV4.0";
    return d;
  }

  // Another invoice each time: the provider stamps it anew.
  std::string sellado() {
    std::string text = voucher;
    const size_t at = text.find("Folio=\"") + 7;
    text.replace(at, text.find('"', at) - at, std::to_string(++folio));
    ConfiguracionCFD config;
    config.satDir = sat;
    config.cadenas = &cadenas;
    config.versionXml = "CFDV4.0";
    TFacturaElectronica doc;
    doc.New(config, text, "eku9003173c9_csd.cer", "eku9003173c9_csd.key", crypto::Secret("12345678a"));
    return doc.cXmlConFirma;
  }

  static SolicitudTimbrado solicitud(std::string sellado) {
    SolicitudTimbrado s;
    s.cfdi = std::move(sellado);
    s.archivado.nombre = [](const DatosTimbre& t) { return t.cEmisorRFC + "_" + t.cSerie + "_" + t.cFolio; };
    return s;
  }

  // The fake's time for the last stamp checking the seal and signing, in seconds; `total` gets its
  // whole handling of the call.
  double tiempoDelPac(double* total = nullptr) {
    for (std::string line = server->nextLine(); !line.empty(); line = server->nextLine())
      if (line.starts_with("FIRMA ")) {
        const size_t a = line.find(' ', 6) + 1, b = line.find(' ', a);
        if (total) *total = std::stod(line.substr(b + 1)) / 1000.0;
        return std::stod(line.substr(a, b - a)) / 1000.0;
      }
    return 0;
  }
};

Setup& setup() {
  static Setup s;
  return s;
}
// Before the first row, whichever runs first.
[[maybe_unused]] const bool kSteadyHeap = (noravik::bench::steadyHeap(), true);

size_t openDescriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

void BM_StampRoundTrip(benchmark::State& state) {
  Setup& s = setup();
  auto c = s.conector();
  // The service description is read once per connector, at its first call.
  if (c->SendPost(Setup::solicitud(s.sellado())).nError != 0) return state.SkipWithError("stamp failed");
  s.tiempoDelPac();
  double pacOther = 0;
  for (auto _ : state) {
    SolicitudTimbrado solicitud = Setup::solicitud(s.sellado());
    const auto t0 = std::chrono::steady_clock::now();
    ResultadoTimbrado r = c->SendPost(solicitud);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.nError != 0) return state.SkipWithError(r.cError.c_str());
    double total = 0;
    const double firma = s.tiempoDelPac(&total);
    pacOther += total - firma;
    state.SetIterationTime(elapsed - firma);
  }
  // What the fake spends on a call besides signing (parsing, logging, its answer), in ms per call.
  state.counters["fake_other_ms"] = pacOther * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_StampRoundTrip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// Stamps each on the connector `porTimbre` answers (its making or finding timed with the stamp, and
// reported apart as connector_ms per stamp).
template <class Conector>
void timbraCadaVez(benchmark::State& state, Setup& s, Conector porTimbre) {
  double finding = 0;
  for (auto _ : state) {
    SolicitudTimbrado solicitud = Setup::solicitud(s.sellado());
    const auto t0 = std::chrono::steady_clock::now();
    auto&& c = porTimbre();
    const auto t1 = std::chrono::steady_clock::now();
    ResultadoTimbrado r = c->SendPost(solicitud);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (r.nError != 0) return state.SkipWithError(r.cError.c_str());
    finding += std::chrono::duration<double>(t1 - t0).count();
    state.SetIterationTime(elapsed - s.tiempoDelPac());
  }
  state.counters["connector_ms"] = finding * 1000 / static_cast<double>(state.iterations());
}

// A stamp on a connector made for it alone (its settings and credentials read), whose first call
// reads the service description, on a new connection (the TLS session of the earlier ones resumed).
void BM_StampWithNewConnector(benchmark::State& state) {
  Setup& s = setup();
  timbraCadaVez(state, s, [&s] { return s.conector(); });
}
BENCHMARK(BM_StampWithNewConnector)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// A stamp as the document's life cycle makes it: the provider's settings checked against those the
// kept connector was made from (made at the first stamp), which then stamps on the connection it
// keeps.
void BM_StampWithKeptConnector(benchmark::State& state) {
  Setup& s = setup();
  ConectorGuardado guardado;
  timbraCadaVez(state, s, [&] {
    const DatosPAC datos = s.datos();
    return guardado.conector(firmaConector(datos), [&] { return crearConector(datos, s.secrets); });
  });
}
BENCHMARK(BM_StampWithKeptConnector)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(40);

// The TLS handshake's share: the same small call (the service description) on a new connection each
// time (its TLS session resumed after the first) and on the connection a client keeps.
net::HttpsEndpoint descripcion(const Setup& s) {
  net::HttpsEndpoint at;
  at.url = s.server->endpoint() + "?wsdl";
  at.caFile = s.certs.ca.string();
  return at;
}

void BM_CallOnNewConnection(benchmark::State& state) {
  Setup& s = setup();
  const net::HttpsEndpoint at = descripcion(s);
  for (auto _ : state)
    if (net::httpsGet(at).status != 200) return state.SkipWithError("no description");
}
BENCHMARK(BM_CallOnNewConnection)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_CallOnKeptConnection(benchmark::State& state) {
  Setup& s = setup();
  const net::HttpsEndpoint at = descripcion(s);
  net::HttpsSession session;
  if (session.get(at).status != 200) return state.SkipWithError("no description");
  for (auto _ : state)
    if (session.get(at).status != 200) return state.SkipWithError("no description");
}
BENCHMARK(BM_CallOnKeptConnection)->Unit(benchmark::kMillisecond)->Iterations(40);

// The disk's share of the round trip: a stamped file's bytes written aside, synced and renamed.
void BM_StampedFileDurableWrite(benchmark::State& state) {
  Setup& s = setup();
  const std::string bytes(6000, 'x');
  for (auto _ : state) core::replaceFileDurably(s.xmlDir / "escritura.XML", bytes);
}
BENCHMARK(BM_StampedFileDurableWrite)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_HundredStampsFlat(benchmark::State& state) {
  Setup& s = setup();
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::string> sellados;
    for (int i = 0; i < 100; ++i) sellados.push_back(s.sellado());
    const size_t fdsBefore = openDescriptors();
    auto c = s.conector();
    size_t heapAfterTen = 0, fdsAfterFirst = 0;
    state.ResumeTiming();
    for (int i = 0; i < 100; ++i) {
      ResultadoTimbrado r = c->SendPost(Setup::solicitud(std::move(sellados[i])));
      s.tiempoDelPac();
      if (r.nError != 0) return state.SkipWithError(r.cError.c_str());
      if (i == 0) fdsAfterFirst = openDescriptors();
      if (i == 9) heapAfterTen = mallinfo2().uordblks;
    }
    state.PauseTiming();
    // The connector keeps its connection to the provider between stamps and closes it with itself.
    state.counters["fd_change"] = static_cast<double>(openDescriptors()) - static_cast<double>(fdsAfterFirst);
    c.reset();
    state.counters["fd_change_closed"] =
        static_cast<double>(openDescriptors()) - static_cast<double>(fdsBefore);
    state.counters["heap_growth_after_10_bytes"] =
        static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heapAfterTen);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_HundredStampsFlat)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
