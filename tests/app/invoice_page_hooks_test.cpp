// The invoice register and its editor page as the program assembles them (`registerProgramWindows`),
// opened from the main window and typed offscreen as a clerk types: the customer pick-list on F3, the
// quick new customer on F5, the customer's data ("Datos"), deleting a line with a supervisor's
// authorisation, and leaving the program over an invoice that was not saved.
#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>
#include <QTest>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/program.h"
#include "catalogs/customer_windows.h"
#include "catalogs/nuevo_directo.h"
#include "catalogs/small_catalog_windows.h"
#include "data/row_fields.h"
#include "documents/substitute_picker.h"
#include "foundation/boxes/answers.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/working_date.h"
#include "gui_app.h"
#include "invoice_editor_fixture.h"
#include "invoices/factura_page.h"
#include "invoices/facturas_register.h"
#include "question_answers.h"
#include "sales/doc_venta_page.h"
#include "shell/companies.h"
#include "shell/kvo_principal.h"
#include "shell/rights_tree.h"
#include "shell/user_authorize.h"
#include "shell/user_session.h"
#include "ui/tform.h"
#include "ui/user_rights.h"
#include "ui/window_registry.h"
#include "user_fixture.h"

namespace noravik::app {
namespace {

using core::Value;
using sales::SalesLine;

// The clerk: a cashier who holds the right to delete lines, which the settings make ask for a
// supervisor, and the rights he is given.
class Clerk : public ui::UserRights {
 public:
  // The default set holds only 265. A set passed in replaces it rather than adding to it, so the
  // price test passes {265, 199} to keep 265 while granting 199.
  explicit Clerk(std::set<int> rights = {265}) : rights_(std::move(rights)) {}
  std::string userName() const override { return "CAJERO"; }
  int level() const override { return 2; }
  bool isSupervisor() const override { return false; }
  // A right counts as held only when it is in the set. With the default set, itemEnabled(199) is
  // false; once a Clerk built with {265, 199} is installed, it is true.
  bool itemEnabled(int right) const override { return rights_.count(right) > 0; }

 private:
  std::set<int> rights_;
};

// The time of the day the clerk starts: a minute before midnight.
const core::Timestamp kLateEvening(2026, 12, 15, 23, 59, 0);

// Builds on the invoice-editor fixture. The clock members are made first, then SetUp fills the
// tables and users, registers the program's windows, opens the invoice register from the main
// window and starts one new invoice page. TearDown undoes the installed rights, session and hooks
// before the base fixture tears down.
class InvoicePageHooks : public invoices::testing::InvoiceEditorTest {
 protected:
  // The session's clock, running before anything of the company is made.
  core::FixedClock clock{kLateEvening};
  // Members are made in declaration order, so `clock` exists before `useClock` takes it. Both
  // exist before SetUp, so everything the company creates sees 15 Dec 2026 23:59.
  core::ScopedClock useClock{clock};

  void SetUp() override {
    noravik::testing::guiApp();
    InvoiceEditorTest::SetUp();
    foundation::ZSETAPPDATA("CONFIG_FacturaGrabarTimbrar", false);
    // The invoice test that refuses customers checks that this series A counter is still 000041
    // after its failed saves.
    folios("A", "000041");
    // Tests type "12" for this customer. Customer 00020 carries the name, RFC and colonia that the
    // F3 test reads back from the page.
    addCliente({.clave = "00012"});
    addCliente({.clave = "00020", .rfc = "FLO010101AB1", .nombre = "FERRETERIA LOPEZ", .colonia = "OBRERA"});
    foundation::APPDATA().openTables.push_back(facturas);
    // The leaving test checks that this flag survives a No and is false after a yes.
    foundation::ZSETAPPDATA("lConected", true);
    // SUPERVISOR holds 266 with password clave1, and VENDEDOR holds nothing with clave2. The
    // deletion test's three cases depend on exactly these users.
    users.addUser("SUPERVISOR", 5, {266}, "clave1");
    users.addUser("VENDEDOR", 2, {}, "clave2");
    shell::UserSession::install(&session);
    // Installed globally; TearDown installs nullptr for both the rights and the session, so no
    // test leaks them into the next.
    ui::installUserRights(std::make_shared<Clerk>());

    registerProgramWindows(registry, {companies, session});
    main = std::make_unique<shell::KvoPrincipal>(registry, session);
    // The register is opened through the main window, as the menu would open it, so `main` owns
    // its sub-window.
    register_ = qobject_cast<invoices::TFacturas*>(main->Launch("TFacturas"));
    ASSERT_TRUE(register_);
    register_->DocNew();  // "Nuevo"
    QTabWidget* folder = register_->folder();
    // DocNew adds the new invoice as the folder's last tab, so the last widget is the page to type
    // on.
    page = qobject_cast<invoices::TFactura*>(folder->widget(folder->count() - 1));
    ASSERT_TRUE(page);
  }
  void TearDown() override {
    main.reset();
    // Flushes widgets queued for deferred deletion after `main` goes. They are gone before the
    // page factory, the hooks, the rights and the session are cleared below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    invoices::setInvoicePageFactory({});
    sales::setSalesPageHook({});
    ui::installUserRights(nullptr);
    shell::UserSession::install(nullptr);
    InvoiceEditorTest::TearDown();
  }

  // Each call opens a fresh row past the last line, then posts code, quantity and price in that
  // order. A failed ASSERT inside this void helper only returns from the helper; the calling test
  // keeps running.
  void typeLine(const char* clave, const char* cantidad, const char* precio) {
    ASSERT_TRUE(page->BrwPartidasPastEof());
    const int row = page->oBrwPartidas->CurrentRow();
    ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kCodigo, Value(std::string(clave))));
    ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kCantidad, Value(invoices::testing::dec(cantidad))));
    ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kPrecioNeto, Value(invoices::testing::dec(precio))));
  }

  shell::testing::UsersFolder users;
  // Built from `users.files`, so `users` must stay declared above it.
  shell::UserSession session{users.files};
  shell::Companies companies{shell::CompanyContext{}};
  ui::WindowRegistry registry;
  std::unique_ptr<shell::KvoPrincipal> main;
  // QPointer turns null when the window is deleted, which lets the leaving test check that No
  // keeps the register and page alive.
  QPointer<invoices::TFacturas> register_;
  QPointer<invoices::TFactura> page;
  // Records every question asked and answers No until a test sets `answer` to true, as the leaving
  // test does.
  noravik::testing::ScopedQuestions questions;
};

// Relation "04" on the invoice page: its "C.F.D.i." lists the customer's stamped invoices that the new
// one may substitute (cancelled, being cancelled, or in force and about to be cancelled), the newest
// first, each with folio, date, total, UUID and status; neither another customer's nor one never
// stamped. The one picked becomes the related UUID.
TEST_F(InvoicePageHooks, RelationFourListsTheCustomersStampedInvoicesToSubstitute) {
  // For example, uuid("000030") gives CCCCCCCC-0000-4000-8000-000000000030, so each folio has its
  // own UUID.
  const auto uuid = [](const char* folio) { return "CCCCCCCC-0000-4000-8000-000000" + std::string(folio); };
  addFactura({.folio = "000030", .cliente = "00012", .status = "C", .uuid = uuid("000030"),
              .fecha = core::Date(2026, 12, 1)});
  addFactura({.folio = "000031", .cliente = "00012", .saldo = "250", .uuid = uuid("000031"),
              .fecha = core::Date(2026, 12, 10)});
  addFactura({.folio = "000032", .cliente = "00012", .status = "S", .uuid = uuid("000032"),
              .fecha = core::Date(2026, 12, 5)});
  // With no uuid this invoice was never stamped, and it must not be listed even though it is the
  // customer's newest by date.
  addFactura({.folio = "000033", .cliente = "00012", .fecha = core::Date(2026, 12, 11)});  // never stamped
  // This one is stamped and dated newest of all, but it belongs to customer 00020, so it stays out
  // of the list.
  addFactura({.folio = "000034", .cliente = "00020", .uuid = uuid("000034"), .fecha = core::Date(2026, 12, 12)});
  page->oCliente->setText(QStringLiteral("12"));
  page->ClienteExit();
  int cuatro = -1;
  // Stops at the first item whose text starts with "04", whatever its index.
  for (int i = 0; i < page->oTipoRelacion->count() && cuatro < 0; ++i)
    if (page->oTipoRelacion->itemText(i).startsWith(QStringLiteral("04"))) cuatro = i;
  ASSERT_GE(cuatro, 0) << "relation 04 among the SAT's relation types";
  page->oTipoRelacion->setCurrentIndex(cuatro);
  ASSERT_TRUE(page->oBtnRelacionado->isEnabled());

  std::vector<std::string> listed;
  // Queued before the click, so it runs once the picker's modal loop is spinning. Any other modal
  // is closed instead, so the test cannot hang on it.
  QTimer::singleShot(0, [&listed] {
    QWidget* modal = QApplication::activeModalWidget();
    auto* picker = qobject_cast<documents::TEligeSustituto*>(modal);
    if (!picker) {
      if (modal) modal->close();
      return;
    }
    for (int r = 0; r < picker->oLista->rowCount(); ++r) {
      QStringList cells;
      // Column 0 is skipped; cells 1 onwards are trimmed and joined with '|'.
      for (int c = 1; c < picker->oLista->columnCount(); ++c) cells << picker->oLista->item(r, c)->text().trimmed();
      listed.push_back(cells.join(QLatin1Char('|')).toStdString());
    }
    // Row 1 is the second listed entry, 000032, which is why the related UUID below ends in
    // 000032.
    picker->oLista->selectRow(1);
    picker->accept();
  });
  page->oBtnRelacionado->click();
  // Ordered newest first by date: 10 Dec, 5 Dec, 1 Dec. A status of S reads "En cancelación", C
  // reads "Cancelado", and none reads "Vigente". Folio 000031's total shows 250.00, while the
  // other two show 100.00.
  EXPECT_EQ(listed, (std::vector<std::string>{"000031|10/12/2026|250.00|" + uuid("000031") + "|Vigente",
                                              "000032|05/12/2026|100.00|" + uuid("000032") + "|En cancelación",
                                              "000030|01/12/2026|100.00|" + uuid("000030") + "|Cancelado"}));
  EXPECT_EQ(page->oFolioRelacionado->text().toStdString(), uuid("000032"));
}

TEST_F(InvoicePageHooks, F3PicksTheCustomerF5CreatesOneAndDatosShowsTheAddress) {
  // F3 on the key: the pick-list; the clerk types the key and confirms with Enter.
  std::vector<QString> titles;
  {
    // Sees every dialog that opens while in scope. Only the pick-list is typed into, and every
    // title is kept, so the check below also proves that no other box appeared.
    auto driver = foundation::ScopedMsgAnswers::driving([&](QDialog& box) {
      titles.push_back(box.windowTitle());
      auto* pick = qobject_cast<catalogs::TQClientes*>(&box);
      if (!pick) return;
      QTest::keyClicks(pick->oDBBrowse1, QStringLiteral("00020"));
      QTest::keyClick(pick->oDBBrowse1, Qt::Key_Return);
    });
    page->oCliente->setFocus();
    QTest::keyClick(page->oCliente, Qt::Key_F3);
  }
  ASSERT_EQ(titles, std::vector<QString>{QStringLiteral("Consulta de Clientes")});
  EXPECT_EQ(page->oCliente->text(), QStringLiteral("00020"));
  EXPECT_EQ(page->oNombre->text(), QStringLiteral("FERRETERIA LOPEZ"));
  EXPECT_EQ(page->oRFC->text(), QStringLiteral("FLO010101AB1"));
  EXPECT_EQ(page->oColonia->text(), QStringLiteral("OBRERA"));

  // "Datos": the chosen customer's address, read only.
  QString calle, colonia;
  {
    // Returns 2 for any form, whether or not it is the address view.
    ui::ScopedFormDriver driver([&](ui::TForm& form) {
      auto* view = qobject_cast<catalogs::TClienteDatos*>(&form);
      if (!view) return 2;
      calle = view->oCalle->text();
      colonia = view->oColonia->text();
      return 2;
    });
    page->oBtnDatos->click();
  }
  // The street was not given to addCliente for 00020, so it comes from that helper's defaults.
  EXPECT_EQ(calle, QStringLiteral("AV. JUAREZ"));
  EXPECT_EQ(colonia, QStringLiteral("OBRERA"));

  // F5: the quick new customer, saved and put on the page; cancelling it changes nothing.
  const uint32_t before = clientes->RecCount();
  {
    // Every form returns 2, which the test's own comment calls cancelling, so the page keeps
    // customer 00020.
    ui::ScopedFormDriver driver([](ui::TForm&) { return 2; });
    QTest::keyClick(page->oCliente, Qt::Key_F5);
  }
  EXPECT_EQ(page->oCliente->text(), QStringLiteral("00020"));
  {
    ui::ScopedFormDriver driver([](ui::TForm& form) {
      auto* quick = qobject_cast<catalogs::TNuevoDirecto*>(&form);
      if (!quick) return 2;
      quick->oNombre->setText(QStringLiteral("TALLER DEL SUR"));
      quick->oRFC->setText(QStringLiteral("TSU020202CD2"));
      quick->Grabar();
      // The quick form's own result is passed back, so the page acts on whatever Grabar decided.
      return quick->result();
    });
    QTest::keyClick(page->oCliente, Qt::Key_F5);
  }
  ASSERT_EQ(clientes->RecCount(), before + 1);
  // The check assumes the customer just saved is the last record.
  clientes->GoBottom();
  const std::string nueva = data::textField(*clientes, "CLAVE");
  EXPECT_EQ(data::textField(*clientes, "NOMBRE"), "TALLER DEL SUR");
  EXPECT_EQ(page->oCliente->text().toStdString(), nueva);
  EXPECT_EQ(page->oNombre->text(), QStringLiteral("TALLER DEL SUR"));
  EXPECT_EQ(page->oRFC->text(), QStringLiteral("TSU020202CD2"));
}

TEST_F(InvoicePageHooks, F3OnTheQuantityCopiesALineInvoicedBeforeAndTheStudentsAreTheTutors) {
  auto lines = open("FactPar");
  ASSERT_TRUE(lines->AddNew());
  lines->FieldPut("SERIE", std::string("A"));
  lines->FieldPut("FOLIO", std::string("000007"));
  lines->FieldPut("UNIMEDCVE", std::string("E48"));
  lines->FieldPut("UNIMEDIDA", std::string("Unidad de servicio"));
  lines->FieldPut("DESCRIP", std::string("MANTENIMIENTO DE EQUIPO"));
  lines->FieldPut("PRECIO", invoices::testing::dec("350"));
  lines->FieldPut("IVA", invoices::testing::dec("16"));
  // Stored as the fraction 0.03 but shown on the line as 3, while IVA is stored as 16 and stays
  // 16.
  lines->FieldPut("ISH", invoices::testing::dec("0.03"));
  ASSERT_TRUE(lines->Update(true));
  auto alumnos = open("Alumnos");
  // Two pupils share the tutor RFC CNO010101AB1 and one has FLO010101AB1. The count of 2 below
  // therefore holds only if customer 00012 carries CNO010101AB1.
  for (const auto& [curp, tutor] :
       {std::pair{"GOMJ100101HJCMRN01", "CNO010101AB1"}, std::pair{"GOMA120202MJCMRN02", "CNO010101AB1"},
        std::pair{"PERL110303HJCRRS03", "FLO010101AB1"}}) {
    ASSERT_TRUE(alumnos->AddNew());
    alumnos->FieldPut("CURP", std::string(curp));
    alumnos->FieldPut("RFCTUTOR", std::string(tutor));
    ASSERT_TRUE(alumnos->Update(true));
  }
  page->oCliente->setText(QStringLiteral("12"));
  page->ClienteExit();
  typeLine("84111506", "2", "100");

  // F3 on the quantity cell: the pick-list of lines invoiced before.
  std::vector<QString> titles;
  {
    auto driver = foundation::ScopedMsgAnswers::driving([&](QDialog& box) {
      titles.push_back(box.windowTitle());
      if (auto* pick = qobject_cast<catalogs::TQConceptos*>(&box)) pick->Confirm();
    });
    page->oBrwPartidas->setFocus();
    page->oBrwPartidas->GoToRow(1);
    // Finds the grid column bound to the quantity and puts the cursor there in model row 0, the
    // same first line that GoToRow(1) selected.
    for (int c = 0; c < page->oBrwPartidas->model()->columnCount(); ++c)
      if (page->oBrwPartidas->Columns()[static_cast<size_t>(c)].nIndex == SalesLine::kCantidad)
        page->oBrwPartidas->setCurrentIndex(page->oBrwPartidas->model()->index(0, c));
    QTest::keyClick(page->oBrwPartidas, Qt::Key_F3);
  }
  ASSERT_EQ(titles, std::vector<QString>{QStringLiteral("Consulta de Conceptos")});
  const SalesLine& l = page->doc().aPartidas.front();
  EXPECT_EQ(l.descripcion, "MANTENIMIENTO DE EQUIPO");
  EXPECT_EQ(l.unidad, "E48");
  EXPECT_EQ(l.claveUnidad, "E48");
  EXPECT_EQ(l.precio, invoices::testing::dec("350"));
  EXPECT_EQ(l.tasaIVA, invoices::testing::dec("16"));
  EXPECT_EQ(l.tasaISH, invoices::testing::dec("3"));
  // Copying a line from the pick-list keeps the quantity the clerk typed, 2, rather than taking
  // one from the copied line.
  EXPECT_EQ(l.cantidad, invoices::testing::dec("2"));  // what was typed stays

  // An education invoice: the student button lists the pupils of the customer's RFC.
  page->oSubtipo->setCurrentIndex(6);
  // Called by hand after the index change. The assert that follows guards that index 6 still gives
  // document kind "E".
  page->ComboBox1Change();
  ASSERT_EQ(page->cDoctoCFD, "E");
  uint64_t listed = 0;
  {
    auto driver = foundation::ScopedMsgAnswers::driving([&](QDialog& box) {
      auto* pick = qobject_cast<catalogs::TQAlumnos*>(&box);
      if (!pick) return;
      // This counts all rows of the pick-list's model, so only the customer's two pupils may be in
      // it.
      listed = pick->oDBBrowse1->browseModel()->totalRows();
      pick->Confirm();
    });
    page->oBrwPartidas->GoToRow(1);
    page->BrwPartidasColumn15BtnClick();
  }
  EXPECT_EQ(listed, 2u);
  // One of the customer's two pupils, never the other tutor's.
  EXPECT_EQ(page->doc().aPartidas.front().alumno.substr(0, 3), "GOM");
}

TEST_F(InvoicePageHooks, DeletingALineTakesASupervisorWhoHoldsTheRight) {
  // With this setting on, every deletion first opens the authorization box checked below.
  foundation::ZSETAPPDATA("DEFAULT_PermisoEliminaPartida", true);
  page->oCliente->setText(QStringLiteral("12"));
  page->ClienteExit();
  typeLine("84111506", "1", "100");
  typeLine("10101500", "2", "50");
  struct Case {
    const char* user;
    const char* password;
    size_t linesLeft;
  } cases[] = {
      {"VENDEDOR", "clave2", 2},    // no right 266
      {"SUPERVISOR", "clave1", 1},  // approved: the first line goes
      {"SUPERVISOR", "mala", 1},    // a wrong password
  };
  // The cases run in order and share one page. The supervisor's approval removes the first line,
  // and the wrong password then leaves the remaining line in place.
  for (const Case& c : cases) {
    std::vector<QString> titles;
    {
      auto driver = foundation::ScopedMsgAnswers::driving([&](QDialog& box) {
        titles.push_back(box.windowTitle());
        auto* authorization = qobject_cast<shell::TAuthorization*>(&box);
        if (!authorization) return;
        authorization->oNameUser->setText(QString::fromLatin1(c.user));
        authorization->oPassword->setText(QString::fromLatin1(c.password));
        authorization->oBtnOk->click();
      });
      // Each round targets the current first line, so the approved round removes 84111506 and
      // leaves 10101500.
      page->oBrwPartidas->GoToRow(1);
      page->BrwPartidasEliminar();
    }
    // Only the first box is checked, since a refusal may open another box after the authorization.
    ASSERT_FALSE(titles.empty()) << c.user;
    EXPECT_EQ(titles.front(), QStringLiteral("Solicite Autorización para Eliminar Partida de Venta"));
    EXPECT_EQ(page->doc().aPartidas.size(), c.linesLeft) << c.user << " " << c.password;
  }
  EXPECT_EQ(page->doc().aPartidas.front().codigo, "10101500");
}

TEST_F(InvoicePageHooks, LeavingTheProgramOverAnUnsavedInvoiceAsksAndNoKeepsEverythingOpen) {
  page->oCliente->setText(QStringLiteral("12"));
  page->ClienteExit();
  typeLine("84111506", "1", "100");

  // The question is answered No, so Salir returns false after asking exactly once, and nothing
  // closes or disconnects.
  EXPECT_FALSE(main->Salir());
  EXPECT_EQ(questions.asked, std::vector<std::string>{"¿ Desea Abandonar el Documento Actual ?"});
  ASSERT_TRUE(page);
  ASSERT_TRUE(register_);
  EXPECT_EQ(main->oMdi->subWindowList().size(), 1);
  EXPECT_TRUE(foundation::appdataGet<bool>("lConected", false));

  // The main window's close box asks the same.
  EXPECT_FALSE(main->close());
  EXPECT_EQ(questions.asked.size(), 2u);
  EXPECT_EQ(main->oMdi->subWindowList().size(), 1);

  questions.answer = true;
  // Answered yes, the program closes every sub-window and clears the connection flag.
  EXPECT_TRUE(main->Salir());
  EXPECT_EQ(questions.asked.size(), 3u);
  EXPECT_TRUE(main->oMdi->subWindowList().isEmpty());
  EXPECT_FALSE(foundation::appdataGet<bool>("lConected", true));
}

TEST_F(InvoicePageHooks, AnInvoiceSavedAfterMidnightCarriesTheDateOfTheSave) {
  // Opened a minute before midnight, saved two minutes later.
  EXPECT_EQ(page->oFecha->date(), QDate(2026, 12, 15));
  page->oCliente->setText(QStringLiteral("12"));
  page->ClienteExit();
  typeLine("84111506", "1", "100");
  // The clock moves two minutes past midnight between opening and saving. The saved FECHA and the
  // working date both follow the clock to the 16th.
  clock.set(core::Timestamp(2026, 12, 16, 0, 1, 0));
  page->BtnGrabarClick();
  facturas->GoTop();
  ASSERT_FALSE(facturas->Eof());
  EXPECT_EQ(facturas->FieldGet("FECHA").asDate(), core::Date(2026, 12, 16));
  EXPECT_EQ(foundation::appdataGet<core::Date>("dFechadeTrabajo", {}), core::Date(2026, 12, 16));

  // A working date the user chose stays past midnight.
  foundation::ZSETAPPDATA("dFechadeTrabajo", core::Date(2026, 12, 10));
  clock.set(core::Timestamp(2026, 12, 17, 0, 1, 0));
  // A date set explicitly is kept even when the clock reaches the 17th.
  EXPECT_EQ(foundation::workingDate(), core::Date(2026, 12, 10));
}

// A customer the SAT would refuse on the invoice (no name, no regime, a regime it does not have) is
// named when the invoice is saved, and the invoice takes no folio: the clerk corrects the customer
// and saves again.
TEST_F(InvoicePageHooks, AnInvoiceWhoseCustomerCannotBeStampedTakesNoFolio) {
  electronicInvoiceSettings();
  std::vector<std::string> said;
  // The hook is global and captures `said` by reference, so it is cleared again at the end of the
  // test.
  foundation::setMessageHook([&](std::string_view, std::string_view text) { said.emplace_back(text); });
  const struct {
    const char* clave;
    const char* nombre;
    const char* regimen;
    const char* refusal;
  } cases[] = {
      {"00031", "", "601", "Dato Nombre No debe estar Vacío."},
      {"00032", "SIN REGIMEN SA DE CV", "", "Dato Régimen Fiscal No debe estar Vacío."},
      {"00033", "REGIMEN INVENTADO SA", "999", "El régimen fiscal \"999\" no está en el catálogo del SAT."},
  };
  for (const auto& c : cases) {
    addCliente({.clave = c.clave, .nombre = c.nombre});
    // The customer is added first and its REGFISCAL set afterwards in a fast edit. Customer 00031,
    // for example, gets an empty name and regime 601.
    ASSERT_TRUE(clientes->FastEdit());
    clientes->FieldPut("REGFISCAL", std::string(c.regimen));
    clientes->FastUpdate();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.clave);
    said.clear();
    page->oCliente->setText(QString::fromLatin1(c.clave));
    page->ClienteExit();
    // The page is reused across cases, so its single line is typed only once.
    if (page->doc().aPartidas.empty()) typeLine("84111506", "1", "100");
    // Cleared again after ClienteExit, so only what the save says is compared.
    said.clear();
    page->BtnGrabarClick();
    ASSERT_FALSE(said.empty());
    EXPECT_EQ(said.back(), std::string(c.refusal) + "\r\nCorrija y Reintente.");
    facturas->GoTop();
    // An empty table after each save means no invoice was written.
    EXPECT_TRUE(facturas->Eof());
    ASSERT_TRUE(page);
  }
  auto params = open("Params");
  params->GoTop();
  // The folio counter set in SetUp has not moved, so none of the refused saves consumed a folio.
  EXPECT_EQ(data::textField(*params, "FOLFACTURA"), "000041");
  foundation::setMessageHook({});
}

TEST_F(InvoicePageHooks, TypingOverALinesPriceTakesThePriceRightAndSaysSoWhenItIsMissing) {
  std::vector<std::string> said;
  foundation::setMessageHook([&](std::string_view, std::string_view text) { said.emplace_back(text); });
  // Prices are not free for every user in these parameters.
  auto params = open("Params");
  params->GoTop();
  ASSERT_TRUE(params->Edit());
  params->FieldPut("MODIPRECIO", false);
  ASSERT_TRUE(params->Update(true));
  // The page from SetUp was made before MODIPRECIO changed, so a fresh page is opened and used
  // instead.
  register_->DocNew();
  QTabWidget* folder = register_->folder();
  page = qobject_cast<invoices::TFactura*>(folder->widget(folder->count() - 1));
  ASSERT_TRUE(page);
  page->oCliente->setText(QStringLiteral("12"));
  page->ClienteExit();
  // The line had no price yet, so 100 is accepted even without right 199.
  typeLine("84111506", "1", "100");  // a line without a price takes the one typed
  const int row = page->oBrwPartidas->CurrentRow();
  const std::string missing = "Falta el derecho \"Cambiar Precios en documentos de Ventas\" (199).";

  // Without right 199, both typing over the price and the F7 change are refused. The price stays
  // 100, and each refusal says once which right is missing.
  EXPECT_FALSE(page->PartidaPostEdit(row, SalesLine::kPrecioNeto, Value(invoices::testing::dec("80"))));
  EXPECT_EQ(page->doc().aPartidas.back().precioNeto, invoices::testing::dec("100"));
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(missing), std::string::npos) << said[0];
  EXPECT_FALSE(page->BrwPartidasCambiaPrecio());  // F7
  ASSERT_EQ(said.size(), 2u);
  EXPECT_NE(said[1].find(missing), std::string::npos) << said[1];

  // A Clerk with {265, 199} replaces the installed rights. The same edit to 80 then passes and
  // adds no message.
  ui::installUserRights(std::make_shared<Clerk>(std::set<int>{265, 199}));
  EXPECT_TRUE(page->PartidaPostEdit(row, SalesLine::kPrecioNeto, Value(invoices::testing::dec("80"))));
  EXPECT_EQ(page->doc().aPartidas.back().precioNeto, invoices::testing::dec("80"));
  EXPECT_EQ(said.size(), 2u);
  foundation::setMessageHook({});
}

}  // namespace
}  // namespace noravik::app
