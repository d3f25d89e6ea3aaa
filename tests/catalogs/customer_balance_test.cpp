/*
 * Tests the customer balance rebuild. It replays each customer's receivable documents and
 * movements, corrects balances and due dates on invoices, documents and charges, and adds the rows
 * a credit invoice lacks. A single customer is rebuilt through CLIENTEAJUSALDO, and a whole folder
 * through AjustarSaldos walking a clone of the customers table by key. AjustarSaldos takes a
 * progress callback that can stop it and a batch setting for its writes. balance_check.py
 * recomputes the results from a copy taken beforehand, and checks that after a kill or a held row
 * each customer is wholly old or wholly new.
 */
#include "catalogs/customer_balance.h"

#include <gtest/gtest.h>

#include "platform/dbf/transaction.h"
#include "receivables_fixture.h"
#include "support/child_process.h"
#include "support/file_backends.h"

namespace noravik::catalogs {
namespace {

using core::Date;
using data::dateField;
using data::numberField;
using data::textField;
using sales::testing::dec;

class BalanceRebuild : public testing::ReceivablesTest {
 protected:
  // Opens a fresh set of receivable tables and walks the customers by key. progress receives the
  // count done and the total, and returning false stops the run.
  RebuildSummary rebuildAll(const std::function<bool(uint64_t, uint64_t)>& progress = {}) {
    ReceivableTables t = ReceivableTables::open(dir.path());
    auto walker = tables.at("Clientes")->Clone();
    walker->OrdSetFocus("Clave", {}, false);
    return AjustarSaldos(*walker, t, progress);
  }
  // python3-dbfread and decimal recompute the rebuild from the copy taken before it.
  void checkWithPython(const std::filesystem::path& before) {
    const auto r = noravik::testing::runCommand(
        {noravik::testing::systemPython(),
         (noravik::testing::sourceDir() / "tests/catalogs/balance_check.py").string(), "recompute",
         before.string(), dir.path().string(), "00001"});
    EXPECT_EQ(r.exitCode, 0) << r.output;
  }
};

TEST_F(BalanceRebuild, ReplaysEachDocumentAndAddsTheMissingCreditInvoiceRows) {
  // A credit customer with a 30-day term, so every due date checked below is the document date
  // plus 30.
  customer("00010", true, 30);
  const Date d1(2026, 3, 1), paid(2026, 3, 15);
  // Settled with a payment ("10"): balance 0 and the payment's date as settling date.
  invoice("A", "000001", "00010", d1, "100", "100");
  document("A", "000001", "00010", d1, "100");
  // The charge's record number is kept so its due date and balance can be read back.
  const uint32_t charge = movement("A", "000001", "00010", "01", "C", d1, "100");
  movement("A", "000001", "00010", "10", "A", paid, "100");
  // Closed by a movement of concept "01": balance 0, no settling date.
  invoice("A", "000002", "00010", d1, "100", "100");
  document("A", "000002", "00010", d1, "100");
  movement("A", "000002", "00010", "01", "C", d1, "100");
  movement("A", "000002", "00010", "01", "A", paid, "100");
  // Ten dollars at 18.5.
  invoice("A", "000003", "00010", d1, "185", "0");
  document("A", "000003", "00010", d1, "185");
  // The movement is in dollars at 18.5, so ten dollars give the invoice a balance of 185.
  movement("A", "000003", "00010", "01", "C", d1, "10", "D", "18.5");
  // An open credit invoice the receivables never got.
  invoice("A", "000004", "00010", d1, "50", "50");
  // A cash invoice and a cancelled one are not receivables.
  invoice("A", "000005", "00010", d1, "70", "70", "C");
  // The arguments after the amounts are the condition (C cash, R credit) and then the status,
  // where C is cancelled.
  invoice("A", "000006", "00010", d1, "80", "80", "R", "C");

  ReceivableTables t = ReceivableTables::open(dir.path());
  t.clientes->OrdSetFocus("Clave", {}, false);
  ASSERT_TRUE(t.clientes->Seek(core::Value("00010")));
  // The rebuild works on the customer the clientes table stands on, hence the seek first.
  const CustomerRebuildResult result = CLIENTEAJUSALDO(t, true);
  EXPECT_TRUE(result.changed);
  EXPECT_EQ(result.documentsAdded, 1);
  EXPECT_EQ(result.movementsAdded, 1);
  // 235 = 0 + 0 + 185 + 50: the two settled folios add nothing, the dollar folio adds 185 and the
  // invoice missing from receivables adds 50.
  EXPECT_EQ(result.saldo, dec("235"));
  EXPECT_EQ(numberField(cliente("00010"), "SALDO"), dec("235"));

  data::TDBFDataSet& facturas = *tables.at("Facturas");
  facturas.OrdSetFocus("Folios", {}, false);
  struct Expected {
    const char* folio;
    const char* saldo;
    Date fsaldo;
  };
  // Folio 1 gets the payment's date as settling date. Folio 2 gets none though its balance is also
  // 0, and the open folios get none.
  for (const Expected& e : {Expected{"000001", "0", paid}, Expected{"000002", "0", Date()},
                            Expected{"000003", "185", Date()}, Expected{"000004", "50", Date()}}) {
    // The Folios key is the series padded to ten characters followed by the folio.
    ASSERT_TRUE(facturas.Seek(core::Value(std::string("A         ") + e.folio))) << e.folio;
    EXPECT_EQ(numberField(facturas, "SALDO"), dec(e.saldo)) << e.folio;
    EXPECT_EQ(dateField(facturas, "FSALDO"), e.fsaldo) << e.folio;
    EXPECT_EQ(dateField(facturas, "FVENCE"), d1.addDays(30)) << e.folio;
  }
  EXPECT_EQ(dateField(at("CuenxCob", charge), "VENCE"), d1.addDays(30));
  // The charge keeps its 100 balance while its invoice's balance is 0.
  EXPECT_EQ(numberField(at("CuenxCob", charge), "SALDO"), dec("100"));

  // The added document and charge.
  data::TDBFDataSet& docs = *tables.at("CxCDocs");
  docs.OrdSetFocus("Cliente", {}, false);
  // The documents' Cliente key is the customer key followed by the padded series and the folio.
  ASSERT_TRUE(docs.Seek(core::Value(std::string("00010A         000004"))));
  EXPECT_EQ(textField(docs, "TIPO"), "f");
  EXPECT_EQ(numberField(docs, "MONTO"), dec("50"));
  EXPECT_EQ(numberField(docs, "SALDO"), dec("50"));
  EXPECT_EQ(dateField(docs, "VENCE"), d1.addDays(30));
  data::TDBFDataSet& movs = *tables.at("CuenxCob");
  movs.OrdSetFocus("Cliente", {}, false);
  ASSERT_TRUE(movs.Seek(core::Value(std::string("00010A         000004"))));
  EXPECT_EQ(textField(movs, "CONCEPTO"), "01");
  EXPECT_EQ(textField(movs, "MOVTO"), "C");
  EXPECT_EQ(numberField(movs, "SALDO"), dec("50"));

  // A second run finds nothing to change and writes nothing.
  t.clientes->Seek(core::Value("00010"));
  const CustomerRebuildResult again = CLIENTEAJUSALDO(t, true);
  EXPECT_FALSE(again.changed);
  EXPECT_EQ(again.documentsAdded + again.movementsAdded, 0);
}

TEST_F(BalanceRebuild, AjustarSaldosLeavesCustomersWithoutCreditAndStopsWhenCancelled) {
  customer("00002", false, 0, "999");
  movement("A", "000010", "00002", "01", "C", Date(2026, 1, 1), "5");
  document("A", "000010", "00002", Date(2026, 1, 1), "5");
  // The counter-sale customer: a movement without document text gets the name typed on the invoice.
  data::TDBFDataSet& publico = cliente("00001");  // the installer's own row, given credit here
  ASSERT_TRUE(publico.Edit());
  publico.FieldPut("CREDITO", true);
  ASSERT_TRUE(publico.Update(true));
  document("A", "000011", "00001", Date(2026, 1, 2), "7");
  const uint32_t walkIn = movement("A", "000011", "00001", "01", "C", Date(2026, 1, 2), "7");
  // The name kept for invoice A 000011 is what the walk-in charge's DOCUMENTO gets.
  add("Mostrado", {{"TIPO", "F"}, {"SERIE", "A"}, {"FOLIO", "000011"}, {"NOMBRE", "Juana Pérez"}});
  customer("00003", true, 0, "1");
  customer("00004", true, 0, "1");

  std::vector<uint64_t> seen;
  // Returning false once three customers are done cancels the run. 00004, later in key order,
  // keeps its stored 1, while 00003 is rebuilt to 0.
  const RebuildSummary stopped = rebuildAll([&](uint64_t done, uint64_t) {
    seen.push_back(done);
    return done < 3;
  });
  EXPECT_TRUE(stopped.cancelled);
  EXPECT_EQ(numberField(cliente("00002"), "SALDO"), dec("999"));
  EXPECT_EQ(numberField(cliente("00001"), "SALDO"), dec("7"));
  EXPECT_EQ(textField(at("CuenxCob", walkIn), "DOCUMENTO"), "Juana Pérez");
  EXPECT_EQ(numberField(cliente("00003"), "SALDO"), dec("0"));
  EXPECT_EQ(numberField(cliente("00004"), "SALDO"), dec("1"));  // after the cancel

  // A full run then corrects 00004 and still leaves the customer without credit at 999.
  const RebuildSummary all = rebuildAll();
  EXPECT_FALSE(all.cancelled);
  EXPECT_EQ(numberField(cliente("00004"), "SALDO"), dec("0"));
  EXPECT_EQ(numberField(cliente("00002"), "SALDO"), dec("999"));
}

TEST_F(BalanceRebuild, AGeneratedFolderAgreesWithAnIndependentRecomputation) {
  generate(60);
  const noravik::testing::TempDir before;
  // The copy is taken before the rebuild, so the script recomputes from the same starting data.
  copyFolder(before.path() / "datos");
  const RebuildSummary summary = rebuildAll();
  // More than ten customers must change, so the comparison covers real corrections.
  EXPECT_GT(summary.changed, 10u);
  checkWithPython(before.path() / "datos");
}

TEST_F(BalanceRebuild, AKillHalfWayLeavesEveryCustomerWhollyOldOrWhollyNew) {
  generate(40);
  const noravik::testing::TempDir copies;
  copyFolder(copies / "before");
  // before holds the starting state, and expected holds the state after a full rebuild run on a
  // separate copy.
  copyFolder(copies / "expected");
  {
    ReceivableTables t = ReceivableTables::open(copies / "expected");
    auto walker = t.clientes->Clone();
    walker->OrdSetFocus("Clave", {}, false);
    AjustarSaldos(*walker, t);
  }
  // The parent's tables are closed before the child writes to the same folder.
  tables.clear();
  foundation::ZDATASOURCECLOSEALL();

  // The child dies in the middle of writing a later customer's transaction.
  const pid_t child = noravik::testing::spawn([&] {
    noravik::testing::FaultBackend backend;
    noravik::testing::BackendScope scope(&backend);
    ReceivableTables t = ReceivableTables::open(dir.path());
    auto walker = t.clientes->Clone();
    walker->OrdSetFocus("Clave", {}, false);
    AjustarSaldos(
        *walker, t,
        [&](uint64_t done, uint64_t) {
          // After 20 customers the fault backend is armed to end the process during a later write;
          // the parent expects exit status 9 from that.
          if (done == 20) backend.arm(6, noravik::testing::FaultBackend::Effect::Exit);
          return true;
        },
        RebuildBatch{5, std::chrono::hours(1)});
  });
  EXPECT_EQ(noravik::testing::waitExit(child), 9);
  dbf::recoverJournals(dir.path());  // as the next program to open the folder would

  const auto r = noravik::testing::runCommand(
      {noravik::testing::systemPython(),
       (noravik::testing::sourceDir() / "tests/catalogs/balance_check.py").string(), "atomic",
       (copies / "before").string(), (copies / "expected").string(), dir.path().string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // The script reports how many customers stayed old. A count of zero would mean the kill came
  // after the last write.
  EXPECT_EQ(r.output.find("old 0 "), std::string::npos) << r.output;  // it did stop half-way
}

// A row another station holds stops the rebuild at its customer; the customers written before it in
// the same batch are kept, each whole, and the held customer stays as it was.
TEST_F(BalanceRebuild, ARowHeldElsewhereStopsAtItsCustomerAndKeepsTheOnesBeforeIt) {
  generate(40);
  // Giving 00041 credit and a stored 777 means a rebuild would change it, so any write to it would
  // show.
  data::TDBFDataSet& last = cliente("00041");
  const uint32_t held = last.RecNo();
  ASSERT_TRUE(last.Edit());
  last.FieldPut("CREDITO", true);
  last.FieldPut("SALDO", dec("777"));
  ASSERT_TRUE(last.Update(true));
  const noravik::testing::TempDir copies;
  copyFolder(copies / "before");
  copyFolder(copies / "expected");
  {
    ReceivableTables t = ReceivableTables::open(copies / "expected");
    auto walker = t.clientes->Clone();
    walker->OrdSetFocus("Clave", {}, false);
    AjustarSaldos(*walker, t);
  }

  // A second handle on the same table locks the customer's record, as another station would.
  auto other = dbf::Table::open(dir / "Clientes.dbf");
  other->lockRecord(held);
  {
    ReceivableTables t = ReceivableTables::open(dir.path());
    // A timeout of 1 keeps the wait on the held record short, after which the run throws
    // core::Error.
    t.source->nTimeOut = 1;
    auto walker = t.clientes->Clone();
    walker->OrdSetFocus("Clave", {}, false);
    // A batch of 1000 is larger than the generated folder, so the held customer shares a batch
    // with every customer before it.
    EXPECT_THROW(AjustarSaldos(*walker, t, {}, RebuildBatch{1000, std::chrono::hours(1)}), core::Error);
  }
  other->unlockRecord(held);
  other->close();
  // The held customer still has the 777 it had before the run.
  EXPECT_EQ(numberField(cliente("00041"), "SALDO"), dec("777"));

  const auto r = noravik::testing::runCommand(
      {noravik::testing::systemPython(),
       (noravik::testing::sourceDir() / "tests/catalogs/balance_check.py").string(), "atomic",
       (copies / "before").string(), (copies / "expected").string(), dir.path().string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  // Only the held customer may be reported as old; the others before it must have been written
  // whole.
  EXPECT_NE(r.output.find("old 1 "), std::string::npos) << r.output;  // only the held customer
}

}  // namespace
}  // namespace noravik::catalogs
