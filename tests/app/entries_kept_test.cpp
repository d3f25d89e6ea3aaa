// What a clerk types on a note or a receipt stays as typed until he leaves it, and is refused then with
// the reason; a receipt dated after the working date is saved only when he says so; and after a box or
// a print preview the keys go on to the window that showed it, never to another one open behind it
// (the customers' catalog, where the next "Nuevo" would make a customer).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "catalogs/clientes.h"
#include "credit_notes/nota_credito_page.h"
#include "credit_notes/notas_credito_register.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "invoice_save_fixture.h"
#include "invoices/invoice_store.h"
#include "payments/multi_pagos_page.h"
#include "payments/pagos_register.h"
#include "program_fixture.h"
#include "sales/consulta_docs.h"
#include "shell/kvo_principal.h"
#include "ui/array_browse.h"
#include "ui/print_preview.h"

namespace noravik::app {
namespace {

using core::Value;

std::shared_ptr<data::TDataSource> companyData() {
  return data::registeredDataSource(data::DataSourceRole::Data);
}

void addCreditCustomer() {
  auto c = data::ZDBUSE("Clientes", true, companyData());
  ASSERT_TRUE(c->AddNew());
  for (const auto& [field, value] : std::vector<std::pair<const char*, const char*>>{
           {"CLAVE", "00010"}, {"NOMBRE", "CLIENTE A CREDITO"}, {"RFC", "XAXX010101000"}, {"STATUS", "A"}})
    c->FieldPut(field, std::string(value));
  c->FieldPut("CREDITO", true);
  ASSERT_TRUE(c->Update(true));
}

// Whether the keys typed now reach `w`: the focus of the application, or of the main window when no
// window of it is active (offscreen).
bool focusWithin(shell::KvoPrincipal& window, QWidget* w) {
  QWidget* focus = QApplication::focusWidget() ? QApplication::focusWidget() : window.focusWidget();
  return w && focus && (focus == w || w->isAncestorOf(focus));
}

// The texts of a box as shown.
std::string boxText(QDialog& box) {
  QString text;
  for (QLabel* l : box.findChildren<QLabel*>()) text += l->text();
  return text.toStdString();
}

// Types `keys` into the first cell of the grid's first row and leaves it with Enter.
void typeAmount(ui::TArrayBrowse& grid, const QString& keys) {
  grid.setFocus();
  grid.setCurrentIndex(grid.model()->index(0, 0));
  QTest::keyClick(&grid, keys.at(0).toLatin1());
  QWidget* editor = grid.CurrentEditor();
  ASSERT_NE(editor, nullptr) << "the cell does not take what is typed";
  QTest::keyClicks(editor, keys.mid(1));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
}

void press(QDialog& box, const QString& caption) {
  for (QPushButton* b : box.findChildren<QPushButton*>())
    if (b->text().startsWith(caption)) {
      QTest::mouseClick(b, Qt::LeftButton);
      return;
    }
}

TEST(EntriesKept, APercentageOverTheLimitIsRefusedWithItsLimitWhenLeftAndTheBoxShowsTheOneInForce) {
  testing::InstalledProgram program;
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
  addCreditCustomer();
  invoices::InvoiceDraft draft =
      invoices::testing::makeDraft("00010", 'C', {{"01010101", "2", "100", "Servicio"}});
  const invoices::SavedInvoice invoice =
      invoices::InvoiceStore(companyData(), invoices::testing::storeOptions()).save(draft);
  program.logIn("CAJA", 3, {108, 117});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  // Boxes are shown and closed by their first button, each text noted.
  std::vector<std::string> boxes;
  auto driver = foundation::ScopedMsgAnswers::driving([&boxes](QDialog& box) {
    boxes.push_back(boxText(box));
    press(box, QStringLiteral("&"));
  });
  shell::KvoPrincipal window(program.registry, *program.session);
  // The customers' catalog open behind the notes' register.
  ASSERT_NE(testing::registerFromMenu<catalogs::TClientes>(window, QStringLiteral("Clientes")), nullptr);
  auto* notes =
      testing::registerFromMenu<credit_notes::tNotasCredito>(window, QStringLiteral("Notas de Crédito"));
  ASSERT_NE(notes, nullptr);
  ASSERT_TRUE(notes->oOptionList1->Click(QStringLiteral("Nuevo")));
  auto* p = qobject_cast<credit_notes::TNotaCredito*>(notes->oPagina.data());
  ASSERT_NE(p, nullptr);
  p->oDocumento->setFocus();
  QTest::keyClicks(p->oDocumento, QString::fromStdString(invoice.serie + invoice.folio));
  QTest::keyClick(p->oDocumento, Qt::Key_Return);
  ASSERT_FALSE(p->oModelo.lines().empty()) << ::testing::PrintToString(boxes);
  QTest::mouseClick(p->oPorcentaje, Qt::LeftButton);
  ASSERT_TRUE(p->oPorcentaje->isChecked());
  boxes.clear();

  p->oDescuento->setFocus();
  QTest::keyClicks(p->oDescuento, QStringLiteral("150"));
  EXPECT_EQ(p->oDescuento->Value(), core::Decimal(150)) << p->oDescuento->text().toStdString();
  EXPECT_TRUE(boxes.empty()) << ::testing::PrintToString(boxes);
  EXPECT_FALSE(p->oBtnGrabar->isEnabled());
  QTest::keyClick(p->oDescuento, Qt::Key_Tab);
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_NE(boxes[0].find("Valor de Descuento no Permitido."), std::string::npos) << boxes[0];
  EXPECT_NE(boxes[0].find("máximo 100.0000 %"), std::string::npos) << boxes[0];
  // The box, the lines and the totals show the percentage in force: the last one accepted, 15.
  EXPECT_EQ(p->oDescuento->Value(), core::Decimal(15)) << p->oDescuento->text().toStdString();
  EXPECT_EQ(p->oModelo.porcentaje(), core::Decimal(15));
  EXPECT_TRUE(focusWithin(window, p->oDescuento));
  EXPECT_EQ(testing::windowInUse(window), notes);

  p->oDescuento->selectAll();
  QTest::keyClicks(p->oDescuento, QStringLiteral("15"));
  EXPECT_EQ(p->oModelo.porcentaje(), core::Decimal(15));
  ASSERT_TRUE(p->oBtnGrabar->isEnabled());
  {
    testing::ModalCatcher preview;  // the register's print preview after the save
    QTest::keyClick(p, Qt::Key_F12);
    QApplication::processEvents();
    EXPECT_NE(std::find_if(preview.classes.begin(), preview.classes.end(),
                           [](const std::string& c) { return c.find("Preview") != std::string::npos; }),
              preview.classes.end())
        << ::testing::PrintToString(preview.classes);
  }
  QApplication::processEvents();
  EXPECT_EQ(testing::windowInUse(window), notes) << "the keys go on to the notes, not to the customers";
  EXPECT_TRUE(focusWithin(window, notes));
  window.oMdi->closeAllSubWindows();
}

// A stamped credit invoice paid later (PPD) with 116.00 due.
void stampedPpdInvoice() {
  const Value fecha(foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today()));
  auto f = data::ZDBUSE("Facturas", true, companyData());
  ASSERT_TRUE(f->AddNew());
  for (const auto& [field, value] :
       std::vector<std::pair<const char*, Value>>{{"SERIE", Value("A")},
                                                  {"FOLIO", Value("000001")},
                                                  {"CLIENTE", Value("00010")},
                                                  {"FECHA", fecha},
                                                  {"STATUS", Value("A")},
                                                  {"CONDICION", Value("R")},
                                                  {"CFDTIPO", Value("2")},
                                                  {"CFDDOCTO", Value("F")},
                                                  {"MONEDA", Value("Pesos")},
                                                  {"TIPOCAMBIO", Value(core::Decimal(1))},
                                                  {"TOTAL", Value(core::Decimal(116))},
                                                  {"SALDO", Value(core::Decimal(116))}})
    f->FieldPut(field, value);
  ASSERT_TRUE(f->Update(true));
  auto c = data::ZDBUSE("CFDDocs", true, companyData());
  ASSERT_TRUE(c->AddNew());
  for (const auto& [field, value] : std::vector<std::pair<const char*, const char*>>{
           {"SERIE", "A"},
           {"FOLIO", "000001"},
           {"CFDTIPO", "2"},
           {"COMPROBANT", "I"},
           {"CFDDOCTO", "F"},
           {"METODOPAGO", "PPD"},
           {"FOLFISCAL", "5FB2822E-396D-4725-8521-CDC4BDD20CCF"}})
    c->FieldPut(field, std::string(value));
  ASSERT_TRUE(c->Update(true));
}

TEST(EntriesKept, AReceiptDatedAheadAsksAndANegativeBalanceKeepsTheClerkInItsCell) {
  testing::InstalledProgram program;
  addCreditCustomer();
  stampedPpdInvoice();
  program.logIn("CAJA", 3, {108, 144});
  ASSERT_TRUE(program.lastLogIn.ok) << program.lastLogIn.message;
  std::vector<std::string> boxes;
  QString answer = QStringLiteral("&No");
  auto driver = foundation::ScopedMsgAnswers::driving([&](QDialog& box) {
    if (auto* list = qobject_cast<sales::TConsultaDocs*>(&box)) {  // the invoice picked with Enter
      QTest::keyClick(list->oDBBrowse1, Qt::Key_Return);
      return;
    }
    boxes.push_back(boxText(box));
    press(box, boxes.back().find("¿") != std::string::npos ? answer : QStringLiteral("&Aceptar"));
  });
  shell::KvoPrincipal window(program.registry, *program.session);
  ASSERT_NE(testing::registerFromMenu<catalogs::TClientes>(window, QStringLiteral("Clientes")), nullptr);
  auto* receipts = testing::registerFromMenu<payments::TPagosCFDi>(window, QStringLiteral("Pagos"));
  ASSERT_NE(receipts, nullptr);
  ASSERT_TRUE(receipts->oOptionList1->Click(QStringLiteral("Nuevo")));
  auto* p = qobject_cast<payments::TMultiPagos*>(receipts->oPagina.data());
  ASSERT_NE(p, nullptr);
  p->oCliente->setFocus();
  QTest::keyClicks(p->oCliente, QStringLiteral("10"));
  QTest::keyClick(p->oCliente, Qt::Key_Tab);
  ASSERT_EQ(p->oModelo.cliente, "00010") << ::testing::PrintToString(boxes);
  payments::TMultiPagoEdit* pago = p->aPaginas.front();
  QTest::mouseClick(pago->oBtnFactura, Qt::LeftButton);
  ASSERT_EQ(pago->pago().rows.size(), 1u) << ::testing::PrintToString(boxes);

  // 200.00 paid on 116.00 due: refused, and the clerk stays in the amount's cell.
  boxes.clear();
  ui::TArrayBrowse& grid = *pago->oBrwFacturas;
  typeAmount(grid, QStringLiteral("200"));
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_NE(boxes[0].find("Saldo Negativo"), std::string::npos) << boxes[0];
  EXPECT_EQ(testing::windowInUse(window), receipts);
  EXPECT_TRUE(focusWithin(window, &grid));
  EXPECT_EQ(grid.currentIndex().row(), 0);
  EXPECT_EQ(grid.currentIndex().column(), 0);

  // Paid in full, dated a year ahead by a slip of the year: asked; "No" saves nothing.
  typeAmount(grid, QStringLiteral("116"));
  const QDate today = pago->oFechaPago->date();
  pago->oFechaPago->setFocus();
  pago->oFechaPago->setSelectedSection(QDateTimeEdit::YearSection);
  QTest::keyClicks(pago->oFechaPago, QString::number(today.year() + 1));
  ASSERT_EQ(pago->oFechaPago->date(), today.addYears(1));
  ASSERT_TRUE(p->oBtnGrabar->isEnabled()) << ::testing::PrintToString(boxes);
  QTimer previews;  // the register's print preview after a save, closed
  previews.setInterval(5);
  QObject::connect(&previews, &QTimer::timeout, [] {
    if (auto* preview = qobject_cast<ui::PrintPreviewWindow*>(QApplication::activeModalWidget()))
      preview->reject();
  });
  previews.start();
  boxes.clear();
  QTest::keyClick(p, Qt::Key_F12);
  ASSERT_EQ(boxes.size(), 1u) << ::testing::PrintToString(boxes);
  EXPECT_NE(boxes[0].find("es posterior a la fecha de trabajo"), std::string::npos) << boxes[0];
  EXPECT_TRUE(focusWithin(window, pago->oFechaPago));
  auto recibos = data::ZDBUSE("FacPagos", true, companyData());
  recibos->GoTop();
  EXPECT_TRUE(recibos->Eof()) << "nothing saved";

  // "Sí" saves it with the date typed.
  answer = QStringLiteral("&Sí");
  QTest::keyClick(p, Qt::Key_F12);
  QApplication::processEvents();
  recibos = data::ZDBUSE("FacPagos", true, companyData());
  recibos->GoTop();
  ASSERT_FALSE(recibos->Eof()) << ::testing::PrintToString(boxes);
  auto cfdPagos = data::ZDBUSE("CFDPagos", true, companyData());
  cfdPagos->GoTop();
  ASSERT_FALSE(cfdPagos->Eof());
  EXPECT_EQ(cfdPagos->FieldGet("FECHA").asDate().year(), today.year() + 1);
  window.oMdi->closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::app
