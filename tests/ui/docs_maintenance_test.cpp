/*
 * Tests a documents register window built on ZDocsMaintenance, using a dummy register kind over a
 * five-row DBF table that each test writes into a temporary folder. The fixture registers a
 * factory under "TDummyDocs" that builds the data set, calls New and records each cancelled row
 * through OnCancel. launch() opens that window in a fresh QMdiArea and puts the focus on the list
 * grid. Each test then drives the window with keys, mouse events and scripted dialog answers, and
 * checks the option list, the folder's pages, the questions asked, the files written and the app
 * data. App data is reset before and after each test, so working dates and folder paths do not
 * carry over.
 */
#include "ui/docs_maintenance.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMdiArea>
#include <QMouseEvent>
#include <QTest>
#include <functional>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QVBoxLayout>
#include <memory>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "platform/core/date.h"
#include "test_support.h"
#include "ui/window_registry.h"
#include "window_test_fixture.h"

namespace ui = noravik::ui;
namespace nf = noravik::foundation;
namespace data = noravik::data;
namespace dbf = noravik::dbf;
namespace nt = noravik::testing;
using noravik::core::Date;

namespace {

// Documents 1 and 2 active, 3 reversed waiting for the tax authority, 4 cancelled, 5 active.
const char* const kStatus[] = {"A", "A", "S", "C", "A"};

// The editor page of the dummy kind: it works on the register's own data set.
class DummyPage : public ui::ZFolderPage {
 public:
  // Takes the register's data set through oParent2 cast to ZMaintenance, so the page holds the
  // same shared pointer the register uses; the sharing test compares these pointers. The minimum
  // size is set only when a test has filled in wants, so the other pages keep their default size.
  void CreateForm(bool) override {
    header = static_cast<ui::ZMaintenance*>(oParent2.data())->oDataSet;
    edit = new QLineEdit(this);
    if (wants.isValid()) setMinimumSize(wants);
  }
  // Static, so every DummyPage created while it is set reads it; tests clear it right after the
  // page opens so later pages are not affected.
  static inline QSize wants;  // what the page's controls need, when set
  std::shared_ptr<data::TDBFDataSet> header;
  QLineEdit* edit = nullptr;
};

class DummyRegister : public ui::ZDocsMaintenance {
 public:
  DummyRegister() { lDocEdit = true; }
  // Counts each call so tests can see how many clicks or keys reached "Nuevo". The optional wait
  // happens before the page opens, which leaves a span in which the register is still busy opening
  // and further clicks can arrive.
  void DocNew() override {
    ++news;
    if (opening > 0) QTest::qWait(opening);  // a page that takes a while to open
    page = new DummyPage;
    OpenPage(page, QStringLiteral("Nuevo Documento"));
  }
  // SERIE is stored as "A " with its padding, so row 1 gives "A 0001", the text the cancel
  // question ends with.
  std::string GetDataRow() override {
    return oDataSet->FieldGet("SERIE").asText() + oDataSet->FieldGet("FOLIO").asText();
  }
  // The rows the actions ran on: the data set's row, and the selection, when they ran.
  void DocQuery() override { ran.push_back({oDataSet->RecNo(), oDBBrowse1->SelectedRecNos()}); }
  // Records the same pair as DocQuery, so either action shows which row and selection it was run
  // with.
  void DocReprint() override { ran.push_back({oDataSet->RecNo(), oDBBrowse1->SelectedRecNos()}); }
  // One entry per action run: the data set's record number at that moment and the grid's selected
  // record numbers.
  struct Run {
    uint32_t row;
    std::vector<uint32_t> selected;
  };
  int news = 0;
  int opening = 0;
  // A QPointer, so it turns null once the page is deleted after Ctrl+F4.
  QPointer<DummyPage> page;
  std::vector<Run> ran;
};

class RegisterTest : public ::testing::Test {
 protected:
  // Writes Docs.dbf with five rows: SERIE "A ", FOLIO "0001" to "0005", and STATUS taken from
  // kStatus in order, e.g. row 3 gets folio "0003" and status "S".
  void SetUp() override {
    nt::guiApp();
    nf::resetAppData();
    auto t = dbf::Table::create(dir / "Docs.dbf",
                                {{"SERIE", 'C', 2, 0}, {"FOLIO", 'C', 4, 0}, {"STATUS", 'C', 1, 0}});
    for (int i = 0; i < 5; ++i) {
      t->append();
      t->setValue(0, std::string("A "));
      // Zero-padded to four characters by prefixing "000", which holds for the single-digit row
      // numbers 1 to 5 used here.
      t->setValue(1, "000" + std::to_string(i + 1));
      t->setValue(2, std::string(kStatus[i]));
      t->flushRecord();
    }
    t->close();
    source = std::make_shared<data::TDataSource>(dir.path());
    // The factory runs on each launch that builds a window: a new data set over Docs is created
    // and given to the register before New is called.
    registry.Register({"TDummyDocs",
                       [this](QWidget*) -> QWidget* {
                         auto* w = new DummyRegister;
                         w->setWindowTitle(QStringLiteral("Documentos"));
                         auto ds = data::TDBFDataSet::make(source, "Docs");
                         ds->Create(true);
                         w->oDataSet = ds;
                         w->New();
                         // Records the record number the data set stands on at each cancellation,
                         // so a cancel over several rows appears as one entry per row in the order
                         // they were cancelled.
                         w->OnCancel = [this](ui::ZDocsMaintenance& r, int) {
                           cancelled.push_back(r.oDataSet->RecNo());
                         };
                         return w;
                       },
                       ui::WindowKind::MdiChild,
                       0,
                       {}});
  }
  // The area goes first, which destroys the register window before app data is reset.
  void TearDown() override {
    area.reset();
    nf::resetAppData();
  }

  // Each call replaces the area, destroying any window launched before, so a test that changes app
  // data gets a window built after the change. The list grid takes the focus because the list's
  // actions depend on it.
  DummyRegister& launch() {
    area = std::make_unique<QMdiArea>();
    auto* w = dynamic_cast<DummyRegister*>(registry.Launch("TDummyDocs", area.get()));
    EXPECT_TRUE(w);
    nt::showActive(*area);
    w->oDBBrowse1->setFocus();
    return *w;
  }
  // Only captions are collected, skipping separators, in the list's order.
  std::vector<QString> items(const DummyRegister& w) const {
    std::vector<QString> out;
    for (int i = 0; i < w.oOptionList1->topLevelItemCount(); ++i)
      if (!w.oOptionList1->IsSeparator(w.oOptionList1->topLevelItem(i)))
        out.push_back(w.oOptionList1->topLevelItem(i)->text(0));
    return out;
  }

  nt::TempDir dir;
  std::shared_ptr<data::TDataSource> source;
  ui::WindowRegistry registry;
  std::unique_ptr<QMdiArea> area;
  std::vector<uint32_t> cancelled;
};

// Rows and cancellations are record numbers. In the case selecting 2 to 5, the statuses are A, S,
// C, A: one question for the selection, and rows 2, 3 and 5 are cancelled while the cancelled row
// 4 is passed over. When the current row is an "S" row, only that row is cancelled and nothing is
// asked; when it is a "C" row, nothing happens.
TEST_F(RegisterTest, DocCancelTakesTheSelectionOnlyForAnActiveDocument) {
  struct Case {
    const char* name;
    int first, last;  // selected from `first` to `last`, the current row is `last`
    int answer;       // 1 yes, 2 no
    int preCancel;    // what OnPreCancel answers (-1: no handler)
    std::vector<std::string> asked;
    std::vector<uint32_t> cancelled;
  };
  // The single-row question is kAskCancelDocument followed by GetDataRow's text and " ?".
  const std::string one = std::string(ui::kAskCancelDocument) + "A 0001 ?";
  const Case cases[] = {
      {"A, one row", 1, 1, 1, -1, {one}, {1}},
      {"A, one row, no", 1, 1, 2, -1, {one}, {}},
      {"A, several: the active and reversed ones", 2, 5, 1, -1, {ui::kAskCancelSelected}, {2, 3, 5}},
      {"S: no question, only the current row", 1, 3, 1, -1, {}, {3}},
      {"C: left alone", 2, 4, 1, -1, {}, {}},
      {"the kind's code 2 goes on", 1, 1, 1, 2, {one}, {1}},
      {"the kind's code 1 stops", 1, 1, 1, 1, {one}, {}},
  };
  DummyRegister& w = launch();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cancelled.clear();
    // Cleared each case so one case's handler does not reach the next; the lambda captures the
    // case by reference, which lives for the whole iteration.
    w.OnPreCancel = nullptr;
    if (c.preCancel >= 0) w.OnPreCancel = [&c](ui::ZDocsMaintenance&) { return c.preCancel; };
    w.oDBBrowse1->GoToRow(c.first);
    for (int i = c.first; i < c.last; ++i) QTest::keyClick(w.oDBBrowse1, Qt::Key_Down, Qt::ShiftModifier);
    // With no filter, GoToRow takes the same 1-based number as RecNo, and each Shift+Down moves
    // one row on, so the current row ends on `last`.
    ASSERT_EQ(w.oDataSet->RecNo(), static_cast<uint32_t>(c.last));
    // Every question in this case is answered with the same button; textsAsked returns the
    // questions in the order they came.
    auto answers = nt::answerAll(c.answer);
    w.DocCancel();
    EXPECT_EQ(nt::textsAsked(answers), c.asked);
    EXPECT_EQ(cancelled, c.cancelled);
  }
}

// The first window, launched with the default working date, shows the full list; it is destroyed
// before the date changes so the second launch builds a new window that reads the new date.
TEST_F(RegisterTest, APastPeriodHasNoNewCancelOrEdit) {
  {
    DummyRegister& w = launch();
    EXPECT_EQ(items(w), (std::vector<QString>{"Nuevo", "Cancelar", "Consultar", "Editar", "Re-Emitir",
                                              "Filtrar", "Imprimir Vista", "Vista a Excel", "Cerrar"}));
    area.reset();
  }
  const Date today = Date::today();
  // With the working date one month back, "Nuevo", "Cancelar" and "Editar" are gone, and the
  // Insert key no longer reaches DocNew.
  nf::ZSETAPPDATA("dFechadeTrabajo", today.addMonths(-1));
  DummyRegister& w = launch();
  EXPECT_EQ(items(w), (std::vector<QString>{"Consultar", "Re-Emitir", "Filtrar", "Imprimir Vista",
                                            "Vista a Excel", "Cerrar"}));
  QTest::keyClick(w.oDBBrowse1, Qt::Key_Insert);
  EXPECT_EQ(w.news, 0);
}

TEST_F(RegisterTest, EditorPagesShareTheRegistersDataSetAndCloseWithCtrlF4) {
  DummyRegister& w = launch();
  // A second launch of the same kind returns the window already open.
  EXPECT_EQ(registry.Launch("TDummyDocs", area.get()), &w);  // one register per class
  QTest::keyClick(w.oDBBrowse1, Qt::Key_Insert);
  ASSERT_EQ(w.news, 1);
  ASSERT_TRUE(w.page);
  // Two tabs: the list page and the new editor page, which becomes current.
  EXPECT_EQ(w.oFolder1->count(), 2);
  EXPECT_EQ(w.oFolder1->currentWidget(), w.page.data());
  EXPECT_EQ(w.page->header, w.oDataSet);
  EXPECT_FALSE(w.OnListPage());
  // The list's actions wait for the list page.
  w.OptionsChecks();
  EXPECT_TRUE(w.oMnntoCancelItem->isDisabled());

  int changes = 0;
  // Set only now, so the count covers just what happens when the page closes.
  w.OnBrwChange = [&](ui::ZMaintenance&, bool) { ++changes; };
  w.page->edit->setFocus();
  QTest::keyClick(w.page->edit, Qt::Key_F4, Qt::ControlModifier);
  // The closed page is deleted later, so deferred deletes are flushed before checking that the
  // QPointer turned null.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(w.page);
  EXPECT_EQ(w.oFolder1->count(), 1);
  EXPECT_TRUE(w.OnListPage());
  EXPECT_GT(changes, 0);
  // The list tab itself has no close button and does not close.
  emit w.oFolder1->tabCloseRequested(0);
  EXPECT_EQ(w.oFolder1->count(), 1);
}

// The window starts at 420 by 320 at (500, 300) inside the area while the page asks for 600 by
// 380; after events run, the page must have that size, lie wholly inside its window, and the
// window must lie inside the area's viewport.
TEST_F(RegisterTest, APageGrowsItsWindowToShowWholeInsideTheArea) {
  DummyRegister& w = launch();
  auto* sub = qobject_cast<QMdiSubWindow*>(w.parentWidget());
  ASSERT_NE(sub, nullptr);
  sub->setGeometry(500, 300, 420, 320);
  DummyPage::wants = QSize(600, 380);
  QTest::keyClick(w.oDBBrowse1, Qt::Key_Insert);
  // Cleared right after Insert, since CreateForm has already read it.
  DummyPage::wants = QSize();
  ASSERT_TRUE(w.page);
  QApplication::processEvents();
  // The page's rectangle in the viewport's coordinates, to compare with the window's geometry.
  const QRect page(w.page->mapTo(area->viewport(), QPoint(0, 0)), w.page->size());
  EXPECT_GE(page.width(), 600);
  EXPECT_GE(page.height(), 380);
  EXPECT_TRUE(sub->geometry().contains(page));  // not cut by its own window
  EXPECT_TRUE(area->viewport()->rect().contains(sub->geometry()));
}

// A page taller than the main window's area: its window stays inside the area and the page scrolls.
TEST_F(RegisterTest, APageTallerThanTheAreaScrollsInsideItsWindow) {
  DummyRegister& w = launch();
  auto* sub = qobject_cast<QMdiSubWindow*>(w.parentWidget());
  ASSERT_NE(sub, nullptr);
  // A 900-pixel tall widget stands above the last control, so the page is taller than the area.
  class TallPage : public ui::ZFolderPage {
   public:
    void CreateForm(bool) override {
      auto* layout = new QVBoxLayout(this);
      bottom = new QLineEdit(this);
      auto* tall = new QWidget(this);
      tall->setMinimumSize(500, 900);
      layout->addWidget(tall);
      layout->addWidget(bottom);
    }
    QLineEdit* bottom = nullptr;
  };
  auto* page = new TallPage;
  // Opened directly, not through DocNew, so the news count is untouched.
  w.OpenPage(page, QStringLiteral("Alto"));
  QApplication::processEvents();
  EXPECT_TRUE(area->viewport()->rect().contains(sub->geometry()));
  ASSERT_TRUE(page->oScroll);
  // The last control still belongs to the page once the page's content sits in its scroll area.
  EXPECT_TRUE(page->isAncestorOf(page->bottom));
  // A maximum above zero means the content is taller than the scroll area's viewport.
  EXPECT_GT(page->oScroll->verticalScrollBar()->maximum(), 0);
  page->oScroll->ensureWidgetVisible(page->bottom);  // the last control is reached by scrolling
  const QRect shown(page->bottom->mapTo(page->oScroll->viewport(), QPoint(0, 0)), page->bottom->size());
  EXPECT_TRUE(page->oScroll->viewport()->rect().contains(shown));
}

TEST_F(RegisterTest, FormatEditNeedsItsRightAndWritesTheFileBackInItsCodePage) {
  const auto formats = dir / "Formatos";
  std::filesystem::create_directories(formats);
  const std::string original = "LINEA 1\r\nA\xD1O\r\n";  // "AÑO" in Windows-1252
  nt::writeFile(formats / "Factura.z", original);
  // A copy outside the formats folder, used at the end to check that a relative name climbing out
  // of the folder is not opened.
  nt::writeFile(dir / "Fuera.z", original);
  nf::ZSETAPPDATA("DIR_Formatos", (formats.string() + "/"));
  DummyRegister& w = launch();
  {
    auto answers = nt::answerAll(1);
    // With neither setting given, the two notices are asked in this order and status bar panel 2
    // shows "Default".
    w.ShowKindSettings(std::nullopt, std::nullopt);
    EXPECT_EQ(nt::textsAsked(answers),
              (std::vector<std::string>{ui::kNoPrinterSetting, ui::kNoFormatSetting}));
    EXPECT_EQ(w.oStatusBar1->panel(2).label->text(), QStringLiteral("Default"));
  }
  // The format name differs in case from the file on disk; the later reads of Factura.z show which
  // file the edit wrote.
  w.ShowKindSettings(std::string("Caja;Sí;1"), std::string("factura.Z;Carta"));

  std::string typed;
  int opened = 0;
  // Answers every form the register opens: takes it as a TTextEditor, appends `typed` to its text
  // and returns 1.
  ui::ScopedFormDriver driver([&](ui::TForm& form) {
    ++opened;
    auto& editor = dynamic_cast<ui::TTextEditor&>(form);
    editor.oText->setPlainText(editor.oText->toPlainText() + QString::fromUtf8(typed));
    return 1;
  });
  {
    // A user holding only some other right; the edit is refused with kFormatEditRefused and no
    // form is opened.
    nt::ScopedUser general(false, {278});
    auto answers = nt::answerAll(1);
    EXPECT_FALSE(w.StatusBarFormatEdit());
    EXPECT_EQ(nt::lastAsked(answers), ui::kFormatEditRefused);
    EXPECT_EQ(opened, 0);
  }
  nt::ScopedUser granted(false, {ui::kRightEditFormats});
  typed = "ÑANDÚ";
  // The text is written back as single bytes in the file's code page, not as UTF-8, after the
  // original content.
  EXPECT_TRUE(w.StatusBarFormatEdit());
  EXPECT_EQ(nt::readFile(formats / "Factura.z"), original +
                                                     "\xD1"
                                                     "AND\xDA");

  // A character the code page lacks is refused and the file stays as it was.
  typed = "漢";
  {
    auto answers = nt::answerAll(1);
    EXPECT_FALSE(w.StatusBarFormatEdit());
  }
  EXPECT_EQ(nt::readFile(formats / "Factura.z"), original +
                                                     "\xD1"
                                                     "AND\xDA");

  // A name that leaves the formats folder opens nothing.
  w.SetBarFormat(std::string("../Fuera.z"));
  // Reset so the check below counts only this attempt.
  opened = 0;
  auto answers = nt::answerAll(1);
  EXPECT_FALSE(w.StatusBarFormatEdit());
  EXPECT_EQ(opened, 0);
  EXPECT_EQ(nt::readFile(dir / "Fuera.z"), original);
}

// "Copiar Códigos" copies the codes of the lines the detail grid shows (its scope, its order), and
// the grid keeps its row.
TEST_F(RegisterTest, CopyCodesFillsTheCodeClipboardWithTheDetailRows) {
  {
    // Three lines belong to folio 0001 and one to folio 0002.
    auto t = dbf::Table::create(dir / "Lineas.dbf", {{"FOLIO", 'C', 4, 0}, {"CODIGO", 'C', 10, 0}});
    const std::pair<const char*, const char*> lines[] = {
        {"0001", "TORN-01"}, {"0002", "CLAVO"}, {"0001", "ARAND-5"}, {"0001", "TUERCA"}};
    for (const auto& [folio, codigo] : lines) {
      t->append();
      t->setValue(0, std::string(folio));
      t->setValue(1, std::string(codigo));
      t->flushRecord();
    }
    t->close();
  }
  DummyRegister& w = launch();
  auto lines = data::TDBFDataSet::make(source, "Lineas");
  lines->Create(true);
  // The filter leaves three lines, in file order: TORN-01, ARAND-5, TUERCA.
  lines->SetFilter("FOLIO == '0001'");
  w.AddDetailGrid(lines);
  w.oDBBrowse2->GoToRow(2);
  // The second shown line is record 3; copying must leave the data set on it.
  const uint32_t here = lines->RecNo();

  std::unique_ptr<QMenu> menu(w.DetailContextMenu());
  ASSERT_EQ(menu->actions().size(), 1);
  EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Copiar Códigos"));
  menu->actions()[0]->trigger();
  // The codes are read back from app data under "aClipBoardCodes" as an array of values.
  const auto codes = nf::appdataGet<noravik::core::Value>("aClipBoardCodes", {}).asArray();
  std::vector<std::string> texts;
  for (const auto& c : codes) texts.push_back(c.asText());
  EXPECT_EQ(texts, (std::vector<std::string>{"TORN-01", "ARAND-5", "TUERCA"}));
  EXPECT_EQ(lines->RecNo(), here);

  // Lines without codes copy nothing.
  auto other = data::TDBFDataSet::make(source, "Docs");
  other->Create(true);
  w.oDBBrowse2->SetDataSet(other);
  EXPECT_EQ(w.CopyCodes(), 0);
}

}  // namespace

namespace {

// `row` is a 0-based model row; the click lands in the middle of its first cell.
void clickRow(ui::TDBBrowse& grid, int row) {
  const QRect cell = grid.visualRect(grid.model()->index(row, 0));
  QTest::mouseClick(grid.viewport(), Qt::LeftButton, {}, cell.center());
}

// Finds the item by caption and clicks the middle of its rectangle; with `twice`, a double-click
// event and a release follow the first click.
void clickItem(ui::TOptionList& list, const QString& caption, bool twice = false) {
  const QPoint at = list.visualItemRect(list.Item(caption)).center();
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, at);
  // The rest of a double click as the desktop delivers it: the second press comes as a double click.
  if (twice) {
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, list.viewport()->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, {});
    QApplication::sendEvent(list.viewport(), &dbl);
    QTest::mouseRelease(list.viewport(), Qt::LeftButton, {}, at);
  }
}

TEST_F(RegisterTest, TheSideBarRunsItsItemsOnTheRowTheGridShows) {
  DummyRegister& w = launch();
  // A second control on the list page, used to draw the focus away from the grid.
  auto* search = new QLineEdit(w.oFolderPage1);  // another control of the list page
  search->show();
  int changes = 0;
  uint32_t seen = 0;  // the row the register's details were shown for
  // Records the data set's record number each time the details are refreshed.
  w.OnBrwChange = [&](ui::ZMaintenance& r, bool) {
    ++changes;
    seen = r.oDataSet->RecNo();
  };

  // A click on a row makes it the current row and the selection; the row's details follow.
  clickRow(*w.oDBBrowse1, 2);
  QApplication::processEvents();
  EXPECT_EQ(w.oDataSet->RecNo(), 3u);
  EXPECT_EQ(w.oDBBrowse1->SelectedRecNos(), std::vector<uint32_t>{3});
  EXPECT_GT(changes, 0);

  struct Case {
    const char* name;
    std::function<void()> before;
  };
  const Case cases[] = {
      {"the grid has the focus", [] {}},
      {"another control took the focus, the items went grey",
       [&] {
         search->setFocus();
         w.OptionsChecks();
         EXPECT_TRUE(w.oMnntoRePrintItem->isDisabled());
       }},
      {"the data set was moved behind the grid", [&] { w.oDataSet->Goto(1); }},
  };
  // In each case "Re-Emitir" and then "Consultar" must run on record 3 with selection {3}, even
  // after the focus left the grid and the items were disabled, or after the data set was moved to
  // record 1; afterwards the items are enabled and the grid has the focus again.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w.ran.clear();
    c.before();
    clickItem(*w.oOptionList1, QStringLiteral("Re-Emitir"));
    clickItem(*w.oOptionList1, QStringLiteral("Consultar"));
    ASSERT_EQ(w.ran.size(), 2u);
    for (const auto& run : w.ran) {
      EXPECT_EQ(run.row, 3u);
      EXPECT_EQ(run.selected, std::vector<uint32_t>{3});
    }
    EXPECT_FALSE(w.oMnntoRePrintItem->isDisabled());
    EXPECT_TRUE(w.GridFocused());
  }

  // The details follow the row shown, wherever an action left the data set.
  w.oDataSet->Goto(5);
  w.OptionsChecks();
  EXPECT_EQ(seen, 3u);

  // A double click on "Nuevo" opens one page.
  clickItem(*w.oOptionList1, QStringLiteral("Nuevo"), true);
  EXPECT_EQ(w.news, 1);
  EXPECT_EQ(w.oFolder1->count(), 2);

  // A click made while a page was opening is not taken; one made after it is.
  w.oFolder1->setCurrentIndex(0);
  w.opening = 100;
  ui::TOptionList& list = *w.oOptionList1;
  const QPoint at = list.visualItemRect(list.Item(QStringLiteral("Nuevo"))).center();
  // Sends one mouse event with a chosen timestamp; a release carries no buttons still held.
  const auto send = [&](QEvent::Type type, quint64 time) {
    QMouseEvent e(type, at, list.viewport()->mapToGlobal(at), Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, {});
    e.setTimestamp(time);
    QApplication::sendEvent(list.viewport(), &e);
  };
  const struct {
    quint64 press;
    int news;
  } clicks[] = {{500000, 2}, {500050, 2}, {501000, 3}};
  for (const auto& c : clicks) {
    send(QEvent::MouseButtonPress, c.press);
    send(QEvent::MouseButtonRelease, c.press + 5);
    EXPECT_EQ(w.news, c.news) << c.press;
  }
}

}  // namespace
