// The exchange rate of a dollar invoice typed as a clerk types it, in the box the invoice page of the
// program's register asks for it: "17.25" is seventeen pesos and a quarter, never 1,725.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <string>
#include <vector>

#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "invoices/factura_page.h"
#include "invoices/facturas_register.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"

namespace noravik::app {
namespace {

TEST(ExchangeRateEntry, ARateTypedWithItsPointGoesOnTheDollarInvoiceAsWritten) {
  testing::InstalledProgram program;
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
  foundation::ZSETAPPDATA("CONFIG_Dollar", core::Value());  // no rate set: the page asks for it
  program.logIn("SUPERVISOR", 5, {});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  // The rate's box is typed into; any other box is closed unanswered.
  std::vector<std::string> typedInto;
  auto driver = foundation::ScopedMsgAnswers::driving([&typedInto](QDialog& box) {
    auto* edit = box.findChild<QLineEdit*>(QStringLiteral("editor"));
    if (!edit) return;
    typedInto.push_back(box.windowTitle().toStdString());
    edit->selectAll();
    QTest::keyClicks(edit, QStringLiteral("17.25"));
    QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
  });
  shell::KvoPrincipal window(program.registry, *program.session);
  auto* facturas = testing::registerFromMenu<invoices::TFacturas>(window, QStringLiteral("Facturas"));
  ASSERT_NE(facturas, nullptr);
  ASSERT_TRUE(facturas->oOptionList1->Click(QStringLiteral("Nuevo")));
  auto* page = qobject_cast<invoices::TFactura*>(facturas->oFolder1->widget(1));
  ASSERT_NE(page, nullptr);

  page->oMoneda->setFocus();
  QTest::keyClick(page->oMoneda, Qt::Key_Down);  // "Dólares"
  EXPECT_EQ(page->oMoneda->currentText().toStdString(), "Dólares");
  EXPECT_EQ(typedInto, std::vector<std::string>{"Tipo de Cambio"});
  EXPECT_EQ(page->oTipoCambio->Value(), core::Decimal::fromText("17.25"));
  window.oMdi->closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::app
