/*
 * Tests ZCatMaintenance, a catalog window over a dBASE table of concepts, with a filtered tab and
 * a recycle-bin tab. The fixture writes Concepto.dbf and opens a start-up data set registered in
 * app data. Each window works on a Clone of that set, so purging must deal with every holder of
 * the file. Editors are answered by ScopedFormDriver and message boxes by answerAll. Results are
 * checked on the grid, the data set and, through Python's dbfread, on the file itself.
 */
#include "ui/cat_maintenance.h"

#include <gtest/gtest.h>

#include <QTest>
#include <memory>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/table.h"
#include "test_support.h"
#include "window_test_fixture.h"

namespace ui = noravik::ui;
namespace nf = noravik::foundation;
namespace data = noravik::data;
namespace dbf = noravik::dbf;
namespace nt = noravik::testing;
using noravik::core::Decimal;
using nt::kConceptos;
using nt::kReceivable;

namespace {

// A catalog window over concepts whose editor is answered by the test's driver.
class ConceptoWindow : public ui::ZCatMaintenance {
 public:
  std::unique_ptr<ui::TForm> CreateEditor() override {
    // The bare form has no fields, and the driver fills the data set instead. The window adds
    // "(Nuevo)" to this title when adding.
    auto editor = std::make_unique<ui::TForm>();
    editor->setWindowTitle(QStringLiteral("Concepto"));
    return editor;
  }
};

std::string trimmed(const noravik::core::Value& v) {
  std::string s = v.asText();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class CatalogWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nt::guiApp();
    nf::resetAppData();
    nt::makeConcepto(dir / "Concepto.dbf");
    source = std::make_shared<data::TDataSource>(dir.path());
    // The company's start-up table, which the windows clone.
    startup = data::TDBFDataSet::make(source, "Concepto");
    startup->Create(true);
    nf::APPDATA().openTables.push_back(startup);
    window = open("Conceptos");
  }
  void TearDown() override {
    // The windows and their clones go first, so the start-up set is the last holder of the table.
    second.reset();
    window.reset();
    startup.reset();
    nf::resetAppData();
  }

  std::unique_ptr<ConceptoWindow> open(const char* caption) {
    auto w = std::make_unique<ConceptoWindow>();
    w->setWindowTitle(QString::fromUtf8(caption));
    w->oDataSet = startup->Clone();
    // New() comes before the tabs are added. Tab 0 shows receivable concepts and tab 1 deleted
    // rows.
    w->New();
    w->AddTab(QStringLiteral("Ctas x Cobrar"), {"CuenxCob", {}, {}});
    w->AddTab(QStringLiteral("Papelera"), {ui::kRecycleBinTag, {}, {}});
    w->TabIndexsChange(0);
    // The window must be active for key clicks to reach its grid.
    nt::showActive(*w);
    w->oDBBrowse1->setFocus();
    return w;
  }

  int shownRows() const { return window->oDBBrowse1->browseModel()->totalRows(); }
  // Selects the first `count` rows of the grid as a user does: Shift+Down from the top.
  void selectFirst(int count) {
    window->oDBBrowse1->GoToRow(1);
    for (int i = 1; i < count; ++i) QTest::keyClick(window->oDBBrowse1, Qt::Key_Down, Qt::ShiftModifier);
  }

  // python3-dbfread's view of the table: "<rows> <deleted>" and whether a description is stored.
  std::string dbfread(const std::string& descrip) {
    // The cp1252 encoding is needed to read the accented description. It prints live rows, deleted
    // rows, and whether any record has exactly that description.
    const std::string script =
        "import sys\nfrom dbfread import DBF\n"
        "t = DBF(sys.argv[1], encoding='cp1252', load=True)\n"
        "print(len(t.records), len(t.deleted), any(r['DESCRIP'] == sys.argv[2] for r in t.records))\n";
    const auto r =
        nt::runCommand({nt::systemPython(), "-c", script, (dir / "Concepto.dbf").string(), descrip});
    EXPECT_EQ(r.exitCode, 0) << r.output;
    return r.output.substr(0, r.output.find('\n'));
  }

  nt::TempDir dir;
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> startup;
  std::unique_ptr<ConceptoWindow> window;
  std::unique_ptr<ConceptoWindow> second;
};

TEST_F(CatalogWindowTest, ConceptRoundTripThroughTheRecycleBinToAPack) {
  nt::ScopedUser supervisor(true);
  auto answers = nt::answerAll(1);
  ASSERT_EQ(shownRows(), kReceivable);
  data::TDBFDataSet& ds = *window->oDataSet;

  {
    ui::ScopedFormDriver driver([&](ui::TForm& editor) {
      EXPECT_EQ(editor.windowTitle(), QStringLiteral("Concepto (Nuevo)"));
      // Fields are written into the window's clone, which AddNew saves when the driver returns 1.
      ds.FieldPut("TIPO", std::string("C"));
      ds.FieldPut("CLAVE", std::string("20"));
      ds.FieldPut("DESCRIP", std::string("DEVOLUCIÓN AÑO"));
      ds.FieldPut("STATUS", std::string("A"));
      return 1;
    });
    EXPECT_TRUE(window->AddNew(window->CreateEditor()));
  }
  EXPECT_EQ(shownRows(), kReceivable + 1);
  // The row added is the current one, in the grid and in the data set.
  EXPECT_EQ(trimmed(ds.FieldGet("CLAVE")), "20");
  EXPECT_EQ(window->oDBBrowse1->CurrentRow(), ds.KeyNo());
  ASSERT_TRUE(ds.Seek(noravik::core::Value(std::string("20"))));
  {
    ui::ScopedFormDriver driver([&](ui::TForm&) {
      ds.FieldPut("MOVTO", std::string("A"));
      return 1;
    });
    EXPECT_TRUE(window->Edit(window->CreateEditor()));
  }
  EXPECT_EQ(trimmed(ds.FieldGet("MOVTO")), "A");

  selectFirst(5);
  // Five rows are moved to the recycle bin after one question about the selection.
  EXPECT_EQ(window->Delete(), 5);
  EXPECT_EQ(nt::lastAsked(answers), ui::kAskDeleteSelected);
  EXPECT_EQ(shownRows(), kReceivable + 1 - 5);

  window->TabIndexsChange(1);
  ASSERT_TRUE(window->lPapelera);
  ASSERT_EQ(shownRows(), 5);
  window->oDBBrowse1->GoToRow(1);
  // Recall restores the current bin row, leaving four there.
  EXPECT_TRUE(window->Recall());
  EXPECT_EQ(shownRows(), 4);
  EXPECT_EQ(dbfread("DEVOLUCIÓN AÑO"), "9 4 True");  // live rows, deleted rows

  // The pack removes the four deleted rows from the file while both the start-up set and the clone
  // stay open.
  EXPECT_TRUE(window->Purge());
  EXPECT_EQ(nt::lastAsked(answers), ui::kPurged);
  EXPECT_EQ(dbfread("DEVOLUCIÓN AÑO"), "9 0 True");
  EXPECT_TRUE(startup->lOpen());
  EXPECT_TRUE(ds.lOpen());
  EXPECT_EQ(shownRows(), 0);
  window->TabIndexsChange(0);
  // The restored concept is back among the receivables.
  EXPECT_EQ(shownRows(), kReceivable + 1 - 4);
}

TEST_F(CatalogWindowTest, PurgeIsRefusedWhileTheTableIsHeldElsewhereAndEveryTableStaysOpen) {
  nt::ScopedUser supervisor(true);
  window->TabIndexsChange(0);
  selectFirst(2);
  {
    auto yes = nt::answerAll(1);
    ASSERT_EQ(window->Delete(), 2);
  }
  window->TabIndexsChange(1);

  // Another window's clone of the table: refused, naming that window.
  second = open("Conceptos (2)");
  {
    auto answers = nt::answerAll(1);
    EXPECT_FALSE(window->Purge());
    EXPECT_NE(nt::lastAsked(answers).find("Conceptos (2)"), std::string::npos);
  }
  EXPECT_TRUE(startup->lOpen());
  EXPECT_TRUE(second->oDataSet->lOpen());
  second.reset();

  // Another workstation's handle: the exclusive open fails, everything is opened again.
  auto other = dbf::Table::open(dir / "Concepto.dbf", dbf::OpenOptions(dbf::OpenMode::Shared));
  {
    auto answers = nt::answerAll(1);
    EXPECT_FALSE(window->Purge());
    EXPECT_EQ(nt::lastAsked(answers).rfind(ui::kPurgeFailed, 0), 0u);
  }
  EXPECT_TRUE(startup->lOpen());
  EXPECT_TRUE(window->oDataSet->lOpen());
  EXPECT_EQ(shownRows(), 2);
  other->close();

  // A user who is no supervisor is refused when the item runs, whatever the menu showed.
  nt::ScopedUser general(false, {1, 2, 3});
  auto answers = nt::answerAll(1);
  EXPECT_FALSE(window->Purge());
  EXPECT_FALSE(window->Recall());
  EXPECT_EQ(shownRows(), 2);
}

TEST_F(CatalogWindowTest, ASaveThatFailsAfterTheMainRowLeavesNothingWritten) {
  nt::ScopedUser supervisor(true);
  // An extra table whose amount field cannot hold what the editor puts in it.
  {
    // A numeric field 4 wide cannot hold 123456, so saving the extra table fails after the main
    // row is written.
    auto t = dbf::Table::create(dir / "Extra.dbf", {{"CLAVE", 'C', 2, 0}, {"MONTO", 'N', 4, 0}});
    t->close();
  }
  auto extra = data::TDBFDataSet::make(source, "Extra");
  extra->lDisplayErrors = false;
  extra->Create(true);
  data::TDBFDataSet& ds = *window->oDataSet;
  auto answers = nt::answerAll(1);
  // aDataSetZ lists tables saved together with the main row. After the failure it is emptied, and
  // neither table keeps a new record.
  window->aDataSetZ = {extra};
  ui::ScopedFormDriver driver([&](ui::TForm&) {
    ds.FieldPut("TIPO", std::string("C"));
    ds.FieldPut("CLAVE", std::string("30"));
    extra->FieldPut("CLAVE", std::string("30"));
    extra->FieldPut("MONTO", Decimal(123456));
    return 1;
  });
  EXPECT_FALSE(window->AddNew(window->CreateEditor()));
  EXPECT_EQ(nt::lastAsked(answers).rfind(ui::kAddFailed, 0), 0u);
  EXPECT_TRUE(window->aDataSetZ.empty());
  EXPECT_EQ(ds.RecCount(), std::size(kConceptos));
  EXPECT_EQ(extra->RecCount(), 0u);
  EXPECT_EQ(shownRows(), kReceivable);
}

TEST_F(CatalogWindowTest, RecycleBinRefusesNewEditAndDelete) {
  nt::ScopedUser supervisor(true);
  window->TabIndexsChange(1);
  auto answers = nt::answerAll(1);
  ui::ScopedFormDriver driver([](ui::TForm&) {
    ADD_FAILURE() << "no editor may open in the recycle bin";
    return 1;
  });
  // Each action is refused before any editor opens, with the same request to leave the bin, three
  // times in all.
  EXPECT_FALSE(window->AddNew(window->CreateEditor()));
  EXPECT_FALSE(window->Edit(window->CreateEditor()));
  EXPECT_EQ(window->Delete(), 0);
  EXPECT_EQ(nt::textsAsked(answers), std::vector<std::string>(3, ui::kLeaveRecycleBin));
}

TEST_F(CatalogWindowTest, DeleteFollowsTheConfirmationSetting) {
  nt::ScopedUser general(false);
  {
    // Answer 2 declines. With no selection, the question is about the current row.
    auto no = nt::answerAll(2);
    EXPECT_EQ(window->Delete(), 0);
    EXPECT_EQ(nt::textsAsked(no), std::vector<std::string>{ui::kAskDeleteCurrent});
  }
  // With confirmation off, Delete asks nothing and removes the current row.
  nf::ZSETAPPDATA("CONFIG_Eliminar", false);
  auto none = nt::answerAll(2);
  EXPECT_EQ(window->Delete(), 1);
  EXPECT_TRUE(none.asked().empty());
  EXPECT_EQ(shownRows(), kReceivable - 1);
}

TEST_F(CatalogWindowTest, StatusMenuSetsEverySelectedRowForSupervisorsOnly) {
  // The selection is made before the user scope and kept for the supervisor part.
  selectFirst(5);
  {
    nt::ScopedUser general(false);
    EXPECT_FALSE(window->SetStatus('B'));
    // For a user who is not a supervisor, every non-separator action in the context menu is
    // disabled.
    std::unique_ptr<QMenu> menu(window->BrowseContextMenu(*window->oDBBrowse1, QPoint(-1, -1)));
    ASSERT_TRUE(menu);
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) {
        EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
      }
  }
  nt::ScopedUser supervisor(true);
  const std::vector<uint32_t> rows = window->oDBBrowse1->SelectedRecNos();
  ASSERT_EQ(rows.size(), 5u);
  std::unique_ptr<QMenu> menu(window->BrowseContextMenu(*window->oDBBrowse1, QPoint(-1, -1)));
  QMenu* status = nullptr;
  for (QAction* a : menu->actions())
    if (a->menu() && a->text() == QStringLiteral("Status")) status = a->menu();
  ASSERT_TRUE(status);
  for (QAction* a : status->actions())
    if (a->text() == QStringLiteral("Baja")) a->trigger();
  data::TDBFDataSet& ds = *window->oDataSet;
  for (uint32_t recno : rows) {
    ds.Goto(recno);
    EXPECT_EQ(trimmed(ds.FieldGet("STATUS")), "B") << recno;
  }
  // Record 6 was not selected and keeps "A", so only the selected rows change.
  ds.Goto(6);
  EXPECT_EQ(trimmed(ds.FieldGet("STATUS")), "A");
}

}  // namespace
