/*
 * Tests TArrayBrowse, a grid that shows and edits an in-memory array of rows. The fixture builds a
 * 300-row array and five sortable columns, with the first 5 wide and the third totalled. It shows
 * them in an active window and focuses the grid so QTest key clicks reach it. Each test drives the
 * grid through keys, header clicks or direct calls. It then compares the shown rows with positions
 * computed from the same array by a predicate, or reads `rows` directly, since the grid's writes
 * land there. Dialogs the grid opens are answered by ScopedMsgAnswers drivers, which must exist
 * before the key or call that opens them.
 */
#include "ui/array_browse.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFontComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <functional>
#include <set>

#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "grid_test_fixture.h"
#include "gui_app.h"
#include "test_support.h"
#include "ui/edits.h"
#include "ui/tree_view.h"

namespace ui = noravik::ui;
namespace nf = noravik::foundation;
using noravik::core::Date;
using noravik::core::Decimal;
using noravik::core::Value;

namespace {

// 300 rows: zero-filled key, name, amount, date, paid mark; the last row holds quotes and operators.
Value generatedRows() {
  Value rows = Value::array();
  for (int i = 1; i <= 300; ++i) {
    // Amounts are (i*37) mod 400, so they stay in 0..399 (row 11 gives 407 mod 400 = 7). Dates
    // repeat every 60 rows from 1 Jan 2024. The paid mark is true on rows 3, 6, 9 and so on, which
    // is 100 rows.
    rows.asArray().push_back(
        Value::array({noravik::testing::gridKey(i), noravik::testing::gridName(i, 300),
                      Decimal((i * 37) % 400), Date(2024, 1, 1).addDays(i % 60), i % 3 == 0}));
  }
  return rows;
}

class ArrayBrowseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application object must exist before any widget. App data is reset so saved fonts or
    // views from another test cannot change this grid.
    noravik::testing::guiApp();
    nf::resetAppData();
    window = noravik::testing::gridWindow();
    grid = new ui::TArrayBrowse(window.get());
    grid->setGeometry(0, 0, 700, 500);
    rows = generatedRows();
    // The array is set before the columns are added. Refresh comes only after the column tweaks
    // below, so the grid is drawn with them.
    grid->SetArray(rows);
    for (const char* header : {"Clave", "Nombre", "Importe", "Fecha", "Pagado"}) {
      ui::TArrayBrwColumn column;
      column.cHeader = QString::fromUtf8(header);
      column.lSort = true;
      grid->AddColumn(column);
    }
    // Width 5 on the key column is what lets typing "42" find the zero-filled key "00042".
    grid->Columns()[0].nLen = 5;
    // The amount column is totalled, and Total(2) is read after filtering.
    grid->Columns()[2].lTotal = true;
    grid->Refresh();
    window->show();
    // Key clicks only reach a widget in the active window. The ASSERT stops SetUp, and with it the
    // test, if activation never happens.
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    grid->setFocus();
  }
  void TearDown() override { nf::resetAppData(); }

  // Positions (1-based) of the shown rows, in order.
  std::vector<int> shown() const {
    std::vector<int> out;
    // dataRow maps a view row (filtered or sorted) to its 0-based index in the array. Adding 1
    // makes the result match expected() and GoToRow numbering.
    auto* model = static_cast<ui::ArrayBrowseModel*>(grid->model());
    for (int r = 0; r < model->rowCount(); ++r) out.push_back(model->dataRow(r) + 1);
    return out;
  }
  std::vector<int> expected(const std::function<bool(const noravik::core::Array&)>& keep) const {
    // Positions come out in array order, so comparing them with shown() assumes no sort is
    // applied.
    std::vector<int> out;
    for (size_t r = 0; r < rows.asArray().size(); ++r)
      if (keep(rows.asArray()[r].asArray())) out.push_back(static_cast<int>(r) + 1);
    return out;
  }

  std::unique_ptr<QWidget> window;
  ui::TArrayBrowse* grid = nullptr;
  Value rows;
};

bool contains(const Value& v, const char* part) {
  // The search is case-sensitive. The predicates look for upper-case parts while the filter texts
  // are typed in lower case, so those cases expect the filter bar to ignore case.
  return v.asText().find(part) != std::string::npos;
}

TEST_F(ArrayBrowseTest, FilterBarTextsKeepTheRowsTheySay) {
  using Row = noravik::core::Array;
  struct Case {
    int column;
    const char* text;
    std::function<bool(const Row&)> keep;
  };
  // Cases show the filter syntax the grid is expected to take. ";" requires both parts and ","
  // either one. "b:j" is a range on the first letter and "%" anchors at the end or start. Accents
  // fold to upper case. Quote-and-operator text, whole or trimmed, matches only the last row.
  // Spaces separate alternative numbers, "$" joins comparisons, dates are dd/mm/yyyy, and S/N
  // select true/false marks.
  const std::vector<Case> cases = {
      {1, "ab;z", [](const Row& r) { return contains(r[1], "AB") && contains(r[1], "Z"); }},
      {1, "ab,cas", [](const Row& r) { return contains(r[1], "AB") || contains(r[1], "CAS"); }},
      {1, "b:j",
       [](const Row& r) { return r[1].asText().substr(0, 1) >= "B" && r[1].asText().substr(0, 1) <= "J"; }},
      {1, "%AB",
       [](const Row& r) {
         const auto& t = r[1].asText();
         return t.size() >= 2 && t.substr(t.size() - 2) == "AB";
       }},
      {1, "AB%", [](const Row& r) { return r[1].asText().rfind("AB", 0) == 0; }},
      {1, "ávila", [](const Row& r) { return contains(r[1], "ÁVILA"); }},
      {1, "x' .OR. .T. .OR. 'x", [](const Row& r) { return r[1].asText() == "x' .OR. .T. .OR. 'x"; }},
      {1, "' .OR. .T. .OR. '", [](const Row& r) { return r[1].asText() == "x' .OR. .T. .OR. 'x"; }},
      {2, "100 200",
       [](const Row& r) { return r[2].asNumber() == Decimal(100) || r[2].asNumber() == Decimal(200); }},
      {2, ">100$<200",
       [](const Row& r) { return r[2].asNumber() > Decimal(100) && r[2].asNumber() < Decimal(200); }},
      {2, ">=390", [](const Row& r) { return r[2].asNumber() >= Decimal(390); }},
      {3, "15/01/2024", [](const Row& r) { return r[3].asDate() == Date(2024, 1, 15); }},
      {3, ">25/02/2024", [](const Row& r) { return r[3].asDate() > Date(2024, 2, 25); }},
      {4, "S", [](const Row& r) { return r[4].asLogical(); }},
      {4, "N", [](const Row& r) { return !r[4].asLogical(); }},
  };
  // The bar must be on for filter texts to act. Hiding it later shows every row again.
  grid->SetFilterBar(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    grid->SetFilterText(c.column, QString::fromUtf8(c.text));
    const std::vector<int> want = expected(c.keep);
    // This guards against a vacuous case, because an empty expectation would also pass on a grid
    // that shows nothing.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(shown(), want);
    // Each text is cleared after its case, so the next case starts from all 300 rows.
    grid->SetFilterText(c.column, {});
  }
  // Filters of several columns hold together.
  grid->SetFilterText(1, QStringLiteral("ab"));
  // Texts in two columns combine as "and": a name containing AB on a paid row.
  grid->SetFilterText(4, QStringLiteral("S"));
  EXPECT_EQ(shown(), expected([](const Row& r) { return contains(r[1], "AB") && r[4].asLogical(); }));
  // The total is expected to sum only the rows the filters leave, not all 300.
  EXPECT_EQ(grid->Total(2), [&] {
    Decimal sum;
    for (int p : shown()) sum += rows.asArray()[p - 1].asArray()[2].asNumber();
    return sum;
  }());
}

TEST_F(ArrayBrowseTest, InvalidFilterTextIsEmptiedAndTheOtherFiltersStay) {
  grid->SetFilterBar(true);
  grid->SetFilterText(1, QStringLiteral("ab"));
  const std::vector<int> byName = shown();
  // A text that is not a number in the amount column is expected to be dropped outright, leaving
  // the name filter alone.
  grid->SetFilterText(2, QStringLiteral("doce"));  // not a number
  EXPECT_TRUE(grid->Columns()[2].cFilterText.isEmpty());
  EXPECT_EQ(shown(), byName);
  // A valid number followed by quote-and-operator text is rejected as a whole, not partly applied.
  grid->SetFilterText(2, QStringLiteral("100 x' .OR. .T."));
  EXPECT_TRUE(grid->Columns()[2].cFilterText.isEmpty());
  EXPECT_EQ(shown(), byName);
  // Hiding the filter bar puts every row back.
  grid->SetFilterBar(false);
  // This holds even though column 1 still keeps its "ab" text.
  EXPECT_EQ(shown().size(), 300u);
}

TEST_F(ArrayBrowseTest, TypingDigitsFindsZeroFilledKeys) {
  // With no column ordered, typing seeks in the key column. "42" is padded to the column width of
  // 5 and lands on "00042", while SeekText keeps the typed digits.
  QTest::keyClicks(grid, "42");
  EXPECT_EQ(grid->GetValue(1), Value("00042"));
  EXPECT_EQ(grid->SeekText(), QStringLiteral("42"));

  // A numeric key column of width 5 finds the number the same way.
  Value numbers = Value::array();
  for (int i = 1; i <= 300; ++i) numbers.asArray().push_back(Value::array({Decimal(i), "x"}));
  // This grid has no parent and is never shown. Seek is called directly, so no focus or window is
  // needed.
  ui::TArrayBrowse keys;
  ui::TArrayBrwColumn key;
  key.cHeader = QStringLiteral("Folio");
  key.nLen = 5;
  keys.AddColumn(key);
  keys.SetArray(numbers);
  // On a numeric column, the padded text "00042" is expected to match the number 42.
  EXPECT_TRUE(keys.Seek(QStringLiteral("42")));
  EXPECT_EQ(keys.GetValue(1), Value(Decimal(42)));

  // What matches nothing leaves the row and the search text as they were.
  EXPECT_FALSE(grid->Seek(QStringLiteral("429")));
  EXPECT_EQ(grid->GetValue(1), Value("00042"));
  EXPECT_EQ(grid->SeekText(), QStringLiteral("42"));
}

TEST_F(ArrayBrowseTest, SeekFollowsTheOrderedColumn) {
  QLabel status;
  // The grid writes its search text into this label as "Busca: " plus the typed text.
  grid->oStatusPanel = &status;
  // HeaderClick takes a 0-based column, so 1 orders by the name. GetValue columns are 1-based, so
  // GetValue(2) reads that name.
  grid->HeaderClick(1);
  QTest::keyClicks(grid, "ju");
  EXPECT_EQ(grid->GetValue(2), Value("JUAN CASTRO"));
  EXPECT_EQ(status.text(), QStringLiteral("Busca: ju"));
  QTest::keyClick(grid, Qt::Key_Down);  // moving ends the search
  EXPECT_TRUE(grid->SeekText().isEmpty());
}

TEST_F(ArrayBrowseTest, HeaderClicksOrderAscendingDescendingAscending) {
  // shown() gives array positions, which are passed as GetValue's row, and column 3 is the amount.
  auto firstAmount = [this] { return grid->GetValue(3, shown().front()).asNumber(); };
  auto lastAmount = [this] { return grid->GetValue(3, shown().back()).asNumber(); };
  // The minimum and maximum over all 300 rows are what the first and last shown rows must hold
  // after ordering.
  Decimal low = rows.asArray()[0].asArray()[2].asNumber(), high = low;
  for (const Value& row : rows.asArray()) {
    low = std::min(low, row.asArray()[2].asNumber());
    high = std::max(high, row.asArray()[2].asNumber());
  }
  grid->HeaderClick(2);
  EXPECT_EQ(firstAmount(), low);
  EXPECT_EQ(lastAmount(), high);
  grid->HeaderClick(2);
  EXPECT_EQ(firstAmount(), high);
  EXPECT_EQ(lastAmount(), low);
  // A third click returns to ascending, and nSortMark 1 marks that state.
  grid->HeaderClick(2);
  EXPECT_EQ(firstAmount(), low);
  EXPECT_EQ(grid->Columns()[2].nSortMark, 1);
  grid->HeaderClick(1);
  EXPECT_EQ(grid->Columns()[2].nSortMark, 0);  // the other columns lose their mark
  // A veto or a column that does not sort leaves the order.
  grid->OnHeaderClick = [](ui::TArrayBrowse&, int) { return false; };
  const std::vector<int> before = shown();
  grid->HeaderClick(2);
  EXPECT_EQ(shown(), before);
}

TEST_F(ArrayBrowseTest, KeysMoveAndSelectRows) {
  // Shift moves only build a selection when multi-select is on.
  grid->lMultiSelect = true;
  QTest::keyClick(grid, Qt::Key_Home);
  EXPECT_EQ(grid->CurrentRow(), 1);
  QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(grid->SelectedRows(), (std::vector<int>{1, 2, 3}));
  // Stepping back onto a selected row unselects the row just left, so 1..3 becomes 1..2.
  QTest::keyClick(grid, Qt::Key_Up, Qt::ShiftModifier);  // back onto a selected row: row 3 leaves
  EXPECT_EQ(grid->SelectedRows(), (std::vector<int>{1, 2}));
  // A plain move drops the selection to the new current row alone.
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(grid->SelectedRows(), (std::vector<int>{3}));
  QTest::keyClick(grid, Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(grid->SelectedRows().size(), 300u);
  QTest::keyClick(grid, Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(grid->SelectedRows().empty());
  QTest::keyClick(grid, Qt::Key_End);
  EXPECT_EQ(grid->CurrentRow(), 300);
  QTest::keyClick(grid, Qt::Key_PageUp, Qt::ControlModifier);
  EXPECT_EQ(grid->CurrentRow(), 1);
  QTest::keyClick(grid, Qt::Key_PageDown);
  // The step is only checked to exceed one row, since the page size depends on the 500-pixel
  // height.
  EXPECT_GT(grid->CurrentRow(), 2);
  QTest::keyClick(grid, Qt::Key_Right, Qt::ControlModifier);
  EXPECT_EQ(grid->currentIndex().column(), 4);
  QTest::keyClick(grid, Qt::Key_Left);
  EXPECT_EQ(grid->currentIndex().column(), 3);
  // Select(3) takes every row from the last selected one to the current one.
  grid->GoToRow(10);
  // NoUpdate moves the current index to view row 13, which is data row 14, without touching the
  // selection. Select(3) then spans from the last selected row, 10, to 14.
  grid->selectionModel()->setCurrentIndex(grid->model()->index(13, 0), QItemSelectionModel::NoUpdate);
  grid->Select(3);
  EXPECT_EQ(grid->SelectedRows(), (std::vector<int>{10, 11, 12, 13, 14}));
  // Select(2) flips the current row 14, which was just selected, so it leaves.
  grid->Select(2);  // toggles the current row
  EXPECT_EQ(grid->SelectedRows(), (std::vector<int>{10, 11, 12, 13}));
}

TEST_F(ArrayBrowseTest, ColumnChooserNeverLeavesTheGridEmpty) {
  struct Case {
    const char* name;
    std::function<void(ui::TTreeView&)> marks;
    const char* visibility;
  };
  const std::vector<Case> cases = {
      {"all off", [](ui::TTreeView& t) { t.topLevelItem(0)->setCheckState(0, Qt::Unchecked); }, "11100"},
      {"one left",
       [](ui::TTreeView& t) {
         t.CheckedFromArray({false, false, false, false, false, true});
       },
       "11101"},
      {"two off",
       [](ui::TTreeView& t) {
         t.CheckedFromArray({false, true, false, true, false, true});
       },
       "10101"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from all five columns visible.
    grid->ApplyVisibility("11111");
    // SetColumns opens a modal dialog, so the driver must exist first. The ASSERT inside the
    // lambda only leaves the lambda.
    auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
      auto* tree = box.findChild<ui::TTreeView*>(QStringLiteral("columns"));
      ASSERT_NE(tree, nullptr);
      // The chooser tree reports six marks for the five columns.
      EXPECT_EQ(tree->Checked2Str(), "111111");
      c.marks(*tree);
      noravik::testing::clickButton(box, "bCheck_Ok");
    });
    // 1 is returned when the dialog is closed with OK. The visibility string then holds the grid's
    // fallback when the marks would leave too few columns.
    EXPECT_EQ(grid->SetColumns(), 1);
    EXPECT_EQ(grid->VisibilityString(), c.visibility);
    // This checks the view itself and not just the stored string.
    EXPECT_EQ(grid->isColumnHidden(3), c.visibility[3] == '0');
  }
}

TEST_F(ArrayBrowseTest, SavedViewsThroughCtrlF11) {
  noravik::testing::TempDir dir;
  // The first file is the shared ini and the second is the user's own cfg.
  grid->oViewFiles.emplace(dir / "Noravik.Ini", dir / "ANA.cfg");
  grid->ApplyVisibility("10110");
  {
    auto driver = nf::ScopedMsgAnswers::driving([](QDialog& box) {
      noravik::testing::saveView(box, "Cobranza");
      // "personal" sends the view to the user's cfg file, which is read back below.
      box.findChild<QCheckBox*>(QStringLiteral("personal"))->setChecked(true);
      noravik::testing::clickButton(box, "save");
    });
    QTest::keyClick(grid, Qt::Key_F11, Qt::ControlModifier);
  }
  EXPECT_EQ(nf::TIni(dir / "ANA.cfg").entry("Vistas", "Clientes_Cobranza"), "0&10110");
  // Visibility is reset so that applying the saved view must bring back "10110".
  grid->ApplyVisibility("11111");
  QStringList listed;
  // The list's items are recorded before a view is picked, to prove only the saved view is
  // offered.
  auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
    auto* list = box.findChild<QListWidget*>(QStringLiteral("views"));
    for (int i = 0; i < list->count(); ++i) listed << list->item(i)->text();
    noravik::testing::pickFirstView(box);
    box.findChild<QCheckBox*>(QStringLiteral("personal"))->setChecked(true);
    noravik::testing::clickButton(box, "apply");
  });
  QTest::keyClick(grid, Qt::Key_F11, Qt::ControlModifier);
  EXPECT_EQ(listed, QStringList{QStringLiteral("Cobranza")});
  EXPECT_EQ(grid->VisibilityString(), "10110");
}

TEST_F(ArrayBrowseTest, GridFontIsSavedForTheUserAndNormalGivesTheWindowFont) {
  noravik::testing::TempDir dir;
  // With these files set, the font choice is written into the user's cfg.
  grid->oViewFiles.emplace(dir / "Noravik.Ini", dir / "ANA.cfg");
  {
    auto driver = nf::ScopedMsgAnswers::driving(
        [](QDialog& box) { noravik::testing::saveFont(box, "Liberation Mono", 14); });
    QTest::keyClick(grid, Qt::Key_F12, Qt::ControlModifier);
  }
  EXPECT_EQ(grid->font().family(), QStringLiteral("Liberation Mono"));
  EXPECT_EQ(grid->font().pointSize(), 14);
  // Only the size is checked in the file. The family is checked through a new grid below, which
  // reads the setting when it is built.
  EXPECT_EQ(nf::TIni(dir / "ANA.cfg").entry("BROWSES", "FontSize"), "14");
  ui::TArrayBrowse newGrid(window.get());
  EXPECT_EQ(newGrid.font().family(), QStringLiteral("Liberation Mono"));
  {
    auto driver =
        nf::ScopedMsgAnswers::driving([](QDialog& box) { noravik::testing::clickButton(box, "normal"); });
    QTest::keyClick(grid, Qt::Key_F12, Qt::ControlModifier);
  }
  EXPECT_FALSE(nf::TIni(dir / "ANA.cfg").IsSection("BROWSES"));
  ui::TArrayBrowse afterNormal(window.get());
  EXPECT_EQ(afterNormal.font(), window->font());
}

TEST_F(ArrayBrowseTest, CellsAreEditedInPlace) {
  // Edits need both the grid flag and a column's own lEditable.
  grid->lAllowEdit = true;
  grid->Columns()[1].lEditable = true;
  grid->Columns()[2].lEditable = true;
  grid->Columns()[2].Cargo = QStringLiteral("%");
  // Ctrl+Plus in the amount editor runs this handler, which returns the value plus 1.
  grid->Columns()[2].OnCtrlPlus = [](ui::TArrayBrowse&, const Value& v) {
    return Value(v.asNumber() + Decimal(1));
  };
  // Row 5 is array index 4, which the checks below read.
  grid->GoToRow(5);
  grid->setCurrentIndex(grid->model()->index(grid->currentIndex().row(), 1));
  // The key both opens the editor and becomes its first character, not a shortcut.
  QTest::keyClick(grid, '&');  // editing starts with the key, which is text like any other
  QWidget* editor = QApplication::focusWidget();
  ASSERT_NE(editor, grid);
  QTest::keyClicks(editor, "Co.");
  // While the editor is open, GetValue returns its text, but the array still holds the old name.
  EXPECT_EQ(grid->GetValue(2), Value("&Co."));  // the open editor's value
  EXPECT_EQ(rows.asArray()[4].asArray()[1], Value(noravik::testing::kGridNames[5]));
  // Tab skips non-editable columns, so it lands on the amount, edited through a TMaskEdit.
  QTest::keyClick(editor, Qt::Key_Tab);  // to the next editable column: the amount
  editor = QApplication::focusWidget();
  ASSERT_NE(dynamic_cast<ui::TMaskEdit*>(editor), nullptr);
  const Decimal before = rows.asArray()[4].asArray()[2].asNumber();
  QTest::keyClick(editor, Qt::Key_Plus, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_Return);
  // Both the name and the amount reach the array only after this commit.
  QApplication::processEvents();  // Enter commits through the event loop
  EXPECT_EQ(rows.asArray()[4].asArray()[1], Value("&Co."));
  EXPECT_EQ(rows.asArray()[4].asArray()[2], Value(before + Decimal(1)));
}

// A column's per-row rule: the name takes edits only on paid rows (every third); the amount on all.
// Flags, Edit, typed keys and Tab all follow the rule of the row at hand.
TEST_F(ArrayBrowseTest, PerRowRuleDecidesWhichCellsTakeEdits) {
  grid->lAllowEdit = true;
  grid->Columns()[1].lEditable = true;
  // The rule reads the array row each time it is asked. Column 4 is the paid mark, so on row 3 the
  // name takes edits and on row 4 it does not.
  grid->Columns()[1].bEditWhen = [](const noravik::core::Array& row) { return row[4] == Value(true); };
  grid->Columns()[2].lEditable = true;
  // Row 4 (index 3) is unpaid, and its name must survive the refused key.
  const std::string unpaidName = rows.asArray()[3].asArray()[1].asText();
  for (int row : {3, 4}) {
    const bool paid = row == 3;
    ASSERT_TRUE(grid->GoToRow(row));
    const QModelIndex name = grid->model()->index(grid->currentIndex().row(), 1);
    EXPECT_EQ(name.flags().testFlag(Qt::ItemIsEditable), paid) << row;
    EXPECT_TRUE(grid->model()->index(name.row(), 2).flags().testFlag(Qt::ItemIsEditable)) << row;
    // Edit from the name cell: there on a paid row, else the row's first editable cell.
    grid->setCurrentIndex(name);
    ASSERT_TRUE(grid->Edit()) << row;
    // On the unpaid row, Edit moves on to the amount, column 2.
    EXPECT_EQ(grid->currentIndex().column(), paid ? 1 : 2) << row;
    // Shift+Tab from the amount goes back to the name only where the name takes edits.
    if (paid) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Backtab from the amount reaches the name only on the paid row. On row 4 the editor stays on
    // the amount.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(grid->currentIndex().column(), paid ? 1 : 2) << row;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    // Escape cancels through the event loop, so it is processed before Editing is checked.
    QApplication::processEvents();
    ASSERT_FALSE(grid->Editing()) << row;
  }
  // A key typed on the refused cell opens no editor and leaves the cell as it was.
  ASSERT_TRUE(grid->GoToRow(4));
  grid->setCurrentIndex(grid->model()->index(grid->currentIndex().row(), 1));
  QTest::keyClick(grid, 'z');
  EXPECT_FALSE(grid->Editing());
  EXPECT_EQ(rows.asArray()[3].asArray()[1].asText(), unpaidName);
  // The rule reads the row as it is now: once paid, the name takes edits.
  rows.asArray()[3].asArray()[4] = Value(true);
  ASSERT_TRUE(grid->GoToRow(4));
  EXPECT_TRUE(grid->model()->index(grid->currentIndex().row(), 1).flags().testFlag(Qt::ItemIsEditable));
}

// A column with a choice list shows "key - description", edits through a combo of the entries and
// stores the key; a key the list no longer has survives an edit that leaves it.
TEST_F(ArrayBrowseTest, ChoiceListStoresTheChosenKey) {
  // The rows are a listed key, a key not in the list, an empty cell, and text already in
  // "key-description" form.
  Value figures = Value::array({Value::array({"01", "RFC-A"}), Value::array({"05", "RFC-B"}),
                                Value::array({"", "RFC-C"}), Value::array({"02-Propietario", "RFC-D"})});
  ui::TArrayBrowse fg(window.get());
  fg.setGeometry(0, 0, 500, 300);
  fg.lAllowEdit = true;
  fg.SetArray(figures);
  ui::TArrayBrwColumn figure;
  figure.cHeader = QStringLiteral("Figura");
  figure.lEditable = true;
  figure.aChoices = {{"01", "Operador"}, {"02", "Propietario"}, {"03", "Arrendador"}};
  fg.AddColumn(figure);
  ui::TArrayBrwColumn rfc;
  rfc.cHeader = QStringLiteral("RFC");
  fg.AddColumn(rfc);
  fg.show();
  auto cellText = [&](int row) { return fg.model()->index(row - 1, 0).data().toString(); };
  EXPECT_EQ(cellText(1), QStringLiteral("01 - Operador"));
  // A key missing from the list is shown bare, with no description.
  EXPECT_EQ(cellText(2), QStringLiteral("05"));
  EXPECT_EQ(cellText(3), QString());
  EXPECT_EQ(cellText(4), QStringLiteral("02 - Propietario"));

  struct Case {
    int row;
    // Combo item 0 is the empty choice and items 1..3 are the entries, so 3 picks "03".
    int choose;         // item of the combo to pick (-1: leave as opened)
    QString opened;     // the combo's text when the editor opens
    const char* saved;  // the cell afterwards
  };
  const Case cases[] = {
      {3, 3, QString(), "03"},                            // an empty cell takes a key
      {1, 2, QStringLiteral("01 - Operador"), "02"},      // another entry replaces the key
      {2, -1, QStringLiteral("05"), "05"},                // an unlisted key stays
      {4, -1, QStringLiteral("02 - Propietario"), "02"},  // an entry's text becomes its key
      {2, 0, QStringLiteral("05"), ""},                   // the empty item clears it
  };
  for (const Case& c : cases) {
    // Row 2 is edited twice, first kept and then cleared, so the case order matters.
    ASSERT_TRUE(fg.GoToRow(c.row));
    ASSERT_TRUE(fg.Edit());
    auto* combo = qobject_cast<QComboBox*>(fg.indexWidget(fg.currentIndex()));
    ASSERT_NE(combo, nullptr) << c.row;
    EXPECT_EQ(combo->currentText(), c.opened) << c.row;
    if (c.choose >= 0) combo->setCurrentIndex(c.choose);
    // During editing, GetValue is the key held as the combo item's data, not the shown text.
    EXPECT_EQ(fg.GetValue(1), Value(std::string(combo->currentData().toString().toStdString()))) << c.row;
    QTest::keyClick(combo, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(figures.asArray()[c.row - 1].asArray()[0], Value(c.saved)) << c.row;
  }
}

TEST_F(ArrayBrowseTest, RowsSwapCutAndPaste) {
  // Swapping, cutting and pasting through the keys need this flag.
  grid->lSwapRows = true;
  grid->GoToRow(1);
  // Ctrl+Down swaps the current row with the next one and follows it to row 2.
  QTest::keyClick(grid, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(rows.asArray()[0].asArray()[0], Value("00002"));
  EXPECT_EQ(rows.asArray()[1].asArray()[0], Value("00001"));
  EXPECT_EQ(grid->CurrentRow(), 2);
  grid->GoToRow(3);
  // Ctrl+X takes row 3 out of the array into aCutRows.
  QTest::keyClick(grid, Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(rows.asArray().size(), 299u);
  EXPECT_EQ(grid->aCutRows.size(), 1u);
  grid->GoToRow(1);
  // Ctrl+V inserts the cut row at the current row 1 and empties aCutRows.
  QTest::keyClick(grid, Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(rows.asArray()[0].asArray()[0], Value("00003"));
  EXPECT_TRUE(grid->aCutRows.empty());
  // The header lookup ignores case and returns a 1-based position. Headers are returned in upper
  // case.
  EXPECT_EQ(grid->ColPos(QStringLiteral("nombre")), 2);
  EXPECT_EQ(grid->GetHeaders()[1], QStringLiteral("NOMBRE"));
}

TEST_F(ArrayBrowseTest, EmptyGridTakesAFirstRowFromAKey) {
  // No array is set, so the grid starts with no rows and append is off.
  ui::TArrayBrowse empty(window.get());
  ui::TArrayBrwColumn column;
  column.cHeader = QStringLiteral("Concepto");
  empty.AddColumn(column);
  empty.show();
  QTest::keyClick(&empty, Qt::Key_Insert);  // appending is not allowed
  EXPECT_EQ(empty.Array().asArray().size(), 0u);
  // A typed character still creates the first row even though append is not allowed.
  QTest::keyClick(&empty, 'a');
  EXPECT_EQ(empty.Array().asArray().size(), 1u);
}

TEST_F(ArrayBrowseTest, AppendAndDeleteThroughTheKeys) {
  grid->lAllowAppend = grid->lAllowDelete = true;
  QTest::keyClick(grid, Qt::Key_End);
  // Moving past the last row appends an empty row and makes it current.
  QTest::keyClick(grid, Qt::Key_Down);  // past the last row
  EXPECT_EQ(rows.asArray().size(), 301u);
  EXPECT_EQ(grid->CurrentRow(), 301);
  EXPECT_TRUE(grid->RowEmpty());
  QTest::keyClick(grid, Qt::Key_Delete);
  EXPECT_EQ(rows.asArray().size(), 300u);
  // A handler returning true takes over, so moving past the end adds no row.
  grid->OnPastEof = [](ui::TArrayBrowse&) { return Value(true); };  // the window handles it
  QTest::keyClick(grid, Qt::Key_End);
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(rows.asArray().size(), 300u);
}

}  // namespace

namespace {

TEST(ArrayBrowseFit, ColumnsShareTheFreeWidthByTheirStyle) {
  using Fit = ui::ColumnFit;
  struct Case {
    const char* name;
    int gridStyle;
    std::vector<Fit> columns;
    std::vector<int> widths;
  };
  const std::vector<Case> cases = {
      {"no column shares", 1, {{true, 100, 1, 0}, {true, 50, 1, 0}}, {100, 50}},
      {"grid style 1, a style-2 column", 1, {{true, 100, 2, 0}, {true, 50, 1, 0}}, {458, 50}},
      {"style 2 takes the free width",
       2,
       {{true, 100, 1, 0}, {true, 50, 2, 0}, {true, 50, 2, 0}},
       {100, 227, 227}},
      {"style 5 takes its share",
       2,
       {{true, 100, 1, 0}, {true, 50, 2, 0}, {true, 50, 5, 0.25}},
       {100, 227, 150}},
      {"hidden columns count for nothing",
       2,
       {{false, 300, 1, 0}, {true, 100, 1, 0}, {true, 50, 2, 0}},
       {300, 100, 416}},
      {"grid style 3: every visible column", 3, {{true, 100, 1, 0}, {true, 50, 1, 0}}, {272, 272}},
      {"grid style 4: each its share", 4, {{true, 100, 1, 0.5}, {true, 50, 1, 0.1}}, {300, 60}},
  };
  for (const Case& c : cases) {
    // grid 600 wide, no record selector
    EXPECT_EQ(ui::fitColumns(600, 0, c.gridStyle, c.columns), c.widths) << c.name;
  }
}

}  // namespace
