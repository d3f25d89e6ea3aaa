/*
 * Keeps a payment receipt's payments and the invoice rows each one pays, and derives every row's
 * installment, previous balance, unpaid balance and paid ratio from the invoice as read plus the
 * rows for the same UUID on earlier payments. Every change (addInvoice, setAmount, removeRow,
 * refreshInvoice) ends in recompute, which walks all pages in order, so an edit on one page also
 * moves the figures of later pages. Currencies are related through pesos: a row's amount is
 * divided by the equivalence between its invoice currency and the payment currency to express it
 * in the payment's currency.
 */
#include "payments/receipt_model.h"

#include <algorithm>

#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "platform/core/error.h"

namespace noravik::payments {

using core::Decimal;
using core::Value;

namespace {

std::string trimmed(const std::string& s) {
  return std::string(foundation::trimBlanks(s));
}

// Pesos per unit of a currency at a rate (pesos are 1 whatever the rate says).
Decimal pesosPerUnit(const std::string& moneda, const Decimal& tipoCambio) {
  // A rate of zero or below also counts as pesos, so the conversion factor is never zero or
  // negative.
  if (moneda == "MXN" || tipoCambio.sign() <= 0) return Decimal(1);
  return tipoCambio;
}

// Passes only a nonempty, all-digit text whose length is one of `lengths`: "12345678901" passes
// {11, 18}, while "1234-567890" fails on the dash.
bool digitsOfLength(const std::string& s, std::initializer_list<size_t> lengths) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos &&
         std::find(lengths.begin(), lengths.end(), s.size()) != lengths.end();
}

}  // namespace

// Element 4 wraps the int installment as a Decimal, element 11 is a constant zero, element 16 is
// the count of tax entries rather than the table, and any number outside 1 to 16 answers an empty
// Value.
Value PaidRow::element(int n) const {
  switch (n) {
    case 1:
      return Value(monto);
    case 2:
      return Value(serie);
    case 3:
      return Value(folio);
    case 4:
      return Value(Decimal(parcialidad));
    case 5:
      return Value(saldoAnt);
    case 6:
      return Value(saldoInsol);
    case 7:
      return Value(metodoPago);
    case 8:
      return Value(uuid);
    case 9:
      return Value(moneda);
    case 10:
      return Value(tipoCambio);
    case 11:
      return Value(Decimal(0));
    case 12:
      return Value(almacen);
    case 13:
      return Value(cliente);
    case 14:
      return Value(total);
    case 15:
      return Value(razon);
    case 16:
      return Value(Decimal(static_cast<long long>(taxes.size())));
    default:
      return Value();
  }
}

Decimal Payment::equivalencia(const PaidRow& row) const {
  if (row.moneda == moneda) return Decimal(1);
  // A USD payment at 17.5 paying an MXN row gives 17.5 / 1 = 17.5 invoice pesos per payment
  // dollar; an MXN payment paying a USD row at 17.5 gives 1 / 17.5.
  return Decimal::divide(pesosPerUnit(moneda, tipoCambio), pesosPerUnit(row.moneda, row.tipoCambio), 10);
}

Decimal Payment::inPaymentCurrency(const PaidRow& row) const {
  const Decimal e = equivalencia(row);
  // 1750 MXN paid from a USD payment at 17.5 is 1750 / 17.5 = 100 USD, kept to 6 places; a zero
  // equivalence yields 0 instead of a division.
  return e.isZero() ? Decimal(0) : Decimal::divide(row.monto, e, 6);
}

Decimal Payment::total() const {
  Decimal sum;
  // Rows are added unrounded and only the sum is rounded, so two rows of 33.333333 give 66.67, not
  // 66.66.
  for (const PaidRow& r : rows) sum += inPaymentCurrency(r);
  return sum.round(2);
}

// Only USD reads the setting; a positive number, or text that parses to one, is used, and anything
// else (missing, unparsable, zero, negative) falls back to 1.
Decimal exchangeRateFor(const std::string& moneda) {
  if (moneda != "USD") return Decimal(1);
  const Value v = foundation::APPDATA().get("CONFIG_Dollar", Value());
  Decimal rate;
  if (v.isNumber()) rate = v.asNumber();
  if (v.isText()) rate = Decimal::parse(v.asText()).value_or(Decimal());
  return rate.sign() > 0 ? rate : Decimal(1);
}

std::optional<std::string> accountProblem(const std::string& formaPago, const std::string& cuenta) {
  const std::string c = trimmed(cuenta);
  // A blank account passes whatever the payment form is.
  if (c.empty()) return std::nullopt;
  bool good = true;
  if (formaPago == "02") good = digitsOfLength(c, {11, 18});
  if (formaPago == "03") good = digitsOfLength(c, {18, 16, 10});
  if (formaPago == "04") good = digitsOfLength(c, {16});
  if (good) return std::nullopt;
  return std::string(kCuentaNoValida);
}

std::string invoiceProblem(const InvoiceForPayment& f, const std::string& cliente) {
  // Status is checked first, so a cancelled invoice reports its cancellation (showing the stored
  // status) even when it belongs to another customer; an empty `cliente` skips the customer check.
  if (trimmed(f.status) != "A")
    return "El Documento " + trimmed(f.serie) + trimmed(f.folio) + " se encuentra Cancelado (" +
           trimmed(f.status) + ").";
  if (!trimmed(cliente).empty() && trimmed(f.cliente) != trimmed(cliente)) return kOtroCliente;
  if (trimmed(f.uuid).empty()) return kSinFolioFiscal;
  if (trimmed(f.metodoPago) != "PPD") return kNoPPD;
  return {};
}

size_t ReceiptModel::addPayment() {
  Payment p;
  // Relies on payments_ being nonempty, which the constructor sets up and no member here undoes.
  p.fecha = payments_.front().fecha;
  p.hora = payments_.front().hora;
  payments_.push_back(std::move(p));
  return payments_.size() - 1;
}

PaidRow& ReceiptModel::addInvoice(size_t n, const InvoiceForPayment& f) {
  // Validation happens before any payment is touched, so a refused invoice leaves the model
  // unchanged.
  const std::string refused = invoiceProblem(f, cliente);
  if (!refused.empty()) throw core::Error(refused, "Facturas");
  Payment& p = payments_.at(n);
  // Duplicates are refused only within the same payment; the same UUID on another payment is
  // accepted and counts there as an earlier installment.
  for (const PaidRow& r : p.rows)
    if (r.uuid == trimmed(f.uuid))
      throw core::Error("La Factura " + trimmed(f.serie) + trimmed(f.folio) + " ya está en este Pago.",
                        "Facturas");
  PaidRow r;
  r.source = f;
  r.serie = trimmed(f.serie);
  r.folio = trimmed(f.folio);
  r.metodoPago = trimmed(f.metodoPago);
  r.uuid = trimmed(f.uuid);
  r.moneda = f.dollars ? "USD" : "MXN";
  r.tipoCambio = f.dollars ? f.tipoCambio : Decimal(1);
  r.almacen = f.almacen;
  r.cliente = f.cliente;
  r.total = f.total;
  r.taxes = f.taxes;
  p.rows.push_back(std::move(r));
  // This first pass gives the new row its saldoAnt while its monto is still zero.
  recompute();
  // What is still owed is proposed, with its ratio (an unedited amount writes its taxes too).
  PaidRow& added = p.rows.back();
  // E.g. saldo 500 with 200 paid on an earlier page: saldoAnt 300, monto 300, and the second
  // recompute sets saldoInsol to 0 and the ratio.
  added.monto = std::max(added.saldoAnt, Decimal(0));
  recompute();
  return p.rows.back();
}

void ReceiptModel::setAmount(size_t n, size_t row, const Decimal& monto) {
  PaidRow& r = payments_.at(n).rows.at(row);
  if (monto.isZero()) {
    removeRow(n, row);
    return;
  }
  // The amount is rounded before the comparison, so 300.004 against a saldoAnt of 300 is accepted
  // and stored as 300.00. Only this row's saldoAnt is checked; later pages get their balances back
  // from recompute and negativeBalance reports them.
  if (monto.sign() < 0 || monto.round(2) > r.saldoAnt) throw core::Error(kSaldoNegativo, "Pago");
  r.monto = monto.round(2);
  recompute();
}

// Erasing shifts the later rows' indices down, and recompute renumbers later installments of the
// same invoice.
void ReceiptModel::removeRow(size_t n, size_t row) {
  auto& rows = payments_.at(n).rows;
  rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(row));
  recompute();
}

// E.g. an invoice with pagoNum 2 and saldo 1000: page 1 paying 400 gets installment 3, saldoAnt
// 1000, saldoInsol 600; page 2 paying 600 gets installment 4, saldoAnt 600, saldoInsol 0.
void ReceiptModel::recompute() {
  for (size_t n = 0; n < payments_.size(); ++n)
    for (PaidRow& r : payments_[n].rows) {
      int earlier = 0;
      Decimal paidBefore;
      for (size_t k = 0; k < n; ++k)
        for (const PaidRow& o : payments_[k].rows)
          if (o.uuid == r.uuid) {
            ++earlier;
            paidBefore += o.monto;
          }
      const auto replaced = reemplazado.find(r.uuid);
      const bool substitutes = replaced != reemplazado.end();
      // A substituted invoice takes the replaced receipt's installment as is, with no +1, plus the
      // earlier rows.
      r.parcialidad = (substitutes ? replaced->second.parcialidad : r.source.pagoNum + 1) + earlier;
      r.saldoAnt = ((substitutes ? replaced->second.saldoAnt : r.source.saldo) - paidBefore).round(2);
      r.saldoInsol = (r.saldoAnt - r.monto).round(2);
      // A zero invoice total gives a ratio of 0; otherwise the ratio is kept to 12 places.
      r.razon = r.total.isZero() ? Decimal(0) : Decimal::divide(r.monto, r.total, 12);
    }
}

void ReceiptModel::refreshInvoice(const InvoiceForPayment& fresh) {
  for (Payment& p : payments_)
    for (PaidRow& r : p.rows)
      if (r.serie == trimmed(fresh.serie) && r.folio == trimmed(fresh.folio)) {
        r.source = fresh;
        r.taxes = fresh.taxes;
        r.total = fresh.total;
      }
  recompute();
}

std::optional<std::string> ReceiptModel::negativeBalance() const {
  for (size_t n = 0; n < payments_.size(); ++n)
    for (const PaidRow& r : payments_[n].rows)
      if (r.saldoInsol.sign() < 0) return "Pago " + std::to_string(n + 1) + ", factura " + r.serie + r.folio;
  return std::nullopt;
}

Decimal ReceiptModel::total() const {
  Decimal sum;
  // Each payment's rounded total is added as it stands, with no conversion between the currencies
  // of different payments.
  for (const Payment& p : payments_) sum += p.total();
  return sum;
}

}  // namespace noravik::payments
