/*
 * Cancels a credit note. Cancelacion passes the rules, a log entry and the local reversal to the
 * shared one-step cancellation, which calls reverse with the motive. reverse opens the note's
 * tables and a receivables ledger, and in one transaction it locks the note, gives back what it
 * applied to its invoice, voids its cash row and marks it cancelled. The helpers work on the open
 * tables and leave each dataset on the row they edited.
 */
#include "credit_notes/credit_note_cancel.h"

#include <utility>
#include <vector>

#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_services/sat_consulta.h"
#include "cfdi_xml/build_support.h"
#include "credit_notes/credit_note_store.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/transaction_rows.h"
#include "documents/document_save.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "receivables/ledger.h"
#include "sales/sales_document.h"

namespace noravik::credit_notes {

namespace {

constexpr const char* kTitulo = "Cancelación de Nota de Crédito";

}  // namespace

// ---- the note as a CFDI ----

NoteCfdiSource::NoteCfdiSource(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                               const std::string& folio)
    : StoredCfdiSource(source, cfdi_services::creditNoteKind(), serie, folio) {
  // The note is read as kind "N" for taxes and "R" for cash, the same TIPODOC under which
  // voidCashRow finds its cash row.
  src_.cTipoDoctoImpuestos = "N";
  src_.cTipoDocCaja = "R";
}

// ---- the cancellation ----

CreditNoteCancellation::CreditNoteCancellation(documents::CancelServices services, const std::string& serie,
                                               const std::string& folio)
    : OneStepCancellation(std::move(services), serie, folio, kTitulo) {}

bool CreditNoteCancellation::Cancelacion() {
  const documents::ReglasCancelacion reglas{kDerechoCancelarNotas,
                                            kDerechoNotasAntiguas,
                                            "No cuenta con permiso para eliminar Notas de Crédito Antiguas.",
                                            kTitulo,
                                            "Nota de Crédito: " + std::string(" ") + folioTexto(),
                                            "Cancelada en el SAT",
                                            "La nota de crédito " + trimmed(serie_) + "-" + trimmed(folio_),
                                            true};
  // The customer and total are read before cancelling for the log entry, which also carries the
  // trimmed series and folio.
  const std::string cliente = trimmed(data::textField(doc_.header(), "CLIENTE"));
  const core::Decimal total = data::numberField(doc_.header(), "TOTAL");
  // The ReversedCredit that reverse returns is dropped here; only cancela's boolean comes back.
  return cancela(
      reglas, [this](const std::string& motivo) { reverse(motivo); },
      core::Value::array({core::Value("Cancela Nota de Crédito"), core::Value(cliente),
                          core::Value(trimmed(serie_)), core::Value(trimmed(folio_)), core::Value(total)}));
}

namespace {

// The note's row, locked and still in force.
uint32_t lockNote(NoteTables& t, const std::string& serie, const std::string& folio) {
  data::TDBFDataSet& n = *t.notaCred;
  // The note is looked up under the "Folios" index with series and folio padded to their field
  // widths; the first match is taken.
  const auto found = data::rowsUnder(n, "Folios", padded(n, "SERIE", serie) + padded(n, "FOLIO", folio));
  if (found.empty()) throw core::Error("La Nota de Crédito ya no existe.", kTitulo);
  const uint32_t nota = found.front();
  // The lock is taken before the status is checked, so the status read is the one the transaction
  // will overwrite.
  if (!t.lock(n, nota))
    throw core::Error("No se pudo bloquear la Nota de Crédito: otra terminal la está usando.");
  // Only status "A" counts as in force; a note cancelled elsewhere stops the transaction before
  // anything is written.
  if (data::textField(n, "STATUS") != "A")
    throw core::Error("La Nota de Crédito cambió en otra terminal.", kTitulo);
  return nota;
}

// What the note's save applied to its invoice, from the note's row.
struct NoteCredit {
  std::string ds, df;  // the invoice's series and folio, as stored
  core::Decimal costo, subtotal, iva, total;
  // recorded depends only on the table having an APLFACTURA field.
  bool recorded = false;  // the note keeps what it lowered the invoice's balance by
  core::Decimal aplicado;

  static NoteCredit read(data::TDBFDataSet& n) {
    return {.ds = data::storedText(n, "DOCTOSERIE"),
            .df = data::storedText(n, "DOCTOFOLIO"),
            .costo = data::numberField(n, "SUBTCOST"),
            .subtotal = data::numberField(n, "SUBTOTAL"),
            .iva = data::numberField(n, "IVA"),
            .total = data::numberField(n, "TOTAL"),
            .recorded = n.IsField("APLFACTURA"),
            .aplicado = data::numberField(n, "APLFACTURA")};
  }
};

// The invoice's last note still in force besides the note at `nota`: its series and folio.
std::string lastNoteInForce(data::TDBFDataSet& n, uint32_t nota, const NoteCredit& c) {
  std::string ultima;
  uint32_t ultimaRecno = 0;
  for (uint32_t r :
       data::rowsUnder(n, "Factura", padded(n, "DOCTOSERIE", c.ds) + padded(n, "DOCTOFOLIO", c.df))) {
    // The note being cancelled is skipped, and so is any row below the best one found. The highest
    // record number still in force wins, whatever order the index yields.
    if (r == nota || r < ultimaRecno) continue;
    // The dataset's position is restored at the end of each pass, including passes that hit
    // continue, so the caller stays on the note.
    data::ScopedDataSetState keep(n);
    n.Goto(r);
    if (data::textField(n, "STATUS") != "A") continue;
    ultimaRecno = r;
    // Left empty when no other note is in force, which clears the invoice's NOTACREDIT.
    ultima = trimmed(data::textField(n, "SERIE")) + trimmed(data::textField(n, "FOLIO"));
  }
  return ultima;
}

// The invoice's credit totals and profit without the note, its last note, and its balance raised by
// `saldo`.
void restoreInvoice(data::TDBFDataSet& f, uint32_t factura, const NoteCredit& c, const std::string& ultima,
                    const core::Decimal& saldo) {
  f.Goto(factura);
  // Example: NCRED_SUBT 300 with a note subtotal of 100 leaves 200. The profit is then recomputed
  // from SUBTNETO less 200 and SUBTCOSTO less the remaining credited cost.
  const core::Decimal ncCosto = data::numberField(f, "NCRED_COST") - c.costo;
  const core::Decimal ncSubt = data::numberField(f, "NCRED_SUBT") - c.subtotal;
  const sales::Utilidad u = sales::UTILIDADVENTA(data::numberField(f, "SUBTNETO") - ncSubt,
                                                 data::numberField(f, "SUBTCOSTO") - ncCosto);
  Fields fields{{"NOTACREDIT", ultima},
                {"NCRED_COST", ncCosto},
                {"NCRED_SUBT", ncSubt},
                {"NCRED_IVA", data::numberField(f, "NCRED_IVA") - c.iva},
                {"NCRED_TOT", data::numberField(f, "NCRED_TOT") - c.total},
                {"UTILIDAD_M", u.monto},
                {"UTILIDAD_T", u.tasa}};
  // A zero amount leaves SALDO out of the edit entirely.
  if (!saldo.isZero()) fields.emplace_back("SALDO", data::numberField(f, "SALDO") + saldo);
  editRow(f, factura, fields);
}

// What the note applied given back to the invoice it credited (the note at `nota` is current).
void giveBack(NoteTables& t, receivables::ReceivablesLedger& ledger, uint32_t nota,
              const std::string& noteKey, ReversedCredit& out) {
  data::TDBFDataSet& n = *t.notaCred;
  const NoteCredit c = NoteCredit::read(n);
  // Only notes applied to an invoice ("f") give anything back. Other notes are still voided and
  // marked by reverse.
  if (data::textField(n, "DOCTOTIPO") != "f") return;
  const uint32_t factura = invoiceRecno(t, c.ds, c.df);
  // A zero record number is taken as no invoice, and nothing is restored.
  if (factura == 0) return;
  const auto doc = ledger.document(c.ds, c.df);
  // The receivable document is locked first, when there is one, and then the invoice. A failed
  // lock throws and the whole transaction stops.
  if (doc && !t.lock(*t.cxcDocs, doc->recno))
    throw core::Error("No se pudo bloquear el documento por cobrar: otra terminal lo está usando.");
  if (!t.lock(*t.facturas, factura))
    throw core::Error("No se pudo bloquear la factura: otra terminal la está usando.");
  // The receivable's "65" gives back exactly what the note's credit posted, to the document, the
  // invoice and the customer at once.
  out.movimiento = ledger.cancelCreditNote(c.ds, c.df, noteKey).posted;
  // When the ledger posts no movement, SALDO is raised here. The amount is the one the note
  // recorded. For rows without that field and with no receivable document, it is the note's total
  // when the parameters say its condition lowers the balance. Otherwise it is nothing.
  if (!out.movimiento)
    out.factura =
        c.recorded
            ? c.aplicado
            : (!doc && lowersInvoiceBalance(*t.params, data::textField(n, "DOCTOCONDI") == "R" ? 'R' : 'C')
                   ? c.total
                   : core::Decimal());
  // The invoice names its last note still in force.
  restoreInvoice(*t.facturas, factura, c, lastNoteInForce(n, nota, c), out.factura);
  // Only after the edit is the applied amount reported to the caller, so it is never added to
  // SALDO twice.
  if (out.movimiento) out.factura = c.aplicado;
}

// The note's cash row is voided, its amount kept in REFERENCIA.
void voidCashRow(data::TDBFDataSet& caja, const std::string& serie, const std::string& folio) {
  for (uint32_t r : data::rowsUnder(
           caja, "Folios",
           padded(caja, "TIPODOC", "R") + padded(caja, "SERIE", serie) + padded(caja, "FOLIO", folio))) {
    caja.Goto(r);
    // Rows already cancelled are skipped, so their REFERENCIA is not overwritten with the zeroed
    // amount.
    if (data::textField(caja, "STATUS") == "C") continue;
    editRow(caja, r,
            {{"REFERENCIA", data::numberField(caja, "MONTO").round(2).toString() + "-0"},
             {"AUTORIZA", "Cancelado"},
             {"MONTO", core::Decimal()},
             {"STATUS", "C"}});
  }
}

}  // namespace

ReversedCredit CreditNoteCancellation::reverse(const std::string& motivo) {
  NoteTables t = NoteTables::open(s_.source);
  receivables::ReceivablesLedger ledger(t.ledgerTables(), s_.workingDate);
  ReversedCredit out;
  // The work inside the transaction spans all the note's tables on one source. The second callable
  // releases the locks that the first one takes.
  documents::oneTransaction(
      *s_.source, t.all(),
      [&] {
        const uint32_t nota = lockNote(t, serie_, folio_);
        // The note's key is the trimmed series joined to the trimmed folio with no separator,
        // built the same way lastNoteInForce builds it.
        giveBack(t, ledger, nota, trimmed(serie_) + trimmed(folio_), out);
        voidCashRow(*t.cajaPago, serie_, folio_);
        // The note is marked last, after giveBack has read its row's amounts and links.
        editRow(*t.notaCred, nota, documents::camposCancelado(s_, motivo));
      },
      [&] { t.releaseLocks(); });
  return out;
}

}  // namespace noravik::credit_notes
