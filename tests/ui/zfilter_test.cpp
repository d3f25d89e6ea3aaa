/*
 * Tests zFilterBuild and the zFilter dialog against a DBF table of orders written in the fixture.
 * Grid rows of field, condition, value and junction become an expression tree. The fixture counts
 * the rows the data set shows under that tree. Those counts are compared with dbfread's, run by
 * the system Python over the same file, so both readers must agree. Other tests check the messages
 * for refused rows, the text form of the filter, the saved conditions in QueryConditions.Dbf, and
 * zFilterAsk driven through ScopedMsgAnswers.
 */
#include "ui/zfilter.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"
#include "platform/dbf/table.h"
#include "platform/expr/expression.h"
#include "test_support.h"

namespace ui = noravik::ui;
namespace nf = noravik::foundation;
namespace data = noravik::data;
namespace dbf = noravik::dbf;
namespace expr = noravik::expr;
using noravik::core::Date;
using noravik::core::Decimal;
using noravik::core::Value;

namespace {

// deleted marks a row written and then deleted, so it stays in the file as a deleted record.
struct Order {
  const char* nombre;
  const char* importe;
  Date fecha;
  bool pagado;
  bool deleted = false;
};

// Names with quotes and operators in them, blanks around and an empty one; the deleted row would
// match most conditions and must count for none.
const Order kOrders[] = {
    {"GARCÍA RUIZ", "150.00", Date(2024, 1, 15), true},
    {"GÁLVEZ MORA", "0.00", Date(2024, 2, 1), false},
    {"  nuñez paz  ", "50.50", Date(2024, 2, 20), true},
    {"X' .OR. .T. .OR. 'X", "999.99", Date(2024, 3, 1), false},
    {"A\" .OR. .T. .OR. \"B", "10.00", Date(2024, 1, 1), true},
    {"O'HARA LÓPEZ", "600.00", Date(2024, 3, 31), true},
    {"", "700.00", Date(), false},
    {"BENÍTEZ", "50.49", Date(2024, 1, 31), false},
    {"GARZA", "501.00", Date(2024, 2, 29), false},
    {"GARCÍA BORRADO", "150.00", Date(2024, 1, 15), true, true},
};

// Matches the table's fields. ALTA's 'T' type is refused by every condition, with "Error de tipo
// de dato en búsqueda".
std::vector<data::FieldInfo> orderFields() {
  return {{"NOMBRE", 'C', 24, 0, false},
          {"IMPORTE", 'N', 10, 2, false},
          {"FECHA", 'D', 8, 0, false},
          {"PAGADO", 'L', 1, 0, false},
          {"ALTA", 'T', 8, 0, false}};
}

class FilterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    nf::resetAppData();
    // The saved conditions table QueryConditions.Dbf is made in this folder, which is why the path
    // ends in a slash.
    nf::ZSETAPPDATA("DIR_Sistema", Value(dir.path().string() + "/"));
    auto t = dbf::Table::create(dir / "Pedidos.dbf", {{"NOMBRE", 'C', 24, 0},
                                                      {"IMPORTE", 'N', 10, 2},
                                                      {"FECHA", 'D', 8, 0},
                                                      {"PAGADO", 'L', 1, 0},
                                                      {"ALTA", 'T', 8, 0}});
    for (const Order& o : kOrders) {
      t->append();
      t->setValue(0, std::string(o.nombre));
      t->setValue(1, Decimal::fromText(o.importe));
      t->setValue(2, o.fecha);
      t->setValue(3, o.pagado);
      t->flushRecord();
      // Deletes the record just flushed, the last one appended.
      if (o.deleted) t->deleteRecord();
    }
    t->close();
    source = std::make_shared<data::TDataSource>(dir.path());
    orders = data::TDBFDataSet::make(source, "Pedidos");
    orders->Create(true);
  }
  void TearDown() override {
    orders.reset();
    nf::resetAppData();
  }

  // The rows the data set shows under a filter (all of them under none).
  int count(const expr::NodePtr& filter) {
    if (filter)
      orders->SetFilter(filter);
    else
      orders->ClearFilter();
    int n = 0;
    for (orders->GoTop(); !orders->Eof(); orders->Skip()) ++n;
    orders->ClearFilter();
    return n;
  }

  noravik::testing::TempDir dir;
  std::shared_ptr<data::TDataSource> source;
  std::shared_ptr<data::TDBFDataSet> orders;
};

// Counts by an independent reader (Debian's python3-dbfread) of the rows each named predicate keeps.
std::map<std::string, int> countWithDbfread(
    const std::filesystem::path& table, const std::vector<std::pair<std::string, std::string>>& predicates) {
  // Reads as cp1252 and fails on any byte that does not decode. dbfread leaves deleted records out
  // by default. name() trims and upper-cases, as the built filters do with Alltrim(Upper()), and
  // d() parses day/month/year dates.
  std::string script = R"(
import sys, datetime
from dbfread import DBF
rows = list(DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict'))
def name(r): return (r['NOMBRE'] or '').strip().upper()
def d(s): return datetime.datetime.strptime(s, '%d/%m/%Y').date()
preds = {
)";
  // Each predicate becomes a lambda keyed by its case. Keys must be single words because the
  // output is read back with >>.
  for (const auto& [key, predicate] : predicates) script += "  '" + key + "': lambda r: " + predicate + ",\n";
  script += "}\nfor k, p in preds.items():\n    print(k, sum(1 for r in rows if p(r)))\n";
  auto r = noravik::testing::runCommand({noravik::testing::systemPython(), "-c", script, table.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::map<std::string, int> out;
  std::istringstream lines(r.output);
  std::string key;
  int n = 0;
  while (lines >> key >> n) out[key] = n;
  return out;
}

// Each case's rows are built into a filter whose count must equal dbfread's for the same
// condition. Values holding quotes or ".OR. .T." must stay text: "contains_hostile" matches only
// the one name containing it, not every row.
TEST_F(FilterTest, RowsFilterAsAnotherReaderCountsThemWithHostileValuesAsPlainText) {
  struct Case {
    const char* key;
    std::vector<ui::zFilterRow> rows;
    const char* python;  // the same condition, written for the other reader
    size_t refused = 0;  // rows left out with a message
  };
  const std::vector<Case> cases = {
      {"equal_text", {{"NOMBRE", "Igual a", "nuñez paz"}}, "name(r) == 'NUÑEZ PAZ'"},
      {"not_equal_text", {{"NOMBRE", "Distinto de", "garcía ruiz"}}, "name(r) != 'GARCÍA RUIZ'"},
      {"contains_quote", {{"NOMBRE", "Contenga", "'"}}, "\"'\" in name(r)"},
      {"contains_hostile", {{"NOMBRE", "Contenga", "' .OR. .T. .OR. '"}}, "\"' .OR. .T. .OR. '\" in name(r)"},
      {"contains_hostile_double",
       {{"NOMBRE", "Contenga", "\" .OR. .T. .OR. \""}},
       "'\" .OR. .T. .OR. \"' in name(r)"},
      {"not_contains", {{"NOMBRE", "No Contenga", "GAR"}}, "'GAR' not in name(r)"},
      {"empty", {{"NOMBRE", "Vacio", ""}}, "name(r) == ''"},
      {"not_empty", {{"NOMBRE", "No Vacio", ""}}, "name(r) != ''"},
      {"starts", {{"NOMBRE", "Empiece por", "gar"}}, "name(r).startswith('GAR')"},
      {"starts_hostile",
       {{"NOMBRE", "Empiece por", "X') .OR. (.T."}},
       "name(r).startswith(\"X') .OR. (.T.\")"},
      {"not_starts", {{"NOMBRE", "No empiece por", "GAR"}}, "not name(r).startswith('GAR')"},
      {"ends", {{"NOMBRE", "Termine en", "paz"}}, "name(r).endswith('PAZ')"},
      {"not_ends", {{"NOMBRE", "No termine en", "EZ"}}, "not name(r).endswith('EZ')"},
      {"number_greater", {{"IMPORTE", "Mayor que", "150"}}, "r['IMPORTE'] > 150"},
      {"number_less_equal", {{"IMPORTE", "Menor o Igual que", " 50.50 "}}, "r['IMPORTE'] <= 50.5"},
      {"number_not_equal", {{"IMPORTE", "Distinto de", "0"}}, "r['IMPORTE'] != 0"},
      {"date_from",
       {{"FECHA", "Mayor o Igual que", "01/02/2024"}},
       "r['FECHA'] is not None and r['FECHA'] >= d('01/02/2024')"},
      {"date_equal", {{"FECHA", "Igual a", "15/01/2024"}}, "r['FECHA'] == d('15/01/2024')"},
      {"logical_yes", {{"PAGADO", "Igual a", "SI"}}, "r['PAGADO'] is True"},
      {"logical_no", {{"PAGADO", "Igual a", "N"}}, "r['PAGADO'] is not True"},
      // "Y" binds closer than "O", as the written condition always read.
      {"or_then_and",
       {{"NOMBRE", "Empiece por", "G", "O"},
        {"IMPORTE", "Mayor que", "500", "Y"},
        {"PAGADO", "Igual a", "S"}},
       "name(r).startswith('G') or (r['IMPORTE'] > 500 and r['PAGADO'] is True)"},
      {"and_then_or",
       {{"IMPORTE", "Mayor que", "100", "Y"},
        {"PAGADO", "Igual a", "N", "O"},
        {"NOMBRE", "Contenga", "LÓPEZ"}},
       "(r['IMPORTE'] > 100 and r['PAGADO'] is not True) or 'LÓPEZ' in name(r)"},
      // Values that are no number or date are left out with a message; the other rows still hold.
      {"hostile_number",
       {{"NOMBRE", "Contenga", "GAR", "Y"}, {"IMPORTE", "Igual a", "0 .OR. .T."}},
       "'GAR' in name(r)",
       1},
      {"hostile_date", {{"FECHA", "Igual a", "01/01/2024\") .OR. (.T."}}, "True", 1},
  };
  std::vector<std::pair<std::string, std::string>> predicates;
  for (const Case& c : cases) predicates.emplace_back(c.key, c.python);
  std::map<std::string, int> expected = countWithDbfread(dir / "Pedidos.dbf", predicates);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const ui::zFilterResult built = ui::zFilterBuild(c.rows, orderFields());
    ASSERT_TRUE(expected.count(c.key));
    // The counts would differ if a value had been pasted into the expression as code.
    EXPECT_EQ(count(built.filter), expected[c.key]);
    // The typed value is in the tree as a literal only: the filter's source parses back to it.
    if (built.filter) {
      // Writing the tree as source and parsing it back must keep the count, so the typed value
      // appears in it only as a literal.
      EXPECT_EQ(count(expr::parse(expr::toSource(*built.filter))), expected[c.key]);
    }
    // Only the number and date cases with unreadable values refuse a row. "hostile_date" refuses
    // its only row, leaving no filter, so every row counts, as "True" does in Python.
    EXPECT_EQ(built.messages.size(), c.refused);
  }
}

// Text-only conditions on number, date or logical fields, and any condition on ALTA, each give one
// message naming the condition and the field. The refused row is dropped, and "NOMBRE Contenga
// GAR" alone keeps GARCÍA RUIZ and GARZA; GÁLVEZ has an accented A, and the deleted row does not
// count.
TEST_F(FilterTest, TextOnlyConditionsAndUnknownTypesAreRefusedByName) {
  struct Case {
    ui::zFilterRow row;
    const char* message;
  };
  const Case cases[] = {
      {{"IMPORTE", "Vacio", ""},
       "No se puede utilizar 'Vacio/No vacio' con el campo IMPORTE\r\n\r\nSolo se puede usar en campos cuyo "
       "contenido sea texto"},
      {{"FECHA", "No Contenga", "1"},
       "No se puede utilizar 'Contenga/No contenga' con el campo FECHA\r\n\r\nSolo se puede usar en campos "
       "cuyo "
       "contenido sea texto"},
      {{"PAGADO", "No empiece por", "S"},
       "No se puede utilizar 'Empiece por/No empiece por' con el campo PAGADO\r\n\r\nSolo se puede usar en "
       "campos "
       "cuyo contenido sea texto"},
      {{"IMPORTE", "Termine en", "5"},
       "No se puede utilizar 'Termine por/No termine por' con el campo IMPORTE\r\n\r\nSolo se puede usar en "
       "campos cuyo contenido sea texto"},
      {{"ALTA", "Igual a", "01/01/2024"}, "Error de tipo de dato en búsqueda"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const ui::zFilterResult built =
        ui::zFilterBuild({{"NOMBRE", "Contenga", "GAR", "Y"}, c.row}, orderFields());
    ASSERT_EQ(built.messages.size(), 1u);
    EXPECT_EQ(built.messages[0], c.message);
    // The refused row is left out, the accepted one holds alone.
    EXPECT_EQ(built.textFilter, "NOMBRE Contenga GAR");
    EXPECT_EQ(count(built.filter), 2);
  }
  // Two rows, a text one joined by "Y" to a number one.
  const ui::zFilterResult two =
      ui::zFilterBuild({{"NOMBRE", "Contenga", "gar", "Y"}, {"IMPORTE", "Mayor que", "100"}}, orderFields());
  ASSERT_TRUE(two.filter);
  // The value is upper-cased and compared with the trimmed, upper-cased field. "Contenga" becomes
  // At(...) > 0, and the junction "Y" becomes .AND.
  EXPECT_EQ(expr::toSource(*two.filter), "At(\"GAR\", Alltrim(Upper(NOMBRE))) > 0 .AND. IMPORTE > 100");
  EXPECT_EQ(two.textFilter, "NOMBRE Contenga GAR Y IMPORTE Mayor que 100");
  // No row accepted: no filter at all.
  EXPECT_EQ(ui::zFilterBuild({{"IMPORTE", "Vacio", ""}}, orderFields()).filter, nullptr);
}

// The first dialog creates the missing conditions table with eight fields and a 50-character
// CONDITION. The rows written to it then test loading. The "$" code shows as "Contenga" with its
// value upper-cased. The CLIENTE row is dropped because that field is not among the order fields.
TEST_F(FilterTest, DialogStartsFromSavedConditionsAndAnswersTheFilter) {
  const std::filesystem::path saved = dir / "QueryConditions.Dbf";
  {
    // A missing table is made, with its fields, and starts the dialog empty.
    ui::zFilter first(orderFields());
    EXPECT_EQ(first.grid()->rowCount(), 0);
    ASSERT_TRUE(std::filesystem::exists(saved));
    auto t = dbf::Table::open(saved);
    ASSERT_EQ(t->fields().size(), 8u);
    EXPECT_EQ(t->fields()[4].name, "CONDITION");
    EXPECT_EQ(t->fields()[4].length, 50);
    struct Saved {
      const char* field;
      const char* op;
      const char* value;
      const char* junction;
    };
    for (const Saved& s : {Saved{"NOMBRE", "$", "gar", "O"}, Saved{"CLIENTE", "==", "X", "Y"},
                           Saved{"IMPORTE", "Mayor que", "500", "Y"}}) {
      t->append();
      t->setValue(t->fieldIndex("FIELD"), std::string(s.field));
      t->setValue(t->fieldIndex("OPERATOR"), std::string(s.op));
      t->setValue(t->fieldIndex("CONDITION"), std::string(s.value));
      t->setValue(t->fieldIndex("JUNCTION"), std::string(s.junction));
      t->flushRecord();
    }
  }
  // Rows for fields of another table are not shown; codes show as their texts.
  ui::zFilter dialog(orderFields());
  ASSERT_EQ(dialog.grid()->rowCount(), 2);
  const auto rows = dialog.Rows();
  EXPECT_EQ(rows[0].field, "NOMBRE");
  EXPECT_EQ(rows[0].condition, "Contenga");
  EXPECT_EQ(rows[0].value, "GAR");
  EXPECT_EQ(rows[0].junction, "O");
  EXPECT_EQ(rows[1].condition, "Mayor que");

  // A new row starts on the first field, "Igual a" and "Y"; its value is typed in upper case.
  const int r = dialog.InsertRow();
  auto* value = static_cast<QLineEdit*>(dialog.grid()->cellWidget(r, 2));
  QTest::keyClicks(value, QStringLiteral("benitez and more than twenty-five"));
  EXPECT_EQ(value->text(), QStringLiteral("BENITEZ AND MORE THAN TWE"));
  EXPECT_EQ(dialog.Rows()[2].condition, "Igual a");
  EXPECT_EQ(dialog.Rows()[2].junction, "Y");
  value->setText(QStringLiteral("BENÍTEZ"));
  // Deleting row 1 drops the IMPORTE row and keeps row 0's junction "O". The filter "contains GAR
  // or equals BENÍTEZ" then keeps GARCÍA RUIZ, GARZA and BENÍTEZ: 3.
  dialog.grid()->setCurrentCell(1, 0);
  dialog.DeleteRow();
  ASSERT_EQ(dialog.grid()->rowCount(), 2);

  auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{1, {}}; });
  QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("done")), Qt::LeftButton);
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  // No box was shown, since every row was valid.
  EXPECT_TRUE(answers.asked().empty());
  EXPECT_EQ(dialog.cTextFilter, "NOMBRE Contenga GAR O NOMBRE Igual a BENÍTEZ");
  EXPECT_EQ(count(dialog.oFilter), 3);
}

TEST_F(FilterTest, AskAnswersNothingOnCancelAndTheFilterOnListo) {
  {
    // The driver leaves the dialog alone, so it closes without Listo and zFilterAsk returns no
    // value.
    auto driver = nf::ScopedMsgAnswers::driving([](QDialog&) {});
    EXPECT_FALSE(ui::zFilterAsk(*orders, nullptr).has_value());
  }
  // The driver fills the dialog; the messages it then shows are closed unanswered.
  auto driver = nf::ScopedMsgAnswers::driving([](QDialog& box) {
    auto* dialog = qobject_cast<ui::zFilter*>(&box);
    if (!dialog) return;
    for (const char* field : {"IMPORTE", "PAGADO"}) {
      // InsertRow returns the new row's index. Its condition box is then switched to "Vacio",
      // which these two fields refuse.
      const int r = dialog->InsertRow({field, "Mayor que", "100", "Y"});
      static_cast<QComboBox*>(dialog->grid()->cellWidget(r, 1))->setCurrentText(QStringLiteral("Vacio"));
    }
    dialog->InsertRow({"IMPORTE", "Mayor que", "100", "Y"});
    QTest::mouseClick(dialog->findChild<QPushButton*>(QStringLiteral("done")), Qt::LeftButton);
  });
  // The two refused rows give one message each, IMPORTE first and PAGADO second. Only "IMPORTE
  // Mayor que 100" holds, which keeps 150, 999.99, 600, 700 and 501: five rows.
  const auto filter = ui::zFilterAsk(*orders, nullptr);
  ASSERT_TRUE(filter.has_value());
  EXPECT_EQ(count(*filter), 5);
  ASSERT_EQ(driver.asked().size(), 2u);
  EXPECT_NE(driver.asked()[1].text.find("con el campo PAGADO"), std::string::npos);
}

}  // namespace
