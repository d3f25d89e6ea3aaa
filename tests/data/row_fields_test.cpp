#include "data/row_fields.h"

#include <gtest/gtest.h>

#include "dataset_fixture.h"

namespace {

using namespace noravik::data;
using noravik::core::Date;
using noravik::core::Decimal;
using noravik::core::Value;
using noravik::data::testing::DataSetTest;

class FieldReaderTest : public DataSetTest {
 protected:
  void SetUp() override {
    DataSetTest::SetUp();
    auto t = noravik::dbf::Table::create(dir.path() / "MOVS.dbf", {{"CLAVE", 'C', 6, 0},
                                                                   {"NOMBRE", 'C', 14, 0},
                                                                   {"MONTO", 'N', 12, 2},
                                                                   {"FECHA", 'D', 8, 0},
                                                                   {"PAGADO", 'L', 1, 0},
                                                                   {"NOTA", 'M', 10, 0}});
    const auto row = [&](const char* clave, const char* nombre, const char* monto, Date fecha, bool pagado,
                         const char* nota) {
      t->append();
      t->setValue(0, std::string(clave));
      t->setValue(1, std::string(nombre));
      t->setValue(2, Decimal::fromText(monto));
      t->setValue(3, fecha);
      t->setValue(4, pagado);
      t->setValue(5, std::string(nota));
      t->flushRecord();
    };
    row("A1", "Peña Núñez", "-1234.56", Date(2026, 2, 28), true, "pagó en efectivo");
    row("", "", "0", Date(), false, "");
    row("B2  x", "ABC", "7", Date(2026, 12, 31), false, "x");
    t->close();
  }
};

// Every kind of field, on rows with accented, blank and inner-blank texts, reads as the row-field
// functions read it; so do a missing field and a field read as another type.
TEST_F(FieldReaderTest, ReadsEveryRowAsTheFieldFunctionsDo) {
  auto ds = open("MOVS");
  const char* const names[] = {"CLAVE", "nombre", "MONTO", "FECHA", "PAGADO", "NOTA", "NOEXISTE"};
  const FieldReader f(*ds, {"CLAVE", "nombre", "MONTO", "FECHA", "PAGADO", "NOTA", "NOEXISTE"});
  int rows = 0;
  for (ds->GoTop(); !ds->Eof(); ds->Skip(), ++rows) {
    for (size_t k = 0; k < std::size(names); ++k) {
      SCOPED_TRACE(std::string(names[k]) + " row " + std::to_string(ds->RecNo()));
      EXPECT_EQ(f.stored(k), storedText(*ds, names[k]));
      EXPECT_EQ(f.text(k), textField(*ds, names[k]));
      EXPECT_EQ(f.number(k), numberField(*ds, names[k]));
      EXPECT_EQ(f.date(k), dateField(*ds, names[k]));
      EXPECT_EQ(f.logical(k), logicalField(*ds, names[k]));
    }
  }
  EXPECT_EQ(rows, 3);
  ds->Goto(1);
  EXPECT_EQ(f.text(1), "Peña Núñez");
  EXPECT_EQ(f.number(2), Decimal::fromText("-1234.56"));
  EXPECT_TRUE(f.textIs(0, "A1"));
  EXPECT_FALSE(f.textIs(0, "A"));
  EXPECT_TRUE(f.textIs(6, ""));  // a missing field reads empty
  ds->Goto(3);
  EXPECT_EQ(f.stored(0), "B2  x ");
  EXPECT_TRUE(f.textIs(0, "B2  x"));
  EXPECT_EQ(f.text(5), "x");  // a memo, through the data set
}

// A calculated field hides the stored one of its name, and a buffered edit is read from its buffer,
// as FieldGet answers them.
TEST_F(FieldReaderTest, CalculatedFieldsAndEditBuffersReadAsFieldGetAnswers) {
  auto ds = open("MOVS");
  ds->AddUserField("MONTO", [](TDBFDataSet&) { return Value(Decimal(99)); });
  const FieldReader f(*ds, {"MONTO", "NOMBRE"});
  ds->Goto(3);
  EXPECT_EQ(f.number(0), Decimal(99));
  ASSERT_TRUE(ds->Edit());
  ds->FieldPut("NOMBRE", "Otro");
  EXPECT_EQ(f.text(1), "Otro");
  EXPECT_TRUE(f.textIs(1, "Otro"));
  ds->Cancel();
  EXPECT_EQ(f.text(1), "ABC");
}

}  // namespace
