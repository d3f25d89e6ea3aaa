#include "data/reindex_service.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "data/installer.h"
#include "platform/core/error.h"
#include "platform/dbf/table.h"
#include "platform/index/table_index.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
using noravik::core::Date;
using noravik::core::Decimal;
using noravik::data::ReindexOptions;
using noravik::data::ReindexProgress;
using noravik::data::ReindexResult;
using noravik::data::ReindexStatus;
using noravik::data::zIndex;
using noravik::dbf::OpenMode;
using noravik::dbf::Table;
using noravik::testing::TempDir;

// One generated row, as the test knows it independently of the table.
struct Row {
  std::string clave;   // 6 digits, repeated now and then
  std::string nombre;  // padded to 20, Spanish letters
  std::string dtos;    // yyyymmdd or 8 blanks
  Decimal importe;
  std::string status;
  bool deleted = false;
};

// Generates `n` rows into "<name>.dbf" in the folder and returns them by record number (index 0 is
// record 1).
std::vector<Row> makeTable(const fs::path& folder, const std::string& name, int n, unsigned seed = 11) {
  auto table = Table::create(folder / (name + ".dbf"), {{"CLAVE", 'C', 6, 0},
                                                        {"NOMBRE", 'C', 20, 0},
                                                        {"FECHA", 'D', 8, 0},
                                                        {"IMPORTE", 'N', 10, 2},
                                                        {"STATUS", 'C', 1, 0}});
  const char* names[] = {"Ñandú", "Nuñez", "Nunez", "Ángel", "Angel", "ANGEL",    "Ana",      "Ana Luisa",
                         "Óscar", "Oscar", "Zoé",   "Éric",  "Eric",  "Martínez", "Martinez", "Ñ"};
  std::mt19937 rng(seed);
  std::vector<Row> rows;
  for (int i = 0; i < n; ++i) {
    Row r;
    char clave[8];
    std::snprintf(clave, sizeof clave, "%06u", static_cast<unsigned>(rng() % (n / 2 + 1)));
    r.clave = clave;
    r.nombre = names[rng() % std::size(names)];
    const int month = static_cast<int>(rng() % 13);  // 0: no date
    const Date fecha = month == 0 ? Date() : Date(2020 + static_cast<int>(rng() % 6), month, 1 + rng() % 28);
    r.dtos = fecha.isEmpty() ? std::string(8, ' ') : fecha.dtos();
    r.importe = Decimal::fromParts(static_cast<int>(rng() % 200001) - 100000, 2);
    r.status = rng() % 3 == 0 ? "C" : "A";
    r.deleted = rng() % 10 == 0;
    table->append();
    table->setValue("CLAVE", r.clave);
    table->setValue("NOMBRE", r.nombre);
    table->setValue("FECHA", fecha);
    table->setValue("IMPORTE", r.importe);
    table->setValue("STATUS", r.status);
    if (r.deleted) table->deleteRecord();
    rows.push_back(r);
  }
  table->close();
  return rows;
}

zIndex definition(const std::string& name) {
  zIndex d(name, "Prueba de " + name);
  d.AddTag("Clave", "Clave");
  d.AddTag("Nombre", "Nombre", "!Empty(Nombre)");
  d.AddTag("Fecha", "DToS(Fecha)+Clave");
  d.AddTag("Importe", "Importe", "", true);
  d.AddTag("Activos", "Clave", "Status == \"A\" .AND. !Deleted()");
  d.AddTag("Papelera", "Clave", "Deleted()");
  d.AddTag("Unico", "Clave", "", false, true);
  return d;
}

// Record numbers in the order of a tag, read through the index file as any process opens it.
std::vector<uint32_t> walk(noravik::index::TableIndex& index, const std::string& tag) {
  auto cursor = index.cursor();
  EXPECT_FALSE(cursor->setOrder(tag).has_value()) << tag;
  std::vector<uint32_t> order;
  for (cursor->goTop(); !cursor->eof(); cursor->skip()) order.push_back(cursor->recNo());
  return order;
}

// The record numbers of the rows that pass `keep`, sorted by `compare` (record number breaks ties).
std::vector<uint32_t> sorted(const std::vector<Row>& rows, const std::function<bool(const Row&)>& keep,
                             const std::function<int(const Row&, const Row&)>& compare) {
  std::vector<uint32_t> order;
  for (uint32_t i = 0; i < rows.size(); ++i)
    if (keep(rows[i])) order.push_back(i + 1);
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return compare(rows[a - 1], rows[b - 1]) < 0; });
  return order;
}

// The names the rows hold, in the order of the Spanish collation (capital before small letter, plain
// before accented letter, a shorter name before a longer one it starts), written out by hand so that the
// index is not checked against the comparison it uses itself.
int nameRank(const std::string& name) {
  static const char* const inOrder[] = {"ANGEL", "Ana",      "Ana Luisa", "Angel", "Ángel", "Eric",
                                        "Éric",  "Martinez", "Martínez",  "Nunez", "Nuñez", "Ñ",
                                        "Ñandú", "Oscar",    "Óscar",     "Zoé"};
  const auto at = std::find(std::begin(inOrder), std::end(inOrder), name);
  EXPECT_NE(at, std::end(inOrder)) << name;
  return static_cast<int>(at - std::begin(inOrder));
}

int byClave(const Row& a, const Row& b) {
  return a.clave.compare(b.clave);
}

// A tag without a condition keeps the live rows.
std::map<std::string, std::vector<uint32_t>> expectedOrders(const std::vector<Row>& rows) {
  auto live = [](const Row& r) { return !r.deleted; };
  std::map<std::string, std::vector<uint32_t>> orders;
  orders["Clave"] = sorted(rows, live, byClave);
  orders["Nombre"] = sorted(
      rows, [](const Row&) { return true; },
      [](const Row& a, const Row& b) { return nameRank(a.nombre) - nameRank(b.nombre); });
  orders["Fecha"] = sorted(
      rows, live, [](const Row& a, const Row& b) { return (a.dtos + a.clave).compare(b.dtos + b.clave); });
  orders["Importe"] = sorted(rows, live, [](const Row& a, const Row& b) {
    return a.importe < b.importe ? 1 : (b.importe < a.importe ? -1 : 0);
  });
  orders["Activos"] = sorted(
      rows, [](const Row& r) { return r.status == "A" && !r.deleted; }, byClave);
  orders["Papelera"] = sorted(
      rows, [](const Row& r) { return r.deleted; }, byClave);
  std::vector<uint32_t> unique;
  std::set<std::string> seen;
  for (uint32_t recno : orders["Clave"])
    if (seen.insert(rows[recno - 1].clave).second) unique.push_back(recno);
  orders["Unico"] = unique;
  return orders;
}

std::vector<std::string> leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string n = e.path().filename().string();
    if (n.rfind('~', 0) == 0) names.push_back(n);
  }
  return names;
}

// Every tag of a re-indexed table walks its rows in the order of its key, and the file is what every
// process finds valid when it opens the table (nobody has to build it again).
TEST(ReindexServiceTest, EveryTagFollowsItsKeyAndTheFileIsTakenAsBuilt) {
  TempDir dir;
  const std::vector<Row> rows = makeTable(dir.path(), "Ventas", 3000);
  const zIndex def = definition("Ventas");
  ASSERT_FALSE(fs::exists(dir / "Ventas.nvx"));

  std::vector<ReindexProgress> told;
  ReindexOptions options;
  options.progress = [&](const ReindexProgress& p) { told.push_back(p); };
  const ReindexResult result = noravik::data::MKREINDEX(def, dir.path(), options);

  ASSERT_EQ(result.status, ReindexStatus::Done) << result.message;
  EXPECT_EQ(result.tags, 7);
  EXPECT_EQ(result.records, 3000u);
  EXPECT_EQ(result.description, "Prueba de Ventas");
  EXPECT_TRUE(fs::exists(dir / "Ventas.nvx"));
  EXPECT_TRUE(leftovers(dir.path()).empty());
  ASSERT_GE(told.size(), 3u);
  EXPECT_EQ(told.front().done, 0u);
  EXPECT_EQ(told.back().done, 3000u);
  for (size_t i = 1; i < told.size(); ++i) {
    EXPECT_GE(told[i].done, told[i - 1].done);
    EXPECT_EQ(told[i].total, 3000u);
  }

  auto table = Table::open(dir / "Ventas.dbf");
  noravik::index::TableIndex index(*table, noravik::data::tagDefinitions(def));
  EXPECT_EQ(index.index().rebuilds(), 0);
  ASSERT_NO_THROW(index.index().verify());
  for (const auto& [tag, expected] : expectedOrders(rows)) EXPECT_EQ(walk(index, tag), expected) << tag;
}

// An index built for older tags (or damaged) is replaced by one with exactly the definition's tags; an
// empty table gets an index too; a table whose definition has no tags keeps no index file.
TEST(ReindexServiceTest, ReplacesOlderAndDamagedIndexesWithExactlyTheDefinedTags) {
  TempDir dir;
  const std::vector<Row> rows = makeTable(dir.path(), "Ventas", 40);
  zIndex older("Ventas", "Ventas");
  older.AddTag("Clave", "Clave");
  older.AddTag("Viejo", "Nombre");
  ASSERT_TRUE(noravik::data::MKREINDEX(older, dir.path()).ok());

  zIndex three("Ventas", "Ventas");
  three.AddTag("Fecha", "DToS(Fecha)+Clave");
  three.AddTag("Clave", "Clave");
  three.AddTag("Importe", "Importe", "", true);
  const ReindexResult r = noravik::data::MKREINDEX(three, dir.path());
  ASSERT_TRUE(r.ok()) << r.message;
  EXPECT_EQ(r.tags, 3);
  {
    auto table = Table::open(dir / "Ventas.dbf");
    noravik::index::TableIndex index(*table, noravik::data::tagDefinitions(three));
    EXPECT_EQ(index.index().rebuilds(), 0);
    ASSERT_EQ(index.index().tagCount(), 3);
    EXPECT_EQ(index.index().tagNumber("Viejo"), -1);
    EXPECT_EQ(walk(index, "Clave"), expectedOrders(rows)["Clave"]);
  }

  // The index can be written by whoever can write the table.
  fs::permissions(dir / "Ventas.dbf", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                          fs::perms::group_write | fs::perms::others_read);
  noravik::testing::writeFile(dir / "Ventas.nvx", std::string(5000, '\x7f'));
  ASSERT_TRUE(noravik::data::MKREINDEX(three, dir.path()).ok());
  {
    auto table = Table::open(dir / "Ventas.dbf");
    noravik::index::TableIndex index(*table, noravik::data::tagDefinitions(three));
    EXPECT_EQ(index.index().rebuilds(), 0);
  }
  EXPECT_EQ(fs::status(dir / "Ventas.nvx").permissions(), fs::status(dir / "Ventas.dbf").permissions());

  makeTable(dir.path(), "Vacia", 0);
  zIndex vacia("Vacia", "Vacía");
  vacia.AddTag("Clave", "Clave");
  const ReindexResult e = noravik::data::MKREINDEX(vacia, dir.path());
  ASSERT_TRUE(e.ok()) << e.message;
  EXPECT_EQ(e.records, 0u);

  noravik::testing::writeFile(dir / "Vacia.nvx", "viejo");
  const ReindexResult none = noravik::data::MKREINDEX(zIndex("VACIA", "Sin etiquetas"), dir.path());
  EXPECT_TRUE(none.ok()) << none.message;
  EXPECT_FALSE(fs::exists(dir / "Vacia.nvx"));
}

// Whatever stops a re-index, the result says so and the old index is left byte for byte.
TEST(ReindexServiceTest, AFailedOrCancelledReindexLeavesTheOldIndex) {
  struct Case {
    const char* what;
    ReindexStatus status;
    std::function<void(const fs::path& folder, std::vector<std::unique_ptr<Table>>& held)> arrange;
    std::function<void(zIndex&)> define;
    std::function<void(ReindexOptions&)> options;
  };
  const auto nothing = [](auto&...) {};
  const std::vector<Case> cases = {
      {"held by another handle", ReindexStatus::Busy,
       [](const fs::path& folder, auto& held) { held.push_back(Table::open(folder / "Ventas.dbf")); },
       nothing, nothing},
      {"held exclusively by another handle", ReindexStatus::Busy,
       [](const fs::path& folder, auto& held) {
         held.push_back(Table::open(folder / "Ventas.dbf", OpenMode::Exclusive));
       },
       nothing, nothing},
      {"damaged table header", ReindexStatus::Failed,
       [](const fs::path& folder, auto&) {
         std::string bytes = noravik::testing::readFile(folder / "Ventas.dbf");
         std::fill(bytes.begin() + 4, bytes.begin() + 12, '\0');
         noravik::testing::writeFile(folder / "Ventas.dbf", bytes);
       },
       nothing, nothing},
      {"key naming a field the table lacks", ReindexStatus::Failed, nothing,
       [](zIndex& d) { d.AddTag("Cliente", "Cliente+Clave"); }, nothing},
      {"cancelled midway", ReindexStatus::Cancelled, nothing, nothing,
       [](ReindexOptions& o) {
         auto reached = std::make_shared<uint32_t>(0);
         o.progress = [reached](const ReindexProgress& p) { *reached = p.done; };
         o.cancel = [reached] { return *reached >= 1000; };
       }},
      {"cancelled while waiting for another handle", ReindexStatus::Cancelled,
       [](const fs::path& folder, auto& held) { held.push_back(Table::open(folder / "Ventas.dbf")); },
       nothing,
       [](ReindexOptions& o) {
         o.openWait = std::chrono::seconds(20);
         auto asked = std::make_shared<int>(0);
         o.cancel = [asked] { return ++*asked > 1; };
       }},
      {"cancelled before it starts", ReindexStatus::Cancelled, nothing, nothing,
       [](ReindexOptions& o) { o.cancel = [] { return true; }; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    makeTable(dir.path(), "Ventas", 3000);
    zIndex old("Ventas", "Ventas");
    old.AddTag("Clave", "Clave");
    ASSERT_TRUE(noravik::data::MKREINDEX(old, dir.path()).ok());
    const std::string before = noravik::testing::readFile(dir / "Ventas.nvx");

    std::vector<std::unique_ptr<Table>> held;
    c.arrange(dir.path(), held);
    zIndex def = definition("Ventas");
    c.define(def);
    ReindexOptions options;
    c.options(options);
    const ReindexResult r = noravik::data::MKREINDEX(def, dir.path(), options);

    EXPECT_EQ(r.status, c.status) << r.message;
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(r.message.empty());
    EXPECT_EQ(noravik::testing::readFile(dir / "Ventas.nvx"), before);
    EXPECT_TRUE(leftovers(dir.path()).empty());
  }
}

// A re-index killed at any point leaves the old index or the whole new one, never a half-built file
// under the index's name; what it left aside is cleared by the next re-index.
TEST(ReindexServiceTest, AKilledReindexLeavesTheOldIndexOrTheNewOneWhole) {
  TempDir dir;
  makeTable(dir.path(), "Ventas", 20000);
  zIndex old("Ventas", "Ventas");
  old.AddTag("Clave", "Clave");
  const zIndex def = definition("Ventas");

  // The first child dies midway through reading the table; the others at a random moment.
  std::mt19937 rng(5);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(noravik::data::MKREINDEX(old, dir.path()).ok());
    const std::string before = noravik::testing::readFile(dir / "Ventas.nvx");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ReindexOptions options;
      if (round == 0)
        options.progress = [](const ReindexProgress& p) {
          if (p.done >= 5000) raise(SIGKILL);
        };
      noravik::data::MKREINDEX(def, dir.path(), options);
      _exit(0);
    }
    if (round > 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 40000));
      kill(child, SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);

    const std::string after = noravik::testing::readFile(dir / "Ventas.nvx");
    if (round == 0) {
      EXPECT_EQ(after, before);
      EXPECT_EQ(leftovers(dir.path()).size(), 1u);  // it did die half-way
    }
    if (after != before) {
      auto table = Table::open(dir / "Ventas.dbf");
      noravik::index::TableIndex index(*table, noravik::data::tagDefinitions(def));
      EXPECT_EQ(index.index().rebuilds(), 0);
    }
    ASSERT_TRUE(noravik::data::MKREINDEX(def, dir.path()).ok());
    EXPECT_TRUE(leftovers(dir.path()).empty());
  }
}

// A company folder installed from the shipped structure file gets every index of the catalogue, and
// re-indexing the whole catalogue afterwards leaves files every process takes as they are.
TEST(ReindexServiceTest, AnInstalledFolderReindexesEveryTableOfTheCatalogue) {
  TempDir dir;
  const auto structure =
      noravik::data::readStructureFile(noravik::testing::sourceDir() / "resources" / "Instalar.Tolv", {});
  noravik::data::InstallOptions install;
  install.reindex = noravik::data::reindexHook();
  const auto installed = noravik::data::installData(dir.path(), structure, install);
  ASSERT_TRUE(installed.installed) << installed.message;

  std::vector<std::string> indexed;
  ReindexOptions options;
  options.progress = [&](const ReindexProgress& p) {
    if (p.done == 0) indexed.push_back(p.table);
  };
  const auto results = noravik::data::reindexAll(dir.path(), options);
  const auto catalogue = noravik::data::CARGAINDICES(false, true);
  ASSERT_EQ(results.size(), catalogue.size());
  for (size_t i = 0; i < results.size(); ++i) {
    SCOPED_TRACE(results[i].table);
    EXPECT_EQ(results[i].table, catalogue[i].cDBF);
    EXPECT_EQ(results[i].status, ReindexStatus::Done) << results[i].message;
    EXPECT_EQ(results[i].tags, catalogue[i].nTags());
    auto table = Table::open(*noravik::data::findTableFile(dir.path(), catalogue[i].cDBF));
    noravik::index::TableIndex index(*table, noravik::data::tagDefinitions(catalogue[i]));
    EXPECT_EQ(index.index().rebuilds(), 0);
  }
  EXPECT_EQ(indexed.size(), catalogue.size());

  // The first rows the installer writes are found through their tags.
  auto conceptos = Table::open(*noravik::data::findTableFile(dir.path(), "Concepto"));
  noravik::index::TableIndex index(
      *conceptos, noravik::data::tagDefinitions(*noravik::data::indexDefinition("Concepto")));
  auto cursor = index.cursor();
  cursor->setOrder("CuenxCob");
  EXPECT_TRUE(cursor->seek(std::string("01")));
  EXPECT_EQ(cursor->value("DESCRIP").toDisplay().rfind("VENTA ", 0), 0u);
}

// A list goes on past a table that fails, reports each one truthfully and in order; a cancel stops
// the run and reports the rest as cancelled, untouched.
TEST(ReindexServiceTest, AListReportsEveryTableAndStopsOnCancel) {
  TempDir dir;
  makeTable(dir.path(), "Uno", 30, 1);
  makeTable(dir.path(), "DOS", 30, 2);
  makeTable(dir.path(), "Tres", 30, 3);
  const std::vector<zIndex> list = {definition("Uno"), definition("Dos"), definition("Falta"),
                                    definition("Tres")};
  auto held = Table::open(dir / "Uno.dbf");

  std::vector<std::pair<std::string, int>> items;
  ReindexOptions options;
  options.progress = [&](const ReindexProgress& p) {
    if (items.empty() || items.back().first != p.table) items.emplace_back(p.table, p.item);
  };
  auto results = noravik::data::reindexTables(dir.path(), list, options);
  ASSERT_EQ(results.size(), 4u);
  EXPECT_EQ(results[0].status, ReindexStatus::Busy);
  EXPECT_EQ(results[1].status, ReindexStatus::Done);
  EXPECT_EQ(results[2].status, ReindexStatus::Missing);
  EXPECT_EQ(results[3].status, ReindexStatus::Done);
  EXPECT_EQ(results[2].table, "Falta");
  EXPECT_FALSE(fs::exists(dir / "Uno.nvx"));
  EXPECT_TRUE(fs::exists(dir / "DOS.nvx"));
  EXPECT_EQ(items, (std::vector<std::pair<std::string, int>>{{"Dos", 2}, {"Tres", 4}}));
  held.reset();

  fs::remove(dir / "DOS.nvx");
  fs::remove(dir / "Tres.nvx");
  int tablesStarted = 0;
  options.progress = [&](const ReindexProgress& p) {
    if (p.done == 0) ++tablesStarted;
  };
  options.cancel = [&] { return tablesStarted >= 2; };
  results = noravik::data::reindexTables(dir.path(), list, options);
  EXPECT_EQ(results[0].status, ReindexStatus::Done);
  for (size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i].status, ReindexStatus::Cancelled) << i;
  EXPECT_FALSE(fs::exists(dir / "DOS.nvx"));
  EXPECT_FALSE(fs::exists(dir / "Tres.nvx"));
}

// The installer's and the normaliser's re-index: the catalogue's definition of the table, and a
// failure that reaches them as an error, not as silence.
TEST(ReindexServiceTest, TheHookUsesTheCatalogueAndThrowsOnFailure) {
  TempDir dir;
  {
    auto t = Table::create(dir / "ALMACENS.DBF", {{"CLAVE", 'C', 3, 0}, {"NOMBRE", 'C', 30, 0}});
    for (const char* clave : {"003", "001", "002"}) {
      t->append();
      t->setValue("CLAVE", std::string(clave));
    }
  }
  const auto hook = noravik::data::reindexHook();
  ASSERT_NO_THROW(hook(dir / "ALMACENS.DBF", "Almacens"));
  ASSERT_TRUE(fs::exists(dir / "ALMACENS.nvx"));
  {
    auto table = Table::open(dir / "ALMACENS.DBF");
    noravik::index::TableIndex index(
        *table, noravik::data::tagDefinitions(*noravik::data::indexDefinition("Almacens")));
    EXPECT_EQ(index.index().rebuilds(), 0);
    EXPECT_EQ(walk(index, "Clave"), (std::vector<uint32_t>{2, 3, 1}));
  }
  auto held = Table::open(dir / "ALMACENS.DBF");
  try {
    hook(dir / "ALMACENS.DBF", "Almacens");
    ADD_FAILURE() << "a busy table was reported as indexed";
  } catch (const noravik::core::Error& e) {
    EXPECT_NE(e.description().find("exclusiva"), std::string::npos) << e.description();
  }
}

}  // namespace
