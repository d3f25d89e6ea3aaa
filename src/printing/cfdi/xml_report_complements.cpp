/*
 * Fills the print object's records and detail grids from a CFDI voucher's complements: payments in
 * Pagos 2.0 or 1.0, INE, local taxes and fiscal legends. Each method looks its complement up under
 * complemento(), and all but the legends return early when it is absent. put, putAll and putNumber
 * copy XML attributes into record members, turning those marked As::Number into numbers. Payments
 * become records made by the form's ADDPAGO operation, their related documents become rows built
 * from grid 10 in one grid per payment, and each tax list gets a new grid from AddStru, filled by
 * Impuestos40.
 */
#include <functional>
#include <string>
#include <vector>

#include "printing/cfdi/joined_parts.h"
#include "printing/cfdi/xml_fields.h"
#include "printing/cfdi/xml_report.h"

// The complements a CFDI reader prints besides the voucher: the payments (Pagos 1.0 and 2.0), the INE
// complement, the local taxes and the fiscal legends.
namespace noravik::printing {

namespace {

using core::Value;
using namespace xml_fields;

// Copies one Pago element into the payment record. The payment form is stored as its catalog
// description through formName, not as the key, and only when FormaDePagoP is present.
void pagoAttribs(core::Object& p, const xml::Element& n,
                 const std::function<std::string(const std::string&)>& formName) {
  put(p, "cFechaHora", n, "FechaPago");
  if (auto f = n.attribute("FormaDePagoP")) p.set("cFormaPago", formName(*f));
  putAll(p, n,
         {{"cMoneda", "MonedaP"},
          {"nTipoCambio", "TipoCambioP", As::Number},
          {"nTotalPago", "Monto", As::Number},
          {"cNumOperacion", "NumOperacion"},
          {"cRFCCtaOrd", "RfcEmisorCtaOrd"},
          {"cBancoExtOrd", "NomBancoOrdExt"},
          {"cCuentaOrd", "CtaOrdenante"},
          {"cRFCEmiBenef", "RfcEmisorCtaBen"},
          {"cCtaBenef", "CtaBeneficiario"},
          {"cTipoCadenaPago", "TipoCadPago"},
          {"cCertPago", "CertPago"},
          {"cCadPago", "CadPago"},
          {"cSelloPago", "SelloPago"}});
}

// Copies one DoctoRelacionado into its grid row.
void relacionadoAttribs(core::Object& r, const xml::Element& n) {
  putAll(r, n,
         {{"cIdDocto", "IdDocumento"},
          {"cMoneda", "MonedaDR"},
          {"nTipoCambio", "TipoCambioDR", As::Number},
          {"cMetodoPago", "MetodoDePagoDR"},
          {"nParcialidad", "NumParcialidad", As::Number},
          {"nSaldoAnterior", "ImpSaldoAnt", As::Number},
          {"nMontoPago", "ImpPagado", As::Number},
          {"nSaldoNuevo", "ImpSaldoInsoluto", As::Number},
          {"cSerie", "Serie"},
          {"cFolio", "Folio"},
          {"cObjetoImp", "ObjetoImpDR"},
          {"cEquivalencia", "EquivalenciaDR"}});
  // Only a document the complement gives an equivalence has one on paper.
  if (const auto e = n.attribute("EquivalenciaDR")) r.set("nEquivalencia", number(*e));
}

}  // namespace

// Pagos 2.0 is tried first, and its branch returns at the end. The 1.0 branch runs only when no
// 2.0 Pagos element is found, so a voucher holding both prints only 2.0.
void XMLReport40::ComplementoPagos() {
  xml::Element root = complemento();
  auto formName = [this](const std::string& key) { return description("catFormaPago", key); };
  // The qualified call skips any subclass override of operation, so ADDPAGO is always the base
  // object's. Its result is the new payment record that the attributes are written into.
  auto addPago = [this]() {
    const std::vector<Value> args = {form().records().get("oPago")};
    return *form().ZPrintDocs::operation("ADDPAGO", args, true);
  };
  if (xml::Element pagos = firstElement(root, cfdi_ns::kPagos20, "Pagos")) {
    core::Object& model = rec("oPago");
    // The 2.0 totals go on the shared oPago record as numbers under the attribute's name with an
    // "n" prefix, e.g. MontoTotalPagos becomes nMontoTotalPagos.
    if (xml::Element totals = childElement(pagos, cfdi_ns::kPagos20, "Totales")) {
      for (const char* name :
           {"MontoTotalPagos", "TotalTrasladosBaseIVA16", "TotalTrasladosImpuestoIVA16",
            "TotalRetencionesIVA", "TotalRetencionesISR", "TotalRetencionesIEPS", "TotalTrasladosBaseIVA8",
            "TotalTrasladosImpuestoIVA8", "TotalTrasladosBaseIVA0", "TotalTrasladosImpuestoIVA0",
            "TotalTrasladosBaseIVAExento"})
        putNumber(model, std::string("n") + name, totals, name);
    }
    put(model, "cVersion", pagos, "Version");
    // The grid that receives the current payment's related documents. The first payment uses grid
    // 3, the second grid 4, and so on; it moves on after every Pago, even one with no documents.
    int target = 3;
    for (const xml::Element& p : childElements(pagos, cfdi_ns::kPagos20, "Pago")) {
      // The tax grid is made before the payment record so that its number can be stored in
      // nImpuestos; Impuestos40 then fills it with the "P" taxes.
      const int taxGrid = form().AddStru();
      Value pago = addPago();
      pagoAttribs(pago.asObject(), p, formName);
      pago.asObject().set("nImpuestos", taxGrid);
      Impuestos40(p, taxGrid, cfdi_ns::kPagos20, "P", false);
      for (const xml::Element& d : childElements(p, cfdi_ns::kPagos20, "DoctoRelacionado")) {
        const int grid = form().AddStru();
        // Each row is built from grid 10's layout and added to the payment's grid. The first row
        // added to an empty target also copies grid 10's columns and page layout into it.
        Value row = form().AddData(10, target);
        relacionadoAttribs(row.asObject(), d);
        row.asObject().set("nImpuestos", grid);
        Impuestos40(d, grid, cfdi_ns::kPagos20, "DR", false);
      }
      ++target;
    }
    return;
  }
  // The Pagos 1.0 walk is the same without totals or tax grids, and it still gives payment k the
  // grid k+2.
  xml::Element pagos = firstElement(root, cfdi_ns::kPagos10, "Pagos");
  if (!pagos) return;
  put(rec("oPago"), "cVersion", pagos, "Version");
  int target = 3;
  for (const xml::Element& p : childElements(pagos, cfdi_ns::kPagos10, "Pago")) {
    Value pago = addPago();
    pagoAttribs(pago.asObject(), p, formName);
    for (const xml::Element& d : childElements(p, cfdi_ns::kPagos10, "DoctoRelacionado")) {
      Value row = form().AddData(10, target);
      relacionadoAttribs(row.asObject(), d);
    }
    ++target;
  }
}

// lComplemento is set only when an INE element exists; the Entidad values are added only when that
// child is present.
void XMLReport40::ComplementoINE11() {
  xml::Element ine = firstElement(complemento(), cfdi_ns::kIne, "INE");
  if (!ine) return;
  core::Object& o = rec("oINE");
  o.set("lComplemento", true);
  putAll(
      o, ine,
      {{"cTipoProceso", "TipoProceso"}, {"cTipoComite", "TipoComite"}, {"cIdContabNal", "IdContabilidad"}});
  if (xml::Element ent = childElement(ine, cfdi_ns::kIne, "Entidad")) {
    put(o, "cAmbito", ent, "Ambito");
    put(o, "cClaveEntidad", ent, "ClaveEntidad");
    put(o, "cIdContabilidad", childElement(ent, cfdi_ns::kIne, "Contabilidad"), "IdContabilidad");
  }
}

// The totals go both to oImpuestosLocales and, under other names, to oXML. Each local tax becomes
// one row of a new grid, built from grid 19's layout.
void XMLReport40::ComplementoImpuestosLocales() {
  xml::Element loc = firstElement(complemento(), cfdi_ns::kImpLocal, "ImpuestosLocales");
  if (!loc) return;
  core::Object& o = rec("oImpuestosLocales");
  core::Object& x = rec("oXML");
  putAll(o, loc,
         {{"cVersion", "version"},
          {"nTotaldeRetenciones", "TotaldeRetenciones", As::Number},
          {"nTotaldeTraslados", "TotaldeTraslados", As::Number}});
  putNumber(x, "nTotalRetencionesLocales", loc, "TotaldeRetenciones");
  putNumber(x, "nTotalTrasladosLocales", loc, "TotaldeTraslados");
  const int grid = form().AddStru();
  o.set("nImpuestos", grid);
  // The description gets "Ret. " in front only for retentions, so a retention named "ISH" reads
  // "Ret. ISH". The rate is stored unchanged in both nTasaCuota and nPorcentaje.
  auto addRow = [&](const xml::Element& e, const char* nameAttr, const char* rateAttr, bool retention) {
    Value row = form().AddData(19, grid);
    core::Object& r = row.asObject();
    const std::string name = attr(e, nameAttr);
    r.set("cImpuesto", name);
    r.set("cDescripcion", (retention ? "Ret. " : "") + name);
    const Value rate = number(attr(e, rateAttr));
    r.set("nTasaCuota", rate);
    r.set("nPorcentaje", rate);
    putNumber(r, "nImporte", e, "Importe");
    r.set("lRetencion", retention);
  };
  // Transfers are added before retentions, so they come first in the grid.
  for (const xml::Element& t : childElements(loc, cfdi_ns::kImpLocal, "TrasladosLocales")) {
    x.set("lTrasladoLocal", true);
    addRow(t, "ImpLocTrasladado", "TasadeTraslado", false);
  }
  // Every retention gets a grid row, but only the first five also get numbered oXML members; from
  // the sixth on, the continue skips them. For example, a third retention with TasadeRetencion "3"
  // sets nRetLocal3_Porcentaje to 3 and nRetLocal3_Tasa to 0.03 (3/100 to six decimals).
  int n = 0;
  for (const xml::Element& r : childElements(loc, cfdi_ns::kImpLocal, "RetencionesLocales")) {
    x.set("lRetencionLocal", true);
    addRow(r, "ImpLocRetenido", "TasadeRetencion", true);
    if (++n > 5) continue;
    const std::string k = "RetLocal" + std::to_string(n) + "_";
    x.set("c" + k + "Nombre", attr(r, "ImpLocRetenido"));
    putNumber(x, "n" + k + "Monto", r, "Importe");
    const Value rate = number(attr(r, "TasadeRetencion"));
    x.set("n" + k + "Porcentaje", rate);
    x.set("n" + k + "Tasa", Value(core::Decimal::divide(rate.asNumber(), core::Decimal(100), 6)));
  }
}

// The fiscal legends, each with the provision and the rule it quotes, one after another.
void XMLReport40::ComplementoLeyendas() {
  // Each legend becomes a pair of its source line and its text; the source gets ". " appended only
  // when it is not empty.
  xml::Element node = firstElement(complemento(), cfdi_ns::kLeyendas, "LeyendasFiscales");
  std::vector<std::pair<std::string, std::string>> legends;
  for (const xml::Element& l : childElements(node, cfdi_ns::kLeyendas, "Leyenda")) {
    const std::string source = joinedParts(
        {{"Disposición fiscal: ", attr(l, "disposicionFiscal")}, {"Norma: ", attr(l, "norma")}}, "  ");
    legends.push_back({source.empty() ? "" : source + ". ", attr(l, "textoLeyenda")});
  }
  // Legends are joined one per line, and cLeyendas is written only when the joined text is not
  // empty.
  const std::string text = joinedParts(legends, "\n");
  if (!text.empty()) rec("oXML").set("cLeyendas", text);
}

}  // namespace noravik::printing
