// How the provider's four-part answers are read: every rule of the table, first match wins.
#include <gtest/gtest.h>

#include "cfdi_services/pac_facturaloplus.h"

namespace noravik::cfdi_services {
namespace {

// Only the items are set and every other field keeps its default, so each case in the table
// differs only in the four-part answer.
net::SoapResult respuesta(std::vector<std::string> items) {
  net::SoapResult r;
  r.items = std::move(items);
  return r;
}

// A JSON object whose "acuse" member holds a whole acknowledgment XML with a Fecha attribute. It
// leads the cancellation case to the "Se descargó Acuse correctamente." text, and the date test
// reads 2024-05-06 back from it.
const std::string kAcuse =
    R"({"acuse":"<?xml version=\"1.0\"?><Acuse Fecha=\"2024-05-06T10:11:12\"><Folios/></Acuse>"})";

// One table row: the items and mode fed to GetResponse, and the number, validity and text expected
// back.
struct Caso {
  const char* nombre;
  std::vector<std::string> items;
  int modo;
  int nError;
  bool valid;
  std::string cError;  // the whole text, or its beginning when it ends in "..."
};

TEST(PacRespuesta, EveryRuleGivesItsNumberTextAndValidity) {
  // How the rows are read. Letters before the code are stripped: "CFDI307" gives 307, "CP812"
  // gives 812 and "CRP301" gives 301. A code that is not a number gives -2 with "Error en
  // comunicación" put before the message, or alone when there are no items. A consulta answer of
  // 100 becomes number 0, valid, with the text replaced by "Éxito". In messages, "?Rfc?" becomes
  // "[Rfc]" and " - " becomes a line break.
  const std::vector<Caso> casos = {
      {"timbrado", {"200", "Timbrado", "<cfdi/>"}, kModoTimbrado, 0, true, "Timbrado"},
      {"ya timbrado, prefijo quitado", {"CFDI307", "Previo", "<cfdi/>"}, kModoTimbrado, 307, true, "Previo"},
      {"307 en cualquier modo", {"307", "Previo", "<cfdi/>"}, kModoCancelacion, 307, true, "Previo"},
      {"datos que no son XML",
       {"200", "Timbrado", "no es <xml"},
       kModoTimbrado,
       203,
       false,
       "Existe un Error en la Estructura XML Recibido por el PAC.\r\nNo se puede Leer Documento "
       "Electrónico.\r\nError al Procesar XML..."},
      {"saldo", {"200", "Saldo", "1500"}, kModoSaldo, 0, true, "Saldo"},
      {"cancelado con acuse",
       {"201", "Cancelado", kAcuse},
       kModoCancelacion,
       201,
       true,
       "Cancelado\r\nSe descargó Acuse correctamente."},
      {"cancelado, acuse ilegible",
       {"201", "Cancelado", R"({"acuse":"<Acuse"})"},
       kModoCancelacion,
       201,
       true,
       "Cancelado"},
      {"200 al cancelar", {"200", "Recibido", "{}"}, kModoCancelacion, 200, true, "Recibido"},
      {"cancelado antes",
       {"202", "Previamente cancelado", ""},
       kModoCancelacion,
       202,
       false,
       "Previamente cancelado"},
      {"rechazo", {"700", "Sin créditos", "x"}, kModoTimbrado, 700, false, "Sin créditos"},
      {"consulta encontrada",
       {"200", "En lista", R"({"rfc":"EFO","situacion":"Definitivo"})"},
       kModoConsulta,
       0,
       true,
       "En lista"},
      {"consulta rechazada", {"201", "RFC inválido", ""}, kModoConsulta, 1, false, "RFC inválido"},
      {"consulta sin registro", {"100", "No encontrado", R"({"rfc":"X"})"}, kModoConsulta, 0, true, "Éxito"},
      // A provider's failure is never taken for success.
      {"500 en consulta", {"500", "Error interno", ""}, kModoConsulta, 500, false, "Error interno"},
      {"timbrado previo con UUID",
       {"CFDI25", "Timbrado previamente", "5E2D6AFF-0C3C-4B0E-9C5A-0F1A2B3C4D5E"},
       kModoTimbrado,
       25,
       false,
       "Timbrado previamente"},
      {"812", {"CP812", "Ya timbrado", ""}, kModoTimbrado, 812, false, "Ya timbrado"},
      {"mensaje con corchetes y saltos",
       {"CRP301", "El campo ?Rfc? no es válido - revise el emisor", ""},
       kModoTimbrado,
       301,
       false,
       "El campo [Rfc] no es válido\r\nrevise el emisor"},
      {"código que no es número",
       {"OK", "Listo", "<cfdi/>"},
       kModoTimbrado,
       -2,
       false,
       "Error en comunicación\r\nListo"},
      {"sin elementos", {}, kModoTimbrado, -2, false, "Error en comunicación"},
  };
  // SCOPED_TRACE adds the case name to every failure inside the loop, so a failing row can be told
  // apart from the rest.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    RespuestaPAC r = GetResponse(respuesta(c.items), c.modo);
    EXPECT_EQ(r.nError, c.nError);
    EXPECT_EQ(r.valid, c.valid);
    // The three dots are cut off and only the beginning is compared, because the text after "Error
    // al Procesar XML" is not fixed by the table.
    if (c.cError.ends_with("...")) {
      EXPECT_TRUE(r.cError.starts_with(c.cError.substr(0, c.cError.size() - 3))) << r.cError;
    } else {
      EXPECT_EQ(r.cError, c.cError);
    }
  }
}

TEST(PacRespuesta, DataIsDecodedForItsMode) {
  // In cancel mode the acknowledgment's Fecha attribute fills fechaAcuse with its date part. The
  // XML text, declaration included, goes to acuse.
  RespuestaPAC acuse = GetResponse(respuesta({"201", "Cancelado", kAcuse}), kModoCancelacion);
  EXPECT_EQ(acuse.fechaAcuse.toIso(), "2024-05-06");
  EXPECT_TRUE(acuse.acuse.starts_with("<?xml"));

  // The members keep the provider's order, whatever their type.
  RespuestaPAC rfc = GetResponse(
      respuesta({"200", "En lista", R"({"situacion":"Definitivo","rfc":"EFO","n":2,"x":{"a":true}})"}),
      kModoConsulta);
  using Par = std::pair<std::string, std::string>;
  // Numbers come back as their text ("2") and a nested object as its compact JSON text. The pairs
  // follow the provider's order: situacion before rfc.
  EXPECT_EQ(rfc.mapa, (std::vector<Par>{
                          {"situacion", "Definitivo"}, {"rfc", "EFO"}, {"n", "2"}, {"x", R"({"a":true})"}}));

  RespuestaPAC rechazo = GetResponse(respuesta({"201", "RFC inválido", ""}), kModoConsulta);
  // A rejected consulta leaves one pair, keyed "Mensaje de Error", that holds the provider's text.
  EXPECT_EQ(rechazo.mapa, (std::vector<Par>{{"Mensaje de Error", "RFC inválido"}}));

  // A transport failure passes through as the transport said it.
  net::SoapResult caida;
  caida.nError = -1;
  caida.cError = "Conexión a Web Service no se pudo establecer.";
  caida.cancelled = true;
  // The items are empty, and through the item rules that would give -2. Getting -1 shows that a
  // transport failure is taken before the items are read.
  RespuestaPAC r = GetResponse(caida, kModoTimbrado);
  EXPECT_EQ(r.nError, -1);
  EXPECT_EQ(r.cError, caida.cError);
  EXPECT_TRUE(r.cancelado);

  // Every leading letter is stripped, however many and whatever they spell: "CCECFDICOCP307"
  // becomes "307".
  EXPECT_EQ(limpiaCodigo("CCECFDICOCP307"), "307");
}

}  // namespace
}  // namespace noravik::cfdi_services
