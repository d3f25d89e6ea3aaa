/*
 * Checks how a data set saves a row: buffered edits (AddNew/Edit then Update or Cancel), fast
 * edits (FastAddNew/FastEdit then FastUpdate) and writes under a plain record lock. Each test
 * opens data sets through the fixture, writes through one handle and reads back through a Clone or
 * a fresh read-only table. Refused saves are observed through the messages that acceptAll records.
 * The longest test pairs each edit style with each obstacle, then with a disk failure at each
 * write in turn, and compares every record image and memo with a snapshot taken before.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "dataset_fixture.h"
#include "file_backends.h"
#include "platform/dbf/errors.h"
#include "platform/dbf/lock_layout.h"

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
  // Counts OnPostSave calls, so the test can tell a normal Update from a quiet one.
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
  // The appended row becomes record 5, after the four fixture rows, and Update leaves it unlocked.
  EXPECT_EQ(ds->RecNo(), 5u);
  EXPECT_FALSE(ds->IsLocked(5));
  other->Goto(5);
  EXPECT_EQ(text(*other, "NOMBRE"), "DORA");

  ds->Goto(2);
  ASSERT_TRUE(ds->Edit());
  ds->FieldPut("NOMBRE", "BERTA");
  // Cancel drops the buffered name, so the field reads the stored "BETO" again.
  ds->Cancel();
  EXPECT_EQ(text(*ds, "NOMBRE"), "BETO");

  ASSERT_TRUE(ds->Edit());
  ds->FieldPut("NOMBRE", "BERTA");
  ASSERT_TRUE(ds->Update(true));  // quiet: no events
  // The count stays at 1 because the quiet save skipped OnPostSave, yet the clone still sees the
  // new name.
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
  // Update fails once the cursor is on another record, and the edit is closed; record 1 keeps
  // "ANA".
  EXPECT_FALSE(ds->Update());
  EXPECT_EQ(ds->editMode(), EditMode::None);
  ds->Goto(1);
  EXPECT_EQ(text(*ds, "NOMBRE"), "ANA");
  // The && short-circuits, so Goto(0) and the second Edit run only if the first Edit succeeds.
  EXPECT_FALSE(ds->Edit() && (ds->Goto(0), ds->Edit()));  // at the end there is no record to edit
}

TEST_F(DataSetEditTest, AValueThatDoesNotFitIsRefusedAndLeavesNoHalfWrittenRow) {
  auto answers = acceptAll();
  auto ds = open();
  ASSERT_TRUE(ds->AddNew());
  ds->FieldPut("CLAVE", "000009");
  ds->FieldPut("NOMBRE", "UN NOMBRE DEMASIADO LARGO");
  EXPECT_FALSE(ds->Update());
  // The refused append leaves the key count at the four original rows.
  EXPECT_EQ(ds->KeyCount(), 4u);  // the appended row did not stay visible
  ds->Goto(1);
  ASSERT_TRUE(ds->Edit());
  ds->FieldPut("SALDO", Decimal::fromText("123456789.00"));
  EXPECT_FALSE(ds->Update());
  // The refused balance leaves SALDO reading its stored 10.50.
  EXPECT_EQ(ds->FieldGet("SALDO").asNumber(), Decimal::fromText("10.50"));
  // One message for each refused save: the long name and the wide balance.
  ASSERT_EQ(answers.asked().size(), 2u);
  EXPECT_THAT(answers.asked()[0].text, HasSubstr("No se pudo grabar en CUENTAS"));
}

// A save that fails half-way (the memo lock or a commit of another station in the way, a value too
// wide, a disk that fills at any write) says so and leaves the row as it was, memo included: buffered
// and fast edits alike.
TEST_F(DataSetEditTest, AFailedSaveLeavesTheRowAsItWasEveryTime) {
  using noravik::dbf::RawFile;
  using noravik::testing::FaultBackend;
  // The rows are added below instead of through makeTable, because a Row has no memo field to
  // fill.
  makeTable("NOTAS",
            {{"CLAVE", 'C', 6, 0}, {"NOMBRE", 'C', 12, 0}, {"SALDO", 'N', 10, 2}, {"TEXTO", 'M', 0, 0}}, {});
  {
    // The exclusive handle closes at the end of the block, before any data set opens the table.
    auto t = noravik::dbf::Table::open(dir / "NOTAS.dbf", noravik::dbf::OpenMode::Exclusive);
    for (int i = 1; i <= 2; ++i) {
      t->append();
      t->setValue("CLAVE", Value("00000" + std::to_string(i)));
      t->setValue("NOMBRE", Value("NOMBRE " + std::to_string(i)));
      t->setValue("TEXTO", Value("texto " + std::to_string(i)));
    }
  }
  // A one-unit timeout makes a held lock end the save quickly.
  source->nTimeOut = 1;
  // Reads every record image and its memo through a fresh read-only open, so the result is what is
  // on disk.
  auto rows = [&] {
    auto t = noravik::dbf::Table::open(dir / "NOTAS.dbf", noravik::dbf::OpenMode::ReadOnly);
    std::string out;
    for (uint32_t r = 1; r <= t->recordCount(); ++r) {
      t->goTo(r);
      out += std::string(t->recordImage()) + "=" + t->value("TEXTO").asText() + "\n";
    }
    return out;
  };
  const std::string before = rows();
  // The raw bytes of both files let each case start from the same state.
  const std::string dbfBytes = noravik::testing::readFile(dir / "NOTAS.dbf");
  const std::string fptBytes = noravik::testing::readFile(dir / "NOTAS.fpt");
  auto restore = [&] {
    noravik::testing::writeFile(dir / "NOTAS.dbf", dbfBytes);
    noravik::testing::writeFile(dir / "NOTAS.fpt", fptBytes);
  };
  // Locks one byte through its own raw handle; the lock lasts as long as the returned pointer is
  // kept.
  auto holdByte = [&](const char* file, uint64_t byte) {
    auto f = std::make_shared<RawFile>(RawFile::open(dir / file, O_RDWR));
    EXPECT_TRUE(f->tryLock(byte, 1, true));
    return f;
  };
  // Edits row 2: the name, a longer memo, and a balance (too wide when asked).
  auto buffered = [&](TDBFDataSet& ds, bool tooWide) {
    ds.Goto(2);
    if (!ds.Edit()) return false;
    ds.FieldPut("NOMBRE", "OTRO");
    ds.FieldPut("TEXTO", std::string(300, 't'));
    ds.FieldPut("SALDO", Decimal::fromText(tooWide ? "123456789.00" : "5.00"));
    return ds.Update();
  };
  auto fast = [&](TDBFDataSet& ds, bool tooWide) {
    ds.Goto(2);
    // In fast mode FieldPut writes at once and can throw on a value that does not fit, which is
    // why this path needs try and Cancel.
    if (!ds.FastEdit()) return false;
    try {
      ds.FieldPut("NOMBRE", "OTRO");
      ds.FieldPut("TEXTO", std::string(300, 't'));
      ds.FieldPut("SALDO", Decimal::fromText(tooWide ? "123456789.00" : "5.00"));
    } catch (const noravik::core::Error&) {
      ds.Cancel();  // the edit is given up: nothing of it is written
      return false;
    }
    return ds.FastUpdate();
  };
  struct Edit {
    const char* name;
    std::function<bool(TDBFDataSet&, bool)> run;
  };
  // Each edit style meets each obstacle: a held memo lock, a held commit lock, or a balance too
  // wide.
  for (const Edit& e : {Edit{"edición con búfer", buffered}, Edit{"edición directa", fast}}) {
    for (const char* obstacle : {"memos", "confirmación", "ancho"}) {
      SCOPED_TRACE(std::string(e.name) + ", " + obstacle);
      auto answers = acceptAll();
      auto ds = open("NOTAS");
      std::shared_ptr<RawFile> held;
      if (std::string(obstacle) == "memos") held = holdByte("NOTAS.fpt", noravik::dbf::locks::kMemo);
      if (std::string(obstacle) == "confirmación") held = holdByte("NOTAS.dbf", noravik::dbf::locks::kCommit);
      // Only the "ancho" case asks for the too-wide balance.
      EXPECT_FALSE(e.run(*ds, std::string(obstacle) == "ancho"));
      ds->Goto(1);
      // Closing releases the data set before rows() reopens the file to compare.
      ds->Close();
      EXPECT_EQ(rows(), before);
      restore();
    }
    // A disk that fills at each write in turn: a save that says it failed changed nothing.
    int failures = 0;
    // n is the write that fails; the loop ends once a save no longer reaches write n.
    for (int n = 1; n < 40; ++n) {
      SCOPED_TRACE(std::string(e.name) + ", disco lleno en la escritura " + std::to_string(n));
      auto answers = acceptAll();
      restore();
      FaultBackend backend;
      bool saved = false;
      {
        noravik::testing::BackendScope scope(&backend);
        auto ds = open("NOTAS");
        // Armed after open, so opening the table is never the failing write.
        backend.arm(n, FaultBackend::Effect::Short);
        try {
          // A save that throws counts as a failed save, the same as one that returns false.
          saved = e.run(*ds, false);
        } catch (const noravik::core::Error&) {
          saved = false;
        }
        ds->Close();
      }
      if (!backend.hit()) break;
      // Only saves that report failure are checked; a reported success may have changed the row.
      if (!saved) {
        ++failures;
        EXPECT_EQ(rows(), before);
      }
    }
    // At least two write positions must produce a reported failure, so the save's own writes were
    // reached.
    EXPECT_GE(failures, 2);
    restore();
  }
  // A fast append puts its blank row in at once; given up after a value that does not fit, it stays
  // blank. A value refused alone leaves only its own field as it was.
  auto ds = open("NOTAS");
  // The blank row is appended as record 3 at once.
  ASSERT_TRUE(ds->FastAddNew());
  ds->FieldPut("NOMBRE", "NUEVO");
  // The refused balance throws, but the name written before it stays in the row.
  EXPECT_THROW(ds->FieldPut("SALDO", Decimal::fromText("123456789.00")), noravik::core::Error);
  EXPECT_EQ(text(*ds, "NOMBRE"), "NUEVO");
  ds->Cancel();
  // Cancel releases the lock on the new row, which stays in the file.
  EXPECT_FALSE(ds->IsLocked(3));
  ds->Close();
  // The delete-flag byte and the field widths as counted here give 1 + 6 + 12 + 10 + 10 = 39
  // spaces, then "=" and an empty memo.
  const std::string blank = " " + std::string(6 + 12 + 10 + 10, ' ') + "=\n";
  EXPECT_EQ(rows(), before + blank);
}

// Fast edits hold the record lock while open, and FastUpdate writes the row and releases the lock.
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
  // With no edit open and no record lock, FieldPut throws.
  EXPECT_THROW(ds->FieldPut("NOMBRE", "SIN BLOQUEO"), noravik::dbf::DbfError);
  ASSERT_TRUE(ds->RecLock());
  ds->FieldPut("NOMBRE", "CON BLOQUEO");
  ds->RecUnLock();
  // The clone is opened after the write and unlock, and it reads the stored name.
  auto other = ds->Clone();
  EXPECT_EQ(text(*other, "NOMBRE"), "CON BLOQUEO");
}

TEST_F(DataSetEditTest, ReadOnlyDataSetsRefuseEveryEdit) {
  auto ds = TDBFDataSet::make(source, "CUENTAS");
  // Read-only is set before Create opens the table.
  ds->lReadOnly = true;
  ds->Create(true);
  EXPECT_FALSE(ds->AddNew());
  EXPECT_FALSE(ds->Edit());
  EXPECT_FALSE(ds->FastAddNew());
  EXPECT_FALSE(ds->FastEdit());
  EXPECT_FALSE(ds->Delete());
}

}  // namespace
