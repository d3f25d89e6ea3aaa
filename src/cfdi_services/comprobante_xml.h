#pragma once

#include <cstdint>
#include <string_view>

#include "platform/xml/document.h"

// Reading a voucher's own elements: what is the voucher, what is its stamp.
namespace noravik::cfdi_services {

// A CFDI is well under a few megabytes (a 4.0 invoice of 10,000 concepts is about 5 MB), and the
// tree the SAT's stylesheet needs takes about ten times the text: beyond this a document is refused
// rather than let a seal take gigabytes and minutes.
inline constexpr uintmax_t kMaxDocumentBytes = 20 * 1024 * 1024;

inline constexpr const char* kNsCfd3 = "http://www.sat.gob.mx/cfd/3";
inline constexpr const char* kNsCfd4 = "http://www.sat.gob.mx/cfd/4";
inline constexpr const char* kNsTfd = "http://www.sat.gob.mx/TimbreFiscalDigital";

// A CFDI 3.x or 4.0 voucher: cfdi:Comprobante in the namespace of either version.
bool isVoucher(const xml::Element& root);
// The stamp of a stamped CFDI: tfd:TimbreFiscalDigital in the stamp's namespace, a child of the
// voucher's cfdi:Complemento. An element of that name anywhere else (an addenda, another namespace)
// is the document's content, not a stamp.
xml::Element stampOf(const xml::Element& root);
// The document's root when it is a Comprobante of any scheme (the former CFD ones included).
xml::Element comprobante(const xml::Document& doc);
// The first child element of that local name.
xml::Element childNamed(const xml::Element& parent, std::string_view localName);

}  // namespace noravik::cfdi_services
