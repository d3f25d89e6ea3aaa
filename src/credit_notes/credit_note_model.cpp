/*
 * Models a credit note against a stored invoice. CreditedInvoice answers what earlier notes left
 * to credit or return. pickRefusal and exceeds decide whether a note may be made or saved.
 * CreditNoteModel holds the lines and totals, and setKind rebuilds them in order: lines from the
 * invoice, limits lowered by earlier notes, then calcula. Each setter changes prices or
 * quantities, recomputes, and undoes the change when the total passes a partly paid invoice's
 * balance.
 */
#include "credit_notes/credit_note_model.h"

#include <algorithm>
#include <utility>

#include "documents/document_checks.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::credit_notes {

using core::Decimal;
using core::Value;

namespace {

const Decimal kCien(100);

int priceDecimals() {
  // Falls back to 2 decimals when the setting is absent.
  return foundation::appdataGet<int>("CONFIG_PrecioDecimales", 2);
}

std::string trim(const std::string& s) {
  return std::string(foundation::trimBlanks(s));
}

// The first entry of a kind in a table (IVA "002", IEPS "003" transferred).
const sales::TaxEntry* transferOf(const sales::TaxTable& t, const char* clave) {
  // Only transferred entries are considered; the first match is returned, or null when there is
  // none.
  for (const sales::TaxEntry& e : t.entries())
    if (e.trasRet == 'T' && e.clave == clave) return &e;
  return nullptr;
}

// What the invoice's lines weigh, as a document table with the bases, when it has no tax rows.
sales::TaxTable taxesOfLines(const std::vector<InvoiceLine>& lines) {
  // Example: a line of 3 × 12.5 with IVA at 0.16 gives base 37.50 and amount 6.000000, summed into
  // the table.
  sales::TaxTable out(6);
  for (const InvoiceLine& l : lines) {
    const Decimal net = (l.cantidad * l.precio).round(6);
    for (sales::TaxEntry e : l.impuestos.entries()) {
      e.base = net.round(2);
      e.monto = (net * e.tasa).round(6);
      sales::SUMADOCTOIMPUESTO(out, e);
    }
  }
  return out;
}

std::string quantityText(const Decimal& n) {
  // Whole quantities are shown without decimals, others with up to four.
  return foundation::ZNUM2SRT(n, n == n.round(0) ? "999,999" : "999,999.9999");
}

}  // namespace

const char* kindText(NoteKind kind) {
  switch (kind) {
    case NoteKind::Devolucion:
      return kDevolucion;
    case NoteKind::Porcentaje:
      return kPorcentaje;
    case NoteKind::Monto:
      return kMonto;
  }
  // Reached only for a value outside the three enumerators.
  return kDevolucion;
}

char kindCode(NoteKind kind) {
  // kindFromCode inverts this mapping and answers nullopt for any other character.
  return kind == NoteKind::Devolucion ? 'D' : kind == NoteKind::Porcentaje ? 'C' : 'M';
}

std::optional<NoteKind> kindFromCode(char code) {
  switch (code) {
    case 'D':
      return NoteKind::Devolucion;
    case 'C':
      return NoteKind::Porcentaje;
    case 'M':
      return NoteKind::Monto;
    default:
      return std::nullopt;
  }
}

std::string EarlierNote::typeText() const {
  if (kind == NoteKind::Devolucion) return kDevolucion;
  return std::string(kind == NoteKind::Monto ? "Monto: $" : "Descuento:") + descuento.normalized().toString();
}

// ---- the credited invoice ----

bool CreditedInvoice::dollars() const {
  const std::string m = core::asciiUpper(trim(moneda));
  // Besides "USD", any currency whose upper-cased code starts with "D" counts as dollars.
  return m == "USD" || (!m.empty() && m[0] == 'D');
}

Decimal CreditedInvoice::remainingSubtotal() const {
  // Example: a net subtotal of 1000 with earlier notes of 300 and 200 leaves 500. The result never
  // goes below zero.
  Decimal left = subtNeto.isZero() ? subtotal : subtNeto;
  for (const EarlierNote& n : notes) left -= n.subtotal;
  return std::max(Decimal(0), left);
}

Decimal CreditedInvoice::returnable(const InvoiceLine& line) const {
  Decimal left = line.cantidad;
  for (const EarlierNote& n : notes) {
    if (n.kind != NoteKind::Devolucion) continue;
    for (const EarlierLine& e : n.lines)
      if (e.partida.empty() ? e.codigo == line.codigo : e.partida == line.partida) left -= e.cantidad;
  }
  return std::max(Decimal(0), left);
}

bool CreditedInvoice::partlyPaid() const {
  // An unpaid invoice, whose balance equals its total, is not partly paid, and neither is a paid
  // one.
  return saldo.sign() > 0 && saldo < total;
}

CreditedInvoice CreditedInvoice::sustituyendo(const std::string& uuid) const {
  CreditedInvoice f = *this;
  const std::string buscado = trim(uuid);
  const auto replaced = std::find_if(f.notes.begin(), f.notes.end(), [&](const EarlierNote& n) {
    return !buscado.empty() && core::equalsIgnoringAsciiCase(n.uuid, buscado);
  });
  // With a blank uuid or no match, the copy is returned unchanged. A matched note's applied amount
  // goes back to the balance and the note is removed, so the limits are as if it had never been
  // made.
  if (replaced == f.notes.end()) return f;
  f.saldo += replaced->aplicado;
  f.notes.erase(replaced);
  return f;
}

Decimal CreditedInvoice::maxPercentage() const {
  // Example: a balance of 580 on a total of 1160 gives 50.0000; any invoice not partly paid gives
  // 100.
  return partlyPaid() ? Decimal::divide(saldo * kCien, total, 4) : kCien;
}

std::string pickRefusal(const CreditedInvoice& f, bool electronica) {
  const std::string folio = trim(f.almacen) + trim(f.serie) + trim(f.folio);
  // The checks run in order and the first that fails answers; an empty string means the note may
  // be made.
  if (f.status != "A") return "El Documento: " + folio + "\r\n" + kCancelado;
  // Refuses a credit invoice with a receivable on which nothing is owed.
  if (f.condicion == 'R' && f.receivable && f.saldo.sign() <= 0) return kSaldado;
  if (electronica && f.cfdi && trim(f.uuid).empty()) return kSinTimbre;
  // The RFC is checked only for electronic notes to customers who are not counter sales.
  if (electronica && !f.mostrador) {
    if (trim(f.rfc).empty()) return "Dato R.F.C. No debe estar Vacío.\r\nCorrija y Reintente.";
    if (!documents::rfcValido(trim(f.rfc)))
      return "Dato R.F.C. Mal estructurado (XXXX999999XXX).\r\nCorrija y Reintente.";
  }
  return {};
}

// ---- a line ----

Value NoteLine::get(int n) const {
  // Each column index maps to one field; any other index throws.
  switch (n) {
    case kCodigo:
      return Value(codigo);
    case kCantidad:
      return Value(cantidad);
    case kUnidad:
      return Value(unidad);
    case kDescripcion:
      return Value(descripcion);
    case kTasaIVA:
      return Value(tasaIVA);
    case kPrecio:
      return Value(precio);
    case kImporte:
      return Value(importe);
    case kImagen:
      return Value(imagen);
    case kTopeCantidad:
      return Value(topeCantidad);
    case kTopePrecio:
      return Value(topePrecio);
    case kCosto:
      return Value(costo);
    case kCostoCargado:
      return Value(costoCargado);
    case kGuardada:
      return Value(guardada);
    case kTasaIEPS:
      return Value(tasaIEPS);
    case kMontoIEPS:
      return Value(montoIEPS);
    case kTasaISH:
      return Value(tasaISH);
    case kMontoISH:
      return Value(montoISH);
    case kClaveProdServ:
      return Value(claveProdServ);
    case kClaveUnidad:
      return Value(claveUnidad);
    case kTasaDescuento:
      return Value(tasaDescuento);
    case kDescuento:
      return Value(descuento);
    case kExento:
      return Value(exento);
    case kMontoIVA:
      return Value(montoIVA);
    default:
      throw core::Error("Elemento " + std::to_string(n) + " no válido de una partida de nota de crédito.");
  }
}

// ---- the model ----

CreditNoteModel::CreditNoteModel(CreditedInvoice invoice, NoteKind kind) : invoice_(std::move(invoice)) {
  // An invoice without tax rows gets a table built from its lines, so the prorating in lineTaxes
  // has bases to work from.
  if (invoice_.taxes.empty()) invoice_.taxes = taxesOfLines(invoice_.lines);
  setKind(kind);
}

void CreditNoteModel::setKind(NoteKind kind) {
  // An advance invoice always takes a percentage note, whatever kind is asked for. The percentage
  // restarts at zero on every change of kind.
  kind_ = anticipo() ? NoteKind::Porcentaje : kind;
  porcentaje_ = Decimal();
  loadLines();
  applyEarlierNotes();
  calcula();
}

void CreditNoteModel::loadLines() {
  lines_.clear();
  const CreditedInvoice& f = invoice_;
  if (kind_ != NoteKind::Devolucion) {
    NoteLine l;
    l.codigo = l.claveProdServ = "84111506";
    l.unidad = l.claveUnidad = "ACT";
    l.descripcion = anticipo() ? "Anticipo del Bien o Servicio" : "NOTA CREDITO";
    l.cantidad = l.topeCantidad = Decimal(1);
    // topeBase is the invoice's whole base, used by lineTaxes for prorating; applyEarlierNotes
    // later lowers topePrecio but never topeBase.
    l.topePrecio = l.topeBase = f.subtNeto.isZero() ? f.subtotal : f.subtNeto;
    // A discount gives money back, no goods: it takes no cost from the sale.
    l.impuestos = f.taxes;
    if (const sales::TaxEntry* iva = transferOf(l.impuestos, "002")) {
      // Table rates are fractions and the line shows percentages: 0.16 becomes 16. The IEPS rate
      // is kept as it is.
      l.tasaIVA = iva->tasa * kCien;
      l.exento = iva->factor == 'E';
    } else {
      l.tasaIVA = f.ivaTasa * kCien;
    }
    if (const sales::TaxEntry* ieps = transferOf(l.impuestos, "003")) l.tasaIEPS = ieps->tasa;
    l.tasaISH = f.ishTasa * kCien;
    lines_.push_back(std::move(l));
    return;
  }
  for (const InvoiceLine& s : f.lines) {
    NoteLine l;
    // Only the InvoiceLine part is copied; the note's own fields are set after it.
    static_cast<InvoiceLine&>(l) = s;
    l.topeCantidad = s.cantidad;
    // The line is given back at what was charged for it: its price less its discount.
    l.precio = l.topePrecio = (s.precio - s.precio * s.tasaDescuento / kCien).round(6);
    l.topeBase = l.topePrecio;
    l.costoCargado = s.costo;
    if (const sales::TaxEntry* iva = transferOf(l.impuestos, "002")) l.tasaIVA = iva->tasa * kCien;
    if (const sales::TaxEntry* ieps = transferOf(l.impuestos, "003")) l.tasaIEPS = ieps->tasa;
    lines_.push_back(std::move(l));
  }
}

void CreditNoteModel::applyEarlierNotes() {
  warning_.clear();
  const CreditedInvoice& f = invoice_;
  if (kind_ != NoteKind::Devolucion) {
    // Every earlier note (returns, amounts, percentages) took its subtotal from what can be credited.
    NoteLine& l = lines_.front();
    // The cap is what all earlier notes left; the price starts at zero until setMonto or
    // setPorcentaje sets it.
    l.topePrecio = f.remainingSubtotal();
    l.precio = Decimal();
    return;
  }
  for (const EarlierNote& n : f.notes) {
    // Amount notes lower no unit price, so a returns note only carries a warning about them.
    if (n.kind == NoteKind::Monto) warning_ = kAvisoMonto;
    if (n.kind != NoteKind::Porcentaje) continue;
    // Earlier percentages compound and are rounded after each step: 10% then 5% leaves 0.9 × 0.95
    // = 0.855 of the price.
    const Decimal keep = Decimal(1) - n.descuento / kCien;
    for (NoteLine& l : lines_) {
      l.precio = (l.precio * keep).round(priceDecimals());
      l.topePrecio = (l.topePrecio * keep).round(priceDecimals());
    }
  }
  for (size_t i = 0; i < lines_.size(); ++i) {
    const auto src = std::find_if(f.lines.begin(), f.lines.end(),
                                  [&](const InvoiceLine& s) { return s.partida == lines_[i].partida; });
    // The quantity and its cap start at what is still returnable, so fully returned lines drop out
    // below.
    if (src != f.lines.end()) lines_[i].cantidad = lines_[i].topeCantidad = f.returnable(*src);
  }
  // Lines with nothing left to return, or with a zero price, are removed.
  std::erase_if(lines_, [](const NoteLine& l) { return (l.cantidad * l.precio).sign() <= 0; });
}

void CreditNoteModel::lineTaxes(NoteLine& l) const {
  const Decimal subtotal = l.cantidad * l.precio;
  l.importe = subtotal;
  if (kind_ == NoteKind::Devolucion) {
    sales::CALCPARTIDAIMPUESTOS(l.impuestos, subtotal);
  } else {
    // A discount weighs on each of the invoice's taxes as its base weighs in the invoice.
    const Decimal whole = l.topeBase;
    for (sales::TaxEntry& e : l.impuestos.entries()) {
      const sales::TaxEntry* from = invoice_.taxes.find(e.trasRet, e.key);
      const Decimal origin = from ? from->base : whole;
      // Example: invoice bases of 800 for IVA and 200 exempt, whole 1000. A discount of 100 gets
      // bases of 80 and 20. An entry missing from the invoice's table takes the whole discount as
      // its base.
      const Decimal base = whole.isZero() ? Decimal() : Decimal::divide(origin * subtotal, whole, 6);
      e.base = base.round(2);
      e.monto = (base * e.tasa).round(6);
    }
  }
  l.montoIVA = Decimal();
  l.montoISH = Decimal();
  for (const sales::TaxEntry& e : l.impuestos.entries()) {
    if (e.trasRet == 'T' && e.clave == "002") l.montoIVA += e.monto;
    if (e.trasRet == 'T' && e.clave == "ISH") l.montoISH += e.monto;
    if (e.trasRet == 'T' && e.clave == "003") l.montoIEPS = e.monto;
  }
}

void CreditNoteModel::calcula() {
  // With no lines, the previous totals and table are kept; removeLine resets them when it empties
  // the list.
  if (lines_.empty()) return;
  NoteTotals t;
  sales::TaxTable doc(6);
  Decimal subtotal, iva;
  for (NoteLine& l : lines_) {
    lineTaxes(l);
    // Each line's amount is rounded to 2 before summing, and its cost to 6.
    subtotal += l.importe.round(2);
    t.costo += (l.costo * l.cantidad).round(6);
    for (const sales::TaxEntry& e : l.impuestos.entries()) sales::SUMADOCTOIMPUESTO(doc, e);
    iva += l.montoIVA;
  }
  t.subtotal = subtotal.round(2);
  t.iva = iva.round(2);
  // The total comes from the document table and the 2-decimal subtotal.
  t.total = sales::CALCTOTALIMPUESTOS(doc, t.subtotal);
  for (const sales::TaxEntry& e : doc.entries()) {
    const Decimal m = e.monto.round(2);
    // Withheld "001" goes to ISR, and every other withheld key to withheld IVA.
    if (e.trasRet == 'R') (e.clave == "001" ? t.isrRetenido : t.ivaRetenido) += m;
    if (e.trasRet == 'T' && e.clave == "ISH") t.ish += m;
    if (e.trasRet == 'T' && e.clave == "003") t.ieps += m;
  }
  t.resumen = sales::IMPUESTOVENTA(doc, {}, {});
  totals_ = std::move(t);
  impuestos_ = std::move(doc);
}

void CreditNoteModel::removeEmptyLines() {
  std::erase_if(lines_, [](const NoteLine& l) { return l.cantidad.sign() <= 0; });
  calcula();
}

std::string CreditNoteModel::setPorcentaje(const Decimal& porcentaje) {
  if (kind_ != NoteKind::Porcentaje || lines_.empty()) return {};
  const Decimal limit = invoice_.maxPercentage();
  // Example: a balance of 580 on 1160 caps the percentage at 50.
  if (porcentaje.sign() < 0 || porcentaje > limit)
    return "Valor de Descuento no Permitido.\r\nmáximo " + limit.toFixed(4) + " %";
  const Decimal before = porcentaje_;
  auto apply = [&](const Decimal& p) {
    porcentaje_ = p;
    // Each price is the line's cap times the percentage: a cap of 1000 at 15 gives 150.
    for (NoteLine& l : lines_) l.precio = (l.topePrecio * p / kCien).round(priceDecimals());
    calcula();
  };
  apply(porcentaje);
  // A percentage within the limit can still, with its taxes, pass the balance. The previous
  // percentage is then reapplied and a message returned.
  if (invoice_.partlyPaid() && totals_.total > invoice_.saldo) {
    apply(before);
    return kMontoMaximoAbonos;
  }
  return {};
}

std::string CreditNoteModel::setMonto(const Decimal& monto) {
  if (kind_ != NoteKind::Monto || lines_.empty()) return {};
  NoteLine& l = lines_.front();
  // An out-of-range amount zeroes the price rather than keeping the previous one.
  if (monto.sign() < 0 || monto > l.topePrecio) {
    l.precio = Decimal();
    calcula();
    return kMontoMaximo;
  }
  l.precio = monto;
  calcula();
  if (invoice_.partlyPaid() && totals_.total > invoice_.saldo) {
    l.precio = Decimal();
    calcula();
    return kMontoMaximoAbonos;
  }
  return {};
}

std::string CreditNoteModel::setCantidad(size_t index, const Decimal& cantidad) {
  if (index >= lines_.size() || kind_ != NoteKind::Devolucion) return {};
  NoteLine& l = lines_[index];
  if (cantidad.sign() < 0) return kNegativas;
  if (cantidad.sign() == 0) return kCantidadDeseada;
  // A quantity over the cap is clamped to the cap with a message; a negative or zero quantity
  // leaves the line unchanged.
  if (cantidad > l.topeCantidad) {
    l.cantidad = l.topeCantidad;
    calcula();
    return "La Cantidad del Artículo ha sido Sobrepasada.\r\nDisponibles: " + quantityText(l.topeCantidad);
  }
  l.cantidad = cantidad;
  calcula();
  return {};
}

std::string CreditNoteModel::formaPagoSugerida() const {
  if (anticipo()) return "30";
  const std::string& f = invoice_.formaPago;
  // The invoice's payment form is used when it has two characters and is not "99"; otherwise "15".
  return f.size() == 2 && f != "99" ? f : "15";
}

bool CreditNoteModel::removeLine(size_t index) {
  if (index >= lines_.size() || kind_ != NoteKind::Devolucion) return false;
  lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(index));
  if (lines_.empty()) {
    // Nothing left to return: nothing credited.
    totals_ = {};
    impuestos_ = sales::TaxTable(6);
  }
  calcula();
  return true;
}

// This runs against a freshly read invoice, with the electronic checks off, so changes made since
// the model was built are caught before saving.
std::string CreditNoteModel::exceeds(const CreditedInvoice& fresh) const {
  const std::string refused = pickRefusal(fresh, false);
  if (!refused.empty()) return refused;
  if (kind_ == NoteKind::Devolucion) {
    for (const NoteLine& l : lines_) {
      const auto src = std::find_if(fresh.lines.begin(), fresh.lines.end(),
                                    [&](const InvoiceLine& s) { return s.partida == l.partida; });
      if (src == fresh.lines.end()) return "La partida " + l.partida + " ya no existe en la factura.";
      const Decimal left = fresh.returnable(*src);
      if (l.cantidad > left)
        return "La Cantidad del Artículo ha sido Sobrepasada.\r\nDisponibles: " + quantityText(left);
    }
  }
  // Prices lowered by earlier percentages are rounded per unit: a centavo a line is allowed.
  const Decimal slack = Decimal::fromText("0.01") * Decimal(static_cast<long long>(lines_.size()));
  if (totals_.subtotal > fresh.remainingSubtotal().round(2) + slack) return kMontoMaximo;
  // On a credit invoice with a receivable, a total over the balance is refused, with the message
  // depending on whether anything is still owed.
  if (fresh.condicion == 'R' && fresh.receivable && totals_.total > fresh.saldo)
    return fresh.saldo.sign() <= 0 ? std::string(kSaldado) : std::string(kMontoMaximoAbonos);
  if (fresh.partlyPaid() && totals_.total > fresh.saldo) return kMontoMaximoAbonos;
  return {};
}

bool canSave(const SaveState& s) {
  // All four flags are required. A percentage note also needs a positive percentage, an amount
  // note a positive total, and every kind a positive total, no pending validaProcede and a valid
  // folio.
  if (s.grabando || !s.cliente || !s.lineas || !s.documento) return false;
  if (s.kind == NoteKind::Porcentaje && s.porcentaje.sign() <= 0) return false;
  if (s.kind == NoteKind::Monto && s.total.sign() <= 0) return false;
  return s.total.sign() > 0 && !s.validaProcede && s.folioValido;
}

}  // namespace noravik::credit_notes
