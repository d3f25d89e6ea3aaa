#pragma once

#include <optional>
#include <string>

#include "platform/xslt/xml_document.h"

namespace noravik::cfdi_services {

// The cadena original of a CFDI 4.0 voucher built by walking its tree, with the rules of the SAT's
// "cadenaoriginal_4_0.xslt" (and its Pagos 2.0 complement): the attributes in the stylesheet's
// order, a required one always written ("|" and its value, empty when missing), an optional one only
// when present, every value with its blanks collapsed and trimmed, "||" at both ends.
// Empty when the document holds any node the walk does not know (another complement, an element out
// of place, a value it cannot read as plain text): the caller then runs the stylesheet.
std::optional<std::string> cadenaNativa40(const xslt::XmlDocument& doc);

// Vouchers that hold every element and attribute the walk writes: with every attribute (`completo`)
// or with none of the optional ones. Comparing their cadenas with the stylesheet's tells whether the
// stylesheet in use is the one the walk follows.
std::string comprobanteMuestra40(bool completo);

}  // namespace noravik::cfdi_services
