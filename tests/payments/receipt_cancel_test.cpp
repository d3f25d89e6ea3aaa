#include "payments/receipt_cancel.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/core/error.h"
#include "receipt_fixture.h"
#include "receivables/ledger.h"

namespace noravik::payments::testing {
namespace {

class ReceiptCancel : public ReceiptTest {
 protected:
  // Every balance a receipt moves: each invoice's SALDO and PAGONUM, its receivable's SALDO, and
  // the customers'.
  std::string balances(const std::vector<std::string>& folios) {
    std::string out;
    for (const std::string& f : folios) {
      const InvoiceForPayment i = receipts->invoice("A", f);
      out += f + " saldo=" + invoiceSaldo(f).toFixed(2) + " pagonum=" + std::to_string(i.pagoNum) +
             " cxc=" + (i.receivable ? docSaldo(f).toFixed(2) : std::string("-")) + "\n";
    }
    return out + "clientes=" + customerSaldo("00010").toFixed(2) + "/" + customerSaldo("00020").toFixed(2) +
           "\n";
  }
  void stamp(const std::string& folio) {
    auto c = open("CFDDocs");
    c->OrdSetFocus("Folios", {}, false);
    ASSERT_TRUE(
        c->Seek(core::Value(documents::padded(*c, "SERIE", "P") + documents::padded(*c, "FOLIO", folio))));
    ASSERT_TRUE(c->Edit());
    c->FieldPut("FOLFISCAL", "A1B2C3D4-0000-4000-8000-0000000" + folio.substr(1));
    ASSERT_TRUE(c->Update(true));
  }
  ReceiptCancelOptions cancelOptions() const {
    ReceiptCancelOptions o;
    o.workingDate = core::Date(2026, 6, 20);
    o.usuario = "SUPERVISOR";
    return o;
  }
};

// One invoice paid on two payments, a dollar invoice paid in pesos, and an invoice without
// receivable: the cancellation brings every balance back to the centavo, installments included, and
// only once.
TEST_F(ReceiptCancel, TheFirstStepGivesBackExactlyWhatTheSaveApplied) {
  const std::string x = ppdInvoice("00010", "1000");
  const std::string u = ppdInvoice("00010", "86.206897", true);
  ReceiptDraft first = draftFor("00010");
  first.model.addInvoice(0, receipts->invoice("A", x));
  first.model.setAmount(0, 0, dec("100.01"));
  receipts->save(first);  // stays: the cancellation must not touch it
  const std::vector<std::string> folios{x, u};
  const std::string before = balances(folios);

  ReceiptDraft d = twoPayments(x, u, "400.33", "300", "50.5");
  receipts->save(d);
  ASSERT_NE(balances(folios), before);

  ReceiptCancellation c(source, "P", d.folio, cancelOptions());
  const ReversedReceipt r = c.reverse("Pago duplicado");
  EXPECT_EQ(r.status, "C") << "never stamped";
  EXPECT_EQ(r.documentos, 2);
  EXPECT_EQ(balances(folios), before);
  EXPECT_EQ(c.status(), "C");
  try {
    c.reverse("otra vez");
    ADD_FAILURE() << "cancelled twice";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.description(), kYaCancelado);
  }
  EXPECT_EQ(balances(folios), before);
  EXPECT_EQ(invariants(), "");
  expectPythonAgrees();
  expectReceiptsWhole();
}

TEST_F(ReceiptCancel, AStampedReceiptWaitsForTheSatAndAnInvoiceWithoutReceivableComesBackAlone) {
  const std::string y = ppdInvoice("00020", "100");
  const std::string before = balances({y});
  ReceiptDraft d = draftFor("00020");
  d.model.addInvoice(0, receipts->invoice("A", y));
  receipts->save(d);  // the whole 116
  EXPECT_EQ(invoiceSaldo(y), dec("0"));
  stamp(d.folio);
  ReceiptCancellation c(source, "P", d.folio, cancelOptions());
  EXPECT_EQ(c.reverse("Error en el monto").status, "S");
  EXPECT_EQ(balances({y}), before);
  EXPECT_THROW(c.reverse("otra vez"), core::Error) << "the local step is made once";
  EXPECT_EQ(balances({y}), before);
  auto h = open("FacPagos");
  h->OrdSetFocus("Folios", {}, false);
  ASSERT_TRUE(
      h->Seek(core::Value(documents::padded(*h, "SERIE", "P") + documents::padded(*h, "FOLIO", d.folio))));
  EXPECT_EQ(data::textField(*h, "COMCANCELA"), "Error en el monto");
  EXPECT_EQ(data::textField(*h, "USUACANCEL"), "SUPERVISOR");
  EXPECT_EQ(data::dateField(*h, "FCANCELADA"), core::Date(2026, 6, 20));
  EXPECT_THROW(ReceiptCancellation(source, "P", "999999"), core::Error);
  EXPECT_EQ(invariants(), "");
  expectReceiptsWhole();
}

// The receipt takes the invoice's earliest programmed payment; its cancellation gives that row back as
// it was (date and amount), and a later receipt takes it again.
TEST_F(ReceiptCancel, TheProgrammedPaymentTheReceiptTookComesBack) {
  const std::string x = ppdInvoice("00010", "1000");
  program(x, {{core::Date(2026, 7, 1), dec("500")}, {core::Date(2026, 8, 1), dec("660")}});
  const std::string programmed = planned(x);
  ASSERT_EQ(programmed, "20260701 500.00 []\n20260801 660.00 []\n");
  ReceiptDraft d = draftFor("00010");
  d.model.addInvoice(0, receipts->invoice("A", x));
  d.model.setAmount(0, 0, dec("500"));
  receipts->save(d);
  EXPECT_EQ(planned(x), "20260801 660.00 []\n");

  ReceiptCancellation(source, "P", d.folio, cancelOptions()).reverse("Pago equivocado");
  EXPECT_EQ(planned(x), programmed);
  EXPECT_EQ(invariants(), "");

  ReceiptDraft again = draftFor("00010");
  again.model.addInvoice(0, receipts->invoice("A", x));
  again.model.setAmount(0, 0, dec("500"));
  receipts->save(again);
  EXPECT_EQ(planned(x), "20260801 660.00 []\n") << "the restored row is taken once more";
  expectReceiptsWhole();
}

}  // namespace
}  // namespace noravik::payments::testing
