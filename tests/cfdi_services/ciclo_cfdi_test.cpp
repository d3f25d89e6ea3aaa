#include "cfdi_services/ciclo_cfdi.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>

#include "cfdi_fixture.h"
#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_source_fixture.h"
#include "cfdi_xml/build_support.h"
#include "foundation/settings/appdata.h"
#include "test_certificates.h"
#include "test_support.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using cfdi_xml::fieldDate;
using cfdi_xml::fieldTrim;
using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;
using noravik::testing::readFile;

// A stand-in for the SAT's stylesheet: these tests are about the life cycle, not the cadena.
const char* kCadena40 = R"X(<?xml version="1.0" encoding="UTF-8"?>
<xsl:stylesheet version="2.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:cfdi="http://www.sat.gob.mx/cfd/4">
<xsl:output method="text" encoding="UTF-8"/>
<xsl:template match="/">||<xsl:value-of select="cfdi:Comprobante/@Version"/>|<xsl:value-of select="cfdi:Comprobante/@Fecha"/>|<xsl:value-of select="cfdi:Comprobante/@NoCertificado"/>|<xsl:value-of select="cfdi:Comprobante/@Total"/>||</xsl:template>
</xsl:stylesheet>)X";

// What the provider has seen and will answer.
struct Proveedor {
  std::string guion;  // "" stamps; "cortar" stamps and drops the answer; a number answers it
  std::map<std::string, std::string> uuids;  // sealed bytes -> the UUID they were stamped with
  std::vector<std::string> enviados;         // every voucher received, as received
  std::string totalDevuelto;                 // a Total other than the sent one in the stamped voucher
  int recuperaciones = 0;
  std::vector<int> cancelaciones;  // the answers to the next cancellations, in order
  std::vector<SolicitudCancelacion> solicitudesCancelacion;
  std::vector<int> acuses;  // the answers to the next acknowledgement queries (none left: 0)
};

std::string conTimbre(std::string xml, const std::string& uuid, const std::string& total) {
  const std::string tfd =
      "<tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"1.1\" "
      "UUID=\"" +
      uuid +
      "\" FechaTimbrado=\"2021-06-06T09:15:42\" RfcProvCertif=\"SPR190613I52\" SelloCFD=\"abc\" "
      "NoCertificadoSAT=\"30001000000500003456\" SelloSAT=\"def\"/>";
  const size_t end = xml.rfind("</cfdi:Comprobante>");
  xml.insert(end, "<cfdi:Complemento>" + tfd + "</cfdi:Complemento>");
  if (!total.empty()) {
    const size_t at = xml.find(" Total=\"") + 8;
    xml.replace(at, xml.find('"', at) - at, total);
  }
  return xml;
}

// The provider's connector as the life cycle sees it: a real stamp added to the sent bytes, filed
// by the connector's own saving; a re-send of the same bytes answers 307 with the first stamp.
class ConectorDoble : public TCFDConnector {
 public:
  explicit ConectorDoble(Proveedor& p) : p_(p) { datos_.id = kFacturaLOPlus; }

  const PAC_Options& opciones() const override {
    static const PAC_Options o = PAC_(kFacturaLOPlus);
    return o;
  }
  ResultadoTimbrado SendPost(const SolicitudTimbrado& s) override {
    p_.enviados.push_back(s.cfdi);
    ResultadoTimbrado r;
    if (!p_.guion.empty() && p_.guion != "cortar") {
      r.nError = std::stoi(p_.guion);
      r.cError = "Respuesta " + p_.guion;
      if (r.nError == 25) {
        DatosTimbre timbre;
        timbre.cFolioFiscal = uuidDe(s.cfdi);
        r.timbre = timbre;
      }
      return r;
    }
    const bool again = p_.uuids.count(s.cfdi) > 0;
    const std::string uuid = uuidDe(s.cfdi);
    if (p_.guion == "cortar") {
      p_.guion.clear();  // the answer is lost once
      r.nError = -1;
      r.cError = "Conexión a Web Service no se pudo establecer.";
      return r;
    }
    r.cXML = conTimbre(s.cfdi, uuid, p_.totalDevuelto);
    r.nError = again ? 307 : 0;
    GetXMLRing(r, s.archivado, s.porFechaEmision);
    return r;
  }
  ResultadoTimbrado RecoverCFDI(const SolicitudConsulta& s) override {
    ++p_.recuperaciones;
    ResultadoTimbrado r;
    for (const auto& [sent, uuid] : p_.uuids)
      if (uuid == s.uuid) {
        r.cXML = conTimbre(sent, uuid, {});
        GetXMLRing(r, s.archivado, true);
        return r;
      }
    r.nError = 1;
    r.cError = "No encontrado";
    return r;
  }
  ResultadoCancelacion AcuseCancelado(const SolicitudConsulta&) override {
    ResultadoCancelacion r;
    r.nError = p_.acuses.empty() ? 0 : p_.acuses.front();
    if (!p_.acuses.empty()) p_.acuses.erase(p_.acuses.begin());
    r.cError = "Acuse " + std::to_string(r.nError);
    return r;
  }
  ResultadoCancelacion Cancel2(const SolicitudCancelacion& s) override {
    p_.solicitudesCancelacion.push_back(s);
    ResultadoCancelacion r;
    r.nError = p_.cancelaciones.empty() ? 201 : p_.cancelaciones.front();
    if (!p_.cancelaciones.empty()) p_.cancelaciones.erase(p_.cancelaciones.begin());
    r.cError = "Código " + std::to_string(r.nError);
    return r;
  }

 private:
  std::string uuidDe(const std::string& sent) {
    auto [it, fresh] = p_.uuids.try_emplace(sent, "");
    if (fresh) {
      char text[40];
      std::snprintf(text, sizeof text, "5FB2822E-396D-4725-8521-%012zu", p_.uuids.size());
      it->second = text;
    }
    return it->second;
  }
  Proveedor& p_;
};

using Fuente = testing::DocumentoSource;

class CicloCfdi : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::setCfdiFolders(folder.dir.path());
    foundation::ZSETAPPDATA("CFD_PAC", kFacturaLOPlus);
    fs::create_directories(xslt);
    noravik::testing::writeFile(xslt / "cadenaoriginal_4_0.xslt", kCadena40);
    noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate({}), sat, "csd");
    folder.write(doc);
    ctx.config.satDir = sat;
    ctx.config.cadenas = &cadenas;
    ctx.config.versionXml = "CFDV4.0";
    ctx.config.pac = kFacturaLOPlus;
    ctx.certificado = "csd.cer";
    ctx.llave = "csd.key";
    ctx.clave = [] { return crypto::Secret("12345678a"); };
    ctx.conector = [this](const DatosPAC&) { return std::make_unique<ConectorDoble>(proveedor); };
    ctx.dialogos.alto = [this](const std::string& text, const std::string& title) {
      mensajes.push_back(title + ": " + text);
    };
    ctx.dialogos.informa = ctx.dialogos.alto;
  }
  Fuente fuente() { return Fuente(folder.source(doc)); }
  data::TDBFDataSet& cfd() { return *folder.table("CFDDocs"); }
  fs::path sellado() const { return folder.dir.path() / "XML/Fact_A000101.XML"; }
  fs::path timbrado(const std::string& uuid) const {
    return folder.dir.path() / ("XML/2021/06/05/EKU9003173C9_A_000101_" + uuid + ".XML");
  }

  CfdiFolder folder;
  Documento doc;
  fs::path sat = folder.dir.path() / "SAT";
  fs::path xslt = sat / "XSLT";
  CadenaOriginal cadenas{xslt};
  Proveedor proveedor;
  ContextoCfdi ctx;
  std::vector<std::string> mensajes;
};

TEST_F(CicloCfdi, FirstPrintStampsFilesAndRecordsAndAReprintSendsNothing) {
  Fuente f = fuente();
  ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
  ASSERT_EQ(proveedor.enviados.size(), 1u);
  const std::string uuid = proveedor.uuids.begin()->second;
  EXPECT_EQ(fieldTrim(&cfd(), "FOLFISCAL"), uuid);
  EXPECT_EQ(fieldDate(&cfd(), "TIMBRAFECH"), *core::Date::fromIso("2021-06-06"));
  EXPECT_EQ(fieldTrim(&cfd(), "TIMBRAHORA"), "09:15:42");
  EXPECT_EQ(fieldTrim(&cfd(), "RFCPROVCER"), "SPR190613I52");
  EXPECT_EQ(fieldTrim(&cfd(), "CFDVERSION"), "4.0");
  // The stamped file in the issue date's folder holds the sent bytes and the stamp; the sealed
  // file has gone with the recorded stamp.
  EXPECT_EQ(readFile(timbrado(uuid)), conTimbre(proveedor.enviados[0], uuid, {}));
  EXPECT_FALSE(fs::exists(sellado()));
  EXPECT_EQ(ARCHIVOS_PAC(f), std::vector<fs::path>{timbrado(uuid)});

  ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx));
  EXPECT_EQ(proveedor.enviados.size(), 1u);
  EXPECT_TRUE(mensajes.empty()) << ::testing::PrintToString(mensajes);

  // Another DBF reader sees the stamp.
  const char* script = R"(
import os, sys
from dbfread import DBF
name = [f for f in os.listdir(sys.argv[1]) if f.lower() == 'cfddocs.dbf'][0]
for r in DBF(os.path.join(sys.argv[1], name), encoding='cp1252'):
    print(r['FOLFISCAL'], r['TIMBRAFECH'], r['RFCPROVCER'], r['CFDVERSION'].strip())
)";
  const auto r = noravik::testing::runCommand(
      {noravik::testing::systemPython(), "-c", script, folder.dir.path().string()});
  EXPECT_EQ(r.output, uuid + " 2021-06-06 SPR190613I52 4.0\n");
}

// The stamped files' tree is shared: a date folder planted there as a link to another folder makes
// the stamped voucher refused, not filed where the link leads.
TEST_F(CicloCfdi, AStampedVoucherIsNotFiledThroughADateFolderThatIsALink) {
  const fs::path outside = folder.dir.path() / "fuera";
  fs::create_directories(outside);
  fs::create_directories(folder.dir.path() / "XML/2021");
  fs::create_directory_symlink(outside, folder.dir.path() / "XML/2021/06");
  Fuente f = fuente();
  EXPECT_FALSE(GENERADOCTOELECTRONICO(f, ctx));
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_TRUE(std::any_of(mensajes.begin(), mensajes.end(), [](const std::string& m) {
    return m.find("no es una carpeta común") != std::string::npos;
  })) << ::testing::PrintToString(mensajes);
}

TEST_F(CicloCfdi, ALostAnswerIsRecoveredBySendingTheSameBytesAgain) {
  Fuente f = fuente();
  proveedor.guion = "cortar";  // stamped at the provider, the answer lost on the way
  EXPECT_FALSE(GENERADOCTOELECTRONICO(f, ctx));
  ASSERT_EQ(mensajes.size(), 1u);
  EXPECT_EQ(mensajes[0].rfind("FacturaLOPlus: Mensaje del PAC (FacturaLOPlus)\r\n", 0), 0u) << mensajes[0];
  ASSERT_TRUE(fs::exists(sellado()));
  const std::string sealed = readFile(sellado());
  EXPECT_EQ(proveedor.enviados[0], sealed);  // sent byte for byte as written
  EXPECT_TRUE(fieldTrim(&cfd(), "FOLFISCAL").empty());

  // Even when the settings ask for a new XML and the data changed since, the waiting voucher is
  // what goes again.
  foundation::ZSETAPPDATA("CFD_CrearXML", "Si");
  data::TDBFDataSet& clientes = *folder.table("Clientes");
  ASSERT_TRUE(cfdi_xml::seekKey(&clientes, "Clave", "00002"));
  ASSERT_TRUE(clientes.Edit());
  clientes.FieldPut("NOMBRE", "UNIVERSIDAD ROBOTICA ESPAÑOLA SA");
  ASSERT_TRUE(clientes.Update());
  ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
  ASSERT_EQ(proveedor.enviados.size(), 2u);
  EXPECT_EQ(proveedor.enviados[1], sealed);
  EXPECT_EQ(proveedor.uuids.size(), 1u);  // one CFDI for the invoice
  EXPECT_EQ(fieldTrim(&cfd(), "FOLFISCAL"), proveedor.uuids.begin()->second);
  EXPECT_FALSE(fs::exists(sellado()));
}

TEST_F(CicloCfdi, AStampedFileWithoutItsRowIsRecordedAtTheNextPrintWithoutACall) {
  Fuente f = fuente();
  // Stamped and filed, then the program died before the stamp columns were written.
  const ResultadoCfdi r = MAKECFDI(f, ctx);
  ASSERT_EQ(r.nError, 0) << r.cError;
  ASSERT_TRUE(fs::exists(sellado()));
  EXPECT_TRUE(fieldTrim(&cfd(), "FOLFISCAL").empty());

  ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
  EXPECT_EQ(proveedor.enviados.size(), 1u);
  EXPECT_EQ(fieldTrim(&cfd(), "FOLFISCAL"), r.timbrado->timbre->cFolioFiscal);
  EXPECT_FALSE(fs::exists(sellado()));
}

TEST_F(CicloCfdi, AVoucherThatIsNotTheDocumentsKeepsItsFileAndShowsItsUuid) {
  Fuente f = fuente();
  proveedor.totalDevuelto = "999.00";
  EXPECT_FALSE(GENERADOCTOELECTRONICO(f, ctx));
  const std::string uuid = proveedor.uuids.begin()->second;
  ASSERT_EQ(mensajes.size(), 1u);
  EXPECT_NE(mensajes[0].find("El XML Recibido no corresponde a la Factura enviada al PAC."),
            std::string::npos);
  EXPECT_NE(mensajes[0].find(uuid), std::string::npos);
  EXPECT_TRUE(fs::exists(timbrado(uuid)));
  EXPECT_TRUE(fs::exists(sellado()));
  EXPECT_TRUE(fieldTrim(&cfd(), "FOLFISCAL").empty());
  // Never printed as if stamped: that file is not the document's, so the next print sends the same
  // bytes again, the provider answers with the same stamp, and the print says the same.
  mensajes.clear();
  EXPECT_FALSE(GENERADOCTOELECTRONICO(f, ctx));
  EXPECT_EQ(proveedor.enviados.size(), 2u);
  EXPECT_EQ(proveedor.uuids.size(), 1u) << "no second CFDI";
  ASSERT_EQ(mensajes.size(), 1u);
  EXPECT_NE(mensajes[0].find(uuid), std::string::npos);
}

// A credit note with an invoice's series and folio (both A000101) is named as the start of the
// invoice's stamped file: its print stamps the note with a voucher of its own, never takes the
// invoice's.
TEST_F(CicloCfdi, ANoteWithAnInvoicesSeriesAndFolioIsStampedWithItsOwnVoucher) {
  Fuente factura = fuente();
  ASSERT_TRUE(GENERADOCTOELECTRONICO(factura, ctx)) << ::testing::PrintToString(mensajes);
  const std::string uuidFactura = fieldTrim(&cfd(), "FOLFISCAL");
  ASSERT_FALSE(uuidFactura.empty());

  Documento nota;
  nota.tipo = "E";
  folder.write(nota);
  Fuente f(folder.source(nota));
  ASSERT_TRUE(fieldTrim(f.documento().oDBFCFDDocumentos.get(), "FOLFISCAL").empty());
  ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
  EXPECT_TRUE(mensajes.empty()) << ::testing::PrintToString(mensajes);
  ASSERT_EQ(proveedor.enviados.size(), 2u);
  EXPECT_NE(proveedor.enviados[1].find("TipoDeComprobante=\"E\""), std::string::npos);
  const std::string uuidNota = fieldTrim(f.documento().oDBFCFDDocumentos.get(), "FOLFISCAL");
  EXPECT_FALSE(uuidNota.empty());
  EXPECT_NE(uuidNota, uuidFactura);
  const ArchivoCfdi propio = CFDXMLTIMBRADO(f);
  ASSERT_TRUE(propio.found);
  EXPECT_NE(readFile(propio.path).find(uuidNota), std::string::npos);
  EXPECT_TRUE(fs::exists(timbrado(uuidFactura)));
}

// An electronic document without its CFDI row, or whose row and header name no voucher type, cannot
// be sent: the print stops with a box and nothing goes to the provider.
TEST_F(CicloCfdi, WithoutItsCfdiRowOrAVoucherTypeTheDocumentIsRefusedWithABox) {
  {
    Fuente f = fuente();
    cfd().GoBottom();
    cfd().Skip();  // the row is not found
    EXPECT_FALSE(GENERADOCTOELECTRONICO(f, ctx));
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_NE(mensajes[0].find("no se encontró su registro de CFDi"), std::string::npos) << mensajes[0];
  }
  mensajes.clear();
  {
    Fuente f = fuente();
    ASSERT_TRUE(cfd().Edit());
    cfd().FieldPut("COMPROBANT", core::Value(std::string()));
    ASSERT_TRUE(cfd().Update());
    data::TDBFDataSet& h = *f.documento().oDataSet;
    ASSERT_TRUE(h.Edit());
    h.FieldPut("COMPROBANT", core::Value(std::string()));
    ASSERT_TRUE(h.Update());
    EXPECT_FALSE(GENERADOCTOELECTRONICO(f, ctx));
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_NE(mensajes[0].find("no tiene Tipo de Comprobante"), std::string::npos) << mensajes[0];
  }
  EXPECT_TRUE(proveedor.enviados.empty());
}

TEST_F(CicloCfdi, RefusedStampsStopThePrintUnlessASupervisorAuthorises) {
  struct Case {
    const char* guion;
    bool derecho209;
    bool respuesta;
    bool autorizado;
    bool imprime;
    const char* mensaje;  // the start of the first box
  } cases[] = {
      {"700", false, true, true, false,
       "FacturaLOPlus: Mensaje del PAC (FacturaLOPlus)\r\nRespuesta 700\r\nRevise y Reintente"},
      {"700", true, true, true, true, nullptr},
      {"700", true, true, false, false, nullptr},
      {"700", true, false, true, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.guion) + (c.derecho209 ? " 209" : "") + (c.respuesta ? " sí" : " no"));
    mensajes.clear();
    proveedor.guion = c.guion;
    std::vector<std::string> preguntas;
    ctx.dialogos.derecho = [&](int right) { return right == 209 && c.derecho209; };
    ctx.dialogos.pregunta = [&](const std::string& text, const std::string&) {
      preguntas.push_back(text);
      return c.respuesta;
    };
    ctx.dialogos.autoriza = [&](int right, const std::string&) { return right == 209 && c.autorizado; };
    Fuente f = fuente();
    EXPECT_EQ(GENERADOCTOELECTRONICO(f, ctx), c.imprime);
    if (c.mensaje) {
      ASSERT_FALSE(mensajes.empty());
      EXPECT_EQ(mensajes[0], c.mensaje);
    } else {
      ASSERT_EQ(preguntas.size(), 1u);
      EXPECT_EQ(preguntas[0],
                "El Documento aún no cuenta con Timbrado del PAC (FacturaLOPlus)\r\nRespuesta 700\r\n"
                "¿ Desea Autorización para Imprimir ?");
      EXPECT_FALSE(cfdi_xml::fieldLogical(folder.table("Facturas").get(), "IMPRESO"));
    }
  }

  // No connection: nothing is sent.
  mensajes.clear();
  proveedor.enviados.clear();
  ctx.hayInternet = [] { return false; };
  ctx.dialogos.derecho = {};
  Fuente f = fuente();
  EXPECT_FALSE(GENERADOCTOELECTRONICO(f, ctx));
  EXPECT_TRUE(proveedor.enviados.empty());
  ASSERT_EQ(mensajes.size(), 1u);
  EXPECT_NE(mensajes[0].find("No se Detectó Conexión a Internet,\r\nReintente."), std::string::npos);
}

TEST_F(CicloCfdi, AlreadyStampedAnswersRecoverTheVoucherByItsUuid) {
  Fuente f = fuente();
  proveedor.guion = "25";  // stamped before; only the UUID comes back
  ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
  EXPECT_EQ(proveedor.recuperaciones, 1);
  const std::string uuid = proveedor.uuids.begin()->second;
  EXPECT_EQ(fieldTrim(&cfd(), "FOLFISCAL"), uuid);
  EXPECT_EQ(fieldTrim(&cfd(), "CFDVERSION"), "4.0");
  EXPECT_TRUE(fs::exists(timbrado(uuid)));
}

TEST_F(CicloCfdi, OperationsAreFoundByNameAndProviderWithoutRegardToCase) {
  EXPECT_NE(adaptadorPAC("makecfdi", "FACTURALOPLUS"), nullptr);
  EXPECT_NE(adaptadorPAC("CancelCFDI", "facturaloplus"), nullptr);
  EXPECT_EQ(adaptadorPAC("CFDiRelaciones", kFacturaLOPlus), nullptr);

  ctx.pac = "OtroPAC";
  const struct {
    const char* operacion;
    const char* cabeza;
  } cases[] = {
      {"MakeCFDI", "No se ha definido el PAC a usar o \r\nNo existe Información de éste:\r\n(OtroPAC)\r\n"},
      {"RecoverCFDI",
       "El PAC OtroPAC no tiene soporte para Recuperación de XML o \r\nNo se pudo realizar la "
       "recuperación.\r\n"},
      {"CFDiConsulPetPend",
       "El PAC OtroPAC no tiene soporte para Recuperación de XML o \r\nNo se pudo realizar la "
       "solicitud.\r\n"},
      {"CancelCFDI",
       "El PAC OtroPAC no tiene soporte para Cancelar CFDi o\r\nNo se pudo realizar la Cancelación.\r\n"},
      {"AcuseCancelado", "El PAC OtroPAC no tiene soporte para Recuperar Acuses de Cancelación.\r\n"},
  };
  Fuente f = fuente();
  for (const auto& c : cases) {
    const ResultadoCfdi r = despachaPAC(c.operacion, f, ctx);
    EXPECT_EQ(r.nError, 1) << c.operacion;
    EXPECT_EQ(r.cError.rfind(c.cabeza, 0), 0u) << r.cError;
    EXPECT_NE(r.cError.find("Reportelo a su Administrador de Sistema.\r\n"), std::string::npos);
  }
  // The print stops with the provider's box.
  EXPECT_FALSE(GENERADOCTOELECTRONICO(f, ctx));
  ASSERT_EQ(mensajes.size(), 1u);
  EXPECT_EQ(mensajes[0].rfind("OtroPAC: Mensaje del PAC (OtroPAC)\r\nNo se ha definido el PAC a usar o ", 0),
            0u);
}

TEST_F(CicloCfdi, CancellationAtTheProviderOffersRetrySatAndDiscard) {
  Fuente f = fuente();
  ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx));
  const PeticionCancelacion peticion{"02", ""};
  EXPECT_TRUE(CANCELAOK(f, true, nullptr, ctx));  // the motive step was not reached

  struct Case {
    std::vector<int> respuestas;  // the provider's answers
    std::vector<int> opciones;    // the user's choices after each failure
    bool sat;                     // "continue by cancelling at the SAT's page"
    bool resultado;
    size_t llamadas;
  } cases[] = {
      {{201}, {}, false, true, 1}, {{202}, {}, false, true, 1},   {{305, 201}, {1}, false, true, 2},
      {{305}, {2}, true, true, 1}, {{305}, {3}, false, false, 1}, {{305}, {0}, false, false, 1},
  };
  for (const Case& c : cases) {
    proveedor.cancelaciones = c.respuestas;
    proveedor.solicitudesCancelacion.clear();
    size_t next = 0;
    ctx.dialogos.opciones = [&](const std::vector<std::string>& options, const std::string& text,
                                const std::string& title, int nDefault) {
      EXPECT_EQ(options, (std::vector<std::string>{"Reintentar", "Cancelar en SAT", "Descartar"}));
      EXPECT_EQ(title, "Cancelación de CFDi");
      EXPECT_EQ(nDefault, 2);
      EXPECT_EQ(
          text.rfind("Ocurrió un Error al Cancelar el Documento en el PAC.\r\nError:305- Código 305", 0), 0u);
      return next < c.opciones.size() ? c.opciones[next++] : 3;
    };
    ctx.dialogos.pregunta = [&](const std::string&, const std::string&) { return c.sat; };
    EXPECT_EQ(CANCELAOK(f, true, &peticion, ctx), c.resultado) << c.respuestas[0];
    ASSERT_EQ(proveedor.solicitudesCancelacion.size(), c.llamadas);
    const SolicitudCancelacion& s = proveedor.solicitudesCancelacion[0];
    EXPECT_EQ(s.uuid, fieldTrim(&cfd(), "FOLFISCAL"));
    EXPECT_EQ(s.rfcReceptor, "URE180429TM6");
    EXPECT_EQ(s.motivo, "02");
    EXPECT_EQ(s.total, core::Decimal(116));
  }
}

TEST_F(CicloCfdi, RecoveryAndAcknowledgementOfOneDocument) {
  Fuente f = fuente();
  // Stamped at the provider, only the UUID known here: the recovered voucher is the document's.
  const ResultadoCfdi stamped = MAKECFDI(f, ctx);
  ASSERT_EQ(stamped.nError, 0) << stamped.cError;
  const std::string uuid = stamped.timbrado->timbre->cFolioFiscal;
  ASSERT_TRUE(cfd().Edit());
  cfd().FieldPut("FOLFISCAL", uuid);
  ASSERT_TRUE(cfd().Update());
  RECUPERAXML(f, ctx, 2);
  EXPECT_EQ(mensajes,
            std::vector<std::string>{
                "Recuperación de XML: No pude recuperar documentos en bloque.\r\nSelecione sólo uno."});
  EXPECT_EQ(proveedor.recuperaciones, 0);
  RECUPERAXML(f, ctx);
  EXPECT_EQ(proveedor.recuperaciones, 1);
  EXPECT_EQ(fieldTrim(&cfd(), "CFDVERSION"), "4.0");
  EXPECT_EQ(fieldDate(&cfd(), "TIMBRAFECH"), *core::Date::fromIso("2021-06-06"));

  // A failed acknowledgement is offered again until it comes.
  mensajes.clear();
  proveedor.acuses = {305, 0};
  std::vector<std::string> preguntas;
  ctx.dialogos.pregunta = [&](const std::string& text, const std::string&) {
    preguntas.push_back(text);
    return true;
  };
  ACUSECFDICANCELADO(f, true, ctx);
  ASSERT_EQ(preguntas.size(), 1u);
  EXPECT_EQ(preguntas[0],
            "Ocurrió un error al Obtener el Acuse.\r\nAcuse 305\r\n¿ Desea volver a Intentarlo ?");
  EXPECT_EQ(mensajes, std::vector<std::string>{"Acuse de Cancelación: Acuse 0\r\n"});

  // Cancelled here already: the status check asks the provider for the acknowledgement.
  data::TDBFDataSet& facturas = *folder.table("Facturas");
  ASSERT_TRUE(facturas.Edit());
  facturas.FieldPut("STATUS", "C");
  ASSERT_TRUE(facturas.Update());
  mensajes.clear();
  preguntas.clear();
  EXPECT_TRUE(ACUSEOK(f, ctx));
  ASSERT_EQ(preguntas.size(), 1u);
  EXPECT_EQ(mensajes, std::vector<std::string>{"Cancelación de CFDi: Estatus del Documento:\r\nAcuse 0"});
  EXPECT_TRUE(proveedor.solicitudesCancelacion.empty());
}

// Folios assigned by the provider: the document's lines, cash-register rows, counter-sale row and
// CFDDocs row take the provider's series and folio together; another document's rows and the header
// stay; a folio too wide for its field changes nothing.
TEST_F(CicloCfdi, FoliosFromTheProviderRewriteTheDocumentsRowsTogether) {
  Documento otro = doc;
  otro.folio = "000102";
  otro.lineas.push_back(otro.lineas[0]);
  folder.write(otro);
  for (const Documento* d : {&doc, &otro})
    folder.append("Mostrado", {{"ALMACEN", ""},
                               {"TIPO", "F"},
                               {"SERIE", d->serie},
                               {"FOLIO", d->folio},
                               {"NOMBRE", "PÚBLICO EN GENERAL"}});
  auto keys = [this](const char* table) {  // serie + folio of every row, sorted
    auto t = folder.table(table);
    std::multiset<std::string> rows;
    for (t->GoTop(); !t->Eof(); t->Skip())
      rows.insert(fieldTrim(t.get(), "SERIE") + fieldTrim(t.get(), "FOLIO"));
    std::string all;
    for (const std::string& r : rows) all += r + " ";
    return all;
  };
  const char* tables[] = {"FactPar", "CajaPago", "Mostrado", "CFDDocs", "Facturas"};
  std::map<std::string, std::string> before;
  for (const char* t : tables) before[t] = keys(t);

  {
    Fuente f = fuente();
    EXPECT_THROW(FoliosPAC(f, "B", std::string(40, '7'), 6), core::Error);
  }
  for (const char* t : tables) EXPECT_EQ(keys(t), before[t]) << t;

  Fuente f = fuente();
  EXPECT_EQ(FoliosPAC(f, " B ", "77", 6), 4u);  // one line, the cash row, the counter sale, CFDDocs
  EXPECT_EQ(keys("FactPar"), "A000102 A000102 B000077 ");
  EXPECT_EQ(keys("CajaPago"), "A000102 B000077 ");
  EXPECT_EQ(keys("Mostrado"), "A000102 B000077 ");
  EXPECT_EQ(keys("CFDDocs"), "A000102 B000077 ");
  EXPECT_EQ(keys("Facturas"), before["Facturas"]);
}

}  // namespace
}  // namespace noravik::cfdi_services
