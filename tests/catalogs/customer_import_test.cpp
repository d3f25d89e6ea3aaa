/*
 * Checks the customer rule helpers against fixed cases and the spreadsheet import of customers.
 * Each import test writes a workbook by running python3 with openpyxl, imports it through a clone
 * of Clientes whose order picks the matching column, then prints the table file with dbfread and
 * compares the text. In a header, "*" marks the key column and "<" marks the columns an update may
 * write.
 */
#include "catalogs/customer_import.h"

#include <gtest/gtest.h>

#include "catalogs/customer_rules.h"
#include "customer_fixture.h"

namespace cat = noravik::catalogs;
namespace nt = noravik::testing;
using noravik::core::Decimal;
using noravik::core::Value;

namespace {

TEST(CustomerRules, RfcAndEmailChecks) {
  struct {
    const char* rfc;
    bool valid;
  } rfcs[] = {{"XAXX010101000", true}, {"ABC010101AB1", true},     {"ÑAB&010101AB1", true}, {"ABCDE", false},
              {"A,C010101AB1", false}, {"XABC010101AB1 Y", false}, {"abc010101AB1", false}};
  // A failing case prints its RFC. Ñ and & pass, while a short RFC, a comma, trailing text and
  // lower case all fail.
  for (const auto& c : rfcs) EXPECT_EQ(cat::rfcStructureValid(c.rfc), c.valid) << c.rfc;
  EXPECT_EQ(cat::rfcCleaned("ABC-010101 AB1"), "ABC010101AB1");

  struct {
    const char* address;
    bool valid;
  } mails[] = {{"Ana@Example.COM", true}, {"ventas@norte.com.mx", true},
               {"a@b.museum", true},      {"a@bcom", false},
               {"a@b.c", false},          {"a b@x.mx", false}};
  // Per these cases, a domain needs a dot and a final label of two or more letters, and letter
  // case does not matter.
  for (const auto& c : mails) EXPECT_EQ(cat::emailValid(c.address), c.valid) << c.address;
  EXPECT_EQ(cat::emailsSplit("a@x.mx, ,b@y.mx,"), (std::vector<std::string>{"a@x.mx", "b@y.mx"}));
  // The ends are trimmed and each run of blanks, the CR LF included, becomes one space.
  EXPECT_EQ(cat::spacesCleaned("  AV.  JUÁREZ\r\n  123 "), "AV. JUÁREZ 123");
}

class CustomerImportTest : public nt::CustomerCompanyTest {
 protected:
  // A workbook written by python3-openpyxl: the header row, then the rows.
  std::filesystem::path workbook(const std::string& rows) {
    // The path is fixed, so each call overwrites the last workbook. rows is a Python list literal
    // spliced into the script, with the header row first.
    const auto file = dir / "clientes.xlsx";
    const std::string script =
        "import sys\nfrom openpyxl import Workbook\nwb = Workbook()\nws = wb.active\n"
        "for r in " +
        rows + ":\n    ws.append(r)\nwb.save(sys.argv[1])\n";
    const auto r = nt::runCommand({nt::systemPython(), "-c", script, file.string()});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return file;
  }
};

TEST_F(CustomerImportTest, ByRfcOnlyNewRfcsAreAddedWithTheNextFreeKeysAndTheBalanceStays) {
  auto clientes = open("Clientes");
  addCustomers(*clientes, {"000002"});
  ASSERT_TRUE(clientes->FastEdit());
  clientes->FieldPut("RFC", Value("AAA010101AAA"));
  clientes->FieldPut("SALDO", Value(Decimal(50)));
  clientes->FastUpdate();
  // Because the clone is ordered by RFC, the import matches sheet rows to customers by RFC.
  auto clone = clientes->Clone();
  clone->OrdSetFocus("RFC");
  const auto book = workbook(
      "[['RFC*', 'NOMBRE<', 'SALDO<'], ['AAA010101AAA', 'YA EXISTE', 999], ['BBB010101BBB', 'NUEVO UNO', "
      "10], "
      "['CCC010101CCC', 'NUEVO DOS', 20]]");
  cat::CustomerImportOptions options;
  options.lUpdate = true;
  const auto result = cat::importCustomers(*clone, book, options);
  EXPECT_EQ(result.appended, 2u);
  EXPECT_EQ(result.updated, 1u);
  const std::string rows =
      dbfread("Clientes",
              "for r in sorted(t, key=lambda r: r['CLAVE']):\n"
              "    print(r['CLAVE'].strip(), r['RFC'].strip(), r['NOMBRE'].strip(), r['STATUS'], "
              "r['SALDO'])\n");
  // The new RFCs take 000001, the gap below 000002, and then 000003. The marked SALDO never
  // reaches the table: 000002 keeps 50 and the new rows get 0. The installer's five-digit 00001
  // does not fill 000001, and it sorts last because '1' follows '0' at the fifth character.
  EXPECT_EQ(rows,
            "000001 BBB010101BBB NUEVO UNO A 0.0\n"
            "000002 AAA010101AAA YA EXISTE A 50.0\n"
            "000003 CCC010101CCC NUEVO DOS A 0.0\n"
            "00001 XAXX010101000 PUBLICO EN GENERAL A None\n");
}

TEST_F(CustomerImportTest, ByKeyTheKeyCellIsZeroFilledAndABadWorkbookSaysSo) {
  auto clone = open("Clientes")->Clone();
  clone->OrdSetFocus("Clave");
  // The numeric cell 15 becomes 000015 because the fixture sets six-digit customer keys.
  cat::importCustomers(*clone, workbook("[['CLAVE*', 'NOMBRE'], [15, 'QUINCE']]"), {});
  clone->OrdSetFocus("Clave");
  ASSERT_TRUE(clone->Seek(Value("000015")));
  EXPECT_EQ(clone->FieldGet("NOMBRE").asText().substr(0, 6), "QUINCE");
  // Without a mark, the key column is the one of the window's order.
  cat::importCustomers(*clone, workbook("[['Clave', 'Nombre'], [16, 'SIN MARCA']]"), {});
  clone->OrdSetFocus("Clave");
  EXPECT_TRUE(clone->Seek(Value("000016")));
  // With no marked column and no column named after the order, the import throws.
  EXPECT_THROW(cat::importCustomers(*clone, workbook("[['NOMBRE', 'CIUDAD'], ['SIN LLAVE', 'LEON']]"), {}),
               std::exception);
}

// "Modificar si existe": a sheet without marks updates every column but the key; one that marks columns
// with "<" updates only those and names the others. By RFC the customer's key never changes.
TEST_F(CustomerImportTest, AnUpdateWritesTheSheetsColumnsOrOnlyTheMarkedOnes) {
  auto clientes = open("Clientes");
  addCustomers(*clientes, {"000007"});
  ASSERT_TRUE(clientes->FastEdit());
  clientes->FieldPut("RFC", Value("AAA010101AAA"));
  clientes->FastUpdate();
  cat::CustomerImportOptions options;
  options.lUpdate = true;
  auto byRfc = clientes->Clone();
  byRfc->OrdSetFocus("RFC");
  auto result = cat::importCustomers(
      *byRfc,
      workbook(
          "[['RFC', 'CLAVE', 'NOMBRE', 'COLONIA'], ['AAA010101AAA', '999999', 'NUEVO NOMBRE', 'CENTRO']]"),
      options);
  EXPECT_EQ(result.updated, 1u);
  // Matching by RFC, CLAVE is reported as kept and 999999 is never written.
  EXPECT_EQ(result.keptColumns, std::vector<std::string>{"CLAVE"});
  result = cat::importCustomers(
      *byRfc, workbook("[['RFC*', 'NOMBRE', 'COLONIA<'], ['AAA010101AAA', 'OTRO NOMBRE', 'OBRERA']]"),
      options);
  // Only COLONIA is marked, so NOMBRE is reported as kept and left alone.
  EXPECT_EQ(result.keptColumns, std::vector<std::string>{"NOMBRE"});
  // In file order, the installer's customer comes first with an empty COLONIA. Then comes 000007,
  // with the name from the first import and the colonia from the second.
  EXPECT_EQ(
      dbfread("Clientes",
              "for r in t:\n    print(r['CLAVE'].strip(), r['NOMBRE'].strip(), r['COLONIA'].strip())\n"),
      "00001 PUBLICO EN GENERAL \n000007 NUEVO NOMBRE OBRERA\n");
}

}  // namespace
