// The receipt register and its editor page offscreen over an installed company with stamped PPD
// invoices: a receipt of two payments typed on the page and saved through the register, the
// register's list and paid documents, a SPEI file read into a payment, and the cancellation's local
// step.
#include <gtest/gtest.h>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "cfdi_services/archivos_cfdi.h"
#include "foundation/boxes/answers.h"
#include "payments/cfd_pago_edit.h"
#include "payments/multi_pagos_page.h"
#include "payments/pago_mas.h"
#include "payments/pagos_register.h"
#include "payments/receipt_cancel.h"
#include "payments/receipt_print.h"
#include "printing/forms/shipped_formats.h"
#include "receipt_fixture.h"
#include "register_printer.h"
#include "sales/consulta_docs.h"
#include "support/gui_app.h"
#include "support/sat_catalog_files.h"
#include "ui/dbbrowse.h"
#include "ui/dbbrowse_model.h"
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
  const core::Array& paid = w->oBrwPartidas->Array().asArray();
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

// "Consultar" shows the stored receipt with nothing to change; "Editar" rewrites it under its folio;
// a stamped one is refused; "Más Datos" shows its mails and its files' page.
TEST_F(ReceiptWindows, AStoredReceiptIsQueriedReadOnlyEditedUnderItsFolioAndShownWithItsMoreData) {
  const std::string x = ppdInvoice("00010", "1000");
  ReceiptDraft d = paying(*receipts, x, "400");
  receipts->save(d);
  add("CFDMail", {{"SERIE", "P"},
                  {"FOLIO", "000001"},
                  {"USUARIO", "ADMIN"},
                  {"CORREO", "pagos@cliente.mx"},
                  {"FECHA", core::Date(2026, 6, 15)},
                  {"HORA", "10:00:00"}});
  // Each box is answered and kept: the print after the edit, of a receipt not stamped, asks nothing.
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
  auto kept = answerBoxes();
  auto w = registerWindow();
  ASSERT_TRUE(w->StandOn("P", "000001"));
  auto amountOf = [](TMultiPagos& page) {
    return page.aPaginas.front()->oBrwFacturas->GetValue(1, 1).asNumber();
  };

  w->DocQuery();
  auto* q = qobject_cast<TCFDPagoEdit*>(w->oPagina.data());
  ASSERT_NE(q, nullptr);
  EXPECT_EQ(q->oFolio->text().toStdString(), "000001");
  EXPECT_EQ(q->oNombre->text().toStdString(), "CLIENTE 00010");
  EXPECT_TRUE(q->oCliente->isReadOnly());
  EXPECT_FALSE(q->aPaginas.front()->oFormaPago->isEnabled());
  EXPECT_TRUE(q->oBtnGrabar->isHidden());
  EXPECT_TRUE(q->oBtnNuevoPago->isHidden());
  EXPECT_FALSE(q->aPaginas.front()->oBrwFacturas->cellEditable(0, 0));
  EXPECT_EQ(q->oMontoTotal->text().toStdString(), "400.00");
  q->aPaginas.front()->oBrwFacturas->SetValue(1, core::Value(dec("300")), 1);
  q->aPaginas.front()->MontoCambia(1);
  EXPECT_EQ(q->oMontoTotal->text().toStdString(), "400.00") << "a query changes nothing";
  shot(*w, "recibo_consulta.png");
  EXPECT_TRUE(q->Close());

  w->DocEdit();
  auto* e = qobject_cast<TCFDPagoEdit*>(w->oPagina.data());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(amountOf(*e), dec("400"));
  EXPECT_TRUE(e->aPaginas.front()->oBrwFacturas->cellEditable(0, 0)) << "the amount is typed in its cell";
  e->aPaginas.front()->oBrwFacturas->SetValue(1, core::Value(dec("300")), 1);
  e->aPaginas.front()->MontoCambia(1);
  shot(*w, "recibo_edicion.png");
  ASSERT_TRUE(e->oBtnGrabar->isEnabled());
  e->BtnGrabarClick();
  QApplication::processEvents();
  EXPECT_EQ(count("FacPagos"), 1u);
  EXPECT_EQ(w->GetDataRow(), "P000001");
  EXPECT_EQ(invoiceSaldo(x), dec("860"));
  EXPECT_EQ(w->oBrwPartidas->Array().asArray()[0].asArray()[6].asNumber(), dec("300"));
  EXPECT_EQ(invariants(), "");
  expectReceiptsWhole();
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  EXPECT_EQ(std::count(paper->outputs.begin(), paper->outputs.end(), printing::DocumentOutput::Pdf), 1)
      << "the edited receipt printed to its PDF first";
  EXPECT_GE(paper->outputs.size(), 2u) << "and then to the preview or the paper";

  stampReceipt("000001");
  QApplication::processEvents();
  auto answers = foundation::ScopedMsgAnswers::answering(
      [](const foundation::MsgRequest&) { return foundation::MsgAnswer{}; });
  w->DocEdit();
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].text, std::string(kReciboTimbrado) + "\r\n");
  EXPECT_TRUE(w->oPagina.isNull() || !qobject_cast<TCFDPagoEdit*>(w->oPagina.data()) ||
              w->oPagina->isHidden());

  TPagosMasDatos mas(source, "P", "000001", w.get());
  mas.CreateForm();
  EXPECT_EQ(mas.windowTitle().toStdString(), "Más Información...");
  EXPECT_EQ(mas.oBanda->text().toStdString(), "Folio: P000001\r\nCliente: CLIENTE 00010");
  const core::Array& mails = mas.oBrwRelacionados->Array().asArray();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0].asArray()[1].asText(), "pagos@cliente.mx");
  EXPECT_EQ(mas.oFolder->tabText(mas.oFolder->count() - 1).toStdString(), "CFDi Pago ");
  EXPECT_FALSE(mas.oFolder->isTabEnabled(mas.oFolder->indexOf(mas.oPagCancelacion))) << "an active receipt";
  mas.resize(720, 420);
  mas.show();
  QApplication::processEvents();
  shot(mas, "recibo_mas_datos.png");
}

// The register prints a receipt once its page saved it, new or edited: a stamp that fails (no provider
// here) shows the provider's box after an edit as after the first save, and nothing is marked printed.
TEST_F(ReceiptWindows, AStampThatFailsAfterAnEditIsToldAsAfterTheFirstSave) {
  const std::string x = ppdInvoice("00010", "1000");
  auto kept = answerBoxes();
  auto w = registerWindow();
  const auto saveOn = [&](TMultiPagos& page, const char* monto) {
    page.aPaginas.front()->oBrwFacturas->SetValue(1, core::Value(dec(monto)), 1);
    page.aPaginas.front()->MontoCambia(1);
    boxes.clear();
    page.BtnGrabarClick();
    QApplication::processEvents();
    return boxes;
  };
  w->DocNew();
  auto* p = qobject_cast<TMultiPagos*>(w->oPagina.data());
  ASSERT_NE(p, nullptr);
  p->OnBuscaFactura = [&](const std::string&) {
    return std::optional(std::pair<std::string, std::string>{"A", x});
  };
  ASSERT_TRUE(p->ClienteValida("10"));
  p->aPaginas.front()->oBtnFactura->click();
  const std::vector<std::string> first = saveOn(*p, "400");
  ASSERT_EQ(first.size(), 1u);
  EXPECT_NE(first[0].find("Mensaje del PAC"), std::string::npos) << first[0];

  ASSERT_TRUE(w->StandOn("P", "000001"));
  w->DocEdit();
  auto* e = qobject_cast<TCFDPagoEdit*>(w->oPagina.data());
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(saveOn(*e, "300"), first);
  EXPECT_EQ(invoiceSaldo(x), dec("860"));
  auto h = open("FacPagos");
  h->GoTop();
  EXPECT_FALSE(data::logicalField(*h, "IMPRESO"));
}

// The invoice picker lists only the customer's invoices that still owe, in the "SinSaldar" order.
TEST_F(ReceiptWindows, TheInvoicePickerListsTheCustomersInvoicesWithABalance) {
  const std::string owing = ppdInvoice("00010", "1000");
  const std::string settled = ppdInvoice("00010", "100");
  ppdInvoice("00020", "100");
  ReceiptDraft d = paying(*receipts, settled, "116");
  receipts->save(d);
  QWidget parent;
  auto pick = facturasPorPagar(&parent, source, "00010");
  pick->show();
  QApplication::processEvents();
  EXPECT_EQ(pick->oDBBrowse1->browseModel()->totalRows(), 1);
  EXPECT_EQ(data::storedText(*pick->oDataSet, "FOLIO"), owing);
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
  // The editor page the register stands on after an action, with its folio ("" when none opened).
  auto editorFolio = [](TPagosCFDi& w) {
    auto* page = qobject_cast<TCFDPagoEdit*>(w.oPagina.data());
    if (!page || page->isHidden()) return std::string();
    const std::string folio = page->oFolio->text().toStdString();
    page->Close();
    QApplication::processEvents();
    return folio;
  };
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
  EXPECT_EQ(editorFolio(*w), folios[1]);
  w->DocQuery();
  EXPECT_EQ(editorFolio(*w), folios[1]);
  // Its sealed voucher kept for the next print (the provider may have stamped it): looked at, not
  // edited, until that print settles the stamp.
  {
    ReceiptDocument doc(source);
    ASSERT_TRUE(doc.seek("P", folios[1]));
    foundation::ZSETAPPDATA("DIR_XML", (dir.path() / "XML").string() + "/");
    std::filesystem::create_directories(dir.path() / "XML");
    const std::filesystem::path sealed =
        dir.path() / "XML" / (cfdi_services::ARCHIVOCFD(doc, cfdi_services::kPatronSinTimbre) + ".XML");
    noravik::testing::writeFile(sealed, "<cfdi:Comprobante/>");
    boxes.clear();
    w->DocEdit();
    EXPECT_EQ(editorFolio(*w), "");
    EXPECT_EQ(boxes, std::vector<std::string>{kReciboPorTimbrar});
    w->DocQuery();
    EXPECT_EQ(editorFolio(*w), folios[1]);
    std::filesystem::remove(sealed);
    w->DocEdit();
    EXPECT_EQ(editorFolio(*w), folios[1]);
  }
  // Stamped, it is neither edited nor looked at through the editor.
  boxes.clear();  // what closing the editor pages asked
  auto c = open("CFDDocs");
  c->OrdSetFocus("Folios", {}, false);
  ASSERT_TRUE(c->Seek(core::Value("P         " + folios[1])));
  ASSERT_TRUE(c->Edit());
  c->FieldPut("FOLFISCAL", "A1B2C3D4-0000-4000-8000-000000000002");
  ASSERT_TRUE(c->Update(true));
  w->DocEdit();
  EXPECT_EQ(editorFolio(*w), "");
  w->DocQuery();
  EXPECT_EQ(editorFolio(*w), "");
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
  w->Cancelacion();
  w->DocEdit();
  EXPECT_EQ(boxes, (std::vector<std::string>{kYaCancelado, kReciboCancelado}));
  EXPECT_EQ(editorFolio(*w), "");
  EXPECT_EQ(invariants(), "");
}

// A clerk of the general level: the register opens with no certificate's box, keeps "Nuevo", the
// query by double click and the list menu, but neither edits nor cancels a receipt.
TEST_F(ReceiptWindows, AGeneralClerkQueriesAndIssuesReceiptsButNeitherEditsNorCancels) {
  ui::installUserRights(noravik::testing::TestRights::ofLevel(1, {}));
  const std::string x = ppdInvoice("00010", "1000");
  ReceiptDraft d = paying(*receipts, x, "400");
  const std::string folio = receipts->save(d).folio;
  auto answers = answerBoxes();
  auto w = registerWindow();
  EXPECT_TRUE(boxes.empty()) << boxes.front();
  ASSERT_TRUE(w->StandOn("P", folio));
  w->oDBBrowse1->setFocus();
  w->oOptionList1->RequestStates();
  for (const auto& [item, enabled] : std::vector<std::pair<const char*, bool>>{{"Nuevo", true},
                                                                               {"Consultar", true},
                                                                               {"Enviar eCorreo", true},
                                                                               {"Editar", false},
                                                                               {"Cancelar", false}})
    EXPECT_EQ(!w->oOptionList1->Item(QString::fromUtf8(item))->isDisabled(), enabled) << item;
  std::unique_ptr<QMenu> menu(w->BrowseContextMenu(*w->oDBBrowse1, {}));
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(menu->actions().front()->text().toStdString(), "Más Datos..");

  emit w->oDBBrowse1->doubleClicked(w->oDBBrowse1->currentIndex());
  auto* page = qobject_cast<TCFDPagoEdit*>(w->oPagina.data());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->oFolio->text().toStdString(), folio);
  EXPECT_TRUE(page->lConsulta);
}

}  // namespace
}  // namespace noravik::payments::testing
