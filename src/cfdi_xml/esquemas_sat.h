#pragma once

#include <vector>

#include "cfdi_xml/reglas_sat.h"
#include "platform/xml/document.h"

// The SAT's published schemas, shipped with the program, applied to a built CFDI 4.0 voucher before it
// is sealed: the voucher itself and every complement it carries (payments, Carta Porte, foreign trade,
// INE, fiscal legends, education, local taxes). The schemas of each set of complements are read once
// per process.
namespace noravik::cfdi_xml {

// Every place the voucher breaks its schemas, in document order, each told in Spanish with the node,
// the field and its value ("Concepto 2@ClaveUnidad \"ZZ9\": no es una clave del catálogo c_ClaveUnidad
// del SAT."); the rule is "esquema." and the complement ("esquema.cfdi", "esquema.pagos", ...). An
// addenda is not the SAT's and is left out. Nothing for another version.
std::vector<FaltaSat> revisaEsquemaSat(const xml::Document& comprobante);

// The same check by libxml2 alone over the schemas exactly as published, comparing a catalog's value
// with its keys one by one: many times slower on a voucher of many lines, and refusing the same
// vouchers for the same fields. revisaEsquemaSat answers to it.
std::vector<FaltaSat> revisaEsquemaSatPublicado(const xml::Document& comprobante);

}  // namespace noravik::cfdi_xml
