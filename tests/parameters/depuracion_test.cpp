/*
 * Tests the yearly purge and the cleanup helpers, along with the TSistemaDepura window that runs
 * them. depurarAnio counts a year's rows and the dependent rows matched by key, asks a callback,
 * then deletes them together. It refuses years too close to today. empacarTabla packs a table only
 * when nothing else has it open. borrarBitacoras, borrarPreCfdTimbrados and vaciarTemporal each
 * remove only the files they are allowed to. The window checks the user's rights and how many
 * users are online, then offers a backup first. Results are mostly read back through dbfread,
 * which skips deleted rows.
 */
#include "parameters/depuracion.h"

#include <signal.h>
#include <unistd.h>

#include "cfdi_services/precfd_cancelados.h"
#include "child_process.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "parameters/sistema_depura.h"
#include "parameters_fixture.h"
#include "platform/core/error.h"

namespace noravik::parameters {
namespace {

using namespace testing;
using noravik::testing::writeFile;

// CajaPago with three payments a year from 2018 to 2025, and the bookkeeping rows of two vouchers.
class DepuracionTest : public CompanyTest {
 protected:
  // Eight years of three payments each gives 24 rows. Folios run 1 to 24 in date order, so the
  // first year holds folios 1, 2 and 3.
  void SetUp() override {
    CompanyTest::SetUp();
    auto t = dbf::Table::create(
        datos() / "CajaPago.dbf",
        {{"FECHA", 'D', 8, 0}, {"SERIE", 'C', 3, 0}, {"FOLIO", 'C', 6, 0}, {"MONTO", 'N', 12, 2}});
    int folio = 0;
    for (int y = 2018; y <= 2025; ++y)
      for (int m : {1, 6, 12}) {
        t->append();
        t->setValue("FECHA", core::Date(y, m, 15));
        t->setValue("SERIE", std::string("A"));
        t->setValue("FOLIO", std::to_string(++folio));
        t->setValue("MONTO", core::Decimal(100 + folio));
      }
    t->close();
  }

  // The rows per year as another program reads them (deleted rows are not shown).
  std::string yearsByDbfread(const std::string& table = "CajaPago.dbf") const {
    // Counts the rows dbfread still returns, grouped by the year of FECHA, and prints them sorted.
    const std::string script = R"(
import sys, os, collections
from dbfread import DBF
c = collections.Counter(r['FECHA'].year for r in DBF(os.path.join(sys.argv[1], sys.argv[2])))
print(' '.join('%d:%d' % (y, c[y]) for y in sorted(c)))
)";
    const auto r = noravik::testing::runCommand(
        {noravik::testing::systemPython(), "-c", script, datos().string(), table});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output;
  }

  // A fixed today keeps the five-year rule from changing with the real date.
  const core::Date today{2026, 12, 14};
};

TEST_F(DepuracionTest, PurgingAYearRemovesOnlyItsRows) {
  int asked = -1;
  // The callback receives the counts of rows and dependents before anything is deleted; returning
  // true lets the purge go ahead.
  const auto r = depurarAnio(datos(), {"CajaPago", "FECHA", {}}, 2018, today, [&](int rows, int deps) {
    asked = rows;
    return true;
  });
  ASSERT_TRUE(r.done) << r.message;
  EXPECT_EQ(asked, 3);
  EXPECT_EQ(r.rows, 3);
  EXPECT_EQ(yearsByDbfread(), "2019:3 2020:3 2021:3 2022:3 2023:3 2024:3 2025:3\n");
}

TEST_F(DepuracionTest, YearsOfTheLastFiveAreRefusedAndADeclinedCountChangesNothing) {
  // Today's year, the year before it and four years back are all refused. The message names the
  // newest year that may still be purged.
  for (int year : {2026, 2025, 2022}) {
    const auto r =
        depurarAnio(datos(), {"CajaPago", "FECHA", {}}, year, today, [](int, int) { return true; });
    EXPECT_FALSE(r.done) << year;
    EXPECT_NE(r.message.find("2021"), std::string::npos) << r.message;
  }
  // When the callback declines, the message says the purge was cancelled and no row changes.
  EXPECT_TRUE(depurarAnio(datos(), {"CajaPago", "FECHA", {}}, 2021, today, [](int, int) {
                return false;
              }).message.find("cancelada") != std::string::npos);
  EXPECT_EQ(yearsByDbfread(), "2018:3 2019:3 2020:3 2021:3 2022:3 2023:3 2024:3 2025:3\n");
}

// A document table with lines: the year's documents go with their lines in one transaction, and a
// table held elsewhere stops the whole purge.
TEST_F(DepuracionTest, DependentsGoWithTheirRowsAndAHeldTableStopsEverything) {
  auto lines = dbf::Table::create(datos() / "CajaLin.dbf", {{"SERIE", 'C', 3, 0}, {"FOLIO", 'C', 6, 0}});
  // Rows are matched on SERIE and FOLIO. Folios 1, 1 and 2 belong to the first year's payments,
  // while 4 and 24 belong to later years.
  for (const char* folio : {"1", "1", "2", "4", "24"}) {
    lines->append();
    lines->setValue("SERIE", std::string("A"));
    lines->setValue("FOLIO", std::string(folio));
  }
  lines->close();
  const DepuracionAnual purge{"CajaPago", "FECHA", {{"CajaLin", {"SERIE", "FOLIO"}}}};
  {
    auto holder = dbf::Table::open(datos() / "CajaLin.dbf");
    // Another handle locks a CajaLin record, so the purge fails and names that table. CajaPago is
    // unchanged as well, so nothing is deleted in part.
    holder->lockRecord(5);
    const auto held = depurarAnio(
        datos(), purge, 2018, today, [](int, int) { return true; }, 0);
    EXPECT_FALSE(held.done);
    EXPECT_NE(held.message.find("CajaLin"), std::string::npos);
  }
  EXPECT_EQ(yearsByDbfread(), "2018:3 2019:3 2020:3 2021:3 2022:3 2023:3 2024:3 2025:3\n");

  const auto r =
      depurarAnio(datos(), purge, 2018, today, [](int rows, int deps) { return rows == 3 && deps == 3; });
  ASSERT_TRUE(r.done) << r.message;
  EXPECT_EQ(r.dependents, 3);
  auto after = dbf::Table::open(datos() / "CajaLin.dbf", dbf::OpenMode::ReadOnly);
  std::vector<std::string> kept;
  for (uint32_t n = 1; n <= after->recordCount(); ++n) {
    after->goTo(n);
    if (!after->deleted()) kept.push_back(after->value("FOLIO").asText());
  }
  // Character fields keep their padding to the field width of 6.
  EXPECT_EQ(kept, (std::vector<std::string>{"4     ", "24    "}));
}

TEST_F(DepuracionTest, PackingNeedsTheTableToItselfAndDropsDeletedRows) {
  // An empty callback lets the purge go ahead without asking.
  ASSERT_TRUE(depurarAnio(datos(), {"CajaPago", "FECHA", {}}, 2018, today, {}).done);
  {
    auto other = dbf::Table::open(datos() / "CajaPago.dbf");
    // Packing is refused with "en uso" while another handle has the table open. Once that handle
    // closes, packing leaves the 21 rows that were not deleted.
    EXPECT_NE(empacarTabla(datos(), "CajaPago").find("en uso"), std::string::npos);
  }
  EXPECT_EQ(empacarTabla(datos(), "CajaPago"), "");
  EXPECT_EQ(dbf::Table::open(datos() / "CajaPago.dbf", dbf::OpenMode::ReadOnly)->recordCount(), 21u);
  EXPECT_EQ(yearsByDbfread(), "2019:3 2020:3 2021:3 2022:3 2023:3 2024:3 2025:3\n");
}

TEST_F(DepuracionTest, OnlyTheUsersLogsAreDeleted) {
  fs::create_directories(root() / "Usuarios" / "Bitacoras");
  writeFile(root() / "Usuarios" / "Bitacoras" / "ANA(2026-12-01).txt", "x");
  writeFile(root() / "Usuarios" / "Bitacoras" / "ANA(2026-12-02).TXT", "x");
  writeFile(root() / "Usuarios" / "Bitacoras" / "notas.doc", "x");
  writeFile(root() / "Temp" / "ANA(2026-12-01).txt", "x");
  // Only the two text logs in Bitacoras are deleted, matched whatever the letter case of the
  // extension. The .doc file and the copy in Temp stay.
  EXPECT_EQ(borrarBitacoras(root() / "Usuarios"), 2);
  EXPECT_TRUE(fs::exists(root() / "Usuarios" / "Bitacoras" / "notas.doc"));
  EXPECT_TRUE(fs::exists(root() / "Temp" / "ANA(2026-12-01).txt"));
}

TEST_F(DepuracionTest, OnlySealedFilesOfStampedDocumentsAreDeleted) {
  auto docs = dbf::Table::create(datos() / "CFDDocs.dbf", {{"ALMACEN", 'C', 3, 0},
                                                           {"SERIE", 'C', 3, 0},
                                                           {"FOLIO", 'C', 6, 0},
                                                           {"CFDDOCTO", 'C', 1, 0},
                                                           {"FOLFISCAL", 'C', 36, 0}});
  struct Row {
    const char *tipo, *serie, *folio, *uuid;
  };
  // The rows are a stamped invoice, an invoice still waiting for its stamp, and a stamped payment
  // with an empty series.
  for (const Row& r :
       {Row{"F", "A", "000012", "6F2A1C44-0000-4000-8000-000000000001"}, Row{"F", "A", "000013", ""},
        Row{"P", "", "000120", "6F2A1C44-0000-4000-8000-000000000002"}}) {
    docs->append();
    docs->setValue("CFDDOCTO", std::string(r.tipo));
    docs->setValue("SERIE", std::string(r.serie));
    docs->setValue("FOLIO", std::string(r.folio));
    docs->setValue("FOLFISCAL", std::string(r.uuid));
  }
  docs->close();
  const fs::path xml = root() / "XML";
  fs::create_directories(xml / "2026" / "12");
  for (const char* f :
       {"Fact_A000012.XML", "Fact_A000013.XML", "Pago_000120.xml", "Fact_A0000120.XML", "FA000012.XML"})
    writeFile(xml / f, "x");
  writeFile(xml / "2026" / "12" / "Fact_A000012.XML", "timbrado");
  // The sealed files of stamped rows are deleted: Fact_ plus series and folio for the invoice, and
  // Pago_ plus folio for the payment. Names that differ even by one digit stay, and so do copies
  // in subfolders.
  EXPECT_EQ(borrarPreCfdTimbrados(datos(), xml, false), 2);
  EXPECT_FALSE(fs::exists(xml / "Fact_A000012.XML"));
  EXPECT_FALSE(fs::exists(xml / "Pago_000120.xml"));
  EXPECT_TRUE(fs::exists(xml / "Fact_A000013.XML"));  // still waiting for its stamp
  EXPECT_TRUE(fs::exists(xml / "Fact_A0000120.XML"));
  EXPECT_TRUE(fs::exists(xml / "FA000012.XML"));  // not a sealed file's name
  EXPECT_TRUE(fs::exists(xml / "2026" / "12" / "Fact_A000012.XML"));
}

TEST_F(DepuracionTest, SealedFilesOfDocumentsCancelledBeforeTheirStampAreDeletedAsRecorded) {
  const fs::path xml = root() / "XML";
  fs::create_directories(xml / "2026" / "12");
  for (const char* f : {"FA000013.XML", "FA000014.XML", "NB000002.xml"}) writeFile(xml / f, "sellado");
  writeFile(xml / "2026" / "12" / "FA000014.XML", "x");
  // Cancelled names are recorded and later matched whatever their letter case. A recorded name
  // whose file is already gone adds nothing to the count. Empty names, parent references, paths,
  // drive prefixes and the record file's own name all throw core::Error.
  cfdi_services::registrarPreCfdCancelado(xml, "FA000014.XML");
  cfdi_services::registrarPreCfdCancelado(xml, "NB000002.XML");  // recorded in another letter case
  cfdi_services::registrarPreCfdCancelado(xml, "FA000099.XML");  // already gone
  for (const char* bad :
       {"", "..", "../FA000013.XML", "2026/12/FA000014.XML", "C:FA.XML", "PreCFDCancelados.txt"})
    EXPECT_THROW(cfdi_services::registrarPreCfdCancelado(xml, bad), core::Error) << bad;

  // With no CFDDocs table only the recorded files go, and the record is empty afterwards.
  EXPECT_EQ(borrarPreCfdTimbrados(datos(), xml, false), 2);  // no CFDDocs: only the recorded ones
  EXPECT_FALSE(fs::exists(xml / "FA000014.XML"));
  EXPECT_FALSE(fs::exists(xml / "NB000002.xml"));
  EXPECT_TRUE(fs::exists(xml / "FA000013.XML"));  // pending its stamp: never recorded
  EXPECT_TRUE(fs::exists(xml / "2026" / "12" / "FA000014.XML"));
  EXPECT_TRUE(cfdi_services::preCfdCancelados(xml).empty());
}

TEST_F(DepuracionTest, TheTemporaryFolderIsEmptiedOnlyWhenItIsNoOtherFolder) {
  const std::vector<fs::path> guarded = {datos(), root(), root() / "XML", root() / "Usuarios"};
  writeFile(datos() / "x.tmp", "x");
  // Each of these paths is refused with a message: empty, guarded, the fixture's folder, or a
  // guarded folder written with a trailing separator. Nothing is deleted, as the surviving x.tmp
  // shows.
  for (const fs::path& temp : {fs::path(), datos(), root(), fs::path(dir.path()), root() / "Usuarios" / ""}) {
    EXPECT_FALSE(vaciarTemporal(temp, guarded).empty()) << temp;
  }
  EXPECT_TRUE(fs::exists(datos() / "x.tmp"));
  writeFile(root() / "Temp" / "a.tmp", "x");
  fs::create_directories(root() / "Temp" / "sub");
  int deleted = 0;
  // In the real Temp folder only files are deleted and counted; subfolders stay.
  EXPECT_EQ(vaciarTemporal(root() / "Temp", guarded, &deleted), "");
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(fs::exists(root() / "Temp" / "sub"));
}

TEST_F(DepuracionTest, TheWindowNeedsASupervisorWithItsRightAndNobodyElseOnLine) {
  struct Case {
    bool supervisor;
    std::set<int> rights;
    bool opens;
  };
  // The window opens only for a supervisor who also holds right 142. answerAll(1) answers every
  // box that appears.
  for (const Case& c : {Case{true, {}, false}, Case{false, {142}, false}, Case{true, {142}, true}}) {
    ScopedUser user("ANA", c.supervisor, c.rights);
    auto answers = answerAll(1);
    TSistemaDepura w(nullptr, {[] { return 1; }, [](const std::string&) {}, 0});
    EXPECT_EQ(w.FormInitialize(), c.opens);
  }
  ScopedUser user("ANA", true, {142});
  auto answers = answerAll(1);
  // When two users are online the window still opens, but "&Proceder" stays disabled.
  TSistemaDepura w(nullptr, {[] { return 2; }, [](const std::string&) {}, 0});
  EXPECT_TRUE(w.FormInitialize());
  EXPECT_FALSE(w.oBtnProceder->isEnabled());
}

TEST_F(DepuracionTest, TheWindowTakesAVerifiedBackupFirstThenPurges) {
  ScopedUser user("ANA", true, {142});
  std::vector<std::string> asked;
  auto answers = foundation::ScopedMsgAnswers::answering([&](const foundation::MsgRequest& m) {
    asked.push_back(shown(m));
    return foundation::MsgAnswer{1, {}};
  });
  TSistemaDepura w(nullptr, {[] { return 1; }, [](const std::string&) {}, 0});
  ASSERT_TRUE(w.FormInitialize());
  w.oChkCaja->setChecked(true);
  w.oYear->setValue(2018);
  w.oBtnProceder->click();
  const std::string memo = w.oMemo->toPlainText().toStdString();
  EXPECT_NE(memo.find(" 3 registros eliminados."), std::string::npos) << memo;
  EXPECT_NE(memo.find(" 3 registros totales eliminados."), std::string::npos) << memo;
  ASSERT_GE(asked.size(), 2u);
  EXPECT_NE(asked[1].find("Se eliminarán 3 registros"), std::string::npos);
  // The copy taken first still holds the year.
  fs::path copy;
  // The backup is the folder in root() whose name starts with "Datos."; it still holds all 24
  // rows.
  for (const auto& e : fs::directory_iterator(root()))
    if (e.path().filename().string().rfind("Datos.", 0) == 0) copy = e.path();
  ASSERT_FALSE(copy.empty());
  EXPECT_EQ(dbf::Table::open(copy / "CajaPago.dbf", dbf::OpenMode::ReadOnly)->recordCount(), 24u);
  EXPECT_EQ(yearsByDbfread(), "2019:3 2020:3 2021:3 2022:3 2023:3 2024:3 2025:3\n");
}

// The recycle bins empty while the program holds its tables as the start-up opens them (and a window
// holds a copy); a table another workstation holds is named and the others are still packed.
TEST_F(DepuracionTest, EmptyingTheBinsPacksTheProgramsOwnTablesAndNamesOneHeldElsewhere) {
  // Each table gets four rows, and records 1 and 3 are deleted, so two live rows remain from the
  // second and fourth years.
  for (const char* name : {"Clientes", "CFDMail"}) {
    auto t = dbf::Table::create(datos() / (std::string(name) + ".dbf"), {{"FECHA", 'D', 8, 0}});
    for (int y : {2020, 2021, 2022, 2023}) {
      t->append();
      t->setValue("FECHA", core::Date(y, 3, 1));
    }
    t->goTo(1);
    t->deleteRecord();
    t->goTo(3);
    t->deleteRecord();
    t->close();
  }
  ASSERT_TRUE(depurarAnio(datos(), {"CajaPago", "FECHA", {}}, 2018, today, {}).done);
  // Another workstation holds CFDMail open until it is killed (started before the program opens its
  // tables: a forked child would share their open files).
  int ready[2];
  // The child opens CFDMail and then writes one byte. The parent blocks on the read until that
  // byte arrives, so the table is surely held before the window runs. The child then waits until
  // it is killed.
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t other = noravik::testing::spawn([&] {
    auto held = dbf::Table::open(datos() / "CFDMail.dbf");
    char byte = 1;
    if (::write(ready[1], &byte, 1) != 1) throw std::runtime_error("pipe");
    for (;;) ::pause();
  });
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  ::close(ready[0]);

  // Opens the three tables as the start-up does and registers them in APPDATA, plus a clone
  // standing for a window's copy.
  auto source = data::CDX_DATASOURCE(datos());
  std::vector<std::shared_ptr<data::TDBFDataSet>> startup;
  for (const char* name : {"Clientes", "CajaPago", "CFDMail"}) {
    auto ds = data::TDBFDataSet::make(source, name);
    ds->Create(true);
    foundation::APPDATA().openTables.push_back(ds);
    startup.push_back(ds);
  }
  auto windowCopy = startup[0]->Clone();
  ASSERT_TRUE(windowCopy && windowCopy->lOpen());

  ScopedUser user("ANA", true, {142});
  int online = 1;
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    // Every box is answered 2, so no backup is taken.
    return foundation::MsgAnswer{2, {}};  // no backup first
  });
  TSistemaDepura w(nullptr, {[&] { return online; }, [](const std::string&) {}, 0});
  ASSERT_TRUE(w.FormInitialize());
  w.oChkPapeleras->setChecked(true);
  // Someone logs in after the window opened: "&Proceder" refuses and nothing is packed.
  online = 2;
  w.oBtnProceder->click();
  EXPECT_EQ(dbf::Table::open(datos() / "Clientes.dbf", dbf::OpenMode::ReadOnly)->recordCount(), 4u);
  online = 1;
  // This time the purge packs Clientes and CajaPago even though the program's own handles hold
  // them. It names CFDMail, which is held elsewhere and keeps its four records.
  w.oBtnProceder->click();
  ::kill(other, SIGKILL);
  noravik::testing::waitExit(other);

  const std::string memo = w.oMemo->toPlainText().toStdString();
  EXPECT_NE(memo.find("La tabla CFDMail está en uso"), std::string::npos) << memo;
  EXPECT_EQ(memo.find("Clientes está en uso"), std::string::npos) << memo;
  EXPECT_EQ(memo.find("CajaPago está en uso"), std::string::npos) << memo;
  EXPECT_EQ(dbf::Table::open(datos() / "Clientes.dbf", dbf::OpenMode::ReadOnly)->recordCount(), 2u);
  EXPECT_EQ(dbf::Table::open(datos() / "CajaPago.dbf", dbf::OpenMode::ReadOnly)->recordCount(), 21u);
  EXPECT_EQ(dbf::Table::open(datos() / "CFDMail.dbf", dbf::OpenMode::ReadOnly)->recordCount(), 4u);
  EXPECT_EQ(yearsByDbfread("Clientes.dbf"), "2021:1 2023:1\n");
  // The program's handles are open again, on the packed tables.
  for (const auto& ds : startup) EXPECT_TRUE(ds->lOpen()) << ds->cName;
  ASSERT_TRUE(windowCopy->lOpen());
  // The clone, too, now sees the two rows left after packing.
  EXPECT_EQ(windowCopy->RecCount(), 2u);
  EXPECT_EQ(startup[1]->RecCount(), 21u);
  // Closes every data source and empties the open-table list so later tests start without these
  // handles.
  foundation::ZDATASOURCECLOSEALL();
  foundation::APPDATA().openTables.clear();
}

}  // namespace
}  // namespace noravik::parameters
