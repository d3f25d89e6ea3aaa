// The cadena original built by the walk read from the SAT's stylesheets equals, byte for byte, the one
// the stylesheet engine gives, and hands back to the engine what it does not know.
#include "cfdi_services/cadena_nativa.h"

#include <gtest/gtest.h>

#include <functional>

#include "cfdi_fixture.h"
#include "cfdi_services/cadena_original.h"
#include "cfdi_xml/cfdi40_builder.h"
#include "foundation/settings/appdata.h"
#include "test_support.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::sourceDir;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// Name of the voucher stylesheet under test. The same name keys both the engine's compiled sheet
// and the native walk that CadenaOriginal holds.
const char* kSheet = "cadenaoriginal_4_0.xslt";

// Stylesheets are read from the source tree, so these tests follow whatever sheets are shipped
// there. The last test copies them elsewhere before editing them.
fs::path shippedStylesheets() {
  return sourceDir() / "resources" / "xslt";
}

// Throws instead of returning null, so a sheet that gets no walk fails the test with its name
// rather than crashing. The returned reference points into `cadenas`, which must outlive it.
const CadenaNativa& walkOf(CadenaOriginal& cadenas, const std::string& sheet) {
  const CadenaNativa* w = cadenas.walk(sheet);
  if (!w) throw std::runtime_error("no native walk for " + sheet);
  return *w;
}

// A voucher that does not parse throws with the parser's message and the whole text, so a bad
// literal in a case is reported with its content.
xslt::XmlDocument parsed(const std::string& text) {
  xslt::ParseError error;
  auto doc = xslt::XmlDocument::parse(text, error);
  if (!doc) throw std::runtime_error("unreadable voucher: " + error.message + "\n" + text);
  return *doc;
}

// The opening of the root element is left unclosed and ends in a space: voucher() appends the
// case's root attributes and then ">". The prefix x on urn:x marks elements and attributes outside
// the voucher's namespaces.
const std::string kOpen =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" xmlns:pago20="http://www.sat.gob.mx/Pagos20" )"
    R"(xmlns:x="urn:x" )";
const std::string kEmisor =
    R"(<cfdi:Emisor Rfc="EKU9003173C9" Nombre="ESCUELA KEMPER URGATE" RegimenFiscal="601"/>)";

// For example, voucher("", "") gives a root with only its namespace declarations and no content,
// which is one of the cases below.
std::string voucher(const std::string& attrs, const std::string& body) {
  return kOpen + attrs + ">" + body + "</cfdi:Comprobante>";
}

// Each case is checked three ways. The walk must give a cadena, that cadena must equal the
// engine's transform of the same document, and CadenaOriginal::transform must return that same
// text.
TEST(CadenaNativa, EqualsTheStylesheetOnEveryNodeAndValue) {
  CadenaOriginal cadenas(shippedStylesheets());
  const xslt::Stylesheet& sheet = cadenas.stylesheet(kSheet);
  const CadenaNativa& walk = walkOf(cadenas, kSheet);
  // One line with two tax blocks, a part between them and an empty line complement. It is reused
  // in the cases that put lines among other content.
  const std::string concepto =
      R"(<cfdi:Concepto ClaveProdServ="01010101" Cantidad="1" ClaveUnidad="H87" Descripcion="Uno" ValorUnitario="1" Importe="1" ObjetoImp="02">)"
      R"(<cfdi:Impuestos><cfdi:Retenciones><cfdi:Retencion Base="1" Impuesto="001" TipoFactor="Tasa" TasaOCuota="0.1" Importe="0.1"/></cfdi:Retenciones></cfdi:Impuestos>)"
      R"(<cfdi:Parte ClaveProdServ="1" Cantidad="2" Descripcion="p"/>)"
      R"(<cfdi:Impuestos><cfdi:Traslados><cfdi:Traslado Base="1" Impuesto="002" TipoFactor="Exento"/></cfdi:Traslados></cfdi:Impuestos>)"
      R"(<cfdi:ComplementoConcepto/></cfdi:Concepto>)";
  // The first two cases are samples the walk writes itself from what it read in the stylesheet,
  // with every attribute or only the required ones. The rest are written by hand to reach blanks,
  // namespaces, order, repetition and content the sheet does not read.
  const struct {
    const char* what;
    std::string xml;
  } cases[] = {
      {"every element with every attribute, children out of the stylesheet's order", walk.muestra(true)},
      {"every element with only its required attributes", walk.muestra(false)},
      {"no attribute and no child at all", voucher("", "")},
      {"required and optional attributes present but empty",
       voucher(R"(Version="" Serie="" Folio="  ")", kEmisor)},
      {"blanks of every kind: written, referenced, leading, trailing, in runs",
       voucher("Version=\"\t4.0\n\" Serie=\" A \r\n B\" Folio=\"&#9;1&#10;&#13;2&#32;&#32;\"",
               "<cfdi:Emisor Rfc=\"A\" Nombre=\"\n  Ñandú   &amp; Cía.\t\tS.A. \" RegimenFiscal=\"601\"/>")},
      {"a no-break space and other non-ASCII text stay as they are",
       voucher(R"(Version="4.0" Serie=" Año€ ")", "<cfdi:Emisor Nombre=\"a\u00a0\u00a0b\u2003c\"/>")},
      {"an attribute of the same name in another namespace is not the voucher's",
       voucher(R"(x:Serie="no" Version="4.0" x:Folio="no")", R"(<cfdi:Emisor x:Rfc="no" Nombre="n"/>)")},
      {"text, comments and instructions between the elements",
       voucher(R"(Version="4.0")", "texto<!-- c -->" + kEmisor + "<?pi x?>más<cfdi:Conceptos>t" + concepto +
                                       "</cfdi:Conceptos><cfdi:Complemento>t</cfdi:Complemento>")},
      {"several tax blocks and parts in one line, an empty line complement",
       voucher(R"(Version="4.0")", "<cfdi:Conceptos>" + concepto + concepto + "</cfdi:Conceptos>")},
      {"repeated elements of the voucher",
       voucher(R"(Version="4.0")",
               kEmisor + kEmisor + "<cfdi:Impuestos/><cfdi:Impuestos TotalImpuestosTrasladados=\"1\"/>")},
      {"an addenda with anything inside",
       voucher(R"(Version="4.0")",
               "<cfdi:Addenda><x:y Version=\"1\">z</x:y><cfdi:Emisor Rfc=\"no\"/></cfdi:Addenda>")},
      {"a payment with no documents, taxes or totals",
       voucher(
           R"(Version="4.0")",
           R"(<cfdi:Complemento><pago20:Pagos Version="2.0"><pago20:Pago Monto="1"/><pago20:Pago><pago20:ImpuestosP/></pago20:Pago></pago20:Pagos></cfdi:Complemento>)")},
      {"local taxes, withheld and transferred, written in another order",
       voucher(
           R"(Version="4.0")",
           R"(<cfdi:Complemento><implocal:ImpuestosLocales xmlns:implocal="http://www.sat.gob.mx/implocal" version="1.0" TotaldeRetenciones="0" TotaldeTraslados=" 3.00">)"
           R"(<implocal:TrasladosLocales ImpLocTrasladado="ISH" TasadeTraslado="3" Importe="3.00"/><implocal:RetencionesLocales ImpLocRetenido="Obra" TasadeRetencion="5" Importe="1"/>)"
           R"(<implocal:TrasladosLocales ImpLocTrasladado="Otro" TasadeTraslado="1" Importe="1"/></implocal:ImpuestosLocales></cfdi:Complemento>)")},
      {"electoral data, fiscal legends and a student in a line",
       voucher(
           R"(Version="4.0")",
           R"(<cfdi:Conceptos><cfdi:Concepto ClaveProdServ="86121500"><cfdi:ComplementoConcepto><iedu:instEducativas xmlns:iedu="http://www.sat.gob.mx/iedu" version="1.0" nombreAlumno="Ana  Ruiz" CURP="X" nivelEducativo="Primaria" autRVOE="1"/></cfdi:ComplementoConcepto></cfdi:Concepto></cfdi:Conceptos>)"
           R"(<cfdi:Complemento><leyendasFisc:LeyendasFiscales xmlns:leyendasFisc="http://www.sat.gob.mx/leyendasFiscales" version="1.0"><leyendasFisc:Leyenda textoLeyenda="Uno" norma=""/><leyendasFisc:Leyenda disposicionFiscal="LISR" textoLeyenda="Dos"/></leyendasFisc:LeyendasFiscales>)"
           R"(<ine:INE xmlns:ine="http://www.sat.gob.mx/ine" Version="1.1" TipoProceso="Ordinario" TipoComite="Ejecutivo Nacional"><ine:Entidad ClaveEntidad="JAL" Ambito="Local"><ine:Contabilidad IdContabilidad="1"/><ine:Contabilidad IdContabilidad="2"/></ine:Entidad><ine:Entidad ClaveEntidad="COL"/></ine:INE></cfdi:Complemento>)")},
      {"parts and customs data at any depth of a line",
       voucher(
           R"(Version="4.0")",
           R"(<cfdi:Conceptos><cfdi:Concepto ClaveProdServ="1"><cfdi:CuentaPredial Numero="1"><cfdi:Parte ClaveProdServ="2"><cfdi:InformacionAduanera NumeroPedimento="a"/><x:y><cfdi:InformacionAduanera NumeroPedimento="b"/></x:y></cfdi:Parte></cfdi:CuentaPredial>)"
           R"(<cfdi:Parte ClaveProdServ="3"><cfdi:Parte ClaveProdServ="4"/></cfdi:Parte></cfdi:Concepto></cfdi:Conceptos>)")},
      {"elements the stylesheet does not read",
       voucher(
           R"(Version="4.0")",
           R"(<cfdi:Emisor Rfc="A"><cfdi:Domicilio Calle="x"/>texto</cfdi:Emisor><x:z>texto</x:z>)"
           R"(<cfdi:Complemento><pago20:Pagos Version="2.0"><pago20:Pago Monto="1"><pago20:Otro>t</pago20:Otro></pago20:Pago></pago20:Pagos></cfdi:Complemento>)")},
      {"a root that is not a voucher of this version",
       R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" Version="3.3"/>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    xslt::XmlDocument doc = parsed(c.xml);
    std::optional<std::string> native = walk.cadena(doc);
    // Every case here must be handled natively, including the version 3.3 root. A nullopt would
    // mean the walk gave up on a document it is expected to take.
    ASSERT_TRUE(native.has_value());
    EXPECT_EQ(*native, sheet.transform(doc));
    EXPECT_EQ(cadenas.transform(kSheet, doc), *native);
  }
}

// The opposite side: for each body the walk must answer nullopt, yet CadenaOriginal::transform
// must still equal the engine's output. So a document the walk declines is handed to the
// stylesheet.
TEST(CadenaNativa, LeavesToTheStylesheetWhatItDoesNotKnow) {
  CadenaOriginal cadenas(shippedStylesheets());
  const xslt::Stylesheet& sheet = cadenas.stylesheet(kSheet);
  const CadenaNativa& walk = walkOf(cadenas, kSheet);
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"an element of another namespace in the complement",
       R"(<cfdi:Complemento><x:Pagos>texto</x:Pagos></cfdi:Complemento>)"},
      {"an unknown element in the complement of a line",
       R"(<cfdi:Conceptos><cfdi:Concepto><cfdi:ComplementoConcepto><x:a>texto</x:a></cfdi:ComplementoConcepto></cfdi:Concepto></cfdi:Conceptos>)"},
      {"a complement whose stylesheet reads the text of its elements",
       R"(<cfdi:Complemento><detallista:detallista xmlns:detallista="http://www.sat.gob.mx/detallista" documentStructureVersion="AMC8.1"><detallista:buyer><detallista:gln>1</detallista:gln></detallista:buyer></detallista:detallista></cfdi:Complemento>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each body follows a plain issuer, so the only thing the walk cannot take is the case's own
    // content.
    xslt::XmlDocument doc = parsed(voucher(R"(Version="4.0")", kEmisor + c.body));
    EXPECT_FALSE(walk.cadena(doc).has_value());
    EXPECT_EQ(cadenas.transform(kSheet, doc), sheet.transform(doc));
  }
}

// The vouchers the program builds, with the complements it writes, have their cadena built by the
// walk, equal to the engine's.
TEST(CadenaNativa, BuildsTheCadenaOfTheVouchersTheProgramBuilds) {
  using cfdi_xml::testing::Documento;
  using cfdi_xml::testing::Impuesto;
  using cfdi_xml::testing::Linea;
  using cfdi_xml::testing::Pago;
  // The catalog directory is set, with its trailing slash, before any voucher is built from the
  // fixture's folder.
  foundation::ZSETAPPDATA("DIR_CATSAT", (sourceDir() / "resources" / "catsat").string() + "/");
  CadenaOriginal cadenas(shippedStylesheets());
  const CadenaNativa& walk = walkOf(cadenas, kSheet);
  const xslt::Stylesheet& sheet = cadenas.stylesheet(kSheet);
  cfdi_xml::testing::CfdiFolder folder;
  Documento factura;
  factura.folio = "000112";
  // The lines reach the tax forms the builder writes: a discounted line, a line with a default
  // transfer plus a withholding, and an exempt line whose tax has factor E and rate 0.
  factura.lineas = {
      Linea{.cantidad = "3", .precio = "33.333333", .descuento = "10"},
      Linea{.impuestos = {Impuesto{}, Impuesto{.traslRet = 'R', .clave = "001", .tasa = "0.100000"}}},
      Linea{.impuestos = {Impuesto{.factor = 'E', .tasa = "0"}}, .exento = true}};
  Documento recibo;
  recibo.tipo = "P";
  recibo.serie = "P";
  recibo.pagos = {Pago{.moneda = "USD", .tipoCambio = "17.5", .monto = "232"}};
  // Two transfer vouchers with different folios. Only `peligroso` gets the dangerous-goods form of
  // the carriage complement in the loop below.
  Documento traslado, peligroso;
  traslado.tipo = peligroso.tipo = "T";
  traslado.folio = "000102";
  peligroso.folio = "000117";
  for (Documento* d : {&factura, &recibo, &traslado, &peligroso}) {
    SCOPED_TRACE(d->folio);
    folder.write(*d);
    // Only transfer vouchers get a carriage complement, and the second argument is true only for
    // `peligroso`.
    if (d->tipo == "T") folder.writeCartaPorte(*d, d == &peligroso);
    cfdi_xml::CfdiDocumentSource source = folder.source(*d);
    cfdi_xml::CfdiBuild b = cfdi_xml::MAKEXML40(source);
    // On a failed build the builder's error text is printed with the failure.
    ASSERT_TRUE(b) << b.cErrorXML;
    // The built tree is moved into the document, so `b.xml` is not used after this point.
    auto doc = xslt::XmlDocument::adopt(std::move(*b.xml));
    ASSERT_TRUE(doc.has_value());
    const std::optional<std::string> native = walk.cadena(*doc);
    ASSERT_TRUE(native.has_value());
    EXPECT_EQ(*native, sheet.transform(*doc));
  }
}

// Every complement the program writes, and the stamp, have their cadena built by the walk.
TEST(CadenaNativa, KnowsEveryComplementTheProgramWritesAndTheStamp) {
  CadenaOriginal cadenas(shippedStylesheets());
  const CadenaNativa& walk = walkOf(cadenas, kSheet);
  // Namespace URI and local name of each complement the program writes; knows() must report every
  // pair.
  const std::pair<const char*, const char*> written[] = {
      {"http://www.sat.gob.mx/Pagos20", "Pagos"},
      {"http://www.sat.gob.mx/CartaPorte31", "CartaPorte"},
      {"http://www.sat.gob.mx/ComercioExterior11", "ComercioExterior"},
      {"http://www.sat.gob.mx/ine", "INE"},
      {"http://www.sat.gob.mx/leyendasFiscales", "LeyendasFiscales"},
      {"http://www.sat.gob.mx/implocal", "ImpuestosLocales"},
      {"http://www.sat.gob.mx/iedu", "instEducativas"},
  };
  for (const auto& [uri, name] : written) EXPECT_TRUE(walk.knows(uri, name)) << uri;

  // The stamp's cadena comes from its own stylesheet, chosen by stamp version, and that sheet has
  // a walk of its own.
  const std::string stamp = CadenaOriginal::stylesheetForStampVersion("1.1");
  const CadenaNativa& tfd = walkOf(cadenas, stamp);
  const xslt::Stylesheet& sheet = cadenas.stylesheet(stamp);
  // Two samples written by the stamp's walk, plus one hand-written stamp. That stamp has an empty
  // legend, a UUID with blanks around it, and a line feed written as a character reference inside
  // the seal.
  for (const std::string& xml :
       {tfd.muestra(true), tfd.muestra(false),
        std::string(R"(<tfd:TimbreFiscalDigital xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" )"
                    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" Version="1.1" Leyenda="" )"
                    R"(UUID=" 5FB2822E-396D-4725-8521-CDC4BDD20CCF " SelloCFD="a&#10;b"/>)")}) {
    xslt::XmlDocument doc = parsed(xml);
    // cadena() is called again on the next line, so the same document must give the same answer
    // twice.
    ASSERT_TRUE(tfd.cadena(doc).has_value()) << xml;
    EXPECT_EQ(*tfd.cadena(doc), sheet.transform(doc)) << xml;
  }
}

// A stylesheet other than the shipped one: a new order is followed, a changed way of writing a value
// leaves the whole stylesheet to the engine, and a template written with forms the walk does not
// follow leaves only the documents that reach it.
TEST(CadenaNativa, FollowsAChangedStylesheetOrLeavesItToTheEngine) {
  // The two select expressions whose places in the voucher template the first case swaps.
  const std::string serie = R"(select="./@Serie")", folio = R"(select="./@Folio")";
  const struct {
    const char* what;
    const char* file;
    // `change` edits the text of `file` in a copy of the shipped sheets. `native` says whether
    // CadenaOriginal still builds a walk for the main sheet. `emisorNative` says whether that walk
    // still takes a voucher with an issuer.
    std::function<void(std::string&)> change;
    bool native;
    bool emisorNative;
  } cases[] = {
      {"the series after the folio", kSheet,
       [&](std::string& t) {
         // Both expressions have the same length, so swapping them in place keeps the other
         // position valid whichever comes first. If either text were missing, replace would throw
         // std::out_of_range.
         const size_t s = t.find(serie), f = t.find(folio);
         t.replace(f, folio.size(), serie).replace(s, serie.size(), folio);
       },
       true, true},
      {"a required value written after a colon", "utilerias.xslt",
       [](std::string& t) {
         // 26 is the length of the searched text, so exactly that text is replaced, turning the
         // pipe after the parameter into a colon. The walk cannot follow this change, so the whole
         // sheet is left to the engine.
         t.replace(t.find("<xsl:param name=\"valor\"/>|"), 26, "<xsl:param name=\"valor\"/>:");
       },
       false, false},
      {"the issuer's name through xsl:value-of", kSheet,
       [](std::string& t) {
         const std::string at = R"(<xsl:template match="cfdi:Emisor">)";
         // The value-of is inserted right after the issuer template's opening tag. The walk keeps
         // the sheet but gives up on documents that reach this template.
         t.replace(t.find(at), at.size(), at + R"(<xsl:value-of select="./@Nombre"/>)");
       },
       true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every shipped sheet is copied, not only the edited one, so sheets the main one includes are
    // found next to it.
    TempDir tmp;
    for (const auto& e : fs::directory_iterator(shippedStylesheets()))
      fs::copy_file(e.path(), tmp / e.path().filename().string());
    std::string text = readFile(tmp / c.file);
    c.change(text);
    writeFile(tmp / c.file, text);

    // A fresh CadenaOriginal reads the edited copies in the temporary directory.
    CadenaOriginal cadenas(tmp.path());
    EXPECT_EQ(cadenas.native(kSheet), c.native);
    const xslt::Stylesheet& sheet = cadenas.stylesheet(kSheet);
    // Two vouchers: one with no content, which never reaches the Emisor template, and one with an
    // issuer, which does.
    for (const std::string& body : {std::string(), kEmisor}) {
      xslt::XmlDocument doc = parsed(voucher(R"(Version="4.0" Serie="A" Folio="7")", body));
      // Whatever the walk does, the result through CadenaOriginal equals the engine's.
      EXPECT_EQ(cadenas.transform(kSheet, doc), sheet.transform(doc));
      if (c.native) {
        // walk() is dereferenced only when the case expects a walk. An empty body is always taken;
        // the issuer body is taken only when its template keeps forms the walk follows.
        EXPECT_EQ(cadenas.walk(kSheet)->cadena(doc).has_value(), body.empty() || c.emisorNative);
      }
    }
  }
}

}  // namespace
}  // namespace noravik::cfdi_services
