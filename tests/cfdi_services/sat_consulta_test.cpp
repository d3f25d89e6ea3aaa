// The SAT status client against tests/fakes/sat_status_server.py: what the SAT receives, how each
// answer is read, and that no failure is ever taken for a status.
#include "cfdi_services/sat_consulta.h"

#include <gtest/gtest.h>

#include "../fakes/sat_status_fake_server.h"
#include "cfdi_services/facturas_canceladas.h"
#include "cfdi_source_fixture.h"
#include "foundation/settings/appdata.h"
#include "platform/xml/document.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using core::Decimal;
using noravik::testing::readFile;
using noravik::testing::SatStatusFakeServer;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// Each UUID keys one scenario that SetUp writes to escenarios.json: kVigente and kCancelado give
// full answers, kCuatro an answer of four fields, kSinEstado an empty state with two fields,
// kFalla a failure and kPausa a stall; a UUID absent from the file, such as the all-zero one
// below, comes back as "No Encontrado".
const char* const kVigente = "AD662D33-6934-459C-A128-BDF0393F0F44";
const char* const kCancelado = "0E5F0B25-D8F4-4D1A-9F63-6A1F4C1C3C11";
const char* const kCuatro = "5FB2822E-396D-4725-8521-CDC4BDD20CCF";
const char* const kFalla = "11111111-2222-3333-4444-555555555555";
const char* const kPausa = "99999999-8888-7777-6666-555555555555";
const char* const kSinEstado = "12121212-3434-5656-7878-909090909090";

// Every test gets a new temporary directory, scenarios file and server, and the server logs each
// request body as log/request-N.xml, counting from 1 within that test.
class SatConsulta : public ::testing::Test {
 protected:
  void SetUp() override {
    // The JSON keys are the UUID constants spliced between raw-string pieces, so a scenario and
    // the constant that asks for it always carry the same text.
    writeFile(tmp / "escenarios.json", std::string(R"({
      ")") + kVigente + R"(": {"Estado": "Vigente", "EsCancelable": "Cancelable con aceptación"},
      ")" + kCancelado + R"(": {"Estado": "Cancelado", "EsCancelable": "No cancelable",
                               "EstatusCancelacion": "Cancelado sin aceptación", "ValidacionEFOS": "100"},
      ")" + kCuatro + R"(": {"Estado": "Vigente", "EsCancelable": "Cancelable sin aceptación", "campos": 4},
      ")" + kSinEstado + R"(": {"Estado": "", "campos": 2},
      ")" + kFalla + R"(": {"falla": true},
      ")" + kPausa + R"(": {"pausa": true}})");
    // The server is given the log directory and the path of the scenarios file written just above.
    server = std::make_unique<SatStatusFakeServer>(tmp / "log", tmp / "escenarios.json");
  }

  // Base connection to the local service over plain http; the failure test copies it and changes
  // one field to build each broken case.
  DatosPAC datos() const {
    DatosPAC d;
    d.id = kSATWS;
    d.url = server->url("http", "/ConsultaCFDIService.svc");
    return d;
  }
  // The expression the fake received in call `n`, as the SAT reads it from the envelope.
  std::string expresionRecibida(int n) const {
    // n counts this server's requests within the current test, so a test's first query is read
    // from request-1.xml.
    const std::string body = readFile(tmp / "log" / ("request-" + std::to_string(n) + ".xml"));
    // Parsing the envelope undoes one level of XML escaping, so the text returned is the
    // expression exactly as the service reads it.
    return xml::Document::parse(body).root().findFirst("expresionImpresa").text();
  }

  TempDir tmp;
  std::unique_ptr<SatStatusFakeServer> server;
};

TEST_F(SatConsulta, SendsTheExpressionAsTheSatWantsIt) {
  WS_SAT ws(datos());
  // The emitter's RFC arrives padded and carrying an "&"; the expected expression below shows the
  // client trims it, writes the "&" as "&amp;", and writes the total 1160.5 with four decimals as
  // 1160.5000.
  ws.Preparar({" A&B010101AA1 ", "XAXX010101000", Decimal::fromText("1160.5"), kVigente});
  // ASSERT rather than EXPECT, so the log file is only read once a query has been answered.
  ASSERT_TRUE(ws.Consulta()) << ws.cError;
  EXPECT_EQ(expresionRecibida(1),
            std::string("re=A&amp;B010101AA1&rr=XAXX010101000&tt=1160.5000&id=") + kVigente);
  // On the wire the "&amp;" of the RFC is escaped once more by the envelope.
  EXPECT_NE(readFile(tmp / "log" / "request-1.xml").find("re=A&amp;amp;B010101AA1&amp;rr="),
            std::string::npos);
}

TEST_F(SatConsulta, ReadsEachAnswerInTheServicesOrder) {
  // respondio is what both Consulta() and Respondio() must return; idRespuesta is the
  // ValidacionEFOS value, which the server gives as "200" when a scenario sets none, while
  // kCancelado sets "100".
  struct Caso {
    const char* uuid;
    bool respondio;
    const char* estado;
    const char* cancelable;
    const char* estatusCancelacion;
    const char* idRespuesta;
  };
  const Caso casos[] = {
      {kVigente, true, "Vigente", "Cancelable con aceptación", "", "200"},
      {kCancelado, true, "Cancelado", "No cancelable", "Cancelado sin aceptación", "100"},
      {kCuatro, true, "Vigente", "Cancelable sin aceptación", "", ""},  // four items: no EFOS code
      {"00000000-0000-0000-0000-000000000000", true, "No Encontrado", "", "", ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.uuid);
    // A new client for each case, so no field left by an earlier answer can satisfy a later
    // expectation.
    WS_SAT ws(datos());
    ws.Preparar({"EKU9003173C9", "XAXX010101000", Decimal::fromText("116"), c.uuid});
    EXPECT_EQ(ws.Consulta(), c.respondio) << ws.cError;
    EXPECT_EQ(ws.Respondio(), c.respondio);
    EXPECT_EQ(ws.cStatusCFDi, c.estado);
    EXPECT_EQ(ws.cStCancelacion, c.cancelable);
    EXPECT_EQ(ws.cEstatusCancelacion, c.estatusCancelacion);
    EXPECT_EQ(ws.cIDRespuesta, c.idRespuesta);
    // Even on success cError carries the answer's text, so it must contain the state that was
    // read.
    EXPECT_TRUE(ws.cError.find(c.estado) != std::string::npos) << ws.cError;
  }
}

TEST_F(SatConsulta, EveryFailureSaysTheSatIsNotAvailableAndGivesNoStatus) {
  struct Caso {
    const char* nombre;
    DatosPAC datos;
    const char* uuid;
    int nError;
  };
  // Only the id is set, so this case has no URL at all.
  DatosPAC sinDireccion;
  sinDireccion.id = kSATWS;
  DatosPAC lento = datos();
  // A total timeout of 300 ms makes the kPausa stall end the query, which is expected to report
  // nError -1.
  lento.totalTimeout = std::chrono::milliseconds(300);
  // Each cause pairs with its nError: 100 for a fault, 105 for an answer with an empty state, 1
  // for a missing address or a blank UUID, -1 for the stall.
  const Caso casos[] = {
      {"fault", datos(), kFalla, 100},
      {"answer without a state", datos(), kSinEstado, 105},
      {"no address", sinDireccion, kVigente, 1},
      {"no UUID", datos(), "  ", 1},
      {"stall", lento, kPausa, -1},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    WS_SAT ws(c.datos);
    ws.Preparar({"EKU9003173C9", "XAXX010101000", Decimal::fromText("116"), c.uuid});
    EXPECT_FALSE(ws.Consulta());
    EXPECT_FALSE(ws.Respondio());
    EXPECT_EQ(ws.nError, c.nError) << ws.cError;
    EXPECT_TRUE(ws.cError.starts_with("SAT no disponible\r\n")) << ws.cError;
    // The size check requires a cause after the banner, not the banner alone.
    EXPECT_GT(ws.cError.size(), std::string("SAT no disponible\r\n").size());
    EXPECT_TRUE(ws.cStatusCFDi.empty());
  }
  // Called once every case has run, including the stalled one.
  server->release();
}

TEST_F(SatConsulta, AStoredInvoiceIsAskedWithItsOwnValuesAndTheAnswerShownOnce) {
  cfdi_xml::testing::CfdiFolder folder;
  cfdi_xml::testing::Documento d;
  d.total = "1160.5";
  folder.write(d);
  auto source = folder.source(d);
  // FOLFISCAL is overwritten with kCancelado so the stored invoice asks the cancelled scenario.
  ASSERT_TRUE(source.oDBFCFDDocumentos->Edit());
  source.oDBFCFDDocumentos->FieldPut("FOLFISCAL", std::string(kCancelado));
  ASSERT_TRUE(source.oDBFCFDDocumentos->Update());
  testing::DocumentoSource doc(source);
  // SATCONSULTA takes its address from the SATWS_URL setting, so it is pointed at the local server
  // here.
  foundation::ZSETAPPDATA("SATWS_URL", core::Value(datos().url));

  std::vector<std::pair<std::string, std::string>> avisos;
  // The callback receives a title and a text for each notice; collecting them lets the test check
  // the answer is shown exactly once.
  auto ws = SATCONSULTA(doc, [&](const std::string& t, const std::string& x) { avisos.emplace_back(t, x); });
  ASSERT_TRUE(ws->Respondio()) << ws->cError;
  EXPECT_EQ(expresionRecibida(1),
            std::string("re=EKU9003173C9&rr=URE180429TM6&tt=1160.5000&id=") + kCancelado);
  ASSERT_EQ(avisos.size(), 1u);
  EXPECT_EQ(avisos[0].first, "Respuesta del SAT:");
  // The notice lists CodigoEstatus, EsCancelable, Estado and EstatusCancelacion, each ended by
  // CRLF.
  EXPECT_EQ(avisos[0].second,
            "S - Comprobante obtenido satisfactoriamente.\r\nNo cancelable\r\nCancelado\r\nCancelado sin "
            "aceptación\r\n");

  // The quiet form, as lists use it: nothing shown.
  avisos.clear();
  // Called without a callback, it still returns the status while adding nothing to avisos.
  EXPECT_EQ(SATCONSULTA(doc)->cStatusCFDi, "Cancelado");
  EXPECT_TRUE(avisos.empty());
}

TEST_F(SatConsulta, AListAsksEveryRowWithoutABox) {
  foundation::ZSETAPPDATA("SATWS_URL", core::Value(datos().url));
  std::vector<FilaCancelada> filas(3);
  const char* uuids[] = {kVigente, kCancelado, kFalla};
  for (size_t i = 0; i < filas.size(); ++i) {
    filas[i].uuid = uuids[i];
    filas[i].rfcReceptor = "XAXX010101000";
    filas[i].total = Decimal::fromText("116");
  }
  // Returns 3 although the third row fails, so the count includes rows whose query failed.
  EXPECT_EQ(consultarSATCanceladas(filas, "EKU9003173C9"), 3u);
  EXPECT_EQ(filas[0].estatusSAT, "Vigente");
  EXPECT_EQ(filas[1].estatusSAT, "Cancelado");
  EXPECT_EQ(filas[1].estatusCFDi, "Cancelado sin aceptación");
  EXPECT_EQ(filas[2].estatusSAT, "SAT no disponible");
  EXPECT_EQ(filas[2].estatusCFDi, "");
  // One logged request per row shows every row reached the service.
  for (int n = 1; n <= 3; ++n)
    EXPECT_TRUE(fs::exists(tmp / "log" / ("request-" + std::to_string(n) + ".xml")));
}

// direccionPortal reads Portales_SAT<n> and accepts only an https address with a host and no
// spaces, matching the scheme in any case.
TEST(SatPortales, OnlyConfiguredHttpsAddressesAreOpened) {
  struct Caso {
    const char* valor;  // nullptr: not configured
    bool abre;
  };
  const Caso casos[] = {
      {"https://portal.example.mx/cfdi", true},
      {"HTTPS://portal.example.mx/", true},
      {"http://portal.example.mx/cfdi", false},
      {"file:///etc/passwd", false},
      {"https://portal.example.mx/a b", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {nullptr, false},
  };
  // Incremented before use, so the settings run from Portales_SAT1 to Portales_SAT8, and the
  // eighth is never set.
  int n = 0;
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.valor ? c.valor : "(missing)");
    ++n;
    if (c.valor)
      foundation::ZSETAPPDATA("Portales_SAT" + std::to_string(n), core::Value(std::string(c.valor)));
    std::string error;
    const std::string url = direccionPortal(kPortalesSAT, n, error);
    EXPECT_EQ(!url.empty(), c.abre);
    // An address and an error never come together: exactly one of the two is non-empty.
    EXPECT_EQ(error.empty(), c.abre) << error;
  }
}

}  // namespace
}  // namespace noravik::cfdi_services
