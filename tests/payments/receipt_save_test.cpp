#include <gtest/gtest.h>

#include <string>

#include "platform/core/error.h"
#include "receipt_fixture.h"

namespace noravik::payments::testing {
namespace {

using Receipts = ReceiptTest;

// Two payments: invoice X (1160) paid 400 by transfer and 300 by check, invoice U (100 USD at 17)
// paid 50 USD in pesos on the second. Every row as python3-dbfread reads it.
TEST_F(Receipts, TwoPaymentsWithOneInvoiceOnBothAndADollarInvoicePaidInPesos) {
  const std::string x = ppdInvoice("00010", "1000");
  const std::string u = ppdInvoice("00010", "86.206897", true);  // 100.00 USD with IVA
  ReceiptDraft d = twoPayments(x, u, "400", "300", "50");
  d.model.payment(0).banco.ctaBeneficiario = std::string(18, '7');
  d.model.payment(0).banco.rfcEmisorCtaBen = "BBA830831LJ2";

  const SavedReceipt saved = receipts->save(d);
  EXPECT_EQ(saved.folio, "000001");
  EXPECT_EQ(dump("000001"),
            "FacPagos 2.0 cli=00010 XXX total=0 A cfd=PP\n"
            "CFDDocs P P01\n"
            "CFDPagos [ 1] 03 MXN tc=1 monto=400 op=OP-1 ben=BBA830831LJ2:777777777777777777 A\n"
            "CFDPagos [ 2] 02 MXN tc=1 monto=1150 op= ben=: A\n"
            "CFDPgRel [ 1] A-000042 MXN tc=1 PPD #1 ant=1160 pagado=400 insol=760\n"
            "CFDPgRel [ 2] A-000042 MXN tc=1 PPD #2 ant=760 pagado=300 insol=460\n"
            "CFDPgRel [ 2] A-000043 USD tc=17 PPD #1 ant=100 pagado=50 insol=50\n"
            "CFDPRImp [ 1] #1 000042 TF002@0.16T:344.827586=55.172414\n"
            "CFDPRImp [ 2] #2 000042 TF002@0.16T:258.62069=41.37931\n"
            "CFDPRImp [ 2] #1 000043 TF002@0.16T:43.103449=6.896552\n"
            "CuenxCob A-000042 f 06 A monto=400 saldo=760 Pago:P000001 OP-1\n"
            "CuenxCob A-000042 f 10 A monto=300 saldo=460 Pago:P000001 \n"
            "CuenxCob A-000043 f 10 A monto=50 saldo=50 Pago:P000001 \n"
            "Facturas A-000042 saldo=460 pagonum=2\n"
            "Facturas A-000043 saldo=50 pagonum=1\n");
  EXPECT_EQ(invariants(), "");
  expectPythonAgrees();
  expectReceiptsWhole();
}

// What is owed is read again under the invoice's lock: a receipt drafted before another paid the
// invoice is refused whole (no folio, no row, no balance moved), and an invoice without receivable
// moves its own balance and installment only.
TEST_F(Receipts, AStaleBalanceIsRefusedWholeAndAnInvoiceWithoutReceivableMovesAlone) {
  const std::string x = ppdInvoice("00010", "1000");
  ReceiptDraft stale = draftFor("00010");
  stale.model.addInvoice(0, receipts->invoice("A", x));  // proposes 1160
  ReceiptDraft first = draftFor("00010");
  first.model.addInvoice(0, receipts->invoice("A", x));
  first.model.setAmount(0, 0, dec("0.01"));
  receipts->save(first);
  try {
    receipts->save(stale);
    ADD_FAILURE() << "saved over a stale balance";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.description(), kSaldoNegativo);
  }
  EXPECT_TRUE(stale.serie.empty() && stale.folio.empty()) << "the draft is left as it was";
  EXPECT_EQ(count("FacPagos"), 1u);
  EXPECT_EQ(invoiceSaldo(x), dec("1159.99"));

  const std::string cash = ppdInvoice("00020", "100");  // a customer without credit: no receivable
  ReceiptDraft d = draftFor("00020");
  d.model.addInvoice(0, receipts->invoice("A", cash));
  d.model.setAmount(0, 0, dec("16"));
  EXPECT_EQ(receipts->save(d).folio, "000002");
  EXPECT_EQ(invoiceSaldo(cash), dec("100"));
  EXPECT_EQ(receipts->invoice("A", cash).pagoNum, 1);
  EXPECT_EQ(invariants(), "");
  expectReceiptsWhole();
}

TEST_F(Receipts, ReceiptsWithoutCustomerPaymentsOrAGoodAccountAreRefusedBeforeAnyWrite) {
  const std::string x = ppdInvoice("00010", "1000");
  ReceiptDraft d = draftFor("00010");
  d.model.cliente.clear();
  EXPECT_THROW(receipts->save(d), core::Error);
  d = draftFor("00010");
  EXPECT_THROW(receipts->save(d), core::Error) << "a payment without invoices";
  d.model.addInvoice(0, receipts->invoice("A", x));
  d.model.payment(0).banco.ctaOrdenante = "12345";
  try {
    receipts->save(d);
    ADD_FAILURE() << "a transfer from a five-digit account";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.description(), kCuentaNoValida);
  }
  EXPECT_EQ(count("FacPagos"), 0u);
  EXPECT_EQ(receipts->previewFolio().second, "000001");
}

}  // namespace
}  // namespace noravik::payments::testing
