#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "platform/dbf/errors.h"

namespace {

using namespace noravik::data;
using noravik::core::Decimal;
using noravik::core::Value;
using noravik::data::testing::acceptAll;
using noravik::data::testing::DataSetTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class DataSetEditTest : public DataSetTest {};

TEST_F(DataSetEditTest, BufferedEditsWriteOnUpdateAndCancelDropsThem) {
  auto ds = open();
  auto other = ds->Clone();
  int saved = 0;
  ds->OnPostSave = [&](TDBFDataSet&) { ++saved; };

  ASSERT_TRUE(ds->AddNew());
  EXPECT_EQ(ds->editMode(), EditMode::Buffered);
  EXPECT_FALSE(ds->Edit());  // already in edit mode
  ds->FieldPut("CLAVE", "000005");
  ds->FieldPut("NOMBRE", "DORA");
  ds->FieldPut("SALDO", Decimal::fromText("5.5"));
  EXPECT_EQ(ds->RecCount(), 4u);  // nothing written yet
  ASSERT_TRUE(ds->Update());
  EXPECT_EQ(saved, 1);
  EXPECT_EQ(ds->RecNo(), 5u);
  EXPECT_FALSE(ds->IsLocked(5));
  other->Goto(5);
  EXPECT_EQ(text(*other, "NOMBRE"), "DORA");

  ds->Goto(2);
  ASSERT_TRUE(ds->Edit());
  ds->FieldPut("NOMBRE", "BERTA");
  ds->Cancel();
  EXPECT_EQ(text(*ds, "NOMBRE"), "BETO");

  ASSERT_TRUE(ds->Edit());
  ds->FieldPut("NOMBRE", "BERTA");
  ASSERT_TRUE(ds->Update(true));  // quiet: no events
  EXPECT_EQ(saved, 1);
  other->Goto(2);
  EXPECT_EQ(text(*other, "NOMBRE"), "BERTA");
  EXPECT_FALSE(ds->Update());  // no edit open
}

TEST_F(DataSetEditTest, UpdateRefusesWhenTheCursorLeftTheEditedRecord) {
  auto ds = open();
  ds->Goto(1);
  ASSERT_TRUE(ds->Edit());
  ds->FieldPut("NOMBRE", "OTRA");
  ds->Goto(2);
  EXPECT_FALSE(ds->Update());
  EXPECT_EQ(ds->editMode(), EditMode::None);
  ds->Goto(1);
  EXPECT_EQ(text(*ds, "NOMBRE"), "ANA");
  EXPECT_FALSE(ds->Edit() && (ds->Goto(0), ds->Edit()));  // at the end there is no record to edit
}

TEST_F(DataSetEditTest, AValueThatDoesNotFitIsRefusedAndLeavesNoHalfWrittenRow) {
  auto answers = acceptAll();
  auto ds = open();
  ASSERT_TRUE(ds->AddNew());
  ds->FieldPut("CLAVE", "000009");
  ds->FieldPut("NOMBRE", "UN NOMBRE DEMASIADO LARGO");
  EXPECT_FALSE(ds->Update());
  EXPECT_EQ(ds->KeyCount(), 4u);  // the appended row did not stay visible
  ds->Goto(1);
  ASSERT_TRUE(ds->Edit());
  ds->FieldPut("SALDO", Decimal::fromText("123456789.00"));
  EXPECT_FALSE(ds->Update());
  EXPECT_EQ(ds->FieldGet("SALDO").asNumber(), Decimal::fromText("10.50"));
  ASSERT_EQ(answers.asked().size(), 2u);
  EXPECT_THAT(answers.asked()[0].text, HasSubstr("No se pudo grabar en CUENTAS"));
}

TEST_F(DataSetEditTest, FastEditsWriteAtOnceUnderTheRecordLock) {
  auto ds = open();
  auto other = ds->Clone();
  ASSERT_TRUE(ds->FastAddNew());
  EXPECT_TRUE(ds->IsLocked());
  ds->FieldPut("NOMBRE", "EVA");
  ASSERT_TRUE(ds->FastUpdate());
  EXPECT_FALSE(ds->IsLocked(5));
  other->Goto(5);
  EXPECT_EQ(text(*other, "NOMBRE"), "EVA");

  ds->Goto(1);
  ASSERT_TRUE(ds->FastEdit());
  ds->FieldPut("SALDO", Decimal(7));
  ASSERT_TRUE(ds->FastUpdate());
  other->Goto(1);
  EXPECT_EQ(other->FieldGet("SALDO").asNumber(), Decimal(7));
}

TEST_F(DataSetEditTest, AWriteOutsideAnEditNeedsTheRecordLock) {
  auto ds = open();
  EXPECT_THROW(ds->FieldPut("NOMBRE", "SIN BLOQUEO"), noravik::dbf::DbfError);
  ASSERT_TRUE(ds->RecLock());
  ds->FieldPut("NOMBRE", "CON BLOQUEO");
  ds->RecUnLock();
  auto other = ds->Clone();
  EXPECT_EQ(text(*other, "NOMBRE"), "CON BLOQUEO");
}

TEST_F(DataSetEditTest, ReadOnlyDataSetsRefuseEveryEdit) {
  auto ds = TDBFDataSet::make(source, "CUENTAS");
  ds->lReadOnly = true;
  ds->Create(true);
  EXPECT_FALSE(ds->AddNew());
  EXPECT_FALSE(ds->Edit());
  EXPECT_FALSE(ds->FastAddNew());
  EXPECT_FALSE(ds->FastEdit());
  EXPECT_FALSE(ds->Delete());
}

}  // namespace
