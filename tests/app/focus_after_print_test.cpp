// The register a clerk saves an invoice in stays the window in use after its print preview, however
// the desk gives the activation back: a window manager hands it to the program's main window only
// after the preview, its boxes and the page are gone, and meanwhile the keys of the program belong to
// another window of it (a busy or mail box).
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "catalogs/clientes.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "invoices/factura_page.h"
#include "invoices/facturas_register.h"
#include "program_fixture.h"
#include "sales/sales_line.h"
#include "shell/kvo_principal.h"

namespace noravik::app {
namespace {

// The desk (a window manager, a box) gives the activation back to the program's main window, late.
void activationBack(QWidget& desk, QWidget& window) {
  desk.hide();
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  QApplication::processEvents();
}

TEST(FocusAfterPrint, TheInvoicesRegisterStaysInUseWhenTheDeskGivesTheActivationBackLate) {
  testing::InstalledProgram program;
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
  program.logIn("SUPERVISOR", 5, {});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  shell::KvoPrincipal window(program.registry, *program.session);
  // The customers' catalog opened first, the invoices' register over it.
  ASSERT_NE(testing::registerFromMenu<catalogs::TClientes>(window, QStringLiteral("Clientes")), nullptr);
  auto* facturas = testing::registerFromMenu<invoices::TFacturas>(window, QStringLiteral("Facturas"));
  ASSERT_NE(facturas, nullptr);
  ASSERT_TRUE(facturas->oOptionList1->Click(QStringLiteral("Nuevo")));
  auto* page = qobject_cast<invoices::TFactura*>(facturas->oFolder1->widget(1));
  ASSERT_NE(page, nullptr);
  page->oCliente->setFocus();
  QTest::keyClicks(page->oCliente, QStringLiteral("1"));
  QTest::keyClick(page->oCliente, Qt::Key_Tab);
  ASSERT_TRUE(page->BrwPartidasPastEof());
  const int row = page->oBrwPartidas->CurrentRow();
  ASSERT_TRUE(page->PartidaPostEdit(row, sales::SalesLine::kCodigo, core::Value(std::string("84111506"))));
  ASSERT_TRUE(page->PartidaPostEdit(row, sales::SalesLine::kCantidad, core::Value(core::Decimal(1))));
  ASSERT_TRUE(page->PartidaPostEdit(row, sales::SalesLine::kPrecioNeto, core::Value(core::Decimal(100))));
  ASSERT_TRUE(page->oBtnGrabar->isEnabled());

  // While the preview is up another window of the program takes the activation and the keys, as the
  // busy box of the mail does; it keeps them until the page has closed.
  QWidget desk;
  auto* button = new QPushButton(QStringLiteral("Cancelar"), &desk);
  bool previewed = false;
  QTimer closer;
  closer.setInterval(5);
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* preview = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!preview) return;
    previewed = true;
    desk.show();
    desk.activateWindow();
    QApplication::setActiveWindow(&desk);
    button->setFocus();
    preview->reject();
  });
  closer.start();
  QTest::mouseClick(page->oBtnGrabar, Qt::LeftButton);
  QApplication::processEvents();
  closer.stop();
  ASSERT_TRUE(previewed);
  ASSERT_EQ(facturas->oFolder1->count(), 1) << "the saved invoice's page is still open";

  // The desk gives the activation back to the main window.
  activationBack(desk, window);
  EXPECT_EQ(testing::windowInUse(window), facturas) << "the next Nuevo would not make an invoice";
  // The keys reach the register's list, where Insert starts the next invoice.
  EXPECT_EQ(QApplication::focusWidget(), facturas->oDBBrowse1);
  window.oMdi->closeAllSubWindows();
}

// A re-issue's preview, or a box, takes the activation; meanwhile the control that had the keys in the
// register goes (a list refreshed, a pane rebuilt). When the desk gives the activation back, the
// register is still the window in use, its list with the keys.
TEST(FocusAfterPrint, TheRegisterInUseStaysSoWhenItsControlWentWhileABoxHadTheActivation) {
  testing::InstalledProgram program;
  program.logIn("SUPERVISOR", 5, {});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  shell::KvoPrincipal window(program.registry, *program.session);
  ASSERT_NE(testing::registerFromMenu<catalogs::TClientes>(window, QStringLiteral("Clientes")), nullptr);
  auto* facturas = testing::registerFromMenu<invoices::TFacturas>(window, QStringLiteral("Facturas"));
  ASSERT_NE(facturas, nullptr);
  facturas->oDBBrowse1->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(testing::windowInUse(window), facturas);

  QWidget desk;
  desk.show();
  desk.activateWindow();
  QApplication::setActiveWindow(&desk);
  QApplication::processEvents();
  facturas->oDBBrowse1->clearFocus();  // the control that had the keys is gone
  activationBack(desk, window);
  EXPECT_EQ(testing::windowInUse(window), facturas) << "the next Nuevo would not make an invoice";
  EXPECT_EQ(QApplication::focusWidget(), facturas->oDBBrowse1);
  window.oMdi->closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::app
