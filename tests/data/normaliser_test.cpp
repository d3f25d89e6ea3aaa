/*
 * Tests normaliseTable, which brings a table file in a folder to a TableDef. It reports Unchanged
 * when every field matches and Created when the file is missing. Otherwise it reports Rebuilt
 * after copying rows, deleted marks and memos into the new structure, converting values and
 * zero-filling widened keys. A value the new structure cannot hold raises NormaliseError and
 * leaves the file as it was. Further tests kill rebuilds midway, cross-check with dbfread, and
 * bring tables of an earlier shape to the shipped structure.
 */
#include "data/normaliser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "data/structure_file.h"
#include "data/structure_tables.h"
#include "platform/core/cp1252.h"
#include "platform/dbf/table.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using noravik::core::Decimal;
using noravik::core::Value;
using noravik::data::KeyWidths;
using noravik::data::NormaliseError;
using noravik::data::NormaliseOutcome;
using noravik::data::normaliseTable;
using noravik::data::TableDef;
using noravik::dbf::OpenMode;
using noravik::dbf::Table;
using noravik::testing::TempDir;

// Invoices with a folio, a customer key, a series, an amount and a memo.
std::string invoices(const std::string& extraField = {}) {
  // Lines in extraField land just before {B-}, so they become the table's last fields.
  return std::string(78, '-') + "\r\n{B+}\r\nFacturas\r\nSERIE C X 0\r\nFOLIO C Z 0\r\nCLIENTE C K 0\r\n" +
         "TOTAL N 14 2\r\nCOMENTARIO M 10 0\r\n" + extraField + "{B-}\r\n";
}

// Parses the text with the given key widths and returns its first table; widths written as a
// letter in the text take their value from widths.
TableDef defOf(const std::string& text, KeyWidths widths = {}) {
  return noravik::data::parseStructure(text, widths).tables.at(0);
}

// One invoice row as fill writes it; total is in whole units and becomes a Decimal.
struct Row {
  std::string serie, folio, cliente;
  int total;
  std::string comentario;
  bool deleted = false;
};

// Rows are appended in one exclusive open and committed once at the end; a deleted row is marked
// right after its values are set.
void fill(const fs::path& folder, const std::vector<Row>& rows) {
  auto t = Table::open(folder / "Facturas.dbf", {OpenMode::Exclusive});
  for (const Row& r : rows) {
    t->append();
    t->setValue("SERIE", Value(r.serie));
    t->setValue("FOLIO", Value(r.folio));
    t->setValue("CLIENTE", Value(r.cliente));
    t->setValue("TOTAL", Value(Decimal(r.total)));
    t->setValue("COMENTARIO", Value(r.comentario));
    if (r.deleted) t->deleteRecord();
  }
  t->commit();
  t->close();
}

// Character fields come back padded with blanks, so trailing blanks are trimmed before comparing.
std::string text(Table& t, const char* field) {
  std::string v = t.value(field).asText();
  while (!v.empty() && v.back() == ' ') v.pop_back();
  return v;
}

TEST(Normaliser, WideningTheFolioZeroFillsEveryKeyAndKeepsEveryRow) {
  TempDir dir;
  noravik::data::createTable(dir.path(), defOf(invoices()), false);
  // The last row has an empty folio: the zero-fill is decided by the field, not by that row.
  fill(dir.path(), {{"A", "000041", "00007", 1500, "primera"},
                    {"A", "000042", "00008", 250, "borrada", true},
                    {"directa", "D-12", "00009", 5, ""},
                    {"B", "", "", 0, ""}});
  std::vector<std::string> log;
  // With KeyWidths{10,10,8} the folio widens from the six digits of these rows to 10 and the
  // customer key from five to 8, the two widened keys counted below.
  auto r = normaliseTable(dir.path(), defOf(invoices(), KeyWidths{10, 10, 8}),
                          {{}, [&](const std::string& l) { log.push_back(l); }, {}});
  EXPECT_EQ(r.outcome, NormaliseOutcome::Rebuilt);
  // Every row is counted, the deleted one included.
  EXPECT_EQ(r.rows, 4u);
  EXPECT_EQ(r.widenedKeys, 2);
  EXPECT_THAT(log, ::testing::Contains("Campos Ampliados: 2\r\n"));

  auto t = Table::open(dir / "Facturas.dbf", {OpenMode::ReadOnly});
  // fields()[1] is FOLIO and fields()[2] is CLIENTE, in structure order.
  EXPECT_EQ(t->fields()[1].length, 10);
  EXPECT_EQ(t->fields()[2].length, 8);
  ASSERT_EQ(t->recordCount(), 4u);
  t->goTo(1);
  // Numeric keys are zero-filled to the new width: 000041 becomes 0000000041 and 00007 becomes
  // 00000007.
  EXPECT_EQ(text(*t, "FOLIO"), "0000000041");
  EXPECT_EQ(text(*t, "CLIENTE"), "00000007");
  EXPECT_EQ(text(*t, "SERIE"), "A") << "series are not zero-filled";
  EXPECT_EQ(t->value("TOTAL"), Value(Decimal(1500)));
  EXPECT_EQ(t->value("COMENTARIO").asText(), "primera");
  t->goTo(2);
  // The deleted mark and the memo move with the row.
  EXPECT_TRUE(t->deleted());
  EXPECT_EQ(text(*t, "FOLIO"), "0000000042");
  EXPECT_EQ(t->value("COMENTARIO").asText(), "borrada");
  t->goTo(3);
  // A key holding letters keeps its text instead of being zero-filled.
  EXPECT_EQ(text(*t, "FOLIO"), "D-12") << "a key typed with letters keeps its text";
  EXPECT_EQ(text(*t, "CLIENTE"), "00000009");
  t->goTo(4);
  EXPECT_EQ(text(*t, "FOLIO"), "") << "an empty key stays empty";
  // After the rebuild the file has no differences left from the wider structure.
  EXPECT_TRUE(
      noravik::data::structureDifferences(dir / "Facturas.dbf", defOf(invoices(), {10, 10, 8})).empty());
  t->close();

  // Another reader sees the rebuilt rows and the memos they share with the old table.
  const std::string script =
      "import sys\nfrom dbfread import DBF\n"
      "for r in DBF(sys.argv[1], encoding='cp1252', ignore_missing_memofile=False):\n"
      "    print('%s|%s|%s|%s' % (r['FOLIO'], r['CLIENTE'], r['TOTAL'], r['COMENTARIO']))\n";
  // dbfread is told to fail on a missing memo file, so the memos must be reachable from the
  // rebuilt table; it prints an empty memo as None and the amount with a decimal point.
  auto seen = noravik::testing::runCommand(
      {noravik::testing::systemPython(), "-c", script, (dir / "Facturas.dbf").string()});
  EXPECT_EQ(seen.exitCode, 0) << seen.output;
  EXPECT_THAT(seen.output, ::testing::HasSubstr("0000000041|00000007|1500.0|primera\n"));
  EXPECT_THAT(seen.output, ::testing::HasSubstr("D-12|00000009|5.0|None\n"));
}

// The rebuilt table is re-indexed; an index that fails leaves the rebuilt table and is reported.
TEST(Normaliser, RebuiltTableIsReindexedAndAnIndexErrorIsReported) {
  TempDir dir;
  noravik::data::createTable(dir.path(), defOf(invoices()), false);
  fill(dir.path(), {{"A", "000001", "00001", 10, "x"}});
  std::vector<std::string> log, indexed;
  noravik::data::NormaliseOptions options;
  options.log = [&](const std::string& l) { log.push_back(l); };
  // The hook sees the rebuilt table already in place, with the folio 10 wide, and then fails.
  options.reindex = [&](const fs::path& table, const std::string& name) {
    indexed.push_back(name);
    EXPECT_EQ(Table::open(table, {OpenMode::ReadOnly})->fields()[1].length, 10);
    throw noravik::core::Error("Índice dañado");
  };
  // With {10,10,5} only the folio widens, so one widened key is logged.
  auto r = normaliseTable(dir.path(), defOf(invoices(), {10, 10, 5}), options);
  // The index failure does not undo the rebuild; it only shows in the log.
  EXPECT_EQ(r.outcome, NormaliseOutcome::Rebuilt);
  EXPECT_EQ(indexed, std::vector<std::string>{"Facturas"});
  // The log keeps its steps in this exact order, with the index error's text between the index
  // line and the last line.
  EXPECT_THAT(
      log, ::testing::ElementsAre("Ananlizando Facturas, \r\n", "Modificando, \r\n",
                                  "Anexando Información,\r\n", "Campos Ampliados: 1\r\n", "Finalizado.\r\n",
                                  "Creando Indice.... (CFD) Facturas de Ventas.\r\n",
                                  ::testing::HasSubstr("Índice dañado"), "Listo.\r\n"));
}

TEST(Normaliser, IdenticalTableIsLeftAlone) {
  TempDir dir;
  noravik::data::createTable(dir.path(), defOf(invoices()), false);
  fill(dir.path(), {{"A", "000001", "00001", 10, "x"}});
  const auto before = fs::last_write_time(dir / "Facturas.dbf");
  // Both the inode and the modification time are taken, so a replacement by a new file and an
  // in-place rewrite would each show.
  const auto inode = [&] {
    struct stat st {};
    ::stat((dir / "Facturas.dbf").c_str(), &st);
    return st.st_ino;
  };
  const auto inodeBefore = inode();
  std::vector<std::string> log;
  auto r = normaliseTable(dir.path(), defOf(invoices()),
                          {{}, [&](const std::string& l) { log.push_back(l); }, {}});
  EXPECT_EQ(r.outcome, NormaliseOutcome::Unchanged);
  EXPECT_THAT(log, ::testing::Contains("Nada que Modificar.\r\n"));
  // Same inode: the file was not replaced.
  EXPECT_EQ(inode(), inodeBefore);
  EXPECT_EQ(fs::last_write_time(dir / "Facturas.dbf"), before);
}

// Every field is compared by name, type, width and decimals: structures with the same number of
// fields and the same sum of widths still differ.
TEST(Normaliser, ComparesFieldByField) {
  struct Case {
    const char* what;
    std::string before, after;
  };
  const std::string h = std::string(78, '-') + "\r\n{B+}\r\nT\r\n";
  // Each pair differs in one respect only: the order of widths, a name, a type, where the decimals
  // sit, or the order of fields.
  const Case cases[] = {
      {"widths swapped", h + "A C 5 0\r\nB C 3 0\r\n{B-}\r\n", h + "A C 3 0\r\nB C 5 0\r\n{B-}\r\n"},
      {"renamed", h + "A C 5 0\r\nB C 3 0\r\n{B-}\r\n", h + "A C 5 0\r\nC C 3 0\r\n{B-}\r\n"},
      {"type", h + "A C 5 0\r\nB N 3 0\r\n{B-}\r\n", h + "A C 5 0\r\nB C 3 0\r\n{B-}\r\n"},
      {"decimals moved", h + "A N 8 2\r\nB N 8 0\r\n{B-}\r\n", h + "A N 8 0\r\nB N 8 2\r\n{B-}\r\n"},
      {"order", h + "A C 5 0\r\nB C 5 0\r\n{B-}\r\n", h + "B C 5 0\r\nA C 5 0\r\n{B-}\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    noravik::data::createTable(dir.path(), defOf(c.before), false);
    EXPECT_FALSE(noravik::data::structureDifferences(dir / "T.dbf", defOf(c.after)).empty());
    // A differing structure is rebuilt, after which no difference remains.
    EXPECT_EQ(normaliseTable(dir.path(), defOf(c.after)).outcome, NormaliseOutcome::Rebuilt);
    EXPECT_TRUE(noravik::data::structureDifferences(dir / "T.dbf", defOf(c.after)).empty());
  }
}

TEST(Normaliser, ConvertsValuesBetweenTypesAndWidths) {
  const std::string h = std::string(78, '-') + "\r\n{B+}\r\nT\r\n";
  TempDir dir;
  // Each of the four fields gets a different target type or width in the new structure.
  noravik::data::createTable(dir.path(), defOf(h + "N N 6 2\r\nC C 10 0\r\nD C 10 0\r\nL C 1 0\r\n{B-}\r\n"),
                             false);
  {
    auto t = Table::open(dir / "T.dbf", {OpenMode::Exclusive});
    t->append();
    t->setValue("N", Value(Decimal::fromText("123.45")));
    // Leading blanks are accepted when text becomes a number: 77.5 in an N 8 1 field.
    t->setValue("C", Value("  77.5"));
    // An eight-digit year-month-day text becomes a date, and a leap day is accepted.
    t->setValue("D", Value("20240229"));
    // The letter S becomes true when the field turns logical.
    t->setValue("L", Value("S"));
    t->commit();
  }
  auto r = normaliseTable(dir.path(),
                          defOf(h + "N N 12 4\r\nC N 8 1\r\nD D 8 0\r\nL L 1 0\r\nNUEVO C 4 0\r\n{B-}\r\n"));
  EXPECT_EQ(r.outcome, NormaliseOutcome::Rebuilt);
  auto t = Table::open(dir / "T.dbf", {OpenMode::ReadOnly});
  t->goTo(1);
  // Widening from N 6 2 to N 12 4 keeps the number's value.
  EXPECT_EQ(t->value("N").asNumber(), Decimal::fromText("123.45"));
  EXPECT_EQ(t->value("C").asNumber(), Decimal::fromText("77.5"));
  EXPECT_EQ(t->value("D").asDate(), noravik::core::Date(2024, 2, 29));
  EXPECT_TRUE(t->value("L").asLogical());
  // A field new to the structure starts blank.
  EXPECT_EQ(text(*t, "NUEVO"), "");
}

// A value that the new structure cannot hold is reported; the table stays as it was.
TEST(Normaliser, RefusesToLoseDataAndLeavesTheTable) {
  const std::string h = std::string(78, '-') + "\r\n{B+}\r\nT\r\n";
  struct Case {
    const char* what;
    std::string field;
    Value value;
    std::string newField;
    std::string message;
  };
  // Each value fits the old field but not the new one: eight letters in five characters, 123456 in
  // N 6 2, three decimals in two, letters in a number, and a memo turned into text.
  const Case cases[] = {
      {"narrower text", "A C 10 0", Value("ABCDEFGH"), "A C 5 0", "no cabe en 5 caracteres"},
      {"narrower number", "A N 10 2", Value(Decimal(123456)), "A N 6 2", "no cabe en 6 posiciones"},
      {"fewer decimals", "A N 10 3", Value(Decimal::fromText("1.125")), "A N 10 2", "perdería decimales"},
      {"text to number", "A C 5 0", Value("abc"), "A N 5 0", "no es un número"},
      {"memo to text", "A M 10 0", Value("abc"), "A C 5 0", "no puede cambiar de tipo M a C"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    noravik::data::createTable(dir.path(), defOf(h + c.field + "\r\n{B-}\r\n"), false);
    {
      auto t = Table::open(dir / "T.dbf", {OpenMode::Exclusive});
      t->append();
      t->setValue("A", c.value);
      t->commit();
    }
    const std::string before = noravik::testing::readFile(dir / "T.dbf");
    try {
      // Normalisation must throw; returning at all counts as acceptance.
      normaliseTable(dir.path(), defOf(h + c.newField + "\r\n{B-}\r\n"));
      ADD_FAILURE() << "accepted";
    } catch (const NormaliseError& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.message));
      EXPECT_THAT(e.what(), ::testing::HasSubstr("La tabla no se modificó"));
    }
    // A refused normalisation leaves the file byte for byte and leaves no file with the temporary
    // prefix.
    EXPECT_EQ(noravik::testing::readFile(dir / "T.dbf"), before);
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(noravik::data::kTemporaryPrefix));
  }
}

TEST(Normaliser, MissingTableIsCreatedAndAnOpenOneIsRefused) {
  TempDir dir;
  // With no file present, the table is created from the structure.
  auto r = normaliseTable(dir.path(), defOf(invoices()));
  EXPECT_EQ(r.outcome, NormaliseOutcome::Created);
  EXPECT_TRUE(fs::exists(dir / "Facturas.dbf"));

  auto open = Table::open(dir / "Facturas.dbf");  // another user has it open
  // A table that needs a rebuild is refused while another handle holds it open.
  EXPECT_THROW(normaliseTable(dir.path(), defOf(invoices(), {10, 10, 5})), NormaliseError);
}

// The rebuild is killed at every step and at random moments: the table is always the old one or the
// new one, whole, with every row and its memo.
TEST(Normaliser, KilledRebuildLeavesTheOldTableOrTheNewOne) {
  constexpr int kRows = 3000;
  std::mt19937 random(20241214);
  // Twenty-four attempts, alternating between a kill at a chosen row and a kill after a random
  // delay.
  for (int attempt = 0; attempt < 24; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    TempDir dir;
    noravik::data::createTable(dir.path(), defOf(invoices()), false);
    {
      std::vector<Row> rows;
      for (int i = 1; i <= kRows; ++i) {
        std::string folio = std::to_string(i);
        // Folios are zero-filled to 6 and each memo names its row number, so any row can be
        // checked against its own memo.
        rows.push_back({"A", std::string(6 - folio.size(), '0') + folio, "00001", i, "memo " + folio});
      }
      fill(dir.path(), rows);
    }
    // Half the attempts stop at a chosen row (or after the last); the others at a random moment.
    const bool atRow = attempt % 2 == 0;
    // Even attempts kill at row attempt * 3000 / 22 in integer arithmetic: attempt 0 gives 0,
    // attempt 2 gives 272 and attempt 22 gives 3000, the last row.
    const uint32_t killRow = static_cast<uint32_t>(attempt * kRows / 22);
    // Odd attempts kill the child after a random wait of up to 60 ms instead.
    const int delayMicros = static_cast<int>(random() % 60000);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      noravik::data::NormaliseOptions options;
      if (atRow)
        options.progress = [&](uint32_t done, uint32_t) {
          // The child kills itself from the progress callback the moment it reports killRow rows
          // done.
          if (done == killRow) ::raise(SIGKILL);
        };
      try {
        normaliseTable(dir.path(), defOf(invoices(), {10, 10, 5}), options);
      } catch (...) {
        // Exit 3 marks a normalisation that threw.
        _exit(3);
      }
      // Reaching here with killRow in 1..3000 means progress never reported that row, so the child
      // exits 4; killRow 0, or a timed attempt that finished in time, exits 0.
      _exit(atRow && killRow > 0 && killRow <= kRows ? 4 : 0);
    }
    if (!atRow) {
      ::usleep(static_cast<useconds_t>(delayMicros));
      ::kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child killed by its signal passes; any nonzero exit is a failure.
    ASSERT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "exit " << WEXITSTATUS(status);

    auto t = Table::open(dir / "Facturas.dbf", {OpenMode::ReadOnly});
    const int width = t->fields()[1].length;
    // The folio is either the old 6 or the new 10 wide, and no row is lost.
    ASSERT_TRUE(width == 6 || width == 10) << width;
    ASSERT_EQ(t->recordCount(), static_cast<uint32_t>(kRows));
    // The first, a middle and the last row must hold the folio zero-filled to the current width
    // and the memo written for them.
    for (uint32_t r : {1u, 1234u, static_cast<uint32_t>(kRows)}) {
      t->goTo(r);
      const std::string n = std::to_string(r);
      EXPECT_EQ(text(*t, "FOLIO"), std::string(static_cast<size_t>(width) - n.size(), '0') + n);
      EXPECT_EQ(t->value("COMENTARIO").asText(), "memo " + n);
    }
    t->close();
    // The next run finishes the work and clears what the killed one left.
    normaliseTable(dir.path(), defOf(invoices(), {10, 10, 5}));
    // After a completed run no file with the temporary prefix remains in the folder.
    for (const auto& entry : fs::directory_iterator(dir.path()))
      EXPECT_FALSE(entry.path().filename().string().starts_with(noravik::data::kTemporaryPrefix));
  }
}

// A text field that becomes a memo keeps every text, in a memo file made for the table when it had
// none; other readers find the texts there.
TEST(Normaliser, TextFieldBecomesAMemo) {
  const std::string h = std::string(78, '-') + "\r\n{B+}\r\nT\r\n";
  TempDir dir;
  noravik::data::createTable(dir.path(), defOf(h + "CLAVE C 3 0\r\nA C 20 0\r\n{B-}\r\n"), false);
  {
    auto t = Table::open(dir / "T.dbf", {OpenMode::Exclusive});
    // Three rows with accented text, empty text and leading blanks; the third is then deleted.
    for (const char* v : {"Descripción ñandú", "", "  con blancos"}) {
      t->append();
      t->setValue("A", Value(v));
    }
    t->deleteRecord();
    t->commit();
  }
  // The table starts without a memo file, so the rebuild has to make one.
  ASSERT_FALSE(noravik::dbf::memoPathFor(dir / "T.dbf"));
  const auto def = defOf(h + "CLAVE C 3 0\r\nA M 10 0\r\n{B-}\r\n");
  EXPECT_EQ(normaliseTable(dir.path(), def).outcome, NormaliseOutcome::Rebuilt);
  EXPECT_TRUE(noravik::data::structureDifferences(dir / "T.dbf", def).empty());
  {
    auto t = Table::open(dir / "T.dbf", {OpenMode::ReadOnly});
    const std::vector<std::string> expected = {"Descripción ñandú", "", "  con blancos"};
    for (uint32_t r = 1; r <= 3; ++r) {
      t->goTo(r);
      // Each text comes back exactly: the old C 20 field's trailing padding is gone while leading
      // blanks stay.
      EXPECT_EQ(t->value("A").asText(), expected[r - 1]) << "record " << r;
    }
    // After the loop the cursor is on record 3, whose deleted mark survived the rebuild.
    EXPECT_TRUE(t->deleted());
  }
  const std::string script =
      "import sys\nfrom dbfread import DBF\n"
      "for r in DBF(sys.argv[1], encoding='cp1252', ignore_missing_memofile=False, load=True):\n"
      "    print(repr(r['A']))\n";
  // The other reader must find the memo file and read the converted text from it.
  auto seen = noravik::testing::runCommand(
      {noravik::testing::systemPython(), "-c", script, (dir / "T.dbf").string()});
  EXPECT_EQ(seen.exitCode, 0) << seen.output;
  EXPECT_THAT(seen.output, ::testing::HasSubstr("'Descripción ñandú'\n"));
}

// Company tables of the former structure come to the shipped one with every value: the invoice
// lines' descriptions move into memos beside the memos the table already had, the mail addresses
// widen, the invoices get their credit-note cost, and the company identity, stored plain, narrows
// to the widths of what it holds.
TEST(Normaliser, CompanyTablesOfTheFormerStructureKeepTheirData) {
  const auto structure =
      noravik::data::readStructureFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv", {});
  const std::string longText =
      "SERVICIO DE MANTENIMIENTO PREVENTIVO Y CORRECTIVO A EQUIPO DE CÓMPUTO, INCLUYE LIMPIEZA, "
      "REVISIÓN DE COMPONENTES, ACTUALIZACIÓN DEL SISTEMA Y RESPALDO DE INFORMACIÓN DEL CLIENTE, "
      "CONFORME A LA PÓLIZA VIGENTE. PERIODO DEL MES EN CURSO; SUCURSAL PEÑA Ñ ÑÑÑ";
  // The text fills the former 254-character DESCRIP exactly, counted in characters.
  ASSERT_EQ(noravik::core::utf8Length(longText), 254u);
  struct Former {
    const char* field;
    char type;  // 0: the field did not exist
    int length;
    int decimals;
  };
  struct Case {
    const char* table;
    std::vector<Former> former;
    std::vector<std::pair<const char*, Value>> values;
  };
  const Case cases[] = {
      {"FactPar",
       {{"DESCRIP", 'C', 254, 0}},
       {{"DESCRIP", Value(longText)},
        {"COMENTARIO", Value("Entrega en sitio")},
        {"PRECIO", Value(Decimal(5))}}},
      {"CFDMail",
       {{"CORREO", 'C', 100, 0}},
       {{"CORREO", Value("facturas@empresa.com.mx; cobranza@empresa.com.mx")}}},
      {"Facturas",
       {{"NCRED_COST", 0, 0, 0}},
       {{"NOTACREDIT", Value("000017")}, {"NCRED_SUBT", Value(Decimal(100))}, {"COMENTARIO", Value("nota")}}},
      {"Params",
       {{"EMPRESA", 'C', 120, 0},
        {"RFC", 'C', 30, 0},
        {"DIRECCION", 'C', 100, 0},
        {"NOEXTERIOR", 'C', 20, 0},
        {"NOINTERIOR", 'C', 20, 0},
        {"COLONIA", 'C', 120, 0},
        {"LOCALIDAD", 'C', 120, 0},
        {"CIUDAD", 'C', 120, 0},
        {"ESTADO", 'C', 80, 0},
        {"PAIS", 'C', 80, 0},
        {"CODPOSTAL", 'C', 16, 0}},
       {{"EMPRESA", Value("COMERCIALIZADORA PEÑA Y ASOCIADOS DEL NORTE")},
        {"RFC", Value("CPA010101AB1")},
        {"DIRECCION", Value("AV. JUÁREZ")},
        {"NOEXTERIOR", Value("1250-B")},
        {"COLONIA", Value("CENTRO")},
        {"CIUDAD", Value("MONTERREY")},
        {"ESTADO", Value("NUEVO LEÓN")},
        {"PAIS", Value("MÉXICO")},
        {"CODPOSTAL", Value("64000")}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    const TableDef* shipped = structure.table(c.table);
    ASSERT_NE(shipped, nullptr);
    // The former shape is the shipped table with each listed field changed back, or removed when
    // its type is 0.
    TableDef former = *shipped;
    for (const Former& f : c.former) {
      const int i = former.fieldIndex(f.field);
      ASSERT_GE(i, 0) << f.field;
      if (f.type == 0) {
        former.fields.erase(former.fields.begin() + i);
        continue;
      }
      auto& d = former.fields[static_cast<size_t>(i)];
      // Guards that each listed field really differs from the shipped one, so every case exercises
      // a conversion.
      EXPECT_FALSE(d.type == f.type && d.length == f.length) << f.field << " did not change";
      d.type = f.type;
      d.length = f.length;
      d.decimals = f.decimals;
    }
    TempDir dir;
    noravik::data::createTable(dir.path(), former, false);
    const fs::path path = dir / (std::string(c.table) + ".dbf");
    {
      auto t = Table::open(path, {OpenMode::Exclusive});
      t->append();
      for (const auto& [field, value] : c.values) t->setValue(field, value);
      t->append();  // a blank row stays blank
      t->commit();
    }
    // Normalising to the shipped structure must rebuild the table and leave no difference.
    EXPECT_EQ(normaliseTable(dir.path(), *shipped).outcome, NormaliseOutcome::Rebuilt);
    EXPECT_TRUE(noravik::data::structureDifferences(path, *shipped).empty());
    auto t = Table::open(path, {OpenMode::Exclusive});
    ASSERT_EQ(t->recordCount(), 2u);
    t->goTo(1);
    for (const auto& [field, value] : c.values) {
      // Text is compared after trimming its padding; numbers and other values are compared
      // exactly.
      if (value.isText()) {
        EXPECT_EQ(text(*t, field), value.asText()) << field;
      } else {
        EXPECT_EQ(t->value(field), value) << field;
      }
    }
    t->goTo(2);
    // Every text field of the blank second row stays empty after the conversion.
    for (const auto& [field, value] : c.values)
      if (value.isText()) {
        EXPECT_EQ(text(*t, field), "") << field;
      }
    if (std::string(c.table) == "FactPar") {
      // The description now holds what a CFDI line may carry.
      const std::string thousand = std::string(999, 'x') + "ñ";
      t->goTo(1);
      t->setValue("DESCRIP", Value(thousand));
      t->commit();
      t->goTo(1);
      EXPECT_EQ(t->value("DESCRIP").asText(), thousand);
      // Writing the longer description leaves the row's other memo as it was.
      EXPECT_EQ(t->value("COMENTARIO").asText(), "Entrega en sitio");
    }
  }
}

}  // namespace
