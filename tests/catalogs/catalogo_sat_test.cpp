/*
 * Tests the SAT catalog pick window over small catalog files in a temporary folder named by
 * DIR_CATSAT. Searches run on the chosen column and can match as starts-with, as contains, or with
 * special characters taken literally. A large catalog is loaded page by page through the model.
 * The chosen row is passed to OnGetData, whose result is left in xDataResult. A missing catalog
 * file makes exec end with 2 after one recorded message.
 */
#include "catalogs/catalogo_sat.h"

#include <gtest/gtest.h>

#include <QTableView>

#include "catalogs/catalog_page_model.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "sat_catalog_files.h"
#include "ui/edits.h"
#include "ui/lists.h"

namespace noravik::catalogs {
namespace {

struct PickWindow : ::testing::Test {
  testing::TempDir dir;
  testing::ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").c_str()};
  void SetUp() override {
    testing::guiApp();
    // Settings are reset before and after each test, so DIR_CATSAT does not leak between tests.
    foundation::resetAppData();
    testing::satWriteCatalogs(dir / "catSAT", testing::satSmallCatalogs());
    foundation::ZSETAPPDATA("DIR_CATSAT", (dir / "catSAT").string() + "/");
  }
  void TearDown() override { foundation::resetAppData(); }

  // Collects column 0 of every loaded row, as displayed, in model order.
  static std::vector<std::string> keys(TQCatalogoSAT& w) {
    std::vector<std::string> out;
    for (int r = 0; r < w.model().rowCount(); ++r) out.push_back(w.model().row(r)[0].toDisplay());
    return out;
  }
};

TEST_F(PickWindow, StartsWithContainsAndLiteralSearches) {
  TQCatalogoSAT w;
  w.cFields = "claveprodserv, descrip";
  w.cTableName = "catCveProdServicio.txt";
  EXPECT_EQ(w.model().rowCount(), 0);  // empty until the first search
  w.Search();
  ASSERT_EQ(w.columnList().count(), 2);
  EXPECT_EQ(w.model().rowCount(), 7);
  // The searches below run against the second column, the description.
  w.columnList().setCurrentIndex(1);
  struct Case {
    const char* typed;
    std::vector<std::string> keys;
  } cases[] = {{"servicio*", {"50000001", "50000004"}},
               {"  ABC ", {"50000004"}},
               {"abc*", {}},
               {"o'brien", {"50000001"}},
               {"50%", {"50000002"}},
               {"a_b", {"50000003"}},
               {"ñandú*", {"50000005"}},
               {"x' OR '1'='1", {}}};
  for (const auto& c : cases) {
    w.valueBox().setText(QString::fromStdString(c.typed));
    w.Search();
    EXPECT_EQ(keys(w), c.keys) << c.typed;
  }
  // The chosen row goes to OnGetData, and the window closes with 1.
  w.valueBox().setText("servicio*");
  w.Search();
  // Sorting descending puts 50000004 before 50000001, so 50000004 is the selected row and its
  // description comes back.
  w.model().sort(0, Qt::DescendingOrder);
  w.grid().setCurrentIndex(w.model().index(0, 0));
  // OnGetData receives the chosen row as an object keyed by column name and leaves its answer in
  // xDataResult.
  w.OnGetData = [](TQCatalogoSAT& sender, const core::Value& row) {
    sender.xDataResult =
        core::Value::array({row.asObject().get("claveprodserv"), row.asObject().get("descrip")});
  };
  w.Select();
  EXPECT_EQ(w.result(), 1);
  EXPECT_EQ(w.xDataResult.asArray()[1].asText(), "Servicio abc de prueba");
}

TEST_F(PickWindow, PagesThroughALargeCatalog) {
  testing::satWriteCatalogs(
      dir / "catSAT",
      {{"catCveProdServicio.txt", testing::satGeneratedTable({"claveprodserv", "descrip"}, 1000, 8)}});
  TQCatalogoSAT w;
  w.cTableName = "catCveProdServicio.txt";
  w.Search();
  EXPECT_EQ(w.model().totalRows(), 1000);
  // totalRows counts all 1000 rows, but only the first page is loaded. Each fetchMore adds rows
  // until canFetchMore turns false.
  EXPECT_EQ(w.model().rowCount(), CatalogPageModel::kPageRows);
  while (w.model().canFetchMore({})) w.model().fetchMore({});
  EXPECT_EQ(w.model().rowCount(), 1000);
  // Row 999 shows key 1000, so the generated keys run from 1 in order.
  EXPECT_EQ(w.model().row(999)[0].toDisplay(), "1000");
}

TEST_F(PickWindow, AMissingCatalogIsRefusedWithItsMessage) {
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  TQCatalogoSAT w;
  w.cTableName = "catNoExiste.txt";
  EXPECT_EQ(w.exec(), 2);
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_TRUE(answers.asked()[0].text.starts_with(
      "No Existe el Catálogo requerido: \n(catNoExiste.txt)\nUse la opción Descargar Catálogos del SAT"))
      << answers.asked()[0].text;
}

TEST_F(PickWindow, ALargeCatalogTheProgramDoesNotCarrySaysSoAndHowItsKeyIsTyped) {
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  const struct {
    const char* file;
    const char* text;
  } cases[] = {
      {"catCodigoPostal.txt",
       "No Existe el Catálogo requerido: \n(catCodigoPostal.txt)\nEl catálogo de códigos postales del SAT no "
       "se "
       "incluye con el programa.\nEscriba la clave (5 dígitos) o use la opción Descargar Catálogos del SAT"},
      {"catColonias.txt",
       "No Existe el Catálogo requerido: \n(catColonias.txt)\nEl catálogo de colonias del SAT no se incluye "
       "con "
       "el programa.\nEscriba la clave (4 dígitos) o use la opción Descargar Catálogos del SAT"},
  };
  for (const auto& c : cases) {
    // Removing the file takes the missing-file path for catalogs that the message says the program
    // does not carry. Each message names the digit count of its key.
    std::filesystem::remove(dir / "catSAT" / c.file);
    TQCatalogoSAT w;
    w.cTableName = c.file;
    EXPECT_EQ(w.exec(), 2) << c.file;
  }
  ASSERT_EQ(answers.asked().size(), 2u);
  for (size_t i = 0; i < 2; ++i)
    EXPECT_TRUE(answers.asked()[i].text.starts_with(cases[i].text)) << answers.asked()[i].text;
}

}  // namespace
}  // namespace noravik::catalogs
