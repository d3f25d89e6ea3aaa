// Sealing checked against the SAT's published stylesheets and schemas and against the openssl and
// xsltproc tools.
#include <gtest/gtest.h>

#include "cfdi_services/factura_electronica.h"
#include "data/catsat_shipped.h"
#include "foundation/logs/debug.h"
#include "test_support.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using core::FixedClock;
using core::ScopedClock;
using core::Timestamp;
using noravik::testing::readFile;
using noravik::testing::runCommand;
using noravik::testing::sharedDir;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// Directory of the fixture invoices, set by the build.
const fs::path kData = NORAVIK_CFDI_TEST_DATA;

// cfdv40.xsd together with the schemas of the complements the fixtures carry (xmllint does not
// follow xsi:schemaLocation by itself).
const char* kSchemas = R"X(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:import namespace="http://www.sat.gob.mx/cfd/4" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/4/cfdv40.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/Pagos20" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/Pagos/Pagos20.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/implocal" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/implocal/implocal.xsd"/>
</xs:schema>
)X";

// Looks up a root attribute by its local name; an unparsable document gives an empty string, so
// the comparisons that use it fail instead of throwing.
std::string rootAttribute(const std::string& xml, const std::string& name) {
  xslt::ParseError error;
  auto doc = xslt::XmlDocument::parse(xml, error);
  if (!doc) return {};
  return doc->root().unqualifiedAttribute(name);
}

class SelloConformance : public ::testing::Test {
 protected:
  void SetUp() override {
    // Needs the shared directory that holds the local copy of the SAT site and its test
    // certificates.
    NORAVIK_REQUIRE_SHARED();
    satSite = sharedDir() / "sat";
    fs::create_directories(satDir);
    // Sealing looks up certificate and key by file name under config.satDir, so the test files are
    // copied there.
    for (const char* f : {"eku9003173c9_csd.cer", "eku9003173c9_csd.key", "cacx7605101p8_csd.cer"})
      fs::copy_file(satSite / "csd" / f, satDir / f);
    // The cadena transforms are read from the site copy, the same files xsltproc uses below.
    cadenas = std::make_unique<CadenaOriginal>(satSite);
    config.satDir = satDir;
    config.cadenas = cadenas.get();
    config.versionXml = "CFDV4.0";
    config.pac = "DEMO";
    // ZFILELOGDEBUG returns the previous log path, which TearDown puts back only when there was
    // one.
    previousLog = foundation::ZFILELOGDEBUG(tmp / "bitacora.txt");
  }
  void TearDown() override {
    if (!previousLog.empty()) foundation::ZFILELOGDEBUG(previousLog);
  }

  // xsltproc and xmllint run with --nonet; the catalog maps the SAT URLs in imports and includes
  // onto the local site copy.
  std::string catalogEnv() const { return "XML_CATALOG_FILES=" + (satSite / "catalog.xml").string(); }
  fs::path site(const std::string& rel) const { return satSite / "www.sat.gob.mx/sitio_internet/cfd" / rel; }

  TempDir tmp;
  // Built from tmp, which is declared first and so already exists when this initializer runs.
  fs::path satDir = tmp.path() / "sat";
  fs::path satSite;
  std::unique_ptr<CadenaOriginal> cadenas;
  ConfiguracionCFD config;
  fs::path previousLog;
  // The SAT's test certificates were valid in 2021.
  FixedClock clock{Timestamp(2021, 6, 5, 12, 0, 0)};
  ScopedClock scoped{clock};
};

TEST_F(SelloConformance, SatTestCertificatesReadInProcess) {
  TCertificadoSAT company(satDir, "eku9003173c9_csd.cer");
  ASSERT_EQ(company.nError, 0);
  EXPECT_EQ(company.cSerie, "30001000000400002434");
  EXPECT_EQ(company.cRFC, "EKU9003173C9");
  EXPECT_EQ(company.cRFCRepresentante, "XIQB891116QE4");
  EXPECT_EQ(company.cRazonSocial, "ESCUELA KEMPER URGATE SA DE CV");
  // cNotAfter is written as "YYYYMMDD - HH:MM:SS".
  EXPECT_EQ(company.cNotAfter, "20230617 - 19:44:14");
  EXPECT_TRUE(company.lCSD);
  EXPECT_TRUE(company.EsValido());
  // 2024-01-01 falls after the expiry of 2023-06-17, while the check without an argument uses the
  // fixture clock at 2021-06-05.
  EXPECT_FALSE(company.EsValido(Timestamp(2024, 1, 1, 0, 0, 0)));
  // cCertificado is the base64 of the DER file's bytes.
  EXPECT_EQ(company.cCertificado, crypto::base64Encode(readFile(satSite / "csd/eku9003173c9_csd.cer")));
  TCertificadoSAT person(satDir, "cacx7605101p8_csd.cer");
  EXPECT_EQ(person.cRFC, "CACX7605101P8");
  // This certificate has no representative's RFC, so the field is empty.
  EXPECT_EQ(person.cRFCRepresentante, "");
  int error = 0;
  EXPECT_TRUE(ZVALIDKEYCERT(satDir, "eku9003173c9_csd.cer", "eku9003173c9_csd.key",
                            crypto::Secret("12345678a"), error));
  // The same key paired with another RFC's certificate is rejected.
  EXPECT_FALSE(ZVALIDKEYCERT(satDir, "cacx7605101p8_csd.cer", "eku9003173c9_csd.key",
                             crypto::Secret("12345678a"), error));
}

TEST_F(SelloConformance, ExpiredSatCertificateDoesNotSeal) {
  // Moving the clock past the certificate's expiry makes New refuse, with error 1 and no sealed
  // XML.
  clock.set(Timestamp(2026, 1, 1, 0, 0, 0));
  TFacturaElectronica doc;
  doc.New(config, readFile(kData / "factura.xml"), "eku9003173c9_csd.cer", "eku9003173c9_csd.key",
          crypto::Secret("12345678a"));
  EXPECT_EQ(doc.nError, 1);
  EXPECT_EQ(doc.cError.rfind("Su Certificado de Sello Digital (CSD) se encuentra vencido el ", 0), 0u) << doc.cError;
  EXPECT_EQ(doc.cXmlConFirma, "");
}

TEST_F(SelloConformance, CadenaSchemaAndSealAgreeWithTheSatTools) {
  writeFile(tmp / "cfdi.xsd", kSchemas);
  for (const char* name : {"factura.xml", "pago.xml", "impuestos_locales.xml", "acentos.xml"}) {
    SCOPED_TRACE(name);
    TFacturaElectronica doc;
    // New accepts a file path here as well as the XML text that other tests pass.
    doc.New(config, (kData / name).string(), "eku9003173c9_csd.cer", "eku9003173c9_csd.key",
            crypto::Secret("12345678a"));
    ASSERT_EQ(doc.nError, 0) << doc.cError;
    const std::string& sealed = doc.cXmlConFirma;
    fs::path sealedFile = tmp / "sellado.xml";
    writeFile(sealedFile, sealed);

    // Our cadena is the SAT stylesheet's output, byte for byte.
    fs::path cadenaFile = tmp / "cadena.txt";
    // The stylesheet applied to the sealed file gives the cadena independently of the code under
    // test.
    auto xsltproc =
        runCommand({"/usr/bin/env", catalogEnv(), "/usr/bin/xsltproc", "--nonet", "-o", cadenaFile.string(),
                    site("4/cadenaoriginal_4_0/cadenaoriginal_4_0.xslt").string(), sealedFile.string()});
    ASSERT_EQ(xsltproc.exitCode, 0) << xsltproc.output;
    // cCadenaOriginalParaMd5 holds the cadena that was signed.
    EXPECT_EQ(doc.cCadenaOriginalParaMd5, readFile(cadenaFile));

    // The sealed document is valid CFDI 4.0.
    auto xmllint = runCommand({"/usr/bin/env", catalogEnv(), "/usr/bin/xmllint", "--noout", "--nonet",
                               "--schema", (tmp / "cfdi.xsd").string(), sealedFile.string()});
    EXPECT_EQ(xmllint.exitCode, 0) << xmllint.output;

    // openssl accepts the seal with the certificate the document carries.
    writeFile(tmp / "cert.der", crypto::base64Decode(rootAttribute(sealed, "Certificado")));
    writeFile(tmp / "sello.bin", crypto::base64Decode(rootAttribute(sealed, "Sello")));
    EXPECT_EQ(rootAttribute(sealed, "NoCertificado"), "30001000000400002434");
    // The public key is pulled from the embedded certificate, so the check uses only what the
    // document carries.
    auto pub = runCommand({"/usr/bin/openssl", "x509", "-inform", "DER", "-in", (tmp / "cert.der").string(),
                           "-pubkey", "-noout", "-out", (tmp / "pub.pem").string()});
    ASSERT_EQ(pub.exitCode, 0) << pub.output;
    // Verifies a SHA-256 signature over the cadena bytes that xsltproc wrote.
    auto verify = runCommand({"/usr/bin/openssl", "dgst", "-sha256", "-verify", (tmp / "pub.pem").string(),
                              "-signature", (tmp / "sello.bin").string(), cadenaFile.string()});
    EXPECT_EQ(verify.exitCode, 0) << verify.output;
    EXPECT_EQ(verify.output, "Verified OK\n");

    // Our own check accepts it, and refuses it once anything in the cadena changes.
    TFacturaElectronica checked;
    // New with only config and XML checks an existing seal instead of making one.
    checked.New(config, sealed);
    EXPECT_EQ(checked.nError, 0) << checked.cError;
    std::string tampered = sealed;
    size_t at = tampered.find("Rfc=\"EKU9003173C9\"");
    // Replaces the 18 characters of the first Rfc="EKU9003173C9" with an RFC differing in its last
    // digit, which changes the cadena.
    tampered.replace(at, 18, "Rfc=\"EKU9003173C8\"");
    TFacturaElectronica bad;
    bad.New(config, tampered);
    // 108 is what a seal that no longer matches its cadena gives.
    EXPECT_EQ(bad.nError, 108);
  }
  // The plain invoice against cfdv40.xsd alone.
  TFacturaElectronica doc;
  // Run again outside the loop so the sealed invoice is validated against the site's cfdv40.xsd
  // directly rather than through the combined schema.
  doc.New(config, readFile(kData / "factura.xml"), "eku9003173c9_csd.cer", "eku9003173c9_csd.key",
          crypto::Secret("12345678a"));
  writeFile(tmp / "f.xml", doc.cXmlConFirma);
  auto xmllint = runCommand({"/usr/bin/env", catalogEnv(), "/usr/bin/xmllint", "--noout", "--nonet",
                             "--schema", site("4/cfdv40.xsd").string(), (tmp / "f.xml").string()});
  EXPECT_EQ(xmllint.exitCode, 0) << xmllint.output;
}

TEST_F(SelloConformance, StampCadenaAgreesWithTheSatStylesheet) {
  const std::string stamp =
      R"X(<tfd:TimbreFiscalDigital xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" Version="1.1" UUID="8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C" FechaTimbrado="2021-06-01T10:16:00" RfcProvCertif="SPR190613I52" SelloCFD="QUJD" NoCertificadoSAT="30001000000400002495" SelloSAT="REVG"/>)X";
  std::string stamped = readFile(kData / "factura.xml");
  // Inserting with a length of 0 puts a Complemento holding the stamp just before the closing tag.
  stamped.replace(stamped.find("</cfdi:Comprobante>"), 0,
                  "<cfdi:Complemento>" + stamp + "</cfdi:Complemento>\n");
  stamped.replace(stamped.find("Sello=\"\""), 8, "Sello=\"QUJD\"");  // stamped means sealed first
  // The leading space keeps the search from matching the tail of NoCertificado=""; 15 is the
  // length of the text replaced.
  stamped.replace(stamped.find(" Certificado=\"\""), 15, " Certificado=\"QUJD\"");
  // The stamp alone is given to the stamp stylesheet, so its cadena is computed apart from the
  // invoice.
  writeFile(tmp / "tfd.xml", stamp);
  auto xsltproc = runCommand(
      {"/usr/bin/env", catalogEnv(), "/usr/bin/xsltproc", "--nonet", "-o", (tmp / "tfd.txt").string(),
       site("TimbreFiscalDigital/cadenaoriginal_TFD_1_1.xslt").string(), (tmp / "tfd.xml").string()});
  ASSERT_EQ(xsltproc.exitCode, 0) << xsltproc.output;
  TFacturaElectronica doc;
  doc.New(config, stamped);
  // Reading a Complemento with a stamp in the TimbreFiscalDigital namespace marks the document as
  // stamped.
  EXPECT_TRUE(doc.lTimbrado);
  // BuildPipePAC gives the stamp's cadena, which must match the stylesheet's output byte for byte.
  EXPECT_EQ(doc.BuildPipePAC(stamped), readFile(tmp / "tfd.txt"));
  EXPECT_EQ(doc.nError, 0);
}

// What sealing makes of documents at its edges: an element that only looks like a stamp or an error
// fragment is content, and whatever is not sealed is never reported as sealed.
TEST_F(SelloConformance, EdgesOfSealing) {
  const std::string factura = readFile(kData / "factura.xml");
  // Inserts the given text before the first occurrence of before, leaving the rest of the invoice
  // unchanged.
  auto with = [&](const std::string& before, const std::string& inserted) {
    std::string xml = factura;
    xml.replace(xml.find(before), 0, inserted);
    return xml;
  };
  auto beforeEnd = [&](const std::string& inserted) { return with("</cfdi:Comprobante>", inserted); };
  const std::string tfd =
      "<tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"1.1\" "
      "UUID=\"8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C\"/>";
  std::string stampedAndSealed = beforeEnd("<cfdi:Complemento>" + tfd + "</cfdi:Complemento>\n");
  stampedAndSealed.replace(stampedAndSealed.find("Sello=\"\""), 8, "Sello=\"QUJD\"");
  stampedAndSealed.replace(stampedAndSealed.find(" Certificado=\"\""), 15, " Certificado=\"QUJD\"");
  std::string huge = factura;
  // A comment of 20 MiB of filler pushes the document past the limit, and the message reports the
  // size with one decimal, 20.0 MB.
  huge.replace(huge.find("<cfdi:Emisor"), 0, "<!--" + std::string(20 * 1024 * 1024, 'x') + "-->");
  const std::string tooLarge =
      "No se puede Crear la Factura Electrónica:\r\nEl documento XML es demasiado grande (20.0 MB; el máximo "
      "es "
      "20 MB).";

  // Sealed means a new sealed XML, Input means cXmlConFirma equals the input unchanged, Nothing
  // means it stays empty.
  enum class Outcome { Sealed, Input, Nothing };
  struct Case {
    std::string what, xml;
    int error;
    std::string text;
    Outcome outcome;
    bool stamped;
  } cases[] = {
      {"plain invoice", factura, 0, "", Outcome::Sealed, false},
      {"addenda with an element Error without a number",
       beforeEnd("<cfdi:Addenda><Error Descripcion=\"nota\"/></cfdi:Addenda>"), 0, "", Outcome::Sealed,
       false},
      {"addenda with an element Error with a number",
       beforeEnd("<cfdi:Addenda><Error Codigo=\"301\" Descripcion=\"nota\"/></cfdi:Addenda>"), 0, "",
       Outcome::Sealed, false},
      {"TimbreFiscalDigital without namespace in the complement",
       beforeEnd("<cfdi:Complemento><TimbreFiscalDigital UUID=\"X\"/></cfdi:Complemento>"), 0, "",
       Outcome::Sealed, false},
      {"TimbreFiscalDigital of another namespace in the complement",
       beforeEnd(
           "<cfdi:Complemento><x:TimbreFiscalDigital xmlns:x=\"urn:otro\" UUID=\"X\"/></cfdi:Complemento>"),
       0, "", Outcome::Sealed, false},
      {"the stamp's element in an addenda", beforeEnd("<cfdi:Addenda>" + tfd + "</cfdi:Addenda>"), 0, "",
       Outcome::Sealed, false},
      {"stamped", stampedAndSealed, 0, "", Outcome::Input, true},
      {"stamped without a seal", beforeEnd("<cfdi:Complemento>" + tfd + "</cfdi:Complemento>"), 107,
       "El CFD no cuenta con Sello o Certificado.", Outcome::Nothing, true},
      {"error fragment", "<Respuesta><Error Codigo=\"301\" Descripcion=\"Falta el RFC\"/></Respuesta>", 301,
       "Falta el RFC", Outcome::Input, false},
      {"error fragment without a number", "<Error Descripcion=\"Sin número\"/>", 101,
       "No se puede Crear la Factura Electrónica:\r\nSin número", Outcome::Input, false},
      {"larger than 20 MB", huge, 101, tooLarge, Outcome::Nothing, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFacturaElectronica doc;
    // Every case is offered for sealing with the same certificate and key; the table says which
    // inputs are sealed, echoed or refused.
    doc.New(config, c.xml, "eku9003173c9_csd.cer", "eku9003173c9_csd.key", crypto::Secret("12345678a"));
    EXPECT_EQ(doc.nError, c.error);
    EXPECT_EQ(doc.cError, c.text);
    EXPECT_EQ(doc.lTimbrado, c.stamped);
    switch (c.outcome) {
      case Outcome::Sealed: {
        ASSERT_NE(doc.cXmlConFirma, "");
        // The seal carries the certificate number of the copied test certificate.
        EXPECT_EQ(rootAttribute(doc.cXmlConFirma, "NoCertificado"), "30001000000400002434");
        TFacturaElectronica checked;
        checked.New(config, doc.cXmlConFirma);
        // Checking the output as a new document proves a real seal was made, not just a non-empty
        // string.
        EXPECT_EQ(checked.nError, 0) << checked.cError;  // the seal is real
        break;
      }
      case Outcome::Input:
        // Stamped documents and error fragments come back exactly as given.
        EXPECT_EQ(doc.cXmlConFirma, c.xml);
        break;
      case Outcome::Nothing:
        EXPECT_EQ(doc.cXmlConFirma, "");
        break;
    }
  }
  // From a file the size is known before anything is read.
  writeFile(tmp / "grande.xml", huge);
  TFacturaElectronica fromFile;
  fromFile.New(config, (tmp / "grande.xml").string(), "eku9003173c9_csd.cer", "eku9003173c9_csd.key",
               crypto::Secret("12345678a"));
  // Read from a file, the size is rejected before anything is loaded, so cXmlSinFirma stays empty.
  EXPECT_EQ(fromFile.nError, 101);
  EXPECT_EQ(fromFile.cError, tooLarge);
  EXPECT_EQ(fromFile.cXmlSinFirma, "");
}

TEST_F(SelloConformance, TheShippedStylesheetsGiveTheCadenasOfTheSatSite) {
  // Installs the stylesheets and catalogs the program carries into the temporary directory; no
  // errors may be reported.
  ASSERT_TRUE(data::installShippedSatFiles(tmp / "Catalogos", tmp / "XSLT").errors.empty());
  CadenaOriginal shipped(tmp / "XSLT");
  for (const char* file : {"factura.xml", "pago.xml", "impuestos_locales.xml", "acentos.xml"}) {
    xslt::ParseError error;
    const auto doc = xslt::XmlDocument::parse(readFile(kData / file), error);
    ASSERT_TRUE(doc) << file;
    const std::string site = cadenas->transform("cadenaoriginal_4_0.xslt", *doc);
    EXPECT_EQ(shipped.transform("cadenaoriginal_4_0.xslt", *doc), site) << file;
    // The length floor keeps two empty results from counting as a match.
    EXPECT_GT(site.size(), 40u) << file;
  }
}

// Every cadena stylesheet of the SAT's site the program may seal or read a stamp with is read into
// the native walk, which gives the engine's cadena on documents holding every element and attribute
// the stylesheet writes (every complement it includes) and on the site's own examples.
TEST_F(SelloConformance, TheNativeCadenaReadsEveryStylesheetOfTheSatSiteAsTheEngineDoes) {
  // Covers the invoice stylesheets for 4.0 and 3.3 and the stamp stylesheets for 1.1 and 1.0.
  for (const std::string& sheet :
       {CadenaOriginal::stylesheetForVersion("4.0"), CadenaOriginal::stylesheetForVersion("3.3"),
        CadenaOriginal::stylesheetForStampVersion("1.1"), CadenaOriginal::stylesheetForStampVersion("1.0")}) {
    SCOPED_TRACE(sheet);
    const CadenaNativa* walk = cadenas->walk(sheet);
    ASSERT_NE(walk, nullptr);
    // Both forms of the walk's own sample document are compared with the stylesheet engine's
    // output.
    for (bool completo : {true, false}) {
      xslt::ParseError error;
      const auto doc = xslt::XmlDocument::parse(walk->muestra(completo), error);
      ASSERT_TRUE(doc) << error.message;
      EXPECT_EQ(walk->cadena(*doc), cadenas->stylesheet(sheet).transform(*doc));
    }
  }
  for (const char* file : {"factura.xml", "pago.xml", "impuestos_locales.xml", "acentos.xml"}) {
    xslt::ParseError error;
    const auto doc = xslt::XmlDocument::parse(readFile(kData / file), error);
    ASSERT_TRUE(doc) << file;
    // The same comparison on the fixture invoices.
    EXPECT_EQ(cadenas->walk("cadenaoriginal_4_0.xslt")->cadena(*doc),
              cadenas->stylesheet("cadenaoriginal_4_0.xslt").transform(*doc))
        << file;
  }
}

}  // namespace
}  // namespace noravik::cfdi_services
