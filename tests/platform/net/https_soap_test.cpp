// The HTTPS and SOAP layer against a real local service (python3) with certificates the test makes
// (openssl): verification, the extra CA file, host names, time-outs, cancel and the error numbers.
#include <gtest/gtest.h>

#include <thread>

#include "../../fakes/soap_test_server.h"
#include "../../fakes/test_tls.h"
#include "platform/net/soap.h"

namespace noravik::net {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::runCommand;
using noravik::testing::SoapTestServer;
using noravik::testing::TempDir;
using noravik::testing::TlsCertificates;
using noravik::testing::writeFile;

// The function-local static runs both probes only once per process; tests need both openssl and a
// Python with ssl and http.server.
bool toolsPresent() {
  static const bool present =
      runCommand({"openssl", "version"}).exitCode == 0 &&
      runCommand({noravik::testing::systemPython(), "-c", "import ssl, http.server"}).exitCode == 0;
  return present;
}

struct HttpsSoapTest : ::testing::Test {
  // Shared by every test in the suite and created once in SetUpTestSuite, but only when the tools
  // exist. SetUp skips the tests otherwise, so a null certs is never dereferenced.
  static inline TlsCertificates* certs = nullptr;
  TempDir work;
  fs::path log = work / "log";

  static void SetUpTestSuite() {
    if (toolsPresent() && !certs) certs = new TlsCertificates;
  }
  static void TearDownTestSuite() {
    delete certs;
    certs = nullptr;
  }
  void SetUp() override {
    if (!toolsPresent()) GTEST_SKIP() << "python3 or openssl not found";
  }

  SoapService service(const SoapTestServer& server, const std::string& path,
                      const std::string& provider = "Prueba", const fs::path& caFile = {}) {
    SoapService s;
    s.provider = provider;
    s.endpoint.url = server.url("https", path);
    s.endpoint.caFile = caFile.empty() ? certs->ca.string() : caFile.string();
    s.endpoint.connectTimeout = std::chrono::seconds(20);
    s.endpoint.totalTimeout = std::chrono::seconds(60);
    return s;
  }
  // Counts the .xml request bodies the server logged, one for each request that reached it.
  size_t requestsLogged() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(log)) n += e.path().extension() == ".xml";
    return n;
  }
};

// Includes escaped entities, non-ASCII letters, a double space and base64 characters, so the
// byte-for-byte round trip checked below catches any escaping or re-encoding.
const std::string kVoucher =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<cfdi:Comprobante "
    "xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" "
    "Nombre=\"PEÑA &amp; HIJOS  S.A.\" Descripcion=\"Café &lt;fino&gt;\" Sello=\"a+b/c==\"/>\n";

TEST_F(HttpsSoapTest, CallsTheOperationTheWsdlNamesOverAVerifiedConnection) {
  SoapTestServer server(log, certs->server.string(), certs->serverKey.string());
  SoapClient client(service(server, "/svc"));
  // The true flag on the first argument is what makes the dump show that part as "***" while the
  // real request still carries the key.
  SoapResult r = client.call("timbrar", {{"llave-secreta-123", true}, {kVoucher}});
  ASSERT_EQ(r.nError, 0) << r.cError;
  ASSERT_EQ(r.items.size(), 3u);
  EXPECT_EQ(r.items[0], "200");
  EXPECT_EQ(r.items[1], "Éxito");
  EXPECT_EQ(r.items[2], kVoucher);  // what the service read is the voucher, byte for byte
  // The WSDL spells the operation "Timbrar" and names its parts and action.
  const std::string sent = readFile(log / "request-1.xml");
  EXPECT_NE(sent.find("<ns1:Timbrar "), std::string::npos) << sent;
  EXPECT_NE(sent.find("<documento xsi:type=\"xsd:string\">"), std::string::npos);
  EXPECT_EQ(readFile(log / "request-1.action"), "\"urn:prueba#Timbrar\"");
  // The dump is the same request with the key masked.
  EXPECT_EQ(client.lastRequestDump().find("llave-secreta-123"), std::string::npos);
  EXPECT_NE(client.lastRequestDump().find("<llaveApi xsi:type=\"xsd:string\">***</llaveApi>"),
            std::string::npos);
  EXPECT_NE(sent.find("llave-secreta-123"), std::string::npos);
  EXPECT_NE(client.lastAnswer().find("<code>200</code>"), std::string::npos);

  // The WSDL is read once per client.
  ASSERT_EQ(client.call("TIMBRAR", {{"k"}, {"x"}}).nError, 0);
  int wsdlReads = 0, posts = 0;
  while (posts < 2) {
    std::string line = server.nextLine();
    // An empty line means the server's report ran out before two POSTs were seen; asserting stops
    // the loop from spinning.
    ASSERT_FALSE(line.empty());
    wsdlReads += line == "REQUEST GET /svc?wsdl";
    posts += line == "REQUEST POST /svc";
  }
  EXPECT_EQ(wsdlReads, 1);
}

// Each case gets its own log folder, which must stay empty to prove verification failed before any
// request was sent.
TEST_F(HttpsSoapTest, RefusesServersItCannotVerifyBeforeSendingAnything) {
  struct Case {
    const char* what;
    bool wrongHost;
    bool unrelatedCa;
  } cases[] = {{"certificate of an unknown CA", false, true}, {"certificate for another host", true, false}};
  for (const auto& c : cases) {
    TempDir logs;
    const fs::path cert = c.wrongHost ? certs->wrongHost : certs->server;
    const fs::path key = c.wrongHost ? certs->wrongHostKey : certs->serverKey;
    SoapTestServer server(logs.path(), cert.string(), key.string());
    SoapClient client(service(server, "/svc", "FacturaLOPlus", c.unrelatedCa ? certs->otherCa : certs->ca));
    SoapResult r = client.call("timbrar", {{"k", true}, {kVoucher}});
    EXPECT_EQ(r.nError, -1) << c.what;
    EXPECT_FALSE(r.cancelled);
    EXPECT_NE(r.cError.find("Conexión a Web Service no se pudo establecer."), std::string::npos) << r.cError;
    EXPECT_NE(r.cError.find("verificar la conexión segura"), std::string::npos) << r.cError;
    EXPECT_TRUE(fs::is_empty(logs.path())) << c.what << ": a request reached the server";
  }
  // Without the extra CA file the system's authorities do not know the test CA either.
  SoapTestServer server(log, certs->server.string(), certs->serverKey.string());
  SoapService s = service(server, "/svc");
  // Cleared after service(), because the helper replaces an empty caFile with the suite CA.
  s.endpoint.caFile.clear();
  EXPECT_EQ(SoapClient(s).call("Timbrar", {{"k"}, {"x"}}).nError, -1);
  EXPECT_EQ(requestsLogged(), 0u);
}

// With no WSDL, "FacturaLOPlus" falls back on a built-in operation table and succeeds (0), while
// "Prueba" has none and gets 109.
TEST_F(HttpsSoapTest, MapsEveryKindOfFailureToItsNumber) {
  SoapTestServer server(log, certs->server.string(), certs->serverKey.string());
  struct Case {
    const char* path;
    const char* provider;
    const char* operation;
    int nError;
    const char* text;
  } cases[] = {
      {"/nowsdl", "FacturaLOPlus", "TIMBRAR", 0, ""},  // no WSDL: the built-in table
      {"/nowsdl", "Prueba", "timbrar", 109, "Error en Conexión SOAP."},
      {"/svc", "Prueba", "cancelar2", 109, "no ofrece la operación cancelar2"},
      {"/fault", "FacturaLOPlus", "timbrar", 100, "Faultstring=Clave de acceso inválida"},
      {"/empty", "FacturaLOPlus", "timbrar", -3, "No se obtuvo respuesta por parte del PAC"},
      {"/noresult", "FacturaLOPlus", "timbrar", -2, "Error en comunicación"},
      {"/notxml", "FacturaLOPlus", "timbrar", 100, "Mensaje del PAC (FacturaLOPlus)"},
      {"/missing", "FacturaLOPlus", "timbrar", -1, "HTTP 404"},
  };
  for (const auto& c : cases) {
    SoapResult r = SoapClient(service(server, c.path, c.provider)).call(c.operation, {{"k", true}, {"x"}});
    EXPECT_EQ(r.nError, c.nError) << c.path << " " << c.operation << ": " << r.cError;
    EXPECT_NE(r.cError.find(c.text), std::string::npos) << c.path << ": " << r.cError;
  }
  // Even a call with no arguments returns the parsed fault: HTTP 500, its code and its detail
  // text.
  SoapResult fault = SoapClient(service(server, "/fault", "FacturaLOPlus")).call("timbrar", {});
  ASSERT_TRUE(fault.fault);
  EXPECT_EQ(fault.httpStatus, 500);
  EXPECT_EQ(fault.fault->code, "SOAP-ENV:Server");
  EXPECT_NE(fault.cError.find("Detail=<motivo>la clave no existe</motivo>"), std::string::npos)
      << fault.cError;
  // The built-in table gave the action of the provider's service.
  EXPECT_EQ(readFile(log / "request-1.action"), "\"urn:ServicioTimbradoWS#timbrar\"");
}

TEST_F(HttpsSoapTest, AStalledServiceTimesOutOrIsCancelled) {
  SoapTestServer server(log, certs->server.string(), certs->serverKey.string());
  SoapService s = service(server, "/stall", "FacturaLOPlus");
  // A 1.5-second total timeout ends the first call while the /stall handler still holds it.
  s.endpoint.totalTimeout = std::chrono::milliseconds(1500);
  SoapResult timedOut = SoapClient(s).call("timbrar", {{"k"}, {"x"}});
  EXPECT_EQ(timedOut.nError, -1);
  EXPECT_FALSE(timedOut.cancelled);
  EXPECT_NE(timedOut.cError.find("El servidor no respondió a tiempo"), std::string::npos) << timedOut.cError;
  // Lets the stalled handler finish, so it does not keep holding the server for the next call.
  server.release();

  // With five minutes allowed, only the cancel flag can end the second call.
  s.endpoint.totalTimeout = std::chrono::minutes(5);
  CancelFlag cancel{false};
  SoapResult cancelled;
  std::thread worker([&] { cancelled = SoapClient(s).call("timbrar", {{"k"}, {"x"}}, &cancel); });
  // The first report is the timed-out call's; the second says this call is in the server's hands.
  ASSERT_TRUE(server.waitFor("STALLED"));
  ASSERT_TRUE(server.waitFor("STALLED"));
  // The flag is set only after the server reports the stall, so the cancel interrupts a request
  // already sent instead of stopping it before it goes out.
  cancel = true;
  worker.join();
  EXPECT_EQ(cancelled.nError, -1);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(cancelled.cError, "Se canceló la comunicación con el PAC.");
}

TEST_F(HttpsSoapTest, PlainHttpOnlyToTheLocalAddress) {
  // Built without certificate files, so the server speaks plain HTTP only.
  SoapTestServer server(log);
  SoapService s;
  s.provider = "Prueba";
  s.endpoint.url = server.url("http", "/svc");
  // The ampersand and the Ñ must survive the plain-HTTP round trip unchanged.
  EXPECT_EQ(SoapClient(s).call("timbrar", {{"k"}, {"PEÑA & HIJOS"}}).items.at(2), "PEÑA & HIJOS");
  // The same server under the name localhost is refused: plain http is allowed only to the address
  // form that server.url produced.
  s.endpoint.url = "http://localhost:" + std::to_string(server.port()) + "/svc";
  SoapResult r = SoapClient(s).call("timbrar", {{"k"}, {"x"}});
  EXPECT_EQ(r.nError, -1);
  EXPECT_NE(r.cError.find("https://"), std::string::npos) << r.cError;
  // Only the first call reached the server; the refused one sent nothing.
  EXPECT_EQ(requestsLogged(), 1u);
}

}  // namespace
}  // namespace noravik::net
