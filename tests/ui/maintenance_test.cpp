/*
 * Exercises the maintenance window: its status bar texts, tabs that apply a tag, scope or filter,
 * the recycle bin, the position panel, filter controls, the search box, menu reporting, column
 * totals, rights checks on options, and the window registry. The fixture creates Concepto through
 * a shared helper and a 40-row Movtos table. open() builds a fresh ZMaintenance over a newly
 * opened data set of either table and shows it as active.
 */
#include "ui/maintenance.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTabBar>
#include <QTest>
#include <memory>
#include <stdexcept>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "test_support.h"
#include "ui/window_registry.h"
#include "window_test_fixture.h"

namespace ui = noravik::ui;
namespace nf = noravik::foundation;
namespace data = noravik::data;
namespace dbf = noravik::dbf;
namespace nt = noravik::testing;
using noravik::core::Decimal;

namespace {

TEST(MaintenancePanels, PrinterAndFormatTexts) {
  struct Case {
    std::optional<std::string> setting;
    std::string printer;
  };
  const Case cases[] = {
      {"HP LaserJet;Sí;2,Epson", "HP LaserJet, V.Previa, 2 Copia(s)/Epson, Directa, 1 Copia."},
      {"Caja;No;1", "Caja, Directa, 1 Copia(s)"},
      {std::nullopt, "Default, Directa, 1 Copia."},
  };
  // "Sí" becomes V.Previa and "No" becomes Directa. A second printer after a comma is shown with
  // defaults, and a missing setting gives Default.
  for (const auto& c : cases) EXPECT_EQ(ui::printerBarText(c.setting), c.printer) << c.printer;
  // Only the text before ';' is kept.
  EXPECT_EQ(ui::formatBarText(std::string("Factura40.z;Carta")), "Factura40.z");
  EXPECT_EQ(ui::formatBarText(std::nullopt), "Default");
}

class MaintenanceFrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    nt::guiApp();
    nf::resetAppData();
    nt::makeConcepto(dir / "Concepto.dbf");
    {
      auto t = dbf::Table::create(dir / "Movtos.dbf", {{"FOLIO", 'C', 4, 0}, {"IMPORTE", 'N', 10, 2}});
      for (int i = 1; i <= 40; ++i) {
        t->append();
        // FOLIO is stored unpadded and reads back padded to its width of 4, as in "2   ".
        t->setValue(0, std::to_string(i));
        t->setValue(1, Decimal::fromParts(i * 125, 2));  // 1.25 .. 50.00
        t->flushRecord();
      }
      t->close();
    }
    source = std::make_shared<data::TDataSource>(dir.path());
  }
  void TearDown() override {
    window.reset();
    nf::resetAppData();
  }

  // `statusPanels`: the four panels (printer, format, grid, position) the derived windows lay out.
  ui::ZMaintenance& open(const char* table, bool statusPanels = false) {
    auto ds = data::TDBFDataSet::make(source, table);
    ds->Create(true);
    window = std::make_unique<ui::ZMaintenance>();
    window->setWindowTitle(QString::fromUtf8(table));
    window->oDataSet = ds;
    // OnInitialize must be set before New() for the panels to be laid out; the position is later
    // read from panel(4).
    if (statusPanels)
      window->OnInitialize = [](ui::ZMaintenance& w, QWidget*) {
        for (int width : {375, 135, 485, 225}) w.oStatusBar1->AddPanel(width);
      };
    window->New();
    nt::showActive(*window);
    return *window;
  }
  // Counts the rows the grid's model holds, meaning the rows shown after tag, scope and filter.
  int shownRows() const { return window->oDBBrowse1->browseModel()->totalRows(); }

  nt::TempDir dir;
  std::shared_ptr<data::TDataSource> source;
  std::unique_ptr<ui::ZMaintenance> window;
};

TEST_F(MaintenanceFrameTest, AMouseClickOnAnActionLeavesTheGridFocusedForIt) {
  ui::ZMaintenance& w = open("Concepto");
  w.oDBBrowse1->setFocus();
  ASSERT_TRUE(w.GridFocused());
  // "Filtrar" works only while the grid has the focus: the click must not take it away.
  ui::TOptionItem* filter = w.oMnntoFilterItem;
  ASSERT_NE(filter, nullptr);
  // The click lands on the centre of the filter item's rectangle in the list's viewport.
  QTest::mouseClick(w.oOptionList1->viewport(), Qt::LeftButton, {},
                    w.oOptionList1->visualItemRect(filter).center());
  EXPECT_TRUE(w.GridFocused());
  // The filter bar being on shows that the action ran with the grid still focused.
  EXPECT_TRUE(w.oDBBrowse1->FilterBar());
}

TEST_F(MaintenanceFrameTest, TagsAndTabCargos) {
  ui::ZMaintenance& w = open("Concepto");
  ASSERT_EQ(w.aTags.size(), 6u);
  // Concepto has 6 tags, so tag 7 falls back to 1 (Inventario), which is named in the list header.
  w.SetTag(7);  // beyond the tags: the first one
  EXPECT_EQ(w.nTag, 1);
  EXPECT_EQ(w.oDataSet->OrdSetFocus(), "Inventario");
  EXPECT_EQ(w.oOptionList1->headerItem()->text(0), QStringLiteral("Orden: Inventario"));
  EXPECT_EQ(shownRows(), 2);

  // A tag with a filter and no scope; a plain filter; the recycle bin.
  w.AddTab(QStringLiteral("Bajas"), {"CuenxCob", {}, "STATUS == 'B'"});
  w.AddTab(QStringLiteral("Activos"), {"", {}, "STATUS == 'A'"});
  w.AddTab(QStringLiteral("Papelera"), {ui::kRecycleBinTag, {}, {}});
  int bajas = 0, activos = 0;
  // The expected counts come from the helper's source rows of tipo C, for each status.
  for (const auto& r : nt::kConceptos) {
    bajas += std::string(r.tipo) == "C" && std::string(r.status) == "B";
    activos += std::string(r.tipo) == "C" && std::string(r.status) == "A";  // a filter keeps the order
  }
  w.TabIndexsChange(0);
  EXPECT_EQ(shownRows(), bajas);
  EXPECT_FALSE(w.oDataSet->IsScope());
  w.oDBBrowse1->GoTop();
  // Under CuenxCob, key 03 comes first among the "B" rows.
  EXPECT_EQ(w.oDataSet->FieldGet("CLAVE").asText(), "03");
  w.TabIndexsChange(1);
  EXPECT_EQ(shownRows(), activos);
  w.TabIndexsChange(2);
  // The recycle bin shows no rows, since none are deleted, and turns the grid's automatic ordering
  // off.
  EXPECT_TRUE(w.lPapelera);
  EXPECT_EQ(shownRows(), 0);
  EXPECT_FALSE(w.oDBBrowse1->lAutoOrder);
}

// The position panel names the row the grid shows as current, however the grid got there.
TEST_F(MaintenanceFrameTest, PositionPanelFollowsTheCurrentRow) {
  ui::ZMaintenance& w = open("Movtos", true);
  auto panel = [&] { return w.oStatusBar1->panel(4).label->text().trimmed(); };
  w.oDBBrowse1->GoTop();
  // The panel reads "Registro: current/total".
  EXPECT_EQ(panel(), QStringLiteral("Registro: 1/40"));
  QTest::keyClick(w.oDBBrowse1, Qt::Key_Down);
  EXPECT_EQ(w.oDataSet->FieldGet("FOLIO").asText(), "2   ");
  EXPECT_EQ(panel(), QStringLiteral("Registro: 2/40"));
  w.oDBBrowse1->GoToRow(7);
  EXPECT_EQ(panel(), QStringLiteral("Registro: 7/40"));
  QTest::keyClick(w.oDBBrowse1, Qt::Key_Up);
  EXPECT_EQ(panel(), QStringLiteral("Registro: 6/40"));

  w.AddTab(QStringLiteral("Mayores"), {"", {}, "IMPORTE > 45"});
  w.TabIndexsChange(0);
  w.oDBBrowse1->GoTop();
  QTest::keyClick(w.oDBBrowse1, Qt::Key_Down);
  // Only rows 37 to 40 pass IMPORTE > 45 (46.25 to 50.00), so the total becomes 4.
  EXPECT_EQ(panel(), QStringLiteral("Registro: 2/4"));
}

// Each entry of a filter control applies its tag and scope, or its filter alone, and the control
// shows the entry without running its own handler again.
TEST_F(MaintenanceFrameTest, FilterDoAppliesEachEntryAndMovesTheControl) {
  ui::ZMaintenance& w = open("Concepto");
  const std::vector<ui::TabCargo> cargos = {
      {"CuenxCob", noravik::core::Value(std::string("1")), ""},  // receivables whose key starts with 1
      {"", std::nullopt, "STATUS == 'B'"},                       // keeps the order, drops the scope
      {"Inventario", std::nullopt, ""},                          // drops the filter
  };
  QTabBar control;
  for (int i = 0; i < 3; ++i) control.addTab(QString::number(i));
  int handlerRuns = 0;
  // The test expects FilterDo to move the control's index without this currentChanged handler
  // running.
  QObject::connect(&control, &QTabBar::currentChanged, [&] { ++handlerRuns; });
  std::vector<bool> brwChanges;
  // Records the folder-change flag; every entry must report a browse change flagged true.
  w.OnBrwChange = [&](ui::ZMaintenance&, bool folderChange) { brwChanges.push_back(folderChange); };

  struct Case {
    int index;
    std::string order;
    bool scoped, filtered;
    std::vector<std::string> claves;
  };
  const Case cases[] = {
      {0, "CuenxCob", true, false, {"10", "11", "12", "13", "14"}},
      {1, "CuenxCob", false, true, {"03", "12"}},
      {2, "Inventario", false, false, {"01", "02"}},
  };
  for (const auto& c : cases) {
    brwChanges.clear();
    w.FilterDo(cargos, c.index, &control);
    EXPECT_EQ(control.currentIndex(), c.index);
    EXPECT_EQ(w.oDataSet->OrdSetFocus(), c.order) << c.index;
    EXPECT_EQ(w.oDataSet->IsScope(), c.scoped) << c.index;
    EXPECT_EQ(!w.oDataSet->Filter().empty(), c.filtered) << c.index;
    std::vector<std::string> claves;
    for (w.oDataSet->GoTop(); !w.oDataSet->Eof(); w.oDataSet->Skip())
      claves.push_back(w.oDataSet->FieldGet("CLAVE").asText());
    EXPECT_EQ(claves, c.claves) << c.index;
    EXPECT_EQ(shownRows(), static_cast<int>(c.claves.size())) << c.index;
    EXPECT_FALSE(brwChanges.empty());
    if (!brwChanges.empty()) {
      EXPECT_TRUE(brwChanges.back());
    }
  }
  EXPECT_EQ(handlerRuns, 0);
  // An index beyond the cargos leaves the control, order and rows as they were.
  w.FilterDo(cargos, 3, &control);  // no such entry: nothing changes
  EXPECT_EQ(control.currentIndex(), 2);
  EXPECT_EQ(w.oDataSet->OrdSetFocus(), "Inventario");
}

// Enter in a search box seeks its text in capitals, except in the recycle bin; the side bar's
// captions come back from their cargo.
TEST_F(MaintenanceFrameTest, SearchBoxAndSideBar) {
  ui::ZMaintenance& w = open("Concepto");
  w.AddTab(QStringLiteral("Cobranza"), {"CuenxCob", {}, {}});
  w.AddTab(QStringLiteral("Papelera"), {ui::kRecycleBinTag, {}, {}});
  w.TabIndexsChange(0);
  QLineEdit box;
  box.setText(QStringLiteral("13"));
  // A key other than Enter is not handled. Return seeks "13" in the active CuenxCob tag.
  EXPECT_FALSE(w.KeyDown(box, Qt::Key_A));
  EXPECT_TRUE(w.KeyDown(box, Qt::Key_Return));
  EXPECT_EQ(w.oDataSet->FieldGet("CLAVE").asText(), "13");

  w.TabIndexsChange(1);
  const uint32_t here = w.oDataSet->RecNo();
  box.setText(QStringLiteral("01"));
  // In the recycle bin Enter is still consumed, but the record does not move.
  EXPECT_TRUE(w.KeyDown(box, Qt::Key_Enter));
  EXPECT_EQ(w.oDataSet->RecNo(), here);

  QTreeWidgetItem* item = w.oOptionList1->topLevelItem(0);
  const QString caption = item->text(0);
  // The caption is blanked and the panel hidden, so BtnExpandClick must restore both from the
  // cargo.
  item->setText(0, QString());
  w.oShiftPanel1->hide();
  w.BtnExpandClick();
  EXPECT_EQ(item->text(0), caption);
  EXPECT_TRUE(w.oShiftPanel1->isVisible());
}

// A watched menu reports the item under the mouse with its message text, and its closing.
TEST_F(MaintenanceFrameTest, MenuSelectReportsTheHoveredItem) {
  ui::ZMaintenance& w = open("Movtos");
  std::vector<std::pair<QString, QAction*>> seen;
  w.OnMenuSelect = [&](ui::TForm&, const QString& text, QAction* item) { seen.emplace_back(text, item); };
  QMenu menu(&w);
  QAction* first = menu.addAction(QStringLiteral("Contabilizar"));
  first->setStatusTip(QStringLiteral("Suma la columna"));
  w.WatchMenu(&menu);
  menu.popup(w.mapToGlobal(QPoint(10, 10)));
  // Activating the action reports its status tip and itself; hiding the menu then reports empty
  // text and a null action.
  menu.setActiveAction(first);
  menu.hide();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, QStringLiteral("Suma la columna"));
  EXPECT_EQ(seen[0].second, first);
  EXPECT_TRUE(seen[1].first.isEmpty());
  EXPECT_EQ(seen[1].second, nullptr);
}

TEST_F(MaintenanceFrameTest, ColumnTotalCountsTheRowsShownAndKeepsThePosition) {
  ui::ZMaintenance& w = open("Movtos");
  // Tag 1 on Movtos is "Sin Orden", so rows run in record order.
  w.SetTag(1);
  EXPECT_EQ(w.oOptionList1->headerItem()->text(0), QStringLiteral("Sin Orden"));
  w.oDBBrowse1->Columns()[1].cPicture = "999,999.99";
  // A deleted row does not count.
  w.oDataSet->Goto(40);
  // With record 40 deleted, the sum is 1.25 × (1 + … + 39) = 125 × 780 cents = 975.00.
  ASSERT_TRUE(w.oDataSet->Delete());
  w.oDBBrowse1->Refresh();
  w.oDBBrowse1->GoToRow(7);
  // The saved position checks that totalling restores the current record.
  const uint32_t here = w.oDataSet->RecNo();

  EXPECT_EQ(w.ColAccounting(1), Decimal::fromParts(125 * 39 * 40 / 2, 2));  // 975.00
  EXPECT_EQ(w.oDataSet->RecNo(), here);
  EXPECT_TRUE(w.oAccounting->text().endsWith(QStringLiteral("975.00")));
  // The returned menu is owned by the caller here. Its first action is disabled; triggering the
  // second hides the total label.
  std::unique_ptr<QMenu> menu(w.BrwColAccounting(1));
  EXPECT_FALSE(menu->actions()[0]->isEnabled());
  menu->actions()[1]->trigger();  // "Columna Normal"
  EXPECT_TRUE(w.oAccounting->isHidden());

  w.AddTab(QStringLiteral("Mayores"), {"", {}, "IMPORTE > 45"});
  w.AddTab(QStringLiteral("Ninguno"), {"", {}, "IMPORTE > 1000"});
  w.TabIndexsChange(0);
  // With record 40 deleted, only rows 37 to 39 pass the filter: 46.25 + 47.50 + 48.75.
  EXPECT_EQ(w.ColAccounting(1), Decimal::fromParts(4625 + 4750 + 4875, 2));
  w.TabIndexsChange(1);
  EXPECT_EQ(w.ColAccounting(1), Decimal(0));
  EXPECT_TRUE(w.oAccounting->text().endsWith(QStringLiteral("0.00")));

  // The window's own handler, when it has one, gives each row's amount.
  w.TabIndexsChange(0);
  w.OnColAccounting = [](ui::ZMaintenance&, data::TDBFDataSet&, const std::string&) { return Decimal(1); };
  // Three filtered rows at 1 each give 3.
  EXPECT_EQ(w.ColAccounting(1), Decimal(3));
}

TEST_F(MaintenanceFrameTest, ActionsWhoseRightsCheckFailsStayDisabled) {
  ui::ZMaintenance& w = open("Movtos");
  int ran = 0;
  bool allow = true;
  w.oOptionList2->AddItem(
      QStringLiteral("Sí"), [&] { ++ran; }, [&](QObject&) { return allow; });
  w.oOptionList2->AddItem(
      QStringLiteral("Falla"), [&] { ++ran; },
      [](QObject&) -> bool { throw std::runtime_error("derechos ilegibles"); });
  // A check that throws leaves its item disabled, and clicking it runs nothing.
  w.OptionsChecks();
  EXPECT_FALSE(w.oOptionList2->Item(QStringLiteral("Sí"))->isDisabled());
  EXPECT_TRUE(w.oOptionList2->Item(QStringLiteral("Falla"))->isDisabled());
  EXPECT_FALSE(w.oOptionList2->Click(QStringLiteral("Falla")));
  // A right taken away after the list was drawn counts when the item runs.
  allow = false;
  // Click repeats the rights check when it runs, so the item is refused without running.
  EXPECT_FALSE(w.oOptionList2->Click(QStringLiteral("Sí")));
  EXPECT_EQ(ran, 0);
  allow = true;
  EXPECT_TRUE(w.oOptionList2->Click(QStringLiteral("Sí")));
  EXPECT_EQ(ran, 1);
}

TEST_F(MaintenanceFrameTest, RegistryOpensOneChildPerClassAndChecksRightsAndTables) {
  ui::WindowRegistry registry;
  QMdiArea area;
  int made = 0;
  const auto factory = [&](QWidget*) -> QWidget* {
    ++made;
    auto* w = new ui::TForm;
    w->setWindowTitle(QStringLiteral("Prueba"));
    return w;
  };
  // Each entry gives a class name, a factory, a window kind, a required right number and the
  // tables that must be open.
  registry.Register({"TLibre", factory, ui::WindowKind::MdiChild, 0, {}});
  registry.Register({"TRestringida", factory, ui::WindowKind::MdiChild, 150, {}});
  registry.Register({"TConTablas", factory, ui::WindowKind::MdiChild, 0, {"Concepto"}});
  registry.Register({"TDialogo", factory, ui::WindowKind::Modal, 0, {}});

  // The name matches regardless of case, and a second launch returns the existing child rather
  // than a new one.
  QWidget* first = registry.Launch("tlibre", &area);
  ASSERT_TRUE(first);
  EXPECT_EQ(registry.Launch("TLibre", &area), first);
  EXPECT_EQ(area.subWindowList().size(), 1);

  {
    auto answers = nt::answerAll(1);
    // With no user logged in, the launch is refused with a message starting with kWindowRefused. A
    // user holding right 149 still lacks 150, and TConTablas is refused with a message naming
    // Concepto while that table is not open.
    EXPECT_FALSE(registry.Launch("TRestringida", &area));  // nobody logged in
    EXPECT_EQ(nt::lastAsked(answers).rfind(ui::kWindowRefused, 0), 0u);
    nt::ScopedUser general(false, {149});
    EXPECT_FALSE(registry.Launch("TRestringida", &area));
    EXPECT_FALSE(registry.Launch("TConTablas", &area));
    EXPECT_NE(nt::lastAsked(answers).find("Concepto"), std::string::npos);
    EXPECT_FALSE(registry.Launch("TNoExiste", &area));
  }
  nt::ScopedUser granted(false, {150});
  EXPECT_TRUE(registry.Launch("TRestringida", &area));
  auto concepto = data::TDBFDataSet::make(source, "Concepto");
  concepto->Create(true);
  // Registering Concepto among the open tables satisfies TConTablas's table requirement.
  nf::APPDATA().openTables.push_back(concepto);
  EXPECT_TRUE(registry.Launch("TConTablas", &area));
  EXPECT_EQ(area.subWindowList().size(), 3);

  int answered = 0;
  // The driver stands in for running the modal form. A modal launch returns no window, and the
  // driver runs once.
  ui::ScopedFormDriver driver([&](ui::TForm&) { return ++answered; });
  EXPECT_FALSE(registry.Launch("TDialogo", &area));
  EXPECT_EQ(answered, 1);
  // The factory ran 4 times: once for TLibre, since its second launch was reused, plus once each
  // for TRestringida, TConTablas and TDialogo. Refused launches never reached it.
  EXPECT_EQ(made, 4);
}

}  // namespace
