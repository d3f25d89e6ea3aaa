/*
 * Tests AppendFromXLS, which imports the rows of an xlsx workbook into a DBF data set. A header
 * ending in "*" marks the key column and one ending in "<" marks a column that may be overwritten
 * on update. The fixture builds a one-sheet workbook, opens the data set ordered by a CLAVE tag,
 * and pads keys to six characters through bKey. Any message box during an import fails the test:
 * what could not be stored is reported in the result's counts and skipped cells.
 */
#include "data/dataset_append_xls.h"

#include <gtest/gtest.h>

#include "dataset_fixture.h"
#include "platform/core/error.h"
#include "platform/sheet/workbook.h"

namespace {

using namespace noravik::data;
using noravik::core::Decimal;
using noravik::core::Value;
using noravik::data::testing::DataSetTest;

class AppendFromXlsTest : public DataSetTest {
 protected:
  // Writes a workbook whose first row is `header` and whose other rows are `rows`.
  std::filesystem::path book(const std::vector<std::string>& header,
                             const std::vector<std::vector<Value>>& rows) {
    // Header goes in row 1 and data from row 2; sheet rows and columns are 1-based.
    noravik::sheet::Workbook wb;
    auto& sheet = wb.addSheet("Datos");
    for (size_t c = 0; c < header.size(); ++c) sheet.setValue(1, static_cast<int>(c) + 1, header[c]);
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c)
        sheet.setValue(static_cast<int>(r) + 2, static_cast<int>(c) + 1, rows[r][c]);
    auto path = dir.path() / "importar.xlsx";
    noravik::sheet::writeXlsx(wb, path);
    return path;
  }

  // Adds a CLAVE tag and gives it focus, so the Seek calls in the tests find rows by key.
  std::shared_ptr<TDBFDataSet> byKey() {
    auto ds = open();
    ds->AddTag("CLAVE", "CLAVE");
    ds->OrdSetFocus("CLAVE");
    return ds;
  }

  // Expects keys of at most six characters.
  static std::string pad6(const std::string& k) { return k + std::string(6 - k.size(), ' '); }

  // An import shows no message box: what it could not store comes back in its result.
  noravik::foundation::ScopedMsgAnswers noMessages =
      noravik::foundation::ScopedMsgAnswers::answering([](const noravik::foundation::MsgRequest& m) {
        // Records a failure, then answers with button 1 so the import can go on.
        ADD_FAILURE() << "message: " << m.text;
        return noravik::foundation::MsgAnswer{1, {}};
      });
};

TEST_F(AppendFromXlsTest, AppendsNewKeysUpdatesMarkedColumnsAndKeepsEveryCharacter) {
  auto path = book({"CLAVE*", "NOMBRE<", "SALDO", "ACTIVO"},
                   {{"000002", "Beto 'B'", Value(Decimal::fromText("99.99")), false},
                    {"000007", "O'Neil", Value(Decimal::fromText("12.5")), true},
                    {"", "sin clave", Value(1), true}});
  auto ds = byKey();
  AppendXlsOptions opts;
  opts.lUpdate = true;
  opts.bKey = pad6;
  std::vector<std::string> seenHeaders;
  int posted = 0;
  opts.OnPostAppendXLS = [&](TDBFDataSet&, const std::vector<std::string>& h, const std::vector<Value>&) {
    seenHeaders = h;
    ++posted;
  };
  // 000002 exists and is updated, 000007 is new and appended, and the blank key is skipped; the
  // post hook runs once for each stored row and sees the headers without their markers.
  AppendXlsResult r = AppendFromXLS(*ds, path, opts);
  EXPECT_EQ(r.appended, 1u);
  EXPECT_EQ(r.updated, 1u);
  EXPECT_EQ(r.skippedRows, 1u);  // the row without a key
  EXPECT_EQ(posted, 2);
  EXPECT_EQ(seenHeaders, (std::vector<std::string>{"CLAVE", "NOMBRE", "SALDO", "ACTIVO"}));

  ASSERT_TRUE(ds->Seek(Value("000002")));
  EXPECT_EQ(text(*ds, "NOMBRE"), "Beto 'B'");                            // "<" column overwritten as is
  // SALDO has no "<", so the update keeps the value already in the table.
  EXPECT_EQ(ds->FieldGet("SALDO").asNumber(), Decimal::fromText("20"));  // not marked: kept
  ASSERT_TRUE(ds->Seek(Value("000007")));
  EXPECT_EQ(text(*ds, "NOMBRE"), "O'Neil");
  EXPECT_EQ(ds->FieldGet("SALDO").asNumber(), Decimal::fromText("12.5"));
  EXPECT_TRUE(ds->FieldGet("ACTIVO").asLogical());
}

TEST_F(AppendFromXlsTest, KeptFieldsAreWrittenNeitherInNewRowsNorInOldOnes) {
  auto path = book({"CLAVE*", "NOMBRE<", "SALDO<"}, {{"000002", "BETO", Value(Decimal::fromText("99.99"))},
                                                     {"000008", "OCHO", Value(Decimal::fromText("12.5"))}});
  auto ds = byKey();
  AppendXlsOptions opts;
  opts.lUpdate = true;
  opts.bKey = pad6;
  // The kept field is named in lower case and still matches SALDO; it is left out of the update
  // and out of the new row, which gets a zero balance instead of 12.5.
  opts.aKeepFields = {"saldo"};
  AppendXlsResult r = AppendFromXLS(*ds, path, opts);
  EXPECT_EQ(r.appended + r.updated, 2u);
  ASSERT_TRUE(ds->Seek(Value("000002")));
  EXPECT_EQ(text(*ds, "NOMBRE"), "BETO");
  EXPECT_EQ(ds->FieldGet("SALDO").asNumber(), Decimal::fromText("20"));
  ASSERT_TRUE(ds->Seek(Value("000008")));
  EXPECT_EQ(ds->FieldGet("SALDO").asNumber(), Decimal());
}

TEST_F(AppendFromXlsTest, ExistingKeysAreSkippedWithoutUpdateAndUpperCaseApplies) {
  // Without lUpdate the existing 000001 is skipped and keeps ANA; lUpper turns ñandú into ÑANDÚ.
  auto path = book({"CLAVE*", "NOMBRE"}, {{"000001", "nueva ana"}, {"000009", "ñandú"}});
  auto ds = byKey();
  AppendXlsOptions opts;
  opts.lUpper = true;
  opts.bKey = pad6;
  AppendXlsResult r = AppendFromXLS(*ds, path, opts);
  EXPECT_EQ(r.appended, 1u);
  EXPECT_EQ(r.skippedRows, 1u);
  ASSERT_TRUE(ds->Seek(Value("000001")));
  EXPECT_EQ(text(*ds, "NOMBRE"), "ANA");
  ASSERT_TRUE(ds->Seek(Value("000009")));
  EXPECT_EQ(text(*ds, "NOMBRE"), "ÑANDÚ");
}

TEST_F(AppendFromXlsTest, ATooWideValueIsReportedNotCut) {
  // Both the name and the number exceed their field widths: each becomes a skipped cell, and the
  // row is still appended with those fields blank.
  auto path = book({"CLAVE*", "NOMBRE", "SALDO"},
                   {{"000010", "UN NOMBRE DEMASIADO LARGO", Value(Decimal::fromText("123456789.5"))}});
  auto ds = byKey();
  AppendXlsOptions opts;
  opts.bKey = pad6;
  AppendXlsResult r = AppendFromXLS(*ds, path, opts);
  EXPECT_EQ(r.appended, 1u);
  EXPECT_EQ(r.skippedCells.size(), 2u);
  ASSERT_TRUE(ds->Seek(Value("000010")));
  EXPECT_EQ(text(*ds, "NOMBRE"), "");
}

TEST_F(AppendFromXlsTest, WithoutAKeyColumnNothingIsImported) {
  auto path = book({"CLAVE", "NOMBRE"}, {{"000011", "X"}});
  auto ds = byKey();
  // No header carries "*", so the import throws and the table keeps its four records.
  EXPECT_THROW(AppendFromXLS(*ds, path), noravik::core::Error);
  EXPECT_EQ(ds->RecCount(), 4u);
}

}  // namespace
