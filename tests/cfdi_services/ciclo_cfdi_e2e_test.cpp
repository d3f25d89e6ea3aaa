// The life cycle of a CFDI end to end: stored invoices of an installer-made company folder are sealed
// with the SAT's test certificate and stamped through the provider connector by tests/fakes/pac_server.py,
// a provider over TLS that checks the seal and really stamps; the stamp is filed and recorded.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>

#include "../fakes/pac_fake_server.h"
#include "../fakes/test_tls.h"
#include "cfdi_fixture.h"
#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_source_fixture.h"
#include "cfdi_xml/build_support.h"
#include "foundation/settings/appdata.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using cfdi_xml::fieldTrim;
using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;
using noravik::testing::lineas;
using noravik::testing::PacFakeServer;
using noravik::testing::parteEnviada;
using noravik::testing::readFile;
using noravik::testing::sharedDir;

const char* const kPassword = "12345678a";

// Every request the provider received so far.
size_t peticiones(const fs::path& log) {
  size_t n = 0;
  for (const auto& e : fs::directory_iterator(log))
    if (e.path().filename().string().starts_with("request-")) ++n;
  return n;
}

// The provider's real connector, killed (SIGKILL) once it has filed the stamped file and before the
// stamp columns are written.
class MuereTrasArchivar : public TCFDConnector {
 public:
  explicit MuereTrasArchivar(std::unique_ptr<TCFDConnector> real) : real_(std::move(real)) {}
  const PAC_Options& opciones() const override { return real_->opciones(); }
  ResultadoTimbrado SendPost(const SolicitudTimbrado& s) override {
    ResultadoTimbrado r = real_->SendPost(s);
    if (!r.archivo.empty()) ::raise(SIGKILL);
    return r;
  }

 private:
  std::unique_ptr<TCFDConnector> real_;
};

class CicloCfdiPac : public ::testing::Test {
 protected:
  void SetUp() override {
    NORAVIK_REQUIRE_SHARED();
    if (!noravik::testing::pacToolsPresent())
      GTEST_SKIP() << "openssl, xsltproc or python3-cryptography not found";
    certs = std::make_unique<noravik::testing::TlsCertificates>();
    cadenas = std::make_unique<CadenaOriginal>(sharedDir() / "sat");
    fs::create_directories(sat);
    for (const char* f : {"eku9003173c9_csd.cer", "eku9003173c9_csd.key"})
      fs::copy_file(sharedDir() / "sat" / "csd" / f, sat / f);
    server = std::make_unique<PacFakeServer>(log, certs->server.string(), certs->serverKey.string());

    testing::setCfdiFolders(folder.dir.path());
    foundation::ZSETAPPDATA("CFD_PAC", kFacturaLOPlus);
    foundation::ZSETAPPDATA("FacturaLOPlus_ArchivoCA", certs->ca.string());
    foundation::ZSETAPPDATA("FacturaLOPlus_ApiKey",
                            secrets->protect("clave-api-9f3k", "FacturaLOPlus/ApiKey"));
    guion("");
    // "&", "Ñ" and accents in the voucher (the customer is "UNIVERSIDAD ROBOTICA ESPAÑOLA").
    doc.lineas[0].descrip = "Tornillos & tuercas de acero, caja con 100 piezas (Añil)";

    ctx.config.satDir = sat;
    ctx.config.cadenas = cadenas.get();
    ctx.config.versionXml = "CFDV4.0";
    ctx.config.pac = kFacturaLOPlus;
    ctx.certificado = "eku9003173c9_csd.cer";
    ctx.llave = "eku9003173c9_csd.key";
    ctx.clave = [] { return crypto::Secret(kPassword); };
    ctx.conector = [this](const DatosPAC& d) { return crearConector(d, secrets); };
    ctx.dialogos.alto = [this](const std::string& text, const std::string& title) {
      mensajes.push_back(title + ": " + text);
    };
  }

  // The provider's stamping endpoint with a script ("" for none) in the settings.
  void guion(const std::string& script) {
    foundation::ZSETAPPDATA("FacturaLOPlus_URL33", server->endpoint(script));
  }
  Documento conFolio(const std::string& folio) const {
    Documento d = doc;
    d.folio = folio;
    return d;
  }
  // The stored customer of the fixture's document under another name.
  void renombraCliente(const std::string& nombre) {
    data::TDBFDataSet& clientes = *folder.table("Clientes");
    ASSERT_TRUE(cfdi_xml::seekKey(&clientes, "Clave", doc.cliente));
    ASSERT_TRUE(clientes.Edit());
    clientes.FieldPut("NOMBRE", nombre);
    ASSERT_TRUE(clientes.Update());
  }
  testing::DocumentoSource fuente(const Documento& d) { return testing::DocumentoSource(folder.source(d)); }
  static std::string uuid(testing::DocumentoSource& f) {
    return fieldTrim(f.documento().oDBFCFDDocumentos.get(), "FOLFISCAL");
  }
  fs::path sellado(const Documento& d) const { return folder.dir.path() / ("XML/Fact_A" + d.folio + ".XML"); }
  fs::path timbrado(const Documento& d, const std::string& uuid) const {
    return folder.dir.path() / ("XML/2021/06/05/EKU9003173C9_A_" + d.folio + "_" + uuid + ".XML");
  }

  CfdiFolder folder;
  Documento doc;
  noravik::testing::TempDir tmp;
  fs::path sat = tmp / "SAT", log = tmp / "pac";
  std::shared_ptr<crypto::SecretStore> secrets =
      std::make_shared<crypto::SecretStore>(tmp / "instalacion.key");
  std::unique_ptr<noravik::testing::TlsCertificates> certs;
  std::unique_ptr<CadenaOriginal> cadenas;
  std::unique_ptr<PacFakeServer> server;
  ContextoCfdi ctx;
  std::vector<std::string> mensajes;
  // The SAT's test certificate was valid in 2021.
  core::FixedClock clock{core::Timestamp(2021, 6, 5, 12, 0, 0)};
  core::ScopedClock scoped{clock};
};

TEST_F(CicloCfdiPac, FirstPrintStampsAndFilesTheVoucherAndAReprintSendsNothing) {
  folder.write(doc);
  testing::DocumentoSource f = fuente(doc);
  ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
  const auto stamps = lineas(server->stamps());
  ASSERT_EQ(stamps.size(), 1u);
  const std::string first = stamps[0].substr(0, 36);
  EXPECT_EQ(uuid(f), first);
  EXPECT_EQ(fieldTrim(f.documento().oDBFCFDDocumentos.get(), "CFDVERSION"), "4.0");
  EXPECT_EQ(fieldTrim(f.documento().oDBFCFDDocumentos.get(), "RFCPROVCER"), "SPR190613I52");

  // The stamped file in the issue date's folder: the voucher as sent, then the provider's stamp.
  const std::string sent = parteEnviada(server->request(1), "xmlCFDI");
  const std::string stamped = readFile(timbrado(doc, first));
  const size_t end = sent.rfind("</cfdi:Comprobante>");
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(stamped.substr(0, end), sent.substr(0, end));
  EXPECT_NE(stamped.find("UUID=\"" + first + "\""), std::string::npos);
  EXPECT_NE(sent.find("Tornillos &amp; tuercas de acero, caja con 100 piezas (Añil)"), std::string::npos);
  EXPECT_NE(sent.find("ESPAÑOLA"), std::string::npos);
  EXPECT_FALSE(fs::exists(sellado(doc)));

  // A reprint, also from a fresh look at the tables, reaches no provider.
  testing::DocumentoSource again = fuente(doc);
  ASSERT_TRUE(GENERADOCTOELECTRONICO(again, ctx));
  EXPECT_EQ(peticiones(log), 1u);
  EXPECT_EQ(lineas(server->stamps()).size(), 1u);
  EXPECT_TRUE(mensajes.empty()) << ::testing::PrintToString(mensajes);
}

// The context keeps its connector: invoices stamped one after another share one verified connection
// to the provider; a replaced CA file or changed provider settings give a new one.
TEST_F(CicloCfdiPac, StampsInARowShareOneConnectionUntilTheSettingsChange) {
  const fs::path conexiones = log / "conexiones.txt";
  const std::pair<const char*, size_t> pasos[] = {
      {"000301", 1},
      {"000302", 1},  // the same settings: the kept connection
      {"000303", 2},  // the CA file replaced: read again on a new connection
      {"000304", 3},  // the provider's settings changed (test mode off)
      {"000305", 3}};
  for (const auto& [folio, esperadas] : pasos) {
    SCOPED_TRACE(folio);
    if (std::string(folio) == "000303")
      fs::last_write_time(certs->ca, fs::last_write_time(certs->ca) + std::chrono::seconds(5));
    if (std::string(folio) == "000304") foundation::ZSETAPPDATA("FacturaLOPlus_Test", "No");
    const Documento d = conFolio(folio);
    folder.write(d);
    testing::DocumentoSource f = fuente(d);
    ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
    EXPECT_FALSE(uuid(f).empty());
    EXPECT_EQ(lineas(conexiones).size(), esperadas);
  }
  EXPECT_EQ(lineas(server->stamps()).size(), 5u);
}

// The provider stamps and the connection drops before its answer: the sealed file stays, and the next
// print sends its very bytes and ends with the first stamp.
TEST_F(CicloCfdiPac, DropAfterStampingThenARetryEndsWithTheFirstUuid) {
  folder.write(doc);
  testing::DocumentoSource f = fuente(doc);
  guion("corta");
  EXPECT_FALSE(GENERADOCTOELECTRONICO(f, ctx));
  ASSERT_EQ(mensajes.size(), 1u);
  EXPECT_TRUE(mensajes[0].starts_with("FacturaLOPlus: Mensaje del PAC (FacturaLOPlus)\r\n")) << mensajes[0];
  EXPECT_TRUE(uuid(f).empty());
  ASSERT_EQ(lineas(server->stamps()).size(), 1u);
  const std::string first = lineas(server->stamps())[0].substr(0, 36);

  // What the provider read is the sealed file, byte for byte.
  ASSERT_TRUE(fs::exists(sellado(doc)));
  const std::string sealed = readFile(sellado(doc));
  EXPECT_EQ(parteEnviada(server->request(1), "xmlCFDI"), sealed);

  // Even when the settings ask for a new XML and the customer changed since, the waiting voucher goes.
  foundation::ZSETAPPDATA("CFD_CrearXML", "Si");
  renombraCliente("UNIVERSIDAD ROBOTICA ESPAÑOLA SA");
  guion("");
  ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
  EXPECT_EQ(parteEnviada(server->request(2), "xmlCFDI"), sealed);
  EXPECT_EQ(uuid(f), first);
  EXPECT_TRUE(fs::exists(timbrado(doc, first)));
  EXPECT_FALSE(fs::exists(sellado(doc)));
  EXPECT_EQ(lineas(server->stamps()).size(), 1u);
}

// The provider refuses the voucher (the customer's name is not the one the SAT lists): the sealed file
// goes, nothing is recorded; the customer corrected, the next print builds and seals the voucher
// again and it is stamped with the corrected name. A fault of the provider's service keeps the file.
TEST_F(CicloCfdiPac, RefusedThenCorrectedCustomerTheNextPrintSealsAgainAndStamps) {
  {
    std::ofstream padron(log / "padron.txt");
    padron << "URE180429TM6|UNIVERSIDAD ROBOTICA ESPAÑOLA SA\n";
  }
  folder.write(doc);
  testing::DocumentoSource f = fuente(doc);
  EXPECT_FALSE(GENERADOCTOELECTRONICO(f, ctx));
  ASSERT_EQ(mensajes.size(), 1u);
  EXPECT_NE(mensajes[0].find("Nombre del receptor"), std::string::npos) << mensajes[0];
  EXPECT_TRUE(uuid(f).empty());
  EXPECT_FALSE(fs::exists(sellado(doc)));
  EXPECT_TRUE(lineas(server->stamps()).empty());

  renombraCliente("UNIVERSIDAD ROBOTICA ESPAÑOLA SA");
  // A fault of the provider's service: it may have stamped, so the sealed file waits.
  guion("500");
  EXPECT_FALSE(GENERADOCTOELECTRONICO(f, ctx));
  ASSERT_TRUE(fs::exists(sellado(doc)));
  const std::string sealed = readFile(sellado(doc));
  EXPECT_NE(sealed.find("Nombre=\"UNIVERSIDAD ROBOTICA ESPAÑOLA SA\""), std::string::npos);

  guion("");
  ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
  EXPECT_EQ(parteEnviada(server->request(3), "xmlCFDI"), sealed);
  const auto stamps = lineas(server->stamps());
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_EQ(uuid(f), stamps[0].substr(0, 36));
  EXPECT_NE(readFile(timbrado(doc, uuid(f))).find("Nombre=\"UNIVERSIDAD ROBOTICA ESPAÑOLA SA\""),
            std::string::npos);
  EXPECT_FALSE(fs::exists(sellado(doc)));
}

// A voucher that breaks the SAT's rules (an invoice to "PUBLICO EN GENERAL" needs the global-invoice
// data) is neither sealed nor sent: the message names the field and what the SAT expects.
TEST_F(CicloCfdiPac, AVoucherBreakingTheSatsRulesIsNeitherSealedNorSent) {
  Documento publico = conFolio("000401");
  publico.cliente = "00000";
  publico.usoCfdi = "";
  folder.write(publico);
  testing::DocumentoSource f = fuente(publico);
  EXPECT_FALSE(GENERADOCTOELECTRONICO(f, ctx));
  ASSERT_EQ(mensajes.size(), 1u);
  EXPECT_TRUE(mensajes[0].starts_with("Validación del CFDi: El comprobante no cumple las reglas del SAT"))
      << mensajes[0];
  EXPECT_NE(mensajes[0].find("Receptor@Nombre \"PUBLICO EN GENERAL\": "), std::string::npos) << mensajes[0];
  EXPECT_NE(mensajes[0].find("Información Global"), std::string::npos) << mensajes[0];
  EXPECT_EQ(peticiones(log), 0u);
  EXPECT_FALSE(fs::exists(sellado(publico)));
  EXPECT_TRUE(uuid(f).empty());
}

// One stored row of a document changed, as another program or a careless edit would leave it: the
// `nth` row of `table` with the document's folio.
void cambiaFila(CfdiFolder& folder, const std::string& table, const Documento& d, const char* field,
                const core::Value& value, int nth = 0) {
  data::TDBFDataSet& t = *folder.table(table);
  data::ScopedDataSetState keep(t);
  t.OrdSetFocus("0", {}, false);
  for (t.GoTop(); !t.Eof(); t.Skip()) {
    if (fieldTrim(&t, "FOLIO") != d.folio || nth-- > 0) continue;
    ASSERT_TRUE(t.Edit());
    t.FieldPut(field, value);
    ASSERT_TRUE(t.Update());
    return;
  }
  FAIL() << "no row of " << d.folio << " in " << table;
}

// Vouchers the SAT's published rules refuse, one rule family at a time, printed as a register prints
// them: each is refused here, titled as this program's own validation, naming the field and its value;
// none is sealed, and the provider receives nothing.
TEST_F(CicloCfdiPac, VouchersTheSatRefusesAreRefusedBeforeTheProviderSeesThem) {
  using cfdi_xml::testing::Impuesto;
  using cfdi_xml::testing::Pago;
  struct Caso {
    const char* regla;
    const char* campo;
    const char* valor;
    std::function<void(Documento&)> antes;              // the document as stored
    std::function<void(Documento&)> despues = nullptr;  // its rows changed once written
  };
  const auto recibo = [](Pago pago) {
    return [pago](Documento& d) {
      d.tipo = "P";
      d.serie = "P";
      d.pagos = {pago};
    };
  };
  const auto traslado = [](Documento& d) { d.tipo = "T"; };
  // The document's road Carta Porte, then one of its rows changed.
  const auto cartaPorte = [this](bool peligroso, const char* peso = "1500", const char* table = nullptr,
                                 const char* field = nullptr, core::Value value = {}, int nth = 0) {
    return [=, this](Documento& d) {
      folder.writeCartaPorte(d, peligroso, peso);
      if (table) cambiaFila(folder, table, d, field, value, nth);
    };
  };
  const Caso casos[] = {
      // payments
      {"pago.documento.saldo", "Pago 1 Documento A1024 @ImpSaldoInsoluto", "-10.00",
       recibo(Pago{.monto = "126", .documentos = {{.pagado = "126"}}})},
      {"pago.monto", "Pago 1 @Monto", "100.00", recibo(Pago{.monto = "100"})},
      {"pago.forma", "Pago 1 @FormaDePagoP", "99", recibo(Pago{.formaPago = "99"})},
      {"pago.documento.parcialidad", "Pago 1 Documento A1024 @NumParcialidad", "-1",
       recibo(Pago{.documentos = {{.parcialidad = -1}}})},
      {"pago.documento.importe", "Pago 1 Documento A1024 TrasladoDR @ImporteDR", "20.00",
       recibo(Pago{.documentos = {{.impuestos = {Impuesto{.monto = "20"}}}}})},
      // Carta Porte
      {"cartaporte.distancia", "CartaPorte@TotalDistRec", "200", traslado,
       cartaPorte(false, "1500", "CPCarta", "DISTANCIA", core::Value(200))},
      {"cartaporte.ubicacion.id", "Ubicacion 1 @IDUbicacion", "DE000001", traslado,
       cartaPorte(false, "1500", "CPUbica", "UBICID", core::Value(std::string("DE000001")))},
      {"cartaporte.ubicacion.fecha", "Ubicacion 2 @FechaHoraSalidaLlegada", "2021-06-05T07:00:00", traslado,
       cartaPorte(false, "1500", "CPUbica", "ESHORA", core::Value(std::string("07:00:00")), 1)},
      {"cartaporte.mercancias.peso", "Mercancias@PesoBrutoTotal", "1600.000", traslado,
       cartaPorte(false, "1600")},
      {"cartaporte.seguro", "Seguros@AseguraMedAmbiente", "", traslado,
       cartaPorte(true, "1500", "CPAutotr", "ASEGMEDAMB", core::Value(std::string()))},
      {"cartaporte.figura", "FiguraTransporte", "", traslado,
       cartaPorte(false, "1500", "CPFigura", "IDFIGURA", core::Value(std::string("02 - Propietario")))},
      // the goods carried name a location or a means the Carta Porte does not have
      {"cartaporte.cantidad.origen", "Mercancia 1 CantidadTransporta 1 @IDOrigen", "OR000009", traslado,
       cartaPorte(false, "1500", "CPCanTra", "IDORIGEN", core::Value(std::string("OR000009")))},
      {"cartaporte.cantidad.destino", "Mercancia 1 CantidadTransporta 1 @IDDestino", "OR000001", traslado,
       cartaPorte(false, "1500", "CPCanTra", "IDDESTINO", core::Value(std::string("OR000001")))},
      {"cartaporte.cantidad.transporte", "Mercancia 1 CantidadTransporta 1 @CvesTransporte", "04", traslado,
       cartaPorte(false, "1500", "CPCanTra", "CVETRANSP", core::Value(std::string("04")))},
      // foreign currency
      {"comprobante.tipocambio", "Comprobante@TipoCambio", "1",
       [](Documento& d) {
         d.moneda = "USD";
         d.tipoCambio = "0";
       }},
      {"comprobante.tipocambio", "Comprobante@TipoCambio", "1",
       [](Documento& d) {
         d.moneda = "USD";
         d.tipoCambio = "1";
       }},
      {"pago.tipocambio", "Pago 1 @TipoCambioP", "1",
       recibo(Pago{.moneda = "USD", .documentos = {{.moneda = "USD"}}})},
      // the voucher's own rules
      {"comprobante.ppd", "Comprobante@FormaPago", "99", [](Documento& d) { d.caja = {{"99: Por definir", nullptr}}; }},
      {"comprobante.relacion.uuid", "CfdiRelacionado@UUID", "8E5C4A2B",
       [](Documento& d) {
         d.relUuid = "8E5C4A2B";
         d.relTipo = "04: Sustitución";
       }},
      // the SAT's schemas
      {"esquema.cfdi", "Emisor@Nombre", "ESCUELA | KEMPER URGATE",
       [](Documento&) { foundation::ZSETAPPDATA("EMPRESA_Nombre", "ESCUELA | KEMPER URGATE"); }},
      {"esquema.cartaporte", "IdentificacionVehicular@PlacaVM", "AB", traslado,
       cartaPorte(false, "1500", "CPAutotr", "PLACA", core::Value(std::string("AB")))},
  };
  const std::string empresa = cfdi_xml::setting("EMPRESA_Nombre");
  int folio = 700;
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string(c.regla) + " " + c.campo);
    foundation::ZSETAPPDATA("EMPRESA_Nombre", empresa);
    Documento d = conFolio("000" + std::to_string(++folio));
    c.antes(d);
    folder.write(d);
    if (c.despues) c.despues(d);
    mensajes.clear();
    testing::DocumentoSource f = fuente(d);
    EXPECT_FALSE(GENERADOCTOELECTRONICO(f, ctx));
    ASSERT_EQ(mensajes.size(), 1u) << ::testing::PrintToString(mensajes);
    EXPECT_TRUE(mensajes[0].starts_with("Validación del CFDi: El comprobante no cumple las reglas del SAT"))
        << mensajes[0];
    EXPECT_NE(mensajes[0].find(std::string(c.campo) + " \"" + c.valor + "\": "), std::string::npos)
        << mensajes[0];
    EXPECT_TRUE(uuid(f).empty());
  }
  foundation::ZSETAPPDATA("EMPRESA_Nombre", empresa);
  EXPECT_EQ(peticiones(log), 0u);
  EXPECT_TRUE(fs::is_empty(folder.dir.path() / "XML"));
}

// A foreign rate nothing vouches for is asked about once, in words, before it is sealed: the company's
// first document in a currency, and a rate far from the company's day rate of the dollar or, without
// one, from its last stamped rate. Refused, nothing is sealed or sent; confirmed, it is stamped.
TEST_F(CicloCfdiPac, AForeignRateNothingVouchesForIsStampedOnlyOnceConfirmed) {
  // The currencies' catalog says how far a rate may depart (5 % for the dollar and the euro).
  foundation::ZSETAPPDATA("DIR_CATSAT",
                          (noravik::testing::sourceDir() / "resources" / "catsat").string() + "/");
  std::vector<std::string> preguntas;
  bool confirma = false;
  ctx.dialogos.pregunta = [&](const std::string& text, const std::string& title) {
    preguntas.push_back(title + ": " + text);
    return confirma;
  };
  const struct {
    const char* caso;
    const char* moneda;
    const char* tipoCambio;
    const char* delDia;    // the parameters' dollar rate, "" when not set
    const char* pregunta;  // what the question says, "" when none is asked
  } casos[] = {
      {"the first dollar document", "USD", "2.5", "", "1 USD = 2.50 MXN"},
      {"the first dollar document, confirmed", "USD", "17.5", "", "1 USD = 17.50 MXN"},
      {"far from the last stamped one", "USD", "19.5", "",
       "El Tipo de Cambio 19.5 de USD se aparta más del 5 % del último que usó la empresa (17.5)"},
      {"near the last stamped one", "USD", "19.8", "", ""},
      {"near the day rate", "USD", "19.5", "19.4", ""},
      {"far from the day rate", "USD", "17.6", "19.4",
       "El Tipo de Cambio 17.6 de USD se aparta más del 5 % del día de la empresa (19.4)"},
      {"the first euro document", "EUR", "400", "19.4", "1 EUR = 400.00 MXN"},
      {"far from the last euro one", "EUR", "21.1234", "",
       "del último que usó la empresa (400): 1 EUR = 21.1234 MXN"},
  };
  int folio = 800;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    foundation::ZSETAPPDATA("CONFIG_Dollar",
                            *c.delDia ? core::Value(core::Decimal::fromText(c.delDia)) : core::Value());
    Documento d = conFolio("000" + std::to_string(++folio));
    d.moneda = c.moneda;
    d.tipoCambio = c.tipoCambio;
    folder.write(d);
    testing::DocumentoSource f = fuente(d);
    const size_t enviadas = peticiones(log);
    preguntas.clear();
    confirma = false;
    const bool timbrado = GENERADOCTOELECTRONICO(f, ctx);
    if (!*c.pregunta) {
      EXPECT_TRUE(timbrado) << ::testing::PrintToString(mensajes);
      EXPECT_TRUE(preguntas.empty()) << ::testing::PrintToString(preguntas);
      continue;
    }
    EXPECT_FALSE(timbrado);
    ASSERT_EQ(preguntas.size(), 1u);
    EXPECT_TRUE(preguntas[0].starts_with("Validación del CFDi: ")) << preguntas[0];
    EXPECT_NE(preguntas[0].find(c.pregunta), std::string::npos) << preguntas[0];
    EXPECT_EQ(peticiones(log), enviadas);
    EXPECT_TRUE(uuid(f).empty());
    if (std::string(c.tipoCambio) == "2.5") continue;  // refused for good: the clerk corrects it

    confirma = true;
    preguntas.clear();
    mensajes.clear();
    EXPECT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
    EXPECT_EQ(preguntas.size(), 1u);
    EXPECT_FALSE(uuid(f).empty());
  }
}

// The certificate and key the provider needs to cancel, in the SAT folder of the settings.
void preparaCancelacion(const fs::path& sat, crypto::SecretStore& secrets) {
  CertificadoSettings cs;
  cs.certificado = "eku9003173c9_csd.cer";
  cs.llave = "eku9003173c9_csd.key";
  cs.clave = crypto::Secret(kPassword);
  grabarCertificadoSettings(sat, cs, secrets);
  foundation::ZSETAPPDATA("DIR_SAT", sat.string() + "/");
}

// A transfer that travels by road with its Carta Porte is received by the company itself: it is
// stamped, compared and recorded, then cancelled at the provider with the company as the receiver.
TEST_F(CicloCfdiPac, ATransferWithCartaPorteIsStampedRecordedAndCancelled) {
  preparaCancelacion(sat, *secrets);
  Documento t = conFolio("000501");
  t.tipo = "T";
  folder.write(t);
  folder.writeCartaPorte(t, false);
  testing::DocumentoSource f = fuente(t);
  ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
  const auto stamps = lineas(server->stamps());
  ASSERT_EQ(stamps.size(), 1u);
  EXPECT_EQ(uuid(f), stamps[0].substr(0, 36));
  EXPECT_NE(parteEnviada(server->request(1), "xmlCFDI")
                .find("Rfc=\"EKU9003173C9\" Nombre=\"ESCUELA KEMPER URGATE\""),
            std::string::npos);

  const PeticionCancelacion peticion{"02", ""};
  ASSERT_TRUE(CANCELAOK(f, false, &peticion, ctx)) << ::testing::PrintToString(mensajes);
  EXPECT_EQ(parteEnviada(server->request(2), "rfcReceptor"), "EKU9003173C9");
  EXPECT_EQ(parteEnviada(server->request(2), "total"), "0.00");
  EXPECT_TRUE(mensajes.empty()) << ::testing::PrintToString(mensajes);
}

// Every SAT motive reaches the provider as its key ("01" with the substitute); a cancellation without
// a motive is refused by the provider, as the SAT refuses it.
TEST_F(CicloCfdiPac, EachCancellationMotiveReachesTheProviderAndNoneIsRefused) {
  preparaCancelacion(sat, *secrets);
  struct Caso {
    const char* motivo;
    bool sustituto;
    bool cancelada;
  } casos[] = {
      {"01", true, true}, {"02", false, true}, {"03", false, true}, {"04", false, true}, {"", false, false}};
  int folio = 600;
  for (const Caso& c : casos) {
    SCOPED_TRACE(std::string("motivo ") + c.motivo);
    const Documento d = conFolio("000" + std::to_string(++folio));
    folder.write(d);
    testing::DocumentoSource f = fuente(d);
    ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
    const PeticionCancelacion peticion{c.motivo, c.sustituto ? uuid(f) : std::string()};
    EXPECT_EQ(CANCELAOK(f, false, &peticion, ctx), c.cancelada);
    const fs::path enviada = server->request(static_cast<int>(peticiones(log)));
    EXPECT_EQ(parteEnviada(enviada, "motivo"), c.motivo);
    EXPECT_EQ(parteEnviada(enviada, "folioSustitucion"), peticion.folioSustitucion);
  }
}

// A workstation killed between sending and recording the stamp: the next print ends with the stamp
// the provider made first, and the provider holds one UUID per invoice.
TEST_F(CicloCfdiPac, KilledFromSendToCommitTheNextPrintEndsWithTheFirstUuid) {
  struct Punto {
    const char* folio;
    const char* guion;  // the provider's script for the first print
    const char* linea;  // the provider's report at which the workstation dies; null: once the
                        // stamped file is filed, before its row is written
    size_t peticiones;  // requests the next print makes
  } puntos[] = {{"000101", "pausa", "STALLED", 1}, {"000102", "", "STAMPED", 1}, {"000103", "", nullptr, 0}};
  std::set<std::string> uuids;
  for (const Punto& p : puntos) {
    SCOPED_TRACE(p.linea ? p.linea : "archivado");
    const Documento d = conFolio(p.folio);
    folder.write(d);
    ContextoCfdi hijo = ctx;
    if (!p.linea)
      hijo.conector = [this](const DatosPAC& datos) {
        return std::make_unique<MuereTrasArchivar>(crearConector(datos, secrets));
      };
    guion(p.guion);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      testing::DocumentoSource f = fuente(d);
      _exit(GENERADOCTOELECTRONICO(f, hijo) ? 0 : 1);
    }
    guion("");
    std::string line;
    if (p.linea) {
      do line = server->nextLine();
      while (!line.empty() && !line.starts_with(p.linea));
      ::kill(child, SIGKILL);
      if (line == "STALLED") server->release();  // the provider stamps for a workstation now gone
    }
    // The provider finishes the call it had (the next print is not to race it).
    while (!line.empty() && !line.starts_with("FIRMA")) line = server->nextLine();
    int status = 0;
    waitpid(child, &status, 0);
    // At "STAMPED" a fast workstation may finish before the signal comes; it must not have failed.
    const bool muerto = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    ASSERT_TRUE(muerto || (p.linea && std::string(p.linea) == "STAMPED" && WIFEXITED(status) &&
                           WEXITSTATUS(status) == 0))
        << status;
    const auto stamps = lineas(server->stamps());
    ASSERT_EQ(stamps.size(), uuids.size() + 1);
    const std::string first = stamps.back().substr(0, 36);

    // At "STAMPED" a slow signal may also find the answer already filed; then nothing is asked again.
    const bool archivado = fs::exists(timbrado(d, first));
    if (p.linea && std::string(p.linea) == "STALLED") {
      EXPECT_FALSE(archivado);
    }
    const size_t before = peticiones(log);
    testing::DocumentoSource f = fuente(d);
    ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
    EXPECT_EQ(uuid(f), first);
    EXPECT_EQ(peticiones(log), before + (muerto && !archivado ? p.peticiones : 0));
    EXPECT_TRUE(fs::exists(timbrado(d, first)));
    EXPECT_FALSE(fs::exists(sellado(d)));
    if (peticiones(log) > before)
      while (!(line = server->nextLine()).empty() && !line.starts_with("FIRMA")) {
      }
    uuids.insert(first);
  }
  EXPECT_EQ(lineas(server->stamps()).size(), uuids.size());
  EXPECT_EQ(uuids.size(), 3u);
}

// The workstation dies inside the stamp's own save, the stamped file filed and the CFDDocs row
// written but not committed: on reopening the row has none of the stamp's columns, the file is still
// there, and the next print records it whole without asking the provider again.
TEST_F(CicloCfdiPac, KilledInsideTheStampsSaveTheRowIsWholeAndTheFileKept) {
  const Documento d = conFolio("000201");
  folder.write(d);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    testing::DocumentoSource f = fuente(d);
    f.documento().oDBFCFDDocumentos->OnPostSave = [](data::TDBFDataSet& cfd) {
      if (!fieldTrim(&cfd, "FOLFISCAL").empty()) ::raise(SIGKILL);
    };
    _exit(GENERADOCTOELECTRONICO(f, ctx) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  std::string line;
  while (!(line = server->nextLine()).empty() && !line.starts_with("FIRMA")) {
  }
  const auto stamps = lineas(server->stamps());
  ASSERT_EQ(stamps.size(), 1u);
  const std::string first = stamps[0].substr(0, 36);

  auto stampColumns = [](testing::DocumentoSource& f) {
    data::TDBFDataSet* cfd = f.documento().oDBFCFDDocumentos.get();
    std::string all;
    for (const char* field : {"FOLFISCAL", "TIMBRAHORA", "RFCPROVCER", "CFDVERSION"})
      all += fieldTrim(cfd, field) + "|";
    return all + (cfd->FieldGet("TIMBRAFECH").isDate() && !cfd->FieldGet("TIMBRAFECH").asDate().isEmpty()
                      ? "fecha"
                      : "");
  };
  {
    testing::DocumentoSource reopened = fuente(d);
    EXPECT_EQ(stampColumns(reopened), "||||");
  }
  EXPECT_TRUE(fs::exists(timbrado(d, first)));
  EXPECT_TRUE(fs::exists(sellado(d)));

  testing::DocumentoSource f = fuente(d);
  ASSERT_TRUE(GENERADOCTOELECTRONICO(f, ctx)) << ::testing::PrintToString(mensajes);
  EXPECT_EQ(peticiones(log), 1u);  // recorded from the filed file
  EXPECT_EQ(stampColumns(f), first + "|" + fieldTrim(f.documento().oDBFCFDDocumentos.get(), "TIMBRAHORA") +
                                 "|SPR190613I52|4.0|fecha");
  EXPECT_FALSE(fieldTrim(f.documento().oDBFCFDDocumentos.get(), "TIMBRAHORA").empty());
  EXPECT_TRUE(fs::exists(timbrado(d, first)));
  EXPECT_FALSE(fs::exists(sellado(d)));
  EXPECT_EQ(lineas(server->stamps()).size(), 1u);
}

}  // namespace
}  // namespace noravik::cfdi_services
