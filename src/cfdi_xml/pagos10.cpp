// The payment complement 1.0 of a CFDI 3.3 payment receipt.
#include "cfdi_xml/build_support.h"
#include "cfdi_xml/complementos.h"
#include "foundation/text/numbers.h"

namespace noravik::cfdi_xml {

using core::Decimal;
using foundation::ZSTR;

namespace {

// Empty values leave the attribute out entirely rather than writing it blank. Used for the
// optional Serie, Folio, bank and payment-chain fields below.
void setIf(xml::Element e, const char* attribute, const std::string& value) {
  if (!value.empty()) e.setAttribute(attribute, value);
}

// One pago10:Pago with the documents it pays (the rows of its own payment number).
void pago(const CfdiDocumentSource& doc, xml::Element pagos, const std::string& receipt) {
  // Fields are read from the current row of each data set. The caller's loop must have positioned
  // pay on this payment, and the forEachKey below moves rel through the related rows.
  data::TDBFDataSet* pay = doc.oDBFCFDPagos.get();
  data::TDBFDataSet* rel = doc.oDBFCFDPagoRelacionados.get();

  const std::string monedaP = currencyKey(doc, fieldRaw(pay, "MONEDAP"), "MonedaP");
  const Decimal tipoCambioP = pesosPerUnit(monedaP, fieldNumber(pay, "TIPCAMBIOP"));
  xml::Element p = pagos.appendChild("pago10:Pago");
  // The key is the receipt key followed by the raw, untrimmed PAGO field, so it keeps the fixed
  // width that the related rows are keyed by.
  forEachKey(rel, "Folios", receipt + fieldRaw(pay, "PAGO"), [&] {
    xml::Element d = p.appendChild("pago10:DoctoRelacionado");
    const std::string uuid = fieldTrim(rel, "FOLFISCAL");
    const std::string monedaDR = currencyKey(doc, fieldRaw(rel, "MONEDA"), "MonedaDR");
    d.setAttribute("IdDocumento", uuid);
    setIf(d, "Serie", fieldTrim(rel, "RELSERIE"));
    setIf(d, "Folio", fieldTrim(rel, "RELFOLIO"));
    d.setAttribute("MonedaDR", monedaDR);
    // Units of the document's currency per unit of the payment's, only when the two differ.
    if (monedaDR != monedaP) {
      // Both rates are in pesos per unit, so dividing the payment's rate by the document's gives
      // document units per payment unit. For example, a payment rate of 20 over a document rate of
      // 1 gives 20.000000.
      const Decimal rate =
          Decimal::divide(tipoCambioP, pesosPerUnit(monedaDR, fieldNumber(rel, "TIPOCAMBIO")), 6);
      // A rate of zero, for example when the six-place quotient rounds away, stops the whole build
      // with a data error instead of being written.
      if (rate.isZero())
        throw BuildStop(kErrorDatos, "El tipo de cambio del documento " + uuid + " es cero.");
      d.setAttribute("TipoCambioDR", ZSTR(rate, 18, 6, true, true));
    }
    std::string metodo = catalogKey(fieldRaw(rel, "METODOPAGO"));
    // A blank method defaults to PPD, which also turns on the instalment and balance attributes
    // below.
    if (metodo.empty()) metodo = "PPD";
    d.setAttribute("MetodoDePagoDR", checkedKey(doc, "c_MetodoPago", metodo, "MetodoDePagoDR"));
    if (metodo == "PPD") {
      const Decimal parcialidad = fieldNumber(rel, "PARCIALIDD");
      // An instalment number of zero is written as 1.
      d.setAttribute("NumParcialidad", ZSTR(parcialidad.isZero() ? Decimal(1) : parcialidad, 3, 0, true));
      d.setAttribute("ImpSaldoAnt", num2(fieldNumber(rel, "SALDOANT")));
    }
    d.setAttribute("ImpPagado", num2(fieldNumber(rel, "PAGADO")));
    if (metodo == "PPD") d.setAttribute("ImpSaldoInsoluto", num2(fieldNumber(rel, "SALDOINSOL")));
  });

  setPagoDateFormAndCurrency(doc, p, monedaP);
  // An MXN payment gets no TipoCambioP attribute at all.
  if (monedaP != "MXN") p.setAttribute("TipoCambioP", ZSTR(tipoCambioP, 18, 6, true, true));
  p.setAttribute("Monto", num2(fieldNumber(pay, "MONTO")));
  for (auto [attr, field] : {std::pair{"NumOperacion", "NUMOPER"},
                             {"RfcEmisorCtaOrd", "RFCECTAORD"},
                             {"NomBancoOrdExt", "BANCORDEXT"},
                             {"CtaOrdenante", "CTAORD"},
                             {"RfcEmisorCtaBen", "RFCEMICBEN"},
                             {"CtaBeneficiario", "CTABENEFIC"}})
    setIf(p, attr, fieldTrim(pay, field));
  const std::string tipoCadPago = fieldTrim(pay, "TIPCADPAGO");
  // Any chain type other than "01" leaves out all four chain attributes, including TipoCadPago
  // itself.
  if (tipoCadPago == "01") {
    p.setAttribute("TipoCadPago", tipoCadPago);
    setIf(p, "CertPago", fieldTrim(pay, "CERTPAGO"));
    setIf(p, "CadPago", fieldTrim(pay, "CADPAGO"));
    setIf(p, "SelloPago", fieldTrim(pay, "SELLOPAGO"));
  }
}

}  // namespace

std::optional<xml::NewElement> COMPLEMENTOPAGOS10(const CfdiDocumentSource& doc,
                                                  std::string& schemaLocation) {
  const std::string receipt = receiptKey(doc);
  // With no payment rows for this receipt there is no complement: the caller gets nullopt and
  // schemaLocation is left untouched.
  if (countKey(doc.oDBFCFDPagos.get(), "Folios", receipt) == 0) return std::nullopt;
  xml::NewElement node("pago10:Pagos");
  xml::Element pagos = node.element();
  forEachKey(doc.oDBFCFDPagos.get(), "Folios", receipt, [&] { pago(doc, pagos, receipt); });
  pagos.setAttribute("Version", "1.0");
  // The 1.0 schema is registered only when the node is actually produced.
  addSchema(schemaLocation, kPago10);
  return node;
}

}  // namespace noravik::cfdi_xml
