#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "documents/stored_invoice.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/core/value.h"
#include "sales/tax_table.h"

// A payment receipt as its editor holds it: the payments, each with the invoices it pays, and every
// amount the receipt's rows carry. No window and no table: the save and the pages read it.
namespace noravik::payments {

inline constexpr const char* kSaldoNegativo =
    "El Monto de Aabono deja Saldo Negativo.\r\nVerifique y Corrija";
inline constexpr const char* kSinFolioFiscal = "La Factura no cuenta con Folio Fiscal";
inline constexpr const char* kNoPPD = "La Factura a Pagar no tiene Método de Pago PPD";
inline constexpr const char* kOtroCliente = "El Documento No pertenece al Cliente.";
inline constexpr const char* kCuentaNoValida = "Formato de Cuenta no Válido.\r\nCorrija y Reingrese";

// An invoice as a payment reads it.
// Its `saldo` is what is still owed: its receivable's balance, else its own SALDO.
struct InvoiceForPayment : documents::InvoiceHeader {
  bool dollars = false;  // MONEDA "D" (or "USD")
  int pagoNum = 0;       // payments applied so far (PAGONUM)
  bool receivable = false;
  sales::TaxTable taxes;  // its document taxes
};

// A paid-invoice row. Element numbers (1 to 16) are the grid's and the save's interface.
struct PaidRow {
  core::Decimal monto;       // 1 amount paid, in the invoice's currency
  std::string serie, folio;  // 2, 3
  int parcialidad = 1;       // 4 installment number
  core::Decimal saldoAnt;    // 5 previous balance
  core::Decimal saldoInsol;  // 6 unpaid balance after this payment
  std::string metodoPago;    // 7
  std::string uuid;          // 8
  std::string moneda;        // 9 "MXN" or "USD"
  core::Decimal tipoCambio;  // 10
  // 11 is always 0
  std::string almacen;       // 12
  std::string cliente;       // 13
  core::Decimal total;       // 14 the invoice total
  core::Decimal razon;       // 15 amount paid / invoice total
  sales::TaxTable taxes;     // 16 the invoice's document taxes
  InvoiceForPayment source;  // the invoice as read (its balance and installments before the receipt)

  // Element n as the grid shows it (texts, numbers; element 16 as the number of its entries).
  core::Value element(int n) const;
};

// What a replaced receipt (the one a substitute relates to with relation 04) carried for one paid
// invoice: the substitute carries the same installment and previous balance.
struct ReplacedInstallment {
  int parcialidad = 1;
  core::Decimal saldoAnt;
};

// The bank data and chain of a payment.
struct BankData {
  std::string rfcEmisorCtaOrd, bancoOrdenante, ctaOrdenante, bancoOrdExt;
  std::string rfcEmisorCtaBen, bancoBeneficiario, ctaBeneficiario;
  std::string tipoCadPago, certPago, cadPago, selloPago;
};

// One payment (a page of the receipt).
struct Payment {
  core::Date fecha;
  std::string hora;              // "hh:mm:ss"
  std::string formaPago = "03";  // the SAT key, two digits
  std::string moneda = "MXN";    // "MXN" or "USD"
  core::Decimal tipoCambio{1};   // pesos per unit of the payment's currency
  std::string numOperacion;
  BankData banco;
  std::vector<PaidRow> rows;

  // Units of the row's invoice currency per unit of the payment's, to 10 places (1 in one currency).
  core::Decimal equivalencia(const PaidRow& row) const;
  // The row's amount in the payment's currency.
  core::Decimal inPaymentCurrency(const PaidRow& row) const;
  // The payment's amount (MONTO): its rows in its currency, to the centavo.
  core::Decimal total() const;
};

// The exchange rate a currency takes when chosen: 1 for pesos, CONFIG_Dollar (else 1) for dollars.
core::Decimal exchangeRateFor(const std::string& moneda);

// The account check of a payment form: "02" 11 or 18 digits, "03" 18, 16 or 10, "04" 16; any other
// form takes anything. Answers the message to show, or nothing when the account is good.
std::optional<std::string> accountProblem(const std::string& formaPago, const std::string& cuenta);

// Why an invoice cannot be paid on a receipt of `cliente` (empty text: it can).
std::string invoiceProblem(const InvoiceForPayment& f, const std::string& cliente);

// The receipt: its customer and its payments. Installments and previous balances follow from the
// invoices as read and the payments on earlier pages: installment = PAGONUM + 1 + the earlier rows
// paying the same UUID; previous balance = the invoice's balance less those rows' amounts. A substitute
// starts an invoice the replaced receipt paid from that receipt's installment and previous balance.
class ReceiptModel {
 public:
  ReceiptModel() { payments_.emplace_back(); }

  std::string cliente;
  std::string nombre, rfc;
  std::string tipoRelacion, uuidRelacionado;
  // A substitute: the replaced receipt's installment and previous balance of each invoice it paid, by
  // the invoice's UUID. Those invoices start from them instead of from what they owe now.
  std::map<std::string, ReplacedInstallment> reemplazado;

  std::vector<Payment>& payments() { return payments_; }
  const std::vector<Payment>& payments() const { return payments_; }
  Payment& payment(size_t n) { return payments_.at(n); }
  // "+Pago": a new payment dated as the first, answering its index.
  size_t addPayment();

  // Adds `invoice` to payment `n`, proposing what is still owed as its amount. Throws core::Error
  // with the message to show when the invoice cannot be paid here.
  PaidRow& addInvoice(size_t n, const InvoiceForPayment& invoice);
  // Sets a row's amount: a balance below zero is refused (core::Error, kSaldoNegativo) and nothing
  // changes; an amount of 0 removes the row.
  void setAmount(size_t n, size_t row, const core::Decimal& monto);
  void removeRow(size_t n, size_t row);

  // Every row recomputed in page order from its invoice as read (after the invoices are read again,
  // the save calls it with the fresh ones).
  void recompute();
  // Replaces the invoice every row of that serie and folio was read from, then recomputes.
  void refreshInvoice(const InvoiceForPayment& fresh);
  // The first row whose unpaid balance falls below zero, as "payment n, invoice serie folio".
  std::optional<std::string> negativeBalance() const;

  // "Monto $:": the payments' amounts.
  core::Decimal total() const;

 private:
  std::vector<Payment> payments_;
};

}  // namespace noravik::payments
