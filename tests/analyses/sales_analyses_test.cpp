// Purchases per customer over an installed company, checked against SQL over the tables.
#include "analyses/sales_analyses.h"

#include <gtest/gtest.h>

#include "receivable_analyses_fixture.h"

namespace noravik::analyses::testing {
namespace {

// The walk-in customer, a customer whose invoices add up to 0, a cancelled invoice, an inactive
// customer and invoices outside the range are left out; the others sum their invoices, in key
// order, with a cell per branch.
TEST_F(AnalysesTest, PurchasesPerCustomerLeaveOutTheWalkInCustomerAndZeroSums) {
  for (const char* clave : {"00001", "00010", "00020", "00030", "1"}) customer(clave, false);
  add("Clientes", {{"CLAVE", "00040"}, {"NOMBRE", "BAJA"}, {"STATUS", "B"}});
  const Date day(2026, 6, 10);
  sale("000001", "00001", day, "500");
  sale("000002", "00010", day, "100.10", "A", "001");
  sale("000003", "00010", day.addDays(1), "50", "A", "002");
  sale("000004", "00010", day, "999", "C");
  sale("000005", "00020", day, "0");
  sale("000006", "00030", day.addDays(-1), "70");
  sale("000007", "00030", day, "30");
  sale("000008", "00040", day, "80");
  sale("000009", "1", day, "80");

  std::vector<std::string> busy;
  const CutRange range{day, day.addDays(1)};
  const Purchases p =
      purchasesByCustomer(*tables, range, {}, [&](const std::string& t) { busy.push_back(t); });
  std::vector<std::string> got;
  for (const auto& r : p.rows) got.push_back(r.clave + " " + centavos(r.total));
  // "1" as typed is not the walk-in key "00001".
  EXPECT_EQ(got, (std::vector<std::string>{"00010 15010", "00030 3000", "1 8000"}));
  EXPECT_EQ(got, python({"purchases", range.inicial.dtos(), range.last().dtos()}));
  EXPECT_EQ(p.almacenes, (std::vector<std::string>{"001", "002"}));
  EXPECT_EQ(p.rows[0].almacenes.at("002"), dec("50"));
  EXPECT_EQ(p.rows[1].almacenes.count("002"), 0u);
  EXPECT_EQ(busy.at(0), "Leyendo Información.\r\n00010 CLIENTE 00010\r\nEspere...");

  PurchasesOptions count;
  count.numDocumentos = true;
  count.almacen = "001";
  const Purchases c = purchasesByCustomer(*tables, range, count);
  ASSERT_EQ(c.rows.size(), 3u) << "a customer whose invoice is 0 counts no purchase";
  EXPECT_EQ(c.rows[0].clave, "00010");
  EXPECT_EQ(c.rows[0].total, core::Decimal(1));
  EXPECT_TRUE(c.almacenes.empty());
}

}  // namespace
}  // namespace noravik::analyses::testing
