// A payment receipt replaced by a substitute, as a clerk does it in the program's receipt register:
// "Nuevo" pays an invoice; a second "Nuevo" relates 04 to that receipt (picked with "C.F.D.i.", the
// page filled from it) and pays the same; "Cancelar" cancels the original. After each step the
// customer's balance, the invoice's balance and what the receipt in force says is left agree, in
// either order (the original cancelled before or after the substitute is made).
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/program.h"
#include "data/row_fields.h"
#include "foundation/boxes/answers.h"
#include "payments/multi_pagos_page.h"
#include "payments/pagos_register.h"
#include "printing/forms/shipped_formats.h"
#include "receipt_fixture.h"
#include "register_printer.h"
#include "shell/companies.h"
#include "shell/kvo_principal.h"
#include "shell/user_session.h"
#include "support/gui_app.h"
#include "support/sat_catalog_files.h"
#include "ui/user_rights.h"
#include "ui/window_registry.h"
#include "ui/window_test_fixture.h"
#include "user_fixture.h"

namespace noravik::app {
namespace {

using payments::testing::dec;

class ReceiptSubstitute : public payments::testing::ReceiptTest {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    ReceiptTest::SetUp();
    noravik::testing::satWriteCatalogs(dir.path() / "catSAT", noravik::testing::satSmallCatalogs());
    foundation::ZSETAPPDATA("DIR_CATSAT", (dir.path() / "catSAT").string());
    foundation::ZSETAPPDATA("lConected", true);
    users.addUser("SUPERVISOR", 5, {}, "clave1");
    shell::UserSession::install(&session);
    ui::installUserRights(std::make_shared<noravik::testing::TestRights>(true, std::set<int>{}));
    // The receipts' tables, open as the program's start-up leaves them.
    for (const char* table : {"FacPagos", "CFDPagos", "CFDPgRel", "CFDPRImp"})
      foundation::APPDATA().openTables.push_back(open(table));
    registerProgramWindows(registry, {companies, session, nullptr, {}});
    main = std::make_unique<shell::KvoPrincipal>(registry, session);
    register_ = qobject_cast<payments::TPagosCFDi*>(main->Launch("TPagosCFDi"));
    ASSERT_TRUE(register_);
    // The receipts print on no paper.
    formats = {dir.path() / "formatos", dir.path() / "drivers"};
    printing::installShippedFormats(formats, dir.path() / "imagenes");
    register_->oPrinter = std::make_shared<invoices::testing::PaperlessPrinter>(formats);
  }
  void TearDown() override {
    main.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ui::installUserRights(nullptr);
    shell::UserSession::install(nullptr);
    ReceiptTest::TearDown();
  }

  // "Nuevo" (the register's own action, its certificate check aside): the receipt's page of customer
  // 00010.
  payments::TMultiPagos* newReceipt() {
    register_->DocNew();
    auto* page = qobject_cast<payments::TMultiPagos*>(register_->oPagina.data());
    EXPECT_TRUE(page && page->ClienteValida("10"));
    return page;
  }
  // The amount of the first paid invoice of payment `page` typed in its grid.
  static void typeAmount(payments::TMultiPagoEdit& pago, const char* monto) {
    pago.oBrwFacturas->SetValue(1, core::Value(dec(monto)), 1);
    pago.MontoCambia(1);
  }
  // "&Grabar": the register saves, prints (its stamp fails: no provider) and lists the receipt.
  std::string save(payments::TMultiPagos& page) {
    EXPECT_TRUE(page.oBtnGrabar->isEnabled());
    page.oBtnGrabar->click();
    QApplication::processEvents();
    return register_->CurrentFolio();
  }
  // "Cancelar" on receipt P-`folio`, with its motive.
  void cancel(const std::string& folio) {
    ASSERT_TRUE(register_->StandOn("P", folio));
    register_->DocCancel();
    QApplication::processEvents();
  }
  // The three figures: the customer's balance, the invoice's (its own and its receivable's), and
  // what each receipt in force that applies its payments says is left of it.
  std::string figures(const std::string& x) {
    std::string out = "cliente=" + customerSaldo("00010").toFixed(2) + " factura=" + invoiceSaldo(x).toFixed(2) +
                      "/" + docSaldo(x).toFixed(2);
    auto h = open("FacPagos");
    auto rel = open("CFDPgRel");
    payments::ReceiptTables t = payments::ReceiptTables::open(source);
    for (h->GoTop(); !h->Eof(); h->Skip()) {
      const std::string folio = data::textField(*h, "FOLIO");
      if (data::textField(*h, "STATUS") != "A" || payments::waitsForReplaced(t, "P", folio)) continue;
      for (rel->GoTop(); !rel->Eof(); rel->Skip())
        if (data::textField(*rel, "FOLIO") == folio && data::textField(*rel, "RELFOLIO") == x)
          out += " P" + folio + ":" + data::numberField(*rel, "PARCIALIDD").toFixed(0) + "/" +
                 data::numberField(*rel, "SALDOANT").toFixed(2) + "-" + data::numberField(*rel, "PAGADO").toFixed(2) +
                 "=" + data::numberField(*rel, "SALDOINSOL").toFixed(2);
    }
    return out;
  }

  shell::testing::UsersFolder users;
  shell::UserSession session{users.files};
  shell::Companies companies{shell::CompanyContext{}};
  ui::WindowRegistry registry;
  std::unique_ptr<shell::KvoPrincipal> main;
  QPointer<payments::TPagosCFDi> register_;
  printing::FormatFolders formats;
  std::vector<std::string> boxes;
};

TEST_F(ReceiptSubstitute, TheCustomerTheInvoiceAndTheReceiptInForceAgreeAtEveryStep) {
  for (const bool cancelledFirst : {false, true}) {
    SCOPED_TRACE(cancelledFirst ? "the original cancelled first" : "the substitute made first");
    const std::string x = ppdInvoice("00010", "448.965518");  // 520.80
    const core::Decimal before = customerSaldo("00010");
    // The customer's balance with `amount` of the invoice still owed.
    auto owed = [&](const char* amount) { return "cliente=" + (before - dec("520.80") + dec(amount)).toFixed(2); };
    std::string original;
    auto answers = foundation::ScopedMsgAnswers::answering([this, &original](const foundation::MsgRequest& r) {
      boxes.push_back(r.text);
      foundation::MsgAnswer a;
      if (r.kind == foundation::MsgKind::Edit) {
        a.option = 1;
        a.value = core::Value(std::string("Forma de pago equivocada"));
      } else if (r.kind == foundation::MsgKind::Array) {
        // The receipt to replace, found in the list by its serie and folio.
        const core::Array& listed = r.value.asArray();
        for (size_t i = 0; i < listed.size(); ++i)
          if (listed[i].asArray()[0].asText() == "P" + original) a.option = static_cast<int>(i) + 1;
      } else if (r.text.rfind("¿", 0) == 0) {
        a.option = 1;
      }
      return a;
    });

    // The receipt: 500 of the 520.80.
    payments::TMultiPagos* page = newReceipt();
    ASSERT_TRUE(page);
    page->aPaginas.front()->FacturaAgrega("A", x);
    typeAmount(*page->aPaginas.front(), "500");
    original = save(*page);
    stampReceipt(original);
    EXPECT_EQ(figures(x), owed("20.80") + " factura=20.80/20.80 P" + original + ":1/520.80-500.00=20.80");

    if (cancelledFirst) {
      cancel(original);
      EXPECT_EQ(figures(x), owed("520.80") + " factura=520.80/520.80");
    }

    // The substitute: relation 04, the original picked with "C.F.D.i.", its payment copied.
    page = newReceipt();
    ASSERT_TRUE(page);
    const int cuatro = page->oTipoRelacion->findText(QStringLiteral("04"), Qt::MatchStartsWith);
    ASSERT_GE(cuatro, 0);
    page->oTipoRelacion->setCurrentIndex(cuatro);
    ASSERT_TRUE(page->oBtnRelacionado->isEnabled());
    page->oBtnRelacionado->click();
    ASSERT_EQ(page->oUuidRelacionado->text().toStdString(), "0A1B2C3D-0000-4000-8000-000000" + original);
    ASSERT_EQ(page->aPaginas.size(), 1u);
    const core::Array& rows = page->aPaginas.front()->oBrwFacturas->Array().asArray();
    ASSERT_EQ(rows.size(), 1u) << "the replaced receipt's invoice";
    EXPECT_EQ(rows[0].asArray()[3].asNumber(), dec("1")) << "its installment";
    EXPECT_EQ(rows[0].asArray()[4].asNumber(), dec("520.80")) << "its previous balance";
    EXPECT_EQ(page->oMontoTotal->text().toStdString(), "500.00");
    const std::string substitute = save(*page);
    ASSERT_NE(substitute, original);
    if (cancelledFirst)
      EXPECT_EQ(figures(x), owed("20.80") + " factura=20.80/20.80 P" + substitute + ":1/520.80-500.00=20.80");
    else
      EXPECT_EQ(figures(x), owed("20.80") + " factura=20.80/20.80 P" + original + ":1/520.80-500.00=20.80")
          << "the original still in force carries the payment";

    if (!cancelledFirst) {
      boxes.clear();
      cancel(original);
      EXPECT_EQ(figures(x), owed("20.80") + " factura=20.80/20.80 P" + substitute + ":1/520.80-500.00=20.80")
          << "the payment moved to the substitute";
      bool told = false;
      for (const std::string& b : boxes)
        told = told || b.find("sustituto P" + substitute) != std::string::npos;
      EXPECT_TRUE(told) << ::testing::PrintToString(boxes);
    }
    EXPECT_EQ(invariants(), "");
    expectReceiptsWhole();
  }
}

}  // namespace
}  // namespace noravik::app
