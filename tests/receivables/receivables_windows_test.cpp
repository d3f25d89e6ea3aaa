/*
 * Tests the receivables windows against a seeded ledger. Each test creates customers and invoices,
 * builds a window over the fixture's `source`, and drives it in one of two ways: directly, or
 * through a `ScopedFormDriver` callback that fills the modal dialog the window opens and returns
 * its result. The results are then read back from several places: the ledger (document and
 * customer balances, planned payments, movements), the `answerAll` recorder that keeps each
 * message shown, and hooks such as the report printer, the invoice viewer, `OnPrintReceipt` and
 * `receiptPrinter`. `SetUp` makes the GUI application before the ledger fixture, and `TearDown`
 * clears the report-printer hook.
 */
#include "receivables/receivables_windows.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QMdiArea>
#include <QPointer>
#include <QTest>

#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "ledger_fixture.h"
#include "ui/window_test_fixture.h"

namespace noravik::receivables {
namespace {

using core::Date;
using core::Decimal;
using testing::dec;

class ReceivablesWindows : public testing::LedgerTest {
 protected:
  // Qt widgets need an application object, so it is made before the ledger fixture and before any
  // window a test builds.
  void SetUp() override {
    noravik::testing::guiApp();
    LedgerTest::SetUp();
  }
  void TearDown() override {
    // Some tests install printer lambdas that capture their locals by reference; clearing the hook
    // keeps a later test from calling into a dead stack frame.
    setReportPrinter({});
    LedgerTest::TearDown();
  }
};

// Worked trace: balance 100, the first concept and an amount of 30 give 70. The second concept
// with the same amount gives 130. A new document (index 2) gets its amount, 30, as its balance.
TEST_F(ReceivablesWindows, TheCaptureDialogRecomputesAndSavesOnlyAnAmount) {
  TCuenxCob d;
  d.oCBxDocto->setCurrentIndex(1);
  d.oSaldo->SetNumber(dec("100"));
  d.SetConcepts({"10: PAGO                -A", "20: CARGO               -C"});
  EXPECT_FALSE(d.oBtnGrabar->isEnabled()) << "an amount of 0 cannot be saved";
  d.oMonto->SetNumber(dec("30"));
  // The amount change is followed by an explicit `Recalculate`, while the concept and document
  // changes below are expected to recompute the new balance on their own.
  d.Recalculate();
  EXPECT_TRUE(d.oBtnGrabar->isEnabled());
  EXPECT_EQ(d.oNSaldo->Value(), dec("70"));
  d.oCBxConcepto->setCurrentIndex(1);
  EXPECT_EQ(d.oNSaldo->Value(), dec("130"));
  d.oCBxDocto->setCurrentIndex(2);
  d.SetConcepts({"01: Venta               -C"});
  EXPECT_EQ(d.oNSaldo->Value(), dec("30")) << "a new document's balance is its amount";
}

// The steps share one ledger and build on each other's balances: 100 and 50 owed, 40 paid leaves
// 60 and 110, then a three-instalment plan, then a global payment, then deletions.
TEST_F(ReceivablesWindows, TheStatementPagePostsThroughTheLedgerAndShowsFailures) {
  customer("00010", true);
  customer("00020", true);
  invoice("1", "00010", "100");
  invoice("2", "00010", "50");
  // The user is granted `kRightDeleteMovements` for the deletion steps at the end of the test.
  noravik::testing::ScopedUser user(false, {kRightDeleteMovements});
  {
    // A customer without open documents: the pending tab is empty and the page's payments are off.
    TCliexEdoCtas empty(source, "00020");
    EXPECT_EQ(empty.oTabs->currentIndex(), 4);
    EXPECT_TRUE(empty.Documents().empty());
    EXPECT_FALSE(empty.oBtnGlobal->isEnabled());
    EXPECT_FALSE(empty.oBtnProgramar->isEnabled());
    EXPECT_FALSE(empty.oBtnPago->isEnabled());
  }
  TCliexEdoCtas page(source, "00010");
  ASSERT_EQ(page.Documents().size(), 2u);
  EXPECT_TRUE(page.oBtnPago->isEnabled());
  // The dialog is filled as a user would and saved: the ledger posts it.
  {
    // The callback gets the modal form the page opens and must cast it to the dialog it expects;
    // its return value becomes the dialog's result.
    ui::ScopedFormDriver driver([](ui::TForm& form) {
      auto& d = dynamic_cast<TCuenxCob&>(form);
      EXPECT_EQ(d.oSaldo->Value(), dec("100"));
      // The dialog proposes the next movement folio; this is the first capture on the ledger, so
      // it is 000001.
      EXPECT_EQ(d.oFolioMovto->text(), QStringLiteral("000001"));
      d.oMonto->SetNumber(dec("40"));
      return 1;
    });
    page.SelectDocument(0);
    page.AgregarPago();
  }
  EXPECT_EQ(docSaldo("1"), dec("60"));
  // 60 left on document 1 plus 50 on document 2 gives the page's total of 110.
  EXPECT_EQ(page.nSaldo, dec("110"));
  // A programmed plan, then a global payment of everything.
  {
    ui::ScopedFormDriver driver([](ui::TForm& form) {
      auto& d = dynamic_cast<TCxCPagos&>(form);
      d.oPagos->SetNumber(Decimal(3));
      d.oPlazo->SetNumber(Decimal(30));
      EXPECT_TRUE(d.Simular());
      // `Simular` must succeed before `Plan` yields instalments; the plan is stored in `aPagos`
      // before the dialog returns.
      d.aPagos = d.Plan();
      return 1;
    });
    page.SelectDocument(0);
    page.ProgramarPagos();
  }
  // The 60 left on document 1 split into 3 payments makes each planned instalment 20.
  EXPECT_EQ(ledger->firstPlanned("A", "1")->monto, dec("20"));
  {
    ui::ScopedFormDriver driver([](ui::TForm& form) {
      auto& d = dynamic_cast<TCuenxCobGeneral&>(form);
      EXPECT_EQ(d.oSaldo->Value(), dec("110"));
      // The global dialog lists only two concepts, the credit ones.
      EXPECT_EQ(d.oCBxConcepto->count(), 2) << "credit concepts only";
      d.oMonto->SetNumber(dec("500"));
      return 1;
    });
    page.PagoGlobal();
  }
  // Of the 500 offered, document 1 takes only its planned instalment (60 - 20 = 40 left) and
  // document 2 takes its full 50.
  EXPECT_EQ(docSaldo("1"), dec("40")) << "the programmed instalment was what the first document took";
  EXPECT_EQ(docSaldo("2"), dec("0"));
  // Deleting the opening charge is refused with a message; deleting a capture reverses it.
  page.SetTab(0);
  page.SelectDocument(0);
  // Every question is answered with 1 and each message shown is recorded for the checks below.
  auto answers = noravik::testing::answerAll(1);
  page.SelectMovement(0);
  page.EliminarMovimiento();
  // Movement 0 is the opening charge with concept "01"; it is still the first movement, so the
  // deletion was refused.
  EXPECT_EQ(ledger->movements("A", "1").front().concepto, "01");
  bool sawRefusal = false;
  for (const auto& r : answers.asked())
    sawRefusal |= r.text.find("Sólo se pueden eliminar") != std::string::npos;
  EXPECT_TRUE(sawRefusal);
  // An empty string from `invariants()` means the ledger still checks out after all the steps
  // above.
  EXPECT_EQ(invariants(), "");
}

// The hook receives the setup, layout, table and job name, and `Imprimir` returns how many rows it
// printed.
TEST_F(ReceivablesWindows, ReportsGoToThePrinterHookWithTheirCollectionNumber) {
  customer("00010", true);
  invoice("1", "00010", "100");
  ReportSetup seen;
  size_t rows = 0;
  setReportPrinter(
      [&](const ReportSetup& s, const ReportLayout&, data::TMemDataSet& table, const std::string& job) {
        seen = s;
        rows = table->KeyCount();
        EXPECT_EQ(job, "Cobranzas");
      });
  TCobranzas c(source, {"00010"});
  EXPECT_EQ(c.oFolio->text(), QStringLiteral("000001"));
  EXPECT_EQ(c.Imprimir(), 1u);
  EXPECT_EQ(rows, 1u);
  EXPECT_EQ(seen.titles, (std::vector<std::string>{"Folio Cobranza: 000001"}));
  EXPECT_EQ(seen.headers.front(), "Cobranzas");
  EXPECT_EQ(c.Imprimir(), 1u);
  // Each print uses up a collection number: 000001 for the first, then 000002 is the next.
  EXPECT_EQ(c.cFolioCobranza, "000002");

  // The dormant windows through their openers.
  auto answers = noravik::testing::answerAll(1);
  // With the setting off, the opener returns null and shows a message; with it on, it returns the
  // window.
  foundation::ZSETAPPDATA("lCxCCobranzaCust", false);
  EXPECT_EQ(openCobranzaCustom(source, nullptr), nullptr);
  EXPECT_EQ(answers.asked().back().text.rfind("Opción no Disponible", 0), 0u);
  foundation::ZSETAPPDATA("lCxCCobranzaCust", true);
  std::unique_ptr<TCobranzaCustom> custom(openCobranzaCustom(source, nullptr));
  ASSERT_NE(custom, nullptr);
  custom->BuscarYCargar({"00010", "00010"});
  // Loading the same key twice gives two entries, because `BuscarYCargar` does not clear
  // `aDocumentos` first.
  EXPECT_EQ(custom->aDocumentos.size(), 2u) << "the list is not cleared first";
  custom->Quitar(1);
  EXPECT_EQ(custom->Imprimir(), 1u);
  std::unique_ptr<TDocVencidos> overdue(openDocVencidos(source, {"00010"}, nullptr));
  // The invoice is not past due yet, so the overdue window has no rows.
  EXPECT_TRUE(overdue->Rows().empty()) << "nothing is due yet";
}

// Records each call of the register so the test can check which of the two entry points `Aceptar`
// picked and in which order.
struct Register : CutRegister {
  std::vector<std::string> calls;
  void DiarioVentaFormato(const CutOptions& c) override { calls.push_back("formato:" + c.formato); }
  void DiarioVentaFijo(const CutOptions& c) override { calls.push_back("fijo:" + c.fecha.dtos()); }
};

TEST_F(ReceivablesWindows, TheCutDialogCallsItsRegisterThroughTheInterface) {
  Register owner;
  TCortes cut(owner);
  cut.cFormatName = "Factura-CorteDiario.z";
  cut.oFecha->SetDate(Date(2026, 6, 15));
  // With the format box unchecked, `Aceptar` goes to `DiarioVentaFijo` with the date; once it is
  // checked, it goes to `DiarioVentaFormato` with `cFormatName`.
  cut.Aceptar();
  cut.oFormat->setChecked(true);
  cut.Aceptar();
  EXPECT_EQ(owner.calls, (std::vector<std::string>{"fijo:20260615", "formato:Factura-CorteDiario.z"}));
  // The report's last header is the cut date written out in words.
  EXPECT_EQ(REPORTEXCORTES(cut.Caller(), "").headers.back(), "15 de Junio de 2026");
}

TEST_F(ReceivablesWindows, TheReceivablePageAndTheInvoiceHistoryReadOneDocumentAndOneCustomer) {
  customer("00010", true);
  invoice("1", "00010", "100");
  ledger->capturePayment({"A", "1", "10", dec("10"), {}, {}, "", "", 0});
  TCxCFolio page(source, "A", "1");
  // Two rows: the invoice's opening charge and the captured payment.
  EXPECT_EQ(page.Rows(), 2);
  TClientRelCompras history(source, "00010", Date(2026, 6, 20));
  ASSERT_FALSE(history.aTabs.empty());
  // A history taken on a June date opens with a tab for that month.
  EXPECT_EQ(history.aTabs.front().caption, "Junio");
  EXPECT_EQ(history.oFacturas->KeyCount(), 1u);
}

TEST_F(ReceivablesWindows, ReceiptsPrintToTheirConfinedPdfAndWhatsappNeedsOne) {
  customer("00010", true);
  invoice("1", "00010", "100", false, "1", Date(2026, 6, 1));
  ledger->capturePayment({"A", "1", "10", dec("25"), {}, {}, "ref", "", 0});
  TCliexEdoCtas page(source, "00010");
  page.pdfFolder = dir.path() / "pdf";
  auto answers = noravik::testing::answerAll(1);
  page.SelectDocument(0);
  // No receipt PDF has been printed yet, so the WhatsApp send is refused with a message.
  page.ComprobanteWhatsApp();
  ASSERT_FALSE(answers.asked().empty());
  EXPECT_EQ(answers.asked().back().text.rfind("El Comprobante a enviar no existe", 0), 0u);
  std::filesystem::path printed;
  ReceiptData data;
  page.OnPrintReceipt = [&](const std::filesystem::path& pdf, const ReceiptData& d) {
    printed = pdf;
    data = d;
  };
  // Row 1 is the payment movement, since row 0 is the charge.
  page.SelectMovement(1);
  page.ImprimirComprobante();
  // The path is built from the folder, `Abonos`, the movement's year and month, the customer key,
  // and the document's series and folio.
  EXPECT_EQ(printed, dir.path() / "pdf/Abonos/2026/06/ABONO_00010_Factura_A1.PDF");
  EXPECT_EQ(data.movimiento.get("cFolioMovto").asText(), "000001");
  EXPECT_EQ(data.movimiento.get("cConcepto").asText(), "PAGO");
  // 100 minus the 25 paid leaves 75 on the document.
  EXPECT_EQ(data.documento.get("nSaldo").asNumber(), dec("75"));
}

// Both customers' stored balances are set to 1 by hand, but the page rebuilds only its own
// customer from its documents: 100 - 25 = 75.
TEST_F(ReceivablesWindows, AjustarSaldoRebuildsTheCustomerOverThePagesOwnTables) {
  customer("00010", true);
  customer("00020", true);
  invoice("1", "00010", "100");
  invoice("2", "00020", "80");
  ledger->capturePayment({"A", "1", "10", dec("25"), {}, {}, "ref", "", 0});
  TCliexEdoCtas page(source, "00010");
  // Balances put out of step by hand, on both customers.
  for (const char* clave : {"00010", "00020"}) {
    auto c = open("Clientes");
    c->OrdSetFocus("Clave", {}, false);
    ASSERT_TRUE(c->Seek(core::Value(clave)));
    ASSERT_TRUE(c->Edit());
    c->FieldPut("SALDO", core::Value(dec("1")));
    ASSERT_TRUE(c->Update(true));
  }
  ASSERT_FALSE(ledger->checkInvariants("00010").empty());
  auto answers = noravik::testing::answerAll(1);
  page.AjustarSaldo();
  EXPECT_TRUE(answers.asked().empty()) << answers.asked().front().text;
  EXPECT_EQ(customerSaldo("00010"), dec("75"));
  EXPECT_TRUE(page.oBtnAjustar->isEnabled());
  EXPECT_TRUE(ledger->checkInvariants("00010").empty()) << invariants();
  EXPECT_EQ(customerSaldo("00020"), dec("1")) << "only the page's customer is rebuilt";
  // Rebuilding a key that has no customer returns no value.
  EXPECT_FALSE(ledger->rebuildCustomer("99999", false).has_value());
}

// Makes the PDFs it is asked for through the shipped formats and keeps the prints meant for a printer
// or the preview.
struct ReceiptPrints : printing::DocumentPrinter {
  // PDF requests are passed to the format printer under the given folders; any other output is
  // kept in `device` and reported as successful without printing.
  explicit ReceiptPrints(printing::FormatFolders folders) : pdfs(std::move(folders)) {}
  printing::DocumentPrintResult print(const printing::DocumentPrintRequest& request) override {
    if (request.output == printing::DocumentOutput::Pdf) return pdfs.print(request);
    device.push_back(request);
    return {true, {}, {}};
  }
  printing::FormatDocumentPrinter pdfs;
  std::vector<printing::DocumentPrintRequest> device;
};

TEST_F(ReceivablesWindows, TheMovementReceiptIsItsPdfUnderAbonosThenGoesToItsPrinter) {
  // The PDF is read back with `pdftotext`, so the test is skipped where that tool is not
  // installed.
  if (!std::filesystem::exists("/usr/bin/pdftotext")) GTEST_SKIP() << "sin poppler";
  customer("00010", true);
  invoice("1", "00010", "100", false, "1", Date(2026, 6, 1));
  ledger->capturePayment({"A", "1", "10", dec("25"), {}, {}, "ref", "", 0});
  // The receipt printer setting is three `;`-separated fields; the checks below expect printer
  // "Caja", no preview and 2 copies.
  foundation::ZSETAPPDATA("LPT_RECIBOCXC", "Caja;No;2");
  TCliexEdoCtas page(source, "00010");
  page.pdfFolder = dir.path() / "pdf";
  auto prints = std::make_shared<ReceiptPrints>(printing::FormatFolders{dir / "formatos", dir / "drivers"});
  page.receiptPrinter = prints;
  auto answers = noravik::testing::answerAll(1);
  page.SelectDocument(0);
  page.SelectMovement(1);
  page.ImprimirComprobante();
  // The messages are streamed only when the check fails.
  EXPECT_TRUE(answers.asked().empty()) << answers.asked().front().text;
  const auto pdf = dir.path() / "pdf/Abonos/2026/06/ABONO_00010_Factura_A1.PDF";
  ASSERT_TRUE(std::filesystem::exists(pdf));
  const std::string text =
      noravik::testing::runCommand({"/usr/bin/pdftotext", "-raw", pdf.string(), "-"}).output;
  for (const char* expected : {"Factura: A1", "Cliente: 00010 CLIENTE 00010", "000001", "PAGO", "25.00",
                               "75.00", "veinticinco pesos"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  // Then the printer of the receipts' entry, without preview, two copies.
  ASSERT_EQ(prints->device.size(), 1u);
  EXPECT_EQ(prints->device[0].output, printing::DocumentOutput::Printer);
  EXPECT_EQ(prints->device[0].printer, "Caja");
  EXPECT_EQ(prints->device[0].copies, 2);
  EXPECT_EQ(prints->device[0].jobTitle, "Cuenta x Cobrar");
  EXPECT_EQ(prints->device[0].format, "ComprobanteCuenxCob(Ticket).z");
  // A format that does not exist is said, and nothing goes to the printer.
  foundation::ZSETAPPDATA("FORMS_RECIBOCXC", "NoExiste.z");
  page.ImprimirComprobante();
  ASSERT_FALSE(answers.asked().empty());
  EXPECT_NE(answers.asked().back().text.find("NoExiste.z"), std::string::npos) << answers.asked().back().text;
  EXPECT_EQ(prints->device.size(), 1u);
}

TEST_F(ReceivablesWindows, ADoubleClickOpensAnInvoiceThroughTheRegistersViewerOnly) {
  customer("00010", true);
  invoice("1", "00010", "100");
  OpeningCharge direct;
  direct.tipo = "d";
  direct.serie = "directa";
  direct.folio = "D-1";
  direct.cliente = "00010";
  direct.aplica = Date(2026, 6, 1);
  direct.vence = Date(2026, 7, 1);
  direct.total = dec("10");
  ledger->postOpeningCharge(direct);
  TCliexEdoCtas page(source, "00010");
  ASSERT_EQ(page.Documents().size(), 2u);
  std::vector<std::string> opened;
  for (int row = 0; row < 2; ++row) {
    page.SelectDocument(row);
    // The first pass, made before any viewer is set, must open nothing.
    page.VerDocumento();  // no viewer set: nothing happens
  }
  setInvoiceViewer([&](QWidget* parent, const std::string& serie, const std::string& folio) {
    EXPECT_EQ(parent, &page);
    opened.push_back(serie + "|" + folio);
  });
  for (int row = 0; row < 2; ++row) {
    page.SelectDocument(row);
    page.VerDocumento();
  }
  setInvoiceViewer({});
  // Only the invoice row reaches the viewer; the directly posted document with series "directa" is
  // skipped.
  ASSERT_EQ(opened.size(), 1u) << "a direct document has no invoice to show";
  EXPECT_EQ(opened[0], "A|1");
}

TEST_F(ReceivablesWindows, TheStatementNamesItsCustomerAndClosesByItsButtonOrEsc) {
  customer("00010", true);
  for (const bool escape : {false, true}) {
    // The page is created on the heap and watched through a `QPointer`, which goes null when the
    // page deletes itself on close.
    QPointer<TCliexEdoCtas> page = new TCliexEdoCtas(source, "00010");
    const auto* header = page->findChild<QLabel*>(QStringLiteral("cliente"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), QStringLiteral("Cliente: 00010  CLIENTE 00010"));
    page->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(page));
    page->oBrwDoctos->setFocus();
    if (escape)
      QTest::keyClick(page->oBrwDoctos, Qt::Key_Escape);
    else
      page->oBtnCerrar->click();
    // Deferred deletes run only when posted events are processed, so they are flushed here before
    // checking that the page is gone.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(page.isNull()) << (escape ? "Esc" : "&Cerrar");
    // Deleting a null pointer does nothing; if the page did not close, this still frees it.
    delete page.data();
  }
}

TEST_F(ReceivablesWindows, TheCustomersWindowOpensThePagesByName) {
  customer("00010", true);
  invoice("1", "00010", "100");
  std::vector<std::shared_ptr<data::TDBFDataSet>> startup;
  // The tables are opened and listed in the application's open tables, where the launched windows
  // expect to find them.
  for (const char* t : {"Clientes", "Facturas", "CxCDocs", "CuenxCob"}) {
    startup.push_back(open(t));
    foundation::APPDATA().openTables.push_back(startup.back());
  }
  ui::WindowRegistry registry;
  registerReceivablesWindows(registry);
  QMdiArea area;
  QWidget customers;
  customers.setProperty("cClave", QStringLiteral("00010"));
  // The registry launches by window name; the customer key comes from the `cClave` property of the
  // widget passed as the caller.
  auto* page = qobject_cast<TCliexEdoCtas*>(registry.Launch("CxCEstadoCuenta", &area, &customers));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->windowTitle(), QStringLiteral("CxC: 00010"));
  EXPECT_EQ(page->Documents().size(), 1u);
  EXPECT_NE(qobject_cast<TClientRelCompras*>(registry.Launch("CxCRelacionVentas", &area, &customers)),
            nullptr);
}

}  // namespace
}  // namespace noravik::receivables
