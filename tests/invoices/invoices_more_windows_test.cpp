// The invoice's more-data dialog, the Excel export, the less used actions' boxes and reports, offscreen.

#include <gtest/gtest.h>

#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <map>

#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "invoices/factura_mas.h"
#include "invoices/invoice_dormant_windows.h"
#include "invoices/invoice_excel.h"
#include "invoices/invoice_helpers_windows.h"
#include "invoices_more_fixture.h"
#include "platform/sheet/template_book.h"
#include "platform/sheet/workbook.h"
#include "support/sat_catalog_files.h"
#include "support/test_support.h"

namespace noravik::invoices {
namespace {

using core::Value;
using testing::dec;
namespace fs = std::filesystem;
namespace nf = noravik::foundation;

// Only runs when NORAVIK_SHOTS_DIR is set; otherwise it does nothing, so the test stays offscreen
// and writes no files. The widget is shown and pending events are processed before the grab so
// that the saved PNG holds a painted window rather than an empty one.
void screenshot(QWidget& w, const char* name) {
  if (const char* dir = std::getenv("NORAVIK_SHOTS_DIR")) {
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(QString::fromUtf8(dir) + "/" + name));
  }
}

// Fixture for the invoice windows: guiApp() runs before the folder fixture's own SetUp, so the GUI
// side is in place before any dialog or widget is built.
class InvoiceWindowsTest : public testing::InvoiceFolderTest {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    InvoiceFolderTest::SetUp();
  }
  // Matches the caption exactly, converting from UTF-8 so accented captions such as "Cancelación"
  // compare correctly. On a miss it records a non-fatal failure and returns -1, and
  // QTabWidget::isTabEnabled(-1) is false, so the calling check still runs and fails visibly.
  int tabIndex(QTabWidget& folder, const char* caption) {
    for (int i = 0; i < folder.count(); ++i)
      if (folder.tabText(i) == QString::fromUtf8(caption)) return i;
    ADD_FAILURE() << "no tab " << caption;
    return -1;
  }
};

// Folio 1 has condition C and no status, while folio 2 has condition R, status C, a cancellation
// date and a comment. The dialog must enable the receivable and cancellation pages only for folio
// 2, and the electronic invoice page for both.
TEST_F(InvoiceWindowsTest, MoreDataPagesFollowConditionAndStatus) {
  customer("00007", "FERRETERIA LA TUERCA");
  invoice("1", {{"CLIENTE", "00007"}, {"CONDICION", "C"}, {"PROCEDE", "D"}, {"DOCUMENTO", "DIRECTA 1"}});
  invoice("2", {{"CLIENTE", "00007"},
                {"CONDICION", "R"},
                {"STATUS", "C"},
                {"FCANCELADA", core::Date(2026, 6, 9)},
                {"COMCANCELA", "SE FACTURÓ AL CLIENTE EQUIVOCADO"}});
  // The payment's folio is the six-digit form of invoice "1", so it belongs to the first case's
  // invoice.
  add("CajaPago", {{"TIPODOC", "f"},
                   {"SERIE", "A"},
                   {"FOLIO", "000001"},
                   {"CONCEPTO", "01 Efectivo"},
                   {"MONTO", dec("116")}});
  struct Case {
    const char* folio;
    bool cuenta, cancelacion;
  };
  // Each case gives the expected enabled state of the "Cuenta x Cobrar" and "Cancelación" pages
  // for one folio.
  for (const Case& c : {Case{"1", false, false}, Case{"2", true, true}}) {
    TFacturaMasDatos dialog(source, "A", c.folio);
    dialog.CreateForm();
    QTabWidget& folder = *dialog.oFolder;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Más Información..."));
    // This is fatal so that the tab lookups below run only on a folder with all five pages.
    ASSERT_EQ(folder.count(), 5);
    EXPECT_EQ(folder.currentIndex(), 0);
    EXPECT_EQ(folder.isTabEnabled(tabIndex(folder, "Cuenta x Cobrar")), c.cuenta) << c.folio;
    EXPECT_EQ(folder.isTabEnabled(tabIndex(folder, "Cancelación")), c.cancelacion) << c.folio;
    EXPECT_TRUE(folder.isTabEnabled(tabIndex(folder, "Factura Electrónica")));
    EXPECT_TRUE(dialog.oBanda->text().contains(QStringLiteral("Cliente: FERRETERIA LA TUERCA")));
    if (std::string(c.folio) == "1") {
      // Folio 1 carries a PROCEDE/DOCUMENTO pair and expects exactly one row in the related grid.
      EXPECT_EQ(dialog.oBrwRelacionados->Array().asArray().size(), 1u);
      EXPECT_EQ(dialog.oPagos->cTipo, "f");
      // Cost, profit block, blank, "Caja:", the payment, "Cambio".
      EXPECT_EQ(dialog.oPagos->Rows(), 8);
      screenshot(dialog, "factura_mas_datos.png");
    } else {
      EXPECT_EQ(dialog.oComentaCancela->text(), QStringLiteral("SE FACTURÓ AL CLIENTE EQUIVOCADO"));
      // core::Date(2026, 6, 9) is shown as day/month/year, giving "09/06/2026".
      EXPECT_EQ(dialog.oFechaCancela->text(), QStringLiteral("09/06/2026"));
    }
  }
}

// Writes two SAT catalogs and points the catalog and XML folder settings at the temp dir, each
// with a trailing slash. The stamp's RfcProvCertif matches the single row of catPACs, so the
// dialog can name the provider.
TEST_F(InvoiceWindowsTest, MoreDataShowsTheStampingProviderAndTheStampedFiles) {
  std::map<std::string, noravik::testing::SatTable> catalogs;
  catalogs["catPACs.txt"] = {{"rfc", "nombre"}, {{"SPR190613I52", "SOLUCIONES DE PRUEBA S.A."}}};
  catalogs["catFormaPago.txt"] = {{"clave", "descripcion"}, {{"01", "Efectivo"}}};
  noravik::testing::satWriteCatalogs(dir / "catSAT", catalogs);
  nf::ZSETAPPDATA("DIR_CATSAT", (dir / "catSAT").string() + "/");
  nf::ZSETAPPDATA("DIR_XML", (dir / "XML").string() + "/");
  nf::ZSETAPPDATA("EMPRESA_RFC", "EKU9003173C9");
  invoice("31", {{"FOLFISCAL", "5FB2822E-396D-4725-8521-CDC4BDD20CCF"}});
  // CONCEPTO holds only the key "01", so the name "Efectivo" checked below can only come from
  // catFormaPago.
  add("CajaPago",
      {{"TIPODOC", "f"}, {"SERIE", "A"}, {"FOLIO", "000031"}, {"CONCEPTO", "01"}, {"MONTO", dec("116")}});
  // The stamped XML sits under year/month/day folders, and its name joins the company RFC, the
  // series, the six-digit folio and the UUID. The viewer must list exactly this file.
  const fs::path stamped =
      dir / "XML" / "2026" / "06" / "01" / "EKU9003173C9_A_000031_5FB2822E-396D-4725-8521-CDC4BDD20CCF.xml";
  fs::create_directories(stamped.parent_path());
  noravik::testing::writeFile(
      stamped,
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" "
      "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"4.0\" TipoDeComprobante=\"I\" "
      "Serie=\"A\" "
      "Folio=\"000031\" "
      "Total=\"116.00\"><cfdi:Complemento><tfd:TimbreFiscalDigital Version=\"1.1\" "
      "UUID=\"5FB2822E-396D-4725-8521-CDC4BDD20CCF\" RfcProvCertif=\"SPR190613I52\" "
      "FechaTimbrado=\"2026-06-01T10:16:00\"/></cfdi:Complemento></cfdi:Comprobante>\n");

  TFacturaMasDatos dialog(source, "A", "31");
  dialog.CreateForm();
  const core::Array& rows = dialog.oBrwRelacionados->Array().asArray();
  ASSERT_GE(rows.size(), 1u);
  EXPECT_EQ(rows[0].asArray()[0].asText(), "P.A.C.");
  EXPECT_EQ(rows[0].asArray()[1].asText(), "SOLUCIONES DE PRUEBA S.A.");
  ASSERT_EQ(dialog.oVisor->aFiles.size(), 1u);
  EXPECT_EQ(dialog.oVisor->aFiles[0], stamped);
  // The payment's form is named from the SAT catalog.
  const core::Array& pagos = dialog.oPagos->oBrw->Array().asArray();
  bool efectivo = false;
  // The payment grid may hold other rows, so any row whose first column reads "Efectivo" is
  // enough.
  for (const auto& p : pagos) efectivo = efectivo || p.asArray()[0].asText() == "Efectivo";
  EXPECT_TRUE(efectivo);
}

// Ctrl+F11 rebuilds SUBTCOSTO from the lines: it starts at 0, and the single line's quantity 2
// times its cost 4.25 gives 8.5.
TEST_F(InvoiceWindowsTest, MoreDataKeysAndSatButton) {
  invoice("3", {{"SUBTCOSTO", dec("0")}});
  line("3", "A1", "2", "10", {{"COSTO", dec("4.25")}});
  TFacturaMasDatos dialog(source, "A", "3");
  dialog.CreateForm();
  QTest::keyClick(&dialog, Qt::Key_F11, Qt::ControlModifier);
  EXPECT_EQ(data::numberField(*row("3"), "SUBTCOSTO"), dec("8.5"));

  std::string titulo, texto;
  // Replaces the message box so the title and text can be captured without a modal window.
  dialog.aviso = [&](const std::string& t, const std::string& x) {
    titulo = t;
    texto = x;
  };
  dialog.oBtnStatusSAT->click();
  EXPECT_EQ(titulo, "Respuesta del SAT:");
  // rfind(x, 0) == 0 is a prefix check. With no SAT service reachable here, the reply text must
  // begin with "SAT no disponible".
  EXPECT_EQ(texto.rfind("SAT no disponible", 0), 0u) << texto;
}

// Every message box is answered with 1. The picker stub logs which catalog each F2 press opens and
// returns "H87  " only for the unit catalog, so the product key stays empty until it is typed.
TEST_F(InvoiceWindowsTest, SatKeysDialogNeedsBothKeysUnderCfdi33) {
  nf::ZSETAPPDATA("CFD_VersionXML", "CFDV3.3");
  auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{1, {}}; });
  TSATCPSUM dialog;
  std::vector<std::string> files;
  dialog.picker = [&](const std::string& file, const std::vector<std::string>&, const std::string&,
                      const std::string&) -> std::optional<std::string> {
    files.push_back(file);
    return file == "catUniMedida.txt" ? std::optional<std::string>("H87  ") : std::nullopt;
  };
  // The first save fails on the empty unit key, and that single box is the only one asked so far.
  EXPECT_FALSE(dialog.Grabar());
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(
      answers.asked()[0].text.rfind("El dato Clave Unidad de Medida no puede quedar vacío\r\nVerifíque.", 0),
      0u);
  QTest::keyClick(dialog.oUniMedida, Qt::Key_F2);
  QTest::keyClick(dialog.oProdServ, Qt::Key_F2);
  EXPECT_EQ(files, (std::vector<std::string>{"catUniMedida.txt", "catCveProdServicio.txt"}));
  // The picked value's trailing spaces are dropped: "H87  " becomes "H87".
  EXPECT_EQ(dialog.oUniMedida->text(), QStringLiteral("H87"));
  EXPECT_FALSE(dialog.Grabar());
  EXPECT_EQ(answers.asked().back().text.rfind(
                "El dato Clave de Producto o Servicio no puede quedar vacío\r\nVerifíque.", 0),
            0u);
  dialog.oProdServ->setText(QStringLiteral("01010101"));
  // Once both keys are filled, Grabar succeeds and the dialog closes with result 1.
  EXPECT_TRUE(dialog.Grabar());
  EXPECT_EQ(dialog.result(), 1);
}

// ---- Excel ----

class InvoiceExcelTest : public InvoiceWindowsTest {
 protected:
  // Builds a template book with three sheets that share one layout. Row 2 holds header
  // placeholders, row 3 opens the per-line block with {partidas}, row 4 holds the line
  // placeholders, row 5 closes the block with {fin partida}, and row 6 is a fixed marker. It saves
  // the book as Formatos.xlsx and sets the folder and save settings, each folder with a trailing
  // slash.
  void SetUp() override {
    InvoiceWindowsTest::SetUp();
    sheet::Workbook templ;
    for (const char* name : {"Factura", "Factura3.2", "Factura4.0"}) {
      auto& s = templ.addSheet(name);
      s.setValue(1, 1, Value("empresa"));
      s.setValue(2, 1, Value(std::string(name) + " {docto.folio}"));
      s.setValue(2, 2, Value("{empresa.rfc}"));
      s.setValue(2, 3, Value("{vendedor.nombre}"));
      s.setValue(3, 1, Value("{partidas}partidas"));
      s.setValue(4, 1, Value("{codigo}"));
      s.setValue(4, 2, Value("{cantidad}"));
      s.setValue(4, 3, Value("{descripcion}"));
      s.setValue(4, 4, Value("{importe}"));
      s.setValue(5, 1, Value("{fin partida}"));
      s.setValue(6, 1, Value("fin"));
    }
    fs::create_directories(dir / "Formatos");
    fs::create_directories(dir / "Excel");
    sheet::writeXlsx(templ, dir / "Formatos" / "Formatos.xlsx");
    nf::ZSETAPPDATA("Dir_Formatos", (dir / "Formatos").string() + "/");
    nf::ZSETAPPDATA("EXCEL_Grabar", true);
    nf::ZSETAPPDATA("EXCEL_Directorio", (dir / "Excel").string() + "/");
    nf::ZSETAPPDATA("EMPRESA_RFC", "EKU9003173C9");
    add("Vendedor", {{"CLAVE", "V01"}, {"NOMBRE", "LUISA VENTAS"}});
  }
  // Reads the exported book through openpyxl in the system Python. It prints the sheet names, then
  // each non-empty row of the active sheet as type:value cells joined by "|", so the tests can
  // tell numbers ("float:3.0") from text.
  std::string readBook(const fs::path& book) {
    const std::string script = R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
print("sheets=" + ",".join(wb.sheetnames))
for row in wb.active.iter_rows(values_only=True):
    cells = [type(v).__name__ + ":" + str(v) for v in row if v not in (None, "")]
    if cells: print("|".join(cells))
)";
    noravik::testing::writeFile(dir / "read.py", script);
    const auto out = noravik::testing::runCommand(
        {noravik::testing::systemPython(), (dir / "read.py").string(), book.string()});
    EXPECT_EQ(out.exitCode, 0) << out.output;
    return out.output;
  }
};

// Line TORN's amount 3.345 is 3 × 1.115, and TUER's is 2 × 4 = 8.0. The block rows must repeat
// once per line and be followed directly by "fin", so the marker rows leave no trace.
TEST_F(InvoiceExcelTest, InvoiceFillsItsSheetAndItsOwnLines) {
  invoice("12", {{"VENDEDOR", "V01"}});
  line("12", "TORN", "3", "1.115", {{"DESCRIP", "TORNILLO"}, {"DESCUENTO", dec("0.5")}});
  line("12", "TUER", "2", "4", {{"DESCRIP", "TUERCA"}});
  // Another series with the same folio: never a line of this invoice.
  add("FactPar", {{"SERIE", "B"}, {"FOLIO", "000012"}, {"CODIGO", "AJENA"}, {"CANTIDAD", dec("1")}});
  // Answers any box with 1, so nothing waits on a modal window.
  auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{1, {}}; });
  struct Case {
    const char* electronica;
    const char* sheet;
  };
  // A book made before the 4.0 sheet keeps filling its 3.2 one.
  for (const Case& c : {Case{"Si", "Factura4.0"}, Case{"No", "Factura"}, Case{"Si", "Factura3.2"}}) {
    nf::ZSETAPPDATA("CFD_FacturaElectronica", c.electronica);
    if (std::string(c.sheet) == "Factura3.2") {
      sheet::TemplateBook older(dir / "Formatos" / "Formatos.xlsx");
      older.keepOnlySheet("Factura3.2");
      older.save(dir / "Formatos" / "Formatos.xlsx");
    }
    const auto book = Doc2Excel(nullptr, source, "A", "12");
    ASSERT_TRUE(book);
    // The file name and the header cell both render series "A" with the folio padded to six
    // digits: A000012.
    EXPECT_EQ(book->filename(), "Factura-A000012.xlsx");
    const std::string text = readBook(*book);
    EXPECT_NE(text.find("sheets=" + std::string(c.sheet) + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("str:" + std::string(c.sheet) + " A000012|str:EKU9003173C9|str:LUISA VENTAS\n"),
              std::string::npos)
        << text;
    EXPECT_NE(
        text.find(
            "str:TORN|float:3.0|str:TORNILLO|float:3.345\nstr:TUER|float:2.0|str:TUERCA|float:8.0\nstr:fin"),
        std::string::npos)
        << text;
    EXPECT_EQ(text.find("AJENA"), std::string::npos);
  }
}

// With no lines, the block yields no rows, and with no salesperson the header row holds only the
// folio and RFC cells. Once the template book is deleted, Doc2Excel returns nothing and shows a
// box that starts with the missing path and names the sheet and the folder setting.
TEST_F(InvoiceExcelTest, InvoiceWithoutLinesHasAnEmptyDetailAndMissingBookIsReported) {
  invoice("13");
  auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{1, {}}; });
  nf::ZSETAPPDATA("CFD_FacturaElectronica", "No");
  const auto book = Doc2Excel(nullptr, source, "A", "13");
  ASSERT_TRUE(book);
  const std::string text = readBook(*book);
  EXPECT_NE(text.find("str:Factura A000013|str:EKU9003173C9\nstr:fin\n"), std::string::npos) << text;

  fs::remove(dir / "Formatos" / "Formatos.xlsx");
  const size_t before = answers.asked().size();
  EXPECT_FALSE(Doc2Excel(nullptr, source, "A", "13"));
  ASSERT_GT(answers.asked().size(), before);
  // The box names the file it looked for and the setting of its folder.
  const std::string& told = answers.asked().back().text;
  EXPECT_EQ(told.rfind("No existe el libro de Excel de los formatos:\r\n" +
                           (dir / "Formatos" / "Formatos.xlsx").string() + "\r\n",
                       0),
            0u)
      << told;
  EXPECT_NE(told.find("la hoja «Factura»"), std::string::npos) << told;
  EXPECT_NE(told.find("(sección [DIR], Formatos)"), std::string::npos) << told;
}

// ---- the less used actions ----

TEST_F(InvoiceWindowsTest, ProtocolBoxAnsweredNoLeavesTheFlag) {
  // Answering 2 to the question leaves PROTOCOLO set, yet PonProtocolo still reports true.
  invoice("1", {{"PROTOCOLO", true}});
  auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{2, {}}; });
  EXPECT_TRUE(PonProtocolo(nullptr, source, "A", "1"));
  EXPECT_TRUE(data::logicalField(*row("1"), "PROTOCOLO"));
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_NE(answers.asked()[0].text.find("¿ Desea Eliminar la Asignación de Protocolos ?"),
            std::string::npos);

  // The time box: a bad time is refused with a message and nothing is written.
  auto typed = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest& r) {
    if (r.kind == nf::MsgKind::Edit) return nf::MsgAnswer{1, Value("25:00")};
    return nf::MsgAnswer{1, {}};
  });
  EXPECT_FALSE(GetTime(nullptr, source, "A", "1"));
  EXPECT_EQ(typed.asked().back().text.rfind("La hora no es válida.", 0), 0u);
  EXPECT_EQ(data::textField(*row("1"), "HORA"), "10:15:00");
}

// The two cash payments of 100 add to 200.00, and with the card payment of 45.50 the cut totals
// 245.50. The key lambda names "01" as Efectivo and every other key as the card form. The PDF is
// read back through pdftotext -layout, which must be on the PATH.
TEST_F(InvoiceWindowsTest, CashCutAndArticlesSoldPrintAsReports) {
  const core::Date d(2026, 6, 1);
  for (const char* folio : {"000001", "000002"})
    add("CajaPago", {{"FECHA", d},
                     {"TIPODOC", "f"},
                     {"SERIE", "A"},
                     {"FOLIO", folio},
                     {"CONCEPTO", "01 Efectivo"},
                     {"MONTO", dec("100")}});
  add("CajaPago", {{"FECHA", d},
                   {"TIPODOC", "f"},
                   {"SERIE", "A"},
                   {"FOLIO", "000003"},
                   {"CONCEPTO", "04 Tarjeta"},
                   {"DOCUMENTO", "VISA 1234"},
                   {"AUTORIZA", "889911"},
                   {"MONTO", dec("45.50")}});
  const CorteCajaOptions o{d, std::nullopt, false};
  ui::TReport report = corteCajaReport(o, true);
  ui::ReportRows rows(corteCajaRecords(corteCajaFilas(source, o, [](const std::string& k) {
    return k == "01" ? std::string("Efectivo") : std::string("Tarjeta de Crédito");
  })));
  ASSERT_TRUE(report.ToPdf(rows, dir / "corte.pdf"));
  auto text = noravik::testing::runCommand({"pdftotext", "-layout", (dir / "corte.pdf").string(), "-"});
  ASSERT_EQ(text.exitCode, 0) << text.output;
  for (const char* expected : {"Corte de Caja: 01/06/2026", "Cheque/Tarj ", "Autoriza", "Efectivo", "200.00",
                               "Tarjeta de Crédito", "VISA 1234", "889911", "A000003", "245.50"})
    EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;

  // Both lines use code B. The sold-articles PDF must show the description, the unit and 30.00.
  invoice("1", {{"FECHA", d}});
  line("1", "B", "2", "10", {{"DESCRIP", "TORNILLO"}, {"UNIMEDIDA", "PIEZA"}});
  line("1", "B", "1", "12");
  ui::TReport sold = articulosVendidosReport(articulosVendidosTitulo(d, std::nullopt));
  ui::ReportRows soldRows(articulosVendidosRecords(articulosVendidos(source, d)));
  ASSERT_TRUE(sold.ToPdf(soldRows, dir / "vendidos.pdf"));
  text = noravik::testing::runCommand({"pdftotext", "-layout", (dir / "vendidos.pdf").string(), "-"});
  for (const char* expected : {"Relación de Artículos Vendidos: 01/06/2026", "TORNILLO", "PIEZA", "30.00"})
    EXPECT_NE(text.output.find(expected), std::string::npos) << expected << "\n" << text.output;
}

// Link is a minimal register: it hands out the fixture's source and its own tab widget and ignores
// saves. The page factory is swapped for a recorder, so opening a page only logs its mode and key.
TEST_F(InvoiceWindowsTest, StatementOpensTheInvoiceReadOnly) {
  invoice("21");
  struct Link : InvoiceRegisterLink {
    std::shared_ptr<data::TDataSource> src;
    QTabWidget tabs;
    std::shared_ptr<data::TDataSource> source() override { return src; }
    QTabWidget* folder() override { return &tabs; }
    void afterSave(const SavedInvoice&) override {}
  } link;
  link.src = source;
  std::vector<std::string> opened;
  setInvoicePageFactory(
      [&](InvoiceRegisterLink&, InvoiceMode mode, const std::string& serie, const std::string& folio) {
        opened.push_back((mode == InvoiceMode::Consulta ? "consulta " : "otro ") + serie + folio);
      });
  // An existing invoice opens once, in Consulta mode, under its six-digit folio, and the call
  // returns true. A missing folio returns false and opens nothing.
  EXPECT_TRUE(LEEKARDEXFACTURA(link, serieKey("A") + folioKey("21")));
  EXPECT_FALSE(LEEKARDEXFACTURA(link, serieKey("A") + folioKey("22")));
  // The recorder captures the local vector by reference, so it is cleared before the test ends,
  // and later code never calls into a destroyed vector.
  setInvoicePageFactory({});
  EXPECT_EQ(opened, std::vector<std::string>{"consulta A000021"});
}

}  // namespace
}  // namespace noravik::invoices
