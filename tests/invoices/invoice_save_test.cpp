/*
 * Tests InvoiceStore's save, load and folio handling against the fixture's company. The cases
 * cover the folio shown against the one taken, refusal of spent or too-wide ranges, checks that
 * refuse before any write, rows read back through the Python dump, rollback of a failing step, a
 * cancellable lock wait, edits by key, and refusal to rewrite cancelled, stamped or pending
 * invoices. saveError turns a thrown core::Error into a value, so each case can compare its
 * description and operation. Most tests end by counting tables or calling expectWhole to show that
 * no partial invoice remains.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cfdi_services/archivos_cfdi.h"
#include "data/dataset_open.h"
#include "invoice_save_fixture.h"
#include "invoices/invoice_print.h"
#include "platform/core/error.h"
#include "platform/dbf/table.h"

namespace noravik::invoices::testing {
namespace {

using core::Decimal;
using core::Value;

// The error a save throws, or an empty one when it saved.
core::Error saveError(InvoiceStore& store, InvoiceDraft& d) {
  // A save that returns normally yields an Error built from an empty text, so a case expecting a
  // message fails on the comparison instead of escaping as an exception.
  try {
    store.save(d);
  } catch (const core::Error& e) {
    return e;
  }
  return core::Error("");
}

TEST_F(InvoiceSaveTest, TheFolioShownIsTheOneTakenAndUsedFoliosAreSkipped) {
  // The fixture leaves 000041 in Params, so the preview offers the next folio, 000042 of series A.
  FolioPreview p = store->previewFolio();
  EXPECT_EQ(p.serie, "A");
  EXPECT_EQ(p.folio, "000042");
  EXPECT_TRUE(p.valido);

  InvoiceDraft d = makeDraft("00020", 'C', {{"01010101", "1", "100"}});
  const SavedInvoice s = store->save(d);
  EXPECT_EQ(s.folio, "000042");
  EXPECT_EQ(d.folio, "000042");
  // After the save, Params holds the folio just taken, not the next one; the later preview counts
  // on this.
  EXPECT_EQ(folFactura(), "000042");

  // A folio already in Facturas (written by another program) is never issued again.
  add("Facturas", {{"SERIE", "A"}, {"FOLIO", "000043"}, {"STATUS", "A"}});
  // 000043 is already taken by a foreign row, so both the preview and the save skip from 000042 to
  // 000044, and Params then records 000044.
  EXPECT_EQ(store->previewFolio().folio, "000044");
  InvoiceDraft e = makeDraft("00020", 'C', {{"01010101", "1", "100"}});
  EXPECT_EQ(store->save(e).folio, "000044");
  EXPECT_EQ(folFactura(), "000044");
}

// The series table's range: the next folio, the used-up range shown as X and refused, even when the
// provider assigns the folios.
TEST_F(InvoiceSaveTest, AUsedUpRangeIsRefusedAndItsLastFolioNeverReused) {
  // The Series table is created with the fields the store reads. The "NC" row of series N comes
  // first and must be passed over for invoices. The "FA" row of series B has 000099 as its last
  // folio and 000100 as its end, so exactly one folio is left.
  dbf::Table::create(dir.path() / "Series.dbf", {{"TIPO", 'C', 2, 0},
                                                 {"SERIE", 'C', 10, 0},
                                                 {"FOLIO", 'C', 6, 0},
                                                 {"FOLIOFIN", 'C', 6, 0},
                                                 {"STATUS", 'C', 1, 0},
                                                 {"APROBANO", 'C', 4, 0},
                                                 {"APROBANUM", 'C', 20, 0}});
  add("Series", {{"TIPO", "NC"}, {"SERIE", "N"}, {"FOLIO", "000001"}, {"FOLIOFIN", "000900"}});
  add("Series", {{"TIPO", "FA"},
                 {"SERIE", "B"},
                 {"FOLIO", "000099"},
                 {"FOLIOFIN", "000100"},
                 {"APROBANO", "2026"},
                 {"APROBANUM", "12345"}});
  // The store is built again after the setting changes, and the preview then comes from the Series
  // row: B-000100, with its approval year and number.
  foundation::ZSETAPPDATA("CFD_FoliosSAT", "Si");
  store = std::make_unique<InvoiceStore>(source, storeOptions());

  FolioPreview p = store->previewFolio();
  EXPECT_EQ(p.serie + "-" + p.folio, "B-000100");
  EXPECT_EQ(p.anoAprobado + "/" + p.numAprobacion, "2026/12345");
  InvoiceDraft d = makeDraft("00020", 'C', {{"01010101", "1", "100"}});
  // This save takes 000100, the range's last folio, which spends the range.
  EXPECT_EQ(store->save(d).folio, "000100");

  // The spent range is refused the same way with CFD_FoliosPAC set to "No" and to "Si". The
  // preview shows XXXXXX and is invalid, the save throws kSinFoliosGrabar, and the draft keeps no
  // folio.
  for (const char* pac : {"No", "Si"}) {
    SCOPED_TRACE(pac);
    foundation::ZSETAPPDATA("CFD_FoliosPAC", pac);
    store = std::make_unique<InvoiceStore>(source, storeOptions());
    p = store->previewFolio();
    EXPECT_EQ(p.folio, "XXXXXX");
    EXPECT_FALSE(p.valido);
    InvoiceDraft e = makeDraft("00020", 'C', {{"01010101", "1", "100"}});
    const core::Error err = saveError(*store, e);
    EXPECT_EQ(err.description(), kSinFoliosGrabar);
    EXPECT_TRUE(e.folio.empty());
  }
  // Only the one successful save wrote rows: one invoice and its one cash row.
  EXPECT_EQ(count("Facturas"), 1u);
  EXPECT_EQ(count("CajaPago"), 1u);
  auto s = open("Series");
  // Record 2 is the "FA" row, because the "NC" row was added first. Its last folio stays 000100,
  // so it is never handed out again, and its status turns to "C".
  s->Goto(2);
  EXPECT_EQ(data::textField(*s, "FOLIO"), "000100");
  EXPECT_EQ(data::textField(*s, "STATUS"), "C");
}

TEST_F(InvoiceSaveTest, AFolioWiderThanItsDigitsIsRefused) {
  // With six digits, the folio after 999999 would need seven. The preview is invalid, the save
  // refuses, Params keeps 999999 and no invoice is written.
  setParams("A", "999999");
  EXPECT_FALSE(store->previewFolio().valido);
  InvoiceDraft d = makeDraft("00020", 'C', {{"01010101", "1", "100"}});
  EXPECT_EQ(saveError(*store, d).description(), kSinFoliosGrabar);
  EXPECT_EQ(folFactura(), "999999");
  EXPECT_EQ(count("Facturas"), 0u);
}

TEST_F(InvoiceSaveTest, ChecksRefuseBeforeAnythingIsWritten) {
  struct Case {
    const char* name;
    std::function<void(InvoiceDraft&)> change;
    const char* message;
  };
  // Each case spoils an otherwise valid draft in one way, and each must fail with its own message.
  const std::vector<Case> cases = {
      {"no lines", [](InvoiceDraft& d) { d.doc.aPartidas.clear(); }, kSinPartidas},
      {"only lines of quantity 0",
       [](InvoiceDraft& d) {
         // Lines that are present but all have quantity 0 are refused like no lines at all.
         for (auto& l : d.doc.aPartidas) l.cantidad = Decimal(0);
       },
       kSinPartidas},
      {"discount without its reason", [](InvoiceDraft& d) { d.doc.nDescuento2 = dec("5"); },
       kSinMotivoDescuento},
      {"a query page", [](InvoiceDraft& d) { d.mode = InvoiceMode::Consulta; },
       "La factura está abierta sólo para consulta."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InvoiceDraft d = makeDraft("00020", 'C', {{"01010101", "1", "100"}});
    c.change(d);
    EXPECT_EQ(saveError(*store, d).description(), c.message);
  }
  // After every refusal, Params still holds 000041 and none of the three tables has a row, so the
  // checks ran before any write.
  EXPECT_EQ(folFactura(), "000041");
  EXPECT_EQ(count("Facturas") + count("CFDDocs") + count("CajaPago"), 0u);
  // With its reason the discount saves.
  InvoiceDraft d = makeDraft("00020", 'C', {{"01010101", "1", "100"}});
  d.doc.nDescuento2 = dec("5");
  d.motivoDesc = "Pronto pago";
  // This is the first folio taken, so it is 000042: the refused saves used none.
  EXPECT_EQ(store->save(d).folio, "000042");
}

// A credit invoice to a customer with credit, a credit invoice in dollars, a cash invoice to the
// walk-in customer and a credit invoice to a customer without credit, read back with dbfread.
TEST_F(InvoiceSaveTest, SavedRowsReadBackAsExpected) {
  // The lines come to 2 × 100 + 1 × 50 = 250, with IVA 40, which gives 290. The 2.50 retention is
  // subtracted and the 5 transfer added, giving 292.5. The zero-quantity line is not stored, but
  // the line after it keeps its number 00003.
  InvoiceDraft credit = makeDraft("00010", 'R',
                                  {{"01010101", "2", "100", "Consulta"},
                                   {"43211500", "0", "999", "Sin cantidad"},
                                   {"43211501", "1", "50", "Cable"}});
  credit.doc.aRetenciones = {{"Cedular", dec("1"), dec("2.50")}};
  credit.doc.aTraslados = {{"Hospedaje", dec("2"), dec("5")}};
  credit.doc.CalculaTotal();
  credit.pago.monto = credit.doc.totals.total;
  store->save(credit);

  // In dollars the total is 10 + 1.60 = 11.60. The customer balance adds 11.60 × 17.5 = 203, and
  // 292.50 + 203 = 495.5.
  InvoiceDraft usd = makeDraft("00010", 'R', {{"01010101", "1", "10"}});
  usd.moneda = "Dólares";
  usd.tipoCambio = dec("17.5");
  store->save(usd);

  // With this setting, customer "00001" is the walk-in customer: its name goes to a Mostrado row,
  // and its cash invoice leaves a header saldo of 0.
  foundation::ZSETAPPDATA("CONFIG_ClaveMostrador", "1");
  InvoiceDraft walkIn = makeDraft("00001", 'C', {{"01010101", "1", "100"}});
  walkIn.nombreMostrador = "JUAN PÉREZ";
  // The payment has a transfer concept, a reference, and 116 both paid and received: 100 plus 16 %
  // IVA.
  walkIn.pago = {"03 Transferencia electrónica de fondos", "1234", dec("116"), dec("116"), {}};
  store->save(walkIn);

  // The condition is 'R', but a customer without credit gets no CxCDocs or CuenxCob row and a
  // balance of 0, while the header still shows saldo=116.
  InvoiceDraft noCredit = makeDraft("00020", 'R', {{"01010101", "1", "100"}});
  store->save(noCredit);

  const std::string expected =
      "Facturas A-000042 00010 R A Pesos total=292.5 saldo=292.5 caja=292.5\n"
      "Facturas A-000043 00010 R A Dólares total=11.6 saldo=11.6 caja=11.6\n"
      "Facturas A-000044 00001 C A Pesos total=116 saldo=0 caja=116\n"
      "Facturas A-000045 00020 R A Pesos total=116 saldo=116 caja=116\n"
      "FactPar A-000042 00001 01010101 H87 2 x 100 iva=16 Consulta\n"
      "FactPar A-000042 00003 43211501 H87 1 x 50 iva=16 Cable\n"
      "FactPar A-000043 00001 01010101 H87 1 x 10 iva=16 Servicio\n"
      "FactPar A-000044 00001 01010101 H87 1 x 100 iva=16 Servicio\n"
      "FactPar A-000045 00001 01010101 H87 1 x 100 iva=16 Servicio\n"
      "CajaPago f A-000042 01 Efectivo autoriza=Efectivo monto=292.5 total=292.5\n"
      "CajaPago f A-000043 01 Efectivo autoriza=Efectivo monto=11.6 total=11.6\n"
      "CajaPago f A-000044 03 Transferencia electrónica de fondos autoriza=Transferencia electrónica de "
      "fondos monto=116 total=116\n"
      "CajaPago f A-000045 01 Efectivo autoriza=Efectivo monto=116 total=116\n"
      "CxCDocs f A-000042 00010 P monto=292.5 saldo=292.5\n"
      "CxCDocs f A-000043 00010 D monto=11.6 saldo=11.6\n"
      "CuenxCob f A-000042 00010 01 C monto=292.5 saldo=292.5\n"
      "CuenxCob f A-000043 00010 01 C monto=11.6 saldo=11.6\n"
      "Clientes 00001 saldo=0\n"
      // 292.50 + 11.60 x 17.5
      "Clientes 00010 saldo=495.5\n"
      "Clientes 00020 saldo=0\n"
      "CFDRtLoc A-000042 R Cedular 1 2.5\n"
      "CFDRtLoc A-000042 T Hospedaje 2 5\n"
      "Mostrado F A-000044 JUAN PÉREZ\n";
  // The whole dump is compared, so any extra row in any table read by the script also fails the
  // test.
  EXPECT_EQ(dump(), expected);
  expectWhole(42);
  EXPECT_EQ(invariantsAfterReopen(), "");
}

// An electronic invoice is never stored without a voucher type: a draft that names none takes its
// sub-kind's, so the transport sub-kind is a "T" and is stamped as one.
TEST_F(InvoiceSaveTest, ADraftWithoutAVoucherTypeTakesItsSubkinds) {
  // Under CFDI 4.0 the transport sub-kind "C" maps to voucher type "T". Outside CFDI 3.3/4.0 it
  // stays "I", as the sub-kind tests show.
  foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
  for (const char* letra : {"F", "C"}) {
    InvoiceDraft d = makeDraft("00010", 'C', {{"01010101", "1", "100"}});
    d.cDoctoCFD = letra;
    // Clearing the voucher type makes the save derive it from cDoctoCFD.
    d.cfdi.cComprobante.reset();
    const SavedInvoice saved = store->save(d);
    auto cfd = data::ZDBUSE("CFDDocs", true, source);
    // Both rounds add CFDDocs rows, so the scan stops at the row whose folio is the one this round
    // saved.
    for (cfd->GoTop(); !cfd->Eof() && data::textField(*cfd, "FOLIO") != saved.folio;) cfd->Skip();
    ASSERT_FALSE(cfd->Eof()) << letra;
    EXPECT_EQ(data::textField(*cfd, "COMPROBANT"), std::string(letra) == "C" ? "T" : "I") << letra;
  }
}

// The header keeps the amounts as the voucher states them: IVA to the centavo, subtotal + IVA = total.
TEST_F(InvoiceSaveTest, TheHeaderStoresItsIvaRoundedAsTheVoucherStatesIt) {
  // Four-decimal prices (3 × 33.3333 = 99.9999, 7 × 12.3457 = 86.4199) give an IVA with more than
  // two decimals before rounding, which lets the test see whether the header rounds it.
  InvoiceDraft d = makeDraft("00010", 'R', {{"01010101", "3", "33.3333"}, {"01010101", "7", "12.3457"}});
  store->save(d);
  auto f = open("Facturas");
  // This is the only invoice saved here, so the last record is its header.
  f->GoBottom();
  const core::Decimal iva = data::numberField(*f, "IVA");
  EXPECT_EQ(iva, iva.round(2)) << iva.toString();
  EXPECT_EQ(iva, d.doc.totals.iva);
  EXPECT_EQ(data::numberField(*f, "SUBTOTAL") + iva, data::numberField(*f, "TOTAL"));
}

// A step that fails rolls back every row of the save, the customer's balance and the folio, and
// reports the step's context.
TEST_F(InvoiceSaveTest, AFailingStepRollsEverythingBackAndGivesTheFolioBack) {
  struct Case {
    const char* name;
    std::function<void(InvoiceDraft&)> spoil;
    const char* context;
  };
  // A 15-digit amount that each case puts into a single step's field, so that step's write fails.
  const Decimal tooWide = dec("123456789012345");
  // Each case must fail with the operation naming the spoiled step.
  const std::vector<Case> cases = {
      {"header cost", [&](InvoiceDraft& d) { d.doc.nSubtCosto = tooWide; },
       "Error en Grabación de Encabezado de Factura"},
      {"cash amount", [&](InvoiceDraft& d) { d.pago.monto = tooWide; },
       "Error en Grabación de Pago en Caja de Factura"},
      {"a line's tax row",
       [&](InvoiceDraft& d) { d.doc.aPartidas.back().impuestos.entries().front().base = tooWide; },
       "Error en Grabación de Partidas de Factura"},
      {"a document tax row", [&](InvoiceDraft& d) { d.doc.aImpuestos.entries().front().base = tooWide; },
       "Error en Grabación de Impuestos de Factura"},
      {"a local tax",
       [&](InvoiceDraft& d) {
         d.doc.aTraslados = {{"Hospedaje", dec("2"), tooWide}};
       },
       "Error en Grabación de Impuestos Locales de Factura"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    InvoiceDraft d = makeDraft("00010", 'R', {{"01010101", "1", "100"}, {"01010101", "2", "10"}});
    c.spoil(d);
    const core::Error e = saveError(*store, d);
    EXPECT_EQ(e.operation(), c.context) << e.description();
    EXPECT_FALSE(e.description().empty());
    // On rollback, the draft loses the folio and the date the save had given it.
    EXPECT_TRUE(d.folio.empty());
    EXPECT_TRUE(d.fecha.isEmpty());
  }
  // After five failed saves, Params still holds 000041, no table has a row, and customer 00010's
  // balance is 0. The "CxC" prefix covers every table whose name starts with it.
  EXPECT_EQ(folFactura(), "000041");
  EXPECT_EQ(dump("Facturas") + dump("FactPar") + dump("CajaPago") + dump("CxC") + dump("CuenxCob"), "");
  EXPECT_EQ(count("CFDDocs") + count("ImpParts") + count("ImpDoctos") + count("CFDRtLoc"), 0u);
  EXPECT_EQ(dump("Clientes 00010"), "Clientes 00010 saldo=0\n");
  // The folio comes back: the next save takes it.
  InvoiceDraft d = makeDraft("00010", 'R', {{"01010101", "1", "100"}});
  // The next save takes 000042, so none of the failed saves kept a folio.
  EXPECT_EQ(store->save(d).folio, "000042");
  expectWhole(42);
}

// A held Params lock makes the save wait; the wait is bounded and the observer can cancel it.
TEST_F(InvoiceSaveTest, AWaitForTheFolioLockCanBeCancelled) {
  // A second data source locks the whole Params file, as another station holding the folio would.
  auto other = std::make_shared<data::TDataSource>(dir.path());
  auto params = data::ZDBUSE("Params", true, other);
  ASSERT_TRUE(params->FilLock());
  int waits = 0;
  // Each wait event that is not done is counted. Returning false lets the save give up, and it
  // fails with the folio operation.
  source->setLockWaitObserver([&](const data::LockWaitEvent& e) {
    if (!e.done) ++waits;
    return false;
  });
  InvoiceDraft d = makeDraft("00020", 'C', {{"01010101", "1", "100"}});
  EXPECT_EQ(saveError(*store, d).operation(), "Error al Generar Folio de Factura");
  EXPECT_GT(waits, 0);
  // The observer is removed and the lock released before the retry. The same draft then saves as
  // 000042, since the cancelled attempt took no folio.
  source->setLockWaitObserver({});
  params->FilUnlock();
  EXPECT_EQ(count("Facturas"), 0u);
  EXPECT_EQ(store->save(d).folio, "000042");
}

// An edit rewrites the stored rows by key in one transaction: no receivable, no new folio.
TEST_F(InvoiceSaveTest, AnEditRewritesTheStoredRowsByKey) {
  // The lines come to 100 + 30 + 5 = 135, with IVA 21.60, which gives 156.60. The 1.35 retention
  // is subtracted and the 2.70 transfer added, giving 157.95.
  InvoiceDraft d =
      makeDraft("00010", 'R', {{"01010101", "1", "100"}, {"43211501", "3", "10"}, {"43211502", "1", "5"}});
  d.doc.aRetenciones = {{"Cedular", dec("1"), dec("1.35")}};
  d.doc.aTraslados = {{"Hospedaje", dec("2"), dec("2.70")}};
  d.doc.CalculaTotal();
  store->save(d);
  // A second invoice whose rows must come through the edit unchanged.
  InvoiceDraft other = makeDraft("00020", 'C', {{"01010101", "7", "1"}});
  store->save(other);
  const std::string otherRows = dump("FactPar A-000043") + dump("CajaPago f A-000043");

  // Loading in Edicion mode gives a draft that keeps its folio, so the save rewrites invoice
  // 000042 instead of taking a new folio.
  InvoiceDraft e = store->load("A", "000042", InvoiceMode::Edicion);
  ASSERT_EQ(e.doc.aPartidas.size(), 3u);
  // Dropping the middle line and setting the last to 4 × 5 gives 120, with IVA 19.20, which gives
  // 139.20. After -1.35 and +2.70 the total is 140.55.
  e.doc.aPartidas.erase(e.doc.aPartidas.begin() + 1);
  e.doc.aPartidas.back().cantidad = dec("4");
  e.doc.CalculaTotal();
  e.pago.monto = e.doc.totals.total;
  store->save(e);

  // The folio counter stays at 000043, the second invoice's folio: the edit drew none.
  EXPECT_EQ(folFactura(), "000043");
  // The remaining lines are stored under numbers 00001 and 00002.
  EXPECT_EQ(dump("FactPar A-000042"),
            "FactPar A-000042 00001 01010101 H87 1 x 100 iva=16 Servicio\n"
            "FactPar A-000042 00002 43211502 H87 4 x 5 iva=16 Servicio\n");
  EXPECT_EQ(dump("CFDRtLoc"), "CFDRtLoc A-000042 R Cedular 1 1.35\nCFDRtLoc A-000042 T Hospedaje 2 2.7\n");
  EXPECT_EQ(dump("CajaPago f A-000042"),
            "CajaPago f A-000042 01 Efectivo autoriza=Efectivo monto=140.55 total=140.55\n");
  // The header total becomes 140.55, while its saldo and the CxCDocs row keep 157.95: the edit
  // rewrites no receivable.
  EXPECT_EQ(dump("Facturas A-000042"),
            "Facturas A-000042 00010 R A Pesos total=140.55 saldo=157.95 caja=140.55\n");
  EXPECT_EQ(dump("CxCDocs"), "CxCDocs f A-000042 00010 P monto=157.95 saldo=157.95\n");
  EXPECT_EQ(dump("FactPar A-000043") + dump("CajaPago f A-000043"), otherRows);
  // There are still two invoices, so the edit replaced rows rather than adding an invoice.
  EXPECT_EQ(count("Facturas"), 2u);
  expectWhole(42);
}

// A cancelled invoice is not made active again by an edit, nor is a stamped one rewritten, nor one
// whose sealed voucher waits for the next print (the provider may have stamped it).
TEST_F(InvoiceSaveTest, CancelledStampedAndPendingInvoicesAreNotRewritten) {
  // Each case puts one value into the stored header. The sealed case also marks the CFDDocs row as
  // a CFDI and writes an unstamped voucher file.
  struct Case {
    const char* field;
    const char* value;
    const char* message;
    bool sealed = false;  // its sealed voucher kept for the next print
  };
  const std::vector<Case> cases = {
      {"STATUS", "C", "La factura A-000042 no está activa; no se puede modificar."},
      {"FOLFISCAL", "5FB2822E-396D-4725-8521-CDC4BDD20CCF",
       "La factura A-000042 ya está timbrada; no se puede modificar."},
      {"STATUS", "A",
       "La factura A-000042 tiene su timbrado pendiente con el PAC; no se puede modificar. Imprímala primero "
       "para concluir su timbrado.",
       true},
  };
  // A cash invoice to customer 00020, which takes folio 000042.
  InvoiceDraft d = makeDraft("00020", 'C', {{"01010101", "1", "100"}});
  store->save(d);
  // The setting ends in a slash and the folder is created, so the sealed case's file lands in the
  // directory the setting names.
  foundation::ZSETAPPDATA("DIR_XML", (dir.path() / "XML").string() + "/");
  std::filesystem::create_directories(dir.path() / "XML");
  const std::string stored = dump("FactPar") + dump("Facturas");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    // The draft is loaded before the row is altered, so the refusal has to come from the save
    // itself.
    InvoiceDraft e = store->load("A", "000042", InvoiceMode::Edicion);
    auto f = open("Facturas");
    f->Goto(1);
    ASSERT_TRUE(f->Edit());
    // STATUS and FOLFISCAL are reset each round, so only the case's own field differs from an
    // active, unstamped invoice.
    f->FieldPut("STATUS", "A");
    f->FieldPut("FOLFISCAL", "");
    f->FieldPut(c.field, c.value);
    ASSERT_TRUE(f->Update(true));
    if (c.sealed) {
      auto cfd = open("CFDDocs");
      cfd->Goto(1);
      ASSERT_TRUE(cfd->Edit());
      cfd->FieldPut("CFDTIPO", "2");  // a CFDI's row, as electronic invoicing writes it
      cfd->FieldPut("COMPROBANT", "I");
      ASSERT_TRUE(cfd->Update(true));
      InvoiceDocument doc(source);
      ASSERT_TRUE(doc.seek("A", "000042"));
      // The file is named by ARCHIVOCFD with the unstamped pattern, for the invoice that
      // InvoiceDocument has just found.
      noravik::testing::writeFile(
          dir.path() / "XML" / (cfdi_services::ARCHIVOCFD(doc, cfdi_services::kPatronSinTimbre) + ".XML"),
          "<cfdi:Comprobante/>");
    }
    e.doc.aPartidas.front().cantidad = dec("9");
    e.doc.CalculaTotal();
    const core::Error err = saveError(*store, e);
    EXPECT_EQ(err.description(), c.message);
    EXPECT_EQ(err.operation(), "Error en Grabación de Encabezado de Factura");
  }
  // All three refusals left the stored line at quantity 1.
  EXPECT_EQ(dump("FactPar"), "FactPar A-000042 00001 01010101 H87 1 x 100 iva=16 Servicio\n");
}

TEST_F(InvoiceSaveTest, AStoredInvoiceOpensAsItWasSavedAndCopiesWithoutItsIdentity) {
  foundation::ZSETAPPDATA("CONFIG_ClaveMostrador", "1");
  InvoiceDraft d =
      makeDraft("00001", 'C', {{"01010101", "2", "100", "Consulta"}, {"43211501", "1", "50", "Cable"}});
  d.nombreMostrador = "ANA LÓPEZ";
  d.comentario = "Entregar en almacén";
  d.impComenta = true;
  d.cfdi.folFisRel = "5FB2822E-396D-4725-8521-CDC4BDD20CCF";
  d.cfdi.tipoRelacion = "04: Sustitución de los CFDI previos";
  d.doc.aTraslados = {{"Hospedaje", dec("2"), dec("5")}};
  d.ine = complements::IneDatos{"Ordinario", "Ejecutivo Nacional", "123456", "", "", ""};
  d.leyendas = std::vector<complements::Leyenda>{{"Leyenda uno", "Norma", ""}};
  d.doc.CalculaTotal();
  d.pago.monto = d.doc.totals.total;
  store->save(d);

  // A Consulta load must return the saved header, payment, lines, local tax, INE, legend and
  // relation.
  const InvoiceDraft q = store->load("A", "000042", InvoiceMode::Consulta);
  EXPECT_EQ(q.mode, InvoiceMode::Consulta);
  EXPECT_EQ(q.folio, "000042");
  EXPECT_EQ(q.status, "A");
  EXPECT_EQ(q.fecha, core::Date(2026, 6, 15));
  EXPECT_EQ(q.nombreMostrador, "ANA LÓPEZ");
  EXPECT_EQ(q.comentario, "Entregar en almacén");
  EXPECT_TRUE(q.impComenta);
  EXPECT_EQ(q.pago.concepto, "01 Efectivo");
  EXPECT_EQ(q.pago.monto, d.doc.totals.total);
  ASSERT_EQ(q.doc.aPartidas.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(q.doc.aPartidas[i].codigo, d.doc.aPartidas[i].codigo);
    EXPECT_EQ(q.doc.aPartidas[i].cantidad, d.doc.aPartidas[i].cantidad);
    EXPECT_EQ(q.doc.aPartidas[i].precio, d.doc.aPartidas[i].precio);
    EXPECT_EQ(q.doc.aPartidas[i].descripcion, d.doc.aPartidas[i].descripcion);
    EXPECT_EQ(q.doc.aPartidas[i].impuestos.size(), d.doc.aPartidas[i].impuestos.size());
  }
  EXPECT_EQ(q.doc.totals.total, d.doc.totals.total);
  ASSERT_EQ(q.doc.aTraslados.size(), 1u);
  EXPECT_EQ(q.doc.aTraslados[0].name, "Hospedaje");
  ASSERT_TRUE(q.ine.has_value());
  EXPECT_EQ(q.ine->idContable, "123456");
  ASSERT_TRUE(q.leyendas.has_value());
  EXPECT_EQ(q.leyendas->size(), 1u);
  EXPECT_EQ(q.cfdi.folFisRel.value_or(""), "5FB2822E-396D-4725-8521-CDC4BDD20CCF");
  // The relation type comes back as its code "04" only, without the label the draft was saved
  // with.
  EXPECT_EQ(q.cfdi.tipoRelacion.value_or(""), "04");

  // A copy keeps the lines but has no folio, status or related UUID, so saving it takes the next
  // folio, 000043.
  InvoiceDraft c = store->load("A", "000042", InvoiceMode::Copia);
  EXPECT_EQ(c.mode, InvoiceMode::Copia);
  EXPECT_TRUE(c.folio.empty());
  EXPECT_FALSE(c.cfdi.folFisRel.has_value());
  EXPECT_TRUE(c.status.empty());
  EXPECT_EQ(c.doc.aPartidas.size(), 2u);
  // The copy saves as a new invoice.
  EXPECT_EQ(store->save(c).folio, "000043");
  EXPECT_EQ(dump("FactPar A-000043"),
            "FactPar A-000043 00001 01010101 H87 2 x 100 iva=16 Consulta\n"
            "FactPar A-000043 00002 43211501 H87 1 x 50 iva=16 Cable\n");

  // Loading a folio that does not exist must throw; if it does not, ADD_FAILURE marks the test as
  // failed.
  try {
    store->load("A", "000099", InvoiceMode::Consulta);
    ADD_FAILURE() << "no error";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.description(), "No existe la factura A-000099.");
  }
}

}  // namespace
}  // namespace noravik::invoices::testing
