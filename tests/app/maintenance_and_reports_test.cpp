// The maintenance and report windows a supervisor meets, through the program's own registrations over a
// new company: the data installer guards a working company's rows, every window lives and ends inside
// the main window, and the reports show what the tables hold.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "catalogs/clientes.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/reporte_mensual_window.h"
#include "data/dataset_open.h"
#include "data/datasource_dbf.h"
#include "data/row_fields.h"
#include "foundation/boxes/answers.h"
#include "foundation/files/environment.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/picture.h"
#include "invoices/factura_page.h"
#include "invoices/facturas_register.h"
#include "invoices/invoice_cut.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/file_io.h"
#include "platform/dbf/table.h"
#include "program_fixture.h"
#include "repeated_text_book.h"
#include "receivables/receivables_windows.h"
#include "shell/data_imports.h"
#include "shell/kvo_principal.h"
#include "ui/maintenance_windows.h"

namespace noravik::app {
namespace {

namespace fs = std::filesystem;
using core::Date;
using core::Value;
using testing::InstalledProgram;

// DIR_Datos may end in a separator; a path like "/x/Datos/" has no filename, so its parent
// "/x/Datos" is returned instead, and the backup scan below can then take the folder's own name
// from filename().
fs::path dataFolder() {
  const fs::path folder = foundation::localPath(foundation::appdataGet<std::string>("DIR_Datos", ""));
  return folder.has_filename() ? folder : folder.parent_path();
}

// Every row the helpers add goes through the source registered for the Data role, which is where
// the company's tables live.
std::shared_ptr<data::TDataSource> companySource() {
  return data::registeredDataSource(data::DataSourceRole::Data);
}

// The fields are written in the order given, and Update(true) commits the new row before the table
// is closed. A failed ASSERT here only leaves this helper, so the calling test goes on and fails
// on its own counts.
void addRow(const char* table, const std::vector<std::pair<const char*, Value>>& fields) {
  auto ds = data::ZDBUSE(table, true, companySource());
  ASSERT_TRUE(ds);
  ASSERT_TRUE(ds->AddNew());
  for (const auto& [name, value] : fields) ds->FieldPut(name, value);
  ASSERT_TRUE(ds->Update(true));
  ds->Close();
}

// Status "A" is written so the customer is stored as active.
void addCustomer(const std::string& clave, const std::string& nombre) {
  addRow("Clientes", {{"CLAVE", Value(clave)}, {"NOMBRE", Value(nombre)}, {"STATUS", Value("A")}});
}

// A credit invoice of series A, saved as the registers save it; `rate` left out keeps the field empty.
struct TestInvoice {
  // Folio and customer key are written as text.
  const char *folio, *cliente;
  Date fecha;
  const char* status;
  // With the default total, each invoice weighs 100 in the sums the tests check.
  int total = 100;
  // Parsed by Decimal::fromText. "0" still writes the field, which differs from leaving it out.
  const char* rate = nullptr;
};

// Series A and condition "C" are fixed here, so the tests vary only folio, customer, date, status,
// total and rate. TIPOCAMBIO is added only when a rate is given; TOTAL always follows as a
// Decimal.
void addInvoice(const TestInvoice& i) {
  std::vector<std::pair<const char*, Value>> fields{{"SERIE", Value("A")},          {"FOLIO", Value(i.folio)},
                                                   {"CLIENTE", Value(i.cliente)},   {"FECHA", Value(i.fecha)},
                                                   {"STATUS", Value(i.status)},     {"CONDICION", Value("C")}};
  if (i.rate) fields.emplace_back("TIPOCAMBIO", Value(core::Decimal::fromText(i.rate)));
  fields.emplace_back("TOTAL", Value(core::Decimal(i.total)));
  addRow("Facturas", fields);
}

// The table is opened read-only, so counting never competes with the program's own use of the
// file.
uint32_t rowsOf(const fs::path& table) {
  return dbf::Table::open(table, dbf::OpenOptions(dbf::OpenMode::ReadOnly))->recordCount();
}

// Answers every box from a list of options in order (the last one repeats), noting each request.
auto answering(std::vector<int> options) {
  // The counter sits in a shared_ptr so every copy of the lambda advances the same position. With
  // {1, 2}, the first box gets 1 and the second and every later box get 2. The boxes are answered
  // this way only while the returned scope object lives.
  auto next = std::make_shared<size_t>(0);
  return foundation::ScopedMsgAnswers::answering([options, next](const foundation::MsgRequest&) {
    const int option = options[std::min(*next, options.size() - 1)];
    ++*next;
    return foundation::MsgAnswer{option, {}};
  });
}

class SupervisorWindows : public ::testing::Test {
 protected:
  // Each test starts logged in as SUPERVISOR, with the company named and a working date of 15 June
  // 2026. The month and year sums and the report tabs below are measured from that date.
  void SetUp() override {
    ASSERT_EQ(program.prepared, shell::StartupSequence::Prepared::Installed);
    foundation::ZSETAPPDATA("EMPRESA_RazonSocial", "ESCUELA DEL VALLE");
    foundation::ZSETAPPDATA("dFechadeTrabajo", Date(2026, 6, 15));
    program.logIn("SUPERVISOR", 5, {});
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  }
  InstalledProgram program;
};

// ---- the data installer ----

struct InstallRun {
  // The requests are copied out while the answering scope is still alive.
  std::vector<foundation::MsgRequest> asked;
  // The installer's log text, read before its window is closed.
  QString log;
  // Stays false when the registered factory does not make a ZDBFInstall or the run does not finish
  // in time.
  bool finished = false;
};

// The answers last for the whole run because the scope object lives until this function returns.
// The window is owned here and parented to the main window.
InstallRun runInstaller(InstalledProgram& program, shell::KvoPrincipal& main, std::vector<int> answers) {
  InstallRun run;
  auto boxes = answering(std::move(answers));
  std::unique_ptr<QWidget> made(program.registry.Find("ZDBFInstall")->factory(&main));
  auto* window = qobject_cast<ui::ZDBFInstall*>(made.get());
  if (!window) return run;
  // The spy exists before Run starts, so a runFinished emitted during Run itself is caught. The
  // run counts as finished if the signal is already recorded or arrives within 60 seconds.
  QSignalSpy done(window, &ui::ZDBFInstall::runFinished);
  window->Run();
  run.finished = !done.isEmpty() || done.wait(60000);
  run.asked = boxes.asked();
  run.log = window->oLog->toPlainText();
  window->close();
  return run;
}

// Matches a substring of any box's text, in whatever order the boxes came.
bool askedFor(const InstallRun& run, const std::string& part) {
  return std::any_of(run.asked.begin(), run.asked.end(),
                     [&](const foundation::MsgRequest& r) { return r.text.find(part) != std::string::npos; });
}

TEST_F(SupervisorWindows, TheInstallerReplacesAWorkingCompanysTablesOnlyAfterABackupAndASecondYes) {
  addCustomer("00010", "ALUMNO GUARDADO");
  shell::KvoPrincipal main(program.registry, *program.session);
  const fs::path datos = dataFolder();
  // Taken after the test's own customer is added, so it includes that extra row.
  const uint32_t saved = rowsOf(datos / "Clientes.dbf");  // the installed ones and this one
  const std::string counted = "Clientes: " + std::to_string(saved) + " registros";
  // A backup shows up as an entry beside the data folder whose name starts with the folder's name
  // and a dot, for example "Datos.something" next to "Datos".
  const auto backups = [&] {
    std::set<fs::path> found;
    for (const auto& e : fs::directory_iterator(datos.parent_path()))
      if (e.path().filename().string().rfind(datos.filename().string() + ".", 0) == 0) found.insert(e.path());
    return found;
  };

  // Refused without a backup: both questions default to "No", the customer stays.
  InstallRun run = runInstaller(program, main, {2});
  ASSERT_TRUE(run.finished);
  ASSERT_FALSE(run.asked.empty());
  const foundation::MsgRequest& first = run.asked.front();
  EXPECT_NE(first.text.find("¿ Desea generar el respaldo ahora ?"), std::string::npos) << first.text;
  EXPECT_NE(first.text.find("ESCUELA DEL VALLE"), std::string::npos) << first.text;
  EXPECT_NE(first.text.find(counted), std::string::npos) << first.text;
  EXPECT_EQ(first.defaultOption, 2);
  EXPECT_EQ(rowsOf(datos / "Clientes.dbf"), saved);
  EXPECT_TRUE(backups().empty());

  // A backup made, the replacement declined: the rows stay and the backup holds them.
  run = runInstaller(program, main, {1, 2});
  ASSERT_TRUE(run.finished);
  ASSERT_EQ(run.asked.size(), 2u) << run.log.toStdString();
  EXPECT_NE(run.asked[1].text.find("¿ Desea reemplazar las tablas de la empresa ESCUELA DEL VALLE"),
            std::string::npos)
      << run.asked[1].text;
  EXPECT_NE(run.asked[1].text.find(counted), std::string::npos);
  EXPECT_EQ(run.asked[1].defaultOption, 2);
  EXPECT_EQ(rowsOf(datos / "Clientes.dbf"), saved);
  ASSERT_EQ(backups().size(), 1u);
  EXPECT_EQ(rowsOf(*backups().begin() / "Clientes.dbf"), saved);

  // A missing table is installed without touching the others.
  fs::remove(datos / "Alumnos.dbf");
  // "No" to the backup and "Yes" afterwards. The missing table is recreated, and Clientes keeps
  // its count.
  run = runInstaller(program, main, {2, 1});
  ASSERT_TRUE(run.finished);
  EXPECT_TRUE(askedFor(run, "Faltan las tablas: Alumnos")) << run.log.toStdString();
  EXPECT_TRUE(fs::exists(datos / "Alumnos.dbf"));
  EXPECT_EQ(rowsOf(datos / "Clientes.dbf"), saved);
  // Exactly one completion line shows the log records a single run.
  EXPECT_EQ(run.log.count(QStringLiteral("Instalación Finalizada")), 1) << run.log.toStdString();

  // Backup and second yes: the tables are new, the saved rows live in the backup.
  run = runInstaller(program, main, {1, 1});
  ASSERT_TRUE(run.finished);
  EXPECT_EQ(rowsOf(datos / "Clientes.dbf"), saved - 1);
  EXPECT_EQ(backups().size(), 2u);
  EXPECT_EQ(run.log.count(QStringLiteral("Instalación Finalizada")), 1) << run.log.toStdString();
}

// ---- windows inside the main window ----

// The main window shown on the smallest screen, and the customers' window in it over the customer
// under its cursor.
catalogs::TClientes* openCustomers(shell::KvoPrincipal& main, const std::string& clave) {
  // The window is given a 1366×768 size and made active before the catalog opens, so the MDI pages
  // open inside a visible, focused main window.
  main.resize(1366, 768);
  main.show();
  QApplication::setActiveWindow(&main);
  auto* customers = qobject_cast<catalogs::TClientes*>(main.Launch("TClientes"));
  if (!customers) return nullptr;
  // Seeking by the "Clave" order places the dataset on the customer. Follow then moves the grid's
  // cursor to that record, and the grid gets focus so the option list acts on that customer.
  // Returns nullptr if the window does not open or the key is not found.
  customers->oDataSet->OrdSetFocus("Clave", {}, false);
  if (!customers->oDataSet->Seek(Value(clave))) return nullptr;
  customers->oDBBrowse1->Follow();
  customers->oDBBrowse1->setFocus();
  return customers;
}

TEST_F(SupervisorWindows, TheStatementAndTheSalesRelationLiveInsideTheMainWindowAndEndWithIt) {
  addCustomer("00010", "CLIENTE DIEZ");
  shell::KvoPrincipal main(program.registry, *program.session);
  catalogs::TClientes* customers = openCustomers(main, "00010");
  ASSERT_NE(customers, nullptr);
  // QPointer turns null when its page is deleted, which is how the end of each page is detected
  // after Salir.
  std::vector<QPointer<QWidget>> pages;
  for (const char* option : {"Estados de Cuenta", "Relación de Ventas"}) {
    SCOPED_TRACE(option);
    customers->oDBBrowse1->setFocus();
    // Each option must add exactly one MDI sub-window, and the page it holds must have the main
    // window as its top level.
    const int before = static_cast<int>(main.oMdi->subWindowList().size());
    ASSERT_TRUE(customers->oOptionList2->Click(QString::fromUtf8(option)));
    ASSERT_EQ(main.oMdi->subWindowList().size(), before + 1);
    QWidget* page = main.oMdi->activeSubWindow()->widget();
    EXPECT_EQ(page->window(), &main);
    pages.emplace_back(page);
  }
  EXPECT_TRUE(qobject_cast<receivables::TCliexEdoCtas*>(pages[0].data()));
  EXPECT_TRUE(qobject_cast<receivables::TClientRelCompras*>(pages[1].data()));

  // Salir's confirmation box is answered with 1. The pages are destroyed through deferred deletes,
  // so those are flushed before checking that the pointers went null and that no top-level window
  // is still visible.
  auto boxes = answering({1});
  ASSERT_TRUE(main.Salir());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  for (const auto& page : pages) EXPECT_TRUE(page.isNull());
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(w->isVisible()) << w->windowTitle().toStdString();
}

// The statement of a customer left open while an invoice is made for him in the register shows it,
// without being closed and opened again.
TEST_F(SupervisorWindows, TheStatementOpenShowsAnInvoiceSavedInTheRegister) {
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
  // The register dates new invoices today, so the working date is moved to today for the statement
  // to cover the new invoice.
  foundation::ZSETAPPDATA("dFechadeTrabajo", core::Clock::current().now().date());  // invoices are of today
  foundation::ZSETAPPDATA("CONFIG_FacturaGrabarTimbrar", false);  // saved, not printed
  // CREDITO and 30 credit days are set so the invoice can be saved on credit for this customer.
  addRow("Clientes", {{"CLAVE", Value("00010")},
                      {"NOMBRE", Value("CLIENTE DIEZ")},
                      {"STATUS", Value("A")},
                      {"CREDITO", Value(true)},
                      {"DIASCREDIT", Value(core::Decimal(30))}});
  shell::KvoPrincipal main(program.registry, *program.session);
  catalogs::TClientes* customers = openCustomers(main, "00010");
  ASSERT_NE(customers, nullptr);
  ASSERT_TRUE(customers->oOptionList2->Click(QStringLiteral("Estados de Cuenta")));
  QPointer<receivables::TCliexEdoCtas> statement =
      qobject_cast<receivables::TCliexEdoCtas*>(main.oMdi->activeSubWindow()->widget());
  ASSERT_NE(statement, nullptr);
  // Tab 0 lists all documents; it is empty before the invoice exists.
  statement->SetTab(0);  // "Todos"
  EXPECT_TRUE(statement->Documents().empty());

  auto boxes = answering({1});
  main.findItem(QStringLiteral("Facturas"))->trigger();
  QApplication::processEvents();
  invoices::TFacturas* facturas = nullptr;
  // The register is found among the MDI sub-windows; if several hold a TFacturas, the last one in
  // the list is used.
  for (QMdiSubWindow* sub : main.oMdi->subWindowList())
    if (auto* w = qobject_cast<invoices::TFacturas*>(sub->widget())) facturas = w;
  ASSERT_NE(facturas, nullptr);
  ASSERT_TRUE(facturas->oOptionList1->Click(QStringLiteral("Nuevo")));
  auto* page = qobject_cast<invoices::TFactura*>(facturas->oFolder1->widget(1));
  ASSERT_NE(page, nullptr);
  page->oCliente->setText(QStringLiteral("10"));
  // ClienteExit runs the same step as leaving the customer field, so the typed key takes effect
  // before the condition is chosen.
  page->ClienteExit();
  page->oCondicion->setFocus();
  QTest::keyClick(page->oCondicion, Qt::Key_Down);  // "Crédito"
  ASSERT_EQ(page->oCondicion->currentIndex(), 1);
  // A new line is opened past the end of the items. Code, quantity 1 and net price 250 are then
  // posted to that row as if typed.
  ASSERT_TRUE(page->BrwPartidasPastEof());
  const int row = page->oBrwPartidas->CurrentRow();
  ASSERT_TRUE(page->PartidaPostEdit(row, sales::SalesLine::kCodigo, Value(std::string("84111506"))));
  ASSERT_TRUE(page->PartidaPostEdit(row, sales::SalesLine::kCantidad, Value(core::Decimal(1))));
  ASSERT_TRUE(page->PartidaPostEdit(row, sales::SalesLine::kPrecioNeto, Value(core::Decimal(250))));
  page->BtnGrabarClick();
  // The statement page must still exist, since it was not reopened, and it must now list one "f"
  // document with a positive balance. The balance label uses the same picture as the check.
  ASSERT_TRUE(statement);
  ASSERT_EQ(statement->Documents().size(), 1u);
  EXPECT_EQ(statement->Documents()[0].tipo, "f");
  EXPECT_GT(statement->Documents()[0].saldo, core::Decimal(0));
  EXPECT_EQ(statement->oSaldoCliente->text().toStdString(),
            "Saldo: " + foundation::ZTRANSFORM(Value(statement->Documents()[0].saldo), "9,999,999,999.99"));
  main.oMdi->closeAllSubWindows();
}

// ---- the sales relation ----

// The folios of a customer's invoices in the table, read apart from the window: those whose date
// starts with `prefix` (yyyymm or yyyy).
std::multiset<std::string> invoicesInTable(const std::string& clave, const std::string& prefix) {
  // Reads Facturas.dbf directly, record by record from 1 to recordCount, so the expected folios do
  // not depend on the window's own filtering. Keys and folios are trimmed of the field's padding.
  // dtos gives yyyymmdd, so prefix "202606" keeps June 2026 and "2025" keeps the whole year. A
  // multiset keeps equal folios of different series.
  auto t = dbf::Table::open(dataFolder() / "Facturas.dbf", dbf::OpenOptions(dbf::OpenMode::ReadOnly));
  std::multiset<std::string> folios;
  for (uint32_t r = 1; r <= t->recordCount(); ++r) {
    t->goTo(r);
    const std::string cliente = t->value("CLIENTE").asText();
    const std::string folio = t->value("FOLIO").asText();
    const Value fecha = t->value("FECHA");
    if (foundation::trimBlanks(cliente) == clave && fecha.isDate() &&
        fecha.asDate().dtos().rfind(prefix, 0) == 0)
      folios.insert(std::string(foundation::trimBlanks(folio)));
  }
  return folios;
}

std::multiset<std::string> foliosShown(ui::TDBBrowse& grid) {
  // Takes the column headed "Folio" (the last one if several) and collects every row's trimmed
  // text. A multiset makes the comparison ignore row order.
  int column = -1;
  for (int c = 0; c < grid.model()->columnCount(); ++c)
    if (grid.model()->headerData(c, Qt::Horizontal).toString() == QStringLiteral("Folio")) column = c;
  std::multiset<std::string> folios;
  for (int r = 0; r < grid.model()->rowCount(); ++r)
    folios.insert(grid.model()->index(r, column).data().toString().trimmed().toStdString());
  return folios;
}

// Counts the reads of the invoice table's file, with no mapping (so every record read is a read).
struct InvoiceFileReads : dbf::FileBackend {
  // Descriptor of the most recent open of a file named FACTURAS.DBF in any letter case.
  int fd = -1;
  long reads = 0;
  int open(const char* path, int flags, mode_t mode) override {
    const int opened = FileBackend::open(path, flags, mode);
    if (core::asciiUpper(fs::path(path).filename().string()) == "FACTURAS.DBF") fd = opened;
    return opened;
  }
  ssize_t pread(int file, void* buffer, size_t len, uint64_t offset) override {
    // Only reads of that descriptor are counted; every other file passes through uncounted.
    if (file == fd) ++reads;
    return FileBackend::pread(file, buffer, len, offset);
  }
  // Returning no mapping sends every record access through pread, so the count reflects each
  // record read.
  const char* mapPrefix(int, size_t) override { return nullptr; }
};

TEST_F(SupervisorWindows, TheSalesRelationReadsTheRowsOfItsTabAndNoOthers) {
  addCustomer("00010", "CLIENTE DIEZ");
  addCustomer("00020", "CLIENTE VEINTE");
  auto facturas = data::ZDBUSE("Facturas", true, companySource());
  ASSERT_TRUE(facturas);
  // 200 series-B invoices on consecutive days from 1 June 2025 end on 17 December 2025, all in
  // 2025. Every fourth one (n = 0, 4, …, 196) belongs to 00010, which gives that customer 50
  // invoices of 2025 and 150 that belong to 00020.
  for (int n = 0; n < 200; ++n) {
    ASSERT_TRUE(facturas->AddNew());
    facturas->FieldPut("SERIE", Value("B"));
    facturas->FieldPut("FOLIO", Value(std::to_string(n + 1)));
    facturas->FieldPut("CLIENTE", Value(n % 4 ? "00020" : "00010"));
    facturas->FieldPut("FECHA", Value(Date(2025, 6, 1).addDays(n)));
    facturas->FieldPut("STATUS", Value("A"));
    ASSERT_TRUE(facturas->Update(true));
  }
  facturas->Close();
  // Two series-A invoices of June 2026 are the only ones in the tab that opens first. Their folios
  // "1" and "2" repeat folios of series B.
  for (const char* folio : {"1", "2"}) addInvoice({folio, "00010", Date(2026, 6, 3), "A"});
  shell::KvoPrincipal main(program.registry, *program.session);
  catalogs::TClientes* customers = openCustomers(main, "00010");
  ASSERT_NE(customers, nullptr);
  InvoiceFileReads counter;
  // The counting backend is installed only around the click and the events it posts, and it is
  // removed before any assertion can leave the test with it still set.
  dbf::setFileBackend(&counter);
  const bool opened = customers->oOptionList2->Click(QStringLiteral("Relación de Ventas"));
  QCoreApplication::processEvents();
  const long reads = counter.reads;
  dbf::setFileBackend(nullptr);
  ASSERT_TRUE(opened);
  auto* page = qobject_cast<receivables::TClientRelCompras*>(main.oMdi->activeSubWindow()->widget());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(foliosShown(*page->oBrw), (std::multiset<std::string>{"1", "2"}));
  // The month of two invoices reads a few rows besides its own: fewer reads than the table holds rows
  // of other months (each of them read once would already be 200).
  EXPECT_LT(reads, 200);
  ASSERT_EQ(page->oTabs->tabText(2), QStringLiteral("2025"));
  page->oTabs->setCurrentIndex(2);
  // KeyCount is 50, which matches the every-fourth invoices of 00010 in 2025.
  EXPECT_EQ(page->oFacturas->KeyCount(), 50u) << "the customer's invoices of 2025";
  main.oMdi->closeAllSubWindows();
}

TEST_F(SupervisorWindows, TheSalesRelationListsTheCustomersInvoicesOfEachTabAndClosesByEsc) {
  addCustomer("00010", "CLIENTE DIEZ");
  addCustomer("00020", "CLIENTE VEINTE");
  for (const TestInvoice& i :
       {TestInvoice{"1", "00010", Date(2026, 6, 3), "A"}, TestInvoice{"2", "00010", Date(2026, 6, 10), "C"},
        TestInvoice{"3", "00010", Date(2025, 11, 5), "A"}, TestInvoice{"4", "00020", Date(2026, 6, 5), "A"},
        TestInvoice{"5", "00010", Date(2026, 2, 1), "A"}})
    addInvoice(i);
  shell::KvoPrincipal main(program.registry, *program.session);
  catalogs::TClientes* customers = openCustomers(main, "00010");
  ASSERT_NE(customers, nullptr);
  ASSERT_TRUE(customers->oOptionList2->Click(QStringLiteral("Relación de Ventas")));
  QPointer<receivables::TClientRelCompras> page =
      qobject_cast<receivables::TClientRelCompras*>(main.oMdi->activeSubWindow()->widget());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->oCliente->text(), QStringLiteral("Cliente: 00010  CLIENTE DIEZ"));
  QStringList headers;
  for (int c = 0; c < page->oBrw->model()->columnCount(); ++c)
    if (!page->oBrw->isColumnHidden(c))
      headers << page->oBrw->model()->headerData(c, Qt::Horizontal).toString();
  // Only visible columns are compared, so hidden helper columns of the grid do not count.
  EXPECT_EQ(headers.join('|'), QStringLiteral("st|Fecha|Serie|Folio|Total|Condición|F.Cancelación"));

  // Tabs go from the current month, through earlier months of the working year, to the year itself
  // and then the previous year. Each one is paired with the date prefix whose folios it must list.
  const std::vector<std::pair<QString, std::string>> tabs = {{QStringLiteral("Junio"), "202606"},
                                                             {QStringLiteral("Febrero"), "202602"},
                                                             {QStringLiteral("2026"), "2026"},
                                                             {QStringLiteral("2025"), "2025"}};
  ASSERT_EQ(page->oTabs->count(), static_cast<int>(tabs.size()));
  for (int i = 0; i < page->oTabs->count(); ++i) {
    SCOPED_TRACE(tabs[static_cast<size_t>(i)].first.toStdString());
    EXPECT_EQ(page->oTabs->tabText(i), tabs[static_cast<size_t>(i)].first);
    page->oTabs->setCurrentIndex(i);
    const auto expected = invoicesInTable("00010", tabs[static_cast<size_t>(i)].second);
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(foliosShown(*page->oBrw), expected);
  }
  // The total under the grid is what the customer bought: the cancelled invoice 2 is listed, not summed.
  const int total = static_cast<int>(headers.indexOf(QStringLiteral("Total")));
  // Tab 0 (June) lists folios 1 and 2 but sums only invoice 1, giving 100. Tab 2 (2026) sums
  // invoices 1 and 5, giving 200. The cancelled invoice 2 is left out of both sums.
  for (const auto& [tab, sum] : {std::pair{0, 100}, std::pair{2, 200}}) {
    page->oTabs->setCurrentIndex(tab);
    EXPECT_EQ(page->oBrw->Total(total), core::Decimal(sum)) << tab;
  }

  const int open = static_cast<int>(main.oMdi->subWindowList().size());
  page->oBrw->setFocus();
  QTest::keyClick(page->oBrw, Qt::Key_Escape);
  // Deferred deletes are flushed, then events are processed, then deletes are flushed again, so a
  // deletion posted while the first one runs is also carried out before the checks.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(page.isNull());
  EXPECT_EQ(main.oMdi->subWindowList().size(), open - 1) << "no empty frame stays";
  main.oMdi->closeAllSubWindows();
}

// The customers' purchases of the month and of the year are what their invoices add up to at the
// working date (15 June 2026): cancelled ones and those being cancelled left out, dollars in pesos.
TEST_F(SupervisorWindows, TheCustomersPurchasesOfTheMonthAndYearAreTheirInvoices) {
  addCustomer("00010", "CLIENTE DIEZ");
  addCustomer("00020", "CLIENTE VEINTE");
  // For June, invoice 1 gives 100×1 = 100 and invoice 4 gives 10×17.5 = 175, so 275 in all.
  // Invoices 2 ("C") and 3 ("S") are left out. The year adds February's invoice 5 at its face 250,
  // even though its rate is "0", giving 525. Invoice 6 is of 2025 and is not counted. Customer
  // 00020 has only 40.
  for (const TestInvoice& i : {TestInvoice{"1", "00010", Date(2026, 6, 3), "A", 100, "1"},
                               TestInvoice{"2", "00010", Date(2026, 6, 10), "C", 1000, "1"},
                               TestInvoice{"3", "00010", Date(2026, 6, 12), "S", 1000, "1"},
                               TestInvoice{"4", "00010", Date(2026, 6, 5), "A", 10, "17.5"},
                               TestInvoice{"5", "00010", Date(2026, 2, 1), "A", 250, "0"},
                               TestInvoice{"6", "00010", Date(2025, 11, 5), "A", 1000, "1"},
                               TestInvoice{"7", "00020", Date(2026, 6, 5), "A", 40, "1"}})
    addInvoice(i);
  shell::KvoPrincipal main(program.registry, *program.session);
  struct Expected {
    const char* clave;
    const char *month, *year;
  };
  for (const Expected& e : {Expected{"00010", "275.00", "525.00"}, Expected{"00020", "40.00", "40.00"}}) {
    SCOPED_TRACE(e.clave);
    catalogs::TClientes* customers = openCustomers(main, e.clave);
    ASSERT_NE(customers, nullptr);
    // The values are read from the row under the grid's cursor and keyed by column header, so the
    // column order does not matter.
    const QAbstractItemModel& model = *customers->oDBBrowse1->model();
    const int row = customers->oDBBrowse1->currentIndex().row();
    std::map<QString, QString> shown;
    for (int c = 0; c < model.columnCount(); ++c)
      shown[model.headerData(c, Qt::Horizontal).toString()] = model.index(row, c).data().toString().trimmed();
    EXPECT_EQ(shown[QStringLiteral("Clave")], QString::fromUtf8(e.clave));
    EXPECT_EQ(shown[QStringLiteral("Compras/Mes")], QString::fromUtf8(e.month));
    EXPECT_EQ(shown[QStringLiteral("Compra/Año")], QString::fromUtf8(e.year));
  }
  main.oMdi->closeAllSubWindows();
}

// ---- the monthly report ----

TEST_F(SupervisorWindows, TheFiscalReportShowsOnlyItsColumns) {
  shell::KvoPrincipal main(program.registry, *program.session);
  main.show();
  auto* report = qobject_cast<cfdi_services::TRepMensualFE*>(main.Launch("TRepMensualFE"));
  ASSERT_NE(report, nullptr);
  QStringList headers;
  for (int c = 0; c < report->oBrowse->model()->columnCount(); ++c)
    headers << report->oBrowse->model()->headerData(c, Qt::Horizontal).toString();
  EXPECT_EQ(headers.join('|'),
            QStringLiteral("Tipo|St|Fecha|Serie/Folio|RFC/Nombre Cliente|IVA|Total|Núm. Apr.|Año Apr."));
  // Printing and export use Columns(), so its count must match the nine headers shown.
  EXPECT_EQ(report->oBrowse->Columns().size(), 9u) << "printing and Excel take the grid's columns";
  main.oMdi->closeAllSubWindows();
}

// The report's file is named by the company's RFC, read from the shared parameters row: one planted
// there that climbs out of the XML folder is refused with the program's message, and nothing is written.
TEST_F(SupervisorWindows, TheFiscalReportFileIsNotNamedOutOfItsFolderByTheParametersRfc) {
  const fs::path xml = cfdi_services::carpetaXml();
  fs::create_directories(xml / "1");
  {
    // Opened with no source given, the shared parameters table is edited on its first row.
    // readIdentity then loads the planted RFC into EMPRESA_RFC before the report opens.
    auto params = data::ZDBUSE("Params");
    params->GoTop();
    ASSERT_TRUE(params->Edit());
    params->FieldPut("RFC", core::Value("/../../FUERA"));
    ASSERT_TRUE(params->Update(true));
  }
  program.startup->readIdentity();
  ASSERT_EQ(foundation::appdataGet<std::string>("EMPRESA_RFC", ""), "/../../FUERA");
  shell::KvoPrincipal main(program.registry, *program.session);
  main.show();
  auto* report = qobject_cast<cfdi_services::TRepMensualFE*>(main.Launch("TRepMensualFE"));
  ASSERT_NE(report, nullptr);
  std::vector<std::string> said;
  // Every box is recorded with its title and answered 1. Exactly one box, the refusal, is
  // expected.
  auto boxes = foundation::ScopedMsgAnswers::answering([&](const foundation::MsgRequest& r) {
    said.push_back(r.title + ": " + r.text);
    return foundation::MsgAnswer{1, {}};
  });
  report->oExportar->click();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(
                "Exportando Ventas: El valor de el RFC de la empresa («/../../FUERA») contiene caracteres"),
            std::string::npos)
      << said[0];
  // The whole program folder is searched, at any depth, for a file whose name carries the RFC's
  // text.
  for (const auto& e : fs::recursive_directory_iterator(program.dir.path()))
    EXPECT_EQ(e.path().filename().string().find("FUERA"), std::string::npos) << e.path();
  main.oMdi->closeAllSubWindows();
}

// ---- the data import ----

// A workbook of a few kilobytes can repeat one shared text of a megabyte in two thousand cells: the
// import window refuses it with a message once what it would expand passes its cap, and imports nothing.
TEST_F(SupervisorWindows, AWorkbookRepeatingALongTextPastTheImportsCapIsRefusedWithAMessage) {
  const fs::path book = program.dir.path() / "repetido.xlsx";
  // 1 MiB of shared text repeated in 2000 cells expands to about 2 GB. That is far past the 64 MB
  // cap, while the file itself stays under 64 KiB.
  noravik::testing::writeRepeatedTextBook(book, 1024 * 1024, 2000);
  ASSERT_LT(fs::file_size(book), 64u * 1024);
  // The customer count is taken before the import, so the check after it shows nothing was added.
  const auto customers = data::ZDBUSE("Clientes")->RecCount();
  shell::KvoPrincipal main(program.registry, *program.session);
  std::unique_ptr<QWidget> made(program.registry.Find("TDataImports")->factory(&main));
  auto* import = qobject_cast<shell::TDataImports*>(made.get());
  ASSERT_NE(import, nullptr);
  std::vector<std::string> said;
  auto boxes = foundation::ScopedMsgAnswers::answering([&](const foundation::MsgRequest& r) {
    said.push_back(r.text);
    return foundation::MsgAnswer{1, {}};
  });
  ASSERT_TRUE(import->ChooseTable(2));
  ASSERT_TRUE(import->LoadWorkbook(book)) << ::testing::PrintToString(said);
  ASSERT_TRUE(import->MapField("CLAVE", "Clave"));
  ASSERT_TRUE(import->MapField("NOMBRE", "Nombre"));
  // Importar returns the rows imported; zero here, with the cap's single message as the only box.
  EXPECT_EQ(import->Importar(), 0u);
  ASSERT_EQ(said.size(), 1u) << ::testing::PrintToString(said);
  EXPECT_NE(said[0].find("Las columnas elegidas del libro tienen más de 64 MB de texto"), std::string::npos)
      << said[0];
  EXPECT_EQ(data::ZDBUSE("Clientes")->RecCount(), customers);
}

// ---- small things ----

TEST_F(SupervisorWindows, ReindexingBlamesTheDesksOwnWindowsNotAnotherStation) {
  addCustomer("00010", "CLIENTE DIEZ");
  shell::KvoPrincipal main(program.registry, *program.session);
  main.show();
  ASSERT_NE(main.Launch("TClientes"), nullptr);
  // Every box is answered 1, and the messages are collected after the reindex window has closed.
  auto boxes = answering({1});
  {
    std::unique_ptr<QWidget> made(program.registry.Find("TFrmReindex")->factory(&main));
    auto* reindex = qobject_cast<ui::TFrmReindex*>(made.get());
    ASSERT_NE(reindex, nullptr);
    reindex->show();
    ASSERT_TRUE(reindex->SetIndexFromDBF("Clientes"));
    // The spy is made before the button runs, and the run may take up to 60 seconds. The
    // customers' window opened above keeps Clientes in use at this desk.
    QSignalSpy done(reindex, &ui::TFrmReindex::runFinished);
    reindex->btnReindexClick();
    ASSERT_TRUE(done.wait(60000));
    QCoreApplication::processEvents();
    reindex->close();
  }
  std::string said;
  for (const auto& r : boxes.asked()) said += r.text + "\n";
  // The message must name this station and the table, and must not mention another station.
  EXPECT_EQ(said.find("otra estación"), std::string::npos) << said;
  EXPECT_NE(said.find("está en uso en esta estación"), std::string::npos) << said;
  EXPECT_NE(said.find("(Clientes)"), std::string::npos) << said;
  main.oMdi->closeAllSubWindows();
}

TEST_F(SupervisorWindows, SystemInformationShowsTheWorkstationsAddress) {
  const std::string ip = foundation::ZGETLOCALIP();
  // Without a local address there is nothing to look for, so the test is skipped.
  if (ip.empty()) GTEST_SKIP() << "this machine has no network address";
  shell::KvoPrincipal main(program.registry, *program.session);
  // The line is matched with its three leading spaces and its CRLF ending.
  EXPECT_NE(main.AppInfo().find("   IP: " + ip + "\r\n"), std::string::npos) << main.AppInfo();
}

TEST_F(SupervisorWindows, TheDailyCutShowsItsFormatFileNameWholeAndPicksAnotherAmongTheFormats) {
  program.logIn("CORTES", 5, {116, invoices::kRightInvoiceCut});  // the cut, under "Facturas"
  ASSERT_TRUE(program.lastLogIn.ok);
  foundation::ZSETAPPDATA("FORMS_FACTURACORTE", "Factura-CorteDiario-Sucursal-Centro.z");
  shell::KvoPrincipal main(program.registry, *program.session);
  main.show();
  auto* facturas = qobject_cast<invoices::TFacturas*>(main.Launch("TFacturas"));
  ASSERT_NE(facturas, nullptr);
  // OnCorteDiario is checked as set before it is called, since the cut is reached through it.
  ASSERT_TRUE(facturas->OnCorteDiario);
  const fs::path formats =
      fs::canonical(foundation::localPath(foundation::appdataGet<std::string>("DIR_FORMATOS", "")));
  noravik::testing::writeFile(formats / "Corte-Semanal.z", "");
  QString shown, picked, folder;
  int room = 0, needed = 0;
  // The zero-delay timer fires inside the cut dialog's own modal loop. It reads the shown name and
  // compares the field's content width, less 4 pixels of text margins, with the width that name
  // needs. If no TCortes is the active modal window, the values stay empty and the checks below
  // fail.
  QTimer::singleShot(0, [&] {
    auto* cut = qobject_cast<receivables::TCortes*>(QApplication::activeModalWidget());
    if (!cut) return;
    cut->oFormat->setChecked(true);
    shown = cut->oFileFormat->text();
    QStyleOptionFrame frame;
    frame.initFrom(cut->oFileFormat);
    room = cut->oFileFormat->style()
               ->subElementRect(QStyle::SE_LineEditContents, &frame, cut->oFileFormat)
               .width() -
           4;  // the field's own margins around its text
    needed = cut->oFileFormat->fontMetrics().horizontalAdvance(shown);
    // "..." opens the print formats' folder; the name chosen there, without its folder, is the cut's.
    QTimer::singleShot(0, [&] {
      if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
        folder = files->directory().absolutePath();
        files->selectFile(QString::fromStdString((formats / "Corte-Semanal.z").string()));
        QMetaObject::invokeMethod(files, "accept");
      }
    });
    cut->oBtnFormat->click();
    picked = cut->oFileFormat->text();
    // done(2) closes the cut dialog, so OnCorteDiario returns to the test without printing.
    cut->done(2);
  });
  facturas->OnCorteDiario(*facturas);
  EXPECT_EQ(shown, QStringLiteral("Factura-CorteDiario-Sucursal-Centro.z"));
  EXPECT_GE(room, needed);
  // Both sides are canonical paths, so a symlinked or relative DIR_FORMATOS still compares equal.
  EXPECT_EQ(fs::path(folder.toStdString()), formats);
  EXPECT_EQ(picked, QStringLiteral("Corte-Semanal.z"));
  main.oMdi->closeAllSubWindows();
}

TEST_F(SupervisorWindows, TheSystemToolOpensItsWindowOnlyForWhoMayOpenItAndElseItsMenu) {
  program.logIn("TECNICO", 2, {3, 278});
  ASSERT_TRUE(program.lastLogIn.ok);
  shell::KvoPrincipal main(program.registry, *program.session);
  main.show();
  QAction* tool = main.findTool(QStringLiteral("Sistema"));
  ASSERT_NE(tool, nullptr);
  ASSERT_TRUE(tool->isEnabled()) << "its menu holds the printers this user may set";
  std::vector<std::string> boxes;
  auto answers = foundation::ScopedMsgAnswers::answering([&](const foundation::MsgRequest& r) {
    boxes.push_back(r.text);
    // Any box is recorded and answered with a default answer. The tool must open its menu without
    // raising a box.
    return foundation::MsgAnswer{};
  });
  bool menuShown = false;
  testing::ModalCatcher modal;
  QTimer popups;
  // Polling every 5 ms closes whatever popup menu appears and notes that it was shown, so trigger
  // does not stay blocked in the menu's loop.
  QObject::connect(&popups, &QTimer::timeout, [&] {
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
      menuShown = true;
      menu->close();
    }
  });
  popups.start(5);
  tool->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_TRUE(modal.classes.empty());
  EXPECT_TRUE(menuShown);

  // A tool without a menu is enabled only for who may open its window.
  program.logIn("CAJERO", 2, {9});
  shell::KvoPrincipal clerk(program.registry, *program.session);
  EXPECT_FALSE(clerk.findTool(QStringLiteral("Clientes"))->isEnabled());
  program.logIn("CAJERA", 2, {9, catalogs::kRightCustomers});
  shell::KvoPrincipal cashier(program.registry, *program.session);
  EXPECT_TRUE(cashier.findTool(QStringLiteral("Clientes"))->isEnabled());
}

}  // namespace
}  // namespace noravik::app
