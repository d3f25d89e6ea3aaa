/*
 * Tests the invoice entry page TFactura through Qt, the way a clerk would drive it. The fixture
 * opens a page whose folio, save and after-save callbacks only record what they are given, and a
 * message hook collects every message text. Tests type a customer and lines, either with keys or
 * straight through PartidaPostEdit, then check the page's controls, its totals and the
 * InvoiceDraft handed to the save. ScopedFormDriver callbacks answer the dialogs. The second
 * fixture types into the real cell editors of the line grid and catches Qt's editor warnings.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_register.h"
#include "foundation/logs/message_hook.h"
#include "gui_app.h"
#include "invoice_editor_fixture.h"
#include "invoices/factura_page.h"
#include "platform/core/error.h"
#include "ui/tform.h"

namespace noravik::invoices {
namespace {

using core::Decimal;
using core::Value;
using sales::SalesLine;
using testing::dec;

class FacturaEditorTest : public testing::InvoiceEditorTest {
 protected:
  // The GUI application must exist before the base fixture and any widget. Three customers are
  // added: 00012 with the defaults, 00013 with its own RFC and name, and 00014 with an empty
  // colonia for the customer-exit check.
  void SetUp() override {
    noravik::testing::guiApp();
    InvoiceEditorTest::SetUp();
    electronicInvoiceSettings();
    addCliente({.clave = "00012"});
    addCliente({.clave = "00013", .rfc = "GODE561231GR8", .nombre = "EDUARDO GOMEZ DIAZ"});
    addCliente({.clave = "00014", .nombre = "SIN COLONIA SA", .colonia = ""});
    // Collects the text of every message the page shows, in order, so tests compare texts and no
    // dialog appears.
    foundation::setMessageHook(
        [this](std::string_view, std::string_view text) { messages.push_back(std::string(text)); });
  }
  // The hook is cleared first because it captures this fixture. Deleting through the QPointer does
  // nothing when the page has already closed. The deferred deletes are then flushed so no page
  // outlives the fixture.
  void TearDown() override {
    foundation::setMessageHook({});
    delete page.data();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    InvoiceEditorTest::TearDown();
  }

  // A page as the register opens it: the folio it will take and a save that keeps what it was given.
  void openPage(InvoiceMode mode = InvoiceMode::Nueva, FolioMostrado folio = {"A", "000042", true}) {
    // The page works on the fixture's customer, invoice and electronic-document tables.
    page = new TFactura({clientes, facturas, cfdDocs, nullptr}, mode);
    page->OnFolio = [folio] { return folio; };
    // The draft is recorded before a forced failure is thrown, so a failed save still counts in
    // saved. A successful save always returns serie A, folio 000042, record 7 and the draft's own
    // date.
    page->OnGrabar = [this](InvoiceDraft& d) {
      saved.push_back(d);
      if (failSave) throw core::Error("Error en Grabación de Encabezado de Factura");
      return SavedInvoice{"A", "000042", 7, d.fecha};
    };
    page->OnGrabado = [this](const SavedInvoice& s) { filed.push_back(s); };
    page->CreateForm(true);
    page->resize(1100, 760);
  }
  // Return leaves the customer field, and leaving it is what looks the key up and runs its checks.
  void typeCustomer(const char* key) {
    page->oCliente->clear();
    QTest::keyClicks(page->oCliente, QString::fromLatin1(key));
    QTest::keyClick(page->oCliente, Qt::Key_Return);
  }
  // A new line (Enter on the empty grid, then the page's past-the-end), then its cells as the user
  // leaves them.
  void typeLine(const char* clave, const char* cantidad, const char* precio, const char* descripcion = "") {
    // The page's own rules add the line: Enter when the grid is empty, the past-the-end action
    // otherwise. An ASSERT here returns only from this helper, so the calling test goes on after a
    // failure.
    const size_t before = page->doc().aPartidas.size();
    if (before == 0) {
      QTest::keyClick(page->oBrwPartidas, Qt::Key_Return);
    } else {
      ASSERT_TRUE(page->BrwPartidasPastEof());
    }
    ASSERT_EQ(page->doc().aPartidas.size(), before + 1);
    const int row = page->oBrwPartidas->CurrentRow();
    // Cells are posted the way the grid's post-edit would post them: key first, then the optional
    // description, then quantity and net price. Each one must be accepted.
    ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kCodigo, Value(std::string(clave))));
    // An empty description is never posted, so the line keeps the catalog's description.
    if (*descripcion) {
      ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kDescripcion, Value(std::string(descripcion))));
    }
    ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kCantidad, Value(dec(cantidad))));
    ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kPrecioNeto, Value(dec(precio))));
  }
  std::string text(QLineEdit* e) const { return e->text().trimmed().toStdString(); }
  // The page closes through deleteLater, so deferred deletes must run before the QPointer turns
  // null.
  bool closed() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return page.isNull();
  }
  // Saves a picture of the page only when NORAVIK_SHOTS_DIR is set and the page is still open.
  void shot(const char* name) {
    const char* shots = std::getenv("NORAVIK_SHOTS_DIR");
    if (!shots || page.isNull()) return;
    page->show();
    QApplication::processEvents();
    EXPECT_TRUE(
        page->grab().save(QString::fromUtf8(shots) + QStringLiteral("/") + QString::fromLatin1(name)));
  }

  QPointer<TFactura> page;
  std::vector<std::string> messages;
  std::vector<InvoiceDraft> saved;
  std::vector<SavedInvoice> filed;
  // Makes the next OnGrabar throw after it has recorded its draft.
  bool failSave = false;
};

TEST_F(FacturaEditorTest, ATypedInvoiceReachesTheSaveWithEverythingOnThePageAndThePageCloses) {
  openPage();
  EXPECT_EQ(text(page->oSerie), "A");
  EXPECT_EQ(text(page->oFolio), "000042");
  EXPECT_EQ(page->windowTitle().toStdString(), "Factura: 000042");
  // The short key 12 is completed to the stored 00012, whose name then shows.
  typeCustomer("12");
  EXPECT_EQ(text(page->oNombre), "CONSTRUCTORA DEL NORTE SA DE CV");
  typeLine("84111506", "2", "500", "  SERVICIO   DE  CONSULTORIA ");
  typeLine("10101500", "1", "250");
  page->oCuenta->setText("1234");
  QTest::keyClick(page->oCliente, Qt::Key_F12);

  // On failure, the first message shown explains why no save happened.
  ASSERT_EQ(saved.size(), 1u) << (messages.empty() ? "" : messages.front());
  const InvoiceDraft& d = saved.front();
  EXPECT_EQ(d.mode, InvoiceMode::Nueva);
  EXPECT_EQ(d.serie, "A");
  EXPECT_EQ(d.folio, "");  // the save draws it
  EXPECT_EQ(d.cliente, "00012");
  EXPECT_EQ(d.cDoctoCFD, "F");
  EXPECT_EQ(d.condicion, 'C');
  EXPECT_EQ(d.moneda, "Pesos");
  EXPECT_EQ(d.ivaTasa, dec("0.16"));
  ASSERT_EQ(d.doc.aPartidas.size(), 2u);
  EXPECT_EQ(d.doc.aPartidas[0].codigo, "84111506");
  EXPECT_EQ(d.doc.aPartidas[0].descripcion, "SERVICIO DE CONSULTORIA");
  EXPECT_EQ(d.doc.aPartidas[0].unidad, "H87");  // the default unit key of a new line
  // An empty description takes the catalog's.
  EXPECT_EQ(d.doc.aPartidas[1].descripcion, "Animales vivos de granja");
  // 2 x 500 + 1 x 250 = 1250. 16 % of that is 200, so the total is 1450.
  EXPECT_EQ(d.doc.totals.subtotal, dec("1250.00"));
  EXPECT_EQ(d.doc.totals.iva, dec("200.00"));
  EXPECT_EQ(d.doc.totals.total, dec("1450.00"));
  // A cash invoice pays its whole total, and the account typed into oCuenta becomes the payment
  // document.
  EXPECT_EQ(d.pago.monto, dec("1450.00"));
  EXPECT_EQ(d.pago.documento, "1234");
  EXPECT_EQ(d.pago.concepto.substr(0, 2), "01");
  EXPECT_EQ(d.cfdi.cComprobante, std::optional<std::string>("I"));
  EXPECT_EQ(d.cfdi.usoCfdi.value_or("").substr(0, 3), "G03");
  EXPECT_EQ(d.cfdi.metodoPago.value_or("").substr(0, 3), "PUE");
  EXPECT_TRUE(d.ine && d.ine->empty());
  EXPECT_TRUE(d.leyendas && d.leyendas->empty());
  EXPECT_TRUE(messages.empty()) << messages.front();

  // After the save, the page hands the stored invoice to OnGrabado and closes.
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed.front().folio, "000042");
  EXPECT_TRUE(closed());
}

TEST_F(FacturaEditorTest, AFailedSaveShowsItsTextAndKeepsEverythingTyped) {
  openPage();
  typeCustomer("12");
  // Nothing to save yet: refused before the save is asked.
  page->BtnGrabarClick();
  EXPECT_TRUE(saved.empty());
  ASSERT_EQ(messages,
            std::vector<std::string>{"El Documento no Contiene Partidas.\r\nVerifique y reintente."});

  typeLine("84111506", "1", "100");
  typeLine("84111506", "3", "10");
  failSave = true;
  // The save receives the draft and throws. The page shows the error text, stays open with its
  // lines and customer, leaves saving mode and turns the button back on.
  page->BtnGrabarClick();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(messages.back(), "Error en Grabación de Encabezado de Factura");
  EXPECT_FALSE(closed());
  EXPECT_TRUE(filed.empty());
  EXPECT_FALSE(page->lGrabando);
  EXPECT_TRUE(page->oBtnGrabar->isEnabled());
  EXPECT_EQ(page->doc().aPartidas.size(), 2u);
  EXPECT_EQ(text(page->oCliente), "00012");
  // 1 x 100 + 3 x 10 = 130, plus 16 % gives 150.80.
  EXPECT_EQ(text(page->oTotal), "150.80");

  // Corrected, the same page saves.
  failSave = false;
  page->BtnGrabarClick();
  ASSERT_EQ(saved.size(), 2u);
  EXPECT_EQ(saved.back().doc.aPartidas.size(), 2u);
  EXPECT_TRUE(closed());
}

TEST_F(FacturaEditorTest, WithoutAFolioLeftThePageSaysSoAndCannotSave) {
  // A folio marked as not available is shown as given and reported once when the page opens. After
  // that, neither the button nor F12 reaches the save.
  openPage(InvoiceMode::Nueva, {"A", "XXXXXX", false});
  EXPECT_EQ(messages, std::vector<std::string>{"No hay Folios Disponibles para Facturar"});
  EXPECT_EQ(text(page->oFolio), "XXXXXX");
  typeCustomer("12");
  typeLine("84111506", "1", "100");
  EXPECT_FALSE(page->oBtnGrabar->isEnabled());
  QTest::keyClick(page->oCliente, Qt::Key_F12);
  EXPECT_TRUE(saved.empty());
}

// Limit 3: three lines go in and the fourth is refused with a message. Limit 0: six lines go in
// with no message, so 0 sets no limit.
TEST_F(FacturaEditorTest, TheLineLimitRefusesTheLineOverIt) {
  const struct {
    int limite;
    int lineas;
    bool refused;
  } cases[] = {{3, 4, true}, {0, 6, false}};
  for (const auto& c : cases) {
    foundation::ZSETAPPDATA("Partidas_Factura", c.limite);
    messages.clear();
    openPage();
    // lineas - 1 lines are typed, then the past-the-end action tries to add one more.
    for (int i = 1; i < c.lineas; ++i) typeLine("84111506", "1", "10");
    page->BrwPartidasPastEof();
    const size_t expected = static_cast<size_t>(c.refused ? c.lineas - 1 : c.lineas);
    EXPECT_EQ(page->doc().aPartidas.size(), expected) << c.limite;
    EXPECT_EQ(messages, c.refused ? std::vector<std::string>{"Se ha superado el Número de Partidas."}
                                  : std::vector<std::string>{})
        << c.limite;
    delete page.data();
  }
}

TEST_F(FacturaEditorTest, UnknownSatKeysAreRefusedAndTheLineKeepsItsKey) {
  openPage();
  typeLine("84111506", "1", "100");
  // Rows are numbered from 1 here. A refused key or unit leaves the line as it was, and an
  // accepted unit is stored trimmed.
  EXPECT_FALSE(page->PartidaPostEdit(1, SalesLine::kCodigo, Value(std::string("99999999"))));
  EXPECT_FALSE(page->PartidaPostEdit(1, SalesLine::kUnidad, Value(std::string("XYZ"))));
  EXPECT_EQ(messages, (std::vector<std::string>{"Clave de Producto o Servicio Inexistente.",
                                                "Clave de Unidad de Medida Inexistente."}));
  EXPECT_EQ(page->doc().aPartidas[0].codigo, "84111506");
  EXPECT_EQ(page->doc().aPartidas[0].unidad, "H87");
  EXPECT_TRUE(page->PartidaPostEdit(1, SalesLine::kUnidad, Value(std::string(" KGM "))));
  EXPECT_EQ(page->doc().aPartidas[0].unidad, "KGM");

  // The pick windows hand their key to the same rules.
  std::vector<std::string> asked;
  // Stands in for the catalog pick window. It records which catalog file was asked for and returns
  // a key from it.
  page->OnCatalogoSAT = [&](const std::string& catalogo) {
    asked.push_back(catalogo);
    return std::optional<std::string>(catalogo == "catUniMedida.txt" ? "H87" : "10101500");
  };
  page->FactLibreCveProdSer();
  page->FactLCveUniMedida();
  EXPECT_EQ(asked, (std::vector<std::string>{"catCveProdServicio.txt", "catUniMedida.txt"}));
  EXPECT_EQ(page->doc().aPartidas[0].codigo, "10101500");
  EXPECT_EQ(page->doc().aPartidas[0].unidad, "H87");
}

TEST_F(FacturaEditorTest, TheCustomerExitChecksElectronicInvoiceDataButNotTheWalkInCustomer) {
  openPage();
  // Customer 00014 has an empty colonia, which is refused on leaving the field. Key 1, the walk-in
  // customer, is taken without that check.
  typeCustomer("14");
  EXPECT_EQ(messages, std::vector<std::string>{"Dato Colonia No debe estar Vacío.\r\nCorrija y Reintente."});
  messages.clear();
  typeCustomer("1");  // the walk-in customer of the installed company
  EXPECT_TRUE(messages.empty()) << messages.front();
  EXPECT_EQ(text(page->oCliente), "00001");
}

TEST_F(FacturaEditorTest, HonorariosShowsTheRetentionRatesByKindOfPersonAndEmptiesLocalTaxes) {
  // The same one-line invoice of 1000 for two customers. For 00012: 1000 + 160 IVA - 100 ISR (10
  // %) - 106.67 withheld IVA (10.6667 %) = 953.33. For 00013, ISR at 4 % is 40, giving 1013.33.
  const struct {
    const char* cliente;
    const char* isr;
    const char* total;
  } cases[] = {{"12", "10.0000", "953.33"}, {"13", "4.0000", "1,013.33"}};
  for (const auto& c : cases) {
    openPage();
    typeCustomer(c.cliente);
    typeLine("84111506", "1", "1000");
    // A local retention put in beforehand must be gone once the sub-kind changes.
    page->doc().aRetenciones.push_back({"CEDULAR", Decimal(1), Decimal(10)});
    // Index 2 of the sub-kind list is the one that makes the document H.
    page->oSubtipo->setCurrentIndex(2);
    page->ComboBox1Change();
    EXPECT_EQ(page->cDoctoCFD, "H");
    EXPECT_TRUE(page->oRetISR->isChecked());
    EXPECT_TRUE(page->oRetIVA->isChecked());
    EXPECT_EQ(text(page->oTasaISRRet), c.isr) << c.cliente;
    EXPECT_EQ(text(page->oTasaIVARet), "10.6667") << c.cliente;
    EXPECT_EQ(text(page->oTotal), c.total) << c.cliente;
    EXPECT_EQ(page->oRetLocales->rowCount(), 0);
    EXPECT_TRUE(page->doc().aRetenciones.empty());
    // The retention columns show.
    for (size_t col = 0; col < page->oBrwPartidas->Columns().size(); ++col) {
      const int element = page->oBrwPartidas->Columns()[col].nIndex;
      if (element == SalesLine::kTasaRetISR || element == SalesLine::kTasaRetIVA) {
        EXPECT_FALSE(page->oBrwPartidas->isColumnHidden(static_cast<int>(col))) << element;
      }
    }
    if (std::string(c.cliente) == "12") shot("factura_honorarios.png");
    delete page.data();
  }
}

TEST_F(FacturaEditorTest, TheLocalTaxDialogKeepsItsTaxesWhenAppliedAndDropsThemWhenCancelled) {
  openPage();
  typeCustomer("12");
  typeLine("84111506", "1", "1000");
  // The page holds one line of 1000, or 1160 with IVA. Answer 1 applies the dialog: a retention of
  // 30 and a transfer of 20 give 1160 - 30 + 20 = 1150. Answer 2 cancels: the first time nothing
  // is kept, and the last time the taxes applied before stay.
  const struct {
    int answer;
    size_t retenciones, traslados;
    const char* total;
  } cases[] = {{2, 0, 0, "1,160.00"}, {1, 1, 1, "1,150.00"}, {2, 1, 1, "1,150.00"}};
  for (const auto& c : cases) {
    // Acts in place of the user when the page shows its modal form, and the returned answer ends
    // it. Any other form fails the test and is closed with 2.
    ui::ScopedFormDriver driver([&](ui::TForm& form) {
      auto* dialog = dynamic_cast<complements::TCompImpLocales*>(&form);
      EXPECT_NE(dialog, nullptr);
      if (!dialog) return 2;
      EXPECT_EQ(dialog->nSubTotalNeto, dec("1000.00"));
      // The user types a retention of 3 % and a transfer of 2 %, or on the second time clears both.
      dialog->SetImpuestos(
          {{'R', "CEDULAR", Decimal(3), Decimal(30)}, {'T', "HOSPEDAJE", Decimal(2), Decimal(20)}});
      return c.answer;
    });
    page->GlassBtn5aClick();
    EXPECT_EQ(page->doc().aRetenciones.size(), c.retenciones) << c.answer;
    EXPECT_EQ(page->doc().aTraslados.size(), c.traslados) << c.answer;
    EXPECT_EQ(page->oRetLocales->rowCount(), static_cast<int>(c.retenciones));
    EXPECT_EQ(text(page->oTotal), c.total) << c.answer;
  }
  // The kept taxes go to the save.
  page->BtnGrabarClick();
  ASSERT_EQ(saved.size(), 1u);
  ASSERT_EQ(saved.front().doc.aRetenciones.size(), 1u);
  EXPECT_EQ(saved.front().doc.aRetenciones[0].name, "CEDULAR");
  EXPECT_EQ(saved.front().doc.aRetenciones[0].amount, dec("30"));
  EXPECT_EQ(saved.front().doc.totals.total, dec("1150.00"));
}

TEST_F(FacturaEditorTest, AStoredInvoiceOpensReadOnlyWithItsSubkindShown) {
  // A stored invoice: two lines of 10 at 20 each make 400, plus 16 % gives 464.
  InvoiceDraft stored;
  stored.mode = InvoiceMode::Consulta;
  stored.serie = "A";
  stored.folio = "000041";
  stored.fecha = core::Date(2026, 3, 1);
  stored.hora = "10:15:00";
  stored.cliente = "00012";
  stored.cDoctoCFD = "G";
  stored.ivaTasa = dec("0.16");
  stored.cfdi.folFisRel = "AAAAAAAA-1111-2222-3333-444444444444";
  for (const char* code : {"15101514", "15101515"}) {
    // PARTIDANUEVA(10) gives the line its quantity of 10, as the later check of cantidad shows.
    SalesLine l = sales::PARTIDANUEVA(Decimal(10));
    l.codigo = code;
    l.descripcion = "GASOLINA";
    l.precio = l.precioNeto = dec("20");
    l.tasaIVA = Decimal(16);
    stored.doc.aPartidas.push_back(l);
  }
  stored.leyendas = std::vector<complements::Leyenda>{{"LEYENDA DE PRUEBA", "", ""}};

  openPage(InvoiceMode::Consulta);
  // Carga fills the page from the draft, and consult mode makes every control read-only.
  page->Carga(stored);
  EXPECT_EQ(page->oSubtipo->currentText().toStdString(), "Gasolinas");
  EXPECT_FALSE(page->oSubtipo->isEnabled());
  EXPECT_EQ(text(page->oFolio), "000041");
  EXPECT_EQ(page->windowTitle().toStdString(), "Factura: 000041");
  EXPECT_EQ(page->oHora->text().toStdString(), "10:15:00");
  EXPECT_EQ(text(page->oFolioRelacionado), "AAAAAAAA-1111-2222-3333-444444444444");
  EXPECT_EQ(text(page->oTotal), "464.00");
  EXPECT_EQ(page->oLeyendas->rowCount(), 1);
  EXPECT_TRUE(page->oBtnGrabar->isHidden());
  EXPECT_TRUE(page->oBtnF5->isHidden());
  EXPECT_EQ(page->oBrwPartidas->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_FALSE(page->oBrwPartidas->lAllowEdit);
  // Nothing typed reaches the lines, nothing is saved.
  EXPECT_FALSE(page->PartidaPostEdit(1, SalesLine::kCantidad, Value(dec("99"))));
  EXPECT_FALSE(page->BrwPartidasPastEof());
  QTest::keyClick(page->oCliente, Qt::Key_F12);
  page->BtnGrabarClick();
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(page->doc().aPartidas.size(), 2u);
  EXPECT_EQ(page->doc().aPartidas[0].cantidad, dec("10"));
  EXPECT_TRUE(messages.empty()) << messages.front();

  // A copy starts as a new invoice: no folio, no related UUID, the sub-kind may change.
  delete page.data();
  // The copy draws its folio like a new page, and its draft leaves folio empty for the save to
  // draw.
  openPage(InvoiceMode::Copia);
  page->Carga(stored);
  EXPECT_TRUE(page->oSubtipo->isEnabled());
  EXPECT_EQ(text(page->oFolio), "000042");  // the folio the copy will take
  EXPECT_EQ(text(page->oFolioRelacionado), "");
  page->BtnGrabarClick();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.front().folio, "");
  EXPECT_EQ(saved.front().mode, InvoiceMode::Copia);
  EXPECT_EQ(saved.front().cDoctoCFD, "G");
  EXPECT_EQ(saved.front().doc.aPartidas.size(), 2u);

  // Editing rewrites the stored invoice: its own folio, the sub-kind fixed, the save offered.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  saved.clear();
  openPage(InvoiceMode::Edicion);
  page->Carga(stored);
  EXPECT_FALSE(page->oSubtipo->isEnabled());
  EXPECT_FALSE(page->oBtnGrabar->isHidden());
  page->BtnGrabarClick();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.front().mode, InvoiceMode::Edicion);
  // An edit keeps the stored folio and the related UUID.
  EXPECT_EQ(saved.front().folio, "000041");
  EXPECT_EQ(saved.front().cfdi.folFisRel, std::optional<std::string>("AAAAAAAA-1111-2222-3333-444444444444"));
}

TEST_F(FacturaEditorTest, TheRelatedDocumentPickFollowsTheRelationType) {
  // Folio 000030 belongs to 00012 but is cancelled. Folio 000031 is live but belongs to 00013. So
  // both are refused for customer 00012.
  addFactura(
      {.folio = "000030", .cliente = "00012", .status = "C", .uuid = "CCCCCCCC-0000-0000-0000-000000000030"});
  addFactura({.folio = "000031", .cliente = "00013", .uuid = "CCCCCCCC-0000-0000-0000-000000000031"});
  openPage();
  // Without a customer, the pick refuses before asking for any document.
  page->GlassBtn1Click();
  EXPECT_EQ(messages, std::vector<std::string>{"No se ha definido el Cliente."});
  typeCustomer("12");
  const struct {
    const char* tipo;
    const char* folio;
    const char* message;
    const char* uuid;
  } cases[] = {
      {"07", "000030", "El Documento se encuentra Cancelado.", ""},
      {"07", "000031", "El Documento No pertenece al Cliente.", ""},
  };
  for (const auto& c : cases) {
    page->oTipoRelacion->clear();
    // Relation type 07 enables the pick button.
    page->oTipoRelacion->addItem(QString::fromLatin1(c.tipo) + QStringLiteral(": Relación"));
    EXPECT_TRUE(page->oBtnRelacionado->isEnabled());
    page->oFolioRelacionado->clear();
    messages.clear();
    std::string tag;
    // Stands in for the pick window. It records the tag name it is given and positions the invoice
    // table on serie A, padded to ten characters, plus the folio, as a pick would leave it.
    page->OnBuscaDocumento = [&](const std::string& t) {
      tag = t;
      facturas->OrdSetFocus("Folios");
      return facturas->Seek(Value(std::string("A") + std::string(9, ' ') + c.folio));
    };
    page->GlassBtn1Click();
    EXPECT_EQ(tag, "CliexAntic");
    EXPECT_EQ(messages, *c.message ? std::vector<std::string>{c.message} : std::vector<std::string>{})
        << c.tipo << c.folio;
    EXPECT_EQ(text(page->oFolioRelacionado), c.uuid) << c.tipo << c.folio;
  }
  page->oTipoRelacion->clear();
  // Relation type 01 turns the pick off.
  page->oTipoRelacion->addItem(QStringLiteral("01: Nota de crédito"));
  EXPECT_FALSE(page->oBtnRelacionado->isEnabled());
}

TEST_F(FacturaEditorTest, LeavingAPageWithUnsavedLinesAsksFirst) {
  std::vector<std::string> asked;
  bool answer = false;
  // Answers every question with answer and keeps its text.
  foundation::setQuestionHook([&](std::string_view, std::string_view text, bool) {
    asked.push_back(std::string(text));
    return answer;
  });
  openPage();
  page->oBtnSalir->click();  // nothing typed: closes at once
  EXPECT_TRUE(closed());
  EXPECT_TRUE(asked.empty());

  openPage();
  typeLine("84111506", "1", "100");
  page->oBtnSalir->click();
  // With a line typed, answering No keeps the page open.
  EXPECT_FALSE(closed());
  EXPECT_EQ(asked, std::vector<std::string>{"¿ Desea Abandonar el Documento Actual ?"});
  answer = true;
  page->oBtnSalir->click();
  EXPECT_TRUE(closed());
  // Cleared so later tests never call a hook that captured this test's locals.
  foundation::setQuestionHook({});
}

TEST_F(FacturaEditorTest, CreditIsOfferedUnlessTheCustomerIsOverdueAndForcedCreditKeepsIt) {
  // 00015 buys on 30-day credit and has one invoice past its due date, so it is overdue.
  addCliente({.clave = "00015", .credito = true, .limite = "5000", .saldo = "100", .dias = 30});
  addFactura({.folio = "000020", .cliente = "00015", .vence = core::Date(2020, 1, 1)});
  const bool forced[] = {false, true};
  for (const bool forzar : forced) {
    foundation::ZSETAPPDATA("CONFIG_CxC_Forzar", forzar);
    messages.clear();
    openPage();
    typeCustomer("15");
    EXPECT_TRUE(page->oCondicion->isEnabled());
    // Index 1 of the condition list is credit, and the change handler reports the overdue
    // invoices.
    page->oCondicion->setCurrentIndex(1);
    page->RMCondicionChange();
    EXPECT_EQ(messages, std::vector<std::string>{
                            "El Cliente tiene Facturas vencidas.\r\nSólo Aplica Ventas de Contado"});
    // Without forcing, the condition falls back to cash: PUE, no 99 payment form, and the save
    // gets C. When forced, credit stays with 30 days, PPD and the 99 form offered, and the save
    // gets R.
    EXPECT_EQ(page->oCondicion->currentIndex(), forzar ? 1 : 0) << forzar;
    EXPECT_EQ(page->oCondicionTexto->text().toStdString(), forzar ? "CREDITO 30 Días" : "Contado");
    EXPECT_EQ(page->oMetodoPago->currentText().left(3).toStdString(), forzar ? "PPD" : "PUE");
    EXPECT_EQ(page->oFormaPago->findText(QStringLiteral("99: Por definir")) >= 0, forzar) << forzar;
    typeLine("84111506", "1", "100");
    page->BtnGrabarClick();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved.back().condicion, forzar ? 'R' : 'C');
    saved.clear();
  }
}

TEST_F(FacturaEditorTest, IneFieldsFollowTheProcessAndTheDialogFillsThem) {
  openPage();
  const auto choose = [](QComboBox* c, const char* text) {
    c->setCurrentIndex(c->findText(QString::fromUtf8(text)));
  };
  // Each process and committee choice enables only the fields it needs.
  choose(page->oINEProceso, "Ordinario");
  EXPECT_TRUE(page->oINEComite->isEnabled());
  EXPECT_FALSE(page->oINEEntidad->isEnabled());
  EXPECT_FALSE(page->oINEIdContable->isEnabled());
  choose(page->oINEComite, "Ejecutivo Nacional");
  EXPECT_TRUE(page->oINEIdContable->isEnabled());
  page->oINEIdContable->setText("123456");
  choose(page->oINEComite, "Ejecutivo Estatal");
  EXPECT_TRUE(page->oINEEntidad->isEnabled());
  EXPECT_FALSE(page->oINEAmbito->isEnabled());
  choose(page->oINEProceso, "Campaña");  // clears what belongs to an ordinary process
  EXPECT_FALSE(page->oINEComite->isEnabled());
  EXPECT_EQ(page->oINEComite->currentText().toStdString(), "");
  EXPECT_EQ(text(page->oINEIdContable), "");
  EXPECT_TRUE(page->oINEEntidad->isEnabled());
  EXPECT_TRUE(page->oINEAmbito->isEnabled());
  EXPECT_TRUE(page->oINEIds->isEnabled());
  ASSERT_GE(page->oINEEntidad->findText(QStringLiteral("JAL-Jalisco")), 0);
  EXPECT_LT(page->oINEEntidad->findText(QStringLiteral("TX-Texas")), 0);  // Mexican states only
  choose(page->oINEEntidad, "JAL-Jalisco");
  // The ids text keeps its empty middle line exactly as typed.
  page->oINEIds->setPlainText("10\n\n20");

  typeLine("84111506", "1", "100");
  InvoiceDraft d = page->Draft();
  ASSERT_TRUE(d.ine);
  EXPECT_EQ(d.ine->proceso, "Campaña");
  EXPECT_EQ(d.ine->entidad, "JAL");  // the key, never the shown text
  EXPECT_EQ(d.ine->idsTexto, "10\n\n20");

  // The dialog: confirmed, its data replaces the page's; cancelled, the page keeps its own.
  for (const int answer : {2, 1}) {
    // The dialog sees the page's entity key and is given an ordinary, national-committee set. The
    // first pass cancels with 2 and the page stays on Campaña. The second confirms with 1 and the
    // page takes the dialog's data.
    ui::ScopedFormDriver driver([&](ui::TForm& form) {
      auto* dialog = dynamic_cast<complements::TCompINE*>(&form);
      EXPECT_NE(dialog, nullptr);
      if (!dialog) return 2;
      EXPECT_EQ(dialog->Datos().entidad, "JAL");
      complements::IneDatos typed;
      typed.proceso = complements::kProcesoOrdinario;
      typed.comite = complements::kComiteNacional;
      dialog->SetDatos(typed);
      return answer;
    });
    page->GlassBtn4Click();
    EXPECT_EQ(page->oINEProceso->currentText().toStdString(), answer == 1 ? "Ordinario" : "Campaña");
  }
  EXPECT_EQ(page->oINEComite->currentText().toStdString(), "Ejecutivo Nacional");
  EXPECT_FALSE(page->oINEEntidad->isEnabled());
}

TEST_F(FacturaEditorTest, DollarsTakeTheSettingsRateAndTheStudentColumnIsForSchoolInvoices) {
  // The exchange rate is read from this setting when dollars are chosen.
  foundation::ZSETAPPDATA("CONFIG_Dollar", dec("17.25"));
  openPage();
  typeCustomer("13");
  // Index 1 of the currency list is dollars.
  page->oMoneda->setCurrentIndex(1);
  page->CbxDolaresChange();
  EXPECT_EQ(page->oTipoCambio->Value(), dec("17.25"));

  typeLine("84111506", "1", "100");
  std::vector<std::string> rfcs;
  // Stands in for the student lookup. It records the RFC it is asked with and returns a student
  // key.
  page->OnBuscaAlumno = [&](const std::string& rfc) {
    rfcs.push_back(rfc);
    return std::optional<std::string>("GOMA100101HJCMRR09");
  };
  page->BrwPartidasColumn15BtnClick();  // not a school invoice: nothing asked
  EXPECT_TRUE(rfcs.empty());
  // True when the student column is hidden or absent from the grid.
  const auto alumnoHidden = [&] {
    for (size_t col = 0; col < page->oBrwPartidas->Columns().size(); ++col)
      if (page->oBrwPartidas->Columns()[col].nIndex == SalesLine::kAlumno)
        return page->oBrwPartidas->isColumnHidden(static_cast<int>(col));
    return true;
  };
  EXPECT_TRUE(alumnoHidden());
  // Index 6 of the sub-kind list makes the document E, which shows the student column and lets its
  // button ask.
  page->oSubtipo->setCurrentIndex(6);
  page->ComboBox1Change();
  EXPECT_EQ(page->cDoctoCFD, "E");
  EXPECT_FALSE(alumnoHidden());
  page->BrwPartidasColumn15BtnClick();
  // The lookup is asked with the RFC of customer 00013.
  EXPECT_EQ(rfcs, std::vector<std::string>{"GODE561231GR8"});

  page->BtnGrabarClick();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved.front().moneda, "Dolares");
  EXPECT_EQ(saved.front().tipoCambio, dec("17.25"));
  EXPECT_EQ(saved.front().cDoctoCFD, "E");
  EXPECT_EQ(saved.front().doc.aPartidas[0].alumno, "GOMA100101HJCMRR09");
}

using testing::FakeRegister;

TEST_F(FacturaEditorTest, TheRegistersFactoryOpensThePageOnTheGivenServices) {
  std::vector<std::string> calls;
  InvoicePageServices services;
  // Each service checks that it receives the fixture's source and logs its call, so the order of
  // calls can be compared.
  services.folio = [&](const std::shared_ptr<data::TDataSource>& s) {
    EXPECT_EQ(s, source);
    calls.push_back("folio");
    return FolioMostrado{"B", "000007", true};
  };
  services.save = [&](const std::shared_ptr<data::TDataSource>& s, InvoiceDraft& d) {
    EXPECT_EQ(s, source);
    calls.push_back("save " + d.cliente);
    return SavedInvoice{"B", "000007", 3, d.fecha};
  };
  services.load = [&](const std::shared_ptr<data::TDataSource>&, const std::string& serie,
                      const std::string& folio, InvoiceMode mode) {
    calls.push_back("load " + serie + folio);
    if (folio == "999999") throw core::Error("La Factura no existe.");
    InvoiceDraft d;
    d.mode = mode;
    d.serie = serie;
    d.folio = folio;
    d.cliente = "00012";
    return d;
  };
  // Registers a global factory, cleared at the end so other tests do not see it.
  registerInvoicePage(services);
  FakeRegister link(source);
  ASSERT_TRUE(invoicePageFactory());

  // A new page draws its folio once and saves through the service. The register receives the saved
  // invoice, and the closed page leaves the folder.
  invoicePageFactory()(link, InvoiceMode::Nueva, "", "");
  ASSERT_EQ(link.folder()->count(), 1);
  page = qobject_cast<TFactura*>(link.folder()->widget(0));
  ASSERT_TRUE(page);
  EXPECT_EQ(text(page->oFolio), "000007");
  typeCustomer("12");
  typeLine("84111506", "1", "100");
  page->BtnGrabarClick();
  EXPECT_EQ(calls, (std::vector<std::string>{"folio", "save 00012"}));
  ASSERT_EQ(link.saved.size(), 1u);
  EXPECT_EQ(link.saved.front().folio, "000007");
  EXPECT_TRUE(closed());
  EXPECT_EQ(link.folder()->count(), 0);

  calls.clear();
  // A stored invoice is loaded but is never given a new folio.
  invoicePageFactory()(link, InvoiceMode::Consulta, "B", "000006");
  ASSERT_EQ(link.folder()->count(), 1);
  page = qobject_cast<TFactura*>(link.folder()->widget(0));
  ASSERT_TRUE(page);
  EXPECT_EQ(calls, std::vector<std::string>{"load B000006"});  // no folio drawn for a stored invoice
  EXPECT_EQ(text(page->oFolio), "000006");
  EXPECT_EQ(text(page->oCliente), "00012");
  EXPECT_TRUE(page->lConsulta);

  // A load that throws shows its text and opens no page, so the folder keeps only the page already
  // in it.
  invoicePageFactory()(link, InvoiceMode::Consulta, "B", "999999");
  EXPECT_EQ(link.folder()->count(), 1);
  EXPECT_EQ(messages.back(), "La Factura no existe.");
  setInvoicePageFactory({});
}

TEST_F(FacturaEditorTest, LocalTaxAndLegendGridsTakeRowsByKeyAndOnlyNamedRowsCount) {
  openPage();
  typeCustomer("12");
  // One line of 4 x 250 = 1000.
  typeLine("84111506", "4", "250");
  const auto type = [&](QTableWidget* grid, int row, int column, const char* value) {
    grid->setItem(row, column, new QTableWidgetItem(QString::fromUtf8(value)));
  };
  for (QTableWidget* grid : {page->oRetLocales, page->oTrasLocales}) {
    QTest::keyClick(grid, Qt::Key_Return);  // an empty grid takes a first row
    QTest::keyClick(grid, Qt::Key_Insert);
    ASSERT_EQ(grid->rowCount(), 2);
  }
  // A retention of 2.5 % on 1000 is 25.00 and a transfer of 3 % is 30.00. Each row's third column
  // shows its amount.
  type(page->oRetLocales, 0, 0, "CEDULAR");
  type(page->oRetLocales, 0, 1, "2.5");
  type(page->oTrasLocales, 1, 0, "HOSPEDAJE");
  type(page->oTrasLocales, 1, 1, "3");
  type(page->oTrasLocales, 0, 1, "9");  // a rate without a name is no tax
  EXPECT_EQ(page->oRetLocales->item(0, 2)->text().toStdString(), "25.00");
  EXPECT_EQ(page->oTrasLocales->item(1, 2)->text().toStdString(), "30.00");
  ASSERT_EQ(page->doc().aRetenciones.size(), 1u);
  ASSERT_EQ(page->doc().aTraslados.size(), 1u);
  EXPECT_EQ(page->doc().aTraslados[0].name, "HOSPEDAJE");
  EXPECT_EQ(text(page->oTotal), "1,165.00");  // 1000 + 160 + 30 - 25

  // Delete removes the row and the totals follow.
  page->oTrasLocales->setCurrentCell(1, 0);
  QTest::keyClick(page->oTrasLocales, Qt::Key_Delete);
  EXPECT_TRUE(page->doc().aTraslados.empty());
  // Removing the 30 transfer: 1165 - 30 = 1135.
  EXPECT_EQ(text(page->oTotal), "1,135.00");

  // Legends: typed rows, an empty one ignored; the dialog replaces them only when applied.
  QTest::keyClick(page->oLeyendas, Qt::Key_Return);
  QTest::keyClick(page->oLeyendas, Qt::Key_Insert);
  type(page->oLeyendas, 0, 0, "OPERACION EXENTA");
  type(page->oLeyendas, 0, 1, "LIVA");
  EXPECT_EQ(page->Draft().leyendas->size(), 1u);
  for (const int answer : {2, 1}) {
    // The dialog sees the typed legend. Cancelled with 2, the page keeps its one legend. Applied
    // with 1, it takes the dialog's two.
    ui::ScopedFormDriver driver([&](ui::TForm& form) {
      auto* dialog = dynamic_cast<complements::TCompLeyendas*>(&form);
      EXPECT_NE(dialog, nullptr);
      if (!dialog) return 2;
      EXPECT_EQ(dialog->Leyendas().front().texto, "OPERACION EXENTA");
      dialog->SetLeyendas({{"LEYENDA UNO", "", ""}, {"LEYENDA DOS", "NORMA", "ART. 1"}});
      return answer;
    });
    page->GlassBtn6Click();
    EXPECT_EQ(page->Draft().leyendas->size(), answer == 1 ? 2u : 1u) << answer;
  }
  const InvoiceDraft d = page->Draft();
  EXPECT_EQ(d.leyendas->back().disposicion, "ART. 1");
  // The retention amount is still 2.5 % of 1000.
  EXPECT_EQ(d.doc.aRetenciones[0].amount, dec("25.00"));
}

TEST_F(FacturaEditorTest, TheTransportPagesAreNotOfferedAndF9RereadsTheFolioOnlyForItsProvider) {
  openPage();
  for (int i = 0; i < page->oFolder->count(); ++i)
    for (const char* hidden : {"Origen", "Destino", "Productos", "Choferes"})
      EXPECT_NE(page->oFolder->tabText(i).toStdString(), hidden);
  // Index 5 of the sub-kind list makes the document C, and its transport button stays off.
  page->oSubtipo->setCurrentIndex(5);
  page->ComboBox1Change();
  EXPECT_EQ(page->cDoctoCFD, "C");
  EXPECT_FALSE(page->oBtnCartaPorte->isEnabled());

  int asked = 0;
  page->OnFolio = [&] {
    ++asked;
    return FolioMostrado{"A", "000043", true};
  };
  // Without the provider setting, F9 asks for no folio. With CFD_PAC set to that provider, it asks
  // once and shows the new folio.
  QTest::keyClick(page->oCliente, Qt::Key_F9);
  EXPECT_EQ(asked, 0);
  foundation::ZSETAPPDATA("CFD_PAC", "ProFact");
  QTest::keyClick(page->oCliente, Qt::Key_F9);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(text(page->oFolio), "000043");
}

TEST_F(FacturaEditorTest, TheTaxSwitchesAndRateFieldsRuleEveryLine) {
  // Each switch and rate field rewrites the matching rate on every line. With two lines of 1000:
  // 2000 + 320 IVA - 200 ISR (10 %) - 213.33 withheld IVA gives 1906.67.
  openPage();
  typeCustomer("12");
  typeLine("84111506", "1", "1000");
  typeLine("84111506", "1", "1000");
  page->oSubtipo->setCurrentIndex(2);  // "Honorarios": both retentions
  page->ComboBox1Change();
  EXPECT_EQ(text(page->oTotal), "1,906.67");  // 2000 + 320 - 200 - 213.33

  // Gathers one member from every line, so a switch can be checked against all lines at once.
  const auto lines = [&](auto member) {
    std::vector<Decimal> out;
    for (const SalesLine& l : page->doc().aPartidas) out.push_back(l.*member);
    return out;
  };
  page->oRetIVA->click();  // off: no IVA withheld on any line
  EXPECT_EQ(lines(&SalesLine::tasaRetIVA), (std::vector<Decimal>{Decimal(), Decimal()}));
  EXPECT_EQ(text(page->oTotal), "2,120.00");
  // A rate of 5 reaches each line only once editing finishes: 2320 - 100 = 2220. The draft gives
  // the rate as a fraction, 0.05.
  page->oTasaISRRet->SetNumber(dec("5"));
  emit page->oTasaISRRet->editingFinished();
  EXPECT_EQ(lines(&SalesLine::tasaRetISR), (std::vector<Decimal>{dec("5"), dec("5")}));
  EXPECT_EQ(text(page->oTotal), "2,220.00");
  EXPECT_EQ(page->Draft().isrRetTasa, dec("0.05"));
  EXPECT_TRUE(page->Draft().ivaRetTasa.isZero());

  page->oExento->click();  // exempt: every retention off, the lines marked
  EXPECT_FALSE(page->oRetISR->isChecked());
  EXPECT_EQ(lines(&SalesLine::tasaRetISR), (std::vector<Decimal>{Decimal(), Decimal()}));
  for (const SalesLine& l : page->doc().aPartidas) EXPECT_TRUE(l.exento);
  EXPECT_TRUE(page->Draft().isrRetTasa.isZero());
}

// Qt's complaints about editors the view no longer has (a grid reset under an open editor).
std::vector<std::string>& editorWarnings() {
  // Kept in a function so the free message handler can reach it. SetUp clears it for each test.
  static std::vector<std::string> warnings;
  return warnings;
}

// Keeps only messages that contain Editor, in any case. Other messages are dropped and not passed
// to the previous handler.
void keepEditorWarnings(QtMsgType, const QMessageLogContext&, const QString& text) {
  if (text.contains(QStringLiteral("Editor"), Qt::CaseInsensitive))
    editorWarnings().push_back(text.toStdString());
}

// The line grid typed as the clerk types it: each cell started by a key, typed and left by a key or a
// click, on the page shown and active.
class FacturaLinesKeysTest : public FacturaEditorTest {
 protected:
  void SetUp() override {
    FacturaEditorTest::SetUp();
    editorWarnings().clear();
    // The previous handler is saved and put back in TearDown, before the base tear down runs.
    previousHandler = qInstallMessageHandler(keepEditorWarnings);
  }
  void TearDown() override {
    qInstallMessageHandler(previousHandler);
    FacturaEditorTest::TearDown();
  }

  // Any earlier page is deleted. The new one is shown, made active and waited for, so key clicks
  // go to a live window. It ends with customer 00012 and one empty line.
  void openTypingPage() {
    delete page.data();
    openPage();
    page->show();
    QApplication::setActiveWindow(page);
    ASSERT_TRUE(QTest::qWaitForWindowActive(page));
    page->oCliente->setFocus();
    typeCustomer("12");
    // Enter on the empty grid gives the first line.
    page->oBrwPartidas->setFocus();
    QTest::keyClick(page->oBrwPartidas, Qt::Key_Return);
    ASSERT_EQ(page->doc().aPartidas.size(), 1u);
  }

  // Returns the grid column of a line element, or -1 when the grid has no such column.
  int column(int element) const {
    const auto& columns = page->oBrwPartidas->Columns();
    for (size_t c = 0; c < columns.size(); ++c)
      if (columns[c].nIndex == element) return static_cast<int>(c);
    return -1;
  }
  // The element's cell on the first line.
  QModelIndex cell(int element) const { return page->oBrwPartidas->model()->index(0, column(element)); }
  // Goes to the cell (closing an editor nobody typed in) and types into it: the first character
  // starts the edit in place of the cell's text.
  void typeInto(int element, const QString& text) {
    ui::TArrayBrowse& grid = *page->oBrwPartidas;
    if (QWidget* open = grid.CurrentEditor()) QTest::keyClick(open, Qt::Key_Escape);
    grid.setFocus();
    grid.setCurrentIndex(cell(element));
    // The first character goes to the grid, which opens the editor, and the rest goes to that
    // editor. No editor after the first key is a fatal failure.
    QTest::keyClicks(&grid, text.left(1));
    QWidget* editor = grid.CurrentEditor();
    ASSERT_TRUE(editor) << element;
    QTest::keyClicks(editor, text.mid(1));
  }

  QtMessageHandler previousHandler = nullptr;
};

// What the clerk types into the first line, cell by cell.
const struct {
  int element;
  const char* typed;
} kTypedLine[] = {{SalesLine::kCodigo, "84111506"},
                  {SalesLine::kDescripcion, "ASESORIA FISCAL"},
                  {SalesLine::kCantidad, "3"},
                  {SalesLine::kPrecioNeto, "250"}};

TEST_F(FacturaLinesKeysTest, WhatIsTypedInACellIsWhatTheLineStoresHoweverTheCellIsLeft) {
  struct Case {
    const char* name;
    std::function<void(QWidget* editor)> leave;
    bool kept = true;  // Esc gives the cell back its value
  };
  // Builds a leave action that presses one key in the open editor.
  const auto key = [](Qt::Key k) { return [k](QWidget* editor) { QTest::keyClick(editor, k); }; };
  const Case cases[] = {
      {"Tab", key(Qt::Key_Tab)},
      {"Shift+Tab", [](QWidget* editor) { QTest::keyClick(editor, Qt::Key_Tab, Qt::ShiftModifier); }},
      {"Enter", key(Qt::Key_Return)},
      {"Down", key(Qt::Key_Down)},
      {"Up", key(Qt::Key_Up)},
      {"a click on another cell of the grid",
       [this](QWidget*) {
         ui::TArrayBrowse& grid = *page->oBrwPartidas;
         QTest::mouseClick(grid.viewport(), Qt::LeftButton, {},
                           grid.visualRect(cell(SalesLine::kImporte)).center());
       }},
      {"a click on another control", [this](QWidget*) { QTest::mouseClick(page->oCuenta, Qt::LeftButton); }},
      {"Esc", key(Qt::Key_Escape), false},
  };
  // Each way of leaving gets a fresh page and its own trace.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    openTypingPage();
    const SalesLine before = page->doc().aPartidas[0];
    for (const auto& typed : kTypedLine) {
      typeInto(typed.element, QString::fromLatin1(typed.typed));
      // A fatal failure inside typeInto stops only the helper, so the test stops here.
      if (HasFatalFailure()) return;
      c.leave(page->oBrwPartidas->CurrentEditor());
      // The event loop runs between two things the user does (Enter commits from it).
      QApplication::processEvents();
    }
    QApplication::processEvents();
    const SalesLine& l = page->doc().aPartidas[0];
    // Left any way but Esc, every typed value is in the line: 3 x 250 = 750 and the save is on.
    // With Esc, each cell keeps the line's first values and the save stays off.
    EXPECT_EQ(l.codigo, c.kept ? "84111506" : before.codigo);
    EXPECT_EQ(l.cantidad, c.kept ? dec("3") : before.cantidad);
    EXPECT_EQ(l.descripcion, c.kept ? "ASESORIA FISCAL" : before.descripcion);
    EXPECT_EQ(l.precioNeto, c.kept ? dec("250") : before.precioNeto);
    // The grid shows the line, and the totals count it.
    EXPECT_EQ(page->oBrwPartidas->GetValue(column(SalesLine::kCantidad) + 1, 1), Value(l.cantidad));
    EXPECT_EQ(page->doc().totals.subtotal, c.kept ? dec("750") : before.cantidad * before.precioNeto);
    EXPECT_EQ(page->oBtnGrabar->isEnabled(), c.kept);
  }
  // No case may leave Qt complaining about an editor.
  EXPECT_EQ(editorWarnings(), std::vector<std::string>{});
}

TEST_F(FacturaLinesKeysTest, F12InAnOpenCellSavesWhatWasTypedAndALineWithoutKeyQuantityOrPriceIsRefused) {
  openTypingPage();
  // Each cell is left by F12: the cell goes into the line; the save waits for a total.
  for (const auto& s : kTypedLine) {
    SCOPED_TRACE(s.typed);
    typeInto(s.element, QString::fromLatin1(s.typed));
    if (HasFatalFailure()) return;
    // F12 is pressed from inside the editor. After the price, the save goes through and the page
    // closes, so the grid is checked only while the page still exists.
    QTest::keyClick(page->oBrwPartidas->CurrentEditor(), Qt::Key_F12);
    if (page) {
      EXPECT_EQ(page->oBrwPartidas->GetValue(column(s.element) + 1, 1).toDisplay(),
                Value(page->doc().aPartidas[0].get(s.element)).toDisplay());
      EXPECT_FALSE(page->oBrwPartidas->Editing());
    }
  }
  ASSERT_EQ(saved.size(), 1u) << (messages.empty() ? "" : messages.front());
  const SalesLine& l = saved.front().doc.aPartidas.at(0);
  EXPECT_EQ(l.codigo, "84111506");
  EXPECT_EQ(l.descripcion, "ASESORIA FISCAL");
  EXPECT_EQ(l.cantidad, dec("3"));
  EXPECT_EQ(l.precioNeto, dec("250"));

  // A line without its key, quantity or price is named, and nothing is saved.
  const struct {
    std::function<void(SalesLine&)> empty;
    const char* refusal;
  } lacking[] = {
      {[](SalesLine& l) { l.codigo.clear(); },
       "La Partida 2 no tiene Clave de Producto o Servicio.\r\nVerifique y reintente."},
      {[](SalesLine& l) { l.cantidad = dec("0"); },
       "La Partida 2 no tiene Cantidad.\r\nVerifique y reintente."},
      {[](SalesLine& l) { l.precio = l.precioNeto = dec("0"); },
       "La Partida 2 no tiene Precio.\r\nVerifique y reintente."},
  };
  for (const auto& c : lacking) {
    SCOPED_TRACE(c.refusal);
    saved.clear();
    messages.clear();
    openTypingPage();
    // Two lines, each with a key and a price of 10. The quantity stays as the new line set it.
    for (int row = 1; row <= 2; ++row) {
      if (row == 2) {
        ASSERT_TRUE(page->BrwPartidasPastEof());
      }
      ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kCodigo, Value(std::string("84111506"))));
      ASSERT_TRUE(page->PartidaPostEdit(row, SalesLine::kPrecioNeto, Value(dec("10"))));
    }
    c.empty(page->doc().aPartidas.at(1));
    page->editor.recalculate();
    page->RefreshStates();
    QTest::keyClick(page->oCliente, Qt::Key_F12);
    EXPECT_TRUE(saved.empty());
    EXPECT_EQ(messages, std::vector<std::string>{c.refusal});
  }
  EXPECT_EQ(editorWarnings(), std::vector<std::string>{});
}

}  // namespace
}  // namespace noravik::invoices
