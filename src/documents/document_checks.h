#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The small checks the kinds' pages and saves share: the customer's RFC, the line limit and the SAT
// keys typed on a line.
namespace noravik::documents {

// The RFC against the SAT pattern of the CFDI schema, anchored: 3 or 4 letters (A-Z, Ñ, &), a date
// yymmdd and a three-character homoclave whose last character is a digit or "A".
bool rfcValido(std::string_view rfc);

inline constexpr const char* kMsgPartidasExcedidas = "Se ha superado el Número de Partidas.";
// A new line is allowed under the limit (0: none).
bool partidaPermitida(size_t lineas, int limite);

// The refusal of a typed SAT key, or an empty text: product/service and unit keys.
std::string claveProdServValidar(const std::string& clave);
std::string claveUnidadValidar(const std::string& clave);

}  // namespace noravik::documents
