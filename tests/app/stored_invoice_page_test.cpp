// A stored invoice opened from the program's register shows what was stamped and stored, never what
// a new page would start with: a deferred-payment (PPD) invoice its form "99" whatever form its cash
// row kept, and a credit invoice whose due date was never stored no due date at all.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QTest>
#include <string>
#include <utility>
#include <vector>

#include "data/dataset_open.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "invoices/factura_page.h"
#include "invoices/facturas_register.h"
#include "program_fixture.h"
#include "shell/kvo_principal.h"
#include "ui/browse_common.h"

namespace noravik::app {
namespace {

using core::Value;

void addStored(const char* table, const std::vector<std::pair<const char*, Value>>& fields) {
  auto t = data::ZDBUSE(table, true, data::registeredDataSource(data::DataSourceRole::Data));
  ASSERT_TRUE(t && t->AddNew()) << table;
  for (const auto& [name, value] : fields) t->FieldPut(name, value);
  ASSERT_TRUE(t->Update(true)) << table;
}

// Credit invoice A000001 paid later (PPD), its cash row keeping the form the page had, "01", and no
// due date stored anywhere.
void storedPpdInvoice(const core::Date& fecha) {
  addStored("Clientes", {{"CLAVE", Value("00012")},
                         {"STATUS", Value("A")},
                         {"NOMBRE", Value("CONSTRUCTORA DEL NORTE")},
                         {"RFC", Value("CNO010101AB1")},
                         {"CREDITO", Value(true)},
                         {"DIASCREDIT", Value(core::Decimal(30))}});
  addStored("Facturas", {{"SERIE", Value("A")},
                         {"FOLIO", Value("000001")},
                         {"CLIENTE", Value("00012")},
                         {"FECHA", Value(fecha)},
                         {"HORA", Value("10:00:00")},
                         {"STATUS", Value("A")},
                         {"CONDICION", Value("R")},
                         {"CFDTIPO", Value("2")},
                         {"CFDDOCTO", Value("F")},
                         {"TOTAL", Value(core::Decimal(116))},
                         {"SALDO", Value(core::Decimal(116))}});
  addStored("CFDDocs", {{"SERIE", Value("A")},
                        {"FOLIO", Value("000001")},
                        {"CFDTIPO", Value("2")},
                        {"COMPROBANT", Value("I")},
                        {"CFDDOCTO", Value("F")},
                        {"METODOPAGO", Value("PPD")}});
  addStored("CajaPago", {{"TIPODOC", Value("f")},
                         {"SERIE", Value("A")},
                         {"FOLIO", Value("000001")},
                         {"FECHA", Value(fecha)},
                         {"CONCEPTO", Value("01: Efectivo")},
                         {"TOTAL", Value(core::Decimal(116))}});
}

TEST(StoredInvoicePage, APpdInvoiceShowsItsStampedFormAndNoDueDateThatWasNeverStored) {
  testing::InstalledProgram program;
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
  program.logIn("SUPERVISOR", 5, {});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  storedPpdInvoice(foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today()));
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  shell::KvoPrincipal window(program.registry, *program.session);
  auto* facturas = testing::registerFromMenu<invoices::TFacturas>(window, QStringLiteral("Facturas"));
  ASSERT_NE(facturas, nullptr);

  for (const char* accion : {"Consultar", "Copiar Factura"}) {
    SCOPED_TRACE(accion);
    facturas->oFolder1->setCurrentIndex(0);
    facturas->oDataSet->GoTop();
    facturas->oDBBrowse1->setFocus();
    const int antes = facturas->oFolder1->count();
    ASSERT_FALSE(facturas->oDataSet->Eof());
    ASSERT_TRUE(facturas->oOptionList1->Click(QString::fromUtf8(accion)) ||
                facturas->oOptionList2->Click(QString::fromUtf8(accion)));
    ASSERT_EQ(facturas->oFolder1->count(), antes + 1);
    auto* page = qobject_cast<invoices::TFactura*>(facturas->oFolder1->widget(antes));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->oFormaPago->currentText().startsWith(QStringLiteral("99")))
        << page->oFormaPago->currentText().toStdString();
    if (std::string(accion) == "Consultar") {
      EXPECT_TRUE(page->oVence->text().trimmed().isEmpty()) << page->oVence->text().toStdString();
    }
  }
  window.oMdi->closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::app
