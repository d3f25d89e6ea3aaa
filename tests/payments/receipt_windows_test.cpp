// The receipt register and its editor page offscreen over an installed company with stamped PPD
// invoices: a receipt of two payments typed on the page and saved through the register, the
// register's list and paid documents, a SPEI file read into a payment, and the cancellation's local
// step.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <filesystem>

#include "foundation/boxes/answers.h"
#include "payments/multi_pagos_page.h"
#include "payments/pagos_register.h"
#include "payments/receipt_cancel.h"
#include "printing/forms/shipped_formats.h"
#include "receipt_fixture.h"
#include "register_printer.h"
#include "support/gui_app.h"
#include "support/sat_catalog_files.h"
#include "ui/window_test_fixture.h"

namespace noravik::payments::testing {
namespace {

class ReceiptWindows : public ReceiptTest {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    ReceiptTest::SetUp();
    noravik::testing::satWriteCatalogs(dir.path() / "catSAT", noravik::testing::satSmallCatalogs());
    foundation::ZSETAPPDATA("DIR_CATSAT", (dir.path() / "catSAT").string());
    ui::installUserRights(std::make_shared<noravik::testing::TestRights>(true, std::set<int>{}));
    // The register prints on no paper.
    formats = {dir.path() / "formatos", dir.path() / "drivers"};
    printing::installShippedFormats(formats, dir.path() / "imagenes");
    paper = std::make_shared<invoices::testing::PaperlessPrinter>(formats);
  }
  // The register's boxes answered (and kept) here for the scope's life.
  foundation::ScopedMsgAnswers answerBoxes() {
    return foundation::ScopedMsgAnswers::answering([this](const foundation::MsgRequest& r) {
      std::string text = r.text;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      boxes.push_back(text);
      // The register's own questions are answered yes.
      return foundation::MsgAnswer{text.rfind("¿", 0) == 0 ? 1 : 0, {}};
    });
  }
  std::unique_ptr<TPagosCFDi> registerWindow() {
    auto w = std::make_unique<TPagosCFDi>(source);
    w->oPrinter = paper;
    w->IsCurrentPeriod = [] { return true; };
    w->New(nullptr);
    w->resize(1280, 760);
    w->show();
    QApplication::processEvents();
    return w;
  }
  printing::FormatFolders formats;
  std::shared_ptr<invoices::testing::PaperlessPrinter> paper;
  std::vector<std::string> boxes;
  void TearDown() override {
    ui::installUserRights(nullptr);
    ReceiptTest::TearDown();
  }
  void shot(QWidget& w, const char* name) {
    if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR"))
      w.grab().save(QString::fromStdString((std::filesystem::path(shots) / name).string()));
  }
  std::vector<std::string> avisos;
};

TEST_F(ReceiptWindows, AReceiptTypedOnThePageIsSavedListedAndCancelledByTheRegister) {
  const std::string x = ppdInvoice("00010", "1000");
  invoices::InvoiceDraft paidAtOnce = invoices::testing::makeDraft("00010", 'R', {{"01010101", "1", "50"}});
  paidAtOnce.cfdi.metodoPago = "PUE: Pago en una sola exhibición";
  const std::string pue = stampedInvoice(paidAtOnce);
  const std::string other = ppdInvoice("00020", "50");
  auto answers = answerBoxes();
  auto w = registerWindow();
  w->DocNew();
  auto* p = qobject_cast<TMultiPagos*>(w->oPagina.data());
  ASSERT_NE(p, nullptr);
  p->OnAviso = [this](const std::string& text) { avisos.push_back(text); };
  std::pair<std::string, std::string> next{"A", x};
  p->OnBuscaFactura = [&](const std::string&) { return std::optional(next); };
  EXPECT_EQ(p->oFolio->text().toStdString(), "000001");
  EXPECT_FALSE(p->oBtnGrabar->isEnabled());

  EXPECT_FALSE(p->ClienteValida("99"));
  EXPECT_TRUE(p->oCliente->text().isEmpty()) << "an unknown key is emptied";
  ASSERT_TRUE(p->ClienteValida("10"));
  EXPECT_EQ(p->oNombre->text().toStdString(), "CLIENTE 00010");
  TMultiPagoEdit* first = p->aPaginas.front();
  next = {"A", pue};
  first->oBtnFactura->click();
  ASSERT_FALSE(avisos.empty());
  EXPECT_EQ(avisos.back(), kNoPPD);
  next = {"A", other};
  first->oBtnFactura->click();
  EXPECT_EQ(avisos.back(), kOtroCliente);
  next = {"A", x};
  first->oBtnFactura->click();
  first->oBrwFacturas->SetValue(1, core::Value(dec("2000")), 1);
  first->MontoCambia(1);
  EXPECT_EQ(avisos.back(), kSaldoNegativo);
  first->oBrwFacturas->SetValue(1, core::Value(dec("400")), 1);
  first->MontoCambia(1);
  TMultiPagoEdit* second = p->NuevoPago();
  second->oBtnFactura->click();
  const core::Array& rows = second->oBrwFacturas->Array().asArray();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].asArray()[3].asNumber(), dec("2")) << "the second installment";
  EXPECT_EQ(rows[0].asArray()[4].asNumber(), dec("760"));
  EXPECT_EQ(p->oMontoTotal->text().toStdString(), "1,160.00");
  second->oCtaOrd->setText(QStringLiteral("123"));
  second->oFormaPago->setCurrentIndex(
      second->oFormaPago->findText(QStringLiteral("03"), Qt::MatchStartsWith));
  EXPECT_FALSE(second->ValidaCuenta(*second->oCtaOrd));
  EXPECT_EQ(avisos.back(), kCuentaNoValida);
  second->oCtaOrd->clear();
  p->oPagos->setCurrentWidget(first);
  shot(*w, "recibo_pagina.png");
  ASSERT_TRUE(p->oBtnGrabar->isEnabled());
  p->BtnGrabarClick();
  QApplication::processEvents();

  EXPECT_EQ(count("FacPagos"), 1u);
  EXPECT_EQ(w->GetDataRow(), "P000001");
  const core::Array& paid = w->oBrwRelacionados->Array().asArray();
  ASSERT_EQ(paid.size(), 2u);
  EXPECT_EQ(paid[1].asArray()[4].asNumber(), dec("2"));
  EXPECT_EQ(invoiceSaldo(x), dec("0"));
  expectReceiptsWhole();
  shot(*w, "recibos_registro.png");

  w->OnMotivo = [](const std::string&) { return std::optional<std::string>("Duplicado"); };
  w->Cancelacion();
  EXPECT_EQ(invoiceSaldo(x), dec("1160"));
  EXPECT_EQ(receipts->invoice("A", x).pagoNum, 0);
  EXPECT_EQ(invariants(), "");
  expectReceiptsWhole();
}

// The register's actions over a saved receipt for a user of the register (not a supervisor): a typed
// folio found by its digits, the editor refused for a stamped receipt and opened for one that is not,
// the cancellation refused for a block and for a cancelled receipt, each with its own message.
TEST_F(ReceiptWindows, TheActionsReachTheReceiptUnderTheCursorAndRefuseWhatCannotBe) {
  ui::installUserRights(noravik::testing::TestRights::ofLevel(3, {144}));
  const std::string x = ppdInvoice("00010", "1000");
  std::vector<std::string> folios;
  for (const char* monto : {"100", "200"}) {
    ReceiptDraft d = draftFor("00010");
    d.model.addInvoice(0, receipts->invoice("A", x));
    d.model.setAmount(0, 0, dec(monto));
    folios.push_back(receipts->save(d).folio);
  }
  std::vector<std::string> opened;
  registerReceiptEditor([&](TPagosCFDi&, const std::string& serie, const std::string& folio, bool consulta) {
    opened.push_back(credit_notes::trimmed(serie) + folio + (consulta ? " consulta" : " edita"));
  });
  registerReceiptMoreData([&](TPagosCFDi&, const std::string& serie, const std::string& folio) {
    opened.push_back(credit_notes::trimmed(serie) + folio + " mas");
  });
  auto answers = answerBoxes();
  auto w = registerWindow();
  w->oDBBrowse1->setFocus();

  // The folio typed without its zeros finds the receipt under its width.
  w->oDataSet->OrdSetFocus("Folios");
  w->BrwSeek(*w->oDBBrowse1, QStringLiteral("2"));
  EXPECT_EQ(w->CurrentFolio(), folios[1]);
  w->oOptionList1->RequestStates();
  w->oOptionList2->RequestStates();
  for (const char* item : {"Nuevo", "Cancelar", "Consultar", "Editar", "Re-Emitir", "Enviar eCorreo"}) {
    ASSERT_NE(w->oOptionList1->Item(QString::fromUtf8(item)), nullptr) << item;
    EXPECT_FALSE(w->oOptionList1->Item(QString::fromUtf8(item))->isDisabled()) << item;
  }
  EXPECT_FALSE(w->oOptionList2->Item(QStringLiteral("Más Datos"))->isDisabled());
  EXPECT_TRUE(w->oOptionList2->Item(QStringLiteral("Corte"))->isDisabled());
  EXPECT_TRUE(w->oOptionList2->Item(QStringLiteral("Asignar XML"))->isDisabled()) << "supervisors only";

  w->DocEdit();
  w->DocQuery();
  w->MasDatos();
  EXPECT_EQ(opened, (std::vector<std::string>{"P" + folios[1] + " edita", "P" + folios[1] + " consulta",
                                              "P" + folios[1] + " mas"}));
  // Stamped, it is neither edited nor looked at through the editor.
  auto c = open("CFDDocs");
  c->OrdSetFocus("Folios", {}, false);
  ASSERT_TRUE(c->Seek(core::Value("P         " + folios[1])));
  ASSERT_TRUE(c->Edit());
  c->FieldPut("FOLFISCAL", "A1B2C3D4-0000-4000-8000-000000000002");
  ASSERT_TRUE(c->Update(true));
  opened.clear();
  w->DocEdit();
  w->DocQuery();
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], kReciboTimbrado);

  // The context menu of a stamped receipt for a user who is no supervisor.
  std::unique_ptr<QMenu> menu(w->BrowseContextMenu(*w->oDBBrowse1, {}));
  ASSERT_NE(menu, nullptr);
  std::map<std::string, bool> items;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) items[a->text().toStdString()] = a->isEnabled();
  EXPECT_TRUE(items["Más Datos.."]);
  EXPECT_FALSE(items["Asignar XML"]);
  EXPECT_FALSE(items["Estatus en el SAT"]);
  EXPECT_TRUE(items.count("Corregir XML"));

  // Two rows selected: refused once, nothing cancelled.
  boxes.clear();
  w->oDBBrowse1->Select(4);
  ASSERT_EQ(w->oDBBrowse1->SelectedRecNos().size(), 2u);
  w->DocCancel();
  EXPECT_EQ(boxes, (std::vector<std::string>{"¿ Desea Cancelar los Documentos Seleccionados ?",
                                             kCancelacionEnBloque}));
  EXPECT_EQ(count("FacPagos"), 2u);
  w->oDBBrowse1->Select(0);
  w->BrwSeek(*w->oDBBrowse1, QStringLiteral("1"));
  w->OnMotivo = [](const std::string&) { return std::optional<std::string>("Duplicado"); };
  w->Cancelacion();
  EXPECT_EQ(invoiceSaldo(x), dec("960")) << "the first receipt given back";
  boxes.clear();
  opened.clear();
  w->Cancelacion();
  w->DocEdit();
  EXPECT_EQ(boxes, (std::vector<std::string>{kYaCancelado, kReciboCancelado}));
  EXPECT_TRUE(opened.empty());
  registerReceiptEditor({});
  registerReceiptMoreData({});
  EXPECT_EQ(invariants(), "");
}

}  // namespace
}  // namespace noravik::payments::testing
