/*
 * Computes a sales document's line amounts and totals using settings read from app data.
 * calculateLine works on the whole line amount at 6 places; calculateLinePerUnit works per unit at
 * the configured price decimals. Both load the line's tax entries, fill its tax amounts, net price
 * and amount, and add into nVentaExenta and nVentaGravada. CalculaTotal recalculates each coded
 * line on a copy, sums them into a document tax table and SalesTotals, and replaces the document
 * only at the end. The remaining helpers read a line's rates, add or strip taxes, drop lines and
 * count loyalty points.
 */
#include "sales/sales_document.h"

#include <utility>

#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/price_taxes.h"

namespace noravik::sales {

using core::Decimal;
using foundation::appdataGet;
using foundation::appdataNumber;

namespace {

const Decimal kPercent = Decimal::fromParts(1, 2);  // 0.01: a percent as a fraction, exactly

Decimal r(const Decimal& x, int places) {
  return x.round(places);
}

bool blank(std::string_view text) {
  return foundation::trimBlanks(text).empty();
}

}  // namespace

SalesSettings SalesSettings::fromAppData() {
  // Settings are read fresh on every call, so a changed setting takes effect at the next
  // calculation.
  SalesSettings s;
  s.precioDecimales = appdataNumber("CONFIG_PrecioDecimales", 2).toInt();
  s.tasa33 = appdataNumber("Config_Tasa33", 6).toInt();
  s.multiImpuestos = appdataGet<bool>("DEFAULT_MultiImpuestos", true);
  s.versionXML = appdataGet<std::string>("CFD_VersionXML", "CFDV2");
  s.comisionTarjetas = appdataGet<bool>("CONFIG_COMTARJETAS", false);
  s.comisionDebito = appdataNumber("CONFIG_COMTDEBITOTASA", 0);
  s.comisionCredito = appdataNumber("CONFIG_COMTCREDITOTASA", 0);
  return s;
}

bool SalesSettings::cfdi() const {
  return versionXML == "CFDV4.0" || versionXML == "CFDV3.3" || versionXML == "CFDV3" ||
         versionXML == "CFDV3.2";
}

SalesDocument::SalesDocument() : nTipoDescuento(appdataNumber("CONFIG_DescuentosToM", 1).toInt()) {
  // Type 2 treats the line discount as an amount per unit. Any other value becomes 1, which treats
  // it as a percent.
  if (nTipoDescuento != 2) nTipoDescuento = 1;
}

const SalesLine* SalesDocument::lineAt(int n) const {
  // 0 means the current line `nLinea`. Lines are numbered from 1, and any number out of range
  // gives null.
  if (n == 0) n = nLinea;
  if (n < 1 || static_cast<size_t>(n) > aPartidas.size()) return nullptr;
  return &aPartidas[static_cast<size_t>(n - 1)];
}

SalesLine& SalesDocument::line(int n) {
  // This dereferences without checking, so `n` must name an existing line. CalculaLinea checks
  // with lineAt first.
  return const_cast<SalesLine&>(*lineAt(n));
}

void SalesDocument::CARGAIMPUESTOSPARTIDA(const std::string& cCodigo, SalesLine& l) {
  TaxTable& t = l.impuestos;
  // ISH and the retention rates are percents and are converted to fractions. IEPS is passed as
  // stored. Retentions carry sign -1 and transfers +1.
  if (!l.tasaISH.isZero()) AGREGAPARTIMPUESTO(t, cCodigo, 'T', 'L', "ISH", l.tasaISH * kPercent, 0, 'T', 1);
  if (!l.tasaRetISR.isZero())
    AGREGAPARTIMPUESTO(t, cCodigo, 'R', 'F', "001", l.tasaRetISR * kPercent, 0, 'T', -1);
  if (!l.tasaRetIVA.isZero())
    AGREGAPARTIMPUESTO(t, cCodigo, 'R', 'F', "002", l.tasaRetIVA * kPercent, 0, 'T', -1);
  if (!l.tasaIEPS.isZero()) AGREGAPARTIMPUESTO(t, cCodigo, 'T', 'F', "003", l.tasaIEPS, 0, 'T', 1);
  // An exempt line gets an IVA entry of rate 0 with kind 'E' instead of a taxed IVA entry.
  if (l.exento)
    AGREGAPARTIMPUESTO(t, cCodigo, 'T', 'F', "002", 0, 0, 'E', 0);
  else
    AGREGAPARTIMPUESTO(t, cCodigo, 'T', 'F', "002", l.tasaIVA * kPercent, 0, 'T', 1);
}

void SalesDocument::calculateLine(SalesLine& l, bool incTaxes, const SalesSettings& s) {
  // The tax table is rebuilt each time, so recalculating a line does not pile up entries.
  l.impuestos = TaxTable(s.tasa33);
  CARGAIMPUESTOSPARTIDA(l.codigo, l);
  const Decimal q = l.cantidad;
  Decimal p = r(l.precio, 6);
  if (s.comisionTarjetas) {
    // Card commission raises the price: method 3 uses the debit rate and 2 the credit rate, so 100
    // at 0.03 becomes 103.
    if (nComsionxPrecio == 3) p = r(p * (Decimal(1) + s.comisionDebito), 6);
    if (nComsionxPrecio == 2) p = r(p * (Decimal(1) + s.comisionCredito), 6);
  }
  l.montoIVA = l.montoCuotaIEPS = l.montoDescuento = l.montoISH = l.montoRetISR = l.montoRetIVA =
      l.montoIEPS = Decimal();
  Decimal g = r(q * p, 6);
  l.montoCuotaIEPS = r(q * l.cuotaIEPS, 6);
  // With q=2 and p=50, g is 100. A discount of 10 gives 10.00 under type 1 (10 % of g) but 20.00
  // under type 2 (10 per unit).
  l.montoDescuento = nTipoDescuento == 2 ? r(q * l.descuento, 2) : r(g * l.descuento * kPercent, 2);
  // The tax base leaves out both the discount and the IEPS cuota.
  const Decimal n = r(g - l.montoDescuento - l.montoCuotaIEPS, 6);
  // Lines of a global invoice skip the tax-table calculation.
  if (!lFacturaGlobal) CALCPARTIDAIMPUESTOS(l.impuestos, n);
  if (l.exento)
    nVentaExenta += g;
  else
    l.montoIVA = r(n * l.tasaIVA * kPercent, 6);
  l.montoISH = r(n * l.tasaISH * kPercent, 6);
  l.montoRetISR = r(n * l.tasaRetISR * kPercent, 6);
  l.montoRetIVA = r(n * l.tasaRetIVA * kPercent, 6);
  l.montoIEPS = r(n * l.tasaIEPS, 6);
  // Every line, exempt or not, adds its gross amount less its discount here.
  nVentaGravada += g - l.montoDescuento;
  Decimal np = p;
  // With taxes included, the net price adds the rates to the undiscounted unit price (100 at 16 %
  // IVA gives 116). The amount adds the line's computed tax amounts.
  if (incTaxes) {
    if (!l.exento) {
      const Decimal rp = r(p, 6);
      np = p + rp * l.tasaIVA * kPercent + rp * l.tasaISH * kPercent - rp * l.tasaRetISR * kPercent -
           rp * l.tasaRetIVA * kPercent + rp * l.tasaIEPS;
    }
    g += l.montoIVA + l.montoISH - l.montoRetISR - l.montoRetIVA + l.montoIEPS;
  }
  l.precioNeto = np;
  l.importe = r(g, 6);
}

void SalesDocument::calculateLinePerUnit(SalesLine& l, bool incTaxes, const SalesSettings& s) {
  const int c = s.precioDecimales;
  l.impuestos = TaxTable(s.tasa33);
  CARGAIMPUESTOSPARTIDA(l.codigo, l);
  const Decimal q = l.cantidad;
  Decimal p = r(l.precio, c);
  if (s.comisionTarjetas) {
    if (nComsionxPrecio == 3) p = r(p * (Decimal(1) + s.comisionDebito), c);
    if (nComsionxPrecio == 2) p = r(p * (Decimal(1) + s.comisionCredito), c);
  }
  l.montoIVA = l.montoCuotaIEPS = l.montoDescuento = l.montoISH = l.montoRetISR = l.montoRetIVA =
      l.montoIEPS = Decimal();
  const Decimal g = r(q * p, c);
  l.montoCuotaIEPS = r(q * l.cuotaIEPS, 6);
  // Under type 1 the discount here is a percent of the unit price, not of the whole line.
  l.montoDescuento = nTipoDescuento == 2 ? r(q * l.descuento, c) : r(p * l.descuento * kPercent, c);
  const Decimal u = r(p - l.montoDescuento - l.montoCuotaIEPS, c);
  if (l.exento)
    nVentaExenta += g;
  else
    l.montoIVA = r(u * l.tasaIVA * kPercent, c) * q;
  // The other taxes are rounded per unit to 2 places when taxes are included, and to 6 places
  // otherwise.
  const int k = incTaxes ? 2 : 6;
  l.montoISH = r(u * l.tasaISH * kPercent, k) * q;
  l.montoRetISR = r(u * l.tasaRetISR * kPercent, k) * q;
  l.montoRetIVA = r(u * l.tasaRetIVA * kPercent, k) * q;
  l.montoIEPS = r(u * l.tasaIEPS, k) * q;
  const Decimal net = r(u * q, c);
  if (!lFacturaGlobal) CALCPARTIDAIMPUESTOS(l.impuestos, net);
  l.precioNeto = p;
  // IMPUESTOSPARTIDA adds the line's taxes, each rounded to `c` places, to the net amount.
  l.importe = r(incTaxes ? IMPUESTOSPARTIDA(l, net, c) : net, c);
}

void SalesDocument::CalculaLinea(int n, bool lCanceled, std::optional<bool> inc) {
  // A canceled document, or a line number that does not exist, is left untouched.
  if (lCanceled || !lineAt(n)) return;
  calculateLine(line(n), inc.value_or(lIncImpuestos), SalesSettings::fromAppData());
}

void SalesDocument::CalculaLineaImpuestos(int n, bool lCanceled, std::optional<bool> inc) {
  if (lCanceled || !lineAt(n)) return;
  calculateLinePerUnit(line(n), inc.value_or(lIncImpuestos), SalesSettings::fromAppData());
}

void SalesDocument::CalculaTotal(std::string* cError, std::optional<bool> incOption) {
  const SalesSettings s = SalesSettings::fromAppData();
  const bool inc = incOption.value_or(lIncImpuestos);
  // Validation runs only when the caller passes a string that is empty or "0". The message stays
  // "0" if nothing is wrong, and only the first problem found is kept.
  const bool validate = cError && (cError->empty() || *cError == "0");
  std::string message = "0";

  // Worked on a copy: a line that cannot be computed leaves the document as it was.
  SalesDocument w = *this;
  w.nDescuento1_Importe = w.nDescuento2_Importe = w.nVentaExenta = w.nVentaGravada = w.nTasaIEPS =
      w.nMontoIEPS = w.nIVAMonto = Decimal();
  w.aImpuestos = TaxTable(6);
  SalesTotals t;
  Decimal subtotal, cost, discounts, ish;
  for (SalesLine& l : w.aPartidas) {
    // A line with a blank code is skipped entirely: it is neither validated nor summed.
    if (blank(l.codigo)) continue;
    if (validate && message == "0") {
      if (l.precioNeto.isZero())
        message = "Precio en Cero";
      else if (l.costo > 0 && l.precio < l.costo)
        message = "Precio de Venta menor al Costo";
      else if (l.precioMinimo > 0 && l.precio < l.precioMinimo)
        message = "Precio de Venta menor al Precio Mínimo";
    }
    // The copy `w` recalculates the line, so its accumulators change rather than this document's.
    // Lines of a global invoice keep their stored amounts.
    if (!lFacturaGlobal) w.calculateLine(l, inc, s);
    const Decimal lineCost = r(l.costo * l.cantidad, 2);
    // Only positive line costs are counted.
    if (lineCost > 0) cost += lineCost;
    subtotal += r(l.importe, 6);
    for (const TaxEntry& e : l.impuestos.entries()) SUMADOCTOIMPUESTO(w.aImpuestos, e);
    w.nMontoIEPS += l.montoIEPS;
    discounts += l.montoDescuento;
    ish += l.montoISH;
    w.nIVAMonto += l.montoIVA;
    t.isrRetenido += r(l.montoRetISR, 2);
    t.ivaRetenido += r(l.montoRetIVA, 2);
  }
  t.iva = r(w.nIVAMonto, 2);
  t.subtotal = r(subtotal, 2);
  t.ish = r(ish, 2);
  // The IEPS field shows what the total holds on either path.
  t.ieps = r(w.nMontoIEPS, 2);
  // Under CFDI the document discount is the sum of the line discounts. Otherwise two document
  // percentages apply in cascade: a subtotal of 1000 at 10 % and then 5 % gives 100 and then 45.
  if (s.cfdi()) {
    w.nDescuento1_Importe = discounts;
  } else {
    w.nDescuento1_Importe = r(subtotal * nDescuento1 * kPercent, s.tasa33);
    w.nDescuento2_Importe = r((subtotal - w.nDescuento1_Importe) * nDescuento2 * kPercent, s.tasa33);
  }
  t.descuentos = w.nDescuento1_Importe + w.nDescuento2_Importe;
  const Decimal ns = r(subtotal - r(t.descuentos, 2), 2);
  // nVentaGravada is overwritten with the net subtotal, replacing what the line calculations
  // added.
  w.nVentaGravada = w.nSubtNeto = t.subtotalNeto = ns;
  w.nSubtCosto = cost;
  const Utilidad utilidad = UTILIDADVENTA(ns, cost);
  w.nUtilidadMonto = utilidad.monto;
  w.nUtilidadTasa = utilidad.tasa;
  Decimal total = ns;
  // Local retentions are subtracted and local transfers are added before the tax totals.
  for (const LocalTax& x : aRetenciones) total -= r(x.amount, 6);
  for (const LocalTax& x : aTraslados) total += r(x.amount, 6);
  // With the taxes-included switch on, the line amounts already hold the taxes: nothing is added.
  if (!inc) {
    if (s.multiImpuestos) {
      // With multiple taxes on, the document tax table produces the total. Otherwise the separate
      // IVA, IEPS, ISH and retention totals are applied.
      total = CALCTOTALIMPUESTOS(w.aImpuestos, total);
    } else {
      total += s.versionXML == "CFDV4.0" ? r(t.iva, 6) : t.iva;
      total += t.ieps + t.ish - t.isrRetenido - t.ivaRetenido;
    }
  }
  // The tip is added after all taxes.
  t.total = total + nPropina;
  t.resumen = IMPUESTOVENTA(w.aImpuestos, aRetenciones, aTraslados);
  w.totals = std::move(t);
  *this = std::move(w);
  if (validate) *cError = message;
}

Utilidad UTILIDADVENTA(const Decimal& subtNeto, const Decimal& costo) {
  Utilidad u;
  u.monto = subtNeto - costo;
  // The rate is the markup over cost, for example 150/100 − 1 = 0.5. It is set only when the
  // profit is positive and the cost is not zero.
  if (u.monto > 0 && !costo.isZero()) u.tasa = Decimal::divideOrZero(subtNeto, costo) - Decimal(1);
  return u;
}

LineTaxRates SalesDocument::GetTaxs(int n) const {
  const SalesLine* l = lineAt(n);
  if (!l) return {};
  // IVA and ISH are returned as fractions, and IEPS and the cuota as stored.
  return {l->tasaIVA * kPercent, l->tasaIEPS, l->tasaISH * kPercent, l->cuotaIEPS};
}

Decimal SalesDocument::SumaImpuestos(const Decimal& value) const {
  // Uses the rates of the current line.
  const LineTaxRates t = GetTaxs(0);
  return foundation::SUMAIMPUESTOS(value, t.iva, t.ieps, t.ish, t.cuota);
}

Decimal SalesDocument::RestaImpuestos(const Decimal& value) const {
  const LineTaxRates t = GetTaxs(0);
  return foundation::RESTAIMPUESTOS(value, t.iva, t.ieps, t.ish, t.cuota);
}

Decimal SalesDocument::CalculaIEPSxLinea(int n) const {
  const SalesLine* l = lineAt(n);
  return l ? r(l->importe * l->cuotaIEPS, 6) : Decimal();
}

Decimal SalesDocument::CalculaISHxLinea(int n) const {
  const SalesLine* l = lineAt(n);
  return l ? r(l->importe * l->tasaISH * kPercent, 2) : Decimal();
}

std::vector<SalesDocument::IncludedTaxesRow> SalesDocument::VENTAIMPUESTOSINCLUIDOS() const {
  std::vector<IncludedTaxesRow> rows;
  for (const SalesLine& l : aPartidas) {
    // The price with taxes is rounded to 2 places, and the amount is the quantity times that
    // rounded price.
    const Decimal price = r(foundation::SUMAIMPUESTOS(l.precioNeto, l.tasaIVA * kPercent, l.tasaIEPS,
                                                      l.tasaISH * kPercent, l.cuotaIEPS),
                            2);
    rows.push_back({l.codigo, std::string(foundation::trimBlanks(foundation::leftChars(l.descripcion, 30))),
                    price, r(l.cantidad * price, 2)});
  }
  return rows;
}

void SalesDocument::EliminaCeros(int nCol) {
  // After each removal the scan starts over, because erasing a line shifts the indexes. Each line
  // is recalculated before it is tested. Numbers at or below 0 are removed; values that are not
  // numbers stay.
  for (bool removed = true; removed;) {
    removed = false;
    for (size_t i = 0; i < aPartidas.size(); ++i) {
      CalculaLinea(static_cast<int>(i + 1));
      const core::Value v = aPartidas[i].get(nCol);
      if (v.isNumber() && v.asNumber() <= 0) {
        aPartidas.erase(aPartidas.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
        break;
      }
    }
  }
}

void SalesDocument::EliminaVacios(int nCol) {
  for (bool removed = true; removed;) {
    removed = false;
    for (size_t i = 0; i < aPartidas.size(); ++i) {
      CalculaLinea(static_cast<int>(i + 1));
      // Lines whose value in column `nCol` is empty are removed.
      if (aPartidas[i].get(nCol).isEmpty()) {
        aPartidas.erase(aPartidas.begin() + static_cast<std::ptrdiff_t>(i));
        removed = true;
        break;
      }
    }
  }
}

long long SalesDocument::CalculaPuntos() const {
  // Kind 1 counts the sale amount, kind 2 the cost less the net price, and kind 3 the quantity,
  // each times PTPREMIA_NUMERO percent. Kind 1 with 5 on a net of 200 gives 10 points.
  const int kind = appdataNumber("PTPREMIA_TIPO", 0).toInt();
  const Decimal factor = appdataNumber("PTPREMIA_NUMERO", 0) * kPercent;
  Decimal points;
  for (const SalesLine& l : aPartidas) {
    if (kind == 1) points += l.precioNeto * l.cantidad * factor;
    if (kind == 2) points += (l.costo - l.precioNeto) * l.cantidad * factor;
    if (kind == 3) points += l.cantidad * factor;
  }
  return points.toInt64();
}

StockVerdict SalesDocument::ProdValidaExistencia(const std::string&, const Decimal&) const {
  return {};
}

void SalesDocument::PrecioxVolumen(int) const {}
void SalesDocument::PrecioxOferta(int) const {}

std::string CFDVALIDACONCEPTO(const SalesLine& l) {
  // The checks run in order and the first missing datum's message is returned. An empty string
  // means every datum is present.
  if (blank(l.codigo)) return "El Dato Código no Debe estar Vacío";
  if (blank(l.descripcion)) return "El Dato Descripción no Debe estar Vacío";
  if (blank(l.clave)) return "El Dato Clave del SAT no Debe estar Vacío";
  if (blank(l.claveProdServ)) return "El Dato Clave de Producto o Servicio del SAT no Debe estar Vacío";
  if (blank(l.claveUnidad)) return "El Dato Clave de Unidad de Medida del SAT no Debe estar Vacío";
  return {};
}

Decimal IMPUESTOSPARTIDA(const SalesLine& l, const Decimal& nSubtotal, std::optional<int> nDecimales) {
  // Without `nDecimales`, the places come from CONFIG_PrecioDecimales, which defaults to 2.
  const int n = nDecimales.value_or(appdataNumber("CONFIG_PrecioDecimales", 2).toInt());
  return nSubtotal + r(l.montoIVA, n) + r(l.montoISH, n) - r(l.montoRetISR, n) - r(l.montoRetIVA, n) +
         r(l.montoIEPS, n);
}

std::vector<SalesLine> AddNotesUnderCap(SalesDocument& doc, const std::vector<SalesLine>& notas) {
  std::vector<SalesLine> leftOut;
  for (const SalesLine& nota : notas) {
    doc.aPartidas.push_back(nota);
    doc.CalculaTotal();
    // A note that pushes the total above `nCorteMontoDocto` is removed again and returned, but
    // later, smaller notes may still fit.
    if (doc.totals.total > doc.nCorteMontoDocto) {
      doc.aPartidas.pop_back();
      doc.CalculaTotal();
      leftOut.push_back(nota);
    }
  }
  return leftOut;
}

}  // namespace noravik::sales
