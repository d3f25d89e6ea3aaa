// A new company's customers as the program assembles them (`registerProgramWindows` over a company
// installed by the first start, whose SAT folder has no colonia or postal-code catalog): a customer
// typed into "Clientes" is one an electronic invoice takes, editing its credit keeps its address, the
// quick "Nuevo Cliente" of the invoice page makes a customer the page takes, and a workbook's codes and
// updates are stored as the catalog and the sheet say.
#include <gtest/gtest.h>

#include <QFormLayout>
#include <QLabel>
#include <QTabWidget>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "catalogs/clientes.h"
#include "catalogs/edit_clie.h"
#include "catalogs/impo_excel.h"
#include "catalogs/nuevo_directo.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/boxes/answers.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "invoices/factura_page.h"
#include "invoices/facturas_register.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "test_certificates.h"
#include "ui/tform.h"

namespace noravik::app {
namespace {

namespace nf = noravik::foundation;
using testing::InstalledProgram;

class NewCompanyCustomers : public ::testing::Test {
 protected:
  void SetUp() override {
    program.logIn("SUPERVISOR", 5, {});
    ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
    // Electronic invoicing on, with the company's seal certificate.
    const auto sat = nf::localPath(nf::appdataGet<std::string>("DIR_SAT", ""));
    noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate({}), sat, "csd");
    nf::ZSETAPPDATA("SAT_Certificado", "csd.cer");
    nf::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
    nf::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
    customers = qobject_cast<catalogs::TClientes*>(window.Launch("TClientes"));
    ASSERT_NE(customers, nullptr);
  }
  void TearDown() override { window.oMdi->closeAllSubWindows(); }

  // The invoice register's new page.
  invoices::TFactura* newInvoice() {
    auto* facturas = qobject_cast<invoices::TFacturas*>(window.Launch("TFacturas"));
    if (!facturas) return nullptr;
    facturas->DocNew();
    QTabWidget* folder = facturas->folder();
    return qobject_cast<invoices::TFactura*>(folder->widget(folder->count() - 1));
  }
  // The stored customer of that key, field by field.
  std::string stored(const std::string& key, const char* field) {
    auto c = data::ZDBUSE("Clientes");
    c->OrdSetFocus("Clave");
    return c->Seek(core::Value(key)) ? data::textField(*c, field) : "(no existe)";
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& r : asked) out.push_back(r.text);
    return out;
  }

  InstalledProgram program;
  std::vector<nf::MsgRequest> asked;
  nf::ScopedMsgAnswers boxes = nf::ScopedMsgAnswers::answering([this](const nf::MsgRequest& r) {
    asked.push_back(r);
    return nf::MsgAnswer{1, {}};
  });
  shell::KvoPrincipal window{program.registry, *program.session};
  catalogs::TClientes* customers = nullptr;
};

bool red(const QWidget* label) {
  return label && label->styleSheet().contains(QStringLiteral("red"));
}

// The clerk types the customer as a new company ships (no colonia catalog): the colonia is typed, the
// state and municipality picked by typing their names, the regime and the use by their keys, the mail
// typed and not added. The page marks every datum the invoice asks for, and the invoice takes the
// customer without a word.
TEST_F(NewCompanyCustomers, ACustomerTypedIntoClientesIsOneTheInvoiceTakes) {
  std::string key;
  ui::ScopedFormDriver driver([&](ui::TForm& form) {
    auto& e = dynamic_cast<catalogs::tFrmEditClie&>(form);
    catalogs::TDireccion& a = *e.oAddress;
    auto* address = qobject_cast<QFormLayout*>(a.layout());
    for (QWidget* field : std::initializer_list<QWidget*>{a.oCalle, a.oNoExterior, a.oCbxColonia,
                                                          a.oCbxCiudad, a.oCbxEstado, a.oCbxPais})
      EXPECT_TRUE(red(address->labelForField(field)))
          << address->labelForField(field)->objectName().toStdString();
    key = e.oClave->text().toStdString();
    QTest::keyClicks(e.oNombre, QStringLiteral("UNIVERSIDAD ROBOTICA ESPAÑOLA"));
    QTest::keyClicks(a.oCalle, QStringLiteral("CALLE 5 DE MAYO"));
    QTest::keyClicks(a.oNoExterior, QStringLiteral("40"));
    QTest::keyClicks(a.oCodPostal, QStringLiteral("86991"));
    QTest::keyClicks(a.oCbxColonia, QStringLiteral("CENTRO"));
    QTest::keyClicks(a.oCbxEstado, QStringLiteral("Tabasco"));
    QTest::keyClicks(a.oCbxCiudad, QStringLiteral("Tenosique"));
    QTest::keyClicks(e.oRFC, QStringLiteral("URE180429TM6"));
    QTest::keyClicks(e.oCbxRegimen, QStringLiteral("601"));
    QTest::keyClicks(e.oCbxUsoCFDI, QStringLiteral("G03"));
    EXPECT_EQ(e.oCbxRegimen->currentText(), QStringLiteral("601 - General de Ley Personas Morales"));
    QTest::keyClicks(e.oCorreos->oCorreo, QStringLiteral("compras@ure.example"));
    e.oBtnGrabar->click();
    return e.result();
  });
  ASSERT_TRUE(customers->AddNew(customers->CreateEditor()));
  EXPECT_TRUE(asked.empty()) << texts().front();
  const std::pair<const char*, const char*> expected[] = {
      {"COLONIA", "CENTRO"},   {"ESTADO", "Tabasco"},
      {"CIUDAD", "Tenosique"}, {"PAIS", "México"},
      {"CODPOSTAL", "86991"},  {"REGFISCAL", "601"},
      {"USOCFDI", "G03"},      {"CORREOS", "compras@ure.example"}};
  for (const auto& [field, value] : expected) EXPECT_EQ(stored(key, field), value) << field;

  invoices::TFactura* page = newInvoice();
  ASSERT_NE(page, nullptr);
  page->oCliente->setText(QString::fromStdString(key));
  page->ClienteExit();
  EXPECT_TRUE(asked.empty()) << texts().front();
  EXPECT_EQ(page->oColonia->text(), QStringLiteral("CENTRO"));
  EXPECT_TRUE(page->editor.lClienteOk);
}

// A customer whose stored address the catalogs do not list as it is written (an older program, an
// import): its credit is changed and nothing else; every address field and key stays as stored, and
// the lists show what is stored.
TEST_F(NewCompanyCustomers, ChangingOnlyTheCreditKeepsTheStoredAddress) {
  const std::pair<const char*, const char*> address[] = {{"COLONIA", "CENTRO"},
                                                         {"ID_COLONIA", "0012"},
                                                         {"ESTADO", "EDO. DE TABASCO"},
                                                         {"ID_ESTADO", "TAB"},
                                                         {"CIUDAD", "TENOSIQUE DE PINO SUAREZ"},
                                                         {"ID_CIUDAD", "017"},
                                                         {"LOCALIDAD", "TENOSIQUE"},
                                                         {"ID_LOCALID", "09"},
                                                         {"PAIS", "MEXICO"},
                                                         {"ID_PAIS", "MEX"}};
  {
    auto c = data::ZDBUSE("Clientes");
    ASSERT_TRUE(c->AddNew());
    c->FieldPut("CLAVE", "00010");
    c->FieldPut("NOMBRE", "TALLER DEL SUR");
    c->FieldPut("STATUS", "A");
    for (const auto& [field, value] : address) c->FieldPut(field, value);
    ASSERT_TRUE(c->Update(true));
  }
  customers->oDataSet->OrdSetFocus("Clave");
  ASSERT_TRUE(customers->oDataSet->Seek(core::Value("00010")));
  std::vector<QString> shown;
  ui::ScopedFormDriver driver([&](ui::TForm& form) {
    auto& e = dynamic_cast<catalogs::tFrmEditClie&>(form);
    for (const QComboBox* c :
         {static_cast<QComboBox*>(e.oAddress->oCbxColonia), static_cast<QComboBox*>(e.oAddress->oCbxEstado),
          static_cast<QComboBox*>(e.oAddress->oCbxCiudad), static_cast<QComboBox*>(e.oAddress->oCbxPais)})
      shown.push_back(c->currentText());
    e.oCredito->setChecked(true);
    e.oLimCredito->SetNumber(core::Decimal(5000));
    e.oBtnGrabar->click();
    return e.result();
  });
  ASSERT_TRUE(customers->Edit(customers->CreateEditor()));
  EXPECT_EQ(shown,
            (std::vector<QString>{QStringLiteral("CENTRO"), QStringLiteral("EDO. DE TABASCO"),
                                  QStringLiteral("TENOSIQUE DE PINO SUAREZ"), QStringLiteral("MEXICO")}));
  for (const auto& [field, value] : address) EXPECT_EQ(stored("00010", field), value) << field;
  auto c = data::ZDBUSE("Clientes");
  c->OrdSetFocus("Clave");
  ASSERT_TRUE(c->Seek(core::Value("00010")));
  EXPECT_EQ(data::numberField(*c, "LIMCREDITO"), core::Decimal(5000));
}

// F5 on an invoice page that shows another customer: the quick form asks for the regime and the use
// among what the invoice asks for, refuses a customer the invoice would refuse (and keeps what was
// typed), and the customer it saves is the one the page then shows and takes.
TEST_F(NewCompanyCustomers, TheQuickNewCustomerIsOneTheInvoicePageTakes) {
  {
    auto c = data::ZDBUSE("Clientes");
    ASSERT_TRUE(c->AddNew());
    for (const auto& [field, value] :
         std::vector<std::pair<const char*, const char*>>{{"CLAVE", "00010"},
                                                          {"NOMBRE", "CONSTRUCTORA DEL NORTE"},
                                                          {"RFC", "CNO010101AB1"},
                                                          {"REGFISCAL", "601"},
                                                          {"DIRECCION", "AV. JUAREZ"},
                                                          {"NOEXTERIOR", "1"},
                                                          {"COLONIA", "OBRERA"},
                                                          {"CIUDAD", "Monterrey"},
                                                          {"ESTADO", "Nuevo León"},
                                                          {"PAIS", "México"},
                                                          {"CODPOSTAL", "64000"},
                                                          {"STATUS", "A"}})
      c->FieldPut(field, value);
    ASSERT_TRUE(c->Update(true));
  }
  invoices::TFactura* page = newInvoice();
  ASSERT_NE(page, nullptr);
  page->oCliente->setText(QStringLiteral("00010"));
  page->ClienteExit();
  ASSERT_EQ(page->oNombre->text(), QStringLiteral("CONSTRUCTORA DEL NORTE"));
  ASSERT_TRUE(asked.empty()) << texts().front();

  std::vector<int> results;
  ui::ScopedFormDriver driver([&](ui::TForm& form) {
    auto& q = dynamic_cast<catalogs::TNuevoDirecto&>(form);
    QTest::keyClicks(q.oNombre, QStringLiteral("TALLER DEL SUR"));
    QTest::keyClicks(q.oDireccion, QStringLiteral("CALLE 2"));
    QTest::keyClicks(q.oCodPostal, QStringLiteral("86901"));
    QTest::keyClicks(q.oNoExterior, QStringLiteral("7"));
    QTest::keyClicks(q.oCbxEstado, QStringLiteral("Tabasco"));
    QTest::keyClicks(q.oCbxCiudad, QStringLiteral("Tenosique"));
    QTest::keyClicks(q.oRFC, QStringLiteral("TSU020202CD2"));
    QTest::keyClicks(q.oCbxRegimen, QStringLiteral("601"));
    QTest::keyClicks(q.oCbxUsoCFDI, QStringLiteral("G03"));
    q.oBtnGrabar->click();  // no colonia yet
    results.push_back(q.result());
    QTest::keyClicks(q.oColonia, QStringLiteral("CENTRO"));
    q.oBtnGrabar->click();
    results.push_back(q.result());
    return q.result();
  });
  QTest::keyClick(page->oCliente, Qt::Key_F5);
  EXPECT_EQ(results, (std::vector<int>{0, 1}));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].text.rfind("Dato Colonia No debe estar Vacío.\r\nCorrija y Reintente.", 0), 0u)
      << asked[0].text;
  const std::string key = page->oCliente->text().toStdString();
  EXPECT_NE(key, "00010");
  EXPECT_EQ(stored(key, "REGFISCAL"), "601");
  EXPECT_EQ(stored(key, "USOCFDI"), "G03");
  EXPECT_EQ(page->oNombre->text(), QStringLiteral("TALLER DEL SUR"));
  EXPECT_EQ(page->oRFC->text(), QStringLiteral("TSU020202CD2"));
  EXPECT_TRUE(page->oRegimen->currentText().startsWith(QStringLiteral("601")))
      << page->oRegimen->currentText().toStdString();
  EXPECT_TRUE(page->oUsoCFDI->currentText().startsWith(QStringLiteral("G03")))
      << page->oUsoCFDI->currentText().toStdString();
  EXPECT_TRUE(page->editor.lClienteOk);
}

// A workbook of an office: a use written in lower case is stored as the SAT writes it, and "Modificar
// si existe" over a sheet without "<" marks updates the customers that exist with the sheet's columns.
TEST_F(NewCompanyCustomers, AnImportStoresTheCatalogsCodesAndUpdatesWhatTheSheetHas) {
  // A workbook written by python3-openpyxl: the rows given as Python lists.
  const auto workbook = [&](const char* file, const std::string& rows) {
    const auto made = noravik::testing::runCommand(
        {noravik::testing::systemPython(), "-c",
         "import sys\nfrom openpyxl import Workbook\nwb = Workbook()\nfor r in " + rows +
             ":\n    wb.active.append(r)\nwb.save(sys.argv[1])\n",
         (program.dir.path() / file).string()});
    EXPECT_EQ(made.exitCode, 0) << made.output;
  };
  workbook("clientes.xlsx",
           "[['Clave', 'Razón Social', 'R.F.C.', 'Código Postal', 'Régimen Fiscal', 'Uso de CFDI'],"
           " [201, 'FERRETERIA LOPEZ', 'FLO010101AB1', '64000', '601', 'g03']]");
  const auto import = [&](const char* file, bool update) {
    ui::ScopedFormDriver driver([&](ui::TForm& form) {
      auto* dialog = qobject_cast<catalogs::TImpoProdExcel*>(&form);
      if (!dialog) return 2;
      dialog->oArchivo->setText(QString::fromStdString((program.dir.path() / file).string()));
      dialog->oModificar->setChecked(update);
      dialog->oBtnProceder->click();
      return 2;
    });
    customers->ImportFromExcel();
  };
  import("clientes.xlsx", false);
  EXPECT_EQ(stored("00201", "USOCFDI"), "G03");

  workbook("cambios.xlsx",
           "[['Clave', 'Razón Social', 'Código Postal', 'Colonia'], [201, 'FERRETERIA LOPEZ E HIJOS', "
           "'64010', 'OBRERA']]");
  asked.clear();
  import("cambios.xlsx", true);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title,
            "Importación de Clientes: 0 agregados, 1 actualizados, 0 sin cambios, 0 rechazados");
  EXPECT_EQ(stored("00201", "NOMBRE"), "FERRETERIA LOPEZ E HIJOS");
  EXPECT_EQ(stored("00201", "CODPOSTAL"), "64010");
  EXPECT_EQ(stored("00201", "COLONIA"), "OBRERA");
  EXPECT_EQ(stored("00201", "RFC"), "FLO010101AB1");
}

}  // namespace
}  // namespace noravik::app
