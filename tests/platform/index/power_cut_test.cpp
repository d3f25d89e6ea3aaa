// The index file through a power cut: the disk keeps what was written since the last sync in any
// order, and the table keeps the time of its last change, so an index header that survives may vouch
// for pages that did not. Whenever the next opening trusts the index, every tag agrees with the table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <thread>

#include "child_process.h"
#include "file_backends.h"
#include "index_test_support.h"
#include "platform/dbf/transaction.h"
#include "test_support.h"

namespace noravik::index {
namespace {

namespace fs = std::filesystem;
using noravik::testing::BackendScope;
using noravik::testing::RecordingBackend;
using noravik::testing::TempDir;
using testing::referenceOrder;
using testing::walk;

const TagDefinition kClave{"Clave", "CLAVE", "", false, false};
const TagDefinition kNombre{"Nombre", "Upper(NOMBRE)+CLAVE", "", false, false};

std::string clave(int n) {
  char b[8];
  std::snprintf(b, sizeof b, "K%05d", n);
  return b;
}

// Enough rows for several leaves in each tag, so that a new key changes a leaf in the middle.
void makeTable(const fs::path& dir) {
  dbf::Table::create(dir / "T.dbf", {{"CLAVE", 'C', 6, 0}, {"NOMBRE", 'C', 30, 0}})->close();
  auto t = dbf::Table::open(dir / "T.dbf", dbf::OpenMode::Shared);
  TableIndex ix(*t, {kClave, kNombre});
  dbf::Transaction tx(dir);
  tx.enlist(*t);
  for (int i = 0; i < 3000; ++i) {
    t->append();
    t->setValue("CLAVE", clave(2 * i));
    t->setValue("NOMBRE", "Cliente " + std::to_string(i % 97));
  }
  tx.commit();
}

struct timespec modified(const fs::path& file) {
  struct stat st {};
  EXPECT_EQ(::stat(file.c_str(), &st), 0);
  return st.st_mtim;
}

// Writes the image into a folder with the table's time as it was when its bytes were last written (or
// its new time whatever its bytes, with `newTimeKept`), opens the table with its index and says whether
// the index was trusted; every tag must match the table either way.
bool openAndCheck(const std::map<std::string, std::string>& image, const std::string& tableAfter,
                  const struct timespec& before, const struct timespec& after, bool newTimeKept = false) {
  TempDir crashed;
  for (const auto& [name, bytes] : image) noravik::testing::writeFile(crashed / name, bytes);
  const bool timeAfter = newTimeKept || image.at("T.dbf") == tableAfter;
  const struct timespec times[2] = {{0, UTIME_OMIT}, timeAfter ? after : before};
  EXPECT_EQ(::utimensat(AT_FDCWD, (crashed / "T.dbf").c_str(), times, 0), 0);
  auto t = dbf::Table::open(crashed / "T.dbf", dbf::OpenMode::Shared);
  TableIndex ix(*t, {kClave, kNombre});
  const bool trusted = ix.index().rebuilds() == 0;
  for (const TagDefinition& tag : {kClave, kNombre}) {
    auto c = ix.cursor();
    c->setOrder(tag.name);
    EXPECT_EQ(walk(*c), referenceOrder(*t, tag)) << tag.name << (trusted ? ", índice conservado" : "");
  }
  bool inTable = false;
  for (uint32_t r = 1; r <= t->recordCount() && !inTable; ++r) {
    t->goTo(r);
    inTable = t->value("CLAVE").asText() == clave(1001);
  }
  auto c = ix.cursor();
  c->setOrder("Clave");
  EXPECT_EQ(c->seek(core::Value(clave(1001))), inTable) << "clave nueva";
  return trusted;
}

TEST(IndexPowerCut, AnIndexTrustedAfterACutAgreesWithItsTable) {
  TempDir dir;
  makeTable(dir.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // file times move in ticks
  const struct timespec before = modified(dir / "T.dbf");
  const uint64_t indexBefore = fs::file_size(dir / "T.nvx");
  RecordingBackend recorder(dir.path());
  size_t committed = 0;
  {
    BackendScope scope(&recorder);
    // One append committed: a new key in the middle of each tag, so a leaf and the header change.
    auto t = dbf::Table::open(dir / "T.dbf", dbf::OpenMode::Shared);
    TableIndex ix(*t, {kClave, kNombre});
    dbf::Transaction tx(dir.path());
    tx.enlist(*t);
    t->append();
    t->setValue("CLAVE", clave(1001));
    t->setValue("NOMBRE", "Cliente 50");
    tx.commit();
    committed = recorder.events().size();
  }
  const struct timespec after = modified(dir / "T.dbf");
  const std::string tableAfter = RecordingBackend::slurp(dir / "T.dbf");
  const size_t events = recorder.events().size();

  // Cut once the commit has ended: the index's header page written, the pages it had before as they
  // were (pages added at its end written); everything else as written.
  openAndCheck(recorder.crashImage(committed,
                                   [&](const RecordingBackend::Event& e) {
                                     return e.path != "T.nvx" || e.offset == 0 || e.offset >= indexBefore;
                                   }),
               tableAfter, before, after);

  // A cut after every call, keeping all, none, or a random part of what was not yet on disk.
  std::mt19937 rng(661);
  int kept = 0;
  for (size_t upTo = 0; upTo <= events; ++upTo)
    for (int variant = 0; variant < 4; ++variant) {
      SCOPED_TRACE("corte tras " + std::to_string(upTo) + " de " + std::to_string(events) + ", variante " +
                   std::to_string(variant));
      kept += openAndCheck(recorder.crashImage(upTo, [&] { return variant == 0 || (variant > 1 && (rng() & 1) != 0); }),
                           tableAfter, before, after);
      if (::testing::Test::HasFailure()) return;
    }
  EXPECT_GT(kept, 0);
}

// A plain update (no transaction) and then the index's close: the index is declared clean only once
// the table it describes is on disk, so a cut that keeps the table's new time but not its last row
// write never leaves an index vouching for a key the table lacks.
TEST(IndexPowerCut, AnIndexClosedAfterAPlainUpdateIsCleanOnlyOverItsTableOnDisk) {
  TempDir dir;
  makeTable(dir.path());
  std::this_thread::sleep_for(std::chrono::milliseconds(30));  // file times move in ticks
  const struct timespec before = modified(dir / "T.dbf");
  RecordingBackend recorder(dir.path());
  {
    BackendScope scope(&recorder);
    auto t = dbf::Table::open(dir / "T.dbf", dbf::OpenMode::Shared);
    TableIndex ix(*t, {kClave, kNombre});
    t->lockRecord(1500);
    t->goTo(1500);
    t->setValue("CLAVE", clave(1001));
    t->setValue("NOMBRE", "Cliente 50");
    t->unlockRecord(1500);
  }
  const struct timespec after = modified(dir / "T.dbf");
  const std::string tableAfter = RecordingBackend::slurp(dir / "T.dbf");
  const size_t events = recorder.events().size();
  std::mt19937 rng(105);
  for (size_t upTo = 0; upTo <= events; ++upTo)
    for (int variant = 0; variant < 4; ++variant) {
      SCOPED_TRACE("corte tras " + std::to_string(upTo) + " de " + std::to_string(events) + ", variante " +
                   std::to_string(variant));
      // Everything kept, nothing, the index's writes without the table's, or a random part.
      openAndCheck(recorder.crashImage(upTo,
                                       [&](const RecordingBackend::Event& e) {
                                         return variant == 0 || (variant == 2 && e.path != "T.dbf") ||
                                                (variant == 3 && (rng() & 1) != 0);
                                       }),
                   tableAfter, before, after, true);
      if (::testing::Test::HasFailure()) return;
    }
}

// Pages a live station wrote and has not synced yet are trusted by the others (for writing and for
// reading only); once the last of them closes the file, the mark goes. A station that died with such
// pages leaves them in doubt, and the next opening rebuilds the index.
TEST(IndexPowerCut, PagesNotSyncedAreTrustedWhileTheirWriterLives) {
  TempDir dir;
  makeTable(dir.path());
  auto appendOne = [&](dbf::Table& t, int n) {
    const uint32_t r = t.append();
    t.setValue("CLAVE", clave(n));
    t.setValue("NOMBRE", "Cliente " + std::to_string(n % 97));
    t.unlockRecord(r);
  };
  auto opened = [&](dbf::OpenMode mode) {
    auto t = dbf::Table::open(dir / "T.dbf", mode);
    TableIndex ix(*t, {kClave, kNombre});
    auto c = ix.cursor();
    c->setOrder("Clave");
    EXPECT_EQ(walk(*c), referenceOrder(*t, kClave));
    return std::make_pair(ix.index().rebuilds(), ix.index().path() == indexPathFor(dir / "T.dbf"));
  };
  {
    auto t = dbf::Table::open(dir / "T.dbf", dbf::OpenMode::Shared);
    TableIndex ix(*t, {kClave, kNombre});
    appendOne(*t, 1001);
    EXPECT_EQ(opened(dbf::OpenMode::Shared), std::make_pair(0, true));
    EXPECT_EQ(opened(dbf::OpenMode::ReadOnly), std::make_pair(0, true));
  }
  EXPECT_EQ(opened(dbf::OpenMode::ReadOnly), std::make_pair(0, true));
  const pid_t dying = noravik::testing::spawn([&] {
    auto t = dbf::Table::open(dir / "T.dbf", dbf::OpenMode::Shared);
    TableIndex ix(*t, {kClave, kNombre});
    appendOne(*t, 1003);
    ::_exit(0);  // without closing anything
  });
  EXPECT_EQ(noravik::testing::waitExit(dying), 0);
  EXPECT_EQ(opened(dbf::OpenMode::Shared), std::make_pair(1, true));
  EXPECT_EQ(opened(dbf::OpenMode::Shared), std::make_pair(0, true));
}

}  // namespace
}  // namespace noravik::index
