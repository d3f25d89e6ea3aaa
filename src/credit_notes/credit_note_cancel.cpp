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
  const std::string cliente = trimmed(data::textField(doc_.header(), "CLIENTE"));
  const core::Decimal total = data::numberField(doc_.header(), "TOTAL");
  return cancela(
      reglas, [this](const std::string& motivo) { reverse(motivo); },
      core::Value::array({core::Value("Cancela Nota de Crédito"), core::Value(cliente),
                          core::Value(trimmed(serie_)), core::Value(trimmed(folio_)), core::Value(total)}));
}

ReversedCredit CreditNoteCancellation::reverse(const std::string& motivo) {
  NoteTables t = NoteTables::open(s_.source);
  receivables::ReceivablesLedger ledger(t.ledgerTables(), s_.workingDate);
  data::TDBFDataSet& n = *t.notaCred;
  ReversedCredit out;
  documents::oneTransaction(
      *s_.source, t.all(),
      [&] {
        const auto found =
            data::rowsUnder(n, "Folios", padded(n, "SERIE", serie_) + padded(n, "FOLIO", folio_));
        if (found.empty()) throw core::Error("La Nota de Crédito ya no existe.", kTitulo);
        const uint32_t nota = found.front();
        if (!t.lock(n, nota))
          throw core::Error("No se pudo bloquear la Nota de Crédito: otra terminal la está usando.");
        if (data::textField(n, "STATUS") != "A")
          throw core::Error("La Nota de Crédito cambió en otra terminal.", kTitulo);
        const std::string ds = data::storedText(n, "DOCTOSERIE");
        const std::string df = data::storedText(n, "DOCTOFOLIO");
        const core::Decimal costo = data::numberField(n, "SUBTCOST"),
                            subtotal = data::numberField(n, "SUBTOTAL");
        const core::Decimal iva = data::numberField(n, "IVA"), total = data::numberField(n, "TOTAL");
        const bool recorded = n.IsField("APLFACTURA");
        const core::Decimal aplicado = data::numberField(n, "APLFACTURA");

        if (data::textField(n, "DOCTOTIPO") == "f") {
          const uint32_t factura = invoiceRecno(t, ds, df);
          if (factura != 0) {
            const auto doc = ledger.document(ds, df);
            if (doc && !t.lock(*t.cxcDocs, doc->recno))
              throw core::Error("No se pudo bloquear el documento por cobrar: otra terminal lo está usando.");
            if (!t.lock(*t.facturas, factura))
              throw core::Error("No se pudo bloquear la factura: otra terminal la está usando.");
            // The receivable's "65" gives back exactly what the note's credit posted, to the document, the
            // invoice and the customer at once.
            out.movimiento = ledger.cancelCreditNote(ds, df, trimmed(serie_) + trimmed(folio_)).posted;
            if (!out.movimiento)
              out.factura = recorded
                                ? aplicado
                                : (!doc && lowersInvoiceBalance(
                                               *t.params, data::textField(n, "DOCTOCONDI") == "R" ? 'R' : 'C')
                                       ? total
                                       : core::Decimal());
            // The invoice names its last note still in force.
            std::string ultima;
            uint32_t ultimaRecno = 0;
            for (uint32_t r :
                 data::rowsUnder(n, "Factura", padded(n, "DOCTOSERIE", ds) + padded(n, "DOCTOFOLIO", df))) {
              if (r == nota || r < ultimaRecno) continue;
              data::ScopedDataSetState keep(n);
              n.Goto(r);
              if (data::textField(n, "STATUS") != "A") continue;
              ultimaRecno = r;
              ultima = trimmed(data::textField(n, "SERIE")) + trimmed(data::textField(n, "FOLIO"));
            }
            data::TDBFDataSet& f = *t.facturas;
            f.Goto(factura);
            const core::Decimal ncCosto = data::numberField(f, "NCRED_COST") - costo;
            const core::Decimal ncSubt = data::numberField(f, "NCRED_SUBT") - subtotal;
            const sales::Utilidad u = sales::UTILIDADVENTA(data::numberField(f, "SUBTNETO") - ncSubt,
                                                           data::numberField(f, "SUBTCOSTO") - ncCosto);
            Fields fields{{"NOTACREDIT", ultima},
                          {"NCRED_COST", ncCosto},
                          {"NCRED_SUBT", ncSubt},
                          {"NCRED_IVA", data::numberField(f, "NCRED_IVA") - iva},
                          {"NCRED_TOT", data::numberField(f, "NCRED_TOT") - total},
                          {"UTILIDAD_M", u.monto},
                          {"UTILIDAD_T", u.tasa}};
            if (!out.factura.isZero())
              fields.emplace_back("SALDO", data::numberField(f, "SALDO") + out.factura);
            editRow(f, factura, fields);
            if (out.movimiento) out.factura = aplicado;
          }
        }

        // The note's cash row is voided, its amount kept in REFERENCIA.
        data::TDBFDataSet& caja = *t.cajaPago;
        for (uint32_t r : data::rowsUnder(caja, "Folios",
                                          padded(caja, "TIPODOC", "R") + padded(caja, "SERIE", serie_) +
                                              padded(caja, "FOLIO", folio_))) {
          caja.Goto(r);
          if (data::textField(caja, "STATUS") == "C") continue;
          editRow(caja, r,
                  {{"REFERENCIA", data::numberField(caja, "MONTO").round(2).toString() + "-0"},
                   {"AUTORIZA", "Cancelado"},
                   {"MONTO", core::Decimal()},
                   {"STATUS", "C"}});
        }
        editRow(n, nota, documents::camposCancelado(s_, motivo));
      },
      [&] { t.releaseLocks(); });
  return out;
}

}  // namespace noravik::credit_notes
