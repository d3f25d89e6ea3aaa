// Cancelling invoices of an installer-made company folder, with the SAT's status service played by
// tests/fakes/sat_status_server.py and the provider by tests/fakes/pac_server.py, which stamps and
// cancels for real. Balances are checked against the ledger's own rebuild.
#include "invoices/invoice_cancel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <fstream>

#include "../fakes/pac_fake_server.h"
#include "../fakes/sat_status_fake_server.h"
#include "../fakes/test_tls.h"
#include "cfdi_fixture.h"
#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_services/cadena_original.h"
#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/certificado_settings.h"
#include "cfdi_services/precfd_cancelados.h"
#include "cfdi_source_fixture.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "documents/document_substitute.h"
#include "foundation/settings/appdata.h"
#include "receivables/ledger.h"

namespace noravik::invoices {
namespace {

namespace fs = std::filesystem;
using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::dec;
using cfdi_xml::testing::Documento;
using core::Date;
using core::Decimal;
using core::Value;
using noravik::testing::readFile;
using noravik::testing::SatStatusFakeServer;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// UUIDs the fake SAT answers for, one scenario each.
const char* const kConAceptacion = "AD662D33-6934-459C-A128-BDF0393F0F44";
// In the checks this scenario asks the user to continue. After the first step it leaves the
// invoice "S", and VERIFCANCELASAT keeps it pending.
const char* const kSinAceptacion = "0E5F0B25-D8F4-4D1A-9F63-6A1F4C1C3C11";
const char* const kNoCancelable = "5FB2822E-396D-4725-8521-CDC4BDD20CCF";
// Cancellable with acceptance, but the cancellation request is marked rejected: VERIFCANCELASAT
// makes the invoice active again with its balance.
const char* const kRechazada = "6A0B1C2D-3E4F-4A5B-8C6D-7E8F9A0B1C2D";
// Already "Cancelado" at the SAT: the checks ask to continue and return 2.
const char* const kCancelado = "7B1C2D3E-4F5A-4B6C-9D7E-8F9A0B1C2D3E";
// A state the checks have no case for: they show an information box with both statuses and return
// 0.
const char* const kEnProceso = "8C2D3E4F-5A6B-4C7D-8E9F-0A1B2C3D4E5F";
// This UUID has no entry in escenarios.json, so the checks report it as "No Encontrado".
const char* const kNoEncontrado = "00000000-0000-0000-0000-000000000000";
// Its scenario makes the fake SAT fail to answer. The checks then return 0 with no message, while
// VERIFCANCELASAT shows "SAT no disponible".
const char* const kFalla = "11111111-2222-3333-4444-555555555555";

// Written with credit and 30 days. Its RFC is the one the cancel dialog callback records as
// "solicitud URE180429TM6".
const std::string kCredito = "00010";  // a customer with credit
const std::string kContado = "00011";  // a customer without credit

// An invoice as the save leaves it.
struct Factura {
  // The folio cancelacion() uses by default. siguiente() overwrites it with the next folio of the
  // test.
  std::string folio = "000101";
  std::string cliente = kCredito;
  // Decides the condition ("R" or "C"), whether SALDO or CAJAPAGO holds the total, whether a cash
  // row is written, and whether the ledger gets an opening charge.
  bool credito = true;  // sold on credit: a receivable
  // Written to CFDDocs together with TIMBRAFECH only when not empty. Its value selects the fake
  // SAT's scenario.
  std::string uuid;     // stamped when not empty
  Date fecha = Date(2021, 6, 5);
  const char* total = "116";  // one line of 100 plus IVA
  bool dolares = false;
  // The customer owes total × rate. Worked for the dollar case: 100 × 20.5 = 2050 before the
  // cancel and 0 after it.
  const char* tipoCambio = "1";
  // Any nonzero amount makes the checks refuse with the credit-note message.
  const char* notasCredito = "0";  // NCRED_TOT
  // Written into the header as given, so a case can start from "C" or "S" as well as "A".
  std::string status = "A";
  // When set it becomes relUuid with relation type "04". Empty means no relation.
  std::string relacionado;  // the UUID it substitutes
};

// A company folder with a credit and a cash customer and a fake SAT. The dialogs record every box
// in `mensajes` with a prefix: "?" for a question, "!" for a stop, "i" for information. Questions
// are answered from `respuestas` in order and, once it is empty, with yes.
class CancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfdi_services::testing::setCfdiFolders(folder.dir.path());
    folder.addCliente({{"CLAVE", kCredito},
                       {"NOMBRE", "UNIVERSIDAD ROBOTICA ESPAÑOLA"},
                       {"RFC", "URE180429TM6"},
                       {"CODPOSTAL", "86991"},
                       {"REGFISCAL", "601"},
                       {"USOCFDI", "G03"},
                       {"CREDITO", true},
                       {"DIASCREDIT", 30}});
    folder.addCliente({{"CLAVE", kContado}, {"NOMBRE", "MOSTRADOR"}, {"RFC", "XAXX010101000"}});
    foundation::ZSETAPPDATA("DIR_Usuarios", (folder.dir.path() / "Usuarios").string() + "/");
    // The raw-string pieces join into one JSON object keyed by UUID. The server reads it when it
    // starts, on the next line.
    writeFile(tmp / "escenarios.json", std::string(R"({
      ")") + kConAceptacion + R"(": {"Estado": "Vigente", "EsCancelable": "Cancelable con aceptación"},
      ")" + kSinAceptacion + R"(": {"Estado": "Vigente", "EsCancelable": "Cancelable sin aceptación"},
      ")" + kNoCancelable + R"(": {"Estado": "Vigente", "EsCancelable": "No cancelable"},
      ")" + kRechazada + R"(": {"Estado": "Vigente", "EsCancelable": "Cancelable con aceptación",
                                "EstatusCancelacion": "Solicitud rechazada"},
      ")" + kCancelado + R"(": {"Estado": "Cancelado", "EsCancelable": "Cancelable sin aceptación",
                                "EstatusCancelacion": "Cancelado sin aceptación"},
      ")" + kEnProceso + R"(": {"Estado": "En proceso", "EsCancelable": "Cancelable con aceptación"},
      ")" + kFalla + R"(": {"falla": true}})");
    sat = std::make_unique<SatStatusFakeServer>(tmp / "sat", tmp / "escenarios.json");

    // The question is recorded before it is answered, so a "no" answer still leaves its text in
    // `mensajes`.
    ctx.dialogos.pregunta = [this](const std::string& text, const std::string& title) {
      mensajes.push_back("? " + title + ": " + text);
      if (respuestas.empty()) return true;
      const bool r = respuestas.front();
      respuestas.pop_front();
      return r;
    };
    ctx.dialogos.alto = [this](const std::string& text, const std::string& title) {
      mensajes.push_back("! " + title + ": " + text);
    };
    ctx.dialogos.informa = [this](const std::string& text, const std::string& title) {
      mensajes.push_back("i " + title + ": " + text);
    };
  }

  // Writes the invoice's rows (header, CFDI row, line and taxes, cash row for a cash sale) and, on
  // credit, its receivable through the ledger; the customer's purchases of the month hold its total.
  static Documento documento(const Factura& f) {
    // Maps the test's invoice onto the folder builder's document. A credit sale clears `caja`, so
    // it gets no cash row.
    Documento d;
    d.folio = f.folio;
    d.cliente = f.cliente;
    d.condicion = f.credito ? "R" : "C";
    d.fechaIso = f.fecha.toIso();
    d.moneda = f.dolares ? "USD" : "MXN";
    d.tipoCambio = f.tipoCambio;
    if (f.credito) d.caja.clear();
    d.total = f.total;
    d.relUuid = f.relacionado;
    d.relTipo = f.relacionado.empty() ? "" : "04";
    return d;
  }
  // Writes the rows, then sets the header fields the builder leaves alone. The fixed profit values
  // 40 and 0.4 let the cancel tests see them go to zero.
  void factura(const Factura& f) {
    folder.write(documento(f));
    auto h = folder.table("Facturas");
    ASSERT_TRUE(h->Edit());
    h->FieldPut("TIPOCAMBIO", dec(f.tipoCambio));
    // Exactly one of SALDO and CAJAPAGO holds the total: SALDO on credit, CAJAPAGO on cash.
    h->FieldPut("SALDO", f.credito ? dec(f.total) : Decimal(0));
    h->FieldPut("CAJAPAGO", f.credito ? Decimal(0) : dec(f.total));
    h->FieldPut("NCRED_TOT", dec(f.notasCredito));
    h->FieldPut("UTILIDAD_M", dec("40"));
    h->FieldPut("UTILIDAD_T", dec("0.4"));
    h->FieldPut("STATUS", f.status);
    ASSERT_TRUE(h->Update());
    if (!f.uuid.empty()) {
      auto c = folder.table("CFDDocs");
      ASSERT_TRUE(c->Edit());
      c->FieldPut("FOLFISCAL", f.uuid);
      c->FieldPut("TIMBRAFECH", f.fecha);
      ASSERT_TRUE(c->Update());
    }
    // The customer's purchases of the month grow by the total, e.g. "116.00" after one invoice. A
    // cancellation is expected to take it back to "0.00".
    auto clientes = folder.table("Clientes");
    clientes->OrdSetFocus("Clave", {}, false);
    ASSERT_TRUE(clientes->Seek(Value(f.cliente)));
    ASSERT_TRUE(clientes->Edit());
    clientes->FieldPut("ULTFCOMPRA", f.fecha);
    clientes->FieldPut("MENSUAL", data::numberField(*clientes, "MENSUAL") + dec(f.total));
    ASSERT_TRUE(clientes->Update());
    // The receivable is posted through the ledger, so the customer's balance and the invoice's
    // movements are the ones invariants() rebuilds and compares.
    if (f.credito) {
      receivables::OpeningCharge c;
      c.serie = "A";
      c.folio = f.folio;
      c.cliente = f.cliente;
      c.aplica = f.fecha;
      c.total = dec(f.total);
      c.dollars = f.dolares;
      c.tipoCambio = dec(f.tipoCambio);
      ledger().postOpeningCharge(c);
    }
  }

  // The invoice under the next folio of the test (000101, 000102...), written.
  Factura siguiente(Factura f) {
    // Worked: `folios` starts at 100, so the first call gives "000" + "101" = "000101" and the
    // next gives "000102".
    f.folio = "000" + std::to_string(++folios);
    factura(f);
    return f;
  }

  // Opened on first use over the folder's tables. The same ledger then serves every key, movement
  // and invariant lookup of the test.
  receivables::ReceivablesLedger& ledger() {
    if (!ledger_)
      ledger_ = std::make_unique<receivables::ReceivablesLedger>(receivables::LedgerTables::open(folder.data),
                                                                 Date(2021, 6, 5));
    return *ledger_;
  }
  // Empty when every stored balance matches the ledger's rebuild. Otherwise one line per
  // difference, as "table key field: stored -> rebuilt".
  std::string invariants() {
    std::string out;
    for (const auto& d : ledger().checkInvariants())
      out += d.table + " " + d.key + " " + d.field + ": " + d.stored.toDisplay() + " -> " +
             d.rebuilt.toDisplay() + "\n";
    return out;
  }

  // The user holds exactly the rights listed. The motive callback records its title and returns
  // `razon`, where an empty value means the user gave up. The SAT cancel dialog callback records
  // the RFC and returns `peticion`, where an empty value means the dialog was discarded.
  CancelServices services(std::vector<int> derechos = {kDerechoCancelarDocumentos}) {
    CancelServices s;
    s.source = folder.data;
    s.user.nombre = "CAJERO";
    s.user.derecho = [derechos](int right) {
      return std::find(derechos.begin(), derechos.end(), right) != derechos.end();
    };
    s.workingDate = hoy;
    s.cfdi = &ctx;
    // Each call builds a new client aimed at whatever server `sat` holds now, so a test that
    // replaces `sat` is picked up.
    s.sat = [this] {
      cfdi_services::DatosPAC d;
      d.id = cfdi_services::kSATWS;
      d.url = sat->url("http", "/ConsultaCFDIService.svc");
      return std::make_unique<cfdi_services::WS_SAT>(d);
    };
    s.motivo = [this](const std::string& titulo) -> std::optional<std::string> {
      mensajes.push_back("motivo " + titulo);
      return razon;
    };
    s.solicitud = [this](cfdi_services::CfdiSource&,
                         const std::string& rfc) -> std::optional<cfdi_services::PeticionCancelacion> {
      mensajes.push_back("solicitud " + rfc);
      return peticion;
    };
    return s;
  }

  // A payment receipt of status `status` that pays invoice A-`folio`.
  void recibo(const std::string& folio, const char* status) {
    // The receipt row and its CFDPgRel link both use the invoice's folio, and the link points back
    // to series A. The checks refuse only while the receipt's status is "A".
    folder.append("FacPagos", {{"SERIE", "P"}, {"FOLIO", folio}, {"CLIENTE", kCredito}, {"STATUS", status}});
    folder.append("CFDPgRel", {{"SERIE", "P"},
                               {"FOLIO", folio},
                               {"PAGO", "01"},
                               {"RELALMACEN", ""},
                               {"RELSERIE", "A"},
                               {"RELFOLIO", folio}});
  }
  // A default-built CancelServices has no source, which makes this fall back to the fixture's
  // services(). Services passed in must carry a source, as services() sets one, or they are
  // ignored.
  InvoiceCancellation cancelacion(const std::string& folio = "000101", CancelServices s = {}) {
    return InvoiceCancellation(s.source ? std::move(s) : services(), "A", folio);
  }

  // A row of a table by the invoice's key, fields read as text.
  std::string campo(const char* table, const char* tag, const std::string& key, const char* field) {
    // Answers "(sin fila)" when the key is not found. Trailing blanks are trimmed only from
    // character fields, so numbers and dates keep their display form.
    auto ds = data::ZDBUSE(table, true, folder.data);
    ds->OrdSetFocus(tag, {}, false);
    if (!ds->Seek(Value(key))) return "(sin fila)";
    std::string text = ds->FieldGet(field).toDisplay();
    while (!text.empty() && text.back() == ' ' && ds->FieldObject(field).type == 'C') text.pop_back();
    return text;
  }
  std::string enFactura(const std::string& folio, const char* field) {
    return campo("Facturas", "Folios", ledger().serieKey("A") + ledger().folioKey(folio), field);
  }
  std::string caja(const std::string& folio, const char* field) {
    // Cash rows are keyed by an "f" in front of the invoice's series and folio keys.
    return campo("CajaPago", "Folios", "f" + ledger().serieKey("A") + ledger().folioKey(folio), field);
  }
  Decimal saldoCliente(const std::string& clave) {
    return Decimal::fromText(campo("Clientes", "Clave", clave, "SALDO"));
  }
  // Each ledger movement of the invoice becomes concept, type letter and amount rounded to 2
  // places, e.g. "01C 116.00".
  std::vector<std::string> conceptos(const std::string& folio) {
    std::vector<std::string> out;
    for (const auto& m : ledger().movements("A", folio))
      out.push_back(m.concepto + std::string(1, m.movto) + " " + m.monto.round(2).toString());
    return out;
  }

  TempDir tmp;
  CfdiFolder folder;
  std::unique_ptr<SatStatusFakeServer> sat;
  cfdi_services::ContextoCfdi ctx;
  std::vector<std::string> mensajes;
  // Consumed front to back by the question callback. A case's answers must be listed in the order
  // the questions come.
  std::deque<bool> respuestas;  // the answers to the next questions (then "yes")
  std::optional<std::string> razon = std::string("Error en el precio");
  std::optional<cfdi_services::PeticionCancelacion> peticion;
  // The working day given to the cancellation. Invoices dated before it need
  // kDerechoCancelarOtroDia.
  Date hoy = Date(2021, 6, 5);
  std::unique_ptr<receivables::ReceivablesLedger> ledger_;
  // Advanced by siguiente() before each write, so every case of a loop gets its own invoice.
  int folios = 100;
  // Fixes the cancel time, which is why HCANCELADA reads "17:45:10" and the user's log line starts
  // with that time.
  core::FixedClock clock{core::Timestamp(2021, 6, 5, 17, 45, 10)};
  core::ScopedClock scoped{clock};
};

// Each case writes a new invoice and runs only the checks. Code 0 lets the cancellation go on and
// 1 refuses it. 2 is returned when the SAT says not cancellable or already cancelled and the user
// chooses to continue. The status must be unchanged afterwards.
TEST_F(CancelTest, TheChecksStopOnTheFirstFailingRuleAndAskWhatTheSatSays) {
  struct Caso {
    const char* nombre;
    Factura f;
    std::vector<int> derechos = {kDerechoCancelarDocumentos};
    // Marks the user as one of the general level, who is refused even with the cancel right.
    bool general = false;
    const char* recibo = nullptr;  // status of a payment receipt of the invoice
    std::deque<bool> respuestas{};
    int esperado = 0;
    std::vector<std::string> mensajes{};
  };
  const std::string pregunta = "? Cancelación de Factura: ";
  const std::string alto = "! Cancelación de Factura: ";
  const std::string continuar = "\r\n¿ Desea continuar con la Cancelación ?";
  const std::string sinPermiso =
      alto + "No cuenta con permiso a esta opción.\r\nConsulte a su Administrador de Sistema.";
  // A stamped invoice whose scenario is chosen by `uuid`. The "S" variant checks an invoice
  // already pending at the SAT.
  auto timbrada = [](const char* uuid, std::string status = "A") {
    Factura f;
    f.uuid = uuid;
    f.status = status;
    return f;
  };
  Factura ayer;
  ayer.fecha = Date(2021, 6, 4);
  Factura conNota;
  conNota.notasCredito = "50";
  Factura cancelada;
  cancelada.credito = false;
  cancelada.cliente = kContado;
  cancelada.status = "C";
  const std::vector<Caso> casos = {
      {"without right 175", Factura{}, {}, false, nullptr, {}, 1, {sinPermiso}},
      {"a user of the general level",
       Factura{},
       {kDerechoCancelarDocumentos},
       true,
       nullptr,
       {},
       1,
       {sinPermiso}},
      {"yesterday without right 191",
       ayer,
       {kDerechoCancelarDocumentos},
       false,
       nullptr,
       {},
       1,
       {alto +
        "No cuenta con permiso para eliminar Facturas Antiguas.\r\nConsulte a su Administrador de Sistema."}},
      {"yesterday with right 191",
       ayer,
       {kDerechoCancelarDocumentos, kDerechoCancelarOtroDia},
       false,
       nullptr,
       {},
       0,
       {}},
      {"with a credit note",
       conNota,
       {kDerechoCancelarDocumentos},
       false,
       nullptr,
       {},
       1,
       {alto + "El Documento tiene Relacionado Notas de Crédito."}},
      {"paid by a receipt in force",
       Factura{},
       {kDerechoCancelarDocumentos},
       false,
       "A",
       {},
       1,
       {alto + "El Documento contiene Relacionado CFDi de Pagos."}},
      {"paid by a cancelled receipt", Factura{}, {kDerechoCancelarDocumentos}, false, "C", {}, 0, {}},
      {"cancelled already",
       cancelada,
       {kDerechoCancelarDocumentos},
       false,
       nullptr,
       {},
       1,
       {alto + "Ya se encuentra cancelado el Documento."}},
      {"SAT: cancellable with acceptance, yes",
       timbrada(kConAceptacion),
       {kDerechoCancelarDocumentos},
       false,
       nullptr,
       {true},
       0,
       {pregunta + "Documento A000101\r\nEstatus en el SAT: Cancelable con aceptación." + continuar}},
      {"SAT: cancellable without acceptance, no",
       timbrada(kSinAceptacion),
       {kDerechoCancelarDocumentos},
       false,
       nullptr,
       {false},
       1,
       {pregunta + "Documento A000101\r\nEstatus en el SAT: Cancelable sin aceptación." + continuar}},
      {"SAT: not cancellable, active",
       timbrada(kNoCancelable),
       {kDerechoCancelarDocumentos},
       false,
       nullptr,
       {true},
       2,
       {pregunta + "Documento A000101\r\nEstatus en el SAT: No cancelable." + continuar}},
      {"SAT: not cancellable, requested",
       timbrada(kNoCancelable, "S"),
       {kDerechoCancelarDocumentos},
       false,
       nullptr,
       {},
       1,
       {}},
      {"SAT: cancelled there",
       timbrada(kCancelado),
       {kDerechoCancelarDocumentos},
       false,
       nullptr,
       {true},
       2,
       {pregunta + "El Documento A000101\r\n ya se encuentra Cancelado en el SAT." + continuar}},
      {"SAT: not found, no",
       timbrada(kNoEncontrado),
       {kDerechoCancelarDocumentos},
       false,
       nullptr,
       {false},
       1,
       {pregunta + "El Estatus del CFDi " + kNoEncontrado +
        "\r\nFolio Local: A000101\r\n en el SAT es: No Encontrado" + continuar}},
      {"SAT: another status",
       timbrada(kEnProceso),
       {kDerechoCancelarDocumentos},
       false,
       nullptr,
       {},
       0,
       {std::string("i Estatus CFDi: El Estatus del CFDi ") + kEnProceso +
        "\r\nFolio Local: A000101\r\n en el SAT es: En proceso\r\nEl Estatus de la Cancelación es: "
        "\r\nCancelable con aceptación\r\n"}},
      {"SAT not answering", timbrada(kFalla), {kDerechoCancelarDocumentos}, false, nullptr, {}, 0, {}},
  };
  // The invoices pile up across cases, so each case's expected messages are rewritten to its own
  // folio.
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Factura f = siguiente(c.f);
    // The receipt is written before `mensajes` is cleared, since only the checks' own boxes are
    // compared.
    if (c.recibo) recibo(f.folio, c.recibo);
    mensajes.clear();
    respuestas = c.respuestas;
    CancelServices s = services(c.derechos);
    s.user.general = c.general;
    InvoiceCancellation cancel = cancelacion(f.folio, std::move(s));
    EXPECT_EQ(cancel.ValidaCancelacion(), c.esperado);
    std::vector<std::string> esperados;
    // Worked: the ninth case writes folio 000109, so "Documento A000101" becomes "Documento
    // A000109". The 7 is the length of "A000101".
    for (std::string m : c.mensajes) {
      const size_t at = m.find("A000101");
      if (at != std::string::npos) m.replace(at, 7, "A" + f.folio);
      esperados.push_back(m);
    }
    EXPECT_EQ(mensajes, esperados);
    EXPECT_EQ(cancel.status(), f.status) << "the checks change nothing";
  }
  EXPECT_EQ(invariants(), "");
}

// An unstamped cash sale ends at "C". Stamped credit invoices end at "S", waiting for the SAT.
// Every case zeroes the balance and profit, records reason, day and time, and leaves the ledger
// consistent.
TEST_F(CancelTest, TheFirstStepReversesTheInvoiceByTheLedgersOneRule) {
  struct Caso {
    const char* nombre;
    Factura f;
    const char* status;
    Decimal saldoAntes, saldoDespues;  // the customer's
    std::vector<std::string> movimientos;
  };
  Factura contado;
  contado.cliente = kContado;
  contado.credito = false;
  Factura credito;
  credito.uuid = kSinAceptacion;
  // A dollar invoice: the customer owes its total at the rate of the save, and gets exactly that back.
  Factura dolares;
  dolares.uuid = kSinAceptacion;
  dolares.total = "100";
  dolares.dolares = true;
  // Balance before = 100 × 20.5 = 2050. The movements stay in dollars, "01C 100.00" and "51A
  // 100.00", and bring it back to 0.
  dolares.tipoCambio = "20.5";
  const std::vector<Caso> casos = {
      {"unstamped cash", contado, "C", dec("0"), dec("0"), {}},
      {"stamped credit", credito, "S", dec("116"), dec("0"), {"01C 116.00", "51A 116.00"}},
      {"stamped credit in dollars", dolares, "S", dec("2050"), dec("0"), {"01C 100.00", "51A 100.00"}},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    const Factura f = siguiente(c.f);
    EXPECT_EQ(saldoCliente(f.cliente), c.saldoAntes);
    mensajes.clear();
    InvoiceCancellation cancel = cancelacion(f.folio);
    ASSERT_EQ(cancel.ValidaCancelacion(), 0);
    ASSERT_TRUE(cancel.Cancelacion(0)) << ::testing::PrintToString(mensajes);
    // The motive title has two spaces before the series, as built by the cancellation.
    EXPECT_NE(std::find(mensajes.begin(), mensajes.end(), "motivo Factura:  A" + f.folio), mensajes.end())
        << ::testing::PrintToString(mensajes);
    EXPECT_EQ(cancel.status(), c.status);
    EXPECT_EQ(enFactura(f.folio, "SALDO"), "0.00");
    EXPECT_EQ(enFactura(f.folio, "UTILIDAD_M"), "0.00");
    EXPECT_EQ(enFactura(f.folio, "UTILIDAD_T"), "0.00");
    EXPECT_EQ(enFactura(f.folio, "COMCANCELA"), "Error en el precio");
    // The clock's day, in the field's display form.
    EXPECT_EQ(enFactura(f.folio, "FCANCELADA"), "05/06/2021");
    EXPECT_EQ(enFactura(f.folio, "HCANCELADA"), "17:45:10");
    EXPECT_EQ(saldoCliente(f.cliente), c.saldoDespues);
    EXPECT_EQ(conceptos(f.folio), c.movimientos);
    EXPECT_EQ(invariants(), "");
    // The customer's purchases of the month lose the sale.
    EXPECT_EQ(campo("Clientes", "Clave", f.cliente, "MENSUAL"), "0.00");
    if (!f.credito) {
      // The cash row keeps the total before and after, "116.00-0.00", while its amount goes to
      // zero and it is marked cancelled.
      EXPECT_EQ(caja(f.folio, "REFERENCIA"), "116.00-0.00");
      EXPECT_EQ(caja(f.folio, "AUTORIZA"), "Cancelado");
      EXPECT_EQ(caja(f.folio, "MONTO"), "0.00");
      EXPECT_EQ(caja(f.folio, "STATUS"), "C");
      EXPECT_FALSE(ledger().document("A", f.folio)) << "a cash sale has no receivable";
    }
  }
  // Each cancellation is in the user's action log.
  const std::string log = readFile(folder.dir.path() / "Usuarios" / "Bitacoras" / "CAJERO(2021-06-05).txt");
  EXPECT_NE(log.find("17:45:10: Cancela Factura 00011  A 000101 116"), std::string::npos) << log;
  EXPECT_NE(log.find("Cancela Factura 00010  A 000103 100"), std::string::npos) << log;
}

// A payment applied to the invoice is never dropped silently: the cancellation is refused until the
// payment is reversed, then it goes through.
TEST_F(CancelTest, APartlyPaidInvoiceIsNotCancelledUntilItsPaymentIsReversed) {
  Factura credito;
  credito.uuid = kSinAceptacion;
  const Factura f = siguiente(credito);
  receivables::Capture pago;
  pago.serie = "A";
  pago.folio = f.folio;
  pago.concepto = "10";
  // Worked: 50 paid on 116 leaves the customer owing 66. The refusal names that 50.00 and changes
  // neither status nor balance.
  pago.monto = dec("50");
  pago.aplica = Date(2021, 6, 5);
  const receivables::PostResult posted = ledger().capturePayment(pago);
  ASSERT_TRUE(posted.posted);
  EXPECT_EQ(saldoCliente(f.cliente), dec("66"));

  mensajes.clear();
  EXPECT_EQ(cancelacion(f.folio).ValidaCancelacion(), 1);
  ASSERT_EQ(mensajes.size(), 1u);
  EXPECT_EQ(mensajes[0], "! Cancelación de Factura: La Factura A" + f.folio +
                             " tiene pagos aplicados por 50.00.\r\nCancele primero esos pagos en Cuentas por "
                             "Cobrar y reintente la cancelación.");
  EXPECT_EQ(enFactura(f.folio, "STATUS"), "A");
  EXPECT_EQ(saldoCliente(f.cliente), dec("66"));

  // With the payment's movement deleted, the same invoice passes the checks and the cancel brings
  // the balance to 0.
  ledger().deleteMovement(posted.movement);
  mensajes.clear();
  InvoiceCancellation cancel = cancelacion(f.folio);
  ASSERT_EQ(cancel.ValidaCancelacion(), 0) << ::testing::PrintToString(mensajes);
  ASSERT_TRUE(cancel.Cancelacion(0)) << ::testing::PrintToString(mensajes);
  EXPECT_EQ(saldoCliente(f.cliente), dec("0"));
  EXPECT_EQ(invariants(), "");
}

// The cancellation is driven step by step through its outcomes: the motive given up, the SAT
// dialog discarded twice, a cancel with code 2, an invoice already cancelled, and a block of two
// selected documents.
TEST_F(CancelTest, AGivenUpReasonOrDialogChangesNothing) {
  Factura f;
  f.uuid = kSinAceptacion;
  factura(f);
  // With no reason Cancelacion returns false and nothing moves: status "A", balance still 116.
  razon.reset();
  EXPECT_FALSE(cancelacion().Cancelacion(0));
  EXPECT_EQ(cancelacion().status(), "A");
  EXPECT_EQ(saldoCliente(kCredito), dec("116"));

  razon = "Datos del cliente";
  mensajes.clear();
  ASSERT_TRUE(cancelacion().Cancelacion(0));
  // One pass: reversed here, then the SAT's cancel dialog with the customer's RFC. Discarded, the
  // invoice stays "S" and the box says its CFDI is still in force and what is left.
  const std::string pendiente = "\r\nSu CFDi sigue vigente en el SAT: no se solicitó su cancelación.\r\n"
                                "Pendiente: Para cancelarlo ante el SAT vuelva a elegir Cancelar sobre la "
                                "misma factura.";
  ASSERT_GE(mensajes.size(), 2u);
  EXPECT_EQ(mensajes[mensajes.size() - 2], "solicitud URE180429TM6");
  EXPECT_EQ(mensajes.back(),
            "i Cancelación de Factura: La Factura A000101 quedó cancelada en el sistema." + pendiente);
  EXPECT_EQ(cancelacion().status(), "S");
  // A later "Cancelar" takes up the SAT's part alone; discarding the dialog again changes nothing.
  mensajes.clear();
  EXPECT_FALSE(cancelacion().Cancelacion(0));
  EXPECT_EQ(mensajes, (std::vector<std::string>{
                          "solicitud URE180429TM6",
                          "i Cancelación de Factura: La Factura A000101 sigue En cancelación." + pendiente}));
  EXPECT_EQ(cancelacion().status(), "S");

  // Cancelled at the SAT already: no dialog, no provider; the reason typed first is kept.
  mensajes.clear();
  // Code 2 takes a pending invoice straight to "C". "Cancelada en el SAT" is appended to the
  // reason typed in the first pass, on a new line.
  EXPECT_TRUE(cancelacion().Cancelacion(2));
  EXPECT_EQ(mensajes, std::vector<std::string>{"i Cancelación de Factura: La Factura A000101 quedó cancelada: su "
                                               "CFDi ya estaba cancelado en el SAT.\r\nNo queda nada pendiente."});
  EXPECT_EQ(cancelacion().status(), "C");
  EXPECT_EQ(enFactura(f.folio, "COMCANCELA"), "Datos del cliente\r\nCancelada en el SAT");
  EXPECT_FALSE(cancelacion().Cancelacion(0));
  EXPECT_EQ(mensajes.back(), "! Cancelación de Factura: La Factura ya se encuentra Cancelada.");
  CancelServices varias = services();
  // Two selected documents are refused before anything else is looked at, even on an invoice
  // already cancelled.
  varias.seleccionados = 2;
  mensajes.clear();
  EXPECT_FALSE(cancelacion(f.folio, std::move(varias)).Cancelacion(0));
  EXPECT_EQ(mensajes,
            std::vector<std::string>{
                "! Cancelación de Factura: No pude cancelar documentos en bloque.\r\nSelecione sólo uno."});
  EXPECT_EQ(invariants(), "");
}

// The invoice is dated in the month before the working day, so the user needs
// kDerechoCancelarOtroDia. The purchase it added to MENSUAL is still taken off, back to "0.00".
TEST_F(CancelTest, ALaterMonthsCancellationTakesThePurchaseFromTheMonthItWasCounted) {
  Factura f;
  f.fecha = Date(2021, 5, 28);
  factura(f);
  hoy = Date(2021, 6, 5);
  ASSERT_TRUE(
      cancelacion(f.folio, services({kDerechoCancelarDocumentos, kDerechoCancelarOtroDia})).Cancelacion(0));
  EXPECT_EQ(campo("Clientes", "Clave", kCredito, "MENSUAL"), "0.00");
  EXPECT_EQ(cancelacion().status(), "C");
  EXPECT_EQ(invariants(), "");
}

// Each invoice first goes through the first step, and a second step with code 2 where `local` is
// "C". VERIFCANCELASAT then shows one box and sets status and balance. Pending and
// cancelled-at-SAT outcomes stay "S". Rejections return to "A" with balance 116, and a failed SAT
// leaves everything as it was.
TEST_F(CancelTest, TheSatStatusPutsTheInvoiceAndItsReceivableInLineWithTheSat) {
  struct Caso {
    const char* nombre;
    const char* uuid;
    bool contado;
    std::string local;  // "S" after the first step, "C" after the second
    std::string status;
    Decimal saldo;      // the customer's (a cash customer's stays 0)
    std::string aviso;  // the end of the message shown
  };
  const std::string pendiente = "Se reestablece el Estatus a Pendiente de Cancelación";
  const std::string activa =
      "El SAT rechazó la Cancelación: se reestablece el Estatus a Activo con su Saldo.";
  const std::vector<Caso> casos = {
      {"pending, cancellable", kSinAceptacion, false, "S", "S", dec("0"), pendiente},
      {"provider done but still in force", kConAceptacion, false, "C", "S", dec("0"), pendiente},
      {"not cancellable", kNoCancelable, false, "S", "A", dec("116"), activa},
      {"request rejected by the receiver", kRechazada, false, "C", "A", dec("116"), activa},
      {"cash sale rejected", kNoCancelable, true, "S", "A", dec("0"), activa},
      {"cancelled at the SAT", kCancelado, false, "S", "S", dec("0"),
       "El Estatus de la Cancelación es: \r\nCancelable sin aceptación\r\n"},
      {"SAT not answering", kFalla, false, "S", "S", dec("0"), ""},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    Factura base;
    base.uuid = c.uuid;
    if (c.contado) {
      base.credito = false;
      base.cliente = kContado;
    }
    const Factura f = siguiente(base);
    ASSERT_TRUE(cancelacion(f.folio).Cancelacion(0));
    if (c.local == "C") {
      // Code 2 stands for the SAT reporting the invoice cancelled, which takes "S" to "C". That
      // lets the test see VERIFCANCELASAT move a "C" back to "S" or "A".
      ASSERT_TRUE(cancelacion(f.folio).Cancelacion(2));
    }
    mensajes.clear();
    cancelacion(f.folio).VERIFCANCELASAT();
    ASSERT_EQ(mensajes.size(), 1u);
    if (c.aviso.empty()) {
      EXPECT_EQ(mensajes[0].rfind("! Estatus CFDi: SAT no disponible", 0), 0u) << mensajes[0];
    } else {
      EXPECT_TRUE(mensajes[0].ends_with(c.aviso)) << mensajes[0];
    }
    EXPECT_EQ(cancelacion(f.folio).status(), c.status);
    EXPECT_EQ(saldoCliente(f.cliente), c.saldo);
    EXPECT_EQ(invariants(), "");
    // Back to active: the cancel date is blank again and the sale counts in MENSUAL again. A cash
    // sale gets its cash row back. A credit invoice gets its balance back through a third
    // movement, "51C 116.00".
    if (c.status == "A") {
      EXPECT_EQ(enFactura(f.folio, "FCANCELADA"), "  /  /    ");
      EXPECT_EQ(campo("Clientes", "Clave", f.cliente, "MENSUAL"), "116.00") << "the sale counts again";
      if (c.contado) {
        EXPECT_EQ(caja(f.folio, "MONTO"), "116.00");
        EXPECT_EQ(caja(f.folio, "STATUS"), "A");
      } else {
        EXPECT_EQ(enFactura(f.folio, "SALDO"), "116.00");
        EXPECT_EQ(conceptos(f.folio), (std::vector<std::string>{"01C 116.00", "51A 116.00", "51C 116.00"}));
        // Cancelled again later, it is reversed again, once.
        ASSERT_TRUE(cancelacion(f.folio).Cancelacion(0));
        EXPECT_EQ(saldoCliente(f.cliente), dec("0"));
        EXPECT_EQ(conceptos(f.folio).size(), 4u);
        EXPECT_EQ(invariants(), "");
      }
    }
  }
}

// The provider that stamps and cancels for real: a stamped credit invoice is reversed here and cancelled
// through the provider with motive "01" in one pass, its substitute chosen among the customer's
// invoices or made on the spot.
class CancelPac : public CancelTest {
 protected:
  void SetUp() override {
    // Needs the shared SAT files, and is skipped when the tools the fake provider uses are
    // missing.
    NORAVIK_REQUIRE_SHARED();
    if (!noravik::testing::pacToolsPresent())
      GTEST_SKIP() << "openssl, xsltproc or python3-cryptography not found";
    CancelTest::SetUp();
    certs = std::make_unique<noravik::testing::TlsCertificates>();
    cadenas = std::make_unique<cfdi_services::CadenaOriginal>(noravik::testing::sharedDir() / "sat");
    fs::create_directories(satDir);
    for (const char* f : {"eku9003173c9_csd.cer", "eku9003173c9_csd.key"})
      fs::copy_file(noravik::testing::sharedDir() / "sat" / "csd" / f, satDir / f);
    cfdi_services::CertificadoSettings cs;
    cs.certificado = "eku9003173c9_csd.cer";
    cs.llave = "eku9003173c9_csd.key";
    cs.clave = crypto::Secret("12345678a");
    // The company's certificate settings are saved where the provider's cancellation reads them,
    // besides the copy in `ctx`.
    cfdi_services::grabarCertificadoSettings(satDir, cs, *secrets);
    pac = std::make_unique<noravik::testing::PacFakeServer>(tmp / "pac", certs->server.string(),
                                                            certs->serverKey.string());
    foundation::ZSETAPPDATA("DIR_SAT", satDir.string() + "/");
    foundation::ZSETAPPDATA("CFD_PAC", cfdi_services::kFacturaLOPlus);
    foundation::ZSETAPPDATA("FacturaLOPlus_ArchivoCA", certs->ca.string());
    foundation::ZSETAPPDATA("FacturaLOPlus_ApiKey",
                            secrets->protect("clave-api-9f3k", "FacturaLOPlus/ApiKey"));
    // The plain endpoint. Tests swap it for a scripted one to make the fake provider misbehave.
    foundation::ZSETAPPDATA("FacturaLOPlus_URL33", pac->endpoint());
    ctx.config.satDir = satDir;
    ctx.config.cadenas = cadenas.get();
    ctx.config.versionXml = "CFDV4.0";
    ctx.config.pac = cfdi_services::kFacturaLOPlus;
    ctx.certificado = cs.certificado;
    ctx.llave = cs.llave;
    ctx.clave = [] { return crypto::Secret("12345678a"); };
    ctx.conector = [this](const cfdi_services::DatosPAC& d) {
      return cfdi_services::crearConector(d, secrets);
    };
  }

  // Writes and stamps the invoice; answers its UUID.
  std::string timbrada(const Factura& f) {
    factura(f);
    cfdi_services::testing::DocumentoSource src(folder.source(documento(f)));
    EXPECT_TRUE(cfdi_services::GENERADOCTOELECTRONICO(src, ctx)) << ::testing::PrintToString(mensajes);
    return cfdi_xml::fieldTrim(src.documento().oDBFCFDDocumentos.get(), "FOLFISCAL");
  }

  // The requests the provider got, in their order.
  std::vector<fs::path> peticionesAlPac() const {
    std::vector<fs::path> out;
    for (int n = 1; fs::exists(pac->request(n)); ++n) out.push_back(pac->request(n));
    return out;
  }

  fs::path satDir = tmp / "SAT";
  std::shared_ptr<crypto::SecretStore> secrets =
      std::make_shared<crypto::SecretStore>(tmp / "instalacion.key");
  std::unique_ptr<noravik::testing::TlsCertificates> certs;
  std::unique_ptr<cfdi_services::CadenaOriginal> cadenas;
  std::unique_ptr<noravik::testing::PacFakeServer> pac;
};

TEST_F(CancelPac, AStampedCreditInvoiceIsCancelledAtTheProviderWithItsSubstitute) {
  Factura f;
  // Three stamped invoices, each 116 on credit. Only 000103 relates the first one's UUID.
  const std::string uuid = timbrada(f);
  ASSERT_EQ(uuid.size(), 36u);
  Factura otra;  // stamped, but relates nothing
  otra.folio = "000102";
  timbrada(otra);
  Factura sustituta;
  sustituta.folio = "000103";
  sustituta.relacionado = uuid;
  const std::string nueva = timbrada(sustituta);
  ASSERT_EQ(nueva.size(), 36u);

  // What the SAT says of the invoice while it is in force.
  writeFile(tmp / "vigente.json",
            "{\"" + uuid + "\": {\"Estado\": \"Vigente\", \"EsCancelable\": \"Cancelable sin aceptación\"}}");
  // The UUIDs are made at stamp time, so a second fake SAT is started from a file that names this
  // one.
  sat = std::make_unique<SatStatusFakeServer>(tmp / "sat2", tmp / "vigente.json");

  // The substitute picker offers the customer's other stamped invoices, the newest first; only the
  // one that relates the cancelled CFDI is taken.
  const auto candidatos =
      documents::candidatosSustituto(folder.data, cfdi_services::invoiceKind(), "A", "000101");
  ASSERT_EQ(candidatos.size(), 2u);
  EXPECT_EQ(candidatos[0].folio, "000103");
  EXPECT_EQ(candidatos[0].relacionado, uuid);
  EXPECT_EQ(candidatos[1].folio, "000102");
  CancelServices s = services();
  std::string rechazo;
  s.solicitud = [&](cfdi_services::CfdiSource& factura,
                    const std::string&) -> std::optional<cfdi_services::PeticionCancelacion> {
    mensajes.push_back("solicitud");
    cfdi_services::CancelaCFDi dialogo(
        cfdi_xml::fieldTrim(factura.documento().oDBFCFDDocumentos.get(), "FOLFISCAL"),
        {{"01", "Comprobante emitido con errores con relación"},
         {"02", "Comprobante emitido con errores sin relación"}});
    // 000102 relates nothing, so taking it is refused with kSinRelacionSustituto. 000103 is then
    // accepted with an empty answer.
    rechazo = dialogo.tomarSustituto(
        documents::sustitutoDe(folder.data, cfdi_services::invoiceKind(), "A", "000102"));
    EXPECT_EQ(dialogo.tomarSustituto(
                  documents::sustitutoDe(folder.data, cfdi_services::invoiceKind(), "A", "000103")),
              "");
    // An empty answer from Solicitar means the request was accepted. A non-empty one leaves the
    // dialog discarded.
    if (!dialogo.Solicitar().empty()) return std::nullopt;
    return dialogo.peticion();
  };
  // One "Cancelar": reversed here, then the dialog and the provider, to "C".
  InvoiceCancellation cancel = cancelacion("000101", std::move(s));
  ASSERT_EQ(cancel.ValidaCancelacion(), 0) << ::testing::PrintToString(mensajes);
  mensajes.clear();
  ASSERT_TRUE(cancel.Cancelacion(0)) << ::testing::PrintToString(mensajes);
  EXPECT_EQ(rechazo, cfdi_services::kSinRelacionSustituto);
  EXPECT_EQ(cancel.status(), "C");
  // Worked: 3 × 116 = 348 owed before, minus the cancelled 116, gives 232.
  EXPECT_EQ(saldoCliente(kCredito), dec("232")) << "the other two invoices are still owed";
  ASSERT_EQ(mensajes.size(), 4u) << ::testing::PrintToString(mensajes);
  EXPECT_EQ(mensajes[0], "motivo Factura:  A000101");
  EXPECT_EQ(mensajes[1], "solicitud");
  EXPECT_NE(mensajes[2].find("Solicitud de cancelación exitosa"), std::string::npos) << mensajes[2];
  EXPECT_EQ(mensajes[3], "i Cancelación de Factura: La Factura A000101 quedó cancelada en el sistema y su CFDi "
                         "en el SAT con motivo 01, sustituido por el CFDi " +
                             nueva + ".\r\nNo queda nada pendiente.");

  // The provider got the motive and the substitute; the receivable stayed reversed once.
  const fs::path peticion = tmp / "pac" / "request-4.xml";
  EXPECT_EQ(noravik::testing::parteEnviada(peticion, "uuid"), uuid);
  EXPECT_EQ(noravik::testing::parteEnviada(peticion, "motivo"), "01");
  EXPECT_EQ(noravik::testing::parteEnviada(peticion, "folioSustitucion"), nueva);
  EXPECT_EQ(noravik::testing::parteEnviada(peticion, "total"), "116.00");
  EXPECT_EQ(conceptos("000101"), (std::vector<std::string>{"01C 116.00", "51A 116.00"}));
  EXPECT_EQ(invariants(), "");
}

// Motive "01" with the substitute made on the spot: the pass reverses the invoice, opens the copy
// through the register's hook and leaves the invoice "S", no cancellation sent. The copy's stamp then
// carries the cancellation on; while the copy is not stamped, relates nothing, or the provider does not
// confirm, the invoice stays "S" and a box says what is left.
TEST_F(CancelPac, ASubstituteMadeOnTheSpotCarriesTheCancellationOnOnceStamped) {
  const std::string uuid = timbrada(Factura{});
  ASSERT_EQ(uuid.size(), 36u);
  // timbrada() writes folio 000101 without advancing `folios`, so the counter is moved past it
  // here and later siguiente() calls do not reuse it.
  ++folios;  // 000101, the original
  writeFile(tmp / "vigente.json",
            "{\"" + uuid + "\": {\"Estado\": \"Vigente\", \"EsCancelable\": \"Cancelable sin aceptación\"}}");
  sat = std::make_unique<SatStatusFakeServer>(tmp / "sat2", tmp / "vigente.json");
  CancelServices s = services();
  s.solicitud = [](cfdi_services::CfdiSource&, const std::string&) {
    // The third field set makes the pass call nuevoSustituto with series, folio and UUID rather
    // than send a cancellation. The invoice stays "S".
    return std::optional<cfdi_services::PeticionCancelacion>({"01", "", true});
  };
  std::vector<std::string> abiertas;
  s.nuevoSustituto = [&abiertas](const std::string& serie, const std::string& folio, const std::string& u) {
    abiertas.push_back(serie + folio + " " + u);
    return true;
  };
  InvoiceCancellation cancel = cancelacion("000101", std::move(s));
  ASSERT_EQ(cancel.ValidaCancelacion(), 0) << ::testing::PrintToString(mensajes);
  mensajes.clear();
  ASSERT_TRUE(cancel.Cancelacion(0)) << ::testing::PrintToString(mensajes);
  EXPECT_EQ(cancel.status(), "S");
  EXPECT_EQ(abiertas, std::vector<std::string>{"A000101 " + uuid});
  EXPECT_EQ(mensajes.back(), "i Cancelación de Factura: La Factura A000101 quedó cancelada en el sistema.\r\n"
                             "Se abrió una copia como Factura sustituta, relacionada (04) con su CFDi " +
                                 uuid +
                                 ".\r\nPendiente: Grabe la sustituta: al timbrarse se solicitará al SAT la "
                                 "cancelación de la Factura A000101. Mientras tanto su CFDi sigue vigente.");
  EXPECT_EQ(peticionesAlPac().size(), 1u) << "nothing sent but the stamp";

  struct Paso {
    const char* nombre;
    std::string relacionado;
    bool timbrar;
    const char* guion;  // the provider's script while the cancellation is asked
    bool cancelada;
    std::string dice;
  };
  // Each step uses a new substitute folio. Only a stamped substitute that relates the original
  // UUID, with the provider confirming, takes the original to "C".
  const std::vector<Paso> pasos = {
      {"saved, not stamped", uuid, false, "", false, "quedó grabada sin timbrar"},
      {"stamped, relating nothing", "", true, "", false, cfdi_services::kSinRelacionSustituto},
      {"the provider does not confirm", uuid, true, "500", false, "el PAC no confirmó su cancelación"},
      {"stamped and related", uuid, true, "", true, "quedó cancelada en el SAT con motivo 01"},
  };
  std::string nueva;
  for (const Paso& p : pasos) {
    SCOPED_TRACE(p.nombre);
    Factura sustituta;
    sustituta.relacionado = p.relacionado;
    // The plain endpoint is set before stamping, so the substitute's stamp succeeds. The step's
    // script applies only to the cancellation request afterwards.
    foundation::ZSETAPPDATA("FacturaLOPlus_URL33", pac->endpoint());
    if (p.timbrar) {
      sustituta.folio = "000" + std::to_string(++folios);
      nueva = timbrada(sustituta);
    } else {
      sustituta = siguiente(sustituta);
    }
    foundation::ZSETAPPDATA("FacturaLOPlus_URL33", pac->endpoint(p.guion));
    mensajes.clear();
    // The original is cancellation 000101 by default, which CancelaConSustituto ties to this
    // step's substitute folio.
    EXPECT_EQ(cancelacion().CancelaConSustituto("A", sustituta.folio), p.cancelada)
        << ::testing::PrintToString(mensajes);
    EXPECT_EQ(cancelacion().status(), p.cancelada ? "C" : "S");
    const std::string todo = ::testing::PrintToString(mensajes);
    EXPECT_NE(todo.find(p.dice), std::string::npos) << todo;
  }
  const std::vector<fs::path> peticiones = peticionesAlPac();
  ASSERT_FALSE(peticiones.empty());
  // The last request is the confirmed cancellation of the final step, which carries the motive and
  // the last substitute's UUID.
  EXPECT_EQ(noravik::testing::parteEnviada(peticiones.back(), "uuid"), uuid);
  EXPECT_EQ(noravik::testing::parteEnviada(peticiones.back(), "motivo"), "01");
  EXPECT_EQ(noravik::testing::parteEnviada(peticiones.back(), "folioSustitucion"), nueva);
  EXPECT_EQ(invariants(), "");
}

// A print whose answer was lost ("corta": the provider stamped, the connection dropped): the provider
// may have stamped the invoice. Cancelled here, its stamp would stay in force at the SAT, so the
// cancellation is refused with nothing changed and the sealed voucher kept; once the next print
// settles the stamp the invoice is cancelled as any stamped one, to "S".
TEST_F(CancelPac, AnInvoiceTheProviderMayHaveStampedIsNotCancelledUntilItsPrintSettlesIt) {
  Factura f;
  factura(f);
  // The "corta" script drops the connection after the provider stamps, so the print fails and the
  // stamp is left pending.
  foundation::ZSETAPPDATA("FacturaLOPlus_URL33", pac->endpoint("corta"));
  {
    cfdi_services::testing::DocumentoSource src(folder.source(documento(f)));
    EXPECT_FALSE(cfdi_services::GENERADOCTOELECTRONICO(src, ctx));
  }
  ASSERT_TRUE(cfdi_services::timbrePendiente(folder.data, cfdi_services::invoiceKind(), "A", "000101"));
  // A snapshot of every row the cancel could touch, so the refusal can be shown to change none of
  // them.
  const auto filas = [&] {
    return enFactura("000101", "STATUS") + "|" + enFactura("000101", "SALDO") + "|" +
           enFactura("000101", "COMCANCELA") + "|" + caja("000101", "STATUS") + "|" +
           saldoCliente(kCredito).toString() + "|" + ::testing::PrintToString(conceptos("000101"));
  };
  const std::string antes = filas();
  mensajes.clear();
  EXPECT_FALSE(cancelacion().Cancelacion(0));
  ASSERT_EQ(mensajes.size(), 1u) << ::testing::PrintToString(mensajes);
  EXPECT_EQ(mensajes[0],
            "! Cancelación de Factura: La factura A-000101 tiene su timbrado pendiente con el PAC; "
            "no se puede cancelar. Imprímala primero para concluir su timbrado.");
  EXPECT_EQ(filas(), antes);
  {
    InvoiceCfdiSource doc(folder.data, "A", "000101");
    EXPECT_TRUE(cfdi_services::CFDXMLSINTIMBRE(doc).found) << "the sealed voucher is kept";
  }
  // The refusal records no sealed voucher as cancelled, so the purge has nothing of this invoice
  // to delete.
  EXPECT_TRUE(cfdi_services::preCfdCancelados(cfdi_services::carpetaXml()).empty());

  // The print records the stamp the provider made; the cancellation then takes the stamped path.
  foundation::ZSETAPPDATA("FacturaLOPlus_URL33", pac->endpoint());
  {
    cfdi_services::testing::DocumentoSource src(folder.source(documento(f)));
    // Printing again with the plain endpoint settles the pending stamp. The invoice then has a
    // UUID, and the cancel takes the stamped path to "S".
    EXPECT_TRUE(cfdi_services::GENERADOCTOELECTRONICO(src, ctx)) << ::testing::PrintToString(mensajes);
  }
  EXPECT_FALSE(cfdi_services::timbrePendiente(folder.data, cfdi_services::invoiceKind(), "A", "000101"));
  ASSERT_EQ(cancelacion().uuid().size(), 36u);
  ASSERT_TRUE(cancelacion().Cancelacion(0)) << ::testing::PrintToString(mensajes);
  EXPECT_EQ(cancelacion().status(), "S");
  EXPECT_EQ(invariants(), "");
}
}  // namespace
}  // namespace noravik::invoices
