// A new company's first steps through the program's own windows: the certificate that switches
// electronic invoicing on, the places that say where that switch is while it is off, and a look-up
// whose SAT catalog is not installed.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "catalogs/clientes.h"
#include "catalogs/direccion.h"
#include "catalogs/edit_clie.h"
#include "cfdi_services/certificado_page.h"
#include "foundation/boxes/answers.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "program_fixture.h"
#include "shell/company_page.h"
#include "shell/kvo_principal.h"
#include "test_certificates.h"
#include "test_support.h"
#include "ui/tform.h"
#include "ui/window_registry.h"

namespace noravik::app {
namespace {

using testing::InstalledProgram;

QAction* providerMenu(shell::KvoPrincipal& window) {
  for (QAction* a : window.menuBar()->actions())
    if (a->text().startsWith(QStringLiteral("&P.A.C."))) return a;
  return nullptr;
}

class FirstSteps : public ::testing::Test {
 protected:
  void SetUp() override {
    program.logIn("SUPERVISOR", 5, {});
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  }
  InstalledProgram program;
  // Every box answered with its first button and kept in `asked`, for the tests that set `boxes`.
  std::vector<foundation::MsgRequest> asked;
  foundation::ScopedMsgAnswers answerAll() {
    return foundation::ScopedMsgAnswers::answering([this](const foundation::MsgRequest& r) {
      asked.push_back(r);
      return foundation::MsgAnswer{1, {}};
    });
  }
};

// While electronic invoicing is off the provider's menu is grey and says which switch on which page
// turns it on, and so does the invoice register; a valid certificate applied offers to switch it on,
// once, and on yes the menu is enabled at once, without a restart.
TEST_F(FirstSteps, AValidCertificateSwitchesElectronicInvoicingOnWhenAskedOnce) {
  std::vector<foundation::MsgRequest> asked;
  auto boxes = foundation::ScopedMsgAnswers::answering([&asked](const foundation::MsgRequest& r) {
    asked.push_back(r);
    return foundation::MsgAnswer{1, {}};
  });
  shell::KvoPrincipal window(program.registry, *program.session);
  QAction* pac = providerMenu(window);
  ASSERT_NE(pac, nullptr);
  EXPECT_FALSE(pac->isEnabled());
  EXPECT_TRUE(pac->toolTip().contains(QStringLiteral("«Folios Electrónicos Digitales CFDi»")));
  EXPECT_TRUE(pac->toolTip().contains(QStringLiteral("General Ventas")));
  QWidget* facturas = window.Launch("TFacturas");
  ASSERT_NE(facturas, nullptr);
  auto* off = facturas->findChild<QLabel*>(QStringLiteral("electronicInvoicingOff"));
  ASSERT_NE(off, nullptr);
  EXPECT_TRUE(off->text().contains(QStringLiteral("Parámetros > General Ventas")));
  window.oMdi->closeAllSubWindows();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The company's certificate and key, as the SAT issues them, chosen in the certificate window.
  const auto files = program.dir.path() / "descargas";
  std::filesystem::create_directories(files);
  noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate({}), files, "csd");
  const ui::WindowClass* c = program.registry.Find("TSysCertificado");
  ASSERT_NE(c, nullptr);
  std::unique_ptr<QWidget> made(c->factory(&window));
  auto* certificate = qobject_cast<cfdi_services::TSysCertificado*>(made.get());
  ASSERT_NE(certificate, nullptr);
  ASSERT_TRUE(certificate->oPage->tomarCertificado(files / "csd.cer"))
      << (asked.empty() ? std::string() : asked.back().text);
  ASSERT_TRUE(certificate->oPage->tomarLlave(files / "csd.key"));
  certificate->oPage->oClave->setText(QStringLiteral("12345678a"));
  asked.clear();
  certificate->Aplicar();
  ASSERT_GE(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Facturación Electrónica");
  EXPECT_EQ(foundation::appdataGet<std::string>("CFD_FacturaElectronica", ""), "Si");
  const std::string sat = noravik::testing::readFile(
      foundation::localPath(foundation::appdataGet<std::string>("DIR_SAT", "")) / "SAT.VQ");
  EXPECT_NE(sat.find("FacturaElectronica=Si"), std::string::npos) << sat;
  window.MenuState();
  EXPECT_TRUE(pac->isEnabled());
  EXPECT_FALSE(pac->toolTip().contains(QStringLiteral("Folios Electrónicos")));
  QWidget* again = window.Launch("TFacturas");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->findChild<QLabel*>(QStringLiteral("electronicInvoicingOff")), nullptr);
  window.oMdi->closeAllSubWindows();

  // Asked once: switched off again by hand, a later change of the certificate does not ask again.
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
  certificate->oPage->oDias->setValue(certificate->oPage->oDias->value() + 1);
  asked.clear();
  certificate->Aplicar();
  EXPECT_TRUE(asked.empty());
}

// The postal-code look-up of a customer's address, with the SAT's postal codes and colonias not
// installed (they do not come with the program): a box says so, and the lists still offer the states.
TEST_F(FirstSteps, APostalCodeLookUpWithoutItsCatalogSaysSoInABox) {
  auto boxes = answerAll();
  shell::KvoPrincipal window(program.registry, *program.session);
  auto* customers = qobject_cast<catalogs::TClientes*>(window.Launch("TClientes"));
  ASSERT_NE(customers, nullptr);
  std::unique_ptr<ui::TForm> made = customers->CreateEditor();
  auto* editor = dynamic_cast<catalogs::tFrmEditClie*>(made.get());
  ASSERT_NE(editor, nullptr);
  editor->oAddress->oCodPostal->setText(QStringLiteral("86991"));
  editor->oAddress->oBtnCodPostal->click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].text.find("códigos postales"), std::string::npos) << asked[0].text;
  EXPECT_NE(asked[0].text.find("colonias"), std::string::npos) << asked[0].text;
  EXPECT_GT(editor->oAddress->oCbxEstado->count(), 30);
  made.reset();
  window.oMdi->closeAllSubWindows();
}

// The company page's postal-code button over a new company, whose postal codes and colonias are not
// installed: a box says so, each click, and the states are there to choose from.
TEST_F(FirstSteps, TheCompanyPostalCodeButtonSaysInABoxWhenItsCatalogIsMissing) {
  auto boxes = answerAll();
  shell::KvoPrincipal window(program.registry, *program.session);
  std::unique_ptr<QWidget> made(program.registry.Find("zParametros")->factory(&window));
  ASSERT_NE(made, nullptr);
  auto* page = made->findChild<shell::TSysRegister*>();
  ASSERT_NE(page, nullptr);
  page->oCPostal->setText(QStringLiteral("86991"));
  for (int click = 1; click <= 2; ++click) {
    page->oBtnCodPostal->click();
    ASSERT_EQ(asked.size(), static_cast<size_t>(click));
    EXPECT_EQ(asked.back().title, "Código Postal");
    EXPECT_NE(asked.back().text.find("códigos postales"), std::string::npos) << asked.back().text;
  }
  EXPECT_GT(page->oEstado->count(), 30);
}

// F1 opens the help page of the window in use, in the desktop's browser (here a stand-in opener that
// notes what it is given): the customers' window its page, the main window alone its own.
TEST_F(FirstSteps, F1OpensTheHelpPageOfTheWindowInUse) {
  const std::filesystem::path bin = program.dir.path() / "bin";
  std::filesystem::create_directories(bin);
  const std::filesystem::path opened = program.dir.path() / "abierto";
  noravik::testing::writeFile(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"" + opened.string() + "\"\n");
  std::filesystem::permissions(bin / "xdg-open", std::filesystem::perms::owner_all);
  const std::string path = (bin.string() + ":") + std::getenv("PATH");
  noravik::testing::ScopedEnv usePath("PATH", path.c_str());
  auto boxes = answerAll();
  shell::KvoPrincipal window(program.registry, *program.session);
  window.show();
  const auto pressF1 = [&](QWidget* on) {
    std::filesystem::remove(opened);
    on->setFocus();
    QTest::keyClick(on, Qt::Key_F1);
    return noravik::testing::readFile(opened);
  };
  auto* customers = qobject_cast<catalogs::TClientes*>(window.Launch("TClientes"));
  ASSERT_NE(customers, nullptr);
  QApplication::setActiveWindow(&window);
  const std::string page = pressF1(customers->oDBBrowse1);
  EXPECT_TRUE(page.ends_with("/Ayuda/primera_factura.html")) << page;
  window.oMdi->closeAllSubWindows();
  const std::string main = pressF1(&window);
  EXPECT_TRUE(main.ends_with("/Ayuda/ventana_principal.html")) << main;
  EXPECT_TRUE(asked.empty());
}

// A new customer saved without a name is refused with the reason, and nothing is written until the
// clerk types one.
TEST_F(FirstSteps, ACustomerWithoutANameIsNotSaved) {
  auto boxes = answerAll();
  shell::KvoPrincipal window(program.registry, *program.session);
  auto* customers = qobject_cast<catalogs::TClientes*>(window.Launch("TClientes"));
  ASSERT_NE(customers, nullptr);
  const uint32_t before = customers->oDataSet->RecCount();
  std::vector<int> results;
  ui::ScopedFormDriver driver([&](ui::TForm& form) {
    auto& e = dynamic_cast<catalogs::tFrmEditClie&>(form);
    e.oNombre->setPlainText(QStringLiteral("   "));
    e.oBtnGrabar->click();
    results.push_back(e.result());
    e.oNombre->setPlainText(QStringLiteral("FERRETERIA LOPEZ"));
    e.oBtnGrabar->click();
    results.push_back(e.result());
    return e.result();
  });
  EXPECT_TRUE(customers->AddNew(customers->CreateEditor()));
  EXPECT_EQ(results, (std::vector<int>{0, 1}));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text.rfind("Dato Nombre No debe estar Vacío.\r\nCorrija y Reintente.", 0), 0u) << asked[0].text;
  EXPECT_EQ(customers->oDataSet->RecCount(), before + 1);
  window.oMdi->closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::app
