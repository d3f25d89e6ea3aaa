/*
 * Drives the sales page, its comment dialog, the document picker and the per-month window the way
 * a user would, through key presses, typed cells and customer keys. The fixture opens the
 * customers table and adds two customers, an active one that retains IVA and a suspended one. It
 * records every user message through the message hook and builds a fresh TestPage for each test.
 * Each test reads its results from the page's edit boxes, the grid and `editor.doc`.
 * SalesDocumentsTest adds four invoices, one of them cancelled, for the picker and the month
 * rebuild.
 */
#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/boxes/answers.h"
#include "foundation/logs/message_hook.h"
#include "foundation/text/dates.h"
#include "gui_app.h"
#include "sales/comentario_dialog.h"
#include "sales/consulta_docs.h"
#include "sales/doc_venta_page.h"
#include "sales/doctos_mes.h"
#include "sales/row_fields.h"
#include "sales_testing.h"

namespace noravik::sales {
namespace {

using core::Decimal;
using core::Value;
using testing::dec;

// The page as a document page wires it: its controls made, the rights and authorisation of the user.
class TestPage : public zDoctoVenta {
 public:
  // Builds the controls at once, then answers each right check from the `rights` set, so a test
  // grants a right by filling the set and calling RefreshStates or pressing a key again.
  explicit TestPage(std::shared_ptr<data::TDBFDataSet> clientes) : zDoctoVenta(std::move(clientes)) {
    CreateForm(true);
    editor.hasRight = [this](int right) { return rights.count(right) > 0; };
    resize(900, 600);
  }
  std::set<int> rights;
};

class SalesWindowsTest : public testing::CompanyTest {
 protected:
  void SetUp() override {
    // The GUI application has to exist before the company fixture and the page, since both may
    // create widgets.
    noravik::testing::guiApp();
    CompanyTest::SetUp();
    clientes = open("Clientes");
    addCustomer("00012", "A", "CONSTRUCTORA DEL NORTE SA DE CV", true);
    addCustomer("00013", "S", "SUSPENDIDO", false);
    // Set before the page is built, so any message raised while it is wired also lands in
    // `messages`.
    foundation::setMessageHook(
        [this](std::string_view, std::string_view text) { messages.push_back(std::string(text)); });
    page = std::make_unique<TestPage>(clientes);
  }
  void TearDown() override {
    // The hook captures this fixture, so it is cleared before the page and the fixture go away.
    foundation::setMessageHook({});
    page.reset();
    CompanyTest::TearDown();
  }
  // Every customer gets the same RFC and city, and only RET_IVA tells the two apart for the
  // retention checks.
  void addCustomer(const char* clave, const char* status, const char* nombre, bool retIva) {
    ASSERT_TRUE(clientes->FastAddNew());
    clientes->FieldPut("CLAVE", std::string(clave));
    clientes->FieldPut("STATUS", std::string(status));
    clientes->FieldPut("NOMBRE", std::string(nombre));
    clientes->FieldPut("RFC", std::string("CNO010101AB1"));
    clientes->FieldPut("CIUDAD", std::string("MONTERREY"));
    clientes->FieldPut("RET_IVA", retIva);
    clientes->FieldPut("RET_IVATAS", Decimal());
    clientes->FastUpdate();
  }
  // A line typed into the grid: a new row, then its cells.
  void typeLine(const char* codigo, const char* cantidad, const char* precio) {
    // BrwPartidasAgrega appends a row and makes it current, so CurrentRow is the row being typed
    // into.
    ASSERT_TRUE(page->BrwPartidasAgrega());
    const int row = page->oBrwPartidas->CurrentRow();
    ASSERT_TRUE(page->BrwPartidasPostEdit(row, SalesLine::kCodigo, Value(std::string(codigo))));
    ASSERT_TRUE(page->BrwPartidasPostEdit(row, SalesLine::kDescripcion, Value(std::string("Servicio"))));
    ASSERT_TRUE(page->BrwPartidasPostEdit(row, SalesLine::kTasaIVA, Value(dec("16"))));
    // Quantity and price come last, after the code and rate, so the line's amounts are computed
    // with its rate already set.
    ASSERT_TRUE(page->BrwPartidasPostEdit(row, SalesLine::kCantidad, Value(dec(cantidad))));
    ASSERT_TRUE(page->BrwPartidasPostEdit(row, SalesLine::kPrecioNeto, Value(dec(precio))));
  }
  void press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(page->oBrwPartidas, static_cast<Qt::Key>(key), mods);
  }
  std::string text(QLineEdit* e) const { return e->text().toStdString(); }
  // Grid rows count from 1 and aPartidas from 0, so row 1 is element 0.
  Decimal cantidad(int row) const {
    return page->editor.doc.aPartidas[static_cast<size_t>(row - 1)].cantidad;
  }

  std::shared_ptr<data::TDBFDataSet> clientes;
  std::unique_ptr<TestPage> page;
  std::vector<std::string> messages;
};

TEST_F(SalesWindowsTest, CustomerKeyIsZeroFilledAndASuspendedCustomerClearsTheBlock) {
  typeLine("84111506", "1", "1000");
  typeLine("84111506", "2", "50");
  page->oCliente->setText("12");
  // The key "12" is zero-filled to the stored "00012" before the lookup.
  EXPECT_EQ(page->ClienteExit(), std::optional<bool>(true));
  EXPECT_EQ(text(page->oCliente), "00012");
  EXPECT_EQ(text(page->oNombre), "CONSTRUCTORA DEL NORTE SA DE CV");
  EXPECT_EQ(text(page->oCiudad), "MONTERREY");
  // Retains IVA at no rate of its own: 10.6667 on every line, its column shown, the totals follow.
  EXPECT_TRUE(page->oRetIVA->isChecked());
  EXPECT_FALSE(page->oBrwPartidas->isColumnHidden(8));
  for (int row = 1; row <= 2; ++row)
    EXPECT_EQ(page->oBrwPartidas->GetValue(9, row), Value(dec("10.6667"))) << row;
  // 117.34 is 106.67 plus 10.67: the retention of 1000 and of 2 x 50, each at 10.6667 percent and
  // each rounded to cents before the sum, whereas 1100 rounded once would give 117.33.
  EXPECT_EQ(text(page->oRetenidoIVA), "117.34");
  EXPECT_EQ(page->windowTitle().toStdString(), ": :CONSTRUCTORA DEL NOR...");

  // The suspended customer gives false, and the page clears the name, RFC and city of the customer
  // chosen before it.
  page->oCliente->setText("13");
  EXPECT_EQ(page->ClienteExit(), std::optional<bool>(false));
  EXPECT_EQ(messages, std::vector<std::string>{"El Cliente se encuentra Suspendido."});
  EXPECT_EQ(text(page->oNombre), "");
  EXPECT_EQ(text(page->oRFC), "");
  EXPECT_EQ(text(page->oCiudad), "");
  EXPECT_TRUE(page->oBrwPartidas->isColumnHidden(8));
  EXPECT_FALSE(page->oBtnGrabar->isEnabled());  // no valid customer
}

TEST_F(SalesWindowsTest, GridKeysChangeTheQuantityAndTheTotalsFollow) {
  page->oCliente->setText("12");
  // The customer is set before any line, so the retention rate applies to the line typed next.
  page->ClienteExit();
  EXPECT_FALSE(page->oBtnGrabar->isEnabled());  // total 0: nothing to save
  typeLine("84111506", "1", "100");
  EXPECT_TRUE(page->oBtnGrabar->isEnabled());
  // 100 plus 16 IVA, less 10.6667 percent of 100 rounded to 10.67.
  EXPECT_EQ(text(page->oTotal), "105.33");  // 100 + 16 - 10.67

  press(Qt::Key_Plus);
  EXPECT_EQ(cantidad(1), dec("2"));
  EXPECT_EQ(text(page->oSubtotal), "200.00");
  // With quantity 2: 200 plus 32, less 21.33 retained, gives 210.67.
  EXPECT_EQ(text(page->oTotal), "210.67");
  press(Qt::Key_F9);
  // Minus never takes the quantity below 1.
  press(Qt::Key_Minus);
  EXPECT_EQ(cantidad(1), dec("1"));  // stops at 1
  press(Qt::Key_F8);
  EXPECT_EQ(cantidad(1), dec("2"));

  // F4 asks for the quantity; Ctrl+G lists the prices with taxes.
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest& r) {
    return r.kind == foundation::MsgKind::Edit ? foundation::MsgAnswer{1, Value(dec("5"))}
                                               : foundation::MsgAnswer{};
  });
  press(Qt::Key_F4);
  EXPECT_EQ(cantidad(1), dec("5"));
  press(Qt::Key_G, Qt::ControlModifier);
  ASSERT_EQ(answers.asked().size(), 2u);
  EXPECT_EQ(answers.asked()[0].title, "Cantidad");
  EXPECT_EQ(answers.asked()[0].text, "Ingrese la Cantidad:");
  EXPECT_EQ(answers.asked()[1].title, "Ventas con Impuestos");
  // The list holds one row per line, and its third column is the price with taxes: 100 x 1.16.
  EXPECT_EQ(answers.asked()[1].value.asArray()[0].asArray()[2], Value(dec("116.00")));

  // F7 changes the price only with the parameter or right 199.
  press(Qt::Key_F7);
  EXPECT_EQ(answers.asked().size(), 2u);
  page->rights = {199};
  press(Qt::Key_F7);
  ASSERT_EQ(answers.asked().size(), 3u);
  EXPECT_EQ(answers.asked()[2].text, "Ingrese el Precio:");
  // The price prompt was answered with 5, so quantity 5 at 5 gives 25.
  EXPECT_EQ(text(page->oSubtotal), "25.00");  // 5 x 5
}

TEST_F(SalesWindowsTest, DeleteActsOnlyOnAnEditableRowAndAfterTheAuthorisationWhenAsked) {
  typeLine("84111506", "1", "100");
  typeLine("84111506", "1", "50");
  // The second line is locked, so Delete on it leaves both lines.
  page->editor.doc.aPartidas[1].editable = false;
  page->oBrwPartidas->GoToRow(2);
  press(Qt::Key_Delete);
  EXPECT_EQ(page->editor.doc.aPartidas.size(), 2u);

  // With this setting on, Delete has to be authorised. The page asks for right 266 while the user
  // holds only 265.
  foundation::ZSETAPPDATA("DEFAULT_PermisoEliminaPartida", true);
  page->rights = {265};
  int asked = 0;
  page->editor.authorise = [&](std::string_view prompt, int right) {
    ++asked;
    EXPECT_EQ(prompt, "Solicite Autorización para Eliminar Partida de Venta");
    EXPECT_EQ(right, 266);
    // Refuses the first request and grants the second, so one press fails and the next deletes.
    return asked > 1;
  };
  page->oBrwPartidas->GoToRow(1);
  press(Qt::Key_Delete);
  EXPECT_EQ(page->editor.doc.aPartidas.size(), 2u);  // refused
  press(Qt::Key_Delete);
  ASSERT_EQ(page->editor.doc.aPartidas.size(), 1u);
  // Only the line of 50 remains.
  EXPECT_EQ(text(page->oSubtotal), "50.00");
}

TEST_F(SalesWindowsTest, CellRulesRefuseAZeroQuantityAndAPriceBelowCost) {
  typeLine("84111506", "2", "100");
  // The refused edit leaves both the document and the grid cell at the old quantity.
  EXPECT_FALSE(page->BrwPartidasPostEdit(1, SalesLine::kCantidad, Value(dec("0"))));
  EXPECT_EQ(cantidad(1), dec("2"));
  EXPECT_EQ(page->oBrwPartidas->GetValue(2, 1), Value(dec("2")));

  page->editor.doc.aPartidas[0].costo = dec("90");
  // A discount of 20 percent on 100 gives 80, under the cost of 90, so the edit is refused and
  // reported. A discount of 5 percent gives 95, which passes.
  EXPECT_FALSE(page->BrwPartidasPostEdit(1, SalesLine::kDescuento, Value(dec("20"))));
  EXPECT_TRUE(page->editor.doc.aPartidas[0].descuento.isZero());
  EXPECT_TRUE(page->BrwPartidasPostEdit(1, SalesLine::kDescuento, Value(dec("5"))));
  // 5 percent of 2 x 100.
  EXPECT_EQ(text(page->oDescuentos), "10.00");
  EXPECT_EQ(messages,
            (std::vector<std::string>{"Especifíque la Cantidad Deseada.",
                                      "Precio de Venta menor al Costo\r\n84111506 - Servicio\r\n"}));

  // A value typed in an open cell is what the commands read.
  page->show();
  page->oBrwPartidas->GoToRow(1);
  // Model column 1 is the quantity column, and model row 0 is grid row 1.
  const QModelIndex qty = page->oBrwPartidas->model()->index(0, 1);
  page->oBrwPartidas->setCurrentIndex(qty);
  page->oBrwPartidas->edit(qty);
  QLineEdit* cell = nullptr;
  // The open editor is picked out by its position inside the quantity cell, because the viewport
  // may hold other line edits.
  for (QLineEdit* e : page->oBrwPartidas->viewport()->findChildren<QLineEdit*>())
    if (e->isVisible() && page->oBrwPartidas->visualRect(qty).contains(e->geometry().center())) cell = e;
  ASSERT_NE(cell, nullptr);
  QApplication::setActiveWindow(page.get());
  cell->setFocus();
  cell->selectAll();
  QTest::keyClicks(cell, "7");
  // The command reads 7 from the open editor and adds one to it, giving 8. Adding one to the
  // stored 2 would give 3.
  page->BrwPartidasSumaCantidad();
  EXPECT_EQ(cantidad(1), dec("8"));
}

TEST_F(SalesWindowsTest, TaxesIncludedSwitchShowsPricesWithTaxesAndKeepsTheTotal) {
  typeLine("84111506", "1", "100");
  // The switch stays disabled until `modiDesglo` is set and the states are refreshed.
  EXPECT_FALSE(page->oCkBIVA->isEnabled());
  page->editor.modiDesglo = true;
  page->RefreshStates();
  ASSERT_TRUE(page->oCkBIVA->isEnabled());
  page->oCkBIVA->setChecked(true);
  // Column 13 shows 116.00, the price with its 16 percent in, while the switch is on, and the
  // total stays 116.00 either way.
  EXPECT_EQ(page->oBrwPartidas->GetValue(13, 1), Value(dec("116.00")));
  EXPECT_EQ(text(page->oTotal), "116.00");
  page->oCkBIVA->setChecked(false);
  EXPECT_EQ(page->oBrwPartidas->GetValue(13, 1), Value(dec("100")));
}

TEST_F(SalesWindowsTest, HeaderDiscountsNeedTheirRightAndRecomputeTheTotals) {
  typeLine("84111506", "1", "100");
  EXPECT_FALSE(page->oDescuento1->isEnabled());
  // Right 176 enables the first header discount.
  page->rights = {176};
  page->RefreshStates();
  ASSERT_TRUE(page->oDescuento1->isEnabled());
  foundation::ZSETAPPDATA("CFD_VersionXML", "");  // header discounts are for documents outside CFDI
  page->oDescuento1->SetNumber(dec("10"));
  // 10 percent of the 100 subtotal gives an amount of 10.00.
  page->DescuentosChange();
  EXPECT_EQ(page->editor.doc.nDescuento1, dec("10"));
  EXPECT_EQ(page->editor.doc.nDescuento1_Importe, dec("10.00"));
}

TEST_F(SalesWindowsTest, TotalsAfterThreeLines) {
  page->oCliente->setText("12");
  page->ClienteExit();
  typeLine("84111506", "1", "1000");
  typeLine("43211500", "2", "249.99");
  typeLine("81112100", "3", "33.33");
  // 1000 + 2 x 249.99 + 3 x 33.33 = 1599.97, and 16 percent of that, 255.9952, rounds to 256.00.
  EXPECT_EQ(text(page->oSubtotal), "1,599.97");
  EXPECT_EQ(text(page->oIVA), "256.00");
  // The screenshot is taken only when this variable names a folder, and the figure checks run
  // either way.
  const char* shots = std::getenv("NORAVIK_SHOTS_DIR");
  if (!shots) return;
  page->show();
  QApplication::processEvents();
  EXPECT_TRUE(page->grab().save(QString::fromUtf8(shots) + QStringLiteral("/pagina_venta_totales.png")));
}

TEST_F(SalesWindowsTest, CommentDialogCountsAcceptsWithEnterOrTabAndCancelsWithEscape) {
  // Return and Tab accept with result 1, and Escape cancels with result 2.
  const struct {
    Qt::Key key;
    int result;
  } cases[] = {{Qt::Key_Return, 1}, {Qt::Key_Tab, 1}, {Qt::Key_Escape, 2}};
  for (const auto& c : cases) {
    // A fresh dialog per key, so each case starts from an empty text and result.
    TPComentario dialog;
    dialog.nMaxLength = 1000;
    dialog.oContador->show();
    QTest::keyClicks(dialog.mmComentario, QString(30, QLatin1Char('x')));
    // The counter shows the typed length over `nMaxLength`.
    EXPECT_EQ(dialog.oContador->text().toStdString(), "30/1000");
    QTest::keyClick(dialog.mmComentario, c.key);
    EXPECT_EQ(dialog.result(), c.result) << c.key;
    EXPECT_EQ(dialog.mmComentario->toPlainText().size(), 30);  // no line break was typed
  }
  // The comment column's button takes the dialog's text into the line.
  typeLine("84111506", "1", "100");
  // The hook stands in for the dialog and returns the text it would have given.
  page->OnComentario = [](const std::string&) { return std::optional<std::string>("Entrega en obra"); };
  page->BrwPartidasBtnComentarioClick();
  EXPECT_EQ(page->editor.doc.aPartidas[0].comentario, "Entrega en obra");
}

// Invoices of customers 00012 and 00013.
class SalesDocumentsTest : public SalesWindowsTest {
 protected:
  // Invoice 00002 belongs to the suspended customer, and 00003 has status C; the other two belong
  // to 00012.
  void SetUp() override {
    SalesWindowsTest::SetUp();
    facturas = open("Facturas");
    addInvoice("A", "00001", "00012", "A", "C", {2026, 3, 2}, "100");
    addInvoice("A", "00002", "00013", "A", "C", {2026, 3, 5}, "70");
    addInvoice("A", "00003", "00012", "C", "R", {2026, 3, 9}, "999");  // cancelled
    addInvoice("A", "00004", "00012", "A", "R", {2026, 3, 20}, "250");
  }
  void addInvoice(const char* serie, const char* folio, const char* cliente, const char* status,
                  const char* condicion, core::Date fecha, const char* total) {
    ASSERT_TRUE(facturas->FastAddNew());
    facturas->FieldPut("SERIE", std::string(serie));
    facturas->FieldPut("FOLIO", std::string(folio));
    facturas->FieldPut("CLIENTE", std::string(cliente));
    facturas->FieldPut("STATUS", std::string(status));
    facturas->FieldPut("CONDICION", std::string(condicion));
    facturas->FieldPut("FECHA", fecha);
    facturas->FieldPut("TOTAL", dec(total));
    facturas->FastUpdate();
  }
  std::shared_ptr<data::TDBFDataSet> facturas;
};

TEST_F(SalesDocumentsTest, PickerListsEveryDocumentAndGivesTheDataSetBackAsItCame) {
  // The data set arrives ordered by Cliente, scoped to 00013 and at its top, so the checks after
  // the picker can tell that all three were put back.
  facturas->OrdSetFocus("Cliente");
  facturas->SetScope(Value(std::string("00013")), Value(std::string("00013")));
  facturas->GoTop();
  // An empty scope lists all four invoices, the cancelled one included, and "00012" lists that
  // customer's three.
  for (const std::string scope : {"", "00012"}) {
    TConsultaDocs picker;
    picker.oDataSet = facturas;
    picker.oDBFClientes = clientes;
    picker.cDataSetScope = scope;
    picker.New();
    EXPECT_EQ(picker.windowTitle(), QStringLiteral("Consulta de Documentos"));  // a caption, not its class
    int shown = 0;
    for (facturas->GoTop(); !facturas->Eof(); facturas->Skip()) ++shown;
    facturas->GoTop();
    if (scope.empty()) {
      EXPECT_EQ(shown, 4);
      // NOMCLIENTE joins the key in brackets with the customer's name, and CCONDICION spells out
      // the condition.
      EXPECT_EQ(facturas->FieldGet("NOMCLIENTE").asText(), "(00012)CONSTRUCTORA DEL NORTE SA DE CV");
      EXPECT_EQ(facturas->FieldGet("CCONDICION").asText(), "Contado");
    } else {
      EXPECT_EQ(shown, 3);
    }
    // Closing the picker gives back the order, the scope of 00013 and the record the data set had
    // before it.
    picker.done(0);
    EXPECT_EQ(facturas->OrdSetFocus(), "Cliente");
    EXPECT_EQ(textField(*facturas, "CLIENTE"), "00013");
    int left = 0;
    for (facturas->GoTop(); !facturas->Eof(); facturas->Skip()) ++left;
    EXPECT_EQ(left, 1);
  }
}

TEST_F(SalesDocumentsTest, F9RebuildsTheMonthsFromActiveInvoicesOnly) {
  auto meses = open("CliexMes");
  // A figure of 5000 for March that no invoice supports; CONTADO ending at 100 shows it was
  // cleared.
  ASSERT_TRUE(meses->FastAddNew());  // a stale figure the rebuild must clear
  meses->FieldPut("CLAVE", std::string("00012"));
  meses->FieldPut("MES", core::Date(2026, 3, 1));
  meses->FieldPut("CONTADO", dec("5000"));
  meses->FastUpdate();
  // The customer record is made current, because the posting adds to ANUAL on whatever record
  // `clientes` is on.
  clientes->OrdSetFocus("Clave");
  ASSERT_TRUE(clientes->Seek(Value(std::string("00012"))));

  std::vector<std::string> posted;
  TDoctosxMes window;
  window.oDataSet = meses;
  window.oDBFProCli = clientes;
  window.oDBFFacturas = facturas;
  window.cClave = "00012";
  window.cNombre = "CONSTRUCTORA DEL NORTE SA DE CV";
  // The customers folder's posting: the month row of the date, its column by the condition.
  window.PROVCLIEXCV = [&](data::TDBFDataSet& m, data::TDBFDataSet& c, const std::string& clave,
                           const Decimal& total, const std::string& condicion, const core::Date& fecha,
                           bool) {
    posted.push_back(foundation::ZDTOSTR(fecha, "dd/MM/yyyy"));
    const core::Date mes(fecha.year(), fecha.month(), 1);
    // Both posted invoices fall in March, so the first row, when there is one, is the March row.
    m.GoTop();
    if (m.Eof()) {
      m.AddNew();
      m.FieldPut("CLAVE", clave);
      m.FieldPut("MES", mes);
    } else {
      m.Edit();
    }
    const char* field = condicion == "R" ? "CREDITO" : "CONTADO";
    m.FieldPut(field, numberField(m, field) + total);
    m.Update(true);
    c.Edit();
    c.FieldPut("ANUAL", numberField(c, "ANUAL") + total);
    c.Update(true);
  };
  window.New();
  // Before the rebuild the grid shows only the stale row.
  EXPECT_EQ(window.oDBBrowse1->model()->rowCount(), 1);
  QTest::keyClick(window.oDBBrowse1, Qt::Key_F9);
  // Only 00001 and 00004 are posted: 00002 belongs to another customer, and 00003 is cancelled.
  EXPECT_EQ(posted, (std::vector<std::string>{"02/03/2026", "20/03/2026"}));
  meses->GoTop();
  EXPECT_EQ(numberField(*meses, "CONTADO"), dec("100"));
  EXPECT_EQ(numberField(*meses, "CREDITO"), dec("250"));
  EXPECT_EQ(meses->FieldGet("CMES").asText(), "Mar-2026");
  // 100 in cash plus 250 on credit.
  EXPECT_EQ(numberField(*clientes, "ANUAL"), dec("350"));
  window.End();
}

}  // namespace
}  // namespace noravik::sales
