// The SAT's rules for the payment complement 2.0 of a payment receipt: the totals and every sum the SAT
// recomputes (rounded as it rounds), each payment's currency, rate, form and bank fields, and each paid
// document's balances, instalment, equivalence and taxes. Every refusal names the payment, the
// document and the field.
#include <algorithm>
#include <regex>

#include "cfdi_xml/reglas_sat_revision.h"

namespace noravik::cfdi_xml::detalle {

namespace {

// What c_FormaPago allows of a payment's bank fields; a form not listed allows none of them.
struct ReglaForma {
  const char* clave;
  bool rfcOrdenante;
  const char* cuentaOrdenante;  // the pattern; null: no account
  bool rfcBeneficiario;
  const char* cuentaBeneficiario;
  bool tipoCadena;
};

constexpr const char* kCuentaTarjeta = "[0-9]{10,11}|[0-9]{15,16}|[0-9]{18}|[A-Z0-9_]{10,50}";
constexpr ReglaForma kFormas[] = {
    {"02", true, "[0-9]{11}|[0-9]{18}", true, kCuentaTarjeta, false},
    {"03", true, "[0-9]{10}|[0-9]{16}|[0-9]{18}", true, "[0-9]{10}|[0-9]{18}", true},
    {"04", true, "[0-9]{16}", true, kCuentaTarjeta, false},
    {"05", true, kCuentaTarjeta, true, kCuentaTarjeta, false},
    {"06", true, "[0-9]{10}", false, nullptr, false},
    {"28", true, "[0-9]{16}", true, kCuentaTarjeta, false},
    {"29", true, "[0-9]{15,16}", true, kCuentaTarjeta, false},
};

const ReglaForma* reglaForma(const std::string& clave) {
  for (const ReglaForma& r : kFormas)
    if (clave == r.clave) return &r;
  return nullptr;
}

bool cuentaValida(const char* patron, const std::string& cuenta) {
  static std::map<const char*, std::regex> compilados;
  auto it = compilados.find(patron);
  if (it == compilados.end()) it = compilados.emplace(patron, std::regex(patron)).first;
  return std::regex_match(cuenta, it->second);
}

// A sum the SAT recomputes: its exact value, the sum of its terms rounded to two places, and how many.
struct Suma {
  Decimal exacta, redondeada;
  int terminos = 0;
  void suma(const Decimal& v) {
    exacta += v;
    redondeada += v.round(2);
    ++terminos;
  }
  // Within the SAT's rounding: the exact sum rounded, or off by no more than a cent per term.
  bool admite(const Decimal& declarado) const {
    if (declarado == exacta.round(2) || declarado == redondeada) return true;
    const Decimal diferencia = declarado > exacta ? declarado - exacta : exacta - declarado;
    return diferencia <= unidad(2) * Decimal(terminos > 0 ? terminos : 1);
  }
};

// The payment's taxes as its documents sum them, in the payment's currency.
struct ImpuestoDR {
  Decimal base, importe;
  int terminos = 0;
};

std::string normalizada(const std::string& tasa) {
  return numeroO0(tasa).normalized().toString();
}

}  // namespace

void Revision::pagos() {
  const xml::Element nodo = hijo(hijo(c_, "Complemento"), "Pagos");
  if (!nodo) {
    falta("pagos.complemento", "Complemento/Pagos", "",
          "un recibo de pago lleva el complemento de recepción de pagos 2.0 con sus pagos.");
    return;
  }
  const std::vector<xml::Element> lista = hijos(nodo, "Pago");
  if (lista.empty())
    falta("pagos.complemento", "Pagos/Pago", "", "el complemento de pagos requiere al menos un pago.");

  // A payment's or a paid document's currency: a key of the catalog, and a real one.
  const auto monedaReal = [&](const char* regla, const std::string& campo, const std::string& moneda,
                              const char* cual) {
    if (moneda == "XXX")
      falta(regla, campo, moneda, std::string("el SAT espera la moneda ") + cual + "; XXX no se admite.");
    else
      clave(regla, campo, moneda, "catMoneda.txt", "monedas");
  };
  // The receipt's totals in pesos, as the SAT recomputes them.
  Suma montoTotal, retencionIsr, retencionIva, retencionIeps, baseIva16, iva16, baseIva8, iva8, baseIva0,
      iva0, baseExento;
  int p = 0;
  for (const xml::Element& pago : lista) {
    const std::string en = "Pago " + std::to_string(++p) + " ";
    const std::string forma = attr(pago, "FormaDePagoP");
    if (forma == "99")
      falta("pago.forma", en + "@FormaDePagoP", forma,
            "el pago se recibió en una forma conocida: el SAT no admite 99 (Por definir) en un pago.");
    else
      clave("pago.forma", en + "@FormaDePagoP", forma, "catFormaPago.txt", "formas de pago");

    const std::string monedaP = attr(pago, "MonedaP");
    monedaReal("pago.moneda", en + "@MonedaP", monedaP, "en que se recibió el pago");
    const std::optional<std::string> tipoCambioT = attrOpt(pago, "TipoCambioP");
    Decimal tipoCambio = 1;
    if (monedaP == "MXN") {
      if (tipoCambioT != "1")
        falta("pago.tipocambio", en + "@TipoCambioP", tipoCambioT.value_or(""),
              "con la moneda MXN el SAT espera el tipo de cambio \"1\".");
    } else if (monedaP != "XXX") {
      tipoDeCambio("pago.tipocambio", en + "@TipoCambioP", monedaP, tipoCambioT);
      tipoCambio = numeroO0(tipoCambioT.value_or(""));
    }
    const int dp = decimalesMoneda(monedaP);
    const std::string montoT = attr(pago, "Monto");
    const Decimal monto = numeroO0(montoT);
    if (monto <= Decimal())
      falta("pago.monto", en + "@Monto", montoT, "el SAT espera el importe del pago, mayor que cero.");
    if (decimalesDe(montoT) > dp)
      falta("pago.decimales", en + "@Monto", montoT,
            "la moneda " + monedaP + " admite " + std::to_string(dp) + " decimales.");
    montoTotal.suma(monto * tipoCambio);

    // The bank fields the payment form allows.
    const ReglaForma* regla = reglaForma(forma);
    const auto cuenta = [&](const char* atributo, bool rfcPermitido, const char* patron, const char* cual) {
      const std::string rfcAttr = std::string("RfcEmisorCta") + cual;
      if (const auto rfc = attrOpt(pago, rfcAttr.c_str())) {
        if (!rfcPermitido)
          falta("pago.banco", en + "@" + rfcAttr, *rfc,
                "con la forma de pago " + forma + " el SAT no admite el RFC del banco.");
        else if (*rfc != "XEXX010101000" && !rfcBienFormado(*rfc))
          falta("pago.banco", en + "@" + rfcAttr, *rfc,
                "el SAT espera el RFC del banco: 12 caracteres, o XEXX010101000 para un banco extranjero.");
      }
      if (const auto c = attrOpt(pago, atributo)) {
        if (!patron)
          falta("pago.banco", en + "@" + atributo, *c,
                "con la forma de pago " + forma + " el SAT no admite la cuenta.");
        else if (!cuentaValida(patron, *c))
          falta("pago.banco", en + "@" + atributo, *c,
                "con la forma de pago " + forma + " el SAT espera una cuenta de la forma " + patron + ".");
      }
    };
    cuenta("CtaOrdenante", regla && regla->rfcOrdenante, regla ? regla->cuentaOrdenante : nullptr, "Ord");
    cuenta("CtaBeneficiario", regla && regla->rfcBeneficiario, regla ? regla->cuentaBeneficiario : nullptr,
           "Ben");
    const std::optional<std::string> tipoCadena = attrOpt(pago, "TipoCadPago");
    if (tipoCadena && !(regla && regla->tipoCadena))
      falta("pago.cadena", en + "@TipoCadPago", *tipoCadena,
            "la cadena de pago sólo se admite con la forma de pago 03 (transferencia electrónica).");
    for (const char* campo : {"CertPago", "CadPago", "SelloPago"}) {
      const bool tiene = attrOpt(pago, campo).has_value();
      if (tipoCadena && !tiene)
        falta("pago.cadena", en + "@" + campo, "",
              "con el tipo de cadena de pago " + *tipoCadena +
                  " el SAT requiere el certificado, la cadena y "
                  "el sello del pago.");
      if (!tipoCadena && tiene)
        falta("pago.cadena", en + "@" + campo, attr(pago, campo),
              "sin tipo de cadena de pago el SAT no admite el certificado, la cadena ni el sello.");
    }

    // The paid documents.
    Decimal minimoPagado;  // the least the documents' payments can amount to in the payment's currency
    Decimal pagado;        // and what they amount to
    std::map<std::string, ImpuestoDR> traslados, retenciones;
    for (const xml::Element& dr : hijos(pago, "DoctoRelacionado")) {
      const std::string id = attr(dr, "IdDocumento");
      const std::string nombre = attr(dr, "Serie") + attr(dr, "Folio");
      const std::string enD = en + "Documento " + (nombre.empty() ? id : nombre) + " ";
      if (!uuidBienFormado(id))
        falta("pago.documento.id", enD + "@IdDocumento", id,
              "el SAT espera el folio fiscal (UUID) del documento pagado: grupos 8-4-4-4-12 hexadecimales.");
      const std::string monedaDR = attr(dr, "MonedaDR");
      monedaReal("pago.documento.moneda", enD + "@MonedaDR", monedaDR, "del documento pagado");
      const std::optional<std::string> equivalenciaT = attrOpt(dr, "EquivalenciaDR");
      Decimal equivalencia = 1;
      if (monedaDR != monedaP) {
        if (!equivalenciaT || numeroO0(*equivalenciaT) <= Decimal())
          falta("pago.documento.equivalencia", enD + "@EquivalenciaDR", equivalenciaT.value_or(""),
                "el documento está en " + monedaDR + " y el pago en " + monedaP +
                    ": el SAT requiere la equivalencia, las unidades de " + monedaDR + " de una de " +
                    monedaP + ".");
        else
          equivalencia = numeroO0(*equivalenciaT);
      } else if (equivalenciaT && *equivalenciaT != "1") {
        falta("pago.documento.equivalencia", enD + "@EquivalenciaDR", *equivalenciaT,
              "el documento y el pago están en la misma moneda: el SAT espera la equivalencia \"1\".");
      }
      const std::string parcialidad = attr(dr, "NumParcialidad");
      if (parcialidad.empty() || parcialidad.find_first_not_of("0123456789") != std::string::npos ||
          numeroO0(parcialidad) <= Decimal())
        falta("pago.documento.parcialidad", enD + "@NumParcialidad", parcialidad,
              "el SAT espera el número de la parcialidad, un entero mayor que cero.");

      const int ddr = decimalesMoneda(monedaDR);
      const std::string anteriorT = attr(dr, "ImpSaldoAnt"), pagadoT = attr(dr, "ImpPagado"),
                        insolutoT = attr(dr, "ImpSaldoInsoluto");
      const Decimal anterior = numeroO0(anteriorT), pagadoDR = numeroO0(pagadoT),
                    insoluto = numeroO0(insolutoT);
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
      if (insoluto != anterior - pagadoDR)
        falta("pago.documento.saldo", enD + "@ImpSaldoInsoluto", insolutoT,
              "el SAT espera ImpSaldoAnt - ImpPagado (" + anteriorT + " - " + pagadoT + " = " +
                  (anterior - pagadoDR).toString() + ").");
      else if (insoluto < Decimal())
        falta("pago.documento.saldo", enD + "@ImpSaldoInsoluto", insolutoT,
              "el saldo insoluto no puede ser negativo: el importe pagado excede el saldo anterior.");

      if (equivalencia == Decimal(1)) {
        minimoPagado += pagadoDR;
        pagado += pagadoDR;
      } else if (equivalencia > Decimal()) {
        const Decimal masEquivalencia = equivalencia + mitad(decimalesDe(equivalenciaT.value_or("")));
        minimoPagado += Decimal::divide(pagadoDR - mitad(decimalesDe(pagadoT)), masEquivalencia, 10);
        pagado += Decimal::divide(pagadoDR, equivalencia, 10);
      }

      // The document's taxes.
      const std::string objeto = attr(dr, "ObjetoImpDR");
      const xml::Element impuestosDR = hijo(dr, "ImpuestosDR");
      if (objeto == "02" && !impuestosDR)
        falta("pago.documento.objetoimp", enD + "@ObjetoImpDR", objeto,
              "\"02\" (sí objeto de impuesto) requiere los impuestos del documento pagado.");
      else if (objeto != "02" && impuestosDR)
        falta("pago.documento.objetoimp", enD + "@ObjetoImpDR", objeto,
              "un documento pagado con impuestos lleva \"02\" (sí objeto de impuesto).");
      const auto enPago = [&](const Decimal& v) {
        return equivalencia == Decimal(1) || equivalencia <= Decimal() ? v
                                                                       : Decimal::divide(v, equivalencia, 10);
      };
      for (const bool traslado : {true, false}) {
        const char* grupo = traslado ? "TrasladosDR" : "RetencionesDR";
        const char* nodoImp = traslado ? "TrasladoDR" : "RetencionDR";
        for (const xml::Element& t : hijos(hijo(impuestosDR, grupo), nodoImp)) {
          const std::string impuesto = attr(t, "ImpuestoDR"), factor = attr(t, "TipoFactorDR");
          const std::string baseT = attr(t, "BaseDR");
          const std::string enT = enD + nodoImp + " ";
          if (numeroO0(baseT) <= Decimal())
            falta("pago.documento.impuesto", enT + "@BaseDR", baseT,
                  "el SAT espera una base mayor que cero.");
          const std::optional<std::string> tasaT = attrOpt(t, "TasaOCuotaDR"),
                                           importeT = attrOpt(t, "ImporteDR");
          ImpuestoDR& suma =
              (traslado
                   ? traslados
                   : retenciones)[traslado ? impuesto + "|" + factor + "|" + normalizada(tasaT.value_or(""))
                                           : impuesto];
          suma.base += enPago(numeroO0(baseT));
          ++suma.terminos;
          if (factor == "Exento") {
            if (!traslado)
              falta("pago.documento.impuesto", enT + "@TipoFactorDR", factor,
                    "una retención no puede ser exenta.");
            else if (tasaT || importeT)
              falta("pago.documento.impuesto", enT + "@TipoFactorDR", factor,
                    "un traslado exento no lleva tasa ni importe.");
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
          if (const auto l = fueraDeLimites(importe, decimalesDe(*importeT), numeroO0(baseT),
                                            decimalesDe(baseT), tasa, -1))
            falta("pago.documento.importe", enT + "@ImporteDR", *importeT,
                  "el SAT espera BaseDR × TasaOCuotaDR (" + baseT + " × " + *tasaT + ") entre " +
                      l->inferior.toString() + " y " + l->superior.toString() + ".");
          suma.importe += enPago(importe);
        }
      }
    }
    if (monto > Decimal() && monto < minimoPagado.round(dp))
      falta("pago.monto", en + "@Monto", montoT,
            "el SAT espera un monto mayor o igual que lo pagado a sus documentos en " + monedaP + ", " +
                fijo(pagado, dp) + ".");

    // The payment's taxes against its documents'.
    const xml::Element impuestosP = hijo(pago, "ImpuestosP");
    if (!impuestosP && (!traslados.empty() || !retenciones.empty()))
      falta("pago.impuestos", en + "ImpuestosP", "",
            "los documentos del pago tienen impuestos y el pago no los resume (ImpuestosP).");
    const auto cuadra = [&](const std::string& campo, const std::string& texto, const ImpuestoDR& dr,
                            const Decimal& esperado) {
      const Decimal declarado = numeroO0(texto);
      const Decimal diferencia = declarado > esperado ? declarado - esperado : esperado - declarado;
      if (declarado != esperado.round(dp) && diferencia > unidad(dp) * Decimal(std::max(dr.terminos, 1)))
        falta(
            "pago.impuestos", campo, texto,
            "el SAT espera la suma de los de sus documentos en " + monedaP + ", " + fijo(esperado, dp) + ".");
    };
    std::map<std::string, bool> vistos;
    for (const xml::Element& t : hijos(hijo(impuestosP, "TrasladosP"), "TrasladoP")) {
      const std::string impuesto = attr(t, "ImpuestoP"), factor = attr(t, "TipoFactorP");
      const std::string tasaT = attr(t, "TasaOCuotaP");
      const std::string key = impuesto + "|" + factor + "|" + normalizada(tasaT);
      const std::string enT = en + "TrasladoP " + impuesto + " " + factor + " " + tasaT + " ";
      vistos["T" + key] = true;
      const auto it = traslados.find(key);
      if (it == traslados.end()) {
        falta("pago.impuestos", enT + "@ImpuestoP", impuesto,
              "ningún documento del pago traslada este impuesto con ese tipo y tasa.");
        continue;
      }
      cuadra(enT + "@BaseP", attr(t, "BaseP"), it->second, it->second.base);
      if (factor != "Exento") cuadra(enT + "@ImporteP", attr(t, "ImporteP"), it->second, it->second.importe);
      const Decimal base = numeroO0(attr(t, "BaseP")) * tipoCambio,
                    importe = numeroO0(attr(t, "ImporteP")) * tipoCambio;
      if (impuesto != "002") continue;
      if (factor == "Exento") {
        baseExento.suma(base);
      } else if (factor == "Tasa") {
        const Decimal tasa = numeroO0(tasaT);
        Suma* sumas[2] = {nullptr, nullptr};
        if (tasa == Decimal::fromText("0.16")) sumas[0] = &baseIva16, sumas[1] = &iva16;
        if (tasa == Decimal::fromText("0.08")) sumas[0] = &baseIva8, sumas[1] = &iva8;
        if (tasa.isZero()) sumas[0] = &baseIva0, sumas[1] = &iva0;
        if (sumas[0]) {
          sumas[0]->suma(base);
          sumas[1]->suma(importe);
        }
      }
    }
    for (const xml::Element& t : hijos(hijo(impuestosP, "RetencionesP"), "RetencionP")) {
      const std::string impuesto = attr(t, "ImpuestoP");
      const std::string enT = en + "RetencionP " + impuesto + " ";
      vistos["R" + impuesto] = true;
      const auto it = retenciones.find(impuesto);
      if (it == retenciones.end()) {
        falta("pago.impuestos", enT + "@ImpuestoP", impuesto,
              "ningún documento del pago retiene este impuesto.");
        continue;
      }
      cuadra(enT + "@ImporteP", attr(t, "ImporteP"), it->second, it->second.importe);
      const Decimal importe = numeroO0(attr(t, "ImporteP")) * tipoCambio;
      if (impuesto == "001") retencionIsr.suma(importe);
      if (impuesto == "002") retencionIva.suma(importe);
      if (impuesto == "003") retencionIeps.suma(importe);
    }
    if (impuestosP) {
      for (const auto& [key, suma] : traslados)
        if (!vistos.contains("T" + key))
          falta("pago.impuestos", en + "TrasladosP", key,
                "los documentos trasladan este impuesto y el pago no lo resume en sus TrasladoP.");
      for (const auto& [key, suma] : retenciones)
        if (!vistos.contains("R" + key))
          falta("pago.impuestos", en + "RetencionesP", key,
                "los documentos retienen este impuesto y el pago no lo resume en sus RetencionP.");
    }
  }

  const xml::Element totales = hijo(nodo, "Totales");
  if (!totales) {
    falta("pagos.totales", "Pagos/Totales", "", "el SAT requiere los totales del complemento de pagos.");
    return;
  }
  const std::string montoTotalT = attr(totales, "MontoTotalPagos");
  if (!montoTotal.admite(numeroO0(montoTotalT)))
    falta("pagos.totales", "Totales@MontoTotalPagos", montoTotalT,
          "el SAT espera la suma de los montos de los pagos por su tipo de cambio, " +
              fijo(montoTotal.exacta, 2) + ".");
  const struct {
    const char* campo;
    const Suma& suma;
  } totalesSat[] = {
      {"TotalRetencionesISR", retencionIsr},   {"TotalRetencionesIVA", retencionIva},
      {"TotalRetencionesIEPS", retencionIeps}, {"TotalTrasladosBaseIVA16", baseIva16},
      {"TotalTrasladosImpuestoIVA16", iva16},  {"TotalTrasladosBaseIVA8", baseIva8},
      {"TotalTrasladosImpuestoIVA8", iva8},    {"TotalTrasladosBaseIVA0", baseIva0},
      {"TotalTrasladosImpuestoIVA0", iva0},    {"TotalTrasladosBaseIVAExento", baseExento},
  };
  for (const auto& t : totalesSat) {
    const std::optional<std::string> declarado = attrOpt(totales, t.campo);
    const std::string campo = std::string("Totales@") + t.campo;
    if (!declarado) {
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
