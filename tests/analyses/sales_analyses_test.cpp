// Purchases per customer over an installed company, checked against SQL over the tables.
#include "analyses/sales_analyses.h"

#include <gtest/gtest.h>

#include "analyses/sales_relation.h"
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

namespace noravik::analyses::testing {
namespace {

// Three invoices of the range: one whose line has tax rows (IVA 16 % and withheld ISR), one whose
// lines carry their taxes in their own fields (IVA 16 % and 8 %), one exempt; and one out of range.
// A column per rate met, each invoice's own tax in it, and its stamp, customer and payment form.
TEST_F(AnalysesTest, TheSalesRelationHasAColumnPerRateWithEachInvoicesTax) {
  customer("00010", false);
  add("Clientes", {{"CLAVE", "00011"}, {"NOMBRE", "OTRO"}, {"STATUS", "A"}, {"RFC", "XAXX010101000"}});
  const Date day(2026, 6, 10);
  sale("000001", "00010", day, "1148.75");
  sale("000002", "00011", day, "440");
  sale("000003", "00010", day.addDays(1), "50", "C");
  sale("000004", "00010", day.addDays(5), "999");
  const auto line = [&](const char* folio, const char* partida, const char* codigo, const char* iva,
                        const char* precio, bool exento = false) {
    add("FactPar", {{"ALMACEN", "001"},
                    {"SERIE", "A"},
                    {"FOLIO", folio},
                    {"PARTIDA", partida},
                    {"CODIGO", codigo},
                    {"CANTIDAD", dec("2")},
                    {"PRECIO", dec(precio)},
                    {"COSTO", dec("10")},
                    {"IVA", dec(iva)},
                    {"EXENTO", exento}});
  };
  line("000001", "00001", "TORNILLO", "0", "500");
  for (const auto& [kind, clave, tasa] : {std::tuple{"T", "002", "16"}, std::tuple{"R", "001", "0.0125"}})
    add("ImpParts", {{"DOCUMENTO", "F"},
                     {"ALMACEN", "001"},
                     {"SERIE", "A"},
                     {"FOLIO", "000001"},
                     {"CODIGO", "TORNILLO"},
                     {"PARTIDA", "00001"},
                     {"TRASLRETEN", kind},
                     {"FEDLOC", "F"},
                     {"CLAVE", clave},
                     {"TASA", dec(tasa)},
                     {"FACTOR", "T"},
                     {"BASE", dec("1000")}});
  line("000002", "00001", "CLAVO", "16", "100");
  line("000002", "00002", "CLAVO", "8", "100");
  line("000003", "00001", "LIBRO", "0", "25", true);
  line("000004", "00001", "CLAVO", "16", "100");
  add("CFDDocs", {{"ALMACEN", "001"},
                  {"SERIE", "A"},
                  {"FOLIO", "000001"},
                  {"COMPROBANT", "I"},
                  {"FOLFISCAL", "6F0C1C3A-0000-4000-8000-000000000001"},
                  {"TIMBRAFECH", day},
                  {"TIMBRAHORA", "10:11:12"}});
  add("CajaPago",
      {{"ALMACEN", "001"}, {"TIPODOC", "f"}, {"SERIE", "A"}, {"FOLIO", "000002"}, {"CONCEPTO", "03"}});

  const SalesRelation r = salesRelation(*tables, CutRange{day, day.addDays(1)}, TaxSummary(6),
                                        [](const std::string& key) { return "forma " + key; });
  std::vector<std::string> headers, fields;
  for (const auto& c : r.columns) {
    headers.push_back(c.header);
    fields.push_back(c.field);
  }
  EXPECT_EQ(headers, (std::vector<std::string>{"IVA-16.00", "Ret.ISR-1.25", "IVA-8.00", "Exento-0.00"}));
  EXPECT_EQ(fields, (std::vector<std::string>{"IVA1600", "RetISR125", "IVA800", "Exento000"}));
  ASSERT_EQ(r.rows.size(), 3u);
  const auto taxes = [&](size_t row) {
    std::vector<std::string> out;
    for (const auto& d : r.rows[row].impuestos) out.push_back(d.round(2).toString());
    return out;
  };
  EXPECT_EQ(taxes(0), (std::vector<std::string>{"160.00", "12.50", "0.00", "0.00"}));
  EXPECT_EQ(taxes(1), (std::vector<std::string>{"32.00", "0.00", "16.00", "0.00"}));
  EXPECT_EQ(taxes(2), (std::vector<std::string>{"0.00", "0.00", "0.00", "0.00"}));
  EXPECT_EQ(r.rows[0].folioFiscal, "6F0C1C3A-0000-4000-8000-000000000001");
  EXPECT_EQ(r.rows[0].horaTimbre, "10:11:12");
  EXPECT_EQ(r.rows[0].nombre, "CLIENTE 00010");
  EXPECT_EQ(r.rows[1].rfc, "XAXX010101000");
  EXPECT_EQ(r.rows[1].formaPago, "forma 03");
  EXPECT_EQ(r.rows[0].formaPago, "");
  EXPECT_EQ(r.rows[2].status, "C");
  EXPECT_EQ(r.rows[0].condicion, "Contado");
  // The summary is the sum of the rows' taxes, column by column.
  for (size_t c = 0; c < r.columns.size(); ++c) {
    core::Decimal sum;
    for (const auto& row : r.rows) sum += row.impuestos[c];
    EXPECT_EQ(sum, r.summary.entries()[c].impuesto) << r.columns[c].header;
  }
}

}  // namespace
}  // namespace noravik::analyses::testing
