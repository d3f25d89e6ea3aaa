#include "payments/receipt_model.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "sales/sales_testing.h"

namespace noravik::payments {
namespace {

using sales::testing::dec;

// A stamped PPD invoice A-`folio` of customer 00010 with 16 % IVA on `total` / 1.16.
InvoiceForPayment invoice(const std::string& folio, const char* total, const char* saldo, int pagoNum = 0) {
  InvoiceForPayment f;
  f.recno = 1;
  f.serie = "A";
  f.folio = folio;
  f.cliente = "00010";
  f.status = "A";
  f.uuid = "6F0C1C3A-0000-4000-8000-000000" + folio;
  f.metodoPago = "PPD";
  f.total = dec(total);
  f.saldo = dec(saldo);
  f.pagoNum = pagoNum;
  sales::TaxEntry iva;
  iva.clave = "002";
  iva.tasa = dec("0.16");
  iva.base = (dec(total) / dec("1.16")).round(2);
  iva.monto = dec(total) - iva.base;
  f.taxes.add(iva);
  return f;
}

std::string refusal(const InvoiceForPayment& f) {
  ReceiptModel m;
  m.cliente = "00010";
  try {
    m.addInvoice(0, f);
  } catch (const core::Error& e) {
    return e.description();
  }
  return {};
}

TEST(ReceiptModel, InvoicesThatCannotBePaidAreRefusedWithTheirMessage) {
  struct Case {
    const char* what;
    void (*change)(InvoiceForPayment&);
    std::string message;
  } cases[] = {
      {"payable", [](InvoiceForPayment&) {}, ""},
      {"cancelled", [](InvoiceForPayment& f) { f.status = "C"; },
       "El Documento A000042 se encuentra Cancelado (C)."},
      {"not stamped", [](InvoiceForPayment& f) { f.uuid = " "; }, kSinFolioFiscal},
      {"paid at once", [](InvoiceForPayment& f) { f.metodoPago = "PUE"; }, kNoPPD},
      {"another customer", [](InvoiceForPayment& f) { f.cliente = "00020"; }, kOtroCliente},
  };
  for (const Case& c : cases) {
    InvoiceForPayment f = invoice("000042", "1160", "1160");
    c.change(f);
    EXPECT_EQ(refusal(f), c.message) << c.what;
  }
}

// Installments and balances follow the pages: an invoice paid on pages 1 and 3 (PAGONUM 2 before)
// takes installments 3 and 4, the third page starting after the first page's payment; an invoice
// paid only on page 2 takes installment PAGONUM + 1, not the page's number.
TEST(ReceiptModel, InstallmentsCountEarlierPaymentsOfTheSameInvoiceNotPagePositions) {
  ReceiptModel m;
  m.cliente = "00010";
  m.addPayment();
  m.addPayment();
  PaidRow& first = m.addInvoice(0, invoice("000042", "1160", "800", 2));
  EXPECT_EQ(first.monto, dec("800")) << "what is owed is proposed";
  EXPECT_EQ(first.razon, core::Decimal::divide(dec("800"), dec("1160"), 12))
      << "and carries its ratio unedited";
  m.setAmount(0, 0, dec("300"));
  m.addInvoice(1, invoice("000043", "500", "500"));
  const PaidRow& third = m.addInvoice(2, invoice("000042", "1160", "800", 2));
  EXPECT_EQ(third.parcialidad, 4);
  EXPECT_EQ(third.saldoAnt, dec("500"));
  EXPECT_EQ(third.monto, dec("500"));
  EXPECT_EQ(third.saldoInsol, dec("0"));
  EXPECT_EQ(m.payment(0).rows[0].parcialidad, 3);
  EXPECT_EQ(m.payment(1).rows[0].parcialidad, 1);
  EXPECT_EQ(m.total(), dec("1300"));

  // Raising the first payment leaves the later one above what is owed, which the save refuses.
  m.setAmount(0, 0, dec("700"));
  EXPECT_EQ(m.payment(2).rows[0].saldoInsol, dec("-400"));
  EXPECT_TRUE(m.negativeBalance().has_value());
  // An amount above the balance is refused and changes nothing; 0 removes the row.
  try {
    m.setAmount(2, 0, dec("100.01"));
    ADD_FAILURE() << "accepted";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.description(), kSaldoNegativo);
  }
  EXPECT_EQ(m.payment(2).rows[0].monto, dec("500"));
  m.setAmount(2, 0, dec("0"));
  EXPECT_TRUE(m.payment(2).rows.empty());
  EXPECT_FALSE(m.negativeBalance().has_value());
  EXPECT_THROW(m.addInvoice(1, invoice("000043", "500", "500")), core::Error) << "twice on one payment";
}

// A dollar invoice paid in pesos: the row stays in dollars and the payment's amount is in pesos at the
// equivalence (dollars per peso) the payment complement writes.
TEST(ReceiptModel, ADollarInvoicePaidInPesosIsConvertedByTheEquivalence) {
  ReceiptModel m;
  m.cliente = "00010";
  InvoiceForPayment usd = invoice("000044", "100", "100");
  usd.dollars = true;
  usd.tipoCambio = dec("17");
  m.addInvoice(0, usd);
  m.addInvoice(0, invoice("000045", "50", "50"));
  const Payment& p = m.payment(0);
  EXPECT_EQ(p.rows[0].moneda, "USD");
  EXPECT_EQ(p.equivalencia(p.rows[0]), dec("0.0588235294"));
  EXPECT_EQ(p.total(), dec("1750.00"));
  foundation::ZSETAPPDATA("CONFIG_Dollar", "18.25");
  EXPECT_EQ(exchangeRateFor("USD"), dec("18.25"));
  EXPECT_EQ(exchangeRateFor("MXN"), dec("1"));
}

TEST(ReceiptModel, AccountsFollowTheirPaymentFormsWhole) {
  const std::string d10(10, '1'), d11(11, '1'), d16(16, '1'), d18(18, '1');
  struct Case {
    const char* forma;
    std::string cuenta;
    bool good;
  } cases[] = {
      {"02", d11, true},  {"02", d18, true},        {"02", d16, false},
      {"03", d18, true},  {"03", d16, true},        {"03", d10, true},
      {"03", d11, false}, {"03", d18 + "1", false}, {"03", "x" + d18.substr(1), false},
      {"04", d16, true},  {"04", d16 + "1", false}, {"01", "cualquiera", true},
      {"03", "", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(!accountProblem(c.forma, c.cuenta).has_value(), c.good) << c.forma << " " << c.cuenta;
  EXPECT_EQ(*accountProblem("04", "123"), kCuentaNoValida);
}

}  // namespace
}  // namespace noravik::payments
