// An invoice the provider would never stamp takes no folio: a receiver whose regime does not fit its
// RFC, and a dollar rate the clerk does not confirm, are refused by "Grabar" before anything is
// written, in the invoice page of the program's register; a rate confirmed there is not asked again
// when the invoice is stamped.
#include <gtest/gtest.h>

#include <QApplication>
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
#include "foundation/boxes/message_box.h"
#include "foundation/files/names.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "invoices/factura_page.h"
#include "invoices/facturas_register.h"
#include "program_fixture.h"
#include "sales/sales_line.h"
#include "shell/kvo_principal.h"
#include "test_certificates.h"

namespace noravik::app {
namespace {

// The program's boxes for the messages of the layers below the windows, as its start installs them.
struct ProgramBoxes {
  ProgramBoxes() { foundation::installMessageBoxHook(); }
  ~ProgramBoxes() {
    foundation::setMessageHook({});
    foundation::setWarningHook({});
    foundation::setQuestionHook({});
  }
};

std::shared_ptr<data::TDataSource> companyData() {
  return data::registeredDataSource(data::DataSourceRole::Data);
}

// A company that stamps (its provider unreachable: nothing is stamped) and one customer of its own.
void electronicCompany(const char* rfc, const char* regimen) {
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
  auto c = data::ZDBUSE("Clientes", true, companyData());
  ASSERT_TRUE(c->AddNew());
  for (const auto& [field, value] :
       std::vector<std::pair<const char*, const char*>>{{"CLAVE", "00012"},
                                                        {"STATUS", "A"},
                                                        {"NOMBRE", "CONSTRUCTORA DEL NORTE"},
                                                        {"RFC", rfc},
                                                        {"DIRECCION", "AV. CONSTITUCION"},
                                                        {"NOEXTERIOR", "100"},
                                                        {"COLONIA", "CENTRO"},
                                                        {"CIUDAD", "MONTERREY"},
                                                        {"ESTADO", "NUEVO LEON"},
                                                        {"PAIS", "MEXICO"},
                                                        {"CODPOSTAL", "64000"},
                                                        {"REGFISCAL", regimen},
                                                        {"USOCFDI", "G03"}})
    c->FieldPut(field, std::string(value));
  ASSERT_TRUE(c->Update(true));
}

size_t rows(const char* table) {
  auto t = data::ZDBUSE(table, true, companyData());
  size_t n = 0;
  for (t->GoTop(); !t->Eof(); t->Skip(1)) ++n;
  return n;
}

std::string lastFolio() {
  auto params = data::ZDBUSE("Params", true, companyData());
  params->GoTop();
  return data::textField(*params, "FOLFACTURA");
}

struct Road {
  std::vector<std::string> shown;  // the texts of the boxes, in order
  invoices::TFactura* page = nullptr;
};

// "Nuevo" in the invoices' register, the customer 12, one line, in dollars at 2.50 when asked, and
// F12; the rate's box typed into, every question answered `answer`.
void saveInvoice(invoices::TFacturas& facturas, bool dollars, const char* answer, Road& road) {
  auto driver = foundation::ScopedMsgAnswers::driving([&road, answer](QDialog& box) {
    if (auto* edit = box.findChild<QLineEdit*>(QStringLiteral("editor"))) {
      edit->selectAll();
      QTest::keyClicks(edit, QStringLiteral("2.5"));
      QTest::mouseClick(box.findChild<QPushButton*>(QStringLiteral("ok")), Qt::LeftButton);
      return;
    }
    QString text;
    for (QLabel* l : box.findChildren<QLabel*>()) text += l->text();
    road.shown.push_back(text.toStdString());
    for (QPushButton* b : box.findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8(answer)) {
        QTest::mouseClick(b, Qt::LeftButton);
        return;
      }
    box.reject();
  });
  if (!road.page) {
    ASSERT_TRUE(facturas.oOptionList1->Click(QStringLiteral("Nuevo")))
        << ::testing::PrintToString(road.shown);
    road.page = qobject_cast<invoices::TFactura*>(facturas.oFolder1->widget(1));
    ASSERT_NE(road.page, nullptr);
    invoices::TFactura* page = road.page;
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
    if (dollars) {
      page->oMoneda->setFocus();
      QTest::keyClick(page->oMoneda, Qt::Key_Down);  // "Dolares", the rate typed in its box
      ASSERT_EQ(page->oTipoCambio->Value(), core::Decimal::fromText("2.5"));
    }
  }
  road.shown.clear();
  QTest::keyClick(road.page, Qt::Key_F12);
  QApplication::processEvents();
}

long count(const std::vector<std::string>& shown, const std::string& part) {
  return std::count_if(shown.begin(), shown.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST(UnstampableInvoice, IsRefusedBeforeItTakesAFolioAndLeavesNoRow) {
  const struct {
    const char* name;
    const char* rfc;
    const char* regimen;
    bool dollars;
    const char* refusal;  // part of the box that refuses it
  } cases[] = {
      // A company's RFC (12 characters) with a regime of persons only.
      {"regime of a person for a company", "CNO010101AB1", "605", false, "Receptor@RegimenFiscalReceptor"},
      {"a first dollar rate answered No", "CNO010101AB1", "601", true, "1 USD = 2.50 MXN"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::InstalledProgram program;
    ProgramBoxes boxes;
    program.logIn("SUPERVISOR", 5, {});
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
    electronicCompany(c.rfc, c.regimen);
    const std::string folio = lastFolio();
    shell::KvoPrincipal window(program.registry, *program.session);
    auto* facturas = testing::registerFromMenu<invoices::TFacturas>(window, QStringLiteral("Facturas"));
    ASSERT_NE(facturas, nullptr);
    Road road;
    saveInvoice(*facturas, c.dollars, "&No", road);

    EXPECT_EQ(count(road.shown, c.refusal), 1) << ::testing::PrintToString(road.shown);
    EXPECT_EQ(count(road.shown, "Mensaje del PAC"), 0) << ::testing::PrintToString(road.shown);
    EXPECT_EQ(rows("Facturas"), 0u);
    EXPECT_EQ(rows("CFDDocs"), 0u);
    EXPECT_EQ(rows("CliexMes"), 0u);
    EXPECT_EQ(lastFolio(), folio);
    // The page stays as typed, to be corrected; leaving it is answered yes.
    EXPECT_EQ(facturas->oFolder1->count(), 2);
    auto leave = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
      return foundation::MsgAnswer{1, {}};
    });
    window.oMdi->closeAllSubWindows();
  }
}

TEST(UnstampableInvoice, ARateConfirmedOnSavingIsNotAskedAgainWhenItIsStamped) {
  testing::InstalledProgram program;
  program.logIn("SUPERVISOR", 5, {});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  electronicCompany("CNO010101AB1", "601");
  shell::KvoPrincipal window(program.registry, *program.session);
  auto* facturas = testing::registerFromMenu<invoices::TFacturas>(window, QStringLiteral("Facturas"));
  ASSERT_NE(facturas, nullptr);
  Road road;
  saveInvoice(*facturas, true, "&No", road);
  ASSERT_EQ(rows("Facturas"), 0u);
  saveInvoice(*facturas, true, "&Sí", road);

  EXPECT_EQ(count(road.shown, "¿ Confirma el Tipo de Cambio ?"), 1) << ::testing::PrintToString(road.shown);
  EXPECT_EQ(rows("Facturas"), 1u);
  auto cfd = data::ZDBUSE("CFDDocs", true, companyData());
  cfd->GoTop();
  ASSERT_FALSE(cfd->Eof());
  EXPECT_EQ(data::textField(*cfd, "MONEDA"), "USD");
  window.oMdi->closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::app
