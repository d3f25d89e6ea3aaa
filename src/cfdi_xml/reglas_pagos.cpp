// The SAT's rules for the payment complement 2.0 of a payment receipt: the totals and every sum the SAT
// recomputes (rounded as it rounds), each payment's currency, rate, form and bank fields, and each paid
// document's balances, instalment, equivalence and taxes. Every refusal names the payment, the
// document and the field.
#include <algorithm>
#include <regex>
#include <set>

#include "cfdi_xml/reglas_sat_revision.h"

namespace noravik::cfdi_xml::detalle {

namespace {

// What c_FormaPago allows of a payment's bank fields; a form not listed allows none of them.
struct ReglaForma {
  // The c_FormaPago key this rule applies to.
  const char* clave;
  // Whether RfcEmisorCtaOrd is admitted.
  bool rfcOrdenante;
  const char* cuentaOrdenante;  // the pattern; null: no account
  // Whether RfcEmisorCtaBen is admitted; the next field is the payee account's pattern, null when
  // no account is admitted.
  bool rfcBeneficiario;
  const char* cuentaBeneficiario;
  // Whether TipoCadPago, and with it the certificate, chain and seal, is admitted.
  bool tipoCadena;
};

// Card-style accounts: 10–11, 15–16 or 18 digits, or 10 to 50 uppercase letters, digits or
// underscores.
constexpr const char* kCuentaTarjeta = "[0-9]{10,11}|[0-9]{15,16}|[0-9]{18}|[A-Z0-9_]{10,50}";
// For example, "06" admits the payer's RFC and a 10-digit account but nothing for the payee, and
// only "03" admits a payment chain.
constexpr ReglaForma kFormas[] = {
    {"02", true, "[0-9]{11}|[0-9]{18}", true, kCuentaTarjeta, false},
    {"03", true, "[0-9]{10}|[0-9]{16}|[0-9]{18}", true, "[0-9]{10}|[0-9]{18}", true},
    {"04", true, "[0-9]{16}", true, kCuentaTarjeta, false},
    {"05", true, kCuentaTarjeta, true, kCuentaTarjeta, false},
    {"06", true, "[0-9]{10}", false, nullptr, false},
    {"28", true, "[0-9]{16}", true, kCuentaTarjeta, false},
    {"29", true, "[0-9]{15,16}", true, kCuentaTarjeta, false},
};

// A linear scan by exact key. nullptr for unlisted forms, which bancoDelPago treats as admitting
// no bank field.
const ReglaForma* reglaForma(const std::string& clave) {
  for (const ReglaForma& r : kFormas)
    if (clave == r.clave) return &r;
  return nullptr;
}

// Compiled regexes are cached by pattern pointer rather than by text, which matches because every
// pattern passed comes from the constants above. regex_match requires the whole account to match
// one alternative.
bool cuentaValida(const char* patron, const std::string& cuenta) {
  static std::map<const char*, std::regex> compilados;
  auto it = compilados.find(patron);
  if (it == compilados.end()) it = compilados.emplace(patron, std::regex(patron)).first;
  return std::regex_match(cuenta, it->second);
}

// Document taxes and payment summaries both pass their rates through here, so a summary meets its
// documents' sum only when both rates normalize to the same text.
std::string normalizada(const std::string& tasa) {
  return numeroO0(tasa).normalized().toString();
}

}  // namespace

// A sum the SAT recomputes: its exact value, the sum of its terms rounded to two places, and how many.
struct Revision::Suma {
  // exacta sums the unrounded terms; redondeada sums each term after rounding it to cents.
  Decimal exacta, redondeada;
  int terminos = 0;
  void suma(const Decimal& v) {
    exacta += v;
    redondeada += v.round(2);
    ++terminos;
  }
  // Within the SAT's rounding: the exact sum rounded, or off by no more than a cent per term.
  bool admite(const Decimal& declarado) const {
    // For example, with three terms of 10.004, exacta is 30.012 and redondeada is 30.00. The
    // declared values 30.01, 30.00 and 30.04 pass (30.04 is 0.028 away, within three cents), while
    // 30.05 fails.
    if (declarado == exacta.round(2) || declarado == redondeada) return true;
    const Decimal diferencia = declarado > exacta ? declarado - exacta : exacta - declarado;
    // With no terms, one cent of difference is still allowed.
    return diferencia <= unidad(2) * Decimal(terminos > 0 ? terminos : 1);
  }
};

// The payment's taxes as its documents sum them, in the payment's currency.
struct Revision::ImpuestoDR {
  // Base and amount in the payment's currency. terminos counts the document tax lines behind them,
  // which sets the cent-per-term tolerance.
  Decimal base, importe;
  int terminos = 0;
};

// The receipt's totals in pesos, as the SAT recomputes them.
struct Revision::TotalesPagos {
  // Each total is a Suma so its declared value can be judged with the tolerance of its own number
  // of terms.
  Suma montoTotal, retencionIsr, retencionIva, retencionIeps, baseIva16, iva16, baseIva8, iva8, baseIva0,
      iva0, baseExento;
};

// One payment as its check goes: what its fields said, and what its documents sum to.
struct Revision::PagoEnCurso {
  xml::Element nodo;
  std::string en;  // "Pago n ", the start of every field named
  std::string forma, moneda;
  // Stays 1 for MXN and XXX payments, so their amounts count as pesos in the totals.
  Decimal tipoCambio = 1;
  int dp = 2;            // the decimals of its currency
  Decimal minimoPagado;  // the least the documents' payments can amount to in the payment's currency
  Decimal pagado;        // and what they amount to
  // Transfers are keyed by "tax|factor|normalized rate" and withholdings by tax alone, the same
  // keys the summaries are looked up with.
  std::map<std::string, ImpuestoDR> traslados, retenciones;
};

void Revision::pagos() {
  const xml::Element nodo = hijo(hijo(c_, "Complemento"), "Pagos");
  // Without the Pagos node nothing else can be checked.
  if (!nodo) {
    falta("pagos.complemento", "Complemento/Pagos", "",
          "un recibo de pago lleva el complemento de recepción de pagos 2.0 con sus pagos.");
    return;
  }
  const std::vector<xml::Element> lista = hijos(nodo, "Pago");
  // An empty list is reported, and the totals are still checked against empty sums.
  if (lista.empty())
    falta("pagos.complemento", "Pagos/Pago", "", "el complemento de pagos requiere al menos un pago.");
  TotalesPagos totales;
  int p = 0;
  // Payments are numbered from 1 for the messages, and each one adds to totales before
  // totalesPagos compares.
  for (const xml::Element& pago : lista) pagoRecibido(pago, ++p, totales);
  totalesPagos(nodo, totales);
}

// A payment's or a paid document's currency: a key of the catalog, and a real one.
void Revision::monedaReal(const char* regla, const std::string& campo, const std::string& moneda,
                          const char* cual) {
  // XXX is refused outright; any other code must be in the currency catalog.
  if (moneda == "XXX")
    falta(regla, campo, moneda, std::string("el SAT espera la moneda ") + cual + "; XXX no se admite.");
  else
    clave(regla, campo, moneda, "catMoneda.txt", "monedas");
}

void Revision::pagoRecibido(const xml::Element& nodo, int n, TotalesPagos& totales) {
  PagoEnCurso pago;
  pago.nodo = nodo;
  pago.en = "Pago " + std::to_string(n) + " ";
  const std::string& en = pago.en;
  pago.forma = attr(nodo, "FormaDePagoP");
  // 99 gets its own message instead of the catalog check.
  if (pago.forma == "99")
    falta("pago.forma", en + "@FormaDePagoP", pago.forma,
          "el pago se recibió en una forma conocida: el SAT no admite 99 (Por definir) en un pago.");
  else
    clave("pago.forma", en + "@FormaDePagoP", pago.forma, "catFormaPago.txt", "formas de pago");

  pago.moneda = attr(nodo, "MonedaP");
  monedaReal("pago.moneda", en + "@MonedaP", pago.moneda, "en que se recibió el pago");
  const std::optional<std::string> tipoCambioT = attrOpt(nodo, "TipoCambioP");
  if (pago.moneda == "MXN") {
    // Exact text: a missing rate or "1.00" is refused for MXN, and tipoCambio stays 1.
    if (tipoCambioT != "1")
      falta("pago.tipocambio", en + "@TipoCambioP", tipoCambioT.value_or(""),
            "con la moneda MXN el SAT espera el tipo de cambio \"1\".");
  } else if (pago.moneda != "XXX") {
    tipoDeCambio("pago.tipocambio", en + "@TipoCambioP", pago.moneda, tipoCambioT);
    pago.tipoCambio = numeroO0(tipoCambioT.value_or(""));
  }
  pago.dp = decimalesMoneda(pago.moneda);
  const std::string montoT = attr(nodo, "Monto");
  const Decimal monto = numeroO0(montoT);
  if (monto <= Decimal())
    falta("pago.monto", en + "@Monto", montoT, "el SAT espera el importe del pago, mayor que cero.");
  // For example, "100.005" in a two-decimal currency is refused.
  if (decimalesDe(montoT) > pago.dp)
    falta("pago.decimales", en + "@Monto", montoT,
          "la moneda " + pago.moneda + " admite " + std::to_string(pago.dp) + " decimales.");
  // Added even when the amount was refused above, so MontoTotalPagos is judged against what the
  // payments declare.
  totales.montoTotal.suma(monto * pago.tipoCambio);

  bancoDelPago(pago);
  // Documents are checked after the bank fields and fill minimoPagado, pagado and the tax maps
  // that the following two steps read.
  for (const xml::Element& dr : hijos(nodo, "DoctoRelacionado")) documentoPagado(pago, dr);
  // The amount must reach the least its documents can add up to, rounded to the currency's
  // decimals. A non-positive amount was already refused, so it is not reported twice.
  if (monto > Decimal() && monto < pago.minimoPagado.round(pago.dp))
    falta("pago.monto", en + "@Monto", montoT,
          "el SAT espera un monto mayor o igual que lo pagado a sus documentos en " + pago.moneda + ", " +
              fijo(pago.pagado, pago.dp) + ".");
  impuestosDelPago(pago, totales);
}

// One of a payment's bank accounts (the payer's or the payee's) and its bank's RFC, as the payment
// form allows them.
void Revision::cuentaDelPago(const PagoEnCurso& pago, const char* atributo, bool rfcPermitido,
                             const char* patron, const char* cual) {
  // cual is "Ord" or "Ben", which gives RfcEmisorCtaOrd or RfcEmisorCtaBen.
  const std::string rfcAttr = std::string("RfcEmisorCta") + cual;
  // Only present attributes are checked here; an absent RFC or account is never demanded.
  if (const auto rfc = attrOpt(pago.nodo, rfcAttr.c_str())) {
    if (!rfcPermitido)
      falta("pago.banco", pago.en + "@" + rfcAttr, *rfc,
            "con la forma de pago " + pago.forma + " el SAT no admite el RFC del banco.");
    else if (*rfc != "XEXX010101000" && !rfcBienFormado(*rfc))
      falta("pago.banco", pago.en + "@" + rfcAttr, *rfc,
            "el SAT espera el RFC del banco: 12 caracteres, o XEXX010101000 para un banco extranjero.");
  }
  if (const auto c = attrOpt(pago.nodo, atributo)) {
    // A null pattern means the payment form admits no account of this kind.
    if (!patron)
      falta("pago.banco", pago.en + "@" + atributo, *c,
            "con la forma de pago " + pago.forma + " el SAT no admite la cuenta.");
    else if (!cuentaValida(patron, *c))
      falta("pago.banco", pago.en + "@" + atributo, *c,
            "con la forma de pago " + pago.forma + " el SAT espera una cuenta de la forma " + patron + ".");
  }
}

// The bank fields the payment form allows, and the payment chain of a transfer.
void Revision::bancoDelPago(const PagoEnCurso& pago) {
  const ReglaForma* regla = reglaForma(pago.forma);
  // With no rule for the form, both RFCs and both accounts are refused whenever present.
  cuentaDelPago(pago, "CtaOrdenante", regla && regla->rfcOrdenante, regla ? regla->cuentaOrdenante : nullptr,
                "Ord");
  cuentaDelPago(pago, "CtaBeneficiario", regla && regla->rfcBeneficiario,
                regla ? regla->cuentaBeneficiario : nullptr, "Ben");
  const std::optional<std::string> tipoCadena = attrOpt(pago.nodo, "TipoCadPago");
  // Only a form whose rule admits it (in kFormas, only "03") accepts TipoCadPago.
  if (tipoCadena && !(regla && regla->tipoCadena))
    falta("pago.cadena", pago.en + "@TipoCadPago", *tipoCadena,
          "la cadena de pago sólo se admite con la forma de pago 03 (transferencia electrónica).");
  // Certificate, chain and seal go together with TipoCadPago: each missing one is reported when
  // the type is present, and each present one when it is absent.
  for (const char* campo : {"CertPago", "CadPago", "SelloPago"}) {
    const bool tiene = attrOpt(pago.nodo, campo).has_value();
    if (tipoCadena && !tiene)
      falta("pago.cadena", pago.en + "@" + campo, "",
            "con el tipo de cadena de pago " + *tipoCadena +
                " el SAT requiere el certificado, la cadena y "
                "el sello del pago.");
    if (!tipoCadena && tiene)
      falta("pago.cadena", pago.en + "@" + campo, attr(pago.nodo, campo),
            "sin tipo de cadena de pago el SAT no admite el certificado, la cadena ni el sello.");
  }
}

// A paid document: its id, currency and equivalence, instalment and balances, what it adds to the
// payment, and its taxes.
void Revision::documentoPagado(PagoEnCurso& pago, const xml::Element& dr) {
  const std::string id = attr(dr, "IdDocumento");
  const std::string nombre = attr(dr, "Serie") + attr(dr, "Folio");
  // Messages name the document by Serie and Folio, or by its UUID when both are empty.
  const std::string enD = pago.en + "Documento " + (nombre.empty() ? id : nombre) + " ";
  if (!uuidBienFormado(id))
    falta("pago.documento.id", enD + "@IdDocumento", id,
          "el SAT espera el folio fiscal (UUID) del documento pagado: grupos 8-4-4-4-12 hexadecimales.");
  const std::string monedaDR = attr(dr, "MonedaDR");
  monedaReal("pago.documento.moneda", enD + "@MonedaDR", monedaDR, "del documento pagado");
  const std::optional<std::string> equivalenciaT = attrOpt(dr, "EquivalenciaDR");
  Decimal equivalencia = 1;
  if (monedaDR != pago.moneda) {
    // A missing or non-positive equivalence is reported and leaves equivalence at 1, so this
    // document's amounts then count unconverted.
    if (!equivalenciaT || numeroO0(*equivalenciaT) <= Decimal())
      falta("pago.documento.equivalencia", enD + "@EquivalenciaDR", equivalenciaT.value_or(""),
            "el documento está en " + monedaDR + " y el pago en " + pago.moneda +
                ": el SAT requiere la equivalencia, las unidades de " + monedaDR + " de una de " +
                pago.moneda + ".");
    else
      equivalencia = numeroO0(*equivalenciaT);
  } else if (equivalenciaT && *equivalenciaT != "1") {
    falta("pago.documento.equivalencia", enD + "@EquivalenciaDR", *equivalenciaT,
          "el documento y el pago están en la misma moneda: el SAT espera la equivalencia \"1\".");
  }
  const std::string parcialidad = attr(dr, "NumParcialidad");
  // Digits only and above zero, so "0", "1.0" and "-1" are all refused.
  if (parcialidad.empty() || parcialidad.find_first_not_of("0123456789") != std::string::npos ||
      numeroO0(parcialidad) <= Decimal())
    falta("pago.documento.parcialidad", enD + "@NumParcialidad", parcialidad,
          "el SAT espera el número de la parcialidad, un entero mayor que cero.");

  const std::string pagadoT = attr(dr, "ImpPagado");
  const Decimal pagadoDR = numeroO0(pagadoT);
  saldosDelDocumento(dr, enD, monedaDR);
  // Same-currency documents add their paid amount unchanged to both sums.
  if (equivalencia == Decimal(1)) {
    pago.minimoPagado += pagadoDR;
    pago.pagado += pagadoDR;
  } else if (equivalencia > Decimal()) {
    // The least value lowers the paid amount and raises the equivalence by mitad of their declared
    // decimals before dividing, so rounding in either figure cannot make Monto look too small.
    const Decimal masEquivalencia = equivalencia + mitad(decimalesDe(equivalenciaT.value_or("")));
    pago.minimoPagado += Decimal::divide(pagadoDR - mitad(decimalesDe(pagadoT)), masEquivalencia, 10);
    // For example, 1000.00 paid with equivalence 20 adds 50 to pagado.
    pago.pagado += Decimal::divide(pagadoDR, equivalencia, 10);
  }
  // The same equivalence converts the document's taxes into the payment's currency.
  impuestosDelDocumento(pago, dr, enD, equivalencia);
}

// A paid document's balance before, amount paid and balance left: present, at its currency's
// decimals, and the one the other two leave.
void Revision::saldosDelDocumento(const xml::Element& dr, const std::string& enD,
                                  const std::string& monedaDR) {
  // ddr is the number of decimals the document's currency admits, applied to all three balances.
  const int ddr = decimalesMoneda(monedaDR);
  const std::string anteriorT = attr(dr, "ImpSaldoAnt"), pagadoT = attr(dr, "ImpPagado"),
                    insolutoT = attr(dr, "ImpSaldoInsoluto");
  const Decimal anterior = numeroO0(anteriorT), pagadoDR = numeroO0(pagadoT), insoluto = numeroO0(insolutoT);
  if (anterior <= Decimal())
    falta("pago.documento.saldo", enD + "@ImpSaldoAnt", anteriorT,
          "el SAT espera el saldo anterior del documento, mayor que cero.");
  if (pagadoDR <= Decimal())
    falta("pago.documento.pagado", enD + "@ImpPagado", pagadoT,
          "el SAT espera el importe pagado del documento, mayor que cero.");
  for (const auto& [campo, texto] :
       {std::pair{"ImpSaldoAnt", &anteriorT}, {"ImpPagado", &pagadoT}, {"ImpSaldoInsoluto", &insolutoT}})
    if (decimalesDe(*texto) > ddr)
      falta("pago.documento.decimales", enD + "@" + campo, *texto,
            "la moneda " + monedaDR + " admite " + std::to_string(ddr) + " decimales.");
  // Compared exactly: 1000.00 - 400.00 requires 600.00, and 600.01 is refused. A negative balance
  // is reported only when the subtraction itself holds, so each document gets one balance refusal.
  if (insoluto != anterior - pagadoDR)
    falta("pago.documento.saldo", enD + "@ImpSaldoInsoluto", insolutoT,
          "el SAT espera ImpSaldoAnt - ImpPagado (" + anteriorT + " - " + pagadoT + " = " +
              (anterior - pagadoDR).toString() + ").");
  else if (insoluto < Decimal())
    falta("pago.documento.saldo", enD + "@ImpSaldoInsoluto", insolutoT,
          "el saldo insoluto no puede ser negativo: el importe pagado excede el saldo anterior.");
}

// A paid document's taxes: whether it is subject to them, each rate and amount, and what each adds
// to the payment's sums of them in the payment's currency.
void Revision::impuestosDelDocumento(PagoEnCurso& pago, const xml::Element& dr, const std::string& enD,
                                     const Decimal& equivalencia) {
  const std::string objeto = attr(dr, "ObjetoImpDR");
  const xml::Element impuestosDR = hijo(dr, "ImpuestosDR");
  // "02" and the ImpuestosDR node go together; other ObjetoImpDR values are not checked against a
  // catalog here.
  if (objeto == "02" && !impuestosDR)
    falta("pago.documento.objetoimp", enD + "@ObjetoImpDR", objeto,
          "\"02\" (sí objeto de impuesto) requiere los impuestos del documento pagado.");
  else if (objeto != "02" && impuestosDR)
    falta("pago.documento.objetoimp", enD + "@ObjetoImpDR", objeto,
          "un documento pagado con impuestos lleva \"02\" (sí objeto de impuesto).");
  // Divides by the equivalence at ten places, except at 1 or at a non-positive value (already
  // refused), where values pass unchanged.
  const auto enPago = [&](const Decimal& v) {
    return equivalencia == Decimal(1) || equivalencia <= Decimal() ? v : Decimal::divide(v, equivalencia, 10);
  };
  // Transfers first, then withholdings.
  for (const bool traslado : {true, false}) {
    const char* grupo = traslado ? "TrasladosDR" : "RetencionesDR";
    const char* nodoImp = traslado ? "TrasladoDR" : "RetencionDR";
    for (const xml::Element& t : hijos(hijo(impuestosDR, grupo), nodoImp)) {
      const std::string impuesto = attr(t, "ImpuestoDR"), factor = attr(t, "TipoFactorDR");
      const std::string baseT = attr(t, "BaseDR");
      const std::string enT = enD + nodoImp + " ";
      if (numeroO0(baseT) <= Decimal())
        falta("pago.documento.impuesto", enT + "@BaseDR", baseT, "el SAT espera una base mayor que cero.");
      const std::optional<std::string> tasaT = attrOpt(t, "TasaOCuotaDR"), importeT = attrOpt(t, "ImporteDR");
      // Every line adds its base and a term before its factor is checked, so even refused lines
      // count toward the tolerance and into the keys the payment must summarise. For example, a
      // transfer key is "002|Tasa|" plus the normalized rate, and a withholding key is just "001".
      ImpuestoDR& suma =
          (traslado
               ? pago.traslados
               : pago.retenciones)[traslado ? impuesto + "|" + factor + "|" + normalizada(tasaT.value_or(""))
                                            : impuesto];
      suma.base += enPago(numeroO0(baseT));
      ++suma.terminos;
      // Exempt: a transfer must carry neither rate nor amount, and a withholding cannot be exempt.
      // Either way no amount is added.
      if (factor == "Exento") {
        if (!traslado || tasaT || importeT)
          falta("pago.documento.impuesto", enT + "@TipoFactorDR", factor,
                traslado ? "un traslado exento no lleva tasa ni importe."
                         : "una retención no puede ser exenta.");
        continue;
      }
      if (!tasaT || !importeT) {
        falta("pago.documento.impuesto", enT + "@TipoFactorDR", factor,
              "un impuesto de tipo " + factor + " requiere su TasaOCuotaDR y su ImporteDR.");
        continue;
      }
      const Decimal tasa = numeroO0(*tasaT);
      if (!tasaValida(impuesto, factor, *tasaT, tasa, traslado ? "traslado" : "retencion"))
        falta("pago.documento.tasa", enT + "@TasaOCuotaDR", *tasaT,
              "no es una tasa o cuota del catálogo del SAT para el impuesto " + impuesto + " (" + factor +
                  ").");
      const Decimal importe = numeroO0(*importeT);
      // fueraDeLimites returns bounds only when the amount lies outside them, and the message
      // quotes both.
      if (const auto l =
              fueraDeLimites(importe, decimalesDe(*importeT), numeroO0(baseT), decimalesDe(baseT), tasa, -1))
        falta("pago.documento.importe", enT + "@ImporteDR", *importeT,
              "el SAT espera BaseDR × TasaOCuotaDR (" + baseT + " × " + *tasaT + ") entre " +
                  l->inferior.toString() + " y " + l->superior.toString() + ".");
      // Added even when the rate or the amount was refused above; only exempt lines and lines
      // missing a rate or amount add none.
      suma.importe += enPago(importe);
    }
  }
}

// A payment's tax amount or base against the sum of its documents', within a cent per document.
void Revision::cuadraConDocumentos(const PagoEnCurso& pago, const std::string& campo,
                                   const std::string& texto, const ImpuestoDR& dr, const Decimal& esperado) {
  const Decimal declarado = numeroO0(texto);
  // For example, with two decimals and three document lines summing to 100.004, a declared 100.00
  // equals the rounded sum, 100.03 is within three cents, and 100.05 is refused.
  const Decimal diferencia = declarado > esperado ? declarado - esperado : esperado - declarado;
  if (declarado != esperado.round(pago.dp) &&
      diferencia > unidad(pago.dp) * Decimal(std::max(dr.terminos, 1)))
    falta("pago.impuestos", campo, texto,
          "el SAT espera la suma de los de sus documentos en " + pago.moneda + ", " +
              fijo(esperado, pago.dp) + ".");
}

// The payment's taxes against its documents', each summary adding to the receipt's totals; every
// tax of the documents summarised.
void Revision::impuestosDelPago(const PagoEnCurso& pago, TotalesPagos& totales) {
  const xml::Element impuestosP = hijo(pago.nodo, "ImpuestosP");
  // The summary loops still run on a missing ImpuestosP and simply find no entries.
  if (!impuestosP && (!pago.traslados.empty() || !pago.retenciones.empty()))
    falta("pago.impuestos", pago.en + "ImpuestosP", "",
          "los documentos del pago tienen impuestos y el pago no los resume (ImpuestosP).");
  // vistos gathers "T" plus the key and "R" plus the tax of every summary seen, so any document
  // tax left without a summary can be reported afterwards.
  std::set<std::string> vistos;
  trasladosDelPago(pago, impuestosP, totales, vistos);
  retencionesDelPago(pago, impuestosP, totales, vistos);
  // Only when ImpuestosP exists, so a missing node is not reported a second time for each tax.
  if (impuestosP) {
    for (const auto& [key, suma] : pago.traslados)
      if (!vistos.contains("T" + key))
        falta("pago.impuestos", pago.en + "TrasladosP", key,
              "los documentos trasladan este impuesto y el pago no lo resume en sus TrasladoP.");
    for (const auto& [key, suma] : pago.retenciones)
      if (!vistos.contains("R" + key))
        falta("pago.impuestos", pago.en + "RetencionesP", key,
              "los documentos retienen este impuesto y el pago no lo resume en sus RetencionP.");
  }
}

// What the payment's documents sum of the tax a summary of the payment names; none, and the
// refusal, when no document has it.
const Revision::ImpuestoDR* Revision::deLosDocumentos(const std::map<std::string, ImpuestoDR>& sumas,
                                                      const std::string& key, const std::string& enT,
                                                      const std::string& impuesto, const char* espera) {
  const auto it = sumas.find(key);
  if (it != sumas.end()) return &it->second;
  falta("pago.impuestos", enT + "@ImpuestoP", impuesto, espera);
  return nullptr;
}

void Revision::trasladosDelPago(const PagoEnCurso& pago, const xml::Element& impuestosP,
                                TotalesPagos& totales, std::set<std::string>& vistos) {
  for (const xml::Element& t : hijos(hijo(impuestosP, "TrasladosP"), "TrasladoP")) {
    const std::string impuesto = attr(t, "ImpuestoP"), factor = attr(t, "TipoFactorP");
    const std::string tasaT = attr(t, "TasaOCuotaP");
    const std::string key = impuesto + "|" + factor + "|" + normalizada(tasaT);
    const std::string enT = pago.en + "TrasladoP " + impuesto + " " + factor + " " + tasaT + " ";
    // Marked as seen even when no document has this tax; that case is reported by deLosDocumentos.
    vistos.insert("T" + key);
    const ImpuestoDR* dr =
        deLosDocumentos(pago.traslados, key, enT, impuesto,
                        "ningún documento del pago traslada este impuesto con ese tipo y tasa.");
    if (!dr) continue;
    cuadraConDocumentos(pago, enT + "@BaseP", attr(t, "BaseP"), *dr, dr->base);
    // Exempt summaries carry no amount, so only their base is compared.
    if (factor != "Exento")
      cuadraConDocumentos(pago, enT + "@ImporteP", attr(t, "ImporteP"), *dr, dr->importe);
    // The receipt totals use the summary's declared figures times the payment's rate, not the
    // documents' sums.
    const Decimal base = numeroO0(attr(t, "BaseP")) * pago.tipoCambio,
                  importe = numeroO0(attr(t, "ImporteP")) * pago.tipoCambio;
    // Only IVA transfers feed the receipt totals.
    if (impuesto != "002") continue;
    if (factor == "Exento") {
      totales.baseExento.suma(base);
    } else if (factor == "Tasa") {
      const Decimal tasa = numeroO0(tasaT);
      // Both pointers stay null for IVA rates other than 0.16, 0.08 or zero, which then add to no
      // total.
      Suma* sumas[2] = {nullptr, nullptr};
      if (tasa == Decimal::fromText("0.16")) sumas[0] = &totales.baseIva16, sumas[1] = &totales.iva16;
      if (tasa == Decimal::fromText("0.08")) sumas[0] = &totales.baseIva8, sumas[1] = &totales.iva8;
      if (tasa.isZero()) sumas[0] = &totales.baseIva0, sumas[1] = &totales.iva0;
      if (sumas[0]) {
        sumas[0]->suma(base);
        sumas[1]->suma(importe);
      }
    }
  }
}

void Revision::retencionesDelPago(const PagoEnCurso& pago, const xml::Element& impuestosP,
                                  TotalesPagos& totales, std::set<std::string>& vistos) {
  for (const xml::Element& t : hijos(hijo(impuestosP, "RetencionesP"), "RetencionP")) {
    const std::string impuesto = attr(t, "ImpuestoP");
    const std::string enT = pago.en + "RetencionP " + impuesto + " ";
    vistos.insert("R" + impuesto);
    const ImpuestoDR* dr = deLosDocumentos(pago.retenciones, impuesto, enT, impuesto,
                                           "ningún documento del pago retiene este impuesto.");
    if (!dr) continue;
    cuadraConDocumentos(pago, enT + "@ImporteP", attr(t, "ImporteP"), *dr, dr->importe);
    // Only ISR, IVA and IEPS withholdings reach a total; any other tax adds nothing.
    const Decimal importe = numeroO0(attr(t, "ImporteP")) * pago.tipoCambio;
    if (impuesto == "001") totales.retencionIsr.suma(importe);
    if (impuesto == "002") totales.retencionIva.suma(importe);
    if (impuesto == "003") totales.retencionIeps.suma(importe);
  }
}

// The complement's totals against the sums of its payments.
void Revision::totalesPagos(const xml::Element& nodo, const TotalesPagos& sumas) {
  const xml::Element totales = hijo(nodo, "Totales");
  // Without Totales there is nothing to compare, so the check ends here.
  if (!totales) {
    falta("pagos.totales", "Pagos/Totales", "", "el SAT requiere los totales del complemento de pagos.");
    return;
  }
  const std::string montoTotalT = attr(totales, "MontoTotalPagos");
  // MontoTotalPagos is always required and judged with the rounding tolerance of Suma::admite.
  if (!sumas.montoTotal.admite(numeroO0(montoTotalT)))
    falta("pagos.totales", "Totales@MontoTotalPagos", montoTotalT,
          "el SAT espera la suma de los montos de los pagos por su tipo de cambio, " +
              fijo(sumas.montoTotal.exacta, 2) + ".");
  // Pairs each optional total attribute with the sum its payments built, so all ten totals share
  // one set of rules.
  const struct {
    const char* campo;
    const Suma& suma;
  } totalesSat[] = {
      {"TotalRetencionesISR", sumas.retencionIsr},   {"TotalRetencionesIVA", sumas.retencionIva},
      {"TotalRetencionesIEPS", sumas.retencionIeps}, {"TotalTrasladosBaseIVA16", sumas.baseIva16},
      {"TotalTrasladosImpuestoIVA16", sumas.iva16},  {"TotalTrasladosBaseIVA8", sumas.baseIva8},
      {"TotalTrasladosImpuestoIVA8", sumas.iva8},    {"TotalTrasladosBaseIVA0", sumas.baseIva0},
      {"TotalTrasladosImpuestoIVA0", sumas.iva0},    {"TotalTrasladosBaseIVAExento", sumas.baseExento},
  };
  for (const auto& t : totalesSat) {
    const std::optional<std::string> declarado = attrOpt(totales, t.campo);
    const std::string campo = std::string("Totales@") + t.campo;
    if (!declarado) {
      // A missing total is demanded only when some payment has the tax and its exact sum is
      // nonzero at cents. A declared total with no such tax anywhere is refused, and otherwise it
      // must pass Suma::admite.
      if (t.suma.terminos > 0 && !t.suma.exacta.round(2).isZero())
        falta("pagos.totales", campo, "",
              "los pagos tienen este impuesto: el SAT requiere su total, " + fijo(t.suma.exacta, 2) + ".");
    } else if (t.suma.terminos == 0) {
      falta("pagos.totales", campo, *declarado,
            "ningún pago tiene este impuesto: el SAT no admite su total.");
    } else if (!t.suma.admite(numeroO0(*declarado))) {
      falta("pagos.totales", campo, *declarado,
            "el SAT espera la suma de los impuestos de los pagos por su tipo de cambio, " +
                fijo(t.suma.exacta, 2) + ".");
    }
  }
}

}  // namespace noravik::cfdi_xml::detalle
