/*
 * These functions build the INE, fiscal-legend and local-tax complements of a 4.0 voucher, plus
 * the education complement of a single concept, from the document's own tables. Most of them find
 * their rows through documentKey under the "Folios" tag: they seek one row or walk every row under
 * that key. Each complement is built as a detached node with its version set and its schema pair
 * appended to `schemaLocation`, and it is left out when there is no data for it. The local-tax
 * builder also adjusts the caller's running total. The education builder hangs its node directly
 * on the concept and declares its namespace on the root only once.
 */
#include "cfdi_xml/complementos.h"

#include "cfdi_xml/build_support.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"

namespace noravik::cfdi_xml {

using core::Decimal;

namespace {

// Comma-separated values, each trimmed, empty ones dropped.
std::vector<std::string> splitList(std::string_view text) {
  std::vector<std::string> out;
  size_t start = 0;
  // The loop runs while `start` is at most the size, so a trailing empty item is still visited and
  // dropped. For example, "A, ,B," gives {"A","B"}, and an empty text gives no items.
  while (start <= text.size()) {
    size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view item = foundation::trimBlanks(text.substr(start, end - start));
    if (!item.empty()) out.emplace_back(item);
    start = end + 1;
  }
  return out;
}

}  // namespace

std::string documentKey(const CfdiDocumentSource& doc) {
  const data::TDBFDataSet* h = doc.oDataSet.get();
  // The fields are concatenated raw, with their padding, so the key matches the fixed-width index
  // entries.
  return fieldRaw(h, "ALMACEN") + fieldRaw(h, "SERIE") + fieldRaw(h, "FOLIO");
}

std::optional<xml::NewElement> COMPLEMENTOINE11(const CfdiDocumentSource& doc, std::string& schemaLocation) {
  data::TDBFDataSet* ine = doc.oDBFCFDINE.get();
  // Only the row the seek lands on is used.
  if (!seekKey(ine, "Folios", documentKey(doc))) return std::nullopt;
  xml::NewElement node("ine:INE");
  xml::Element e = node.element();
  e.setAttribute("TipoProceso", fieldTrim(ine, "TIPPROCESO"));
  for (auto [attr, field] : {std::pair{"TipoComite", "TIPCOMITE"}, {"IdContabilidad", "IDCONTNAL"}}) {
    const std::string v = fieldTrim(ine, field);
    if (!v.empty()) e.setAttribute(attr, v);
  }
  // The state is stored as the combo's "key-name" text; the voucher takes the key.
  const std::string entidad = catalogKey(fieldRaw(ine, "CVENTIDAD"));
  // The Entidad node, with its accounting ids, is written only when a state key is stored.
  // "IDCONTENT" holds a comma list that gives one Contabilidad node per id.
  if (!entidad.empty()) {
    xml::Element ent = e.appendChild("ine:Entidad");
    const std::string ambito = fieldTrim(ine, "TIPAMBITO");
    if (!ambito.empty()) ent.setAttribute("Ambito", ambito);
    ent.setAttribute("ClaveEntidad", entidad);
    for (const std::string& id : splitList(fieldTrim(ine, "IDCONTENT")))
      ent.appendChild("ine:Contabilidad").setAttribute("IdContabilidad", id);
  }
  e.setAttribute("Version", "1.1");
  addSchema(schemaLocation, kIne);
  return node;
}

std::optional<xml::NewElement> COMPLEMENTOLEYENDAS10(const CfdiDocumentSource& doc,
                                                     std::string& schemaLocation) {
  data::TDBFDataSet* rows = doc.oDBFCFDLeyendas.get();
  xml::NewElement node("leyendasFisc:LeyendasFiscales");
  xml::Element e = node.element();
  e.declareNamespace("leyendasFisc", kLeyendas.ns());
  bool any = false;
  forEachKey(rows, "Folios", documentKey(doc), [&] {
    const std::string texto = fieldTrim(rows, "TEXTO");
    // A row without text is skipped entirely, even if its disposition or norm is filled in.
    if (texto.empty()) return;
    xml::Element l = e.appendChild("leyendasFisc:Leyenda");
    const std::string disposicion = fieldTrim(rows, "DISPFISCAL");
    if (!disposicion.empty()) l.setAttribute("disposicionFiscal", disposicion);
    const std::string norma = fieldTrim(rows, "NORMA");
    if (!norma.empty()) l.setAttribute("norma", norma);
    l.setAttribute("textoLeyenda", texto);
    any = true;
  });
  // The schema wants at least one legend: rows without text give no complement at all.
  if (!any) return std::nullopt;
  e.setAttribute("version", "1.0");
  addSchema(schemaLocation, kLeyendas);
  return node;
}

std::optional<xml::NewElement> COMPLEMENTOIMPUESTOSLOCALES10(const CfdiDocumentSource& doc,
                                                             std::string& schemaLocation, Decimal& total) {
  const data::TDBFDataSet* header = doc.oDataSet.get();
  std::string tipo = doc.cComprobante;
  // The tax rows of an income voucher are keyed with "F"; any other type uses its own letter.
  // Without such rows there is no complement, and the total is left untouched.
  const std::string letter = tipo == "I" ? "F" : tipo;
  if (countKey(doc.oDBFImpuestosxDoctos.get(), "Folios", letter + documentKey(doc)) == 0) return std::nullopt;

  struct Local {
    std::string name;
    Decimal rate;  // percent
    Decimal amount;
  };
  std::vector<Local> traslados, retenciones;
  const Decimal ish = fieldNumber(header, "ISH");
  // The header keeps the lodging tax rate as a fraction; the complement wants the percentage.
  if (!ish.isZero()) traslados.push_back({"ISH", fieldNumber(header, "ISHTASA") * 100, ish.round(2)});
  data::TDBFDataSet* rows = doc.oDBFCFDRetLocales.get();
  forEachKey(rows, "Folios", documentKey(doc), [&] {
    // Rows typed "R" are withholdings; every other row counts as transferred.
    Local l{fieldTrim(rows, "DESCRIP"), fieldNumber(rows, "PORCENT"), fieldNumber(rows, "MONTO").round(2)};
    (fieldTrim(rows, "TIPO") == "R" ? retenciones : traslados).push_back(l);
  });
  Decimal trasladado = 0, retenido = 0;
  for (const Local& l : traslados) trasladado += l.amount;
  for (const Local& l : retenciones) retenido += l.amount;
  // The total is adjusted before the check below. For example, ISH 30.00 and a withholding of
  // 10.00 add 20.00.
  total += trasladado - retenido;
  if (trasladado + retenido <= 0) return std::nullopt;

  xml::NewElement node("implocal:ImpuestosLocales");
  xml::Element e = node.element();
  // Withholdings are written before transfers.
  for (const Local& l : retenciones) {
    xml::Element r = e.appendChild("implocal:RetencionesLocales");
    r.setAttribute("ImpLocRetenido", l.name);
    r.setAttribute("TasadeRetencion", num2s(l.rate));
    r.setAttribute("Importe", num2(l.amount));
  }
  for (const Local& l : traslados) {
    xml::Element t = e.appendChild("implocal:TrasladosLocales");
    t.setAttribute("ImpLocTrasladado", l.name);
    t.setAttribute("TasadeTraslado", num2s(l.rate));
    t.setAttribute("Importe", num2(l.amount));
  }
  e.setAttribute("version", "1.0");
  e.setAttribute("TotaldeRetenciones", num2(retenido));
  e.setAttribute("TotaldeTraslados", num2(trasladado));
  addSchema(schemaLocation, kImpLocal);
  return node;
}

void CONCEPTOIEDU10(const CfdiDocumentSource& doc, xml::Element root, xml::Element concepto,
                    const std::string& curp, std::string& schemaLocation) {
  data::TDBFDataSet* alumnos = doc.oDBFAlumnos.get();
  std::string key = curp;
  // Where the table has a CURP field, the key is padded with blanks to 18 characters so the seek
  // matches the stored width.
  if (hasField(alumnos, "CURP")) key.resize(18, ' ');
  if (!seekKey(alumnos, "CURP", key)) return;
  // The namespace and schema pair are added only for the first concept that finds its student, so
  // several education concepts add them once.
  if (!root.hasNamespaceInScope(kIedu.ns())) {
    root.declareNamespace("iedu", kIedu.ns());
    addSchema(schemaLocation, kIedu);
  }
  xml::Element e = concepto.appendChild("cfdi:ComplementoConcepto").appendChild("iedu:instEducativas");
  e.setAttribute("version", "1.0");
  const std::string payer = fieldTrim(alumnos, "RFCTUTOR");
  if (!payer.empty()) e.setAttribute("rfcPago", payer);
  e.setAttribute("autRVOE", fieldTrim(alumnos, "RVOE"));
  e.setAttribute("nivelEducativo", fieldTrim(alumnos, "NIVEL"));
  e.setAttribute("nombreAlumno", fieldTrim(alumnos, "NOMBRE"));
  e.setAttribute("CURP", fieldTrim(alumnos, "CURP"));
}

}  // namespace noravik::cfdi_xml
