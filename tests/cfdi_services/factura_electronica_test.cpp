/*
 * Tests TFacturaElectronica, which seals CFDI XML and checks seals. The XML can arrive as text, as
 * a file path or as a parsed tree. When given a certificate, key and password, New builds the
 * original chain through the CadenaOriginal stylesheet, signs it and writes Sello, NoCertificado
 * and Certificado into the text. When given XML alone, it verifies the seal already in the
 * document. Env sets up a temporary SAT folder with a minimal chain stylesheet, a test CSD, a
 * fixed clock and a redirected debug log, and restores the log when it is destroyed. Outcomes are
 * read from nError, cError and the output strings. A CredencialesCSD can keep keys and
 * certificates it has already opened between documents.
 */
#include "cfdi_services/factura_electronica.h"

#include <gtest/gtest.h>

#include "foundation/logs/debug.h"
#include "platform/core/local_time.h"
#include "platform/crypto/private_key.h"
#include "platform/xml/document.h"
#include "test_certificates.h"
#include "test_support.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using core::FixedClock;
using core::ScopedClock;
using core::Timestamp;
using noravik::testing::makeTestCertificate;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::TestCertificateOptions;
using noravik::testing::writeFile;
using noravik::testing::writeTestCertificate;

// A small stand-in for the SAT's stylesheet: these tests are about the document object, the
// conformance tests run the real ones.
const char* kCadena40 = R"X(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="2.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:cfdi="http://www.sat.gob.mx/cfd/4">
<xsl:output method="text" encoding="UTF-8"/>
<xsl:template match="/">||<xsl:value-of select="cfdi:Comprobante/@Version"/>|<xsl:value-of select="cfdi:Comprobante/@Fecha"/>|<xsl:value-of select="cfdi:Comprobante/@NoCertificado"/>|<xsl:value-of select="cfdi:Comprobante/@Total"/>|<xsl:value-of select="cfdi:Comprobante/cfdi:Receptor/@Nombre"/>||</xsl:template>
</xsl:stylesheet>)X";

// The receiver name has non-ASCII letters and an escaped ampersand, which shows the chain gets the
// unescaped text while the sealed XML keeps the escape. extra is inserted just before the closing
// tag.
std::string voucher(const std::string& fecha = "2024-03-01T10:00:00", const std::string& extra = {}) {
  return R"X(<?xml version="1.0" encoding="UTF-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" Version="4.0" Fecha=")X" +
         fecha + R"X(" Sello="" NoCertificado="" Certificado="" Total="116.00">
  <cfdi:Receptor Nombre="PEÑA &amp; MUÑOZ"/>)X" +
         extra + "\n</cfdi:Comprobante>\n";
}

// Members are built in declaration order: tmp first, then paths derived from it. cadenas is built
// on xslt before the constructor body creates that directory.
struct Env {
  TempDir tmp;
  fs::path sat = tmp.path() / "sat";
  fs::path xslt = sat / "XSLT";
  CadenaOriginal cadenas{xslt};
  ConfiguracionCFD config;
  FixedClock clock{Timestamp(2025, 6, 1, 12, 0, 0)};
  // Installs the fixed clock for as long as the Env lives, so certificate expiry is judged against
  // a known time.
  ScopedClock scoped{clock};
  // ZFILELOGDEBUG with a path switches the debug log and returns the previous one; the destructor
  // hands that one back.
  fs::path previousLog = foundation::ZFILELOGDEBUG(tmp.path() / "bitacora.txt");

  ~Env() { foundation::ZFILELOGDEBUG(previousLog); }
  Env() {
    fs::create_directories(xslt);
    writeFile(xslt / "cadenaoriginal_4_0.xslt", kCadena40);
    // Writes csd.cer and csd.key into the SAT folder; the tests open that key with password
    // "12345678a".
    writeTestCertificate(makeTestCertificate({}), sat, "csd");
    config.satDir = sat;
    config.cadenas = &cadenas;
    config.versionXml = "CFDV4.0";
    // The PAC name set here appears in the PAC chain error message checked below.
    config.pac = "DEMO";
  }
  // Certificate and key names are looked up in config.satDir.
  TFacturaElectronica seal(const std::string& xml, const std::string& cer = "csd.cer",
                           const std::string& key = "csd.key", const std::string& password = "12345678a") {
    TFacturaElectronica doc;
    doc.New(config, xml, cer, key, crypto::Secret(password));
    return doc;
  }
  // Without credentials, New verifies the seal already in the XML instead of sealing.
  TFacturaElectronica check(const std::string& xml) {
    TFacturaElectronica doc;
    doc.New(config, xml);
    return doc;
  }
};

TEST(FacturaElectronica, SealsAndTheSealChecks) {
  Env env;
  TFacturaElectronica doc = env.seal(voucher());
  ASSERT_EQ(doc.nError, 0) << doc.cError;
  // Fields appear in the stylesheet's order, and the ampersand is unescaped in the chain.
  EXPECT_EQ(doc.cCadenaOriginalParaMd5,
            "||4.0|2024-03-01T10:00:00|30001000000500003416|116.00|PEÑA & MUÑOZ||");
  EXPECT_GT(doc.cSello.size(), 170u);
  // The password is emptied once sealing is done.
  EXPECT_TRUE(doc.cCertPassword.empty());
  const std::string& sealed = doc.cXmlConFirma;
  EXPECT_NE(sealed.find("Sello=\"" + doc.cSello + "\""), std::string::npos);
  EXPECT_NE(sealed.find("NoCertificado=\"30001000000500003416\""), std::string::npos);
  EXPECT_NE(sealed.find("Certificado=\"" + doc.oCertificado.cCertificado + "\""), std::string::npos);
  // The rest of the text stays as the builder wrote it.
  EXPECT_NE(sealed.find("<cfdi:Receptor Nombre=\"PEÑA &amp; MUÑOZ\"/>"), std::string::npos);

  TFacturaElectronica checked = env.check(sealed);
  EXPECT_EQ(checked.nError, 0) << checked.cError;
  // ValidaSello on a freshly checked document gives the verification result with the digest as
  // hex.
  auto result = TFacturaElectronica().New(env.config, sealed).ValidaSello();
  EXPECT_TRUE(result.verificado);
  EXPECT_EQ(result.mensaje, "Verificación Exitosa");
  // SHA-256 of the cadena above in UTF-8, computed once with `openssl dgst -sha256`.
  EXPECT_EQ(result.digest, "3821d19ebf2ba258c18e0ad2e85156c3dae683dcfe03e445aa94f4b5979638cb");

  // The same document from a file is sealed the same way, and a seal of another document fails.
  writeFile(env.tmp / "doc.xml", voucher());
  // A path string is read as a document file, and the result is the same sealed text.
  EXPECT_EQ(env.seal((env.tmp / "doc.xml").string()).cXmlConFirma, sealed);
  // A tree built in the run is sealed as its text would be, without reading the text back.
  xml::Document tree = xml::Document::parse(voucher("2024-03-01T10:00:00", "<cfdi:Emisor Rfc=\"A\"/>"));
  const std::string text = tree.toString();
  TFacturaElectronica fromTree;
  fromTree.New(env.config, std::move(tree), "csd.cer", "csd.key", crypto::Secret("12345678a"));
  ASSERT_EQ(fromTree.nError, 0) << fromTree.cError;
  EXPECT_EQ(fromTree.cXmlConFirma, env.seal(text).cXmlConFirma);
  // cXmlSinFirma holds the tree's text before sealing, so the tree path and the text path seal
  // identical input.
  EXPECT_EQ(fromTree.cXmlSinFirma, text);
  std::string tampered = sealed;
  // Changing 116.00 to 016.00 alters the chain, so the stored seal no longer verifies and check
  // returns 108.
  tampered.replace(tampered.find("116.00"), 6, "016.00");
  TFacturaElectronica bad = env.check(tampered);
  EXPECT_EQ(bad.nError, 108);
  EXPECT_EQ(bad.cError, "Sello del CFD es Inválido.");
}

// A NoCertificado already in the XML is replaced by the certificate's own number, and a missing
// Sello attribute is added.
TEST(FacturaElectronica, CertificateNumberIsFilledBeforeTheCadena) {
  Env env;
  std::string xml = voucher();
  // 16 is the length of NoCertificado="" and 9 the length of ` Sello=""`.
  xml.replace(xml.find("NoCertificado=\"\""), 16, "NoCertificado=\"00001000000000000001\"");
  xml.replace(xml.find(" Sello=\"\""), 9, "");  // no empty seal attribute: it is added
  TFacturaElectronica doc = env.seal(xml);
  ASSERT_EQ(doc.nError, 0) << doc.cError;
  // The preset number must not survive anywhere in the sealed text.
  EXPECT_EQ(doc.cXmlConFirma.find("00001000000000000001"), std::string::npos);
  EXPECT_EQ(env.check(doc.cXmlConFirma).nError, 0);
}

// The verifier picks the digest from the voucher's Fecha: SHA-1 for the earlier case date, SHA-256
// for the later one. A seal made with the other digest fails with 108.
TEST(FacturaElectronica, DigestFollowsTheIssueDate) {
  Env env;
  auto made = makeTestCertificate({});
  // The key is opened by hand so each case can sign the chain with the digest it names.
  crypto::PrivateKey key =
      crypto::PrivateKey::fromEncryptedPkcs8Der(made.keyDer, crypto::Secret("12345678a"));
  struct Case {
    std::string fecha;
    crypto::Digest signedWith;
    int expected;
  } cases[] = {{"2017-06-30T12:00:00", crypto::Digest::Sha1, 0},
               {"2017-06-30T12:00:00", crypto::Digest::Sha256, 108},
               {"2017-07-02T00:00:00", crypto::Digest::Sha256, 0},
               {"2017-07-02T00:00:00", crypto::Digest::Sha1, 108}};
  for (const auto& c : cases) {
    std::string xml = voucher(c.fecha);
    // Built by hand in the same field order as the test stylesheet, so it equals the chain the
    // verifier computes.
    std::string cadena = "||4.0|" + c.fecha + "|30001000000500003416|116.00|PEÑA & MUÑOZ||";
    xml.replace(xml.find("Sello=\"\""), 8,
                "Sello=\"" + crypto::base64Encode(key.sign(cadena, c.signedWith)) + "\"");
    // NoCertificado must be filled before the next find. Otherwise find("Certificado=\"\"") would
    // hit the tail of the empty NoCertificado="" attribute.
    xml.replace(xml.find("NoCertificado=\"\""), 16, "NoCertificado=\"30001000000500003416\"");
    xml.replace(xml.find("Certificado=\"\""), 14,
                "Certificado=\"" + crypto::base64Encode(made.certificateDer) + "\"");
    EXPECT_EQ(env.check(xml).nError, c.expected) << c.fecha;
  }
  // The day between the two case dates still selects SHA-1.
  EXPECT_EQ(GETDIGESTMODE(core::Date(2017, 7, 1)), crypto::Digest::Sha1);
}

TEST(FacturaElectronica, BadInputGivesAClearErrorAndNoSealedText) {
  Env env;
  TestCertificateOptions options;
  options.fiel = true;
  // Certificates are written under different base names, so each case picks one by file name.
  writeTestCertificate(makeTestCertificate(options), env.sat, "fiel");
  options.fiel = false;
  // Expires before the fixed clock's time, so sealing with vencido.cer is refused.
  options.notAfter = Timestamp(2025, 5, 31, 0, 0, 0);
  writeTestCertificate(makeTestCertificate(options), env.sat, "vencido");
  // A key from a different generated certificate (seed 1) that does not match csd.cer.
  writeFile(env.sat / "otra.key", makeTestCertificate({}, 1).keyDer);
  std::string key = readFile(env.sat / "csd.key");
  // The key cut short by 40 bytes cannot be read.
  writeFile(env.sat / "corta.key", key.substr(0, key.size() - 40));
  writeFile(env.sat / "vacia.key", "");
  const std::string fielText =
      "Su certificado es una e.firma (FIEL), no un Certificado de Sello Digital (CSD).\r\nSeleccione el "
      "certificado (.cer) del CSD de la empresa y Reintente";
  // The expiry message shows local time, so the expected text converts the UTC end.
  const core::Timestamp end = core::localFromUtc(Timestamp(2025, 5, 31, 0, 0, 0));
  const std::string expiredText = "Su Certificado de Sello Digital (CSD) se encuentra vencido el " +
                                  end.date().toString() + " " + end.timeText() + ".\r\nVerifique y Reintente";
  const std::string again = "\r\nCorrija y Reintente.";
  const std::string notHers = "Llave Privada del CSD: la llave no corresponde al certificado." + again;
  const std::string password = "Llave Privada del CSD: la contraseña de la llave no es correcta." + again;
  auto unreadable = [&](const char* name) {
    return "Llave Privada del CSD: no se puede leer la llave.\r\n" + (env.sat / name).string() + again;
  };
  struct Case {
    std::string what, xml, cer, key, password;
    int error;
    std::string text;
  } cases[] = {
      {"wrong password", voucher(), "csd.cer", "csd.key", "12345678b", 1, password},
      {"key of another certificate", voucher(), "csd.cer", "otra.key", "12345678a", 1, notHers},
      {"truncated key", voucher(), "csd.cer", "corta.key", "12345678a", 1, unreadable("corta.key")},
      {"empty key", voucher(), "csd.cer", "vacia.key", "12345678a", 1, unreadable("vacia.key")},
      {"missing key", voucher(), "csd.cer", "nada.key", "12345678a", 1, unreadable("nada.key")},
      {"e.firma", voucher(), "fiel.cer", "csd.key", "12345678a", 1, fielText},
      {"expired", voucher(), "vencido.cer", "csd.key", "12345678a", 1, expiredText},
      {"not a certificate", voucher(), "csd.key", "csd.key", "12345678a", 1, "No es certificado"},
      {"not a CFDI", "<factura Version=\"4.0\"><total>1</total></factura>", "csd.cer", "csd.key", "12345678a",
       10, "Error al Crear la Cadena Original:\r\nEl documento no es un CFDI."},
      {"unknown version", voucher().replace(voucher().find("\"4.0\""), 5, "\"9.9\""), "csd.cer", "csd.key",
       "12345678a", 10, "Error al Crear la Cadena Original:\r\nVersión de CFDI no soportada: 9.9"},
  };
  // Each case runs twice: once through a shared CredencialesCSD and once reading the files
  // directly. Both must give the same message.
  CredencialesCSD run;  // the program's way: the same messages from kept keys
  for (const auto& c : cases) {
    TFacturaElectronica kept;
    env.config.credenciales = &run;
    kept.New(env.config, c.xml, c.cer, c.key, crypto::Secret(c.password));
    // Reset, so the seal below takes the direct path.
    env.config.credenciales = nullptr;
    EXPECT_EQ(kept.cError, c.text) << c.what;
    TFacturaElectronica doc = env.seal(c.xml, c.cer, c.key, c.password);
    EXPECT_EQ(doc.nError, c.error) << c.what;
    EXPECT_EQ(doc.cError, c.text) << c.what;
    EXPECT_EQ(doc.cSello, "") << c.what;
    // Key and certificate errors (1) leave no output text. Chain errors (10) hand back the input
    // unchanged.
    if (c.error == 1) {
      EXPECT_EQ(doc.cXmlConFirma, "") << c.what;
    } else {
      EXPECT_EQ(doc.cXmlConFirma, c.xml) << c.what;  // handed back unsealed
    }
    EXPECT_TRUE(doc.cCertPassword.empty());
  }
  // No stylesheet for the version in the program's XSLT folder.
  fs::remove(env.xslt / "cadenaoriginal_4_0.xslt");
  // A new CadenaOriginal over the emptied folder, so the missing stylesheet is noticed.
  CadenaOriginal empty(env.xslt);
  env.config.cadenas = &empty;
  TFacturaElectronica doc = env.seal(voucher());
  EXPECT_EQ(doc.nError, 10);
  EXPECT_EQ(doc.cError.rfind("Error al Crear la Cadena Original:\r\nno existe la hoja de transformación", 0),
            0u)
      << doc.cError;
  EXPECT_EQ(doc.cSello, "");
  // Nothing was written in the SAT folder: no PEM, no scratch files.
  for (const auto& entry : fs::directory_iterator(env.sat)) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "XSLT" || entry.path().extension() == ".cer" || entry.path().extension() == ".key")
        << name;
  }
}

// A failed seal writes XMLtrace.log in the temp folder. That trace names the failure but never the
// password, and the usual debug log is restored afterwards.
TEST(FacturaElectronica, TraceOfTheWorkNeverHoldsThePassword) {
  Env env;
  TFacturaElectronica doc = env.seal(voucher(), "csd.cer", "csd.key", "Contraseña-9");
  EXPECT_EQ(doc.nError, 1);
  EXPECT_EQ(foundation::ZFILELOGDEBUG(), env.tmp.path() / "bitacora.txt");  // the usual log is back
  std::string trace = readFile(env.tmp / "XMLtrace.log");
  EXPECT_NE(trace.find("Error al Sellar"), std::string::npos);
  EXPECT_EQ(trace.find("Contraseña-9"), std::string::npos);
  // Sealing blank text rewrites the trace with a single line, proving the trace starts over for
  // each document.
  env.seal(" ");
  EXPECT_EQ(readFile(env.tmp / "XMLtrace.log"), "C.F.D, XMLVacio\r\n");  // emptied for each document
}

// Input that is not a plain unsealed voucher is sorted out before any sealing.
TEST(FacturaElectronica, ReadingPathsBeforeAnySeal) {
  Env env;
  auto expectError = [&](const std::string& xml, int error, const std::string& text) {
    TFacturaElectronica doc = env.seal(xml);
    EXPECT_EQ(doc.nError, error) << xml;
    EXPECT_EQ(doc.cError, text) << xml;
    return doc;
  };
  // Blank input and malformed XML give 101. The message includes the parser's line, error and
  // offending tag.
  expectError(" \r\n", 101, "XML Vacío;\r\nExiste un Error en la Estructura XML.\r\nError al Procesar XML");
  expectError("<Comprobante>\n<a>\n</b>", 101,
              "No se puede Crear la Factura Electrónica:\r\nError al Procesar XML\r\nLínea: (3)\r\n"
              "Error: (Opening and ending tag mismatch: a line 2 and b)\r\nTag Error: (a)\r\nTag línea: (2)");
  // A document declaring a DTD is refused as a parse error, with no tag or tag line.
  TFacturaElectronica dtd =
      expectError("<!DOCTYPE x [<!ENTITY e \"boom\">]><x>&e;</x>", 101,
                  "No se puede Crear la Factura Electrónica:\r\nError al Procesar XML\r\n"
                  "Línea: (1)\r\nError: (el documento declara un DTD (no se admite))\r\n"
                  "Tag Error: ()\r\nTag línea: (0)");
  // A provider error fragment turns its Codigo into nError and its Descripcion into cError.
  TFacturaElectronica fragment =
      expectError("<Respuesta><Error Codigo=\"301\" Descripcion=\"Falta el RFC del receptor\"/></Respuesta>",
                  301, "Falta el RFC del receptor");
  // The fragment is returned unchanged in both output fields.
  EXPECT_EQ(fragment.cXmlConFirma, fragment.cXmlSinFirma);

  std::string stamped =
      voucher("2024-03-01T10:00:00",
              "<cfdi:Complemento><tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/"
              "TimbreFiscalDigital\" Version=\"1.1\" UUID=\"AAAA-BBBB\"/></cfdi:Complemento>");
  // A stamped voucher also needs a non-empty Sello and Certificado. 8 and 15 are the lengths of
  // the empty attributes replaced.
  stamped.replace(stamped.find("Sello=\"\""), 8, "Sello=\"QUJD\"");  // stamped means sealed first
  stamped.replace(stamped.find(" Certificado=\"\""), 15, " Certificado=\"QUJD\"");
  TFacturaElectronica doc = expectError(stamped, 0, "");
  EXPECT_TRUE(doc.lTimbrado);
  EXPECT_EQ(doc.cFolioFiscal, "AAAA-BBBB");
  EXPECT_EQ(doc.cXmlConFirma, stamped);
  // An already stamped voucher is not sealed again: lTimbrado is set, the UUID becomes
  // cFolioFiscal and the text comes back as given.
  EXPECT_EQ(doc.cSello, "");

  TFacturaElectronica none;
  // An empty string with credentials gives -100 with its own message.
  none.New(env.config, "", "csd.cer", "csd.key", crypto::Secret("12345678a"));
  EXPECT_EQ(none.nError, -100);
  EXPECT_EQ(none.cError,
            "No se puede Crear la Factura Electrónica:\r\nNo hay XML que sellar: el documento recibido está "
            "vacío.");

  // A stored document without seal or certificate.
  TFacturaElectronica unsealed = env.check(voucher());
  EXPECT_EQ(unsealed.nError, 107);
  EXPECT_EQ(unsealed.cError, "El CFD no cuenta con Sello o Certificado.");
  // No stamp to make a cadena of.
  TFacturaElectronica pac;
  pac.New(env.config, voucher());
  // With no stamp in the voucher, BuildPipePAC returns "|| |" and sets 103, naming the configured
  // PAC.
  EXPECT_EQ(pac.BuildPipePAC(voucher()), "|| |");
  EXPECT_EQ(pac.nError, 103);
  EXPECT_EQ(pac.cError, "Error al Crear la Cadena Original del PAC (DEMO)\r\n");
  EXPECT_FALSE(pac.ErrorCancelOk());
}

}  // namespace
}  // namespace noravik::cfdi_services

namespace noravik::cfdi_services {
namespace {

// A key is opened once per path and password. A wrong password still throws KeyError, even after
// the same file was opened. Files rewritten under the same names are read again.
TEST(CredencialesCSD, ReusedOnlyForTheSameFilesAndPassword) {
  noravik::testing::TempDir sat;
  noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate({}), sat.path(), "csd");
  CredencialesCSD run;
  run.llave(sat / "csd.key", crypto::Secret("12345678a"));
  run.llave(sat / "csd.key", crypto::Secret("12345678a"));
  // The two identical calls opened only one key.
  EXPECT_EQ(run.llavesAbiertas(), 1);
  EXPECT_THROW(run.llave(sat / "csd.key", crypto::Secret("12345678b")), crypto::KeyError);
  EXPECT_EQ(run.certificado(sat.path(), "csd.cer").cSerie, "30001000000500003416");

  // Another certificate and key put under the same names are read again.
  noravik::testing::TestCertificateOptions options;
  options.number = "30001000000500009999";
  // Seed 1 gives a different key and a different certificate number under the same csd names.
  noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate(options, 1), sat.path(),
                                         "csd");
  TCertificadoSAT cert = run.certificado(sat.path(), "csd.cer");
  EXPECT_EQ(cert.cSerie, "30001000000500009999");
  EXPECT_TRUE(run.llave(sat / "csd.key", crypto::Secret("12345678a")).matches(*cert.certificate()));
  // A missing certificate is returned with nError 1 rather than thrown.
  EXPECT_EQ(run.certificado(sat.path(), "falta.cer").nError, 1);

  // Through the document object: a wrong password is refused after a good seal of the same run.
  CadenaOriginal cadenas(sat / "XSLT");
  std::filesystem::create_directories(sat / "XSLT");
  noravik::testing::writeFile(sat / "XSLT/cadenaoriginal_4_0.xslt", kCadena40);
  core::FixedClock clock(core::Timestamp(2025, 6, 1, 12, 0, 0));
  core::ScopedClock scoped(clock);
  std::filesystem::path previousLog = foundation::ZFILELOGDEBUG(sat / "bitacora.txt");
  ConfiguracionCFD config;
  config.satDir = sat.path();
  config.cadenas = &cadenas;
  config.credenciales = &run;
  TFacturaElectronica good;
  good.New(config, voucher(), "csd.cer", "csd.key", crypto::Secret("12345678a"));
  EXPECT_EQ(good.nError, 0) << good.cError;
  TFacturaElectronica bad;
  // The key opened by the good seal is not reused under another password: the seal fails and
  // leaves no text.
  bad.New(config, voucher(), "csd.cer", "csd.key", crypto::Secret("12345678b"));
  EXPECT_EQ(bad.nError, 1);
  EXPECT_EQ(bad.cXmlConFirma, "");
  foundation::ZFILELOGDEBUG(previousLog);
}

}  // namespace
}  // namespace noravik::cfdi_services

#include "cfdi_services/certificado_settings.h"

namespace noravik::cfdi_services {
namespace {

// Uses the program-wide CredencialesCSD, cleared first so earlier tests do not change the counts.
TEST(CredencialesCSD, TheProgramKeepsItsKeyUntilTheCertificateSettingsAreSaved) {
  Env env;
  CredencialesCSD& program = credencialesDelPrograma();
  program.clear();
  env.config.credenciales = &program;
  const int before = program.llavesAbiertas();
  // Three seals of the same files open the key only once.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(env.seal(voucher()).nError, 0);
  EXPECT_EQ(program.llavesAbiertas(), before + 1);

  crypto::SecretStore secrets(env.tmp / "instalacion.key");
  CertificadoSettings settings;
  settings.certificado = "csd.cer";
  settings.llave = "csd.key";
  settings.clave = crypto::Secret("12345678a");
  // Saving the certificate settings makes the next seal open the key again, hence one more opened
  // key.
  grabarCertificadoSettings(env.sat, settings, secrets);
  EXPECT_EQ(env.seal(voucher()).nError, 0);
  EXPECT_EQ(program.llavesAbiertas(), before + 2);
  // Cleared again so later tests start from an empty program store.
  program.clear();
}

}  // namespace
}  // namespace noravik::cfdi_services
