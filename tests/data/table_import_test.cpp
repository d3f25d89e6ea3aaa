/*
 * Tests how a sheet is imported into a customers table. `SetUp` writes a dBase table holding two
 * customers, builds its indexes, opens it and wraps it in a `TableImport`. `check` turns a sheet
 * and a field-to-column mapping into a plan of accepted rows and refusals, each refusal with its
 * sheet row and reason, without writing. `append` then writes the plan's rows and re-checks keys
 * against what is stored by then. The last test covers how header texts become field names for a
 * column mapping.
 */
#include "data/table_import.h"

#include <gtest/gtest.h>

#include "data/index_catalogue.h"
#include "data/reindex_service.h"
#include "dataset_fixture.h"
#include "foundation/excel/append.h"
#include "platform/core/error.h"
#include "platform/sheet/workbook.h"

namespace noravik::data {
namespace {

using core::Decimal;
using core::Value;

// A customers table with the catalogue's tags and two customers, 00007 and A0001.
class TableImportTest : public testing::DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    // Field positions matter below: `setValue(0, …)` writes CLAVE and `setValue(2, …)` writes
    // STATUS, the two fields every seeded customer needs.
    auto t = dbf::Table::create(dir.path() / "Clientes.dbf", {{"CLAVE", 'C', 5, 0},
                                                              {"NOMBRE", 'C', 20, 0},
                                                              {"STATUS", 'C', 1, 0},
                                                              {"RFC", 'C', 13, 0},
                                                              {"LIMCREDITO", 'N', 8, 2},
                                                              {"CREDITO", 'L', 1, 0},
                                                              {"FECHAALTA", 'D', 8, 0},
                                                              {"NOTAS", 'M', 10, 0}});
    for (const char* key : {"00007", "A0001"}) {
      t->append();
      t->setValue(0, std::string(key));
      t->setValue(2, std::string("A"));
    }
    t->close();
    // The index is built before `open`, so the opened data set carries the "Clave" order that the
    // duplicate checks and the later `Seek` use.
    ASSERT_TRUE(MKREINDEX(*indexDefinition("Clientes"), dir.path()).ok());
    clientes = open("Clientes");
    import = std::make_unique<TableImport>(clientes, *importTable("Clientes"));
  }

  // A sheet whose row 1 is `header` and whose rows follow.
  static sheet::Sheet sheetOf(const std::vector<std::string>& header,
                              const std::vector<std::vector<Value>>& rows) {
    sheet::Sheet s("Hoja1");
    // Row 1 holds the header and columns are 1-based, so `header[0]` lands in column 1.
    for (size_t c = 0; c < header.size(); ++c) s.setValue(1, static_cast<int>(c) + 1, header[c]);
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c)
        if (!rows[r][c].isNil()) s.setValue(static_cast<int>(r) + 2, static_cast<int>(c) + 1, rows[r][c]);
    return s;
  }

  static std::vector<ImportMapping> byPosition(const std::vector<std::string>& fields) {
    std::vector<ImportMapping> m;
    // Field i is read from column i+1, matching the 1-based columns of `sheetOf`.
    for (size_t i = 0; i < fields.size(); ++i) m.push_back({fields[i], static_cast<int>(i) + 1});
    return m;
  }

  std::shared_ptr<TDBFDataSet> clientes;
  std::unique_ptr<TableImport> import;
};

TEST_F(TableImportTest, OffersFieldsThatAreNeitherLogicalNorDates) {
  std::vector<std::string> names;
  // CREDITO (L) and FECHAALTA (D) are absent from the expected list; the memo NOTAS is offered.
  for (const FieldInfo& f : importableFields(*clientes, import->table())) names.push_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"CLAVE", "NOMBRE", "STATUS", "RFC", "LIMCREDITO", "NOTAS"}));
  EXPECT_EQ(importTable("Productos")->excluded.size(), 21u);
}

TEST_F(TableImportTest, EveryFaultyRowIsRefusedWithItsReasonAndTheRestAppendedOnce) {
  const auto sheet = sheetOf({"Clave", "Nombre", "Limite", "Notas"},
                             {
                                 {Value(Decimal::fromText("123.0")), "O'Brien",
                                  Value(Decimal::fromText("1500.5")), "línea 1\r\nlínea 2"},
                                 {"7", "YA EXISTE", {}, {}},                              // 00007 is stored
                                 {"a0001", "MINÚSCULAS", {}, {}},                         // A0001 is stored
                                 {"  ", "SIN CLAVE", {}, {}},                             //
                                 {"123", "REPETIDA", {}, {}},                             // row 2 took 00123
                                 {"123456", "LARGA", {}, {}},                             // six digits
                                 {"B2", "NOMBRE DEMASIADO LARGO PARA EL CAMPO", {}, {}},  //
                                 {"B3", "MONTO", Value(Decimal::fromText("1234567.89")), {}},  // N 8,2
                                 {"B4", "NO NÚMERO", "mil", {}},                               //
                                 {"B5", "EMOJI 😀", {}, {}},                                    //
                                 {},                                                           // blank line
                                 {"b6", "Peña", "12", {}},
                             });
  // Data starts on sheet row 2, so the blank line is row 12 and "b6" is row 13; refusals carry
  // these sheet row numbers.
  const ImportPlan plan = import->check(sheet, byPosition({"CLAVE", "NOMBRE", "LIMCREDITO", "NOTAS"}));

  std::vector<std::pair<int, std::string>> refused;
  for (const auto& r : plan.refused) refused.emplace_back(r.row, r.reason);
  EXPECT_EQ(refused, (std::vector<std::pair<int, std::string>>{
                         {3, "la clave 00007 ya existe en la tabla"},
                         {4, "la clave A0001 ya existe en la tabla"},
                         {5, "la clave está vacía"},
                         {6, "la clave 00123 se repite (renglón 2)"},
                         {7, "la clave 123456 tiene más de 5 dígitos"},
                         {8, "el texto no cabe en 20 caracteres"},
                         {9, "el número no cabe en el campo (8,2)"},
                         {10, "no es un número"},
                         {11, "el texto tiene caracteres que la tabla no admite"},
                     }));
  // Only sheet rows 2 and 13 pass; the blank row 12 is neither refused nor planned.
  ASSERT_EQ(plan.rows.size(), 2u);

  EXPECT_EQ(import->append(plan), 2u);
  clientes->OrdSetFocus("Clave");
  // The key 123.0 was stored as "00123", zero-padded to the field's 5 characters.
  ASSERT_TRUE(clientes->Seek(Value("00123")));
  EXPECT_EQ(text(*clientes, "NOMBRE"), "O'BRIEN");
  EXPECT_EQ(clientes->FieldGet("LIMCREDITO").asNumber(), Decimal::fromText("1500.5"));
  EXPECT_EQ(clientes->FieldGet("NOTAS").asText(), "línea 1\r\nlínea 2");  // a memo keeps its text
  EXPECT_EQ(text(*clientes, "STATUS"), "A");                              // new customers are active
  // "b6" was upper-cased and is space-padded to 5 characters for the seek.
  ASSERT_TRUE(clientes->Seek(Value("B6   ")));
  EXPECT_EQ(text(*clientes, "NOMBRE"), "PEÑA");
  // 2 seeded customers + 2 appended = 4.
  EXPECT_EQ(clientes->RecCount(), 4u);

  // The same plan again: both keys are stored now, nothing is appended twice.
  std::vector<ImportRefusal> late;
  // Reusing a plan is caught at write time: keys already stored are reported through `late`
  // instead of being appended again.
  EXPECT_EQ(import->append(plan, &late), 0u);
  EXPECT_EQ(late.size(), 2u);
  EXPECT_EQ(clientes->RecCount(), 4u);
}

TEST_F(TableImportTest, NumbersInTextFieldsAndMissingKeyColumn) {
  // The RFC column holds the number 1234.0 in row 2 and the text "00123" in row 3.
  const auto sheet = sheetOf({"Clave", "RFC"}, {{"9", Value(Decimal::fromText("1234.0"))}, {"10", "00123"}});
  // A mapping without CLAVE is rejected, and so is one naming a field the table lacks.
  EXPECT_THROW(import->check(sheet, {{"RFC", 2}}), core::Error);
  EXPECT_THROW(import->check(sheet, {{"CLAVE", 1}, {"NOEXISTE", 2}}), core::Error);
  const ImportPlan plan = import->check(sheet, byPosition({"CLAVE", "RFC"}));
  ASSERT_EQ(plan.rows.size(), 2u);
  // `values` pairs a field name with its value; index 1 is RFC, whose number arrives as the text
  // "1234", with no decimals.
  EXPECT_EQ(plan.rows[0].values[1].second, Value("1234"));
  EXPECT_EQ(plan.rows[1].values[1].second, Value("00123"));
}

TEST_F(TableImportTest, AFailedAppendLeavesNoRow) {
  const auto sheet = sheetOf({"Clave", "Nombre"}, {{"20", "UNO"}, {"21", "DOS"}});
  ImportPlan plan = import->check(sheet, byPosition({"CLAVE", "NOMBRE"}));
  ASSERT_EQ(plan.rows.size(), 2u);
  // A field the table lacks makes the write of the second row fail after the first row was
  // written.
  plan.rows[1].values.emplace_back("NOEXISTE", Value("x"));  // the second row fails on write
  EXPECT_ANY_THROW(import->append(plan));
  // A fresh data set reads the file as stored; a count of 2 shows the first row was not kept
  // either.
  auto fresh = open("Clientes");
  EXPECT_EQ(fresh->RecCount(), 2u);
}

TEST(XlsHeaderColumns, MarksAreTakenOffInOrderAndEmptyHeadersSkipped) {
  sheet::Sheet s("Hoja1");
  s.setValue(1, 1, " Clave<* ");
  s.setValue(1, 2, "Nombre*<");
  s.setValue(1, 4, "RFC *");
  s.setValue(1, 5, Value(2024));
  std::vector<std::pair<std::string, int>> got;
  // Traced cases: " Clave<* " is trimmed, loses its trailing "*" and then its "<"; "Nombre*<"
  // loses only "<", as "*" is not at its end when checked. "RFC *" loses the "*" and the space
  // left before it. Empty column 3 is skipped, and the number 2024 becomes "2024".
  for (const auto& c : foundation::xlsHeaderColumns(s)) got.emplace_back(c.field, c.column);
  EXPECT_EQ(
      got, (std::vector<std::pair<std::string, int>>{{"Clave", 1}, {"Nombre*", 2}, {"RFC", 4}, {"2024", 5}}));
}

}  // namespace
}  // namespace noravik::data
