#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/decimal.h"
#include "platform/xml/document.h"

// The SAT's rules for a CFDI 4.0 voucher that a provider applies before it stamps, checked on the
// built voucher before it is sealed: what the program's own data decide (the receiver's name, regime,
// use and postal code, the generic RFCs, tax objects, currency and exchange rate, totals against the
// concepts within the SAT's rounding limits, payment method and form, catalog keys). A voucher that
// breaks one is not sealed nor sent, so its folio is never spent at the provider for nothing.
namespace noravik::cfdi_xml {

// The build error of a voucher refused by these rules.
inline constexpr int kErrorReglasSat = 4;

// One rule the voucher breaks.
struct FaltaSat {
  std::string regla;    // the rule, a short stable name ("receptor.uso.regimen")
  std::string campo;    // the node and attribute ("Receptor@UsoCFDI")
  std::string valor;    // the value the voucher has
  std::string mensaje;  // for the user: the field, its value and what the SAT expects
};

// Every rule a CFDI 4.0 voucher breaks, in document order; nothing for another version. The catalogs
// are those of `catalogos` (empty: DIR_CATSAT); a catalog whose file is not there lets its keys
// through, except products and services and postal codes, which are then checked for their form.
std::vector<FaltaSat> revisaReglasSat(const xml::Document& comprobante,
                                      const std::filesystem::path& catalogos = {});

// A CFDI 4.0 voucher's receiver as a document keeps it, before any voucher is built: its RFC, name,
// postal code, regime and use keys. The walk-in customer's postal code is the place of issue's, which
// the voucher's own check looks at.
struct ReceptorSat {
  std::string rfc, nombre, codigoPostal, regimen, uso;
  bool mostrador = false;
};

// The rules of the voucher's check that the receiver alone decides (RFC, name, postal code, regime and
// use against the RFC's kind of person, the generic RFCs): a document that breaks one is never
// stamped, so it takes no folio.
std::vector<FaltaSat> revisaReceptorSat(const ReceptorSat& receptor,
                                        const std::filesystem::path& catalogos = {});

// The share, in percent, by which a currency's exchange rate may depart from the reference rate
// before the SAT wants it confirmed (the catalog of currencies); nothing when the catalog does not say.
std::optional<core::Decimal> variacionTipoCambio(const std::string& moneda,
                                                 const std::filesystem::path& catalogos = {});

// The text shown for a refused voucher: a heading and one line per rule broken.
std::string textoFaltasSat(const std::vector<FaltaSat>& faltas);

}  // namespace noravik::cfdi_xml
