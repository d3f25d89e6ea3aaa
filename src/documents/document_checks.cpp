/*
 * Checks document data by its form: an RFC's pattern, a line count against a limit, and SAT
 * product and unit keys against their catalogs. Each check answers a bool, or an empty string when
 * the data passes and a message in Spanish when it does not.
 */
#include "documents/document_checks.h"

#include "data/catsat_readers.h"
#include "data/catsat_shipped.h"
#include "platform/core/value.h"

namespace noravik::documents {

namespace {

bool esDigito(char c) {
  return c >= '0' && c <= '9';
}
bool esMayuscula(char c) {
  return c >= 'A' && c <= 'Z';
}

}  // namespace

bool rfcValido(std::string_view rfc) {
  // The letters: A-Z, "&" and "Ñ" (two bytes in UTF-8).
  size_t at = 0, letters = 0;
  // At most five letters are counted. For example, "ABC8001011A3" gives three letters and the rest
  // "8001011A3": nine characters, month 01, day 01, then "1A" and the final digit 3, so it is
  // valid.
  while (at < rfc.size() && letters < 5) {
    if (esMayuscula(rfc[at]) || rfc[at] == '&') {
      ++at;
    } else if (rfc.substr(at, 2) == "\xC3\x91") {
      at += 2;
    } else {
      break;
    }
    ++letters;
  }
  // Only three or four letters pass; a fifth letter ends the loop at five and fails here.
  if (letters < 3 || letters > 4) return false;
  const std::string_view rest = rfc.substr(at);
  if (rest.size() != 9) return false;
  for (size_t i = 0; i < 6; ++i)
    if (!esDigito(rest[i])) return false;
  const int mes = (rest[2] - '0') * 10 + (rest[3] - '0');
  const int dia = (rest[4] - '0') * 10 + (rest[5] - '0');
  if (mes < 1 || mes > 12 || dia < 1 || dia > 31) return false;
  for (size_t i = 6; i < 8; ++i)
    if (!esMayuscula(rest[i]) && !esDigito(rest[i])) return false;
  return esDigito(rest[8]) || rest[8] == 'A';
}

bool partidaPermitida(size_t lineas, int limite) {
  // A limit of zero or less means no limit. Otherwise a line is allowed while fewer lines exist:
  // with limit 10, 9 existing lines still allow one more.
  return limite <= 0 || lineas < static_cast<size_t>(limite);
}

std::string claveProdServValidar(const std::string& clave) {
  // The program does not carry the products catalog: until it is downloaded, only the form is checked.
  if (!data::satCatalogInstalled("catClaveProdServicio"))
    return data::satKeyWellFormed("catClaveProdServicio", clave)
               ? std::string()
               : "La Clave de Producto o Servicio debe tener 8 dígitos.";
  // With the catalog installed, the key must be found by its reader; the form alone no longer
  // suffices.
  return data::SQLPRODSERVICIOLEE(core::Value(clave)).empty() ? "Clave de Producto o Servicio Inexistente."
                                                              : std::string();
}

std::string claveUnidadValidar(const std::string& clave) {
  return data::SQLUNIMEDIDALEE(core::Value(clave)).empty() ? "Clave de Unidad de Medida Inexistente."
                                                           : std::string();
}

}  // namespace noravik::documents
