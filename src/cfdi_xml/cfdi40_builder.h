#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "cfdi_xml/cfdi_document_source.h"
#include "platform/core/decimal.h"
#include "platform/xml/document.h"

namespace noravik::cfdi_xml {

// The outcome of a build: the unsealed voucher, or the error number and text the caller shows
// (nErrorXML 1 concepts, 2 totals, 3 subtotals, 100 missing or invalid data) and the dump file a
// failed build left in the temporary folder.
struct CfdiBuild {
  std::optional<xml::Document> xml;
  int nErrorXML = 0;
  std::string cErrorXML;
  std::filesystem::path dumpFile;
  explicit operator bool() const { return xml.has_value(); }
};

// The CFDI 4.0 voucher of the document the source stands on; a payroll voucher ("N") and an unknown
// type give an empty build without error. `cComprobante` is upper-cased in place.
CfdiBuild MAKEXML40(CfdiDocumentSource& doc);
// Whether the voucher's receiver is the company itself: a transfer of its own goods or, in 4.0, one
// that travels by road with a Carta Porte.
bool empresaReceptora(const CfdiDocumentSource& doc, bool v33 = false);
// The receiver's RFC as the builders write it: the company's when it is the receiver, else the
// customer's (empty when the customer is not found). The customer rows stay where they stood.
std::string rfcReceptor(const CfdiDocumentSource& doc, bool v33 = false);

// The CFDI 4.0 voucher of an income, expense, payment or transfer document.
CfdiBuild MAKECFD40(CfdiDocumentSource& doc);

}  // namespace noravik::cfdi_xml
