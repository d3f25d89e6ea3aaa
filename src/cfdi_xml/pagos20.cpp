// The payment complement 2.0 of a payment receipt.
#include <vector>

#include "cfdi_xml/build_support.h"
#include "cfdi_xml/complementos.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"
#include "platform/core/letter_case.h"

namespace noravik::cfdi_xml {

using core::Decimal;

namespace {

// Totals of the receipt in pesos, by tax and rate class.
struct Totales {
  // Each payment adds its Monto times its rate, rounded to cents, so this total is in pesos.
  Decimal monto = 0;
  Decimal retencionIsr = 0, retencionIva = 0, retencionIeps = 0;
  // A rate slot stays empty until a matching transfer arrives, so write() can tell a rate that
  // never appeared from a total of zero.
  std::optional<std::pair<Decimal, Decimal>> iva16, iva8, iva0;  // base, amount
  std::optional<Decimal> exentoBase;

  // Withheld entries ('R') feed only the three retention sums, chosen by tax key. Transferred
  // entries count only for IVA ("002"): exempt ones add to exentoBase, and Tasa ones go to the
  // 16%, 8% or 0% slot. Any other tax, factor or rate adds nothing.
  void add(const TaxEntry& t, const Decimal& base, const Decimal& amount) {
    if (t.kind == 'R') {
      if (t.impuesto == "001") retencionIsr += amount;
      if (t.impuesto == "002") retencionIva += amount;
      if (t.impuesto == "003") retencionIeps += amount;
      return;
    }
    if (t.impuesto != "002") return;
    if (t.factor == "Exento") {
      exentoBase = exentoBase.value_or(0) + base;
      return;
    }
    if (t.factor != "Tasa") return;
    auto sum = [&](std::optional<std::pair<Decimal, Decimal>>& slot) {
      // The slot is created at (0, 0) on first use, so a first entry of zero still marks the rate
      // as present.
      if (!slot) slot.emplace(0, 0);
      slot->first += base;
      slot->second += amount;
    };
    if (t.rate == Decimal::fromText("0.16")) sum(iva16);
    if (t.rate == Decimal::fromText("0.08")) sum(iva8);
    if (t.rate.isZero()) sum(iva0);
  }

  // MontoTotalPagos is always written. Retentions, bases and the exempt base appear only when they
  // round to a nonzero cent amount. A present rate slot always writes its tax amount, so an IVA 0%
  // slot writes 0.00.
  void write(xml::Element e) const {
    e.setAttribute("MontoTotalPagos", num2(monto));
    if (!retencionIsr.round(2).isZero()) e.setAttribute("TotalRetencionesISR", num2(retencionIsr));
    if (!retencionIva.round(2).isZero()) e.setAttribute("TotalRetencionesIVA", num2(retencionIva));
    if (iva16) {
      if (!iva16->first.round(2).isZero()) e.setAttribute("TotalTrasladosBaseIVA16", num2s(iva16->first));
      e.setAttribute("TotalTrasladosImpuestoIVA16", num2(iva16->second));
    }
    if (iva8) {
      if (!iva8->first.round(2).isZero()) e.setAttribute("TotalTrasladosBaseIVA8", num2s(iva8->first));
      e.setAttribute("TotalTrasladosImpuestoIVA8", num2s(iva8->second));
    }
    if (iva0) {
      if (!iva0->first.round(2).isZero()) e.setAttribute("TotalTrasladosBaseIVA0", num2(iva0->first));
      e.setAttribute("TotalTrasladosImpuestoIVA0", num2(iva0->second));
    }
    if (exentoBase && !exentoBase->round(2).isZero())
      e.setAttribute("TotalTrasladosBaseIVAExento", num2s(*exentoBase));
    if (!retencionIeps.round(2).isZero()) e.setAttribute("TotalRetencionesIEPS", num2(retencionIeps));
  }
};

// The pago20:ImpuestosDR of the related document under `d`, from its tax rows (`taxKey`); each tax is
// added to `impuestosP` in the payment's currency (`equivalencia` units of the document's per unit).
void impuestosDR(const CfdiDocumentSource& doc, xml::Element d, const std::string& taxKey,
                 const std::string& uuid, const Decimal& equivalencia, TaxMap& impuestosP) {
  // Tax rows are matched on taxKey, which is the payment key followed by the UUID padded to 36
  // characters.
  data::TDBFDataSet* imp = doc.oDBFCFDPagoRelsImpuestos.get();
  xml::Element impDR = d.appendChild("pago20:ImpuestosDR");
  // Two passes over the same rows, withholdings first and then transfers, so each kind forms one
  // contiguous group. The group element is created lazily, so a kind with no rows leaves no empty
  // RetencionesDR or TrasladosDR.
  for (const bool traslado : {false, true}) {
    xml::Element group;
    forEachKey(imp, "Folios", taxKey, [&] {
      // TRASLRETEN "T" marks a transfer; any other value, blank included, is handled as a
      // withholding.
      if ((fieldTrim(imp, "TRASLRETEN") == "T") != traslado) return;
      if (!group) group = impDR.appendChild(traslado ? "pago20:TrasladosDR" : "pago20:RetencionesDR");
      TaxEntry t;
      t.kind = traslado ? 'T' : 'R';
      t.impuesto = checkedKey(doc, "c_Impuesto", fieldRaw(imp, "CLAVE"), "ImpuestoDR");
      t.factor = factorWord(fieldRaw(imp, "FACTOR"));
      t.rate = fieldNumber(imp, "TASA");
      // Base and amount are rounded to cents before they are written or converted, so the
      // summaries start from the same figures the XML shows.
      t.base = fieldNumber(imp, "BASE").round(2);
      t.amount = fieldNumber(imp, "MONTO").round(2);
      // A withholding with a zero base stops the build.
      if (!traslado && t.base.isZero())
        throw BuildStop(kErrorDatos, "Una retención del documento " + uuid + " tiene base cero.");
      // Withheld taxes carry the same attributes here; their factor is never exempt.
      setTrasladoAttributes(group.appendChild(traslado ? "pago20:TrasladoDR" : "pago20:RetencionDR"), t,
                            "DR");
      // Into the payment's currency.
      TaxEntry inPayment = t;
      // Conversion divides by document units per payment unit, at six places. A base of 1160.00 in
      // the document's currency with equivalencia 20 becomes 58.000000 in the payment's currency.
      inPayment.base = Decimal::divide(t.base, equivalencia, 6);
      inPayment.amount = Decimal::divide(t.amount, equivalencia, 6);
      // The key joins kind, tax, six-place rate and factor, so taxes from several documents of one
      // payment share a key only when all four agree.
      impuestosP.add(std::string(1, t.kind) + t.impuesto + num6(t.rate) + t.factor, inPayment);
    });
  }
}

// One pago20:DoctoRelacionado of the payment `pagoKey`, from the current related row.
void doctoRelacionado(const CfdiDocumentSource& doc, xml::Element p, const std::string& pagoKey,
                      const std::string& monedaP, const Decimal& tipoCambioP, TaxMap& impuestosP) {
  data::TDBFDataSet* rel = doc.oDBFCFDPagoRelacionados.get();
  data::TDBFDataSet* imp = doc.oDBFCFDPagoRelsImpuestos.get();
  xml::Element d = p.appendChild("pago20:DoctoRelacionado");
  const std::string monedaDR = currencyKey(doc, fieldRaw(rel, "MONEDA"), "MonedaDR");
  const std::string uuid = fieldTrim(rel, "FOLFISCAL");
  // The raw UUID is padded or cut to exactly 36 characters so the composite key lines up with the
  // tax rows' fixed-width key; the XML gets the trimmed copy.
  std::string uuidKey = fieldRaw(rel, "FOLFISCAL");
  uuidKey.resize(36, ' ');
  const std::string taxKey = pagoKey + uuidKey;
  // Counting first lets ObjetoImpDR be decided before any tax child exists: "02" with tax rows,
  // "01" without.
  const bool withTaxes = countKey(imp, "Folios", taxKey) > 0;

  // Units of the document's currency per unit of the payment's.
  Decimal equivalencia = 1;
  d.setAttribute("ObjetoImpDR", withTaxes ? "02" : "01");
  if (monedaDR != monedaP) {
    const Decimal pesosDR = pesosPerUnit(monedaDR, fieldNumber(rel, "TIPOCAMBIO"));
    // Ten places here, against six in the 1.0 complement. For example, a payment rate of 17.25
    // over a document rate of 1 gives 17.2500000000.
    equivalencia = Decimal::divide(tipoCambioP, pesosDR, 10);
    // A zero equivalence would make every tax conversion in impuestosDR divide by zero, so the
    // build stops here.
    if (equivalencia.isZero())
      throw BuildStop(kErrorDatos, "La equivalencia del documento " + uuid + " es cero.");
    d.setAttribute("EquivalenciaDR", foundation::ZSTR(equivalencia, 18, 10, true, true));
  }
  d.setAttribute("MonedaDR", monedaDR);
  d.setAttribute("ImpPagado", num2(fieldNumber(rel, "PAGADO")));
  const Decimal parcialidad = fieldNumber(rel, "PARCIALIDD");
  d.setAttribute("NumParcialidad",
                 foundation::ZSTR(parcialidad.isZero() ? Decimal(1) : parcialidad, 3, 0, true));
  d.setAttribute("ImpSaldoAnt", num2(fieldNumber(rel, "SALDOANT")));
  d.setAttribute("ImpSaldoInsoluto", num2(fieldNumber(rel, "SALDOINSOL")));
  const std::string serie = fieldTrim(rel, "RELSERIE");
  if (!serie.empty()) d.setAttribute("Serie", serie);
  const std::string folio = fieldTrim(rel, "RELFOLIO");
  if (!folio.empty()) d.setAttribute("Folio", folio);
  d.setAttribute("IdDocumento", uuid);
  if (withTaxes) impuestosDR(doc, d, taxKey, uuid, equivalencia, impuestosP);
}

// The payment's pago20:ImpuestosP from its documents' taxes; the receipt's totals take them in pesos.
void impuestosPago(xml::Element p, const TaxMap& impuestosP, const Decimal& tipoCambioP, Totales& totales) {
  // A payment whose documents carry no taxes gets no ImpuestosP at all.
  if (impuestosP.empty()) return;
  xml::Element impP = p.appendChild("pago20:ImpuestosP");
  // Same order as impuestosDR: RetencionesP is built before TrasladosP.
  for (const bool traslado : {false, true}) {
    xml::Element group;
    for (const TaxEntry& t : impuestosP.entries()) {
      if ((t.kind == 'T') != traslado) continue;
      if (!group) group = impP.appendChild(traslado ? "pago20:TrasladosP" : "pago20:RetencionesP");
      xml::Element e = group.appendChild(traslado ? "pago20:TrasladoP" : "pago20:RetencionP");
      if (traslado) {
        setTrasladoAttributes(e, t, "P");
      } else {
        // Withholding summaries carry only the tax and its amount; the base and rate stay at
        // document level.
        e.setAttribute("ImpuestoP", t.impuesto);
        e.setAttribute("ImporteP", num2(t.amount));
      }
      // The receipt's totals are in pesos.
      totales.add(t, (t.base.round(2) * tipoCambioP).round(2), (t.amount.round(2) * tipoCambioP).round(2));
    }
  }
}

// One pago20:Pago; its document taxes are summed into `impuestosP` (payment currency).
void pago(const CfdiDocumentSource& doc, xml::Element pagos, const std::string& receipt, Totales& totales) {
  data::TDBFDataSet* pay = doc.oDBFCFDPagos.get();
  data::TDBFDataSet* rel = doc.oDBFCFDPagoRelacionados.get();

  const std::string monedaP = currencyKey(doc, fieldRaw(pay, "MONEDAP"), "MonedaP");
  const Decimal tipoCambioP = pesosPerUnit(monedaP, fieldNumber(pay, "TIPCAMBIOP"));
  const Decimal monto = fieldNumber(pay, "MONTO");
  // Same composite key as the 1.0 builder: the receipt key followed by the raw payment number.
  const std::string pagoKey = receipt + fieldRaw(pay, "PAGO");

  xml::Element p = pagos.appendChild("pago20:Pago");
  // A fresh map for each payment, so summaries never mix taxes of different payments.
  TaxMap impuestosP;
  forEachKey(rel, "Folios", pagoKey,
             [&] { doctoRelacionado(doc, p, pagoKey, monedaP, tipoCambioP, impuestosP); });
  // Must run after every document of the payment has been visited, because it reads the sums they
  // filled and feeds them into the receipt totals.
  impuestosPago(p, impuestosP, tipoCambioP, totales);

  // Certificate, chain and seal are written only for chain type "01", while TipoCadPago below is
  // written for any non-blank value.
  if (fieldTrim(pay, "TIPCADPAGO") == "01") {
    for (auto [attr, field] :
         {std::pair{"CertPago", "CERTPAGO"}, {"CadPago", "CADPAGO"}, {"SelloPago", "SELLOPAGO"}}) {
      const std::string v = fieldTrim(pay, field);
      if (!v.empty()) p.setAttribute(attr, v);
    }
  }
  const std::string tipoCadPago = fieldTrim(pay, "TIPCADPAGO");
  if (!tipoCadPago.empty()) p.setAttribute("TipoCadPago", tipoCadPago);
  setPagoDateFormAndCurrency(doc, p, monedaP);
  // MXN always gets the literal "1"; other currencies get their pesos-per-unit rate at six places.
  p.setAttribute("TipoCambioP", monedaP == "MXN" ? "1" : foundation::ZSTR(tipoCambioP, 18, 6, true, true));
  p.setAttribute("Monto", num2(monto));
  // For example, a payment of 100.00 at rate 17.25 adds 1725.00 to the pesos total.
  totales.monto += (monto * tipoCambioP).round(2);
  for (auto [attr, field] : {std::pair{"NumOperacion", "NUMOPER"},
                             {"NomBancoOrdExt", "BANCORDEXT"},
                             {"RfcEmisorCtaBen", "RFCEMICBEN"},
                             {"CtaOrdenante", "CTAORD"},
                             {"RfcEmisorCtaOrd", "RFCECTAORD"},
                             {"CtaBeneficiario", "CTABENEFIC"}}) {
    const std::string v = fieldTrim(pay, field);
    if (!v.empty()) p.setAttribute(attr, v);
  }
}

}  // namespace

// Reads the current payment row; throws when it has no date, and a blank HORA becomes noon, as in
// 2024-01-05T12:00:00.
void setPagoDateFormAndCurrency(const CfdiDocumentSource& doc, xml::Element p, const std::string& monedaP) {
  const data::TDBFDataSet* pay = doc.oDBFCFDPagos.get();
  const core::Date fecha = fieldDate(pay, "FECHA");
  if (fecha.isEmpty()) throw BuildStop(kErrorDatos, "Un pago del recibo no tiene fecha.");
  std::string hora = fieldTrim(pay, "HORA");
  if (hora.empty()) hora = "12:00:00";
  p.setAttribute("FechaPago", fecha.toIso() + "T" + hora);
  p.setAttribute("FormaDePagoP", checkedKey(doc, "c_FormaPago", fieldRaw(pay, "FORMAPAGOP"), "FormaDePagoP"));
  p.setAttribute("MonedaP", monedaP);
}

// Raw SERIE followed by raw FOLIO, untrimmed, taken from the main data set's current row, so the
// key matches payment rows keyed the same way.
std::string receiptKey(const CfdiDocumentSource& doc) {
  return fieldRaw(doc.oDataSet.get(), "SERIE") + fieldRaw(doc.oDataSet.get(), "FOLIO");
}

std::optional<xml::NewElement> COMPLEMENTOPAGOS20(const CfdiDocumentSource& doc,
                                                  std::string& schemaLocation) {
  const std::string receipt = receiptKey(doc);
  if (countKey(doc.oDBFCFDPagos.get(), "Folios", receipt) == 0) return std::nullopt;
  xml::NewElement node("pago20:Pagos");
  xml::Element pagos = node.element();
  // Appended first so it comes before every Pago, but filled only after all payments have added to
  // totales.
  xml::Element totalesNode = pagos.appendChild("pago20:Totales");
  Totales totales;
  forEachKey(doc.oDBFCFDPagos.get(), "Folios", receipt, [&] { pago(doc, pagos, receipt, totales); });
  totales.write(totalesNode);
  // The attribute is set after the children are built; only the element tree, not call order,
  // decides the output.
  pagos.setAttribute("Version", "2.0");
  addSchema(schemaLocation, kPago20);
  return node;
}

}  // namespace noravik::cfdi_xml
