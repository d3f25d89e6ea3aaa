/*
 * Runs the TDBBrowse grid over a generated 300-row DBF table twice: once bound through a
 * TDBFDataSet and once through an IndexBrowseCursor on a shared-mode table. SetUp writes the table
 * into a temporary directory and keeps the same rows in memory, so expected results come from
 * GenRow values rather than from reading the file. It then shows the grid in the fixture window
 * and binds it. The helpers turn the grid's model into record numbers and trimmed texts for
 * comparison. Other stations are simulated by opening the file again in shared mode, locking
 * records, and waiting with qWaitFor until the grid shows the change.
 */
#include <gtest/gtest.h>

#include <QDialog>
#include <QFontComboBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <functional>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/boxes/answers.h"
#include "foundation/boxes/wait_box.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "grid_test_fixture.h"
#include "gui_app.h"
#include "platform/dbf/table.h"
#include "test_support.h"
#include "ui/dbbrowse.h"
#include "ui/tree_view.h"

namespace ui = noravik::ui;
namespace nf = noravik::foundation;
namespace data = noravik::data;
namespace dbf = noravik::dbf;
namespace nix = noravik::index;
using noravik::core::Date;
using noravik::core::Decimal;
using noravik::core::Value;

namespace {

// One generated row; record i (1-based) of the table.
struct GenRow {
  // The fields follow the table's columns in the same order.
  std::string clave;
  int numero;
  std::string nombre;
  Decimal importe;
  Date fecha;
  bool pagado;
};

// Record i gets NUMERO count + 1 - i, so record 1 holds 300 and record 300 holds 1. IMPORTE is (i
// * 37) % 400, for example 111 for record 3. FECHA moves i % 60 days past the base date, and every
// third record is paid.
GenRow genRow(int i, int count) {
  // Numbers run backwards so that the numeric order is not the natural one.
  return {noravik::testing::gridKey(i),         count + 1 - i,
          noravik::testing::gridName(i, count), Decimal((i * 37) % 400),
          Date(2024, 1, 1).addDays(i % 60),     i % 3 == 0};
}

// NUMERO's key zero-fills the number to five digits, so the number 42 is stored under the key
// "00042" and text order matches numeric order.
const std::vector<nix::TagDefinition> kTags = {
    {"CLAVE", "CLAVE", "", false, false},
    {"NUMERO", "StrZero(NUMERO,5,0)", "", false, false},
    {"NOMBRE", "Upper(NOMBRE)", "", false, false},
};

void makeTable(const std::filesystem::path& file, int count) {
  // The setValue indices below rely on this field order.
  auto t = dbf::Table::create(file, {{"CLAVE", 'C', 5, 0},
                                     {"NUMERO", 'N', 5, 0},
                                     {"NOMBRE", 'C', 24, 0},
                                     {"IMPORTE", 'N', 10, 2},
                                     {"FECHA", 'D', 8, 0},
                                     {"PAGADO", 'L', 1, 0}});
  for (int i = 1; i <= count; ++i) {
    const GenRow r = genRow(i, count);
    t->append();
    t->setValue(0, r.clave);
    t->setValue(1, Decimal(r.numero));
    t->setValue(2, r.nombre);
    t->setValue(3, r.importe);
    t->setValue(4, r.fecha);
    t->setValue(5, r.pagado);
    // Each record is written as soon as it is filled. The table is closed before any test opens
    // the file.
    t->flushRecord();
  }
  t->close();
}

std::string trimmed(const Value& v) {
  std::string s = v.asText();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

enum class Kind { DataSet, Index };

class DBBrowseTest : public ::testing::TestWithParam<Kind> {
 protected:
  static constexpr int kRows = 300;

  // Settings are reset before the grid is built, so nothing saved by an earlier test (such as a
  // user font) reaches its constructor.
  void SetUp() override {
    noravik::testing::guiApp();
    nf::resetAppData();
    makeTable(dir / "MUESTRA.dbf", kRows);
    for (int i = 1; i <= kRows; ++i) rows.push_back(genRow(i, kRows));
    window = noravik::testing::gridWindow();
    grid = new ui::TDBBrowse(window.get());
    grid->setGeometry(0, 0, 700, 500);
    window->show();
    bind(GetParam());
  }
  void TearDown() override {
    // The grid is freed first so it lets go of its cursor before the window deletes it and before
    // the data set and table it reads are destroyed.
    grid->Free();
    window.reset();
    dataSet.reset();
    table.reset();
    nf::resetAppData();
  }

  void bind(Kind kind) {
    if (kind == Kind::DataSet) {
      source = std::make_shared<data::TDataSource>(dir.path());
      dataSet = data::TDBFDataSet::make(source, "MUESTRA");
      dataSet->Create(true);
      for (const auto& tag : kTags) dataSet->AddTag(tag.name, tag.key);
      // Order "0" shows the rows in record-number order, which the tests rely on when they compare
      // row positions with record numbers.
      dataSet->OrdSetFocus("0");
      grid->SetDataSet(dataSet);
    } else {
      table = dbf::Table::open(dir / "MUESTRA.dbf", dbf::OpenOptions(dbf::OpenMode::Shared));
      // The cursor reads the fixture's own table handle, so table must outlive the grid's binding.
      grid->SetCursor(std::make_unique<ui::IndexBrowseCursor>(*table, kTags));
    }
  }

  // Record numbers of the rows the grid shows, in order.
  std::vector<int> shown() const {
    // Walks every row the model counts, so with a filter this also reads past the rows counted so
    // far.
    std::vector<int> out;
    auto* model = grid->browseModel();
    for (int r = 0; r < model->totalRows(); ++r) out.push_back(static_cast<int>(model->recNoAt(r)));
    return out;
  }
  std::vector<int> expected(const std::function<bool(const GenRow&)>& keep) const {
    // Record numbers are 1-based, so the row at vector index i is record i + 1.
    std::vector<int> out;
    for (int i = 0; i < kRows; ++i)
      if (keep(rows[i])) out.push_back(i + 1);
    return out;
  }
  // Rows are absolute and 0-based, whatever page the view shows.
  std::string cell(int row, int column) const { return trimmed(grid->browseModel()->valueAt(row, column)); }
  // CurrentRow is 1-based, hence the minus one.
  std::string current(int column) const { return cell(static_cast<int>(grid->CurrentRow()) - 1, column); }

  // Declared first so it is destroyed last, after the table, the data set and the window are gone.
  noravik::testing::TempDir dir;
  std::vector<GenRow> rows;
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> dataSet;
  std::unique_ptr<dbf::Table> table;
  std::unique_ptr<QWidget> window;
  // Owned by window. This raw pointer must not be used after window is reset.
  ui::TDBBrowse* grid = nullptr;
};

bool contains(const std::string& s, const char* part) {
  return s.find(part) != std::string::npos;
}

// FitColumns makes each column wide enough for its field: 24 digits for NOMBRE (C 24), 11 for
// IMPORTE (N 10.2 with its point), a full date, and the header text. A user field whose value
// holds a line break makes the default row height at least two lines.
TEST_P(DBBrowseTest, ColumnsFitTheirHeadersAndWhatTheirFieldsHold) {
  grid->FitColumns();
  const QFontMetrics metrics(grid->font());
  const int digit = metrics.horizontalAdvance(QLatin1Char('0'));
  EXPECT_GE(grid->columnWidth(2), 24 * digit);  // NOMBRE C 24: a whole name
  EXPECT_GE(grid->columnWidth(3), 11 * digit);  // IMPORTE N 10.2
  EXPECT_GE(grid->columnWidth(4), metrics.horizontalAdvance(QStringLiteral("00/00/0000")));
  EXPECT_GE(grid->columnWidth(0), QFontMetrics(grid->horizontalHeader()->font()).horizontalAdvance("CLAVE"));
  EXPECT_LT(grid->columnWidth(0), grid->columnWidth(2));
  // User fields exist only on the data set binding.
  if (GetParam() != Kind::DataSet) return;
  // A column of several lines a cell: rows as tall as its lines.
  dataSet->AddUserField("cDosLineas", [](data::TDBFDataSet& ds) {
    return Value(trimmed(ds.FieldGet("NOMBRE")) + "\n" + trimmed(ds.FieldGet("CLAVE")));
  });
  ui::TDBBrwColumn twoLines;
  twoLines.cHeader = QStringLiteral("Nombre/Clave");
  twoLines.cField = "cDosLineas";
  grid->AddColumn(twoLines);
  grid->FitColumns();
  EXPECT_GE(grid->verticalHeader()->defaultSectionSize(), 2 * metrics.lineSpacing());
  EXPECT_GE(grid->columnWidth(6), metrics.horizontalAdvance(QStringLiteral("LUIS CABRERA")));
}

// Filter-bar syntax as the cases use it: ";" requires every part and "," accepts any part. "b:j"
// is a range on the first letter. A "%" at the start matches the end of the text and a "%" at the
// end matches its start. Accented lower case matches upper case. Spaces separate numbers to
// accept, "$" joins two bounds, and dates are typed day/month/year. Texts with quotes and .OR.
// only match a name that holds them literally.
TEST_P(DBBrowseTest, FilterBarTextsReachTheRowsAsLiterals) {
  struct Case {
    int column;
    const char* text;
    std::function<bool(const GenRow&)> keep;
  };
  const std::vector<Case> cases = {
      {2, "ab;z", [](const GenRow& r) { return contains(r.nombre, "AB") && contains(r.nombre, "Z"); }},
      {2, "ab,cas", [](const GenRow& r) { return contains(r.nombre, "AB") || contains(r.nombre, "CAS"); }},
      {2, "b:j",
       [](const GenRow& r) { return r.nombre.substr(0, 1) >= "B" && r.nombre.substr(0, 1) <= "J"; }},
      {2, "%AB",
       [](const GenRow& r) { return r.nombre.size() >= 2 && r.nombre.substr(r.nombre.size() - 2) == "AB"; }},
      {2, "AB%", [](const GenRow& r) { return r.nombre.rfind("AB", 0) == 0; }},
      {2, "ávila", [](const GenRow& r) { return contains(r.nombre, "ÁVILA"); }},
      {2, "x' .OR. .T. .OR. 'x", [](const GenRow& r) { return r.nombre == "x' .OR. .T. .OR. 'x"; }},
      {2, "' .OR. .T. .OR. '", [](const GenRow& r) { return r.nombre == "x' .OR. .T. .OR. 'x"; }},
      {3, "100 200", [](const GenRow& r) { return r.importe == Decimal(100) || r.importe == Decimal(200); }},
      {3, ">100$<200", [](const GenRow& r) { return r.importe > Decimal(100) && r.importe < Decimal(200); }},
      {1, "<=3", [](const GenRow& r) { return r.numero <= 3; }},
      {4, "15/01/2024", [](const GenRow& r) { return r.fecha == Date(2024, 1, 15); }},
      {4, ">25/02/2024", [](const GenRow& r) { return r.fecha > Date(2024, 2, 25); }},
      {5, "S", [](const GenRow& r) { return r.pagado; }},
  };
  grid->SetFilterBar(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    grid->SetFilterText(c.column, QString::fromUtf8(c.text));
    const std::vector<int> want = expected(c.keep);
    // Makes sure every case selects something, so that an empty result cannot match an empty
    // expectation.
    EXPECT_FALSE(want.empty());
    EXPECT_EQ(shown(), want);
    // Each new filter puts the grid on its first row.
    EXPECT_EQ(grid->CurrentRow(), 1u);
    // Clearing the text removes this column's filter before the next case.
    grid->SetFilterText(c.column, {});
  }
  // Filters of several columns hold together, and the footer totals what they keep.
  grid->Columns()[3].lTotal = true;
  grid->SetFilterText(2, QStringLiteral("ab"));
  grid->SetFilterText(5, QStringLiteral("S"));
  const std::vector<int> want =
      expected([](const GenRow& r) { return contains(r.nombre, "AB") && r.pagado; });
  EXPECT_EQ(shown(), want);
  Decimal sum;
  for (int recno : want) sum += rows[recno - 1].importe;
  EXPECT_EQ(grid->Total(3), sum);
}

// A filter present before binding becomes cOrgFilter, and the filter bar adds its texts on top of
// it. A text the column cannot take, such as "doce" in a number column or an injected expression,
// is emptied and the shown rows do not change. Hiding the bar restores the base filter alone, and
// Free leaves the data set with "PAGADO" rather than the combined filter.
TEST_P(DBBrowseTest, InvalidFilterTextIsEmptiedAndTheBaseFilterStays) {
  // A filter the window set before binding is the base the filter bar adds to.
  grid->Free();
  if (GetParam() == Kind::DataSet) {
    dataSet->SetFilter("PAGADO");
    grid->SetDataSet(dataSet);
  } else {
    auto cursor = std::make_unique<ui::IndexBrowseCursor>(*table, kTags);
    cursor->cursor().setFilter("PAGADO");
    grid->SetCursor(std::move(cursor));
  }
  EXPECT_EQ(grid->cOrgFilter, "PAGADO");
  const std::vector<int> base = expected([](const GenRow& r) { return r.pagado; });
  EXPECT_EQ(shown(), base);
  grid->SetFilterBar(true);
  grid->SetFilterText(2, QStringLiteral("ab"));
  const std::vector<int> byName =
      expected([](const GenRow& r) { return r.pagado && contains(r.nombre, "AB"); });
  EXPECT_EQ(shown(), byName);
  for (const char* bad : {"doce", "100 x' .OR. .T."}) {
    SCOPED_TRACE(bad);
    grid->SetFilterText(3, QString::fromUtf8(bad));
    EXPECT_TRUE(grid->Columns()[3].cFilterText.isEmpty());
    EXPECT_EQ(shown(), byName);
  }
  // Hiding the bar puts the base filter back; freeing the grid leaves it on the data.
  grid->SetFilterBar(false);
  EXPECT_EQ(shown(), base);
  grid->SetFilterBar(true);
  grid->SetFilterText(2, QStringLiteral("ab"));
  grid->Free();
  if (GetParam() == Kind::DataSet) {
    EXPECT_EQ(dataSet->Filter(), "PAGADO");
  }
}

// The model reads rows by position and holds at most kWindow of them at a time. The jumps 0, 1,
// 150, 299, 2 and 200 force it to move that window both ways. recNoAt must not move the grid's
// record: after reading row 250, RecNo is still 40.
TEST_P(DBBrowseTest, RowsAreReadAWindowAtATimeAtTheirPositions) {
  auto* model = grid->browseModel();
  ASSERT_EQ(model->totalRows(), kRows);
  for (int row : {0, 1, 150, kRows - 1, 2, 200}) {
    SCOPED_TRACE(row);
    EXPECT_EQ(model->recNoAt(row), static_cast<uint32_t>(row + 1));
    EXPECT_EQ(cell(row, 0), rows[row].clave);
    EXPECT_LE(model->heldRows(), ui::DBBrowseModel::kWindow);
  }
  // Reading rows does not move the data under the grid's row.
  grid->GoToRow(40);
  model->recNoAt(250);
  EXPECT_EQ(grid->RecNo(), 40u);
  if (dataSet) {
    EXPECT_EQ(dataSet->RecNo(), 40u);
  }

  // The view is given one page of rows; the grid's own bar runs over the whole order and carries the
  // current row along.
  const int page = model->rowCount();
  EXPECT_GT(page, 5);
  EXPECT_LT(page, 40);
  auto* bar = grid->findChild<QScrollBar*>(QStringLiteral("rows"));
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->maximum(), kRows - page);
  // Moving the bar to 200 makes row 200 the top, keeps the current row inside the visible page,
  // and makes view row 0 show record 201.
  bar->setValue(200);
  EXPECT_EQ(model->top(), 200);
  EXPECT_GE(grid->CurrentRow(), 201u);
  EXPECT_LE(grid->CurrentRow(), static_cast<uint64_t>(200 + page));
  EXPECT_EQ(grid->RecNo(), model->recNoAt(static_cast<int>(grid->CurrentRow()) - 1));
  EXPECT_EQ(model->data(model->index(0, 0), Qt::DisplayRole).toString().toStdString(), rows[200].clave);
  // Row 3 sits at position 2, so putting it on screen sets the bar to 2.
  grid->GoToRow(3);
  EXPECT_EQ(bar->value(), 2);
}

// A filter would make the grid read every row to count them: its first page shows once those rows
// are found, and the rest is counted while the program is idle. Moves past the rows counted, the
// bar, the bottom and the totals still see every row the filter keeps.
TEST_P(DBBrowseTest, FilteredRowsShowTheirFirstPageBeforeTheyAreAllCounted) {
  // Keeps records whose IMPORTE is above 10. There are more than 200 of them, so the count cannot
  // finish on the first page.
  auto* model = grid->browseModel();
  auto* bar = grid->findChild<QScrollBar*>(QStringLiteral("rows"));
  ASSERT_NE(bar, nullptr);
  const auto keep = [](const GenRow& r) { return r.importe > Decimal(10); };
  const std::vector<int> want = expected(keep);
  ASSERT_GT(want.size(), 200u);
  grid->SetFilterBar(true);
  grid->SetFilterText(3, QStringLiteral(">10"));
  const int page = model->rowCount();
  EXPECT_FALSE(model->countComplete());
  EXPECT_LT(model->knownRows(), static_cast<int>(want.size()));
  EXPECT_GE(model->knownRows(), page);
  EXPECT_EQ(grid->CurrentRow(), 1u);
  EXPECT_EQ(grid->RecNo(), static_cast<uint32_t>(want[0]));
  // Until the count ends, the bar's maximum is the number of rows counted, which lets it go one
  // page past them.
  EXPECT_EQ(bar->maximum(), model->knownRows());  // a page past the rows counted

  // A row past those counted is reached by position; the bottom counts them all.
  const int beyond = model->knownRows() + 5;
  // A position beyond the counted rows is reached by counting on to it. The record found there
  // must be the matching entry of want.
  ASSERT_TRUE(grid->GoToRow(static_cast<uint64_t>(beyond)));
  EXPECT_EQ(grid->CurrentRow(), static_cast<uint64_t>(beyond));
  EXPECT_EQ(grid->RecNo(), static_cast<uint32_t>(want[static_cast<size_t>(beyond) - 1]));
  // GoBottom finishes the count, after which a row one past the end is refused.
  grid->GoBottom();
  EXPECT_TRUE(model->countComplete());
  EXPECT_EQ(model->knownRows(), static_cast<int>(want.size()));
  EXPECT_EQ(grid->RecNo(), static_cast<uint32_t>(want.back()));
  EXPECT_FALSE(grid->GoToRow(want.size() + 1));

  // Counted while idle, to the same rows; the bar then runs over all of them.
  grid->SetFilterText(3, {});
  // Setting the filter again starts a fresh count. The wait is bounded at 30 seconds, and the
  // bar's maximum then becomes total - page.
  grid->SetFilterText(3, QStringLiteral(">10"));
  EXPECT_FALSE(model->countComplete());
  // The count starts once the page is drawn and goes on in slices while idle: wait for it, bounded.
  EXPECT_TRUE(QTest::qWaitFor([&] { return model->countComplete(); }, 30000));
  EXPECT_EQ(bar->maximum(), static_cast<int>(want.size()) - page);
  EXPECT_EQ(shown(), want);
}

// With lMultiSelect, Shift+Down from row 10 extends the selection row by row. Shift+Up back onto a
// selected row drops the row it leaves (13). Ctrl+T selects every row and Ctrl+N none. A plain
// Down from row 12 selects only row 13.
TEST_P(DBBrowseTest, KeysMoveAndSelectByRecordNumber) {
  grid->lMultiSelect = true;
  grid->setFocus();
  grid->GoToRow(10);
  QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
  QTest::keyClick(grid, Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(grid->SelectedRecNos(), (std::vector<uint32_t>{10, 11, 12, 13}));
  QTest::keyClick(grid, Qt::Key_Up, Qt::ShiftModifier);  // back onto a selected row
  EXPECT_EQ(grid->SelectedRecNos(), (std::vector<uint32_t>{10, 11, 12}));
  grid->Select(2);
  EXPECT_EQ(grid->SelectedRecNos(), (std::vector<uint32_t>{10, 11}));
  QTest::keyClick(grid, Qt::Key_T, Qt::ControlModifier);
  EXPECT_EQ(grid->SelectedRecNos().size(), static_cast<size_t>(kRows));
  QTest::keyClick(grid, Qt::Key_N, Qt::ControlModifier);
  EXPECT_TRUE(grid->SelectedRecNos().empty());
  QTest::keyClick(grid, Qt::Key_Down);  // without Shift: only the new row
  EXPECT_EQ(grid->SelectedRecNos(), (std::vector<uint32_t>{13}));

  struct Move {
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    uint64_t row;
  };
  const int page = 0;  // filled below
  (void)page;
  // From row 5, PageDown lands on afterPage. Going back from the last row, PageUp moves the same
  // distance: 300 - (afterPage - 5). End and Ctrl+PageDown go to row 300, Home and Ctrl+PageUp to
  // row 1. After each move, RecNo must match the record the model places at that row.
  grid->GoToRow(5);
  QTest::keyClick(grid, Qt::Key_PageDown);
  const uint64_t afterPage = grid->CurrentRow();
  EXPECT_GT(afterPage, 6u);
  for (const Move& m : std::vector<Move>{{Qt::Key_End, {}, kRows},
                                         {Qt::Key_Home, {}, 1},
                                         {Qt::Key_PageDown, Qt::ControlModifier, kRows},
                                         {Qt::Key_PageUp, {}, kRows - (afterPage - 5)},
                                         {Qt::Key_PageUp, Qt::ControlModifier, 1}}) {
    QTest::keyClick(grid, m.key, m.mods);
    EXPECT_EQ(grid->CurrentRow(), m.row);
    EXPECT_EQ(grid->RecNo(), grid->browseModel()->recNoAt(static_cast<int>(m.row) - 1));
  }
}

// Another station appends record 301 and deletes record 2 under its lock. In the Index run it also
// opens the tag index, so the keys it writes match what the cursor reads. Polling every 10 ms, the
// grid picks this up: still 300 rows (301 minus the deleted one), record 3 now at row 1, and the
// grid still on record 300.
TEST_P(DBBrowseTest, GridFollowsTheDataAndOtherStations) {
  grid->GoToRow(kRows);
  ASSERT_EQ(grid->RecNo(), static_cast<uint32_t>(kRows));
  // Another station appends a row and deletes the second one.
  {
    auto other = dbf::Table::open(dir / "MUESTRA.dbf", dbf::OpenOptions(dbf::OpenMode::Shared));
    std::optional<nix::TableIndex> otherIndex;
    if (GetParam() == Kind::Index) otherIndex.emplace(*other, kTags);  // every writer keeps the index
    other->append();
    other->setValue("CLAVE", std::string("99999"));
    other->setValue("NOMBRE", std::string("NUEVO"));
    other->flushRecord();
    other->lockRecord(2);
    other->goTo(2);
    other->deleteRecord();
    other->flushRecord();
    other->unlockRecord(2);
  }
  grid->changePoll().setInterval(10);
  ASSERT_TRUE(QTest::qWaitFor([&] { return cell(1, 0) != rows[1].clave; }, 5000));
  EXPECT_EQ(grid->browseModel()->totalRows(), kRows);
  // A change of a row that keeps the count shows up too.
  {
    auto other = dbf::Table::open(dir / "MUESTRA.dbf", dbf::OpenOptions(dbf::OpenMode::Shared));
    std::optional<nix::TableIndex> otherIndex;
    if (GetParam() == Kind::Index) otherIndex.emplace(*other, kTags);
    // With record 2 gone, record 4 shows at row 2. The name changes but the row count does not.
    other->lockRecord(4);
    other->goTo(4);
    other->setValue("NOMBRE", std::string("CAMBIADO"));
    other->flushRecord();
    other->unlockRecord(4);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return cell(2, 2) == "CAMBIADO"; }, 5000));
  EXPECT_EQ(cell(kRows - 1, 0), "99999");
  EXPECT_EQ(cell(1, 0), rows[2].clave);                    // the deleted row is gone
  EXPECT_EQ(grid->RecNo(), static_cast<uint32_t>(kRows));  // the grid stays on its record

  // Deleting through the grid moves past the row; at the end, to the last row.
  grid->lAllowDelete = true;
  grid->GoToRow(1);
  QTest::keyClick(grid, Qt::Key_Delete);
  EXPECT_EQ(current(0), rows[2].clave);
  grid->GoBottom();
  QTest::keyClick(grid, Qt::Key_Delete);
  EXPECT_EQ(grid->CurrentRow(), static_cast<uint64_t>(grid->browseModel()->totalRows()));
  EXPECT_EQ(current(0), rows[kRows - 1].clave);

  // A move of the data set itself is followed, and its closing leaves an empty grid.
  if (dataSet) {
    dataSet->GoTop();
    dataSet->Skip(9);
    grid->Follow();
    EXPECT_EQ(grid->RecNo(), dataSet->RecNo());
    EXPECT_EQ(grid->CurrentRow(), 10u);
    dataSet->Close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return grid->browseModel()->totalRows() == 0; }, 5000));
    EXPECT_EQ(grid->browseModel()->valueAt(3, 0), Value());
    grid->viewport()->grab();
  }
}

// A cell edit goes through the model and is written to the file under the record lock; a separate
// shared open reads it back. A numeric cell refuses "doce" and the doubtful "17,25", and takes
// "1,725.50" as 1725.50.
TEST_P(DBBrowseTest, CellsAreWrittenUnderTheRecordLockAndAWaitCanBeCancelled) {
  grid->lAllowEdit = true;
  grid->Columns()[2].lEditable = true;
  grid->GoToRow(7);
  ASSERT_TRUE(grid->browseModel()->setData(grid->browseModel()->index(6, 2), QStringLiteral("NUEVO NOMBRE"),
                                           Qt::EditRole));
  EXPECT_EQ(cell(6, 2), "NUEVO NOMBRE");
  {
    auto check = dbf::Table::open(dir / "MUESTRA.dbf", dbf::OpenOptions(dbf::OpenMode::Shared));
    check->goTo(7);
    EXPECT_EQ(trimmed(check->value("NOMBRE")), "NUEVO NOMBRE");
  }
  // A number typed into a numeric cell that is not one is refused.
  EXPECT_FALSE(
      grid->browseModel()->setData(grid->browseModel()->index(6, 3), QStringLiteral("doce"), Qt::EditRole));
  // Numbers are read as the program writes them: the point for the decimals, the comma between
  // thousands; a doubtful one is refused, never taken as another number.
  EXPECT_FALSE(
      grid->browseModel()->setData(grid->browseModel()->index(6, 3), QStringLiteral("17,25"), Qt::EditRole));
  ASSERT_TRUE(grid->browseModel()->setData(grid->browseModel()->index(6, 3), QStringLiteral("1,725.50"),
                                           Qt::EditRole));
  EXPECT_EQ(grid->browseModel()->valueAt(6, 3).asNumber(), Decimal::fromText("1725.50"));

  // Another station holds the row: the wait shows the busy window and its cancel ends it.
  auto other = dbf::Table::open(dir / "MUESTRA.dbf", dbf::OpenOptions(dbf::OpenMode::Shared));
  // While another handle holds record 7, PutValue waits with the busy window shown. After 50 ms
  // the timer notes that window and cancels the wait, so PutValue fails, the cell keeps its value
  // and the busy window closes. The scoped answers reply with 1 to any message box raised
  // meanwhile. After the unlock, the same PutValue succeeds.
  other->lockRecord(7);
  bool busyShown = false;
  QTimer::singleShot(50, grid, [&] {
    busyShown = nf::busyWindow() != nullptr;
    grid->CancelLockWait();
  });
  auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{1, {}}; });
  EXPECT_FALSE(grid->PutValue(2, Value(std::string("OTRO"))));
  EXPECT_TRUE(busyShown);
  EXPECT_EQ(nf::busyWindow(), nullptr);
  EXPECT_EQ(cell(6, 2), "NUEVO NOMBRE");
  other->unlockRecord(7);
  EXPECT_TRUE(grid->PutValue(2, Value(std::string("OTRO"))));
  EXPECT_EQ(cell(6, 2), "OTRO");
}

// Typed text is sought in the tag of the clicked column, and the status panel shows "Busca: " with
// the text. On CLAVE, "42" finds key "00042", which is record 42. On NUMERO, "42" finds record 301
// - 42 = 259 and "300" finds record 1. A typed name is a key, never an expression. A failed search
// drops the text it could not match and keeps the grid on a record.
TEST_P(DBBrowseTest, TypingDigitsFindsZeroFilledKeys) {
  QLabel status;
  grid->oStatusPanel = &status;
  grid->Columns()[0].cTagName = {"CLAVE"};
  grid->Columns()[1].cTagName = {"NUMERO"};
  grid->Columns()[2].cTagName = {"NOMBRE"};
  struct Case {
    int column;
    const char* typed;
    int recno;  // 0: not found
  };
  const std::vector<Case> cases = {
      {0, "42", 42},                      // "00042"
      {1, "42", kRows + 1 - 42},          // the number 42, stored key "00042"
      {1, "300", 1},                      //
      {2, "juan", 3},                     // first JUAN CASTRO in name order
      {2, "x' .OR. .T. .OR. 'x", kRows},  // the text is a key, not an expression
      {0, "429", 0},
      {2, "' .OR. .T.", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // The header click puts the order on the column's tag before typing begins.
    grid->HeaderClick(c.column);
    grid->GoToRow(5);
    const uint32_t before = grid->RecNo();
    // Each case starts with empty seek text.
    grid->ClearSeek();
    grid->setFocus();
    QTest::keyClicks(grid, c.typed);
    if (c.recno) {
      EXPECT_EQ(grid->RecNo(), static_cast<uint32_t>(c.recno));
      EXPECT_EQ(grid->browseModel()->recNoAt(static_cast<int>(grid->CurrentRow()) - 1),
                static_cast<uint32_t>(c.recno));
      EXPECT_EQ(status.text(), QStringLiteral("Busca: ") + QString::fromUtf8(c.typed));
    } else {
      EXPECT_NE(grid->SeekText(), QString::fromUtf8(c.typed));
      EXPECT_NE(grid->RecNo(), 0u);
      (void)before;
    }
  }
  // Any move ends the search and clears the typed text.
  QTest::keyClick(grid, Qt::Key_Down);  // moving ends the search
  EXPECT_TRUE(grid->SeekText().isEmpty());
}

// Each click on a column with a tag list moves to the next tag, starting with the second. NUMERO
// comes first, so records 300 and 299 lead; the next click, on CLAVE, starts at "00001". A column
// without a tag sorts by its values ascending, then descending, then ascending, and the other
// columns' sort marks return to 0.
TEST_P(DBBrowseTest, HeaderClicksOrderByTagsOrAscendingDescendingAscending) {
  grid->Columns()[0].cTagName = {"CLAVE", "NUMERO"};
  auto firstKeys = [&] { return std::vector<std::string>{cell(0, 0), cell(1, 0)}; };
  grid->HeaderClick(0);  // tags are cycled: the second, then the first
  EXPECT_EQ(firstKeys(), (std::vector<std::string>{rows[kRows - 1].clave, rows[kRows - 2].clave}));
  EXPECT_EQ(grid->Columns()[0].nSortMark, 1);
  grid->HeaderClick(0);
  EXPECT_EQ(firstKeys(), (std::vector<std::string>{"00001", "00002"}));

  // Without a tag: ascending, descending, ascending; the other marks go.
  Decimal lowest = rows[0].importe;
  for (const GenRow& r : rows) lowest = std::min(lowest, r.importe);
  const std::vector<int> marks = {1, -1, 1};
  for (int mark : marks) {
    grid->HeaderClick(3);
    EXPECT_EQ(grid->Columns()[3].nSortMark, mark);
    EXPECT_EQ(grid->Columns()[0].nSortMark, 0);
    const Decimal first = grid->browseModel()->valueAt(0, 3).asNumber();
    const Decimal last = grid->browseModel()->valueAt(kRows - 1, 3).asNumber();
    EXPECT_TRUE(mark > 0 ? first <= last : first >= last);
    EXPECT_EQ(mark > 0 ? first : last, lowest);
  }
  // A filter stays through a change of order, by tag or by column, and typed text stays literal.
  grid->SetFilterBar(true);
  grid->SetFilterText(5, QStringLiteral("S"));
  grid->HeaderClick(0);
  EXPECT_EQ(grid->browseModel()->totalRows(), kRows / 3);
  grid->SetFilterText(5, {});
  grid->SetFilterText(2, QStringLiteral("x' .OR. .T. .OR. 'x"));
  ASSERT_EQ(shown(), (std::vector<int>{kRows}));
  grid->HeaderClick(2);  // no tag: ordered by a tag of this handle made now
  EXPECT_EQ(grid->Columns()[2].nSortMark, 1);
  EXPECT_EQ(shown(), (std::vector<int>{kRows}));

  // A data set's scope is put back on the tag a header click activates.
  if (dataSet) {
    grid->SetFilterText(2, {});
    dataSet->OrdSetFocus("NUMERO");
    dataSet->SetScope(Value(std::string("00010")), Value(std::string("00014")));
    grid->Refresh();
    EXPECT_EQ(shown(), (std::vector<int>{kRows - 9, kRows - 10, kRows - 11, kRows - 12, kRows - 13}));
    grid->Columns()[0].cTagName = {"CLAVE"};
    grid->HeaderClick(0);
    EXPECT_EQ(shown(), (std::vector<int>{10, 11, 12, 13, 14}));
  }
}

TEST_P(DBBrowseTest, ColumnChooserNeverLeavesTheGridEmpty) {
  // The driver runs on the dialog SetColumns opens. It unchecks the first entry of the tree named
  // "columns" and presses the button named "bCheck_Ok". The visibility string has one character
  // per column.
  auto driver = nf::ScopedMsgAnswers::driving([&](QDialog& box) {
    auto* tree = box.findChild<ui::TTreeView*>(QStringLiteral("columns"));
    ASSERT_NE(tree, nullptr);
    tree->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
    noravik::testing::clickButton(box, "bCheck_Ok");
  });
  EXPECT_EQ(grid->SetColumns(), 1);
  EXPECT_EQ(grid->VisibilityString(), "111000");
  EXPECT_TRUE(grid->isColumnHidden(4));
}

// Down on the last row asks OnPastEof first. When the handler answers a value, no row is appended.
// When it answers nil, an empty record 301 is appended and becomes current.
TEST_P(DBBrowseTest, DownOnTheLastRowAppendsUnlessPastEofAnswers) {
  grid->lAllowAppend = true;
  grid->setFocus();
  int asked = 0;
  grid->OnPastEof = [&](ui::TDBBrowse&) {
    ++asked;
    return asked == 1 ? Value(std::string("no")) : Value();
  };
  grid->GoBottom();
  QTest::keyClick(grid, Qt::Key_Down);  // the handler answers a value: no new row
  EXPECT_EQ(grid->browseModel()->totalRows(), kRows);
  QTest::keyClick(grid, Qt::Key_Down);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(grid->browseModel()->totalRows(), kRows + 1);
  EXPECT_EQ(grid->CurrentRow(), static_cast<uint64_t>(kRows + 1));
  EXPECT_EQ(grid->RecNo(), static_cast<uint32_t>(kRows + 1));
  EXPECT_EQ(current(0), "");
}

// In row mode, Return starts a row edit. Each PutValue is held back: the model's display shows the
// new text while valueAt and the file keep the old one. CancelEdit(true) drops both values and
// returns false, and CancelEdit(false) writes them together and returns true.
TEST_P(DBBrowseTest, RowEditsAreWrittenTogetherOrDropped) {
  grid->lAllowEdit = true;
  grid->lRowMode = true;
  grid->Columns()[2].lEditable = true;
  grid->Columns()[3].lEditable = true;
  // Opens the file separately each time, so the value comes from the disk, not from the grid.
  auto stored = [&](int recno, const char* field) {
    auto check = dbf::Table::open(dir / "MUESTRA.dbf", dbf::OpenOptions(dbf::OpenMode::Shared));
    check->goTo(static_cast<uint32_t>(recno));
    const Value v = check->value(field);
    return v.isText() ? trimmed(v) : v.asNumber().toString();
  };
  for (bool cancel : {true, false}) {
    SCOPED_TRACE(cancel);
    grid->GoToRow(9);
    grid->setFocus();
    QTest::keyClick(grid, Qt::Key_Return);
    ASSERT_TRUE(grid->RowEditing());
    EXPECT_TRUE(grid->PutValue(2, Value(std::string("FILA NUEVA"))));
    EXPECT_TRUE(grid->PutValue(3, Value(Decimal(77))));
    EXPECT_EQ(cell(8, 2), rows[8].nombre);  // nothing written yet
    // The model's indexes count from the top of the page, so absolute row 8 is asked for as 8 -
    // top.
    EXPECT_EQ(grid->browseModel()->data(grid->browseModel()->index(8 - grid->browseModel()->top(), 2),
                                        Qt::DisplayRole),
              QStringLiteral("FILA NUEVA"));
    EXPECT_EQ(stored(9, "NOMBRE"), rows[8].nombre);
    EXPECT_EQ(grid->CancelEdit(cancel), !cancel);
    EXPECT_FALSE(grid->RowEditing());
    EXPECT_EQ(stored(9, "NOMBRE"), cancel ? rows[8].nombre : "FILA NUEVA");
    EXPECT_EQ(Decimal::fromText(stored(9, "IMPORTE")), cancel ? rows[8].importe : Decimal(77));
    EXPECT_EQ(cell(8, 2), cancel ? rows[8].nombre : "FILA NUEVA");
  }
}

// oViewFiles puts the views file and the user file in a temporary directory. Ctrl+F11 opens the
// views dialog, whose driver saves the current visibility as "Cobranza" in section "Vistas" and
// later applies it back. Ctrl+F12 saves a user font, and a grid created afterwards starts with
// that family and size 13.
TEST_P(DBBrowseTest, SavedViewsAndTheUserFontThroughTheKeys) {
  noravik::testing::TempDir files;
  grid->oViewFiles.emplace(files / "Noravik.Ini", files / "ANA.cfg");
  // Key clicks on the grid need its window to be active.
  QApplication::setActiveWindow(window.get());
  grid->setFocus();
  grid->ApplyVisibility("101101");
  {
    auto driver = nf::ScopedMsgAnswers::driving([](QDialog& box) {
      noravik::testing::saveView(box, "Cobranza");
      noravik::testing::clickButton(box, "save");
    });
    QTest::keyClick(grid, Qt::Key_F11, Qt::ControlModifier);
  }
  EXPECT_EQ(nf::TIni(files / "Noravik.Ini").entry("Vistas", "Clientes_Cobranza"), "0&101101");
  grid->ApplyVisibility("111111");
  {
    auto driver = nf::ScopedMsgAnswers::driving([](QDialog& box) {
      noravik::testing::pickFirstView(box);
      noravik::testing::clickButton(box, "apply");
    });
    QTest::keyClick(grid, Qt::Key_F11, Qt::ControlModifier);
  }
  EXPECT_EQ(grid->VisibilityString(), "101101");
  EXPECT_TRUE(grid->isColumnHidden(1));

  {
    auto driver = nf::ScopedMsgAnswers::driving(
        [](QDialog& box) { noravik::testing::saveFont(box, "Liberation Mono", 13); });
    QTest::keyClick(grid, Qt::Key_F12, Qt::ControlModifier);
  }
  EXPECT_EQ(grid->font().family(), QStringLiteral("Liberation Mono"));
  ui::TDBBrowse newGrid(window.get());
  EXPECT_EQ(newGrid.font().family(), QStringLiteral("Liberation Mono"));
  EXPECT_EQ(newGrid.font().pointSize(), 13);
}

// Runs every test of the suite with both bindings, named DataSet and Index.
INSTANTIATE_TEST_SUITE_P(Cursors, DBBrowseTest, ::testing::Values(Kind::DataSet, Kind::Index),
                         [](const auto& info) { return info.param == Kind::DataSet ? "DataSet" : "Index"; });

}  // namespace
