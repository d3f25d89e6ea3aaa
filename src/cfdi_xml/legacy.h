#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cfdi_xml/cfdi_document_source.h"

// Pieces the older voucher schemes left that other parts of the program still call.
namespace noravik::cfdi_xml {

// Payment form and reference of a document's cash-register rows.
struct CajaPagoLeida {
  std::string formaPago;
  std::string referencia;
};

// The cash row with the largest amount (the first of equal ones) of the document serie + folio (as
// stored, padded), its payment form as its catalog key; none when the document has no cash rows.
std::optional<CajaPagoLeida> largestCashRow(const CfdiDocumentSource& doc, std::string_view serie,
                                            std::string_view folio);
// The same, {"01", ""} when there is no row or the rows cannot be read. The rows' position is kept.
CajaPagoLeida CAJAPAGOLEE(const CfdiDocumentSource& doc, std::string_view serie, std::string_view folio);

// The fragment a builder answers in place of a voucher: <zSAT><Error Codigo=".." Descripcion=".."/></zSAT>.
std::string SATERROR(std::string_view code, std::string_view text);

// "Nómina", "Ingreso", "Egreso", "Traslado" or "Pago" for N, I, E, T, P; with `withLetter`, the letter,
// a blank and the name. Empty for any other letter.
std::string TIPOCOMPROBANTE33(std::string_view letter, bool withLetter = false);
inline std::string TIPOCOMPROBANTE40(std::string_view letter, bool withLetter = false) {
  return TIPOCOMPROBANTE33(letter, withLetter);
}

// The text without the empty certificado="", noCertificado="" and sello="" attributes of the 3.2
// scheme (a provider wants them gone).
std::string ELIMINASELLOS(std::string_view text);

// The former scheme cleaned optional attributes out of its template text; vouchers are built whole
// now, so these give their text back unchanged.
inline std::string ELIMINAOPCIONALES(std::string_view text) {
  return std::string(text);
}
// The same, under the names of the schemes that had one of their own.
inline constexpr auto& ELIMINAOPCIONALES2 = ELIMINAOPCIONALES;
inline constexpr auto& ELIMINAOPCIONALES3 = ELIMINAOPCIONALES;
inline constexpr auto& ELIMINAOPCIONALES33 = ELIMINAOPCIONALES;
inline constexpr auto& ELIMINAOPCIONALES2012 = ELIMINAOPCIONALES;
inline constexpr auto& ELIMINAOPCIONALES2013 = ELIMINAOPCIONALES;

}  // namespace noravik::cfdi_xml
