// The cancel dialog, the CFDI viewer and the cancelled-invoices window driven offscreen.
#include <gtest/gtest.h>

#include <QPainter>
#include <QPdfWriter>
#include <QPlainTextEdit>
#include <cstdlib>

#include "cfdi_services/cancela_cfdi_dialog.h"
#include "cfdi_services/cfd_visor.h"
#include "cfdi_services/facturas_canceladas_window.h"
#include "cfdi_services/pac_config_dialog.h"
#include "cfdi_source_fixture.h"
#include "conector_saldo.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "test_certificates.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using foundation::MsgAnswer;
using foundation::MsgRequest;
using foundation::ScopedMsgAnswers;

// The folio fiscal of the document being cancelled, shared by the cancel-dialog and
// cancelled-invoices tests.
const char* const kCancelado = "AD662D33-6934-459C-A128-BDF0393F0F44";

// Screenshots are saved only when NORAVIK_SCREENSHOTS names a folder. Otherwise this does nothing.
void screenshot(QWidget& w, const char* name) {
  if (const char* dir = std::getenv("NORAVIK_SCREENSHOTS"))
    w.grab().save(QString::fromUtf8(dir) + "/" + name);
}

TEST(CfdiToolsWindows, TheCancelDialogAsksForARelatedSubstituteOnlyWithTheFirstMotive) {
  noravik::testing::guiApp();
  // Every message box is answered with 1 without showing, and is recorded in boxes.asked() in
  // order.
  auto boxes = ScopedMsgAnswers::answering([](const MsgRequest&) { return MsgAnswer{1, {}}; });
  TCancelaCFDi dialog("Folio: A000101", kCancelado,
                      {{"01", "Comprobante emitido con errores con relación"},
                       {"02", "Comprobante emitido con errores sin relación"}});
  EXPECT_EQ(dialog.oBanner->text(), "Folio: A000101");
  EXPECT_EQ(dialog.oFolioFiscal->text(), kCancelado);
  EXPECT_TRUE(dialog.oSustituto->isEnabled());
  EXPECT_TRUE(dialog.oCFDi->isEnabled());

  // No substitute yet: the request stays.
  dialog.Solicitar();
  // With the first motive and no substitute, one box explains what is missing and the dialog is
  // not accepted (result 0).
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_TRUE(boxes.asked()[0].text.starts_with(kFaltaSustituto));
  EXPECT_EQ(dialog.result(), 0);

  // An unrelated substitute is refused and the field stays empty.
  dialog.elegirSustituto = [] { return SustitutoCFDi{"0E5F0B25-D8F4-4D1A-9F63-6A1F4C1C3C11", "OTRO", {}}; };
  dialog.ElegirSustituto();
  ASSERT_EQ(boxes.asked().size(), 2u);
  EXPECT_TRUE(boxes.asked()[1].text.starts_with(kSinRelacionSustituto));
  EXPECT_TRUE(dialog.oSustituto->text().isEmpty());
  screenshot(dialog, "cancela-cfdi.png");

  // Another motive: no substitute, and the request goes at once.
  dialog.oMotivo->setCurrentIndex(1);
  EXPECT_FALSE(dialog.oSustituto->isEnabled());
  EXPECT_FALSE(dialog.oCFDi->isEnabled());
  dialog.Solicitar();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(dialog.peticion().motivo, "02");
  EXPECT_EQ(dialog.peticion().folioSustitucion, "");
  // isHidden holds without show(): the button stays hidden unless ofreceNuevoSustituto was called.
  EXPECT_TRUE(dialog.oNuevoSustituto->isHidden()) << "offered only where the caller can make one";
}

// "Nueva Sustituta", where the caller offers it: with the first motive only, closing the dialog for
// the substitute to be made.
TEST(CfdiToolsWindows, TheCancelDialogOffersToMakeTheSubstituteWithTheFirstMotive) {
  noravik::testing::guiApp();
  TCancelaCFDi dialog("Folio: A000101", kCancelado,
                      {{"01", "Comprobante emitido con errores con relación"},
                       {"02", "Comprobante emitido con errores sin relación"}});
  dialog.ofreceNuevoSustituto();
  // show() is needed because isVisible is true only when the dialog itself is shown.
  dialog.show();
  EXPECT_TRUE(dialog.oNuevoSustituto->isVisible());
  dialog.oMotivo->setCurrentIndex(1);
  EXPECT_FALSE(dialog.oNuevoSustituto->isEnabled());
  dialog.oMotivo->setCurrentIndex(0);
  ASSERT_TRUE(dialog.oNuevoSustituto->isEnabled());
  screenshot(dialog, "cancela-cfdi-nueva-sustituta.png");
  dialog.oNuevoSustituto->click();
  // The button closes the dialog with kNuevoSustituto and keeps motive "01" in the request.
  EXPECT_EQ(dialog.result(), TCancelaCFDi::kNuevoSustituto);
  EXPECT_EQ(dialog.peticion().motivo, "01");
}

TEST(CfdiToolsWindows, TheViewerShowsTheTreeTheXmlAsTextAndThePdfPages) {
  noravik::testing::guiApp();
  noravik::testing::TempDir tmp;
  const fs::path xml = tmp / "A_000101.xml";
  noravik::testing::writeFile(xml, testing::voucherXml(testing::Voucher{}));
  const fs::path pdf = tmp / "A_000101.pdf";
  {
    QPdfWriter writer(QString::fromStdString(pdf.string()));
    QPainter p(&writer);
    p.drawText(100, 100, QStringLiteral("Factura A 000101"));
    writer.newPage();
    p.drawText(100, 100, QStringLiteral("Hoja 2"));
  }
  zCFDVisor visor({xml, pdf});
  ASSERT_EQ(visor.oFolder->count(), 3);
  EXPECT_EQ(visor.oFolder->tabText(0), "Datos:");
  EXPECT_EQ(visor.oFolder->tabText(1), "XML");
  EXPECT_EQ(visor.oFolder->tabText(2), "PDF");
  ASSERT_EQ(visor.oTree->topLevelItemCount(), 1);
  EXPECT_EQ(visor.oTree->topLevelItem(0)->text(0), "cfdi:Comprobante");
  EXPECT_EQ(visor.oTree->currentItem(), visor.oTree->topLevelItem(0));
  // Attributes appear as children of their element, written as "name = value".
  EXPECT_EQ(visor.oTree->topLevelItem(0)->child(0)->text(0), "Version = 4.0");
  const auto texts = visor.oFolder->widget(1)->findChildren<QPlainTextEdit*>();
  ASSERT_EQ(texts.size(), 1);
  EXPECT_TRUE(texts[0]->isReadOnly());
  EXPECT_TRUE(texts[0]->toPlainText().contains("UNIVERSIDAD ROBOTICA ESPAÑOLA"));
  // The PDF tab shows one label named "pagina" for each page, so two here, each holding a rendered
  // pixmap.
  const auto pages = visor.oFolder->widget(2)->findChildren<QLabel*>("pagina");
  ASSERT_EQ(pages.size(), 2);
  EXPECT_FALSE(pages[0]->pixmap().isNull());
  visor.resize(900, 700);
  screenshot(visor, "visor-cfdi.png");
}

TEST(CfdiToolsWindows, TheCancelledInvoicesWindowListsTheRangeAndAsksTheSatOnAWorker) {
  noravik::testing::guiApp();
  cfdi_xml::testing::CfdiFolder folder;
  cfdi_xml::testing::Documento d;
  folder.write(d);
  auto s = folder.source(d);
  // Marks the invoice cancelled on 2021-06-10, inside the range queried below, and gives its CFDI
  // row the folio fiscal.
  ASSERT_TRUE(s.oDataSet->Edit());
  s.oDataSet->FieldPut("STATUS", std::string("C"));
  s.oDataSet->FieldPut("FCANCELADA", core::Date(2021, 6, 10));
  ASSERT_TRUE(s.oDataSet->Update());
  ASSERT_TRUE(s.oDBFCFDDocumentos->Edit());
  s.oDBFCFDDocumentos->FieldPut("FOLFISCAL", std::string(kCancelado));
  ASSERT_TRUE(s.oDBFCFDDocumentos->Update());

  TFactsCanceladas window(nullptr, folder.table("Facturas"), folder.table("CFDDocs"),
                          folder.table("Clientes"));
  // The end date is enabled only while a range is asked for.
  EXPECT_FALSE(window.oFinal->isEnabled());
  window.oRango->setChecked(true);
  EXPECT_TRUE(window.oFinal->isEnabled());
  window.oInicial->SetDate(core::Date(2021, 6, 1));
  window.oFinal->SetDate(core::Date(2021, 6, 30));
  window.Consultar();
  ASSERT_EQ(window.filas().size(), 1u);
  // Without the SAT query, the row lists the invoice with an empty SAT status.
  EXPECT_EQ(window.filas()[0].estatusSAT, "");

  window.oConsultarSAT->setChecked(true);
  // The hook returns a WS_SAT already loaded with a four-part answer. The row takes its third part
  // as estatusSAT and its fourth as estatusCFDi.
  window.consultaSAT = [](const DatosConsultaSAT&) {
    auto ws = std::make_unique<WS_SAT>(DatosPAC{});
    ws->GetResponse({"S - Comprobante obtenido satisfactoriamente.", "No cancelable", "Cancelado",
                     "Cancelado sin aceptación"});
    return ws;
  };
  window.Consultar();
  ASSERT_EQ(window.filas().size(), 1u);
  EXPECT_EQ(window.filas()[0].estatusSAT, "Cancelado");
  EXPECT_EQ(window.filas()[0].estatusCFDi, "Cancelado sin aceptación");
  screenshot(window, "facturas-canceladas.png");
}

TEST(CfdiToolsWindows, AnUntouchedProviderSettingsSaveWritesNothingAndATouchedOneRewritesCfd) {
  noravik::testing::guiApp();
  noravik::testing::TempDir tmp;
  auto secrets = std::make_shared<crypto::SecretStore>(tmp / "config/installation.key");
  const std::string original =
      "[SAT]\r\nDias=15\r\n[CFD]\r\nPAC=FacturaLOPlus\r\nVersionXML=CFDV4.0\r\n"
      "AlertaTimbres=10\r\nFoliosPAC=Si\r\n[FacturaLOPlus]\r\nNombrePAC=Factura LO Plus\r\n"
      "ApiKey=" +
      secrets->protect("clave", "FacturaLOPlus/ApiKey") + "\r\n";
  noravik::testing::writeFile(tmp / "SAT.VQ", original);
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", std::string("Si"));
  // The program loaded the file above at start: its provider is the one in use.
  foundation::ZSETAPPDATA("CFD_PAC", std::string("FacturaLOPlus"));
  auto boxes = ScopedMsgAnswers::answering([](const MsgRequest&) { return MsgAnswer{1, {}}; });
  {
    zPACConfig dialog(tmp.path(), secrets);
    EXPECT_EQ(dialog.oFolder->tabText(0), "CFD Opciones");
    EXPECT_EQ(dialog.oFolder->tabText(1), "Certificado");
    EXPECT_EQ(dialog.oCFD->oPAC->currentText(), "Factura LO Plus");
    EXPECT_EQ(dialog.oCFD->oAlerta->value(), 10);
    screenshot(dialog, "pac-config.png");
    // A save with nothing touched is accepted and leaves SAT.VQ byte for byte as it was. One box
    // reports that the settings are in use.
    dialog.Grabar();
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
  }
  EXPECT_EQ(noravik::testing::readFile(tmp / "SAT.VQ"), original);
  ASSERT_EQ(boxes.asked().size(), 1u);
  EXPECT_TRUE(boxes.asked()[0].text.starts_with("La configuración de timbrado se grabó y ya está en uso."))
      << boxes.asked()[0].text;

  zPACConfig dialog(tmp.path(), secrets);
  // Changing one value makes the save rewrite [CFD]: FoliosPAC, Si in the file, comes out No, and
  // CancelaCFD=Si is added.
  dialog.oCFD->oAlerta->setValue(25);
  dialog.Grabar();
  const std::string file = noravik::testing::readFile(tmp / "SAT.VQ");
  EXPECT_NE(file.find("AlertaTimbres=25"), std::string::npos);
  EXPECT_NE(file.find("FoliosPAC=No"), std::string::npos);
  EXPECT_NE(file.find("CancelaCFD=Si"), std::string::npos);
  // The program's settings take the new alert threshold without a restart.
  EXPECT_EQ(foundation::appdataNumber("CFD_AlertaTimbres", core::Decimal(0)).toInt64(), 25);
}

// A new company: the provider is chosen and its account set from the dialog, whose certificate tab
// shows the company's certificate; a wrong address saves nothing.
TEST(CfdiToolsWindows, ANewCompanysProviderAndAccountAreSetFromTheDialog) {
  noravik::testing::guiApp();
  noravik::testing::TempDir tmp;
  auto secrets = std::make_shared<crypto::SecretStore>(tmp / "config/installation.key");
  noravik::testing::writeTestCertificate(noravik::testing::makeTestCertificate({}), tmp.path(), "csd");
  noravik::testing::writeFile(tmp / "SAT.VQ",
                              "[SAT]\r\nCertificado=csd.cer\r\nLlave=csd.key\r\nClave=\r\nDias=15\r\n"
                              "[CFD]\r\n[ProFACT]\r\nDirCFDi=XML/CFDi/\r\n");
  noravik::testing::writeFile(tmp / "ca.pem", "-----BEGIN CERTIFICATE-----\n");
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", std::string("Si"));
  std::vector<std::string> shown;
  auto boxes = ScopedMsgAnswers::answering([&](const MsgRequest& r) {
    shown.push_back(r.text);
    return MsgAnswer{1, {}};
  });
  zPACConfig dialog(tmp.path(), secrets);
  TPacConfigCFD& page = *dialog.oCFD;
  // The only provider is listed by its id, none is chosen yet, and the account fields stay
  // disabled until one is.
  ASSERT_EQ(page.oPAC->count(), 1);
  EXPECT_EQ(page.oPAC->itemText(0), "FacturaLOPlus");
  EXPECT_EQ(page.oPAC->currentIndex(), -1);
  EXPECT_FALSE(page.oCuenta->isEnabled());
  // The certificate tab reads the test certificate written as csd.cer and csd.key in the company
  // folder.
  EXPECT_EQ(dialog.oCertificado->oSerie->text(), "30001000000500003416");
  EXPECT_EQ(dialog.oCertificado->oRFC->text(), "EKU9003173C9");
  EXPECT_EQ(dialog.oCertificado->oHasta->text(), "01/01/2035 00:00:00");

  page.oPAC->setCurrentIndex(0);
  EXPECT_TRUE(page.oCuenta->isEnabled());
  // A newly chosen provider starts in test mode.
  EXPECT_TRUE(page.oPruebas->isChecked());
  page.oUrl->setText("http://timbrado.example.mx/ws");
  // setText does not emit textEdited, which Qt sends only for user edits, so the test emits it to
  // mark the field as changed.
  page.oUrl->textEdited(page.oUrl->text());
  page.oApiKey->setText("clave-api-9f3k");
  page.oApiKey->textEdited(page.oApiKey->text());
  const std::string before = noravik::testing::readFile(tmp / "SAT.VQ");
  dialog.Grabar();
  // An http address is refused: one message, the dialog not accepted, and SAT.VQ unchanged.
  EXPECT_NE(dialog.result(), QDialog::Accepted);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].starts_with("La dirección del servicio de timbrado debe comenzar con https://"))
      << shown[0];
  EXPECT_EQ(noravik::testing::readFile(tmp / "SAT.VQ"), before);

  page.oUrl->setText("https://timbrado.example.mx/ws/timbrado");
  page.oProduccion->setChecked(true);
  // Replaces the file picker, so the button records ca.pem without opening a dialog.
  page.elegirArchivoCA = [&] { return tmp / "ca.pem"; };
  page.oBtnArchivoCA->click();
  screenshot(dialog, "pac-config-cuenta.png");
  dialog.Grabar();
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  const std::string file = noravik::testing::readFile(tmp / "SAT.VQ");
  // The API key never appears in plain in the file.
  EXPECT_EQ(file.find("clave-api-9f3k"), std::string::npos) << file;
  for (const char* entry :
       {"PAC=FacturaLOPlus", "VersionXML=CFDV4.0", "URL33=https://timbrado.example.mx/ws/timbrado", "Test=No",
        "NombrePAC=FacturaLOPlus"})
    EXPECT_NE(file.find(entry), std::string::npos) << entry << "\n" << file;
  // The program's settings follow at once: the connector reads the provider from them.
  const DatosPAC datos = DATAFROMPAC();
  EXPECT_EQ(datos.id, "FacturaLOPlus");
  EXPECT_EQ(datos.url33, "https://timbrado.example.mx/ws/timbrado");
  EXPECT_EQ(datos.archivoCA, (tmp / "ca.pem").string());
  EXPECT_FALSE(datos.test);
  // The stored key opens only under the provider's label and gives back what was typed.
  EXPECT_EQ(secrets->unprotect(datos.apiKey, "FacturaLOPlus/ApiKey").reveal(), "clave-api-9f3k");
  // The key is never shown back: the field is empty and says one is stored.
  EXPECT_TRUE(page.oApiKey->text().isEmpty());
  EXPECT_TRUE(page.oApiKey->placeholderText().startsWith("(guardada"));
}

TEST(CfdiToolsWindows, TheHiddenCfdKeysKeepTheirValuesAndTheFolioSchemesExcludeEachOther) {
  noravik::testing::guiApp();
  noravik::testing::TempDir tmp;
  auto secrets = std::make_shared<crypto::SecretStore>(tmp / "config/installation.key");
  // Holds values for keys the dialog keeps hidden, so the test can check that they survive a save.
  noravik::testing::writeFile(tmp / "SAT.VQ",
                              "[CFD]\r\nPAC=FacturaLOPlus\r\nVersionXML=CFDV4.0\r\nAlertaTimbres=10\r\n"
                              "CrearXML=No\r\nTest=No\r\nReintentar=Si\r\nReintentos=5\r\n"
                              "NombreCFD=[Serie]_[Folio]\r\nNombrePDF=[RFC]_[Folio]\r\nCBB=Si\r\nPDF=Si\r\n"
                              "OrganizaCFD=No\r\n[FacturaLOPlus]\r\nNombrePAC=Factura LO Plus\r\n");
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", std::string("Si"));
  auto boxes = ScopedMsgAnswers::answering([](const MsgRequest&) { return MsgAnswer{1, {}}; });
  zPACConfig dialog(tmp.path(), secrets);
  TPacConfigCFD& page = *dialog.oCFD;
  EXPECT_FALSE(page.oCrearXML->isChecked());
  EXPECT_EQ(page.oReintentos->value(), 5);
  EXPECT_EQ(page.oNombreCFD->text(), "[Serie]_[Folio]");
  EXPECT_TRUE(page.oCBB->isChecked());
  // Hidden widgets still load their values from the file.
  for (QWidget* hidden : std::initializer_list<QWidget*>{page.oCrearXML, page.oFoliosSAT, page.oReintentos,
                                                         page.oNombreCFD, page.oComplementos})
    EXPECT_TRUE(hidden->isHidden());
  EXPECT_FALSE(page.oOrganizaCFD->isEnabled());
  // Folio options are forced for this provider: FoliosPAC is disabled, and the save writes both
  // folio schemes as No.
  EXPECT_FALSE(page.oFoliosPAC->isEnabled()) << "only the provider FEL gives folios";
  EXPECT_EQ(page.oCartaPorte->currentText(), "3.0");
  EXPECT_FALSE(page.oCartaPorte->isEnabled());
  // Ticking one folio scheme unticks the other.
  page.oFoliosPAC->setChecked(true);
  page.oFoliosSAT->setChecked(true);
  EXPECT_FALSE(page.oFoliosPAC->isChecked());
  page.oFoliosPAC->setChecked(true);
  EXPECT_FALSE(page.oFoliosSAT->isChecked());
  // Ticking the boxes marks the page changed, so the save below rewrites every key.
  EXPECT_TRUE(page.lAnyChanged);
  // The save rewrites every key: the hidden ones as they were, the forced ones forced.
  dialog.Grabar();
  const std::string file = noravik::testing::readFile(tmp / "SAT.VQ");
  for (const char* key : {"CrearXML=No", "Test=No", "Reintentos=5", "NombreCFD=[Serie]_[Folio]",
                          "NombrePDF=[RFC]_[Folio]", "CBB=Si", "PDF=Si", "OrganizaCFD=No", "FoliosPAC=No",
                          "FoliosSAT=No", "CancelaCFD=Si", "NotasCredito=Si"})
    EXPECT_NE(file.find(key), std::string::npos) << key << "\n" << file;
}

TEST(CfdiToolsWindows, TheBalancePanelShowsTheBalanceOrUnknownWithoutAnAlert) {
  noravik::testing::guiApp();
  auto boxes = ScopedMsgAnswers::answering([](const MsgRequest&) { return MsgAnswer{1, {}}; });
  // 0 gives a connector that reports a balance of "7654321". -1 gives one with an error and no
  // balance.
  for (int error : {0, -1}) {
    TPanelTimbres panel(
        [error] { return std::make_unique<testing::ConectorSaldo>(error ? "" : "7654321", error); });
    // Waiting on the job only ensures the end was sent. processEvents then delivers it to the
    // panel.
    panel.job().wait();  // the worker has sent its end; the panel hears it with the events
    QCoreApplication::processEvents();
    // The balance is shown with thousands separators, and an error shows "?". In neither case does
    // a message box appear.
    EXPECT_EQ(panel.text(), error ? "?" : "7,654,321");
  }
  EXPECT_TRUE(boxes.asked().empty());
}

}  // namespace
}  // namespace noravik::cfdi_services
