// A table opened read-only (a report over a folder the user may not write) reads through its index and
// writes nothing in the table's folder: the shared index when it is current, a private one otherwise.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "child_process.h"
#include "index_test_support.h"
#include "platform/dbf/errors.h"
#include "platform/index/format.h"
#include "test_support.h"

namespace noravik::index {
namespace {

namespace fs = std::filesystem;

// Clave leaves deleted rows out; Nombre keeps them.
const std::vector<TagDefinition> kTags = {{"Clave", "Clave", "!Deleted()", false, false},
                                          {"Nombre", "Upper(Nombre)+Clave", "", true, false}};

// Every file of a folder with its bytes and time of change.
std::map<std::string, std::string> folderState(const fs::path& dir) {
  // Each file maps to its bytes followed by "@" and its change time in seconds and nanoseconds, so
  // both a write and a touch of a file change the map.
  std::map<std::string, std::string> state;
  for (const auto& e : fs::directory_iterator(dir)) {
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    state[e.path().filename().string()] = noravik::testing::readFile(e.path()) + "@" +
                                          std::to_string(st.st_mtim.tv_sec) + "." +
                                          std::to_string(st.st_mtim.tv_nsec);
  }
  return state;
}

class ReadOnlyIndexTest : public ::testing::Test {
 protected:
  ReadOnlyIndexTest() {
    path_ = dir_ / "Clientes.dbf";
    // A memo field makes the table own a second file beside the .dbf, which folderState also
    // watches.
    auto t = dbf::Table::create(path_, {{"CLAVE", 'C', 5, 0}, {"NOMBRE", 'C', 20, 0}, {"NOTAS", 'M', 0, 0}});
    for (int i = 0; i < 300; ++i) add(*t, i);
    // The creating handle goes before the table is opened again to build the index.
    t.reset();
    auto shared = dbf::Table::open(path_);
    TableIndex built(*shared, kTags);
  }

  static void add(dbf::Table& t, int i) {
    static const char* names[] = {"Peña", "Ávila", "avila", "Núñez", "Zeta"};
    char clave[8];
    // As 37 and 500 share no factor, the first 500 values of i each give a different key: i = 14
    // gives 518 % 500 = 18, "00018".
    std::snprintf(clave, sizeof clave, "%05d", (i * 37) % 500);
    t.append();
    t.setValue("CLAVE", std::string(clave));
    t.setValue("NOMBRE", std::string(names[i % 5]));
    t.setValue("NOTAS", std::string("nota ") + clave);
    // Every ninth row is deleted, which the Clave condition leaves out.
    if (i % 9 == 0) t.deleteRecord();
    t.flushRecord();
    t.unlockAll();
  }

  // Opens read-only and checks every tag against a plain sort.
  void expectReadOnlyReads(bool sharedIndexUsed) {
    auto t = dbf::Table::open(path_, dbf::OpenMode::ReadOnly);
    TableIndex index(*t, kTags);
    // The shared index lives at indexPathFor(path_); any other path means a private index was
    // built for this reader.
    EXPECT_EQ(index.index().path() == indexPathFor(path_), sharedIndexUsed);
    auto c = index.cursor();
    for (const auto& tag : kTags) {
      SCOPED_TRACE(tag.name);
      c->setOrder(tag.name);
      EXPECT_EQ(testing::walk(*c), testing::referenceOrder(*t, tag));
    }
  }

  noravik::testing::TempDir dir_;
  fs::path path_;
};

TEST_F(ReadOnlyIndexTest, AReadOnlyOpeningWritesNothingInTheFolder) {
  const fs::path ix = indexPathFor(path_);
  // The "stale" case appends a row, so the table's bytes and time are put back after each case.
  const std::string table = noravik::testing::readFile(path_);
  const auto tableTime = fs::last_write_time(path_);
  struct Case {
    const char* what;
    std::function<void()> prepare;
    bool sharedIndexUsed;
  } cases[] = {
      {"current", [] {}, true},
      {"missing", [&] { fs::remove(ix); }, false},
      {"stale: rows added without the index",
       [&] {
         // Opened without a TableIndex, the appended row never reaches the index, leaving it
         // behind the table.
         auto t = dbf::Table::open(path_, dbf::OpenMode::Exclusive);
         add(*t, 300);
       },
       false},
      {"foreign", [&] { noravik::testing::writeFile(ix, std::string(8192, 'x')); }, false},
      {"left half-written by a writer",
       [&] {
         std::string bytes = noravik::testing::readFile(ix);
         // Setting the low bit makes the sequence odd, which this case treats as a writer caught
         // halfway.
         bytes[format::kSequenceAt] |= 1;
         noravik::testing::writeFile(ix, bytes);
       },
       false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    {
      auto t = dbf::Table::open(path_);
      TableIndex rebuilt(*t, kTags);
    }
    k.prepare();
    // The snapshot is taken after the damage is made, so only writes by the read-only opening show
    // in the comparison.
    const auto before = folderState(dir_.path());
    expectReadOnlyReads(k.sharedIndexUsed);
    EXPECT_EQ(folderState(dir_.path()), before);
    noravik::testing::writeFile(path_, table);
    fs::last_write_time(path_, tableTime);
  }
}

// Damage a walk finds in a shared index opened read-only is reported in Spanish, without writing.
TEST_F(ReadOnlyIndexTest, DamageFoundWhileReadingIsReportedNotMended) {
  const fs::path ix = indexPathFor(path_);
  std::string bytes = noravik::testing::readFile(ix);
  const uint32_t leaf = format::get<uint32_t>(bytes.data() + format::kTagsAt, format::kTagFirstLeafAt);
  // Writes a wrong entry count into the first leaf of tag 0, Clave.
  format::put<uint16_t>(bytes.data() + size_t(leaf) * kPageSize, format::kNodeCountAt, 0x0124);
  const auto tableTime = fs::last_write_time(path_);
  noravik::testing::writeFile(ix, bytes);
  // Setting the old time back keeps the damaged index current for the table, so the read-only
  // opening takes the shared file rather than building a private one.
  fs::last_write_time(path_, tableTime);
  const auto before = folderState(dir_.path());
  auto t = dbf::Table::open(path_, dbf::OpenMode::ReadOnly);
  TableIndex index(*t, kTags);
  auto c = index.cursor();
  c->setOrder("Clave");
  try {
    testing::walk(*c);
    ADD_FAILURE() << "the damage was not found";
  } catch (const core::Error& e) {
    // The message must say the table is open only for reading, since the index cannot be mended
    // from here.
    EXPECT_NE(std::string(e.what()).find("solo para lectura"), std::string::npos) << e.what();
  }
  EXPECT_EQ(folderState(dir_.path()), before);
}

// In a folder the user cannot write, a read-only opening works and a writing one is refused in
// Spanish. Run as root, where permissions do not stop writes, the folder becomes a read-only mount in
// a mount namespace of a child process instead.
TEST_F(ReadOnlyIndexTest, AFolderTheUserCannotWrite) {
  // With no shared index, the reader must build a private one; the check at the end proves nothing
  // was written here.
  fs::remove(indexPathFor(path_));
  const bool root = ::geteuid() == 0;
  // Failures are thrown rather than recorded with EXPECT, so the check works the same in a child
  // process, where only its way of ending reaches the parent.
  auto check = [&](const char* expected) {
    auto t = dbf::Table::open(path_, dbf::OpenMode::ReadOnly);
    TableIndex index(*t, kTags);
    auto c = index.cursor();
    for (const auto& tag : kTags) {
      c->setOrder(tag.name);
      if (testing::walk(*c) != testing::referenceOrder(*t, tag)) throw std::runtime_error("wrong order");
    }
    try {
      dbf::Table::open(path_, dbf::OpenMode::Shared);
    } catch (const dbf::DbfError& e) {
      if (std::string(e.what()).find(expected) == std::string::npos) throw std::runtime_error(e.what());
      return;
    }
    throw std::runtime_error("opened for writing");
  };
  if (!root) {
    for (const auto& e : fs::directory_iterator(dir_.path())) fs::permissions(e.path(), fs::perms(0444));
    fs::permissions(dir_.path(), fs::perms(0555));
    struct Restore {
      fs::path dir;
      // Gives the folder write permission back even if an exception leaves the block.
      ~Restore() { fs::permissions(dir, fs::perms(0755)); }
    } restore{dir_.path()};
    EXPECT_NO_THROW(check("permiso denegado"));
  } else {
    const std::string dir = dir_.path().string();
    const pid_t child = noravik::testing::spawn([&] {
      // A new mount namespace with / made private keeps the read-only bind mount from reaching the
      // parent; any step failing ends the child with 77.
      if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
          ::mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0)
        ::_exit(77);
      check("la carpeta de datos es de solo lectura");
    });
    const int code = noravik::testing::waitExit(child);
    // Exit code 77 means the mounts could not be made, so the folder could not be made read-only.
    if (code == 77) GTEST_SKIP() << "running as root without the right to mount: the folder stays writable";
    EXPECT_EQ(code, 0);
  }
  EXPECT_FALSE(fs::exists(indexPathFor(path_)));
}

}  // namespace
}  // namespace noravik::index
