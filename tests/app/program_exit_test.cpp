// Leaving the program with its registers open: by "Salir", by the main window's close box and by Esc
// on each register, the windows and then the tables close without an error reaching the top, also with
// a document open on its page in each document register.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/guarded_application.h"
#include "app/program.h"
#include "data/datasource_dbf.h"
#include "foundation/boxes/answers.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "invoice_save_fixture.h"
#include "invoices/facturas_register.h"
#include "invoices/invoice_store.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "ui/docs_maintenance.h"
#include "ui/window_registry.h"

namespace noravik::app {
namespace {

using testing::InstalledProgram;

// Every register and list window of the program, opened in the main window.
int openEveryRegister(InstalledProgram& program, shell::KvoPrincipal& window) {
  int opened = 0;
  for (const std::string& name : program.registry.Names()) {
    const ui::WindowClass* c = program.registry.Find(name);
    if (c->kind != ui::WindowKind::MdiChild) continue;
    // A window of one customer (the statement) opens only over the customers' window: left out.
    if (window.Launch(name)) ++opened;
  }
  QApplication::processEvents();
  return opened;
}

// Runs what is waiting, deletions included, as the event loop does once the main window closed; an
// error that escapes a window's event goes where the program's application sends it (its box).
void settle() {
  for (int i = 0; i < 3; ++i) {
    try {
      QApplication::processEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } catch (...) {
      reportUncaught(std::current_exception(), "settle");
    }
  }
}

struct Way {
  const char* name;
  std::function<void(shell::KvoPrincipal&)> leave;
};

// What leaving the program says: the lines the windows' close paths write on the debug output (a
// table they reach after it closed) and the boxes it shows, each answered.
struct ExitWitness {
  std::vector<std::string> reported;
  std::vector<std::string> boxes;
  foundation::ScopedMsgAnswers answers =
      foundation::ScopedMsgAnswers::answering([this](const foundation::MsgRequest& r) {
        boxes.push_back(r.title + ": " + r.text);
        return foundation::MsgAnswer{};
      });
  ExitWitness() {
    foundation::setDebugOutput([this](std::string_view text) { reported.emplace_back(text); });
  }
  ~ExitWitness() { foundation::setDebugOutput({}); }
};

// Leaves the program by `way`: the main window is gone with every window it showed and every table.
void leaveBy(const Way& way, shell::KvoPrincipal& window) {
  way.leave(window);
  settle();
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(window.oMdi->subWindowList().isEmpty());
  EXPECT_TRUE(foundation::APPDATA().openTables.empty());
}

TEST(ProgramExit, EveryRegisterOpenClosesCleanlyByEveryWayOut) {
  const std::vector<Way> ways = {
      {"Salir", [](shell::KvoPrincipal& w) { w.findItem(QStringLiteral("Salir"))->trigger(); }},
      {"close box", [](shell::KvoPrincipal& w) { w.close(); }},
      {"Esc", [](shell::KvoPrincipal& w) {
         // Esc closes the register in front, one after the other; then the program ends.
         for (int guard = 0; guard < 64 && !w.oMdi->subWindowList().isEmpty(); ++guard) {
           QMdiSubWindow* front = w.oMdi->activeSubWindow();
           if (!front) front = w.oMdi->subWindowList().last();
           QWidget* target = QApplication::focusWidget();
           if (!target || !front->isAncestorOf(target)) target = front;
           QTest::keyClick(target, Qt::Key_Escape);
           settle();
         }
         EXPECT_TRUE(w.oMdi->subWindowList().isEmpty());
         w.Salir();
       }}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    InstalledProgram program;
    program.logIn("SUPERVISOR", 5, {});
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
    ExitWitness said;
    std::vector<std::string>& reported = said.reported;
    std::vector<std::string>& boxes = said.boxes;
    {
      shell::KvoPrincipal window(program.registry, *program.session);
      window.resize(1366, 728);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      EXPECT_GE(openEveryRegister(program, window), 8);
      boxes.clear();
      leaveBy(way, window);
    }
    settle();
    foundation::setDebugOutput({});
    for (const std::string& box : boxes) ADD_FAILURE() << "box on the way out: " << box;
    for (const std::string& line : reported)
      EXPECT_EQ(line.find("no está abierto"), std::string::npos) << line;
  }
}

// The document registers the main window shows.
std::vector<ui::ZDocsMaintenance*> documentRegisters(shell::KvoPrincipal& window) {
  std::vector<ui::ZDocsMaintenance*> registers;
  for (QMdiSubWindow* sub : window.oMdi->subWindowList())
    if (auto* w = qobject_cast<ui::ZDocsMaintenance*>(sub->widget())) registers.push_back(w);
  return registers;
}

// A stored invoice open on its page in the invoice register, and a new document's page open in each
// other document register, as a clerk leaves them when he quits: every way out closes the pages, the
// registers and then the tables, with no box and no error.
TEST(ProgramExit, DocumentsOpenInTheRegistersCloseCleanlyByEveryWayOut) {
  const std::vector<Way> ways = {
      {"Salir", [](shell::KvoPrincipal& w) { w.findItem(QStringLiteral("Salir"))->trigger(); }},
      {"close box", [](shell::KvoPrincipal& w) { w.close(); }},
      {"each register's Cerrar",
       [](shell::KvoPrincipal& w) {
         for (ui::ZDocsMaintenance* r : documentRegisters(w)) {
           EXPECT_TRUE(r->oOptionList1->Click(QStringLiteral("Cerrar"))) << r->objectName().toStdString();
           settle();
         }
         EXPECT_TRUE(documentRegisters(w).empty());
         w.Salir();
       }},
      {"each register's close box", [](shell::KvoPrincipal& w) {
         for (QMdiSubWindow* sub : w.oMdi->subWindowList()) {
           sub->close();
           settle();
         }
         EXPECT_TRUE(documentRegisters(w).empty());
         w.Salir();
       }}};
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    InstalledProgram program;
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
    const auto source = data::registeredDataSource(data::DataSourceRole::Data);
    {
      auto customers = data::ZDBUSE("Clientes", true, source);
      customers->AddNew();
      customers->FieldPut("CLAVE", "00010");
      customers->FieldPut("NOMBRE", "CLIENTE DE MOSTRADOR");
      customers->FieldPut("STATUS", "A");
      customers->Update(true);
    }
    invoices::InvoiceDraft draft = invoices::testing::makeDraft("00010", 'C', {{"01010101", "2", "100"}});
    const invoices::SavedInvoice invoice =
        invoices::InvoiceStore(source, invoices::testing::storeOptions()).save(draft);
    program.logIn("SUPERVISOR", 5, {});
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
    ExitWitness said;
    std::vector<std::string>& reported = said.reported;
    std::vector<std::string>& boxes = said.boxes;
    std::vector<QPointer<QWidget>> pages;
    {
      shell::KvoPrincipal window(program.registry, *program.session);
      window.resize(1366, 728);
      window.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
      auto* facturas = qobject_cast<invoices::TFacturas*>(window.Launch("TFacturas"));
      ASSERT_NE(facturas, nullptr);
      ASSERT_TRUE(facturas->StandOn(invoice.serie, invoice.folio));
      facturas->DocQuery();
      for (const char* name : {"tNotasCredito", "TPagosCFDi", "TTraslados"}) {
        auto* w = qobject_cast<ui::ZDocsMaintenance*>(window.Launch(name));
        ASSERT_NE(w, nullptr) << name;
        EXPECT_TRUE(w->oOptionList1->Click(QStringLiteral("Nuevo"))) << name;
      }
      settle();
      for (ui::ZDocsMaintenance* w : documentRegisters(window)) {
        ASSERT_EQ(w->oFolder1->count(), 2) << w->objectName().toStdString() << ": its document's page";
        pages.emplace_back(w->oFolder1->widget(1));
      }
      ASSERT_EQ(pages.size(), 4u);
      boxes.clear();
      leaveBy(way, window);
    }
    settle();
    foundation::setDebugOutput({});
    for (const QPointer<QWidget>& page : pages) EXPECT_TRUE(page.isNull());
    for (const std::string& box : boxes) ADD_FAILURE() << "box on the way out: " << box;
    for (const std::string& line : reported) {
      EXPECT_EQ(line.find("no está abierto"), std::string::npos) << line;
      EXPECT_EQ(line.find("Error no atendido"), std::string::npos) << line;
    }
  }
}

}  // namespace
}  // namespace noravik::app
