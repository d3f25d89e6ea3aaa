#pragma once

#include <optional>
#include <string>

#include "cfdi_xml/cfdi_document_source.h"
#include "platform/core/decimal.h"
#include "platform/xml/document.h"

// The complements a 4.0 voucher may carry. Each answers its node (built apart, for the voucher
// builder to hang below cfdi:Complemento), or nothing when the document has no rows for it, and
// appends its namespace and schema pair to `schemaLocation`.
namespace noravik::cfdi_xml {

// The document key the complement tables share: ALMACEN + SERIE + FOLIO of the header, as stored.
std::string documentKey(const CfdiDocumentSource& doc);

// The key of a receipt's payment rows: SERIE + FOLIO of the header, as stored.
std::string receiptKey(const CfdiDocumentSource& doc);
// FechaPago, FormaDePagoP and MonedaP of the payment row the payments data set stands on (both
// versions of the complement); a payment without a date stops the build.
void setPagoDateFormAndCurrency(const CfdiDocumentSource& doc, xml::Element p, const std::string& monedaP);
// Pagos 2.0 of a payment receipt (pago20:Pagos).
std::optional<xml::NewElement> COMPLEMENTOPAGOS20(const CfdiDocumentSource& doc, std::string& schemaLocation);
// Pagos 1.0 of a 3.3 payment receipt (pago10:Pagos).
std::optional<xml::NewElement> COMPLEMENTOPAGOS10(const CfdiDocumentSource& doc, std::string& schemaLocation);
// INE 1.1 (ine:INE).
std::optional<xml::NewElement> COMPLEMENTOINE11(const CfdiDocumentSource& doc, std::string& schemaLocation);
// Fiscal legends 1.0 (leyendasFisc:LeyendasFiscales, declaring its own namespace); none when no row
// has a text.
std::optional<xml::NewElement> COMPLEMENTOLEYENDAS10(const CfdiDocumentSource& doc,
                                                     std::string& schemaLocation);
// Local taxes 1.0 (implocal:ImpuestosLocales); `total` grows by transferred minus withheld.
std::optional<xml::NewElement> COMPLEMENTOIMPUESTOSLOCALES10(const CfdiDocumentSource& doc,
                                                             std::string& schemaLocation,
                                                             core::Decimal& total);
// The education complement of a concept whose line names a student (CURP): hangs
// cfdi:ComplementoConcepto/iedu:instEducativas below `concepto` and declares xmlns:iedu on `root`.
// Nothing when the student is not in Alumnos.
void CONCEPTOIEDU10(const CfdiDocumentSource& doc, xml::Element root, xml::Element concepto,
                    const std::string& curp, std::string& schemaLocation);

// The key of the document's Carta Porte rows: cDoctoCFD + ALMACEN + SERIE + FOLIO.
std::string cartaPorteKey(const CfdiDocumentSource& doc);
// Whether the document travels by road with a Carta Porte (way "01").
bool cartaPorteAutotransporte(const CfdiDocumentSource& doc);
// Carta Porte 3.1 (cartaporte31:CartaPorte); refuses a shipment whose gross weight is zero.
std::optional<xml::NewElement> COMPLEMENTOCARTAPORTE31(const CfdiDocumentSource& doc,
                                                       std::string& schemaLocation);
// The same sections as Carta Porte 2.0 (cartaporte20:CartaPorte), for 3.3 vouchers.
std::optional<xml::NewElement> COMPLEMENTOCARTAPORTE20(const CfdiDocumentSource& doc,
                                                       std::string& schemaLocation);

// Foreign trade 1.1 (cce11:ComercioExterior, declaring xmlns:cce11 on `root`), only with the setting
// CFD_ComercioExterior11 on: the SAT requires version 2.0 of this complement now.
std::optional<xml::NewElement> COMPLEMENTOCOMERCIOEXTERIOR11(const CfdiDocumentSource& doc, xml::Element root,
                                                             std::string& schemaLocation);

}  // namespace noravik::cfdi_xml
