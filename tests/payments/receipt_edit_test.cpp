// A stored receipt read back and edited before it is stamped: the stored receipt's payments are given
// back and it is rewritten under its own folio, so the invoices carry it once; stamped and cancelled
// receipts are refused whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cfdi_services/archivos_cfdi.h"
#include "payments/receipt_cancel.h"
#include "payments/receipt_print.h"
#include "platform/core/error.h"
#include "receipt_fixture.h"

namespace noravik::payments::testing {
namespace {

using ReceiptEdits = ReceiptTest;

// Invoice X (1160) paid 400 by receipt 1 and then 100 by receipt 2. Receipt 1 is read back as X stood
// without it (1060 owed, installment 1), then edited to 300 by a form without receivable concept and
// to pay invoice Y whole: one receipt under folio 1, X paid 300 + 100, its installments still 1 and 2.
TEST_F(ReceiptEdits, AnEditRewritesTheReceiptUnderItsFolioAndTheInvoicesCarryItOnce) {
  const std::string x = ppdInvoice("00010", "1000");
  const std::string y = ppdInvoice("00010", "500");
  ReceiptDraft first = paying(*receipts, x, "400");
  ASSERT_EQ(receipts->save(first).folio, "000001");
  ReceiptDraft second = paying(*receipts, x, "100");
  ASSERT_EQ(receipts->save(second).folio, "000002");

  ReceiptDraft d = receipts->load("P", "000001");
  EXPECT_TRUE(d.edicion);
  EXPECT_EQ(d.status, "A");
  EXPECT_EQ(d.model.cliente, "00010");
  EXPECT_EQ(d.model.nombre, "CLIENTE 00010");
  ASSERT_EQ(d.model.payments().size(), 1u);
  const Payment& p = d.model.payment(0);
  EXPECT_EQ(p.formaPago, "03");
  EXPECT_EQ(p.numOperacion, "OP-1");
  ASSERT_EQ(p.rows.size(), 1u);
  EXPECT_EQ(p.rows[0].monto, dec("400"));
  EXPECT_EQ(p.rows[0].parcialidad, 1);
  EXPECT_EQ(p.rows[0].source.saldo, dec("1060")) << "owed without this receipt, with the later one";
  EXPECT_EQ(p.rows[0].taxes.size(), 1u);

  d.model.setAmount(0, 0, dec("300"));
  d.model.payment(0).formaPago = "04";
  d.model.addInvoice(0, receipts->invoice("A", y));
  const SavedReceipt saved = receipts->save(d);
  EXPECT_EQ(saved.folio, "000001");
  EXPECT_EQ(count("FacPagos"), 2u);
  EXPECT_EQ(receipts->previewFolio().second, "000003") << "no folio drawn";
  EXPECT_EQ(dump("000001"),
            "FacPagos 2.0 cli=00010 XXX total=0 A cfd=PP\n"
            "CFDDocs P P01\n"
            "CFDPagos [ 1] 04 MXN tc=1 monto=880 op=OP-1 ben=: A\n"
            "CFDPgRel [ 1] A-000042 MXN tc=1 PPD #1 ant=1060 pagado=300 insol=760\n"
            "CFDPgRel [ 1] A-000043 MXN tc=1 PPD #1 ant=580 pagado=580 insol=0\n"
            "CFDPRImp [ 1] #1 000042 TF002@0.16T:258.62069=41.37931\n"
            "CFDPRImp [ 1] #1 000043 TF002@0.16T:500=80\n"
            "CuenxCob A-000042 f 10 A monto=300 saldo=760 Pago:P000001 OP-1\n"
            "CuenxCob A-000043 f 10 A monto=580 saldo=0 Pago:P000001 OP-1\n"
            "Facturas A-000042 saldo=760 pagonum=2\n"
            "Facturas A-000043 saldo=0 pagonum=1\n");
  EXPECT_EQ(invariants(), "");
  expectReceiptsWhole();

  // Cancelling the edited receipt gives back exactly what it now holds.
  ReceiptCancellation(source, "P", "000001").reverse("Duplicado");
  EXPECT_EQ(invoiceSaldo(x), dec("1060"));
  EXPECT_EQ(receipts->invoice("A", x).pagoNum, 1);
  EXPECT_EQ(invoiceSaldo(y), dec("580"));
  EXPECT_EQ(invariants(), "");
}

// Invoices without receivable (a customer without credit) get back on their own rows what the stored
// receipt paid, and carry the edited amounts once.
TEST_F(ReceiptEdits, InvoicesWithoutReceivableCarryTheEditedAmountsOnce) {
  const std::string cash = ppdInvoice("00020", "100");
  const std::string other = ppdInvoice("00020", "50");
  ReceiptDraft first = paying(*receipts, cash, "16");
  first.model.addInvoice(0, receipts->invoice("A", other));
  first.model.setAmount(0, 1, dec("10"));
  receipts->save(first);
  for (const char* amount : {"20", "116"}) {
    ReceiptDraft d = receipts->load("P", "000001");
    EXPECT_EQ(d.model.payment(0).rows[0].source.saldo, dec("116"));
    EXPECT_EQ(d.model.payment(0).rows[1].source.saldo, dec("58"));
    d.model.setAmount(0, 0, dec(amount));
    receipts->save(d);
    EXPECT_EQ(invoiceSaldo(cash), dec("116") - dec(amount));
    EXPECT_EQ(invoiceSaldo(other), dec("48"));
    EXPECT_EQ(receipts->invoice("A", cash).pagoNum, 1);
    EXPECT_EQ(receipts->invoice("A", other).pagoNum, 1);
  }
  EXPECT_EQ(invariants(), "");
  expectReceiptsWhole();
}

// The programmed payments the stored receipt took come back before it is rewritten: an invoice the edit
// drops ends with its plan as programmed, one the edit pays twice now takes two rows; cancelling the
// edited receipt brings back the plan whole.
TEST_F(ReceiptEdits, ThePlannedPaymentsFollowWhatTheEditedReceiptPays) {
  const std::string x = ppdInvoice("00010", "1000");
  const std::string y = ppdInvoice("00010", "500");
  program(x, {{core::Date(2026, 7, 1), dec("300")},
              {core::Date(2026, 8, 1), dec("300")},
              {core::Date(2026, 9, 1), dec("560")}});
  program(y, {{core::Date(2026, 7, 1), dec("300")}, {core::Date(2026, 8, 1), dec("280")}});
  const std::string planX = planned(x), planY = planned(y);
  ReceiptDraft first = paying(*receipts, x, "300");
  first.model.addInvoice(0, receipts->invoice("A", y));
  first.model.setAmount(0, 1, dec("300"));
  receipts->save(first);
  EXPECT_EQ(planned(y), "20260801 280.00 []\n");

  ReceiptDraft d = receipts->load("P", "000001");
  d.model.removeRow(0, 1);
  const size_t second = d.model.addPayment();
  d.model.addInvoice(second, receipts->invoice("A", x));
  d.model.setAmount(second, 0, dec("100"));
  receipts->save(d);
  EXPECT_EQ(planned(y), planY) << "dropped: as if never paid";
  EXPECT_EQ(invoiceSaldo(y), dec("580"));
  EXPECT_EQ(receipts->invoice("A", y).pagoNum, 0);
  EXPECT_EQ(planned(x), "20260901 560.00 []\n");
  EXPECT_EQ(receipts->invoice("A", x).pagoNum, 2);
  EXPECT_EQ(invariants(), "");

  ReceiptCancellation(source, "P", "000001").reverse("Duplicado");
  EXPECT_EQ(planned(x), planX);
  EXPECT_EQ(planned(y), planY);
  expectReceiptsWhole();
}

// A stamped receipt, a cancelled one and one whose sealed voucher waits for the next print (the
// provider may have stamped it) are refused whole: nothing of any changes.
TEST_F(ReceiptEdits, StampedCancelledAndPendingReceiptsAreNotRewritten) {
  const std::string x = ppdInvoice("00010", "1000");
  for (int i = 0; i < 3; ++i) {
    ReceiptDraft d = paying(*receipts, x, "100");
    receipts->save(d);
  }
  stampReceipt("000001");
  ReceiptCancellation(source, "P", "000002").reverse("Error");
  {
    ReceiptDocument doc(source);
    ASSERT_TRUE(doc.seek("P", "000003"));
    foundation::ZSETAPPDATA("DIR_XML", (dir.path() / "XML").string() + "/");
    std::filesystem::create_directories(dir.path() / "XML");
    noravik::testing::writeFile(
        dir.path() / "XML" / (cfdi_services::ARCHIVOCFD(doc, cfdi_services::kPatronSinTimbre) + ".XML"),
        "<cfdi:Comprobante/>");
  }

  struct Case {
    const char* folio;
    const char* status;
    const char* message;
  };
  for (const Case& k : {Case{"000001", "A", kReciboTimbrado}, Case{"000002", "C", kReciboCancelado},
                        Case{"000003", "A", kReciboPorTimbrar}}) {
    SCOPED_TRACE(k.folio);
    const std::string before = dump(k.folio);
    ReceiptDraft d = receipts->load("P", k.folio);
    EXPECT_EQ(d.status, k.status);
    d.model.setAmount(0, 0, dec("50"));
    try {
      receipts->save(d);
      ADD_FAILURE() << "rewritten";
    } catch (const core::Error& e) {
      EXPECT_EQ(e.description(), k.message);
    }
    EXPECT_EQ(d.folio, k.folio);
    EXPECT_EQ(dump(k.folio), before);
  }
  EXPECT_EQ(invoiceSaldo(x), dec("960"));
  EXPECT_EQ(invariants(), "");
}

}  // namespace
}  // namespace noravik::payments::testing
