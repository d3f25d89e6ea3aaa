#pragma once

// An installed company with stamped PPD invoices saved by the invoice store (series "A" from folio
// 42), receipts of series "P" from folio 1, and the receipt store over it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "credit_note_fixture.h"
#include "payments/receipt_store.h"
#include "receivables/ledger.h"

namespace noravik::payments::testing {

using sales::testing::dec;

inline noravik::testing::CommandResult receiptCheck(std::vector<std::string> args) {
  std::vector<std::string> argv = {
      noravik::testing::systemPython(),
      (noravik::testing::sourceDir() / "tests/payments/receipt_check.py").string()};
  argv.insert(argv.end(), args.begin(), args.end());
  return noravik::testing::runCommand(argv);
}

class ReceiptTest : public credit_notes::testing::CreditNoteTest {
 protected:
  void SetUp() override {
    CreditNoteTest::SetUp();
    auto p = open("Params");
    p->GoTop();
    ASSERT_TRUE(p->Edit());
    p->FieldPut("SERIEPAGO", "P");
    p->FieldPut("FOLCFDPAGO", "000000");
    ASSERT_TRUE(p->Update(true));
    // Transfers are posted under their own receivable concept.
    add("Concepto", {{"TIPO", "C"},
                     {"CLAVE", "06"},
                     {"DESCRIP", "TRANSFERENCIA SPEI"},
                     {"MOVTO", "A"},
                     {"CLAVESAT", "03: Transferencia electrónica de fondos"}});
    // The users' action logs go to the company's own users folder.
    foundation::ZSETAPPDATA("DIR_Usuarios", (dir.path() / "Usuarios").string());
    receipts = std::make_unique<ReceiptStore>(source, receiptOptions());
  }
  void TearDown() override {
    receipts.reset();
    CreditNoteTest::TearDown();
  }
  static ReceiptStoreOptions receiptOptions() {
    ReceiptStoreOptions o;
    o.workingDate = core::Date(2026, 6, 15);
    return o;
  }

  // A stamped PPD invoice of `total` before taxes (one line at 16 % IVA), in dollars at 17 when
  // asked; answers its folio.
  std::string ppdInvoice(const std::string& cliente, const char* precio, bool dollars = false) {
    invoices::InvoiceDraft d = invoices::testing::makeDraft(cliente, 'R', {{"01010101", "1", precio}});
    d.cfdi.metodoPago = "PPD: Pago en parcialidades o diferido";
    if (dollars) {
      d.moneda = "Dolares";
      d.tipoCambio = dec("17");
    }
    return stampedInvoice(d);
  }
  // A draft of customer `cliente` whose first payment is a transfer in pesos on 2026-06-14.
  ReceiptDraft draftFor(const std::string& cliente) {
    ReceiptDraft d;
    d.model.cliente = cliente;
    Payment& p = d.model.payment(0);
    p.fecha = core::Date(2026, 6, 14);
    p.hora = "10:15:30";
    p.formaPago = "03";
    p.numOperacion = "OP-1";
    return d;
  }
  // A receipt of the customer's paying `amount` of invoice `x` on its one payment.
  ReceiptDraft paying(ReceiptStore& s, const std::string& x, const char* amount) {
    ReceiptDraft d = draftFor(s.invoice("A", x).cliente);
    d.model.addInvoice(0, s.invoice("A", x));
    d.model.setAmount(0, 0, dec(amount));
    return d;
  }
  // Receipt P-`folio` stamped: its CFDI row given a UUID.
  void stampReceipt(const std::string& folio) {
    auto c = open("CFDDocs");
    c->OrdSetFocus("Folios", {}, false);
    ASSERT_TRUE(
        c->Seek(core::Value(documents::padded(*c, "SERIE", "P") + documents::padded(*c, "FOLIO", folio))));
    ASSERT_TRUE(c->Edit());
    c->FieldPut("FOLFISCAL", "0A1B2C3D-0000-4000-8000-000000" + folio);
    ASSERT_TRUE(c->Update(true));
  }
  // Invoice `x` paid `a` by transfer on the first payment and `b` by check on the second, which also
  // pays `c` of the dollar invoice `u` in pesos.
  ReceiptDraft twoPayments(const std::string& x, const std::string& u, const char* a, const char* b,
                           const char* c) {
    ReceiptDraft d = draftFor("00010");
    d.model.addInvoice(0, receipts->invoice("A", x));
    d.model.setAmount(0, 0, dec(a));
    const size_t second = d.model.addPayment();
    d.model.payment(second).formaPago = "02";
    d.model.addInvoice(second, receipts->invoice("A", x));
    d.model.setAmount(second, 0, dec(b));
    d.model.addInvoice(second, receipts->invoice("A", u));
    d.model.setAmount(second, 1, dec(c));
    return d;
  }
  // Customer 00010 as a receiver the SAT's test data knows (the stamped vouchers' tests).
  void stampableCustomer(const std::string& correos = {}) {
    auto c = open("Clientes");
    c->OrdSetFocus("Clave", {}, false);
    ASSERT_TRUE(c->Seek(core::Value("00010")));
    ASSERT_TRUE(c->Edit());
    for (const auto& [field, value] : {std::pair{"NOMBRE", "UNIVERSIDAD ROBOTICA ESPAÑOLA"},
                                       {"RFC", "URE180429TM6"},
                                       {"CODPOSTAL", "86991"},
                                       {"REGFISCAL", "601"}})
      c->FieldPut(field, value);
    if (!correos.empty()) c->FieldPut("CORREOS", correos);
    ASSERT_TRUE(c->Update(true));
  }
  // Invoice `x`'s programmed payments ("PP" rows) as the ledger shows them: date, amount, and the
  // receipt a taken row is marked with.
  std::string planned(const std::string& x) {
    receivables::ReceivablesLedger ledger(receivables::LedgerTables::open(source));
    std::string out;
    for (const receivables::LedgerMovement& m : ledger.movements("A", x))
      if (m.concepto == "PP") out += m.aplica.dtos() + " " + m.monto.toFixed(2) + " [" + m.documento + "]\n";
    return out;
  }
  void program(const std::string& x, const std::vector<receivables::PlannedPayment>& plan) {
    receivables::ReceivablesLedger ledger(receivables::LedgerTables::open(source));
    ledger.programPayments("A", x, plan);
  }
  std::string dump(const std::string& folio) {
    const auto r = receiptCheck({"dump", dir.path().string(), "P", folio});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  }
  void expectReceiptsWhole(const std::string& context = {}) {
    const auto r = receiptCheck({"check", dir.path().string(), "1"});
    EXPECT_EQ(r.exitCode, 0) << context << "\n" << r.output;
  }

  std::unique_ptr<ReceiptStore> receipts;
};

}  // namespace noravik::payments::testing
