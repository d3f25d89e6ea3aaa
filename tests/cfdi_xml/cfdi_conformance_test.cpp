// Built vouchers checked with the SAT's published schemas and stylesheet, sealed, and the seal
// checked with openssl.
#include <gtest/gtest.h>

#include "cfdi_fixture.h"
#include "cfdi_services/factura_electronica.h"
#include "cfdi_xml/addenda.h"
#include "cfdi_xml/cfdi33_builder.h"
#include "cfdi_xml/cfdi40_builder.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"

namespace noravik::cfdi_xml {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::runCommand;
using noravik::testing::sharedDir;
using noravik::testing::writeFile;
using testing::CfdiFolder;
using testing::Documento;
using testing::Impuesto;
using testing::Linea;
using testing::Pago;

// cfdv40.xsd with the schemas of every complement the builder writes (xmllint ignores
// xsi:schemaLocation, and the voucher's complement wildcards are strict).
const char* kSchemas = R"X(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:import namespace="http://www.sat.gob.mx/cfd/4" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/4/cfdv40.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/Pagos20" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/Pagos/Pagos20.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/implocal" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/implocal/implocal.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/ine" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/ine/ine11.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/leyendasFiscales" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/leyendasFiscales/leyendasFisc.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/iedu" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/iedu/iedu.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/ComercioExterior11" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/ComercioExterior11/ComercioExterior11.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/CartaPorte31" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/CartaPorte/CartaPorte31.xsd"/>
</xs:schema>
)X";

// The same for cfdv33.xsd and the complements a 3.3 voucher carries.
const char* kSchemas33 = R"X(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema">
  <xs:import namespace="http://www.sat.gob.mx/cfd/3" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/Pagos" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/Pagos/Pagos10.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/implocal" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/implocal/implocal.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/iedu" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/iedu/iedu.xsd"/>
  <xs:import namespace="http://www.sat.gob.mx/CartaPorte20" schemaLocation="http://www.sat.gob.mx/sitio_internet/cfd/CartaPorte/CartaPorte20.xsd"/>
</xs:schema>
)X";

// Builds one document of each kind the program issues, for CFDI 4.0 and for 3.3. Each one is
// turned into a voucher by a builder and sealed with the test certificate. The sealed file is then
// checked three ways: against the SAT schemas with xmllint, by rebuilding its cadena with the SAT
// stylesheet through xsltproc and comparing it with the library's own, and by verifying the seal
// with openssl against the certificate's public key. The fixture lists feed the test class's
// conform method, whose SetUp prepares a folder with catalogs, an article, a copy of the CSD pair
// and a fixed clock. Each test first appends extra rows keyed by the folio a fixture gets from its
// position in its list. A third test adds an addenda to a sealed voucher and checks that the
// original is untouched, that the copy validates and that both yield the same cadena.
struct Fixture {
  const char* name;
  Documento doc;
};

// One document of each kind the program issues.
std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  auto add = [&](const char* name, Documento d) {
    // The folio comes from the list position before the push, so the first fixture gets 100001 and
    // the thirteenth ("complementos") gets 100013. Rows the tests append for a given folio rely on
    // this order, so inserting or reordering fixtures shifts them.
    d.folio = std::to_string(100001 + out.size());
    out.push_back({name, std::move(d)});
  };
  // Mixes a fractional quantity with a discount and a six-decimal price, so the amounts must be
  // rounded.
  add("contado", Documento{.lineas = {Linea{.cantidad = "2.5", .precio = "100", .descuento = "10"},
                                      Linea{.codigo = "ART-1", .cantidad = "3", .precio = "33.333333"}}});
  add("credito", Documento{.condicion = "R", .caja = {{"99: Por definir", nullptr}}});
  add("exento", Documento{.lineas = {Linea{.impuestos = {Impuesto{.factor = 'E', .tasa = "0"}}}}});
  add("ieps",
      Documento{.lineas = {Linea{.impuestos = {Impuesto{.clave = "003", .tasa = "0.080000"}, Impuesto{}}}}});
  // The two cash amounts add up to 500 + 453.33 = 953.33. The 3.3 fixture with the same price and
  // withholding rates states that same total outright.
  add("retenciones",
      Documento{.usoCfdi = "G03",
                .caja = {{"03: Transferencia", "500"}, {"01: Efectivo", "453.33"}},
                .lineas = {Linea{
                    .precio = "1000",
                    .impuestos = {Impuesto{}, Impuesto{.traslRet = 'R', .clave = "001", .tasa = "0.100000"},
                                  Impuesto{.traslRet = 'R', .tasa = "0.106667"}}}}});
  // Folio 100006. The test appends a "Mostrado" row for this folio that gives the counter customer
  // a name.
  add("mostrador", Documento{.cliente = "00000", .usoCfdi = ""});
  add("dolares", Documento{.moneda = "USD", .tipoCambio = "19.8765"});
  add("extranjero", Documento{.cliente = "00003", .usoCfdi = ""});
  add("nota", Documento{.tipo = "E", .relUuid = "8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C", .relTipo = "01"});
  add("traslado", Documento{.tipo = "T"});
  add("pago", Documento{.tipo = "P", .pagos = {Pago{}}});
  Pago pesos{.monto = "1160"};
  // The related document's balance and paid amount both equal the payment's 1160, so the balance
  // is fully settled.
  pesos.documentos = {Pago::Documento{.saldoAnt = "1160", .pagado = "1160", .base = "1000"}};
  Pago dolares{.moneda = "USD", .tipoCambio = "20", .monto = "106.33"};
  dolares.documentos = {
      Pago::Documento{.moneda = "USD",
                      .tipoCambio = "19.5",
                      .saldoAnt = "105.33",
                      .pagado = "105.33",
                      .impuestos = {Impuesto{}, Impuesto{.traslRet = 'R', .tasa = "0.106667"}},
                      .base = "100"},
      Pago::Documento{
          .uuid = "2E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C", .saldoAnt = "20", .pagado = "20", .impuestos = {}}};
  add("dos pagos", Documento{.tipo = "P", .pagos = {pesos, dolares}});
  add("complementos", Documento{.lineas = {Linea{.alumno = "PEPJ800101HDFRRN09", .predial = "12345678"}},
                                .ish = "3",
                                .ishTasa = "0.03"});
  // The carta porte fixtures get their transport complement in conform, chosen by the suffix of
  // their name.
  add("carta porte peligrosa", Documento{.tipo = "T"});
  add("carta porte", Documento{});
  add("carta porte aerea", Documento{});
  add("carta porte maritima", Documento{});
  add("carta porte ferroviaria", Documento{});
  // Exports go at IVA 0 %. (Made apart: GCC 12 at -O0 drops the taxes written in place here.)
  Linea exportada{.codigo = "ART-1", .cantidad = "3", .precio = "100"};
  exportada.impuestos = {Impuesto{.tasa = "0.000000"}};
  // Client "00003" is the same one the "extranjero" fixture uses, here with usoCfdi "S01" and a
  // line at rate zero.
  add("exportacion", Documento{.cliente = "00003", .usoCfdi = "S01", .lineas = {exportada}});
  return out;
}

// The same kinds as CFDI 3.3 vouchers, payments with the complement 1.0.
std::vector<Fixture> fixtures33() {
  std::vector<Fixture> out;
  auto add = [&](const char* name, Documento d) {
    // Starts at 200001 so 3.3 folios never collide with 4.0 ones; "3.3 educacion" is sixth and
    // gets 200006.
    d.folio = std::to_string(200001 + out.size());
    out.push_back({name, std::move(d)});
  };
  add("3.3 contado", Documento{.lineas = {Linea{.cantidad = "2.5", .precio = "100", .descuento = "10"},
                                          Linea{.codigo = "ART-1", .cantidad = "3", .precio = "33.333333"}}});
  add("3.3 exento", Documento{.lineas = {Linea{.impuestos = {Impuesto{.factor = 'E', .tasa = "0"}}}}});
  add("3.3 retenciones",
      Documento{.lineas = {Linea{
                    .precio = "1000",
                    .impuestos = {Impuesto{}, Impuesto{.traslRet = 'R', .clave = "001", .tasa = "0.100000"},
                                  Impuesto{.traslRet = 'R', .tasa = "0.106667"}}}}});
  add("3.3 dolares", Documento{.moneda = "USD", .tipoCambio = "19.8765"});
  add("3.3 nota", Documento{.tipo = "E", .relUuid = "8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C", .relTipo = "01"});
  add("3.3 educacion", Documento{.lineas = {Linea{.alumno = "PEPJ800101HDFRRN09", .predial = "12345678"}},
                                 .ish = "3",
                                 .ishTasa = "0.03"});
  Linea retenciones{.precio = "1000", .isrRet = "0.10", .ivaRet = "0.106667"};
  retenciones.impuestos.clear();  // an older store's line: its rates in its own fields, no tax rows
  // The total is given explicitly, since the line has no tax rows from which it could be summed.
  add("3.3 impuestos en la partida", Documento{.lineas = {retenciones}, .total = "953.33"});
  add("3.3 pago", Documento{.tipo = "P", .pagos = {Pago{}}});
  Pago dolares{.moneda = "USD", .tipoCambio = "20", .monto = "106.33"};
  dolares.documentos = {
      Pago::Documento{.moneda = "USD", .tipoCambio = "19.5", .saldoAnt = "105.33", .pagado = "105.33"},
      Pago::Documento{
          .uuid = "2E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C", .metodo = "PUE", .saldoAnt = "20", .pagado = "20"}};
  // Mixes a plain peso payment of 116 with a dollar payment covering two documents, one of them
  // marked PUE.
  add("3.3 dos pagos", Documento{.tipo = "P", .pagos = {Pago{.monto = "116"}, dolares}});
  add("3.3 carta porte peligrosa", Documento{.tipo = "T"});
  add("3.3 carta porte", Documento{});
  return out;
}

class CfdiConformance : public ::testing::Test {
 protected:
  // Copies the CSD pair into satDir because the sealing call later receives only bare file names
  // and config.satDir points there.
  void SetUp() override {
    NORAVIK_REQUIRE_SHARED();
    satSite = sharedDir() / "sat";
    fs::create_directories(satDir);
    for (const char* f : {"eku9003173c9_csd.cer", "eku9003173c9_csd.key"})
      fs::copy_file(satSite / "csd" / f, satDir / f);
    cadenas = std::make_unique<cfdi_services::CadenaOriginal>(satSite);
    config.satDir = satDir;
    config.cadenas = cadenas.get();
    config.versionXml = "CFDV4.0";
    config.pac = "DEMO";
    // Redirects the debug log into the temporary folder and keeps the previous target, so TearDown
    // can restore it.
    previousLog = foundation::ZFILELOGDEBUG(folder.dir.path() / "bitacora.txt");
    // catCFDI.xsd is a stand-in that checks no key: the catalog files do.
    folder.writeSatCatalogs();
    // ART-1 is the article code that the "contado" and export lines refer to.
    folder.addArticulo({.lExiste = true,
                        .cCodigo = "ART-1",
                        .cDescrip = "Cuaderno profesional",
                        .cCveProSer = "14111514",
                        .cUniMedCve = "H87",
                        .cUniMedida = "Pieza",
                        .cObjImpSAT = "02"});
  }

  void TearDown() override {
    // Restores the earlier log only when one was returned; otherwise logging stays pointed at the
    // temporary folder.
    if (!previousLog.empty()) foundation::ZFILELOGDEBUG(previousLog);
  }

  // Every xmllint and xsltproc run passes --nonet, so the sat.gob.mx URLs in the schemas and
  // stylesheet resolve only through this catalog.
  std::string catalogEnv() const { return "XML_CATALOG_FILES=" + (satSite / "catalog.xml").string(); }
  // Maps a path relative to the SAT site's cfd folder onto the local copy under the shared
  // directory.
  fs::path site(const std::string& rel) const { return satSite / "www.sat.gob.mx/sitio_internet/cfd" / rel; }

  // A student for the education complement and a withheld local tax of the document `folio`.
  void addStudentAndLocalTax(const char* folio) {
    folder.append("Alumnos", {{"CURP", "PEPJ800101HDFRRN09"},
                              {"NOMBRE", "José Pérez Núñez"},
                              {"NIVEL", "Profesional técnico"},
                              {"RVOE", "RVOE-1"},
                              {"RFCTUTOR", "PEPJ800101AB1"}});
    folder.append("CFDRtLoc", {{"ALMACEN", ""},
                               {"SERIE", "A"},
                               {"FOLIO", folio},
                               {"TIPO", "R"},
                               {"DESCRIP", "Cedular"},
                               {"PORCENT", testing::dec("2.5")},
                               {"MONTO", 1}});
  }

  // Builds, seals and checks each fixture: the schemas, the cadena of the SAT's stylesheet and the seal.
  void conform(std::vector<Fixture> list, CfdiBuild (*build)(CfdiDocumentSource&), const char* schemas,
               const char* stylesheet) {
    // The combined schema is written once per list; each sealed voucher is then validated against
    // it.
    const fs::path tmp = folder.dir.path();
    writeFile(tmp / "cfdi.xsd", schemas);
    // Every voucher also goes through the independent checker of the amount rules (Anexo 20).
    std::vector<std::string> vouchers = {
        noravik::testing::systemPython(),
        (noravik::testing::sourceDir() / "tests/sales/tax_checker.py").string(), "--cfdi"};
    for (Fixture& f : list) {
      SCOPED_TRACE(f.name);
      if (std::string(f.name).ends_with("complementos") || std::string(f.name).ends_with("educacion"))
        f.doc.total = "118.00";  // 100 + 16 + 3 - 1
      folder.write(f.doc);
      const std::string name = f.name;
      // Picks the transport code from the name suffix, so "carta porte maritima" gets "03" and a
      // bare "carta porte" gets "01"; the second argument marks the "peligrosa" fixture.
      if (name.find("carta porte") != std::string::npos)
        folder.writeCartaPorte(f.doc, name.ends_with("peligrosa"), "1500",
                               "8E5c4a2b-1f3d-4c6e-9a7b-2d1e0f3a4b5c",
                               name.ends_with("aerea")         ? "02"
                               : name.ends_with("maritima")    ? "03"
                               : name.ends_with("ferroviaria") ? "04"
                                                               : "01");
      CfdiDocumentSource source = folder.source(f.doc);
      const CfdiBuild built = build(source);
      // A build failure ends this test at once with the builder's error; later fixtures are not
      // tried.
      ASSERT_TRUE(built) << built.cErrorXML;

      cfdi_services::TFacturaElectronica doc;
      doc.New(config, built.xml->toString(), "eku9003173c9_csd.cer", "eku9003173c9_csd.key",
              crypto::Secret("12345678a"));
      // On a sealing error the message prints the unsealed XML, pretty-printed, to show what was
      // built.
      ASSERT_EQ(doc.nError, 0) << doc.cError << "\n" << built.xml->toString(true);
      std::string file = f.name;
      // Turns the fixture name into a file name, so "3.3 dos pagos" becomes "3_3_dos_pagos.xml".
      for (char& c : file)
        if (c == ' ' || c == '.') c = '_';
      const fs::path sealed = tmp / "vouchers" / (file + ".xml");
      fs::create_directories(sealed.parent_path());
      writeFile(sealed, doc.cXmlConFirma);
      vouchers.push_back(sealed.string());

      // Runs through env so XML_CATALOG_FILES is set for xmllint alone. This is an EXPECT, so a
      // schema failure still lets the cadena and seal checks report.
      auto xmllint = runCommand({"/usr/bin/env", catalogEnv(), "/usr/bin/xmllint", "--noout", "--nonet",
                                 "--schema", (tmp / "cfdi.xsd").string(), sealed.string()});
      EXPECT_EQ(xmllint.exitCode, 0) << xmllint.output << "\n" << built.xml->toString(true);

      // Overwritten for every fixture, and read back below as the input to the signature check.
      const fs::path cadena = tmp / "cadena.txt";
      auto xsltproc = runCommand({"/usr/bin/env", catalogEnv(), "/usr/bin/xsltproc", "--nonet", "-o",
                                  cadena.string(), site(stylesheet).string(), sealed.string()});
      ASSERT_EQ(xsltproc.exitCode, 0) << xsltproc.output;
      // The cadena the library sealed must match the stylesheet's output byte for byte, or the
      // seal would be over different text.
      EXPECT_EQ(doc.cCadenaOriginalParaMd5, readFile(cadena));

      // The seal is stored as base64 text, but openssl dgst -signature needs the raw signature
      // bytes.
      writeFile(tmp / "sello.bin", crypto::base64Decode(doc.cSello));
      // Pulls the public key out of the DER certificate into PEM, the form the verify step takes.
      auto pub = runCommand({"/usr/bin/openssl", "x509", "-inform", "DER", "-in",
                             (satSite / "csd/eku9003173c9_csd.cer").string(), "-pubkey", "-noout", "-out",
                             (tmp / "pub.pem").string()});
      ASSERT_EQ(pub.exitCode, 0) << pub.output;
      auto verify = runCommand({"/usr/bin/openssl", "dgst", "-sha256", "-verify", (tmp / "pub.pem").string(),
                                "-signature", (tmp / "sello.bin").string(), cadena.string()});
      // openssl prints exactly this line only when the SHA-256 signature over the cadena matches
      // the key.
      EXPECT_EQ(verify.output, "Verified OK\n");
    }
    // Reached only if every fixture passed its ASSERTs; an ASSERT failure returns from conform
    // before this run.
    const auto checked = runCommand(vouchers);
    EXPECT_EQ(checked.exitCode, 0) << checked.output;
  }

  CfdiFolder folder;
  // Initialized from folder, which works only because folder is declared first and so is
  // constructed first.
  fs::path satDir = folder.dir.path() / "sat";
  fs::path satSite;
  std::unique_ptr<cfdi_services::CadenaOriginal> cadenas;
  cfdi_services::ConfiguracionCFD config;
  fs::path previousLog;
  // Every test sees the same moment, so the dates written into the vouchers are fixed.
  core::FixedClock clock{core::Timestamp(2021, 6, 5, 12, 0, 0)};
  // Installs the fixed clock while the fixture lives. It is declared after the clock, so it is
  // destroyed before it.
  core::ScopedClock scoped{clock};
};

TEST_F(CfdiConformance, EveryKindOfDocumentPassesTheSchemasAndItsSealVerifies) {
  // These rows carry folio 100013, the "complementos" fixture, which gets the INE complement and
  // the legends from them.
  folder.append("CFDINE", {{"ALMACEN", ""},
                           {"SERIE", "A"},
                           {"FOLIO", "100013"},
                           {"TIPPROCESO", "Ordinario"},
                           {"TIPCOMITE", "Ejecutivo Nacional"},
                           {"CVENTIDAD", "JAL-Jalisco"},
                           {"TIPAMBITO", "Local"},
                           {"IDCONTENT", "123456,654321"}});
  // A legend with empty text sits beside a complete one, so the build must cope with an empty row
  // for the same folio.
  folder.append("CFDLeynd", {{"ALMACEN", ""}, {"SERIE", "A"}, {"FOLIO", "100013"}, {"TEXTO", ""}});
  folder.append("CFDLeynd", {{"ALMACEN", ""},
                             {"SERIE", "A"},
                             {"FOLIO", "100013"},
                             {"TEXTO", "Texto de la leyenda"},
                             {"DISPFISCAL", "RMF"},
                             {"NORMA", "Regla 1"}});
  addStudentAndLocalTax("100013");
  // Names the counter customer of folio 100006, the "mostrador" fixture.
  folder.append(
      "Mostrado",
      {{"ALMACEN", ""}, {"TIPO", "F"}, {"SERIE", "A"}, {"FOLIO", "100006"}, {"NOMBRE", "JUAN PÉREZ"}});

  // Uses the 4.0 builder with the 4.0 schema set and the SAT's 4.0 cadena stylesheet.
  conform(fixtures(), MAKEXML40, kSchemas, "4/cadenaoriginal_4_0/cadenaoriginal_4_0.xslt");
}

TEST_F(CfdiConformance, EveryKindOf33VoucherPassesTheSchemasAndItsSealVerifies) {
  // 200006 is the "3.3 educacion" fixture, which is the only 3.3 document whose line names the
  // student.
  addStudentAndLocalTax("200006");
  conform(fixtures33(), MAKEXML33, kSchemas33, "3/cadenaoriginal_3_3/cadenaoriginal_3_3.xslt");
}

}  // namespace
}  // namespace noravik::cfdi_xml

namespace noravik::cfdi_xml {
namespace {

// A minimal schema for the retailer's element (its own is not ours to ship).
const char* kRetailerSchema = R"X(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" targetNamespace="http://willys.example/addenda"
           xmlns="http://willys.example/addenda" elementFormDefault="qualified">
  <xs:element name="sw"><xs:complexType><xs:sequence>
    <xs:element name="Orden_Compra"><xs:complexType><xs:sequence>
      <xs:element name="numero"><xs:complexType>
        <xs:attribute name="orden_compra" use="required"/>
      </xs:complexType></xs:element>
    </xs:sequence></xs:complexType></xs:element>
  </xs:sequence></xs:complexType></xs:element>
</xs:schema>
)X";

// Seals a default document, then checks that writing an addenda leaves the sealed file alone and
// produces a copy that validates and keeps the same cadena.
TEST_F(CfdiConformance, AddendaCopyValidatesAndKeepsTheCadena) {
  const fs::path tmp = folder.dir.path();
  Documento d;
  folder.write(d);
  CfdiDocumentSource source = folder.source(d);
  const CfdiBuild built = MAKEXML40(source);
  ASSERT_TRUE(built) << built.cErrorXML;
  cfdi_services::TFacturaElectronica doc;
  doc.New(config, built.xml->toString(), "eku9003173c9_csd.cer", "eku9003173c9_csd.key",
          crypto::Secret("12345678a"));
  ASSERT_EQ(doc.nError, 0) << doc.cError;
  const fs::path stamped = tmp / "A-000101.XML";
  writeFile(stamped, doc.cXmlConFirma);

  // The callback fills the addenda element with purchase order "AB-123" under the retailer's
  // namespace; the result names the copy that was written.
  const AddendaResult r = writeAddenda(stamped, "_Willys", [](xml::Element a) {
    addendaWillys(a, "AB-123", "http://willys.example/addenda", "http://willys.example/addenda");
  });
  ASSERT_TRUE(r.ok) << r.message;
  // Equal hashes of the stamped file before and after show that the addenda went only into the
  // copy.
  EXPECT_EQ(crypto::digestHex(crypto::Digest::Sha256, readFile(stamped)),
            crypto::digestHex(crypto::Digest::Sha256, doc.cXmlConFirma));

  writeFile(tmp / "willys.xsd", kRetailerSchema);
  std::string schemas = kSchemas;
  // Adds the retailer's schema just before the closing tag, so the copy's extra element validates
  // too.
  schemas.insert(schemas.find("</xs:schema>"),
                 "  <xs:import namespace=\"http://willys.example/addenda\" schemaLocation=\"" +
                     (tmp / "willys.xsd").string() + "\"/>\n");
  writeFile(tmp / "cfdi.xsd", schemas);
  auto xmllint = runCommand({"/usr/bin/env", catalogEnv(), "/usr/bin/xmllint", "--noout", "--nonet",
                             "--schema", (tmp / "cfdi.xsd").string(), r.file.string()});
  EXPECT_EQ(xmllint.exitCode, 0) << xmllint.output;

  std::string cadenas[2];
  int i = 0;
  // Rebuilds the cadena from the original and from the copy with the same stylesheet, so the two
  // can be compared.
  for (const fs::path& f : {stamped, r.file}) {
    const fs::path out = tmp / ("cadena" + std::to_string(i) + ".txt");
    auto xsltproc =
        runCommand({"/usr/bin/env", catalogEnv(), "/usr/bin/xsltproc", "--nonet", "-o", out.string(),
                    site("4/cadenaoriginal_4_0/cadenaoriginal_4_0.xslt").string(), f.string()});
    ASSERT_EQ(xsltproc.exitCode, 0) << xsltproc.output;
    cadenas[i++] = readFile(out);
  }
  EXPECT_EQ(cadenas[0], cadenas[1]);
  // The addenda copy's cadena must also match the one that was sealed, or its seal would no longer
  // verify.
  EXPECT_EQ(cadenas[0], doc.cCadenaOriginalParaMd5);
}

}  // namespace
}  // namespace noravik::cfdi_xml
