#pragma once

#include "cfdi_xml/cfdi40_builder.h"

// The CFDI 3.3 vouchers, built when the configured voucher version is an older one. Errors as the
// 4.0 builder's, but a failed 3.3 build leaves no dump file.
namespace noravik::cfdi_xml {

// The CFDI 3.3 voucher of the document the source stands on: MAKECFD33 for "I", "E" and "T",
// MAKEXMLCOMPROBANTEPAGO for "P"; an empty build for a payroll voucher or an unknown type.
// `cComprobante` is upper-cased in place.
CfdiBuild MAKEXML33(CfdiDocumentSource& doc);
// The CFDI 3.3 voucher of an income, expense or transfer document (Carta Porte 2.0 on incomes and
// transfers).
CfdiBuild MAKECFD33(CfdiDocumentSource& doc);
// The CFDI 3.3 payment receipt with the payment complement 1.0.
CfdiBuild MAKEXMLCOMPROBANTEPAGO(CfdiDocumentSource& doc);

}  // namespace noravik::cfdi_xml
