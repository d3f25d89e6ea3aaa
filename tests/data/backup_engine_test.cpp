/*
 * Tests the backup engine over a small company in a temporary folder: sets taken with runBackup,
 * listed with backupSets, checked with checkBackupSet, restored with restoreBackup, and dated
 * copies of the data folder made with BACKUPDATAFILES. BackupTest::SetUp builds the company.
 * groups() maps source folders and file masks to subfolders of a set. options(second) gives the
 * destination, the start time that names the set, and the lock wait. Tests that need a file-size
 * limit, a second writer, or an abrupt stop in the middle of a restore run the engine or the
 * writer in a child made by spawn and read its exit code with waitExit. RestoreTest takes one set
 * holding the company key wrapped under a passphrase and restores it into fresh folders.
 */
#include "data/backup_engine.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>

#include "child_process.h"
#include "platform/crypto/secret_store.h"
#include "platform/dbf/table.h"
#include "platform/dbf/transaction.h"
#include "test_support.h"

namespace noravik::data {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::writeFile;

// A company: two tables saved together (a document and its lines), a memo table, some PDFs in
// dated folders and a print format.
class BackupTest : public ::testing::Test {
 protected:
  // Three folios with three lines each give 3 Docs rows and 9 Partidas rows, the counts later
  // tests expect. leeme.txt sits under PDF but does not match *.PDF, so a set must leave it out.
  void SetUp() override {
    fs::create_directories(datos());
    fs::create_directories(pdf() / "2026" / "12");
    fs::create_directories(dir.path() / "Formatos");
    // NOTA is a memo field, so Docs gets a memo file beside it. That file is the fifth one counted
    // by the first run and the Docs.fpt found in a dated copy.
    auto docs = dbf::Table::create(datos() / "Docs.dbf", {{"FOLIO", 'N', 8, 0}, {"NOTA", 'M', 10, 0}});
    auto lines = dbf::Table::create(datos() / "Partidas.dbf", {{"FOLIO", 'N', 8, 0}, {"LINEA", 'N', 2, 0}});
    for (int f = 1; f <= 3; ++f) save(*docs, *lines, f);
    docs->close();
    lines->close();
    writeFile(pdf() / "2026" / "12" / "F1.PDF", "%PDF uno");
    writeFile(pdf() / "leeme.txt", "no");
    writeFile(dir.path() / "Formatos" / "Factura.z", "formato");
  }

  // Each folio writes one Docs row and exactly three Partidas rows, and NOTA names the folio. The
  // concurrent-save test checks every set against this 1:3 ratio and this text.
  static void save(dbf::Table& docs, dbf::Table& lines, int folio) {
    docs.append();
    docs.setValue("FOLIO", core::Decimal(folio));
    docs.setValue("NOTA", std::string("nota del folio ") + std::to_string(folio));
    docs.flushRecord();
    for (int l = 1; l <= 3; ++l) {
      lines.append();
      lines.setValue("FOLIO", core::Decimal(folio));
      lines.setValue("LINEA", core::Decimal(l));
      lines.flushRecord();
    }
  }

  fs::path datos() const { return dir.path() / "Datos"; }
  fs::path pdf() const { return dir.path() / "PDF"; }
  fs::path dest() const { return dir.path() / "Destino"; }

  std::vector<BackupGroup> groups() const {
    return {{"Documentos PDF", {{pdf(), {"*.PDF"}, true, "PDF", false}}},
            {"Formatos de Impresión", {{dir.path() / "Formatos", {"*.z"}, false, "Formatos", false}}},
            {"Archivos de Datos", {{datos(), {"*.DBF", "*.FPT", "*.NVX"}, false, "Datos", true}}}};
  }

  // The second goes into the set's name: options(0) gives Respaldo_20261214_100000. Two runs in
  // one test therefore need different seconds to produce separate sets.
  BackupOptions options(int second = 0) const {
    BackupOptions o;
    o.destination = dest();
    o.started = core::Timestamp(2026, 12, 14, 10, 0, second);
    o.lockWait = {std::chrono::milliseconds(300), std::chrono::milliseconds(20), {}, {}};
    return o;
  }

  // Opens read-only, so counting rows takes no write access and never changes the table it checks.
  static uint32_t rows(const fs::path& table) {
    return dbf::Table::open(table, dbf::OpenMode::ReadOnly)->recordCount();
  }

  noravik::testing::TempDir dir;
};

// The second run makes a new set but copies nothing and counts all 5 files as unchanged. Its
// Factura.z still reads back, and the first set stays in place.
TEST_F(BackupTest, FullSetThenRerunTakesUnchangedFilesAndKeepsTimes) {
  const auto first = runBackup(groups(), options(0));
  ASSERT_TRUE(first.ok()) << (first.errors.empty() ? "" : first.errors.front());
  EXPECT_EQ(first.copied, 5);  // the PDF, the format, two tables and the memo file
  EXPECT_EQ(first.set.filename(), "Respaldo_20261214_100000");
  EXPECT_EQ(readFile(first.set / "PDF" / "2026" / "12" / "F1.PDF"), "%PDF uno");
  EXPECT_FALSE(fs::exists(first.set / "PDF" / "leeme.txt"));
  EXPECT_EQ(rows(first.set / "Datos" / "Partidas.dbf"), 9u);
  // Both modification times must match to the nanosecond, so the copy keeps the source's time
  // exactly rather than taking the time of the copy.
  struct stat src {
  }, copy{};
  ::stat((datos() / "Docs.dbf").c_str(), &src);
  ::stat((first.set / "Datos" / "Docs.dbf").c_str(), &copy);
  EXPECT_EQ(src.st_mtim.tv_sec, copy.st_mtim.tv_sec);
  EXPECT_EQ(src.st_mtim.tv_nsec, copy.st_mtim.tv_nsec);
  // Owner only: the set carries keys and settings.
  struct stat set {};
  ::stat(first.set.c_str(), &set);
  // Only the permission bits are compared; the mask drops the file-type bits of st_mode.
  EXPECT_EQ(set.st_mode & 0777, 0700u);

  const auto second = runBackup(groups(), options(1));
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(second.copied, 0);
  EXPECT_EQ(second.unchanged, 5);
  EXPECT_EQ(readFile(second.set / "Formatos" / "Factura.z"), "formato");
  EXPECT_TRUE(fs::exists(first.set / "Formatos" / "Factura.z"));
}

// The new content is the same length, so size alone cannot tell the files apart. Moving the time
// 48 hours back shows that any time other than the copy's counts as changed, not only a newer one.
TEST_F(BackupTest, SameSizeButAnyOtherTimeIsCopiedAgain) {
  ASSERT_TRUE(runBackup(groups(), options(0)).ok());
  const fs::path f = dir.path() / "Formatos" / "Factura.z";
  writeFile(f, "FORMATO");  // same size
  // An older time than the copy's must not keep the copy either: only equal times are unchanged.
  fs::last_write_time(f, fs::last_write_time(f) - std::chrono::hours(48));
  const auto again = runBackup(groups(), options(1));
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.copied, 1);
  EXPECT_EQ(readFile(again.set / "Formatos" / "Factura.z"), "FORMATO");
}

// Three runs on the 14th, 15th and 16th with keepSets 2 drop the oldest set. backupSets lists the
// remaining sets oldest first.
TEST_F(BackupTest, OnlyTheNewestSetsAreKept) {
  auto o = options(0);
  o.keepSets = 2;
  for (int s = 0; s < 3; ++s) {
    o.started = core::Timestamp(2026, 12, 14 + s, 10, 0, 0);
    ASSERT_TRUE(runBackup(groups(), o).ok());
  }
  const auto sets = backupSets(dest());
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].filename(), "Respaldo_20261215_100000");
  EXPECT_EQ(sets[1].filename(), "Respaldo_20261216_100000");
}

// The whole Partidas file stays locked past the 300 ms wait, so the run fails. The name from the
// holders callback reaches the log, and only the earlier set survives.
TEST_F(BackupTest, HeldTablesFailTheRunNamingWhoIsOnLineAndKeepThePreviousSet) {
  const auto first = runBackup(groups(), options(0));
  ASSERT_TRUE(first.ok());
  auto holder = dbf::Table::open(datos() / "Partidas.dbf");
  holder->lockFile();
  auto o = options(1);
  o.holders = [] { return std::string("ANA"); };
  std::string memo;
  o.log = [&](const std::string& l) { memo += l; };
  const auto held = runBackup(groups(), o);
  EXPECT_FALSE(held.ok());
  EXPECT_GE(held.failed, 1);
  EXPECT_NE(memo.find("ANA"), std::string::npos);
  EXPECT_EQ(backupSets(dest()), std::vector<fs::path>{first.set});
  EXPECT_EQ(rows(first.set / "Datos" / "Docs.dbf"), 3u);
  // Nothing half-built is left beside the sets.
  for (const auto& e : fs::directory_iterator(dest()))
    EXPECT_TRUE(e.path() == first.set || e.path().filename() == ".respaldo.lck") << e.path();
}

// The "*" mask would also pick up installation.key; only the excluded list keeps it out of the
// set.
TEST_F(BackupTest, ExcludedFilesAreNeverCopied) {
  writeFile(dir.path() / "Formatos" / "installation.key", "secreto");
  auto groupsWithKey = groups();
  groupsWithKey[1].sources[0].masks = {"*"};
  auto o = options(0);
  o.excluded = {dir.path() / "Formatos" / "installation.key"};
  const auto r = runBackup(groupsWithKey, o);
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(fs::exists(r.set / "Formatos" / "Factura.z"));
  EXPECT_FALSE(fs::exists(r.set / "Formatos" / "installation.key"));
}

// A writer that cannot grow files past a few kilobytes stands for a full disk.
TEST_F(BackupTest, AFullDestinationKeepsThePreviousSetWhole) {
  const auto first = runBackup(groups(), options(0));
  ASSERT_TRUE(first.ok());
  writeFile(datos() / "Grande.dbf.txt", std::string(64 * 1024, 'x'));
  auto withBig = groups();
  withBig[2].sources[0].masks.push_back("*.TXT");
  // Ignoring SIGXFSZ makes a write past the 16 KiB limit fail with an error instead of killing the
  // child. The 64 KiB file, picked up by the added *.TXT mask, cannot be copied whole. The child
  // exits with 2 if the run did not fail.
  const pid_t child = noravik::testing::spawn([&] {
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {
      16 * 1024, 16 * 1024
    };
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const auto r = runBackup(withBig, options(1));
    if (r.ok() || r.failed == 0) ::_exit(2);
  });
  EXPECT_EQ(noravik::testing::waitExit(child), 0);
  EXPECT_EQ(backupSets(dest()), std::vector<fs::path>{first.set});
  EXPECT_EQ(rows(first.set / "Datos" / "Partidas.dbf"), 9u);
}

// Another process saves documents (one row and its three lines in one transaction) while sets are
// taken, a burst of saves before each set and one more for each file copied: every set holds each
// save whole or not at all.
TEST_F(BackupTest, SavesOfAnotherProcessAreWholeOrAbsentInEverySet) {
  // Each byte written to the pipe lets the writer commit one more folio. Closing the write end
  // makes read return 0, which ends the writer's loop.
  int tokens[2];
  ASSERT_EQ(::pipe(tokens), 0);
  const pid_t writer = noravik::testing::spawn([&] {
    ::close(tokens[1]);
    auto docs = dbf::Table::open(datos() / "Docs.dbf");
    auto lines = dbf::Table::open(datos() / "Partidas.dbf");
    char c;
    // Folios continue from 4 because SetUp already saved 1 to 3, so row n always holds folio n.
    for (int folio = 4; ::read(tokens[0], &c, 1) == 1; ++folio) {
      // Both tables are enlisted in one transaction, so a document row and its three lines are
      // committed together. unlockAll afterwards releases the locks the backup waits on.
      dbf::Transaction tx(datos());
      tx.enlist(*docs);
      tx.enlist(*lines);
      save(*docs, *lines, folio);
      tx.commit();
      docs->unlockAll();
      lines->unlockAll();
    }
  });
  ::close(tokens[0]);
  auto token = [&] { (void)!::write(tokens[1], "x", 1); };
  std::vector<fs::path> sets;
  for (int s = 0; s < 4; ++s) {
    // A burst of 10 saves is queued before each set. The log callback queues one more per log
    // line, so saves keep landing while files are being copied.
    for (int i = 0; i < 10; ++i) token();
    auto o = options(s);
    // The 30-second timeout covers the writer holding its locks during a commit. keepSets 10 keeps
    // all four sets for the checks below.
    o.lockWait.timeout = std::chrono::seconds(30);
    o.keepSets = 10;
    o.log = [&](const std::string&) { token(); };
    const auto r = runBackup(groups(), o);
    EXPECT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors.front());
    if (r.ok()) sets.push_back(r.set);
  }
  ::close(tokens[1]);
  EXPECT_EQ(noravik::testing::waitExit(writer), 0);
  EXPECT_GT(rows(datos() / "Docs.dbf"), 3u);
  // Each set must hold whole saves only. For example, 7 Docs rows need 21 Partidas rows, and row
  // 7's NOTA must read "nota del folio 7".
  for (const auto& set : sets) {
    const uint32_t docs = rows(set / "Datos" / "Docs.dbf");
    EXPECT_EQ(rows(set / "Datos" / "Partidas.dbf"), docs * 3) << set;
    auto t = dbf::Table::open(set / "Datos" / "Docs.dbf", dbf::OpenMode::ReadOnly);
    t->goTo(docs);
    EXPECT_EQ(t->value("NOTA").asText(), "nota del folio " + std::to_string(docs)) << set;
  }
}

// The copy is named after the folder and the day, Datos.20261214. A second copy on the same day
// gets -2. Passing the path with a trailing separator still yields the same base name.
TEST_F(BackupTest, DataFolderCopyIsDatedUniqueAndReadableByOtherTools) {
  const core::Date day(2026, 12, 14);
  const auto first = BACKUPDATAFILES(datos(), day);
  ASSERT_TRUE(first.ok()) << first.error;
  EXPECT_EQ(first.folder, dir.path() / "Datos.20261214");
  const auto second = BACKUPDATAFILES(datos() / "", day);
  ASSERT_TRUE(second.ok()) << second.error;
  EXPECT_EQ(second.folder, dir.path() / "Datos.20261214-2");
  EXPECT_TRUE(fs::exists(first.folder / "Docs.fpt"));

  // An external Python reader with dbfread must see 3 and 9 rows and the third note, which shows
  // the copied tables keep their standard layout.
  const std::string script = R"(
import sys, os
from dbfread import DBF
print(len(DBF(os.path.join(sys.argv[1], 'Docs.dbf'))), len(DBF(os.path.join(sys.argv[1], 'Partidas.dbf'))))
print(list(DBF(os.path.join(sys.argv[1], 'Docs.dbf')))[2]['NOTA'])
)";
  const auto r =
      noravik::testing::runCommand({noravik::testing::systemPython(), "-c", script, second.folder.string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
  EXPECT_EQ(r.output, "3 9\nnota del folio 3\n");
}

// The lock on Docs outlasts the 200 ms wait, so the copy is refused with a message and no dated
// folder is created.
TEST_F(BackupTest, DataFolderCopyRefusesWhenTablesStayHeld) {
  auto holder = dbf::Table::open(datos() / "Docs.dbf");
  holder->lockFile();
  BackupOptions o;
  o.lockWait = {std::chrono::milliseconds(200), std::chrono::milliseconds(20), {}, {}};
  const auto r = BACKUPDATAFILES(datos(), core::Date(2026, 12, 14), o);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(r.error.empty());
  EXPECT_FALSE(fs::exists(dir.path() / "Datos.20261214"));
}

}  // namespace
}  // namespace noravik::data

namespace noravik::data {
namespace {

// Restores: a set taken with the company's key wrapped under the backup passphrase.
class RestoreTest : public BackupTest {
 protected:
  // The value is protected with the key under oldHome, and the set carries that key exported under
  // kPassphrase. A restore that installs the key under newHome must then be able to read the value
  // back.
  void SetUp() override {
    BackupTest::SetUp();
    protectedValue = companyKey.protect("clave-del-csd", "SAT/Clave");
    BackupOptions o = options(0);
    o.wrappedKey = companyKey.exportKey(kPassphrase);
    const auto r = runBackup(groups(), o);
    ASSERT_TRUE(r.ok()) << (r.errors.empty() ? "" : r.errors.front());
    set = r.set;
  }

  // Each restore installs the key into newHome, never into oldHome, so a successful unprotect
  // proves the key came from the set.
  RestoreOptions restoreInto(const fs::path& company) const {
    RestoreOptions o;
    o.set = set;
    o.company = company;
    o.passphrase = kPassphrase;
    o.keyFile = newHome.path() / "noravik" / "installation.key";
    o.started = core::Timestamp(2026, 12, 15, 9, 0, 0);
    return o;
  }

  // The old company a restore may replace: a file of its own and another Docs table.
  fs::path oldCompany() const {
    // viejo.txt and the text-only Docs.dbf mark the old folder, so a test can tell which folder a
    // restore left in place.
    const fs::path company = dir.path() / "Empresa";
    fs::create_directories(company / "Datos");
    writeFile(company / "viejo.txt", "de antes");
    writeFile(company / "Datos" / "Docs.dbf", "tabla vieja");
    return company;
  }

  static constexpr const char* kPassphrase = "frase de respaldo 2026";
  noravik::testing::TempDir oldHome, newHome;
  crypto::SecretStore companyKey{oldHome.path() / "noravik" / "installation.key"};
  std::string protectedValue;
  fs::path set;
};

// An empty passphrase and a wrong one must both fail before anything is written: no company folder
// and no key file.
TEST_F(RestoreTest, ASetRestoresByteForByteUnderANewHomeWithItsKey) {
  ASSERT_EQ(checkBackupSet(set), "");
  EXPECT_TRUE(fs::exists(set / kBackupKey));
  const fs::path company = dir.path() / "Nueva" / "Empresa";
  // Without the passphrase, or with another, nothing is written.
  for (const char* phrase : {"", "otra frase de respaldo"}) {
    RestoreOptions o = restoreInto(company);
    o.passphrase = phrase;
    EXPECT_NE(restoreBackup(o).error, "") << phrase;
    EXPECT_FALSE(fs::exists(company)) << phrase;
    EXPECT_FALSE(fs::exists(o.keyFile)) << phrase;
  }
  const RestoreResult r = restoreBackup(restoreInto(company));
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.keyInstalled);
  std::vector<fs::path> files = {"PDF/2026/12/F1.PDF", "Formatos/Factura.z"};
  for (const auto& e : fs::directory_iterator(datos())) files.push_back("Datos" / e.path().filename());
  for (const fs::path& rel : files) EXPECT_EQ(readFile(company / rel), readFile(dir.path() / rel)) << rel;
  EXPECT_EQ(rows(company / "Datos" / "Partidas.dbf"), 9u);
  // The wrapped key is used during the restore but stays in the set; it is not copied into the
  // company.
  EXPECT_FALSE(fs::exists(company / kBackupKey)) << "the wrapped key stays in the set";
  const crypto::SecretStore restoredKey(restoreInto(company).keyFile);
  EXPECT_EQ(restoredKey.unprotect(protectedValue, "SAT/Clave").reveal(), "clave-del-csd");
  EXPECT_NE(readFile(company / "Restauraciones.txt").find("llave instalada"), std::string::npos);
}

TEST_F(RestoreTest, ADamagedSetIsRefusedBeforeAnythingIsWritten) {
  const fs::path company = dir.path() / "Nueva";
  struct Damage {
    const char* what;
    std::function<void()> apply;
  };
  const std::string docs = readFile(set / "Datos" / "Docs.dbf");
  const std::vector<Damage> damages = {
      {"a byte changed",
       [&] {
         std::string bytes = docs;
         // Flipping one bit of a byte near the end keeps the file's size, so only a check of the
         // contents can catch it.
         bytes[bytes.size() - 3] ^= 0x20;
         fs::remove(set / "Datos" / "Docs.dbf");
         writeFile(set / "Datos" / "Docs.dbf", bytes);
       }},
      {"a file more", [&] { writeFile(set / "PDF" / "extra.PDF", "x"); }},
      {"a file missing", [&] { fs::remove(set / "Formatos" / "Factura.z"); }},
      {"no list", [&] { fs::remove(set / kBackupList); }},
  };
  // The set is copied aside before each damage and put back afterwards, so every damage is tested
  // alone against an intact set. The final check confirms the set was restored.
  for (const Damage& d : damages) {
    const fs::path copy = dir.path() / "copia";
    fs::remove_all(copy);
    fs::copy(set, copy, fs::copy_options::recursive);
    d.apply();
    EXPECT_NE(checkBackupSet(set), "") << d.what;
    EXPECT_NE(restoreBackup(restoreInto(company)).error, "") << d.what;
    EXPECT_FALSE(fs::exists(company)) << d.what;
    fs::remove_all(set);
    fs::rename(copy, set);
  }
  EXPECT_EQ(checkBackupSet(set), "");
}

TEST_F(RestoreTest, OverTheCurrentFolderOnlyConfirmedAloneAndWithEveryTableClosed) {
  const fs::path company = oldCompany();
  RestoreOptions o = restoreInto(company);
  // Refusals come in order: the replace is not confirmed, then another user is on line (a count of
  // 2 is refused, 1 is let through), then a table in the company is open and named in the error.
  // The old folder is untouched until all of these pass.
  EXPECT_NE(restoreBackup(o).error.find("no se confirmó"), std::string::npos);
  o.replaceConfirmed = true;
  o.usersOnLine = [] { return 2; };
  EXPECT_NE(restoreBackup(o).error.find("otros usuarios"), std::string::npos);
  o.usersOnLine = [] { return 1; };
  dbf::Table::create(company / "Datos" / "Abierta.dbf", {{"A", 'C', 1, 0}})->close();
  auto table = dbf::Table::open(company / "Datos" / "Abierta.dbf");
  EXPECT_NE(restoreBackup(o).error.find("Abierta.dbf"), std::string::npos);
  EXPECT_EQ(readFile(company / "viejo.txt"), "de antes");
  table->close();
  const RestoreResult r = restoreBackup(o);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_FALSE(fs::exists(company / "viejo.txt"));
  // The replaced folder is moved aside, and r.previous points to it.
  EXPECT_EQ(readFile(r.previous / "viejo.txt"), "de antes") << "the replaced folder is kept";
  EXPECT_EQ(rows(company / "Datos" / "Docs.dbf"), 3u);
}

TEST_F(RestoreTest, ARestoreStoppedAtAnyStepLeavesTheOldFolderOrTheRestoredOne) {
  const std::string restoredDocs = readFile(set / "Datos" / "Docs.dbf");
  // The child exits with _exit(0) at the chosen step, skipping any cleanup, as a crash would.
  // Stops at steps 1 to 5 leave the old folder and stops at 6 to 8 leave the restored one, so the
  // folder is switched between steps 5 and 6.
  for (int stopAt = 1; stopAt <= 8; ++stopAt) {
    const fs::path company = oldCompany();
    RestoreOptions o = restoreInto(company);
    o.replaceConfirmed = true;
    o.step = [stopAt](int n) {
      if (n == stopAt) ::_exit(0);
    };
    const pid_t child = noravik::testing::spawn([&] { restoreBackup(o); });
    ASSERT_EQ(noravik::testing::waitExit(child), 0) << stopAt;
    const bool old = fs::exists(company / "viejo.txt");
    if (old) {
      EXPECT_EQ(readFile(company / "Datos" / "Docs.dbf"), "tabla vieja") << stopAt;
      EXPECT_FALSE(fs::exists(company / "PDF")) << stopAt;
    } else {
      EXPECT_EQ(readFile(company / "Datos" / "Docs.dbf"), restoredDocs) << stopAt;
      EXPECT_TRUE(fs::exists(company / "PDF" / "2026" / "12" / "F1.PDF")) << stopAt;
    }
    EXPECT_EQ(old, stopAt <= 5) << stopAt;
    // Whatever a stopped restore left, the next one finishes.
    o.step = nullptr;
    const RestoreResult again = restoreBackup(o);
    ASSERT_TRUE(again.ok()) << stopAt << ": " << again.error;
    EXPECT_EQ(readFile(company / "Datos" / "Docs.dbf"), restoredDocs);
    // Removes the company and every folder whose name contains "Empresa.", such as folders kept
    // aside by a replace, so the next stop starts from a new old company.
    fs::remove_all(dir.path() / "Empresa");
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().find("Empresa.") != std::string::npos) fs::remove_all(e.path());
  }
}

}  // namespace
}  // namespace noravik::data
