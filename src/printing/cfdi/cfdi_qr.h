#pragma once

#include <string>
#include <string_view>

namespace noravik::printing {

// The total as the verification expression writes it: up to six decimals, trailing zeros removed but
// one decimal kept ("1160.00" -> "1160.0", "0" -> "0.0", "1234.50" -> "1234.5").
std::string qrTotal(std::string_view total);

// The query of the SAT's verification page for a CFDI 4.0 or 3.3: id, re, rr, tt and fe in this
// order; an "&" in an RFC written "&amp;", "Ñ" kept; fe the last eight characters of the seal.
std::string cfdiQrQuery(std::string_view uuid, std::string_view issuerRfc, std::string_view receiverRfc,
                        std::string_view total, std::string_view seal);
// The whole text of the QR code: the verification page, "?" and the query.
std::string cfdiQrText(std::string_view uuid, std::string_view issuerRfc, std::string_view receiverRfc,
                       std::string_view total, std::string_view seal);

// The QR text of a CFDI 3.2, the SAT's older expression: "?re=", "&rr=", "&tt=" with the total in ten
// integer digits and six decimals ("0000001160.000000"), "&id=" and the UUID; no address, no seal.
std::string cfdiQrText32(std::string_view uuid, std::string_view issuerRfc, std::string_view receiverRfc,
                         std::string_view total);

}  // namespace noravik::printing
