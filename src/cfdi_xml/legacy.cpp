/*
 * Reads a document's cash-register rows and keeps the one with the largest amount, falling back to
 * payment form "01" when none can be read. It also builds the zSAT error fragment, names the
 * voucher types by their letter, and strips the empty seal attributes from a voucher's text.
 */
#include "cfdi_xml/legacy.h"

#include <algorithm>
#include <vector>

#include "cfdi_xml/build_support.h"
#include "foundation/logs/debug.h"
#include "platform/xml/document.h"

namespace noravik::cfdi_xml {

std::optional<CajaPagoLeida> largestCashRow(const CfdiDocumentSource& doc, std::string_view serie,
                                            std::string_view folio) {
  data::TDBFDataSet* caja = doc.oDBFCajaReg.get();
  struct Row {
    core::Decimal monto;
    CajaPagoLeida leida;
  };
  std::vector<Row> rows;
  // The key is the cash document type followed by serie and folio exactly as passed, so serie and
  // folio must come padded as they are stored.
  forEachKey(caja, "Folios", doc.cTipoDocCaja + std::string(serie) + std::string(folio), [&] {
    rows.push_back(
        {fieldNumber(caja, "MONTO"), {catalogKey(fieldRaw(caja, "CONCEPTO")), fieldTrim(caja, "DOCUMENTO")}});
  });
  if (rows.empty()) return std::nullopt;
  // A stable sort by descending amount keeps the earliest of equal rows first: amounts 50, 80, 80
  // yield the first 80.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.monto > y.monto; });
  return rows.front().leida;
}

CajaPagoLeida CAJAPAGOLEE(const CfdiDocumentSource& doc, std::string_view serie, std::string_view folio) {
  try {
    if (auto row = largestCashRow(doc, serie, folio)) return *row;
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("CAJAPAGOLEE: ") + e.what());
  }
  return {"01", {}};
}

std::string SATERROR(std::string_view code, std::string_view text) {
  xml::Document doc;
  xml::Element error = doc.setRoot("zSAT").appendChild("Error");
  error.setAttribute("Codigo", code);
  error.setAttribute("Descripcion", text);
  return doc.toString(true);
}

std::string TIPOCOMPROBANTE33(std::string_view letter, bool withLetter) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"N", "Nómina"}, {"I", "Ingreso"}, {"E", "Egreso"}, {"T", "Traslado"}, {"P", "Pago"}};
  // Only an exact, uppercase letter matches; "i" gives an empty string.
  for (const auto& [l, name] : kNames)
    if (letter == l) return withLetter ? std::string(l) + " " + name : std::string(name);
  return {};
}

std::string ELIMINASELLOS(std::string_view text) {
  std::string out(text);
  for (const char* attribute : {" certificado=\"\"", " noCertificado=\"\"", " sello=\"\""}) {
    const std::string a(attribute);
    // The search resumes at the same position after each erase, so adjacent repeats are removed
    // too.
    for (size_t at = out.find(a); at != std::string::npos; at = out.find(a, at)) out.erase(at, a.size());
  }
  return out;
}

}  // namespace noravik::cfdi_xml
