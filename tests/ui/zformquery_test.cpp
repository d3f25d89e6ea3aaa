/*
 * Tests the pick-list form zFormQuery against a ten-customer DBF table built anew in a temporary
 * directory for each test. The tests cover incremental search in Spanish order, choosing and
 * cycling tags, confirming or cancelling by key, mouse and toolbar, the filter bar, function-key
 * handlers, and the F3 lookup from an edit with a button. The fixture writes the table, opens it
 * through TDataSource and TDBFDataSet, and open() builds a form over that shared data set. Modal
 * runs are steered by a ScopedMsgAnswers callback that acts on the shown dialog. Tests check both
 * the grid and the caller's data set, which the form moves and is expected to leave on the first
 * tag with no filter.
 */
#include "ui/zformquery.h"

#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QLineEdit>
#include <QTest>
#include <QToolBar>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "platform/dbf/table.h"
#include "test_support.h"

namespace ui = noravik::ui;
namespace nf = noravik::foundation;
namespace data = noravik::data;
namespace dbf = noravik::dbf;
using noravik::core::Value;

namespace {

// Customers in no particular order; the order of names is Spanish: A < Á < B ... N < Ñ < O.
struct Customer {
  const char* clave;
  const char* nombre;
  const char* status;
};
// Rows are appended in this order, so record numbers differ from key order: record 1 is C07 and
// C01 is record 4. Only C03 has status B, which is why the "Activo" tag counts 9 of the 10 rows.
// C10's name holds quotes and operators so the filter-bar case can show they match as plain text.
const Customer kCustomers[] = {
    {"C07", "GUZMÁN ORTIZ", "A"},        {"C02", "GARZA LUNA", "A"},  {"C05", "NUÑEZ PAZ", "A"},
    {"C01", "ÁVILA SOTO", "A"},          {"C09", "GARCÍA RUIZ", "A"}, {"C04", "ÑANDÚ REY", "A"},
    {"C03", "OCHOA LARA", "B"},          {"C08", "GÁLVEZ MORA", "A"}, {"C06", "BARRIOS DÍAZ", "A"},
    {"C10", "X' .OR. .T. .OR. 'X", "A"},
};

// Types text into a widget, one key a character (accented letters included).
void type(QWidget* widget, const QString& text) {
  for (const QChar ch : text) {
    // The event carries the character itself as its text, so Ñ or Á reach the widget although they
    // have no key of their own. The key code uses the upper case, the form Qt gives letter keys.
    QKeyEvent press(QEvent::KeyPress, ch.toUpper().unicode(), Qt::NoModifier, QString(ch));
    QApplication::sendEvent(widget, &press);
  }
}

// DBF character fields come back padded with spaces to their width (30 for NOMBRE), so the padding
// is cut before comparing with the expected names.
std::string trimmed(const Value& v) {
  std::string s = v.asText();
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

class PickListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    nf::resetAppData();
    // Field indexes 0, 1 and 3 below match CLAVE, NOMBRE and STATUS in this list; RFC (index 2) is
    // left unset.
    auto t = dbf::Table::create(
        dir / "Clientes.dbf",
        {{"CLAVE", 'C', 6, 0}, {"NOMBRE", 'C', 30, 0}, {"RFC", 'C', 13, 0}, {"STATUS", 'C', 1, 0}});
    for (const Customer& c : kCustomers) {
      t->append();
      t->setValue(0, std::string(c.clave));
      t->setValue(1, std::string(c.nombre));
      t->setValue(3, std::string(c.status));
      t->flushRecord();
    }
    // The table is closed before the data source opens it again by name.
    t->close();
    source = std::make_shared<data::TDataSource>(dir.path());
    customers = data::TDBFDataSet::make(source, "Clientes");
    customers->Create(true);
  }
  void TearDown() override {
    customers.reset();
    nf::resetAppData();
  }

  // The data set and label must be set before New(). The FunctionKeys test shows that what New()
  // builds, such as the toolbar actions, depends on what was set beforehand.
  std::unique_ptr<ui::zFormQuery> open() {
    auto query = std::make_unique<ui::zFormQuery>();
    query->oDataSet = customers;
    query->cLabelBand = QStringLiteral("Clientes");
    query->New();
    query->resize(640, 420);
    return query;
  }
  std::string current(const char* field = "NOMBRE") const { return trimmed(customers->FieldGet(field)); }

  noravik::testing::TempDir dir;
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> customers;
};

TEST_F(PickListTest, TypedTextStandsOnTheFirstKeyFromItInSpanishOrder) {
  auto query = open();
  // "nombre" in lower case still finds the tag "Nombre", the 4th in aTags.
  query->SetTag("nombre");
  ASSERT_EQ(query->nTag, 4);
  ASSERT_EQ(query->oTagBtn->text(), QStringLiteral("Nombre"));
  struct Case {
    const char* typed;
    const char* name;  // where the list stands afterwards
  };
  // "gas" and "ñ" land where the Spanish order puts them (byte order would give GUZMÁN and nothing);
  // a text after every key leaves the list where it was.
  const Case cases[] = {{"gar", "GARCÍA RUIZ"}, {"garz", "GARZA LUNA"}, {"gas", "GÁLVEZ MORA"},
                        {"ñ", "ÑANDÚ REY"},     {"nu", "NUÑEZ PAZ"},    {"b", "BARRIOS DÍAZ"},
                        {"zzz", "BARRIOS DÍAZ"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case starts typing from a cleared seek, so earlier text does not run on into it.
    query->oDBBrowse1->ClearSeek();
    type(query->oDBBrowse1, QString::fromUtf8(c.typed));
    EXPECT_EQ(current(), c.name);
    // The grid and the data set report the same record, so typing moves the data set itself.
    EXPECT_EQ(query->oDBBrowse1->RecNo(), customers->RecNo());
  }
  // A key beginning with the text is found; one only after it is not, though the list stands there.
  EXPECT_TRUE(query->BrwSeek(QStringLiteral("garc")));
  // After "garb" the list still stands on GARCÍA RUIZ, the first key after the text, but nothing
  // starts with "garb".
  EXPECT_FALSE(query->BrwSeek(QStringLiteral("garb")));
  EXPECT_EQ(current(), "GARCÍA RUIZ");
  // OnSeek may answer the value to seek instead of the text.
  query->OnSeek = [](ui::zFormQuery&, const QString&) { return Value(std::string("oCh")); };
  // The mixed-case "oCh" still reaches OCHOA LARA, so the answered value is sought without regard
  // to case.
  EXPECT_TRUE(query->BrwSeek(QStringLiteral("anything")));
  EXPECT_EQ(current(), "OCHOA LARA");
}

TEST_F(PickListTest, SetTagTakesPositionsAndNamesAndFallsBackToTheFirst) {
  auto query = open();
  const std::vector<std::string> tags = {"Activo", "ActiNombre", "Clave", "Nombre", "RFC", "Papelera"};
  ASSERT_EQ(query->aTags, tags);
  struct Case {
    std::variant<int, const char*> tag;
    int position;
  };
  // Each case starts from tag 4, so a fallback shows as a change to 1. Positions count from 1: 7
  // is past the six tags and 0 is below them, and both fall back to the first tag, as does the
  // unknown name "nada".
  const Case cases[] = {{3, 3}, {7, 1}, {"clave", 3}, {"NOMBRE", 4}, {"nada", 1}, {0, 1}};
  for (const Case& c : cases) {
    query->SetTag(4);
    if (std::holds_alternative<int>(c.tag))
      query->SetTag(std::get<int>(c.tag));
    else
      query->SetTag(std::string(std::get<const char*>(c.tag)));
    EXPECT_EQ(query->nTag, c.position);
    EXPECT_EQ(customers->OrdSetFocus(), tags[c.position - 1]);
    EXPECT_EQ(query->oDBBrowse1->CurrentRow(), 1u);
  }
  // The active tag's rows only: "Activo" leaves out the customer in status B.
  query->SetTag(1);
  EXPECT_EQ(query->oDBBrowse1->browseModel()->totalRows(), 9);
  // "Activo" runs by key, so its first row is C01.
  EXPECT_EQ(current("CLAVE"), "C01");

  // A table without tags has no order to change.
  auto t = dbf::Table::create(dir / "Muestra.dbf", {{"CLAVE", 'C', 6, 0}});
  t->close();
  ui::zFormQuery plain;
  plain.oDataSet = data::TDBFDataSet::make(source, "Muestra");
  plain.oDataSet->Create(true);
  plain.New();
  EXPECT_TRUE(plain.aTags.empty());
  EXPECT_EQ(plain.oTagBtn->text(), QStringLiteral("Sin Orden"));
  EXPECT_FALSE(plain.BrwSeek(QStringLiteral("C")));
}

// Under the "Clave" tag the top record is C01 (record 4). Each case returns there, so a cancelled
// case can be checked as leaving the record where it was.
TEST_F(PickListTest, KeysConfirmCloseAndGiveTheCallerItsDataSetBack) {
  customers->OrdSetFocus("Clave");
  customers->GoTop();
  const uint32_t before = customers->RecNo();

  struct Case {
    const char* name;
    std::function<void(ui::zFormQuery&)> act;
    int result;
    const char* chosen;  // the customer the caller reads afterwards
  };
  const Case cases[] = {
      {"Enter",
       [](ui::zFormQuery& q) {
         // From "Activo", F2 moves to the next tag, "ActiNombre", where "gar" lands on GARCÍA RUIZ
         // (C09).
         QTest::keyClick(q.oDBBrowse1, Qt::Key_F2);  // active customers by name
         QTest::keyClicks(q.oDBBrowse1, QStringLiteral("gar"));
         QTest::keyClick(q.oDBBrowse1, Qt::Key_Return);
       },
       1, "GARCÍA RUIZ"},
      {"double click",
       [](ui::zFormQuery& q) {
         // In "Activo" order the rows are C01, C02, C04 and onward (C03 is left out). Row 3 is
         // model row 2 and holds C04, ÑANDÚ REY.
         q.oDBBrowse1->GoToRow(3);
         const QModelIndex cell = q.oDBBrowse1->model()->index(2, 1);
         emit q.oDBBrowse1->doubleClicked(cell);
       },
       1, "ÑANDÚ REY"},
      {"Esc after moving and changing order",
       [](ui::zFormQuery& q) {
         // Two presses of F2 leave the list on "Clave". The form must still put "Activo" back and
         // return to the record it started on after Esc.
         QTest::keyClick(q.oDBBrowse1, Qt::Key_F2);
         QTest::keyClick(q.oDBBrowse1, Qt::Key_F2);
         QTest::keyClick(q.oDBBrowse1, Qt::Key_End);
         QTest::keyClick(q.oDBBrowse1, Qt::Key_Escape);
       },
       0, nullptr},
      {"Salir", [](ui::zFormQuery& q) { q.oToolBar->findChild<QAction*>(QStringLiteral("quit"))->trigger(); },
       0, nullptr},
      {"Enter in the filter bar filters",
       [](ui::zFormQuery& q) {
         QLineEdit* edit = static_cast<ui::THeader*>(q.oDBBrowse1->horizontalHeader())->oFilterEdit(1);
         edit->setFocus();
         // The lower-case x still matches C10's upper-case X.
         QTest::keyClicks(edit, QStringLiteral("x' .OR. .T. .OR. 'x"));
         QTest::keyClick(edit, Qt::Key_Return);
         // Quotes and operators typed are plain characters: only the row holding them is left.
         EXPECT_EQ(q.oDBBrowse1->browseModel()->totalRows(), 1);
         // Enter in the filter bar applies the filter and does not confirm the form.
         EXPECT_EQ(q.nModalResult, 0);
       },
       0, nullptr},
      {"Enter on an empty list chooses nothing",
       [](ui::zFormQuery& q) {
         q.oDBBrowse1->SetFilterText(1, QStringLiteral("ZZZ"));
         ASSERT_EQ(q.oDBBrowse1->browseModel()->totalRows(), 0);
         q.oDBBrowse1->setFocus();
         QTest::keyClick(q.oDBBrowse1, Qt::Key_Return);
         // Enter with no rows leaves the form open and OnGetData uncalled.
         EXPECT_TRUE(q.isVisible());
       },
       0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    customers->Goto(before);
    int gotData = 0;
    auto query = open();
    // gotData counts calls, so a result of 1 proves OnGetData ran exactly once on confirm, and a
    // result of 0 proves it never ran.
    query->OnGetData = [&](ui::zFormQuery& q, data::TDBFDataSet& ds) {
      ++gotData;
      q.xDataResult = ds.FieldGet("CLAVE");
    };
    auto driver = nf::ScopedMsgAnswers::driving([&](QDialog&) {
      // Focus goes to the grid first, because keys sent to the form reach the grid only when it
      // has focus.
      query->oDBBrowse1->setFocus();
      c.act(*query);
    });
    EXPECT_EQ(query->ShowModal(), c.result);
    EXPECT_EQ(query->nModalResult, c.result);
    query->End();
    EXPECT_EQ(gotData, c.result);
    // The first tag is back, with no filter left behind, on the chosen record or where it was.
    EXPECT_EQ(customers->OrdSetFocus(), "Activo");
    EXPECT_EQ(customers->Filter(), "");
    EXPECT_EQ(customers->KeyCount(), 9u);
    if (c.chosen) {
      EXPECT_EQ(current(), c.chosen);
      // xDataResult, set in OnGetData, holds the CLAVE of the record the caller reads afterwards.
      EXPECT_EQ(query->xDataResult, customers->FieldGet("CLAVE"));
    }
  }
}

TEST_F(PickListTest, FunctionKeysAndToolBar) {
  auto query = open();
  int f7 = 0, f8 = 0;
  query->OnKeyF7 = [&](ui::zFormQuery&) { ++f7; };
  query->OnKeyF8 = [&](ui::zFormQuery&) { ++f8; };
  query->show();
  ASSERT_TRUE(query->oDBBrowse1->FilterBar());
  ASSERT_TRUE(query->oFilterBtn->isChecked());
  // F3 hides the filter bar and unchecks its toolbar button; triggering the button shows the bar
  // again, so the two stay in step.
  QTest::keyClick(query->oDBBrowse1, Qt::Key_F3);
  EXPECT_FALSE(query->oDBBrowse1->FilterBar());
  EXPECT_FALSE(query->oFilterBtn->isChecked());
  query->oFilterBtn->trigger();
  EXPECT_TRUE(query->oDBBrowse1->FilterBar());
  QTest::keyClick(query->oDBBrowse1, Qt::Key_F7);
  QTest::keyClick(query->oDBBrowse1, Qt::Key_F8);
  QTest::keyClick(query->oDBBrowse1, Qt::Key_F8);
  EXPECT_EQ(f7, 1);
  EXPECT_EQ(f8, 2);
  // Starting from tag 1, each F2 moves one tag on and wraps from the 6th back to the 1st.
  for (int expected : {2, 3, 4, 5, 6, 1}) {
    QTest::keyClick(query->oDBBrowse1, Qt::Key_F2);
    EXPECT_EQ(query->nTag, expected);
  }
  // "Hecho" is there only when the handler was given before New; print and Excel when asked for.
  EXPECT_EQ(query->oToolBar->findChild<QAction*>(QStringLiteral("done")), nullptr);
  EXPECT_EQ(query->oToolBar->findChild<QAction*>(QStringLiteral("print")), nullptr);
  ui::zFormQuery full;
  full.oDataSet = customers;
  full.lPrint = full.lExcel = true;
  // With lChangeTag false there is no tag button, and F2 below leaves the order on "Activo".
  full.lChangeTag = false;
  full.OnGetData = [](ui::zFormQuery&, data::TDBFDataSet&) {};
  full.New();
  EXPECT_NE(full.oToolBar->findChild<QAction*>(QStringLiteral("done")), nullptr);
  EXPECT_NE(full.oToolBar->findChild<QAction*>(QStringLiteral("print")), nullptr);
  EXPECT_NE(full.oToolBar->findChild<QAction*>(QStringLiteral("excel")), nullptr);
  EXPECT_EQ(full.oTagBtn, nullptr);
  QTest::keyClick(full.oDBBrowse1, Qt::Key_F2);
  EXPECT_EQ(customers->OrdSetFocus(), "Activo");
  // The status bar tells the position; the laid-out columns replace one per field.
  query->oDBBrowse1->GoToRow(4);
  EXPECT_EQ(query->oStatusBar1->panel(1).label->text(), QStringLiteral("Registro: 4"));
  // The first NEWCOL call drops the one-column-per-field layout, so two calls leave exactly two
  // columns.
  query->NEWCOL(QStringLiteral("Clave"), 60, "CLAVE");
  query->NEWCOL(QStringLiteral("Nombre"), 200, "NOMBRE");
  ASSERT_EQ(query->oDBBrowse1->Columns().size(), 2u);
  EXPECT_EQ(query->oDBBrowse1->Columns()[1].cField, "NOMBRE");
}

TEST_F(PickListTest, F3InAnEditWithAButtonPicksAKey) {
  QWidget window;
  auto* edit = new ui::TEditBtn(&window);
  edit->setText(QStringLiteral("C06"));
  // F3 in the edit opens a pick list over the same data set under the label "Clientes". When it is
  // confirmed, the CLAVE of the chosen record replaces the edit's text.
  edit->OnBtnClickF3 = ui::pickListLookUp(customers, "CLAVE", QStringLiteral("Clientes"));
  window.show();
  struct Case {
    const char* name;
    std::function<void(QDialog&)> act;
    const char* text;
  };
  const Case cases[] = {
      {"Esc changes nothing",
       [](QDialog& box) {
         auto* grid = box.findChild<ui::TDBBrowse*>();
         QTest::keyClick(grid, Qt::Key_F2);
         // "c09" is typed while the list is in name order, and Esc then discards whatever the list
         // stands on.
         QTest::keyClicks(grid, QStringLiteral("c09"));
         QTest::keyClick(grid, Qt::Key_Escape);
       },
       "C06"},
      {"Enter puts the key in the edit",
       [](QDialog& box) {
         auto* grid = box.findChild<ui::TDBBrowse*>();
         QTest::keyClick(grid, Qt::Key_F2);  // by name
         // "gar" lands on GARCÍA RUIZ, whose CLAVE C09 becomes the edit's text.
         QTest::keyClicks(grid, QStringLiteral("gar"));
         QTest::keyClick(grid, Qt::Key_Return);
       },
       "C09"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto driver = nf::ScopedMsgAnswers::driving(c.act);
    QTest::keyClick(edit, Qt::Key_F3);
    EXPECT_EQ(edit->text(), QString::fromUtf8(c.text));
    // "Activo" is back after each lookup, whether it was confirmed or cancelled.
    EXPECT_EQ(customers->OrdSetFocus(), "Activo");
  }
}

}  // namespace
