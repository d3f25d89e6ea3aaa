/*
 * Tests the window that imports spreadsheet rows into a company table. For each workbook format,
 * the fixture creates a Clientes DBF holding one customer, builds its index and opens a CDX data
 * source over the temporary folder. The test then writes a workbook through the system Python,
 * maps table fields to columns and imports. Message boxes are answered by ScopedMsgAnswers, which
 * also records what the user was asked, and the result is read back with dbfread. A second test
 * checks that a missing table is refused and that the window is registered under its right.
 */
#include "shell/data_imports.h"

#include <gtest/gtest.h>

#include "data/datasource_dbf.h"
#include "data/index_catalogue.h"
#include "data/reindex_service.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "platform/dbf/table.h"
#include "test_support.h"
#include "ui/rights.h"
#include "ui/window_registry.h"

namespace noravik::shell {
namespace {

namespace nt = noravik::testing;

// Writes a workbook with Debian's Python: .xls through xlwt, .xlsx through openpyxl.
void writeBook(const std::filesystem::path& file) {
  // The headers carry marks after their names, yet the test maps them as "Clave" and "Nombre".
  // Empty cells are skipped, so row "7" has blank RFC and phone cells. The phones are floats, and
  // the dbfread check expects them without ".0".
  const std::string script = R"(
import sys
rows = [["Clave*", "Nombre<*", "RFC", "Telefono"],
        ["7", "Ya Existe", "", ""],
        ["123", "O'Brien", "00123", 1234.0],
        ["124", "Peña", "XAXX010101000", 55.0]]
path = sys.argv[1]
if path.endswith(".xls"):
    import xlwt
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Clientes")
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if value != "":
                sheet.write(r, c, value)
    book.save(path)
else:
    import openpyxl
    book = openpyxl.Workbook()
    sheet = book.active
    for r, row in enumerate(rows):
        for c, value in enumerate(row):
            if value != "":
                sheet.cell(row=r + 1, column=c + 1, value=value)
    book.save(path)
)";
  // The path's extension picks xlwt or openpyxl. A nonzero exit, for example when either library
  // is not installed, stops the test before any import.
  const auto r = nt::runCommand({nt::systemPython(), "-c", script, file.string()});
  ASSERT_EQ(r.exitCode, 0) << r.output;
}

// python3-dbfread's reading of the customers: "CLAVE|NOMBRE|RFC|TELOFICINA|STATUS" per row.
std::vector<std::string> dbfread(const std::filesystem::path& table) {
  // The file is read as cp1252 so that "PEÑA" comes back as written, and fields are joined with
  // '|', so an empty field shows as nothing between two bars.
  const std::string script =
      "import sys\nfrom dbfread import DBF\n"
      "for r in DBF(sys.argv[1], encoding='cp1252'):\n"
      "    print('|'.join(r[f] for f in ('CLAVE', 'NOMBRE', 'RFC', 'TELOFICINA', 'STATUS')))\n";
  const auto r = nt::runCommand({nt::systemPython(), "-c", script, table.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<std::string> lines;
  // Each line is cut at its newline. print ends every row with one, so no row is lost at the end
  // of the output.
  size_t start = 0;
  for (size_t end; (end = r.output.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(r.output.substr(start, end - start));
  return lines;
}

class DataImportsTest : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    nt::guiApp();
    foundation::resetAppData();
    // The field order differs from dbfread's output order. CREDITO is the logical field the window
    // must not offer.
    auto t = dbf::Table::create(dir / "Clientes.dbf", {{"CLAVE", 'C', 5, 0},
                                                       {"NOMBRE", 'C', 40, 0},
                                                       {"STATUS", 'C', 1, 0},
                                                       {"RFC", 'C', 13, 0},
                                                       {"TELOFICINA", 'C', 30, 0},
                                                       {"CREDITO", 'L', 1, 0}});
    // The one stored customer has key "00007" and status "A". Row "7" of the workbook is expected
    // to be refused against it.
    t->append();
    t->setValue(0, std::string("00007"));
    t->setValue(1, std::string("YA ESTABA"));
    t->setValue(2, std::string("A"));
    t->close();
    // The Clientes index is built from its catalogue definition before the CDX data source is
    // opened over the folder.
    ASSERT_TRUE(data::MKREINDEX(*data::indexDefinition("Clientes"), dir.path()).ok());
    source = data::CDX_DATASOURCE(dir.path());
  }
  void TearDown() override { foundation::ZDATASOURCECLOSEALL(); }

  nt::TempDir dir;
  std::shared_ptr<data::TDataSource> source;
};

TEST_P(DataImportsTest, ThreeRowsOneKeyStoredGiveTwoNewCustomersAsTyped) {
  const auto book = dir / (std::string("clientes.") + GetParam());
  writeBook(book);
  std::vector<foundation::MsgRequest> asked;
  // Every box gets button 1, which this test relies on to accept the import of the remaining rows.
  auto answers = foundation::ScopedMsgAnswers::answering([&](const foundation::MsgRequest& m) {
    asked.push_back(m);
    return foundation::MsgAnswer{1, {}};
  });

  TDataImports window;
  // Table 2 is Clientes here, and table 1 is Articulo, as the second test's message shows.
  ASSERT_TRUE(window.ChooseTable(2));
  ASSERT_EQ(window.oArrayCampos->rowCount(), 5);  // CREDITO (logical) is not offered
  ASSERT_TRUE(window.LoadWorkbook(book));
  for (const auto& [field, column] : {std::pair{"CLAVE", "Clave"}, std::pair{"NOMBRE", "Nombre"},
                                      std::pair{"RFC", "RFC"}, std::pair{"TELOFICINA", "Telefono"}})
    ASSERT_TRUE(window.MapField(field, column)) << field;
  // Three data rows minus the one whose key "7" matches the stored "00007" leaves 2.
  EXPECT_EQ(window.Importar(), 2u);

  // The refused row was listed, the user agreed to import the rest, and was told the outcome.
  ASSERT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0].kind, foundation::MsgKind::Array);
  EXPECT_NE(asked[1].text.find("Se importarán 2 de 3 renglones."), std::string::npos);
  EXPECT_EQ(asked[2].text, "Se importaron 2 renglones a Clientes.\r\n");
  // The window and every data source are closed before dbfread opens the file.
  window.close();
  foundation::ZDATASOURCECLOSEALL();
  // New rows come back with keys zero-padded to 5, names in upper case, phones without decimals
  // and status "A".
  EXPECT_EQ(dbfread(dir / "Clientes.dbf"),
            (std::vector<std::string>{"00007|YA ESTABA|||A", "00123|O'BRIEN|00123|1234|A",
                                      "00124|PEÑA|XAXX010101000|55|A"}));
}

// The whole test runs once per format.
INSTANTIATE_TEST_SUITE_P(Formats, DataImportsTest, ::testing::Values("xlsx", "xls"));

TEST(DataImports, ProductsAreNotInstalledAndTheWindowNeedsItsRight) {
  nt::guiApp();
  foundation::resetAppData();
  nt::TempDir dir;
  data::CDX_DATASOURCE(dir.path());
  std::vector<std::string> said;
  auto answers = foundation::ScopedMsgAnswers::answering([&](const foundation::MsgRequest& m) {
    said.push_back(m.text);
    return foundation::MsgAnswer{1, {}};
  });
  TDataImports window;
  // No Articulo DBF exists in the empty folder, so choosing table 1 fails and says so once.
  EXPECT_FALSE(window.ChooseTable(1));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0],
            "La tabla Articulo (Productos) no está instalada en esta empresa o no se pudo abrir.\r\n");
  EXPECT_EQ(window.oComboboxMod1->currentIndex(), 0);
  // With no table chosen, importing writes nothing.
  EXPECT_EQ(window.Importar(), 0u);
  foundation::ZDATASOURCECLOSEALL();

  // registerDataImports must add the window under kRightDataImports.
  ui::WindowRegistry registry;
  registerDataImports(registry);
  ASSERT_NE(registry.Find("TDataImports"), nullptr);
  EXPECT_EQ(registry.Find("TDataImports")->right, ui::kRightDataImports);
}

}  // namespace
}  // namespace noravik::shell
