/*
 * Exercises the customer lookup helpers on the receivables fixture's tables. They name a customer
 * for a document, search keys by name, split mail lists, format credit, and keep the yearly and
 * monthly purchase totals. SetUp gives customer 00012 a name, a messy mail list and a credit
 * limit. It also adds a counter sale F A-000007 with a typed buyer name.
 */
#include "catalogs/customer_lookups.h"

#include <gtest/gtest.h>

#include "receivables_fixture.h"

namespace noravik::catalogs {
namespace {

using core::Date;
using data::numberField;
using sales::testing::dec;

class CustomerLookups : public testing::ReceivablesTest {
 protected:
  void SetUp() override {
    ReceivablesTest::SetUp();
    customer("00012", true, 30);
    customer("00013", false, 0);
    data::TDBFDataSet& c = cliente("00012");
    c.Edit();
    c.FieldPut("NOMBRE", std::string("Constructora Núñez"));
    // The list holds blanks, an empty entry and a repeated address, and CLIENTECORREOS is expected
    // to return each address once.
    c.FieldPut("CORREOS", std::string(" a@x.mx, ,b@y.mx,a@x.mx "));
    c.FieldPut("LIMCREDITO", dec("15000"));
    c.Update(true);
    foundation::ZSETAPPDATA("cAlmacenClave", "");
    add("Mostrado", {{"TIPO", "F"}, {"SERIE", "A"}, {"FOLIO", "000007"}, {"NOMBRE", "Juana Pérez López"}});
  }
};

TEST_F(CustomerLookups, ClienteSeekNamesAndLeavesTheCallersDataSetsAsTheyWere) {
  data::TDBFDataSet& clientes = *tables.at("Clientes");
  data::TDBFDataSet& mostrado = *tables.at("Mostrado");
  // This sets an order, a scope and a current row, which the lookup must leave unchanged after
  // every case.
  clientes.OrdSetFocus("Nombre", {}, false);
  clientes.SetScope(core::Value("CLIENTE"), core::Value("CLIENTE"));
  clientes.GoTop();
  const uint32_t row = clientes.RecNo();
  struct Case {
    const char* key;
    bool withKey;
    const char* kind;
    const char* serieFolio;
    int width;
    std::string expected;
  };
  // The series is padded to ten characters before the folio. Only 00001, the counter customer,
  // takes the name typed on the Mostrado row. Width 5 cuts that name to Juana, and a folio with no
  // row falls back to the catalog name.
  const Case cases[] = {
      {"00012", true, "", "", 0, "00012-Constructora Núñez"},
      {"00012", false, "F", "A         000007", 0, "Constructora Núñez"},  // not the counter customer
      {"99999", true, "", "", 0, "99999-"},
      {"99999", false, "", "", 0, ""},
      {"00001", false, "F", "A         000007", 0, "Juana Pérez López"},
      {"00001", true, "F", "A         000007", 5, "00001-Juana"},
      {"00001", false, "F", "A         000099", 0, "PUBLICO EN GENERAL"},  // no name typed
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CLIENTE_SEEK(clientes, &mostrado, c.key, c.withKey, c.kind, c.serieFolio, c.width), c.expected)
        << c.key << " " << c.serieFolio;
    EXPECT_EQ(clientes.OrdSetFocus(), "Nombre");
    EXPECT_TRUE(clientes.IsScope());
    EXPECT_EQ(clientes.RecNo(), row);
  }
}

TEST_F(CustomerLookups, KeyListsMailListsAndGridTexts) {
  data::TDBFDataSet& clientes = *tables.at("Clientes");
  EXPECT_EQ(NOMBRECLAVESLISTA(clientes, "cliente"), "00013");
  EXPECT_EQ(NOMBRECLAVESLISTA(clientes, "NÚÑ"), "00012");
  EXPECT_EQ(NOMBRECLAVESLISTA(clientes, "zzz"), "");
  EXPECT_EQ(NOMBRECLAVESLISTA(clientes, "12"), "00012");
  cliente("00012");
  EXPECT_EQ(CLIENTECORREOS(clientes), (std::vector<std::string>{"a@x.mx", "b@y.mx"}));
  // The limit is right-aligned in fourteen characters, followed by the 30 days after a slash.
  // 00013 shows Sin Autorizar instead.
  EXPECT_EQ(CREDITOS(clientes), "     15,000.00\n/     30");
  cliente("00013");
  EXPECT_TRUE(CLIENTECORREOS(clientes).empty());
  EXPECT_EQ(CREDITOS(clientes), "Sin Autorizar");
  EXPECT_FALSE(ARTI_SEEK("ABC").has_value());
}

TEST_F(CustomerLookups, PurchaseAccumulatorsFollowYearAndMonthTogether) {
  data::TDBFDataSet& meses = *tables.at("CliexMes");
  data::TDBFDataSet& clientes = *tables.at("Clientes");
  struct Step {
    Date fecha;
    const char* amount;
    const char* condicion;
    bool add;
    const char* anual;
    const char* mensual;
  };
  // Trace: November's 100 goes to MENSUAL, and December moves it into ANUAL. The January sale
  // resets the year, so ANUAL is 0 and December's 30 is dropped. A removal dated in the closed
  // year changes neither total.
  const Step steps[] = {
      {Date(2025, 11, 5), "100", "R", true, "0", "100"},
      {Date(2025, 12, 1), "50", "C", true, "100", "50"},   // a later month moves November into the year
      {Date(2025, 12, 9), "20", "R", false, "100", "30"},  // a removal subtracts
      {Date(2026, 1, 3), "10", "R", true, "0", "10"},      // January starts a new year: December is not kept
      {Date(2025, 12, 15), "30", "C", false, "0", "10"},   // a closed year's sale leaves the new year alone
      {Date(2026, 1, 20), "5", "R", false, "0", "5"},
  };
  for (const Step& s : steps) {
    cliente("00012");
    PROVCLIEXCV(meses, clientes, "00012", dec(s.amount), s.condicion, s.fecha, s.add);
    cliente("00012");
    EXPECT_EQ(numberField(clientes, "ANUAL"), dec(s.anual)) << s.fecha.toString();
    EXPECT_EQ(numberField(clientes, "MENSUAL"), dec(s.mensual)) << s.fecha.toString();
  }
  // Only additions move the last purchase date, so the January 20 removal leaves it at January 3.
  EXPECT_EQ(data::dateField(cliente("00012"), "ULTFCOMPRA"), Date(2026, 1, 3));
  // The month rows: December 2025 holds the cash 50 and the credit -20, then the -30 cash.
  meses.OrdSetFocus("Clave", {}, false);
  // A month key is the customer key followed by year and month. December's cash is 50 - 30 = 20,
  // and its credit row holds the -20 removal.
  ASSERT_TRUE(meses.Seek(core::Value(std::string("00012202512"))));
  EXPECT_EQ(numberField(meses, "CONTADO"), dec("20"));
  EXPECT_EQ(numberField(meses, "CREDITO"), dec("-20"));
  ASSERT_TRUE(meses.Seek(core::Value(std::string("00012202601"))));
  EXPECT_EQ(numberField(meses, "CREDITO"), dec("5"));

  // An invoice cancelled in the month of the last purchase.
  CLIERESTAVENTA(cliente("00012"), dec("5"), "R", Date(2026, 1, 20));
  // Cancelling 5 in the month of the last purchase takes MENSUAL from 5 to 0.
  EXPECT_EQ(numberField(cliente("00012"), "MENSUAL"), dec("0"));
}

}  // namespace
}  // namespace noravik::catalogs
