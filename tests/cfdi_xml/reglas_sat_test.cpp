// The SAT's rules checked on built vouchers before sealing, over the catalogs the program ships: the
// program's own documents of every kind pass; vouchers a provider would refuse are refused, each with
// the rule it breaks and a message naming the field, its value and what the SAT expects.
#include "cfdi_xml/reglas_sat.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <chrono>
#include <functional>

#include "cfdi_fixture.h"
#include "cfdi_xml/cfdi40_builder.h"
#include "cfdi_xml/esquemas_sat.h"
#include "foundation/settings/appdata.h"

namespace noravik::cfdi_xml {
namespace {

using testing::CfdiFolder;
using testing::Documento;
using testing::Impuesto;
using testing::Linea;
using testing::Pago;

// Each test gets its own CfdiFolder and a temporary cache directory. XDG_CACHE_HOME points at that
// directory for the test's lifetime, and SetUp points the catalog directory at the catalogs kept
// in the source tree.
class ReglasSat : public ::testing::Test {
 public:
  void SetUp() override {
    // The rule and schema checks look catalog keys up in resources/catsat. The one test that
    // checks behaviour without catalogs overrides this setting with an empty directory, again
    // ending in a slash.
    foundation::ZSETAPPDATA("DIR_CATSAT",
                            (noravik::testing::sourceDir() / "resources" / "catsat").string() + "/");
  }
  // The voucher the program builds from the stored document, or the build's refusal.
  CfdiBuild build(const Documento& d) {
    // The document's rows are stored first, because the builder reads the document through the
    // folder's source rather than from `d` itself.
    folder.write(d);
    CfdiDocumentSource s = folder.source(d);
    // The result is tested for truth by every caller, and cErrorXML is printed when the build was
    // refused, so a refused build is reported before any rule is checked.
    return MAKEXML40(s);
  }
  // The foreign-trade rows of the stored document 000101, for an article of `fraccion`.
  void comercioExterior(const std::string& folio, const std::string& fraccion) {
    // The setting is switched on before any row is stored. The header row is keyed on serie A and
    // the given folio, and the article row and article record share the code ART-<fraccion>, which
    // is the code exportacion() puts on its line.
    foundation::ZSETAPPDATA("CFD_ComercioExterior11", "Si");
    folder.append("CFDComEx", {{"ALMACEN", ""},
                               {"SERIE", "A"},
                               {"FOLIO", folio},
                               {"TIPOOPERAC", "2"},
                               {"CERTORIGEN", "0"},
                               {"INCOTERM", "FOB"},
                               {"SUBDIVISIO", "0"}});
    folder.append("ArtComEx", {{"CODIGO", "ART-" + fraccion},
                               {"MARCA", "Acme"},
                               {"FRACARANC", fraccion},
                               {"UNIMEDIDA", "06"},
                               {"TIPOCAMBIO", 20}});
    // The catalog article the line refers to, with tax object 02 and product and unit keys that
    // the shipped catalogs must accept for the export case to pass.
    folder.addArticulo({.lExiste = true,
                        .cCodigo = "ART-" + fraccion,
                        .cDescrip = "Montacargas",
                        .cCveProSer = "24101500",
                        .cUniMedCve = "H87",
                        .cUniMedida = "Pieza",
                        .cObjImpSAT = "02"});
  }
  // Stores the foreign-trade rows for `folio`, then returns a one-line document for customer 00003
  // with use S01. Its single line is 3 units at 100 with one tax at rate 0, coded so that the
  // stored rows apply to it.
  Documento exportacion(const std::string& folio, const std::string& fraccion) {
    comercioExterior(folio, fraccion);
    Documento d;
    d.folio = folio;
    d.cliente = "00003";
    d.usoCfdi = "S01";
    d.lineas = {Linea{.codigo = "ART-" + fraccion,
                      .cantidad = "3",
                      .precio = "100",
                      .impuestos = {Impuesto{.tasa = "0.000000"}}}};
    return d;
  }

  // Shared by every case of a test; cases keep their rows apart by using distinct folios.
  CfdiFolder folder;
  noravik::testing::TempDir cache;
  // Members are built in declaration order, so `cache` exists before its path is read here. In
  // reverse order, the variable is restored before the directory is removed.
  noravik::testing::ScopedEnv cacheHome{"XDG_CACHE_HOME", cache.path().c_str()};
};

// Joins each fault as "rule: message" on its own line. An empty list gives "", so comparing with
// "" prints every fault when a check fails.
std::string listado(const std::vector<FaltaSat>& faltas) {
  std::string t;
  for (const auto& f : faltas) t += f.regla + ": " + f.mensaje + "\n";
  return t;
}

// Each case builds its document through a lambda given the fixture, so cases that need more stored
// rows (counter sale, Carta Porte, foreign trade) write them into this test's folder before the
// build.
TEST_F(ReglasSat, TheProgramsOwnDocumentsOfEveryKindPass) {
  struct Caso {
    const char* nombre;
    std::function<Documento(ReglasSat&)> documento;
  };
  const Caso casos[] = {
      {"contado", [](ReglasSat&) { return Documento{}; }},
      {"crédito",
       [](ReglasSat&) {
         Documento d;
         d.folio = "000111";
         d.condicion = "R";
         return d;
       }},
      {"retenciones, descuento y varias líneas",
       [](ReglasSat&) {
         Documento d;
         d.folio = "000112";
         // Three lines: one with a discount, one with a transfer and two withholdings, and one
         // exempt line whose single tax has factor 'E' and rate 0.
         d.lineas = {
             Linea{.cantidad = "3", .precio = "33.333333", .descuento = "10"},
             Linea{.cantidad = "2.5",
                   .precio = "1000",
                   .impuestos = {Impuesto{}, Impuesto{.traslRet = 'R', .clave = "001", .tasa = "0.100000"},
                                 Impuesto{.traslRet = 'R', .clave = "002", .tasa = "0.106667"}}},
             Linea{.impuestos = {Impuesto{.factor = 'E', .tasa = "0"}}, .exento = true}};
         return d;
       }},
      {"dólares",
       [](ReglasSat&) {
         Documento d;
         d.folio = "000113";
         d.moneda = "USD";
         d.tipoCambio = "17.5";
         return d;
       }},
      {"mostrador en sucursal",
       [](ReglasSat& t) {
         // A counter-sale row for the same serie and folio carries the buyer's name, which the
         // generic customer 00000 does not have.
         t.folder.append(
             "Mostrado",
             {{"ALMACEN", ""}, {"TIPO", "F"}, {"SERIE", "A"}, {"FOLIO", "000114"}, {"NOMBRE", "JUAN PÉREZ"}});
         Documento d;
         d.folio = "000114";
         d.cliente = "00000";
         d.usoCfdi = "";
         return d;
       }},
      {"nota de crédito",
       [](ReglasSat&) {
         Documento d;
         d.tipo = "E";
         d.relUuid = "8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C";
         d.relTipo = "01: Nota de crédito";
         return d;
       }},
      {"traslado",
       [](ReglasSat&) {
         Documento d;
         d.folio = "000115";
         d.tipo = "T";
         return d;
       }},
      {"traslado con Carta Porte",
       [](ReglasSat& t) {
         Documento d;
         d.tipo = "T";
         d.folio = "000102";
         // The document is stored before its Carta Porte rows are written; the builder later
         // stores it again.
         t.folder.write(d);
         t.folder.writeCartaPorte(d, false);
         return d;
       }},
      {"recibo de pago",
       [](ReglasSat&) {
         Documento d;
         d.tipo = "P";
         d.serie = "P";
         d.pagos = {Pago{}};
         return d;
       }},
      {"recibo en dólares de dos facturas, una en pesos",
       [](ReglasSat&) {
         Documento d;
         d.tipo = "P";
         d.serie = "P";
         d.folio = "000116";
         // At 17.5, the peso document's 2030 paid comes to 116 dollars and its base of 1750 to 100
         // dollars; 232 is twice 116.
         Pago p{.moneda = "USD", .tipoCambio = "17.5", .monto = "232"};
         p.documentos = {Pago::Documento{.moneda = "USD", .tipoCambio = "17.5"},
                         Pago::Documento{.uuid = "9A1B2C3D-4E5F-4A6B-8C7D-0E1F2A3B4C5D",
                                         .saldoAnt = "2030",
                                         .pagado = "2030",
                                         .base = "1750"}};
         d.pagos = {p};
         return d;
       }},
      {"traslado con Carta Porte de material peligroso",
       [](ReglasSat& t) {
         Documento d;
         d.tipo = "T";
         d.folio = "000117";
         t.folder.write(d);
         t.folder.writeCartaPorte(d, true);
         return d;
       }},
      {"traslado con Carta Porte marítima",
       [](ReglasSat& t) {
         Documento d;
         d.tipo = "T";
         d.folio = "000118";
         t.folder.write(d);
         t.folder.writeCartaPorte(d, false, "1500", "8E5c4a2b-1f3d-4c6e-9a7b-2d1e0f3a4b5c", "03");
         return d;
       }},
      {"comercio exterior", [](ReglasSat& t) { return t.exportacion("000103", "8427200100"); }},
  };
  // ASSERT_TRUE ends the whole test at the first case whose build is refused, so later cases are
  // not run; SCOPED_TRACE names the failing case.
  for (const Caso& caso : casos) {
    SCOPED_TRACE(caso.nombre);
    const Documento d = caso.documento(*this);
    const CfdiBuild b = build(d);
    ASSERT_TRUE(b) << b.cErrorXML;
    // Every case must pass both the rule check and the quick schema check. On a schema failure the
    // built voucher is printed indented.
    EXPECT_EQ(listado(revisaReglasSat(*b.xml)), "");
    EXPECT_EQ(listado(revisaEsquemaSat(*b.xml)), "") << b.xml->toString(true);
  }
}

// A voucher a provider would refuse: its stored rows, or (for what the program no longer builds) the
// built voucher altered as another program or an older version would have written it.
struct Rechazo {
  // Compared with FaltaSat::regla, as are campo and valor, so a case is met only by a fault
  // matching all three.
  const char* regla;
  const char* campo;                                   // the field the message names
  const char* valor;                                   // and its value
  // Runs before the build on a fresh Documento whose folio the loop has already set; it may also
  // change settings and stored rows.
  std::function<void(Documento&, CfdiFolder&)> datos;  // on a document of its own folio
  // Applied to the built voucher's root before checking; left null when the stored rows alone give
  // the fault.
  std::function<void(xml::Element)> altera = nullptr;
};

// The document's own customer (its key is the folio), a person by default.
void clienteCon(CfdiFolder& f, Documento& d, const testing::Fields& campos) {
  // The key drops the folio's first character, so folio 000201 gives customer 00201. Each case's
  // customer therefore has a key of its own.
  const std::string clave = d.folio.substr(1);
  testing::Fields all{{"CLAVE", clave},       {"NOMBRE", "JUAN PEREZ LOPEZ"}, {"RFC", "PELJ800101AB1"},
                      {"CODPOSTAL", "86991"}, {"REGFISCAL", "612"},           {"USOCFDI", "G03"}};
  // Given fields replace the defaults of the same name; a field given twice ends with its last
  // value.
  for (const auto& [k, v] : campos)
    for (auto& [k2, v2] : all)
      if (k2 == k) v2 = v;
  // Fields that are not among the defaults, such as NREGIDTRIB or RESFISCAL, are added after them.
  // A repeated one is added once, with its first value.
  for (const auto& [k, v] : campos) {
    bool dentro = false;
    for (const auto& [k2, v2] : all) dentro = dentro || k2 == k;
    if (!dentro) all.emplace_back(k, v);
  }
  f.addCliente(all);
  d.cliente = clave;
  // Cleared, so the receiver's use comes from the stored customer: the case storing USOCFDI Z99
  // expects Z99 in Receptor@UsoCFDI.
  d.usoCfdi = "";
}

TEST_F(ReglasSat, VouchersAProviderWouldRefuseAreRefusedWithTheRuleFieldAndValue) {
  // For cases whose fault comes only from `altera`: the stored rows stay those of the plain
  // default document.
  auto nada = [](Documento&, CfdiFolder&) {};
  // Builds an alteration that sets one attribute on the root, the Comprobante element.
  auto atributo = [](const char* nombre, const char* valor) {
    return [=](xml::Element c) { c.setAttribute(nombre, valor); };
  };
  const Rechazo casos[] = {
      // the receiver as stored
      {"receptor.regimen", "Receptor@RegimenFiscalReceptor", "",
       [](Documento& d, CfdiFolder& f) {
         clienteCon(f, d, {{"REGFISCAL", ""}});
       }},
      {"receptor.regimen", "Receptor@RegimenFiscalReceptor", "601",
       [](Documento& d, CfdiFolder& f) {
         clienteCon(f, d, {{"REGFISCAL", "601"}});
       }},
      {"receptor.regimen", "Receptor@RegimenFiscalReceptor", "999",
       [](Documento& d, CfdiFolder& f) {
         clienteCon(f, d, {{"REGFISCAL", "999"}});
       }},
      {"receptor.uso.regimen", "Receptor@UsoCFDI", "G03",
       [](Documento& d, CfdiFolder& f) {
         clienteCon(f, d, {{"REGFISCAL", "605"}});
       }},
      {"receptor.uso.persona", "Receptor@UsoCFDI", "D01",
       [](Documento& d, CfdiFolder& f) {
         // A twelve-character RFC, against the thirteen of the default customer, stored with use
         // D01, which the rule refuses under receptor.uso.persona.
         clienteCon(f, d, {{"RFC", "URE180429TM6"}, {"REGFISCAL", "601"}, {"USOCFDI", "D01"}});
       }},
      {"receptor.uso", "Receptor@UsoCFDI", "Z99",
       [](Documento& d, CfdiFolder& f) {
         clienteCon(f, d, {{"USOCFDI", "Z99"}});
       }},
      {"receptor.rfc", "Receptor@Rfc", "PELJ8001",
       [](Documento& d, CfdiFolder& f) {
         clienteCon(f, d, {{"RFC", "PELJ8001"}});
       }},
      {"receptor.nombre", "Receptor@Nombre", "",
       [](Documento& d, CfdiFolder& f) {
         clienteCon(f, d, {{"NOMBRE", ""}});
       }},
      {"receptor.cp", "Receptor@DomicilioFiscalReceptor", "8699",
       [](Documento& d, CfdiFolder& f) {
         clienteCon(f, d, {{"CODPOSTAL", "8699"}});
       }},
      {"receptor.generico.regimen", "Receptor@RegimenFiscalReceptor", "612",
       [](Documento& d, CfdiFolder& f) {
         clienteCon(f, d, {{"RFC", "XAXX010101000"}, {"CODPOSTAL", "42501"}, {"USOCFDI", "S01"}});
       }},
      {"receptor.generico.uso", "Receptor@UsoCFDI", "G03",
       [](Documento& d, CfdiFolder& f) {
         clienteCon(f, d, {{"RFC", "XAXX010101000"}, {"CODPOSTAL", "42501"}, {"REGFISCAL", "616"}});
       }},
      {"receptor.generico.cp", "Receptor@DomicilioFiscalReceptor", "86991",
       [](Documento& d, CfdiFolder& f) {
         // The generic RFC with postal code 86991, which differs from the 42501 the other
         // generic-receiver cases store and the loop restores as the company's code.
         clienteCon(f, d, {{"RFC", "XAXX010101000"}, {"REGFISCAL", "616"}, {"USOCFDI", "S01"}});
       }},
      {"receptor.generico.global", "Receptor@Nombre", "PUBLICO EN GENERAL",
       [](Documento& d, CfdiFolder&) {
         // The generic customer with no counter-sale row, so the voucher's receiver name is the
         // one the case expects to be refused.
         d.cliente = "00000";
         d.usoCfdi = "";
       }},
      {"receptor.extranjero", "Receptor@ResidenciaFiscal", "",
       [](Documento& d, CfdiFolder& f) {
         clienteCon(
             f, d,
             {{"RFC", "XEXX010101000"}, {"CODPOSTAL", "42501"}, {"REGFISCAL", "616"}, {"USOCFDI", "S01"}});
       }},
      {"receptor.extranjero", "Receptor@ResidenciaFiscal", "USA",
       [](Documento& d, CfdiFolder& f) {
         clienteCon(f, d, {{"NREGIDTRIB", "123456789"}, {"RESFISCAL", "USA"}});
       }},
      // the company
      {"emisor.regimen", "Emisor@RegimenFiscal", "612",
       [](Documento&, CfdiFolder&) {
         // The setting holds a key followed by a description; the fault's value is the key alone,
         // 612.
         foundation::ZSETAPPDATA("EMPRESA_RegimenFiscal", "612 Personas Físicas");
       }},
      {"comprobante.lugar", "Comprobante@LugarExpedicion", "4250",
       [](Documento&, CfdiFolder&) { foundation::ZSETAPPDATA("EMPRESA_CodigoPostal", "4250"); }},
      // the lines and their taxes
      {"concepto.prodserv", "Concepto 1 @ClaveProdServ", "0101010",
       [](Documento& d, CfdiFolder&) { d.lineas[0].cveProSer = "0101010"; }},
      {"concepto.unidad", "Concepto 1 @ClaveUnidad", "ZZ9",
       [](Documento& d, CfdiFolder&) { d.lineas[0].uniMedCve = "ZZ9"; }},
      {"concepto.objetoimp", "Concepto 1 @ObjetoImp", "02", nada,
       [](xml::Element c) {
         // Removes the first concept's taxes while its ObjetoImp stays 02. In libxml2 a node must
         // be unlinked before it is freed, and `imp` is not used afterwards.
         const xml::Element imp = c.findFirst("Concepto").findFirst("Impuestos");
         xmlUnlinkNode(imp.raw());
         xmlFreeNode(imp.raw());
       }},
      {"concepto.objetoimp", "Concepto 1 @ObjetoImp", "01", nada,
       [](xml::Element c) { c.findFirst("Concepto").setAttribute("ObjetoImp", "01"); }},
      {"concepto.tasa", "Concepto 1 Traslado@TasaOCuota", "0.150000",
       [](Documento& d, CfdiFolder&) { d.lineas[0].impuestos[0].tasa = "0.150000"; }},
      {"concepto.traslado", "Concepto 1 Traslado@Impuesto", "001",
       [](Documento& d, CfdiFolder&) { d.lineas[0].impuestos[0].clave = "001"; }},
      {"concepto.traslado.importe", "Concepto 1 Traslado@Importe", "20",
       [](Documento& d, CfdiFolder&) { d.lineas[0].impuestos[0].monto = "20"; }},
      {"concepto.retencion.importe", "Concepto 1 Retencion@Importe", "5",
       [](Documento& d, CfdiFolder&) {
         d.lineas[0].impuestos.push_back(
             Impuesto{.traslRet = 'R', .clave = "002", .tasa = "0.106667", .monto = "5"});
       }},
      {"concepto.tasa", "Concepto 1 Retencion@TasaOCuota", "0.400000",
       [](Documento& d, CfdiFolder&) {
         d.lineas[0].impuestos.push_back(Impuesto{.traslRet = 'R', .clave = "001", .tasa = "0.400000"});
       }},
      {"comprobante.moneda", "Comprobante@Moneda", "ZZZ",
       [](Documento& d, CfdiFolder&) { d.moneda = "ZZZ"; }},
      {"comprobante.relacion", "CfdiRelacionados@TipoRelacion", "99",
       [](Documento& d, CfdiFolder&) {
         d.tipo = "E";
         d.relUuid = "8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C";
         d.relTipo = "99: Otro";
       }},
      // what the program no longer writes
      {"comprobante.exportacion", "Comprobante@Exportacion", "", nada,
       [](xml::Element c) { xmlRemoveProp(xmlHasProp(c.raw(), BAD_CAST "Exportacion")); }},
      {"comprobante.exportacion", "Comprobante@Exportacion", "05", nada, atributo("Exportacion", "05")},
      {"comprobante.tipocambio", "Comprobante@TipoCambio", "17.50", nada, atributo("TipoCambio", "17.50")},
      {"comprobante.tipocambio", "Comprobante@TipoCambio", "",
       [](Documento& d, CfdiFolder&) {
         d.moneda = "USD";
         d.tipoCambio = "17.5";
       },
       [](xml::Element c) { xmlRemoveProp(xmlHasProp(c.raw(), BAD_CAST "TipoCambio")); }},
      {"comprobante.decimales", "Comprobante@Total", "116.000", nada, atributo("Total", "116.000")},
      {"comprobante.subtotal", "Comprobante@SubTotal", "110.00", nada, atributo("SubTotal", "110.00")},
      {"comprobante.total", "Comprobante@Total", "117.00", nada, atributo("Total", "117.00")},
      {"comprobante.descuento", "Comprobante@Descuento", "5.00", nada, atributo("Descuento", "5.00")},
      {"comprobante.ppd", "Comprobante@FormaPago", "01", nada,
       [](xml::Element c) {
         c.setAttribute("MetodoPago", "PPD");
         c.setAttribute("FormaPago", "01");
       }},
      {"concepto.importe", "Concepto 1 @Importe", "200.00", nada,
       [](xml::Element c) { c.findFirst("Concepto").setAttribute("Importe", "200.00"); }},
      {"concepto.cantidad", "Concepto 1 @Cantidad", "0", nada,
       [](xml::Element c) { c.findFirst("Concepto").setAttribute("Cantidad", "0"); }},
      {"impuestos.total", "Impuestos@TotalImpuestosTrasladados", "15.00", nada,
       [](xml::Element c) {
         // Only the root's direct children are searched, so the voucher-level Impuestos changes
         // and the concepts' own Impuestos stay as built.
         for (xml::Element e : c.children())
           if (e.localName() == "Impuestos") e.setAttribute("TotalImpuestosTrasladados", "15.00");
       }},
      {"comprobante.tipo", "Comprobante@FormaPago", "01", [](Documento& d, CfdiFolder&) { d.tipo = "T"; },
       atributo("FormaPago", "01")},
      // a transfer carries no amounts
      {"comprobante.tipo", "Comprobante@SubTotal", "100", [](Documento& d, CfdiFolder&) { d.tipo = "T"; },
       [](xml::Element c) {
         c.setAttribute("SubTotal", "100");
         c.setAttribute("Total", "100");
       }},
      // the voucher's base of a tax is its concepts' bases of that tax, factor and rate
      {"impuestos.traslado.base", "Impuestos/Traslado@Base 002|Tasa|0.16", "1150.01", nada,
       [](xml::Element c) {
         // Sets the base of the first voucher-level transfer, the one the field names by its key
         // 002|Tasa|0.16. That base then no longer equals the sum of the concepts' bases for that
         // tax, factor and rate.
         for (xml::Element e : c.children())
           if (e.localName() == "Impuestos") e.findFirst("Traslado").setAttribute("Base", "1150.01");
       }},
      // a figure no calculation holds is refused, naming it
      {"concepto.magnitud", "Concepto 1 @Cantidad", "1234567890123.000000", nada,
       [](xml::Element c) {
         // The product of these two is about 1.2 × 10^25, and the fault is expected to name the
         // quantity.
         xml::Element k = c.findFirst("Concepto");
         k.setAttribute("Cantidad", "1234567890123.000000");
         k.setAttribute("ValorUnitario", "9876543210987.000000");
       }},
      // the distance travelled is a destination's
      {"cartaporte.distancia", "Ubicacion 1 @DistanciaRecorrida", "10.00",
       [](Documento& d, CfdiFolder& f) {
         d.tipo = "T";
         f.write(d);
         f.writeCartaPorte(d, false);
       },
       [](xml::Element c) {
         xml::Element u = c.findFirst("Ubicacion");
         // A fatal assertion here returns only from the lambda; it confirms that the first
         // Ubicacion is the origin, where the distance is then set.
         ASSERT_EQ(u.attribute("TipoUbicacion"), "Origen");
         u.setAttribute("DistanciaRecorrida", "10.00");
       }},
  };
  // The first case gets folio 000201, so no case's stored rows share a folio with another's or
  // with the other tests' documents.
  int folio = 200;
  for (const Rechazo& caso : casos) {
    SCOPED_TRACE(std::string(caso.regla) + " " + caso.campo + " \"" + caso.valor + "\"");
    Documento d;
    d.folio = "000" + std::to_string(++folio);
    caso.datos(d, folder);
    const CfdiBuild b = build(d);
    // Restored right after each build, so the two company cases change only their own voucher;
    // 42501 is also the postal code the generic-receiver cases store.
    foundation::ZSETAPPDATA("EMPRESA_RegimenFiscal", "601 General de Ley Personas Morales");
    foundation::ZSETAPPDATA("EMPRESA_CodigoPostal", "42501");
    ASSERT_TRUE(b) << b.cErrorXML;
    if (caso.altera) caso.altera(b.xml->root());
    const std::vector<FaltaSat> faltas = revisaReglasSat(*b.xml);
    bool hallada = false;
    for (const FaltaSat& f : faltas)
      if (f.regla == caso.regla && f.campo == caso.campo && f.valor == caso.valor) {
        hallada = true;
        // The message must begin with the field and quoted value, as in `Receptor@Rfc "PELJ8001":
        // `. That prefix is 5 characters longer than field plus value, so the size check requires
        // at least 16 more characters of explanation.
        EXPECT_TRUE(f.mensaje.starts_with(f.campo + " \"" + f.valor + "\": ")) << f.mensaje;
        EXPECT_GT(f.mensaje.size(), f.campo.size() + f.valor.size() + 20) << f.mensaje;
      }
    EXPECT_TRUE(hallada) << listado(faltas);
    // The text the program shows for the faults must name the field too.
    EXPECT_NE(textoFaltasSat(faltas).find(caso.campo), std::string::npos);
  }
  EXPECT_GE(std::size(casos), 30u);
}

TEST_F(ReglasSat, ForeignTradeFractionMustBeInTheCatalog) {
  const CfdiBuild b = build(exportacion("000101", "8427200199"));
  ASSERT_TRUE(b) << b.cErrorXML;
  // 8427200199 differs from the 8427200100 that passes elsewhere, and it must be the only fault
  // found.
  const auto faltas = revisaReglasSat(*b.xml);
  ASSERT_EQ(faltas.size(), 1u) << listado(faltas);
  EXPECT_EQ(faltas[0].regla, "comercioexterior.fraccion");
  EXPECT_EQ(faltas[0].valor, "8427200199");
  // The builder marked the voucher as an export, so the refusal comes from the fraction alone.
  EXPECT_EQ(b.xml->root().attributeOr("Exportacion"), "02");
}

// A catalog that is not there lets its keys through; products and postal codes are checked for form.
TEST_F(ReglasSat, WithoutCatalogsOnlyTheFormOfTheLargeOnesIsChecked) {
  // A directory under the temporary cache, used without being created, so no catalog file is found
  // there.
  foundation::ZSETAPPDATA("DIR_CATSAT", (cache.path() / "vacio").string() + "/");
  Documento d;
  d.lineas[0].uniMedCve = "ZZ9";
  d.lineas[0].cveProSer = "0101010";
  const CfdiBuild b = build(d);
  ASSERT_TRUE(b) << b.cErrorXML;
  const auto faltas = revisaReglasSat(*b.xml);
  // The unknown unit ZZ9 passes because its catalog is absent, while the seven-digit product key
  // 0101010 is still refused.
  ASSERT_EQ(faltas.size(), 1u) << listado(faltas);
  EXPECT_EQ(faltas[0].regla, "concepto.prodserv");
}

// The schema check before sealing looks the catalogs' keys up rather than having libxml2 compare them
// one by one; it must refuse exactly what libxml2 refuses over the schemas as published, for the same
// fields and values, in the same order (its words may be clearer: it names the catalog). Each voucher
// below is changed in one place (or two) and checked both ways; valid vouchers and changes the schema
// accepts pass both ways.
TEST_F(ReglasSat, TheQuickSchemaCheckRefusesWhatThePublishedSchemasRefuse) {
  // Four vouchers that must pass both checks: an invoice, a payment receipt, a transfer with a
  // hazardous Carta Porte, and an export. Their order is the index Caso::vale uses.
  Documento factura;
  factura.folio = "000501";
  Documento recibo;
  recibo.tipo = "P";
  recibo.serie = "P";
  recibo.folio = "000502";
  recibo.pagos = {Pago{}};
  Documento traslado;
  traslado.tipo = "T";
  traslado.folio = "000503";
  folder.write(traslado);
  folder.writeCartaPorte(traslado, true);
  const Documento exporta = exportacion("000504", "8427200100");
  const CfdiBuild vales[] = {build(factura), build(recibo), build(traslado), build(exporta)};
  for (const CfdiBuild& b : vales) {
    ASSERT_TRUE(b) << b.cErrorXML;
    // A valid voucher must give no fault under either check, so later differences come only from
    // each case's changes.
    EXPECT_EQ(listado(revisaEsquemaSatPublicado(*b.xml)), "");
    EXPECT_EQ(listado(revisaEsquemaSat(*b.xml)), "");
  }
  struct Cambio {
    const char* nodo;
    const char* atributo;
    // A present but empty value, as in the Moneda "" case, differs from nullptr, which removes the
    // attribute.
    const char* valor;  // nullptr: the attribute taken out
  };
  struct Caso {
    int vale;  // 0 invoice, 1 receipt, 2 Carta Porte, 3 foreign trade
    std::vector<Cambio> cambios;
    // Only cases marked true expect libxml2 to accept the voucher.
    bool valido = false;
    // Catalogs of tens of thousands of keys: libxml2's report lists every key, which costs minutes
    // under the sanitizers, so only the quick check runs, and must report this.
    const char* reporte = nullptr;
  };
  const Caso casos[] = {
      // catalog keys the SAT does not have, in the voucher and in every complement
      {0, {{"Concepto", "ClaveUnidad", "ZZ9"}}},
      {0, {{"Concepto", "ClaveUnidad", "h87"}}},
      {0, {{"Comprobante", "Moneda", "MXP"}}},
      {0, {{"Comprobante", "FormaPago", "00"}}},
      {0, {{"Receptor", "UsoCFDI", "G99"}}},
      {0, {{"Emisor", "RegimenFiscal", "600"}}},
      {0, {{"Traslado", "Impuesto", "004"}}},
      {0, {{"Concepto", "ObjetoImp", "9"}}},
      {0, {{"Comprobante", "Moneda", ""}}},
      {1, {{"Pago", "FormaDePagoP", "99x"}}},
      {1, {{"Pago", "MonedaP", "ZZZ"}}},
      {1, {{"DoctoRelacionado", "ObjetoImpDR", "09"}}},
      {2, {{"Mercancia", "BienesTransp", "99999999"}}, false,
       "esquema.cartaporte Mercancia@BienesTransp \"99999999\"\n"},
      {2, {{"Mercancia", "CveMaterialPeligroso", "0000"}}},
      {2, {{"Mercancia", "Embalaje", "ZZ"}}},
      {2, {{"IdentificacionVehicular", "ConfigVehicular", "ZZ9"}}},
      {2, {{"Autotransporte", "PermSCT", "TPXX99"}}},
      {2, {{"Mercancias", "UnidadPeso", "LBR9"}}},
      {3, {{"Mercancia", "FraccionArancelaria", "0000000000"}}, false,
       "esquema.comercioexterior Mercancia@FraccionArancelaria \"0000000000\"\n"},
      {3, {{"ComercioExterior", "Incoterm", "ZZZ"}}},
      {3, {{"Receptor", "UsoCFDI", "ZZZ"}}},
      // the rest of the schema, which libxml2 still checks
      {0, {{"Concepto", "ClaveProdServ", "1234"}}},
      {0, {{"Comprobante", "LugarExpedicion", "4250"}}},
      {0, {{"Comprobante", "Total", "1.2.3"}}},
      {0, {{"Comprobante", "Moneda", nullptr}}},
      {2, {{"IdentificacionVehicular", "PlacaVM", "AB"}}},
      // two faults, the catalog's after the other's in the document
      {0, {{"Comprobante", "Total", "1.2.3"}, {"Concepto", "ClaveUnidad", "ZZ9"}}},
      {0, {{"Concepto", "ClaveUnidad", "ZZ9"}, {"Traslado", "TasaOCuota", "abc"}}},
      // what the schemas accept: the key with blanks around it, as the schema collapses them
      {0, {{"Concepto", "ClaveUnidad", " H87\t"}}, true},
      {0, {{"Comprobante", "Moneda", "USD"}}, true},
      {2, {{"Mercancia", "Embalaje", "4H2"}}, true},
  };
  for (const Caso& caso : casos) {
    // Each case re-parses the built voucher from its text, so one case's changes never reach the
    // next.
    xml::Document doc = xml::Document::parse(vales[caso.vale].xml->toString());
    std::string que;
    for (const Cambio& c : caso.cambios) {
      // Comprobante means the root; any other name takes the first element of that name that
      // findFirst returns.
      xml::Element e = c.nodo == std::string("Comprobante") ? doc.root() : doc.root().findFirst(c.nodo);
      // A fatal failure here ends the test, since a change that cannot be applied would test
      // nothing.
      ASSERT_TRUE(e) << c.nodo;
      if (c.valor)
        e.setAttribute(c.atributo, c.valor);
      else
        xmlRemoveProp(xmlHasProp(e.raw(), BAD_CAST c.atributo));
      que += std::string(c.nodo) + "@" + c.atributo + "=" + (c.valor ? c.valor : "(nada)") + " ";
    }
    SCOPED_TRACE(que);
    // Faults are compared on rule, field and value only, so the two checks may word their messages
    // differently.
    const auto donde = [](const std::vector<FaltaSat>& faltas) {
      std::string t;
      for (const FaltaSat& f : faltas) t += f.regla + " " + f.campo + " \"" + f.valor + "\"\n";
      return t;
    };
    if (caso.reporte) {
      // Only the quick check runs for the large catalogs, and its report must be exactly this one
      // line.
      EXPECT_EQ(donde(revisaEsquemaSat(doc)), caso.reporte);
      continue;
    }
    const std::vector<FaltaSat> publicado = revisaEsquemaSatPublicado(doc);
    // The published schemas must refuse exactly the vouchers not marked valid.
    EXPECT_EQ(publicado.empty(), caso.valido) << listado(publicado);
    // Both checks must give the same faults in the same order, so a second fault is matched by its
    // position too.
    EXPECT_EQ(donde(revisaEsquemaSat(doc)), donde(publicado));
  }
}

}  // namespace
}  // namespace noravik::cfdi_xml
