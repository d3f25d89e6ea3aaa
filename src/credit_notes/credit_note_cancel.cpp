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

using core::Decimal;
using core::Value;
using data::numberField;
using data::TDBFDataSet;
using data::textField;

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
  const std::string cliente = trimmed(textField(doc_.header(), "CLIENTE"));
  const Decimal total = numberField(doc_.header(), "TOTAL");
  return cancela(
      reglas, [this](const std::string& motivo) { reverse(motivo); },
      Value::array({Value("Cancela Nota de Crédito"), Value(cliente), Value(trimmed(serie_)),
                    Value(trimmed(folio_)), Value(total)}));
}

ReversedCredit CreditNoteCancellation::reverse(const std::string& motivo) {
  NoteTables t = NoteTables::open(s_.source);
  receivables::ReceivablesLedger ledger(t.ledgerTables(), s_.workingDate);
  TDBFDataSet& n = *t.notaCred;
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
        if (textField(n, "STATUS") != "A")
          throw core::Error("La Nota de Crédito cambió en otra terminal.", kTitulo);
        const std::string ds = data::storedText(n, "DOCTOSERIE");
        const std::string df = data::storedText(n, "DOCTOFOLIO");
        const Decimal costo = numberField(n, "SUBTCOST"), subtotal = numberField(n, "SUBTOTAL");
        const Decimal iva = numberField(n, "IVA"), total = numberField(n, "TOTAL");
        const bool recorded = n.IsField("APLFACTURA");
        const Decimal aplicado = numberField(n, "APLFACTURA");

        if (textField(n, "DOCTOTIPO") == "f") {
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
              out.factura = recorded ? aplicado
                                     : (!doc && lowersInvoiceBalance(
                                                    *t.params, textField(n, "DOCTOCONDI") == "R" ? 'R' : 'C')
                                            ? total
                                            : Decimal());
            // The invoice names its last note still in force.
            std::string ultima;
            uint32_t ultimaRecno = 0;
            for (uint32_t r :
                 data::rowsUnder(n, "Factura", padded(n, "DOCTOSERIE", ds) + padded(n, "DOCTOFOLIO", df))) {
              if (r == nota || r < ultimaRecno) continue;
              data::ScopedDataSetState keep(n);
              n.Goto(r);
              if (textField(n, "STATUS") != "A") continue;
              ultimaRecno = r;
              ultima = trimmed(textField(n, "SERIE")) + trimmed(textField(n, "FOLIO"));
            }
            TDBFDataSet& f = *t.facturas;
            f.Goto(factura);
            const Decimal ncCosto = numberField(f, "NCRED_COST") - costo;
            const Decimal ncSubt = numberField(f, "NCRED_SUBT") - subtotal;
            const sales::Utilidad u = sales::UTILIDADVENTA(numberField(f, "SUBTNETO") - ncSubt,
                                                           numberField(f, "SUBTCOSTO") - ncCosto);
            Fields fields{{"NOTACREDIT", ultima},
                          {"NCRED_COST", ncCosto},
                          {"NCRED_SUBT", ncSubt},
                          {"NCRED_IVA", numberField(f, "NCRED_IVA") - iva},
                          {"NCRED_TOT", numberField(f, "NCRED_TOT") - total},
                          {"UTILIDAD_M", u.monto},
                          {"UTILIDAD_T", u.tasa}};
            if (!out.factura.isZero()) fields.emplace_back("SALDO", numberField(f, "SALDO") + out.factura);
            editRow(f, factura, fields);
            if (out.movimiento) out.factura = aplicado;
          }
        }

        // The note's cash row is voided, its amount kept in REFERENCIA.
        TDBFDataSet& caja = *t.cajaPago;
        for (uint32_t r : data::rowsUnder(caja, "Folios",
                                          padded(caja, "TIPODOC", "R") + padded(caja, "SERIE", serie_) +
                                              padded(caja, "FOLIO", folio_))) {
          caja.Goto(r);
          if (textField(caja, "STATUS") == "C") continue;
          editRow(caja, r,
                  {{"REFERENCIA", numberField(caja, "MONTO").round(2).toString() + "-0"},
                   {"AUTORIZA", "Cancelado"},
                   {"MONTO", Decimal()},
                   {"STATUS", "C"}});
        }
        editRow(n, nota,
                {{"STATUS", "C"},
                 {"FCANCELADA", s_.workingDate},
                 {"HCANCELADA", core::Clock::current().now().timeText()},
                 {"USUACANCEL", s_.user.nombre},
                 {"COMCANCELA", motivo}});
      },
      [&] { t.releaseLocks(); });
  return out;
}

}  // namespace noravik::credit_notes
