/*
 * Carries out a payment receipt's cancellation on the receipt tables and the receivables ledger.
 * The constructor finds the receipt's FacPagos row once and keeps its record number; status and
 * uuid read that row (and CFDDocs) again on every call, so they see changes made since.
 * Cancelacion branches on the status: "A" takes a motive and runs reverse, "S" runs segundoPaso.
 * Every write goes through Impl::write, which locks the receipt row and reads its status again
 * inside one transaction, so each step checks the state it depends on before changing anything.
 */
#include "payments/receipt_cancel.h"

#include <functional>
#include <map>
#include <vector>

#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_services/sat_consulta.h"
#include "data/row_fields.h"
#include "data/transaction_rows.h"
#include "documents/document_cancel.h"
#include "documents/document_save.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "payments/receipt_store.h"
#include "platform/core/error.h"
#include "receivables/ledger.h"

namespace noravik::payments {

namespace {
// Used as the title of every message box and as the name of the transaction step.
constexpr const char* kTitulo = kTituloCancelacion;
// Joins the lines of the message-box texts.
const std::string kCrLf = "\r\n";
}  // namespace

struct ReceiptCancellation::Impl {
  std::shared_ptr<data::TDataSource> source;
  ReceiptTables t;
  std::unique_ptr<receivables::ReceivablesLedger> ledger;
  std::string serie, folio;
  // The receipt's FacPagos record, found once by the constructor; status and write go straight to
  // it.
  uint32_t recno = 0;
  ReceiptCancelOptions options;

  // Serie and folio padded to FacPagos' field widths, the form the "Folios" lookups of FacPagos,
  // CFDDocs and CFDPgRel are made with.
  std::string key() const {
    return documents::padded(*t.facPagos, "SERIE", serie) + documents::padded(*t.facPagos, "FOLIO", folio);
  }
  // `work` in one transaction, with the receipt's row held and its status read under the lock:
  // committed whole, or rolled back whole and rethrown.
  void write(const std::function<void(data::TDBFDataSet& h, const std::string& status)>& work) {
    documents::oneTransaction(
        *source, t.all(),
        [&] {
          // The status is read only after the lock is held, so a change made by another terminal
          // before the lock is seen by `work`. A lock that fails throws inside the step, and
          // nothing is written.
          data::runStep(kTitulo, [&] {
            data::TDBFDataSet& h = *t.facPagos;
            if (!t.rows.lock(h, recno))
              throw core::Error("No se pudo bloquear el Recibo de Pago: otra terminal lo está usando.");
            work(h, data::textField(h, "STATUS"));
          });
        },
        [&] {
          // The row locks taken during the work, the receipt's and any invoice's, are released
          // here, and the ledger is told the transaction ended.
          t.rows.releaseLocks();
          if (ledger) ledger->transactionEnded();
        });
  }
};

ReceiptCancellation::ReceiptCancellation(std::shared_ptr<data::TDataSource> source, const std::string& serie,
                                         const std::string& folio, ReceiptCancelOptions options)
    : p_(std::make_unique<Impl>()) {
  p_->source = std::move(source);
  p_->t = ReceiptTables::open(p_->source);
  p_->ledger = std::make_unique<receivables::ReceivablesLedger>(p_->t.rows.ledgerTables());
  p_->serie = serie;
  p_->folio = folio;
  p_->options = std::move(options);
  // An empty working date takes dFechadeTrabajo from the app data, or the clock's date when none
  // is kept.
  if (p_->options.workingDate.isEmpty())
    p_->options.workingDate =
        foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Clock::current().now().date());
  const auto found = data::rowsUnder(*p_->t.facPagos, "Folios", p_->key());
  if (found.empty())
    throw core::Error(
        "No existe el Recibo de Pago " + documents::trimmed(serie) + documents::trimmed(folio) + ".",
        kTitulo);
  // When several rows share the key, the first is used.
  p_->recno = found.front();
}

ReceiptCancellation::~ReceiptCancellation() = default;

std::string ReceiptCancellation::status() {
  data::TDBFDataSet& h = *p_->t.facPagos;
  data::ScopedDataSetState keep(h);
  h.Goto(p_->recno);
  return data::textField(h, "STATUS");
}

std::string ReceiptCancellation::uuid() {
  // The first CFDDocs row of the receipt with type "P" and a fiscal folio wins; otherwise
  // FacPagos' FOLFISCAL is used. An empty result means not stamped.
  for (uint32_t r : data::rowsUnder(*p_->t.rows.cfdDocs, "Folios", p_->key())) {
    data::TDBFDataSet& c = *p_->t.rows.cfdDocs;
    data::ScopedDataSetState keep(c);
    c.Goto(r);
    if (data::textField(c, "COMPROBANT") == "P" && !data::textField(c, "FOLFISCAL").empty())
      return data::textField(c, "FOLFISCAL");
  }
  data::TDBFDataSet& h = *p_->t.facPagos;
  data::ScopedDataSetState keep(h);
  h.Goto(p_->recno);
  return data::textField(h, "FOLFISCAL");
}

ReversedReceipt ReceiptCancellation::reverse(const std::string& motivo) {
  Impl& p = *p_;
  const std::string documento = documents::trimmed(p.serie) + documents::trimmed(p.folio);
  ReversedReceipt out;
  // Not stamped here, but perhaps at the provider: cancelled here, that stamp would stay in force. Read
  // before the transaction, as the print that stamps takes no lock.
  if (uuid().empty() &&
      cfdi_services::timbrePendiente(p.source, cfdi_services::paymentReceiptKind(), p.serie, p.folio))
    throw core::Error(
        cfdi_services::cancelacionTimbrePendiente(
            "El recibo de pago " + documents::trimmed(p.serie) + "-" + documents::trimmed(p.folio), false),
        kTitulo);
  p.write([&](data::TDBFDataSet& h, const std::string& st) {
    // Any other status but "A", such as "S", gets the second message: cancelled here, with only
    // the SAT step left.
    if (st == "C") throw core::Error(kYaCancelado);
    if (st != "A") throw core::Error("El Recibo de Pago " + documento + " ya fue cancelado en el sistema.");

    // A substitute whose replaced receipt is still in force applied nothing.
    const bool waits = waitsForReplaced(p.t, p.serie, p.folio);
    // What each paid invoice received from the receipt, from its paid-document rows.
    struct Paid {
      std::string serie, folio;
      core::Decimal monto;
      int pagos = 0;
    };
    std::map<std::string, Paid> paid;
    // A waiting substitute reads no rows, so it gives back nothing: documentos 0 and devuelto 0.
    for (uint32_t r : waits ? std::vector<uint32_t>{} : data::rowsUnder(*p.t.cfdPgRel, "Folios", p.key())) {
      data::TDBFDataSet& rel = *p.t.cfdPgRel;
      rel.Goto(r);
      // Rows are grouped by the stored invoice key. Two rows for one invoice paying 100 and 50
      // give monto 150 and pagos 2.
      Paid& x = paid[data::storedText(rel, "RELSERIE") + data::storedText(rel, "RELFOLIO")];
      x.serie = data::textField(rel, "RELSERIE");
      x.folio = data::textField(rel, "RELFOLIO");
      x.monto += data::numberField(rel, "PAGADO");
      ++x.pagos;
    }
    // Invoices the save posted through the ledger get the ledger's reversal; the others had only
    // their own balance and installments moved.
    p.ledger->setWorkingDate(p.options.workingDate);
    bool throughLedger = false;
    for (auto& [k, x] : paid) {
      bool posted = false;
      // Posted means the ledger holds an 'A' movement for this receipt (trimmed serie+folio, e.g.
      // "A15") that is not a "91".
      for (const receivables::LedgerMovement& m : p.ledger->movements(x.serie, x.folio))
        posted =
            posted || (m.movto == 'A' && m.concepto != "91" && documents::trimmed(m.documento) == documento);
      throughLedger = throughLedger || posted;
      // Totals count every paid invoice, whether it went through the ledger or not.
      out.devuelto += x.monto;
      ++out.documentos;
      if (posted) continue;
      const uint32_t recno = documents::invoiceRecno(p.t.rows, x.serie, x.folio);
      // A missing invoice or a failed lock throws, and the whole transaction is rolled back.
      if (recno == 0) throw core::Error("La factura " + x.serie + x.folio + " ya no existe.");
      data::TDBFDataSet& f = *p.t.rows.facturas;
      if (!p.t.rows.lock(f, recno))
        throw core::Error("No se pudo bloquear la factura " + x.serie + x.folio +
                          ": otra terminal la está usando.");
      // The amount goes back into the balance, and the installment count drops by the rows
      // counted, never below zero: PAGONUM 1 with 2 rows gives 0. The settlement date is cleared.
      documents::editRow(
          f, recno,
          {{"SALDO", data::numberField(f, "SALDO") + x.monto},
           {"PAGONUM", std::max(core::Decimal(0), data::numberField(f, "PAGONUM") - core::Decimal(x.pagos))},
           {"FSALDO", core::Date()}});
    }
    // The ledger is reversed once for the whole receipt, after the loop, and only if any invoice
    // was posted through it.
    if (throughLedger) p.ledger->cancelReceiptPayments(documento);
    // What it paid moves to the substitute that waited for it.
    if (!waits) out.sustituto = takeOverPayments(p.t, *p.ledger, uuid(), p.options.workingDate);

    // Stamped receipts stay in "S" until segundoPaso cancels them at the provider.
    out.status = uuid().empty() ? "C" : "S";
    documents::editRow(h, p.recno,
                       {{"STATUS", out.status},
                        {"FCANCELADA", p.options.workingDate},
                        {"HCANCELADA", core::Clock::current().now().timeText()},
                        {"USUACANCEL", p.options.usuario},
                        {"COMCANCELA", motivo}});
  });
  // Logged only when a user is known. This runs after the transaction, so a log failure goes only
  // to the debug log and does not undo the cancellation.
  if (!p.options.usuario.empty()) {
    try {
      foundation::zBitacora(p.options.usuario)
          .Action(core::Value::array({core::Value("Cancelación de Recibo de Pago"),
                                      core::Value(documents::trimmed(p.serie)),
                                      core::Value(documents::trimmed(p.folio)), core::Value(motivo)}));
    } catch (const std::exception& e) {
      foundation::LOGDEBUG(std::string("Bitácora de cancelación de recibo: ") + e.what());
    }
  }
  return out;
}

void ReceiptCancellation::alto(const documents::CancelServices& s, const std::string& text) {
  // Silent when the services give no stop box.
  if (s.cfdi && s.cfdi->dialogos.alto) s.cfdi->dialogos.alto(text, kTitulo);
}

int ReceiptCancellation::ValidaCancelacion(const documents::CancelServices& s) {
  const std::string st = status();
  if (st == "C") {
    alto(s, kYaCancelado);
    return 1;
  }
  // "S" and unstamped receipts go on without asking the SAT, so Cancelacion can run the second
  // step. A SAT that gives no answer also lets the cancellation go on.
  if (st != "A" || uuid().empty()) return 0;
  ReceiptCfdiSource doc(p_->source, p_->serie, p_->folio);
  const std::unique_ptr<cfdi_services::WS_SAT> ws = documents::consultaSat(s, doc);
  if (!ws->Respondio()) return 0;
  const std::string cancelacion = ws->cStCancelacion;
  if (documents::estatusSatEs(ws->cStatusCFDi, "Vigente")) {
    if (documents::estatusSatEs(cancelacion, "No Encontrado") ||
        documents::estatusSatEs(cancelacion, "No Cancelable")) {
      alto(s, "Documento " + cancelacion + "." + kCrLf +
                  "Consulte con su Área de Contabilidad y Reintente más tarde.");
      return 1;
    }
    if (documents::estatusCancelable(cancelacion)) {
      // With no question box the answer counts as no, and the cancellation is refused.
      const bool sigue =
          s.cfdi && s.cfdi->dialogos.pregunta &&
          s.cfdi->dialogos.pregunta(
              "Documento " + cancelacion + "." + kCrLf + "¿ Desea continuar con la Cancelación ?", kTitulo);
      return sigue ? 0 : 1;
    }
    return 0;
  }
  // Any other status (cancelled at the SAT among them) is shown, and the receipt may be cancelled here.
  if (s.cfdi && s.cfdi->dialogos.informa)
    s.cfdi->dialogos.informa("El Estatus del CFDi en el SAT es: " + kCrLf + ws->cStatusCFDi + kCrLf +
                                 "El Estatus de la Cancelaación es: " + kCrLf + cancelacion + kCrLf,
                             "Estatus CFDi");
  return 0;
}

bool ReceiptCancellation::Cancelacion(const documents::CancelServices& s) {
  if (s.seleccionados > 1) {
    alto(s, kCancelacionEnBloque);
    return false;
  }
  try {
    const std::string st = status();
    // The second step asks for no motive; the first step already saved it.
    if (st == "S") return segundoPaso(s);
    if (st != "A") {
      alto(s, kYaCancelado);
      return false;
    }
    const std::optional<std::string> motivo =
        s.motivo ? s.motivo("Indique el Motivo de la Cancelación") : std::nullopt;
    // With no motive box, or when the user gives up, nothing is changed.
    if (!motivo) return false;
    // With no user in the options, the services' user is used for USUACANCEL and the action log.
    if (p_->options.usuario.empty()) p_->options.usuario = s.user.nombre;
    // A stamped receipt is cancelled at the SAT in a second pass: the clerk is told it is still to do,
    // and which substitute now carries its payments.
    const ReversedReceipt done = reverse(*motivo);
    std::string told;
    // With substitute "B7" and status "S", the clerk reads both parts: where the payments went,
    // then that the SAT step is still to do.
    if (!done.sustituto.empty())
      told = "Sus pagos quedaron aplicados en el Recibo de Pago sustituto " + done.sustituto + "." + kCrLf;
    if (done.status == "S")
      told += "El Recibo de Pago quedó cancelado en el sistema, pero su CFDi sigue vigente en el SAT." + kCrLf +
              "Para cancelarlo ante el SAT vuelva a elegir Cancelar sobre el mismo recibo.";
    if (!told.empty() && s.cfdi && s.cfdi->dialogos.informa) s.cfdi->dialogos.informa(told, kTitulo);
    return true;
  } catch (const core::Error& e) {
    foundation::LOGDEBUG(std::string("Cancelación de recibo de pago: ") + e.what());
    // The error's description is shown when it has one, otherwise its what() text.
    alto(s, "No se pudo cancelar el Recibo de Pago." + kCrLf +
                (e.description().empty() ? e.what() : e.description()));
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Cancelación de recibo de pago: ") + e.what());
    alto(s, "No se pudo cancelar el Recibo de Pago." + kCrLf + e.what());
  }
  return false;
}

// The CFDI cancelled at the provider first, with no transaction open; then the receipt "C" in one.
bool ReceiptCancellation::segundoPaso(const documents::CancelServices& s) {
  Impl& p = *p_;
  // An unstamped receipt skips the provider. A provider refusal returns false and leaves the
  // receipt in "S".
  if (!uuid().empty()) {
    ReceiptCfdiSource doc(p.source, p.serie, p.folio);
    if (!documents::cancelaEnProveedor(s, doc)) return false;
  }
  p.write([&](data::TDBFDataSet& h, const std::string& st) {
    // Checked again under the lock, in case another terminal finished or changed the receipt since
    // the provider call.
    if (st != "S") throw core::Error("El Recibo de Pago cambió en otra terminal.");
    documents::editRow(h, p.recno, {{"STATUS", "C"}});
  });
  return true;
}

}  // namespace noravik::payments
