// The invoice register offscreen over an installed company folder: tabs, list fields, lines pane,
// the folio search, the link to the editor page, and what a user of the general level may not do.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <map>

#include "cfdi_fixture.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "invoices/facturas_register.h"
#include "printing/forms/shipped_formats.h"
#include "register_printer.h"
#include "test_support.h"
#include "ui/user_rights.h"

namespace noravik::invoices {
namespace {

using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;
using cfdi_xml::testing::Linea;

class Rights : public ui::UserRights {
 public:
  explicit Rights(int level) : level_(level) {}
  std::string userName() const override { return "ANA"; }
  int level() const override { return level_; }
  bool isSupervisor() const override { return level_ == 5; }
  bool itemEnabled(int) const override { return level_ >= 4; }

 private:
  int level_;
};

class RegisterWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    folder.writeSatCatalogs();
    foundation::ZSETAPPDATA("dFechadeTrabajo", core::Date(2021, 6, 5));
    Documento first;
    Linea tornillos{.cantidad = "3", .precio = "12.50"};
    tornillos.descrip = "Tornillos";
    Linea tuercas{.cantidad = "10", .precio = "2"};
    tuercas.descrip = "Tuercas";
    first.lineas = {tornillos, tuercas};
    folder.write(first);
    Documento second;
    second.folio = "000102";
    second.fechaIso = "2021-06-04";
    folder.write(second);
  }
  void TearDown() override { ui::installUserRights(nullptr); }

  std::unique_ptr<TFacturas> open(int level) {
    ui::installUserRights(std::make_shared<Rights>(level));
    auto w = std::make_unique<TFacturas>(folder.data);
    w->New(nullptr);
    w->resize(1280, 720);
    w->show();
    QApplication::processEvents();
    return w;
  }

  static std::vector<std::string> tabs(TFacturas& w) {
    std::vector<std::string> out;
    for (int i = 0; i < w.oTabIndexs->count(); ++i) out.push_back(w.oTabIndexs->tabText(i).toStdString());
    return out;
  }

  CfdiFolder folder;
};

TEST_F(RegisterWindow, OpensOnTheCashTabAndShowsTheLinesOfTheCurrentInvoice) {
  auto w = open(5);
  // The cash tab, then the date tabs of the months and years that have invoices.
  EXPECT_EQ(tabs(*w), (std::vector<std::string>{"Caja", "Todos", "Hoy", "4", "Junio", "2021"}))
      << ::testing::PrintToString(tabs(*w));
  EXPECT_EQ(w->oTabIndexs->currentIndex(), 0);
  EXPECT_EQ(w->oDataSet->OrdSetFocus(), "SinPagar");
  ASSERT_FALSE(w->oDataSet->Eof());
  EXPECT_EQ(w->GetDataRow(), "A000101");

  // List fields: no stamp yet, a cash payment in efectivo, a direct cash invoice.
  EXPECT_EQ(w->oDataSet->FieldGet("SFolio").asText(), "A000101\r\n");
  EXPECT_EQ(w->oDataSet->FieldGet("cFormaPago").asText(), "(01)Efectivo");
  EXPECT_EQ(w->oDataSet->FieldGet("cCondicion").asText(), "Contado");
  EXPECT_EQ(w->oDataSet->FieldGet("NomCliente").asText(), "UNIVERSIDAD ROBOTICA ESPAÑOLA");
  EXPECT_EQ(w->oDataSet->FieldGet("dFecha").asText(), "05-jun-2021\r\n10:30:00");

  // The lines pane: quantity, unit, ..., description, amount.
  const core::Array& lines = w->oBrwPartidas->Array().asArray();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].asArray()[5].asText(), "Tornillos");
  EXPECT_EQ(lines[0].asArray()[14].asNumber(), core::Decimal::parse("37.5"));
  EXPECT_EQ(lines[1].asArray()[5].asText(), "Tuercas");

  // The list's menu for an active, unstamped CFDI and a supervisor.
  std::unique_ptr<QMenu> menu(w->BrowseContextMenu(*w->oDBBrowse1, {}));
  ASSERT_TRUE(menu);
  std::map<std::string, bool> items;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) items[a->text().toStdString()] = a->isEnabled();
  EXPECT_TRUE(items.at("Asignar XML"));
  EXPECT_TRUE(items.at("Corregir XML"));
  EXPECT_FALSE(items.at("Ubicación de XML")) << "not stamped";
  EXPECT_FALSE(items.at("Copiar UUID-Folio Fiscal Digital")) << "neither cancelled nor pending";
  EXPECT_FALSE(items.at("Adendas...")) << "not stamped";
  EXPECT_FALSE(items.at("Más Datos..")) << "nothing plugged in";

  // "Hoy" holds the working day's invoice only; on "Todos" a typed folio is sought in the series.
  w->TabIndexsChange(2);
  EXPECT_EQ(w->oDBBrowse1->browseModel()->totalRows(), 1u);
  w->TabIndexsChange(1);
  ASSERT_TRUE(w->PreSeek(QStringLiteral("102")));
  EXPECT_EQ(w->GetDataRow(), "A000102");
  QApplication::processEvents();
  w->LoadLines();
  EXPECT_EQ(w->oBrwPartidas->Array().asArray().size(), 1u);

  if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR")) {
    w->TabIndexsChange(1);
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(QString::fromUtf8(shots) + QStringLiteral("/registro_facturas.png")));
  }
}

TEST_F(RegisterWindow, TheEditorPageOpensThroughTheFactoryAndASaveStandsOnTheInvoice) {
  struct Call {
    InvoiceMode mode;
    std::string serie, folio;
  };
  std::vector<Call> calls;
  InvoiceRegisterLink* link = nullptr;
  setInvoicePageFactory(
      [&](InvoiceRegisterLink& l, InvoiceMode mode, const std::string& serie, const std::string& folio) {
        link = &l;
        calls.push_back({mode, serie, folio});
      });
  auto w = open(5);
  w->TabIndexsChange(1);
  w->DocNew();
  w->DocQuery();
  w->DocCopy();
  setInvoicePageFactory({});
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].mode, InvoiceMode::Nueva);
  EXPECT_TRUE(calls[0].folio.empty());
  EXPECT_EQ(calls[1].mode, InvoiceMode::Consulta);
  EXPECT_EQ(calls[1].folio, "000101");
  EXPECT_EQ(calls[2].mode, InvoiceMode::Copia);
  ASSERT_EQ(link, w.get());
  EXPECT_EQ(link->folder(), w->oFolder1);
  EXPECT_EQ(link->source(), folder.data);

  // A saved invoice: the list stands on it (from any tab) and goes to its first print at once, unless
  // the setting is off. The print writes the PDF first (on unless the provider page turns it off),
  // with the shipped formats.
  const std::filesystem::path work = folder.dir.path();
  const printing::FormatFolders formats{work / "formatos", work / "drivers"};
  printing::installShippedFormats(formats, work / "imagenes");
  foundation::ZSETAPPDATA("DIR_PDF", (work / "PDF").string() + "/");
  auto paper = std::make_shared<testing::PaperlessPrinter>(formats);
  w->oPrinter = paper;
  // Nobody answers a box here: each is answered and kept, so a failed print fails the test.
  auto boxes = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  for (const auto& [setting, prints] :
       {std::pair{core::Value(false), false}, std::pair{core::Value(), true}}) {
    foundation::ZSETAPPDATA("CONFIG_FacturaGrabarTimbrar", setting);
    paper->outputs.clear();
    w->TabIndexsChange(0);
    link->afterSave({"A", "102", 0, core::Date(2021, 6, 4)});
    EXPECT_EQ(w->oTabIndexs->currentIndex(), 1);
    EXPECT_EQ(w->GetDataRow(), "A000102");
    EXPECT_TRUE(w->aMessages.empty());
    EXPECT_EQ(!paper->outputs.empty(), prints) << setting.isNil();
    if (prints) {
      EXPECT_EQ(paper->outputs.front(), printing::DocumentOutput::Pdf);
    }
  }
  EXPECT_TRUE(boxes.asked().empty()) << boxes.asked().front().text;
}

TEST_F(RegisterWindow, AGeneralUserCannotReissueAPrintedInvoiceNorOpenTheMenu) {
  auto facturas = folder.table("Facturas");
  ASSERT_TRUE(cfdi_xml::seekKey(facturas.get(), "Folios", "A         000101"));
  ASSERT_TRUE(facturas->Edit());
  facturas->FieldPut("IMPRESO", core::Value(true));
  ASSERT_TRUE(facturas->Update());
  auto w = open(1);
  EXPECT_EQ(tabs(*w).front(), "Todos") << "no cash tab without its right";
  w->TabIndexsChange(0);
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  ASSERT_EQ(w->GetDataRow(), "A000101");
  w->DocReprint();
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_TRUE(answers.asked()[0].text.starts_with(kNoReissueRight)) << answers.asked()[0].text;
  EXPECT_EQ(w->BrowseContextMenu(*w->oDBBrowse1, {}), nullptr);
}

// Without a certificate "Timbrar" is off: the first print from the window writes the PDF behind the
// busy box, marks the invoice printed and shows it on the list; the re-issue keeps one copy.
// Stamping is off (no valid certificate): the invoice prints as no CFDI and is not marked printed.
TEST_F(RegisterWindow, PrintFromTheWindowWritesThePdfAndLeavesAnUnstampedInvoiceUnprinted) {
  const std::filesystem::path work = folder.dir.path();
  const printing::FormatFolders formats{work / "formatos", work / "drivers"};
  printing::installShippedFormats(formats, work / "imagenes");
  std::filesystem::create_directories(work / "PDF");
  foundation::ZSETAPPDATA("CFD_PDF", "Si");
  foundation::ZSETAPPDATA("DIR_PDF", (work / "PDF").string() + "/");
  foundation::ZSETAPPDATA("DIR_XML", (work / "XML").string() + "/");
  auto w = open(5);
  auto paper = std::make_shared<testing::PaperlessPrinter>(formats);
  w->oPrinter = paper;
  EXPECT_FALSE(w->lTimbrar);
  w->TabIndexsChange(1);
  ASSERT_TRUE(w->DocPrint("A", "000101", false, false)) << ::testing::PrintToString(w->aMessages);
  EXPECT_EQ(paper->outputs, (std::vector<printing::DocumentOutput>{printing::DocumentOutput::Pdf,
                                                                   printing::DocumentOutput::Preview}));
  std::vector<std::filesystem::path> pdfs;
  for (const auto& e : std::filesystem::recursive_directory_iterator(work / "PDF"))
    if (e.path().extension() == ".pdf") pdfs.push_back(e.path());
  ASSERT_EQ(pdfs.size(), 1u);
  EXPECT_GT(std::filesystem::file_size(pdfs[0]), 1000u);
  if (std::filesystem::exists("/usr/bin/pdftotext")) {
    EXPECT_NE(noravik::testing::runCommand({"/usr/bin/pdftotext", "-raw", pdfs[0].string(), "-"})
                  .output.find("SIN TIMBRAR / SIN VALIDEZ FISCAL"),
              std::string::npos);
  }
  ASSERT_TRUE(w->StandOn("A", "000101"));
  EXPECT_FALSE(cfdi_xml::fieldLogical(w->oDataSet.get(), "IMPRESO"));
  EXPECT_FALSE(cfdi_xml::fieldLogical(w->oDataSet.get(), "CORREO"));
  EXPECT_EQ(w->Printer().printRequest(printing::DocumentOutput::Printer, false, false).copies, 1);
}

TEST_F(RegisterWindow, CtrlF3SettlesTheCashTabWithoutMarkingUnstampedInvoicesPrinted) {
  struct Case {
    const char* name;
    int level;
    bool stamped;
    const char* monto;  // of the invoice's cash row
    int answer;         // to a question
    const char* asked;  // the box shown, or null
    const char* cajaPago;
    bool impreso;
  };
  const Case cases[] = {
      {"unstamped, paid in cash", 5, false, "116", 1, nullptr, "116", false},
      {"stamped, nothing taken: moved out of the cash tab", 5, true, "0", 1, kAskMoveFromCash, "116", true},
      {"stamped, the move refused", 5, true, "0", 2, kAskMoveFromCash, "0", false},
      {"unstamped, nothing taken", 4, false, "0", 1, kPaymentNotAssigned, "0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CfdiFolder own;
    Documento doc;
    doc.caja = {{"01: Efectivo", c.monto}};
    own.write(doc);
    if (c.stamped) {
      auto cfd = own.table("CFDDocs");
      ASSERT_TRUE(cfdi_xml::seekKey(cfd.get(), "Folios", "A         000101"));
      ASSERT_TRUE(cfd->Edit());
      cfd->FieldPut("FOLFISCAL", core::Value("5FB2822E-396D-4725-8521-CDC4BDD20CCF"));
      cfd->FieldPut("CFDVERSION", core::Value("4.0"));
      ASSERT_TRUE(cfd->Update());
    }
    foundation::ZSETAPPDATA("CONFIG_FacturaPagar", true);
    ui::installUserRights(std::make_shared<Rights>(c.level));
    TFacturas w(own.data);
    w.New(nullptr);
    ASSERT_EQ(w.oTabIndexs->tabText(0), QStringLiteral("Caja"));
    w.TabIndexsChange(0);
    ASSERT_EQ(w.GetDataRow(), "A000101");
    auto answers = foundation::ScopedMsgAnswers::answering([&](const foundation::MsgRequest&) {
      return foundation::MsgAnswer{c.answer, {}};
    });
    EXPECT_TRUE(w.BrowseKeyDown(*w.oDBBrowse1, Qt::Key_F3, Qt::ControlModifier));
    if (c.asked) {
      ASSERT_EQ(answers.asked().size(), 1u);
      EXPECT_TRUE(answers.asked()[0].text.starts_with(c.asked)) << answers.asked()[0].text;
    } else {
      EXPECT_TRUE(answers.asked().empty());
    }
    auto stored = data::ZDBUSE("Facturas", true, own.data);
    ASSERT_TRUE(cfdi_xml::seekKey(stored.get(), "Folios", "A         000101"));
    EXPECT_EQ(cfdi_xml::fieldNumber(stored.get(), "CAJAPAGO"), core::Decimal::parse(c.cajaPago));
    EXPECT_EQ(cfdi_xml::fieldLogical(stored.get(), "IMPRESO"), c.impreso);
  }
}

}  // namespace
}  // namespace noravik::invoices
