// The invoice register's list menu and status bar offscreen: the PDF items and the WhatsApp window,
// the status images of the list, the printer and format kept for the user, the stamped XML on paper,
// the CFDI's status at the fake provider, and the read-only invoice window of the statement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTabWidget>
#include <set>

#include "cfdi_fixture.h"
#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_xml/build_support.h"
#include "fake_provider.h"
#include "foundation/boxes/answers.h"
#include "foundation/files/environment.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "foundation/settings/loaders.h"
#include "gui_app.h"
#include "invoices/facturas_register.h"
#include "invoices/facturas_wiring.h"
#include "invoices/invoice_print.h"
#include "messaging/whatsapp_dialog.h"
#include "platform/print/display_list.h"
#include "printing/print_device.h"
#include "printing/windows/assignment_windows.h"
#include "test_support.h"
#include "ui/dbbrowse_model.h"
#include "ui/edits.h"
#include "ui/grid_images.h"
#include "ui/lists.h"
#include "ui/tform.h"
#include "ui/user_rights.h"

namespace noravik::invoices {
namespace {

namespace fs = std::filesystem;
using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;
using noravik::testing::readFile;
using noravik::testing::sharedDir;
using noravik::testing::writeFile;

// User rights installed for each test window: a fixed user name, a level where only 5 counts as
// supervisor, and a set of granted right numbers.
class Rights : public ui::UserRights {
 public:
  Rights(int level, std::set<int> granted) : level_(level), granted_(std::move(granted)) {}
  std::string userName() const override { return "ANA"; }
  int level() const override { return level_; }
  bool isSupervisor() const override { return level_ == 5; }
  // A right is enabled only if its number was passed to the constructor, so with an empty set, as
  // in open(5), no right is enabled.
  bool itemEnabled(int right) const override { return granted_.count(right) > 0; }

 private:
  int level_;
  std::set<int> granted_;
};

// Maps the text of each non-separator action to whether it is enabled. A missing key means the
// item was never added, while false means it was added but disabled. Two actions with the same
// text collapse into one entry that holds the later one's state.
std::map<std::string, bool> menuItems(QMenu& menu) {
  std::map<std::string, bool> items;
  for (QAction* a : menu.actions())
    if (!a->isSeparator()) items[a->text().toStdString()] = a->isEnabled();
  return items;
}

// Returns the first action whose text matches exactly, accents included, or null so the caller can
// assert on it before triggering.
QAction* menuAction(QMenu& menu, const char* text) {
  for (QAction* a : menu.actions())
    if (a->text() == QString::fromUtf8(text)) return a;
  return nullptr;
}

// Each test gets a CFDI folder with the SAT catalogs, invoice A000101 from the default document,
// and A000102 dated 2021-06-04. The work date is 2021-06-05, and the PDF directory lies inside the
// test folder.
class RegisterMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    folder.writeSatCatalogs();
    foundation::ZSETAPPDATA("dFechadeTrabajo", core::Date(2021, 6, 5));
    foundation::ZSETAPPDATA("DIR_PDF", (folder.dir.path() / "PDF").string() + "/");
    folder.write(Documento{});
    Documento second;
    second.folio = "000102";
    second.fechaIso = "2021-06-04";
    folder.write(second);
    auto clientes = folder.table("Clientes");
    // The customer with key 00002 gets a mobile number padded with spaces, and the first test
    // expects PdfFilas to return it trimmed as 5512345678.
    ASSERT_TRUE(cfdi_xml::seekKey(clientes.get(), "Clave", "00002"));
    ASSERT_TRUE(clientes->Edit());
    clientes->FieldPut("CELULAR", core::Value("  5512345678 "));
    ASSERT_TRUE(clientes->Update());
  }
  // The rights are installed globally, so clearing them keeps one test's user from leaking into
  // the next.
  void TearDown() override { ui::installUserRights(nullptr); }

  // The rights are installed before the window is built, so everything the window reads from them
  // sees this test's level and grants. Showing the window at a fixed size and processing events
  // fills the grid before the tests query its rows.
  std::unique_ptr<TFacturas> open(int level, std::set<int> granted = {}) {
    ui::installUserRights(std::make_shared<Rights>(level, std::move(granted)));
    auto w = std::make_unique<TFacturas>(folder.data);
    w->New(nullptr);
    w->resize(1280, 720);
    w->show();
    QApplication::processEvents();
    return w;
  }

  CfdiFolder folder;
};

// The PDF items appear once the print has written the invoice's PDF; the WhatsApp window gets the
// customer's mobile number, the message and every selected invoice's file.
TEST_F(RegisterMenu, PdfItemsFollowThePrintedFilesAndHandThemToWhatsApp) {
  // Level 5 with no granted rights makes the user a supervisor.
  auto w = open(5);
  ASSERT_TRUE(w->StandOn("A", "000101"));
  // PdfFilas reports the current invoice's PDF path and mobile number even before the file exists
  // on disk.
  const std::vector<documents::PdfFila> filas = w->PdfFilas();
  ASSERT_EQ(filas.size(), 1u);
  EXPECT_EQ(filas[0].celular, "5512345678");
  EXPECT_NE(filas[0].pdf.string().find("PDF"), std::string::npos) << filas[0].pdf;
  EXPECT_EQ(filas[0].pdf.extension(), ".pdf");

  {
    // With no file written, the PDF items are absent, not merely disabled, because the checks
    // count keys.
    std::unique_ptr<QMenu> menu(w->BrowseContextMenu(*w->oDBBrowse1, {}));
    ASSERT_TRUE(menu);
    EXPECT_EQ(menuItems(*menu).count("Abrir PDF"), 0u) << "no PDF written yet";
    EXPECT_EQ(menuItems(*menu).count("Ubicación de PDF"), 0u);
  }
  // Writing a file at exactly the path PdfFilas reported is what makes the items appear. A new
  // menu is built each time, so each build reflects the disk at that moment.
  fs::create_directories(filas[0].pdf.parent_path());
  writeFile(filas[0].pdf, "%PDF-1.4 primera");
  {
    std::unique_ptr<QMenu> menu(w->BrowseContextMenu(*w->oDBBrowse1, {}));
    const auto items = menuItems(*menu);
    EXPECT_TRUE(items.count("Ubicación de PDF"));
    EXPECT_TRUE(items.count("Abrir PDF"));
    EXPECT_TRUE(items.count("Enviar PDF por WhatsApp"));
  }
  // Turning lWhatsApp off removes only the sending item and keeps "Abrir PDF". It is turned back
  // on for the selection part below.
  w->lWhatsApp = false;
  {
    std::unique_ptr<QMenu> menu(w->BrowseContextMenu(*w->oDBBrowse1, {}));
    EXPECT_TRUE(menuItems(*menu).count("Abrir PDF"));
    EXPECT_EQ(menuItems(*menu).count("Enviar PDF por WhatsApp"), 0u);
  }
  w->lWhatsApp = true;

  // Both invoices selected: one file each; the grid stays on its row.
  ASSERT_TRUE(w->StandOn("A", "000102"));
  const fs::path second = w->PdfFilas().at(0).pdf;
  fs::create_directories(second.parent_path());
  writeFile(second, "%PDF-1.4 segunda");
  // Multi-select must be on before Select, so the call adds the other invoice instead of moving
  // the cursor. The size check proves that both records end up selected.
  w->oDBBrowse1->lMultiSelect = true;
  w->oDBBrowse1->Select(4);
  ASSERT_EQ(w->oDBBrowse1->SelectedRecNos().size(), 2u);
  EXPECT_EQ(w->PdfFilas().size(), 2u);
  // GetDataRow is the series and folio of the current record, so selecting a second row leaves the
  // cursor on A000102.
  EXPECT_EQ(w->GetDataRow(), "A000102");

  std::vector<std::string> shown;
  int opened = 0;
  // The driver stands in for the user on every modal form. Here it records what the message window
  // was filled with, then returns 2, which the inline note names as the discard button.
  ui::ScopedFormDriver driver([&](ui::TForm& form) {
    auto& d = dynamic_cast<messaging::zWhatsAppDialog&>(form);
    ++opened;
    shown.push_back(d.oCelular->text().toStdString());
    shown.push_back(d.oMensaje->toPlainText().toStdString());
    for (int i = 0; i < d.oArchivos->count(); ++i)
      shown.push_back(d.oArchivos->item(i)->text().toStdString());
    return 2;  // "&Descartar"
  });
  std::unique_ptr<QMenu> menu(w->BrowseContextMenu(*w->oDBBrowse1, {}));
  QAction* send = menuAction(*menu, "Enviar PDF por WhatsApp");
  ASSERT_TRUE(send);
  send->trigger();
  EXPECT_EQ(opened, 1);
  std::vector<std::string> expected{"5512345678", "Envío de Factura", filas[0].pdf.filename().string(),
                                    second.filename().string()};
  // The order of the file list is not pinned down, so the mobile number and the message are
  // compared in place, and only the file names are sorted on both sides.
  std::sort(expected.begin() + 2, expected.end());
  std::sort(shown.begin() + 2, shown.end());
  EXPECT_EQ(shown, expected);
}

// The status, mail, printed and delivered columns show images, never their letters.
TEST_F(RegisterMenu, StatusColumnsShowImagesInPlaceOfLetters) {
  // Each case gives a field value and the image indexes expected from the status, mail and
  // checkbox mappers. For example, "X" is no known status and falls back to the A image, "S" reads
  // as checked, and logical true gives both mail-sent and checked.
  const struct {
    core::Value value;
    int status, mail, check;
  } cases[] = {
      {core::Value("A"), ui::kImgStatusA, ui::kImgMailNone, ui::kImgBoxUnchecked},
      {core::Value("C"), ui::kImgStatusC, ui::kImgMailNone, ui::kImgBoxUnchecked},
      {core::Value("S"), ui::kImgStatusS, ui::kImgMailNone, ui::kImgBoxChecked},
      {core::Value("X"), ui::kImgStatusA, ui::kImgMailNone, ui::kImgBoxUnchecked},
      {core::Value(true), ui::kImgStatusA, ui::kImgMailSent, ui::kImgBoxChecked},
      {core::Value(false), ui::kImgStatusA, ui::kImgMailNotSent, ui::kImgBoxUnchecked},
  };
  for (const auto& c : cases) {
    // The pointer difference is the case's index, which names the failing row in the trace.
    SCOPED_TRACE(::testing::Message() << &c - cases);
    EXPECT_EQ(ui::DOCPOSSTATUS(c.value), c.status);
    EXPECT_EQ(ui::DOCPOSMAIL(c.value), c.mail);
    EXPECT_EQ(foundation::ZLOGICCHECK(c.value, 4), c.check);
  }
  std::vector<QImage> images;
  // Every index from the status A image to the clean-document image must have a 14 by 14 pixmap
  // that differs from all earlier ones, so no two indexes share a picture. Index 0 has no picture.
  for (int i = ui::kImgStatusA; i <= ui::kImgDocClean; ++i) {
    const QPixmap p = ui::gridImage(i);
    ASSERT_FALSE(p.isNull()) << i;
    EXPECT_EQ(p.size(), QSize(14, 14));
    for (const QImage& other : images) EXPECT_NE(p.toImage(), other) << "image " << i << " is its own";
    images.push_back(p.toImage());
  }
  EXPECT_TRUE(ui::gridImage(0).isNull());

  // The list: a cancelled, mailed, printed invoice.
  auto facturas = folder.table("Facturas");
  ASSERT_TRUE(cfdi_xml::seekKey(facturas.get(), "Folios", "A         000101"));
  ASSERT_TRUE(facturas->Edit());
  facturas->FieldPut("STATUS", core::Value("C"));
  facturas->FieldPut("CORREO", core::Value(true));
  facturas->FieldPut("IMPRESO", core::Value(true));
  ASSERT_TRUE(facturas->Update());
  auto w = open(5);
  ASSERT_TRUE(w->StandOn("A", "000101"));
  ui::DBBrowseModel* model = w->oDBBrowse1->browseModel();
  const auto& columns = w->oDBBrowse1->Columns();
  // The model holds only the visible rows, offset by top(), so the row is found by matching each
  // row's record number against the current record.
  int row = -1;
  for (int r = 0; r < model->rowCount(); ++r)
    if (model->recNoAt(model->top() + r) == w->oDataSet->RecNo()) row = r;
  ASSERT_GE(row, 0);
  // Finds a column by its header text. The display text must be empty so that no letter shows, and
  // the pixmap comes from the decoration role. An unknown header fails the test and returns an
  // empty image, which no expectation matches.
  const auto image = [&](const char* header) {
    for (int c = 0; c < static_cast<int>(columns.size()); ++c)
      if (columns[c].cHeader == QString::fromUtf8(header)) {
        EXPECT_EQ(model->data(model->index(row, c), Qt::DisplayRole).toString(), QString()) << header;
        return model->data(model->index(row, c), Qt::DecorationRole).value<QPixmap>().toImage();
      }
    ADD_FAILURE() << header;
    return QImage();
  };
  EXPECT_EQ(image("st"), ui::gridImage(ui::kImgStatusC).toImage());
  EXPECT_EQ(image("C"), ui::gridImage(ui::kImgMailSent).toImage());
  EXPECT_EQ(image("P"), ui::gridImage(ui::kImgBoxChecked).toImage());
  // The delivered column was never edited, so it keeps the unchecked box.
  EXPECT_EQ(image("E"), ui::gridImage(ui::kImgBoxUnchecked).toImage());
}

// The printer and the format chosen from the status bar are the user's from the next log-in on; a
// user without the rights gets no picker and changes nothing.
TEST_F(RegisterMenu, PrinterAndFormatChoicesAreKeptInTheUsersSettings) {
  // The settings file is named after userName(), which gives Usuarios/ANA.cfg.
  const fs::path users = folder.dir.path() / "Usuarios";
  const fs::path formats = folder.dir.path() / "Formatos";
  fs::create_directories(users);
  fs::create_directories(formats);
  for (const char* f : {"FacturaCFDi40.z", "FacturaPropia.z"}) writeFile(formats / f, "// formato\n");
  foundation::ZSETAPPDATA("DIR_Usuarios", users.string() + "/");
  foundation::ZSETAPPDATA("DIR_Formatos", formats.string() + "/");
  // The default value has three parts separated by semicolons: printer, preview and copies.
  // Unchecking preview and choosing two copies turns it into "Default;No;2", as checked below.
  foundation::ZSETAPPDATA("LPT_Factura", "Default;Sí;1");
  const fs::path cfg = users / "ANA.cfg";

  int opened = 0;
  // Accepting each picker selects the second format file in the format picker, and sets preview
  // off with two copies in the printer picker.
  ui::ScopedFormDriver driver([&](ui::TForm& form) {
    ++opened;
    if (auto* format = dynamic_cast<printing::TAsignFormat*>(&form)) {
      const auto found = format->oFormats->findItems(QStringLiteral("FacturaPropia.z"), Qt::MatchExactly);
      EXPECT_FALSE(found.isEmpty());
      if (!found.isEmpty()) format->oFormats->setCurrentItem(found.first());
    } else if (auto* printer = dynamic_cast<printing::TAsignPrinter*>(&form)) {
      printer->oPreview->setChecked(false);
      printer->oCopies->setValue(2);
    }
    return static_cast<int>(QDialog::Accepted);
  });

  {
    // At level 4 with no rights, neither picker opens and no settings file is written.
    auto w = open(4, {});  // neither right, no supervisor
    w->CambiaImpresora();
    w->CambiaFormato();
    EXPECT_EQ(opened, 0);
    EXPECT_FALSE(fs::exists(cfg));
  }
  // With both rights granted, each call opens its picker once. The choice then goes into the
  // current app data and into the user's file, under the LPT and FORMS sections with the key
  // Factura.
  auto w = open(4, {278, 279});
  w->CambiaImpresora();
  w->CambiaFormato();
  EXPECT_EQ(opened, 2);
  EXPECT_EQ(foundation::appdataGet<std::string>("LPT_Factura", ""), "Default;No;2");
  EXPECT_EQ(foundation::appdataGet<std::string>("FORMS_Factura", ""), "FacturaPropia.z");
  const foundation::TIni ini(cfg);
  EXPECT_EQ(ini.entry("LPT", "Factura"), "Default;No;2");
  EXPECT_EQ(ini.entry("FORMS", "Factura"), "FacturaPropia.z");

  // The next session: the user's settings loaded over the defaults.
  foundation::ZSETAPPDATA("LPT_Factura", "Default;Sí;1");
  foundation::ZSETAPPDATA("FORMS_Factura", "FacturaCFDi40.z");
  foundation::DATAFROMINI(cfg);
  EXPECT_EQ(foundation::appdataGet<std::string>("LPT_Factura", ""), "Default;No;2");
  EXPECT_EQ(foundation::appdataGet<std::string>("FORMS_Factura", ""), "FacturaPropia.z");
  // Printer() reflects the loaded values: two copies, no preview and the chosen format.
  EXPECT_EQ(w->Printer().settings.copies, 2);
  EXPECT_FALSE(w->Printer().settings.preview);
  EXPECT_EQ(w->Printer().settings.format, "FacturaPropia.z");
}

// "XML": the stamped text on a page of its own after the invoice, font size 8, one element a line.
TEST(StampedXmlOnPaper, ANewPageWithTheTextLaidOutAtSizeEight) {
  noravik::testing::guiApp();
  noravik::testing::TempDir dir;
  const fs::path xml = dir / "timbrado.xml";
  writeFile(xml,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante "
            "xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" "
            "Version=\"4.0\" Folio=\"101\"><cfdi:Emisor Rfc=\"EKU9003173C9\"/><cfdi:Receptor "
            "Rfc=\"URE180429TM6\"/></cfdi:Comprobante>");
  // With lPrint cleared, the device's output is read back from pages() rather than printed.
  struct Recorder : printing::PrintDevice {
    Recorder() { lPrint = false; }
  };
  Recorder device;
  // A page with invoice text is started first, so the XML page can only count as new if the total
  // reaches two pages.
  device.Begin();
  device.StartPage();
  device.DevOut(100, core::Value("FACTURA"));
  printStampedXmlPage(device, xml);
  device.End();
  const auto& pages = device.pages().pages;
  ASSERT_EQ(pages.size(), 2u) << "the XML starts a page of its own";
  std::vector<std::string> lines;
  // Only the text operations on the second page are checked, and every one must be set at 8
  // points.
  for (const auto& op : pages[1].ops)
    if (const auto* t = std::get_if<print::TextOp>(&op)) {
      EXPECT_EQ(t->font.points, 8) << t->text;
      lines.push_back(t->text);
    }
  ASSERT_GE(lines.size(), 4u) << ::testing::PrintToString(lines);
  // The one-line file is split up so that its declaration opens the page and the Emisor element
  // stands on a line of its own.
  EXPECT_NE(lines[0].find("<?xml"), std::string::npos) << ::testing::PrintToString(lines);
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) {
                           return l.find("<cfdi:Emisor Rfc=\"EKU9003173C9\"/>") != std::string::npos;
                         }),
            lines.end())
      << ::testing::PrintToString(lines);

  // A file that is no XML adds nothing.
  writeFile(dir / "roto.xml", "<cfdi:Comprobante");
  Recorder other;
  other.Begin();
  other.StartPage();
  printStampedXmlPage(other, dir / "roto.xml");
  other.End();
  EXPECT_EQ(other.pages().pages.size(), 1u);
}

// ---------------------------------------------------------------------------------------------
// The CFDI's status at the provider

TEST(StatusAnswer, OneLinePerElementFoundInItsOrder) {
  // Each case gives a name, the provider's raw answer and the expected text. Every line reads
  // "Label: value" and ends in CRLF, and true and false become Sí and No. The order is fixed by
  // the code: TipoCancelacion comes first in the input but is printed just before the SAT answer.
  // Namespace prefixes are ignored, an empty RespuestaSat is left out, and text that is not XML
  // yields an empty string.
  const struct {
    const char* name;
    const char* xml;
    const char* text;
  } cases[] = {
      {"every element, in the program's order whatever the answer's",
       "<r><TipoCancelacion>01</TipoCancelacion><Correcto>true</Correcto><CodigoEstatus>S - "
       "ok</CodigoEstatus>"
       "<EsCancelable>false</EsCancelable><Estado>Vigente</Estado><EstadoCancelacion>En "
       "proceso</EstadoCancelacion>"
       "<EstadoComprobante>Activo</EstadoComprobante><EstatusCancelacion>Plazo vencido</EstatusCancelacion>"
       "<ResultadoAceptacion>Aceptada</ResultadoAceptacion><RespuestaSat><Texto>Respuesta</Texto></"
       "RespuestaSat></r>",
       "Correcto: Sí\r\nCódigo Estatus: S - ok\r\nEs Cancelable: No\r\nEstatus: Vigente\r\n"
       "Estatus Cancelación: En proceso\r\nEstado Comprobante: Activo\r\nEstatus de Cancelación: Plazo "
       "vencido\r\n"
       "Resultado Aceptación: Aceptada\r\nTipo de Cancelación: 01\r\nRespuesta SAT: Respuesta\r\n"},
      {"prefixed names; only what is present",
       "<a:r xmlns:a=\"urn:x\"><a:Correcto>false</a:Correcto><a:Estado>No Encontrado</a:Estado></a:r>",
       "Correcto: No\r\nEstatus: No Encontrado\r\n"},
      {"an empty SAT answer is left out", "<r><Estado>Cancelado</Estado><RespuestaSat/><Siguiente/></r>",
       "Estatus: Cancelado\r\n"},
      {"no XML", "UUID no encontrado", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(cfdi_services::textoEstatusCFDI(c.xml), c.text);
  }
}

// Needs the shared directory and the external signing tools, and is skipped when they are missing.
// The informa callback collects every information box as "title: text".
class ProviderStatus : public ::testing::Test, protected testing::FakeProvider {
 protected:
  void SetUp() override {
    NORAVIK_REQUIRE_SHARED();
    if (!noravik::testing::pacToolsPresent())
      GTEST_SKIP() << "openssl, xsltproc or python3-cryptography not found";
    folder.writeSatCatalogs();
    foundation::ZSETAPPDATA("dFechadeTrabajo", core::Date(2021, 6, 5));
    startProvider(folder.dir.path());
    ctx.dialogos.informa = [this](const std::string& text, const std::string& title) {
      boxes.push_back(title + ": " + text);
    };
    folder.write(Documento{});
  }

  CfdiFolder folder;
  std::vector<std::string> boxes;  // the information boxes
};

TEST_F(ProviderStatus, AStampedInvoiceShowsItsStandingAndAnUnknownOneTheProvidersAnswer) {
  InvoicePrinter p(folder.data, {});
  ASSERT_TRUE(p.document().seek("A", "000101"));
  // GENERADOCTOELECTRONICO stamps the invoice at the test provider. Seeking again reloads the
  // document, so its UUID can be read as 36 characters.
  ASSERT_TRUE(cfdi_services::GENERADOCTOELECTRONICO(p.document(), ctx)) << ::testing::PrintToString(messages);
  ASSERT_TRUE(p.document().seek("A", "000101"));
  ASSERT_EQ(p.document().uuid().size(), 36u);

  // CFDICONSULSTATUS both returns the formatted status and shows it in a box titled "Estatus
  // CFDi".
  const std::string text = cfdi_services::CFDICONSULSTATUS(p.document(), ctx);
  const std::string expected =
      "Correcto: Sí\r\nCódigo Estatus: S - Comprobante obtenido satisfactoriamente.\r\nEs Cancelable: Sí\r\n"
      "Estatus: Vigente\r\nEstatus de Cancelación: \r\nRespuesta SAT: Consulta realizada al SAT\r\n";
  EXPECT_EQ(text, expected);
  EXPECT_EQ(boxes, std::vector<std::string>{"Estatus CFDi: " + expected});
  // The request at index 2 is the status query, and it carries the document's UUID and the API
  // key.
  EXPECT_EQ(noravik::testing::parteEnviada(pac->request(2), "uuid"), p.document().uuid());
  EXPECT_EQ(noravik::testing::parteEnviada(pac->request(2), "apikey"), "clave-api-9f3k");

  // "XML" on: the paper print carries the stamped XML; not the PDF, and not with "XML" off.
  p.xml = true;
  EXPECT_TRUE(p.printRequest(printing::DocumentOutput::Printer, false, false).after);
  EXPECT_TRUE(p.printRequest(printing::DocumentOutput::Preview, true, false).after);
  EXPECT_FALSE(p.printRequest(printing::DocumentOutput::Pdf, false, false).after);
  p.xml = false;
  EXPECT_FALSE(p.printRequest(printing::DocumentOutput::Printer, false, false).after);

  // A UUID the provider does not know: its answer in the box, nothing else.
  auto cfd = folder.table("CFDDocs");
  ASSERT_TRUE(cfdi_xml::seekKey(cfd.get(), "Facturas", "A         000101"));
  ASSERT_TRUE(cfd->Edit());
  cfd->FieldPut("FOLFISCAL", core::Value("11111111-2222-3333-4444-555555555555"));
  ASSERT_TRUE(cfd->Update());
  ASSERT_TRUE(p.document().seek("A", "000101"));
  boxes.clear();
  EXPECT_EQ(cfdi_services::CFDICONSULSTATUS(p.document(), ctx), "");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].rfind("Documentos Electrónicos.: ", 0), 0u) << boxes[0];
  EXPECT_NE(boxes[0].find("UUID no encontrado"), std::string::npos) << boxes[0];
}

// The list's "Estatus CFDi": supervisors, stamped CFDI only.
TEST_F(RegisterMenu, TheStatusItemIsForSupervisorsOnStampedInvoices) {
  // With CFD_PAC set, each of the four cases opens a fresh window granted right 175. The "Estatus
  // CFDi" item is always present, since at() throws otherwise, but it is enabled only for a
  // stamped invoice at level 5.
  foundation::ZSETAPPDATA("CFD_PAC", cfdi_services::kFacturaLOPlus);
  for (const bool stamped : {false, true}) {
    if (stamped) {
      auto cfd = folder.table("CFDDocs");
      ASSERT_TRUE(cfdi_xml::seekKey(cfd.get(), "Facturas", "A         000101"));
      ASSERT_TRUE(cfd->Edit());
      cfd->FieldPut("FOLFISCAL", core::Value("5FB2822E-396D-4725-8521-CDC4BDD20CCF"));
      ASSERT_TRUE(cfd->Update());
    }
    for (const int level : {4, 5}) {
      SCOPED_TRACE(std::string(stamped ? "stamped" : "unstamped") + ", level " + std::to_string(level));
      auto w = open(level, {175});
      ASSERT_TRUE(w->StandOn("A", "000101"));
      std::unique_ptr<QMenu> menu(w->BrowseContextMenu(*w->oDBBrowse1, {}));
      ASSERT_TRUE(menu);
      EXPECT_EQ(menuItems(*menu).at("Estatus CFDi"), stamped && level == 5);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// The read-only invoice window of the customer statement

TEST(ViewInvoice, OpensTheInvoiceReadOnlyInAWindowThatClosesWithItsPage) {
  noravik::testing::guiApp();
  CfdiFolder folder;  // registers its data source
  struct Call {
    InvoiceMode mode;
    std::string serie, folio;
  };
  std::vector<Call> calls;
  std::vector<QTabWidget*> folders;
  bool fail = false;
  // viewInvoice calls this factory to build the page. It records each call, checks that the link's
  // source is the folder's data, throws while fail is set, and otherwise adds one tab to the
  // link's folder.
  setInvoicePageFactory(
      [&](InvoiceRegisterLink& link, InvoiceMode mode, const std::string& serie, const std::string& folio) {
        calls.push_back({mode, serie, folio});
        EXPECT_EQ(link.source(), folder.data);
        if (fail) throw core::Error("No se encontró la Factura A000999");
        folders.push_back(link.folder());
        link.folder()->addTab(new QWidget, QStringLiteral("Factura A000101"));
      });
  QWidget parent;
  // The windows that viewInvoice opens are found as visible dialogs titled "Factura".
  const auto windows = [] {
    std::vector<QDialog*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible() && d->windowTitle() == "Factura")
        out.push_back(d);
    return out;
  };

  viewInvoice(&parent, "A", "000101");
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].mode, InvoiceMode::Consulta);
  EXPECT_EQ(calls[0].serie, "A");
  EXPECT_EQ(calls[0].folio, "000101");
  ASSERT_EQ(windows().size(), 1u);
  // The QPointer becomes null if the dialog is deleted, so the later check accepts the window
  // being either deleted or hidden.
  QPointer<QDialog> window = windows()[0];
  EXPECT_EQ(folders.at(0)->count(), 1);
  // Closing the page closes the window.
  delete folders[0]->widget(0);
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull() || !window->isVisible());

  // A page that cannot open: its message, no window left behind.
  fail = true;
  // Every message box is answered with button 1. The thrown error's text must begin the only
  // message, and no window may stay open.
  auto answers = foundation::ScopedMsgAnswers::answering([](const foundation::MsgRequest&) {
    return foundation::MsgAnswer{1, {}};
  });
  viewInvoice(&parent, "A", "000999");
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_TRUE(answers.asked()[0].text.starts_with("No se encontró la Factura A000999"))
      << answers.asked()[0].text;
  EXPECT_TRUE(windows().empty());

  // Without a factory nothing opens.
  setInvoicePageFactory({});
  viewInvoice(&parent, "A", "000101");
  EXPECT_EQ(calls.size(), 2u);
  EXPECT_TRUE(windows().empty());
}

}  // namespace
}  // namespace noravik::invoices
