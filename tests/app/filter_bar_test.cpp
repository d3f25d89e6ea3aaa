// The filter bar of the registers and catalogs as a clerk uses it, through the program's own windows
// over a new company: a condition typed in a column's box is applied by Return or by leaving the box,
// and neither key does anything else.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QTest>
#include <set>
#include <string>
#include <vector>

#include "catalogs/clientes.h"
#include "data/dataset_open.h"
#include "data/datasource_dbf.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "invoices/facturas_register.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "ui/browse_common.h"
#include "ui/dbbrowse.h"

namespace noravik::app {
namespace {

using core::Date;
using core::Value;

// Opens the table afresh for each row and closes it after the save; a failing ASSERT returns from
// this helper only, so the calling SetUp goes on to the next row.
void addRow(const char* table, const std::vector<std::pair<const char*, Value>>& fields) {
  auto ds = data::ZDBUSE(table, true, data::registeredDataSource(data::DataSourceRole::Data));
  ASSERT_TRUE(ds);
  ASSERT_TRUE(ds->AddNew());
  for (const auto& [name, value] : fields) ds->FieldPut(name, value);
  ASSERT_TRUE(ds->Update(true));
  ds->Close();
}

// Finds the column by its header text; with no match it records a failure and answers 0, so the
// test goes on against the first column instead of stopping.
int columnOf(ui::TDBBrowse& grid, const QString& header) {
  for (int c = 0; c < static_cast<int>(grid.Columns().size()); ++c)
    if (grid.Columns()[c].cHeader == header) return c;
  ADD_FAILURE() << "no column " << header.toStdString();
  return 0;
}

// The trimmed texts a column shows, every row of the grid's order and filter.
std::multiset<std::string> shown(ui::TDBBrowse& grid, int column) {
  grid.GoBottom();  // counts every row
  // Texts are simplified (trimmed, inner spaces collapsed) before comparing, and a multiset keeps
  // repeats, so the two invoices of PAPELERIA SOL count as two.
  std::multiset<std::string> texts;
  for (int r = 0; r < grid.model()->rowCount(); ++r)
    texts.insert(grid.model()->index(r, column).data().toString().simplified().toStdString());
  return texts;
}

QLineEdit* filterBox(ui::TDBBrowse& grid, int column) {
  // The grid's header is taken as a THeader, whose oFilterEdit gives the column's box; a missing
  // or hidden box records a failure and answers nullptr.
  auto* header = static_cast<ui::THeader*>(grid.horizontalHeader());
  QLineEdit* box = header->oFilterEdit(column);
  if (!box || !box->isVisible()) {
    ADD_FAILURE() << "the filter box of column " << column << " is not shown";
    return nullptr;
  }
  return box;
}

// Types `text` into the column's box as a clerk does: a click, the keys, then `leave`.
void typeCondition(ui::TDBBrowse& grid, int column, const QString& text, int leave) {
  QLineEdit* box = filterBox(grid, column);
  if (!box) return;
  // The click puts the focus in the box; select-all plus Backspace empties it, so the condition
  // typed replaces the one before instead of being appended to it.
  QTest::mouseClick(box, Qt::LeftButton);
  box->selectAll();
  QTest::keyClick(box, Qt::Key_Backspace);
  QTest::keyClicks(box, text);
  // The leaving key is Return, keypad Enter, Tab or Backtab; processEvents lets the filter run
  // before the caller reads the grid.
  QTest::keyClick(box, static_cast<Qt::Key>(leave));
  QApplication::processEvents();
}

class FilterBar : public ::testing::Test {
 protected:
  // The rows give a worked case: folios 000001 to 000005 go to customers 00010, 00020, 00030,
  // 00020, 00010, so "000004" matches only PAPELERIA SOL and "ferreteria" matches folios 1, 3 and
  // 5.
  void SetUp() override {
    ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
    foundation::ZSETAPPDATA("dFechadeTrabajo", Date(2026, 6, 15));
    program.logIn("SUPERVISOR", 5, {});
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
    for (const auto& [clave, nombre] :
         {std::pair{"00010", "FERRETERIA LOPEZ"}, std::pair{"00020", "PAPELERIA SOL"},
          std::pair{"00030", "FERRETERIA ORTIZ"}})
      addRow("Clientes", {{"CLAVE", Value(clave)}, {"NOMBRE", Value(nombre)}, {"STATUS", Value("A")}});
    int folio = 0;
    for (const char* cliente : {"00010", "00020", "00030", "00020", "00010"})
      addRow("Facturas", {{"SERIE", Value("A")},
                          {"FOLIO", Value("00000" + std::to_string(++folio))},
                          {"CLIENTE", Value(cliente)},
                          {"FECHA", Value(Date(2026, 6, folio))},
                          {"STATUS", Value("A")},
                          {"CONDICION", Value("C")},
                          {"TOTAL", Value(core::Decimal(100 * folio))}});
    // The main window is built only after the log-in, from the registry and the session it opened.
    main = std::make_unique<shell::KvoPrincipal>(program.registry, *program.session);
  }
  void TearDown() override {
    // main stays null when an ASSERT in SetUp fails before it is built.
    if (main) main->oMdi->closeAllSubWindows();
  }

  testing::InstalledProgram program;
  std::unique_ptr<shell::KvoPrincipal> main;
};

TEST_F(FilterBar, InTheInvoiceRegisterReturnOrLeavingTheBoxShowsOnlyTheMatchingInvoices) {
  // Every box is answered with its first button; the test ends by checking none was asked at all.
  auto boxes = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  auto* facturas = testing::registerFromMenu<invoices::TFacturas>(*main, QStringLiteral("Facturas"));
  ASSERT_NE(facturas, nullptr);
  ui::TDBBrowse& grid = *facturas->oDBBrowse1;
  const int cliente = columnOf(grid, QStringLiteral("Cliente"));
  const int folio = columnOf(grid, QStringLiteral("Folio"));
  const int pages = facturas->oFolder1->count();
  for (int t = 0; t < facturas->oTabIndexs->count(); ++t)
    if (facturas->oTabIndexs->tabText(t) == QStringLiteral("Todos")) facturas->oTabIndexs->setCurrentIndex(t);
  ASSERT_EQ(shown(grid, cliente).size(), 5u);
  grid.setFocus();
  ASSERT_TRUE(facturas->oOptionList1->Click(QStringLiteral("Filtrar")));
  ASSERT_TRUE(grid.FilterBar());

  struct Case {
    const char* how;
    int key;
    int column;
    const char* typed;
    std::multiset<std::string> clientes;
  };
  const std::vector<Case> cases = {
      {"Return on a name",
       Qt::Key_Return,
       cliente,
       "ferreteria",
       {"FERRETERIA LOPEZ", "FERRETERIA LOPEZ", "FERRETERIA ORTIZ"}},
      {"Enter of the keypad on a name", Qt::Key_Enter, cliente, "sol", {"PAPELERIA SOL", "PAPELERIA SOL"}},
      {"Tab out of a name", Qt::Key_Tab, cliente, "ortiz", {"FERRETERIA ORTIZ"}},
      {"Return on a folio", Qt::Key_Return, folio, "000004", {"PAPELERIA SOL"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    // Every column's condition is cleared and applied again, so each case starts from the five
    // invoices rather than narrowing what the case before left.
    for (auto& column : grid.Columns()) column.cFilterText.clear();
    grid.ApplyFilter();
    typeCondition(grid, c.column, QString::fromUtf8(c.typed), c.key);
    // The customer column is read even when the folio is filtered, so one expectation form serves
    // every case.
    EXPECT_EQ(shown(grid, cliente), c.clientes);
    // An unchanged page count shows the Return key applied the filter and did not also open the
    // invoice under the cursor.
    EXPECT_EQ(facturas->oFolder1->count(), pages) << "no invoice was opened";
    EXPECT_EQ(filterBox(grid, c.column)->text(), QString::fromUtf8(c.typed)) << "the box keeps the condition";
  }
  // Emptying the box and leaving it shows every invoice again.
  typeCondition(grid, folio, {}, Qt::Key_Backtab);
  typeCondition(grid, cliente, {}, Qt::Key_Return);
  EXPECT_EQ(shown(grid, cliente).size(), 5u);
  EXPECT_TRUE(boxes.asked().empty());
}

TEST_F(FilterBar, TheCustomerCatalogFiltersOnReturnAndDownGoesBackToTheRows) {
  main->resize(1366, 768);
  main->show();
  // The catalog is opened by its class name, not through the menu.
  auto* customers = qobject_cast<catalogs::TClientes*>(main->Launch("TClientes"));
  ASSERT_NE(customers, nullptr);
  ui::TDBBrowse& grid = *customers->oDBBrowse1;
  grid.setFocus();
  ASSERT_TRUE(customers->oOptionList1->Click(QStringLiteral("Filtrar")));
  const int clave = columnOf(grid, QStringLiteral("Clave"));
  typeCondition(grid, clave, QStringLiteral("00020"), Qt::Key_Return);
  EXPECT_EQ(shown(grid, clave), (std::multiset<std::string>{"00020"}));
  QLineEdit* box = filterBox(grid, clave);
  ASSERT_NE(box, nullptr);
  // Down in the box hands the focus back to the grid while the box keeps its condition.
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_TRUE(grid.hasFocus());
  EXPECT_EQ(box->text(), QStringLiteral("00020"));
}

}  // namespace
}  // namespace noravik::app
