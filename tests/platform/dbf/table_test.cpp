/*
 * Tests the dbf Table as callers use it. Each test builds a table in a temporary directory with
 * Table::create, writes through append, setValue, deleteRecord or appendRecord, then reopens the
 * files, usually read-only, to check what reached disk. A default open needs a record or file lock
 * before it may write, while pack and zap need an Exclusive open. Other cases cover refused
 * values, memo rewrites, observer events, renaming fields in the header, invalid structures, and
 * symbolic links planted in the data folder.
 */
#include "platform/dbf/table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "platform/core/error.h"
#include "platform/dbf/errors.h"
#include "test_support.h"

namespace noravik::dbf {
namespace {

using core::Date;
using core::Decimal;
using core::Value;
using testing::TempDir;

// One field of each type code used here. D, L, M, I, Y and T get zero width and decimals, which
// create accepts for them even though it refuses a zero-width C field.
std::vector<FieldSpec> everyType() {
  return {{"CLAVE", 'C', 10, 0}, {"NOMBRE", 'C', 30, 0}, {"SALDO", 'N', 14, 2}, {"CANT", 'N', 5, 0},
          {"TASA", 'F', 8, 6},   {"ALTA", 'D', 0, 0},    {"ACTIVO", 'L', 0, 0}, {"NOTAS", 'M', 0, 0},
          {"PIEZAS", 'I', 0, 0}, {"COSTO", 'Y', 0, 0},   {"HORA", 'T', 0, 0}};
}

TEST(DbfTable, EveryTypeRoundTripsThroughTheFiles) {
  TempDir dir;
  const auto path = dir / "todo.dbf";
  const core::Timestamp stamp(2024, 2, 29, 13, 45, 7);
  {
    // The writing table lives only in this block, so it is destroyed before the read-only open
    // below reads the files.
    auto t = Table::create(path, everyType());
    t->append();
    // Field names match regardless of case, so "clave" writes CLAVE.
    t->setValue("clave", Value("A1"));
    t->setValue("NOMBRE", Value("Peña Núñez € ü"));
    t->setValue("SALDO", Value(Decimal::fromText("-1234.5")));
    t->setValue("CANT", Value(42));
    t->setValue("TASA", Value(Decimal::fromText("0.16")));
    t->setValue("ALTA", Value(Date(2024, 2, 29)));
    t->setValue("ACTIVO", Value(true));
    t->setValue("NOTAS", Value("línea 1\r\nlínea 2"));
    t->setValue("PIEZAS", Value(-7));
    t->setValue("COSTO", Value(Decimal::fromText("12.3456")));
    t->setValue("HORA", Value(stamp));
    t->append();  // a blank record
  }
  auto t = Table::open(path, OpenMode::ReadOnly);
  ASSERT_EQ(t->recordCount(), 2u);
  t->goTo(1);
  // Character values come back padded with blanks to the field width: "A1" becomes ten characters.
  EXPECT_EQ(t->value("CLAVE").asText(), "A1        ");
  // Fourteen characters come back with sixteen blanks, reaching width 30. The width counts
  // characters, not the UTF-8 bytes of the literal.
  EXPECT_EQ(t->value("NOMBRE").asText(), "Peña Núñez € ü" + std::string(16, ' '));
  // N14.2 keeps two decimals, so -1234.5 reads back as -1234.50; F8.6 likewise pads 0.16 to six
  // decimals.
  EXPECT_EQ(t->value("SALDO").asNumber().toString(), "-1234.50");
  EXPECT_EQ(t->value("CANT").asNumber(), Decimal(42));
  EXPECT_EQ(t->value("TASA").asNumber().toString(), "0.160000");
  EXPECT_EQ(t->value("ALTA").asDate(), Date(2024, 2, 29));
  EXPECT_TRUE(t->value("ACTIVO").asLogical());
  EXPECT_EQ(t->value("NOTAS").asText(), "línea 1\r\nlínea 2");
  EXPECT_EQ(t->value("PIEZAS").asNumber(), Decimal(-7));
  EXPECT_EQ(t->value("COSTO").asNumber().toString(), "12.3456");
  EXPECT_EQ(t->value("HORA").asTimestamp(), stamp);
  // rawField returns the stored text: the eight characters of -1234.50 are right-aligned in 14
  // with six leading blanks.
  EXPECT_EQ(t->rawField(t->fieldIndex("SALDO")), "      -1234.50");
  EXPECT_EQ(t->rawField(0), "A1        ");

  // The blank record reads as blanks, zero, an empty date, false, an empty memo and an empty
  // timestamp.
  t->goTo(2);
  EXPECT_EQ(t->value("CLAVE").asText(), std::string(10, ' '));
  EXPECT_TRUE(t->value("SALDO").asNumber().isZero());
  EXPECT_TRUE(t->value("ALTA").asDate().isEmpty());
  EXPECT_FALSE(t->value("ACTIVO").asLogical());
  EXPECT_EQ(t->value("NOTAS").asText(), "");
  EXPECT_TRUE(t->value("HORA").asTimestamp().isEmpty());

  // Moving one past the last record sets eof instead of throwing, while an unknown field name does
  // throw.
  t->goTo(3);
  EXPECT_TRUE(t->eof());
  EXPECT_THROW(t->value("NADA"), DbfError);
}

TEST(DbfTable, RefusedValuesNameTheFieldAndLeaveTheRecordAlone) {
  TempDir dir;
  auto t = Table::create(dir / "v.dbf", everyType());
  t->append();
  t->setValue("CLAVE", Value("ORIGINAL"));
  struct Case {
    const char* field;
    Value value;
  };
  // -99999 is six characters for a five-wide field. PIEZAS refuses both a fraction and a value
  // above 2,147,483,647.
  const std::vector<Case> cases = {
      {"CLAVE", Value("12345678901")},                        // one character too many
      {"SALDO", Value(Decimal::fromText("12345678901234"))},  // too wide for N14.2
      {"CANT", Value(Decimal::fromText("-99999"))},
      {"CLAVE", Value("→")},  // not in Windows-1252
      {"NOTAS", Value("emoji 😀")},
      {"SALDO", Value("texto")},  // wrong type
      {"ALTA", Value(5)},
      {"PIEZAS", Value(Decimal::fromText("1.5"))},
      {"PIEZAS", Value(Decimal::fromText("3000000000"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.field);
    try {
      // Every case must throw a core::Error whose message contains the field name.
      t->setValue(c.field, c.value);
      ADD_FAILURE() << "accepted";
    } catch (const core::Error& e) {
      EXPECT_NE(std::string(e.what()).find(c.field), std::string::npos) << e.what();
    }
  }
  // After all the refusals, CLAVE still holds ORIGINAL and SALDO is still zero, so a refused write
  // changes nothing.
  EXPECT_EQ(t->value("CLAVE").asText(), "ORIGINAL  ");
  EXPECT_TRUE(t->value("SALDO").asNumber().isZero());
  // Trailing blanks beyond the width are not a loss of data.
  t->setValue("CLAVE", Value("ABC" + std::string(20, ' ')));
  EXPECT_EQ(t->value("CLAVE").asText(), "ABC       ");
  // More decimals than the field holds are rounded, as a numeric field does.
  t->setValue("SALDO", Value(Decimal::fromText("2.675")));
  // 2.675 rounds to 2.68, and its four characters sit right-aligned in SALDO's width of 14, the
  // third field.
  EXPECT_EQ(t->rawField(2), "          2.68");
}

TEST(DbfTable, SharedWritesNeedTheRecordLock) {
  TempDir dir;
  { Table::create(dir / "s.dbf", {{"A", 'C', 5, 0}})->append(); }
  // Opened without a mode, the table refuses a write to an existing record until that record is
  // locked.
  auto t = Table::open(dir / "s.dbf");
  t->goTo(1);
  EXPECT_THROW(t->setValue("A", Value("x")), DbfError);
  t->lockRecord(1);
  t->setValue("A", Value("x"));
  t->unlockRecord(1);
  // With no lock held, deletion is refused; the file lock taken next is enough for it.
  EXPECT_THROW(t->deleteRecord(), DbfError);
  t->lockFile();
  t->deleteRecord();
  t->unlockFile();
  // An appended record is the appender's to fill.
  t->append();
  t->setValue("A", Value("y"));
  t->unlockAll();
  auto other = Table::open(dir / "s.dbf", OpenMode::ReadOnly);
  ASSERT_EQ(other->recordCount(), 2u);
  other->goTo(1);
  // A deleted record still counts toward recordCount and keeps its value.
  EXPECT_TRUE(other->deleted());
  EXPECT_EQ(other->value("A").asText(), "x    ");
  other->goTo(2);
  EXPECT_EQ(other->value("A").asText(), "y    ");
}

TEST(DbfTable, MemoRewrittenLongerOrShorterKeepsTheOthers) {
  TempDir dir;
  auto t = Table::create(dir / "m.dbf", {{"N", 'N', 3, 0}, {"M", 'M', 0, 0}});
  t->setWaitPolicy(WaitPolicy::noWait());
  std::vector<std::string> memos;
  for (int i = 1; i <= 6; ++i) {
    // Memo lengths are 37, 74 and so on up to 222, each record using its own letter.
    memos.push_back(std::string(static_cast<size_t>(i * 37), static_cast<char>('a' + i)));
    t->append();
    t->setValue("N", Value(i));
    t->setValue("M", Value(memos.back()));
  }
  // The rewrites are shorter, far longer, empty, mid-sized, and a single non-ASCII character.
  // After each one, all six memos are checked so that no neighbour is disturbed.
  const std::vector<std::pair<int, std::string>> rewrites = {
      {3, "corto"}, {3, std::string(500, 'L')}, {4, ""}, {2, std::string(70, 'x')}, {5, "ñ"}};
  // Closes the creating table so every later handle starts from the files alone.
  t.reset();
  for (const auto& [recno, text] : rewrites) {
    // Each rewrite uses a fresh default-mode handle and locks the record before moving to it and
    // writing.
    auto w = Table::open(dir / "m.dbf");
    w->lockRecord(static_cast<uint32_t>(recno));
    w->goTo(static_cast<uint32_t>(recno));
    w->setValue("M", Value(text));
    memos[static_cast<size_t>(recno - 1)] = text;
    w->unlockAll();
    auto check = Table::open(dir / "m.dbf", OpenMode::ReadOnly);
    for (uint32_t r = 1; r <= 6; ++r) {
      check->goTo(r);
      EXPECT_EQ(check->value("M").asText(), memos[r - 1]) << "record " << r << " after rewriting " << recno;
    }
  }
}

TEST(DbfTable, PackAndZapNeedExclusiveUse) {
  TempDir dir;
  const auto path = dir / "p.dbf";
  {
    auto t = Table::create(path, {{"N", 'N', 3, 0}, {"M", 'M', 0, 0}});
    for (int i = 1; i <= 10; ++i) {
      t->append();
      t->setValue("N", Value(i));
      t->setValue("M", Value("memo " + std::to_string(i)));
      // Records 3, 6 and 9 are deleted, leaving seven to survive the pack.
      if (i % 3 == 0) t->deleteRecord();
    }
  }
  {
    auto shared = Table::open(path);
    // A default-mode open refuses both pack and zap.
    EXPECT_THROW(shared->pack(), DbfError);
    EXPECT_THROW(shared->zap(), DbfError);
  }
  {
    auto t = Table::open(path, OpenMode::Exclusive);
    t->pack();
    ASSERT_EQ(t->recordCount(), 7u);
    std::vector<int> kept;
    for (uint32_t r = 1; r <= 7; ++r) {
      t->goTo(r);
      kept.push_back(t->value("N").asNumber().toInt());
      // Each memo must follow its record through the pack.
      EXPECT_EQ(t->value("M").asText(), "memo " + std::to_string(kept.back()));
    }
    EXPECT_EQ(kept, (std::vector<int>{1, 2, 4, 5, 7, 8, 10}));
  }
  // The packed file is a whole table for others.
  {
    auto t = Table::open(path);
    EXPECT_EQ(t->recordCount(), 7u);
  }
  {
    auto t = Table::open(path, OpenMode::Exclusive);
    t->zap();
    EXPECT_EQ(t->recordCount(), 0u);
    t->append();
    t->setValue("M", Value("nuevo"));
  }
  auto t = Table::open(path, OpenMode::ReadOnly);
  ASSERT_EQ(t->recordCount(), 1u);
  EXPECT_EQ(t->value("M").asText(), "nuevo");
  // The file holds the header, the one record and a single further byte, so zap left no old
  // records behind.
  EXPECT_EQ(std::filesystem::file_size(path), t->header().headerLength + t->recordLength() + 1u);
}

// Another station may write in the shared folder: links planted at the names a create or a pack
// could use, or where a table belongs, are never written through, and no table becomes a link.
TEST(DbfTable, NothingPlantedInTheFolderIsWrittenThrough) {
  namespace fs = std::filesystem;
  TempDir dir;
  const fs::path outside = dir / "fuera";
  fs::create_directories(outside);
  const fs::path data = dir / "datos";
  fs::create_directories(data);
  testing::writeFile(outside / "a.txt", "mío");
  testing::writeFile(outside / "b.txt", "también mío");
  // Links are named with this process id appended to the names that create and pack could use. The
  // tmp names point at a.txt and the pack names at b.txt.
  const std::string pid = std::to_string(::getpid());
  for (const char* name : {"p.dbf.tmp", "p.fpt.tmp", "p.dbf.pack", "p.fpt.pack"})
    fs::create_symlink(outside / (std::string(name).ends_with("tmp") ? "a.txt" : "b.txt"),
                       data / (name + pid));
  {
    auto t = Table::create(data / "p.dbf", {{"N", 'N', 3, 0}, {"M", 'M', 0, 0}});
    for (int i = 1; i <= 4; ++i) {
      t->append();
      t->setValue("N", Value(i));
      t->setValue("M", Value("memo " + std::to_string(i)));
      if (i % 2 == 0) t->deleteRecord();
    }
  }
  Table::open(data / "p.dbf", OpenMode::Exclusive)->pack();
  // Neither link target was written through.
  EXPECT_EQ(testing::readFile(outside / "a.txt"), "mío");
  EXPECT_EQ(testing::readFile(outside / "b.txt"), "también mío");
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(data)) {
    names.insert(entry.path().filename().string());
    if (!entry.is_symlink()) continue;
    // Any link still in the folder must be one of the planted ones, recognised by the process id.
    EXPECT_NE(entry.path().filename().string().find(pid), std::string::npos) << "link no plantado";
  }
  EXPECT_EQ(names.size(), 6u);  // the table, its memo file and the four links, nothing left over
  // Pack kept records 1 and 3, the two not deleted.
  EXPECT_EQ(Table::open(data / "p.dbf", OpenMode::ReadOnly)->recordCount(), 2u);

  // A link where a table belongs is not opened; a new table replaces the link, not its target.
  fs::copy_file(data / "p.dbf", outside / "q.dbf");
  const std::string target = testing::readFile(outside / "q.dbf");
  fs::create_symlink(outside / "q.dbf", data / "q.dbf");
  // A link standing where the table belongs is refused on open.
  EXPECT_THROW(Table::open(data / "q.dbf"), DbfError);
  // The plain create at the end of this file throws when the table exists. This call, with the
  // extra argument, succeeds over the link and leaves the link's target untouched.
  Table::create(data / "q.dbf", {{"X", 'C', 2, 0}}, OpenMode::Exclusive, {true});
  EXPECT_FALSE(fs::is_symlink(data / "q.dbf"));
  EXPECT_EQ(testing::readFile(outside / "q.dbf"), target);
}

// Turns each callback into a string: A with the record number and its image, U with before and
// after images, or reset.
struct Recorder : TableObserver {
  std::vector<std::string> events;
  void recordAppended(Table&, uint32_t recno, std::string_view image) override {
    events.push_back("A" + std::to_string(recno) + ":" + std::string(image));
  }
  void recordUpdated(Table&, uint32_t recno, std::string_view before, std::string_view after) override {
    events.push_back("U" + std::to_string(recno) + ":" + std::string(before) + ">" + std::string(after));
  }
  void tableReset(Table&) override { events.push_back("reset"); }
};

TEST(DbfTable, ObserversSeeEveryWriteWithBothImages) {
  TempDir dir;
  auto t = Table::create(dir / "o.dbf", {{"A", 'C', 3, 0}});
  Recorder rec;
  t->addObserver(&rec);
  t->append();
  t->setValue("A", Value("uno"));
  t->append();
  t->goTo(1);
  t->setValue("A", Value("UNO"));
  t->deleteRecord();
  // appendRecord takes the whole record image, starting with the deletion flag byte.
  t->appendRecord(" dos");
  const uint64_t before = t->changeCounter();
  t->goTo(2);  // reading is not a change
  EXPECT_EQ(t->changeCounter(), before);
  t->zap();
  // Writes to the current record arrive as one event. A1 already carries "uno", and U1 folds the
  // UNO edit and the deletion, whose image begins with *.
  EXPECT_EQ(rec.events, (std::vector<std::string>{"A1: uno", "A2:    ", "U1: uno>*UNO", "A3: dos", "reset"}));
}

TEST(DbfTable, RenameFieldsWalksTheWholeHeader) {
  TempDir dir;
  const auto path = dir / "r.dbf";
  std::vector<FieldSpec> specs;
  specs.push_back({"AB", 'C', 2, 0});
  specs.push_back({"A", 'C', 1, 0});
  for (int i = 0; i < 40; ++i) specs.push_back({"F" + std::to_string(i), 'C', 1, 0});
  { Table::create(path, specs)->appendRecord(" " + std::string(2 + 1 + 40, 'x')); }
  // F39's descriptor lies beyond the first 1024 bytes of the header.
  renameFields(path, {{"a ", "NUEVO"}, {"f39", "ULTIMO"}, {"NOEXISTE", "OTRO"}});
  // The renames above matched "a " to A and "f39" to F39, ignoring case and the trailing blank,
  // and skipped NOEXISTE without throwing.
  auto t = Table::open(path, OpenMode::ReadOnly);
  // AB is untouched even though it begins with A.
  EXPECT_EQ(t->fields()[0].name, "AB");
  EXPECT_EQ(t->fields()[1].name, "NUEVO");
  EXPECT_EQ(t->fields()[41].name, "ULTIMO");
  EXPECT_EQ(t->value("ULTIMO").asText(), "x");
  t.reset();
  // Renaming to a name another field already has, or to an eleven-character name, throws.
  EXPECT_THROW(renameFields(path, {{"AB", "F1"}}), DbfError);
  EXPECT_THROW(renameFields(path, {{"AB", "NOMBRELARGO"}}), DbfError);
}

TEST(DbfTable, CreateRefusesBadStructures) {
  TempDir dir;
  // These are, in order: no fields, an eleven-character name, names equal apart from case, C
  // widths 0 and 255, N width 21, N4.3, an unknown type, and a name starting with a digit.
  const std::vector<std::vector<FieldSpec>> bad = {
      {},
      {{"NOMBRELARGO", 'C', 5, 0}},
      {{"A", 'C', 5, 0}, {"a", 'N', 5, 0}},
      {{"A", 'C', 0, 0}},
      {{"A", 'C', 255, 0}},
      {{"A", 'N', 21, 0}},
      {{"A", 'N', 4, 3}},
      {{"A", 'X', 4, 0}},
      {{"1A", 'C', 4, 0}},
  };
  for (const auto& specs : bad) EXPECT_THROW(Table::create(dir / "x.dbf", specs), DbfError);
  Table::create(dir / "x.dbf", {{"A", 'C', 1, 0}});
  // Create refuses a path where the table already exists.
  EXPECT_THROW(Table::create(dir / "x.dbf", {{"A", 'C', 1, 0}}), DbfError);
}

}  // namespace
}  // namespace noravik::dbf
