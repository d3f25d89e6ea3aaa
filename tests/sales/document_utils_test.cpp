/*
 * Tests the sales document helpers: the date tabs built over the invoices table, the current
 * series read from the parameters, and the payment-form list read from the cash-payment table.
 * DocumentUtils keeps the opened Facturas table in a field. addInvoice appends one dated row, and
 * captions reduces each TABINDEXS result to its captions.
 */
#include "sales/document_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/expr/syntax.h"
#include "sales_testing.h"

namespace noravik::sales {
namespace {

using core::Date;
using core::Value;
using testing::dec;

class DocumentUtils : public testing::CompanyTest {
 protected:
  void addInvoice(const Date& date, const char* folio) {
    // Each row opened with FastAddNew is closed by FastUpdate before the next one is added.
    ASSERT_TRUE(facturas->FastAddNew());
    facturas->FieldPut("SERIE", std::string("A"));
    facturas->FieldPut("FOLIO", std::string(folio));
    facturas->FieldPut("FECHA", date);
    facturas->FastUpdate();
  }
  std::vector<std::string> captions(const Date& working) {
    std::vector<std::string> out;
    for (const DateTab& t : TABINDEXS(*facturas, working)) out.push_back(t.caption);
    return out;
  }
  // Null until a test opens the table; addInvoice and captions both need it set first.
  std::shared_ptr<data::TDBFDataSet> facturas;
};

TEST_F(DocumentUtils, DateTabsListTheDaysMonthsAndYearsThatHaveDocuments) {
  facturas = open("Facturas");
  addInvoice(Date(2024, 3, 10), "1");
  addInvoice(Date(2024, 3, 14), "2");
  addInvoice(Date(2024, 2, 3), "3");
  addInvoice(Date(2023, 7, 1), "4");
  addInvoice(Date(2021, 5, 5), "5");  // 2022 has none: the years stop there
  facturas->OrdSetFocus("Folios");
  facturas->GoBottom();
  // Kept so the test can show that building the tabs leaves the table on the same row.
  const uint32_t here = facturas->RecNo();

  EXPECT_EQ(captions(Date(2024, 3, 15)),
            (std::vector<std::string>{"Todos", "Hoy", "14", "10", "Marzo", "Febrero", "2024", "2023"}));
  // On January 1 no earlier day or month in the period has invoices, so only the years follow
  // "Hoy".
  EXPECT_EQ(captions(Date(2024, 1, 1)), (std::vector<std::string>{"Todos", "Hoy", "2024", "2023"}));
  EXPECT_EQ(facturas->OrdSetFocus(), "Folios");  // the register's order and row are kept
  EXPECT_EQ(facturas->RecNo(), here);

  const std::vector<DateTab> tabs = TABINDEXS(*facturas, Date(2024, 3, 15));
  // The first tab carries the order that was active when the tabs were built.
  EXPECT_EQ(tabs[0].tag, "Folios");
  EXPECT_EQ(tabs[2].picture, 3);
  // A day tab filters on the date's DtoS text equal to that day.
  EXPECT_EQ(expr::toSource(*tabs[2].filter), "DtoS(Fecha) == \"20240314\"");
  EXPECT_EQ(tabs[6].scope, Value("2024"));
  // The month filter, applied, shows that month's documents.
  facturas->OrdSetFocus(tabs[5].tag);
  facturas->SetFilter(tabs[5].filter);
  std::vector<std::string> folios;
  for (facturas->GoTop(); !facturas->Eof(); facturas->Skip())
    folios.push_back(facturas->FieldGet("FOLIO").asText());
  ASSERT_EQ(folios.size(), 1u);
  // Only the first character is compared, so any padding or suffix on the stored folio does not
  // matter.
  EXPECT_EQ(folios[0].substr(0, 1), "3");
}

TEST_F(DocumentUtils, CurrentSeriesAndPaymentForms) {
  auto params = open("Params");
  ASSERT_TRUE(params->FastAddNew());
  params->FieldPut("SERIE", std::string("FAC"));
  params->FastUpdate();
  // Reads SERIE from the parameters row; here the second argument is null.
  EXPECT_EQ(SERIEACTUAL(*params, nullptr), "FAC");

  auto caja = open("CajaPago");
  const auto name = [](const std::string& key) { return key == "01" ? "Efectivo" : "Tarjeta de crédito"; };
  // With no payments recorded there is still one row. For CFDV4.0 its form is a blank, and for
  // CFDV2 it is "99".
  EXPECT_EQ(AFORMASPAGO(*caja, "CFDV4.0", name)[0].forma, " ");
  EXPECT_EQ(AFORMASPAGO(*caja, "CFDV2", name)[0].forma, "99");
  for (auto [key, amount, account] : {std::tuple{"01", "100", ""}, std::tuple{"04", "250.50", "4321"}}) {
    ASSERT_TRUE(caja->FastAddNew());
    caja->FieldPut("CONCEPTO", std::string(key));
    caja->FieldPut("MONTO", dec(amount));
    caja->FieldPut("DOCUMENTO", std::string(account));
    caja->FastUpdate();
  }
  const auto pagos = AFORMASPAGO(*caja, "CFDV4.0", name);
  ASSERT_EQ(pagos.size(), 2u);
  // The card payment comes first. Its form joins the concept key to the name the lambda gives, and
  // its account comes from DOCUMENTO.
  EXPECT_EQ(pagos[0].forma, "04 Tarjeta de crédito");
  EXPECT_EQ(pagos[0].cuenta, "4321");
  EXPECT_EQ(pagos[1].monto, dec("100"));
}

}  // namespace
}  // namespace noravik::sales
