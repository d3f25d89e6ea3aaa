// Lines typed into the document pages of the program's registers as a clerk types them: Insert after
// the Tab that ends a line (the line's first cell open again) always starts a new line, and what is
// typed next never lands on the line before. An invoice's and a direct transfer's lines are typed; a
// receipt's lines are the invoices it pays, so Insert there picks one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMdiSubWindow>
#include <QTest>
#include <QTimer>
#include <string>
#include <vector>

#include "foundation/settings/appdata.h"
#include "foundation/text/picture.h"
#include "invoice_save_fixture.h"
#include "invoices/factura_page.h"
#include "invoices/facturas_register.h"
#include "invoices/invoice_store.h"
#include "page_desk.h"
#include "payments/multi_pagos_page.h"
#include "payments/pagos_register.h"
#include "transfers/traslado_page.h"
#include "transfers/traslados_register.h"
#include "ui/zformquery.h"

namespace noravik::app {
namespace {

using testing::insertAndType;
using testing::PageDesk;

TEST(LineEntry, InsertAfterTheTabThatEndsAnInvoiceLineStartsTheNextLine) {
  PageDesk desk;
  ASSERT_TRUE(desk.ready()) << desk.program.lastLogIn.message;
  auto* page = desk.nuevo<invoices::TFactura>("TFacturas");
  ASSERT_NE(page, nullptr);
  page->oBrwPartidas->setFocus();
  // Cve.Prod/Ser, Cantidad, Cve.Uni.Med., Descripción, Desc. and Precio: the last Tab opens the line's
  // first cell again.
  insertAndType({"31161500", "2", "H87", "Tornillos", "", "150.00"});
  insertAndType({"72151500", "1", "E48", "Instalacion", "", "1000.00"});
  std::vector<std::string> lines;
  for (const auto& l : page->doc().aPartidas)
    lines.push_back(l.codigo + " " + foundation::ZNUM2SRT(l.cantidad, "9") + " x " +
                    foundation::ZNUM2SRT(l.precioNeto, "9999.99"));
  EXPECT_EQ(lines, (std::vector<std::string>{"31161500 2 x 150.00", "72151500 1 x 1000.00"}))
      << ::testing::PrintToString(desk.boxes);
  desk.window.oMdi->closeAllSubWindows();
}

TEST(LineEntry, InsertAfterTheTabThatEndsADirectTransferLineStartsTheNextLine) {
  PageDesk desk;
  ASSERT_TRUE(desk.ready()) << desk.program.lastLogIn.message;
  auto* page = desk.nuevo<transfers::TTraslado>("TTraslados");
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->aPartidas.size(), 1u) << "a direct transfer opens with a line to type";
  page->oBrwPartidas->setFocus();
  page->oBrwPartidas->Edit();
  // Codigo, Cantidad, Uni.Med., Descripción, Cve.Prod/Serv, Cve.Uni.Med: typed over the first line.
  for (const char* cell : {"A1", "3", "PZA", "Cajas", "24112700", "H87"}) {
    QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(cell));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  insertAndType({"B2", "5", "KG", "Tarimas", "24112700", "KGM"});
  std::vector<std::string> lines;
  for (const auto& l : page->aPartidas)
    lines.push_back(l.codigo + " " + foundation::ZNUM2SRT(l.cantidad, "9") + " " + l.unidad);
  EXPECT_EQ(lines, (std::vector<std::string>{"A1 3 PZA", "B2 5 KG"})) << ::testing::PrintToString(desk.boxes);
  desk.window.oMdi->closeAllSubWindows();
}

TEST(LineEntry, InsertInAReceiptsInvoicesPicksTheNextInvoiceAndKeepsTheAmountTyped) {
  PageDesk desk;
  ASSERT_TRUE(desk.ready()) << desk.program.lastLogIn.message;
  const auto source = desk.source();
  desk.addCustomer();
  // A stamped invoice on credit, paid later (PPD).
  invoices::InvoiceDraft draft = invoices::testing::makeDraft("00010", 'R', {{"01010101", "1", "500"}});
  draft.pago.concepto = "99 Por definir";
  invoices::InvoiceStore(source, invoices::testing::storeOptions()).save(draft);
  {
    auto cfd = data::ZDBUSE("CFDDocs", true, source);
    cfd->GoTop();
    cfd->Edit();
    cfd->FieldPut("FOLFISCAL", "5FB2822E-396D-4725-8521-CDC4BDD20CCF");
    cfd->Update(true);
  }
  auto* page = desk.nuevo<payments::TMultiPagos>("TPagosCFDi");
  ASSERT_NE(page, nullptr);
  page->oCliente->setFocus();
  QTest::keyClicks(page->oCliente, QStringLiteral("10"));
  QTest::keyClick(page->oCliente, Qt::Key_Return);
  ASSERT_EQ(page->oModelo.cliente, "00010") << ::testing::PrintToString(desk.boxes);

  // The picker of the customer's invoices: the first chosen with Enter, the second time left with Esc.
  int picks = 0;
  QTimer picker;
  picker.setInterval(5);
  QObject::connect(&picker, &QTimer::timeout, [&] {
    auto* list = qobject_cast<ui::zFormQuery*>(QApplication::activeModalWidget());
    if (!list) return;
    QTest::keyClick(list->oDBBrowse1, ++picks == 1 ? Qt::Key_Return : Qt::Key_Escape);
  });
  picker.start();
  payments::TMultiPagoEdit* pago = page->aPaginas.front();
  pago->oBrwFacturas->setFocus();
  QTest::keyClick(pago->oBrwFacturas, Qt::Key_Insert);
  ASSERT_EQ(picks, 1);
  ASSERT_EQ(foundation::ZNUM2SRT(page->oModelo.total(), "999.99"), "580.00")
      << ::testing::PrintToString(desk.boxes);
  // Part of it paid: "$ Pago" typed and left with Tab, which opens it again; Insert picks anew.
  pago->oBrwFacturas->setFocus();
  pago->oBrwFacturas->setCurrentIndex(pago->oBrwFacturas->model()->index(0, 0));
  QTest::keyClick(pago->oBrwFacturas, Qt::Key_2);  // opens the cell
  ASSERT_NE(pago->oBrwFacturas->CurrentEditor(), nullptr);
  QTest::keyClicks(pago->oBrwFacturas->CurrentEditor(), QStringLiteral("00"));
  QTest::keyClick(pago->oBrwFacturas->CurrentEditor(), Qt::Key_Tab);
  ASSERT_NE(pago->oBrwFacturas->CurrentEditor(), nullptr) << "Tab opens the amount again";
  QTest::keyClick(pago->oBrwFacturas->CurrentEditor(), Qt::Key_Insert);
  picker.stop();
  EXPECT_EQ(picks, 2);
  EXPECT_EQ(foundation::ZNUM2SRT(page->oModelo.total(), "999.99"), "200.00")
      << ::testing::PrintToString(desk.boxes);
  EXPECT_FALSE(pago->oBrwFacturas->Editing());
  desk.window.oMdi->closeAllSubWindows();
}

}  // namespace
}  // namespace noravik::app
