/*
 * Sets up a company folder for receivables tests and reads its balances back. SetUp opens the
 * ledger over the folder's tables with a fixed today of 2026-06-15 and adds two public concepts.
 * The helpers insert rows, post invoices with their opening charge, move due dates and read SALDO
 * back from Clientes, Facturas and CxCDocs. Tests then compare those balances with the ledger's
 * own invariant check and with an external Python script that recomputes them from the movement
 * rows. TearDown drops the ledger before the base fixture's teardown runs.
 */
#pragma once

// An installed company folder with the receivables ledger over it, and the independent checker.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "data/row_fields.h"
#include "receivables/ledger.h"
#include "sales/sales_testing.h"
#include "support/test_support.h"

namespace noravik::receivables::testing {

using sales::testing::dec;
using Fields = std::vector<std::pair<const char*, core::Value>>;

class LedgerTest : public sales::testing::CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    // The date given here acts as the ledger's today: tests that settle a document expect the
    // settling date 2026-06-15, not the date of the capture.
    ledger = std::make_unique<ReceivablesLedger>(LedgerTables::open(source), core::Date(2026, 6, 15));
    // A public charge concept and a public payment concept besides the installed ones.
    add("Concepto",
        {{"TIPO", "C"}, {"CLAVE", "20"}, {"DESCRIP", "CARGO"}, {"MOVTO", "C"}, {"PUBLICO", true}});
    add("Concepto",
        {{"TIPO", "C"}, {"CLAVE", "05"}, {"DESCRIP", "TRANSFERENCIA"}, {"MOVTO", "A"}, {"PUBLICO", true}});
  }
  void TearDown() override {
    ledger.reset();
    CompanyTest::TearDown();
  }

  // Returns the new row's record number, which tests later pass to Goto; a failed append or save
  // becomes a test failure, not an exception.
  uint32_t add(const char* table, const Fields& fields) {
    auto ds = open(table);
    EXPECT_TRUE(ds->AddNew());
    for (const auto& [name, value] : fields) ds->FieldPut(name, value);
    EXPECT_TRUE(ds->Update(true));
    return ds->RecNo();
  }
  // Every customer gets 30 days of credit; the credit flag decides whether postings move the
  // customer's SALDO, as the ledger tests check.
  void customer(const std::string& clave, bool credito) {
    add("Clientes", {{"CLAVE", clave},
                     {"NOMBRE", "CLIENTE " + clave},
                     {"STATUS", "A"},
                     {"CREDITO", credito},
                     {"DIASCREDIT", 30},
                     {"CELULAR", "55 1234-5678"}});
  }
  // An invoice row and its opening charge.
  PostResult invoice(const std::string& folio, const std::string& cliente, const char* total,
                     bool dollars = false, const char* rate = "1",
                     core::Date fecha = core::Date(2026, 6, 1)) {
    // The invoice row starts with SALDO equal to TOTAL and condition R, and the opening charge
    // below posts the same amount in the same currency and rate.
    add("Facturas", {{"SERIE", "A"},
                     {"FOLIO", folio},
                     {"CLIENTE", cliente},
                     {"FECHA", fecha},
                     {"CONDICION", "R"},
                     {"STATUS", "A"},
                     {"TOTAL", dec(total)},
                     {"SALDO", dec(total)},
                     {"MONEDA", dollars ? "USD" : "MXN"},
                     {"TIPOCAMBIO", dec(rate)}});
    OpeningCharge c;
    c.serie = "A";
    c.folio = folio;
    c.cliente = cliente;
    c.aplica = fecha;
    c.total = dec(total);
    c.dollars = dollars;
    c.tipoCambio = dec(rate);
    // The PostResult goes back to the caller, so tests can read the drawn folio, the movement and
    // the resulting balance.
    return ledger->postOpeningCharge(c);
  }
  // Moves the receivable document's due date.
  void dueOn(const std::string& folio, const core::Date& vence) {
    auto d = open("CxCDocs");
    d->OrdSetFocus("Folios", {}, false);
    // The seek key is the ledger's own serie key plus folio key, so its padding matches the Folios
    // index; a miss stops this helper with a test failure.
    ASSERT_TRUE(d->Seek(core::Value(ledger->serieKey("A") + ledger->folioKey(folio))));
    d->Edit();
    d->FieldPut("VENCE", vence);
    d->Update(true);
  }
  core::Decimal customerSaldo(const std::string& clave) {
    auto c = open("Clientes");
    c->OrdSetFocus("Clave", {}, false);
    EXPECT_TRUE(c->Seek(core::Value(clave))) << clave;
    return data::numberField(*c, "SALDO");
  }
  core::Decimal invoiceSaldo(const std::string& folio) {
    auto f = open("Facturas");
    f->OrdSetFocus("Folios", {}, false);
    EXPECT_TRUE(f->Seek(core::Value(ledger->serieKey("A") + ledger->folioKey(folio)))) << folio;
    return data::numberField(*f, "SALDO");
  }
  core::Date invoiceFsaldo(const std::string& folio) {
    auto f = open("Facturas");
    f->OrdSetFocus("Folios", {}, false);
    EXPECT_TRUE(f->Seek(core::Value(ledger->serieKey("A") + ledger->folioKey(folio)))) << folio;
    return data::dateField(*f, "FSALDO");
  }
  core::Decimal docSaldo(const std::string& folio, const std::string& serie = "A") {
    const auto d = ledger->document(serie, folio);
    EXPECT_TRUE(d.has_value()) << folio;
    // A missing document gives -999999 so that any equality check on the result fails as well, on
    // top of the EXPECT above.
    return d ? d->saldo : core::Decimal(-999999);
  }
  // Writes each mismatch the ledger reports as one line of table, recno, key, field and stored ->
  // rebuilt value. An empty string means every balance agrees, which lets tests compare with ""
  // and still print the details on failure.
  std::string invariants() {
    std::string out;
    for (const auto& d : ledger->checkInvariants())
      out += d.table + " " + std::to_string(d.recno) + " " + d.key + " " + d.field + ": " +
             d.stored.toDisplay() + " -> " + d.rebuilt.toDisplay() + "\n";
    return out;
  }
  // python3-dbfread and decimal recompute every balance from the movements.
  void expectPythonAgrees(const std::string& context = {}) {
    // The script receives the company folder's path; a nonzero exit fails the test and prints the
    // context and the script's output.
    const auto r = noravik::testing::runCommand(
        {noravik::testing::systemPython(),
         (noravik::testing::sourceDir() / "tests/receivables/ledger_check.py").string(),
         dir.path().string()});
    EXPECT_EQ(r.exitCode, 0) << context << "\n" << r.output;
  }

  std::unique_ptr<ReceivablesLedger> ledger;
};

}  // namespace noravik::receivables::testing
