// Cancelling credit notes saved by the note store: what each save applied is given back to the
// centavo, and the checks follow what the SAT (tests/fakes/sat_status_server.py) says of a stamped note.
#include "credit_notes/credit_note_cancel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "../fakes/sat_status_fake_server.h"
#include "credit_note_fixture.h"
#include "credit_notes/note_cut.h"
#include "data/row_fields.h"
#include "platform/core/temporary_file.h"

namespace noravik::credit_notes::testing {
namespace {

using core::Decimal;
using core::Value;
using invoices::testing::makeDraft;

// Extends CreditNoteTest. The user folder is pointed into the test directory, and the three dialog
// kinds are logged into mensajes with the prefixes "? ", "! " and "i ".
class CreditNoteCancelTest : public CreditNoteTest {
 protected:
  void SetUp() override {
    CreditNoteTest::SetUp();
    foundation::ZSETAPPDATA("DIR_Usuarios", (dir.path() / "Usuarios").string() + "/");
    // Each question takes the next queued answer, and answers yes once the queue is empty.
    ctx.dialogos.pregunta = [this](const std::string& text, const std::string& title) {
      mensajes.push_back("? " + title + ": " + text);
      if (respuestas.empty()) return true;
      const bool r = respuestas.front();
      respuestas.pop_front();
      return r;
    };
    ctx.dialogos.alto = [this](const std::string& text, const std::string&) {
      mensajes.push_back("! " + text);
    };
    ctx.dialogos.informa = [this](const std::string& text, const std::string&) {
      mensajes.push_back("i " + text);
    };
  }

  // The user CAJERO holds only the given rights and works on 2026-06-15. The motive prompt is
  // logged and returns razon. The request prompt is logged and returns nothing, so any path that
  // needs a cancellation request stops there. A SAT client is built only when a fake SAT server
  // has been started.
  documents::CancelServices services(std::vector<int> derechos = {kDerechoCancelarNotas},
                                    bool general = false) {
    documents::CancelServices s;
    s.source = source;
    s.user.nombre = "CAJERO";
    s.user.general = general;
    // The rights are captured by copy, so the check still works after services() has returned.
    s.user.derecho = [derechos](int right) {
      return std::find(derechos.begin(), derechos.end(), right) != derechos.end();
    };
    s.workingDate = core::Date(2026, 6, 15);
    s.cfdi = &ctx;
    s.motivo = [this](const std::string& titulo) -> std::optional<std::string> {
      mensajes.push_back("motivo " + titulo);
      return razon;
    };
    s.solicitud = [this](cfdi_services::CfdiSource&,
                         const std::string& rfc) -> std::optional<cfdi_services::PeticionCancelacion> {
      mensajes.push_back("solicitud " + rfc);
      return std::nullopt;
    };
    if (sat)
      s.sat = [this] {
        cfdi_services::DatosPAC d;
        d.id = cfdi_services::kSATWS;
        d.url = sat->url("http", "/ConsultaCFDIService.svc");
        return std::make_unique<cfdi_services::WS_SAT>(d);
      };
    return s;
  }

  // The balances a note moves and a cancellation must give back.
  std::string balances(const std::string& folio) {
    auto f = open("Facturas");
    f->OrdSetFocus("Folios", {}, false);
    EXPECT_TRUE(f->Seek(Value(ledger->serieKey("A") + ledger->folioKey(folio))));
    const auto doc = ledger->document("A", folio);
    return "saldo=" + data::numberField(*f, "SALDO").toString() + " nc=" + data::textField(*f, "NOTACREDIT") +
           " ncred=" + data::numberField(*f, "NCRED_COST").toString() + "/" +
           data::numberField(*f, "NCRED_SUBT").toString() + "/" +
           data::numberField(*f, "NCRED_IVA").toString() + "/" +
           data::numberField(*f, "NCRED_TOT").toString() +
           " util=" + data::numberField(*f, "UTILIDAD_M").toString() +
           " cxc=" + (doc ? doc->saldo.toString() : std::string("-")) +
           " clientes=" + customerSaldo("00010").toString() + "/" + customerSaldo("00001").toString();
  }

  cfdi_services::ContextoCfdi ctx;
  std::vector<std::string> mensajes;
  std::deque<bool> respuestas;
  std::optional<std::string> razon = std::string("Devolución capturada por error");
  std::unique_ptr<noravik::testing::SatStatusFakeServer> sat;
};

// Each note saved and cancelled again: the invoice, its receivable and the customers are back where
// they started to the centavo, even when a setting changed in between; the note keeps its motive and
// its cash row is voided.
TEST_F(CreditNoteCancelTest, CancellingANoteGivesBackExactlyWhatItsSaveApplied) {
  struct Case {
    const char* name;
    std::function<CreditNoteDraft()> draft;
    // Runs between the save and the cancellation. The third case turns the setting off there, so
    // the cancellation must undo what the save applied, not what the current setting would apply.
    std::function<void()> between = [] {};  // runs after the save
  };
  const std::vector<Case> cases = {
      {"a return on credit",
       [&] {
         CreditNoteDraft d = draftFor(stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}})),
                                      NoteKind::Devolucion);
         d.model.setCantidad(0, dec("2"));
         return d;
       }},
      {"a percentage in dollars",
       [&] {
         invoices::InvoiceDraft inv = makeDraft("00010", 'R', {{"01010101", "3", "33.33"}});
         inv.moneda = "Dolares";
         inv.tipoCambio = dec("17.3456");
         CreditNoteDraft d = draftFor(stampedInvoice(inv), NoteKind::Porcentaje);
         d.model.setPorcentaje(dec("12.5"));
         return d;
       }},
      {"an amount off a cash sale whose balance the setting lowered, the setting off by the cancellation",
       [&] {
         foundation::ZSETAPPDATA("CREDITOS_CxCFactContado", "Si");
         CreditNoteDraft d =
             draftFor(stampedInvoice(makeDraft("00001", 'C', {{"01010101", "3", "9.99"}})), NoteKind::Monto);
         d.model.setMonto(dec("10"));
         return d;
       },
       [] { foundation::ZSETAPPDATA("CREDITOS_CxCFactContado", "No"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CreditNoteDraft d = c.draft();
    const std::string invoice = trimmed(d.model.invoice().folio);
    const std::string before = balances(invoice);
    const SavedNote saved = notes->save(d);
    // The save has to move at least one balance; otherwise the equality after the cancellation
    // would prove nothing.
    EXPECT_NE(balances(invoice), before);
    c.between();
    mensajes.clear();
    CreditNoteCancellation cancel(services(), "A", saved.folio);
    ASSERT_TRUE(cancel.Cancelacion()) << ::testing::PrintToString(mensajes);
    // The motive prompt is the only dialog shown for a note that is not stamped.
    EXPECT_EQ(mensajes, std::vector<std::string>{"motivo Nota de Crédito:  A" + saved.folio});
    EXPECT_EQ(balances(invoice), before);
    EXPECT_EQ(cancel.status(), "C");
    const std::string rows = dump(saved.folio);
    // The dump shows the note as status C, its motive prefixed with the user, and its cash row
    // voided to a zero amount.
    EXPECT_NE(rows.find(" C cli="), std::string::npos) << rows;
    EXPECT_NE(rows.find("canc=CAJERO:Devolución capturada por error\n"), std::string::npos) << rows;
    EXPECT_NE(rows.find("CajaPago 01 monto=0 total="), std::string::npos) << rows;
    // A second cancellation is refused with an alert, and the status stays C.
    EXPECT_FALSE(cancel.Cancelacion()) << "a note is cancelled once";
    EXPECT_EQ(mensajes.back(), "! Ya se encuentra cancelado el Documento.");
  }
  EXPECT_EQ(invariants(), "");
  expectPythonAgrees();
  expectNotesWhole(1);
}

// Cancelling one of two notes of an invoice leaves the other's amounts, and the invoice names the
// note still in force.
TEST_F(CreditNoteCancelTest, TheOtherNoteOfTheInvoiceStays) {
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}}));
  CreditNoteDraft a = draftFor(folio, NoteKind::Devolucion);
  a.model.setCantidad(0, dec("1"));
  notes->save(a);
  const std::string afterFirst = balances(folio);
  CreditNoteDraft b = draftFor(folio, NoteKind::Porcentaje);
  b.model.setPorcentaje(dec("10"));
  const SavedNote second = notes->save(b);
  // The invoice names its latest note. Cancelling that note restores exactly the balances left by
  // the first note, which the invoice names again.
  EXPECT_NE(balances(folio).find("nc=A000002"), std::string::npos);
  ASSERT_TRUE(CreditNoteCancellation(services(), "A", second.folio).Cancelacion());
  EXPECT_EQ(balances(folio), afterFirst);
  EXPECT_NE(afterFirst.find("nc=A000001 "), std::string::npos) << afterFirst;
  ASSERT_TRUE(CreditNoteCancellation(services(), "A", "000001").Cancelacion());
  // With both notes cancelled, the invoice names no note, its note amounts are zero, and the
  // receivable is back to 580.00: 5 × 100 with 16% added.
  EXPECT_NE(balances(folio).find("nc= ncred=0.000000/0.00/0.00/0.00 util=500.00 cxc=580.00"),
            std::string::npos)
      << balances(folio);
  EXPECT_EQ(invariants(), "");
}

// The rights, and what the SAT says of a stamped note, stop or let the cancellation go on.
TEST_F(CreditNoteCancelTest, TheChecksFollowTheRightsAndTheSat) {
  // The fake server answers according to each UUID's entry in escenarios.json; the kFalla entry
  // makes it fail.
  const char* const kNoCancelable = "5FB2822E-396D-4725-8521-CDC4BDD20CCF";
  const char* const kSinAceptacion = "0E5F0B25-D8F4-4D1A-9F63-6A1F4C1C3C11";
  const char* const kCancelado = "7B1C2D3E-4F5A-4B6C-9D7E-8F9A0B1C2D3E";
  const char* const kFalla = "11111111-2222-3333-4444-555555555555";
  noravik::testing::writeFile(
      dir.path() / "escenarios.json",
      std::string("{\"") + kNoCancelable + R"(": {"Estado": "Vigente", "EsCancelable": "No cancelable"}, ")" +
          kSinAceptacion + R"(": {"Estado": "Vigente", "EsCancelable": "Cancelable sin aceptación"}, ")" +
          kCancelado +
          R"(": {"Estado": "Cancelado", "EsCancelable": "Cancelable sin aceptación",
                                   "EstatusCancelacion": "Cancelado sin aceptación"}, ")" +
          kFalla + R"(": {"falla": true}})");
  // The server is started before services() is called, so every CancelServices built below has a
  // SAT client.
  sat = std::make_unique<noravik::testing::SatStatusFakeServer>(dir.path() / "sat",
                                                                dir.path() / "escenarios.json");
  // The SAT finds a voucher by its issuer, receiver, total and UUID.
  foundation::ZSETAPPDATA("EMPRESA_RFC", "EKU9003173C9");
  {
    auto c = open("Clientes");
    c->OrdSetFocus("Clave", {}, false);
    ASSERT_TRUE(c->Seek(Value("00010")));
    ASSERT_TRUE(c->Edit());
    c->FieldPut("RFC", "URE180429TM6");
    ASSERT_TRUE(c->Update(true));
  }
  const std::string folio = stampedInvoice(makeDraft("00010", 'R', {{"01010101", "10", "100"}}));
  // Each call saves a one-unit return against the 10-unit invoice. With a UUID written to
  // FOLFISCAL the note counts as stamped; without one, no SAT dialog appears, as the first three
  // cases show.
  auto note = [&](const char* uuid, core::Date fecha = core::Date(2026, 6, 15)) {
    CreditNoteDraft d = draftFor(folio, NoteKind::Devolucion);
    d.model.setCantidad(0, dec("1"));
    d.fecha = fecha;
    const SavedNote s = notes->save(d);
    if (uuid) {
      auto c = open("CFDDocs");
      c->OrdSetFocus("NCredito", {}, false);
      EXPECT_TRUE(c->Seek(Value(padded(*c, "SERIE", s.serie) + padded(*c, "FOLIO", s.folio))));
      EXPECT_TRUE(c->Edit());
      c->FieldPut("FOLFISCAL", uuid);
      EXPECT_TRUE(c->Update(true));
    }
    return s.folio;
  };
  const std::string sinPermiso =
      "! No cuenta con permiso a esta opción.\r\nConsulte a su Administrador de Sistema.";
  struct Case {
    const char* name;
    std::string folio;
    std::vector<int> derechos = {kDerechoCancelarNotas};
    bool general = false;
    std::deque<bool> respuestas = {};
    bool cancelled = false;
    std::vector<std::string> mensajes = {};
  };
  // All the notes are saved while the table is built, before any cancellation runs. A
  // general-level user is refused even with the right, and a note dated before the working day
  // needs a further right.
  const std::vector<Case> cases = {
      {"without right 189", note(nullptr), {}, false, {}, false, {sinPermiso}},
      {"a user of the general level", note(nullptr), {kDerechoCancelarNotas}, true, {}, false, {sinPermiso}},
      {"dated yesterday without right 190",
       note(nullptr, core::Date(2026, 6, 14)),
       {kDerechoCancelarNotas},
       false,
       {},
       false,
       {"! No cuenta con permiso para eliminar Notas de Crédito Antiguas.\r\nConsulte a su Administrador de "
        "Sistema."}},
      {"not cancellable at the SAT",
       note(kNoCancelable),
       {kDerechoCancelarNotas},
       false,
       {},
       false,
       {"! Documento No cancelable.\r\nConsulte con su Área de Contabilidad y Reintente más tarde."}},
      {"cancellable, the user declines",
       note(kSinAceptacion),
       {kDerechoCancelarNotas},
       false,
       {false},
       false,
       {"? Cancelación de Nota de Crédito: Documento Cancelable sin aceptación.\r\n¿ Desea continuar con la "
        "Cancelación ?"}},
      {"the SAT does not answer: the cancel dialog is given up",
       note(kFalla),
       {kDerechoCancelarNotas},
       false,
       {},
       false,
       {"solicitud URE180429TM6"}},
      {"cancelled at the SAT, finished here",
       note(kCancelado),
       {kDerechoCancelarNotas},
       false,
       {true},
       true,
       {"i El Estatus del CFDi en el SAT es: \r\nCancelado\r\nEl Estatus de la Cancelaación es: "
        "\r\nCancelable sin "
        "aceptación\r\n",
        "? Cancelación de Nota de Crédito: El CFDi ya está Cancelado en el SAT.\r\n¿ Desea terminar la "
        "Cancelación en el Sistema ?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mensajes.clear();
    respuestas = c.respuestas;
    CreditNoteCancellation cancel(services(c.derechos, c.general), "A", c.folio);
    EXPECT_EQ(cancel.Cancelacion(), c.cancelled);
    EXPECT_EQ(mensajes, c.mensajes);
    // A refused or abandoned cancellation leaves the status at A.
    EXPECT_EQ(cancel.status(), c.cancelled ? "C" : "A");
  }
  // A note already cancelled at the SAT is finished without asking for a motive and is marked
  // "Cancelada en el SAT".
  EXPECT_NE(dump(cases.back().folio).find("canc=CAJERO:Cancelada en el SAT"), std::string::npos);
  EXPECT_EQ(invariants(), "");
}

// The notes' daily cut: the day's notes with their condition, the cancelled ones apart, in both cuts.
TEST_F(CreditNoteCancelTest, TheDailyCutCountsTheDaysNotes) {
  // Three notes: a one-unit return of 100 on credit (116), an amount of 10 on a cash sale (11.6),
  // and a return left at the draft's quantities, 2 × 50 (116), which is then cancelled.
  CreditNoteDraft credito =
      draftFor(stampedInvoice(makeDraft("00010", 'R', {{"01010101", "5", "100"}})), NoteKind::Devolucion);
  credito.model.setCantidad(0, dec("1"));
  notes->save(credito);
  CreditNoteDraft contado =
      draftFor(stampedInvoice(makeDraft("00001", 'C', {{"01010101", "3", "10"}})), NoteKind::Monto);
  contado.model.setMonto(dec("10"));
  notes->save(contado);
  CreditNoteDraft cancelada =
      draftFor(stampedInvoice(makeDraft("00010", 'R', {{"01010101", "2", "50"}})), NoteKind::Devolucion);
  const SavedNote c = notes->save(cancelada);
  ASSERT_TRUE(CreditNoteCancellation(services(), "A", c.folio).Cancelacion());

  receivables::CutOptions cut;
  cut.fecha = core::Date(2026, 6, 15);
  const documents::FormatCut f = documents::formatCut(source, cut, noteCutKind());
  ASSERT_EQ(f.rows.size(), 3u);
  // The cancelled note counts only in the cancelled total. The folio range still spans all three
  // notes.
  EXPECT_EQ(f.totals.creditoTotal, dec("116"));
  EXPECT_EQ(f.totals.contadoTotal, dec("11.6"));
  EXPECT_EQ(f.totals.canceladoTotal, dec("116"));
  EXPECT_EQ(f.totals.folioInicial + "-" + f.totals.folioFinal, "A000001-A000003");
  EXPECT_EQ(documents::formatCutJob(cut, noteCutKind()), "Corte de Notas de Crédito: 15/06/2026");

  // The fixed cut works on a copy of NotaCred in a private temporary folder. None of its rows is
  // late, since all the notes are dated on the cut day; the rows run in folio order, ending with
  // the cancelled one.
  documents::CutWorkTable work(*open("NotaCred"), core::privateTemporaryFolder());
  const documents::FixedCut fixed = documents::fixedCut(source, work.table(), cut, noteCutKind());
  ASSERT_EQ(fixed.rows.size(), 3u);
  for (const documents::FixedCutRow& r : fixed.rows) EXPECT_FALSE(r.atrasada) << r.folio;
  EXPECT_EQ(fixed.rows.front().status, "A");
  EXPECT_EQ(fixed.rows.back().status, "C");
}

}  // namespace
}  // namespace noravik::credit_notes::testing
