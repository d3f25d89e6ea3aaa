#include "platform/net/soap.h"

#include <gtest/gtest.h>

#include "platform/xml/document.h"

namespace noravik::net {
namespace {

TEST(ServiceUrl, OnlyHttpsOrLocalHttpIsAccepted) {
  struct Case {
    const char* url;
    bool accepted;
  } cases[] = {
      {"https://timbrado.ejemplo.mx/ws/servicio.do", true},
      {"https://127.0.0.1:8443/svc", true},
      {"http://127.0.0.1:8080/svc", true},
      {"http://localhost:8080/svc", false},
      {"http://timbrado.ejemplo.mx/ws", false},
      {"http://127.0.0.2/svc", false},
      {"ftp://timbrado.ejemplo.mx/", false},
      {"file:///etc/passwd", false},
      {"https://usuario:clave@timbrado.ejemplo.mx/", false},
      {"no es una dirección", false},
  };
  for (const auto& c : cases) {
    if (c.accepted) {
      EXPECT_NO_THROW(checkServiceUrl(c.url)) << c.url;
    } else {
      try {
        checkServiceUrl(c.url);
        ADD_FAILURE() << c.url << " was accepted";
      } catch (const NetError& e) {
        EXPECT_EQ(std::string(e.what()).find("clave"), std::string::npos) << "the password was echoed";
      }
    }
  }
}

SoapOperation stampOperation() {
  SoapOperation op;
  op.name = "timbrar";
  op.soapAction = "urn:ws#timbrar";
  op.ns = "urn:ws_api";
  op.parts = {"apikey", "xmlCFDI"};
  return op;
}

// A sealed voucher with what broke requests edited as text: "&", an entity already written as text,
// "Ñ" and accents, a double blank and line ends.
const std::string kVoucher =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<cfdi:Comprobante Nombre=\"PEÑA &amp; HIJOS  S.A.\" "
    "Descripcion=\"Café &lt;fino&gt; &apos;Ñ&apos;\"/>\r\n";

TEST(SoapEnvelope, CarriesTheVoucherAsOneTextNodeEscapedOnce) {
  const std::string envelope = buildEnvelope(stampOperation(), {{"k-123", true}, {kVoucher}});
  xml::Document doc = xml::Document::parse(envelope);
  xml::Element call = doc.root().firstChild().firstChild();
  EXPECT_EQ(call.localName(), "timbrar");
  EXPECT_EQ(call.namespaceUri(), "urn:ws_api");
  auto parts = call.children();
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].name(), "apikey");
  EXPECT_EQ(parts[1].name(), "xmlCFDI");
  EXPECT_EQ(parts[1].text(), kVoucher);  // byte for byte, blanks and line ends included
  EXPECT_EQ(parts[1].attribute("xsi:type").value_or(""), "xsd:string");
  // Escaped once: the "&amp;" of the voucher becomes "&amp;amp;" on the wire, and nothing more.
  EXPECT_NE(envelope.find("PEÑA &amp;amp; HIJOS  S.A."), std::string::npos) << envelope;
  EXPECT_EQ(envelope.find("&amp;amp;amp;"), std::string::npos);
}

TEST(SoapEnvelope, MasksSecretsAndRefusesSurplusArguments) {
  SoapOperation op = stampOperation();
  op.parts = {"apikey", "passCSD", "uuid"};
  // Neither argument is marked: the part names alone make the first two secret.
  const std::string dump = buildEnvelope(op, {{"k-123"}, {"contraseña"}, {"UUID-1"}}, true);
  EXPECT_EQ(dump.find("k-123"), std::string::npos);
  EXPECT_EQ(dump.find("contraseña"), std::string::npos);
  EXPECT_NE(dump.find("<uuid xsi:type=\"xsd:string\">UUID-1</uuid>"), std::string::npos) << dump;
  // A value marked secret is masked whatever its part is called.
  EXPECT_EQ(buildEnvelope(op, {{"a"}, {"b"}, {"UUID-1", true}}, true).find("UUID-1"), std::string::npos);
  // Missing trailing arguments go as empty parts; more arguments than parts are refused.
  xml::Document doc = xml::Document::parse(buildEnvelope(op, {{"k"}}));
  EXPECT_EQ(doc.root().firstChild().firstChild().children().size(), 3u);
  EXPECT_THROW(buildEnvelope(op, {{"1"}, {"2"}, {"3"}, {"4"}}), NetError);
}

TEST(SoapEnvelope, DocumentLiteralQualifiesTheWrapperAndItsParts) {
  SoapOperation op{"Consulta",
                   "http://tempuri.org/IConsultaCFDIService/Consulta",
                   "http://tempuri.org/",
                   {"expresionImpresa"},
                   true,
                   false};
  xml::Document doc = xml::Document::parse(buildEnvelope(op, {{"?re=A&rr=B"}}));
  xml::Element wrapper = doc.root().firstChild().firstChild();
  EXPECT_EQ(wrapper.namespaceUri(), "http://tempuri.org/");
  EXPECT_EQ(wrapper.firstChild().namespaceUri(), "http://tempuri.org/");
  EXPECT_EQ(wrapper.firstChild().text(), "?re=A&rr=B");
  EXPECT_FALSE(wrapper.attribute("soap:encodingStyle"));
}

const char* kRpcWsdl = R"(<?xml version="1.0"?>
<definitions xmlns="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
  xmlns:tns="urn:ws_api" targetNamespace="urn:ws_api">
  <message name="cancelarIn"><part name="apikey"/><part name="uuid"/><part name="motivo"/></message>
  <portType name="P"><operation name="cancelar2"><input message="tns:cancelarIn"/></operation></portType>
  <binding name="B" type="tns:P"><soap:binding style="rpc"/>
    <operation name="cancelar2"><soap:operation soapAction="urn:ServicioTimbradoWS#cancelar2"/>
      <input><soap:body use="encoded" namespace="urn:ws_api"/></input></operation></binding>
  <service name="S"><port name="P" binding="tns:B"><soap:address location="https://pac.ejemplo/ws"/></port></service>
</definitions>)";

const char* kDocumentWsdl = R"(<?xml version="1.0"?>
<wsdl:definitions xmlns:wsdl="http://schemas.xmlsoap.org/wsdl/" xmlns:soap="http://schemas.xmlsoap.org/wsdl/soap/"
  xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:tns="http://tempuri.org/" targetNamespace="http://tempuri.org/">
  <wsdl:types><xs:schema targetNamespace="http://tempuri.org/" elementFormDefault="qualified">
    <xs:element name="Consulta"><xs:complexType><xs:sequence>
      <xs:element name="expresionImpresa" type="xs:string"/></xs:sequence></xs:complexType></xs:element>
  </xs:schema></wsdl:types>
  <wsdl:message name="In"><wsdl:part name="parameters" element="tns:Consulta"/></wsdl:message>
  <wsdl:portType name="P"><wsdl:operation name="Consulta"><wsdl:input message="tns:In"/></wsdl:operation></wsdl:portType>
  <wsdl:binding name="B" type="tns:P"><soap:binding style="document"/>
    <wsdl:operation name="Consulta"><soap:operation soapAction="http://tempuri.org/IConsultaCFDIService/Consulta"/>
      <wsdl:input><soap:body use="literal"/></wsdl:input></wsdl:operation></wsdl:binding>
  <wsdl:binding name="B12" type="tns:P"><soap12:binding xmlns:soap12="http://schemas.xmlsoap.org/wsdl/soap12/"/></wsdl:binding>
</wsdl:definitions>)";

TEST(Wsdl, NamesPartsAndActionsOfRpcAndDocumentServices) {
  Wsdl rpc = Wsdl::parse(kRpcWsdl);
  auto op = rpc.find("CANCELAR2");
  ASSERT_TRUE(op);
  EXPECT_EQ(op->name, "cancelar2");
  EXPECT_EQ(op->soapAction, "urn:ServicioTimbradoWS#cancelar2");
  EXPECT_EQ(op->parts, (std::vector<std::string>{"apikey", "uuid", "motivo"}));
  EXPECT_TRUE(op->encoded);
  EXPECT_FALSE(op->document);
  EXPECT_EQ(rpc.address(), "https://pac.ejemplo/ws");
  EXPECT_FALSE(rpc.find("timbrar"));

  Wsdl doc = Wsdl::parse(kDocumentWsdl);
  ASSERT_EQ(doc.operations().size(), 1u);  // the SOAP 1.2 binding is not ours
  auto consulta = doc.find("consulta");
  ASSERT_TRUE(consulta);
  EXPECT_TRUE(consulta->document);
  EXPECT_FALSE(consulta->encoded);
  EXPECT_EQ(consulta->ns, "http://tempuri.org/");
  EXPECT_EQ(consulta->parts, (std::vector<std::string>{"expresionImpresa"}));

  // An action that would end its header line is not taken.
  std::string injected = kRpcWsdl;
  injected.replace(injected.find("urn:ServicioTimbradoWS#cancelar2"), 32, "a&#13;&#10;X-Otro: 1");
  EXPECT_THROW(Wsdl::parse(injected), xml::XmlError);  // its only operation is gone

  EXPECT_THROW(Wsdl::parse("<html/>"), xml::XmlError);
  EXPECT_THROW(Wsdl::parse("no es xml"), xml::XmlError);
}

TEST(BuiltInOperations, TheShippedTableNamesTheProviderOperations) {
  auto op = builtInOperation("facturaloplus", "CANCELAR2");
  ASSERT_TRUE(op);
  EXPECT_EQ(op->parts.size(), 10u);
  EXPECT_FALSE(op->soapAction.empty());
  for (const char* name : {"timbrar", "consultarCFDI", "consultarCreditosDisponibles", "consultarRFC69B"})
    EXPECT_TRUE(builtInOperation("FacturaLOPlus", name)) << name;
  EXPECT_FALSE(builtInOperation("OtroPAC", "timbrar"));
  EXPECT_THROW(parseOperationTable("# c\nP|op|a|urn:x|rpc/encoded|a,b\nP|op|a|urn:x|rpc/mixto|a\n"),
               core::Error);
}

TEST(SoapAnswer, ReadsResultItemsAndFaults) {
  SoapAnswer a = parseSoapAnswer(R"(<S:Envelope xmlns:S="http://schemas.xmlsoap.org/soap/envelope/"><S:Body>
    <ns1:timbrarResponse xmlns:ns1="urn:ws_api"><return><code>CFDI307</code><message>Ya timbrado</message>
    <data>&lt;cfdi:Comprobante Nombre="A &amp;amp; B"/&gt;</data><extra><a x="1"/></extra></return>
    </ns1:timbrarResponse></S:Body></S:Envelope>)");
  EXPECT_FALSE(a.fault);
  EXPECT_TRUE(a.hasResult);
  ASSERT_EQ(a.items.size(), 4u);
  EXPECT_EQ(a.items[0], "CFDI307");
  EXPECT_EQ(a.items[2], "<cfdi:Comprobante Nombre=\"A &amp; B\"/>");
  EXPECT_EQ(a.items[3], "<a x=\"1\"/>");

  SoapAnswer f = parseSoapAnswer(R"(<S:Envelope xmlns:S="http://schemas.xmlsoap.org/soap/envelope/"><S:Body>
    <S:Fault><faultcode>S:Client</faultcode><faultstring>Sin acceso</faultstring><detail>no</detail></S:Fault>
    </S:Body></S:Envelope>)");
  ASSERT_TRUE(f.fault);
  EXPECT_EQ(f.fault->code, "S:Client");
  EXPECT_EQ(f.fault->text, "Sin acceso");
  EXPECT_EQ(f.fault->detail, "no");

  // A SOAP 1.2 envelope and a plain document are not answers of ours.
  EXPECT_THROW(parseSoapAnswer(
                   R"(<E:Envelope xmlns:E="http://www.w3.org/2003/05/soap-envelope"><E:Body/></E:Envelope>)"),
               xml::XmlError);
  EXPECT_THROW(parseSoapAnswer("<return/>"), xml::XmlError);
}

}  // namespace
}  // namespace noravik::net
