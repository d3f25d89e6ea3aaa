#include "invoices/invoice_wiring.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTabWidget>
#include <QTest>
#include <string>
#include <vector>

#include "data/row_fields.h"
#include "fake_register.h"
#include "foundation/boxes/answers.h"
#include "foundation/logs/message_hook.h"
#include "gui_app.h"
#include "invoice_editor_fixture.h"
#include "invoice_rows.h"
#include "support/test_support.h"

// The editor page opened by the register's factory on the real invoice store of an installed company,
// typed as a clerk types an invoice; what lands is read back by the store and, apart from the program,
// by python3-dbfread.
namespace noravik::invoices {
namespace {

using core::Value;
using sales::SalesLine;
using testing::dec;

class InvoiceWiringTest : public testing::InvoiceEditorTest {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    InvoiceEditorTest::SetUp();
    electronicInvoiceSettings();
    foundation::ZSETAPPDATA("CONFIG_Dollar", dec("17.5"));
    foundation::ZSETAPPDATA("dFechadeTrabajo", Value(core::Date(2026, 6, 15)));
    folios("A", "000041");
    addCliente({.clave = "00012"});
    foundation::setMessageHook(
        [this](std::string_view, std::string_view text) { messages.push_back(std::string(text)); });
    registerInvoicePage(invoicePageServicesOn());
    link = std::make_unique<testing::FakeRegister>(source);
  }
  void TearDown() override {
    foundation::setMessageHook({});
    setInvoicePageFactory({});
    delete page.data();
    link.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    InvoiceEditorTest::TearDown();
  }

  // The page the register's factory opened as the folder's last tab.
  void openPage(InvoiceMode mode = InvoiceMode::Nueva, const std::string& folio = {}) {
    ASSERT_TRUE(invoicePageFactory());
    invoicePageFactory()(*link, mode, folio.empty() ? "" : "A", folio);
    QTabWidget* folder = link->folder();
    ASSERT_GT(folder->count(), 0) << (messages.empty() ? "" : messages.back());
    page = qobject_cast<TFactura*>(folder->widget(folder->count() - 1));
    ASSERT_TRUE(page);
  }
  void typeCustomer(const char* key) {
    page->oCliente->clear();
    QTest::keyClicks(page->oCliente, QString::fromLatin1(key));
    QTest::keyClick(page->oCliente, Qt::Key_Return);
  }
  void typeLine(const char* clave, const char* cantidad, const char* precio) {
    const size_t before = page->doc().aPartidas.size();
    if (before == 0)
      QTest::keyClick(page->oBrwPartidas, Qt::Key_Return);
    else
      ASSERT_TRUE(page->BrwPartidasPastEof());
    ASSERT_EQ(page->doc().aPartidas.size(), before + 1);
    const int row = page->oBrwPartidas->CurrentRow();
    ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kCodigo, Value(std::string(clave))));
    ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kCantidad, Value(dec(cantidad))));
    ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kPrecioNeto, Value(dec(precio))));
  }
  void pressF12() {
    QTest::keyClick(page->oCliente, Qt::Key_F12);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // The rows of the tables a save writes, as python3-dbfread reads them, those starting with `prefix`.
  std::string rows(const std::string& prefix) { return testing::invoiceRows(dir.path(), prefix); }
  // A field of invoice A-`folio` in `table`, as text (numbers at the field's scale).
  std::string field(const char* table, const std::string& folio, const char* name) {
    auto ds = open(table);
    for (ds->GoTop(); !ds->Eof(); ds->Skip()) {
      if (data::textField(*ds, "SERIE") != "A" || data::textField(*ds, "FOLIO") != folio) continue;
      if (ds->FieldObject(name).type != 'N') return data::textField(*ds, name);
      return data::numberField(*ds, name).toFixed(ds->FieldObject(name).decimals);
    }
    return "(sin fila)";
  }

  std::unique_ptr<testing::FakeRegister> link;
  QPointer<TFactura> page;
  std::vector<std::string> messages;
};

TEST_F(InvoiceWiringTest, AnInvoiceTypedOnThePageLandsWholeInTheCompanyTables) {
  openPage();
  EXPECT_EQ(page->oFolio->text().toStdString(), "000042");
  typeCustomer("12");
  typeLine("84111506", "2", "500");
  typeLine("10101500", "1", "250");
  page->oCuenta->setText("1234");
  pressF12();

  ASSERT_EQ(link->saved.size(), 1u) << (messages.empty() ? "" : messages.back());
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_TRUE(page.isNull());  // the page closed itself
  const SavedInvoice& s = link->saved.front();
  EXPECT_EQ(s.serie + "-" + s.folio, "A-000042");

  const InvoiceDraft d = InvoiceStore(source).load("A", "000042", InvoiceMode::Consulta);
  EXPECT_EQ(d.cliente, "00012");
  EXPECT_EQ(d.fecha, core::Date(2026, 6, 15));
  EXPECT_FALSE(d.hora.empty());
  EXPECT_EQ(d.status, "A");
  EXPECT_EQ(d.ivaTasa, dec("0.16"));
  EXPECT_EQ(d.pago.documento, "1234");
  EXPECT_EQ(d.pago.concepto.substr(0, 2), "01");
  EXPECT_EQ(d.cfdi.usoCfdi.value_or(""), "G03");
  EXPECT_EQ(d.cfdi.metodoPago.value_or(""), "PUE");
  ASSERT_EQ(d.doc.aPartidas.size(), 2u);
  EXPECT_EQ(d.doc.totals.total, dec("1450.00"));

  EXPECT_EQ(rows("Facturas"), "Facturas A-000042 00012 C A Pesos total=1450 saldo=0 caja=1450\n");
  EXPECT_EQ(rows("FactPar"),
            "FactPar A-000042 00001 84111506 H87 2 x 500 iva=16 Servicios de facturación\n"
            "FactPar A-000042 00002 10101500 H87 1 x 250 iva=16 Animales vivos de granja\n");
  EXPECT_EQ(rows("CajaPago"), "CajaPago f A-000042 01: Efectivo autoriza=Efectivo monto=1450 total=1450\n");
  EXPECT_EQ(rows("CxC"), "");
  EXPECT_EQ(field("CFDDocs", "000042", "MONEDA"), "MXN");
  auto params = open("Params");
  params->GoTop();
  EXPECT_EQ(data::textField(*params, "FOLFACTURA"), "000042");

  // The next page shows the folio after it.
  openPage();
  EXPECT_EQ(page->oFolio->text().toStdString(), "000043");
}

// A fee invoice in dollars: the rate field stays at 0 for fees, yet the lines charge the company's IVA
// and the header says so; the header keeps the currency as the combo shows it (read by its first
// letter), the CFDI row its key. Opened again, cancelled, it shows all of that.
TEST_F(InvoiceWiringTest, AStoredFeeInvoiceInDollarsComesBackAsItWasTyped) {
  openPage();
  typeCustomer("12");
  page->oSubtipo->setCurrentIndex(2);  // "Honorarios"
  page->ComboBox1Change();
  EXPECT_TRUE(page->oTasaIVA->Value().isZero());
  page->oMoneda->setCurrentIndex(1);
  page->CbxDolaresChange();
  typeLine("84111506", "1", "1000");
  pressF12();
  ASSERT_EQ(link->saved.size(), 1u) << (messages.empty() ? "" : messages.back());

  EXPECT_EQ(field("Facturas", "000042", "IVATASA"), "0.160000");
  EXPECT_EQ(field("Facturas", "000042", "ISRRTASA"), "0.100000");
  EXPECT_EQ(field("Facturas", "000042", "MONEDA"), "Dolares");
  EXPECT_EQ(field("Facturas", "000042", "TIPOCAMBIO"), "17.5000");
  EXPECT_EQ(field("CFDDocs", "000042", "MONEDA"), "USD");
  EXPECT_EQ(field("FactPar", "000042", "IVA"), "16.0000");

  // Cancelled since, then opened for query.
  auto f = open("Facturas");
  f->GoTop();
  ASSERT_TRUE(f->Edit());
  f->FieldPut("STATUS", std::string("C"));
  ASSERT_TRUE(f->Update(true));
  openPage(InvoiceMode::Consulta, "000042");
  EXPECT_EQ(page->oSubtipo->currentText().toStdString(), "Honorarios");
  EXPECT_EQ(page->oMoneda->currentText().toStdString(), "Dólares");
  EXPECT_EQ(page->oTipoCambio->Value(), dec("17.5"));
  EXPECT_EQ(page->oTasaIVA->Value(), dec("16"));
  EXPECT_FALSE(page->oCancelada->isHidden());
  EXPECT_TRUE(page->oBtnGrabar->isHidden());
}

// The store's refusals reach the page as their own text, without the step that raised them.
// Without a configured dollar rate the page asks for one and never takes 1: a rate typed is kept; none
// given leaves 0, and the save refuses it until a rate is typed.
TEST_F(InvoiceWiringTest, DollarsWithoutAConfiguredRateAskForItAndAreNeverSavedAtOne) {
  foundation::ZSETAPPDATA("CONFIG_Dollar", Value());
  openPage();
  typeCustomer("12");
  bool accept = true;
  auto answers = foundation::ScopedMsgAnswers::answering([&](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{.option = accept ? 1 : 0, .value = Value(dec("18.25"))};
  });
  page->oMoneda->setCurrentIndex(1);
  page->CbxDolaresChange();
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].text, "Capture el Tipo de Cambio del Dólar:");
  EXPECT_EQ(page->oTipoCambio->Value(), dec("18.25"));

  accept = false;
  page->oMoneda->setCurrentIndex(0);
  page->CbxDolaresChange();
  EXPECT_EQ(page->oTipoCambio->Value(), dec("1"));
  page->oMoneda->setCurrentIndex(1);
  page->CbxDolaresChange();
  EXPECT_TRUE(page->oTipoCambio->Value().isZero());
  typeLine("84111506", "1", "1000");
  pressF12();
  EXPECT_TRUE(link->saved.empty());
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), "Capture el Tipo de Cambio del Dólar.\r\nVerifique y reintente.");

  page->oTipoCambio->SetNumber(dec("1"));
  pressF12();
  EXPECT_TRUE(link->saved.empty());
  page->oTipoCambio->SetNumber(dec("18.25"));
  pressF12();
  ASSERT_EQ(link->saved.size(), 1u) << messages.back();
  EXPECT_EQ(field("Facturas", "000042", "TIPOCAMBIO"), "18.2500");
}

TEST_F(InvoiceWiringTest, TheSavesRefusalsAreShownAsTheirOwnText) {
  auto params = open("Params");
  params->GoTop();
  ASSERT_TRUE(params->Edit());
  params->FieldPut("FOLFACTURA", std::string("999999"));
  ASSERT_TRUE(params->Update(true));
  InvoiceDraft d;
  d.cliente = "00012";
  d.doc.aPartidas.push_back(sales::PARTIDANUEVA(dec("1")));
  const InvoicePageServices services = invoicePageServicesOn();
  try {
    services.save(source, d);
    ADD_FAILURE() << "saved past the last folio";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "Ya no Cuenta con Folios Disponibles de Facturas.");
  }
  d.doc.aPartidas.front().cantidad = dec("0");
  try {
    services.save(source, d);
    ADD_FAILURE() << "saved without lines";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "El Documento no Contiene Partidas.\r\nVerifique y reintente.");
  }
}

}  // namespace
}  // namespace noravik::invoices
