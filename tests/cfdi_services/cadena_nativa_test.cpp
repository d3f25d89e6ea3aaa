// The cadena original built by walking the voucher equals, byte for byte, the one the SAT's
// stylesheet gives through the stylesheet engine, and hands back to the engine what it does not know.
#include "cfdi_services/cadena_nativa.h"

#include <gtest/gtest.h>

#include "cfdi_services/cadena_original.h"
#include "test_support.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::sourceDir;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

const char* kSheet = "cadenaoriginal_4_0.xslt";

fs::path shippedStylesheets() {
  return sourceDir() / "resources" / "xslt";
}

xslt::XmlDocument parsed(const std::string& text) {
  xslt::ParseError error;
  auto doc = xslt::XmlDocument::parse(text, error);
  if (!doc) throw std::runtime_error("unreadable voucher: " + error.message + "\n" + text);
  return *doc;
}

const std::string kOpen =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" xmlns:pago20="http://www.sat.gob.mx/Pagos20" )"
    R"(xmlns:x="urn:x" )";
const std::string kEmisor =
    R"(<cfdi:Emisor Rfc="EKU9003173C9" Nombre="ESCUELA KEMPER URGATE" RegimenFiscal="601"/>)";

std::string voucher(const std::string& attrs, const std::string& body) {
  return kOpen + attrs + ">" + body + "</cfdi:Comprobante>";
}

TEST(CadenaNativa, EqualsTheStylesheetOnEveryNodeAndValue) {
  CadenaOriginal cadenas(shippedStylesheets());
  const xslt::Stylesheet& sheet = cadenas.stylesheet(kSheet);
  ASSERT_TRUE(cadenas.native(kSheet));
  const std::string concepto =
      R"(<cfdi:Concepto ClaveProdServ="01010101" Cantidad="1" ClaveUnidad="H87" Descripcion="Uno" ValorUnitario="1" Importe="1" ObjetoImp="02">)"
      R"(<cfdi:Impuestos><cfdi:Retenciones><cfdi:Retencion Base="1" Impuesto="001" TipoFactor="Tasa" TasaOCuota="0.1" Importe="0.1"/></cfdi:Retenciones></cfdi:Impuestos>)"
      R"(<cfdi:Parte ClaveProdServ="1" Cantidad="2" Descripcion="p"/>)"
      R"(<cfdi:Impuestos><cfdi:Traslados><cfdi:Traslado Base="1" Impuesto="002" TipoFactor="Exento"/></cfdi:Traslados></cfdi:Impuestos>)"
      R"(<cfdi:ComplementoConcepto/></cfdi:Concepto>)";
  const struct {
    const char* what;
    std::string xml;
  } cases[] = {
      {"every element with every attribute, children out of the stylesheet's order",
       comprobanteMuestra40(true)},
      {"every element with only its required attributes", comprobanteMuestra40(false)},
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
      {"a root that is not a voucher of this version",
       R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" Version="3.3"/>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    xslt::XmlDocument doc = parsed(c.xml);
    std::optional<std::string> native = cadenaNativa40(doc);
    ASSERT_TRUE(native.has_value());
    EXPECT_EQ(*native, sheet.transform(doc));
    EXPECT_EQ(cadenas.transform(kSheet, doc), *native);
  }
}

TEST(CadenaNativa, LeavesToTheStylesheetWhatItDoesNotKnow) {
  CadenaOriginal cadenas(shippedStylesheets());
  const xslt::Stylesheet& sheet = cadenas.stylesheet(kSheet);
  const struct {
    const char* what;
    std::string body;
  } cases[] = {
      {"another complement",
       R"(<cfdi:Complemento><implocal:ImpuestosLocales xmlns:implocal="http://www.sat.gob.mx/implocal" version="1.0" TotaldeRetenciones="0" TotaldeTraslados="1"><implocal:TrasladosLocales ImpLocTrasladado="ISH" TasadeTraslado="3" Importe="1"/></implocal:ImpuestosLocales></cfdi:Complemento>)"},
      {"an element of another namespace in the complement",
       R"(<cfdi:Complemento><x:Pagos>texto</x:Pagos></cfdi:Complemento>)"},
      {"a complement of a line",
       R"(<cfdi:Conceptos><cfdi:Concepto><cfdi:ComplementoConcepto><x:a>texto</x:a></cfdi:ComplementoConcepto></cfdi:Concepto></cfdi:Conceptos>)"},
      {"a part nested where the voucher has none",
       R"(<cfdi:Conceptos><cfdi:Concepto><cfdi:CuentaPredial Numero="1"><cfdi:Parte ClaveProdServ="1"/></cfdi:CuentaPredial></cfdi:Concepto></cfdi:Conceptos>)"},
      {"an element the voucher does not have",
       R"(<cfdi:Emisor Rfc="A"><cfdi:Domicilio Calle="x"/></cfdi:Emisor>)"},
      {"an unknown element in a payment",
       R"(<cfdi:Complemento><pago20:Pagos Version="2.0"><pago20:Pago><pago20:Otro/></pago20:Pago></pago20:Pagos></cfdi:Complemento>)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    xslt::XmlDocument doc = parsed(voucher(R"(Version="4.0")", kEmisor + c.body));
    EXPECT_FALSE(cadenaNativa40(doc).has_value());
    EXPECT_EQ(cadenas.transform(kSheet, doc), sheet.transform(doc));
  }
}

// A stylesheet that is not the one the walk follows (here a newer one that writes the series after
// the folio) makes its own cadenas.
TEST(CadenaNativa, AStylesheetThatDiffersIsUsedAsItIs) {
  TempDir tmp;
  for (const auto& e : fs::directory_iterator(shippedStylesheets()))
    fs::copy_file(e.path(), tmp / e.path().filename().string());
  std::string text = readFile(tmp / kSheet);
  const std::string serie = R"(select="./@Serie")", folio = R"(select="./@Folio")";
  const size_t s = text.find(serie), f = text.find(folio);
  ASSERT_NE(s, std::string::npos);
  ASSERT_NE(f, std::string::npos);
  text.replace(f, folio.size(), serie).replace(s, serie.size(), folio);
  writeFile(tmp / kSheet, text);

  CadenaOriginal cadenas(tmp.path());
  EXPECT_FALSE(cadenas.native(kSheet));
  xslt::XmlDocument doc = parsed(voucher(R"(Version="4.0" Serie="A" Folio="7")", kEmisor));
  EXPECT_EQ(cadenas.transform(kSheet, doc).substr(0, 10), "||4.0|7|A|");
  EXPECT_EQ(cadenaNativa40(doc)->substr(0, 10), "||4.0|A|7|");
}

}  // namespace
}  // namespace noravik::cfdi_services
