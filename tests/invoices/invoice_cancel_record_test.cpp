// What a cancellation leaves for later, on invoices saved by the invoice store into an installed
// company: the sealed voucher of an invoice cancelled before its stamp, which the purge then deletes,
// and the profit of an invoice the SAT would not let go (the SAT's status service played by
// tests/fakes/sat_status_server.py).
#include <gtest/gtest.h>

#include <set>

#include "../fakes/sat_status_fake_server.h"
#include "cfdi_services/precfd_cancelados.h"
#include "data/dataset_open.h"
#include "invoice_save_fixture.h"
#include "invoices/invoice_cancel.h"
#include "parameters/depuracion.h"

namespace noravik::invoices::testing {
namespace {

namespace fs = std::filesystem;
using core::Value;

// The fake SAT is told, through the escenarios.json written in SetUp, to report this UUID as in
// force and cancellable without acceptance, so a stamped invoice carrying it ends its first cancel
// at "S".
const char* const kSinAceptacion = "0E5F0B25-D8F4-4D1A-9F63-6A1F4C1C3C11";
// Reported in force but not cancellable: VERIFCANCELASAT then puts the invoice back to "A" and
// gives it back its profit.
const char* const kNoCancelable = "5FB2822E-396D-4725-8521-CDC4BDD20CCF";

// One invoice line as decimal text. Quantity and price go into the draft through LineSpec. The
// cost is written onto the line only after makeDraft has built it.
struct Costed {
  const char* cantidad;
  const char* precio;
  const char* costo;
};

// Runs on InvoiceSaveTest's installed company and adds an XML folder, the fake SAT's scenario file
// and dialog callbacks. Those callbacks answer every question yes and keep the text of every stop
// and information box in `shown`, so a failed expectation can print them.
class CancelRecordTest : public InvoiceSaveTest {
 protected:
  void SetUp() override {
    InvoiceSaveTest::SetUp();
    fs::create_directories(xml);
    foundation::ZSETAPPDATA("DIR_XML", xml.string() + "/");
    foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
    foundation::ZSETAPPDATA("DIR_Usuarios", (tmp / "Usuarios").string() + "/");
    // The SAT finds a CFDI by its issuer, receiver, total and UUID.
    foundation::ZSETAPPDATA("EMPRESA_RFC", "EKU9003173C9");
    // Every customer row gets the same receiver RFC, so the SAT lookup sends the same RFC
    // whichever customer an invoice belongs to.
    auto clientes = open("Clientes");
    for (clientes->GoTop(); !clientes->Eof(); clientes->Skip()) {
      ASSERT_TRUE(clientes->Edit());
      clientes->FieldPut("RFC", "URE180429TM6");
      ASSERT_TRUE(clientes->Update(true));
    }
    // The file must exist before the first cancel: the fake SAT server is started from it lazily,
    // inside services().
    noravik::testing::writeFile(tmp / "escenarios.json",
                                std::string("{\"") + kSinAceptacion +
                                    "\": {\"Estado\": \"Vigente\", \"EsCancelable\": \"Cancelable sin "
                                    "aceptación\"}, \"" +
                                    kNoCancelable +
                                    "\": {\"Estado\": \"Vigente\", \"EsCancelable\": \"No cancelable\"}}");
    ctx.dialogos.pregunta = [](const std::string&, const std::string&) { return true; };
    ctx.dialogos.alto = [this](const std::string& text, const std::string&) { shown.push_back(text); };
    ctx.dialogos.informa = [this](const std::string& text, const std::string&) { shown.push_back(text); };
  }

  // An invoice saved as the editor leaves it, its lines at the given costs; its folio.
  std::string saved(const std::string& cliente, char condicion,
                    const std::vector<Costed>& lines = {{"1", "100", "0"}}) {
    // Every line gets the same product key; only quantity, price and cost vary between cases.
    std::vector<LineSpec> specs;
    for (const Costed& c : lines) specs.push_back({"01010101", c.cantidad, c.precio});
    InvoiceDraft d = makeDraft(cliente, condicion, specs);
    d.cfdi.cComprobante = "I";
    // The costs are set before CalculaTotal runs again, so the totals and the profit the store
    // saves include them.
    for (size_t i = 0; i < lines.size(); ++i) d.doc.aPartidas[i].costo = dec(lines[i].costo);
    d.doc.CalculaTotal();
    // The payment's amount and the money received are both set to the final total, after the
    // recalculation.
    d.pago.monto = d.pago.recibido = d.doc.totals.total;
    return store->save(d).folio;
  }
  // Writes the UUID into FOLFISCAL of the series-A CFDDocs row of the folio. The fake SAT answers
  // by that UUID, which picks the scenario. No matching row fails the test.
  void stamp(const std::string& folio, const std::string& uuid) {
    auto c = open("CFDDocs");
    for (c->GoTop(); !c->Eof(); c->Skip()) {
      if (data::textField(*c, "SERIE") != "A" || data::textField(*c, "FOLIO") != folio) continue;
      ASSERT_TRUE(c->Edit());
      c->FieldPut("FOLFISCAL", uuid);
      ASSERT_TRUE(c->Update(true));
      return;
    }
    FAIL() << "no CFDI row for " << folio;
  }
  // Seeks the invoice on the Folios index with the ledger's own key form, series key followed by
  // folio key, and returns the field as display text, e.g. "170.00".
  std::string field(const std::string& folio, const char* name) {
    auto f = open("Facturas");
    f->OrdSetFocus("Folios", {}, false);
    EXPECT_TRUE(f->Seek(Value(ledger->serieKey("A") + ledger->folioKey(folio)))) << folio;
    return f->FieldGet(name).toDisplay();
  }

  // The user holds exactly the two cancel rights, so invoices of any day may be cancelled. The
  // motive is always the same text.
  CancelServices services() {
    CancelServices s;
    s.source = source;
    s.user.nombre = "CAJERO";
    s.user.derecho = [](int right) {
      return right == kDerechoCancelarDocumentos || right == kDerechoCancelarOtroDia;
    };
    s.workingDate = core::Date(2026, 6, 15);
    s.cfdi = &ctx;
    // The fake SAT server is made on the first call only and reused by every later services() of
    // the same test.
    s.sat = [this] {
      if (!sat)
        sat = std::make_unique<noravik::testing::SatStatusFakeServer>(tmp / "sat", tmp / "escenarios.json");
      cfdi_services::DatosPAC d;
      d.id = cfdi_services::kSATWS;
      d.url = sat->url("http", "/ConsultaCFDIService.svc");
      return std::make_unique<cfdi_services::WS_SAT>(d);
    };
    s.motivo = [](const std::string&) -> std::optional<std::string> {
      return std::string("Error en el precio");
    };
    return s;
  }
  // The first cancel of the invoice, as the register runs it.
  std::string cancel(const std::string& folio) {
    InvoiceCancellation c(services(), "A", folio);
    // The code the checks return is passed to Cancelacion unchanged, as the register does. 1 would
    // mean the checks refused, so it is flagged.
    const int checked = c.ValidaCancelacion();
    EXPECT_NE(checked, 1) << folio << ::testing::PrintToString(shown);
    EXPECT_TRUE(c.Cancelacion(checked)) << folio << ::testing::PrintToString(shown);
    return c.status();
  }

  noravik::testing::TempDir tmp;
  fs::path xml = dir.path() / "XML";
  cfdi_services::ContextoCfdi ctx;
  std::unique_ptr<noravik::testing::SatStatusFakeServer> sat;
  std::vector<std::string> shown;
};

// Four invoices, with voucher files written only for the first three. Cancelling the sealed one
// lists its file among the recorded vouchers. The stamped one goes to "S" and the never-sealed one
// to "C", and neither adds an entry. The purge then deletes exactly the one recorded file, keeps
// the voucher still waiting, and leaves the record empty.
TEST_F(CancelRecordTest, AVoucherSealedButNeverStampedIsRecordedAtItsCancellationAndPurged) {
  const std::string sealed = saved("00020", 'C');   // sealed, its stamp never came
  const std::string waiting = saved("00020", 'C');  // sealed, still waiting for its stamp
  const std::string stamped = saved("00010", 'R');
  const std::string unsealed = saved("00020", 'C');  // never sealed
  stamp(stamped, kSinAceptacion);
  // The lowercase extension is the name the record must hold, while the other files use ".XML".
  const std::string nameOf = "Fact_A" + sealed + ".xml";  // as the folder holds it
  for (const std::string& f : {nameOf, "Fact_A" + waiting + ".XML", "Fact_A" + stamped + ".XML"})
    noravik::testing::writeFile(xml / f, "<cfdi:Comprobante/>");

  EXPECT_EQ(cancel(sealed), "C");
  EXPECT_EQ(cfdi_services::preCfdCancelados(xml), std::vector<std::string>{nameOf});
  // A stamped invoice waits for the SAT; an invoice never sealed has no voucher to record.
  EXPECT_EQ(cancel(stamped), "S");
  EXPECT_EQ(cancel(unsealed), "C");
  EXPECT_EQ(cfdi_services::preCfdCancelados(xml), std::vector<std::string>{nameOf});

  EXPECT_EQ(parameters::borrarPreCfdTimbrados(dir.path(), xml, false), 1);
  EXPECT_FALSE(fs::exists(xml / nameOf));
  EXPECT_TRUE(fs::exists(xml / ("Fact_A" + waiting + ".XML")));
  EXPECT_TRUE(cfdi_services::preCfdCancelados(xml).empty());
  EXPECT_EQ(invariants(), "");
}

// Each case saves a stamped invoice the fake SAT calls not cancellable. Worked for "with a cost":
// sales 2×100+50 = 250, cost 2×30+20 = 80, so the margin is 170.00 and the rate 170/80 = 2.125,
// shown as 2.13. Below cost, 100−150 = −50.00 with rate 0.00. The first step zeroes the margin,
// and VERIFCANCELASAT restores both values along with status "A".
TEST_F(CancelRecordTest, AnInvoiceTheSatKeepsInForceGetsBackTheProfitItWasSavedWith) {
  struct Case {
    const char* name;
    std::vector<Costed> lines;
    const char *margen, *tasa;  // UTILIDAD_M and UTILIDAD_T as saved
  };
  const Case cases[] = {
      {"with a cost", {{"2", "100", "30"}, {"1", "50", "20"}}, "170.00", "2.13"},
      {"without a cost", {{"1", "100", "0"}}, "100.00", "0.00"},
      {"sold below cost", {{"1", "100", "150"}}, "-50.00", "0.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string folio = saved("00010", 'R', c.lines);
    stamp(folio, kNoCancelable);
    // Read back from the saved row, so the comparison after the SAT check uses exactly what the
    // save stored.
    const std::string margen = field(folio, "UTILIDAD_M"), tasa = field(folio, "UTILIDAD_T");
    EXPECT_EQ(margen, c.margen);
    EXPECT_EQ(tasa, c.tasa);

    ASSERT_EQ(cancel(folio), "S");
    EXPECT_EQ(field(folio, "UTILIDAD_M"), "0.00");
    shown.clear();
    InvoiceCancellation(services(), "A", folio).VERIFCANCELASAT();
    ASSERT_EQ(field(folio, "STATUS"), "A") << ::testing::PrintToString(shown);
    EXPECT_EQ(field(folio, "UTILIDAD_M"), margen);
    EXPECT_EQ(field(folio, "UTILIDAD_T"), tasa);
  }
  EXPECT_EQ(invariants(), "");
}

}  // namespace
}  // namespace noravik::invoices::testing
