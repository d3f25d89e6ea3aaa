#pragma once

// What the printed representation of a stamped CFDI must show of it: every amount, quantity, rate
// and key of the voucher and its complements, read from the stamped XML, looked for in the text of
// the PDF (as pdftotext gives it). A figure missing from the paper, or printed with another value,
// is reported with the place it comes from.

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "platform/core/decimal.h"
#include "platform/xml/document.h"

namespace noravik::testing {

namespace printed_figures_detail {

// A number without the zeros after its last digit and without thousands separators: "1,234.50" and
// "1234.5" both read "1234.5".
inline std::string plain(std::string text) {
  std::string out;
  for (char c : text)
    if (c != ',') out += c;
  const auto d = core::Decimal::parse(out);
  if (!d) return {};
  std::string t = d->toString();
  if (t.find('.') != std::string::npos) {
    while (t.back() == '0') t.pop_back();
    if (t.back() == '.') t.pop_back();
  }
  if (t == "-0") t = "0";
  return t;
}

inline std::string collapsed(const std::string& text) {
  std::string out;
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') {
      blank = true;
      continue;
    }
    if (blank && !out.empty()) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

}  // namespace printed_figures_detail

// The figures of the voucher as "where=value" lines that the PDF's text does not show.
inline std::vector<std::string> missingFigures(const std::string& xmlText, const std::string& pdfText) {
  using namespace printed_figures_detail;
  std::set<std::string> numbers;
  static const std::regex number(R"(-?[0-9][0-9,]*(\.[0-9]+)?)");
  for (auto it = std::sregex_iterator(pdfText.begin(), pdfText.end(), number); it != std::sregex_iterator();
       ++it)
    numbers.insert(plain(it->str()));
  const std::string flat = collapsed(pdfText);
  // The attributes that are amounts, quantities or rates, by element; and those that are keys or
  // texts printed as they are (a short key with the caption the formats give it).
  static const std::map<std::string, std::vector<std::string>> amounts = {
      {"Comprobante", {"SubTotal", "Descuento", "Total", "TipoCambio"}},
      {"Concepto", {"Cantidad", "ValorUnitario", "Importe", "Descuento"}},
      {"Traslado", {"Base", "Importe"}},
      {"Retencion", {"Base", "Importe"}},
      {"Impuestos", {"TotalImpuestosTrasladados", "TotalImpuestosRetenidos"}},
      {"ImpuestosLocales", {"TotaldeTraslados", "TotaldeRetenciones"}},
      {"Totales",
       {"MontoTotalPagos", "TotalTrasladosBaseIVA16", "TotalTrasladosImpuestoIVA16", "TotalTrasladosBaseIVA8",
        "TotalTrasladosImpuestoIVA8", "TotalTrasladosBaseIVA0", "TotalTrasladosImpuestoIVA0",
        "TotalTrasladosBaseIVAExento", "TotalRetencionesIVA", "TotalRetencionesISR", "TotalRetencionesIEPS"}},
      {"Pago", {"Monto", "TipoCambioP"}},
      {"DoctoRelacionado",
       {"ImpSaldoAnt", "ImpPagado", "ImpSaldoInsoluto", "NumParcialidad", "EquivalenciaDR"}},
      {"CartaPorte", {"TotalDistRec"}},
      {"Ubicacion", {"DistanciaRecorrida"}},
      {"Mercancias", {"PesoBrutoTotal", "NumTotalMercancias"}},
      {"Mercancia", {"Cantidad", "PesoEnKg", "ValorMercancia"}},
  };
  static const std::map<std::string, std::vector<std::pair<std::string, std::string>>> texts = {
      {"Comprobante",
       {{"FormaPago", "Forma de pago: "},
        {"MetodoPago", "Método de pago: "},
        {"Exportacion", "Exportación: "},
        {"Moneda", "Moneda: "},
        {"Folio", ""},
        {"LugarExpedicion", ""},
        {"NoCertificado", ""}}},
      {"Emisor", {{"Rfc", ""}, {"RegimenFiscal", "Régimen fiscal: "}}},
      {"Receptor",
       {{"Rfc", ""},
        {"Nombre", ""},
        {"DomicilioFiscalReceptor", "C.P.: "},
        {"RegimenFiscalReceptor", "Régimen fiscal: "},
        {"UsoCFDI", "Uso CFDI: "},
        {"ResidenciaFiscal", "Residencia fiscal: "},
        {"NumRegIdTrib", ""}}},
      {"TimbreFiscalDigital", {{"UUID", ""}, {"NoCertificadoSAT", ""}, {"RfcProvCertif", ""}}},
      {"Concepto", {{"ClaveProdServ", ""}, {"ClaveUnidad", ""}, {"Descripcion", ""}}},
      {"Pago", {{"FormaDePagoP", ""}, {"MonedaP", ""}}},
      {"DoctoRelacionado", {{"IdDocumento", ""}, {"MonedaDR", ""}, {"Folio", ""}}},
      {"CartaPorte", {{"IdCCP", ""}}},
      {"Ubicacion", {{"IDUbicacion", ""}, {"RFCRemitenteDestinatario", ""}}},
      {"Domicilio",
       {{"Calle", ""},
        {"NumeroExterior", ""},
        {"NumeroInterior", "int. "},
        {"Colonia", "col. "},
        {"Localidad", "loc. "},
        {"Municipio", "mun. "},
        {"Estado", ""},
        {"Pais", ""},
        {"CodigoPostal", "C.P. "}}},
      {"Mercancia",
       {{"BienesTransp", ""},
        {"Descripcion", ""},
        {"ClaveUnidad", ""},
        {"MaterialPeligroso", "Material peligroso: "},
        {"CveMaterialPeligroso", "Clave: "},
        {"Embalaje", "Embalaje: "},
        {"DescripEmbalaje", ""}}},
      {"Autotransporte", {{"PermSCT", "Permiso SCT: "}, {"NumPermisoSCT", "Número de permiso: "}}},
      {"IdentificacionVehicular",
       {{"ConfigVehicular", "Vehículo: "}, {"PlacaVM", "Placa: "}, {"AnioModeloVM", "Año: "}}},
      {"Seguros",
       {{"AseguraRespCivil", "Resp. civil: "},
        {"PolizaRespCivil", "póliza "},
        {"AseguraMedAmbiente", "Medio ambiente: "},
        {"PolizaMedAmbiente", "póliza "},
        {"AseguraCarga", "Carga: "},
        {"PolizaCarga", "póliza "}}},
      {"Remolque", {{"SubTipoRem", ""}, {"Placa", "placa "}}},
      {"TiposFigura", {{"RFCFigura", ""}, {"NumLicencia", ""}}},
  };
  std::vector<std::string> missing;
  const xml::Document doc = xml::Document::parse(xmlText, "CFDI");
  const auto visit = [&](const auto& self, const xml::Element& e) -> void {
    const std::string local = e.localName();
    if (const auto a = amounts.find(local); a != amounts.end())
      for (const std::string& name : a->second)
        if (const auto v = e.attribute(name); v && numbers.count(plain(*v)) == 0)
          missing.push_back(local + "@" + name + "=" + *v);
    // A rate prints as a percentage; a quota as it is.
    if ((local == "Traslado" || local == "Retencion") && e.attribute("TasaOCuota")) {
      const std::string rate = *e.attribute("TasaOCuota");
      const bool quota = e.attributeOr("TipoFactor") == "Cuota";
      const auto d = core::Decimal::parse(rate);
      const std::string shown = quota || !d ? plain(rate) : plain((*d * core::Decimal(100)).toString());
      if (numbers.count(shown) == 0) missing.push_back(local + "@TasaOCuota=" + rate);
    }
    if (const auto t = texts.find(local); t != texts.end())
      for (const auto& [name, caption] : t->second)
        if (const auto v = e.attribute(name);
            v && !v->empty() && flat.find(collapsed(caption + *v)) == std::string::npos)
          missing.push_back(local + "@" + name + "=" + *v);
    for (xml::Element c = e.firstChild(); c; c = c.nextSibling()) self(self, c);
  };
  visit(visit, doc.root());
  return missing;
}

// The words of a PDF as `pdftotext -bbox` gives them: page, box (in points) and text.
struct PdfWord {
  int page = 0;
  double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::string text;
};
inline std::vector<PdfWord> pdfWords(const std::string& bboxHtml) {
  std::vector<PdfWord> out;
  int page = 0;
  static const std::regex word(
      R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
  for (auto it = std::sregex_iterator(bboxHtml.begin(), bboxHtml.end(), word); it != std::sregex_iterator();
       ++it) {
    if (it->str().starts_with("<page")) {
      ++page;
      continue;
    }
    out.push_back(
        {page, std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4]), (*it)[5]});
  }
  return out;
}

// Words printed over other words: "page: word / word" for each pair whose boxes share more than a
// fifth of the smaller one.
inline std::vector<std::string> overlappingWords(const std::vector<PdfWord>& words) {
  std::vector<std::string> out;
  for (size_t i = 0; i < words.size(); ++i)
    for (size_t j = i + 1; j < words.size(); ++j) {
      const PdfWord &a = words[i], &b = words[j];
      if (a.page != b.page) continue;
      const double w = std::min(a.xMax, b.xMax) - std::max(a.xMin, b.xMin);
      const double h = std::min(a.yMax, b.yMax) - std::max(a.yMin, b.yMin);
      if (w <= 0 || h <= 0) continue;
      const double smaller =
          std::min((a.xMax - a.xMin) * (a.yMax - a.yMin), (b.xMax - b.xMin) * (b.yMax - b.yMin));
      if (w * h > smaller / 5) out.push_back(std::to_string(a.page) + ": " + a.text + " / " + b.text);
    }
  return out;
}

}  // namespace noravik::testing
