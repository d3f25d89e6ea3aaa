// The receivable analyses over an installed company, each checked against the tables read apart from
// the program (dbfread and SQLite) where a sum or a choice of rows could go wrong.
#include "analyses/receivable_analyses.h"

#include <gtest/gtest.h>

#include "receivable_analyses_fixture.h"

namespace noravik::analyses::testing {
namespace {

const Date kWorking(2026, 6, 15);

class ReceivableAnalyses : public AnalysesTest {
 protected:
  void SetUp() override {
    AnalysesTest::SetUp();
    customer("00010", true);
    customer("00020", true);
  }
};

// Every concept the journal leaves out, on every day of the range and outside it, among movements it
// lists: only the others remain, in movement-folio order, as SQL over the tables finds them.
TEST_F(ReceivableAnalyses, TheJournalLeavesOutSalesCancellationsAndNotesWhateverTheDate) {
  int folio = 1;
  for (const Date day : {Date(2026, 6, 1), Date(2026, 6, 10), Date(2026, 6, 30), Date(2026, 7, 1)})
    for (const char* concepto : {"01", "51", "65", "52", "91", "11", "05", "10", "20"}) {
      char text[12];  // room for any int the format could write
      std::snprintf(text, sizeof text, "%06d", 40 - folio++);  // folios against the date order
      movement(text, concepto, folio % 2 ? "00010" : "00020", day, "100.50");
    }
  const CutRange june{Date(2026, 6, 1), Date(2026, 6, 30)};
  const auto rows = journalRows(*tables, june);
  std::vector<std::string> got;
  for (const auto& r : rows) {
    EXPECT_EQ(kJournalLeftOut.count(r.concepto), 0u) << r.folioMovto << " " << r.concepto;
    got.push_back(r.folioMovto + " " + r.concepto + " " + centavos(r.monto));
  }
  EXPECT_EQ(got.size(), 9u);
  EXPECT_EQ(got, python({"journal", "20260601", "20260630"}));
  // One day alone.
  EXPECT_EQ(journalRows(*tables, CutRange{Date(2026, 6, 10), std::nullopt}).size(), 3u);
  EXPECT_TRUE(journalRows(*tables, CutRange{Date(2026, 6, 30), Date(2026, 6, 1)}).empty());
}

// Documents late by 1, 30, 31, 60, 61, 90, 91 and 400 days in two branches, one due on the working date,
// one paid, one owing less than half a centavo, one without a due date: the buckets hold exactly
// the open late balances, as SQL finds them.
TEST_F(ReceivableAnalyses, TheDueDateBucketsHoldTheOpenLateBalancesOnly) {
  add("Almacens", {{"CLAVE", "001"}, {"NOMBRE", "MATRIZ CON UN NOMBRE MUY LARGO"}});
  int folio = 1;
  const auto doc = [&](long late, const char* saldo, const std::string& almacen = "001") {
    char text[8];
    std::snprintf(text, sizeof text, "%06d", folio++);
    document("f", text, "00010", kWorking.addDays(-late - 30), kWorking.addDays(-late), "1000", saldo,
             almacen);
  };
  for (long late : {1L, 30L, 31L, 60L, 61L, 90L, 91L, 400L}) doc(late, "100.25");
  doc(45, "7", "002");
  doc(0, "500");     // due today
  doc(-3, "500");    // not yet due
  doc(20, "0");      // paid
  doc(20, "0.004");  // nothing to the centavo
  document("d", "000099", "00010", kWorking.addDays(-90), Date(), "1", "1");

  const auto rows = dueBucketRows(*tables, kWorking);
  std::vector<std::string> got;
  core::Decimal sum;
  for (const auto& r : rows) {
    got.push_back(r.dias + " " + r.almacen + " " + centavos(r.monto) + " " + centavos(r.saldo));
    sum += r.saldo;
  }
  EXPECT_EQ(got, (std::vector<std::string>{"30 001 200000 20050", "60 001 200000 20050", "60 002 100000 700",
                                           "90 001 200000 20050", "91 001 200000 20050"}));
  EXPECT_EQ(got, python({"buckets", kWorking.dtos()}));
  EXPECT_EQ(sum, dec("809.00")) << "eight late documents of 100.25 and one of 7";
  EXPECT_EQ(rows.front().almacenTexto, "001 MATRIZ CON UN NO");
  EXPECT_EQ(rows.back().retraso, 400);
}

// With a movement number the query lists that folio zero-filled, whatever the dates, and the ticked
// concepts still choose among its movements; without one, the dates or the due dates rule.
TEST_F(ReceivableAnalyses, TheMovementQueryByNumberIgnoresTheDates) {
  movement("000007", "05", "00010", Date(2025, 1, 3), "10");
  movement("000007", "10", "00020", Date(2026, 8, 3), "20");
  movement("000070", "05", "00010", Date(2026, 6, 5), "30");
  movement("000008", "01", "00010", Date(2026, 6, 5), "40", Date(2026, 6, 1));
  MovementQuery q;
  q.numero = "7";
  q.range = CutRange{Date(2026, 6, 5), std::nullopt};
  q.conceptos = {"05", "10", "20"};
  q.workingDate = kWorking;
  auto rows = movementRows(*tables, q);
  ASSERT_EQ(rows.size(), 2u);
  for (const auto& r : rows) EXPECT_EQ(r.folioMovto, "000007");
  EXPECT_EQ(rows[0].cliente, "(00010) - CLIENTE 00010");
  q.conceptos = {"10"};
  rows = movementRows(*tables, q);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].monto, dec("20"));

  q.numero.clear();
  q.conceptos = {"05", "10", "20"};
  rows = movementRows(*tables, q);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].folioMovto, "000070");
  q.incluirVentas = true;
  EXPECT_EQ(movementRows(*tables, q).at(0).folioMovto, "000008");
  q.vencidos = true;
  q.range.inicial = Date(2026, 5, 1);
  EXPECT_EQ(movementRows(*tables, q).at(0).folioMovto, "000008");

  const auto items = conceptItems(*tables);
  ASSERT_FALSE(items.empty());
  EXPECT_EQ(items.front().second.substr(0, 4), items.front().first + "- ");
}

// Overdue by customer: a document due today makes its customer's row and adds to no column; the
// columns split at 30, 60 and 90 days; an inactive customer and an unchosen kind count for nothing.
TEST_F(ReceivableAnalyses, OverdueByCustomerPutsADocumentDueTodayInNoColumn) {
  customer("00030", true);
  add("Clientes", {{"CLAVE", "00040"}, {"NOMBRE", "BAJA"}, {"STATUS", "B"}});
  document("f", "000001", "00030", kWorking.addDays(-10), kWorking, "100", "100");
  document("f", "000002", "00010", kWorking.addDays(-60), kWorking.addDays(-30), "100", "30");
  document("f", "000003", "00010", kWorking.addDays(-60), kWorking.addDays(-31), "100", "31");
  document("n", "000004", "00010", kWorking.addDays(-200), kWorking.addDays(-91), "100", "91");
  document("f", "000005", "00010", kWorking.addDays(-200), kWorking.addDays(-90), "100", "90");
  document("f", "000006", "00020", kWorking.addDays(-1), kWorking.addDays(1), "100", "50");
  document("f", "000007", "00040", kWorking.addDays(-200), kWorking.addDays(-100), "100", "50");

  auto a = overdueByCustomer(*tables, {}, std::nullopt, kWorking);
  ASSERT_EQ(a.customers.size(), 2u);
  EXPECT_EQ(a.customers[0].cliente, "00010");
  EXPECT_EQ(a.customers[0].buckets,
            (std::array<core::Decimal, 4>{dec("30"), dec("31"), dec("90"), dec("91")}));
  EXPECT_EQ(a.customers[1].cliente, "00030");
  for (const auto& b : a.customers[1].buckets) EXPECT_TRUE(b.isZero());
  EXPECT_EQ(a.totals.buckets, a.customers[0].buckets);
  EXPECT_EQ(a.documents.size(), 5u);

  DocumentKinds facturas;
  facturas.notas = false;
  a = overdueByCustomer(*tables, facturas, std::string("00010"), kWorking);
  ASSERT_EQ(a.customers.size(), 1u);
  EXPECT_TRUE(a.customers[0].buckets[3].isZero());
}

// Balances by month: the documents applied in the month of the working year, the name on a
// customer's first document only, and the total.
TEST_F(ReceivableAnalyses, BalancesByMonthTakeTheMonthOfTheWorkingYear) {
  document("f", "000001", "00010", Date(2026, 3, 2), Date(2026, 4, 1), "100", "60");
  document("f", "000002", "00010", Date(2026, 3, 31), Date(2026, 4, 1), "100", "40");
  document("f", "000003", "00020", Date(2025, 3, 5), Date(2025, 4, 1), "100", "70");
  document("f", "000004", "00020", Date(2026, 3, 5), Date(2026, 4, 1), "100", "0");
  const auto m = balancesByMonth(*tables, {}, 3, kWorking);
  ASSERT_EQ(m.customers.size(), 1u);
  EXPECT_EQ(m.customers[0].saldo, dec("100"));
  ASSERT_EQ(m.documents.size(), 2u);
  EXPECT_EQ(m.documents[0].nombre, "CLIENTE 00010");
  EXPECT_EQ(m.documents[1].cliente, "");
  EXPECT_EQ(m.total, dec("100"));
}

}  // namespace
}  // namespace noravik::analyses::testing
