/*
 * Tests saving credit notes and what the save leaves behind. Each test builds drafts with the
 * fixture's draftFor over invoices from stampedInvoice, saves them through the shared
 * CreditNoteStore and reads the result back outside the program: through the Python dump and
 * check, and through the fixture's invariants. Refusals are compared as text through saveError, so
 * a refused save shows up as the expected message rather than as an exception. The later tests
 * cover stale ceilings rechecked at save time, which UUIDs a note may substitute, the customer RFC
 * check when a note is picked, and the single mail sent on a note's first print.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "credit_note_fixture.h"
#include "credit_notes/credit_note_print.h"
#include "documents/document_substitute.h"
#include "foundation/text/numbers.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "register_printer.h"

namespace noravik::credit_notes::testing {
namespace {

using core::Decimal;
using invoices::testing::makeDraft;

// Returns empty when the save succeeds. On a core::Error it returns the description, or the
// operation when the description is empty. Any other exception passes through to the test.
std::string saveError(CreditNoteStore& store, CreditNoteDraft& d) {
  try {
    store.save(d);
  } catch (const core::Error& e) {
    return e.description().empty() ? e.operation() : e.description();
  }
  return {};
}

// Every kind of note on every kind of invoice, read back apart from the program: the note, its CFDI
// and cash rows, its lines with their tax rows, its document taxes, the invoice and the movement.
TEST_F(CreditNoteTest, EachNoteWritesItsRowsAndMovesTheInvoiceAndTheReceivable) {
  // Each draft is a function, so its invoice is stamped only when the loop reaches that case.
  // Invoice folios therefore follow case order: the first case gets A-000042, the second A-000043,
  // and so on.
  struct Case {
    const char* name;
    std::function<CreditNoteDraft()> draft;
    // Each row is matched as a whole dump line, including its trailing newline, so a prefix of a
    // longer line does not count.
    std::vector<std::string> rows;  // lines the dump must hold
    // Customer 00010's balance after the case. Case 1 gives 580 − 232 = 348. Case 2 adds its
    // invoice (100 + 15) × 1.16 = 133.40 and takes off the note's 13.34, giving 468.06. Cases on
    // other customers, or cases that credit a whole invoice, leave it unchanged.
    const char* cliente;            // the customer's balance afterwards
  };
  const std::vector<Case> cases = {
      {"2 of 5 units returned, credit",
       [&] {
         CreditNoteDraft d = draftFor(stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}})),
                                      NoteKind::Devolucion);
         EXPECT_EQ(d.model.setCantidad(0, dec("2")), "");
         return d;
       },
       {"NotaCred D 0 A cli=00010 MXN tc=1 docto=A-000042 fR costo=0 subtotal=200 ivatasa=0.16 iva=32 "
        "total=232 cfd=2EN apl=232/232/mov canc=:",
        "CFDDocs MXN PUE G02 rel=01:6F0C1C3A-0000-4000-8000-000000000042",
        "CajaPago 01 monto=232 total=232 A",
        "NCredPar 00001 01010101 H87 2 x 100 iva=16 costo=0 Servicio [T002@0.16:200=32]",
        "ImpDoctos T002@0.16:200=32", "Facturas nc=A000001 ncred=0/200/32/232 util=300 saldo=348",
        "CuenxCob 52 A monto=232 saldo=348 ref="},
       "348"},
      {"10 % off, credit",
       [&] {
         CreditNoteDraft d = draftFor(
             stampedInvoice(makeDraft("00010", 'R', {{"01010101", "1", "100"}, {"43211501", "2", "7.5"}})),
             NoteKind::Porcentaje);
         EXPECT_EQ(d.model.setPorcentaje(dec("10")), "");
         return d;
       },
       {"NotaCred C 10 A cli=00010 MXN tc=1 docto=A-000043 fR costo=0 subtotal=11.5 ivatasa=0.16 iva=1.84 "
        "total=13.34 cfd=2EN apl=13.34/13.34/mov canc=:",
        "NCredPar 00001 84111506 ACT 1 x 11.5 iva=16 costo=0 NOTA CREDITO [T002@0.16:11.5=1.84]",
        "Facturas nc=A000002 ncred=0/11.5/1.84/13.34 util=103.5 saldo=120.06",
        "CuenxCob 11 A monto=13.34 saldo=120.06 ref=   10.00"},
       "468.06"},
      {"an amount off a cash sale to the walk-in customer",
       [&] {
         invoices::InvoiceDraft inv = makeDraft("00001", 'C', {{"01010101", "3", "9.99"}});
         inv.nombreMostrador = "JUAN PEREZ";
         CreditNoteDraft d = draftFor(stampedInvoice(inv), NoteKind::Monto);
         d.nombreMostrador = "JUAN PEREZ";
         // 30 is refused because the invoice subtotal is 3 × 9.99 = 29.97.
         EXPECT_EQ(d.model.setMonto(dec("30")), kMontoMaximo) << "above the subtotal of 29.97";
         EXPECT_EQ(d.model.setMonto(dec("10")), "");
         return d;
       },
       {"NotaCred M 0 A cli=00001 MXN tc=1 docto=A-000044 fC costo=0 subtotal=10 ivatasa=0.16 iva=1.6 "
        "total=11.6 cfd=2EN apl=0/0/- canc=:",
        "Facturas nc=A000003 ncred=0/10/1.6/11.6 util=19.97 saldo=0"},
       "468.06"},
      {"a return in dollars weighs on the customer in pesos",
       [&] {
         invoices::InvoiceDraft inv = makeDraft("00010", 'R', {{"01010101", "1", "100"}});
         inv.moneda = "Dolares";
         inv.tipoCambio = dec("17.5");
         // No quantity is set, so the note returns the line's whole quantity, 1 × 100. The
         // expected 2030 in this case's dump row is 116 × 17.5.
         return draftFor(stampedInvoice(inv), NoteKind::Devolucion);
       },
       {"NotaCred D 0 A cli=00010 USD tc=17.5 docto=A-000045 fR costo=0 subtotal=100 ivatasa=0.16 iva=16 "
        "total=116 cfd=2EN apl=116/2030/mov canc=:",
        "Facturas nc=A000004 ncred=0/100/16/116 util=0 saldo=0", "CuenxCob 52 A monto=116 saldo=0 ref="},
       "468.06"},
      {"an invoice paid with advances is discounted by percentage, related as an advance",
       [&] {
         invoices::InvoiceDraft inv = makeDraft("00010", 'R', {{"01010101", "1", "100"}});
         inv.pago.concepto = "30 Aplicación de anticipos";
         CreditNoteDraft d = draftFor(stampedInvoice(inv), NoteKind::Devolucion);
         // Because the invoice was paid with advances, a draft asked for as a return comes back as
         // a percentage note.
         EXPECT_EQ(d.model.kind(), NoteKind::Porcentaje);
         EXPECT_EQ(d.model.setPorcentaje(dec("50")), "");
         return d;
       },
       {"CFDDocs MXN PUE S01 rel=07:6F0C1C3A-0000-4000-8000-000000000046", "CajaPago 30 monto=58 total=58 A",
        "NCredPar 00001 84111506 ACT 1 x 50 iva=16 costo=0 Anticipo del Bien o Servicio [T002@0.16:50=8]",
        "CuenxCob 11 A monto=58 saldo=58 ref=   50.00"},
       "526.06"},
      {"a return after a 10 % note starts from the lowered prices",
       [&] {
         // Reuses case 2's invoice A-000043. That invoice is already lowered by 10 %, so its 7.5
         // price becomes 6.75, and its credited subtotal grows from 11.5 to 11.5 + 6.75 = 18.25.
         CreditNoteDraft d = draftFor("000043", NoteKind::Devolucion);
         EXPECT_EQ(d.model.lines().size(), 2u);
         // Zeroing the first line leaves only the second line credited.
         d.model.lines()[0].cantidad = Decimal();
         EXPECT_EQ(d.model.setCantidad(1, dec("1")), "");
         return d;
       },
       {"NotaCred D 0 A cli=00010 MXN tc=1 docto=A-000043 fR costo=0 subtotal=6.75 ivatasa=0.16 iva=1.08 "
        "total=7.83 cfd=2EN apl=7.83/7.83/mov canc=:",
        "NCredPar 00002 43211501 H87 1 x 6.75 iva=16 costo=0 Servicio [T002@0.16:6.75=1.08]",
        "Facturas nc=A000006 ncred=0/18.25/2.92/21.17 util=96.75 saldo=112.23"},
       "518.23"},
      {"a note paid in one go never carries the form left to be defined: a condonation",
       [&] {
         invoices::InvoiceDraft inv = makeDraft("00010", 'R', {{"01010101", "1", "100"}});
         inv.pago.concepto = "99 Por definir";
         CreditNoteDraft d = draftFor(stampedInvoice(inv), NoteKind::Devolucion);
         // The draft asks for payment form 99, but the expected cash row records form 15.
         d.formaPago = "99";
         return d;
       },
       {"CFDDocs MXN PUE G02 rel=01:6F0C1C3A-0000-4000-8000-000000000047",
        "CajaPago 15 monto=116 total=116 A"},
       "518.23"},
  };
  // Note folios count from 1, independently of the invoice folios that started at 42, and are
  // padded to six digits ("000001").
  int folio = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreditNoteDraft d = c.draft();
    const SavedNote saved = notes->save(d);
    EXPECT_EQ(saved.folio, foundation::ZFILLZERO(++folio, 6));
    const std::string rows = dump(saved.folio);
    for (const std::string& row : c.rows)
      EXPECT_NE(rows.find(row + "\n"), std::string::npos) << row << "\n" << rows;
    EXPECT_EQ(customerSaldo("00010"), dec(c.cliente));
  }
  EXPECT_EQ(invariants(), "");
  // Checks the results against the Python side's reading of the same files.
  expectPythonAgrees();
  // Checks every note from folio 1 onward, not only the last one.
  expectNotesWhole(1);
}

// Two pages credit the same invoice from what each read before either saved: the second is
// refused by what the first left, read again under the invoice's lock, and uses no folio.
TEST_F(CreditNoteTest, CeilingsAreReadAgainUnderTheLock) {
  // One invoice of 5 × 100 plus 16 % tax, so 580 in all. Draft a returns 3 units and leaves 2.
  // Draft b was drafted before a saved and also returns 3, so it must be refused at save time, as
  // must c's 400 against the 200 left.
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}}));
  CreditNoteDraft a = draftFor(folio, NoteKind::Devolucion);
  CreditNoteDraft b = draftFor(folio, NoteKind::Devolucion);
  CreditNoteDraft c = draftFor(folio, NoteKind::Monto);
  EXPECT_EQ(a.model.setCantidad(0, dec("3")), "");
  EXPECT_EQ(b.model.setCantidad(0, dec("3")), "");
  EXPECT_EQ(c.model.setMonto(dec("400")), "");
  notes->save(a);
  // Draft b is refused from the invoice as it stands after a was saved, not from what b read when
  // it was drafted.
  EXPECT_EQ(saveError(*notes, b), "La Cantidad del Artículo ha sido Sobrepasada.\r\nDisponibles: 2");
  EXPECT_EQ(saveError(*notes, c), kMontoMaximo) << "400 of the 200 left";
  EXPECT_TRUE(b.folio.empty());
  // The refusals advanced no folio, so the next note is still 000002.
  EXPECT_EQ(notes->previewFolio().second, "000002");

  // What is left can still be credited, and no more: the balance is 232.
  CreditNoteDraft e = draftFor(folio, NoteKind::Devolucion);
  EXPECT_EQ(e.model.lines().front().topeCantidad, dec("2"));
  EXPECT_EQ(e.model.setCantidad(0, dec("3")),
            "La Cantidad del Artículo ha sido Sobrepasada.\r\nDisponibles: 2");
  CreditNoteDraft p = draftFor(folio, NoteKind::Porcentaje);
  // 40 % is the 200 still uncredited out of the 500 subtotal.
  EXPECT_EQ(p.model.invoice().maxPercentage(), dec("40"));
  EXPECT_EQ(p.model.setPorcentaje(dec("40.0001")), "Valor de Descuento no Permitido.\r\nmáximo 40.0000 %");
  EXPECT_EQ(p.model.setPorcentaje(dec("100")), "Valor de Descuento no Permitido.\r\nmáximo 40.0000 %");
  // e keeps its default quantity of 2, so this note credits the remaining 2 × 100 × 1.16 = 232 and
  // settles the invoice.
  notes->save(e);
  EXPECT_EQ(pickRefusal(notes->invoice("A", folio), true), kSaldado);
  EXPECT_EQ(invariants(), "");
  expectNotesWhole(1);
}

// A note may substitute (relation "04") only a stamped note of its own customer, in force (to be
// cancelled with motive "01" next) or already cancelled; any other UUID is refused and takes no folio.
TEST_F(CreditNoteTest, ANoteSubstitutesOnlyAStampedNoteOfItsCustomer) {
  // Saves a one-unit note on a fresh cash invoice for `cliente`. It then writes `uuid` into that
  // note's CFDDocs row, found through the "NCredito" order, so the note counts as stamped with
  // that UUID.
  const auto stampedNote = [&](const std::string& cliente, const std::string& uuid) {
    invoices::InvoiceDraft inv = makeDraft(cliente, 'C', {{"01010101", "5", "100"}});
    CreditNoteDraft d = draftFor(stampedInvoice(inv), NoteKind::Devolucion);
    EXPECT_EQ(d.model.setCantidad(0, dec("1")), "");
    const SavedNote saved = notes->save(d);
    auto c = open("CFDDocs");
    c->OrdSetFocus("NCredito", {}, false);
    EXPECT_TRUE(c->Seek(core::Value(padded(*c, "SERIE", saved.serie) + padded(*c, "FOLIO", saved.folio))));
    EXPECT_TRUE(c->Edit());
    c->FieldPut("FOLFISCAL", uuid);
    EXPECT_TRUE(c->Update(true));
    return saved;
  };
  const std::string enVigor = "0E5F0B25-D8F4-4D1A-9F63-6A1F4C1C3C11",
                    otroCliente = "5FB2822E-396D-4725-8521-CDC4BDD20CCF",
                    cancelada = "AD662D33-6934-459C-A128-BDF0393F0F44";
  stampedNote("00010", enVigor);
  stampedNote("00020", otroCliente);
  const SavedNote c = stampedNote("00010", cancelada);
  {
    auto n = open("NotaCred");
    n->OrdSetFocus("Folios", {}, false);
    ASSERT_TRUE(n->Seek(core::Value(padded(*n, "SERIE", c.serie) + padded(*n, "FOLIO", c.folio))));
    ASSERT_TRUE(n->Edit());
    n->FieldPut("STATUS", "C");
    ASSERT_TRUE(n->Update(true));
  }
  const std::string factura = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}}));
  struct Case {
    std::string sustituye, refused, related;
  };
  // An unknown UUID and another customer's note are refused. The cancelled note is accepted. The
  // note in force is given with a leading space and in lower case, and the stored relation still
  // shows the upper-case UUID.
  const Case cases[] = {{"6F0C1C3A-0000-4000-8000-999999999999", documents::kSustituidoInvalido, ""},
                        {otroCliente, documents::kSustituidoInvalido, ""},
                        {cancelada, "", cancelada},
                        {" " + core::asciiLower(enVigor), "", enVigor}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.sustituye);
    // Captures the next folio so a refusal can be shown to take none.
    const std::string antes = notes->previewFolio().second;
    CreditNoteDraft d = draftFor(factura, NoteKind::Devolucion);
    EXPECT_EQ(d.model.setCantidad(0, dec("1")), "");
    d.sustituye = k.sustituye;
    EXPECT_EQ(saveError(*notes, d), k.refused);
    if (!k.refused.empty()) {
      EXPECT_EQ(notes->previewFolio().second, antes) << "a refused note takes no folio";
      continue;
    }
    // A substitute is related with type "04" to the note it replaces.
    EXPECT_NE(dump(d.folio).find("CFDDocs MXN PUE G02 rel=04:" + k.related + "\n"), std::string::npos)
        << dump(d.folio);
  }
  EXPECT_EQ(invariants(), "");
}

// With electronic invoicing the credited invoice's customer needs an RFC of the SAT's anchored pattern
// (no comma, nothing around it); the walk-in customer passes without one.
TEST(CreditNotePick, TheCustomersRfcFollowsTheAnchoredPattern) {
  // Shown when electronic invoicing is on and the RFC is empty.
  const std::string vacio = "Dato R.F.C. No debe estar Vacío.\r\nCorrija y Reintente.";
  // Shown for a comma, any surrounding character or a trailing extra character.
  const std::string mal = "Dato R.F.C. Mal estructurado (XXXX999999XXX).\r\nCorrija y Reintente.";
  const struct {
    const char* rfc;
    bool mostrador;
    std::string refusal;
  } cases[] = {{"URE180429TM6", false, ""},   {"", false, vacio},
               {"URE,180429TM6", false, mal}, {"-URE180429TM6", false, mal},
               {"URE180429TM6X", false, mal}, {"", true, ""}};
  for (const auto& c : cases) {
    // Only the fields the RFC check reads are set. The second argument of pickRefusal turns
    // electronic invoicing on or off, and with it off no RFC is checked.
    CreditedInvoice f;
    f.status = "A";
    f.rfc = c.rfc;
    f.mostrador = c.mostrador;
    EXPECT_EQ(pickRefusal(f, true), c.refusal) << c.rfc;
    EXPECT_EQ(pickRefusal(f, false), "") << c.rfc;
  }
}

// The first print of a note mails it once, directly, through the notes' account to the customer's
// addresses with the note's variables; the addresses are recorded and the note marked mailed. A
// reprint mails nothing.
TEST_F(CreditNoteTest, TheFirstPrintMailsTheNoteOnce) {
  customerMails("00010", "compras@cliente.mx");
  CreditNoteDraft d =
      draftFor(stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}})), NoteKind::Devolucion);
  const SavedNote saved = notes->save(d);
  invoices::testing::PaperlessPrinter paper({dir.path() / "formatos", dir.path() / "drivers"});
  std::vector<messaging::DocumentMail> sent;
  CreditNotePrinter::Environment env;
  env.printer = &paper;
  // Records each mail and reports it sent, so the test sees exactly what the printer hands over.
  env.sendMail = [&](const messaging::DocumentMail& m) {
    sent.push_back(m);
    messaging::MailOutcome o;
    o.sent = true;
    return o;
  };
  env.usuario = "ANA";
  // Gives the printer a fixed working date.
  env.fechaTrabajo = [] { return core::Date(2026, 6, 15); };
  CreditNotePrinter printer(source, env);
  printer.settings.preview = false;
  printer.settings.electronica = false;  // printed without a stamp
  printer.settings.envioDirecto = true;
  printer.settings.pdf = false;  // no formats nor painting here: the paper print alone
  const CreditNotePrinter::Result first = printer.DocPrint("A", saved.folio);
  EXPECT_TRUE(first.printed) << first.error;
  EXPECT_TRUE(first.mailed) << first.error;
  // The same printer prints again, and the note is not mailed a second time.
  EXPECT_FALSE(printer.DocPrint("A", saved.folio).mailed) << "a reprint";
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].cMailTo, kNoteMailKind);
  EXPECT_EQ(sent[0].mail.to, std::vector<std::string>{"compras@cliente.mx"});
  EXPECT_EQ(sent[0].mail.variables.front().second.asText(), "NotaCrédito");
  // The mail is logged in CFDMail with the address it went to and the note's folio.
  auto mails = open("CFDMail");
  mails->GoTop();
  ASSERT_FALSE(mails->Eof());
  EXPECT_EQ(data::textField(*mails, "CORREO"), "compras@cliente.mx");
  EXPECT_EQ(data::textField(*mails, "FOLIO"), saved.folio);
  auto n = open("NotaCred");
  n->GoTop();
  // The note is marked both printed and mailed.
  EXPECT_TRUE(data::logicalField(*n, "IMPRESO"));
  EXPECT_TRUE(data::logicalField(*n, "CORREO"));
}

}  // namespace
}  // namespace noravik::credit_notes::testing
