/*
 * Checks the receivables ledger's postings on a fresh company folder. Each test posts invoices,
 * captures, credit notes, receipts, plans, global payments, cancellations or deletions, then reads
 * the document, invoice and customer balances back. Most end with the ledger's invariant check and
 * the external Python recompute. Other tests check that a posting gives up its document lock when
 * its transaction ends, and that failed postings leave no rows and no consumed folio. A standalone
 * test covers the payment plan simulator.
 */
#include "receivables/ledger.h"

#include <gtest/gtest.h>

#include "ledger_fixture.h"
#include "receivables/payment_plan.h"

namespace noravik::receivables {
namespace {

using core::Date;
using core::Decimal;
using testing::dec;

class Ledger : public testing::LedgerTest {};

TEST_F(Ledger, InvoiceCaptureAndCancelMoveTheThreeBalancesTogether) {
  customer("00010", true);
  customer("00011", false);
  invoice("000001", "00010", "1000");
  invoice("000002", "00011", "500");
  EXPECT_EQ(customerSaldo("00010"), dec("1000"));
  // Customer 00011 has no credit, so the customer's SALDO stays 0 while its invoice carries 500.
  EXPECT_EQ(customerSaldo("00011"), dec("0")) << "a customer without credit keeps its balance";
  EXPECT_EQ(invoiceSaldo("000002"), dec("500"));

  // A payment that settles the invoice dates it; a charge raises all three; the capture draws folios.
  Capture pay{"A", "000001", "10", dec("1000"), {}, {}, "ref", "", 0};
  const PostResult paid = ledger->capturePayment(pay);
  // Folios are drawn in posting order: the payment gets 000001 and the following charge 000002.
  EXPECT_EQ(paid.folioMovto, "000001");
  EXPECT_EQ(paid.saldo, dec("0"));
  // The settling date is the ledger's today, since the capture passes no date.
  EXPECT_EQ(invoiceFsaldo("000001"), Date(2026, 6, 15));
  Capture charge{"A", "000001", "20", dec("40"), {}, {}, "", "", 0};
  const PostResult charged = ledger->capturePayment(charge);
  EXPECT_EQ(charged.folioMovto, "000002");
  // Concept 20 is a charge: 0 + 40 = 40, on the document, the invoice and the customer.
  EXPECT_EQ(charged.saldo, dec("40"));
  EXPECT_EQ(invoiceSaldo("000001"), dec("40"));
  EXPECT_TRUE(invoiceFsaldo("000001").isEmpty()) << "a balance above 0 clears the settling date";
  EXPECT_EQ(customerSaldo("00010"), dec("40"));
  // A payment on the customer without credit lowers the document, not the customer (one rule).
  ledger->capturePayment({"A", "000002", "10", dec("100"), {}, {}, "", "", 0});
  EXPECT_EQ(customerSaldo("00011"), dec("0"));
  // 500 - 100 = 400 on the document.
  EXPECT_EQ(docSaldo("000002"), dec("400"));

  // The cancellation posts whatever is open, with no setting to switch it on.
  const PostResult cancelled = ledger->cancelInvoice("A", "000001");
  EXPECT_TRUE(cancelled.posted);
  // The cancellation posts the 40 left open, so all three balances reach 0.
  EXPECT_EQ(docSaldo("000001"), dec("0"));
  EXPECT_EQ(invoiceSaldo("000001"), dec("0"));
  EXPECT_EQ(customerSaldo("00010"), dec("0"));
  EXPECT_FALSE(ledger->cancelInvoice("A", "000099").posted) << "a cash invoice has nothing to cancel";
  EXPECT_EQ(invariants(), "");
  expectPythonAgrees();
}

TEST_F(Ledger, ABackDatedMovementMovesTheSaldoOfTheLaterOnes) {
  customer("00010", true);
  // Invoice of 100 dated 2026-03-01, then a payment of 30 on 2026-03-10.
  invoice("000001", "00010", "100", false, "1", Date(2026, 3, 1));
  ledger->capturePayment({"A", "000001", "10", dec("30"), Date(2026, 3, 10), {}, "", "", 0});
  // The credit note applies on the invoice's date, before the payment.
  MovementPosting note;
  note.serie = "A";
  note.folio = "000001";
  note.concepto = "52";
  note.monto = dec("10");
  note.aplica = Date(2026, 3, 1);
  note.documento = "NC000007";
  ledger->postCreditNote(note);
  // Movements come back in date order, and each SALDO is the running balance. The note dated with
  // the invoice sits second, 100 - 10 = 90, and the later payment is recomputed to 90 - 30 = 60.
  const auto ms = ledger->movements("A", "000001");
  ASSERT_EQ(ms.size(), 3u);
  EXPECT_EQ(ms[0].saldo, dec("100"));
  EXPECT_EQ(ms[1].concepto, "52");
  EXPECT_EQ(ms[1].saldo, dec("90"));
  EXPECT_EQ(ms[2].saldo, dec("60"));
  // The note's cancellation gives back exactly what the note took, once.
  EXPECT_TRUE(ledger->cancelCreditNote("A", "000001", "NC000007").posted);
  EXPECT_FALSE(ledger->cancelCreditNote("A", "000001", "NC000007").posted);
  EXPECT_FALSE(ledger->cancelCreditNote("A", "000001", "NC000099").posted) << "a note that posted nothing";
  // With the note cancelled only the payment remains: 100 - 30 = 70.
  EXPECT_EQ(docSaldo("000001"), dec("70"));
  EXPECT_EQ(invariants(), "");
  expectPythonAgrees();
}

TEST_F(Ledger, DollarDocumentsStayInDollarsAndTheCustomerInPesos) {
  customer("00010", true);
  invoice("000001", "00010", "100", true, "18.5");
  EXPECT_EQ(docSaldo("000001"), dec("100"));
  EXPECT_EQ(invoiceSaldo("000001"), dec("100"));
  // 100 dollars at 18.5 puts 1850 pesos on the customer, while the document and the invoice stay
  // at 100.
  EXPECT_EQ(customerSaldo("00010"), dec("1850"));
  // A dollar note lowers the document and the invoice in dollars and the customer in pesos.
  MovementPosting note;
  note.serie = "A";
  note.folio = "000001";
  note.concepto = "11";
  note.monto = dec("10");
  note.dollars = true;
  note.tipoCambio = dec("19");
  ledger->postCreditNote(note);
  EXPECT_EQ(docSaldo("000001"), dec("90"));
  EXPECT_EQ(invoiceSaldo("000001"), dec("90"));
  // The customer loses 10 * 18.5 = 185, using the invoice's rate and not the note's 19: 1850 - 185
  // = 1665.
  EXPECT_EQ(customerSaldo("00010"), dec("1665"));
  // A note in pesos on the dollar invoice is converted at its own rate.
  note.dollars = false;
  note.monto = dec("190");
  note.documento = "NC2";
  ledger->postCreditNote(note);
  // 190 pesos at the note's rate of 19 is 10 dollars: 90 - 10 = 80.
  EXPECT_EQ(docSaldo("000001"), dec("80"));
  const auto ms = ledger->movements("A", "000001");
  // Every movement on the dollar document is stored in dollars at the invoice's 18.5, whatever the
  // note's own currency or rate.
  for (const auto& m : ms) {
    EXPECT_TRUE(m.dollars) << m.concepto;
    EXPECT_EQ(m.tipoCambio, dec("18.5")) << m.concepto;
  }
  ledger->cancelInvoice("A", "000001");
  EXPECT_EQ(customerSaldo("00010"), dec("0"));
  EXPECT_EQ(invariants(), "");
  expectPythonAgrees();
}

TEST_F(Ledger, ReceiptsRefuseOverpaymentAndTheirCancellationIsNotClamped) {
  customer("00010", true);
  invoice("000001", "00010", "100");
  // Two planned rows of 50, on 2026-07-01 and 2026-08-01.
  ledger->programPayments("A", "000001", {{Date(2026, 7, 1), dec("50")}, {Date(2026, 8, 1), dec("50")}});
  ReceiptPayment p{"A", "000001", "P000001", "", dec("60"), Date(2026, 6, 10), "Pago:P000001", "", true};
  EXPECT_TRUE(ledger->postReceiptPayment(p).posted);
  EXPECT_EQ(ledger->firstPlanned("A", "000001")->aplica, Date(2026, 8, 1))
      << "the earliest plan row is consumed";
  p.receipt = "P000002";
  p.monto = dec("40.01");
  // After the receipt of 60 the document holds 40, and 40.01 is one cent above it.
  EXPECT_THROW(ledger->postReceiptPayment(p), core::Error);
  EXPECT_EQ(docSaldo("000001"), dec("40")) << "the refused payment left nothing";
  p.monto = dec("40");
  ledger->postReceiptPayment(p);
  // The receipt of 40 settles the invoice, which takes the ledger's today as its settling date.
  EXPECT_EQ(invoiceFsaldo("000001"), Date(2026, 6, 15));
  // Returns how many movements of that receipt were reversed; the second call finds none left.
  EXPECT_EQ(ledger->cancelReceiptPayments("P000001"), 1);
  EXPECT_EQ(ledger->cancelReceiptPayments("P000001"), 0) << "reversed once";
  // Reversing the 60 restores it in full, 0 + 60 = 60, on the document, the invoice and the
  // customer.
  EXPECT_EQ(docSaldo("000001"), dec("60"));
  EXPECT_EQ(invoiceSaldo("000001"), dec("60"));
  EXPECT_EQ(customerSaldo("00010"), dec("60"));
  EXPECT_FALSE(ledger->postReceiptPayment({"A", "000404", "P3", "", dec("1"), {}, "", "", false}).posted)
      << "no receivable document, no movement";
  EXPECT_EQ(invariants(), "");
  expectPythonAgrees();
}

TEST_F(Ledger, DeletionsReverseOnlyCapturedRowsAndDirectDocumentsWhole) {
  customer("00010", true);
  customer("00020", true);
  invoice("000001", "00010", "100");
  const PostResult pay = ledger->capturePayment({"A", "000001", "10", dec("100"), {}, {}, "", "", 0});
  // Deleting the payment restores 100 on all three balances and clears the settling date.
  ledger->deleteMovement(pay.movement);
  EXPECT_EQ(docSaldo("000001"), dec("100"));
  EXPECT_EQ(invoiceSaldo("000001"), dec("100"));
  EXPECT_TRUE(invoiceFsaldo("000001").isEmpty());
  EXPECT_EQ(customerSaldo("00010"), dec("100"));
  // The opening charge belongs to the stamped invoice.
  EXPECT_THROW(ledger->deleteMovement(ledger->movements("A", "000001").front().recno), core::Error);
  const auto plan = ledger->programPayments("A", "000001", {{Date(2026, 7, 1), dec("50")}});
  // Removing a planned row leaves the balance where it was.
  ledger->deleteMovement(plan.front());
  EXPECT_EQ(docSaldo("000001"), dec("100"));

  // A direct document of another customer, partly paid: deleted with its movements, by its balance.
  OpeningCharge d;
  d.tipo = "d";
  d.serie = "directa";
  d.folio = "77";
  d.cliente = "00020";
  d.total = dec("300");
  ledger->postOpeningCharge(d);
  EXPECT_THROW(ledger->postOpeningCharge(d), core::Error) << "a folio that exists is refused";
  ledger->capturePayment({"directa", "77", "10", dec("120"), {}, {}, "", "", 0});
  // 300 - 120 = 180 on customer 00020.
  EXPECT_EQ(customerSaldo("00020"), dec("180"));
  // An invoice document is refused here; only direct documents can be deleted with this call.
  EXPECT_THROW(ledger->deleteDirectDocument(ledger->document("A", "000001")->recno), core::Error);
  ledger->deleteDirectDocument(ledger->document("directa", "77")->recno);
  // The direct document's remaining 180 comes off its customer, leaving 0.
  EXPECT_EQ(customerSaldo("00020"), dec("0"));
  EXPECT_EQ(customerSaldo("00010"), dec("100")) << "the other customer is untouched";
  EXPECT_TRUE(ledger->movements("directa", "77").empty());
  EXPECT_EQ(invariants(), "");
  expectPythonAgrees();
}

TEST_F(Ledger, AFailingPostingLeavesNothingAndSaysSo) {
  customer("00010", true);
  invoice("000001", "00010", "100");
  const auto before = ledger->movements("A", "000001").size();
  // An unknown concept, a charge-less amount, a folio draw that cannot lock Params.
  EXPECT_THROW(ledger->capturePayment({"A", "000001", "99", dec("10"), {}, {}, "", "", 0}), core::Error);
  EXPECT_THROW(ledger->capturePayment({"A", "000001", "10", dec("0"), {}, {}, "", "", 0}), core::Error);
  {
    // A second data source takes a file lock on Params, and the ledger's source gets a time-out of
    // 1, so the folio draw gives up instead of waiting.
    auto src = std::make_shared<data::TDataSource>(dir.path());
    src->nTimeOut = 1;
    auto params = data::ZDBUSE("Params", true, src);
    ASSERT_TRUE(params->FilLock());
    source->nTimeOut = 1;
    try {
      ledger->capturePayment({"A", "000001", "10", dec("10"), {}, {}, "", "", 0});
      ADD_FAILURE() << "the capture went through without its folio";
    } catch (const core::Error& e) {
      EXPECT_EQ(std::string(e.description()), "Error al Generar Folio de Movimiento de Cobranza");
    }
    params->FilUnlock();
  }
  EXPECT_EQ(ledger->movements("A", "000001").size(), before);
  EXPECT_EQ(docSaldo("000001"), dec("100"));
  // None of the three failures consumed a folio, so the first one is still offered.
  EXPECT_EQ(ledger->nextMovementFolio(), "000001") << "the rolled-back folio comes back";
  EXPECT_EQ(invariants(), "");
}

// One case of the global payment test, with three invoices of 100, 50 and 80 for a fresh customer.
struct GlobalCase {
  const char* name;
  const char* amount;
  bool planned;                       // the first document has a programmed payment of 30
  std::vector<const char*> balances;  // after the payment, documents 1..3 (each 100, 50, 80)
  // The amount actually taken, which can be less than the amount offered.
  const char* applied;
};

TEST_F(Ledger, APostingLetsGoOfItsDocumentWhenItsTransactionEnds) {
  customer("00010", true);
  invoice("1", "00010", "100");
  const auto doc = ledger->document("A", "1");
  ASSERT_TRUE(doc);
  // Another station's handle on the documents.
  auto other = data::ZDBUSE("CxCDocs", true, std::make_shared<data::TDataSource>(dir.path()));
  ASSERT_TRUE(other);
  dbf::Table& station = other->table();
  // Inside the caller's transaction the document stays held until the commit.
  source->BeginTrans();
  ASSERT_TRUE(ledger->capturePayment({"A", "1", "10", dec("25"), {}, {}, "", "", 0}).posted);
  // While the caller's transaction is open the other station cannot lock the document.
  EXPECT_FALSE(station.tryLockRecord(doc->recno));
  source->CommitTrans();
  ASSERT_TRUE(station.tryLockRecord(doc->recno)) << "the committed posting still held the document";
  station.unlockRecord(doc->recno);
  // A posting in its own transaction, and one that fails, leave it free as well.
  ASSERT_TRUE(ledger->capturePayment({"A", "1", "10", dec("25"), {}, {}, "", "", 0}).posted);
  EXPECT_TRUE(station.tryLockRecord(doc->recno));
  station.unlockRecord(doc->recno);
  {
    auto src = std::make_shared<data::TDataSource>(dir.path());
    auto params = data::ZDBUSE("Params", true, src);
    ASSERT_TRUE(params->FilLock());
    source->nTimeOut = 1;
    // The folio draw fails while Params is locked, and the document must still be free afterwards.
    EXPECT_THROW(ledger->capturePayment({"A", "1", "10", dec("10"), {}, {}, "", "", 0}), core::Error);
    params->FilUnlock();
  }
  EXPECT_TRUE(station.tryLockRecord(doc->recno));
  station.unlockRecord(doc->recno);
  // Two captures of 25 landed and the failed one did not: 100 - 50 = 50.
  EXPECT_EQ(docSaldo("1"), dec("50"));
}

TEST_F(Ledger, GlobalPaymentsSpreadTheAmountUnderOneFolio) {
  // 60 goes entirely to the first document, 100 -> 40. 1000 is capped at the sum, 230. With a
  // planned 30 the first document takes only that 30 and the rest goes on in order, 30 + 50 + 20 =
  // 100. A 20 smaller than the planned 30 all goes to the first document.
  const GlobalCase cases[] = {
      {"below the first balance", "60", false, {"40", "50", "80"}, "60"},
      {"above the sum", "1000", false, {"0", "0", "0"}, "230"},
      {"over a programmed payment", "100", true, {"70", "0", "60"}, "100"},
      {"a programmed payment larger than what remains", "20", true, {"80", "50", "80"}, "20"},
  };
  int n = 0;
  for (const GlobalCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case has its own customer, 0010 to 0013, and folios 100 + n * 10 + i (case 2 uses 120,
    // 121, 122), so cases share no balances.
    const std::string cli = "001" + std::to_string(n);
    customer(cli, true);
    std::vector<uint32_t> docs;
    const char* totals[] = {"100", "50", "80"};
    for (int i = 0; i < 3; ++i) {
      const std::string folio = std::to_string(100 + n * 10 + i);
      invoice(folio, cli, totals[i]);
      docs.push_back(ledger->document("A", folio)->recno);
    }
    if (c.planned)
      ledger->programPayments("A", std::to_string(100 + n * 10), {{Date(2026, 7, 1), dec("30")}});
    GlobalPayment g{cli, docs, "10", dec(c.amount), {}, {}, "", "efectivo"};
    const GlobalPaymentResult r = ledger->postGlobalPayment(g);
    EXPECT_EQ(r.applied, dec(c.applied));
    for (int i = 0; i < 3; ++i)
      EXPECT_EQ(docSaldo(std::to_string(100 + n * 10 + i)), dec(c.balances[i])) << i;
    // The customer starts at 100 + 50 + 80 = 230 and goes down by exactly the applied amount.
    EXPECT_EQ(customerSaldo(cli), dec("230") - dec(c.applied));
    // One folio, and only the first row carries the list of paid folios.
    int withList = 0;
    // Every movement row carries the result's folio, and the text of the folio list appears on
    // exactly one of them.
    for (const uint32_t m : r.movements) {
      auto mv = open("CuenxCob");
      mv->Goto(m);
      EXPECT_EQ(data::textField(*mv, "FOLIOMOVTO"), r.folioMovto);
      withList += data::textField(*mv, "COMENTARIO").find("Folios Pagados: ") != std::string::npos;
    }
    EXPECT_EQ(withList, 1);
    ++n;
  }
  // One open document is enough; a charge concept is refused.
  customer("00200", true);
  invoice("900", "00200", "10");
  const uint32_t only = ledger->document("A", "900")->recno;
  // 5 of the 10 open are applied.
  EXPECT_EQ(ledger->postGlobalPayment({"00200", {only}, "10", dec("5"), {}, {}, "", ""}).applied, dec("5"));
  // Concept 20 is a charge, and a global payment with it throws.
  EXPECT_THROW(ledger->postGlobalPayment({"00200", {only}, "20", dec("5"), {}, {}, "", ""}), core::Error);
  EXPECT_EQ(invariants(), "");
  expectPythonAgrees();
}

TEST(PaymentPlan, SimulationsEndAndPutTheRestOnTheLastRow) {
  struct Case {
    const char* name;
    PlanRequest request;
    std::vector<std::pair<Date, const char*>> rows;
  };
  const Date march(2026, 3, 1);
  // 100 in three payments 30 days apart gives 33.33 twice, and the rounding remainder, 33.34, goes
  // on the last. 120 at 50 every 7 days gives 50, 50 and the leftover 20.
  const Case cases[] = {
      {"100 in three payments",
       {march, 30, 3, Decimal(0), Decimal(100)},
       {{march, "33.33"}, {Date(2026, 3, 31), "33.33"}, {Date(2026, 4, 30), "33.34"}}},
      {"50 at a time over 120",
       {march, 7, 0, Decimal(50), Decimal(120)},
       {{march, "50"}, {Date(2026, 3, 8), "50"}, {Date(2026, 3, 15), "20"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto plan = simulatePayments(c.request);
    ASSERT_EQ(plan.size(), c.rows.size());
    for (size_t i = 0; i < plan.size(); ++i) {
      EXPECT_EQ(plan[i].fecha, c.rows[i].first) << i;
      EXPECT_EQ(plan[i].monto, dec(c.rows[i].second)) << i;
    }
  }
  // Plans that could not end, or cover nothing, are refused.
  EXPECT_THROW(simulatePayments({march, 30, 0, Decimal(0), Decimal(100)}), core::Error);
  EXPECT_THROW(simulatePayments({march, 30, 0, dec("0.01"), Decimal(100)}), core::Error);
  EXPECT_THROW(simulatePayments({march, 30, 3, Decimal(0), Decimal(0)}), core::Error);
}

}  // namespace
}  // namespace noravik::receivables
