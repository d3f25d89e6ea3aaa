/*
 * Exercises installData, which writes the tables of a structure into a data folder. On the shipped
 * structure it checks the log, the reindex callback for each catalogue table, and every table's
 * fields, row count and first row as read by a separate Python dbfread run. A small parsed
 * structure covers typed first rows and the replacement of a table whose file name differs only in
 * case. It also covers the new-folder mark and confirmation of unattended installs, refusals that
 * write nothing, the syncs that reach the file backend, and planInstall with keepExisting.
 */
#include "data/installer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "data/index_catalogue.h"
#include "data/reindex_service.h"
#include "data/structure_file.h"
#include "file_backends.h"
#include "platform/dbf/table.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using noravik::data::installData;
using noravik::data::InstallOptions;
using noravik::data::StructureFile;
using noravik::testing::TempDir;

std::string upper(std::string s) {
  // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values; the
  // field names dbfread prints are compared with these upper-cased structure names.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

StructureFile shipped() {
  return noravik::data::readStructureFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv", {});
}

std::string tiny() {
  // A structure text starts with a line of 78 dashes. Each {B+} block holds a table name and one
  // NAME TYPE LENGTH DECIMALS line per field up to {B-}, and a {D+}...{D-} block holds first rows
  // as comma-separated values. Widths written as a letter are resolved by the KeyWidths passed to
  // parseStructure.
  std::string text(78, '-');
  text +=
      "\r\n{C+}\r\n{B+}\r\nParams\r\nSERIE C X 0\r\nFOLFACTURA C Z 0\r\nACTIVO L 1 0\r\nALTA D 8 0\r\n"
      "NOTA M 10 0\r\n{B-}\r\n{D+}\r\nA,000041,T,31/12/2024,Informaci\xf3n\r\n{D-}\r\n"
      "{C+}\r\n{B+}\r\nClientes\r\nCLAVE C K 0\r\nSALDO N 14 2\r\n{B-}\r\n";
  return text;
}

// What an independent reader (Debian's python3-dbfread) sees in every table of a folder: per table
// its fields as "NAME TYPE LENGTH DECIMALS", its row count and the first row's values.
std::map<std::string, std::string> readWithDbfread(const fs::path& folder) {
  const std::string script = R"(
import sys, glob, os
from dbfread import DBF
for path in sorted(glob.glob(os.path.join(sys.argv[1], '*.dbf'))):
    t = DBF(path, encoding='cp1252', char_decode_errors='strict')
    rows = list(t)
    name = os.path.splitext(os.path.basename(path))[0]
    print('TABLE', name, len(rows))
    for f in t.fields:
        print('FIELD', name, f.name, f.type, f.length, f.decimal_count)
    if rows:
        print('ROW', name, '|'.join('%s=%s' % (k, str(v).strip()) for k, v in rows[0].items()))
)";
  // The script prints one line per table, field and first row; the strict cp1252 decode makes any
  // text the reader cannot decode end the script with a nonzero exit.
  auto r = noravik::testing::runCommand({noravik::testing::systemPython(), "-c", script, folder.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::map<std::string, std::string> out;
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string kind, table;
    words >> kind >> table;
    std::string rest;
    // The rest of the line keeps its leading blank, so entries gather lines like " 1\n" for TABLE
    // and " NAME TYPE LENGTH DECIMALS\n" per FIELD, which is why the expectations below start with
    // a blank.
    std::getline(words, rest);
    out[kind + " " + table] += rest + "\n";
  }
  return out;
}

TEST(Installer, InstallsEveryTableThatAnotherReaderReads) {
  TempDir dir;
  StructureFile s = shipped();
  std::vector<std::string> log;
  std::vector<std::string> indexed;
  InstallOptions options;
  options.log = [&](const std::string& l) { log.push_back(l); };
  // Records each table the install asks to index and checks that its file is already written at
  // that moment.
  options.reindex = [&](const fs::path& p, const std::string& name) {
    EXPECT_TRUE(fs::exists(p));
    indexed.push_back(name);
  };
  auto result = installData(dir.path(), s, options);
  ASSERT_TRUE(result.installed) << result.message;
  EXPECT_TRUE(result.indexed);
  std::vector<std::string> catalogue;
  for (const auto& index : noravik::data::CARGAINDICES()) catalogue.push_back(index.cDBF);
  // The names must match the catalogue list entry by entry, so a table indexed twice, skipped or
  // out of turn fails.
  EXPECT_EQ(indexed, catalogue) << "every table of the index catalogue, in its order";
  EXPECT_EQ(log.back(), "\r\nInstalación Finalizada");

  auto seen = readWithDbfread(dir.path());
  for (const auto& t : s.tables) {
    SCOPED_TRACE(t.name);
    std::string expected;
    for (const auto& f : t.fields)
      expected += " " + upper(f.name) + " " + std::string(1, f.type) + " " + std::to_string(f.length) + " " +
                  std::to_string(f.decimals) + "\n";
    // Field names, types, widths and decimals as the other reader sees them must equal the
    // structure's, field by field in order.
    EXPECT_EQ(seen["FIELD " + t.name], expected);
    // Each table holds exactly as many rows as its structure's initial rows.
    EXPECT_EQ(seen["TABLE " + t.name], " " + std::to_string(t.initialRows.size()) + "\n");
  }
  // The first rows of shipped tables reach the other reader with their values, logical ones
  // included.
  EXPECT_THAT(seen["ROW Params"], ::testing::HasSubstr("SERIE=A|"));
  EXPECT_THAT(seen["ROW Params"], ::testing::HasSubstr("CXC_FACRED=True"));
  EXPECT_THAT(seen["ROW Clientes"], ::testing::HasSubstr("CLAVE=00001|NOMBRE=PUBLICO EN GENERAL"));
  EXPECT_THAT(seen["ROW Concepto"], ::testing::HasSubstr("CLAVE=01|DESCRIP=VENTA|MOVTO=C"));
}

TEST(Installer, FirstRowsKeepTheirTypes) {
  TempDir dir;
  StructureFile s = noravik::data::parseStructure(tiny(), {});
  ASSERT_TRUE(installData(dir.path(), s, {}).installed);
  auto t = noravik::dbf::Table::open(dir / "Params.dbf", {noravik::dbf::OpenMode::ReadOnly});
  ASSERT_EQ(t->recordCount(), 1u);
  t->goTo(1);
  // Only the first six characters are compared, leaving out whatever the resolved key width adds
  // after them.
  EXPECT_EQ(t->value("FOLFACTURA").asText().substr(0, 6), "000041");
  EXPECT_TRUE(t->value("ACTIVO").asLogical());
  // The day/month/year text of the data row becomes a date value.
  EXPECT_EQ(t->value("ALTA").asDate(), noravik::core::Date(2024, 12, 31));
  EXPECT_EQ(t->value("NOTA").asText(), "Información");
}

TEST(Installer, ReplacesTablesOfTheSameNameInAnyLetterCase) {
  TempDir dir;
  StructureFile s = noravik::data::parseStructure(tiny(), {});
  // A table already present under the upper-case file name, with a field the structure lacks.
  noravik::dbf::Table::create(dir / "PARAMS.DBF", {{"VIEJO", 'C', 3, 0}})->close();
  ASSERT_TRUE(installData(dir.path(), s, {}).installed);
  EXPECT_TRUE(fs::exists(dir / "PARAMS.DBF"));
  // The install rewrites the existing file under its own name rather than adding a second file
  // whose name differs only in case.
  EXPECT_FALSE(fs::exists(dir / "Params.dbf"));
  auto t = noravik::dbf::Table::open(dir / "PARAMS.DBF", {noravik::dbf::OpenMode::ReadOnly});
  EXPECT_GE(t->fieldIndex("SERIE"), 0);
  EXPECT_EQ(t->fieldIndex("VIEJO"), -1);
}

// A folder without tables may be a network folder that is not mounted: the unattended install needs
// the folder's mark and a confirmation, and writes nothing otherwise.
TEST(Installer, UnattendedInstallNeedsTheNewFolderMarkAndAConfirmation) {
  StructureFile s = noravik::data::parseStructure(tiny(), {});
  struct Case {
    const char* what;
    bool marked;
    bool hasConfirm;
    bool answer;
    bool existingTable;
    bool installs;
  };
  // Only a marked folder whose question is answered yes installs. Tables already in a marked
  // folder do not stop the install, while a folder with tables and no mark is refused.
  const Case cases[] = {
      {"no mark", false, true, true, false, false},
      {"mark, no question", true, false, true, false, false},
      {"mark, answered no", true, true, false, false, false},
      {"tables, no mark", false, true, true, true, false},
      {"tables an interrupted install left, mark", true, true, true, true, true},
      {"mark and yes", true, true, true, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The new-folder mark is put in place before the install runs.
    if (c.marked) noravik::data::markFolderAsNew(dir.path());
    // A table file that is not in the structure makes the folder hold tables.
    if (c.existingTable) noravik::dbf::Table::create(dir / "Otra.dbf", {{"A", 'C', 1, 0}})->close();
    InstallOptions options;
    options.unattended = true;
    int asked = 0;
    if (c.hasConfirm)
      options.confirm = [&](const std::string&, const std::string&) {
        ++asked;
        return c.answer;
      };
    auto result = installData(dir.path(), s, options);
    EXPECT_EQ(result.installed, c.installs) << result.message;
    EXPECT_EQ(fs::exists(dir / "Params.dbf"), c.installs);
    // On success the question was asked exactly once.
    if (c.installs) {
      EXPECT_EQ(asked, 1);
      EXPECT_FALSE(noravik::data::folderMarkedAsNew(dir.path())) << "the mark goes once the tables are in";
    } else {
      // Every refusal carries a message.
      EXPECT_FALSE(result.message.empty());
    }
  }
}

TEST(Installer, MissingFolderAndRefusedQuestionWriteNothing) {
  StructureFile s = noravik::data::parseStructure(tiny(), {});
  TempDir dir;
  // A folder that does not exist is refused with its own message.
  auto missing = installData(dir / "NoExiste", s, {});
  EXPECT_FALSE(missing.installed);
  EXPECT_THAT(missing.message, ::testing::HasSubstr("No existe la carpeta de datos"));

  InstallOptions options;
  // The interactive question carries the backup warning and the install's title; answering no must
  // leave the folder empty.
  options.confirm = [](const std::string& q, const std::string& title) {
    EXPECT_THAT(q, ::testing::HasSubstr("Haga un Respaldo antes de Proceder"));
    EXPECT_EQ(title, "Instalación de Datos");
    return false;
  };
  EXPECT_FALSE(installData(dir.path(), s, options).installed);
  // Not even a partial table file is left behind.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// Counts the syncs the table engine asks for.
class SyncCounter : public noravik::dbf::FileBackend {
 public:
  // Each call is counted and then passed to the base backend, so the data is still really synced.
  int fsync(int fd) override {
    ++syncs;
    return FileBackend::fsync(fd);
  }
  int syncFolder(const char* path) override {
    ++syncs;
    return FileBackend::syncFolder(path);
  }
  // Counts file syncs and folder syncs together.
  int syncs = 0;
};

// The tables of a folder marked as new are synced once, all together, before the mark goes; an
// install over a folder in use syncs every table as it is written.
TEST(Installer, NewFolderTablesAreSyncedOnceBeforeTheMarkGoes) {
  StructureFile s = shipped();
  auto run = [&](bool unattended) {
    TempDir dir;
    if (unattended) noravik::data::markFolderAsNew(dir.path());
    SyncCounter counter;
    // The counter is the engine's backend while scope lives.
    noravik::testing::BackendScope scope(&counter);
    InstallOptions options;
    options.unattended = unattended;
    options.confirm = [](const std::string&, const std::string&) { return true; };
    // The real reindex hook, so the index file checked below is actually written.
    options.reindex = noravik::data::reindexHook();
    EXPECT_TRUE(installData(dir.path(), s, options).installed);
    EXPECT_EQ(&noravik::dbf::fileBackend(), &counter) << "the engine's backend is given back";
    EXPECT_FALSE(noravik::data::folderMarkedAsNew(dir.path()));
    EXPECT_EQ(readWithDbfread(dir.path())["TABLE Params"], " 1\n");
    EXPECT_TRUE(fs::exists(noravik::data::indexFileOf(dir / "Clientes.dbf")));
    return counter.syncs;
  };
  // For a marked folder the counter sees no sync at all; for a folder in use it sees more than 40.
  EXPECT_EQ(run(true), 0);
  EXPECT_GT(run(false), 40);
}

}  // namespace

// After a first install both tables exist, and only Params has rows. The test then removes
// Clientes and overwrites Params with bytes that form no table.
TEST(Installer, KeepingExistingTablesCreatesOnlyTheMissingOnesAndAnUnreadableTableCountsAsHoldingRows) {
  TempDir dir;
  const StructureFile s = noravik::data::parseStructure(tiny(), {});
  ASSERT_TRUE(installData(dir.path(), s, {}).installed);
  auto plan = noravik::data::planInstall(dir.path(), s);
  ASSERT_EQ(plan.existing.size(), 2u);
  ASSERT_EQ(plan.withRows().size(), 1u);  // the parameters' first row
  EXPECT_EQ(plan.withRows()[0].name, "Params");

  fs::remove(dir / "Clientes.dbf");
  noravik::testing::writeFile(dir / "Params.dbf", "not a table");
  plan = noravik::data::planInstall(dir.path(), s);
  EXPECT_EQ(plan.missing, std::vector<std::string>{"Clientes"});
  ASSERT_EQ(plan.withRows().size(), 1u);
  // An unreadable table is still listed among those with rows, with no count, so it is treated as
  // holding data.
  EXPECT_FALSE(plan.withRows()[0].rows.has_value());

  InstallOptions keep;
  keep.keepExisting = true;
  // With keepExisting only the missing table is created; the unreadable Params file is left byte
  // for byte.
  ASSERT_TRUE(installData(dir.path(), s, keep).installed);
  EXPECT_TRUE(fs::exists(dir / "Clientes.dbf"));
  EXPECT_EQ(noravik::testing::readFile(dir / "Params.dbf"), "not a table");
}
