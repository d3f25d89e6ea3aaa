// The fake SAT status service answers as the status client expects: the scenario of the UUID in the
// printed expression (an "&" of an RFC written "&amp;"), its fields in the service's order.
#include <gtest/gtest.h>

#include "../fakes/sat_status_fake_server.h"
#include "platform/net/https_client.h"
#include "platform/xml/document.h"

namespace noravik::net {
namespace {

using noravik::testing::SatStatusFakeServer;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

std::string consulta(const std::string& expresion) {
  xml::Document doc;
  xml::Element env = doc.setRoot("s:Envelope");
  env.declareNamespace("s", "http://schemas.xmlsoap.org/soap/envelope/");
  xml::Element c = env.appendChild("s:Body").appendChild("Consulta");
  c.declareNamespace("", "http://tempuri.org/");
  c.appendChild("expresionImpresa").setText(expresion);
  return doc.toString();
}

TEST(SatStatusFake, AnswersTheScenarioOfTheExpressionsUuid) {
  TempDir tmp;
  writeFile(tmp / "escenarios.json", R"({
    "AD662D33-6934-459C-A128-BDF0393F0F44": {"Estado": "Cancelado", "EsCancelable": "No cancelable",
                                             "EstatusCancelacion": "Cancelado sin aceptación"},
    "5FB2822E-396D-4725-8521-CDC4BDD20CCF": {"falla": true}})");
  SatStatusFakeServer server(tmp / "log", tmp / "escenarios.json");
  HttpsEndpoint e;
  e.url = server.url("http", "/ConsultaCFDIService.svc");
  // The server answers only this SOAPAction; the last check shows any other action gets status
  // 500.
  const std::string action = "SOAPAction: \"http://tempuri.org/IConsultaCFDIService/Consulta\"";

  struct Caso {
    std::string expresion;
    long status;
    std::string campos;  // the result's children, "name=value;" in order
  };
  // Cases: a "?"-prefixed expression whose RFC holds "&amp;" finds its scenario through id=; the
  // full verification URL with id first and an unlisted UUID gives 602; an expression without rr
  // gives 601; the failing scenario gives HTTP 500.
  const std::vector<Caso> casos = {
      {"?re=A&amp;B010101AA1&rr=XEXX010101000&tt=1234.5&id=AD662D33-6934-459C-A128-BDF0393F0F44", 200,
       "CodigoEstatus=S - Comprobante obtenido satisfactoriamente.;EsCancelable=No "
       "cancelable;Estado=Cancelado;"
       "EstatusCancelacion=Cancelado sin aceptación;ValidacionEFOS=200;"},
      {"https://verificacfdi.facturaelectronica.sat.gob.mx/"
       "default.aspx?id=0E5F0B25-D8F4-4D1A-9F63-6A1F4C1C3C11"
       "&re=CACX7605101P8&rr=MOFY900516NL1&tt=0.000001&fe=d29ybGQ=",
       200,
       "CodigoEstatus=N - 602: Comprobante no encontrado.;EsCancelable=;Estado=No "
       "Encontrado;EstatusCancelacion=;"
       "ValidacionEFOS=;"},
      {"?re=EKU9003173C9&tt=1.0&id=0E5F0B25-D8F4-4D1A-9F63-6A1F4C1C3C11", 200,
       "CodigoEstatus=N - 601: La expresión impresa proporcionada no es válida.;EsCancelable=;Estado=No "
       "Encontrado;"
       "EstatusCancelacion=;ValidacionEFOS=;"},
      {"?re=EKU9003173C9&rr=XAXX010101000&tt=1160.0&id=5FB2822E-396D-4725-8521-CDC4BDD20CCF", 500, ""},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.expresion);
    HttpResponse r = httpsPost(e, consulta(caso.expresion), {action});
    EXPECT_EQ(r.status, caso.status);
    // Only a 200 body is parsed, since a failure carries no result fields.
    if (caso.status != 200) continue;
    xml::Document doc = xml::Document::parse(r.body);
    std::string campos;
    // The fields are joined in document order, so the comparison checks their order as well as
    // their values.
    for (const xml::Element& f : doc.root().findFirst("ConsultaResult").children())
      campos += f.localName() + "=" + f.text() + ";";
    EXPECT_EQ(campos, caso.campos);
  }
  EXPECT_EQ(httpsPost(e, consulta("?id=x"), {"SOAPAction: \"otra\""}).status, 500);
}

}  // namespace
}  // namespace noravik::net
