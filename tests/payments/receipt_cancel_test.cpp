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
  // The receipt's paid documents: installment, previous balance, paid, unpaid balance.
  std::string paidRows(const std::string& folio) {
    std::string out;
    auto rel = open("CFDPgRel");
    for (rel->GoTop(); !rel->Eof(); rel->Skip())
      if (data::textField(*rel, "SERIE") == "P" && data::textField(*rel, "FOLIO") == folio)
        out += data::numberField(*rel, "PARCIALIDD").toFixed(0) + " " + data::numberField(*rel, "SALDOANT").toFixed(2) +
               " " + data::numberField(*rel, "PAGADO").toFixed(2) + " " +
               data::numberField(*rel, "SALDOINSOL").toFixed(2) + "\n";
    return out;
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

// A substitute (relation 04) carries the installment and previous balance of the receipt it replaces.
// Made while that receipt is in force it applies nothing; the cancellation of the replaced receipt
// moves the payment over to it in the same step. Made after the replaced receipt was cancelled, it
// applies its payment at once. Either way the invoice, its receivable and the customer count the
// payment once, and the receipt in force says what they owe.
TEST_F(ReceiptCancel, ASubstituteTakesTheReplacedInstallmentAndItsPaymentOnce) {
  for (const bool cancelledFirst : {false, true}) {
    SCOPED_TRACE(cancelledFirst ? "the original cancelled first" : "the substitute made first");
    const std::string x = ppdInvoice("00010", "1000");  // 1160
    ReceiptDraft original = paying(*receipts, x, "600");
    receipts->save(original);
    stamp(original.folio);
    ReceiptDraft later = paying(*receipts, x, "100");  // installment 2, from 560
    receipts->save(later);
    const std::string inForce = balances({x});
    ASSERT_EQ(inForce, x + " saldo=460.00 pagonum=2 cxc=460.00\nclientes=" + customerSaldo("00010").toFixed(2) +
                           "/" + customerSaldo("00020").toFixed(2) + "\n");
    ReceiptCancellation first(source, "P", original.folio, cancelOptions());
    if (cancelledFirst) first.reverse("Forma de pago equivocada");

    ReceiptDraft sub = draftFor("00010");
    sub.model.tipoRelacion = "04 - Sustitución de los CFDI previos";
    sub.model.uuidRelacionado = first.uuid();
    const std::optional<ReplacedReceipt> old = receipts->replaced(first.uuid());
    ASSERT_TRUE(old);
    EXPECT_EQ(old->inForce(), !cancelledFirst);
    sub.model.reemplazado = old->installments;
    sub.model.payment(0).formaPago = "02";
    sub.model.addInvoice(0, receipts->invoice("A", x));
    sub.model.setAmount(0, 0, dec("600"));
    receipts->save(sub);
    EXPECT_EQ(paidRows(sub.folio), "1 1160.00 600.00 560.00\n") << "the replaced receipt's installment";
    EXPECT_EQ(balances({x}), inForce) << "counted once";
    expectReceiptsWhole();

    if (!cancelledFirst) {
      // While the original is in force no second substitute may wait for it.
      ReceiptDraft another = sub;
      another.folio.clear();
      another.serie.clear();
      try {
        receipts->save(another);
        ADD_FAILURE() << "two substitutes of one receipt";
      } catch (const core::Error& e) {
        EXPECT_NE(e.description().find("ya tiene un sustituto vigente: P" + sub.folio), std::string::npos)
            << e.description();
      }
      const ReversedReceipt r = first.reverse("Forma de pago equivocada");
      EXPECT_EQ(r.status, "S");
      EXPECT_EQ(r.sustituto, "P" + sub.folio);
      EXPECT_EQ(balances({x}), inForce) << "the payment moved, never counted twice nor dropped";
    }
    EXPECT_EQ(invariants(), "");
    expectReceiptsWhole();

    // The substitute cancelled in its turn gives back what it applied.
    ReceiptCancellation(source, "P", sub.folio, cancelOptions()).reverse("Cliente devolvió el pago");
    EXPECT_EQ(invoiceSaldo(x), dec("1060"));
    EXPECT_EQ(receipts->invoice("A", x).pagoNum, 1);
    EXPECT_EQ(invariants(), "");
    expectReceiptsWhole();
  }
}

// A substitute cancelled while the receipt it replaces is still in force applied nothing and gives
// nothing back; the original's cancellation then gives back its own payment and hands nothing over.
TEST_F(ReceiptCancel, ASubstituteCancelledBeforeItTookOverGivesNothingBack) {
  const std::string x = ppdInvoice("00010", "1000");
  ReceiptDraft original = paying(*receipts, x, "1160");
  receipts->save(original);
  stamp(original.folio);
  ReceiptCancellation first(source, "P", original.folio, cancelOptions());
  ReceiptDraft sub = draftFor("00010");
  sub.model.tipoRelacion = "04";
  sub.model.uuidRelacionado = first.uuid();
  sub.model.reemplazado = receipts->replaced(first.uuid())->installments;
  sub.model.addInvoice(0, receipts->invoice("A", x));
  EXPECT_EQ(sub.model.payment(0).rows[0].monto, dec("1160")) << "what the replaced receipt found owed";
  receipts->save(sub);
  const std::string paid = balances({x});
  EXPECT_EQ(ReceiptCancellation(source, "P", sub.folio, cancelOptions()).reverse("Duplicado").documentos, 0);
  EXPECT_EQ(balances({x}), paid);
  EXPECT_EQ(first.reverse("Error").sustituto, "");
  EXPECT_EQ(invoiceSaldo(x), dec("1160"));
  EXPECT_EQ(invariants(), "");
  expectReceiptsWhole();
}

}  // namespace
}  // namespace noravik::payments::testing
