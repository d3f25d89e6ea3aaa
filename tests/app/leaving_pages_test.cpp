// Leaving a document's page as a clerk leaves it, on every kind of page the program's registers open:
// Esc, the page's "Cerrar", its tab's close button, the register's close box, the register's own
// "Cerrar", "Salir" and the main window's close box. Over a page with something typed and not saved
// each asks "¿ Desea Abandonar el Documento Actual ?" and "No" keeps the page and its register open;
// over a page as it opened none asks.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTabBar>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "credit_notes/nota_credito_page.h"
#include "invoice_save_fixture.h"
#include "invoices/factura_page.h"
#include "invoices/invoice_store.h"
#include "page_desk.h"
#include "payments/multi_pagos_page.h"
#include "transfers/traslado_page.h"

namespace noravik::app {
namespace {

using testing::PageDesk;

constexpr const char* kAbandonar = "¿ Desea Abandonar el Documento Actual ?";

// The pages' register: the document register the page is a tab of.
ui::ZDocsMaintenance* registerOf(QWidget* page) {
  for (QWidget* w = page ? page->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* r = qobject_cast<ui::ZDocsMaintenance*>(w)) return r;
  return nullptr;
}

// Runs what is waiting, the windows' deletions among them.
void settleDesk() {
  for (int i = 0; i < 3; ++i) {
    QApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

// The questions among the boxes, without the line end the box adds.
std::vector<std::string> questions(const std::vector<std::string>& boxes) {
  std::vector<std::string> asked;
  for (const std::string& b : boxes) asked.push_back(QString::fromStdString(b).trimmed().toStdString());
  return asked;
}

struct WayOut {
  const char* name;
  std::function<void(PageDesk&, QWidget& page)> leave;
};

// Every way out of a page, the ones that end the program last.
const std::vector<WayOut>& waysOut() {
  static const std::vector<WayOut> ways = {
      {"Esc",
       [](PageDesk&, QWidget& page) {
         // An open cell takes the first Esc (its typing is undone); the next one is the page's.
         for (auto* grid : page.findChildren<ui::TArrayBrowse*>())
           if (QWidget* cell = grid->CurrentEditor()) QTest::keyClick(cell, Qt::Key_Escape);
         QWidget* at = QApplication::focusWidget();
         if (!at || !page.isAncestorOf(at)) at = page.focusWidget() ? page.focusWidget() : &page;
         QTest::keyClick(at, Qt::Key_Escape);
       }},
      {"Cerrar",
       [](PageDesk&, QWidget& page) {
         for (QAbstractButton* b : page.findChildren<QAbstractButton*>())
           if (b->text().remove(QLatin1Char('&')) == QStringLiteral("Cerrar") && b->isVisible())
             return b->click();
         ADD_FAILURE() << "no Cerrar";
       }},
      {"tab's close button",
       [](PageDesk&, QWidget& page) {
         ui::ZDocsMaintenance* r = registerOf(&page);
         QTabBar* tabs = r->oFolder1->tabBar();
         auto* button =
             qobject_cast<QAbstractButton*>(tabs->tabButton(r->oFolder1->indexOf(&page), QTabBar::RightSide));
         ASSERT_NE(button, nullptr);
         button->click();
       }},
      {"register's close box", [](PageDesk&, QWidget& page) { registerOf(&page)->parentWidget()->close(); }},
      {"register's Cerrar",
       [](PageDesk&, QWidget& page) { registerOf(&page)->oOptionList1->Click(QStringLiteral("Cerrar")); }},
      {"Salir", [](PageDesk& desk, QWidget&) { desk.window.findItem(QStringLiteral("Salir"))->trigger(); }},
      {"main window's close box", [](PageDesk& desk, QWidget&) { desk.window.close(); }},
  };
  return ways;
}

struct PageKind {
  const char* name;
  const char* registerClass;
  // The kind's new page, something typed into it as a clerk types it.
  std::function<QWidget*(PageDesk&)> typed;
  // The kind's new page as it opens.
  std::function<QWidget*(PageDesk&)> clean;
};

// The customer's key typed into `field` and left with Enter.
void typeKey(QWidget* field) {
  field->setFocus();
  QTest::keyClicks(field, QStringLiteral("10"));
  QTest::keyClick(field, Qt::Key_Return);
}

const std::vector<PageKind>& kinds() {
  static const std::vector<PageKind> all = {
      {"invoice", "TFacturas",
       [](PageDesk& desk) -> QWidget* {
         auto* p = desk.nuevo<invoices::TFactura>("TFacturas");
         if (p) typeKey(p->oCliente);
         return p;
       },
       [](PageDesk& desk) -> QWidget* { return desk.nuevo<invoices::TFactura>("TFacturas"); }},
      {"credit note", "tNotasCredito",
       [](PageDesk& desk) -> QWidget* {
         invoices::InvoiceDraft draft =
             invoices::testing::makeDraft("00010", 'C', {{"01010101", "5", "100", "Servicio A"}});
         const invoices::SavedInvoice invoice =
             invoices::InvoiceStore(desk.source(), invoices::testing::storeOptions()).save(draft);
         auto* p = desk.nuevo<credit_notes::TNotaCredito>("tNotasCredito");
         if (!p) return nullptr;
         p->oDocumento->setFocus();
         QTest::keyClicks(p->oDocumento, QString::fromStdString(invoice.serie + invoice.folio));
         QTest::keyClick(p->oDocumento, Qt::Key_Return);
         EXPECT_EQ(p->oModelo.lines().size(), 1u) << "the invoice's line";
         return p;
       },
       [](PageDesk& desk) -> QWidget* { return desk.nuevo<credit_notes::TNotaCredito>("tNotasCredito"); }},
      {"receipt", "TPagosCFDi",
       [](PageDesk& desk) -> QWidget* {
         auto* p = desk.nuevo<payments::TMultiPagos>("TPagosCFDi");
         if (p) typeKey(p->oCliente);
         return p;
       },
       [](PageDesk& desk) -> QWidget* { return desk.nuevo<payments::TMultiPagos>("TPagosCFDi"); }},
      {"transfer", "TTraslados",
       [](PageDesk& desk) -> QWidget* {
         auto* p = desk.nuevo<transfers::TTraslado>("TTraslados");
         if (!p) return nullptr;
         p->oBrwPartidas->setFocus();
         QTest::keyClicks(p->oBrwPartidas, QStringLiteral("A"));  // the first line's code
         QTest::keyClicks(p->oBrwPartidas->CurrentEditor(), QStringLiteral("1"));
         QTest::keyClick(p->oBrwPartidas->CurrentEditor(), Qt::Key_Tab);
         return p;
       },
       [](PageDesk& desk) -> QWidget* { return desk.nuevo<transfers::TTraslado>("TTraslados"); }},
  };
  return all;
}

// Every way out of the kind's page with something typed: asked each time, "No" keeps it; then "Salir"
// answered "Sí" ends the program with it.
void leaveTypedPage(const PageKind& kind) {
  PageDesk desk;
  ASSERT_TRUE(desk.ready()) << desk.program.lastLogIn.message;
  desk.addCustomer();
  QPointer<QWidget> page = kind.typed(desk);
  ASSERT_NE(page, nullptr);
  QPointer<ui::ZDocsMaintenance> register_ = registerOf(page);
  desk.answer = false;
  for (const WayOut& way : waysOut()) {
    SCOPED_TRACE(way.name);
    desk.boxes.clear();
    way.leave(desk, *page);
    settleDesk();
    EXPECT_EQ(questions(desk.boxes), std::vector<std::string>{kAbandonar});
    ASSERT_FALSE(page.isNull()) << "the page closed over its work";
    ASSERT_FALSE(register_.isNull());
    EXPECT_TRUE(desk.window.isVisible());
  }
  desk.answer = true;
  desk.boxes.clear();
  desk.window.findItem(QStringLiteral("Salir"))->trigger();
  settleDesk();
  EXPECT_EQ(questions(desk.boxes), std::vector<std::string>{kAbandonar});
  EXPECT_TRUE(page.isNull());
  EXPECT_FALSE(desk.window.isVisible());
}

TEST(LeavingPages, EveryWayOutOfAPageWithTypedWorkAsksAndNoKeepsIt) {
  for (const PageKind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    leaveTypedPage(kind);
  }
}

TEST(LeavingPages, APageAsItOpenedClosesByEveryWayWithoutAQuestion) {
  for (const PageKind& kind : kinds()) {
    SCOPED_TRACE(kind.name);
    std::unique_ptr<PageDesk> desk;
    for (const WayOut& way : waysOut()) {
      SCOPED_TRACE(way.name);
      // A way that ended the program leaves the next one a program started again.
      if (!desk || !desk->window.isVisible()) {
        desk.reset();
        desk = std::make_unique<PageDesk>();
      }
      ASSERT_TRUE(desk->ready()) << desk->program.lastLogIn.message;
      QPointer<QWidget> page = kind.clean(*desk);
      ASSERT_NE(page, nullptr);
      desk->boxes.clear();
      way.leave(*desk, *page);
      settleDesk();
      EXPECT_EQ(desk->boxes, std::vector<std::string>{});
      EXPECT_TRUE(page.isNull());
    }
  }
}

}  // namespace
}  // namespace noravik::app
