/*
 * Tests TDBFDataSet and TDataSource over the fixture's CUENTAS table, whose four rows are named
 * ANA, BETO, CARLA and ANA. It covers opening through the registered company source with ZDBUSE,
 * the access-path setting, and closing and reopening shared tables. It also covers field reads,
 * calculated fields, navigation past filters and deleted rows, typed filter text, the state stack,
 * clones, relations, Eval, CopyToDB and field renaming. Debug output is captured where messages
 * are checked, and message boxes through acceptAll.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "data/dataset_open.h"
#include "dataset_fixture.h"
#include "foundation/logs/debug.h"
#include "platform/dbf/access_path.h"
#include "platform/dbf/errors.h"

namespace {

using namespace noravik::data;
using noravik::core::Decimal;
using noravik::core::Value;
using noravik::data::testing::acceptAll;
using noravik::data::testing::DataSetTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class DataSetCoreTest : public DataSetTest {};

TEST_F(DataSetCoreTest, ZdbuseOpensThroughTheCompanySourceAndAnswersNothingForAMissingTable) {
  std::string debug;
  noravik::foundation::setDebugOutput([&](std::string_view t) { debug += std::string(t) + "\n"; });
  // Until CDX_DATASOURCE registers a company source, ZDBUSE answers nullptr.
  EXPECT_EQ(ZDBUSE("CUENTAS"), nullptr);  // no company source registered yet
  auto company = CDX_DATASOURCE(dir.path());
  // The name is trimmed and kept in the case given; the data set opens with lDisplayErrors off.
  auto ds = ZDBUSE(" cuentas ");
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->cName, "cuentas");
  EXPECT_FALSE(ds->lDisplayErrors);
  EXPECT_EQ(ds->RecCount(), 4u);
  // A missing table answers nullptr and writes a debug line built from the source's cConnect.
  EXPECT_EQ(ZDBUSE("FACTURAS"), nullptr);
  EXPECT_THAT(debug, HasSubstr("No se Pudo Abrir Archivo de Datos " + company->cConnect + "FACTURAS"));
  noravik::foundation::setDebugOutput({});
}

// The data folder's file system and the path its tables take go to the debug output; the setting
// forces the network path (every deciding read under a lock), and "Automático" asks the folder again.
TEST_F(DataSetCoreTest, TheDataFoldersKindGoesToTheDebugOutputAndTheSettingForcesItsPath) {
  std::string debug;
  noravik::foundation::setDebugOutput([&](std::string_view t) { debug += std::string(t) + "\n"; });
  const auto detected = [&] { return noravik::dbf::accessPath(); };
  // "Red" forces the network path; "Automático" returns to Detect once the source is registered
  // again.
  noravik::foundation::ZSETAPPDATA(kAccessSetting, "Red");
  CDX_DATASOURCE(dir.path());
  EXPECT_EQ(detected(), noravik::dbf::AccessPath::Network);
  EXPECT_THAT(debug, HasSubstr("Carpeta de datos " + dir.path().string() + ": sistema de archivos "));
  EXPECT_THAT(debug, HasSubstr("acceso de red (forzado por la configuración)"));
  auto ds = ZDBUSE("CUENTAS");
  ASSERT_NE(ds, nullptr);
  EXPECT_EQ(ds->RecCount(), 4u);
  noravik::foundation::ZSETAPPDATA(kAccessSetting, "Automático");
  CDX_DATASOURCE(dir.path());
  EXPECT_EQ(detected(), noravik::dbf::AccessPath::Detect);
  noravik::foundation::setDebugOutput({});
}

TEST_F(DataSetCoreTest, SharedTablesCloseAndReopenWithTheSettingsObjectAndSourcesCloseLast) {
  auto company = CDX_DATASOURCE(dir.path());
  auto ds = ZDBUSE("CUENTAS");
  ASSERT_NE(ds, nullptr);
  // Only tables listed in APPDATA().openTables are closed and reopened by ZCLOSEDATABASES and
  // ZOPENDATABASES; reopening puts the cursor on record 1.
  noravik::foundation::APPDATA().openTables.push_back(ds);
  noravik::foundation::ZCLOSEDATABASES();
  EXPECT_FALSE(ds->lOpen());
  noravik::foundation::ZOPENDATABASES();
  EXPECT_TRUE(ds->lOpen());
  EXPECT_EQ(ds->RecNo(), 1u);
  auto clone = ds->Clone();
  // Closing all sources also closes clones and unregisters the company source.
  noravik::foundation::ZDATASOURCECLOSEALL();
  EXPECT_FALSE(ds->lOpen());
  EXPECT_FALSE(clone->lOpen());
  EXPECT_EQ(registeredDataSource(), nullptr);
}

TEST_F(DataSetCoreTest, FieldReadsFollowTheSelectorAndUnknownNamesAreRefused) {
  auto ds = open();
  ASSERT_TRUE(ds->Edit());
  ds->FieldPut("nombre", "ANABEL");
  EXPECT_EQ(text(*ds, "NOMBRE"), "ANABEL");
  // Default and Buffer reads show the pending edit; the Stored read still has the padded old value
  // until the edit is posted.
  EXPECT_EQ(ds->FieldGet("NOMBRE", FieldRead::Buffer).asText(), "ANABEL");
  EXPECT_EQ(text(*ds, "NOMBRE").size(), 6u);
  EXPECT_THAT(ds->FieldGet("NOMBRE", FieldRead::Stored).asText(), ::testing::StartsWith("ANA "));
  const FieldInfo saldo = ds->FieldObject("SALDO");
  EXPECT_EQ(saldo.type, 'N');
  EXPECT_EQ(saldo.length, 10);
  EXPECT_EQ(saldo.decimals, 2);
  try {
    ds->FieldGet("NOEXISTE");
    FAIL();
  } catch (const noravik::core::Error& e) {
    // An unknown field throws core::Error whose description is "Message not found".
    EXPECT_EQ(e.description(), "Message not found");
  }
  ds->Cancel();
  EXPECT_EQ(text(*ds, "NOMBRE"), "ANA");
}

TEST_F(DataSetCoreTest, CalculatedFieldsReadLikeFieldsAndFollowTheRecord) {
  auto ds = open();
  // Computed on each read from the current record: SALDO 10.50 gives 21.00, the next record's 20
  // gives 40.00, and writing to it throws.
  ds->AddUserField("DOBLE",
                   [](TDBFDataSet& d) { return Value(d.FieldGet("SALDO").asNumber() * Decimal(2)); });
  EXPECT_EQ(ds->FieldGet("doble").asNumber(), Decimal::fromText("21.00"));
  ds->Skip();
  EXPECT_EQ(ds->FieldGet("DOBLE").asNumber(), Decimal::fromText("40.00"));
  EXPECT_TRUE(ds->FieldObject("DOBLE").calculated);
  EXPECT_THROW(ds->FieldPut("DOBLE", Value(1)), noravik::core::Error);
}

TEST_F(DataSetCoreTest, NavigationHidesDeletedRowsAndHonoursTheFilter) {
  auto ds = open();
  EXPECT_THAT(names(*ds), ElementsAre("ANA", "BETO", "CARLA", "ANA"));
  ds->SetFilter("ACTIVO .AND. SALDO > 5");
  EXPECT_THAT(names(*ds), ElementsAre("ANA", "CARLA"));
  EXPECT_EQ(ds->KeyCount(), 2u);
  ds->GoBottom();
  // With BETO filtered out, Skip(-1) from 3 lands on 1, and a further Skip(-1) sets Bof while
  // staying on 1.
  EXPECT_EQ(ds->RecNo(), 3u);
  ds->Skip(-1);
  EXPECT_EQ(ds->RecNo(), 1u);
  ds->Skip(-1);
  EXPECT_TRUE(ds->Bof());
  EXPECT_EQ(ds->RecNo(), 1u);
  ds->GoBottom();
  ds->Skip();
  EXPECT_TRUE(ds->Eof());
  // Eof sits at RecCount + 1, so four records give 5.
  EXPECT_EQ(ds->RecNo(), 5u);  // one past the last record
  ds->ClearFilter();
  ds->Goto(2);
  ASSERT_TRUE(ds->Delete());
  // Deleting moves the cursor to the next visible row; KeyCount drops to 3 while RecCount still
  // counts the deleted row.
  EXPECT_EQ(ds->RecNo(), 3u);  // moved on from the hidden row
  EXPECT_THAT(names(*ds), ElementsAre("ANA", "CARLA", "ANA"));
  EXPECT_EQ(ds->KeyCount(), 3u);
  EXPECT_EQ(ds->RecCount(), 4u);
}

TEST_F(DataSetCoreTest, TypedFiltersKeepTheRowsTheTextAsksFor) {
  auto ds = open();
  struct Case {
    std::string field, typed;
    std::vector<std::string> rows;
  };
  const std::vector<Case> cases{
      {"NOMBRE", "AN;A", {"ANA", "ANA"}},           // all of
      {"NOMBRE", "BETO,CARLA", {"BETO", "CARLA"}},  // any of
      {"NOMBRE", "B:C", {"BETO", "CARLA"}},         // a range on the first characters
      {"NOMBRE", "a'b", {}},                        // a quote is only a character
      {"SALDO", "10.50 20", {"ANA", "BETO"}},       // any of the numbers
      {"SALDO", ">10$<30", {"ANA", "BETO"}},        // conditions that must all hold
  };
  for (const Case& c : cases) {
    ds->SetFilter(ds->GetFilterExp(c.field, c.typed));
    EXPECT_EQ(names(*ds), c.rows) << c.typed;
  }
  // Arguments here are typed text first, then field; empty typed text restricts nothing.
  ds->SetFilter(GETFILTEREXPRESSION("NA;AN", "NOMBRE"));
  EXPECT_THAT(names(*ds), ElementsAre("ANA", "ANA"));
  ds->SetFilter(GETFILTEREXPRESSION("", "NOMBRE"));
  EXPECT_EQ(names(*ds).size(), 4u);
}

TEST_F(DataSetCoreTest, RecallUndeletesTheRowAndReturnsToIt) {
  auto ds = open();
  ds->Goto(2);
  ASSERT_TRUE(ds->Delete());
  ds->Goto(2);
  EXPECT_TRUE(ds->Deleted());
  EXPECT_TRUE(ds->Recall());
  EXPECT_EQ(ds->RecNo(), 2u);
  EXPECT_FALSE(ds->Deleted());
  // Recall on a row that is not deleted returns false.
  EXPECT_FALSE(ds->Recall());  // nothing to undelete
  EXPECT_THAT(names(*ds), ElementsAre("ANA", "BETO", "CARLA", "ANA"));
}

TEST_F(DataSetCoreTest, SeekAndMissingTagsDegradeToNaturalOrderWithTheWarning) {
  auto answers = acceptAll();
  auto ds = open();
  ds->Goto(3);
  // A failed seek puts the cursor back where it was.
  EXPECT_FALSE(ds->Seek(Value("000009")));
  EXPECT_EQ(ds->RecNo(), 3u);  // a failed seek never leaves the cursor at the end
  // The third argument asks for the missing-tag warning; with false it is not shown again.
  ds->OrdSetFocus("NOMBRE", "", true);
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(
      answers.asked()[0].text,
      "El Archivo no contiene Indice Relacionado:\r\nCUENTAS, NOMBRE\r\nLos Datos se presentarán en Órden "
      "Natural.\r\nUse la opción Reindexar.\r\n");
  EXPECT_THAT(names(*ds), ElementsAre("ANA", "BETO", "CARLA", "ANA"));
  ds->OrdSetFocus("NOMBRE", "", false);
  EXPECT_EQ(answers.asked().size(), 1u);
}

TEST_F(DataSetCoreTest, StateStackRestoresPositionAndFilterAndGoesToTopAfterAPack) {
  auto ds = open();
  ds->SetFilter("ACTIVO");
  ds->Goto(3);
  // SaveState(true) clears lUpdLinked and RestoreState(true) sets it, along with the saved record
  // and filter.
  ds->SaveState(true);
  EXPECT_FALSE(ds->lUpdLinked);
  ds->ClearFilter();
  ds->GoTop();
  ASSERT_TRUE(ds->RestoreState(true));
  EXPECT_TRUE(ds->lUpdLinked);
  EXPECT_EQ(ds->RecNo(), 3u);
  EXPECT_EQ(ds->Filter(), "ACTIVO");
  EXPECT_FALSE(ds->RestoreState());  // empty stack

  // A saved record beyond the table after a pack: the top.
  ds->ClearFilter();
  ds->GoBottom();
  ds->SaveState();
  ds->Close();
  // The table is reopened exclusive so Pack can run; after it only two records remain, the saved
  // record 4 no longer exists, and restoring goes to the top.
  ds->lShared = false;
  ds->Open();
  ds->Goto(1);
  ds->Delete();
  ds->Goto(2);
  ds->Delete();
  ds->Pack();
  ASSERT_EQ(ds->RecCount(), 2u);
  ASSERT_TRUE(ds->RestoreState());
  EXPECT_EQ(ds->RecNo(), 1u);
}

TEST_F(DataSetCoreTest, ClonesHaveTheirOwnCursorAndExclusiveDataSetsHaveNone) {
  auto ds = open();
  ds->SetFilter("ACTIVO");
  ds->Goto(3);
  ds->AddUserField("X", [](TDBFDataSet&) { return Value("x"); });
  // A clone copies position, filter and user fields but has its own table object, so its moves
  // leave the original at 3.
  auto clone = ds->Clone();
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->RecNo(), 3u);
  EXPECT_EQ(clone->Filter(), "ACTIVO");
  EXPECT_EQ(clone->FieldGet("X").asText(), "x");
  clone->GoTop();
  EXPECT_EQ(ds->RecNo(), 3u);
  EXPECT_NE(&clone->table(), &ds->table());

  clone.reset();
  ds->Close();
  ds->lShared = false;
  ds->Open();
  // An exclusive data set refuses to clone.
  EXPECT_EQ(ds->Clone(), nullptr);
}

TEST_F(DataSetCoreTest, RelationsPositionTheChildAfterEveryMove) {
  makeTable("SALDOS",
            {{"CLAVE", 'C', 6, 0}, {"NOMBRE", 'C', 12, 0}, {"SALDO", 'N', 10, 2}, {"ACTIVO", 'L', 1, 0}},
            {{"S1", "uno", "1", true}, {"S2", "dos", "2", true}, {"S3", "tres", "3", true}});
  auto parent = open();
  auto child = open("SALDOS");
  // Natural order: a numeric relation goes to that record number.
  parent->SetRelation(child, "Val(CLAVE)");
  EXPECT_EQ(text(*child, "NOMBRE"), "uno");
  parent->Skip(2);
  EXPECT_EQ(text(*child, "NOMBRE"), "tres");
  parent->Skip();
  EXPECT_TRUE(child->Eof());  // no record 4: the blank record
  parent->ClearRelations();
  parent->GoTop();
  // After ClearRelations the child no longer follows, so it stays at Eof.
  EXPECT_TRUE(child->Eof());
}

TEST_F(DataSetCoreTest, EvalVisitsPassingRowsAndRestoresThePosition) {
  auto ds = open();
  ds->Goto(2);
  std::vector<std::string> seen;
  auto collect = [&](TDBFDataSet& d) { seen.push_back(text(d, "CLAVE")); };
  auto active = [](TDBFDataSet& d) { return d.FieldGet("ACTIVO").asLogical(); };
  // With only a for-condition every passing row from the top is visited, and the cursor returns to
  // record 2.
  ds->Eval(collect, active);
  EXPECT_THAT(seen, ElementsAre("000001", "000003", "000004"));
  EXPECT_EQ(ds->RecNo(), 2u);
  seen.clear();
  ds->Eval(collect, {}, {}, 2);  // the next two from here
  EXPECT_THAT(seen, ElementsAre("000002", "000003"));
  seen.clear();
  // The third argument is a while-condition: visiting starts at record 2 and stops at the first
  // row that fails it.
  ds->Eval(collect, {}, [](TDBFDataSet& d) { return d.FieldGet("SALDO").asNumber() > Decimal(0); });
  EXPECT_THAT(seen, ElementsAre("000002", "000003"));
  seen.clear();
  ds->Eval(collect, {}, {}, std::nullopt, 4u);
  EXPECT_THAT(seen, ElementsAre("000004"));
  EXPECT_EQ(ds->RecNo(), 2u);
}

TEST_F(DataSetCoreTest, CopyToDbAppendsPassingRowsFieldByName) {
  makeTable("COPIA",
            {{"NOMBRE", 'C', 12, 0}, {"CLAVE", 'C', 6, 0}, {"SALDO", 'N', 10, 2}, {"ACTIVO", 'L', 1, 0}}, {});
  auto ds = open();
  auto target = open("COPIA");
  ds->Goto(3);
  std::vector<uint64_t> steps;
  // Copying starts from the top although the cursor is on 3; fields are matched by name in a
  // target whose column order differs; the progress callback runs four times; the per-row hook
  // clears ACTIVO; the count of 3 copied rows comes back.
  const uint64_t n = ds->CopyToDB(
      *target, [](TDBFDataSet& d) { return d.FieldGet("ACTIVO").asLogical(); }, {},
      [&](uint64_t at, uint64_t, const std::string&) {
        steps.push_back(at);
        return true;
      },
      [](TDBFDataSet& t) { t.FieldPut("ACTIVO", false); });
  EXPECT_EQ(n, 3u);
  EXPECT_EQ(steps.size(), 4u);
  EXPECT_EQ(ds->RecNo(), 3u);
  EXPECT_THAT(names(*target), ElementsAre("ANA", "CARLA", "ANA"));
  target->Goto(2);
  EXPECT_EQ(text(*target, "CLAVE"), "000003");
  EXPECT_EQ(target->FieldGet("SALDO").asNumber(), Decimal::fromText("30.25"));
  EXPECT_FALSE(target->FieldGet("ACTIVO").asLogical());
  // No target record is left locked after the copy.
  EXPECT_FALSE(target->IsLocked(2));
}

TEST_F(DataSetCoreTest, ZrenfieldRenamesOnlyTheNamedFieldAndRefusesATakenName) {
  makeTable("RENOM", {{"AB", 'C', 6, 0}, {"A", 'C', 12, 0}, {"SALDO", 'N', 10, 2}, {"ACTIVO", 'L', 1, 0}},
            {});
  // The old name is trimmed and matched ignoring case, and the similar name AB is left alone.
  EXPECT_TRUE(ZRENFIELD(dir.path() / "RENOM.dbf", {{" a ", "NUEVO"}}));
  auto ds = open("RENOM");
  EXPECT_TRUE(ds->IsField("AB"));
  EXPECT_TRUE(ds->IsField("NUEVO"));
  EXPECT_FALSE(ds->IsField("A"));
  ds->Close();
  // A name that does not exist renames nothing and still succeeds; a taken name, in any case, or a
  // missing file fails.
  EXPECT_TRUE(ZRENFIELD(dir.path() / "RENOM.dbf", {{"NOEXISTE", "X"}}));  // nothing to rename
  EXPECT_FALSE(ZRENFIELD(dir.path() / "RENOM.dbf", {{"AB", "nuevo"}}));   // the name is taken
  EXPECT_TRUE(open("RENOM")->IsField("AB"));
  EXPECT_FALSE(ZRENFIELD(dir.path() / "FALTA.dbf", {{"A", "B"}}));
}

TEST(DataSourceTest, ListsTablesWhateverTheirLetterCaseAndClonesWithTimeOutZero) {
  noravik::testing::TempDir dir;
  noravik::testing::writeFile(dir / "Clientes.DBF", "");
  noravik::testing::writeFile(dir / "params.dbf", "");
  noravik::testing::writeFile(dir / "params.cdx", "");
  TDataSource source(dir.path());
  // Tables are listed whatever the case of the .dbf extension, and the .cdx file is left out; File
  // ignores case and refuses an empty name.
  EXPECT_THAT(source.GetTables(), ElementsAre("Clientes.DBF", "params.dbf"));
  EXPECT_TRUE(source.File("CLIENTES.dbf"));
  EXPECT_FALSE(source.File(""));
  EXPECT_FALSE(source.File("facturas.dbf"));
  source.nTimeOut = 5;
  // A cloned source keeps the folder but has a zero time-out.
  EXPECT_EQ(source.Clone()->nTimeOut, 0);
  EXPECT_EQ(source.Clone()->folder(), dir.path());
  // APLIFILTRO joins with " .and. " only when both parts are non-empty.
  EXPECT_EQ(APLIFILTRO("A", ""), "A");
  EXPECT_EQ(APLIFILTRO("", "B"), "B");
  EXPECT_EQ(APLIFILTRO("A", "B"), "A .and. B");
}

}  // namespace
