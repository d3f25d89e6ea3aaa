// The exchange rate of a dollar invoice typed as a clerk types it, in the box the invoice page of the
// program's register asks for it: "17.25" is seventeen pesos and a quarter, never 1,725.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/boxes/answers.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "invoices/factura_page.h"
#include "invoices/facturas_register.h"
#include "program_fixture.h"
#include "sales/sales_line.h"
#include "shell/kvo_principal.h"
#include "test_certificates.h"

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

// The company's first dollar invoice, saved and printed as a clerk does it with no rate of the day in
// the parameters and nothing stamped in dollars before: before it is sealed the program shows the rate
// in words and asks once; "No" leaves it unsealed and unsent, to be corrected.
TEST(ExchangeRateEntry, TheFirstDollarInvoiceShowsItsRateInWordsAndAsksOnceBeforeItIsSealed) {
  testing::InstalledProgram program;
  program.logIn("SUPERVISOR", 5, {});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  namespace fs = std::filesystem;
  const fs::path sat = foundation::localPath(foundation::appdataGet<std::string>("DIR_SAT", ""));
  noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate({}), sat, "csd");
  noravik::testing::writeFile(sat / "SAT.VQ", "[SAT]\r\nCertificado=csd.cer\r\nLlave=csd.key\r\nDias=15\r\n");
  for (const auto& [name, value] : std::vector<std::pair<const char*, const char*>>{
           {"EMPRESA_RFC", "EKU9003173C9"},
           {"EMPRESA_Nombre", "ESCUELA KEMPER URGATE"},
           {"EMPRESA_RegimenFiscal", "601-General de Ley Personas Morales"},
           {"EMPRESA_CodigoPostal", "42501"},
           {"CFD_FacturaElectronica", "Si"},
           {"CFD_VersionXML", "CFDV4.0"},
           {"CFD_PAC", "FacturaLOPlus"},
           {"DEFAULT_FactUniMedida", "E48"},
           {"FacturaLOPlus_URL33", "https://127.0.0.1:9/"},
           {"SAT_Certificado", "csd.cer"}})
    foundation::ZSETAPPDATA(name, value);
  foundation::ZSETAPPDATA("CONFIG_Dollar", core::Value());
  {
    auto c = data::ZDBUSE("Clientes", true, data::registeredDataSource(data::DataSourceRole::Data));
    ASSERT_TRUE(c->AddNew());
    for (const auto& [field, value] :
         std::vector<std::pair<const char*, const char*>>{{"CLAVE", "00012"},
                                                          {"STATUS", "A"},
                                                          {"NOMBRE", "CONSTRUCTORA DEL NORTE"},
                                                          {"RFC", "CNO010101AB1"},
                                                          {"DIRECCION", "AV. CONSTITUCION"},
                                                          {"NOEXTERIOR", "100"},
                                                          {"COLONIA", "CENTRO"},
                                                          {"CIUDAD", "MONTERREY"},
                                                          {"ESTADO", "NUEVO LEON"},
                                                          {"PAIS", "MEXICO"},
                                                          {"CODPOSTAL", "64000"},
                                                          {"REGFISCAL", "601"},
                                                          {"USOCFDI", "G03"}})
      c->FieldPut(field, std::string(value));
    ASSERT_TRUE(c->Update(true));
  }
  // The rate's box is typed into; the other boxes are noted, and a question is answered "No".
  std::vector<std::string> shown;
  auto driver = foundation::ScopedMsgAnswers::driving([&shown](QDialog& box) {
    if (auto* edit = box.findChild<QLineEdit*>(QStringLiteral("editor"))) {
      edit->selectAll();
      QTest::keyClicks(edit, QStringLiteral("2.5"));
      QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
      return;
    }
    QString text;
    for (QLabel* l : box.findChildren<QLabel*>()) text += l->text();
    shown.push_back(text.toStdString());
    for (QPushButton* b : box.findChildren<QPushButton*>())
      if (b->text() == QStringLiteral("&No")) QTest::mouseClick(b, Qt::LeftButton);
  });
  shell::KvoPrincipal window(program.registry, *program.session);
  auto* facturas = testing::registerFromMenu<invoices::TFacturas>(window, QStringLiteral("Facturas"));
  ASSERT_NE(facturas, nullptr);
  ASSERT_TRUE(facturas->oOptionList1->Click(QStringLiteral("Nuevo"))) << ::testing::PrintToString(shown);
  auto* page = qobject_cast<invoices::TFactura*>(facturas->oFolder1->widget(1));
  ASSERT_NE(page, nullptr);

  page->oCliente->setFocus();
  QTest::keyClicks(page->oCliente, QStringLiteral("12"));
  QTest::keyClick(page->oCliente, Qt::Key_Tab);
  ASSERT_TRUE(page->BrwPartidasPastEof());
  const int row = page->oBrwPartidas->CurrentRow();
  ASSERT_TRUE(page->PartidaPostEdit(row, sales::SalesLine::kCodigo, core::Value(std::string("84111506"))));
  ASSERT_TRUE(
      page->PartidaPostEdit(row, sales::SalesLine::kDescripcion, core::Value(std::string("Asesoría"))));
  ASSERT_TRUE(page->PartidaPostEdit(row, sales::SalesLine::kCantidad, core::Value(core::Decimal(1))));
  ASSERT_TRUE(page->PartidaPostEdit(row, sales::SalesLine::kPrecioNeto, core::Value(core::Decimal(100))));
  page->oMoneda->setFocus();
  QTest::keyClick(page->oMoneda, Qt::Key_Down);  // "Dolares", the rate typed in its box
  ASSERT_EQ(page->oTipoCambio->Value(), core::Decimal::fromText("2.5"));
  shown.clear();
  QTest::keyClick(page, Qt::Key_F12);
  QApplication::processEvents();

  auto asked = [&](const std::string& part) {
    return std::count_if(shown.begin(), shown.end(),
                         [&](const std::string& t) { return t.find(part) != std::string::npos; });
  };
  EXPECT_EQ(asked("1 USD = 2.50 MXN"), 1) << ::testing::PrintToString(shown);
  EXPECT_EQ(asked("¿ Confirma el Tipo de Cambio ?"), 1) << ::testing::PrintToString(shown);
  EXPECT_EQ(asked("Mensaje del PAC"), 0) << ::testing::PrintToString(shown);
  auto cfd = data::ZDBUSE("CFDDocs", true, data::registeredDataSource(data::DataSourceRole::Data));
  cfd->GoTop();
  ASSERT_FALSE(cfd->Eof());
  EXPECT_TRUE(data::textField(*cfd, "FOLFISCAL").empty());
  window.oMdi->closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::app
