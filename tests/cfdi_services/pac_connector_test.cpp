// The provider connector against tests/fakes/pac_server.py, a provider that checks the seal and really
// stamps, over TLS with certificates the test makes. The stamps are checked with xsltproc, xmllint and
// openssl, not with our own code.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "../fakes/pac_fake_server.h"
#include "../fakes/test_tls.h"
#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/factura_electronica.h"
#include "cfdi_services/pac_facturaloplus.h"
#include "foundation/settings/appdata.h"
#include "platform/xml/document.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using core::FixedClock;
using core::ScopedClock;
using core::Timestamp;
using noravik::testing::lineas;
using noravik::testing::PacFakeServer;
using noravik::testing::pacToolsPresent;
using noravik::testing::parteEnviada;
using noravik::testing::readFile;
using noravik::testing::runCommand;
using noravik::testing::sharedDir;
using noravik::testing::TempDir;
using noravik::testing::TlsCertificates;
using noravik::testing::writeFile;

const fs::path kData = NORAVIK_CFDI_TEST_DATA;
const char* const kApiKey = "clave-api-9f3k";
const char* const kPassword = "12345678a";

class PacConnector : public ::testing::Test {
 protected:
  static inline TlsCertificates* certs = nullptr;
  static inline CadenaOriginal* cadenas = nullptr;

  static void SetUpTestSuite() {
    if (!pacToolsPresent() || sharedDir().empty()) return;
    certs = new TlsCertificates;
    cadenas = new CadenaOriginal(sharedDir() / "sat");
  }
  static void TearDownTestSuite() {
    delete certs;
    delete cadenas;
    certs = nullptr;
    cadenas = nullptr;
  }

  void SetUp() override {
    NORAVIK_REQUIRE_SHARED();
    if (!pacToolsPresent()) GTEST_SKIP() << "openssl, xsltproc or python3-cryptography not found";
    fs::create_directories(sat);
    fs::create_directories(xmlDir);
    for (const char* f : {"eku9003173c9_csd.cer", "eku9003173c9_csd.key"})
      fs::copy_file(sharedDir() / "sat" / "csd" / f, sat / f);
    CertificadoSettings cs;
    cs.certificado = "eku9003173c9_csd.cer";
    cs.llave = "eku9003173c9_csd.key";
    cs.clave = crypto::Secret(kPassword);
    grabarCertificadoSettings(sat, cs, *secrets);
    server = std::make_unique<PacFakeServer>(log, certs->server.string(), certs->serverKey.string());
  }

  DatosPAC datos(const std::string& script = {}) const {
    DatosPAC d;
    d.id = kFacturaLOPlus;
    d.url33 = server->endpoint(script);
    d.url = "https://127.0.0.1:1/no-se-usa";  // the 4.0 vouchers go to URL33
    d.archivoCA = certs->ca.string();
    d.apiKey = secrets->protect(kApiKey, "FacturaLOPlus/ApiKey");
    d.dirXml = xmlDir;
    d.dirCFDI = xmlDir;
    d.dirSat = sat;
    d.versionXml = "CFDV4.0";
    d.testDump = true;
    d.connectTimeout = std::chrono::seconds(20);
    d.totalTimeout = std::chrono::seconds(60);
    return d;
  }
  std::unique_ptr<TCFDConnector> conector(const std::string& script = {}) const {
    return crearConector(datos(script), secrets);
  }

  // A fixture voucher sealed with the SAT's test certificate; `folio` makes it another invoice.
  std::string sellar(const std::string& fixture = "factura.xml", const std::string& folio = {}) {
    std::string text = readFile(kData / fixture);
    if (!folio.empty()) {
      const size_t at = text.find("Folio=\"") + 7;
      text.replace(at, text.find('"', at) - at, folio);
    }
    ConfiguracionCFD config;
    config.satDir = sat;
    config.cadenas = cadenas;
    config.versionXml = "CFDV4.0";
    config.pac = kFacturaLOPlus;
    TFacturaElectronica doc;
    doc.New(config, text, "eku9003173c9_csd.cer", "eku9003173c9_csd.key", crypto::Secret(kPassword));
    EXPECT_EQ(doc.nError, 0) << doc.cError;
    return doc.cXmlConFirma;
  }

  // Filing as the life cycle does it: RFC_Serie_Folio_UUID in yyyy/MM/dd.
  static ArchivadoCFD archivado() {
    ArchivadoCFD a;
    a.nombre = [](const DatosTimbre& t) {
      return t.cEmisorRFC + "_" + t.cSerie + "_" + t.cFolio + "_" + t.cFolioFiscal;
    };
    a.carpeta = [](const fs::path& raiz, const core::Date& fecha) {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04d/%02d/%02d", fecha.year(), fecha.month(), fecha.day());
      return raiz / buf;
    };
    return a;
  }
  static SolicitudTimbrado solicitud(const std::string& sellado) {
    SolicitudTimbrado s;
    s.cfdi = sellado;
    s.archivado = archivado();
    return s;
  }

  // Every file the connector wrote: dumps and stamped files.
  std::string todoLoEscrito() const {
    std::string all;
    for (const auto& e : fs::recursive_directory_iterator(xmlDir))
      if (e.is_regular_file()) all += readFile(e.path());
    return all;
  }

  TempDir tmp;
  fs::path sat = tmp / "SAT", xmlDir = tmp / "XML", log = tmp / "pac";
  std::shared_ptr<crypto::SecretStore> secrets =
      std::make_shared<crypto::SecretStore>(tmp / "instalacion.key");
  std::unique_ptr<PacFakeServer> server;
  // The SAT's test certificates were valid in 2021.
  FixedClock clock{Timestamp(2021, 6, 5, 12, 0, 0)};
  ScopedClock scoped{clock};
};

TEST_F(PacConnector, StampSendsTheSealedBytesAndFilesTheProvidersStampUnchanged) {
  const std::string sellado = sellar("acentos.xml");  // "&", "Ñ" and accents in attributes
  auto c = conector();
  ResultadoTimbrado r = c->SendPost(solicitud(sellado));
  ASSERT_EQ(r.nError, 0) << r.cError;
  ASSERT_TRUE(r.timbre);
  EXPECT_EQ(c->nError, 0);

  // What the provider read is the sealed file, byte for byte, escaped once on the wire.
  EXPECT_EQ(parteEnviada(server->request(1), "xmlCFDI"), sellado);
  const std::string wire = readFile(server->request(1));
  EXPECT_NE(wire.find("&amp;amp;"), std::string::npos);  // "&amp;" of the voucher, escaped once
  EXPECT_EQ(wire.find("&amp;amp;amp;"), std::string::npos);
  EXPECT_EQ(parteEnviada(server->request(1), "apikey"), kApiKey);

  // Filed as RFC_Serie_Folio_UUID.XML in the folder of the issue date, with the provider's bytes.
  const DatosTimbre& t = *r.timbre;
  EXPECT_EQ(r.archivo, xmlDir / "2021/06/04" / ("EKU9003173C9_Ñ_9_" + t.cFolioFiscal + ".XML"));
  EXPECT_EQ(readFile(r.archivo), r.cXML);
  EXPECT_EQ(r.cXML.find("Año"), std::string::npos);
  EXPECT_EQ(t.cPACRFC, "SPR190613I52");
  EXPECT_EQ(t.cVersionTimbrado, "1.1");
  EXPECT_EQ(t.cReceptorRFC, "AÑ&010101AB1");
  EXPECT_EQ(t.cHoraTimbrado, t.cFechaHoraTimbrado.substr(11, 8));
  EXPECT_EQ(t.dFechaEmision.toIso(), "2021-06-04");
  // The voucher's own bytes are all there, before the stamp.
  const std::string sinDeclaracion = sellado.substr(0, sellado.find("</cfdi:Comprobante>"));
  EXPECT_EQ(r.cXML.substr(0, sinDeclaracion.size()), sinDeclaracion);

  // Independent tools: the schema, the SAT's stylesheet of the stamp, and openssl over SelloSAT.
  auto lint = noravik::testing::lintStamped40(r.archivo, tmp.path());
  EXPECT_EQ(lint.exitCode, 0) << lint.output;

  xml::Document stamped = xml::Document::parse(r.cXML);
  xml::Element tfd = stamped.root().findFirst("TimbreFiscalDigital");
  ASSERT_TRUE(tfd);
  writeFile(tmp / "tfd.xml", xml::Document::copyOf(tfd).toString());
  auto cadena = runCommand({"/usr/bin/xsltproc", "--nonet", "-o", (tmp / "cadena_tfd.txt").string(),
                            (sharedDir() / "sat/www.sat.gob.mx/sitio_internet/cfd/TimbreFiscalDigital/"
                                           "cadenaoriginal_TFD_1_1.xslt")
                                .string(),
                            (tmp / "tfd.xml").string()});
  ASSERT_EQ(cadena.exitCode, 0) << cadena.output;
  EXPECT_NE(readFile(tmp / "cadena_tfd.txt").find("|" + t.cFolioFiscal + "|"), std::string::npos);
  writeFile(tmp / "sello_sat.bin", crypto::base64Decode(t.cSelloSAT));
  ASSERT_EQ(runCommand({"/usr/bin/openssl", "x509", "-in", server->certificate().string(), "-pubkey",
                        "-noout", "-out", (tmp / "pac.pub").string()})
                .exitCode,
            0);
  auto verify =
      runCommand({"/usr/bin/openssl", "dgst", "-sha256", "-verify", (tmp / "pac.pub").string(), "-signature",
                  (tmp / "sello_sat.bin").string(), (tmp / "cadena_tfd.txt").string()});
  EXPECT_EQ(verify.output, "Verified OK\n");
  EXPECT_EQ(t.cSelloCFD, stamped.root().attributeOr("Sello"));

  // The same bytes again: the provider answers 307 with the first stamp; one UUID for the invoice.
  ResultadoTimbrado again = conector()->SendPost(solicitud(sellado));
  EXPECT_EQ(again.nError, 307) << again.cError;
  EXPECT_TRUE(again.timbrado());
  ASSERT_TRUE(again.timbre);
  EXPECT_EQ(again.timbre->cFolioFiscal, t.cFolioFiscal);
  EXPECT_EQ(again.cXML, r.cXML);
  EXPECT_EQ(lineas(server->stamps()).size(), 1u);
}

TEST_F(PacConnector, DumpsAndLogsShowCredentialsMasked) {
  auto c = conector();
  ASSERT_EQ(c->SendPost(solicitud(sellar())).nError, 0);
  std::string dumps =
      readFile(xmlDir / "preguntaFacturaLOPlus.xml") + readFile(xmlDir / "respuestaFacturaLOPlus.xml");
  EXPECT_NE(dumps.find("***"), std::string::npos);
  SolicitudCancelacion s;
  s.uuid = lineas(server->stamps()).at(0).substr(0, 36);
  s.rfcEmisor = "EKU9003173C9";
  s.rfcReceptor = "URE180429TM6";
  s.total = core::Decimal::fromText("232");
  s.motivo = "02";
  ResultadoCancelacion cancel = c->Cancel2(s);
  EXPECT_EQ(cancel.nError, 201) << cancel.cError;
  const std::string llaveB64 = crypto::base64Encode(readFile(sat / "eku9003173c9_csd.key"));
  for (const std::string& secreto : {std::string(kApiKey), std::string(kPassword), llaveB64}) {
    EXPECT_EQ(todoLoEscrito().find(secreto), std::string::npos) << secreto.substr(0, 12);
    EXPECT_EQ(c->cError.find(secreto), std::string::npos);
  }
  // The provider did receive them.
  const std::string wire = readFile(server->request(2));
  EXPECT_NE(wire.find(kPassword), std::string::npos);
}

// Each of the provider's scripted answers, as the life cycle receives it.
TEST_F(PacConnector, ScriptedAnswersGiveTheirNumbers) {
  struct Caso {
    std::string script;
    int nError;
    bool archivo;    // a stamped file was saved
    bool rechazado;  // the provider refused it: nothing can have been stamped
  };
  const std::vector<Caso> casos = {
      {"", 0, true, false},         {"307", 307, true, false},    {"25", 25, false, false},
      {"812", 812, false, false},   {"700", 700, false, true},    {"vacio", -3, false, false},
      {"noxml", 203, false, false}, {"falla", 100, false, false}, {"404", -1, false, false},
      {"500", 500, false, false},   {"corta", -1, false, false},
  };
  int folio = 100;
  for (const Caso& caso : casos) {
    SCOPED_TRACE("script " + caso.script);
    ResultadoTimbrado r =
        conector(caso.script)->SendPost(solicitud(sellar("factura.xml", std::to_string(++folio))));
    if (caso.script == "corta") {
      EXPECT_FALSE(r.timbrado()) << r.nError;  // the answer lost: its number is the transport's
    } else {
      EXPECT_EQ(r.nError, caso.nError) << r.cError;
    }
    EXPECT_EQ(r.rechazado, caso.rechazado);
    EXPECT_EQ(!r.archivo.empty(), caso.archivo);
    if (caso.script != "corta") {
      EXPECT_EQ(r.timbrado(),
                caso.nError == 0 || caso.nError == 307 || caso.nError == 25 || caso.nError == 812);
    }
    if (caso.archivo) {
      EXPECT_EQ(readFile(r.archivo), r.cXML);
    }
    if (caso.nError == 25 || caso.nError == 812) {
      // The provider names the UUID it stamped; the XML is to be recovered.
      ASSERT_TRUE(r.timbre);
      EXPECT_EQ(r.timbre->cFolioFiscal, lineas(server->stamps()).back().substr(0, 36));
    }
  }
  EXPECT_TRUE(conector("falla")
                  ->SendPost(solicitud(sellar()))
                  .cError.starts_with("Mensaje del PAC (FacturaLOPlus)\r\n"));
}

// The provider stamps and the connection drops before its answer: the same sealed bytes sent again
// end with the first stamp, and the provider holds one UUID for the invoice.
TEST_F(PacConnector, DropAfterStampingEndsWithTheFirstStamp) {
  const std::string sellado = sellar();
  ResultadoTimbrado lost = conector("corta")->SendPost(solicitud(sellado));
  EXPECT_EQ(lost.nError, -1) << lost.cError;
  EXPECT_FALSE(lost.timbrado());
  ASSERT_EQ(lineas(server->stamps()).size(), 1u);
  const std::string uuid = lineas(server->stamps())[0].substr(0, 36);

  ResultadoTimbrado retry = conector()->SendPost(solicitud(sellado));
  EXPECT_EQ(retry.nError, 307) << retry.cError;
  ASSERT_TRUE(retry.timbre);
  EXPECT_EQ(retry.timbre->cFolioFiscal, uuid);
  EXPECT_TRUE(fs::exists(retry.archivo));
  EXPECT_EQ(lineas(server->stamps()).size(), 1u);
}

// A workstation killed at any point of the exchange: the same sealed bytes sent again end with the
// stamp the provider made first, filed whole.
TEST_F(PacConnector, KilledMidStampTheRetryEndsWithTheFirstStamp) {
  int folio = 500;
  for (const std::string punto : {"REQUEST", "STAMPED", "FIRMA"}) {
    SCOPED_TRACE("killed at " + punto);
    const std::string sellado = sellar("factura.xml", std::to_string(++folio));
    const size_t before = fs::exists(server->stamps()) ? lineas(server->stamps()).size() : 0;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      conector()->SendPost(solicitud(sellado));
      _exit(0);
    }
    std::string line;
    do line = server->nextLine();
    while (!line.empty() && !line.starts_with(punto));
    ::kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    // The provider finishes the call it had (the retry is not to race it).
    while (!line.empty() && !line.starts_with("FIRMA")) line = server->nextLine();

    ResultadoTimbrado r = conector()->SendPost(solicitud(sellado));
    ASSERT_EQ(r.nError, 307) << r.cError;
    const auto stamps = lineas(server->stamps());
    ASSERT_EQ(stamps.size(), before + 1);
    EXPECT_EQ(r.timbre->cFolioFiscal, stamps.back().substr(0, 36));
    EXPECT_EQ(readFile(r.archivo), r.cXML);
    do line = server->nextLine();  // the retry's own report
    while (!line.empty() && !line.starts_with("FIRMA"));
  }
}

TEST_F(PacConnector, CancellationIsCheckedByTheProviderAndItsAcknowledgementFiled) {
  // The receiver's RFC has "Ñ" and "&": the provider must read it as the voucher has it.
  auto c = conector();
  ResultadoTimbrado stamp = c->SendPost(solicitud(sellar("acentos.xml")));
  ASSERT_EQ(stamp.nError, 0) << stamp.cError;
  SolicitudCancelacion s;
  s.uuid = stamp.timbre->cFolioFiscal;
  s.rfcEmisor = "EKU9003173C9 ";
  s.rfcReceptor = stamp.timbre->cReceptorRFC;
  s.total = core::Decimal::fromText("1432.09");
  s.timbre = *stamp.timbre;
  s.archivado = archivado();

  struct Caso {
    const char* nombre;
    std::function<void(SolicitudCancelacion&)> cambia;
    int nError;
  };
  const std::vector<Caso> casos = {
      {"sustitución sin folio", [](SolicitudCancelacion& x) { x.motivo = "01"; }, 313},
      {"otro total", [](SolicitudCancelacion& x) { x.total = core::Decimal::fromText("1432.1"); }, 312},
      {"otro receptor", [](SolicitudCancelacion& x) { x.rfcReceptor = "AÑ&amp;010101AB1"; }, 314},
      {"UUID desconocido", [](SolicitudCancelacion& x) { x.uuid = "00000000-0000-0000-0000-000000000000"; },
       205},
  };
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    SolicitudCancelacion x = s;
    caso.cambia(x);
    ResultadoCancelacion r = c->Cancel2(x);
    EXPECT_EQ(r.nError, caso.nError) << r.cError;
    EXPECT_FALSE(r.ErrorCancelOk());
  }

  // Another password in the settings: the provider cannot open the key.
  CertificadoSettings otra = leerCertificadoSettings(sat, *secrets);
  otra.clave = crypto::Secret("otra-clave");
  grabarCertificadoSettings(sat, otra, *secrets);
  EXPECT_EQ(c->Cancel2(s).nError, 310);
  otra.clave = crypto::Secret(kPassword);
  grabarCertificadoSettings(sat, otra, *secrets);

  s.motivo = "02";
  ResultadoCancelacion ok = c->Cancel2(s);
  ASSERT_EQ(ok.nError, 201) << ok.cError;
  EXPECT_TRUE(ok.ErrorCancelOk());
  EXPECT_TRUE(ok.cError.ends_with("\r\nSe descargó Acuse correctamente.")) << ok.cError;
  // Beside the stamped file's name, in the folder of the acknowledgement's date.
  const std::string fecha = xml::Document::parse(ok.acuse).root().attributeOr("Fecha");
  EXPECT_EQ(ok.archivoAcuse.filename(), stamp.archivo.stem().string() + "_AcuseCancelación.XML");
  EXPECT_EQ(ok.archivoAcuse.parent_path(),
            xmlDir / fecha.substr(0, 4) / fecha.substr(5, 2) / fecha.substr(8, 2));
  EXPECT_EQ(readFile(ok.archivoAcuse), ok.acuse);
  EXPECT_EQ(parteEnviada(server->request(7), "total"), "1432.09");
  EXPECT_EQ(parteEnviada(server->request(7), "motivo"), "02");

  ResultadoCancelacion again = c->Cancel2(s);
  EXPECT_EQ(again.nError, 202) << again.cError;
  EXPECT_TRUE(again.ErrorCancelOk());
}

TEST_F(PacConnector, RecoversTheStampedXmlAndTheAcknowledgementByUuid) {
  auto c = conector();
  ResultadoTimbrado stamp = c->SendPost(solicitud(sellar()));
  ASSERT_EQ(stamp.nError, 0) << stamp.cError;
  fs::remove(stamp.archivo);

  SolicitudConsulta q;
  q.uuid = stamp.timbre->cFolioFiscal;
  q.timbre = *stamp.timbre;
  q.archivado = archivado();
  q.fechaCancelacion = core::Date(2021, 6, 7);
  ResultadoTimbrado recovered = c->RecoverCFDI(q);
  ASSERT_EQ(recovered.nError, 0) << recovered.cError;
  EXPECT_EQ(recovered.archivo, stamp.archivo);
  EXPECT_EQ(readFile(recovered.archivo), stamp.cXML);

  ResultadoCancelacion notYet = c->AcuseCancelado(q);
  EXPECT_EQ(notYet.nError, 1);
  EXPECT_NE(notYet.cError.find("no está cancelado"), std::string::npos);

  SolicitudCancelacion s;
  s.uuid = q.uuid;
  s.rfcEmisor = "EKU9003173C9";
  s.rfcReceptor = "URE180429TM6";
  s.total = core::Decimal::fromText("232");
  s.motivo = "02";
  ASSERT_EQ(c->Cancel2(s).nError, 201);

  ResultadoCancelacion acuse = c->AcuseCancelado(q);
  ASSERT_EQ(acuse.nError, 0) << acuse.cError;
  EXPECT_EQ(acuse.archivoAcuse,
            xmlDir / "2021/06/07" / (stamp.archivo.stem().string() + "_AcuseCancelación.XML"));
  EXPECT_NE(readFile(acuse.archivoAcuse).find(q.uuid), std::string::npos);
  // A cancelled CFDI is still recovered.
  EXPECT_EQ(c->RecoverCFDI(q).cXML, stamp.cXML);
  SolicitudConsulta unknown = q;
  unknown.uuid = "00000000-0000-0000-0000-000000000000";
  EXPECT_EQ(c->RecoverCFDI(unknown).nError, 205);
}

TEST_F(PacConnector, BalanceAndRfcListQueries) {
  auto c = conector();
  ResultadoSaldo saldo = c->GetTimbresUser();
  EXPECT_EQ(saldo.nError, 0) << saldo.cError;
  EXPECT_EQ(saldo.saldo, "1000");
  crypto::Secret otra("otra-clave-api");
  EXPECT_EQ(c->GetTimbresUser(&otra).saldo, "1000");
  EXPECT_EQ(parteEnviada(server->request(2), "apikey"), "otra-clave-api");

  ResultadoConsultaRFC listed = c->QueryRFC("EFO010101AB1");
  EXPECT_EQ(listed.nError, 0);
  EXPECT_TRUE(listed.lCFDIValid);
  ASSERT_EQ(listed.datos.size(), 3u);
  EXPECT_EQ(listed.datos[1], (std::pair<std::string, std::string>{"situacion", "Definitivo"}));
  // The utility service is asked at its own path.
  EXPECT_EQ(server->nextLine(), "REQUEST 1 consultarCreditosDisponibles /ws/timbrado");
  ASSERT_TRUE(server->waitFor("REQUEST 3 consultarRFC69B /ws/util.do"));

  ResultadoConsultaRFC malformed = c->QueryRFC("XYZ");
  EXPECT_EQ(malformed.nError, 1);
  EXPECT_FALSE(malformed.lCFDIValid);
  EXPECT_EQ(malformed.datos, (std::vector<std::pair<std::string, std::string>>{
                                 {"Mensaje de Error", "El RFC no tiene un formato válido"}}));
  ResultadoConsultaRFC clean = c->QueryRFC("URE180429TM6");
  EXPECT_EQ(clean.nError, 0);
  EXPECT_EQ(clean.cError, "Éxito");
  DatosPAC failing = datos();
  failing.urlAdmon = server->url("https", "/ws/util.do/500");
  ResultadoConsultaRFC failed = crearConector(failing, secrets)->QueryRFC("URE180429TM6");
  EXPECT_EQ(failed.nError, 500);
  EXPECT_FALSE(failed.lCFDIValid);
}

TEST_F(PacConnector, UntrustedServiceTimeOutAndCancel) {
  DatosPAC otherCa = datos();
  otherCa.archivoCA = certs->otherCa.string();
  ResultadoTimbrado untrusted = crearConector(otherCa, secrets)->SendPost(solicitud(sellar()));
  EXPECT_EQ(untrusted.nError, -1);
  EXPECT_TRUE(untrusted.cError.starts_with("Conexión a Web Service no se pudo establecer."))
      << untrusted.cError;
  EXPECT_FALSE(fs::exists(server->request(1)));  // nothing reached the provider

  DatosPAC stall = datos("pausa");
  stall.totalTimeout = std::chrono::milliseconds(700);
  ResultadoTimbrado timedOut = crearConector(stall, secrets)->SendPost(solicitud(sellar()));
  EXPECT_EQ(timedOut.nError, -1) << timedOut.cError;
  EXPECT_FALSE(timedOut.cancelado);

  // The busy box's cancel button: the work runs on a worker, the flag is set once the call waits.
  auto c = conector("pausa");
  net::CancelFlag flag{false};
  c->setEjecutor([&](const std::string& texto, const std::function<void(const net::CancelFlag*)>& trabajo) {
    EXPECT_EQ(texto, "Esperando Timbrado...");
    std::thread worker(trabajo, &flag);
    while (server->nextLine() != "STALLED") {
    }
    flag = true;
    worker.join();
  });
  ResultadoTimbrado cancelled = c->SendPost(solicitud(sellar()));
  EXPECT_EQ(cancelled.nError, -1);
  EXPECT_TRUE(cancelled.cancelado);
  EXPECT_EQ(c->nError, -1);
}

// A connector's calls share one connection; another connector makes its own. A connector that
// trusts another CA is refused even though a session with the provider was made before.
TEST_F(PacConnector, AConnectorKeepsOneVerifiedConnection) {
  const fs::path conexiones = log / "conexiones.txt";
  auto c = conector();
  for (int i = 0; i < 3; ++i) ASSERT_EQ(c->GetTimbresUser().nError, 0);  // the description too
  EXPECT_EQ(lineas(conexiones).size(), 1u);
  ASSERT_EQ(conector()->GetTimbresUser().nError, 0);
  EXPECT_EQ(lineas(conexiones).size(), 2u);
  EXPECT_TRUE(fs::exists(server->request(4)));

  DatosPAC otherCa = datos();
  otherCa.archivoCA = certs->otherCa.string();
  ResultadoSaldo refused = crearConector(otherCa, secrets)->GetTimbresUser();
  EXPECT_EQ(refused.nError, -1) << refused.cError;
  EXPECT_FALSE(fs::exists(server->request(5)));  // nothing reached the provider
  EXPECT_EQ(c->GetTimbresUser().nError, 0);      // the kept connection still serves
}

// The provider's settings as the settings store holds them.
TEST(PacSettings, ProviderSectionOverTheGeneralSettings) {
  foundation::resetAppData();
  using foundation::ZSETAPPDATA;
  ZSETAPPDATA("CFD_PAC", "FacturaLOPlus");
  ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
  ZSETAPPDATA("DIR_XML", "/datos/XML/");
  ZSETAPPDATA("FacturaLOPlus_URL", "https://pac.ejemplo/ws/timbrado");
  ZSETAPPDATA("FacturaLOPlus_URLCancela", "https://pac.ejemplo/ws/cancela");
  ZSETAPPDATA("FacturaLOPlus_Test", "No");
  ZSETAPPDATA("FacturaLOPlus_NombreCFD", "[Serie][Folio]");
  DatosPAC d = DATAFROMPAC();
  EXPECT_EQ(d.id, "FacturaLOPlus");
  EXPECT_EQ(d.url, "https://pac.ejemplo/ws/timbrado");
  EXPECT_FALSE(d.test);
  EXPECT_FALSE(d.testDump);
  EXPECT_EQ(d.dirCFDI, fs::path("/datos/XML/"));
  EXPECT_EQ(d.nombreCFD, "[Serie][Folio]");
  EXPECT_EQ(d.versionXml, "CFDV4.0");
  EXPECT_TRUE(PAC_("facturaloplus").lTimbrado);
  EXPECT_FALSE(PAC_("OtroPAC").lTimbrado);
  EXPECT_EQ(crearConector(DATAFROMPAC("OtroPAC"), nullptr), nullptr);

  // Without a URL nothing is sent.
  ZSETAPPDATA("FacturaLOPlus_URL", "");
  auto c = crearConector(DATAFROMPAC(), nullptr);
  ResultadoTimbrado r = c->SendPost({});
  EXPECT_EQ(r.nError, 1);
  EXPECT_EQ(r.cError, "No se ha definido la URL del PAC (FacturaLOPlus)\r\nCorrija y Reintente.");
  foundation::resetAppData();
}

}  // namespace
}  // namespace noravik::cfdi_services
