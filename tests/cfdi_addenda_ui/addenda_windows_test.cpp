// The Willys and Pemex addenda windows over a stamped file, offscreen, their boxes answered.
#include "cfdi_addenda_ui/addenda_windows.h"

#include <gtest/gtest.h>

#include <QTest>

#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "platform/xml/document.h"
#include "test_support.h"

namespace noravik::cfdi_addenda_ui {
namespace {

namespace fs = std::filesystem;
using foundation::MsgAnswer;
using foundation::MsgRequest;
using foundation::ScopedMsgAnswers;
using noravik::testing::readFile;
using noravik::testing::writeFile;

// A minimal stamped voucher: only the root element, its namespace and a total. The tests compare
// the file byte for byte to show that writing an addenda leaves it untouched.
const char* kStamped =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    "\n"
    R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" Version="4.0" Total="116.00"/>)";

class AddendaWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The GUI application must exist before any window is built.
    noravik::testing::guiApp();
    // Cleared here and again in TearDown, so settings don't carry over between tests.
    foundation::resetAppData();
    foundation::ZSETAPPDATA("Addendas_WillysNamespace", std::string("http://willys.example/addenda"));
    foundation::ZSETAPPDATA("Addendas_WillysEsquemas", std::string("http://willys.example/addenda"));
    foundation::ZSETAPPDATA("Addendas_PemexNamespace", std::string("http://pemex.example/addenda/v2"));
    foundation::ZSETAPPDATA("Addendas_PemexEsquema",
                            std::string("http://pemex.example/addenda/v2/addenda-pemex-v2.xsd"));
    // Only A-000101 exists; A-000999 is used as the document whose file can't be found.
    writeFile(dir.path() / "A-000101.XML", kStamped);
  }
  void TearDown() override { foundation::resetAppData(); }

  StampedXmlLocator at(std::string name) {
    // Captures this and the name, so the locator builds the path in the temporary folder each time
    // the window calls it; it must not outlive the fixture.
    return [this, name] { return StampedXml{dir.path(), name}; };
  }
  // The texts the boxes were asked to show, without the line end the boxes add.
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const MsgRequest& r : answers.asked())
      out.push_back(r.text.ends_with("\r\n") ? r.text.substr(0, r.text.size() - 2) : r.text);
    return out;
  }

  noravik::testing::TempDir dir;
  // Every box is answered with 1 and recorded, so the tests count and read the requests instead of
  // blocking on a dialog.
  ScopedMsgAnswers answers = ScopedMsgAnswers::answering([](const MsgRequest&) { return MsgAnswer{1, {}}; });
};

TEST_F(AddendaWindows, WillysChecksTheWholeOrderNumberUnlessLeavingForSalir) {
  TAddendaWillys w(at("A-000101"));
  // The box shows the document name without the file's extension.
  EXPECT_EQ(w.oFactura->toPlainText(), "A-000101");
  struct Case {
    const char* order;
    bool ok;
  };
  // The whole text is checked: a longer run of digits or letters is not an order number.
  for (const Case& c : {Case{"AB-123", true}, Case{"ABCDEF123", false}, Case{"A-1234567890", false},
                        Case{"ABCDEF-1", false}, Case{" 12345-123456789 ", true}}) {
    SCOPED_TRACE(c.order);
    w.oOrden->setText(c.order);
    // The argument is the button that focus moves to; moving to Anexar runs the check and sets
    // both the flag and the button's state.
    w.Edit1Exit(w.oBtnAnexar);
    EXPECT_EQ(w.lOrdenOk, c.ok);
    EXPECT_EQ(w.oBtnAnexar->isEnabled(), c.ok);
  }
  const size_t warnings = answers.asked().size();
  // One warning for each of the three failing cases.
  EXPECT_EQ(warnings, 3u);
  EXPECT_EQ(texts().back(), "Estructura del Folio es Inválida.\r\nReintente.");
  w.oOrden->setText("bad");
  // Leaving for Salir skips the check, so no warning is added even for a bad order.
  w.Edit1Exit(w.oBtnSalir);
  EXPECT_EQ(answers.asked().size(), warnings);
}

TEST_F(AddendaWindows, WillysWritesACopyBesideTheStampedFile) {
  TAddendaWillys w(at("A-000101"));
  w.oOrden->setText("AB-123");
  w.Edit1Exit(w.oBtnAnexar);
  QTest::mouseClick(w.oBtnAnexar, Qt::LeftButton);
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(readFile(dir.path() / "A-000101.XML"), kStamped);
  const fs::path copy = dir.path() / "A-000101_Willys.XML";
  ASSERT_EQ(w.archivoEscrito(), copy);
  const xml::Document doc = xml::Document::parseFile(copy);
  EXPECT_EQ(doc.root().findFirst("numero").attributeOr("orden_compra"), "AB-123");
  // The addenda element is placed in the voucher's own namespace, not in the Willys one.
  EXPECT_EQ(doc.root().findFirst("Addenda").namespaceUri(), "http://www.sat.gob.mx/cfd/4");
  ASSERT_EQ(texts().size(), 1u);
  EXPECT_EQ(texts()[0], "Se creó el Archivo con Adenda:\r\n" + copy.string() + "\r\n");
}

TEST_F(AddendaWindows, NoDocumentMissingFileOrSettingsStopWithTheirMessage) {
  {
    // Each window sits in its own scope, so it is destroyed before the next one is built.
    TAddendaWillys w(at(""));
    EXPECT_FALSE(w.oBtnAnexar->isEnabled());
  }
  {
    TAddendaPemexHost w(at("A-000999"));
    EXPECT_TRUE(w.cXMLFactura.empty());
    EXPECT_FALSE(w.oPagina->oBtnAnexar->isEnabled());
  }
  // An empty namespace makes the click stop with a message that names the setting, and no copy is
  // written.
  foundation::ZSETAPPDATA("Addendas_PemexNamespace", std::string());
  TAddendaPemexHost w(at("A-000101"));
  w.oPagina->BtnAnexarClick();
  EXPECT_FALSE(fs::exists(dir.path() / "A-000101_Pemex.XML"));
  const std::vector<std::string> t = texts();
  // One message each: no document, the missing file, and the missing setting.
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0], "Seleccione el Documento para Anexar Addenda.");
  EXPECT_EQ(t[1], "No se puede Localizar el XML del Documento.\r\nA-000999");
  EXPECT_NE(t[2].find("Addendas_PemexNamespace"), std::string::npos);
}

TEST_F(AddendaWindows, PemexPageHandsItsTenFieldsToTheHostWhichWritesTheCopy) {
  TAddendaPemexHost w(at("A-000101"));
  EXPECT_EQ(w.oXMLArchivo->text(), "A-000101");
  // The tenth field, the currency, starts filled; the other fields start empty unless a test sets
  // them.
  EXPECT_EQ(w.oPagina->oCampos[9]->text(), "MXN");
  ASSERT_TRUE(w.oPagina->oBtnAnexar->isEnabled());
  w.oPagina->oCampos[0]->setText("C-42");
  w.oPagina->oCampos[5]->setText("2021");
  QTest::mouseClick(w.oPagina->oBtnAnexar, Qt::LeftButton);
  EXPECT_EQ(w.result(), QDialog::Accepted);
  EXPECT_EQ(readFile(dir.path() / "A-000101.XML"), kStamped);
  const xml::Document doc = xml::Document::parseFile(dir.path() / "A-000101_Pemex.XML");
  const xml::Element pemex = doc.root().findFirst("Addenda_Pemex");
  EXPECT_EQ(pemex.namespaceUri(), "http://pemex.example/addenda/v2");
  std::vector<std::pair<std::string, std::string>> got;
  // Children are read in document order, so an index matches the page's field index.
  for (const xml::Element& e : pemex.children()) got.emplace_back(e.localName(), e.text());
  ASSERT_EQ(got.size(), 10u);
  EXPECT_EQ(got[0], (std::pair<std::string, std::string>{"CONTRATO", "C-42"}));
  // A field left empty is still written, as an element with no text.
  EXPECT_EQ(got[1], (std::pair<std::string, std::string>{"O_SURTIMIENTO", ""}));
  EXPECT_EQ(got[5], (std::pair<std::string, std::string>{"EJERCICIO", "2021"}));
  EXPECT_EQ(got[9], (std::pair<std::string, std::string>{"MONEDA", "MXN"}));
  // The suffix and content are spent: another write without new content does nothing.
  EXPECT_FALSE(w.MakeAddenda());
}

}  // namespace
}  // namespace noravik::cfdi_addenda_ui
